/*
 * Plays the recordings of one channel at a time and keeps the time ruler in step with the
 * pictures. A request for a time searches the device for files around it, lists them on the ruler,
 * opens the file that fits, and starts the ruler running once the first picture has come. Device
 * calls run in order on a serial queue, and their results return to the GUI thread. There they
 * apply only while generation_ is still the value noted when they were asked for, so a drag or a
 * newer request cancels older ones by raising it. Timers drive the redraw, the ruler and its
 * correction.
 */
#include "playback/model/PLRecordingsController.h"

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/PLDateUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/SerialDispatchQueue.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRNetworkUtil.h"
#include "playback/model/PLRecordModel.h"
#include "foundation/PLTimerSource.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>
#include <cstring>
#include <cmath>

namespace {

// A zero year marks a time as not given. Assigning tagVOLDEXTime{} to selectTime relies on this to
// clear it.
bool isSet(const tagVOLDEXTime &time)
{
    return time.dwYear != 0;
}

tagVOLDEXTime timeOf(const QDateTime &date)
{
    return PLPublicUtil::getGregorianTimeStructWithDate(date);
}

// An unset time becomes an invalid QDateTime, which callers test with isValid() instead of looking
// at the year again.
QDateTime dateOf(const tagVOLDEXTime &time)
{
    return isSet(time) ? PLPublicUtil::getDateWithTime(time) : QDateTime();
}

// Compares content instead of pointers, so a file reported by two searches is recognised although
// it arrives as two objects.
bool sameFile(const PLFindData &a, const PLFindData &b)
{
    return a.fileName == b.fileName && std::memcmp(&a.startTime, &b.startTime, sizeof a.startTime) == 0 &&
           std::memcmp(&a.stopTime, &b.stopTime, sizeof a.stopTime) == 0;
}

} // namespace

// Without a timer source the shared event-loop one is used. deviceInfoBean_ starts as an empty
// bean, so a search made before a device is known still has an object to pass.
PLRecordingsController::PLRecordingsController(PLTimeLine *ruler, PLTimerSource *timers, QObject *parent)
    : QObject(parent), ruler_(ruler), timers_(timers ? timers : &PLTimerSource::eventLoop()),
      sdk_(std::make_unique<SerialDispatchQueue>("playback.sdk")), recoreModel_(PLRecordModel::initRecordModel()),
      deviceInfoBean_(std::make_shared<PLDeviceInfoBean>())
{
    // Told on the thread that logged in: heard here on the controller's (GUI) thread.
    connect(&PLDeviceInfoManager::sharedInstance().states(), &PLDeviceStates::stateChanged, this,
            &PLRecordingsController::onDeviceState);
}

PLRecordingsController::~PLRecordingsController()
{
    ++generation_;
    stopTimers();
    // The clip is closed before the playback stop is queued, while the ruler and the model can
    // still be told.
    endClip();
    // The ruler is released only if it still reports here. Another delegate set in the meantime
    // stays.
    if (ruler_ && ruler_->delegate() == this) {
        ruler_->setDelegate(nullptr);
    }
    if (channelInfoBean_) {
        PLDeviceInfoManager::sharedInstance().noPlayingChannelList({channelInfoBean_});
    }
    // Queued last, so it also stops a playback that an earlier job in the queue is yet to open.
    queueStop();
    sdk_.reset(); // runs what is queued: the playback is stopped before the model goes
    PLRecordModel::retire(recoreModel_.get());
}

void PLRecordingsController::stopTimers()
{
    playerTimer_.reset();
    proofreadTimer_.reset();
    timeLineTimer_.reset();
    dragTimer_.reset();
}

// ---- queue and results --------------------------------------------------------------------------

void PLRecordingsController::onQueue(std::function<void()> work)
{
    // Jobs run one after another in the order given. Callers count on this: a stop queued before a
    // search or a start has finished when that one begins.
    sdk_->async(std::move(work));
}

// Called on the queue thread, with done run later on the GUI thread. The generation is compared at
// delivery, not when posting: a result asked for under 7 is dropped if a drag has raised
// generation_ to 8 while it was on its way.
void PLRecordingsController::backOnGui(quint64 generation, std::function<void()> done)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, done = std::move(done)] {
            if (generation == generation_) {
                done();
            }
        },
        Qt::QueuedConnection);
}

// Returns once the jobs queued before it have run. Results they posted to the GUI thread still
// wait for the event loop.
void PLRecordingsController::waitForQueuedWork()
{
    sdk_->sync([] {});
}

// The stop itself runs even when a newer request has come. Only the answer to done depends on the
// generation, which is noted here, so a caller that raises generation_ must do so before this call
// if it wants the answer.
void PLRecordingsController::queueStop(std::function<void(bool)> done)
{
    const auto model = recoreModel_;
    const quint64 generation = generation_;
    onQueue([this, model, generation, done = std::move(done)] {
        const bool stopped = model->stopPlayback();
        if (done) {
            backOnGui(generation, [done, stopped] { done(stopped); });
        }
    });
}

// The handle is read when the job runs, so a playback opened by a job queued earlier is the one
// that gets the command. With no playback open the command is dropped silently.
void PLRecordingsController::onQueueWithHandle(std::function<void(PLRecordModel &, int32_t)> command)
{
    onQueue([model = recoreModel_, command = std::move(command)] {
        if (const int32_t handle = model->playbackHandle(); handle != PLRecordModel::kNoPlaybackHandle) {
            command(*model, handle);
        }
    });
}

void PLRecordingsController::queuePause()
{
    onQueueWithHandle([](PLRecordModel &model, int32_t handle) { model.playbackControl_Pause(handle); });
}

