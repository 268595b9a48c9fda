// The playback screen under Xvfb against recorder-sim: the section of the screen map, an alarm entry
// that shows the recording's pictures (read back from the player view) with the ruler's time in the
// labels, the screen saver off while shown, the application's background pausing and its foreground
// searching again around the time shown; a device's session lost: the message over the picture (a
// click on it while the device is away keeps it) until the device is back and plays on from the last
// picture shown; choices made in the chooser the screen pushes, each drawn with one stream open at
// the recorder.
#include "PlaybackSimSupport.h"

#include "foundation/NotificationCenter.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/UIApplicationIdleTimer.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLTimerSource.h"
#include "media/PLAirPlayerView.h"
#include "playback/screens/PLImageButton.h"
#include "playback/screens/PLRecordCameraListViewController.h"
#include "playback/screens/PLRecordingsViewController.h"
#include "playback/screens/PlaybackScreens.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QApplication>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <dlfcn.h>

#include <thread>

namespace {

// A click handed to the widget itself: what the screen does with it does not depend on which window
// the platform finds under the pointer (a toast or the busy indicator may float there).
void clickOn(QWidget *widget, QPoint at)
{
    const QPointF local(at);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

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

// Landscape: the title bar in sight at the top, or out of sight just above it (still shown, so in the
// accessibility tree).
bool headInSight(const PLRecordingsViewController &s)
{
    return s.headView()->isVisible() && s.headView()->geometry().top() == 0;
}
bool headOutOfSight(const PLRecordingsViewController &s)
{
    return s.headView()->isVisible() && s.headView()->geometry().bottom() < 0;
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
    EXPECT_TRUE(navigation->navigationBar()->isHidden()) << "one bar: the screen's own, with the one menu button";
    delete section;
    QWidget *alone = map.instantiate(QStringLiteral("PLRecordingsViewController"));
    EXPECT_NE(qobject_cast<PLRecordingsViewController *>(alone), nullptr);
    delete alone;
}

TEST(PlaybackScreens, TheSearchButtonWantsAChannelAndTheChooserOpensFromBothButtons)
{
    registerPlaybackScreens(PLScreenMap::shared());
    auto *screen = new PLRecordingsViewController;
    PLBaseNavigationController navigation(screen);
    navigation.resize(390, 700);
    navigation.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigation));
    navigation.viewWillAppear();
    navigation.viewDidAppear();

    screen->searchButton()->click();
    EXPECT_FALSE(screen->datePickerView()->isVisible());
    EXPECT_TRUE(apptest::waitUntil(
        [] { return apptest::toastTexts().contains(QString::fromUtf8(PLRecordingsController::kNoChannelText)); },
        playtest::kEventWaitMs));
    screen->setChannelInfoBean(std::make_shared<PLChannelInfoBean>());
    screen->searchButton()->click();
    EXPECT_TRUE(screen->datePickerView()->isVisible());
    EXPECT_TRUE(screen->searchButton()->isSelected());
    EXPECT_FALSE(screen->datePickerView()->text(PLUICustomDatePickerView::Year).isEmpty()) << "opened at a date";
    screen->datePickerView()->cancelButton()->click();
    EXPECT_FALSE(screen->datePickerView()->isVisible());
    EXPECT_FALSE(screen->searchButton()->isSelected());

