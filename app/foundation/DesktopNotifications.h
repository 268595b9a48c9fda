#pragma once
// Desktop notifications through the session's freedesktop notification service
// (org.freedesktop.Notifications over D-Bus). A notification carries a key of the caller's; a click
// on it (its "default" action) comes back as defaultActionInvoked with that key, once, and only
// from the service that showed it. Without a session bus or the service nothing is shown and one
// log line says so for the object's lifetime.

#include <QHash>
#include <QObject>
#include <QString>

class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kService = "org.freedesktop.Notifications";
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";
    static constexpr const char *kDefaultAction = "default";
    // The application name the service shows.
    static constexpr const char *kAppName = "voldex";

    explicit DesktopNotifications(QObject *parent = nullptr);
    ~DesktopNotifications() override;

    // Asks the service to show the notification; returns at once.
    void show(const QString &summary, const QString &body, const QString &key);
    // Notifications shown and not yet clicked or closed.
    int openCount() const { return static_cast<int>(shown_.size()); }

signals:
    void defaultActionInvoked(const QString &key);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    void logAbsent(const QString &why);

    QHash<uint, QString> shown_;
    bool watching_ = false;
    bool absentLogged_ = false;
};