void PLRecordingsController::queueResume()
{
    // The speed is copied on the GUI thread, so the job never reads curentSpeed_ while it is being
    // changed.
    onQueueWithHandle([speed = curentSpeed_](PLRecordModel &model, int32_t handle) {
        model.playbackControl_Resume(handle);
        model.playbackControl_SetSpeed(handle, static_cast<uint64_t>(speed));
    });
}

void PLRecordingsController::tell(const char *key, Tone tone)
{
    emit toastAsked(PLLocalizedString(key), tone);
}

// ---- ruler conversions and labels ---------------------------------------------------------------

void PLRecordingsController::initTime()
{
    ruler_->setGradutionState(kDefaultScaleMinutes);
    ruler_->redraw();
    const QDateTime now = SystemEnvironment::now();
    // zeroClock_ is the moment at ruler offset 0. Both conversions give nothing until it is set,
    // so it comes before the first offset is worked out and before the ruler starts reporting
    // here.
    zeroClock_ = nsdate::dateToday(now);
    ruler_->setDelegate(this);
    if (const auto offset = xOffsetFromAbsDate(now)) {
        ruler_->setXOffset(*offset);
    }
    stepLength();
}

// Later times lie at smaller offsets. With a graduation of 30 minutes drawn 60 wide, one hour
// after zeroClock_ gives -3600 x 60 / (30 x 60) = -120. Empty when the ruler has no scale or a
// date is invalid, which also keeps the division from meeting zero.
std::optional<double> PLRecordingsController::xOffsetFromAbsDate(const QDateTime &date) const
{
    const double g = ruler_->gradutionState();
    const double w = ruler_->halfHourWidth();
    if (g == 0 || w == 0 || !date.isValid() || !zeroClock_.isValid()) {
        return std::nullopt;
    }
    return static_cast<double>(date.secsTo(zeroClock_)) * w / (g * 60);
}

// The inverse of xOffsetFromAbsDate, rounded to a whole second: -120 on a ruler of 30 minutes per
// 60 gives 120 x 60 x 30 / 60 = 3600 seconds after zeroClock_. Infinite and NaN offsets are
// refused, since llround has no meaningful result for them.
QDateTime PLRecordingsController::absDateFromXoffset(double offset) const
{
    const double g = ruler_->gradutionState();
    const double w = ruler_->halfHourWidth();
    if (g == 0 || w == 0 || !zeroClock_.isValid() || !std::isfinite(offset)) {
        return {};
    }
    return zeroClock_.addSecs(static_cast<qint64>(std::llround(-offset * 60 * g / w)));
}

// The width of one second on the ruler, for example 60 / (30 x 60) = 0.033, which is how far one
// tick of the ruler timer moves. It depends on the scale, so it has to be worked out again when
// the graduation or its width changes.
void PLRecordingsController::stepLength()
{
    const double g = ruler_->gradutionState();
    stepLength_ = g == 0 ? 0 : ruler_->halfHourWidth() / (g * 60);
}

// The ruler reports its offset here, and the labels are derived from it. An offset that gives no
// date leaves the old labels standing.
void PLRecordingsController::timeLine_offset(PLTimeLine *, double offset)
{
    const QDateTime date = absDateFromXoffset(offset);
    if (!date.isValid()) {
        return;
    }
    const tagVOLDEXTime t = timeOf(date);
    labelTime_ = QString::asprintf("%02d:%02d:%02d", t.dwHour, t.dwMinute, t.dwSecond);
    labelDate_ = QString::asprintf("%04d-%02d-%02d", t.dwYear, t.dwMonth, t.dwDay);
    emit labelsChanged(labelDate_, labelTime_);
}

// A date that cannot be converted leaves the ruler where it is.
void PLRecordingsController::placeRuler(const QDateTime &date)
{
    if (const auto offset = xOffsetFromAbsDate(date)) {
        ruler_->setXOffset(*offset);
        ruler_->redraw();
    }
}

QDateTime PLRecordingsController::startDate() const
{
    return startDate_;
}

QDateTime PLRecordingsController::endDate() const
{
    return endDate_;
}

// ---- entries ------------------------------------------------------------------------------------

void PLRecordingsController::startPlayback(std::shared_ptr<PLChannelInfoBean> channel, const QString &time)
{
    if (!channel) {
        emit busyChanged(false);
        return;
    }
    // The choice is kept until the screen shows. A second choice made before that replaces the
    // first, and viewWillAppear plays what is left.
    pendingChoice_ = Choice{std::move(channel), time};
    if (shown_) {
        // The pending choice is emptied before it is played, so it cannot be played a second time
        // when the screen appears.
        playChoice(*std::exchange(pendingChoice_, std::nullopt));
    }
}

void PLRecordingsController::playChoice(const Choice &choice)
{
    // What played before goes, the same channel's playback too, and nothing it had under way applies.
    proofreadTimer_.reset();
    timeLineTimer_.reset();
    dragTimer_.reset();
    // Queued ahead of the search that getRecordListWithTime starts below. That call also raises
    // generation_, which discards results of the former channel.
    queueStop();
    setStreamLost(false);
    playingOn_ = false;
    isSearchAgain_ = false;
    channelInfoBean_ = choice.channel;
    const auto detail = channelInfoBean_->channelDetailInfo();
    emit channelNameChanged(detail ? detail->channelName() : QString());
    auto device = PLDeviceInfoManager::sharedInstance().deviceInfoByDeviceId(channelInfoBean_->deviceId());
    // A device the manager does not know gets an empty bean, so the pointer handed to the search
    // is never null.
    deviceInfoBean_ = device ? device : std::make_shared<PLDeviceInfoBean>();
    getRecordListWithTime(choice.time);
}

