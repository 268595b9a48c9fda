// The playback screen's buttons on the playback logic against recorder-sim, timers driven by the
// test: the speed steps and the commands the recorder receives, pause and resume, the guards of the
// snapshot, record and sound buttons, the clip, the scale cycle and the rotation's pause.
#include "PlaybackSimSupport.h"

#include "clip_fixture.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "playback/model/PLRecordModel.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <mutex>

namespace {

using playtest::at;
using playtest::kEventWaitMs;
using Controls = playtest::PlaybackLogicSim;

// The tail of a control line in the recorder's log. Matching it together with the code keeps short
// codes apart: "code 10" followed by this tail does not match a line for code 100.
const std::string kNone = " value 4294967295";

// The controller's toast constants are UTF-8 bytes, so they are decoded as UTF-8 before they are
// compared with a toast's QString.
QString text(const char *key)
{
    return QString::fromUtf8(key);
}

TEST_F(Controls, EverySpeedStepSetsTheLabelTheButtonsTheRecordersSpeedAndTheRulerInterval)
{
    startRecorder(40);
    enterFromAlarm(at(10, 0));
    // The returned log line names the playback that was opened, and controlsOf(open) uses it to
    // pick out that playback's commands.
    const std::string open = waitStarted(1);
    waitFirstPicture();
    QSignalSpy labels(controller.get(), &PLRecordingsController::speedChanged);
    struct Step {
        bool faster;
        int code;
        const char *label; // null: unchanged
        // In the table slow is set for codes below 9 and past for codes above it; at code 9, which
        // is 1X, neither button is selected.
        bool slow;
        bool past;
    };
    // Each step from each code once, the two ends resent.
    const Step steps[] = {
        {false, 8, "1/2X", true, false},  {false, 7, "1/4X", true, false}, {false, 7, nullptr, true, false},
        {true, 8, "1/2X", true, false},   {true, 9, "1X", false, false},   {true, 10, "2X", false, true},
        {true, 11, "4X", false, true},    {true, 12, "8X", false, true},   {true, 13, "16X", false, true},
        {true, 13, nullptr, false, true}, {false, 12, "8X", false, true},  {false, 11, "4X", false, true},
        {false, 10, "2X", false, true},   {false, 9, "1X", false, false},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.faster ? "faster to " : "slower to ") + std::to_string(s.code));
        // Both counts are taken before the click, so the checks below see the effect of this step
        // alone. At the two ends the label count must stay put while the command count still grows
        // by one.
        const size_t sent = controlsOf(open).size();
        const int emitted = labels.count();
        // The direction comes from the effect, not from the method names: onSlowButtonClick raises
        // the code by one and onPlayBackButtonClick lowers it by one.
        if (s.faster) {
            controller->onSlowButtonClick();
        } else {
            controller->onPlayBackButtonClick();
        }
        EXPECT_EQ(controller->curentSpeed(), s.code);
        EXPECT_EQ(controller->slowSelected(), s.slow);
        EXPECT_EQ(controller->pastSelected(), s.past);
        if (s.label) {
            ASSERT_EQ(labels.count(), emitted + 1);
            EXPECT_EQ(labels.last().first().toString(), QLatin1String(s.label));
        } else {
            EXPECT_EQ(labels.count(), emitted);
        }
        // The controller's own state is checked straight after the click, but the command reaches
        // the recorder's log later, so it is waited for. The exact count also fails the step if it
        // sends a second command.
        ASSERT_TRUE(apptest::waitUntil([&] { return controlsOf(open).size() == sent + 1; }, kEventWaitMs));
        EXPECT_TRUE(endsWith(controlsOf(open).back(), "code " + std::to_string(s.code) + kNone))
            << controlsOf(open).back();
        // The expected interval is the length of a ruler step at this speed: 4 at 1/4X (code 7)
        // and 0.0625 at 16X (code 13), that is, one divided by the speed. The two checks after the
        // loop pin those values, since here the function is compared only with what the timer was
        // given.
        const double interval = PLRecordingsController::intervalOfSpeed(s.code);
        ASSERT_TRUE(apptest::waitUntil(
            [&] { return timers.interval(QLatin1String(PLRecordingsController::kTimeLineTimer)) == interval; },
            kEventWaitMs));
    }
    EXPECT_EQ(PLRecordingsController::intervalOfSpeed(7), 4);
    EXPECT_EQ(PLRecordingsController::intervalOfSpeed(13), 0.0625);

    // Paused at 1X a step sends the speed and then the pause again; elsewhere only the speed.
    controller->onPauseButtonClick();
    EXPECT_TRUE(controller->isPause());
    ASSERT_TRUE(
        apptest::waitUntil([&] { return endsWith(controlsOf(open).back(), "code 100" + kNone); }, kEventWaitMs));
    // The baseline already includes the pause just sent. From here the log must grow in this
    // order: index paused holds 8, then 9 and 100 from the step to 1X, then 10, and at last 101
    // and 10 from resuming. An extra command anywhere would shift the later indices.
    const size_t paused = controlsOf(open).size();
    controller->onPlayBackButtonClick(); // 1/2X
    ASSERT_TRUE(apptest::waitUntil([&] { return controlsOf(open).size() == paused + 1; }, kEventWaitMs));
    EXPECT_TRUE(endsWith(controlsOf(open).back(), "code 8" + kNone));
    controller->onSlowButtonClick(); // 1X
    // Two commands are due here and not one. Waiting for both before reading the indices keeps the
    // test from looking for the repeated pause before it is logged.
    ASSERT_TRUE(apptest::waitUntil([&] { return controlsOf(open).size() == paused + 3; }, kEventWaitMs));
    EXPECT_TRUE(endsWith(controlsOf(open)[paused + 1], "code 9" + kNone));
    EXPECT_TRUE(endsWith(controlsOf(open)[paused + 2], "code 100" + kNone));
    controller->onSlowButtonClick(); // 2X, still paused
    ASSERT_TRUE(apptest::waitUntil([&] { return controlsOf(open).size() == paused + 4; }, kEventWaitMs));
    EXPECT_TRUE(endsWith(controlsOf(open).back(), "code 10" + kNone));

    // Resuming sends resume, then the speed.
    controller->onPauseButtonClick();
    EXPECT_FALSE(controller->isPause());
    ASSERT_TRUE(apptest::waitUntil([&] { return controlsOf(open).size() == paused + 6; }, kEventWaitMs));
    EXPECT_TRUE(endsWith(controlsOf(open)[paused + 4], "code 101" + kNone));
    EXPECT_TRUE(endsWith(controlsOf(open)[paused + 5], "code 10" + kNone));
}

