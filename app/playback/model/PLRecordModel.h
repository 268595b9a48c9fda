#pragma once
// The engine of remote playback: searches a channel's recordings, starts the playback of one of them
// and forwards the playback commands, all through PLSDK (each call blocks its thread until the
// device answers: callers run them on their screen's serial queue). The four stream callbacks of a
// started playback keep the newest picture in the frame holder, play the sound while it is on,
// write the encoded frames into a clip while one is recorded, and write the pending snapshots.
//
// The SDK's callbacks carry no context: they reach the newest model through one process-wide
// reference that initRecordModel publishes atomically. A callback holds its own reference while it
// runs, so a replaced model lives until its last callback returns. Flags the callbacks read are
// atomics; a change takes effect from the next callback. A callback takes the data of the model's
// own playback handle only.

#include "devices/model/PLFindData.h"
#include "playback/model/PLFrameClock.h"
#include "playback/model/PLRecordingViewDataBean.h"

#include "foundation/PLSDKTypes.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class PCMDataPlayer;
class PLChannelInfoBean;
class PLDeviceInfoBean;
class PLMp4;

class PLRecordModel {
public:
    using FindDataList = std::vector<std::shared_ptr<PLFindData>>;

    static constexpr int32_t kDefaultFrameRate = 25;
    static constexpr qint64 kCaptureSpacingMs = 500; // at most one snapshot per half second
    static constexpr int kJpegQuality = 100;

    // A new model, published as the one the callbacks reach.
    static std::shared_ptr<PLRecordModel> initRecordModel();
    // The model the callbacks reach (null before the first).
    static std::shared_ptr<PLRecordModel> current();
    // Unpublishes the model when it is the current one (its screen is going).
    static void retire(const PLRecordModel *model);

    ~PLRecordModel();
    PLRecordModel(const PLRecordModel &) = delete;
    PLRecordModel &operator=(const PLRecordModel &) = delete;

    // The channel's recordings between the two times, in the device's order; the channel's
    // lastErrorCode tells the outcome. Never fails by exception; an empty list on failure.
    FindDataList getRecordListWithChannelInfoBean(PLChannelInfoBean *channel, PLDeviceInfoBean *device,
                                                  tagVOLDEXTime startTime, tagVOLDEXTime stopTime);
    static QString formatStruDate(const tagVOLDEXTime &time);
    // Starts the file (null: two all-zero times) from its selectTime when set, else its start, to
    // its stop. The completion runs on this thread only when the start succeeded. The model owns the
    // handle the start returned (playbackHandle): a playback it still has open is stopped first, and
    // one whose start half failed is stopped at once.
    void startRecordWithFindData(const PLFindData *file, PLChannelInfoBean *channel,
                                 const std::function<void()> &compBlock);
    // The handle of the playback this model started and has not stopped, or kNoPlaybackHandle. Only
    // its pictures, sound and frames are taken; another screen's use of the same channel (a live
    // view) changes nothing here.
    static constexpr int32_t kNoPlaybackHandle = -1;
    int32_t playbackHandle() const { return playbackHandle_.load(); }
    // Stops the model's own playback: true when the device took the stop or nothing was open. The
    // handle is forgotten either way (the SDK lets a playback go whether or not the device answered).
    bool stopPlayback();

    void playbackControl_Start(int32_t handle);
    void playbackControl_Pause(int32_t handle);
    void playbackControl_Resume(int32_t handle);
    tagVOLDEXTime playbackControl_GetProgess(int32_t handle, const std::function<void(bool)> &compBlock);
    bool playbackControl_SetProgress(int32_t handle, const tagVOLDEXTime &time);
    void playbackControl_GetSpeed(int32_t handle, int64_t speed, uint32_t len);
    void playbackControl_SetSpeed(int32_t handle, uint64_t speed);
    int32_t playbackControl(int32_t handle, int32_t command, int64_t offset, int64_t speed, const tagVOLDEXTime *time);
    bool playbackControl_Stop(int32_t handle);