    for (PLImageButton *button : {screen->addButton(), screen->chooserButton()}) {
        button->click();
        ASSERT_EQ(navigation.viewControllers().size(), 2);
        EXPECT_TRUE(qobject_cast<PLRecordCameraListViewController *>(navigation.topViewController()));
        navigation.popViewControllerAnimated(false);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // With the rotation flag set the layout stays the tall one in a wide window.
    PLAppStorage::sharedInstance().setSetting(PLSettings::kRotateLock, 1);
    navigation.resize(700, 390);
    EXPECT_FALSE(screen->isLandScreen());
    EXPECT_TRUE(screen->headView()->isVisible());
    PLAppStorage::sharedInstance().setSetting(PLSettings::kRotateLock, 0);
    navigation.resize(701, 390);
    EXPECT_TRUE(screen->isLandScreen());
    EXPECT_TRUE(headOutOfSight(*screen));
    EXPECT_TRUE(apptest::waitUntil(apptest::noToastLeft, playtest::kEventWaitMs));
}

TEST_F(PlaybackScreen, AnAlarmsRecordingPausesInTheBackgroundSearchesAgainInTheForegroundAndPlaysOnAfterALoss)
{
    startRecorder(40);
    screen = new PLRecordingsViewController;
    screen->takeArguments(PLPlaybackArguments{channel, QStringLiteral("2026-03-10 10:00:00")});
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

    // The device's session goes, its playback with it: the message over the picture, the play button
    // stopped, the time under the ruler standing.
    ASSERT_TRUE(apptest::waitUntil([&] { return screen->controller()->showsPictures(); }, playtest::kEventWaitMs));
    const int32_t user = device->userId();
    PLSDK::logout(device.get());
    ASSERT_TRUE(PLDeviceInfoManager::sharedInstance().offlineDeviceWithUserId(user));
    ASSERT_TRUE(apptest::waitUntil([&] { return screen->lostMessage()->isVisible(); }, playtest::kEventWaitMs));
    EXPECT_EQ(screen->lostMessage()->text(), PLLocalizedString(PLDeviceStates::kStreamLostText));
    EXPECT_FALSE(screen->pauseButton()->isSelected());
    const QDateTime held = PLPublicUtil::getDateWithGregorianDateString(screen->dateLabel()->text() + QLatin1Char(' ') +
                                                                        screen->timeLabel()->text());
    ASSERT_TRUE(held.isValid());

    // A click on the message while the device is away: the search under the login that is gone fails,
    // and the message and the stopped state stay.
    QSignalSpy states(screen->controller(), &PLRecordingsController::playStateChanged);
    QTest::mouseClick(screen->lostMessage(), Qt::LeftButton);
    ASSERT_TRUE(apptest::waitUntil([&] { return !states.isEmpty(); }, playtest::kEventWaitMs))
        << "the click asks for nothing";
    EXPECT_FALSE(states.last().first().toBool());
    EXPECT_TRUE(screen->lostMessage()->isVisible());

    // Back, told on the thread that logged in: it plays on from there, after one search of the new
    // login around that time; another device back changes nothing.
    const size_t searchesBefore = count("recording search");
    const size_t opens = count("playback open ch 1");
    PLSDK::localLogin(device.get());
    ASSERT_TRUE(device->isDeviceOnLine());
    std::thread login([id = device->deviceId()] {
        PLDeviceStates &states = PLDeviceInfoManager::sharedInstance().states();
        emit states.stateChanged(id + "9", PLDeviceState::online());
        emit states.stateChanged(id, PLDeviceState::connecting());
        emit states.stateChanged(id, PLDeviceState::online());
    });
    login.join();
    ASSERT_TRUE(waitCount("playback open ch 1", opens + 1));
    const std::string reopened = lines("playback open ch 1").back();
    EXPECT_NE(reopened.find(" begin " + std::to_string(held.toSecsSinceEpoch()) + " "), std::string::npos)
        << reopened << " (held at " << held.toString().toStdString() << ")";
    ASSERT_TRUE(apptest::waitUntil([&] { return !screen->lostMessage()->isVisible(); }, playtest::kEventWaitMs));
    EXPECT_TRUE(screen->pauseButton()->isSelected());
    EXPECT_EQ(count("recording search"), searchesBefore + 1);
    EXPECT_EQ(count("playback open ch 1"), opens + 1);

    screen->viewWillDisappear();
    EXPECT_FALSE(UIApplicationIdleTimer::isIdleTimerDisabled());
}

// The playback section as the user meets it: the screen in its navigation, the chooser pushed by its
// "+" button and a channel and a time picked there. The redraw and ruler timers are the event loop's.
class ChooserAndScreen : public PlaybackSim {
protected:
    void TearDown() override
    {
        delete navigation; // the section goes: its screen stops what it plays
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PlaybackSim::TearDown();
    }

