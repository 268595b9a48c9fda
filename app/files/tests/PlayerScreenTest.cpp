// The clip player screen under Xvfb, with sound into a private PulseAudio daemon's null sink: clips
// written by the clip recorder and by ffmpeg show changing pictures (read back from the player
// view), pausing keeps the picture, the slider at 12.7 s seeks the picture player to 12 s and the
// companion to 12.7 s, the end of a clip puts the slider at 0 and shows the play button, the
// application's background and foreground pause and play, the screen saver stays off while shown,
// and the requests go to the files screen.

#include "FilesTestSupport.h"

#include "clip_fixture.h"
#include "files/model/PLCompanionPlayer.h"
#include "files/screens/PLFileCollectionView.h"
#include "files/model/PLFilesManagerModel.h"
#include "files/screens/PLFilesManagerViewController.h"
#include "files/screens/PLFilesNavigation.h"
#include "files/screens/PLVideoViewController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/UIApplicationIdleTimer.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/testing/PulseTestServer.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "media/PLAirPlayerView.h"
#include "media/PLMp4.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <dlfcn.h>

namespace {

using namespace filestest;

#ifdef VOLDEX_MESA_SWRAST_DRIVER
// Mesa's software driver leaves a few bytes behind at exit and is unloaded before the leak check
// runs, which then cannot name it: kept loaded, the suppression of its leaks applies.
[[maybe_unused]] void *const kMesaDriver = dlopen(VOLDEX_MESA_SWRAST_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif

const auto *const g_pulse =
    ::testing::AddGlobalTestEnvironment(new apptest::PulseTestServer(VOLDEX_PULSEAUDIO, VOLDEX_PACTL));

// A picture read back from the view: not one flat colour.
bool hasDetail(const QImage &image)
{
    if (image.isNull()) {
        return false;
    }
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first) {
                return true;
            }
        }
    }
    return false;
}

class PlayerScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder() = freshFolder(QStringLiteral("player-screen"));
        // 20 s with sound, by ffmpeg.
        ASSERT_TRUE(makeClip(ffmpegClip(), {320, 240, 25, 20, true, 0}));
        // 20 s recorded by the clip recorder from an encoded stream, as live view records (long enough
        // to see pictures before the end on a busy machine).
        recordClip(recordedClip(), 20 * 25);
    }
    static void recordClip(const QString &path, int frames)
    {
        cliptest::StreamSpec spec;
        spec.width = 320;
        spec.height = 240;
        spec.frames = frames;
        spec.gop = 25;
        const std::vector<cliptest::AccessUnit> units = cliptest::ReadAccessUnits(cliptest::EncodedStream(spec));
        ASSERT_EQ(units.size(), static_cast<size_t>(frames));
        PLMp4 recorder;
        ASSERT_TRUE(recorder.openMP4File(path, 320, 240, 25));
        int64_t stamp = 0;
        for (const cliptest::AccessUnit &unit : units) {
            recorder.writeMP4Data(unit.bytes.data(), static_cast<uint32_t>(unit.bytes.size()), PLMp4::kVideoFormatH264,
                                  unit.key, stamp);
            stamp += 90000 / 25;
        }
        ASSERT_TRUE(recorder.closeMP4File());
    }
    static QString &folder()
    {
        static QString path;
        return path;
    }
    static QString ffmpegClip() { return folder() + QStringLiteral("/2016-05-04 13-22-10-123.mp4"); }
    static QString recordedClip() { return folder() + QStringLiteral("/2016-05-04 13-30-00-000.mp4"); }

    void SetUp() override
    {
        PLFilesNavigation::setHandlers({}, [this](QWidget *screen) { popped << screen; });
    }
    void TearDown() override
    {
        delete screen;
        PLFilesNavigation::setHandlers({}, {});
        clearOverlays();
    }

    PLVideoViewController *open(const QString &path)
    {
        auto bean = std::make_shared<PLFileBean>();
        bean->path = path;
        bean->fileName = QFileInfo(path).fileName();
        bean->isVideo = true;
        bean->creationTimestamp = 1462339330.5; // 2016-05-04 13:22:10.5 in the test's zone
        screen = new PLVideoViewController;
        screen->takeArguments(PLFileArguments{bean, {}});
        screen->resize(390, 844);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen));
        screen->viewWillAppear();
        return screen;
    }
    // Waits until `more` pictures have been decoded after now and one redraw has followed, then reads
    // the view back.
    QImage grabAfter(int more)
    {
        const std::shared_ptr<PLPlayDataBean> holder = screen->model()->mp4Model().PlayData();
        const quint64 stored = holder->picturesStored() + static_cast<quint64>(more);
        EXPECT_TRUE(apptest::waitUntil([&] { return holder->picturesStored() >= stored; }, 60000));
        const quint64 drawn = screen->model()->picturesDrawn() + 1;
        EXPECT_TRUE(apptest::waitUntil([&] { return screen->model()->picturesDrawn() >= drawn; }, 60000));
        return screen->playerView()->grabFramebuffer();
    }
    PLVideoViewController *screen = nullptr;
    QList<QWidget *> popped;
};

