// The live model: panes and pages, the start and stop workers, the stream callbacks, restart,
// stream configuration and the favourites operations.
#include "live/model/PLLiveModel.h"

#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLPreviewInfoBean.h"
#include "devices/model/PLSDK.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "media/qmvo_jpeg.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/PLStreamType.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTimer>

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>

namespace {

// The newest model, for the callbacks, which receive no user data of the model.
std::mutex gModelLock;
// Held weakly, so the callbacks never keep a discarded model alive. Each initWithScreenModel()
// replaces it, and from then on an older model gets no pictures, frames or sound.
std::weak_ptr<PLLiveModel> gWeakLiveModel;

// Hands a callback a strong reference taken under the lock, so the model cannot end in the middle
// of the call. Null before the first model is made and after the newest one has gone, which the
// callbacks treat as nothing to do.
std::shared_ptr<PLLiveModel> servedModel()
{
    std::lock_guard<std::mutex> guard(gModelLock);
    return gWeakLiveModel.lock();
}

// The worker threads of every model. Each is joined once it has let go of its model: by the next
// start of a worker, by waitForWorkerThreads(), and at the latest when the program exits, so no
// thread is still ending while the program ends (the leak check at exit cannot stop such a thread).
// The list, its lock and condition are never destroyed: a worker may use them until it is joined.
struct WorkerThread {
    std::thread thread;
    bool ended = false; // under gThreadsLock: the worker let go of its model and uses nothing more
};
std::mutex &gThreadsLock = *new std::mutex;
std::condition_variable &gThreadsGone = *new std::condition_variable;
std::list<WorkerThread> &gThreads = *new std::list<WorkerThread>;

// Takes the ended workers off the list (under gThreadsLock), to be joined without the lock.
std::list<WorkerThread> takeEndedWorkers()
{
    // Splicing moves the list nodes themselves, so no thread object is moved or copied and the
    // iterators other workers hold to their own entries stay valid.
    std::list<WorkerThread> ended;
    for (auto it = gThreads.begin(); it != gThreads.end();) {
        // The successor is read before the splice: afterwards `it` belongs to `ended`, and
        // stepping from it would walk the wrong list.
        const auto next = std::next(it);
        if (it->ended) {
            ended.splice(ended.end(), gThreads, it);
        }
        it = next;
    }
    return ended;
}

// Call it with entries from takeEndedWorkers(). Such a worker has already let go of its model and
// of gThreadsLock, so each join waits just for the thread's last instructions.
void joinAll(std::list<WorkerThread> &workers)
{
    for (WorkerThread &w : workers) {
        w.thread.join();
    }
}

// At exit, after main(): the workers that have ended are joined (one still working on a device is
// left alone: waiting for it could keep the program from ending).
struct JoinEndedWorkersAtExit {
    ~JoinEndedWorkersAtExit()
    {
        std::list<WorkerThread> ended;
        {
            std::lock_guard<std::mutex> threads(gThreadsLock);
            ended = takeEndedWorkers();
        }
        joinAll(ended);
    }
} gJoinEndedWorkersAtExit;

// The longest a worker without a possible step sleeps before it looks again, for instance while a
// pane's device is still logging in. A request or a step of the other worker ends the sleep
// sooner.
constexpr auto kWorkerIdle = std::chrono::milliseconds(100);
constexpr int32_t kMaxStreams = VOLDEX_MAX_STREAMS;
constexpr uint8_t kMainStreamIndex = 0;
constexpr uint8_t kSecondStreamIndex = 1;
constexpr uint8_t kUserDefinedStreamIndex = 3;
constexpr uint32_t kPcm16 = 0; // wave format of decoded G.711

// The clock a model starts with, and the one setClock() puts back when it is given none. It
// follows the system time, so it can jump when that is changed.
qint64 systemMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

bool isBound(const PLLiveModel::CellPtr &cell)
{
    return cell && cell->cellStatus() != PLLiveCellBean::kEmptyCell;
}

// The pane, its channel and the channel's preview can each be missing, so callers test a single
// pointer instead of three.
std::shared_ptr<PLPreviewInfoBean> previewOf(const PLLiveModel::CellPtr &cell)
{
    if (!cell) {
        return nullptr;
    }
    const auto channel = cell->channelInfo();
    return channel ? channel->previewInfoBean() : nullptr;
}

// A channel without details counts as index 0, the same value a first channel has.
int32_t channelIndexOf(const PLChannelInfoBean &channel)
{
    const auto detail = channel.channelDetailInfo();
    return detail ? detail->channelIndex() : 0;
}

// Streams a configuration holds: its count read within 0..5.
int32_t streamCount(const tagVOLDEXVideoCfg &cfg)
{
    // The count comes from the device and bounds loops over astStreamInfo, so it is forced into
    // the array's range: 7 is read as 5, and -1 as 0.
    return std::clamp(cfg.iStreamCnt, 0, kMaxStreams);
}

} // namespace

// Life ---------------------------------------------------------------------------------------------

bool PLLiveModel::isValidScreenModel(int32_t screenModel)
{
    return screenModel == 1 || screenModel == 4 || screenModel == 9 || screenModel == 16;
}

// An unsupported page size is replaced and not reported to the caller, so screenModel() can differ
// from what was asked for. Page arithmetic divides by this value.
PLLiveModel::PLLiveModel(int32_t screenModel, Services services)
    : services_(services), player_(std::make_unique<PCMDataPlayer>()), clock_(systemMs)
{
    if (!isValidScreenModel(screenModel)) {
        appLog().error("live model: {} panes per page refused, {} taken", screenModel, kDefaultScreenModel);
        screenModel = kDefaultScreenModel;
    }
    screenModel_.store(screenModel);
}

std::shared_ptr<PLLiveModel> PLLiveModel::initWithScreenModel(int32_t screenModel, Services services)
{
    // The model has to be owned by a shared_ptr before it plays anything, because
    // spawnMissingWorkers() calls shared_from_this() to keep it alive in the worker threads.
    std::shared_ptr<PLLiveModel> model(new PLLiveModel(screenModel, services));
    {
        std::lock_guard<std::mutex> guard(gModelLock);
        gWeakLiveModel = model;
    }
    model->initCellList();
    model->oldIndexPath_.store(0);
    return model;
}

// The workers hold the model while they run, so it goes only once both have ended; a callback that
// held it last ends it on its own thread, which is why nothing here calls the SDK.
PLLiveModel::~PLLiveModel() = default;

// Pane list and pages --------------------------------------------------------------------------------

PLLiveModel::CellList PLLiveModel::newCells(int32_t n) const
{
    // All panes share the model's bell, so the first picture stored by whichever pane wakes a
    // resting screen.
    CellList cells;
    for (int32_t i = 0; i < n; ++i) {
        cells.push_back(std::make_shared<PLLiveCellBean>(pictureBell_));
    }
    return cells;
}

// The selection may still point at a pane of the old list after this; getSelectIndex() moves it to
// the first pane when it next looks. The lists of wanted and playing panes are not touched either,
// so streams are stopped separately.
void PLLiveModel::replaceCells(CellList cells)
{
    liveCellList_.resetObjectsFromArray(cells);
    clearCachePageCellList();
}

void PLLiveModel::initCellList()
{
    replaceCells(newCells(screenModel()));
}

// A channel already held by a pane on any page is left where it is, so binding it again changes
// nothing. `index` is a list position and is turned into the logical number that bindChannelInfo()
// counts in.
void PLLiveModel::bindLiveCellWithChannelInfo(const ChannelPtr &channel, int32_t index)
{
    if (!channel) {
        return;
    }
    for (const CellPtr &cell : liveCellList_.allObjects()) {
        const auto held = cell->channelInfo();
        if (held && held->isSame(*channel)) {
            return;
        }
    }
    bindChannelInfo(channel, PLPublicUtil::sortLiveIndex(index, screenModel()));
}

void PLLiveModel::addLiveCellListWithChannelInfoList(const ChannelList &channels)
{
    if (channels.empty()) {
        return;
    }
    // The search for a channel already shown uses the panes as they were before this call.
    const CellList before = liveCellList_.allObjects();
    // Channels go to the first free pane from the start of the current page on: on page 1 with 4
    // panes per page the search begins at number 4. Each bind fills one pane, so the next channel
    // lands after it.
    const int32_t first = getCurrentPageNum() * screenModel();
    for (const ChannelPtr &channel : channels) {
        if (!channel) {
            continue;
        }
        const bool held = std::any_of(before.begin(), before.end(), [&](const CellPtr &cell) {
            const auto c = cell->channelInfo();
            return c && c->isSame(*channel);
        });
        if (!held) {
            bindChannelInfo(channel, first);
        }
    }
}

