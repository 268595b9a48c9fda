/*
 * Keeps one push client and one share client for the whole process, both guarded by the same
 * mutex. Each is created as its desktop version on first request unless another was installed
 * before. Callers get a shared pointer, so a client they still hold outlives its replacement.
 */
#include "shell/PushClient.h"
#include "shell/SocialShareClient.h"

#include "foundation/TOBRLogger.h"

#include <mutex>

namespace {
std::mutex &clientsLock()
{
    // A function-local static is built on first use, and the language makes that safe across
    // threads, so the order of static initialisation in other sources does not matter.
    static std::mutex lock;
    return lock;
}

// Hands out the slot itself, not a copy: hold clientsLock() for as long as the reference is used.
std::shared_ptr<PushClient> &pushClient()
{
    static std::shared_ptr<PushClient> client;
    return client;
}

std::shared_ptr<SocialShareClient> &shareClient()
{
    static std::shared_ptr<SocialShareClient> client;
    return client;
}
} // namespace

std::shared_ptr<PushClient> PushClient::shared()
{
    std::lock_guard<std::mutex> guard(clientsLock());
    if (!pushClient()) {
        pushClient() = std::make_shared<DesktopPushClient>();
    }
    return pushClient();
}

void PushClient::install(std::shared_ptr<PushClient> client)
{
    std::lock_guard<std::mutex> guard(clientsLock());
    pushClient() = client ? std::move(client) : std::make_shared<DesktopPushClient>();
}

void DesktopPushClient::registerForRemoteNotificationTypes(int types)
{
    appLog().info("remote notifications (types {}): no push service on this desktop", types);
}

void DesktopPushClient::setupWithOption(const QVariantMap &launchOptions)
{
    Q_UNUSED(launchOptions);
}

void DesktopPushClient::registerDeviceToken(const QByteArray &deviceToken)
{
    Q_UNUSED(deviceToken);
}

void DesktopPushClient::handleRemoteNotification(const QVariantMap &payload)
{
    Q_UNUSED(payload);
}

void DesktopPushClient::showLocalNotificationAtFront(const QVariantMap &notification)
{
    Q_UNUSED(notification);
}

std::shared_ptr<SocialShareClient> SocialShareClient::shared()
{
    std::lock_guard<std::mutex> guard(clientsLock());
    if (!shareClient()) {
        shareClient() = std::make_shared<DesktopSocialShareClient>();
    }
    return shareClient();
}

void SocialShareClient::install(std::shared_ptr<SocialShareClient> client)
{
    std::lock_guard<std::mutex> guard(clientsLock());
    // The replacement does not take over the old client's configuration, so configure() has to be
    // called on the new one.
    shareClient() = client ? std::move(client) : std::make_shared<DesktopSocialShareClient>();
}

void DesktopSocialShareClient::configure(const SocialShareConfig &config)
{
    // Each call decides afresh: a later configuration with an empty key clears the flag again.
    configured_ = !config.appKey.isEmpty();
}
