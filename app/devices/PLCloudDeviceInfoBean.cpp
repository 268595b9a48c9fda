/*
 * Tests a cloud device record for completeness and renders it for logs.
 */
#include "devices/PLCloudDeviceInfoBean.h"

bool PLCloudDeviceInfoBean::isProduct() const
{
    return !deviceName.isEmpty() && !deviceUserName.isEmpty() && !dynamicPassword.isEmpty() && !serialNumber.isEmpty();
}

QString PLCloudDeviceInfoBean::description() const
{
    // One arg call fills all four markers in a single pass, so a value containing "%2" is left as
    // it is.
    return QStringLiteral("serialNumber : %1 | deviceName : %2 | deviceVdName : %3 | username : %4 | "
                          "dynamicPassword : ******")
        .arg(serialNumber, deviceName, deviceVdName, deviceUserName);
}