// Walks the logical pane numbers from startIndex and binds the channel to the first free pane,
// translating each number to its list position with sortLiveIndex(). The pane keeps the logical
// number as its liveIndex, which later decides the start order.
void PLLiveModel::bindChannelInfo(const ChannelPtr &channel, int32_t startIndex)
{
    const int32_t n = screenModel();
    const CellList list = liveCellList_.allObjects();
    const auto length = static_cast<int32_t>(list.size());
    for (int32_t i = std::max(startIndex, 0); i < length; ++i) {
        const int32_t at = PLPublicUtil::sortLiveIndex(i, n);
        if (at < 0 || at >= length) {
            continue;
        }
        const CellPtr &cell = list[static_cast<size_t>(at)];
        if (!isBound(cell)) {
            cell->setCellStatus(PLLiveCellBean::kBoundCell);
            cell->setChannelInfo(channel);
            cell->setLiveIndex(i);
            clearCachePageCellList();
            return;
        }
    }
    // No free pane was left, so a whole page is appended, not a single pane: the list length stays
    // a multiple of the page size, which getPageCount() divides by. With 8 panes and 4 per page
    // the channel takes number 8 and the list grows to 12.
    CellList page = newCells(n);
    page[0]->setCellStatus(PLLiveCellBean::kBoundCell);
    page[0]->setChannelInfo(channel);
    page[0]->setLiveIndex(length);
    liveCellList_.addObjectsFromArray(page);
    clearCachePageCellList();
}

// Reorders the panes between list order and logical order. The same mapping serves both
// directions, as updateScreenWithNewModel() relies on. A number mapped outside the list keeps the
// pane at its own position, so no pane is read out of range.
PLLiveModel::CellList PLLiveModel::sortLiveCellList(const CellList &list, int32_t n)
{
    CellList sorted;
    const auto length = static_cast<int32_t>(list.size());
    for (int32_t i = 0; i < length; ++i) {
        const int32_t from = PLPublicUtil::sortLiveIndex(i, n);
        sorted.push_back(from >= 0 && from < length ? list[static_cast<size_t>(from)] : list[static_cast<size_t>(i)]);
    }
    return sorted;
}

// Panes are compared by identity, not by channel: two panes showing the same channel are different
// here.
PLLiveModel::CellList PLLiveModel::firstArraySubSecondArray(const CellList &first, const CellList &second)
{
    CellList out;
    for (const CellPtr &cell : first) {
        if (std::find(second.begin(), second.end(), cell) == second.end()) {
            out.push_back(cell);
        }
    }
    return out;
}

// Changes the page size while reusing the pane objects, so a pane visible before and after keeps
// its open stream, its planes and its recording. Just the panes that leave the page are stopped
// and those that come onto it started. A refused size returns the list unchanged.
PLLiveModel::CellList PLLiveModel::updateScreenWithNewModel(int32_t m)
{
    if (!isValidScreenModel(m)) {
        appLog().error("live model: re-paging to {} panes per page refused", m);
        return liveCellList_.allObjects();
    }
    // Read before the page size and the list change, since both decide what the current page is;
    // it is compared with the new page further down.
    const CellList oldPage = getCurrentPageCellList();
    CellList logical = sortLiveCellList(liveCellList_.allObjects(), screenModel());
    // Free panes are dropped from the end only. A gap between two bound panes stays, so the bound
    // ones keep their logical numbers.
    while (!logical.empty() && !isBound(logical.back())) {
        logical.pop_back();
    }
    const auto length = static_cast<int32_t>(logical.size());
    // Rounds up to whole pages, with at least one page even when nothing is bound. Six panes at 4
    // per page give (6 + 3) / 4 = 2 pages, so two new free panes fill the list up to 8.
    const int32_t pages = std::max(1, (length + m - 1) / m);
    while (static_cast<int32_t>(logical.size()) < pages * m) {
        logical.push_back(std::make_shared<PLLiveCellBean>(pictureBell_));
    }
    const CellList list = sortLiveCellList(logical, m);
    screenModel_.store(m);
    replaceCells(list);

    // The selection follows the pane object to its new position. A selected pane that was free and
    // at the end has been trimmed away; then the first pane of page 0 is selected instead.
    const CellPtr selected = selectLiveCell();
    const auto at = std::find(list.begin(), list.end(), selected);
    if (selected && at != list.end()) {
        oldIndexPath_.store(static_cast<int32_t>(at - list.begin()));
    } else {
        setSelectLiveCellWithPageNum(0);
    }

    // Depends on the new size, list and selection all being in place. Leaving panes end their
    // sound and recording before their streams are withdrawn.
    const CellList newPage = getCurrentPageCellList();
    const CellList leaving = firstArraySubSecondArray(oldPage, newPage);
    stopSoundAndRecordWithArray(leaving);
    stopLiveWithArray(leaving);
    const CellList coming = firstArraySubSecondArray(newPage, oldPage);
    if (!coming.empty()) {
        startLiveWithArray(coming);
    }
    clearCachePageCellList();
    return list;
}

void PLLiveModel::exchangeLiveCellAtIndex(int64_t index, int64_t otherIndex)
{
    // Negative positions are refused here because the cast to unsigned would turn them into huge
    // ones.
    if (index < 0 || otherIndex < 0) {
        return;
    }
    liveCellList_.exchangeObjectAtIndex(static_cast<uint64_t>(index), static_cast<uint64_t>(otherIndex));
    clearCachePageCellList();
}

// Empties a pane but keeps its place in the list, so the other panes do not move. Works on the
// current page only: with 4 panes per page, index 5 is accepted just while page 1 is shown.
void PLLiveModel::deleteVideoCellWithIndex(int64_t index)
{
    const int32_t n = screenModel();
    if (index < 0 || index >= liveCellList_.count() || n <= 0 || index / n != getCurrentPageNum()) {
        return;
    }
    const CellPtr cell = liveCellList_.objectAtIndex(static_cast<uint64_t>(index));
    if (!cell) {
        return;
    }
    stopSoundAndRecordWithArray({cell});
    // The pane's stream, open or still starting, no longer has a pane: the stop worker stops it.
    cell->setChannelInfo(nullptr);
    cell->setCellStatus(PLLiveCellBean::kEmptyCell);
    cell->setHasVideoData(false);
    startLivePlayManage();

    // Passes on the channels that remain on the page, collected after the pane was emptied so that
    // its channel is no longer among them.
    ChannelList shown;
    for (const CellPtr &c : getCurrentPageCellList()) {
        if (isBound(c) && c->channelInfo()) {
            shown.push_back(c->channelInfo());
        }
    }
    services_.devices.playingChannelList(shown);
    clearCachePageCellList();
}

int32_t PLLiveModel::getStuffCellNum() const
{
    int32_t n = 0;
    for (const CellPtr &cell : liveCellList_.allObjects()) {
        n += cell->cellStatus() == PLLiveCellBean::kBoundCell ? 1 : 0;
    }
    return n;
}

bool PLLiveModel::isStuffCellList() const
{
    return getStuffCellNum() > 0;
}

// The order matters: the panes are saved as the temporary group and their streams withdrawn while
// the list still holds them. After initCellList() the current page would consist of new, free
// panes.
void PLLiveModel::clearCellList()
{
    favoritesCurrentCellList();
    stopCurrentPageCell();
    initCellList();
}

// Selects a pane and makes the sound follow it: the audio runs when the newly selected pane has
// its sound on and stops otherwise. An index outside the list returns false and leaves selection
// and sound as they were.
bool PLLiveModel::selectLiveCellWithIndex(int64_t index)
{
    if (index < 0 || index >= liveCellList_.count()) {
        return false;
    }
    const CellPtr cell = liveCellList_.objectAtIndex(static_cast<uint64_t>(index));
    if (!cell) {
        return false;
    }
    selectLiveCell_.set(cell);
    if (cell->isPlayAudio()) {
        startAudio();
    } else {
        stopAudio();
    }
    return true;
}

// Returns the position of the selected pane and repairs the selection on the way: a pane that is
// no longer in the list is replaced by the first one. The repair does not touch the audio. An
// empty list gives 0 and no selected pane, so 0 alone does not prove that a pane exists.
int32_t PLLiveModel::getSelectIndex()
{
    const CellList list = liveCellList_.allObjects();
    const CellPtr selected = selectLiveCell();
    const auto at = std::find(list.begin(), list.end(), selected);
    if (selected && at != list.end()) {
        return static_cast<int32_t>(at - list.begin());
    }
    selectLiveCell_.set(list.empty() ? nullptr : list.front());
    return 0;
}

PLLiveModel::CellPtr PLLiveModel::getSelectLiveCell()
{
    // Called for its side effect, which replaces a selection that has left the list.
    getSelectIndex();
    return selectLiveCell();
}

// The page shown is not stored anywhere; it follows from the selected pane. With 4 panes per page,
// position 5 is on page 1. Since getSelectIndex() may move the selection, so may this.
int32_t PLLiveModel::getCurrentPageNum()
{
    const int32_t n = screenModel();
    return n == 0 ? 0 : getSelectIndex() / n;
}

int32_t PLLiveModel::getPageCount() const
{
    const int32_t n = screenModel();
    return n == 0 ? 0 : static_cast<int32_t>(liveCellList_.count() / n);
}

// Cuts one page out of a list the caller has already copied. Page 1 at 4 panes per page is
// positions 4 to 7; a page past the end is empty, and a negative page is read as page 0.
PLLiveModel::CellList PLLiveModel::currentPageOf(const CellList &list, int32_t page) const
{
    const auto n = static_cast<size_t>(std::max(screenModel(), 0));
    CellList out;
    for (size_t i = static_cast<size_t>(std::max(page, 0)) * n; i < list.size() && out.size() < n; ++i) {
        out.push_back(list[i]);
    }
    return out;
}

