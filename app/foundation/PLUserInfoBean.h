#pragma once
// The signed-in cloud user. A null text stands for a missing value.

#include "foundation/TOBRModelClass.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

struct PLUserInfoBean {
    // JSON keys of the mapped record.
    static constexpr const char *kUidKey = "uid";
    static constexpr const char *kUsernameKey = "u";
    static constexpr const char *kMobileKey = "m";
    static constexpr const char *kEmailKey = "e";
    static constexpr const char *kPasswordKey = "password";

    QString uid;
    QString username;
    QString mobile;
    QString email;
    // 32 lower-case hex digits of the MD5 of the account password; never the password itself.
    QString password;

    // Keys with null values are left out; the password only when asked for.
    QJsonObject toJson(bool withPassword = true) const;
    static PLUserInfoBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();

    // For logs: the password digest is masked.
    QString description() const;

    bool operator==(const PLUserInfoBean &other) const = default;
};

Q_DECLARE_METATYPE(PLUserInfoBean)
