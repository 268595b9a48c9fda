#pragma once
// The short reply of binding a device to the account and of renaming it. A null text stands for a
// missing value.

#include "foundation/TOBRModelClass.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

struct PLCloudDeviceBean {
    QString serialNumber; // "sn"
    QString deviceName;   // "n2": the display name
    QString deviceVdName; // "n": the cloud name, by which the full record is fetched ("v2/m/<name>")
    QString deviceType;   // "dt"

    static PLCloudDeviceBean fromJson(const QJsonObject &object);
    static const TOBRModelClass &modelClass();
    bool operator==(const PLCloudDeviceBean &) const = default;
};

Q_DECLARE_METATYPE(PLCloudDeviceBean)