    void openSection()
    {
        registerPlaybackScreens(PLScreenMap::shared());
        screen = new PLRecordingsViewController;
        navigation = new PLBaseNavigationController(screen);
        navigation->resize(390, 844);
        navigation->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation));
        navigation->viewWillAppear();
        navigation->viewDidAppear();
    }

    // The chooser from the title bar's "+": the device's channel at `row`, the time, 确定; back on the
    // playback screen.
    void choose(int row, const QString &time)
    {
        screen->chooserButton()->click();
        auto *chooser = qobject_cast<PLRecordCameraListViewController *>(navigation->topViewController());
        ASSERT_NE(chooser, nullptr);
        if (chooser->rowCount(0) == 0) {
            chooser->doButton(0);
        }
        ASSERT_GT(chooser->rowCount(0), row);
        emit chooser->rowCell(0, row)->clicked();
        const QStringList fields = QStringList{time.left(4),    time.mid(5, 2),  time.mid(8, 2),
                                               time.mid(11, 2), time.mid(14, 2), time.mid(17, 2)};
        for (int i = 0; i < fields.size(); ++i) {
            chooser->datePickerView()->setText(static_cast<PLUICustomDatePickerView::Field>(i), fields[i]);
        }
        chooser->datePickerView()->trueButton()->click();
        ASSERT_TRUE(
            apptest::waitUntil([&] { return navigation->topViewController() == screen; }, playtest::kEventWaitMs));
    }

    // Pictures that move: one with detail, then a different one.
    bool picturesMove()
    {
        QImage first;
        return apptest::waitUntil(
            [&] {
                const QImage now = screen->playerView()->grabFramebuffer();
                if (!hasDetail(now)) {
                    return false;
                }
                if (first.isNull()) {
                    first = now;
                    return false;
                }
                return now != first;
            },
            playtest::kEventWaitMs);
    }

    // The time label shows the hour and minute and moves on.
    bool timeRunsFrom(const QString &hourMinute)
    {
        const QString shown = screen->timeLabel()->text();
        return shown.startsWith(hourMinute) &&
               apptest::waitUntil([&] { return screen->timeLabel()->text() != shown; }, playtest::kEventWaitMs);
    }

    // Playbacks the recorder has open.
    size_t openStreams() const { return count("playback open ch") - count("playback close stream"); }

    PLBaseNavigationController *navigation = nullptr;
    PLRecordingsViewController *screen = nullptr;
};

TEST_F(ChooserAndScreen, EachChoicePlaysWithItsRedrawAndLeavesOneStreamOpen)
{
    startRecorder(40, {}, {"--channels", "2"});
    openSection();

    // A first choice: moving pictures and a running time.
    choose(0, QStringLiteral("2026-03-10 10:00:00"));
    ASSERT_TRUE(waitCount("playback open ch 1", 1));
    EXPECT_TRUE(picturesMove()) << "the first choice draws";
    EXPECT_TRUE(timeRunsFrom(QStringLiteral("10:0"))) << screen->timeLabel()->text().toStdString();

    // The same channel again: the first stream closes, the second draws.
    choose(0, QStringLiteral("2026-03-10 11:00:00"));
    ASSERT_TRUE(waitCount("playback open ch 1", 2));
    ASSERT_TRUE(waitCount("playback close stream", 1)) << "the same channel's first playback is closed";
    EXPECT_TRUE(picturesMove()) << "a later choice draws";
    EXPECT_TRUE(timeRunsFrom(QStringLiteral("11:0"))) << screen->timeLabel()->text().toStdString();
    EXPECT_EQ(openStreams(), 1u);

    // Another channel: the first channel's stream closes.
    choose(1, QStringLiteral("2026-03-10 10:30:00"));
    ASSERT_TRUE(waitCount("playback open ch 2", 1));
    ASSERT_TRUE(waitCount("playback close stream", 2));
    EXPECT_TRUE(picturesMove());
    EXPECT_EQ(openStreams(), 1u);

    // Leaving the section closes the last one.
    delete navigation;
    navigation = nullptr;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(waitCount("playback close stream", 3));
    EXPECT_EQ(openStreams(), 0u);
}

// The screen's picture: the colour at a point.
QColor pixel(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y);
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

