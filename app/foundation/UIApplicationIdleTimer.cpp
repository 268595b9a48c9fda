/*
 * Holds off the session's screen saver for as long as the idle timer is disabled. A switch is
 * recorded in the shared state first, then an asynchronous Inhibit call goes out, and its reply
 * brings the cookie that a later UnInhibit needs. A reply can arrive after the setting has
 * changed, so its handler compares generations before it keeps the cookie. The state has no lock,
 * which ties the calls and the replies to one thread.
 */
#include "foundation/UIApplicationIdleTimer.h"

#include "foundation/AppIdentity.h"
#include "foundation/TOBRLogger.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
struct State {
    bool disabled = false;
    quint32 cookie = 0;     // granted inhibition, 0 for none
    quint64 generation = 0; // each switch; a late answer to an older request gives its cookie back
};

State &state()
{
    static State s;
    return s;
}

QDBusMessage call(const char *method)
{
    return QDBusMessage::createMethodCall(QLatin1String(UIApplicationIdleTimer::kService),
                                          QLatin1String(UIApplicationIdleTimer::kPath),
                                          QLatin1String(UIApplicationIdleTimer::kInterface), QLatin1String(method));
}

bool serviceOffered()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The order matters: interface() is null without a connection, so both are tested before the
    // service is asked for.
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QLatin1String(UIApplicationIdleTimer::kService)).value();
}

void uninhibit(quint32 cookie)
{
    QDBusMessage message = call("UnInhibit");
    message << cookie;
    QDBusConnection::sessionBus().asyncCall(message);
}
} // namespace

bool UIApplicationIdleTimer::isIdleTimerDisabled()
{
    return state().disabled;
}

quint32 UIApplicationIdleTimer::inhibitionCookie()
{
    return state().cookie;
}

void UIApplicationIdleTimer::setIdleTimerDisabled(bool disabled)
{
    State &s = state();
    // A repeated call leaves before the generation moves, so a request still under way keeps its
    // claim to the state.
    if (s.disabled == disabled) {
        return;
    }
    s.disabled = disabled;
    // With on (1), off (2), on (3), the reply to request 1 finds generation 3 and releases its
    // cookie; the reply to request 3 matches and is stored.
    const quint64 generation = ++s.generation;
    if (!disabled) {
        // A zero cookie can also mean that the reply is still on its way; the handler below then
        // sees the newer generation and lifts the inhibition itself.
        if (s.cookie != 0) {
            uninhibit(s.cookie);
            s.cookie = 0;
        }
        return;
    }
    if (!serviceOffered()) {
        return;
    }
    QDBusMessage message = call("Inhibit");
    message << QString::fromLatin1(AppIdentity::kApplication) << QStringLiteral("playing video");
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [generation](QDBusPendingCallWatcher *done) {
        // The watcher has no parent, so it must free itself on the error path too.
        done->deleteLater();
        const QDBusPendingReply<quint32> reply = *done;
        if (reply.isError()) {
            appLog().warn("screen saver not inhibited: {}", reply.error().message().toStdString());
            return;
        }
        State &now = state();
        if (now.generation == generation && now.disabled) {
            now.cookie = reply.value();
        } else {
            uninhibit(reply.value()); // switched on again meanwhile
        }
    });
}