TEST_F(PlayerScreen, ClipsOfTheRecorderAndOfFfmpegShowChangingPictures)
{
    for (const QString &clip : {recordedClip(), ffmpegClip()}) {
        open(clip);
        EXPECT_TRUE(screen->model()->isPlaying()) << "plays as it opens";
        EXPECT_FALSE(screen->playerButton()->isVisible());
        EXPECT_TRUE(screen->pauseButton()->isChecked());
        const QImage first = grabAfter(1);
        EXPECT_TRUE(hasDetail(first)) << clip.toStdString();
        // 320x240 pictures keep their 4:3 in the tall window, across its width.
        const QSize view = screen->playerView()->size();
        EXPECT_EQ(view.width(), screen->width()) << clip.toStdString();
        EXPECT_NEAR(static_cast<double>(view.width()) / view.height(), 4.0 / 3.0, 0.02) << clip.toStdString();
        const QImage later = grabAfter(15);
        EXPECT_TRUE(hasDetail(later));
        EXPECT_NE(first, later) << clip.toStdString() << ": the pictures move on";
        delete screen;
        screen = nullptr;
    }
}

TEST_F(PlayerScreen, PauseKeepsThePictureAndTheSliderSeeksBothPlayers)
{
    open(ffmpegClip());
    EXPECT_EQ(screen->startTimeLabel()->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(screen->endTimeLabel()->text(), QStringLiteral("00:00:20"));
    EXPECT_EQ(screen->dayTimeLabel()->text(), QStringLiteral("2016-05-04 13:22:10"));
    grabAfter(3);
    // A screen reader says each button in words, not by the glyph it shows; the pause button by what
    // it does now.
    const auto spoken = [](QWidget *button) {
        return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
    };
    for (QPushButton *button : screen->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(screen)) {
            const QString name = spoken(button);
            EXPECT_TRUE(std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); }))
                << name.toStdString();
        }
    }
    EXPECT_EQ(spoken(screen->pauseButton()), PLLocalizedString("暂停"));

    QTest::mouseClick(screen->pauseButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->model()->isPlaying());
    EXPECT_EQ(spoken(screen->pauseButton()), PLLocalizedString("播放"));
    EXPECT_TRUE(screen->playerButton()->isVisible());
    const QImage paused = screen->playerView()->grabFramebuffer();
    const quint64 stored = screen->model()->mp4Model().PlayData()->picturesStored();
    apptest::spin(400);
    EXPECT_EQ(screen->playerView()->grabFramebuffer(), paused) << "the last picture stays";
    EXPECT_LE(screen->model()->mp4Model().PlayData()->picturesStored(), stored + 1) << "decoding paused";

    // The user puts the slider at 12.7 s: both players seek there and play on; paused at once, each
    // stands where its seek put it, however long the seek takes.
    screen->slider()->setValue(12700);
    EXPECT_EQ(screen->startTimeLabel()->text(), QStringLiteral("00:00:12"));
    EXPECT_TRUE(screen->model()->isPlaying());
    QTest::mouseClick(screen->pauseButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->model()->isPlaying());
    ASSERT_TRUE(apptest::waitUntil([&] { return screen->model()->mp4Model().getPlayTime() >= 12; }, 60000));
    EXPECT_LT(screen->model()->mp4Model().getPlayTime(), 15);
    ASSERT_TRUE(screen->model()->moviePlayer()->isUsable());
    // The companion seeks on its own thread: paused, it reaches the slider only by the seek (it
    // cannot play there from the old position), then comes to rest short of the end. How far its
    // pipeline runs on past the pause depends on the machine's load, so its resting place is not
    // compared with the picture player's.
    PLCompanionPlayer *companion = screen->model()->moviePlayer();
    ASSERT_TRUE(apptest::waitUntil([&] { return companion->currentPlaybackTime() >= 12.6; }, 60000));
    EXPECT_FALSE(companion->isPlaying());
    double last = -1.0;
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            const double now = companion->currentPlaybackTime();
            const bool resting = now == last;
            last = now;
            apptest::spin(300);
            return resting;
        },
        60000))
        << "the paused companion's position keeps moving";
    EXPECT_LT(last, 20.0) << "paused, the companion rests before the clip's end";
    EXPECT_GE(screen->model()->mp4Model().getPlayTime(), 12);
    EXPECT_LT(screen->model()->mp4Model().getPlayTime(), 15);
}

