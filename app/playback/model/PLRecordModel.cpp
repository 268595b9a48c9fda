/*
 * Runs one playback at a time and sorts its stream into picture, sound, clip and snapshots. A
 * start stores the SDK's handle, and the static callbacks find the published model and compare
 * their handle with the stored one before they use the data. Callers and callbacks meet through
 * atomics, while the frame clock and the snapshot observer have a mutex each. The frame clock
 * follows its own handle, which outlives a stop. A clip takes its size and frame rate from what
 * the callbacks last saw, so these are read when it is opened.
 */
#include "playback/model/PLRecordModel.h"

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLSDK.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/TOBRToast.h"
#include "media/PCMDataPlayer.h"
#include "media/PLMp4.h"
#include "media/qmvo_jpeg.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstring>

namespace {

std::atomic<std::shared_ptr<PLRecordModel>> gRecordModel;
// Shared by the whole process, so the spacing also holds between the last snapshot of a replaced
// model and the first of the new one.
std::atomic<qint64> gLastRecordCaptureMs{0};

} // namespace

PLRecordModel::PLRecordModel() : player_(std::make_shared<PCMDataPlayer>()), mp4Util_(std::make_unique<PLMp4>()) {}

std::shared_ptr<PLRecordModel> PLRecordModel::initRecordModel()
{
    std::shared_ptr<PLRecordModel> model(new PLRecordModel);
    gRecordModel.store(model);
    return model;
}

std::shared_ptr<PLRecordModel> PLRecordModel::current()
{
    return gRecordModel.load();
}

void PLRecordModel::retire(const PLRecordModel *model)
{
    std::shared_ptr<PLRecordModel> expected = gRecordModel.load();
    // The weak exchange may fail without cause and reloads expected, hence the loop. It ends as
    // soon as another model is published, so retiring an old model late leaves the newer one in
    // place.
    while (expected.get() == model && model != nullptr &&
           !gRecordModel.compare_exchange_weak(expected, std::shared_ptr<PLRecordModel>())) {
    }
}

PLRecordModel::~PLRecordModel()
{
    // A clip still open is closed here, before the writer that holds its file is destroyed.
    if (isStartRecording_.load()) {
        stopRecording();
    }
}

QString PLRecordModel::formatStruDate(const tagVOLDEXTime &time)
{
    // Numbers are not padded: 5 March 2024, 07:04:09 gives "2024-3-5 7:4:9".
    return QString::asprintf("%d-%d-%d %d:%d:%d", time.dwYear, time.dwMonth, time.dwDay, time.dwHour, time.dwMinute,
                             time.dwSecond);
}

PLRecordModel::FindDataList PLRecordModel::getRecordListWithChannelInfoBean(PLChannelInfoBean *channel,
                                                                            PLDeviceInfoBean *device,
                                                                            tagVOLDEXTime startTime,
                                                                            tagVOLDEXTime stopTime)
{
    FindDataList files;
    if (channel == nullptr) {
        return files;
    }
    PLSDK::queryFindDataList(files, channel, device, startTime, stopTime);
    // The outcome is read from the channel, not from the list: a search that finds nothing still
    // counts as a success with 0 files.
    const int32_t code = channel->previewInfoBean()->lastErrorCode();
    if (code != 0) {
        appLog().info("获取回放录像失败，错误码:{}", code);
        return files;
    }
    appLog().info("获取回放录像成功，录像文件个数:{}", files.size());
    for (const auto &file : files) {
        appLog().info("[录像文件名]{} [起始时间]{} [结束时间]{} [录像存储类型]{}", file->fileName.toStdString(),
                      formatStruDate(file->startTime).toStdString(), formatStruDate(file->stopTime).toStdString(),
                      file->fileType);
    }
    return files;
}

