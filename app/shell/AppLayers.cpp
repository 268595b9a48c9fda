#include "shell/AppCloudLayer.h"
#include "shell/AppDeviceLayer.h"

#include "foundation/TOBRLogger.h"

#include "VoldexNetSDK.h"

#include <mutex>

namespace {
template <typename Layer, typename Default>
struct Installed {
    std::mutex lock;
    std::shared_ptr<Layer> layer;

    std::shared_ptr<Layer> get()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!layer) {
            layer = std::make_shared<Default>();
        }
        return layer;
    }
    void set(std::shared_ptr<Layer> next)
    {
        std::lock_guard<std::mutex> guard(lock);
        layer = next ? std::move(next) : std::make_shared<Default>();
    }
};

Installed<AppDeviceLayer, EmptyDeviceLayer> &deviceLayer()
{
    static Installed<AppDeviceLayer, EmptyDeviceLayer> installed;
    return installed;
}

Installed<AppCloudLayer, LoggingCloudLayer> &cloudLayer()
{
    static Installed<AppCloudLayer, LoggingCloudLayer> installed;
    return installed;
}
} // namespace

std::shared_ptr<AppDeviceLayer> AppDeviceLayer::shared()
{
    return deviceLayer().get();
}

void AppDeviceLayer::install(std::shared_ptr<AppDeviceLayer> layer)
{
    deviceLayer().set(std::move(layer));
}

void EmptyDeviceLayer::initSDK()
{
    if (VOLDEX_Init() != 1) {
        appLog().warn("device SDK not initialised (last error {})", VOLDEX_GetLastError());
    }
}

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
    appLog().info("cloud sign-in of {} not sent: no cloud client in this build (digest {})", userName.toStdString(),
                  passwordDigest.isEmpty() ? "absent" : "******");
}

void LoggingCloudLayer::setMobileInfo(const PLMobileInfoRequest &request)
{
    appLog().info("push registration (MobileInfo) on {} not sent: no cloud client in this build",
                  request.hostName.toStdString());
}