PLLiveModel::CellList PLLiveModel::getCurrentPageCellList()
{
    const int32_t page = getCurrentPageNum();
    return currentPageOf(liveCellList_.allObjects(), page);
}

// The stream callbacks' view of the current page. Unlike getCurrentPageCellList() it never changes
// the selection: a selected pane missing from the list just gives page 0. Position and panes come
// from the same copy of the list, so they agree while the GUI changes it.
PLLiveModel::CellList PLLiveModel::servedPage() const
{
    const CellList list = liveCellList_.allObjects();
    const CellPtr selected = selectLiveCell();
    const auto at = std::find(list.begin(), list.end(), selected);
    const int32_t n = screenModel();
    const int32_t page = selected && at != list.end() && n > 0 ? static_cast<int32_t>(at - list.begin()) / n : 0;
    return currentPageOf(list, page);
}

// Saves working the page out again on frequent calls. Code that changes the list or the page has
// to call clearCachePageCellList(), or the old panes go on being returned.
PLLiveModel::CellList PLLiveModel::getCachePageCellList()
{
    {
        std::lock_guard<std::mutex> guard(cacheLock_);
        if (cachePageFlag_) {
            return cachePageCellList_;
        }
    }
    // Worked out without cacheLock_, which therefore protects nothing but the two cache fields and
    // is held briefly.
    const CellList page = getCurrentPageCellList();
    std::lock_guard<std::mutex> guard(cacheLock_);
    cachePageCellList_ = page;
    cachePageFlag_ = true;
    return page;
}

void PLLiveModel::clearCachePageCellList()
{
    std::lock_guard<std::mutex> guard(cacheLock_);
    cachePageFlag_ = false;
}

// Selecting a page means selecting its first pane. The product is taken in 64 bits, and
// oldIndexPath_ changes only when the selection was accepted.
void PLLiveModel::setSelectLiveCellWithPageNum(int32_t page)
{
    const int64_t index = static_cast<int64_t>(page) * screenModel();
    if (selectLiveCellWithIndex(index)) {
        oldIndexPath_.store(static_cast<int32_t>(index));
    }
}

bool PLLiveModel::jumpNextPage(int32_t page)
{
    if (page == getCurrentPageNum()) {
        return false;
    }
    clearCachePageCellList();
    // The panes to stop must be collected before the selection moves, because the current page is
    // derived from the selection.
    const CellList current = getCurrentPageCellList();
    stopSoundAndRecordWithArray(current);
    stopLiveWithArray(current);
    if (page < 0 || page >= getPageCount()) {
        return false;
    }
    setSelectLiveCellWithPageNum(page);
    startLiveWithArray(getCurrentPageCellList());
    return true;
}

// Playing ----------------------------------------------------------------------------------------------

void PLLiveModel::startLiveWithArray(const CellList &cells)
{
    // Asks for the panes to be played and returns at once; the start worker opens the streams.
    // Free panes may be among `cells`: they contribute no channel to log in for, and startStep()
    // passes over them without opening anything.
    const ChannelList channels = channelListFromCellList(cells);
    if (!channels.empty()) {
        // The panes of a device that logs in now start once its login has answered (not as
        // offline before it).
        PLDeviceInfoManager::DeviceList devices;
        for (const ChannelPtr &channel : channels) {
            devices.push_back(services_.devices.deviceInfoByDeviceId(channel->deviceId()));
        }
        // The login job holds the model weakly, so a job still queued does not keep a discarded
        // model alive. The pending-login hold is taken here, before the job is posted and before
        // the workers are woken, so the start worker already finds it in place.
        std::weak_ptr<PLLiveModel> weak = weak_from_this();
        NSObjectThreadExtendsMethod::postBackgroundThread(
            [weak, channels, hold = services_.devices.holdPendingLogin(devices)] {
                if (auto model = weak.lock()) {
                    model->services_.devices.loginPlayingChannelList(channels);
                }
            });
    }
    startLiveCellList_.addDiffObjectsFromArray(cells);
    // Puts the wanted panes in the order of their liveIndex, the order in which the start worker
    // looks through them.
    startLiveCellList_.sortUsingComparator([](const CellPtr &a, const CellPtr &b) {
        return a->liveIndex() < b->liveIndex() ? -1 : (a->liveIndex() > b->liveIndex() ? 1 : 0);
    });
    startLivePlayManage();
}

// Withdraws the wish to play, nothing more. The streams are still open when this returns; the stop
// worker finds them without a wanting pane and closes them.
void PLLiveModel::stopLiveWithArray(const CellList &cells)
{
    startLiveCellList_.removeObjectsInArray(cells);
    startLivePlayManage();
}

void PLLiveModel::startCurrentPageCell()
{
    startLiveWithArray(getCurrentPageCellList());
}

void PLLiveModel::stopCurrentPageCell()
{
    // Ends the recordings but leaves each pane's sound switch alone, unlike
    // stopSoundAndRecordWithArray(), so a page started again can sound as before.
    const CellList page = getCurrentPageCellList();
    stopRecordWithArray(page);
    stopLiveWithArray(page);
}

// Compares what is open with what should be shown. A stray stream was marked for restart, or its
// pane is no longer shown, or the pane now has another channel. An unserved pane is counted as
// playing but has no stream. Example: a pane moved from channel A to B makes A's stream stray, and
// B is started once that is gone.
PLLiveModel::Mismatch PLLiveModel::mismatch() const
{
    const CellList desired = startLiveCellList_.allObjects();
    const CellList playing = livingCellList_.allObjects();
    const auto holds = [](const CellList &list, const CellPtr &cell) {
        return std::find(list.begin(), list.end(), cell) != list.end();
    };
    // A pane shows a channel while it is wanted, dealt with by the start worker and bound.
    const auto shows = [&](const CellPtr &cell) {
        return isBound(cell) && cell->channelInfo() && holds(desired, cell) && holds(playing, cell);
    };
    Mismatch found;
    // Taken after the two lists were copied. Elsewhere this lock is acquired while workerLock_ is
    // held, so workerLock_ must never be requested by code that holds streamsLock_.
    std::lock_guard<std::mutex> guard(streamsLock_);
    for (const OpenStream &stream : openStreams_) {
        if (stream.restart || !shows(stream.cell) || stream.cell->channelInfo() != stream.channel) {
            found.stray.push_back(stream);
        }
    }
    for (const CellPtr &cell : playing) {
        const bool open = std::any_of(openStreams_.begin(), openStreams_.end(),
                                      [&](const OpenStream &stream) { return stream.cell == cell; });
        if (shows(cell) && !open) {
            found.unserved.push_back(cell);
        }
    }
    return found;
}

bool PLLiveModel::settled() const
{
    // Wanted and playing panes must agree in both directions, and the open streams must fit them.
    // Equal lists are not enough: a restart leaves the lists equal while its old stream still has
    // to be closed.
    return startLiveCellList_.isEqualToArray(livingCellList_.allObjects()) &&
           livingCellList_.isEqualToArray(startLiveCellList_.allObjects()) && mismatch().none();
}

std::vector<int32_t> PLLiveModel::openStreamHandles() const
{
    std::lock_guard<std::mutex> guard(streamsLock_);
    std::vector<int32_t> handles;
    for (const OpenStream &stream : openStreams_) {
        handles.push_back(stream.handle);
    }
    return handles;
}

bool PLLiveModel::workersRunning() const
{
    std::lock_guard<std::mutex> guard(workerLock_);
    return startRunning_ || stopRunning_;
}

// Every request to play, stop or restart ends here. Raising the generation releases a sleeping
// worker, and a worker that has already ended is started anew. Change the lists or flags first and
// call this afterwards, without holding workerLock_ or streamsLock_.
void PLLiveModel::startLivePlayManage()
{
    std::lock_guard<std::mutex> guard(workerLock_);
    ++wakeGeneration_;
    workerWake_.notify_all();
    spawnMissingWorkers();
}

void PLLiveModel::spawnMissingWorkers()
{
    // The caller holds workerLock_, which protects the running flags. The shared reference is
    // copied into each thread and keeps the model alive until its worker is done.
    std::shared_ptr<PLLiveModel> self = shared_from_this();
    for (Worker which : {Worker::Start, Worker::Stop}) {
        bool &running = which == Worker::Start ? startRunning_ : stopRunning_;
        if (running) {
            continue;
        }
        // Set before the thread exists, so a second request cannot start the same worker twice.
        running = true;
        std::list<WorkerThread> ended;
        {
            std::lock_guard<std::mutex> threads(gThreadsLock);
            ended = takeEndedWorkers();
            // A list entry keeps its address and iterator while others come and go, so the worker
            // can mark its own entry later however many threads were added or joined meanwhile.
            const auto entry = gThreads.emplace(gThreads.end());
            // The worker marks its entry under the lock, which is held until the entry has its thread.
            entry->thread = std::thread([self, which, entry]() mutable {
                self->workerBody(which);
                self.reset(); // the last holder ends the model here, before the thread counts as ended
                std::lock_guard<std::mutex> threads(gThreadsLock);
                entry->ended = true;
                gThreadsGone.notify_all();
            });
        }
        // An ended worker needs no lock any more: joining it here cannot wait on this caller.
        joinAll(ended);
    }
}

