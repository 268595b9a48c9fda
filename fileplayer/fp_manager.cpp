// The file player's port table and manager operations, and its portability layer.
#include "fp_manager.h"

#include <sched.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace {

// Keeps the table of player ports and carries out the operations on them: allocate, open, play,
// pause, seek, query, close and free. Opening a file starts a play thread for the port, and from
// then on most operations just set atomic flags or requests in the port record and return. Closing
// clears the run flag, joins the thread and only then releases file and decoders. A port has to be
// allocated before anything else, and it outlives its file, so several clips can be opened on it
// in turn.
constexpr const char *kManagerSource = "src/player_manager";
#define MGR_LOG(level, ...) Player_WriteLog((level), kManagerSource, __LINE__, __VA_ARGS__)

// Slots are read without the lock, hence atomic; tableLock covers changes to the slots and the
// cursor.
struct PortTable {
    std::mutex tableLock;
    std::atomic<FP_PORT_S *> slots[FP_PORT_COUNT] = {};
    uint32_t cursor = 0; // where the next search starts
};

// The static is built on first use, so the table also works when called during the start-up of
// other globals.
PortTable &Table()
{
    static PortTable table;
    return table;
}

// Expects a zero-filled record and sets mainly the defaults that differ from zero.
void InitRecord(FP_PORT_S *p, uint32_t ulPort)
{
    p->ulPort = ulPort;
    p->lKeyWait = 1;
    p->lFrameInterval = FP_FRAME_INTERVAL_DEFAULT_MS;
    p->stVideo.llStreamKind = FP_CODE_KIND_EMPTY;
    p->stAudio.llStreamKind = FP_CODE_KIND_EMPTY;
    p->lPictureFlag.store(1);
    // Minus 1 means no seek is pending; 0 cannot serve for that, as it is a valid request for the
    // start.
    p->lSeek.store(-1);
    p->lReplaySeek = -1;
    p->fSpeed = 1.0f;
    p->stFile.ulDuration.store(0);
    TACP_SDK_mutex_init(&p->stPictureLock);
}

// Ends the play thread and closes the file (the port lock is held by the caller).
void CloseFile(FP_PORT_S *p)
{
    if (p->lPlaying.load()) {
        if (p->lFileOpen.load())
            p->lFrameControl.store(0);
        p->lPlaying.store(0);
        p->pWindow = nullptr;
    }
    // Must come before the join, which waits until the thread has returned.
    p->lRunning.store(0);
    p->lFrameControl.store(0);
    if (p->lHasThread) {
        TACP_SDK_thr_join(p->thread);
        p->lHasThread = 0;
    }
    // Safe only after the join, because the play thread was given this record and its file.
    File_DestroyFileParser(&p->stFile);
    // The video decoder is released under the picture lock, so that a holder of the lock does not
    // lose it midway.
    TACP_SDK_mutex_lock(&p->stPictureLock);
    CODE_DestroyCode(&p->stVideo);
    TACP_SDK_mutex_unlock(&p->stPictureLock);
    CODE_DestroyCode(&p->stAudio);
    // The last output refers to a block of the decoder just released, so it is blanked as well.
    p->stOut = XXCODE_OUT_S{};
    p->lFileOpen.store(0);
}

} // namespace

// ---- manager operations -----------------------------------------------------------------------

FP_PORT_S *Player_GetPort(uint32_t ulPort)
{
    // Null covers both a number out of range and a free slot. The pointer is not counted, so the
    // port must not be freed while a caller still uses it.
    if (ulPort >= FP_PORT_COUNT)
        return nullptr;
    return Table().slots[ulPort].load();
}

