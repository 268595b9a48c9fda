// The event list's jumps, by name through the screen map, under Xvfb against recorder-sim: the alarm row's live
// button opens the live screen with that one channel playing alone, under one bar, and leaving it
// keeps the user's own arrangement of panes as it was; its playback button opens the
// playback screen drawing the recording from five seconds before the alarm, which, when it goes,
// closes its own stream and leaves a live view of the same channel playing.
#include "LiveModelSimSupport.h"

#include "devices/screens/PLAlarmEventsManagerViewController.h"
#include "live/screens/PLLiveViewController.h"
#include "media/PLAirPlayerView.h"
#include "playback/screens/PLRecordingsViewController.h"
#include "playback/screens/PlaybackScreens.h"

#include "foundation/TOBRNetworkUtil.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QDir>
#include <QPushButton>
#include <QTest>

#include <dlfcn.h>

namespace {

#ifdef VOLDEX_MESA_SWRAST_DRIVER
// Mesa's software driver stays loaded, so the leak suppression of its exit allocations applies.
[[maybe_unused]] void *const kMesaDriver = dlopen(VOLDEX_MESA_SWRAST_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif

using livetest::kEventWaitMs;

class AlarmEventJump : public livetest::LiveSimTest {
protected:
    void SetUp() override
    {
        LiveSimTest::SetUp();
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        const PLLiveModel::Services services{*manager, channels, *favorites, *favoritesChannels};
        PLScreenMap::shared().registerScreen(QLatin1String(PLLiveViewController::kIdentifier), [this, services] {
            return new PLLiveViewController(nullptr, &timers, services);
        });
    }
    void TearDown() override
    {
        if (auto *live = qobject_cast<PLLiveViewController *>(navigation ? navigation->topViewController() : nullptr)) {
            live->viewWillDisappear();
            EXPECT_TRUE(apptest::waitUntil(
                [&] { return !timers.isScheduled(QLatin1String(PLLiveViewController::kPlayTimer)); }, kEventWaitMs));
            PLLiveModel *played = live->liveModel();
            EXPECT_TRUE(apptest::waitUntil([&] { return !played->workersRunning(); }, kEventWaitMs));
        }
        if (events) {
            EXPECT_TRUE(apptest::waitUntil([&] { return !events->isLoading(); }, kEventWaitMs));
        }
        delete navigation;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PLDeviceInfoManager::sharedInstance().setDeviceInfoList({});
        EXPECT_TRUE(apptest::waitUntil([] { return livetest::workerThreadsGone(); }, kEventWaitMs));
        PLScreenMap::shared().unregisterScreen(QLatin1String(PLScreenNames::kRecordingsScreen));
        PLScreenMap::shared().unregisterScreen(QLatin1String(PLLiveViewController::kIdentifier));
        TOBRProgressHUD::dismiss();
        EXPECT_TRUE(apptest::waitUntil(apptest::noToastLeft, kEventWaitMs));
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        LiveSimTest::TearDown();
    }

    // The event list in its navigation, with one alarm of the channel at the time.
    void showEventOf(int32_t channelIndex, int64_t timestamp)
    {
        PLAlarmEventBean event;
        event.uid = account->storage().readUserId();
        event.mainType = PLAlarmEventBean::kMainTypeAlarm;
        event.subType = 1;
        event.deviceId = device->deviceId();
        event.deviceName = QStringLiteral("recorder");
        event.channelIndex = channelIndex;
        event.timestamp = timestamp;
        ASSERT_TRUE(alarmEvents->insertAlarmEvent(event));

        events = new PLAlarmEventsManagerViewController(nullptr, {*manager, *alarmEvents, channels});
        navigation = new PLBaseNavigationController(events);
        navigation->resize(390, 844);
        navigation->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation));
        navigation->viewWillAppear();
        navigation->viewDidAppear();
        ASSERT_TRUE(apptest::waitUntil([&] { return !events->isLoading() && events->cell(0); }, kEventWaitMs));
    }

    PLManualTimerSource timers;
    PLAlarmEventsManagerViewController *events = nullptr;
    PLBaseNavigationController *navigation = nullptr;
};

// A picture read back from a video view that is not one flat colour, then a different one.
bool picturesMove(PLAirPlayerView *view)
{
    QImage first;
    return apptest::waitUntil(
        [&] {
            const QImage now = view->grabFramebuffer();
            bool detail = false;
            for (int y = 0; !now.isNull() && y < now.height() && !detail; y += 5) {
                for (int x = 0; x < now.width() && !detail; x += 5) {
                    detail = now.pixel(x, y) != now.pixel(0, 0);
                }
            }
            if (!detail) {
                return false;
            }
            if (first.isNull()) {
                first = now;
                return false;
            }
            return now != first;
        },
        kEventWaitMs);
}

