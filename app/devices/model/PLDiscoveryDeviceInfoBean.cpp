/*
 * Turns the fixed-size text fields of a search answer into a bean of strings. The address doubles
 * as the entry test: a record whose address does not parse yields a null pointer, so callers must
 * check the result.
 */
#include "devices/model/PLDiscoveryDeviceInfoBean.h"

#include "Discovery.h"

#include <QStringList>

namespace {
QString Field(const char (&text)[kDiscoveryFieldBytes])
{
    // The array is passed by reference, so sizeof gives its full size, and strnlen stops there
    // even when a field fills every byte without a terminator.
    return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, sizeof text)));
}
} // namespace

std::optional<uint32_t> PLDiscoveryDeviceInfoBean::ipNumber(const QString &ip)
{
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4) {
        return std::nullopt;
    }
    uint32_t number = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 10);
        // Leading zeros are read as decimal, so "010" is 10, but the length limit turns down
        // "0001".
        if (!ok || value > 255 || part.isEmpty() || part.size() > 3) {
            return std::nullopt;
        }
        number = (number << 8) | value;
    }
    return number;
}

std::shared_ptr<PLDiscoveryDeviceInfoBean> PLDiscoveryDeviceInfoBean::fromRecord(const DiscoveryDeviceRecord &record)
{
    auto bean = std::make_shared<PLDiscoveryDeviceInfoBean>();
    bean->ip = Field(record.szIPAddr);
    const std::optional<uint32_t> number = ipNumber(bean->ip);
    if (!number) {
        return nullptr;
    }
    bean->u32Ip = *number;
    bean->deviceType = Field(record.szModel);
    bean->deviceSN = Field(record.szSerialNo);
    bean->deviceMAC = Field(record.szMACAddr);
    bean->deviceManuFacturer = Field(record.szDevName);
    bean->deviceVersion = Field(record.szFirmwareVer);
    bean->deviceName = QStringLiteral("%1(%2)").arg(bean->deviceType, bean->ip.section(QLatin1Char('.'), 3, 3));
    return bean;
}

QString PLDiscoveryDeviceInfoBean::description() const
{
    return QStringLiteral("Name : %1 | Addr : %2 | Type : %3 | Sn : %4 | Mac : %5 | Manu : %6 | Ver : %7")
        .arg(deviceName, ip, deviceType, deviceSN, deviceMAC, deviceManuFacturer, deviceVersion);
}
