#pragma once
// One device of the cloud account's device list (GET "v2/m"): own, or shared to the user by
// another account. A device holds it as an immutable shared record: a change is a new record set on
// the device. Every property is a text; a null text stands for a missing value. "Empty" below means
// null or blank after trimming spaces and tabs.

#include "foundation/TOBRModelClass.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <cstdint>

struct PLCloudDeviceInfoBean {
    // What shareDeviceFlag holds for a device that another account shares with this one.
    static constexpr const char *kSharedFlag = "true";
    // And for one of the account's own.
    static constexpr const char *kOwnFlag = "false";
    // A port lookup answers this for a missing service or a port text that is no port.
    static constexpr int32_t kNoPort = 0;
    // The device user chosen when the record grants it.
    static constexpr const char *kPreferredUserName = "admin";

    QString serialNumber;    // "sn": the device's key in the application and the equality key
    QString deviceName;      // "n2": the display name the user gave the device
    QString deviceVdName;    // "n": the cloud name the service and the SDK's cloud login know
    QString deviceType;      // "t"
    QString ip;              // "ip": public address as reported
    QString dynamicPassword; // "dp": the device password the service issued; never logged or shown
    QString localIp;         // "li": LAN address as reported
    QString ports;           // "pl": service names separated by ";"
    QString localPorts;      // "lp": LAN ports in the order of `ports`
    QString natPorts;        // "np": public ports in the order of `ports`
    QString STUNInfo;        // "si"
    QString shareDeviceFlag; // "sf": "true" for a device shared to the user, "false" for an own one
    QString expired;         // "dt": share validity as reported
    QString deviceUserName;  // "du": device users the user may log in with, separated by ";"
    QString stunIp;          // "sip"
    QString nubraIp;         // "dip": address of the device's cloud service
    QString encryptionKey;   // "ek"

    // Both records name the same device: equal serial numbers.
    bool isSame(const PLCloudDeviceInfoBean &other) const;
    // Complete enough for a cloud login: display name, device users, device password and serial
    // number are all non-empty.
    bool isProduct() const;
    // The LAN or public port of a service; kNoPort when the service is not listed, its port is
    // missing, or the port text is not a number in 0..65535.
    int32_t localPortWithKey(const QString &key) const;
    int32_t natPortWithKey(const QString &key) const;
    // The device user to log in with: "admin" when the record grants it, else the first entry, ""
    // when there is none.
    QString aUserName() const;
    // For logs: the device password is masked.
    QString description() const;

    static PLCloudDeviceInfoBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();

    bool operator==(const PLCloudDeviceInfoBean &other) const = default;
};

Q_DECLARE_METATYPE(PLCloudDeviceInfoBean)
