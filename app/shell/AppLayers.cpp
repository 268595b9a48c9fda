/*
 * Keeps one process-wide holder for the installed AppDeviceLayer: install() puts an implementation
 * in and shared() hands it out. initSDK() starts the device SDK through PLSDK; a non-zero result
 * is logged and the caller goes on.
 */
#include "shell/AppDeviceLayer.h"

#include "foundation/InstalledService.h"

#include "foundation/TOBRLogger.h"

#include "devices/model/PLSDK.h"

namespace {
InstalledService<AppDeviceLayer, EmptyDeviceLayer> &deviceLayer()
{
    static InstalledService<AppDeviceLayer, EmptyDeviceLayer> installed;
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

void AppDeviceLayer::initSDK()
{
    if (const int32_t code = PLSDK::init(); code != 0) {
        appLog().warn("device SDK not initialised (last error {})", code);
    }
}