TEST_F(PlaybackScreen, LandscapeBarsFloatAndHideAfterThreeSecondsAndARotationKeepsTheUsersPause)
{
    startRecorder(40);
    PLManualTimerSource timers;
    const QString hide = QLatin1String(PLRecordingsViewController::kHideViewTimer);
    screen = new PLRecordingsViewController(nullptr, &timers);
    screen->takeArguments(PLPlaybackArguments{channel, QStringLiteral("2026-03-10 10:00:00")});
    screen->resize(390, 700);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    screen->viewWillAppear();
    ASSERT_TRUE(waitCount("playback control stream 1 code 9 ", 1));
    // The redraw timer is the test's: fired until a picture shows.
    auto drawn = [&] {
        timers.fire(QLatin1String(PLRecordingsController::kPlayerTimer));
        return hasDetail(screen->playerView()->grabFramebuffer());
    };
    ASSERT_TRUE(apptest::waitUntil(drawn, playtest::kEventWaitMs));

    // Portrait: title bar, picture, time area right above the two bars at the bottom; nothing hides.
    EXPECT_FALSE(screen->isLandScreen());
    const int h = screen->height();
    EXPECT_EQ(screen->bottomView2()->geometry().bottom() + 1 + PLRecordingsViewController::kHeadHeight, h);
    EXPECT_EQ(screen->bottomView1()->geometry().bottom() + 1, screen->bottomView2()->y());
    EXPECT_EQ(screen->timeBgView()->geometry().bottom() + 1, screen->bottomView1()->y());
    EXPECT_EQ(screen->timeLineView()->halfHourWidth(), screen->timeLineView()->width() / 8.0);
    EXPECT_EQ(screen->pauseButton()->imageName(), QStringLiteral("replay_play_black"));
    EXPECT_TRUE(screen->pauseButton()->isSelected());
    EXPECT_FALSE(timers.isScheduled(hide));
    const QImage portrait = screen->grab().toImage();
    ASSERT_TRUE(portrait.save(QDir::currentPath() + QStringLiteral("/playback-portrait.png")));
    EXPECT_TRUE(near(pixel(portrait, 100, 5), QColor(74, 150, 225))) << "the title bar";
    EXPECT_TRUE(near(pixel(portrait, 5, h - 3), QColor(74, 74, 74))) << "the second bar";
    EXPECT_TRUE(near(pixel(portrait, 5, h - 49 - 3), Qt::white)) << "the first bar";

    // Landscape while playing: pause, then resume and the speed; the picture ends above the time
    // area and the bars, its status strip at its foot.
    const size_t sent = count("playback control stream 1 ");
    screen->resize(700, 390);
    EXPECT_TRUE(screen->isLandScreen());
    EXPECT_TRUE(headOutOfSight(*screen));
    const int barsHeight = PLRecordingsViewController::kBarHeight + PLRecordingsViewController::kTimeAreaHeight;
    EXPECT_EQ(screen->scrollView()->geometry(), QRect(1, 1, 698, 390 - barsHeight - 13));
    EXPECT_EQ(screen->bottomView1()->geometry(), QRect(0, 390 - 49, 196, 49));
    EXPECT_EQ(screen->bottomView2()->geometry(), QRect(196, 390 - 49, 700 - 196, 49));
    EXPECT_EQ(screen->timeLineView()->halfHourWidth(), 700 / 8.0);
    EXPECT_EQ(screen->pauseButton()->imageName(), QStringLiteral("replay_play_white"));
    ASSERT_TRUE(waitCount("playback control stream 1 ", sent + 3));
    const auto controls = lines("playback control stream 1 ");
    EXPECT_TRUE(endsWith(controls[sent], "code 100 value 4294967295")) << controls[sent];
    EXPECT_TRUE(endsWith(controls[sent + 1], "code 101 value 4294967295")) << controls[sent + 1];
    EXPECT_TRUE(endsWith(controls[sent + 2], "code 9 value 4294967295")) << controls[sent + 2];
    ASSERT_TRUE(timers.isScheduled(hide));
    EXPECT_EQ(timers.interval(hide), PLRecordingsViewController::kHideViewSeconds);
    const QImage withBars = screen->grab().toImage();
    ASSERT_TRUE(withBars.save(QDir::currentPath() + QStringLiteral("/playback-landscape.png")));

    // 3 s without a touch: hidden. A click on the picture shows them for 3 s more.
    ASSERT_TRUE(timers.fire(hide));
    EXPECT_FALSE(screen->timeBgView()->isVisible());
    EXPECT_FALSE(screen->bottomView1()->isVisible());
    EXPECT_FALSE(screen->bottomView2()->isVisible());
    EXPECT_EQ(screen->scrollView()->geometry(), QRect(1, 1, 698, 390 - 13)) << "the picture takes their room";
    const QImage hidden = screen->grab().toImage();
    ASSERT_TRUE(hidden.save(QDir::currentPath() + QStringLiteral("/playback-landscape-hidden.png")));
    EXPECT_NE(pixel(withBars, 20, 390 - 25), pixel(hidden, 20, 390 - 25)) << "the first bar is gone";
    EXPECT_NE(pixel(withBars, 650, 390 - 100), pixel(hidden, 650, 390 - 100)) << "the time area is gone";
    // The loading indicator takes every click while it shows (and while it fades out): the click
    // is a user's once it has gone.
    ASSERT_TRUE(apptest::waitUntil([] { return !(TOBRProgressHUD::view() && TOBRProgressHUD::view()->isShowing()); },
                                   playtest::kEventWaitMs));
    int scheduled = timers.scheduledCount(hide);
    clickOn(screen->playerView(), QPoint(300, 100));
    EXPECT_TRUE(screen->bottomView1()->isVisible());
    EXPECT_TRUE(screen->timeBgView()->isVisible());
    EXPECT_EQ(timers.scheduledCount(hide), ++scheduled) << "a click starts the 3 s again";
    screen->slowButton()->click();
    EXPECT_EQ(timers.scheduledCount(hide), ++scheduled) << "a button starts the 3 s again";
    screen->addButton()->click();
    EXPECT_TRUE(apptest::waitUntil(
        [] { return apptest::toastTexts().contains(QString::fromUtf8(PLRecordingsViewController::kPortraitOnlyText)); },
        playtest::kEventWaitMs));

    // A maximised window's way out: the title bar (menu, chooser) comes with the bars and goes with
    // them; the pointer near the top brings it alone; Esc keeps it and the bars in sight.
    const QString hideHead = QLatin1String(PLRecordingsViewController::kHideHeadTimer);
    QCursor::setPos(screen->mapToGlobal(QPoint(350, 300)));
    EXPECT_TRUE(headInSight(*screen) && screen->menuButton()->isVisible()) << "with the bars";
    EXPECT_EQ(screen->headView()->geometry(), QRect(0, 0, 700, PLRecordingsViewController::kHeadHeight));
    EXPECT_EQ(screen->menuButton()->geometry(), QRect(0, PLRecordingsViewController::kHeadHeight - 44, 44, 44));
    EXPECT_EQ(screen->chooserButton()->geometry(),
              QRect(700 - 44, PLRecordingsViewController::kHeadHeight - 44, 44, 44));
    ASSERT_TRUE(timers.fire(hide));
    EXPECT_TRUE(headOutOfSight(*screen)) << "gone with the bars, still in the tree";
    screen->pointerMovedAt(PLRecordingsViewController::kHeadHeight + 5);
    EXPECT_TRUE(headOutOfSight(*screen)) << "the pointer below the bar's place";
    screen->pointerMovedAt(10);
    EXPECT_TRUE(headInSight(*screen)) << "the pointer at the top";
    EXPECT_FALSE(screen->bottomView1()->isVisible());
    ASSERT_TRUE(timers.fire(hideHead));
    EXPECT_TRUE(headOutOfSight(*screen)) << "the pointer left the top";
    // Esc, the screen's shortcut in its window (activated directly: without a window manager the
    // test's window is not made the active one that key presses go to).
    QShortcut *escape = nullptr;
    for (QShortcut *shortcut : screen->findChildren<QShortcut *>()) {
        if (shortcut->key() == QKeySequence(Qt::Key_Escape) && shortcut->isEnabled()) {
            escape = shortcut;
        }
    }
    ASSERT_NE(escape, nullptr) << "no Esc on the playback screen";
    emit escape->activated();
    EXPECT_TRUE(screen->barsKept());
    EXPECT_TRUE(headInSight(*screen) && screen->bottomView1()->isVisible()) << "Esc keeps the bars";
    EXPECT_EQ(screen->scrollView()->mapTo(screen, QPoint(0, 0)).y(), PLRecordingsViewController::kHeadHeight + 1)
        << "the picture under the kept title bar";
    EXPECT_FALSE(timers.isScheduled(hide));

    // Paused by the user, a rotation back to portrait sends nothing that plays; nothing hides there.
    ASSERT_TRUE(waitCount("playback control stream 1 code 8 ", 1));
    screen->pauseButton()->click();
    EXPECT_TRUE(screen->controller()->isPause());
    ASSERT_TRUE(waitCount("playback control stream 1 code 100 ", 2));
    screen->resize(390, 700);
    EXPECT_FALSE(screen->isLandScreen());
    EXPECT_FALSE(screen->barsKept());
    EXPECT_TRUE(screen->controller()->isPause());
    EXPECT_FALSE(timers.isScheduled(hide));
    EXPECT_TRUE(screen->bottomView1()->isVisible());
    screen->controller()->waitForQueuedWork();
    const auto after = lines("playback control stream 1 ");
    EXPECT_TRUE(endsWith(after.back(), "code 100 value 4294967295")) << after.back();
    EXPECT_EQ(count("playback control stream 1 code 101 "), 1u);

    // The picture zooms by Ctrl + wheel up to 10 and a double click returns it to 1 (the toast, a
    // pop-up, would take the wheel).
    ASSERT_TRUE(apptest::waitUntil(apptest::noToastLeft, playtest::kEventWaitMs));
    for (int i = 0; i < 40; ++i) {
        QWheelEvent wheel(QPointF(50, 50), screen->playerView()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(screen->playerView(), &wheel);
    }
    EXPECT_EQ(screen->zoomScale(), PLRecordingsViewController::kMaxZoom);
    EXPECT_TRUE(screen->zoomImageView()->isSelected());
    QTest::mouseDClick(screen->playerView(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(screen->zoomScale(), 1.0);
    EXPECT_FALSE(screen->zoomImageView()->isSelected());
    EXPECT_TRUE(apptest::waitUntil(apptest::noToastLeft, playtest::kEventWaitMs));
}

} // namespace
