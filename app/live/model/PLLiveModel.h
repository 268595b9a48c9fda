#pragma once
// The state behind the live screen: the panes in pages of 1, 4, 9 or 16, the selected pane, the
// two workers that turn the wish that panes play into device streams, and the four stream
// callbacks that feed the panes, the clip recorders, the sound output and the traffic count.
//
// Pane order: inside each page the screen fills its grid column by column, so a logical pane
// number i (reading order) sits at list index PLPublicUtil::sortLiveIndex(i, n) of its page.
//
// Streams. The desired list holds the panes the screen wants playing, the playing list the panes
// the start worker has dealt with, and the open streams what the device serves: each the pane, the
// channel it showed when its start began and the handle the start returned. The rule the workers
// keep, checked in one place (mismatch()): once they settle, every open stream belongs to a wanted
// pane that still shows its channel, and every wanted pane that shows a channel has its stream. A
// pane emptied, given another channel, taken off the page or restarted while its start is still
// under way therefore has that stream stopped by its own handle once the start returns.
//
// Threads. The screen (GUI thread, or the thread pool for page starts and stops) is the only
// writer of the pane list; the three lists are TOBRSaveMutableArrays, so each single list
// operation is atomic. The start worker "liveStartThread" and the stop worker "liveStopThread"
// exist while the rule does not hold; every PLSDK call blocks its worker only. The
// callbacks run on the SDK's player threads, several at once; they reach the newest model through
// a weak reference that they hold for the whole call, read the selection, the snapshot count and
// the sound switch as atomics, and write a pane's planes only under its lock taken with try-lock.
#include "devices/model/PLDeviceStates.h"
#include "devices/model/PLDeviceStores.h"
#include "devices/model/PLFavoritesBean.h"
#include "live/model/PLLiveCellBean.h"

#include "devices/model/PLRecordFields.h"
#include "media/PCMDataPlayer.h"

#include "foundation/PLSDKTypes.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/TOBRSaveMutableArray.h"

class PLChannelInfoBean;
class PLChannelInfoManger;
class PLDeviceInfoBean;
class PLDeviceInfoManager;
class PLFavoritesChannelDao;
class PLFavoritesDao;

class PLLiveModel : public std::enable_shared_from_this<PLLiveModel> {
public:
    using CellPtr = std::shared_ptr<PLLiveCellBean>;
    using CellList = std::vector<CellPtr>;
    using ChannelPtr = std::shared_ptr<PLChannelInfoBean>;
    using ChannelList = std::vector<ChannelPtr>;
    using DevicePtr = std::shared_ptr<PLDeviceInfoBean>;

    // Panes per page of a new live screen and of a demo profile's group; the screen reads the count
    // from its model.
    static constexpr int32_t kDefaultScreenModel = 4;
    static constexpr int32_t kSnapshotQuality = 100;
    static constexpr qint64 kSnapshotSpacingMs = 500;
    static constexpr const char *kSnapshotFolder = "Save";
    // Favourites toasts (localisation keys).
    static constexpr const char *kFavoritesExistText = "收藏名称已存在";
    static constexpr const char *kFavoritesSavedText = "收藏成功";
    static constexpr const char *kFavoritesFailedText = "收藏失败";
    // A pane whose stream delivered pictures and then none for kPaneErrorTicks redraw ticks says so
    // (localisation key): its picture no longer moves.
    static constexpr const char *kStreamLostText = PLDeviceStates::kStreamLostText;
    // Redraw ticks (30 a second) before a pane's failed start or lost stream shows.
    static constexpr int32_t kPaneErrorTicks = PLDeviceStates::kStreamLostMs * 30 / 1000;

    // The stores the model works with.
    // The shared stores (devices/model/PLDeviceStores.h).
    using Services = PLDeviceStores;

    // Milliseconds since 1970: snapshot spacing and the names of snapshots.
    using Clock = std::function<qint64()>;
    // Where a snapshot went and whether it was written; runs on the GUI thread.
    using SnapshotObserver = std::function<void(const QString &path, bool written)>;