void PLRecordModel::startRecordWithFindData(const PLFindData *file, PLChannelInfoBean *channel,
                                            const std::function<void()> &compBlock)
{
    if (channel == nullptr) {
        return;
    }
    // The model keeps a single handle. Without this stop the next store would overwrite it, and
    // the earlier playback could no longer be stopped from here.
    if (playbackHandle_.load() != kNoPlaybackHandle) {
        appLog().info("回放：先停止上一个回放，句柄:{}", playbackHandle_.load());
        stopPlayback();
    }
    const auto device = PLDeviceInfoManager::sharedInstance().deviceInfoByDeviceId(channel->deviceId());
    tagVOLDEXTime start{};
    tagVOLDEXTime stop{};
    if (file != nullptr) {
        // A year of 0 marks selectTime as not set, and playback then begins at the file's own
        // start.
        start = file->selectTime.dwYear != 0 ? file->selectTime : file->startTime;
        stop = file->stopTime;
    }
    const int32_t handle =
        PLSDK::startPlayBack(channel, device.get(), start, stop, playbackVideoCallBack, playbackAudioCallBack,
                             playbackRecordingCallBack, playbackRealDataCallBack);
    // The handle is stored before the error code is looked at, because stopPlayback below finds
    // the playback only through it. Pictures and sound that arrive before the store do not match
    // and are dropped.
    if (handle != PLSDK::kNoPlaybackHandle) {
        playbackHandle_.store(handle);
        // The frame clock counts this playback's frames from its first, and keeps them once it is
        // stopped (its last frames may still come), until the next start.
        std::lock_guard<std::mutex> guard(frameClockLock_);
        frameClock_ = PLFrameClock();
        // Clock and handle change under one lock, so a late frame of the previous playback cannot
        // be added to the new count.
        frameClockHandle_ = handle;
    }
    const auto preview = channel->previewInfoBean();
    if (preview->lastErrorCode() != 0) {
        appLog().info("开始回放失败，错误码:{}", preview->lastErrorCode());
        stopPlayback(); // a playback whose callbacks could not be set is not left open
        return;
    }
    appLog().info("开始回放成功，句柄:{}", handle);
    if (compBlock) {
        compBlock();
    }
}

bool PLRecordModel::stopPlayback()
{
    // The exchange lets just one of two simultaneous callers get the handle, so a playback is
    // stopped once. It also comes before the SDK call, so callbacks arriving during the stop no
    // longer match.
    const int32_t handle = playbackHandle_.exchange(kNoPlaybackHandle);
    if (handle == kNoPlaybackHandle) {
        return true;
    }
    return PLSDK::playbackControl_Stop(handle);
}

void PLRecordModel::playbackControl_Start(int32_t handle)
{
    PLSDK::playbackControl_Start(handle);
}

void PLRecordModel::playbackControl_Pause(int32_t handle)
{
    PLSDK::playbackControl_Pause(handle);
}

void PLRecordModel::playbackControl_Resume(int32_t handle)
{
    PLSDK::playbackControl_Resume(handle);
}

tagVOLDEXTime PLRecordModel::playbackControl_GetProgess(int32_t handle, const std::function<void(bool)> &compBlock)
{
    return PLSDK::playbackControl_GetProgess(handle, compBlock);
}

bool PLRecordModel::playbackControl_SetProgress(int32_t handle, const tagVOLDEXTime &time)
{
    return PLSDK::playbackControl_SetProgress(handle, &time);
}

void PLRecordModel::playbackControl_GetSpeed(int32_t handle, int64_t speed, uint32_t len)
{
    PLSDK::playbackControl_GetSpeed(handle, speed, len);
}

void PLRecordModel::playbackControl_SetSpeed(int32_t handle, uint64_t speed)
{
    PLSDK::playbackControl_SetSpeed(handle, static_cast<int64_t>(speed));
}

int32_t PLRecordModel::playbackControl(int32_t handle, int32_t command, int64_t offset, int64_t speed,
                                       const tagVOLDEXTime *time)
{
    return PLSDK::playbackControl(handle, command, offset, speed, time);
}

bool PLRecordModel::playbackControl_Stop(int32_t handle)
{
    return PLSDK::playbackControl_Stop(handle);
}

bool PLRecordModel::captureWithNum(int32_t count)
{
    // Sets the count only if nothing is pending at that very moment. With 0 pending, a request for
    // 3 stores 3 and returns true; a second request then sees 3 and returns false. A failed
    // exchange reloads pending, so the test is repeated on the fresh value.
    int32_t pending = captureNum_.load();
    do {
        if (pending > 0) {
            return false;
        }
    } while (!captureNum_.compare_exchange_weak(pending, count));
    return true;
}

QString PLRecordModel::timeLocal()
{
    return timeLocalAt(QDateTime::currentMSecsSinceEpoch());
}

QString PLRecordModel::timeLocalAt(qint64 msSinceEpoch)
{
    // Uses the application's time zone, which need not be the system's. In the format below, zzz
    // is milliseconds with leading zeros, so 7 ms ends the name in "-007".
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toTimeZone(SystemEnvironment::timeZone());
    return at.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss-zzz"));
}

QString PLRecordModel::saveFolder()
{
    return TOBRFileUtil::documentsPath() + QStringLiteral("/Save");
}

bool PLRecordModel::startRecording()
{
    if (isStartRecording_.load()) {
        stopRecording();
    }
    QDir().mkpath(saveFolder());
    const QString path = QStringLiteral("%1/%2.mp4").arg(saveFolder(), timeLocal());
    // The size is that of the last picture the holder accepted, 0 x 0 before the first one, and
    // the rate that of the last frame seen while no clip was running.
    if (!mp4Util_->openMP4File(path, streamDataWidth_.load(), streamDataHeight_.load(), frameRate_.load())) {
        appLog().warn("playback clip {} could not be created", path.toStdString());
        return false;
    }
    recordingPath_ = path;
    // Raised only after the file is open, since this flag is what lets onFrame write into it.
    isStartRecording_.store(true);
    return true;
}

