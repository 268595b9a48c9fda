// The program's jump from the event list to live view, under Xvfb against recorder-sim: the alarm
// row's live button opens the live screen with that one channel playing alone.
#include "LiveModelSimSupport.h"

#include "devices/PLAlarmEventsManagerViewController.h"
#include "live/PLLiveViewController.h"
#include "shell/AlarmEventJumps.h"

#include "foundation/TOBRNetworkUtil.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "shell/PLBaseNavigationController.h"
#include "shell/PLScreenMap.h"
#include "shell/PLVersionCheckUtil.h"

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
        PLVersionCheckUtil::replaceSharedInstance(new PLVersionCheckUtil(PLVersionCheckUtil::configFromSettings()));
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        const PLLiveModel::Services services{*manager, channels, *favorites, *favoritesChannels};
        PLScreenMap::shared().registerScreen(QLatin1String(PLLiveViewController::kIdentifier), [this, services] {
            return new PLLiveViewController(nullptr, &timers, services);
        });
        installAlarmEventJumps(PLScreenMap::shared());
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
        EXPECT_TRUE(apptest::waitUntil([] { return livetest::workerThreadsGone(); }, kEventWaitMs));
        PLAlarmEventsManagerViewController::installJumps({});
        PLScreenMap::shared().unregisterScreen(QLatin1String(PLLiveViewController::kIdentifier));
        TOBRProgressHUD::dismiss();
        EXPECT_TRUE(apptest::waitUntil(apptest::noToastLeft, kEventWaitMs));
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        LiveSimTest::TearDown();
    }

    PLManualTimerSource timers;
    PLAlarmEventsManagerViewController *events = nullptr;
    PLBaseNavigationController *navigation = nullptr;
};

TEST_F(AlarmEventJump, TheEventsChannelPlaysAlone)
{
    devtest::SimDevice &sim = recorder();
    ASSERT_TRUE(device->isDeviceOnLine());
    PLAlarmEventBean event;
    event.uid = account->storage().readUserId();
    event.mainType = PLAlarmEventBean::kMainTypeAlarm;
    event.subType = 1;
    event.deviceId = device->deviceId();
    event.deviceName = QStringLiteral("recorder");
    event.channelIndex = 3;
    event.timestamp = 1700000000;
    ASSERT_TRUE(alarmEvents->insertAlarmEvent(event));

    events = new PLAlarmEventsManagerViewController(nullptr, {*manager, *alarmEvents, channels});
    navigation = new PLBaseNavigationController(events);
    navigation->resize(390, 844);
    navigation->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation));
    navigation->viewWillAppear();
    navigation->viewDidAppear();
    ASSERT_TRUE(apptest::waitUntil([&] { return !events->isLoading() && events->cell(0); }, kEventWaitMs));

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
}

} // namespace
