// The playback logic against recorder-sim, its timers driven by the test: the search window around
// an alarm, the choice of the file and the time it starts from, the proofread, the end of a file at
// 16X (the ruler never past the pictures) and the search after the last one, and drags into a file,
// into a gap and before the window.
#include "PlaybackSimSupport.h"

#include "playback/model/PLRecordModel.h"
#include "playback/model/PLRecordingsController.h"
#include "playback/screens/PLTimeLineView.h"
#include "foundation/PLTimerSource.h"

#include <QSignalSpy>

namespace {

using playtest::at;
using playtest::PlaybackSim;
using playtest::secs;

class Playback : public playtest::PlaybackLogicSim {
protected:
    // Fires the ruler's ticks until it stops at the end of the file playing, the ruler never past
    // the pictures' second; the ticks that moved it.
    int playOut()
    {
        int moved = 0;
        const bool ended = apptest::waitUntil(
            [&] {
                const QDateTime before = controller->rulerDate();
                timers.fire(QLatin1String(PLRecordingsController::kTimeLineTimer));
                moved += controller->rulerDate() != before ? 1 : 0;
                const auto pictures = controller->picturesAt();
                EXPECT_TRUE(!pictures || controller->rulerDate() <= *pictures)
                    << controller->labelTime().toStdString() << " is past the pictures' second, "
                    << (pictures ? pictures->toString().toStdString() : std::string());
                return !timers.isScheduled(QLatin1String(PLRecordingsController::kTimeLineTimer));
            },
            playtest::kEventWaitMs);
        EXPECT_TRUE(ended) << "the ruler stands at " << controller->labelTime().toStdString();
        return moved;
    }
};

TEST_F(Playback, AnAlarmSearchesFourHoursEitherSideAndPlaysTheFileOfItsTime)
{
    const struct {
        const char *name;
        QDateTime alarm;
        QDateTime from; // the opened times
        QDateTime to;
    } cases[] = {
        {"inside a file: from the alarm", at(10, 0), at(10, 0), at(10, 5)},
        {"at a file's start: that file from its start", at(10, 10), at(10, 10), at(10, 20)},
        {"in a gap: the next file from its start", at(10, 7), at(10, 10), at(10, 20)},
    };
    startRecorder(40);
    size_t opens = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t searches = count(search(c.alarm.addSecs(-14400), c.alarm.addSecs(14400)));
        enterFromAlarm(c.alarm);
        const std::string open = waitStarted(++opens);
        EXPECT_EQ(count(search(c.alarm.addSecs(-14400), c.alarm.addSecs(14400))), searches + 1);
        EXPECT_TRUE(endsWith(open, opened(c.from, c.to))) << open;
        const auto controls = controlsOf(open);
        ASSERT_FALSE(controls.empty());
        EXPECT_TRUE(endsWith(controls.front(), "code 9 value " + std::to_string(secs(c.from)))) << controls.front();
        ASSERT_TRUE(apptest::waitUntil([&] { return controller->rulerDate() == c.from; }, playtest::kEventWaitMs))
            << "the ruler stands at the start time";
        EXPECT_EQ(controller->startDate(), c.alarm.addSecs(-14400));
        EXPECT_EQ(controller->endDate(), c.alarm.addSecs(14400));
        expectBarsMatchTheList();
        controller.reset();
        ASSERT_TRUE(waitCount("playback close stream", opens)) << "a screen that goes stops its playback";
    }
}

TEST_F(Playback, TheProofreadPutsTheRulerAtTheRecordersPosition)
{
    startRecorder(40);
    enterFromAlarm(at(10, 0));
    waitStarted(1);
    waitFirstPicture();
    ASSERT_TRUE(timers.isScheduled(QLatin1String(PLRecordingsController::kProofreadTimer)));
    EXPECT_EQ(timers.interval(QLatin1String(PLRecordingsController::kProofreadTimer)), 10);
    // Held where the test puts it: the recorder's position is known.
    const auto model = controller->model();
    const int32_t handle = model->playbackHandle();
    model->playbackControl_Pause(handle);
    ASSERT_TRUE(
        model->playbackControl_SetProgress(handle, PLPublicUtil::getGregorianTimeStructWithDate(at(10, 3, 20))));
    ASSERT_TRUE(timers.fire(QLatin1String(PLRecordingsController::kProofreadTimer)));
    ASSERT_TRUE(apptest::waitUntil([&] { return controller->rulerDate() == at(10, 3, 20); }, playtest::kEventWaitMs))
        << controller->labelTime().toStdString();
    EXPECT_EQ(controller->labelTime(), QStringLiteral("2026-03-10 10:03:20"));
}