// Waits for the workers of all models, not of one. Never call it from a worker: that thread's own
// entry would not be marked as ended. With no workers it returns at once.
void PLLiveModel::waitForWorkerThreads()
{
    std::list<WorkerThread> ended;
    {
        std::unique_lock<std::mutex> threads(gThreadsLock);
        gThreadsGone.wait(threads, [] {
            return std::all_of(gThreads.begin(), gThreads.end(), [](const WorkerThread &w) { return w.ended; });
        });
        ended = takeEndedWorkers();
    }
    joinAll(ended);
}

void PLLiveModel::afterStep()
{
    std::lock_guard<std::mutex> guard(workerLock_);
    // A finished step may be what the other worker sleeps for: a closed stream frees its pane for
    // a new start.
    ++wakeGeneration_;
    workerWake_.notify_all();
    // The other worker may have ended while this step ran: a pane being stopped still counts as
    // playing, so a start asked for it meanwhile let the lists agree. Once the stop is done they
    // differ again and someone must start it (and the other way round for a start that finishes
    // after its pane was taken off the page).
    if (!settled()) {
        spawnMissingWorkers();
    }
}

// The loop of both workers: leave when everything is settled, otherwise try one step, and sleep
// when no step was possible. Work is done without workerLock_, so requests are not blocked while a
// device answers slowly.
void PLLiveModel::workerBody(Worker which)
{
    // Linux limits a thread name to 15 characters plus the terminator and refuses a longer one;
    // "liveStartThread" uses exactly 15.
    pthread_setname_np(pthread_self(), which == Worker::Start ? "liveStartThread" : "liveStopThread");
    bool stopped = false;
    for (bool done = false; !done;) {
        uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> guard(workerLock_);
            // Checked and cleared under the lock a request takes to start workers: a request made
            // now either is seen here or finds the worker gone and starts a new one.
            if (settled()) {
                (which == Worker::Start ? startRunning_ : stopRunning_) = false;
                // Nothing is left to start, so restarts still waiting will not be answered by a
                // start step; they are all finished here and their progress display goes away.
                finishRestarts(nullptr);
                done = true;
                continue;
            }
            // Read under the same lock as the settled check. A request made while the step runs
            // raises the number, so the wait below returns at once instead of losing the wake-up.
            generation = wakeGeneration_;
        }
        const bool worked = which == Worker::Start ? startStep() : stopStep();
        stopped = stopped || (worked && which == Worker::Stop);
        if (!worked) {
            std::unique_lock<std::mutex> lock(workerLock_);
            workerWake_.wait_for(lock, kWorkerIdle, [&] { return wakeGeneration_ != generation; });
        } else {
            afterStep();
        }
    }
    if (stopped) {
        handBackFreeHeapSoon(); // or the resident size stays at the most panes ever played (16 -> 4)
    }
}

void PLLiveModel::handBackFreeHeapSoon()
{
    NSObjectThreadExtendsMethod::postMainThread([] {
        // Created on the first call, on the main thread, and reused. Starting a single-shot timer
        // that is already running restarts its delay, so several stops in a row lead to one
        // malloc_trim() after the last.
        static QTimer *const timer = [] {
            auto *t = new QTimer(QCoreApplication::instance());
            t->setSingleShot(true);
            t->setInterval(kHeapTrimDelayMs);
            QObject::connect(t, &QTimer::timeout, [] { malloc_trim(0); });
            return t;
        }();
        timer->start();
    });
}

// Deals with one wanted pane not yet counted as playing. Returns true when a pane was handled,
// even if its start failed, and false when there is none or all of them wait for a login.
bool PLLiveModel::startStep()
{
    const CellList pending = startLiveCellList_.subObjectsInArray(livingCellList_.allObjects());
    // A pane whose device is logging in waits for the answer (the worker looks again when woken or
    // after kWorkerIdle).
    const auto ready = std::find_if(pending.begin(), pending.end(), [this](const CellPtr &cell) {
        // A free pane, or one whose device is unknown, has nothing to wait for and is ready at
        // once.
        const ChannelPtr channel = isBound(cell) ? cell->channelInfo() : nullptr;
        const DevicePtr device = channel ? services_.devices.deviceInfoByDeviceId(channel->deviceId()) : nullptr;
        return !device || !device->state().isConnecting();
    });
    if (ready == pending.end()) {
        return false;
    }
    const CellPtr cell = *ready;
    const bool bound = isBound(cell) && cell->channelInfo();
    const std::optional<OpenStream> opened = doStartLiveWithCell(cell);
    if (opened) {
        // The stream is listed before its pane joins the playing ones. The other way round the
        // stop worker could see a playing pane without a stream and take it for unserved.
        std::lock_guard<std::mutex> guard(streamsLock_);
        openStreams_.push_back(*opened);
    }
    // A failed pane leaves the wanted list, or the worker would retry it without pause. A free
    // pane has no stream either but joins the playing list, so that the two lists can agree and
    // the worker can end.
    if (bound && !opened) {
        startLiveCellList_.removeObject(cell); // shows its error until restarted
    } else {
        livingCellList_.addObject(cell);
    }
    // A restart counts as answered once its start was tried, whether it worked or not.
    finishRestarts(cell);
    return true;
}

// Does one piece of clearing up per call, in a fixed order: a stray stream, then a pane without
// its stream, then a pane no longer wanted. Returning after each lets the worker look at the lists
// afresh.
bool PLLiveModel::stopStep()
{
    // Streams no pane shows first: a pane that moved on gets its new start only after them.
    const Mismatch found = mismatch();
    if (!found.stray.empty()) {
        const OpenStream &stream = found.stray.front();
        // The stream stays listed while the SDK closes it, so the pane does not look free for a
        // new start before the old stream has ended.
        doStopStream(stream);
        {
            std::lock_guard<std::mutex> guard(streamsLock_);
            // Found again by its handle, not by position: the start worker may have added streams
            // while this one was being closed.
            openStreams_.erase(std::remove_if(openStreams_.begin(), openStreams_.end(),
                                              [&](const OpenStream &s) { return s.handle == stream.handle; }),
                               openStreams_.end());
        }
        livingCellList_.removeObject(stream.cell); // started again if it is still wanted
        return true;
    }
    if (!found.unserved.empty()) {
        // The pane is still wanted, so taking it off the playing list is enough to make the start
        // worker open its stream.
        livingCellList_.removeObject(found.unserved.front());
        return true;
    }
    // Panes wanted no longer. A stream of such a pane was already removed as stray, so just the
    // list entry is left to drop.
    const CellList extra = livingCellList_.subObjectsInArray(startLiveCellList_.allObjects());
    if (extra.empty()) {
        return false;
    }
    livingCellList_.removeObject(extra.front());
    return true;
}

int32_t PLLiveModel::startWithFourCallbacks(PLChannelInfoBean *channel, PLDeviceInfoBean *device)
{
    return PLSDK::startLive(channel, device, liveVideoCallBack, liveRecordingCallBack, liveAudioCallBack,
                            liveRealDataCallBack);
}

// Opens the pane's stream and returns the record that later identifies it. Nothing comes back for
// a free pane, a pane without a channel or a failed start; startStep() tells these apart by
// checking beforehand whether the pane was bound.
std::optional<PLLiveModel::OpenStream> PLLiveModel::doStartLiveWithCell(const CellPtr &cell)
{
    if (!isBound(cell)) {
        return std::nullopt;
    }
    const ChannelPtr channel = cell->channelInfo();
    if (!channel) {
        return std::nullopt;
    }
    const DevicePtr device = services_.devices.deviceInfoByDeviceId(channel->deviceId());
    // Kept with the stream so that restartOfflineChannelWithDevice() can recognise a stream opened
    // under an earlier login of the device.
    const int32_t userId = device ? device->userId() : PLDeviceInfoBean::kOfflineUserId;
    const int32_t handle = startWithFourCallbacks(channel.get(), device.get());
    if (handle < 0) {
        // One cause, one message: a pane of a lost device says why the device is lost.
        const PLDeviceState state = device ? device->state() : PLDeviceState::lost(PLDeviceState::Why::Unreachable);
        const auto preview = channel->previewInfoBean();
        // An unknown device counts as unreachable, so the pane has something to say even without
        // an error code. The pane stores the word's pointer, not its text, so the text has to
        // outlive it.
        cell->setStartFailure(preview ? preview->lastErrorCode() : 0, state.isLost() ? state.wordKey() : nullptr);
        return std::nullopt;
    }
    cell->setStartFailure(0, nullptr);
    return OpenStream{cell, channel, handle, false, userId};
}

void PLLiveModel::doStopStream(const OpenStream &stream)
{
    PLSDK::stopLive(stream.channel.get(), stream.handle);
    // The planes go only if the pane still shows this channel or is free. When it has meanwhile
    // been given another channel, its picture state belongs to that one and is left alone. The SDK
    // stream is stopped first.
    if (stream.cell->channelInfo() == stream.channel || !isBound(stream.cell)) {
        stream.cell->setHasVideoData(false);
        stream.cell->freeYUVBuff();
    }
    services_.devices.noPlayingChannelList({stream.channel});
}

