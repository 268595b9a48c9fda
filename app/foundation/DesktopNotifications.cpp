/*
 * Sends Notify calls over the session bus without blocking and matches the service's later signals
 * to the caller's keys. The service's reply supplies an id, which is stored with the key in
 * shown_; a click or a close looks that id up and removes it. The signals are connected on the
 * first show() that finds a bus, before the call is sent.
 */
#include "foundation/DesktopNotifications.h"

#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace {
constexpr int kServerDecidesTimeout = -1;
constexpr const char *kDefaultActionText = "查看"; // view
} // namespace

DesktopNotifications::DesktopNotifications(QObject *parent) : QObject(parent) {}

DesktopNotifications::~DesktopNotifications()
{
    if (watching_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                       QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
        bus.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                       QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
    }
}

void DesktopNotifications::logAbsent(const QString &why)
{
    if (!absentLogged_) {
        absentLogged_ = true;
        appLog().info("no desktop notification service ({}): alarms are not shown as notifications", why.toStdString());
    }
}

void DesktopNotifications::show(const QString &summary, const QString &body, const QString &key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logAbsent(QStringLiteral("no session bus"));
        return;
    }
    // If connecting fails, watching_ stays false and the next show() tries again.
    if (!watching_) {
        // Bound to the service name: signals from any other sender never reach the slots.
        watching_ = bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString))) &&
                    bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                                QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    // The service reads this list as pairs of action id and visible label.
    const QStringList actions = {QLatin1String(kDefaultAction), PLLocalizedString(kDefaultActionText)};
    // The 0u asks for a new notification instead of replacing one, and must be unsigned to match
    // the type Notify expects.
    call << QLatin1String(kAppName) << 0u << QString() << summary << body << actions << QVariantMap()
         << kServerDecidesTimeout;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The key is captured by value because the reply comes after show() has returned. With this
    // object as context, the handler cannot run once it is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *done) {
        done->deleteLater();
        const QDBusPendingReply<uint> reply = *done;
        if (reply.isError()) {
            logAbsent(reply.error().name());
            return;
        }
        shown_.insert(reply.value(), key);
    });
}

void DesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    const auto it = shown_.find(id);
    if (it == shown_.end() || action != QLatin1String(kDefaultAction)) {
        return;
    }
    // Copied before the erase, which would invalidate the iterator. Erasing before the emit means
    // a repeated signal for this id finds nothing.
    const QString key = it.value();
    shown_.erase(it);
    emit defaultActionInvoked(key);
}

void DesktopNotifications::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Does nothing for an id already removed by a click or belonging to another application.
    shown_.remove(id);
}
