// Playback whose pictures stop, against recorder-sim with the timers driven by the test: the
// message after the bound of quiet redraws and not before, the ruler standing at the last picture
// shown meanwhile (never past it, nor past the last second the recorder sent), the play button
// stopped; then the device back (told by the device manager), a tap on the message, or the pictures
// coming again play on from the last picture shown.
#include "PlaybackSimSupport.h"

#include "foundation/PLPublicUtil.h"
#include "foundation/PLTimerSource.h"
#include "playback/model/PLRecordModel.h"
#include "playback/model/PLRecordingsController.h"

#include <QSignalSpy>

namespace {

using playtest::at;
using playtest::kEventWaitMs;
using playtest::secs;

// Redraws a test fires, at most, waiting for a picture or for the message.
constexpr int kRedrawBound = 20000;

class PlaybackLoss : public playtest::PlaybackLogicSim {
protected:
    bool fire(const char *timer) { return timers.fire(QLatin1String(timer)); }
    bool scheduled(const char *timer) const { return timers.isScheduled(QLatin1String(timer)); }

    // Redraws until a new picture is drawn; false when none comes.
    bool redrawUntilAPicture()
    {
        const quint64 before = controller->picturesShown();
        return apptest::waitUntil(
            [&] {
                fire(PLRecordingsController::kPlayerTimer);
                return controller->picturesShown() > before;
            },
            kEventWaitMs);
    }

    // Seconds of play: the pictures reach the next second, then the ruler's one-second step, each
    // time.
    void playSeconds(int seconds)
    {
        const QDateTime from = controller->rulerDate();
        for (int i = 1; i <= seconds; ++i) {
            ASSERT_TRUE(apptest::waitUntil(
                [&] {
                    fire(PLRecordingsController::kPlayerTimer);
                    const auto pictures = controller->picturesAt();
                    return pictures && *pictures >= from.addSecs(i);
                },
                kEventWaitMs))
                << "second " << i;
            ASSERT_TRUE(fire(PLRecordingsController::kTimeLineTimer));
            ASSERT_EQ(controller->rulerDate(), from.addSecs(i));
        }
        ASSERT_TRUE(redrawUntilAPicture());
    }

    // The last second of recording the recorder sent ("playback stream N at T").
    QDateTime lastSecondSent() const
    {
        const auto sent = lines("playback stream ");
        if (sent.empty()) {
            return {};
        }
        const std::string &last = sent.back();
        return QDateTime::fromSecsSinceEpoch(std::stoll(last.substr(last.rfind(' ') + 1)));
    }

    // The session of the device goes as a lost keep-alive leaves it (its playback with it), told by
    // the device manager; waits until the recorder has closed the playback.
    void loseTheSession()
    {
        const size_t closed = count("playback close stream");
        const int32_t user = device->userId();
        PLSDK::logout(device.get());
        ASSERT_TRUE(PLDeviceInfoManager::sharedInstance().offlineDeviceWithUserId(user));
        ASSERT_TRUE(waitCount("playback close stream", closed + 1));
    }

    // Redraws until the playback says its pictures stopped, the ruler's tick coming every second of
    // redraws meanwhile; the quiet redraws it took since the last new picture (-1 when it never said
    // so). *furthest, when asked: the latest time the ruler showed meanwhile.
    int redrawUntilLost(QDateTime *furthest = nullptr)
    {
        int quiet = 0;
        quint64 shown = controller->picturesShown();
        QDateTime latest = controller->rulerDate();
        for (int i = 0; i < kRedrawBound && !controller->streamLost(); ++i) {
            fire(PLRecordingsController::kPlayerTimer);
            latest = std::max(latest, controller->rulerDate());
            if (controller->picturesShown() != shown) {
                shown = controller->picturesShown(); // one still on its way when the session went
                quiet = 0;
                continue;
            }
            if (++quiet % PLRecordingsController::kRedrawsPerSecond == 0) {
                fire(PLRecordingsController::kTimeLineTimer);
                latest = std::max(latest, controller->rulerDate());
            }
        }
        if (furthest) {
            *furthest = latest;
        }
        return controller->streamLost() ? quiet : -1;
    }