void PLRecordingsController::tureDatePickerWithTime(const QString &time)
{
    // Marks a new search on the same channel. The window in startDate_ and endDate_ then stays as
    // it was until the search brings files, and an empty answer pauses instead of queueing another
    // stop.
    isSearchAgain_ = true;
    emit busyChanged(true);
    setStreamLost(false);
    playingOn_ = false;
    if (channelInfoBean_) {
        queueStop();
    }
    getRecordListWithTime(time);
}

// The common entry for a new time. The old list, its bars and a running clip go first, even if the
// network check or the consent question then ends the request, so files of the former time are not
// left on the ruler.
void PLRecordingsController::getRecordListWithTime(const QString &time)
{
    ++generation_; // this request replaces every one before it
    // Kept because the consent answer arrives later and carries no time of its own.
    replayTime_ = time;
    if (!videoRecordList_.empty()) {
        videoRecordList_.clear();
        appLog().info("文件列表清空成功！");
    }
    rebuildBars();
    endClip();
    if (!TOBRNetworkUtil::isConnected()) {
        emit noNetwork();
        emit busyChanged(false);
        return;
    }
    if (TOBRNetworkUtil::isShowAlertIfNotWifi() && !PLAppStorage::sharedInstance().isAgreePlayIn3G()) {
        // The request rests here with no search queued. answerMobileConsent either goes on with
        // replayTime_ or ends the busy state.
        emit mobileConsentAsked();
        return;
    }
    startReplaybackWithTime(time);
}

void PLRecordingsController::answerMobileConsent(bool play)
{
    if (!play) {
        emit busyChanged(false);
        return;
    }
    // Stored in the application's settings, so later requests pass the check without asking.
    PLAppStorage::sharedInstance().setIsAgreePlayIn3G(true);
    startReplaybackWithTime(replayTime_);
}

void PLRecordingsController::startReplaybackWithTime(const QString &time)
{
    const QDateTime d = PLPublicUtil::getDateWithGregorianDateString(time);
    if (!d.isValid() || !channelInfoBean_) {
        tell(kSearchFailedText);
        emit busyChanged(false);
        return;
    }
    // The search window reaches kHalfWindowSeconds to each side of the wanted time, so files
    // shortly before and after it are listed as well.
    const QDateTime a = d.addSecs(static_cast<qint64>(-kHalfWindowSeconds));
    const QDateTime b = d.addSecs(static_cast<qint64>(kHalfWindowSeconds));
    if (!isSearchAgain_) {
        startDate_ = a;
        endDate_ = b;
    }
    // An empty completion tells onSearchResult to choose the file around the wanted time and play
    // it.
    queryVideoRecord(a, b, timeOf(d), false, nullptr);
}

// ---- search -------------------------------------------------------------------------------------

void PLRecordingsController::queryVideoRecord(const QDateTime &start, const QDateTime &stop,
                                              const tagVOLDEXTime &selectedTime, bool isFirst, Completion completion)
{
    emit busyChanged(true);
    // These copies are taken on the GUI thread. The job must not read the members, which a new
    // choice can replace while it waits in the queue.
    const auto channel = channelInfoBean_;
    const auto device = deviceInfoBean_;
    const auto model = recoreModel_;
    const quint64 generation = generation_;
    onQueue([=, this, completion = std::move(completion)] {
        auto files = model->getRecordListWithChannelInfoBean(channel.get(), device.get(), timeOf(start), timeOf(stop));
        backOnGui(generation, [=, this, files = std::move(files)] {
            onSearchResult(files, start, stop, selectedTime, isFirst, completion);
        });
    });
}

// Handles three outcomes: files found, none found while playing on after a loss, and none found
// otherwise. completion runs only when there are files, so an extending search that finds nothing
// leaves the window dates unchanged.
void PLRecordingsController::onSearchResult(const std::vector<FindDataPtr> &files, const QDateTime &start,
                                            const QDateTime &stop, const tagVOLDEXTime &selectedTime, bool isFirst,
                                            const Completion &completion)
{
    if (!files.empty()) {
        // Only now, with files in hand, does a repeated search take over the window and start its
        // list afresh.
        if (isSearchAgain_) {
            startDate_ = start;
            endDate_ = stop;
            isSearchAgain_ = false;
            videoRecordList_.clear();
        }
        newRecordList_ = files;
        getVideoRecordListWithNewList(files, isFirst);
        rebuildBars();
        // Extending searches bring their own completion, which moves the window edge and decides
        // what plays. Without one, playback of the file around selectedTime starts here.
        if (completion) {
            completion(files);
        } else {
            emit playStateChanged(true);
            emit addPromptHidden();
            startDate_ = start;
            endDate_ = stop;
            nextVideoRecord_ = getFindDataWithSelectTime(selectedTime);
            if (const auto date = getDateWithFindData(nextVideoRecord_)) {
                placeRuler(*date);
            }
            // With pauseTime_ empty, onStartCompleted places the ruler by the file's chosen time
            // or its start. If the wanted time fell into a gap, the ruler therefore goes to the
            // file that really plays.
            pauseTime_.reset();
            startReplayWithSpeed(curentSpeed_);
        }
    } else if (playingOn_) {
        // The device is still away: the message says so until it is back or tapped again.
        playingOn_ = false;
        pauseAfterStart_ = false;
        queueStop();
        setStreamLost(true);
        emit playStateChanged(false);
    } else {
        if (isSearchAgain_) {
            queuePause();
            pause();
            proofreadTimer_.reset();
        } else {
            proofreadTimer_.reset();
            timeLineTimer_.reset();
            queueStop();
        }
        tell(kSearchFailedText);
    }
    emit busyChanged(false);
}