bool PLRecordModel::stopRecording()
{
    // Lowered before the file is closed, so callbacks that start from here on leave the writer
    // alone.
    isStartRecording_.store(false);
    return mp4Util_->closeMP4File();
}

void PLRecordModel::startAudio()
{
    if (isStartAudio_.load()) {
        stopAudio();
    }
    // The flag lets sound through from the next callback on; a start while sound is on has gone
    // through a full stop first.
    isStartAudio_.store(true);
    if (const auto player = player_.load()) {
        player->reset();
    }
}

void PLRecordModel::stopAudio()
{
    isStartAudio_.store(false);
    if (const auto player = player_.load()) {
        player->stop();
    }
}

void PLRecordModel::initPCMPlayer()
{
    if (player_.load()) {
        // An audio callback in progress holds its own reference to the old player and finishes on
        // it; the next one loads the new player.
        player_.store(std::make_shared<PCMDataPlayer>());
    }
}

void PLRecordModel::setSnapshotObserver(std::function<void(const QString &)> observer)
{
    // The observer is called with this lock held. Setting a new one therefore waits for a running
    // call to end, and an observer must not call this method itself, or it would deadlock.
    std::lock_guard<std::mutex> guard(observerLock_);
    snapshotObserver_ = std::move(observer);
}

bool PLRecordModel::claimCapture(qint64 *claimedAtMs)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 last = gLastRecordCaptureMs.load();
    // With the last snapshot claimed at 1000 ms, a picture at 1499 is refused and one at 1500 may
    // be taken.
    if (captureNum_.load() < 1 || now - last < kCaptureSpacingMs) {
        return false;
    }
    // Two callbacks can read the same last time, but only one replaces it. The strong form is used
    // because a failure here gives up the turn instead of trying again.
    if (!gLastRecordCaptureMs.compare_exchange_strong(last, now)) {
        return false; // another picture took this turn
    }
    *claimedAtMs = now;
    int32_t pending = captureNum_.load();
    // Counts down without passing zero, even if setCaptureNum clears the count in between. In that
    // case pending ends at 0 and no snapshot is taken, though the time slot is used up.
    while (pending > 0 && !captureNum_.compare_exchange_weak(pending, pending - 1)) {
    }
    return pending > 0;
}

void PLRecordModel::writeSnapshot(const tagVOLDEXPictureData &picture, qint64 takenAtMs)
{
    const int32_t width = static_cast<int32_t>(picture.ulPicWidth);
    const int32_t height = static_cast<int32_t>(picture.ulPicHeight);
    QString written;
    // Each plane must be present and each line at least as long as the pixels read from it: the
    // full width for the first plane, half of it for the other two. Otherwise the copies below
    // would read past a row.
    if (PLRecordingViewDataBean::acceptsSize(picture.ulPicWidth, picture.ulPicHeight) && picture.pucData[0] &&
        picture.pucData[1] && picture.pucData[2] && picture.ulLineSize[0] >= picture.ulPicWidth &&
        picture.ulLineSize[1] >= picture.ulPicWidth / 2 && picture.ulLineSize[2] >= picture.ulPicWidth / 2) {
        const size_t w = static_cast<size_t>(width);
        const size_t h = static_cast<size_t>(height);
        // Packs the three planes one after the other without line padding. A 4 x 2 picture gives 8
        // bytes, then 2 and 2, 12 in all.
        std::vector<uint8_t> packed(PLRecordingViewDataBean::packedSize(width, height));
        for (size_t row = 0; row < h; ++row) {
            std::memcpy(packed.data() + row * w, picture.pucData[0] + row * picture.ulLineSize[0], w);
        }
        const size_t quarter = (w / 2) * (h / 2);
        for (size_t row = 0; row < h / 2; ++row) {
            std::memcpy(packed.data() + w * h + row * (w / 2), picture.pucData[1] + row * picture.ulLineSize[1], w / 2);
            std::memcpy(packed.data() + w * h + quarter + row * (w / 2),
                        picture.pucData[2] + row * picture.ulLineSize[2], w / 2);
        }
        QDir().mkpath(saveFolder());
        // Named after the instant the picture was chosen: snapshots half a second apart get names
        // half a second apart, however long each write waited.
        const QString path = QStringLiteral("%1/%2.jpg").arg(saveFolder(), timeLocalAt(takenAtMs));
        if (qmvo_write_JPEG_file(QFile::encodeName(path).constData(), packed.data(), kJpegQuality, width, height,
                                 packed.size()) == 1) {
            written = path;
        }
    }
    // Reached both for a refused picture and for a failed write. The claimed snapshot is not given
    // back to the count, so a failure is reported and not retried.
    if (written.isEmpty()) {
        appLog().warn("playback snapshot of {} x {} could not be written", width, height);
        TOBRToast::showWarnWithText(PLLocalizedString("截图保存失败"));
    }
    std::lock_guard<std::mutex> guard(observerLock_);
    if (snapshotObserver_) {
        snapshotObserver_(written);
    }
}