// Finishes the waiting restarts of one pane or, given no pane, all of them. Their functions are
// moved out under the lock and posted after it is released.
void PLLiveModel::finishRestarts(const CellPtr &cell)
{
    std::vector<std::function<void()>> done;
    {
        std::lock_guard<std::mutex> guard(streamsLock_);
        // Moves the restarts to keep to the front without changing the order of either group. With
        // a null pane the condition is false throughout, so everything lands in the part to
        // finish.
        auto keep = std::stable_partition(restarts_.begin(), restarts_.end(),
                                          [&](const auto &r) { return cell && r.first != cell; });
        for (auto it = keep; it != restarts_.end(); ++it) {
            done.push_back(std::move(it->second));
        }
        restarts_.erase(keep, restarts_.end());
    }
    for (auto &success : done) {
        NSObjectThreadExtendsMethod::postMainThread([success = std::move(success)] {
            // The progress display shown by restartLiveWithSuccess() is closed even when no
            // function was given to call.
            TOBRProgressHUD::dismiss();
            if (success) {
                success();
            }
        });
    }
}

void PLLiveModel::stopSoundAndRecordWithArray(const CellList &cells)
{
    for (const CellPtr &cell : cells) {
        cell->setIsPlayAudio(false);
        cell->stopRecording();
    }
}

void PLLiveModel::stopRecordWithArray(const CellList &cells)
{
    for (const CellPtr &cell : cells) {
        cell->stopRecording();
    }
}

PLLiveModel::ChannelList PLLiveModel::channelListFromCellList(const CellList &cells)
{
    ChannelList channels;
    for (const CellPtr &cell : cells) {
        if (cell && cell->cellStatus() == PLLiveCellBean::kBoundCell && cell->channelInfo()) {
            channels.push_back(cell->channelInfo());
        }
    }
    return channels;
}

// Describes the panes by position: each pane gives one entry, free panes too, so an entry's index
// is the pane's index. The entries are new objects with just the device and channel index filled
// in.
PLLiveModel::ChannelList PLLiveModel::channelFlagListFromLiveCellList() const
{
    ChannelList flags;
    for (const CellPtr &cell : liveCellList_.allObjects()) {
        auto flag = std::make_shared<PLChannelInfoBean>();
        auto detail = std::make_shared<PLChannelDetailInfoBean>();
        if (const ChannelPtr channel = cell->channelInfo()) {
            flag->setDeviceId(channel->deviceId());
            detail->setChannelIndex(channelIndexOf(*channel));
        }
        flag->setChannelDetailInfo(detail);
        flags.push_back(flag);
    }
    return flags;
}

// Restarts the selected pane. `success` runs on the main thread after the new start was tried, so
// it does not prove that the stream opened. It is not called when the pane is free or its device
// unknown.
void PLLiveModel::restartLiveWithSuccess(std::function<void()> success)
{
    const CellPtr cell = selectLiveCell();
    if (!isBound(cell) || !cell->channelInfo()) {
        return;
    }
    const ChannelPtr channel = cell->channelInfo();
    const DevicePtr device = services_.devices.deviceInfoByDeviceId(channel->deviceId());
    if (!device) {
        return;
    }
    TOBRProgressHUD::showLoading();
    if (const auto preview = channel->previewInfoBean()) {
        preview->setLastErrorCode(0);
    }
    cell->setStartFailure(0, nullptr);
    {
        // Entered before the workers are woken by restartCells(); a quick start would otherwise
        // find no restart to finish and the progress display would stay up.
        std::lock_guard<std::mutex> guard(streamsLock_);
        restarts_.emplace_back(cell, std::move(success));
    }
    if (!device->state().isOnline()) {
        // Started as offline it would only say why the device's last login failed: the pane waits
        // for a login of its own (the start worker holds it while the login is pending).
        appLog().info("live: restart of a pane of offline device {} asks for its login",
                      device->deviceId().toStdString());
        std::weak_ptr<PLLiveModel> weak = weak_from_this();
        NSObjectThreadExtendsMethod::postBackgroundThread(
            [weak, device, hold = services_.devices.holdPendingLogin({device})] {
                if (auto model = weak.lock()) {
                    model->services_.devices.loginDeviceList({device});
                }
            });
    }
    restartCells({cell});
}

int32_t PLLiveModel::lostRestartStepTicks(int32_t restarts)
{
    // 2, 4, 8, 16 s, then the longest step.
    constexpr int32_t kDoublings = 4;
    // The steps are 30 << 1 = 60 ticks, then 120, 240 and 480. From the fifth restart on the shift
    // is skipped, because a large count would overflow it.
    return restarts > kDoublings ? kLostRestartLongestTicks : std::min(kLostRestartLongestTicks, 30 << restarts);
}

// Chooses the lost panes that are due for another try, each with growing pauses, and restarts
// them. Panes of a device that is offline or unknown are passed over: a stream could not be opened
// before the login. Returns the panes restarted.
PLLiveModel::CellList PLLiveModel::restartLostStreams()
{
    // The bound panes of the page by device, in page order.
    std::vector<std::pair<DevicePtr, CellList>> byDevice;
    for (const CellPtr &cell : getCurrentPageCellList()) {
        const ChannelPtr channel = isBound(cell) ? cell->channelInfo() : nullptr;
        if (!channel) {
            continue;
        }
        // A pane that is not lost loses its count, so the next loss begins again with the short
        // pauses.
        if (!cell->streamLost()) {
            cell->setLostRestarts(0, 0);
        }
        auto it = std::find_if(byDevice.begin(), byDevice.end(),
                               [&](const auto &entry) { return entry.first->deviceId() == channel->deviceId(); });
        if (it == byDevice.end()) {
            const DevicePtr device = services_.devices.deviceInfoByDeviceId(channel->deviceId());
            if (!device) {
                continue;
            }
            it = byDevice.insert(byDevice.end(), {device, {}});
        }
        it->second.push_back(cell);
    }
    CellList due;
    for (const auto &[device, cells] : byDevice) {
        if (!device->state().isOnline()) {
            continue;
        }
        // One pane with recent pictures shows that the device still delivers, so then its lost
        // panes may all try, each on its own schedule.
        const bool answering = std::any_of(cells.begin(), cells.end(), [](const CellPtr &cell) {
            return !cell->streamLost() && cell->quietTicks() <= kPaneErrorTicks;
        });
        bool scouted = false;
        for (const CellPtr &cell : cells) {
            if (!cell->streamLost()) {
                continue;
            }
            // While no pane of the device gets pictures, just its first lost pane in page order
            // tries; the rest wait until that one shows the device answers.
            if (!answering && scouted) {
                break;
            }
            scouted = true;
            const int32_t restarts = cell->lostRestarts();
            const int32_t quiet = cell->quietTicks();
            // Counted in the pane's quiet ticks. If the first restart was made at 300 quiet ticks,
            // the second is due at 300 + 60 = 360 and the third at 360 + 120 = 480.
            const int32_t at =
                restarts == 0 ? kLostRestartFirstTicks : cell->lostRestartTicks() + lostRestartStepTicks(restarts);
            if (quiet >= at) {
                // Stores the actual tick, not the one it was due at, so a late check does not
                // cause several restarts in quick succession.
                cell->setLostRestarts(restarts + 1, quiet);
                due.push_back(cell);
            }
        }
    }
    if (!due.empty()) {
        appLog().info("live: {} lost pane(s) of online devices start again", due.size());
        restartCells(due);
    }
    return due;
}

void PLLiveModel::restartCells(const CellList &cells)
{
    {
        std::lock_guard<std::mutex> guard(streamsLock_);
        for (OpenStream &stream : openStreams_) {
            // Marks the old stream rather than closing it here: the stop worker treats a marked
            // stream as stray, closes it and frees the pane for the start worker. A mark set
            // earlier is kept.
            stream.restart = stream.restart || std::find(cells.begin(), cells.end(), stream.cell) != cells.end();
        }
    }
    // A pane in error left the desired list: it is wanted again.
    startLiveCellList_.addDiffObjectsFromArray(cells);
    startLivePlayManage();
}

// Decides what a pane shows from its counters alone. With 1000 ticks since the start and 400 quiet
// ones, a picture came after the start and then stopped: a lost stream, once 400 exceeds the
// limit. With 1000 of both none ever came, so a failed start is reported instead. A lost pane
// stays lost until its quiet ticks return to 0.
PLLiveModel::PaneTrouble PLLiveModel::paneTrouble(int32_t ticksSinceStart, int32_t quietTicks, bool startFailed,
                                                  bool wasLost)
{
    // A picture drawn since the start leaves fewer quiet ticks than ticks since the start. The
    // lost stream wins over the code a failed login of its device or a failed restart leaves, so
    // that every pane of a device that went says the same.
    if ((wasLost && quietTicks > 0) || (quietTicks > kPaneErrorTicks && quietTicks < ticksSinceStart)) {
        return PaneTrouble::StreamLost;
    }
    if (ticksSinceStart > kPaneErrorTicks && startFailed) {
        return PaneTrouble::StartFailed;
    }
    return PaneTrouble::None;
}

// The type actually playing wins; 0 means none is known, and then the requested type is shown.
int32_t PLLiveModel::captionStreamType(int32_t liveStreamTypePlaying, int32_t liveStreamType)
{
    return liveStreamTypePlaying != 0 ? liveStreamTypePlaying : liveStreamType;
}