TEST_F(Controls, TheGuardedButtonsWarnWithoutAChannelAndAfterAFailedSearch)
{
    struct Button {
        const char *name;
        void (PLRecordingsController::*action)();
    };
    const Button buttons[] = {{"snapshot", &PLRecordingsController::onCameraButtonClick},
                              {"record", &PLRecordingsController::onVideoButtonClick},
                              {"sound", &PLRecordingsController::onSoundButtonClick}};
    // The controller is built by hand instead of through enterFromAlarm, so it has a ruler and
    // timers but no channel. The ruler comes first because the controller is given a plain pointer
    // to it.
    ruler = std::make_unique<PLTimeLineView>();
    ruler->setHalfHourWidth(48);
    controller = std::make_unique<PLRecordingsController>(ruler.get(), &timers);
    controller->initTime();
    QSignalSpy toasts(controller.get(), &PLRecordingsController::toastAsked);
    for (const Button &b : buttons) {
        (controller.get()->*b.action)();
        ASSERT_FALSE(toasts.isEmpty()) << b.name;
        EXPECT_EQ(toasts.last().at(1).value<PLRecordingsController::Tone>(), PLRecordingsController::Tone::Warning)
            << b.name;
        // Taking the toast out of the spy matters: a toast left there would satisfy the next
        // button's check for a new one even if that button had stayed silent.
        EXPECT_EQ(toasts.takeLast().first().toString(), text(PLRecordingsController::kNoChannelText)) << b.name;
    }
    EXPECT_FALSE(controller->canSearch());
    EXPECT_FALSE(controller->soundSelected());
    EXPECT_FALSE(controller->model()->isStartRecording());
    controller.reset();

    // The recorder refuses every search: the channel's last error stands.
    startRecorder(40, {}, {"--result", "201=50300"});
    enterFromAlarm(at(10, 0));
    // The buttons are pressed only after the refusal has reached the channel, so the presses meet
    // a search that has failed and not one still under way.
    ASSERT_TRUE(apptest::waitUntil([&] { return channel->previewInfoBean()->lastErrorCode() != 0; }, kEventWaitMs));
    QSignalSpy refused(controller.get(), &PLRecordingsController::toastAsked);
    for (const Button &b : buttons) {
        (controller.get()->*b.action)();
        ASSERT_FALSE(refused.isEmpty()) << b.name;
        EXPECT_EQ(refused.last().at(1).value<PLRecordingsController::Tone>(), PLRecordingsController::Tone::Warning)
            << b.name;
        EXPECT_EQ(refused.takeLast().first().toString(), text(PLRecordingsController::kLoadingText)) << b.name;
    }
    // With a channel present canSearch is true, unlike in the first half, so the warnings here
    // come from the failed search. The checks that follow make sure that no press left a snapshot
    // request pending or switched the sound on.
    EXPECT_TRUE(controller->canSearch());
    EXPECT_EQ(controller->model()->captureNum(), 0);
    EXPECT_FALSE(controller->soundSelected());
}