// isFirst puts the new files before the list, otherwise they go behind it, which keeps the list in
// time order as the window grows either way. With C listed, a search to the left that finds B and
// C adds only B, giving B, C. The object already listed is kept, because timeLineTimerHander looks
// up nextVideoRecord_ by pointer.
void PLRecordingsController::getVideoRecordListWithNewList(const std::vector<FindDataPtr> &files, bool isFirst)
{
    // A file the list already holds (the searches of neighbouring windows overlap) is listed once.
    std::vector<FindDataPtr> fresh;
    for (const auto &file : files) {
        const bool listed = std::any_of(videoRecordList_.begin(), videoRecordList_.end(),
                                        [&](const FindDataPtr &old) { return sameFile(*old, *file); });
        if (!listed) {
            fresh.push_back(file);
        }
    }
    if (isFirst) {
        fresh.insert(fresh.end(), videoRecordList_.begin(), videoRecordList_.end());
        videoRecordList_ = std::move(fresh);
    } else {
        videoRecordList_.insert(videoRecordList_.end(), fresh.begin(), fresh.end());
    }
    appLog().info("当前录像文件个数为-------->{}", videoRecordList_.size());
}

// The ruler takes a flat list of pairs, offset then width. At 30 minutes per 60, a file from 01:00
// to 01:30 after zeroClock_ adds -120 and 1800 x 60 / 1800 = 60.
void PLRecordingsController::rebuildBars()
{
    std::vector<double> &bars = ruler_->videoRecordList();
    bars.clear();
    const double g = ruler_->gradutionState();
    const double w = ruler_->halfHourWidth();
    for (const auto &file : videoRecordList_) {
        const QDateTime start = dateOf(file->startTime);
        const QDateTime stop = dateOf(file->stopTime);
        const auto p = xOffsetFromAbsDate(start);
        // Skips the whole pair, so offsets and widths stay aligned. An unset scale also ends here,
        // before the division by g.
        if (!p || !stop.isValid()) {
            continue;
        }
        bars.push_back(*p);
        bars.push_back(static_cast<double>(start.secsTo(stop)) * w / (g * 60));
    }
    ruler_->redraw();
}

// Relies on the list being in time order. With files 10:00 to 10:10 and 10:20 to 10:30, 10:05
// picks the first and notes 10:05 as its selectTime, 10:15 picks the second as the next to start,
// and 11:00 falls back to the last. Null only for an empty list.
PLRecordingsController::FindDataPtr PLRecordingsController::getFindDataWithSelectTime(const tagVOLDEXTime &time)
{
    const QDateTime t = dateOf(time);
    for (const auto &file : videoRecordList_) {
        if (dateOf(file->startTime) < t && t < dateOf(file->stopTime)) {
            // Written into the shared list entry, so the start opens the file at this time and the
            // ruler is placed by it.
            file->selectTime = time;
            return file;
        }
    }
    for (const auto &file : videoRecordList_) {
        if (t <= dateOf(file->startTime)) {
            return file;
        }
    }
    return videoRecordList_.empty() ? nullptr : videoRecordList_.back();
}