TEST_F(Playback, AtSixteenTimesFilesChainAndTheLastOneSearchesTheNextEightHours)
{
    // Two recordings of 32 s from 10:00, 8 s apart: each plays out in two seconds at 16X.
    startRecorder(
        2, {},
        {"--recording-start", std::to_string(secs(at(10, 0))), "--recording-seconds", "32", "--recording-gap", "8"});
    enterFromAlarm(at(10, 0));
    const std::string first = waitStarted(1);
    EXPECT_TRUE(endsWith(first, opened(at(10, 0), at(10, 0, 32)))) << first;
    controller->setCurentSpeed(PLRecordingsController::kSpeedSixteen);
    waitFirstPicture();
    EXPECT_EQ(timers.interval(QLatin1String(PLRecordingsController::kTimeLineTimer)), 0.0625);

    // The file played out a second a tick, as far as its pictures came: stopped, the next one
    // opened from its start at 16X.
    EXPECT_EQ(playOut(), 31) << "the ruler stands at the last picture's second, 10:00:31";
    const std::string second = waitStarted(2);
    EXPECT_TRUE(endsWith(second, opened(at(10, 0, 40), at(10, 1, 12)))) << second;
    ASSERT_TRUE(waitCount("playback close stream", 1));
    ASSERT_TRUE(apptest::waitUntil([&] { return controlsOf(second).size() >= 2; }, playtest::kEventWaitMs));
    const auto controls = controlsOf(second);
    EXPECT_TRUE(endsWith(controls[0], "code 9 value " + std::to_string(secs(at(10, 0, 40))))) << controls[0];
    EXPECT_TRUE(endsWith(controls[1], "code 13 value 4294967295")) << controls[1];
    ASSERT_TRUE(apptest::waitUntil([&] { return controller->rulerDate() == at(10, 0, 40); }, playtest::kEventWaitMs));

    // The last file played out: stopped, then the eight hours after the window are searched.
    QSignalSpy toasts(controller.get(), &PLRecordingsController::toastAsked);
    waitFirstPicture();
    EXPECT_EQ(playOut(), 31);
    ASSERT_TRUE(waitCount(search(at(14, 0), at(22, 0)), 1));
    EXPECT_EQ(count("playback close stream"), 2u);
    ASSERT_TRUE(apptest::waitUntil([&] { return toasts.count() > 0; }, playtest::kEventWaitMs));
    EXPECT_EQ(toasts.first().first().toString(), QString::fromUtf8(PLRecordingsController::kSearchFailedText));
    EXPECT_EQ(count("playback open ch 1"), 2u);
}

TEST_F(Playback, DragsPlayAFileFromTheDraggedSecondPauseInAGapAndSearchBeforeTheWindow)
{
    startRecorder(60);
    enterFromAlarm(at(10, 0));
    waitStarted(1);
    waitFirstPicture();

    // Into another file: stopped, that file opened at the dragged second, the ruler there.
    dragTo(at(11, 12, 30));
    EXPECT_FALSE(timers.isScheduled(QLatin1String(PLRecordingsController::kTimeLineTimer)));
    EXPECT_EQ(timers.interval(QLatin1String(PLRecordingsController::kDragTimer)), 0.5);
    ASSERT_TRUE(timers.fire(QLatin1String(PLRecordingsController::kDragTimer)));
    const std::string intoFile = waitStarted(2);
    EXPECT_TRUE(endsWith(intoFile, opened(at(11, 12, 30), at(11, 20)))) << intoFile;
    EXPECT_EQ(count("playback close stream"), 1u);
    ASSERT_TRUE(apptest::waitUntil([&] { return controller->rulerDate() == at(11, 12, 30); }, playtest::kEventWaitMs));
    EXPECT_FALSE(controller->isPause());

    // Past the window's start onto a file it lists: played as inside the window, without a search.
    const size_t searchesBefore = count("recording search");
    dragTo(at(5, 58));
    ASSERT_TRUE(timers.fire(QLatin1String(PLRecordingsController::kDragTimer)));
    const std::string listed = waitStarted(3);
    EXPECT_TRUE(endsWith(listed, opened(at(5, 58), at(6, 5)))) << listed;
    EXPECT_EQ(count("recording search"), searchesBefore);

    // Into a gap: paused, "暂停".
    QSignalSpy toasts(controller.get(), &PLRecordingsController::toastAsked);
    dragTo(at(11, 22));
    ASSERT_TRUE(timers.fire(QLatin1String(PLRecordingsController::kDragTimer)));
    EXPECT_TRUE(controller->isPause());
    ASSERT_EQ(toasts.count(), 1);
    EXPECT_EQ(toasts.first().first().toString(), QString::fromUtf8(PLRecordingsController::kPausedText));
    ASSERT_TRUE(waitCount("playback control stream", 1));
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return !controlsOf(listed).empty() && endsWith(controlsOf(listed).back(), "code 100 value 4294967295"); },
        playtest::kEventWaitMs));
    EXPECT_EQ(count("playback open ch 1"), 3u);

    // Before the window, outside every listed file: the eight hours before it are searched, the
    // files found go in front, and the drag plays the file it ended on.
    dragTo(at(5, 45));
    ASSERT_TRUE(waitCount(search(at(21, 45, 0, -1), at(6, 0)), 1));
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return timers.isScheduled(QLatin1String(PLRecordingsController::kDragTimer)); }, playtest::kEventWaitMs));
    EXPECT_EQ(controller->startDate(), at(21, 45, 0, -1));
    expectBarsMatchTheList();
    EXPECT_EQ(PLPublicUtil::getDateWithTime(controller->videoRecordList().front()->startTime), at(3, 55));
    ASSERT_TRUE(timers.fire(QLatin1String(PLRecordingsController::kDragTimer)));
    const std::string before = waitStarted(4);
    EXPECT_TRUE(endsWith(before, opened(at(5, 45), at(5, 50)))) << before;
}

} // namespace