// Brings back the panes of the current page that belong to this device, clearing their old errors
// first. A stream opened under the device's present login keeps running; one from another login is
// restarted.
void PLLiveModel::restartOfflineChannelWithDevice(const DevicePtr &device)
{
    if (!device) {
        return;
    }
    CellList again;
    for (const CellPtr &cell : getCurrentPageCellList()) {
        const ChannelPtr channel = cell->channelInfo();
        if (isBound(cell) && channel && channel->deviceId() == device->deviceId()) {
            if (const auto preview = channel->previewInfoBean()) {
                preview->setLastErrorCode(0);
            }
            cell->setStartFailure(0, nullptr);
            again.push_back(cell);
        }
    }
    if (again.empty()) {
        return;
    }
    {
        const int32_t current = device->userId();
        std::lock_guard<std::mutex> guard(streamsLock_);
        for (OpenStream &stream : openStreams_) {
            const bool ours = std::find(again.begin(), again.end(), stream.cell) != again.end();
            // The user id changes with a new login, so a differing id shows that the stream
            // belongs to an earlier one.
            stream.restart = stream.restart || (ours && stream.userId != current);
        }
    }
    // Panes whose start failed had left the wanted list; this adds them again as well as waking
    // the workers.
    startLiveWithArray(again);
}

void PLLiveModel::showDeviceState(const QString &deviceId, PLDeviceState state)
{
    if (state.isLost()) {
        // The panes that failed to start say the device's new reason; a pane that plays goes on
        // until its own pictures stop.
        for (const CellPtr &cell : liveCellList_.allObjects()) {
            const ChannelPtr channel = cell->channelInfo();
            if (isBound(cell) && channel && channel->deviceId() == deviceId && cell->startFailed()) {
                // The failure code is kept and just the word is replaced, so the pane still counts
                // as failed.
                cell->setStartFailure(cell->startFailureCode(), state.wordKey());
            }
        }
    }
    // A start that waited for the device's login looks again.
    startLivePlayManage();
}

// Selected pane ------------------------------------------------------------------------------------------

void PLLiveModel::setClock(Clock clock)
{
    // The clock is also called while this lock is held, so a clock must not call timeLocal() or
    // setClock() itself: the mutex is not recursive.
    std::lock_guard<std::mutex> guard(captureLock_);
    clock_ = clock ? std::move(clock) : Clock(systemMs);
}

void PLLiveModel::setSnapshotObserver(SnapshotObserver observer)
{
    // A snapshot copies the observer when it finishes, so one replaced here may still be called
    // for a result already posted.
    std::lock_guard<std::mutex> guard(observerLock_);
    snapshotObserver_ = std::move(observer);
}

QString PLLiveModel::timeLocal() const
{
    qint64 now = 0;
    {
        std::lock_guard<std::mutex> guard(captureLock_);
        now = clock_();
    }
    return snapshotName(now);
}

