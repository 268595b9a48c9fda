// The buttons of the playback screen and the rotation's pause, on the playback logic.
#include "playback/model/PLRecordingsController.h"

#include "devices/model/PLChannelInfoBean.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLTimerSource.h"
#include "foundation/TOBRLogger.h"
#include "playback/model/PLRecordModel.h"

// Codes step by powers of two around 9: code 11 is 2^(11-9), so "4X". A code outside 7 to 13 reads
// "1X", as 9 does.
QString PLRecordingsController::speedLabel(int speed)
{
    switch (speed) {
    case 7:
        return QStringLiteral("1/4X");
    case 8:
        return QStringLiteral("1/2X");
    case 10:
        return QStringLiteral("2X");
    case 11:
        return QStringLiteral("4X");
    case 12:
        return QStringLiteral("8X");
    case 13:
        return QStringLiteral("16X");
    default:
        return QStringLiteral("1X");
    }
}

// The channel test must come first, since the second test reads the channel's preview info. Each
// refusal tells its own warning, so callers just return on false.
bool PLRecordingsController::passesGuards()
{
    if (!channelInfoBean_) {
        tell(kNoChannelText, Tone::Warning);
        return false;
    }
    if (channelInfoBean_->previewInfoBean()->lastErrorCode() != 0) {
        tell(kLoadingText, Tone::Warning);
        return false;
    }
    return true;
}

// ---- speed and pause ----------------------------------------------------------------------------

void PLRecordingsController::onPlayBackButtonClick()
{
    stepSpeed(false);
}

void PLRecordingsController::onSlowButtonClick()
{
    stepSpeed(true);
}

void PLRecordingsController::stepSpeed(bool faster)
{
    if (!channelInfoBean_) {
        return;
    }
    // Sound plays at 1X only, and then only while the user wants it.
    recoreModel_->stopAudio();
    // At an end of the range the clamp gives the same code back, for example 13 faster is 14,
    // clamped to 13. No signal is emitted then, but setSpeed() below still resends the code.
    const int from = curentSpeed_;
    const int to =
        std::clamp(from + (faster ? 1 : -1), static_cast<int>(kSpeedQuarter), static_cast<int>(kSpeedSixteen));
    if (to != from) {
        curentSpeed_ = to;
        // A step back towards 1X that does not reach it matches no branch and keeps the selection:
        // 13 to 12 leaves pastSelected_ true, and only 9 clears both flags.
        if (to == kSpeedNormal) {
            slowSelected_ = false;
            pastSelected_ = false;
            if (soundSelected_) {
                recoreModel_->startAudio();
            }
        } else if (to < kSpeedNormal && !faster) {
            slowSelected_ = true;
            pastSelected_ = false;
        } else if (to > kSpeedNormal && faster) {
            slowSelected_ = false;
            pastSelected_ = true;
        }
        emit speedChanged(speedLabel(to), slowSelected_, pastSelected_);
    }
    appLog().info("curentSpeed--------->{}", curentSpeed_);
    setSpeed();
}

void PLRecordingsController::setSpeed()
{
    emit busyChanged(true);
    const int speed = curentSpeed_;
    // Speed and pause state are copied here on the GUI thread, so a later tap cannot change what
    // this queued command sends. A paused playback set to 1X is paused again within the same task,
    // so no other queued call gets between the two.
    const bool pauseAgain = isPause_ && speed == kSpeedNormal;
    onQueueWithHandle([speed, pauseAgain](PLRecordModel &model, int32_t handle) {
        model.playbackControl_SetSpeed(handle, static_cast<uint64_t>(speed));
        if (pauseAgain) {
            model.playbackControl_Pause(handle);
        }
    });
    // The serial queue runs this after the speed command, even when no playback was open to take
    // it, so the busy indicator ends in either case. Timers and signals belong to the GUI thread,
    // hence the queued call back.
    onQueue([this] {
        // Whatever the device answered; a newer request does not cancel the indicator's end.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!streamLost_) {
                    startTimeLineTimer(); // a ruler that stands for lost pictures stays
                }
                emit busyChanged(false);
            },
            Qt::QueuedConnection);
    });
}

