#pragma once
// One pane of the live screen: the channel it shows, the newest decoded picture as three packed
// I420 planes behind the pane's lock, and its clip recording.
//
// Recording is switched on the GUI thread while the stream's frames arrive on a player thread; the
// recorder serialises its own open, write and close, and a pane counts as recording only once its
// clip file is open.
//
// The picture callback (writer) and the redraw (reader) only ever try the lock; neither waits, a
// busy pane drops the picture or the redraw tick. Releasing the planes waits for the lock. The
// planes grow, under the lock, to fit the pictures the player delivers (up to 4096 x 3072); a larger
// picture is refused, so no copy is ever written past a plane.

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLRecordFields.h"
#include "media/PLMp4.h"
#include "media/YuvPlanes.h"

#include "foundation/PLSDKTypes.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// The pane's lock: a plain mutex that also tells how many threads wait in lock().
class PLPaneLock {
public:
    void lock()
    {
        waiting_.fetch_add(1);
        mutex_.lock();
        waiting_.fetch_sub(1);
    }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }
    int waiting() const { return waiting_.load(); }

private:
    std::mutex mutex_;
    std::atomic<int> waiting_{0};
};

// Tells the screen at once of the first picture any pane stores while the screen rests its redraw.
// The screen arms it when it rests and disarms it when it runs at its full rate again; the first
// picture stored while armed disarms it and calls the wake function, once per arming. A picture
// stored while it is not armed costs one atomic load.
class PLPictureBell {
public:
    // The function the first picture calls, on the thread that stored it. Set it before arming.
    void setWake(std::function<void()> wake)
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        wake_ = std::move(wake);
    }
    void arm() { armed_.store(true); }
    void disarm() { armed_.store(false); }
    bool armed() const { return armed_.load(); }
    // A picture was stored.
    void ring()
    {
        bool armed = armed_.load(std::memory_order_relaxed);
        if (!armed || !armed_.compare_exchange_strong(armed, false)) {
            return;
        }
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> guard(wakeLock_);
            wake = wake_;
        }
        if (wake) {
            wake();
        }
    }

private:
    std::atomic<bool> armed_{false};
    std::mutex wakeLock_;
    std::function<void()> wake_;
};

class PLLiveCellBean {
public:
    static constexpr int32_t kEmptyCell = 0;
    static constexpr int32_t kBoundCell = 1;
    static constexpr int32_t kDefaultFrameRate = 25;
    // Planes first allocated: a picture of up to 4,160,000 luma pixels (2560 x 1600).
    static constexpr size_t kInitialLumaBytes = 4160000;
    static constexpr size_t kInitialChromaBytes = 1040000;
    // The largest picture the player delivers (5 and 8 MP cameras fit).
    static constexpr int32_t kMaxPictureWidth = 4096;
    static constexpr int32_t kMaxPictureHeight = 3072;

    enum class CopyResult {
        Copied,
        Busy,    // the lock was taken: the picture is dropped
        Refused, // no planes, a size of 0, a line shorter than the picture, or too large
    };

    // A function of the planes, the width and the height of the picture in them.
    using PictureReader =
        std::function<void(const uint8_t *y, const uint8_t *u, const uint8_t *v, int32_t width, int32_t height)>;

    // `bell`, when given, rings for each picture the pane stores.
    explicit PLLiveCellBean(std::shared_ptr<PLPictureBell> bell = nullptr);
    ~PLLiveCellBean();
    PLLiveCellBean(const PLLiveCellBean &) = delete;
    PLLiveCellBean &operator=(const PLLiveCellBean &) = delete;

    int32_t liveIndex() const { return liveIndex_.get(); }
    void setLiveIndex(int32_t v) { liveIndex_.set(v); }
    uint64_t cellStatus() const { return cellStatus_.get(); }
    void setCellStatus(uint64_t v) { cellStatus_.set(v); }
    std::shared_ptr<PLChannelInfoBean> channelInfo() const { return channelInfo_.get(); }
    // Another channel is no longer lost.
    void setChannelInfo(std::shared_ptr<PLChannelInfoBean> v);
    bool isPlayAudio() const { return isPlayAudio_.get(); }
    void setIsPlayAudio(bool v) { isPlayAudio_.set(v); }
    int32_t frameRate() const { return frameRate_.get(); }
    void setFrameRate(int32_t v) { frameRate_.set(v); }

    // Recording ----------------------------------------------------------------------------------
    static constexpr const char *kClipFolder = "Save";
    static constexpr const char *kClipExtension = "mp4";

    bool isRecording() const { return isRecording_.get(); }
    PLMp4 &mp4Util() { return *mp4Util_; }
    // Starts a clip (a running one is stopped first) in the folder Save of the Documents directory,
    // named by timeLocal, at the pane's picture size and frame rate. True when the clip file opened;
    // otherwise the pane is not recording.
    bool startRecording();
    // Ends the clip. True when a clip was completed; false when the pane was not recording or the
    // clip never got a key frame (its empty file is removed).
    bool stopRecording();
    // While recording, hands the frame unchanged to the recorder.
    void writeMP4DataBytes(const uint8_t *data, uint32_t dataLength, int32_t videoFormat, bool keyFrame,
                           int64_t stamptime);
    // The current local time as "yyyy-MM-dd HH-mm-ss-SSS" (clip names; a space between date and time).
    static QString timeLocal();