// Searches from the slot after the last one handed out: once port 0 is given, the search starts at
// 1 even if 0 has been freed since, so a number is not reused at once.
uint32_t Player_AllocPort(uint32_t *pulPort)
{
    if (pulPort == nullptr)
        return FP_ERR_PARAM;
    PortTable &t = Table();
    std::unique_lock<std::mutex> lock(t.tableLock);
    for (uint32_t i = 0; i < FP_PORT_COUNT; ++i) {
        uint32_t p = (t.cursor + i) % FP_PORT_COUNT;
        if (t.slots[p].load() != nullptr)
            continue;
        auto *rec = new (std::nothrow) FP_PORT_S{};
        if (rec == nullptr) {
            // Unlocked before logging, since the log callback is foreign code and would deadlock
            // if it allocated a port itself.
            lock.unlock();
            MGR_LOG(FP_LOG_ERROR, "malloc (size:%d) failed", static_cast<int>(sizeof(FP_PORT_S)));
            return FP_ERR_NOMEM;
        }
        InitRecord(rec, p);
        // Stored only after InitRecord, so a lookup without the lock finds either null or a
        // finished record.
        t.slots[p].store(rec);
        t.cursor = (p + 1) % FP_PORT_COUNT;
        lock.unlock();
        *pulPort = p;
        MGR_LOG(FP_LOG_INFO, "Port %03u Player_AllocPort succes", p);
        return FP_OK;
    }
    return FP_ERR_PORT;
}

// A clip still open on the port is closed first. All playback state is set before the thread is
// created, because the thread receives this record; lFrameControl stays 0 until Player_StartPlay
// releases it.
uint32_t Player_OpenMediaFile(uint32_t ulPort, const char *pcPath)
{
    FP_PORT_S *p = Player_GetPort(ulPort);
    if (p == nullptr) {
        MGR_LOG(FP_LOG_ERROR, "Get port[%u] fail", ulPort);
        return FP_ERR_PORT;
    }
    if (p->lFileOpen.load() || p->lHasThread)
        CloseFile(p);
    uint32_t ret = File_CreateFileParser(pcPath, &p->stFile);
    if (ret != FP_OK) {
        MGR_LOG(FP_LOG_ERROR, "Port[%03u] Player_OpenMediaFile fail, File_CreateFileParser fail, error(%u)", ulPort,
                ret);
        return ret;
    }
    p->lKeyWait = 1;
    p->lFrameRate = 0;
    p->lFrameInterval = FP_FRAME_INTERVAL_DEFAULT_MS;
    p->ullPrevTimeStamp = 0;
    p->lSeek.store(-1);
    p->lReplaySeek = -1;
    p->lShowNext = 0;
    p->lSkipPicture = 0;
    p->lRunning.store(1);
    p->lFrameControl.store(0);
    if (TACP_SDK_thr_create(__FilePayThreadEntry, p, 0, 0, 0, &p->thread) != 0) {
        MGR_LOG(FP_LOG_ERROR, "Port[%03u] TACP_SDK_thr_create FileRecv failed", ulPort);
        p->lRunning.store(0);
        File_DestroyFileParser(&p->stFile);
        return FP_ERR_CREATE_THREAD;
    }
    p->lHasThread = 1;
    p->lFileOpen.store(1);
    MGR_LOG(FP_LOG_INFO, "Port[%03u] Player_OpenMediaFile success", ulPort);
    return FP_OK;
}

uint32_t Player_SetDecodeVideoMediaDataCB(uint32_t ulPort, VXP_DECODE_VIDEO_CB pfnCB, int32_t lFlag, void *pUser)
{
    FP_PORT_S *p = Player_GetPort(ulPort);
    if (p == nullptr)
        return FP_ERR_PORT;
    // User pointer and flag go in before the function, so on a first registration whoever sees the
    // callback also finds its data.
    p->pPictureUser.store(pUser);
    p->lPictureFlag.store(lFlag);
    p->pfnPicture.store(pfnCB);
    return FP_OK;
}

// Also resumes after a pause. While already playing it keeps the first window, ignores the new one
// and still returns success.
uint32_t Player_StartPlay(uint32_t ulPort, void *pWindow)
{
    FP_PORT_S *p = Player_GetPort(ulPort);
    if (p == nullptr)
        return FP_ERR_PORT;
    if (p->lFileOpen.load())
        p->lFrameControl.store(1);
    if (p->lPlaying.load()) {
        MGR_LOG(FP_LOG_WARN, "Player_StartPlay fail, Playing now");
        return FP_OK;
    }
    p->pWindow = pWindow;
    p->lPlaying.store(1);
    return FP_OK;
}

uint32_t Player_PausePlay(uint32_t ulPort, int32_t lPause)
{
    FP_PORT_S *p = Player_GetPort(ulPort);
    if (p == nullptr)
        return FP_ERR_PORT;
    if (!p->lFileOpen.load())
        return FP_ERR_NOT_POSSIBLE;
    // Only the value 1 pauses; every other value resumes.
    p->lFrameControl.store(lPause == 1 ? 0 : 1);
    return FP_OK;
}

