/*
 * Turns lists of stored alarm events into desktop notifications and turns clicks on them back into
 * navigation. The event's rowid ties the two directions together: it filters out repeats on the
 * way in, travels as the notification's key, and comes back as that key when the user clicks. The
 * badge and the stored flag change once per list, after its notifications have been shown.
 */
#include "shell/AlarmNotifier.h"

#include "shell/PLApplication.h"
#include "shell/PLMainWindow.h"
#include "shell/PLRootViewController.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/TOBRLogger.h"

#include <QDateTime>

AlarmNotifier::AlarmNotifier(QObject *parent) : QObject(parent)
{
    NotificationCenter::defaultCenter().addObserver(
        QLatin1String(EVENT_HAS_ALARM), this,
        [this](const PLNotification &note) {
            alarmsCameIn(note.userInfo.value(QLatin1String(kNewAlarmEventsKey)).toList());
        },
        NotificationCenter::Delivery::ContextThread);
    connect(&notifications_, &DesktopNotifications::defaultActionInvoked, this, &AlarmNotifier::openEvent);
}

AlarmNotifier::~AlarmNotifier()
{
    // The observer's lambda captures this object, so it has to be gone before the members are
    // destroyed.
    NotificationCenter::defaultCenter().removeObserver(this);
}

QString AlarmNotifier::summaryOf(const QVariantMap &event)
{
    return PLCodeManager::alarmEventTypeStringByCode(event.value(QLatin1String(PLAlarmEventFields::kSubType)).toInt());
}

QString AlarmNotifier::bodyOf(const QVariantMap &event)
{
    // The timestamp counts seconds, not milliseconds, and is shown in local time.
    const QDateTime time =
        QDateTime::fromSecsSinceEpoch(event.value(QLatin1String(PLAlarmEventFields::kTimestamp)).toLongLong());
    return PLCodeManager::alarmEventOriginString(
               event.value(QLatin1String(PLAlarmEventFields::kDeviceName)).toString(),
               event.value(QLatin1String(PLAlarmEventFields::kChannelName)).toString()) +
           QLatin1Char('\n') + time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

void AlarmNotifier::alarmsCameIn(const QVariantList &events)
{
    int fresh = 0;
    for (const QVariant &item : events) {
        const QVariantMap event = item.toMap();
        const int rowid = event.value(QLatin1String(PLAlarmEventFields::kRowid)).toInt();
        // A missing or non-numeric rowid converts to 0 and is skipped. The set lives only as long
        // as this object. Rowids 7, 7, 0, 9 on a first call give two notifications and fresh = 2,
        // so a badge of 3 becomes 5.
        if (rowid <= 0 || announced_.contains(rowid)) {
            continue;
        }
        announced_.insert(rowid);
        ++fresh;
        notifications_.show(summaryOf(event), bodyOf(event), QString::number(rowid));
    }
    if (fresh == 0) {
        return;
    }
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    PLApplication &application = PLApplication::sharedApplication();
    application.setApplicationIconBadgeNumber(application.applicationIconBadgeNumber() + fresh);
    storage.setHasAlarmEventNotification(true);
    appLog().info("{} alarm events came in; badge {}", fresh, application.applicationIconBadgeNumber());
    // Posted after the badge and flag are updated, so that whoever reacts to it reads the new
    // values.
    NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_HAS_NEW_ALARM));
}

void AlarmNotifier::openEvent(const QString &key)
{
    QWidget *window = PLApplication::sharedApplication().window();
    // The cast also gives null for a null window, so the check below covers no window, another
    // kind of window and a window without its root controller.
    auto *main = qobject_cast<PLMainWindow *>(window);
    if (!main || !main->rootViewController()) {
        appLog().info("alarm notification clicked without a window");
        return;
    }
    window->showNormal();
    window->raise();
    window->activateWindow();
    // The signal goes out only if the section was really shown.
    if (main->rootViewController()->showSection(QLatin1String(kEventsSection))) {
        appLog().info("alarm notification of event {} opened the event list", key.toStdString());
        emit eventOpened(key.toInt());
    }
}