    // Picture ------------------------------------------------------------------------------------
    PLPaneLock &lock() { return lock_; }
    // A picture is in the planes and has not been drawn yet.
    bool hasVideoData() const { return hasVideoData_.get(); }
    void setHasVideoData(bool v) { hasVideoData_.set(v); }
    // Redraw ticks since a picture last arrived (counted by the redraw).
    int32_t quietTicks() const { return quietTicks_.get(); }
    void setQuietTicks(int32_t v) { quietTicks_.set(v); }
    // The pane's pictures came and then stopped (the redraw says so): it stays lost, whatever its
    // restarts meanwhile answer, until a picture comes again or the pane shows another channel.
    bool streamLost() const { return streamLost_.get(); }
    void setStreamLost(bool v) { streamLost_.set(v); }
    // What the pane's last start left it to say: the word of its device's state (a localisation
    // key) when its device was lost, kept with the device's state while it stays lost, else the
    // start's failure code; neither (null, 0) after a start that worked or a restart asked for.
    const char *lostDeviceWord() const { return lostDeviceWord_.get(); }
    int32_t startFailureCode() const { return startFailureCode_.get(); }
    bool startFailed() const { return lostDeviceWord() != nullptr || startFailureCode() != 0; }
    void setStartFailure(int32_t code, const char *lostDeviceWord)
    {
        startFailureCode_.set(code);
        lostDeviceWord_.set(lostDeviceWord);
    }
    // A picture of the pane's stream arrived at `atMs` (SystemEnvironment's clock, ms since 1970),
    // drawn or not.
    void notePicture(qint64 atMs) { lastPictureMs_.set(atMs); }
    // A picture arrived less than `ms` before `nowMs` (a clock set back counts as one arriving).
    bool pictureWithin(qint64 nowMs, qint64 ms) const
    {
        const qint64 last = lastPictureMs_.get();
        return last != 0 && nowMs - last < ms;
    }
    // Whether the pane receives pictures at `nowMs`: one arrived less than kQuietFiguresMs ago (or
    // two of its stream's frame intervals, when longer) and the pane is not lost. Only then do its
    // stream's figures (bit rate, loss) describe what arrives: a pane that receives nothing shows
    // none. A clock set back before the last picture counts as receiving nothing.
    static constexpr qint64 kQuietFiguresMs = 500;
    bool receivesPictures(qint64 nowMs) const;
    // The lost pane's restarts (PLLiveModel::restartLostStreams) since it was lost, and its quiet
    // ticks at the last of them.
    int32_t lostRestarts() const { return lostRestarts_.get(); }
    int32_t lostRestartTicks() const { return lostRestartTicks_.get(); }
    void setLostRestarts(int32_t restarts, int32_t atQuietTicks)
    {
        lostRestarts_.set(restarts);
        lostRestartTicks_.set(atQuietTicks);
    }
    int32_t picWith() const { return picWith_.get(); }
    int32_t picHeight() const { return picHeight_.get(); }
    // The planes, allocated when there are none. Only while holding lock().
    uint8_t *pucDataY();
    uint8_t *pucDataU();
    uint8_t *pucDataV();
    // Bytes the planes hold now (0 before the first allocation). Only while holding lock().
    size_t lumaCapacity() const { return planes_.lumaCapacity; }
    size_t chromaCapacity() const { return planes_.chromaCapacity; }
    // The planes themselves, for a reader that trades a set of its own for them (the next picture is
    // then copied into the reader's old set, grown as needed). Only while holding lock().
    YuvPlanes &planes() { return planes_; }

    // The picture callback: when the lock is free, copies the picture (rows of any line size) into
    // the planes, growing them as needed, marks it undrawn and rings the pane's bell.
    CopyResult tryCopyPicture(const tagVOLDEXPictureData &picture);
    // The redraw: when the lock is free and an undrawn picture is there, hands it to the reader under
    // the lock and marks it drawn. True when the reader ran.
    bool tryReadPicture(const PictureReader &reader);
    // Releases the planes, waiting for the lock; the next plane read allocates again. Never call it
    // while holding lock().
    void freeYUVBuff();

    // "%d" of liveIndex.
    QString description() const;

private:
    void freePlanesLocked();
    // Makes the planes hold at least that many bytes (the first size when they are smaller). Holding
    // lock_.
    void reservePlanesLocked(size_t lumaBytes, size_t chromaBytes);

    PLAtomicField<int32_t> liveIndex_{-1};
    PLAtomicField<uint64_t> cellStatus_{kEmptyCell};
    PLLockedField<std::shared_ptr<PLChannelInfoBean>> channelInfo_;
    const std::shared_ptr<PLPictureBell> bell_;
    PLAtomicField<bool> isPlayAudio_{false};
    PLAtomicField<int32_t> frameRate_{kDefaultFrameRate};
    PLAtomicField<bool> isRecording_{false};
    std::mutex recordingLock_; // serialises startRecording and stopRecording
    std::unique_ptr<PLMp4> mp4Util_;

    PLPaneLock lock_;
    PLAtomicField<bool> hasVideoData_{false};
    PLAtomicField<int32_t> quietTicks_{0};
    PLAtomicField<bool> streamLost_{false};
    PLAtomicField<const char *> lostDeviceWord_{nullptr};
    PLAtomicField<int32_t> startFailureCode_{0};
    PLAtomicField<qint64> lastPictureMs_{0}; // 0: none since the pane took its channel
    PLAtomicField<int32_t> lostRestarts_{0};
    PLAtomicField<int32_t> lostRestartTicks_{0};
    PLAtomicField<int32_t> picWith_{0};
    PLAtomicField<int32_t> picHeight_{0};
    YuvPlanes planes_;
};