    // A model with one page of empty panes; it becomes the model the stream callbacks serve.
    // Panes per page other than 1, 4, 9 or 16 are refused (logged) and 4 is taken.
    static std::shared_ptr<PLLiveModel> initWithScreenModel(int32_t screenModel,
                                                            Services services = Services::shared());
    ~PLLiveModel();
    PLLiveModel(const PLLiveModel &) = delete;
    PLLiveModel &operator=(const PLLiveModel &) = delete;

    static bool isValidScreenModel(int32_t screenModel);

    // What a pane's error overlay shows on a redraw tick, from the ticks since its stream was asked
    // for, the ticks since its last picture, whether its last start failed (PLLiveCellBean::
    // startFailed) and whether the pane was lost on the tick before (PLLiveCellBean::streamLost): a
    // lost pane stays lost until a picture comes, so that its restarts, which fail while the device
    // is away, never change what it says.
    enum class PaneTrouble {
        None,
        StartFailed, // the word of its lost device's state, else the text of the start's failure
        StreamLost,  // kStreamLostText: pictures came after the start and then stopped
    };
    static PaneTrouble paneTrouble(int32_t ticksSinceStart, int32_t quietTicks, bool startFailed, bool wasLost = false);
    // The stream type a pane's caption names: the one playing, else the one asked for (a pane whose
    // stream is gone keeps naming it).
    static int32_t captionStreamType(int32_t liveStreamTypePlaying, int32_t liveStreamType);
    // Streams and pane views that went hand their memory back to the allocator, which keeps the free
    // pages of its heaps: they go back to the system once the screen has let nothing go for
    // kHeapTrimDelayMs (the views go on the GUI thread, the streams on the workers, in no fixed
    // order). From any thread.
    static constexpr int kHeapTrimDelayMs = 10000;
    static void handBackFreeHeapSoon();

    // Pane list and pages ------------------------------------------------------------------------
    int32_t screenModel() const { return screenModel_.load(); }
    void initCellList();
    CellList getLiveCellList() const { return liveCellList_.allObjects(); }
    // Binds the channel from logical number sortLiveIndex(index) on, unless a pane holds it.
    void bindLiveCellWithChannelInfo(const ChannelPtr &channel, int32_t index);
    // Binds each channel no pane held when the call began, from the current page's first number.
    void addLiveCellListWithChannelInfoList(const ChannelList &channels);
    // The first empty pane at logical number >= startIndex gets the channel; none: a new page is
    // appended whose first pane gets it.
    void bindChannelInfo(const ChannelPtr &channel, int32_t startIndex);
    // Re-pages the list to m panes per page (m other than 1, 4, 9, 16: refused, logged, the list
    // stays); stops the old page's panes that left the page and starts the new ones.
    CellList updateScreenWithNewModel(int32_t m);
    static CellList sortLiveCellList(const CellList &list, int32_t n);
    static CellList firstArraySubSecondArray(const CellList &first, const CellList &second);
    void exchangeLiveCellAtIndex(int64_t index, int64_t otherIndex);
    // Empties a pane of the current page at once and stops its stream; other indexes do nothing.
    void deleteVideoCellWithIndex(int64_t index);
    int32_t getStuffCellNum() const;
    bool isStuffCellList() const;
    // Saves the panes as the temporary group, stops the current page, one page of empty panes.
    void clearCellList();
    // False for an index outside the list; else selects the pane, sound following its switch.
    bool selectLiveCellWithIndex(int64_t index);
    // The selected pane's list index; a selection no longer in the list becomes the first pane.
    int32_t getSelectIndex();
    CellPtr getSelectLiveCell();
    CellPtr selectLiveCell() const { return selectLiveCell_.get(); }
    int32_t getCurrentPageNum();
    int32_t getPageCount() const;
    CellList getCurrentPageCellList();
    CellList getCachePageCellList();
    void clearCachePageCellList();
    void setSelectLiveCellWithPageNum(int32_t page);
    // Stops the current page; starts page p when it exists (true). The current page: false.
    bool jumpNextPage(int32_t page);
    int32_t oldIndexPath() const { return oldIndexPath_.load(); }
    void setOldIndexPath(int32_t item) { oldIndexPath_.store(item); }

