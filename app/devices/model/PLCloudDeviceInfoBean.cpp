/*
 * Turns the cloud service's JSON for one device into a record of texts and answers questions about
 * it: the port of a service, the device user to log in with, and whether the record is complete.
 * fromJson stores the separated lists unparsed; each lookup splits them again through entries, so
 * a lookup leaves the record unchanged.
 */
#include "devices/model/PLCloudDeviceInfoBean.h"

#include "foundation/PLStringUtil.h"
#include "foundation/TOBRModelField.h"

#include <QStringList>

namespace {
constexpr int64_t kMaxPort = 65535;

// The entries of a ";"-separated list; none for a null or empty text.
QStringList entries(const QString &list)
{
    return list.isEmpty() ? QStringList() : list.split(QLatin1Char(';'));
}

// Finds the service's position among the names and takes the port text at the same position. Names
// "http;rtsp" with ports "80;554" give 554 for "rtsp"; with ports "80" alone, index 1 is past the
// end and the answer is kNoPort.
int32_t portWithKey(const QString &names, const QString &ports, const QString &key)
{
    const QStringList keyList = entries(names);
    const QStringList portList = entries(ports);
    const qsizetype index = keyList.indexOf(key);
    if (index < 0 || index >= portList.size()) {
        return PLCloudDeviceInfoBean::kNoPort;
    }
    // A text that overflows or lies outside the port range is no port, never a wrapped number.
    const int64_t port = TOBRModelField::integerValueOfText(portList.at(index));
    // The range test comes before the narrowing cast, so the cast cannot change the value: 70000
    // gives kNoPort.
    return port >= 0 && port <= kMaxPort ? static_cast<int32_t>(port) : PLCloudDeviceInfoBean::kNoPort;
}
} // namespace

bool PLCloudDeviceInfoBean::isSame(const PLCloudDeviceInfoBean &other) const
{
    // Two records that both lack a serial number do not match, so unidentified devices are not
    // taken for one another.
    return !serialNumber.isNull() && serialNumber == other.serialNumber;
}

bool PLCloudDeviceInfoBean::isProduct() const
{
    return !NSStringVerify::isEmpty(deviceName) && !NSStringVerify::isEmpty(deviceUserName) &&
           !NSStringVerify::isEmpty(dynamicPassword) && !NSStringVerify::isEmpty(serialNumber);
}

int32_t PLCloudDeviceInfoBean::localPortWithKey(const QString &key) const
{
    return portWithKey(ports, localPorts, key);
}

int32_t PLCloudDeviceInfoBean::natPortWithKey(const QString &key) const
{
    return portWithKey(ports, natPorts, key);
}

QString PLCloudDeviceInfoBean::aUserName() const
{
    const QStringList users = entries(deviceUserName);
    if (users.isEmpty()) {
        return QString(QLatin1String(""));
    }
    // Whole entries are compared, case included: "guest;admin" gives "admin", while "guest;Admin"
    // gives "guest".
    if (users.contains(QLatin1String(kPreferredUserName))) {
        return QLatin1String(kPreferredUserName);
    }
    return users.first();
}

QString PLCloudDeviceInfoBean::description() const
{
    // All values go in through one arg call, so a "%2" inside a serial number is printed as it
    // stands and not replaced by the next value.
    return QStringLiteral("serialNumber : %1 | deviceName : %2 deviceVdName : %3 | username : %4 | "
                          "dynamicPassword : %5")
        .arg(serialNumber, deviceName, deviceVdName, deviceUserName,
             dynamicPassword.isEmpty() ? QString() : QStringLiteral("******"));
}

PLCloudDeviceInfoBean PLCloudDeviceInfoBean::fromJson(const QJsonObject &object)
{
    auto text = [&object](const char *key) { return TOBRModelField::text(object, key); };
    PLCloudDeviceInfoBean bean;
    bean.serialNumber = text("sn");
    bean.deviceName = text("n2");
    bean.deviceVdName = text("n");
    bean.deviceType = text("t");
    bean.ip = text("ip");
    bean.dynamicPassword = text("dp");
    bean.localIp = text("li");
    bean.ports = text("pl");
    bean.localPorts = text("lp");
    bean.natPorts = text("np");
    bean.STUNInfo = text("si");
    bean.shareDeviceFlag = text("sf");
    bean.expired = text("dt");
    bean.deviceUserName = text("du");
    bean.stunIp = text("sip");
    bean.nubraIp = text("dip");
    bean.encryptionKey = text("ek");
    return bean;
}

const TOBRModelClass &PLCloudDeviceInfoBean::modelClass()
{
    static const TOBRModelClass cls = TOBRModelClass::of<PLCloudDeviceInfoBean>("PLCloudDeviceInfoBean");
    return cls;
}
