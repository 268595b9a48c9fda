#include "shell/PushClient.h"

#include "shell/InstalledService.h"

#include "foundation/TOBRLogger.h"

namespace {
InstalledService<PushClient, DesktopPushClient> &installed()
{
    static InstalledService<PushClient, DesktopPushClient> service;
    return service;
}
} // namespace

std::shared_ptr<PushClient> PushClient::shared()
{
    return installed().get();
}

void PushClient::install(std::shared_ptr<PushClient> client)
{
    installed().set(std::move(client));
}

void DesktopPushClient::registerForRemoteNotificationTypes(int types)
{
    appLog().info("remote notifications (types {}): no push service on this desktop", types);
}