TEST_F(Controls, ARecordedClipIsMarkedFromTheRulersOffsetAndSavedAsAPlayableFile)
{
    startRecorder(40);
    enterFromAlarm(at(10, 0));
    waitStarted(1);
    waitFirstPicture();
    QSignalSpy toasts(controller.get(), &PLRecordingsController::toastAsked);
    // The offset is read before the click because the clip's mark must start exactly where the
    // ruler stood at that moment.
    const double startOffset = ruler->xOffset();
    controller->onVideoButtonClick();
    ASSERT_TRUE(controller->model()->isStartRecording());
    EXPECT_EQ(toasts.takeLast().first().toString(), text(PLRecordingsController::kClipStartedText));
    EXPECT_TRUE(ruler->isClipRecord());
    EXPECT_EQ(ruler->clipRecordStart(), startOffset);
    // The path is taken while the clip is being recorded and kept for the probe, which runs after
    // recording has stopped.
    const QString clip = controller->model()->recordingPath();
    // The ruler moves on (left) as the pictures come: the mark's start stays where the clip began.
    EXPECT_TRUE(apptest::waitUntil(
        [&] {
            // Nothing moves the ruler unless the test fires its timer. A single tick may leave it
            // where it is, so each poll fires another until the offset has dropped.
            timers.fire(QLatin1String(PLRecordingsController::kTimeLineTimer));
            return ruler->xOffset() < startOffset;
        },
        kEventWaitMs));
    EXPECT_EQ(ruler->clipRecordStart(), startOffset);
    const auto model = controller->model();
    const int32_t handle = model->playbackHandle();
    // The clip's length is judged by the playback's own progress and not by the wall clock:
    // recording stops only when progress is at least two seconds past this reading, which gives
    // the file something to probe however slowly the test runs.
    const QDateTime begun = PLPublicUtil::getDateWithTime(model->playbackControl_GetProgess(handle, [](bool) {}));
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            return PLPublicUtil::getDateWithTime(model->playbackControl_GetProgess(handle, [](bool) {})) >=
                   begun.addSecs(2);
        },
        kEventWaitMs));
    controller->onVideoButtonClick();
    EXPECT_FALSE(model->isStartRecording());
    EXPECT_FALSE(ruler->isClipRecord());
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_EQ(toasts.takeLast().first().toString(), text(PLRecordingsController::kClipSavedText));
    // The saved file is read back with ffprobe, so the check does not rest on the controller's own
    // word that the clip was saved.
    const nlohmann::json probe = cliptest::Probe(clip.toStdString());
    ASSERT_TRUE(probe.is_object()) << "ffprobe refused " << clip.toStdString();
    EXPECT_EQ(probe["streams"][0]["codec_name"], "h264");
}

