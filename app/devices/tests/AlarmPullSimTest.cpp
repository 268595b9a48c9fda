// The alarm pull against recorder-sim: the window starts one day before the newest stored event,
// pages are read while the recorder counts more, nothing is stored twice, and devices that must
// not be asked are not.
#include "DeviceSimSupport.h"

#include "foundation/PLNotificationNames.h"

namespace {

using devtest::ManagerTest;
using devtest::NotificationLog;
using devtest::SimDevice;

// Seconds in a day. A pull begins this far before its base: with the newest event stored at
// 1700000000, that is 1700000001 - 86400 = 1699913601.
constexpr int32_t kDay = 86400;
constexpr int32_t kLogStart = 1700000000;

class AlarmPull : public ManagerTest {
protected:
    // Counts the table's rows in SQL instead of going through the alarm event model, so a row
    // stored twice shows up in the count. A query that yields no row gives -1, which cannot pass
    // for a true count of 0.
    int64_t storedEvents(const QString &deviceId)
    {
        const std::vector<PLRow> rows =
            db->query(QStringLiteral("SELECT COUNT(*) AS n FROM PLAlarmEventBean WHERE deviceId = ?"), {deviceId});
        return rows.empty() ? -1 : rows.front().value(QStringLiteral("n")).toLongLong();
    }
};

TEST_F(AlarmPull, WindowStartsADayBeforeTheSecondAfterTheNewestStoredEvent)
{
    // With nothing stored the base is kFirstAlarmTimestamp itself, without the extra second; with
    // an event stored at T the base is T + 1. One day is taken off in both cases.
    const struct {
        const char *name;
        int32_t storedTimestamp; // 0: no stored event
        int32_t begin;
    } cases[] = {
        {"nothing stored", 0, PLDeviceInfoManager::kFirstAlarmTimestamp - kDay},
        {"newest stored at T", kLogStart, kLogStart + 1 - kDay},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice &recorder = sim();
        // The recorder is started inside the loop, so the counts of log queries below belong to
        // this case alone.
        ASSERT_TRUE(recorder.startRecorder({"--channels", "1"}));
        const auto device = loggedIn(QStringLiteral("window"), recorder.loginPort());
        ASSERT_TRUE(device->isDeviceOnLine());
        // The event is stored after the login and before the pull, under the signed-in user and
        // the device's own id, so that the pull finds it as the newest one.
        if (c.storedTimestamp != 0) {
            PLAlarmEventBean event;
            event.uid = account->storage().readUserId();
            event.deviceId = device->deviceId();
            event.mainType = 1;
            event.timestamp = c.storedTimestamp;
            ASSERT_TRUE(alarmEvents->insertAlarmEvent(event));
        }
        pushOn(device->deviceId());
        manager->queryAlarmEventWithDevice(device);
        const auto queries = recorder.lines("log query main 1 ");
        ASSERT_EQ(queries.size(), 1u);
        // rfind with position 0 tests for a prefix. The space after the number keeps a longer
        // begin value from matching, and what follows it in the line is left open.
        EXPECT_EQ(queries[0].rfind("log query main 1 begin " + std::to_string(c.begin) + " ", 0), 0u) << queries[0];
        EXPECT_TRUE(recorder.seenExactly("log query main 2 begin " + std::to_string(c.begin) + " ", 1u));
        ASSERT_TRUE(manager->logoutDevice(device));
        manager->setDeviceInfoList({});
    }
}

TEST_F(AlarmPull, ABusyDayIsStoredByOnePullAndNothingTwice)
{
    // The last entry lies 119 * 600 = 71400 seconds after the first, less than 86400. A later
    // window, which starts a day before the newest event, therefore still reaches back to the
    // first entry, and this is what makes the repeated pull below meet every event again.
    constexpr int kPerType = 120; // one every ten minutes: all within one day
    SimDevice &recorder = sim();
    ASSERT_TRUE(recorder.startRecorder({"--channels", "4", "--log-entries", std::to_string(kPerType), "--log-start",
                                        std::to_string(kLogStart), "--log-step", "600"}));
    const auto device = loggedIn(QStringLiteral("busy"), recorder.loginPort());
    ASSERT_TRUE(device->isDeviceOnLine());
    EXPECT_EQ(recorder.count("log query"), 0u) << "push switch off: the login pulled nothing";
    pushOn(device->deviceId());
    NotificationLog alarms(EVENT_HAS_ALARM);

    manager->queryAlarmEventWithDevice(device);
    // The recorder holds 120 entries for each of the main types 1 and 2, so one pull stores 240
    // rows.
    EXPECT_EQ(storedEvents(device->deviceId()), 2 * kPerType);
    EXPECT_TRUE(recorder.seenExactly("log query main 1 ", 3u)) << "pages of 50, 50 and 20";
    // The notification is posted once for the pull, not for each page or event.
    EXPECT_EQ(alarms.size(), 1u);
    const auto newest = alarmEvents->queryLastAlarmEventWithDeviceId(device->deviceId());
    ASSERT_TRUE(newest);
    // 1700000000 + 119 * 600 = 1700071400, the time of the last entry.
    EXPECT_EQ(newest->timestamp, kLogStart + (kPerType - 1) * 600);
    EXPECT_EQ(newest->deviceName, QStringLiteral("busy"));
    EXPECT_FALSE(newest->channelName.isEmpty()) << "named after the registry's channel";

    // The same day again: every event is answered again, none is stored twice.
    manager->queryAlarmEventWithDevice(device);
    EXPECT_EQ(storedEvents(device->deviceId()), 2 * kPerType);
    // A pull that stores nothing new still posts its notification.
    EXPECT_EQ(alarms.size(), 2u);

    // One new entry on the recorder: exactly one more row.
    EXPECT_EQ(recorder.command("log 1 2 3 " + std::to_string(kLogStart + kPerType * 600)),
              "logged " + std::to_string(2 * kPerType + 1));
    // This call takes no device and works from the manager's own. The added entry lies 600 seconds
    // after the newest stored one, so the window covers it along with the 240 known events, and
    // the count goes to 241.
    manager->queryAllAlarmEvent();
    EXPECT_EQ(storedEvents(device->deviceId()), 2 * kPerType + 1);
    EXPECT_EQ(alarms.size(), 3u);
}

TEST_F(AlarmPull, DevicesThatMustNotBeAskedAreNot)
{
    SimDevice &recorder = sim();
    ASSERT_TRUE(recorder.startRecorder({"--channels", "1"}));
    SimDevice &camera = sim();
    ASSERT_TRUE(camera.startCamera());
    const auto recorderDevice = loggedIn(QStringLiteral("rec"), recorder.loginPort());
    const auto cameraDevice = loggedIn(QStringLiteral("cam"), camera.loginPort());
    ASSERT_TRUE(recorderDevice->isDeviceOnLine());
    ASSERT_TRUE(cameraDevice->isDeviceOnLine());
    NotificationLog alarms(EVENT_HAS_ALARM);

    // Push switch off for the recorder, on for the camera.
    pushOn(cameraDevice->deviceId());
    manager->queryAllAlarmEvent();
    EXPECT_EQ(recorder.count("log query"), 0u);
    EXPECT_EQ(alarms.size(), 0u);
    // The camera has its switch on and is online, yet it adds no row and posts no notification;
    // the switch alone does not make a device one to pull from.
    EXPECT_EQ(storedEvents(cameraDevice->deviceId()), 0);

    // Offline: not asked either.
    pushOn(recorderDevice->deviceId());
    // The switch was turned on just before, which leaves the logout as the reason for the recorder
    // not being asked.
    ASSERT_TRUE(manager->logoutDevice(recorderDevice));
    manager->queryAlarmEventWithDevice(recorderDevice);
    // The count runs from the recorder's start, so 0 here covers both the pull with the switch off
    // and the one after the logout.
    EXPECT_EQ(recorder.count("log query"), 0u);
}

} // namespace
