#pragma once
// Alarms that came in reach the user. Each event a pull stored as new (EVENT_HAS_ALARM with
// kNewAlarmEventsKey) raises one desktop notification (its text, device and channel names and
// time), adds one to the alarm badge and sets "an alarm came in meanwhile", both kept in the
// settings store so that the next start opens the event list; the menu's badge is told. A click on
// the notification brings the window forward in the event list, as a tap on a push did. Made by the
// application delegate at launch; lives on the GUI thread.

#include "foundation/DesktopNotifications.h"
#include "foundation/screens/PLScreenNames.h"

#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

class AlarmNotifier : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kEventsSection = PLScreenNames::kEventsSection;

    explicit AlarmNotifier(QObject *parent = nullptr);
    ~AlarmNotifier() override;

    DesktopNotifications &notifications() { return notifications_; }
    // The notification's texts of one event (a map of kNewAlarmEventsKey, fields of PLAlarmEventFields).
    static QString summaryOf(const QVariantMap &event);
    static QString bodyOf(const QVariantMap &event);

signals:
    // A click on an event's notification, after the window came forward in the event list.
    void eventOpened(int rowid);

private:
    void alarmsCameIn(const QVariantList &events);
    void openEvent(const QString &key);

    DesktopNotifications notifications_;
    QSet<int> announced_; // one notification per event
};