TEST_F(PlayerScreen, EndPutsTheSliderAtZeroAndShowsThePlayButton)
{
    open(recordedClip());
    ASSERT_TRUE(screen->model()->moviePlayer()->isUsable()) << "sound through the null sink";
    QSignalSpy end(screen->model(), &PLClipPlayerModel::reachedEnd);
    grabAfter(1);
    screen->slider()->setValue(18000); // 2 s before the end
    ASSERT_TRUE(end.wait(120000));     // a loaded machine plays the last 2 s slowly
    EXPECT_EQ(screen->slider()->value(), 0);
    EXPECT_TRUE(screen->playerButton()->isVisible());
    EXPECT_FALSE(screen->pauseButton()->isChecked());
    const QImage last = screen->playerView()->grabFramebuffer();
    EXPECT_TRUE(hasDetail(last)) << "the last picture stays";

    QTest::mouseClick(screen->playerButton(), Qt::LeftButton);
    EXPECT_TRUE(screen->model()->isPlaying());
    grabAfter(5);
    EXPECT_LE(screen->model()->mp4Model().getPlayTime(), 2) << "from the start again";
}

// A seek asked for while the sound player still loads the file is kept and applied once it can
// seek: it never plays from the start, and the end comes after what was left of the clip.
TEST_F(PlayerScreen, CompanionKeepsASeekAskedWhileTheClipLoads)
{
    PLCompanionPlayer companion(QUrl::fromLocalFile(recordedClip()));
    ASSERT_TRUE(companion.isUsable()) << "sound through the null sink";
    QSignalSpy end(&companion, &PLCompanionPlayer::playbackDidFinish);
    companion.setCurrentPlaybackTime(18.0); // asked at once, before the file has loaded
    companion.play();
    double earliest = companion.currentPlaybackTime();
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            earliest = std::min(earliest, companion.currentPlaybackTime());
            return !end.isEmpty();
        },
        60000));
    EXPECT_TRUE(companion.isUsable());
    EXPECT_GE(earliest, 17.9) << "the sound played from before the position asked for";
}

TEST_F(PlayerScreen, BackgroundPausesForegroundPlaysAndTheScreenSaverStaysOff)
{
    open(ffmpegClip());
    EXPECT_TRUE(UIApplicationIdleTimer::isIdleTimerDisabled());
    NotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(UIApplicationDidEnterBackgroundNotification));
    ASSERT_TRUE(apptest::waitUntil([&] { return !screen->model()->isPlaying(); }, 30000));
    QTest::mouseClick(screen->pauseButton(), Qt::LeftButton); // played by the user
    QTest::mouseClick(screen->pauseButton(), Qt::LeftButton); // and paused again
    NotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(UIApplicationWillEnterForegroundNotification));
    ASSERT_TRUE(apptest::waitUntil([&] { return screen->model()->isPlaying(); }, 30000));

    screen->viewWillDisappear();
    EXPECT_FALSE(UIApplicationIdleTimer::isIdleTimerDisabled());
    EXPECT_FALSE(screen->model()->isPlaying());
}

