/*
 * Keeps the process-wide push client and answers for it on the desktop with a local round trip:
 * registration sends the stored registration id out as the device token, and handing a token back
 * records it and reports the login.
 */
#include "shell/PushClient.h"

#include "foundation/InstalledService.h"

#include "foundation/PLAppStorage.h"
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
    const QByteArray token = PLAppStorage::sharedInstance().registrationId().toLatin1();
    appLog().info("remote notifications (types {}): this installation's registration id stands for the token", types);
    // Queued, so the caller returns before the signal goes out; with this as context, the call is
    // dropped if the client is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, token] { emit didRegisterWithDeviceToken(token); }, Qt::QueuedConnection);
}

void DesktopPushClient::registerDeviceToken(const QByteArray &deviceToken)
{
    registrationId_ = QString::fromLatin1(deviceToken);
    QMetaObject::invokeMethod(
        this, [this] { emit didLogin(); }, Qt::QueuedConnection);
}