    // The last "playback open" names that begin; the opened file runs to 10:05.
    void expectOpenedFrom(size_t opens, const QDateTime &from)
    {
        const std::string open = waitStarted(opens);
        EXPECT_TRUE(endsWith(open, opened(from, at(10, 5))))
            << open << " (last picture shown at " << from.toString().toStdString() << ")";
    }
};

TEST_F(PlaybackLoss, PicturesThatStopSaySoAtTheBoundAndTheDeviceBackPlaysOnFromTheLastPictureShown)
{
    startRecorder(40);
    enterFromAlarm(at(10, 0));
    waitStarted(1);
    QSignalSpy lost(controller.get(), &PLRecordingsController::streamLostChanged);
    QSignalSpy playing(controller.get(), &PLRecordingsController::playStateChanged);
    waitFirstPicture();
    playSeconds(3);
    ASSERT_FALSE(controller->streamLost());
    EXPECT_GE(controller->lastPictureAt(), at(10, 0, 3));

    loseTheSession();
    QDateTime furthest;
    EXPECT_EQ(redrawUntilLost(&furthest), PLRecordingsController::kLostQuietTicks) << "said at the bound, not before";
    const QDateTime lastShown = controller->lastPictureAt();
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(controller->rulerDate(), lastShown) << "the ruler stands at the last picture shown";
    EXPECT_LE(furthest, lastShown) << "the ruler ran to " << furthest.toString().toStdString()
                                   << ", past the last picture shown";
    EXPECT_LE(furthest, lastSecondSent())
        << "the ruler ran to " << furthest.toString().toStdString() << ", past the last second the recorder sent, "
        << lastSecondSent().toString().toStdString();
    EXPECT_EQ(controller->labelTime(), PLPublicUtil::getDateStringWithDate(lastShown));
    EXPECT_FALSE(scheduled(PLRecordingsController::kTimeLineTimer)) << "the ruler stands";
    EXPECT_FALSE(scheduled(PLRecordingsController::kProofreadTimer));
    ASSERT_FALSE(playing.isEmpty());
    EXPECT_FALSE(playing.last().first().toBool()) << "the play button shows the stopped state";
    EXPECT_EQ(count("playback open ch 1"), 1u) << "nothing opens while the device is away";

    // The device logs in again through the device manager, which tells every screen it is back.
    PLDeviceInfoManager::sharedInstance().loginDevice(device);
    ASSERT_TRUE(device->isDeviceOnLine());
    expectOpenedFrom(2, lastShown);
    EXPECT_EQ(count(search(lastShown.addSecs(-14400), lastShown.addSecs(14400))), 1u)
        << "a playback opens on a search of the new login: one, around the last picture shown";
    ASSERT_TRUE(redrawUntilAPicture());
    EXPECT_FALSE(controller->streamLost());
    EXPECT_EQ(lost.count(), 2);
    EXPECT_TRUE(playing.last().first().toBool());
    EXPECT_EQ(controller->rulerDate(), lastShown);
    EXPECT_TRUE(scheduled(PLRecordingsController::kTimeLineTimer)) << "the ruler runs on from there";
    EXPECT_TRUE(scheduled(PLRecordingsController::kProofreadTimer));
}

TEST_F(PlaybackLoss, ATapPlaysOnAtOnceWhenTheDeviceAnswersAndKeepsTheMessageWhileItIsAway)
{
    startRecorder(40);
    enterFromAlarm(at(10, 0));
    waitStarted(1);
    QSignalSpy playing(controller.get(), &PLRecordingsController::playStateChanged);
    QSignalSpy toasts(controller.get(), &PLRecordingsController::toastAsked);
    waitFirstPicture();
    playSeconds(2);
    loseTheSession();
    ASSERT_EQ(redrawUntilLost(), PLRecordingsController::kLostQuietTicks);
    const QDateTime lastShown = controller->lastPictureAt();

    // Away: what the tap asks fails; the message and the stopped state stay, and nothing else is said.
    const int states = playing.count();
    controller->playOnFromLastPicture();
    ASSERT_TRUE(apptest::waitUntil([&] { return playing.count() > states; }, kEventWaitMs));
    EXPECT_FALSE(playing.last().first().toBool());
    EXPECT_TRUE(controller->streamLost());
    EXPECT_EQ(controller->rulerDate(), lastShown);
    EXPECT_EQ(count("playback open ch 1"), 1u);
    EXPECT_EQ(toasts.count(), 0);

    // Logged in again behind the screen's back (no word of it): the tap alone plays on, at once.
    PLSDK::localLogin(device.get());
    ASSERT_TRUE(device->isDeviceOnLine());
    controller->playOnFromLastPicture();
    expectOpenedFrom(2, lastShown);
    ASSERT_TRUE(redrawUntilAPicture());
    EXPECT_FALSE(controller->streamLost());
    EXPECT_TRUE(playing.last().first().toBool());
}

} // namespace