    // Asks for `count` snapshots; false (nothing changes) while one is pending.
    bool captureWithNum(int32_t count);
    int32_t captureNum() const { return captureNum_.load(); }
    void setCaptureNum(int32_t count) { captureNum_.store(count); }

    // "yyyy-MM-dd HH-mm-ss-SSS" of the local time now: the base name of snapshots and clips.
    static QString timeLocal();
    static QString timeLocalAt(qint64 msSinceEpoch);
    // <Documents>/Save
    static QString saveFolder();

    // A clip of the played stream into Save/<timeLocal>.mp4: false when the file could not be
    // created (nothing is recorded then). A clip still open is ended first.
    bool startRecording();
    // Ends the clip: true when it was saved; a clip without a picture is removed and reports false.
    bool stopRecording();
    bool isStartRecording() const { return isStartRecording_.load(); }
    QString recordingPath() const { return recordingPath_; }

    void startAudio();
    void stopAudio();
    bool isStartAudio() const { return isStartAudio_.load(); }
    // Replaces the sound player by a new one (none made when there is none).
    void initPCMPlayer();
    bool hasPCMPlayer() const { return player_.load() != nullptr; }

    // The stretch of recording the frames of the playback `handle` covered from its first frame to
    // its newest, in 90 kHz ticks (PLFrameClock): 0 before its first frame; none when `handle` is not
    // the playback this model started last.
    std::optional<int64_t> playedTicks(int32_t handle) const;

    int32_t streamDataWidth() const { return streamDataWidth_.load(); }
    int32_t streamDataHeight() const { return streamDataHeight_.load(); }
    int32_t frameRate() const { return frameRate_.load(); }

    PLRecordingViewDataBean &recordingViewData() { return recordingViewData_; }

    // Told of every snapshot written (path) or failed (empty path), on the callback's thread.
    void setSnapshotObserver(std::function<void(const QString &path)> observer);

    // The four callbacks handed to PLSDK::startPlayBack.
    static int32_t playbackVideoCallBack(int32_t handle, tagVOLDEXPictureData *data, int64_t user, int64_t reserved);
    static int32_t playbackAudioCallBack(int32_t handle, tagVOLDEXAudioData *data, int64_t user, int64_t reserved);
    static int32_t playbackRecordingCallBack(int32_t handle, tagVOLDEXParseVideoData *data, int64_t user,
                                             int64_t reserved);
    static int32_t playbackRealDataCallBack(int32_t handle, uint8_t *data, uint32_t length, uint32_t kind, int64_t user,
                                            int64_t reserved);

private:
    PLRecordModel();
    void onPicture(int32_t handle, const tagVOLDEXPictureData &picture);
    void onAudio(int32_t handle, const tagVOLDEXAudioData &audio);
    void onFrame(int32_t handle, const tagVOLDEXParseVideoData &frame);
    // Takes one pending snapshot when one is due (one step: never below zero); *claimedAtMs is the
    // instant it was taken.
    bool claimCapture(qint64 *claimedAtMs);
    void writeSnapshot(const tagVOLDEXPictureData &picture, qint64 takenAtMs);

    std::atomic<int32_t> playbackHandle_{kNoPlaybackHandle};
    std::atomic<bool> isStartRecording_{false};
    std::atomic<bool> isStartAudio_{false};
    std::atomic<int32_t> captureNum_{0};
    std::atomic<int32_t> streamDataWidth_{0};
    std::atomic<int32_t> streamDataHeight_{0};
    std::atomic<int32_t> frameRate_{kDefaultFrameRate};
    PLRecordingViewDataBean recordingViewData_;
    mutable std::mutex frameClockLock_; // the frame clock and the playback it counts
    PLFrameClock frameClock_;
    int32_t frameClockHandle_ = kNoPlaybackHandle;
    std::atomic<std::shared_ptr<PCMDataPlayer>> player_; // replaced on the GUI thread, fed by the audio thread
    std::unique_ptr<PLMp4> mp4Util_;
    QString recordingPath_;
    std::mutex observerLock_;
    std::function<void(const QString &)> snapshotObserver_;
};
