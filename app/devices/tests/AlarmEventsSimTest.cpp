// The push switch and the event list against recorder-sim: the switch flipped on in the push
// settings lets the device manager pull the recorder's log into the event list (title and badge),
// a new log entry pulled after an alarm reaches the open list through EVENT_HAS_ALARM, and the
// switch flipped off stops the pulls.
#include "DeviceSimSupport.h"

#include "devices/screens/PLAlarmEventsManagerViewController.h"
#include "devices/screens/PLPushSettingViewController.h"
#include "devices/screens/PLVideoListTableViewCell.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/PLBaseSwitch.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include <QApplication>

#include <atomic>

namespace {

using devtest::ManagerTest;
using devtest::NotificationLog;
using devtest::SimDevice;

constexpr int kWaitMs = 90000; // ends only a test whose event never comes

class AlarmEventsSim : public ManagerTest {
protected:
    void TearDown() override
    {
        if (events) {
            EXPECT_TRUE(apptest::waitUntil([this] { return !events->isLoading(); }, kWaitMs));
        }
        delete navigation;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TOBRProgressHUD::dismiss();
        EXPECT_TRUE(apptest::waitUntil([] { return apptest::noToastLeft(); }, kWaitMs));
        ManagerTest::TearDown();
    }
    void show(QWidget *first)
    {
        delete navigation;
        navigation = new PLBaseNavigationController(first);
        navigation->resize(390, 800);
        navigation->show();
        navigation->viewWillAppear();
        navigation->viewDidAppear();
    }
    void flipPush()
    {
        auto *push = new PLPushSettingViewController(nullptr, {*manager, account->storage()});
        events = nullptr;
        show(push);
        ASSERT_TRUE(push->cell(0));
        push->cell(0)->switchButton()->click();
    }
    void openEvents()
    {
        events = new PLAlarmEventsManagerViewController(nullptr, {*manager, *alarmEvents, channels});
        show(events);
        ASSERT_TRUE(apptest::waitUntil([this] { return !events->isLoading(); }, kWaitMs));
    }

    PLAlarmEventsManagerViewController *events = nullptr;
    PLBaseNavigationController *navigation = nullptr;
};

TEST_F(AlarmEventsSim, ThePushSwitchGatesThePullsThatFillTheList)
{
    SimDevice &recorder = sim();
    ASSERT_TRUE(recorder.startRecorder({"--channels", "2"})); // its log holds three entries
    const auto device = loggedIn(QStringLiteral("east"), recorder.loginPort());
    ASSERT_TRUE(device->isDeviceOnLine());

    flipPush();
    ASSERT_TRUE(account->storage().readPushStatusByDeviceId(device->deviceId()));
    NotificationLog badge(EVENT_HAS_NEW_ALARM);
    openEvents();
    EXPECT_GE(recorder.count("log query"), 1u);
    ASSERT_EQ(events->dataList().size(), 3u);

    // One read: two unread.
    events->onEditButtonClick();
    events->cell(2)->selectedButton()->click();
    events->readButton()->click();
    EXPECT_EQ(navigation->navigationTitle(), QStringLiteral("事件列表(2)"));
    EXPECT_GE(badge.size(), 1u);
    NotificationLog none(EVENT_NO_NEW_ALARM);
    events->selectedAllButton()->click();
    events->readButton()->click();
    EXPECT_EQ(navigation->navigationTitle(), QStringLiteral("事件列表(0)"));
    EXPECT_EQ(none.size(), 1u);
    events->onEditButtonClick();

    // A new entry, pulled on the device manager's side after an alarm: the open list follows.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto recent = std::chrono::duration_cast<std::chrono::seconds>(now).count() - 60;
    ASSERT_EQ(recorder.command("log 1 2 1 " + std::to_string(recent)), "logged 4");
    EXPECT_EQ(recorder.command("alarm 1 1").rfind("sent ", 0), 0u);
    std::atomic<bool> pulled{false};
    NSObjectThreadExtendsMethod::postBackgroundThread([this, device, &pulled] {
        manager->queryAlarmEventWithDevice(device);
        pulled = true;
    });
    ASSERT_TRUE(apptest::waitUntil([&pulled] { return pulled.load(); }, kWaitMs));
    ASSERT_TRUE(apptest::waitUntil([this] { return events->dataList().size() == 4; }, kWaitMs));
    EXPECT_EQ(navigation->navigationTitle(), QStringLiteral("事件列表(1)"));

    // Switched off: the next pulls do not ask the recorder.
    flipPush();
    ASSERT_FALSE(account->storage().readPushStatusByDeviceId(device->deviceId()));
    const size_t queries = recorder.count("log query");
    openEvents();
    manager->queryAllAlarmEvent();
    EXPECT_EQ(recorder.count("log query"), queries);
    EXPECT_EQ(events->dataList().size(), 4u) << "what was stored stays";
}

} // namespace