// The chosen time goes before the file's start. Empty when there is no file or its time is unset.
std::optional<QDateTime> PLRecordingsController::getDateWithFindData(const FindDataPtr &file) const
{
    if (!file) {
        return std::nullopt;
    }
    const QDateTime date = dateOf(isSet(file->selectTime) ? file->selectTime : file->startTime);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

// True when neither the current file nor a listed one holds the time strictly between its start
// and stop. A time exactly on a file's edge therefore still counts as needing a search.
bool PLRecordingsController::isNeedFindFileWithTime(const tagVOLDEXTime &time) const
{
    const QDateTime t = dateOf(time);
    auto holds = [&t](const FindDataPtr &file) {
        return file && dateOf(file->startTime) < t && t < dateOf(file->stopTime);
    };
    return !holds(nextVideoRecord_) && std::none_of(videoRecordList_.begin(), videoRecordList_.end(), holds);
}

// ---- start and redraw ---------------------------------------------------------------------------

void PLRecordingsController::startReplayWithSpeed(int speed, bool afterDrag)
{
    // Clears the pause first, since updateRecordPlayer skips its work while isPause_ is set.
    resume();
    clockFrom_ = QDateTime(); // the pictures' time counts again from the new start
    const auto channel = channelInfoBean_;
    const auto device = deviceInfoBean_;
    const auto model = recoreModel_;
    const quint64 generation = generation_;
    // The record is copied by value because the GUI thread may change selectTime in the shared one
    // while the job waits or runs.
    const std::optional<PLFindData> file =
        nextVideoRecord_ ? std::optional<PLFindData>(*nextVideoRecord_) : std::nullopt;
    onQueue([=, this] {
        // The login the playback opens under (noted before the handle is): a later login of the
        // device means this one is gone.
        openedUnderUser_.store(device ? device->userId() : PLDeviceInfoBean::kOfflineUserId);
        bool started = false;
        // The callback writes to locals of this job by reference, so it has to run before the call
        // returns. started is read right after and decides between success and failure.
        model->startRecordWithFindData(file ? &*file : nullptr, channel.get(), [&] {
            const int32_t h = model->playbackHandle();
            model->playbackControl_Start(h);
            model->playbackControl_SetSpeed(h, static_cast<uint64_t>(speed));
            started = true;
        });
        const int32_t code = channel ? channel->previewInfoBean()->lastErrorCode() : 0;
        backOnGui(generation, [=, this] {
            if (started) {
                onStartCompleted();
            } else if (playingOn_) {
                // Gone again since the search: the message says so until it is back or tapped again.
                playingOn_ = false;
                pauseAfterStart_ = false;
                emit busyChanged(false);
                setStreamLost(true);
                emit playStateChanged(false);
            } else if (afterDrag) {
                // dragPlay raised the busy state itself and no search follows to end it. Starts
                // that follow a search have it ended by onSearchResult.
                emit busyChanged(false);
                emit toastAsked(QStringLiteral("%1(%2)").arg(PLLocalizedString(kStartFailedText)).arg(code),
                                Tone::Error);
            }
        });
    });
}

void PLRecordingsController::onStartCompleted()
{
    // From here the next new picture counts as the first one, and onFirstVideoImage starts the
    // ruler with it.
    awaitingFirstImage_ = true;
    // Ties the watch for missing pictures to this start. As soon as a drag, a search or the end of
    // a file raises generation_, silence is no longer taken for a lost stream.
    watchFrom_ = generation_;
    picturesSinceStart_ = false;
    quietTicks_ = 0;
    playingOn_ = false;
    // Taken and cleared in one step, so the user's pause is carried over to this start only.
    const bool hold = std::exchange(pauseAfterStart_, false);
    QDateTime at;
    // The wanted time from a drag goes first, then the file's chosen time, then its start.
    if (pauseTime_) {
        at = PLPublicUtil::getDateWithGregorianDateString(*pauseTime_);
    } else if (nextVideoRecord_) {
        at = dateOf(isSet(nextVideoRecord_->selectTime) ? nextVideoRecord_->selectTime : nextVideoRecord_->startTime);
    }
    if (at.isValid()) {
        placeRuler(at);
    }
    // Sets the picture clock for the new playback: tick 0 of this handle stands for the time at.
    // proofreadRecordPlayer later replaces this estimate with the device's own time.
    clockHandle_ = recoreModel_->playbackHandle();
    clockFrom_ = at;
    clockFromTicks_ = 0;
    emit busyChanged(false);
    if (shown_ && !hold) {
        startPlay();
    } else {
        // Started while the screen is away, or paused by the user before: held until it resumes.
        queuePause();
        pause();
    }
}

void PLRecordingsController::startPlay()
{
    playerTimer_ =
        timers_->schedule(QLatin1String(kPlayerTimer), kRedrawSeconds, true, [this] { updateRecordPlayer(); });
}

// One redraw tick. Paused ticks return at once and busy ones return before watchPictures, so
// neither adds to the count of quiet ticks.
void PLRecordingsController::updateRecordPlayer()
{
    if (isPause_) {
        return;
    }
    int width = 0;
    int height = 0;
    size_t length = 0;
    bool fresh = false;
    {
        // The reader lives only in this block. The lock is released before the frame sink and the
        // watch run, so a slow redraw does not make the picture callback drop pictures.
        const PLRecordingViewDataBean::Reader reader(recoreModel_->recordingViewData());
        if (!reader.locked()) {
            return; // busy, a picture is being stored: skip this tick
        }
        // A changed count means a new picture. The holder keeps its last one, so having video data
        // alone does not show that the stream moves.
        fresh = reader.pictureCount() != lastPictureCount_;
        lastPictureCount_ = reader.pictureCount();
        if (reader.hasVideoData()) {
            width = reader.picWith();
            height = reader.picHeight();
            length = reader.copyPacked(displayData_);
        }
    }
    watchPictures(fresh);
    // The last picture is handed on again even when no new one came.
    if (frameSink_ && length > 0) {
        frameSink_(displayData_.data(), width, height, length);
    }
    // Needs a new picture: one left in the holder by the former playback must not start the ruler.
    if (awaitingFirstImage_ && fresh) {
        onFirstVideoImage();
    }
}

// Detects loss and return of the stream by counting redraw ticks without a new picture. Counting
// begins only after this start has shown one, so a slow opening is not reported as a loss.
void PLRecordingsController::watchPictures(bool fresh)
{
    const bool watching = watchFrom_ && *watchFrom_ == generation_;
    if (fresh) {
        ++picturesShown_;
        quietTicks_ = 0;
        if (watching) {
            picturesSinceStart_ = true;
            // The time of the picture clock is used when there is one, else the ruler's. playOnAt
            // may use this value to continue after a loss.
            lastPictureAt_ = picturesAt().value_or(rulerDate());
        }
        if (streamLost_ && watching) {
            // The pictures move again: the ruler runs on from the last picture shown.
            setStreamLost(false);
            resume();
            startTimeLineTimer();
            startProofread();
        }
        return;
    }
    if (!watching || !picturesSinceStart_ || streamLost_) {
        return;
    }
    // A single new picture sets the count back to 0, so only kLostQuietTicks quiet redraws in a
    // row mean a loss, about that many times kRedrawSeconds.
    if (++quietTicks_ >= kLostQuietTicks) {
        appLog().info("playback: no picture for {} redraws, last at {}", quietTicks_,
                      PLPublicUtil::getDateStringWithDate(lastPictureAt_).toStdString());
        setStreamLost(true);
        // The ruler and its correction stop, but the redraw timer keeps running: it is what
        // notices when pictures come again.
        timeLineTimer_.reset();
        proofreadTimer_.reset();
        // The ruler never went past the pictures: it stands at the last one, never going back.
        lastPictureAt_ = std::max(lastPictureAt_, rulerDate());
        placeRuler(lastPictureAt_);
        emit playStateChanged(false);
    }
}

void PLRecordingsController::setStreamLost(bool lost)
{
    if (streamLost_ == lost) {
        return;
    }
    streamLost_ = lost;
    emit streamLostChanged(lost);
}

// The time of the newest picture in whole seconds: the time at the last anchor plus the ticks
// played since. If 5.5 seconds' worth of ticks have passed since an anchor at 10:00:00, the result
// is 10:00:05. Empty when there is no anchor, no tick count, or a count below the anchor's.
std::optional<QDateTime> PLRecordingsController::picturesAt() const
{
    if (!clockFrom_.isValid()) {
        return std::nullopt;
    }
    const auto ticks = recoreModel_->playedTicks(clockHandle_);
    if (!ticks || *ticks < clockFromTicks_) {
        return std::nullopt;
    }
    return clockFrom_.addSecs((*ticks - clockFromTicks_) / PLFrameClock::kTicksPerSecond);
}

// A playback belongs to the login it was opened under. If one is open and the device's user id has
// changed since, it is treated as gone. openedUnderUser_ is written on the queue thread, hence the
// load().
bool PLRecordingsController::sessionGone() const
{
    return recoreModel_->playbackHandle() != PLRecordModel::kNoPlaybackHandle && deviceInfoBean_ &&
           deviceInfoBean_->userId() != openedUnderUser_.load();
}

QDateTime PLRecordingsController::playOnAt() const
{
    return showsPictures() && lastPictureAt_.isValid() ? lastPictureAt_ : rulerDate();
}

void PLRecordingsController::playOnFromLastPicture()
{
    playOn(false);
}

// Reopens the playback at the point reached, through a stop and a fresh search. keepUsersPause is
// true when the device comes back by itself, and false when the playback is meant to run again.
void PLRecordingsController::playOn(bool keepUsersPause)
{
    if (!channelInfoBean_) {
        return;
    }
    const QDateTime at = playOnAt();
    if (!at.isValid()) {
        return;
    }
    appLog().info("playback plays on from {}", PLPublicUtil::getDateStringWithDate(at).toStdString());
    // A pause is carried over only if the stream was still up. After a loss the new start runs.
    pauseAfterStart_ = keepUsersPause && isPause_ && !streamLost_;
    // While this is set, an empty search or a failed start returns to the lost-stream state
    // instead of showing the search or start failure message.
    playingOn_ = true;
    endOfFileStep_.reset();
    proofreadTimer_.reset();
    timeLineTimer_.reset();
    dragTimer_.reset();
    queueStop();
    // A fresh search around the time: the device opens a playback only on a search of the login it
    // is under now. The file that holds the time plays from it.
    isSearchAgain_ = false;
    pauseTime_ = PLPublicUtil::getDateStringWithDate(at);
    getRecordListWithTime(*pauseTime_);
}

// The ruler and its correction start only now, so the ruler does not run ahead while the playback
// is still opening.
void PLRecordingsController::onFirstVideoImage()
{
    awaitingFirstImage_ = false;
    appLog().info("onFirstVideoImage");
    startProofread();
    startTimeLineTimer();
}

void PLRecordingsController::startProofread()
{
    proofreadTimer_ =
        timers_->schedule(QLatin1String(kProofreadTimer), kProofreadSeconds, true, [this] { proofreadRecordPlayer(); });
}

// Asks the device for its current play time and moves the ruler there, which removes the drift of
// the one-second ticks. A failed read or an unset time changes neither the ruler nor the clock.
void PLRecordingsController::proofreadRecordPlayer()
{
    const auto model = recoreModel_;
    const quint64 generation = generation_;
    onQueue([=, this] {
        bool read = false;
        const int32_t handle = model->playbackHandle();
        const tagVOLDEXTime at = model->playbackControl_GetProgess(handle, [&read](bool ok) { read = ok; });
        // The frames that came by the answer: the device's time is theirs from then on.
        const auto ticks = model->playedTicks(handle);
        backOnGui(generation, [=, this] {
            const QDateTime date = dateOf(at);
            if (read && date.isValid()) {
                placeRuler(date);
                if (ticks) {
                    // Handle, time and ticks are replaced together, because picturesAt combines
                    // all three and a mix of old and new would give a wrong time.
                    clockHandle_ = handle;
                    clockFrom_ = date;
                    clockFromTicks_ = *ticks;
                }
            }
        });
    });
}

// ---- ruler timer and the end of a file ----------------------------------------------------------

double PLRecordingsController::intervalOfSpeed(int speed)
{
    // Codes outside the known range are clamped first. Each step up halves the interval: one above
    // kSpeedNormal gives 2^-1 = 0.5 s per tick, one below gives 2 s. A tick always stands for one
    // second of recording.
    const int code = std::clamp(speed, kSpeedQuarter, kSpeedSixteen);
    return std::ldexp(1.0, kSpeedNormal - code);
}

void PLRecordingsController::setInterVal()
{
    timeLineInterval_ = intervalOfSpeed(curentSpeed_);
    appLog().debug("speepd:{},interval:{}", curentSpeed_, timeLineInterval_);
}

void PLRecordingsController::startTimeLineTimer()
{
    setInterVal();
    timeLineTimer_.reset();
    timeLineTimer_ =
        timers_->schedule(QLatin1String(kTimeLineTimer), timeLineInterval_, true, [this] { timeLineTimerHander(); });
}

void PLRecordingsController::setCurentSpeed(int speed)
{
    curentSpeed_ = speed;
    onQueueWithHandle([speed](PLRecordModel &model, int32_t handle) {
        model.playbackControl_SetSpeed(handle, static_cast<uint64_t>(speed));
    });
    // The interval is fixed when the timer is made, so a running one is made anew. If none runs,
    // for instance before the first picture, the new speed is picked up when it starts.
    if (timeLineTimer_ && timeLineTimer_->isValid()) {
        startTimeLineTimer();
    }
}

void PLRecordingsController::timeLineTimerHander()
{
    if (isPause_) {
        return;
    }
    // A second further, but never past the pictures: the ruler stands at the newest one's second
    // while none come. Whether the file has played out goes by the second the tick reached.
    const double next = ruler_->xOffset() - stepLength_;
    const QDateTime reached = absDateFromXoffset(next);
    const auto pictures = picturesAt();
    // Without a picture time there is nothing to hold the ruler back, so it moves freely.
    if (!pictures || !reached.isValid() || reached <= *pictures) {
        ruler_->setXOffset(next);
    }
    ruler_->redraw();
    const auto at = std::find(videoRecordList_.begin(), videoRecordList_.end(), nextVideoRecord_);
    if (!nextVideoRecord_ || at == videoRecordList_.end()) {
        // Nothing chosen, or a file no longer listed: no next file to go to.
        timeLineTimer_.reset();
        return;
    }
    if (endOfFileStep_ && *endOfFileStep_ == generation_) {
        return; // one end-of-file step at a time
    }
    const QDateTime t = reached;
    const QDateTime stop = dateOf(nextVideoRecord_->stopTime);
    // The end is reached at the stop second itself: a file stopping at 10:10:00 is done when the
    // tick reaches 10:10:00.
    if (!t.isValid() || !stop.isValid() || t < stop) {
        return;
    }
    const size_t i = static_cast<size_t>(at - videoRecordList_.begin());
    // Raised before queueStop, which notes the generation for its answer. This drops corrections
    // still on their way for the old file and ends the watch for missing pictures during the
    // change.
    ++generation_;
    endOfFileStep_ = generation_;
    timeLineTimer_.reset(); // a failed stop is not tried again on every tick
    // After the last listed file, the search goes on from the end of the window for another
    // kExtendSeconds. Otherwise the next listed file is played without a search.
    if (i + 1 == videoRecordList_.size()) {
        queueStop([this](bool stopped) {
            if (!stopped) {
                return;
            }
            const QDateTime oldEnd = endDate_;
            const QDateTime newEnd = oldEnd.addSecs(static_cast<qint64>(kExtendSeconds));
            queryVideoRecord(oldEnd, newEnd, timeOf(oldEnd), false, [this, oldEnd, newEnd](const auto &) {
                // Picks the file that runs across the old window end, or the first one starting
                // after it.
                nextVideoRecord_ = getFindDataWithSelectTime(timeOf(oldEnd));
                if (const auto date = getDateWithFindData(nextVideoRecord_)) {
                    placeRuler(*date);
                }
                endDate_ = newEnd;
                endOfFileStep_.reset();
                startReplayWithSpeed(curentSpeed_);
            });
        });
    } else {
        const FindDataPtr next = videoRecordList_[i + 1];
        queueStop([this, next](bool stopped) {
            if (!stopped) {
                return;
            }
            nextVideoRecord_ = next;
            pauseTime_.reset();
            // Clears a time chosen earlier in that file, so it plays from its start.
            nextVideoRecord_->selectTime = tagVOLDEXTime{};
            endOfFileStep_.reset();
            startReplayWithSpeed(curentSpeed_);
        });
    }
}

// ---- drags --------------------------------------------------------------------------------------

void PLRecordingsController::timeLine_drag_state(PLTimeLine *timeLine, double step, int state)
{
    // While the finger moves, nothing but the ruler may run. The work is done once, when the drag
    // ends.
    if (state == PLTimeLine::kStateBegan || state == PLTimeLine::kStateChanged) {
        ++generation_; // results of what the drag interrupts no longer apply
        setStreamLost(false);
        playingOn_ = false;
        proofreadTimer_.reset();
        timeLineTimer_.reset();
        dragTimer_.reset();
        endClip();
        return;
    }
    if (state != PLTimeLine::kStateEnded || videoRecordList_.empty()) {
        return;
    }
    const QDateTime h = rulerDate();
    if (!h.isValid()) {
        return;
    }
    const tagVOLDEXTime hTime = timeOf(h);
    const QDateTime s = startDate_;
    const QDateTime e = endDate_;
    // Dropped before the window with no file there: the gap from kExtendSeconds before that point
    // up to the window's start is searched first, and then this drag end is handled again. By then
    // startDate_ lies before h, so the second pass does not search to the left again.
    if (h <= s && isNeedFindFileWithTime(hTime)) {
        appLog().info("drag play : first");
        const QDateTime newStart = h.addSecs(static_cast<qint64>(-kExtendSeconds));
        queryVideoRecord(newStart, s, hTime, true, [this, timeLine, step, newStart, s](const auto &files) {
            startDate_ = newStart;
            // Handled again only if the search brought something from before the old window. A
            // file that merely overlaps its edge from inside is not enough.
            if (!files.empty() && dateOf(files.front()->startTime) < s) {
                timeLine_drag_state(timeLine, step, PLTimeLine::kStateEnded);
            }
        });
        return;
    }
    // The mirror case beyond the window's end, where the last file found must reach past the old
    // end.
    if (h >= e && isNeedFindFileWithTime(hTime)) {
        appLog().info("drag play : last");
        const QDateTime newEnd = h.addSecs(static_cast<qint64>(kExtendSeconds));
        queryVideoRecord(e, newEnd, hTime, false, [this, timeLine, step, newEnd, e](const auto &files) {
            endDate_ = newEnd;
            if (!files.empty() && dateOf(files.back()->stopTime) > e) {
                timeLine_drag_state(timeLine, step, PLTimeLine::kStateEnded);
            } else {
                appLog().info("----------123");
            }
        });
        return;
    }
    // Inside the window, or beyond an edge onto a listed file: play there after a moment.
    FindDataPtr file;
    bool isMiddle = false;
    for (const auto &candidate : videoRecordList_) {
        // Both edges count as inside here, unlike in isNeedFindFileWithTime.
        if (dateOf(candidate->startTime) <= h && h <= dateOf(candidate->stopTime)) {
            file = candidate;
            isMiddle = true;
            break;
        }
    }
    // Dropped into a gap. isMiddle stays false, so dragPlay pauses and does not play this file.
    if (!file) {
        file = videoRecordList_.back();
    }
    // A single shot after a short delay. A new drag within that time drops the timer, so quick
    // repeated drags open only the last place.
    dragTimer_ = timers_->schedule(QLatin1String(kDragTimer), kDragSeekSeconds, false,
                                   [this, h, file, isMiddle] { dragPlay(h, file, isMiddle); });
}

void PLRecordingsController::dragPlay(const QDateTime &toDate, const FindDataPtr &file, bool isMiddle)
{
    // The wait may have let other results get under way, and they must not move the ruler from the
    // chosen place.
    ++generation_;
    if (isMiddle) {
        emit busyChanged(true);
        pause();
        appLog().info("drag play : middle : diff file");
        // The stop goes into the queue before the start, so the old playback is closed first even
        // when the drag stayed within the same file.
        queueStop();
        nextVideoRecord_ = file;
        nextVideoRecord_->selectTime = timeOf(toDate);
        pauseTime_ = PLPublicUtil::getDateStringWithDate(toDate);
        startReplayWithSpeed(curentSpeed_, true);
    } else {
        appLog().info("drag play : middle : empty file");
        pause();
        queuePause();
        // With no current file the ruler timer has nothing to follow and ends itself if it is
        // running.
        nextVideoRecord_.reset();
        pauseTime_.reset();
        tell(kPausedText);
    }
}

// Changes only the screen's side: redraw and ruler ticks skip their work while the flag is set.
// The device is paused separately by queuePause, so callers that need both call both.
void PLRecordingsController::pause()
{
    isPause_ = true;
    emit playStateChanged(false);
}

void PLRecordingsController::resume()
{
    emit playStateChanged(true);
    isPause_ = false;
}

// ---- clips --------------------------------------------------------------------------------------

bool PLRecordingsController::startClip()
{
    if (!recoreModel_->startRecording()) {
        tell(kClipFailedText, Tone::Warning);
        return false;
    }
    // The ruler draws the clip from the offset at which recording began, so the start is set
    // before the clip display is switched on.
    ruler_->setClipRecordStart(ruler_->xOffset());
    ruler_->setIsClipRecord(true);
    emit clipStateChanged(true);
    return true;
}

// May be called whether or not a clip runs. False means either that none was running, which is
// silent, or that saving failed, which also shows a warning.
bool PLRecordingsController::endClip()
{
    if (!recoreModel_ || !recoreModel_->isStartRecording()) {
        return false;
    }
    const bool saved = recoreModel_->stopRecording();
    if (ruler_) {
        ruler_->setIsClipRecord(false);
    }
    emit clipStateChanged(false);
    if (!saved) {
        tell(kClipUnsavedText, Tone::Warning);
    }
    return saved;
}

// ---- appearance and the application's state ----------------------------------------------------

void PLRecordingsController::viewWillAppear()
{
    // Set first, because onStartCompleted reads it to decide between playing and holding.
    shown_ = true;
    // A choice made while the screen was away replaces the old playback, so that one is not
    // resumed first.
    if (pendingChoice_) {
        playChoice(*std::exchange(pendingChoice_, std::nullopt));
        return;
    }
    if (!channelInfoBean_) {
        return;
    }
    if (streamLost_ || sessionGone()) {
        // The pictures stopped, or the device logged in again, while the screen was away.
        playOnFromLastPicture();
        return;
    }
    startTimeLineTimer();
    queueResume();
    // An empty job that only waits behind the queued resume, so the screen leaves its pause after
    // the device was told. Until then the ruler timer's ticks do nothing if the pause flag is set.
    onQueue([this, generation = generation_] {
        backOnGui(generation, [this] {
            resume();
            startProofread();
            startPlay();
        });
    });
}

void PLRecordingsController::viewWillDisappear()
{
    shown_ = false;
    endClip();
    if (!channelInfoBean_) {
        return;
    }
    proofreadTimer_.reset();
    playerTimer_.reset();
    timeLineTimer_.reset();
    queuePause();
    // Waits behind the queued pause in the same way and then marks the screen as paused.
    onQueue([this, generation = generation_] {
        backOnGui(generation, [this] {
            pause();
            // Dropped a second time because the result of an earlier viewWillAppear, delivered in
            // between, may have started it again.
            proofreadTimer_.reset();
        });
    });
}

void PLRecordingsController::enterBackground()
{
    appLog().info("后台");
    playerTimer_.reset();
    if (channelInfoBean_) {
        queuePause();
    }
}

void PLRecordingsController::enterForeground()
{
    if (!channelInfoBean_) {
        return; // nothing plays: nothing to resume
    }
    appLog().info("前台");
    startPlay();
    pauseTime_ = labelTime();
    appLog().info("pauseTime------->{}", pauseTime_->toStdString());
    // The playback is closed and opened again through a new search instead of resuming the handle
    // paused in enterBackground.
    queueStop();
    getRecordListWithTime(*pauseTime_);
}

void PLRecordingsController::onDeviceState(const QString &deviceId, PLDeviceState state)
{
    if (!state.isOnline() || deviceId.isEmpty() || !channelInfoBean_ || channelInfoBean_->deviceId() != deviceId) {
        return;
    }
    // The signal crosses threads and may arrive late, so the device's present state is looked up
    // again before acting on it.
    const auto device = PLDeviceInfoManager::sharedInstance().deviceInfoByDeviceId(deviceId);
    if (!device || !device->state().isOnline()) {
        return;
    }
    // Taken over even while the screen is away, so that sessionGone compares the new login when it
    // comes back.
    deviceInfoBean_ = device;
    if (!shown_) {
        return; // the screen plays on as it comes back
    }
    if (streamLost_ || sessionGone()) {
        // The device came back without the user asking, so a pause the user set is kept.
        playOn(true);
        return;
    }
    if (recoreModel_->playbackHandle() == PLRecordModel::kNoPlaybackHandle) {
        // Nothing plays (its start failed, or came before the device was logged in): a fresh search
        // around the time shown.
        queueStop();
        pauseTime_ = labelTime();
        getRecordListWithTime(*pauseTime_);
    }
}