// Halts without closing: the thread and the file stay, and nothing is rewound.
uint32_t Player_StopPlay(uint32_t ulPort, void * /*pWindow*/)
{
    FP_PORT_S *p = Player_GetPort(ulPort);
    if (p == nullptr)
        return FP_ERR_PORT;
    if (p->lFileOpen.load())
        p->lFrameControl.store(0);
    p->lPlaying.store(0);
    p->pWindow = nullptr;
    MGR_LOG(FP_LOG_INFO, "Port [%03u] Player_StopPlay succes", ulPort);
    return FP_OK;
}

// Only leaves a request in lSeek, so success does not say that the seek has worked. A newer
// request replaces one not yet taken.
uint32_t Player_SetPlayedTime(uint32_t ulPort, int32_t lSeconds)
{
    FP_PORT_S *p = Player_GetPort(ulPort);
    if (p == nullptr)
        return FP_ERR_PORT;
    if (!p->lFileOpen.load()) {
        MGR_LOG(FP_LOG_ERROR, "Port [%03u] Player_SetPlayedTime fail, is not file port fail, error(0x%x)", ulPort,
                static_cast<unsigned>(FP_ERR_NOT_POSSIBLE));
        return FP_ERR_NOT_POSSIBLE;
    }
    // A negative second means no request to the play thread: it is taken as the start.
    std::lock_guard<std::mutex> control(p->stControlLock);
    p->lSeek.store(std::max(lSeconds, 0));
    return FP_OK;
}

uint32_t Player_GetFileTime(uint32_t ulPort, int32_t *plSeconds)
{
    FP_PORT_S *p = Player_GetPort(ulPort);
    if (p == nullptr)
        return FP_ERR_PORT;
    if (!p->lFileOpen.load()) {
        MGR_LOG(FP_LOG_ERROR, "Port [%03u] Player_GetFileTime fail, is not file port fail, error(0x%x)", ulPort,
                static_cast<unsigned>(FP_ERR_NOT_POSSIBLE));
        return FP_ERR_NOT_POSSIBLE;
    }
    uint32_t seconds = 0;
    uint32_t ret = File_GetFileTime(&p->stFile, &seconds);
    *plSeconds = static_cast<int32_t>(std::min<uint32_t>(seconds, INT32_MAX));
    return ret;
}

// Without an open file this reports second 0 and success, whereas Player_GetFileTime returns an
// error.
uint32_t Player_CurPlayTime(uint32_t ulPort, int32_t *plSeconds)
{
    FP_PORT_S *p = Player_GetPort(ulPort);
    if (p == nullptr)
        return FP_ERR_PORT;
    if (!p->lFileOpen.load()) {
        *plSeconds = 0;
        return FP_OK;
    }
    uint32_t ret = File_GetPlayTime(&p->stFile, plSeconds);
    if (ret != FP_OK) {
        MGR_LOG(FP_LOG_ERROR, "Port [%03u] Player_CurPlayTime fail, File_GetPlayTime fail, error(0x%x)", ulPort, ret);
    }
    return ret;
}

// An unknown port counts as closed already. The port itself stays allocated.
uint32_t Player_CloseMediaFile(uint32_t ulPort)
{
    FP_PORT_S *p = Player_GetPort(ulPort);
    if (p == nullptr)
        return FP_OK;
    CloseFile(p);
    MGR_LOG(FP_LOG_INFO, "Port [%03u] Player_CloseMediaFile succes", ulPort);
    return FP_OK;
}

// The slot is emptied before the record is deleted, so later lookups get null instead of a dead
// pointer. Callers that fetched the pointer earlier must be done with it.
void Player_FreePort(uint32_t ulPort)
{
    FP_PORT_S *p = Player_GetPort(ulPort);
    if (p == nullptr)
        return;
    if (p->lFileOpen.load() || p->lHasThread)
        CloseFile(p);
    CODE_DestroyCode(&p->stVideo);
    CODE_DestroyCode(&p->stAudio);
    TACP_SDK_mutex_destroy(&p->stPictureLock);
    {
        std::lock_guard<std::mutex> lock(Table().tableLock);
        Table().slots[ulPort].store(nullptr);
    }
    delete p;
    MGR_LOG(FP_LOG_INFO, "Port %03u Player_FreePort succes", ulPort);
}