    // Playing ------------------------------------------------------------------------------------
    void startLiveWithArray(const CellList &cells);
    void stopLiveWithArray(const CellList &cells);
    void startCurrentPageCell();
    void stopCurrentPageCell();
    // Starts each worker that is not running.
    void startLivePlayManage();

    void stopSoundAndRecordWithArray(const CellList &cells);
    void stopRecordWithArray(const CellList &cells);
    static ChannelList channelListFromCellList(const CellList &cells);
    ChannelList channelFlagListFromLiveCellList() const;
    // Restarts the selected pane through the workers behind the busy indicator: its stream stops
    // and starts again (a pane in error is wanted again). A pane of an offline device asks for the
    // device's login first and starts once it has answered. `success` runs on the GUI thread once
    // the new start was made, or once the workers settle without it (the pane left the page).
    void restartLiveWithSuccess(std::function<void()> success);
    // The panes of the current page whose stream was lost (PLLiveCellBean::streamLost) start again
    // while their device stays logged in, with no busy indicator, each after a back-off counted in
    // its quiet ticks: kLostRestartFirstTicks (a second after the pane said so), then 2, 4, 8 and 16
    // seconds after its previous restart, and every kLostRestartLongestTicks after that. While no
    // pane of the device on the page receives pictures, only its first lost pane is started (the
    // device is asked once a step, never flooded, and one start that waits on a path that went
    // holds the start worker once); once one does, the device answers and its other lost panes
    // follow their own back-off. A device that restarted refuses such a start with its old session,
    // which the device manager answers with a new login, and that login starts every pane of it. A
    // lost pane of an offline device waits for its device's login (restartOfflineChannelWithDevice).
    // The screen calls it every second and at each re-login pass. Returns the panes restarted.
    static constexpr int32_t kLostRestartFirstTicks = kPaneErrorTicks + 30;
    static constexpr int32_t kLostRestartLongestTicks = 30 * 30;
    // Quiet ticks a lost pane waits after its restart number `restarts` (1, 2, ...) before the next.
    static int32_t lostRestartStepTicks(int32_t restarts);
    CellList restartLostStreams();
    // After a login of the device: its panes of the current page start again, those in error and
    // those whose stream belongs to an earlier login of the device (that session has gone, and its
    // stream with it); a stream opened under the current login stays.
    void restartOfflineChannelWithDevice(const DevicePtr &device);
    // A change of the device's state (PLDeviceStates): a lost device's panes that failed to start
    // say why it is lost; a start waiting for its login looks again.
    void showDeviceState(const QString &deviceId, PLDeviceState state);
    CellList startLiveCellList() const { return startLiveCellList_.allObjects(); }
    CellList livingCellList() const { return livingCellList_.allObjects(); }
    // Handles of the streams open at the device.
    std::vector<int32_t> openStreamHandles() const;
    // True while a worker runs.
    bool workersRunning() const;
    // Blocks until the worker threads of every model have ended and let go of their model: at the
    // end of the process, before the stores the stops use go away.
    static void waitForWorkerThreads();

    // Selected pane: snapshots, recording, sound, stream type --------------------------------------
    void setCaptureNum(int32_t n) { captureNum_.store(n); }
    int32_t captureNum() const { return captureNum_.load(); }
    // "yyyy-MM-dd-HH-mm-ss-SSS" of the model's clock, local time.
    QString timeLocal() const;
    bool startRecording();
    bool stopRecording();
    void startAudio() { isStartAudio_.store(true); }
    void stopAudio() { isStartAudio_.store(false); }
    bool isStartAudio() const { return isStartAudio_.load(); }
    bool selectLiveCellIsDemo() const;
    bool saveSelectLiveCellLiveStream(int32_t liveStreamType);
    PCMDataPlayer &player() { return *player_; }
    void setSnapshotObserver(SnapshotObserver observer);
    void setClock(Clock clock);
    // Pictures refused by a pane (no planes would hold them, a line shorter than the width, a
    // missing plane).
    uint64_t refusedPictures() const { return refusedPictures_.load(); }
    // Rings for each picture a pane of this model stores (the screen arms it while its redraw rests).
    PLPictureBell &pictureBell() const { return *pictureBell_; }

