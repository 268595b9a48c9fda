// The playback screen under Xvfb against recorder-sim: the section of the screen map, an alarm entry
// that shows the recording's pictures (read back from the player view) with the ruler's time in the
// labels, the screen saver off while shown, the application's background pausing and its foreground
// searching again around the time shown.
#include "PlaybackSimSupport.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/UIApplicationIdleTimer.h"
#include "media/PLAirPlayerView.h"
#include "playback/PLRecordingsViewController.h"
#include "playback/PlaybackScreens.h"
#include "shell/PLApplication.h"
#include "shell/PLBaseNavigationController.h"
#include "shell/PLScreenMap.h"

#include <QDir>
#include <QLabel>
#include <QTest>

#include <dlfcn.h>

#include <thread>

namespace {

#ifdef VOLDEX_MESA_SWRAST_DRIVER
// Mesa's software driver leaves a few bytes behind at exit and is unloaded before the leak check
// runs, which then cannot name it: kept loaded, the suppression of its leaks applies.
[[maybe_unused]] void *const kMesaDriver = dlopen(VOLDEX_MESA_SWRAST_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif

using playtest::at;
using playtest::PlaybackSim;

// A picture read back from the view: not one flat colour.
bool hasDetail(const QImage &image)
{
    if (image.isNull()) {
        return false;
    }
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 5) {
        for (int x = 0; x < image.width(); x += 5) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

class PlaybackScreen : public PlaybackSim {
protected:
    void TearDown() override
    {
        delete screen;
        PlaybackSim::TearDown();
    }
    PLRecordingsViewController *screen = nullptr;
};

TEST(PlaybackScreens, TheSectionOpensOnThePlaybackScreen)
{
    PLScreenMap map;
    registerPlaybackScreens(map);
    QWidget *section = map.instantiate(QStringLiteral("RecordingsNavigationController"));
    auto *navigation = qobject_cast<PLBaseNavigationController *>(section);
    ASSERT_NE(navigation, nullptr);
    EXPECT_NE(qobject_cast<PLRecordingsViewController *>(navigation->topViewController()), nullptr);
    delete section;
    QWidget *alone = map.instantiate(QStringLiteral("PLRecordingsViewController"));
    EXPECT_NE(qobject_cast<PLRecordingsViewController *>(alone), nullptr);
    delete alone;
}

TEST_F(PlaybackScreen, AnAlarmShowsItsRecordingAndTheApplicationsStatePausesAndSearchesAgain)
{
    startRecorder(40);
    screen = new PLRecordingsViewController;
    screen->setIsAlram(true);
    screen->setChannelInfoBean(channel);
    screen->setAlarmTime(QStringLiteral("2026-03-10 10:00:00"));
    screen->resize(390, 700);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    screen->viewWillAppear();
    EXPECT_TRUE(UIApplicationIdleTimer::isIdleTimerDisabled());
    EXPECT_EQ(screen->timeLineView()->halfHourWidth(), screen->timeLineView()->width() / 8.0);

    ASSERT_TRUE(waitCount("playback open ch 1", 1));
    ASSERT_TRUE(
        apptest::waitUntil([&] { return hasDetail(screen->playerView()->grabFramebuffer()); }, playtest::kEventWaitMs))
        << "the recording's pictures are drawn";
    EXPECT_FALSE(screen->buttonBgView()->isVisible());
    EXPECT_EQ(screen->dateLabel()->text(), QStringLiteral("2026-03-10"));
    EXPECT_TRUE(screen->timeLabel()->text().startsWith(QStringLiteral("10:0")))
        << screen->timeLabel()->text().toStdString();
    const QString shot = QDir::currentPath() + QStringLiteral("/playback-screen.png");
    ASSERT_TRUE(screen->grab().save(shot));

    // Background: the playback pauses. Foreground: a fresh search around the time shown.
    const size_t controls = count("playback control stream 1 code 100 ");
    NotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(UIApplicationDidEnterBackgroundNotification));
    ASSERT_TRUE(waitCount("playback control stream 1 code 100 ", controls + 1));
    const size_t searches = count("recording search");
    NotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(UIApplicationWillEnterForegroundNotification));
    ASSERT_TRUE(waitCount("recording search", searches + 1));
    ASSERT_TRUE(waitCount("playback close stream 1", 1));
    ASSERT_TRUE(waitCount("playback open ch 1", 2));
    const auto lastSearch = lines("recording search").back();
    const QDateTime shown = PLPublicUtil::getDateWithGregorianDateString(screen->controller()->labelTime());
    EXPECT_LE(std::abs(static_cast<long long>(std::stoll(lastSearch.substr(lastSearch.find("begin ") + 6))) -
                       (shown.toSecsSinceEpoch() - 14400)),
              15)
        << lastSearch;

    // A login of the demo device, posted on the thread that logged in, searches again on the GUI
    // thread; another device's login changes nothing.
    device->localDeviceInfo()->setIsDemo(true);
    const size_t before = count("recording search");
    std::thread login([id = device->deviceId()] {
        NotificationCenter &center = NotificationCenter::defaultCenter();
        center.postNotificationName(QLatin1String(EVENT_SDK_DEVICE_LOGIN), {{QStringLiteral("DeviceId"), id + "9"}});
        center.postNotificationName(QLatin1String(EVENT_SDK_DEVICE_LOGIN), {{QStringLiteral("DeviceId"), id}});
    });
    login.join();
    ASSERT_TRUE(waitCount("recording search", before + 1));
    ASSERT_TRUE(waitCount("playback open ch 1", 3));
    EXPECT_EQ(count("recording search"), before + 1);

    screen->viewWillDisappear();
    EXPECT_FALSE(UIApplicationIdleTimer::isIdleTimerDisabled());
}

} // namespace
