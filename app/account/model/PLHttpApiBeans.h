#pragma once
// The small reply records of the cloud account service, filled by the JSON-to-object mapper from
// one reply object each (TOBRModelField: a field of the other scalar type is converted, any other
// shape leaves the property empty). A null text stands for a missing value.

#include "foundation/TOBRModelClass.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <cstdint>

// The new account of a sign-up.
struct PLSignUpBean {
    QString uid;      // "uid"
    QString username; // "u": the user name the service gave the account

    static PLSignUpBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();
    bool operator==(const PLSignUpBean &) const = default;
};

// A verification code was sent.
struct PLCodeBean {
    int64_t expired = 0; // "ed": the code's validity as the service reports it

    static PLCodeBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();
    bool operator==(const PLCodeBean &) const = default;
};

// One share that the user made.
struct PLShareInfoBean {
    QString deviceVdName;     // "n": cloud name of the shared device
    QString deviceName;       // "n2": its display name
    QString sharedUsername;   // "stu"
    QString sharedMobile;     // "stm"
    QString sharedEmail;      // "ste"
    QString expired;          // "dt": remaining validity in seconds, decimal text
    QString deviceUser;       // "du": device user granted
    QString shareDescription; // "sd"

    static PLShareInfoBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();
    bool operator==(const PLShareInfoBean &) const = default;
};

// One destination of a share that failed (a "POk" reply lists them).
struct PLShareCloudDeviceBean {
    QString dest;          // "su": the destination account as sent
    int32_t errorCode = 0; // "fr": the result code of that destination

    static PLShareCloudDeviceBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();
    bool operator==(const PLShareCloudDeviceBean &) const = default;
};

// A share code of a device.
struct PLCreateQRCodeBean {
    QString qrid;  // "qrid": 8 characters
    QString exist; // "exist": a text read as a truth value (the device already had a code)

    // The truth value of `exist`.
    bool isExist() const;

    static PLCreateQRCodeBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();
    bool operator==(const PLCreateQRCodeBean &) const = default;
};

// The outcome for one deleted share code.
struct PLDeleteQRCodeBean {
    QString qrid;          // "qrid"
    int32_t errorCode = 0; // "fr"

    static PLDeleteQRCodeBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();
    bool operator==(const PLDeleteQRCodeBean &) const = default;
};

// A network test the service started.
struct PLNetTestInfoBean {
    QString serialNumber; // "sn"
    QString urlString;    // "url": the address the device tests against
    QString testId;       // "tid": the id of the test's result

    static PLNetTestInfoBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();
    bool operator==(const PLNetTestInfoBean &) const = default;
};

// The network delay of a device.
struct PLNetDelayBean {
    QString delay; // "delay": milliseconds, decimal text

    static PLNetDelayBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();
    bool operator==(const PLNetDelayBean &) const = default;
};

// The result of a network test.
struct PLNetResultInfoBean {
    QString size; // "sizeper": share of the test's bytes received, hundredths of a percent
    QString num;  // "numper"

    static PLNetResultInfoBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();
    bool operator==(const PLNetResultInfoBean &) const = default;
};

Q_DECLARE_METATYPE(PLSignUpBean)
Q_DECLARE_METATYPE(PLCodeBean)
Q_DECLARE_METATYPE(PLShareInfoBean)
Q_DECLARE_METATYPE(PLShareCloudDeviceBean)
Q_DECLARE_METATYPE(PLCreateQRCodeBean)
Q_DECLARE_METATYPE(PLDeleteQRCodeBean)
Q_DECLARE_METATYPE(PLNetTestInfoBean)
Q_DECLARE_METATYPE(PLNetDelayBean)
Q_DECLARE_METATYPE(PLNetResultInfoBean)
