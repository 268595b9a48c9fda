/*
 * Hands out the installed cloud client through shared and replaces it through install.
 * NoDeviceCloud sends nothing: its requests end in refuse, which logs them and, where there is an
 * error handler, calls it before the request returns. Callers must therefore be ready for an
 * answer during their own call.
 */
#include "devices/model/PLDeviceCloud.h"

#include "foundation/InstalledService.h"
#include "foundation/TOBRLogger.h"

namespace {
// Built at first use, so it is ready for whichever caller comes first, whatever the order of
// static initialisation.
InstalledService<PLDeviceCloud, NoDeviceCloud> &installedDeviceCloud()
{
    static InstalledService<PLDeviceCloud, NoDeviceCloud> installed;
    return installed;
}

// The answer of a request no cloud client took: a transport failure.
void refuse(const char *request, const PLDeviceCloud::Handler &errorHandler)
{
    appLog().info("{} not sent: no cloud client in this build", request);
    if (errorHandler) {
        TOBRHttpResponse response;
        response.status = 2;
        errorHandler(response);
    }
}
} // namespace

std::shared_ptr<PLDeviceCloud> PLDeviceCloud::shared()
{
    return installedDeviceCloud().get();
}

void PLDeviceCloud::install(std::shared_ptr<PLDeviceCloud> cloud)
{
    installedDeviceCloud().set(std::move(cloud));
}

void NoDeviceCloud::bindDevice(const QString &, const QString &, Handler errorHandler,
                               std::function<void(const QString &)>)
{
    refuse("device binding", errorHandler);
}

void NoDeviceCloud::deviceList(const QString &, Handler errorHandler, Handler)
{
    refuse("device list", errorHandler);
}

void NoDeviceCloud::unbindDevice(const QString &, Handler errorHandler, Handler)
{
    refuse("device unbinding", errorHandler);
}

void NoDeviceCloud::returnSharedDevice(const QString &, Handler errorHandler, Handler)
{
    refuse("share cancellation", errorHandler);
}

// There is no handler to answer here, so the call simply does nothing.
void NoDeviceCloud::forgetShareCodes(const QString &) {}

void NoDeviceCloud::networkDelay(const QString &, std::function<void(double)>)
{
    // Only the log shows this refusal: the callback is dropped uncalled, so a caller must not wait
    // for it.
    refuse("network delay", nullptr);
}

void NoDeviceCloud::startNetworkTest(const QString &, int32_t, int32_t, int32_t, Handler errorHandler,
                                     std::function<void(const QString &, const QString &)>)
{
    refuse("network test", errorHandler);
}

void NoDeviceCloud::networkTestResult(const QString &, std::function<void(const QString &)>)
{
    // As with the delay, the callback stays uncalled.
    refuse("network test result", nullptr);
}