TEST_F(AlarmEventJump, TheEventsChannelPlaysAlone)
{
    devtest::SimDevice &sim = recorder();
    ASSERT_TRUE(device->isDeviceOnLine());
    showEventOf(3, 1700000000);

    // The list as the user sees it: the row with its red unread marker.
    const QImage shot = navigation->grab().toImage();
    const QString path = QDir::currentPath() + QStringLiteral("/alarm-events.png");
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    int red = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor p = shot.pixelColor(x, y);
            red += std::abs(p.red() - 0xe5) <= 8 && std::abs(p.green() - 0x39) <= 8 && std::abs(p.blue() - 0x35) <= 8;
        }
    }
    EXPECT_GT(red, 20) << "the unread marker";

    events->cell(0)->liveButton()->click();
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return qobject_cast<PLLiveViewController *>(navigation->topViewController()); }, kEventWaitMs));
    auto *live = qobject_cast<PLLiveViewController *>(navigation->topViewController());
    ASSERT_TRUE(apptest::waitUntil([&] { return live->isPlaying(); }, kEventWaitMs));
    ASSERT_TRUE(sim.waitCount("live start ch 3 ", 1));
    EXPECT_EQ(sim.count("live start"), 1u) << "no other channel plays";
    const auto bound = PLLiveModel::channelListFromCellList(live->liveModel()->getLiveCellList());
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_TRUE(bound[0]->isSame(*channel(3)));
    EXPECT_TRUE(alarmEvents->queryAllAlarmEventList().front().read);

    // One bar, the live screen's own, with the menu button.
    EXPECT_TRUE(navigation->navigationBar()->isHidden());
    EXPECT_FALSE(live->menuButton()->isHidden());
    navigation->popViewControllerAnimated(false);
    EXPECT_EQ(navigation->topViewController(), events);
    // The one pane was a look at the alarm's channel: the user's own arrangement is left as it was.
    EXPECT_FALSE(favorites->queryAutoFavorites().has_value());
}

TEST_F(AlarmEventJump, ThePlaybackJumpDrawsAndLeavingStopsOnlyItsOwnStream)
{
    constexpr int64_t kAlarm = 1700000000;
    devtest::SimDevice &sim = recorder({"--recordings", "4", "--recording-start", std::to_string(kAlarm - 1200),
                                        "--recording-seconds", "600", "--recording-gap", "0"});
    ASSERT_TRUE(device->isDeviceOnLine());
    // The playback screen finds its device where the program keeps it.
    PLDeviceInfoManager::sharedInstance().setDeviceInfoList({device});
    registerPlaybackScreens(PLScreenMap::shared());
    showEventOf(3, kAlarm);

    events->cell(0)->playbackButton()->click();
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return qobject_cast<PLRecordingsViewController *>(navigation->topViewController()); }, kEventWaitMs));
    auto *playback = qobject_cast<PLRecordingsViewController *>(navigation->topViewController());
    // The recorder's lines are waited for with the event loop running: the screen works on it.
    auto printed = [&](const std::string &prefix) {
        return apptest::waitUntil([&] { return sim.count(prefix) > 0; }, kEventWaitMs);
    };
    ASSERT_TRUE(printed("playback open ch 3 "));
    const std::string opened = sim.lines("playback open ch 3 ").front();
    EXPECT_NE(opened.find(" begin " + std::to_string(kAlarm - 5) + " "), std::string::npos)
        << "from five seconds before the alarm: " << opened;
    EXPECT_TRUE(picturesMove(playback->playerView())) << "the jump draws the recording";

    // A live view of the same channel while the playback screen stays in the stack.
    auto live = std::make_unique<PLLiveViewController>(
        nullptr, &timers, PLLiveModel::Services{*manager, channels, *favorites, *favoritesChannels});
    live->takeArguments(PLLiveChannelsArguments{{}, channel(3)});
    live->resize(390, 844);
    live->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(live.get()));
    live->viewWillAppear();
    ASSERT_TRUE(apptest::waitUntil([&] { return live->isPlaying(); }, kEventWaitMs));
    ASSERT_TRUE(printed("live start ch 3 "));

    // Back to the list: the playback screen goes with its own stream; the live view plays on.
    const std::string stream = opened.substr(std::string("playback open ch 3 stream ").size());
    navigation->popViewControllerAnimated(false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(printed("playback close stream " + stream.substr(0, stream.find(' '))));
    EXPECT_EQ(sim.count("live stop"), 0u) << "the live view's stream is not the playback's to stop";
    EXPECT_TRUE(live->isPlaying());

    live->viewWillDisappear();
    EXPECT_TRUE(apptest::waitUntil([&] { return !live->liveModel()->workersRunning(); }, kEventWaitMs));
}

} // namespace