QString PLLiveModel::snapshotName(qint64 atMs)
{
    return QDateTime::fromMSecsSinceEpoch(atMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss-zzz"));
}

bool PLLiveModel::startRecording()
{
    const CellPtr cell = selectLiveCell();
    return cell && cell->startRecording();
}

bool PLLiveModel::stopRecording()
{
    const CellPtr cell = selectLiveCell();
    return cell && cell->stopRecording();
}

// False also when no pane is selected or its channel, device or local record is missing.
bool PLLiveModel::selectLiveCellIsDemo() const
{
    const CellPtr cell = selectLiveCell();
    const ChannelPtr channel = cell ? cell->channelInfo() : nullptr;
    const DevicePtr device = channel ? services_.devices.deviceInfoByDeviceId(channel->deviceId()) : nullptr;
    const auto local = device ? device->localDeviceInfo() : nullptr;
    return local && local->isDemo();
}

// False means a demo device, for which nothing is saved. True does not confirm a save: it is also
// returned when there is no device, and the saving itself runs later on a background thread.
bool PLLiveModel::saveSelectLiveCellLiveStream(int32_t liveStreamType)
{
    if (selectLiveCellIsDemo()) {
        return false;
    }
    const CellPtr cell = selectLiveCell();
    const ChannelPtr channel = cell ? cell->channelInfo() : nullptr;
    const DevicePtr device = channel ? services_.devices.deviceInfoByDeviceId(channel->deviceId()) : nullptr;
    if (device) {
        NSObjectThreadExtendsMethod::postBackgroundThread(
            [device, liveStreamType] { PLDeviceInfoManager::SaveDevice(device, liveStreamType); });
    }
    return true;
}

// Stream configuration -----------------------------------------------------------------------------------

int64_t PLLiveModel::calculatorEncodeAbilityWithWidth(int64_t width, int64_t height, int64_t frameRate)
{
    // Counts 16 x 16 blocks per second, with both sides rounded up to a multiple of 16. For 1920 x
    // 1080 at 25 frames: 1920 x 1088 x 25 / 256 = 204000. The 64-bit types keep the product from
    // overflowing.
    return ((width + 15) & ~int64_t{15}) * frameRate * ((height + 15) & ~int64_t{15}) / 256;
}

bool PLLiveModel::getAllstreamInfoWithDevice(const DevicePtr &device, const ChannelPtr &channel)
{
    if (!channel) {
        return false;
    }
    // The three flags start as supported, and the step that fails lowers its own one, so after a
    // false result they tell how far the query came.
    channel->setIsNvrStreamCapSupport(true);
    channel->setIsIpcStreamCapSupport(true);
    channel->setIsThirdStreamSupport(true);
    if (device) {
        device->setLastErrorCode(0);
    }
    const int32_t index = channelIndexOf(*channel);
    int32_t cap = 0;
    if (!PLSDK::getStreamCapWithDev(device.get(), index, &cap)) {
        channel->setIsNvrStreamCapSupport(false);
        return false;
    }
    tagVOLDEXVideoCfg cfg{};
    if (!PLSDK::getStreamCfgWithDev(device.get(), index, &cfg)) {
        channel->setIsNvrStreamCapSupport(false);
        return false;
    }
    channel->setAllStreamInfo(cfg);
    channel->setTotalStreamCap(cap);
    if (cap == 0) {
        channel->setIsIpcStreamCapSupport(false);
        return false;
    }
    // Lowered here and raised again only if the device's configuration really contains the
    // user-defined stream.
    channel->setIsThirdStreamSupport(false);
    for (int32_t i = 0; i < streamCount(cfg); ++i) {
        const tagVOLDEXStreamCfg &s = cfg.astStreamInfo[i];
        if (s.byIndex == kUserDefinedStreamIndex) {
            // These values are kept in the model, not in the channel. setAllstreamInfoWithDevice()
            // sends whatever they hold then, so another channel's query in between replaces them.
            userDefinedWidth_.set(s.iWidth);
            userDefinedHeight_.set(s.iHeight);
            userDefinedBitRate_.set(s.iBitRate);
            userDefinedFrameRate_.set(s.iFrameRate);
            userDefinedMaxFrameRate_.set(cfg.iVinFrameRate);
            // The stream cannot be faster than the camera's input: 30 frames with an input of 25
            // become 25.
            if (userDefinedFrameRate_.get() >= userDefinedMaxFrameRate_.get()) {
                userDefinedFrameRate_.set(userDefinedMaxFrameRate_.get());
            }
            channel->setIsThirdStreamSupport(true);
        } else if (s.byIndex == kSecondStreamIndex) {
            channel->setSecondStreamCap(calculatorEncodeAbilityWithWidth(s.iWidth, s.iHeight, s.iFrameRate));
        } else if (s.byIndex == kMainStreamIndex) {
            channel->setMainStreamCap(calculatorEncodeAbilityWithWidth(s.iWidth, s.iHeight, s.iFrameRate));
        }
    }
    if (!channel->isThirdStreamSupport()) {
        return false;
    }
    // What main and second stream leave for the user-defined one. With a total of 300000, a main
    // stream of 204000 and a second of 39600 (704 x 576 at 25), 56400 remain. A remainder of 0
    // also counts as unsupported.
    channel->setRemainStreamCap(channel->totalStreamCap() - channel->mainStreamCap() - channel->secondStreamCap());
    if (channel->remainStreamCap() < 1) {
        appLog().error("remainStreamCap < 0 !!");
        return false;
    }
    return true;
}

// Writes the user-defined values to the device, reads the configuration back and succeeds only if
// the device kept them exactly. Call getAllstreamInfoWithDevice() for the channel first: its
// stored configuration is the basis, so the other streams are sent as they were read.
bool PLLiveModel::setAllstreamInfoWithDevice(const DevicePtr &device, const ChannelPtr &channel, int32_t *errorCode)
{
    int32_t unused = 0;
    // Lets the rest write the code without testing whether the caller wanted one.
    int32_t &code = errorCode ? *errorCode : unused;
    code = 0;
    if (!channel) {
        return false;
    }
    tagVOLDEXVideoCfg cfg = channel->allStreamInfo();
    if (device) {
        device->setLastErrorCode(0);
    }
    int32_t at = -1;
    for (int32_t i = 0; i < streamCount(cfg); ++i) {
        if (cfg.astStreamInfo[i].byIndex == kUserDefinedStreamIndex) {
            at = i;
            break;
        }
    }
    const auto width = static_cast<int32_t>(userDefinedWidth());
    const auto height = static_cast<int32_t>(userDefinedHeight());
    const auto bitRate = static_cast<int32_t>(userDefinedBitRate());
    const auto frameRate = static_cast<int32_t>(userDefinedFrameRate());
    if (at >= 0) {
        tagVOLDEXStreamCfg &s = cfg.astStreamInfo[at];
        s.iWidth = width;
        s.iHeight = height;
        s.iBitRate = bitRate;
        s.iFrameRate = frameRate;
    }
    const int32_t index = channelIndexOf(*channel);
    // The second call overwrites the local copy, so the comparison below sees the device's values
    // and not those just sent.
    if (!PLSDK::setStreamCfgWithDev(device.get(), index, &cfg) ||
        !PLSDK::getStreamCfgWithDev(device.get(), index, &cfg)) {
        code = device ? device->lastErrorCode() : 0;
        return false;
    }
    // The stream is looked up again by its index value, as its place in the array read back need
    // not be the same. If the values differ, the result is false with the code still 0, unlike a
    // failed call that left an error on the device.
    for (int32_t i = 0; at >= 0 && i < streamCount(cfg); ++i) {
        const tagVOLDEXStreamCfg &s = cfg.astStreamInfo[i];
        if (s.byIndex != kUserDefinedStreamIndex) {
            continue;
        }
        if (s.iWidth == width && s.iHeight == height && s.iBitRate == bitRate && s.iFrameRate == frameRate) {
            appLog().info("setStream ok");
            return true;
        }
        break;
    }
    appLog().error("setStream error");
    return false;
}

// Favourites ---------------------------------------------------------------------------------------------

bool PLLiveModel::favoritesWithName(const QString &name)
{
    // Checked before anything is stored, so a refused name leaves the groups and the current
    // favourite unchanged.
    if (services_.favorites.existFavoritesName(name)) {
        TOBRToast::showErrorWithText(PLLocalizedString(kFavoritesExistText));
        return false;
    }
    PLFavoritesBean group;
    group.favoritesName = name;
    group.liveScreenNumber = screenModel();
    if (!services_.favorites.insertFavorites(group)) {
        TOBRToast::showErrorWithText(PLLocalizedString(kFavoritesFailedText));
        return false;
    }
    setCurrentFavorites(group);
    saveChannelListWithFavorites(group);
    TOBRToast::showWithText(PLLocalizedString(kFavoritesSavedText));
    return true;
}

// Stores a row for each bound pane with a channel. Free panes get no row; they show up as gaps in
// cellIndex when the group is loaded.
void PLLiveModel::saveChannelListWithFavorites(const PLFavoritesBean &group)
{
    const CellList list = liveCellList_.allObjects();
    const int32_t n = screenModel();
    std::vector<PLFavoritesChannelBean> rows;
    for (size_t i = 0; i < list.size(); ++i) {
        const CellPtr &cell = list[i];
        const ChannelPtr channel = cell->channelInfo();
        if (!isBound(cell) || !channel) {
            continue;
        }
        PLFavoritesChannelBean row;
        // The logical number is stored, not the list position. resetLiveCellWithFavorites()
        // applies the same mapping to find the pane again.
        row.cellIndex = PLPublicUtil::sortLiveIndex(static_cast<int32_t>(i), n);
        if (const auto detail = channel->channelDetailInfo()) {
            row.channelIndex = detail->channelIndex();
            row.channelName = detail->channelName();
        }
        row.deviceId = channel->deviceId();
        if (const auto preview = channel->previewInfoBean()) {
            row.liveStreamType = preview->liveStreamType();
        }
        rows.push_back(row);
    }
    if (!services_.favoritesChannels.insertFavoritesChannelList(rows, group)) {
        appLog().error("live model: the panes of group {} were not stored", group.rowid);
    }
}

void PLLiveModel::saveAsGroup(bool automatic)
{
    const std::optional<PLFavoritesBean> old =
        automatic ? services_.favorites.queryAutoFavorites() : services_.favorites.queryTempFavorites();
    if (old) {
        // The channel rows of the previous group are removed by its rowid before the new group is
        // inserted, so they do not remain without an owner.
        services_.favoritesChannels.deleteFavoritesChannelWithFavoritesId(old->rowid);
    }
    PLFavoritesBean group;
    group.liveScreenNumber = screenModel();
    const bool stored =
        automatic ? services_.favorites.insertAutoFavorites(group) : services_.favorites.insertTempFavorites(group);
    if (!stored) {
        appLog().error("live model: the {} group was not stored", automatic ? "automatic" : "temporary");
        return;
    }
    saveChannelListWithFavorites(group);
}

void PLLiveModel::favoritesCurrentCellList()
{
    // With nothing bound, the last temporary group is kept instead of being replaced by an empty
    // one. The automatic group has no such check and is stored even when empty.
    if (!isStuffCellList()) {
        return;
    }
    saveAsGroup(false);
}

void PLLiveModel::favoritesCurrentCellList2AutoFavorites()
{
    saveAsGroup(true);
}

// Replaces the panes by those of a stored group. A live group brings its page size and the place
// of each pane; a plain group fills the panes one after another. A live group with an invalid page
// size is refused before the panes change.
void PLLiveModel::resetLiveCellWithFavorites(const std::optional<PLFavoritesBean> &group)
{
    if (!group) {
        return;
    }
    const bool live = group->isLiveFavorites();
    if (live && !isValidScreenModel(group->liveScreenNumber)) {
        appLog().error("live model: group {} with {} panes per page refused", group->rowid, group->liveScreenNumber);
        return;
    }
    const std::vector<PLFavoritesChannelBean> rows =
        services_.favoritesChannels.queryFavoritesChannelByFavoritesId(group->rowid);
    if (rows.empty()) {
        if (live) {
            screenModel_.store(group->liveScreenNumber);
        }
        // A live group without rows gives one page of free panes; a plain one gives an empty list.
        replaceCells(newCells(live ? group->liveScreenNumber : 0));
        return;
    }
    int32_t v = 0;
    int32_t w = kDefaultScreenModel; // a plain group fills pages of the default size
    if (live) {
        int32_t largest = -1;
        for (const PLFavoritesChannelBean &row : rows) {
            largest = std::max(largest, row.cellIndex);
        }
        // The highest stored number decides the length, not the number of rows, because rows are
        // missing for free panes.
        v = largest + 1;
        w = group->liveScreenNumber;
    } else {
        v = static_cast<int32_t>(rows.size());
    }
    if (v <= 0) {
        return;
    }
    // Rounds up to whole pages. With 4 panes per page and 5 as the highest number, v is 6 and 4 *
    // (5 / 4 + 1) = 8 panes are made.
    CellList cells = newCells(w * ((v - 1) / w + 1));
    for (size_t i = 0; i < rows.size(); ++i) {
        const PLFavoritesChannelBean &row = rows[i];
        // A stored type outside the range from kClear to kFluent is read as the default, so an old
        // or damaged row still gives a playable choice.
        const int32_t type = row.liveStreamType >= PLStreamType::kClear && row.liveStreamType <= PLStreamType::kFluent
                                 ? row.liveStreamType
                                 : PLStreamType::kDefault;
        ChannelPtr channel = services_.channels.channelInfoWithDeviceId(row.deviceId, row.channelIndex);
        if (channel) {
            if (const auto preview = channel->previewInfoBean()) {
                preview->setLiveStreamType(type);
            }
        } else {
            // The device list does not know this channel. One is built from the row, so the pane
            // keeps its place, name and stream type.
            channel = std::make_shared<PLChannelInfoBean>();
            channel->setDeviceId(row.deviceId);
            auto detail = std::make_shared<PLChannelDetailInfoBean>();
            detail->setChannelIndex(row.channelIndex);
            detail->setChannelName(row.channelName);
            channel->setChannelDetailInfo(detail);
            auto preview = std::make_shared<PLPreviewInfoBean>();
            preview->setLiveStreamType(type);
            channel->setPreviewInfoBean(preview);
        }
        const int32_t number = live ? row.cellIndex : static_cast<int32_t>(i);
        const int32_t at = PLPublicUtil::sortLiveIndex(number, w);
        // A row whose number maps outside the new panes is skipped; the other rows are still
        // loaded.
        if (at < 0 || at >= static_cast<int32_t>(cells.size())) {
            continue;
        }
        const CellPtr &cell = cells[static_cast<size_t>(at)];
        cell->setChannelInfo(channel);
        cell->setCellStatus(PLLiveCellBean::kBoundCell);
        cell->setLiveIndex(number);
    }
    if (live) {
        screenModel_.store(group->liveScreenNumber);
    }
    // Streams of the panes replaced here are not withdrawn; clearCellList() shows the order for
    // that, stopping before replacing.
    replaceCells(std::move(cells));
}

int32_t PLLiveModel::reloadHistoryCellList()
{
    const auto group = services_.favorites.queryTempFavorites();
    if (!group) {
        // -1 says that no temporary group is stored; otherwise the caller gets the page size
        // stored with it.
        return -1;
    }
    resetLiveCellWithFavorites(group);
    return group->liveScreenNumber;
}

int32_t PLLiveModel::reloadHistoryCellList4AutoFavorites()
{
    const auto group = services_.favorites.queryAutoFavorites();
    if (!group) {
        return -1;
    }
    resetLiveCellWithFavorites(group);
    return group->liveScreenNumber;
}

int32_t PLLiveModel::tempFavoritesChannelNum()
{
    const auto group = services_.favorites.queryTempFavorites();
    return group ? static_cast<int32_t>(
                       services_.favoritesChannels.queryFavoritesChannelByFavoritesId(group->rowid).size())
                 : 0;
}

// True when no favourite is current any more, including when there was none. If the deletion
// fails, the group stays current.
bool PLLiveModel::cancelCurrentFavorites()
{
    const auto group = currentFavorites();
    if (!group) {
        return true;
    }
    if (!services_.favorites.deleteFavorites(*group)) {
        return false;
    }
    setCurrentFavorites(std::nullopt);
    return true;
}

void PLLiveModel::updateHistoryCellListLiveStreamType2AutoFavorites(int32_t liveStreamType, const QString &deviceId,
                                                                    Services services)
{
    services.updateAutoFavoritesLiveStreamType(liveStreamType, deviceId);
}

void PLLiveModel::clearTempFavorites(Services services)
{
    services.clearTempFavorites();
}

void PLLiveModel::clearAutoFavorites(Services services)
{
    services.clearAutoFavorites();
}

// Stream callbacks -----------------------------------------------------------------------------------------

PLLiveModel::CellPtr PLLiveModel::paneOfHandle(int32_t handle) const
{
    // Looks at the page being shown only, so a late picture for a pane that has left the page
    // finds no pane and is ignored. servedPage() is used because a stream callback must not move
    // the selection.
    for (const CellPtr &cell : servedPage()) {
        const auto preview = previewOf(cell);
        if (preview && preview->streamHandle() == handle) {
            return cell;
        }
    }
    return nullptr;
}

void PLLiveModel::onPicture(int32_t handle, const tagVOLDEXPictureData &picture)
{
    const CellPtr cell = paneOfHandle(handle);
    if (!cell) {
        return;
    }
    // Noted before the copy is tried, so a picture dropped because the pane was busy still counts
    // as received.
    cell->notePicture(SystemEnvironment::now().toMSecsSinceEpoch());
    // The count is read without the lock first: while no snapshot is wanted, a picture does not
    // touch captureLock_.
    if (cell == selectLiveCell() && captureNum_.load() > 0) {
        bool take = false;
        qint64 at = 0;
        {
            std::lock_guard<std::mutex> guard(captureLock_);
            const qint64 now = clock_();
            // Pictures of a burst are taken at least kSnapshotSpacingMs apart; those in between
            // are shown but not saved.
            if (now - lastCaptureMs_ >= kSnapshotSpacingMs) {
                int32_t n = captureNum_.load();
                // Lowers the count only while it is above 0. If another thread changes it
                // meanwhile, the exchange fails, reloads n and tries again, so a count reset to 0
                // never becomes negative.
                while (n > 0 && !captureNum_.compare_exchange_weak(n, n - 1)) {
                }
                if (n > 0) {
                    lastCaptureMs_ = now;
                    at = now;
                    take = true;
                }
            }
        }
        if (take) {
            // Called after captureLock_ is released, since writing a file is slow and timeLocal()
            // needs that lock. It uses the delivered picture and not the pane's planes, so a busy
            // pane does not cost a snapshot.
            takeSnapshot(picture, at);
        }
    }
    // Just refused pictures are counted; one dropped because the pane was busy is normal.
    if (cell->tryCopyPicture(picture) == PLLiveCellBean::CopyResult::Refused) {
        refusedPictures_.fetch_add(1);
    }
}

// Packs the picture into one I420 buffer, writes it as a JPEG and reports the result. It runs on
// the thread that delivered the picture, whose planes are read directly.
void PLLiveModel::takeSnapshot(const tagVOLDEXPictureData &picture, qint64 atMs)
{
    // Named by the instant the picture was chosen, so a burst's names are as far apart as its takes.
    const QString folder = TOBRFileUtil::documentsPath() + QStringLiteral("/") + QLatin1String(kSnapshotFolder);
    const QString path = QStringLiteral("%1/%2.jpg").arg(folder, snapshotName(atMs));
    const auto w = static_cast<size_t>(picture.ulPicWidth);
    const auto h = static_cast<size_t>(picture.ulPicHeight);
    const size_t cw = w / 2;
    const size_t ch = h / 2;
    bool written = false;
    // Checks the sizes before any multiplication or copy: each line must be at least as long as
    // the part copied from it. A picture one line high has no chroma rows, so its chroma planes
    // may be missing.
    const bool planesOk = w > 0 && h > 0 && w <= PLLiveCellBean::kMaxPictureWidth &&
                          h <= PLLiveCellBean::kMaxPictureHeight && picture.pucData[0] && picture.ulLineSize[0] >= w &&
                          (h <= 1 || (picture.pucData[1] && picture.pucData[2] && picture.ulLineSize[1] >= cw &&
                                      picture.ulLineSize[2] >= cw));
    if (!planesOk) {
        appLog().error("snapshot: a {}x{} picture without usable planes is not written", w, h);
    } else if (!QDir().mkpath(folder)) {
        appLog().error("snapshot: cannot make {}", folder.toStdString());
    } else {
        const size_t length = w * h * 3 / 2;
        std::vector<uint8_t> buffer(length);
        // Copied row by row because a delivered line can be longer than the picture; the padding
        // at its end is left out.
        for (size_t j = 0; j < h; ++j) {
            std::memcpy(buffer.data() + j * w, picture.pucData[0] + j * picture.ulLineSize[0], w);
        }
        if (h > 1) {
            for (size_t k = 0; k < ch; ++k) {
                // The U plane follows the luma and the V plane follows a quarter of the luma size
                // later. For 1920 x 1080, U begins at 2073600 and V at 2592000, and the buffer
                // ends at 3110400.
                std::memcpy(buffer.data() + w * h + k * cw, picture.pucData[1] + k * picture.ulLineSize[1], cw);
                std::memcpy(buffer.data() + w * h * 5 / 4 + k * cw, picture.pucData[2] + k * picture.ulLineSize[2], cw);
            }
        }
        written = qmvo_write_JPEG_file(path.toLocal8Bit().constData(), buffer.data(), kSnapshotQuality,
                                       static_cast<int>(w), static_cast<int>(h), buffer.size()) == 1;
        if (!written) {
            appLog().error("snapshot: {} was not written", path.toStdString());
        }
    }
    // Told about failures too, with `written` false. The observer is copied under its lock and
    // called on the main thread without it, so it may replace itself.
    SnapshotObserver observer;
    {
        std::lock_guard<std::mutex> guard(observerLock_);
        observer = snapshotObserver_;
    }
    if (observer) {
        NSObjectThreadExtendsMethod::postMainThread([observer, path, written] { observer(path, written); });
    }
}

int32_t PLLiveModel::liveVideoCallBack(int32_t handle, tagVOLDEXPictureData *picture, int64_t, int64_t)
{
    // The strong reference lasts for the whole call, so the model survives even if its owner drops
    // it meanwhile.
    const std::shared_ptr<PLLiveModel> model = servedModel();
    if (model && picture) {
        model->onPicture(handle, *picture);
    }
    return 0;
}

int32_t PLLiveModel::liveRecordingCallBack(int32_t handle, tagVOLDEXParseVideoData *frame, int64_t, int64_t)
{
    const std::shared_ptr<PLLiveModel> model = servedModel();
    if (!model || !frame) {
        return 0;
    }
    for (const CellPtr &cell : model->servedPage()) {
        const auto preview = previewOf(cell);
        if (!isBound(cell) || !preview || preview->streamHandle() != handle) {
            continue;
        }
        // Updated by each frame, recording or not, because a clip takes the pane's frame rate when
        // it is started.
        cell->setFrameRate(static_cast<int32_t>(frame->ulFrameRate));
        if (cell->isRecording()) {
            // Frame type 0 is handed on as a key frame; without one a clip is never completed.
            cell->writeMP4DataBytes(frame->pucData, frame->ulDataLen, static_cast<int32_t>(frame->ulVideoFormat),
                                    frame->ulFrameType == 0, static_cast<int64_t>(frame->ullTimeStamp));
        }
    }
    return 0;
}

int32_t PLLiveModel::liveAudioCallBack(int32_t handle, tagVOLDEXAudioData *sound, int64_t, int64_t)
{
    const std::shared_ptr<PLLiveModel> model = servedModel();
    // The cheap tests come first: without audio running, a packet is dropped before the selection
    // or a pane is looked at.
    if (!model || !sound || !sound->pucData || sound->ulDataLen == 0 || !model->isStartAudio()) {
        return 0;
    }
    // Undecoded payloads would play as noise.
    if (sound->ulWaveFormat != kPcm16) {
        return 0;
    }
    const CellPtr cell = model->selectLiveCell();
    const auto preview = previewOf(cell);
    // Just the selected pane is heard, and only with its sound switched on. The handle must match
    // as well, so sound from other streams on the page is dropped.
    if (isBound(cell) && cell->isPlayAudio() && preview && preview->streamHandle() == handle) {
        model->player().play(sound->pucData, sound->ulDataLen);
    }
    return 0;
}

int32_t PLLiveModel::liveRealDataCallBack(int32_t, uint8_t *, uint32_t length, uint32_t, int64_t, int64_t)
{
    // Every received byte once; decoded sound is not counted again.
    if (servedModel()) {
        PLNetworkTrafficDao::addTempByteSize(length);
    }
    return 0;
}