void PLRecordingsController::onPauseButtonClick()
{
    if (!nextVideoRecord_ || !channelInfoBean_) {
        return;
    }
    // Tested before isPause_, because in the lost state a plain resume is not enough: the playback
    // has to be started again.
    if (streamLost_) {
        playOnFromLastPicture(); // the stopped state's play button plays on, as a tap on the message
        return;
    }
    if (!isPause_) {
        timeLineTimer_.reset();
        if (soundSelected_) {
            // Going through the button's handler keeps the flag, the toast and the signal
            // together; its guards apply here too.
            onSoundButtonClick();
        }
        pause();
        proofreadTimer_.reset();
        queuePause();
        return;
    }
    startTimeLineTimer();
    resumeAtCurrentSpeed();
}

// Shared by the pause button and the end of a rotation. The local state and the proofread timer
// are set at once, while the device's resume waits its turn on the queue.
void PLRecordingsController::resumeAtCurrentSpeed()
{
    resume();
    startProofread();
    queueResume();
}

void PLRecordingsController::willRotate()
{
    if (!channelInfoBean_ || streamLost_) {
        return; // lost pictures keep the playback stopped through a rotation
    }
    // Must be read before pause() below, so that didRotate() can tell the user's own pause from
    // the one made for the rotation.
    pausedBeforeRotation_ = isPause_;
    timeLineTimer_.reset();
    pause();
    proofreadTimer_.reset();
    queuePause();
}

void PLRecordingsController::didRotate()
{
    if (!channelInfoBean_ || streamLost_) {
        return;
    }
    startTimeLineTimer();
    if (pausedBeforeRotation_) {
        return; // the user's pause holds: nothing that plays is sent
    }
    resumeAtCurrentSpeed();
}

// ---- snapshot, clip and sound -------------------------------------------------------------------

void PLRecordingsController::onCameraButtonClick()
{
    if (!passesGuards()) {
        return;
    }
    recoreModel_->setCaptureNum(PLAppStorage::sharedInstance().setting(PLSettings::kCaptureCount));
    emit snapshotTaken();
}

void PLRecordingsController::onVideoButtonClick()
{
    if (!passesGuards()) {
        return;
    }
    // The model's own recording state decides between start and stop. A false from endClip() or
    // startClip() shows no success toast here.
    if (recoreModel_->isStartRecording()) {
        if (endClip()) {
            tell(kClipSavedText);
        }
        return;
    }
    if (startClip()) {
        tell(kClipStartedText);
    }
}

void PLRecordingsController::onSoundButtonClick()
{
    if (!passesGuards()) {
        return;
    }
    recoreModel_->initPCMPlayer();
    soundSelected_ = !soundSelected_;
    if (soundSelected_) {
        recoreModel_->startAudio();
        tell(kSoundOnText);
    } else {
        recoreModel_->stopAudio();
        tell(kSoundOffText);
    }
    emit soundStateChanged(soundSelected_);
}

bool PLRecordingsController::canSearch()
{
    if (!channelInfoBean_) {
        tell(kNoChannelText, Tone::Warning);
        return false;
    }
    return true;
}

// ---- scale --------------------------------------------------------------------------------------

void PLRecordingsController::onGraduationButtonClick()
{
    const int from = ruler_->gradutionState();
    // The scale cycles 60, 5, 30, 60; a value outside these goes to 30, the one scale shown as
    // unselected.
    const int to = from == 30 ? 60 : from == 60 ? 5 : 30;
    graduationSelected_ = to != 30;
    ruler_->setGradutionState(to);
    // The pixels per second must be renewed before the offset is computed, or the centre time
    // would be placed by the old scale. While no offset can be computed, the ruler keeps its old
    // one.
    stepLength();
    // The centre line keeps the time the labels show.
    const QDateTime centre = PLPublicUtil::getDateWithGregorianDateString(labelTime());
    if (const auto offset = xOffsetFromAbsDate(centre)) {
        ruler_->setXOffset(*offset);
    }
    // Bar positions depend on the scale as well, so they are laid out anew.
    rebuildBars();
    emit graduationChanged(to, graduationSelected_);
}