TEST_F(PlayerScreen, RequestsGoToTheFilesScreen)
{
    open(ffmpegClip());
    QObject context;
    QStringList requests;
    for (const char *name : {kNotificationShareFile, kNotificationExportFile, kNotificationDeleteFile}) {
        NotificationCenter::defaultCenter().addObserver(
            QLatin1String(name), &context, [&, name](const PLNotification &n) {
                EXPECT_EQ(n.userInfo.value(QLatin1String(kFileBeanKey)).value<PLFileBeanPtr>(), screen->fileBean());
                requests << QLatin1String(name);
            });
    }
    screen->onShareButtonClick();
    ASSERT_NE(screen->shareSheet(), nullptr);
    QAction *mail = screen->shareSheet()->actions().first();
    EXPECT_EQ(mail->text(), QStringLiteral("邮件"));
    mail->trigger();
    screen->onExportButtonClick();
    for (QAbstractButton *button : screen->exportAlert()->buttons()) {
        if (button->text() == QStringLiteral("是")) {
            button->click();
        }
    }
    EXPECT_TRUE(popped.isEmpty()) << "export leaves the player open";
    screen->onDeleteButtonClick();
    for (QAbstractButton *button : screen->deleteAlert()->buttons()) {
        if (button->text() == QStringLiteral("是")) {
            button->click();
        }
    }
    EXPECT_EQ(requests, (QStringList{"shareFile", "exportFile", "deleteFile"}));
    EXPECT_EQ(popped, QList<QWidget *>{screen});
}

TEST_F(PlayerScreen, FilesScreenOpensThePlayerWhoseDeleteRemovesTheClip)
{
    const QString save = PLFilesManagerModel::defaultSaveFolder();
    QDir(save).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(save));
    const QString clip = save + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(QFile::copy(recordedClip(), clip));
    QList<QWidget *> pushed;
    PLFilesNavigation::setHandlers([&](QWidget *, QWidget *opened) { pushed << opened; },
                                   [this](QWidget *closed) { popped << closed; });
    PLFilesManagerViewController files;
    files.resize(390, 844);
    files.show();
    QSignalSpy loaded(&files, &PLFilesManagerViewController::dataLoaded);
    files.loadViewIfNeeded();
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(
        apptest::waitUntil([] { return !TOBRProgressHUD::view() || !TOBRProgressHUD::view()->isShowing(); }, 30000));
    ASSERT_EQ(files.fileModel()->fileList().size(), 1);
    PLFileMangerCollectionViewCell *cell =
        files.timeColloectionView()->cellForBean(files.fileModel()->fileList().first());
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton);

    ASSERT_EQ(pushed.size(), 1);
    screen = qobject_cast<PLVideoViewController *>(pushed.first());
    ASSERT_NE(screen, nullptr) << "the clip player unless another is set";
    EXPECT_EQ(screen->fileBean()->path, clip);
    screen->resize(390, 844);
    screen->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    EXPECT_TRUE(hasDetail(grabAfter(1)));

    screen->onDeleteButtonClick();
    for (QAbstractButton *button : screen->deleteAlert()->buttons()) {
        if (button->text() == QStringLiteral("是")) {
            button->click();
        }
    }
    EXPECT_EQ(popped, QList<QWidget *>{screen});
    EXPECT_FALSE(QFileInfo::exists(clip));
    EXPECT_TRUE(files.fileModel()->fileList().isEmpty());
}

TEST(PlayerLabels, LengthAsHoursMinutesSeconds)
{
    EXPECT_EQ(PLVideoViewController::lengthText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(PLVideoViewController::lengthText(59), QStringLiteral("00:00:59"));
    EXPECT_EQ(PLVideoViewController::lengthText(3725), QStringLiteral("01:02:05"));
}

} // namespace
