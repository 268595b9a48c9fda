/*
 * Holds the process-wide cloud layer and the fallback that logs requests instead of sending them.
 * Callers share ownership through shared(), so a layer replaced by install() lives on until its
 * last user lets go.
 */
#include "foundation/AppCloudLayer.h"

#include "foundation/InstalledService.h"
#include "foundation/TOBRLogger.h"

namespace {
InstalledService<AppCloudLayer, LoggingCloudLayer> &cloudLayer()
{
    static InstalledService<AppCloudLayer, LoggingCloudLayer> installed;
    return installed;
}
} // namespace

std::shared_ptr<AppCloudLayer> AppCloudLayer::shared()
{
    return cloudLayer().get();
}

void AppCloudLayer::install(std::shared_ptr<AppCloudLayer> layer)
{
    cloudLayer().set(std::move(layer));
}

void LoggingCloudLayer::loginWithAccount(const QString &userName, const QString &passwordDigest)
{
    // Logs only whether a digest is present, never its value.
    appLog().info("cloud sign-in of {} not sent: no cloud client in this build (digest {})", userName.toStdString(),
                  passwordDigest.isEmpty() ? "absent" : "******");
}

void LoggingCloudLayer::setMobileInfo(const PLMobileInfoRequest &request)
{
    appLog().info("push registration (MobileInfo) on {} not sent: no cloud client in this build",
                  request.hostName.toStdString());
}

// Not pure virtual: a layer that does not override it still answers, with done(false) called
// before this returns.
void AppCloudLayer::setDeviceAlarm(const QString &mobileId, const QString &serialNumber, bool alarmFlag,
                                   std::function<void(bool accepted)> done)
{
    Q_UNUSED(mobileId);
    appLog().info("alarm switch (AlarmSet) of {} to {} not sent: no cloud client in this build",
                  serialNumber.toStdString(), alarmFlag);
    if (done) {
        done(false);
    }
}