void PLRecordModel::onPicture(int32_t handle, const tagVOLDEXPictureData &picture)
{
    if (handle != playbackHandle_.load()) {
        appLog().debug("回放回调 => 无法绑定数据");
        return;
    }
    // Comes before the holder takes the picture and reads the SDK's planes directly, so a snapshot
    // succeeds even when the holder drops this picture because the redraw is reading. The file is
    // written on the callback's thread.
    if (qint64 claimedAt = 0; claimCapture(&claimedAt)) {
        writeSnapshot(picture, claimedAt);
    }
    if (recordingViewData_.storePicture(picture)) {
        // Updated only for a picture that was stored, so a refused size never reaches the next
        // clip.
        streamDataWidth_.store(static_cast<int32_t>(picture.ulPicWidth));
        streamDataHeight_.store(static_cast<int32_t>(picture.ulPicHeight));
    }
}

void PLRecordModel::onAudio(int32_t handle, const tagVOLDEXAudioData &audio)
{
    // Counted before the checks: sound that is switched off or belongs to another playback has
    // still used the network.
    PLNetworkTrafficDao::addTempByteSize(audio.ulDataLen);
    if (!isStartAudio_.load()) {
        return;
    }
    if (handle != playbackHandle_.load()) {
        appLog().debug("回放回调 => 无法播放数据");
        return;
    }
    if (const auto player = player_.load(); player && audio.pucData && audio.ulDataLen > 0) {
        player->play(audio.pucData, audio.ulDataLen);
    }
}

void PLRecordModel::onFrame(int32_t handle, const tagVOLDEXParseVideoData &frame)
{
    {
        std::lock_guard<std::mutex> guard(frameClockLock_);
        // Compared with the clock's own handle and not with playbackHandle_, so the last frames
        // after a stop still count.
        if (handle == frameClockHandle_) {
            frameClock_.add(frame.ullTimeStamp);
        }
    }
    // The rate is followed only between clips; while one is recorded it keeps the value the clip
    // was opened with.
    if (!isStartRecording_.load()) {
        frameRate_.store(static_cast<int32_t>(frame.ulFrameRate));
        return;
    }
    if (handle != playbackHandle_.load() || frame.pucData == nullptr) {
        return;
    }
    mp4Util_->writeMP4Data(frame.pucData, frame.ulDataLen, static_cast<int32_t>(frame.ulVideoFormat),
                           frame.ulFrameType == 0, static_cast<int64_t>(frame.ullTimeStamp));
}

std::optional<int64_t> PLRecordModel::playedTicks(int32_t handle) const
{
    std::lock_guard<std::mutex> guard(frameClockLock_);
    // The first test is needed because the clock's handle starts as kNoPlaybackHandle too: without
    // it, asking for -1 before any start would give 0 ticks instead of none.
    if (handle == kNoPlaybackHandle || handle != frameClockHandle_) {
        return std::nullopt;
    }
    return frameClock_.ticks().value_or(0);
}

int32_t PLRecordModel::playbackVideoCallBack(int32_t handle, tagVOLDEXPictureData *data, int64_t, int64_t)
{
    if (data != nullptr) {
        if (const auto model = current()) {
            model->onPicture(handle, *data);
        }
    }
    return 0;
}

int32_t PLRecordModel::playbackAudioCallBack(int32_t handle, tagVOLDEXAudioData *data, int64_t, int64_t)
{
    if (data != nullptr) {
        if (const auto model = current()) {
            model->onAudio(handle, *data);
        } else {
            // onAudio counts the bytes when there is a model; without one they are counted here,
            // so the traffic total misses nothing.
            PLNetworkTrafficDao::addTempByteSize(data->ulDataLen);
        }
    }
    return 0;
}

int32_t PLRecordModel::playbackRecordingCallBack(int32_t handle, tagVOLDEXParseVideoData *data, int64_t, int64_t)
{
    if (data != nullptr) {
        if (const auto model = current()) {
            model->onFrame(handle, *data);
        }
    }
    return 0;
}

int32_t PLRecordModel::playbackRealDataCallBack(int32_t, uint8_t *, uint32_t length, uint32_t, int64_t, int64_t)
{
    // Counts the length alone and needs neither the model nor the handle.
    PLNetworkTrafficDao::addTempByteSize(length);
    return 0;
}
