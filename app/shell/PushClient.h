#pragma once
// The push-notification client: what the application hands it and hears from it. The desktop has no
// platform push service: DesktopPushClient stands in with this installation's registration id
// (PLAppStorage::registrationId), reported as the device token and, once handed back, as the
// registration id of a login that always succeeds; the cloud registration ("MobileInfo") and the
// alarm switches ("AlarmSet") carry it. Tests drive a client of their own through the signals.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class PushClient : public QObject {
    Q_OBJECT

public:
    // Notification types of the registration: badge, sound, alert.
    static constexpr int kTypesBadgeSoundAlert = 7;

    using QObject::QObject;

    // The installed client (DesktopPushClient until another is installed).
    static std::shared_ptr<PushClient> shared();
    static void install(std::shared_ptr<PushClient> client);

    virtual void registerForRemoteNotificationTypes(int types) = 0;
    virtual void setupWithOption(const QVariantMap &launchOptions) = 0;
    virtual void resetBadge() = 0;
    virtual void registerDeviceToken(const QByteArray &deviceToken) = 0;
    // Empty until the client has logged in to its service.
    virtual QString registrationID() const = 0;
    virtual void handleRemoteNotification(const QVariantMap &payload) = 0;
    virtual void showLocalNotificationAtFront(const QVariantMap &notification) = 0;

signals:
    // The platform registered the application for remote notifications.
    void didRegisterWithDeviceToken(const QByteArray &deviceToken);
    // The client logged in to its service; registrationID() is known from then on.
    void didLogin();
    // A remote notification arrived (the payload's "sn" names the device of an alarm).
    void remoteNotificationArrived(const QVariantMap &payload);
};

class DesktopPushClient : public PushClient {
    Q_OBJECT

public:
    using PushClient::PushClient;

    // Reports the registration id as the device token, from the event loop.
    void registerForRemoteNotificationTypes(int types) override;
    void setupWithOption(const QVariantMap &) override {}
    void resetBadge() override {}
    // Takes the token as the registration id and reports the login, from the event loop.
    void registerDeviceToken(const QByteArray &deviceToken) override;
    QString registrationID() const override { return registrationId_; }
    void handleRemoteNotification(const QVariantMap &) override {}
    void showLocalNotificationAtFront(const QVariantMap &) override {}

private:
    QString registrationId_;
};