    // Stream configuration of a channel ------------------------------------------------------------
    bool getAllstreamInfoWithDevice(const DevicePtr &device, const ChannelPtr &channel);
    // Writes the user-defined stream and reads it back. On false, `errorCode` (when given) holds the
    // device's code of the failed request, or 0 when the device took the write but reads back
    // something else; it is taken as the request fails, before other requests to the device can
    // change the device's last code.
    bool setAllstreamInfoWithDevice(const DevicePtr &device, const ChannelPtr &channel, int32_t *errorCode = nullptr);
    static int64_t calculatorEncodeAbilityWithWidth(int64_t width, int64_t height, int64_t frameRate);
    int64_t userDefinedWidth() const { return userDefinedWidth_.get(); }
    void setUserDefinedWidth(int64_t v) { userDefinedWidth_.set(v); }
    int64_t userDefinedHeight() const { return userDefinedHeight_.get(); }
    void setUserDefinedHeight(int64_t v) { userDefinedHeight_.set(v); }
    int64_t userDefinedFrameRate() const { return userDefinedFrameRate_.get(); }
    void setUserDefinedFrameRate(int64_t v) { userDefinedFrameRate_.set(v); }
    int64_t userDefinedBitRate() const { return userDefinedBitRate_.get(); }
    void setUserDefinedBitRate(int64_t v) { userDefinedBitRate_.set(v); }
    int64_t userDefinedMaxFrameRate() const { return userDefinedMaxFrameRate_.get(); }

    // Favourites ----------------------------------------------------------------------------------
    bool favoritesWithName(const QString &name);
    void saveChannelListWithFavorites(const PLFavoritesBean &group);
    void favoritesCurrentCellList();
    void favoritesCurrentCellList2AutoFavorites();
    // Rebuilds the panes from the group (a live group of panes per page other than 1, 4, 9, 16 is
    // refused, logged, and changes nothing).
    void resetLiveCellWithFavorites(const std::optional<PLFavoritesBean> &group);
    int32_t reloadHistoryCellList();
    int32_t reloadHistoryCellList4AutoFavorites();
    int32_t tempFavoritesChannelNum();
    std::optional<PLFavoritesBean> currentFavorites() const { return currentFavorites_.get(); }
    void setCurrentFavorites(std::optional<PLFavoritesBean> group) { currentFavorites_.set(std::move(group)); }
    bool cancelCurrentFavorites();
    static void updateHistoryCellListLiveStreamType2AutoFavorites(int32_t liveStreamType, const QString &deviceId,
                                                                  Services services = Services::shared());
    static void clearTempFavorites(Services services = Services::shared());
    static void clearAutoFavorites(Services services = Services::shared());

    // The stream callbacks (the SDK's signatures) ------------------------------------------------
    static int32_t liveVideoCallBack(int32_t handle, tagVOLDEXPictureData *picture, int64_t user, int64_t reserved);
    static int32_t liveRecordingCallBack(int32_t handle, tagVOLDEXParseVideoData *frame, int64_t user,
                                         int64_t reserved);
    static int32_t liveAudioCallBack(int32_t handle, tagVOLDEXAudioData *sound, int64_t user, int64_t reserved);
    static int32_t liveRealDataCallBack(int32_t handle, uint8_t *data, uint32_t length, uint32_t kind, int64_t user,
                                        int64_t reserved);

private:
    PLLiveModel(int32_t screenModel, Services services);

