#pragma once
// One device of the cloud account, as the device records read it. A device holds it as an
// immutable shared record: a change is a new record set on the device.

#include <QString>

struct PLCloudDeviceInfoBean {
    // What shareDeviceFlag holds for a device that another account shares with this one.
    static constexpr const char *kSharedFlag = "true";

    QString serialNumber;    // the device's deviceId and the key of its per-serial settings
    QString deviceName;      // the name shown
    QString deviceVdName;    // the device's cloud name, sent with the cloud login
    QString deviceUserName;  // account on the device
    QString dynamicPassword; // secret: never logged or shown
    QString shareDeviceFlag; // "false" own device, "true" shared to this account

    // Equal serial numbers.
    bool isSame(const PLCloudDeviceInfoBean &other) const { return serialNumber == other.serialNumber; }
    // Complete enough for a cloud login: name, user name, password and serial number all non-empty.
    bool isProduct() const;
    // For logs; the password is masked.
    QString description() const;
};