TEST_F(Controls, TheSnapshotButtonTakesAsManyPicturesAsTheSettingSays)
{
    startRecorder(40);
    enterFromAlarm(at(10, 0));
    waitStarted(1);
    waitFirstPicture();
    // The setting offers one picture a tap.
    const int wanted = PLAppStorage::sharedInstance().setting(PLSettings::kCaptureCount);
    // The observer appends to the list while the test polls it, possibly from different threads,
    // so both sides take this lock before touching the list.
    std::mutex lock;
    QStringList written;
    controller->model()->setSnapshotObserver([&](const QString &path) {
        std::lock_guard<std::mutex> hold(lock);
        written << path;
    });
    controller->onCameraButtonClick();
    EXPECT_TRUE(apptest::waitUntil(
        [&] {
            std::lock_guard<std::mutex> hold(lock);
            // The wait accepts more pictures than asked for so that it can end; the exact
            // comparison further down is what catches a surplus one.
            return written.size() >= static_cast<qsizetype>(wanted);
        },
        kEventWaitMs));
    EXPECT_TRUE(apptest::waitUntil([&] { return controller->model()->captureNum() == 0; }, kEventWaitMs));
    // The observer refers to the local lock and list, so it is removed before they go out of
    // scope. It is also removed before the lock is taken for the final checks, after the pending
    // count has fallen to zero.
    controller->model()->setSnapshotObserver({});
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(written.size(), static_cast<qsizetype>(wanted));
    for (const QString &path : written) {
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
}

TEST_F(Controls, TheScaleCycleKeepsTheCentreTimeAndABarPerFile)
{
    startRecorder(40);
    enterFromAlarm(at(10, 0));
    waitStarted(1);
    // The ruler must have settled on 10:00 before the label is read, because that label is the
    // reference for each scale below.
    ASSERT_TRUE(apptest::waitUntil([&] { return controller->rulerDate() == at(10, 0); }, kEventWaitMs));
    const QString centre = controller->labelTime();
    QSignalSpy scales(controller.get(), &PLRecordingsController::graduationChanged);
    // Over these three presses the selected state alternates, so it does not stand for one
    // particular scale: it is set at both 5 and 60 minutes.
    const struct {
        int minutes;
        bool selected;
    } cycle[] = {{5, true}, {30, false}, {60, true}};
    for (const auto &c : cycle) {
        SCOPED_TRACE(c.minutes);
        controller->onGraduationButtonClick();
        EXPECT_EQ(ruler->gradutionState(), c.minutes);
        EXPECT_EQ(controller->graduationSelected(), c.selected);
        EXPECT_EQ(scales.last().first().toInt(), c.minutes);
        EXPECT_EQ(controller->labelTime(), centre);
        EXPECT_EQ(controller->rulerDate(), at(10, 0));
        // The ruler keeps two numbers for each file, and the first of them is the x of the first
        // file's start, as the last check of the loop shows. Both must be worked out again when
        // the scale changes.
        EXPECT_EQ(ruler->videoRecordList().size(), 2 * controller->videoRecordList().size());
        // The length of one second follows from a width of 48 per scale step: 48 / 300 = 0.16 at 5
        // minutes, and 48 / 3600, about 0.0133, at 60 minutes.
        EXPECT_DOUBLE_EQ(controller->stepLengthValue(), 48.0 / (c.minutes * 60));
        const QDateTime first = PLPublicUtil::getDateWithTime(controller->videoRecordList().front()->startTime);
        EXPECT_DOUBLE_EQ(ruler->videoRecordList().front(), *controller->xOffsetFromAbsDate(first));
    }
}

TEST_F(Controls, ARotationPausesAndResumesAPlaybackThatPlayedAndKeepsAUsersPause)
{
    startRecorder(40);
    enterFromAlarm(at(10, 0));
    const std::string open = waitStarted(1);
    waitFirstPicture();
    // Playing at 2X makes the resume after the rotation visible in full: besides resuming, it must
    // send the speed again, which gives the three commands 100, 101 and 10.
    controller->onSlowButtonClick(); // 2X
    ASSERT_TRUE(apptest::waitUntil([&] { return endsWith(controlsOf(open).back(), "code 10" + kNone); }, kEventWaitMs));
    size_t sent = controlsOf(open).size();

    controller->willRotate();
    EXPECT_TRUE(controller->isPause());
    controller->didRotate();
    EXPECT_FALSE(controller->isPause());
    ASSERT_TRUE(apptest::waitUntil([&] { return controlsOf(open).size() == sent + 3; }, kEventWaitMs));
    EXPECT_TRUE(endsWith(controlsOf(open)[sent], "code 100" + kNone));
    EXPECT_TRUE(endsWith(controlsOf(open)[sent + 1], "code 101" + kNone));
    EXPECT_TRUE(endsWith(controlsOf(open)[sent + 2], "code 10" + kNone));

    controller->onPauseButtonClick();
    ASSERT_TRUE(apptest::waitUntil([&] { return controlsOf(open).size() == sent + 4; }, kEventWaitMs));
    // A new baseline after the user's own pause, so that only what the second rotation sends is
    // looked at.
    sent = controlsOf(open).size();
    controller->willRotate();
    controller->didRotate();
    EXPECT_TRUE(controller->isPause());
    // Commands still queued go out before the log is read; without this a late resume could slip
    // past the loop below.
    controller->waitForQueuedWork();
    // The rotation may repeat the pause or send nothing at all, so the loop accepts zero or more
    // lines with code 100. A resume or a speed command fails it.
    for (size_t i = sent; i < controlsOf(open).size(); ++i) {
        EXPECT_TRUE(endsWith(controlsOf(open)[i], "code 100" + kNone)) << controlsOf(open)[i];
    }
}

} // namespace
