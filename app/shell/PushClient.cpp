#include "shell/PushClient.h"

#include "foundation/TOBRLogger.h"

#include <mutex>

namespace {
std::mutex &clientLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<PushClient> &installed()
{
    static std::shared_ptr<PushClient> client;
    return client;
}
} // namespace

std::shared_ptr<PushClient> PushClient::shared()
{
    std::lock_guard<std::mutex> guard(clientLock());
    if (!installed()) {
        installed() = std::make_shared<DesktopPushClient>();
    }
    return installed();
}

void PushClient::install(std::shared_ptr<PushClient> client)
{
    std::lock_guard<std::mutex> guard(clientLock());
    installed() = client ? std::move(client) : std::make_shared<DesktopPushClient>();
}

void DesktopPushClient::registerForRemoteNotificationTypes(int types)
{
    appLog().info("remote notifications (types {}): no push service on this desktop", types);
}