    enum class Worker {
        Start,
        Stop
    };
    CellList newCells(int32_t n) const;
    CellList currentPageOf(const CellList &list, int32_t page) const;
    // The current page's panes without repairing the selection (the callbacks' view).
    CellList servedPage() const;
    CellPtr paneOfHandle(int32_t handle) const;
    // A stream the device serves: the pane, the channel it showed when the start began, the handle.
    struct OpenStream {
        CellPtr cell;
        ChannelPtr channel;
        int32_t handle = -1;
        bool restart = false; // asked to stop and start again
        int32_t userId = -1;  // the device's login the stream was opened under
    };
    // Where the open streams and the panes disagree.
    struct Mismatch {
        std::vector<OpenStream> stray; // open streams no wanted pane shows (or to restart)
        CellList unserved;             // playing panes that show a channel with no stream open
        bool none() const { return stray.empty() && unserved.empty(); }
    };
    Mismatch mismatch() const;
    // The desired and playing lists agree and no stream disagrees with its pane.
    bool settled() const;
    // Starts the pane's channel; the stream opened, or none.
    std::optional<OpenStream> doStartLiveWithCell(const CellPtr &cell);
    // Stops the stream by its handle and releases its pane's planes (waiting for a redraw that
    // holds them) unless the pane has moved on to another channel.
    void doStopStream(const OpenStream &stream);
    // Stops the panes' open streams and wants the panes again: the workers start them anew.
    void restartCells(const CellList &cells);
    // Hands the restart callbacks of the pane (all, when null) to the GUI thread.
    void finishRestarts(const CellPtr &cell);
    void workerBody(Worker which);
    bool startStep();
    bool stopStep();
    // Under workerLock_: starts each worker that is not running.
    void spawnMissingWorkers();
    // After a worker changed a list: wakes the other, and starts it again when it has ended though
    // the lists still differ.
    void afterStep();
    int32_t startWithFourCallbacks(PLChannelInfoBean *channel, PLDeviceInfoBean *device);
    void onPicture(int32_t handle, const tagVOLDEXPictureData &picture);
    void takeSnapshot(const tagVOLDEXPictureData &picture, qint64 atMs);
    static QString snapshotName(qint64 atMs);
    void saveAsGroup(bool automatic);
    void replaceCells(CellList cells);

    Services services_;
    const std::shared_ptr<PLPictureBell> pictureBell_ = std::make_shared<PLPictureBell>();
    TOBRSaveMutableArray<CellPtr> liveCellList_;
    TOBRSaveMutableArray<CellPtr> startLiveCellList_;
    TOBRSaveMutableArray<CellPtr> livingCellList_;
    std::atomic<int32_t> screenModel_{kDefaultScreenModel};
    PLLockedField<CellPtr> selectLiveCell_;
    std::atomic<int32_t> oldIndexPath_{0};
    std::atomic<int32_t> captureNum_{0};
    std::atomic<bool> isStartAudio_{false};
    std::atomic<uint64_t> refusedPictures_{0};
    PLLockedField<std::optional<PLFavoritesBean>> currentFavorites_;
    PLAtomicField<int64_t> userDefinedWidth_{0};
    PLAtomicField<int64_t> userDefinedHeight_{0};
    PLAtomicField<int64_t> userDefinedFrameRate_{0};
    PLAtomicField<int64_t> userDefinedBitRate_{0};
    PLAtomicField<int64_t> userDefinedMaxFrameRate_{0};
    std::unique_ptr<PCMDataPlayer> player_;

    mutable std::mutex cacheLock_;
    bool cachePageFlag_ = false;
    CellList cachePageCellList_;

    mutable std::mutex captureLock_; // the snapshot decision, the clock, the last snapshot time
    Clock clock_;
    qint64 lastCaptureMs_ = 0;
    std::mutex observerLock_;
    SnapshotObserver snapshotObserver_;

    mutable std::mutex streamsLock_; // after workerLock_ when both are held
    std::vector<OpenStream> openStreams_;
    std::vector<std::pair<CellPtr, std::function<void()>>> restarts_;

    // Workers: each runs while its flag is set; the flag is cleared, under workerLock_, only when
    // the model has settled, so a request, or the other worker's step, made while a worker ends
    // starts a new one.
    mutable std::mutex workerLock_;
    std::condition_variable workerWake_;
    bool startRunning_ = false;
    bool stopRunning_ = false;
    uint64_t wakeGeneration_ = 0;
};
