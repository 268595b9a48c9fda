// The SDK context: start-up, last error, log sinks, callbacks, handle counters, player callbacks.
#include "sdk_ctx.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk_alloc.h"
#include "sdk_driver.h"
#include "sdk_keepalive.h"
#include "sdk_live_list.h"
#include "sdk_talk_list.h"
#include "sdk_user.h"
#include "sdk_vod_find.h"
#include "sdk_vod_list.h"

namespace {

// Holds the one context the SDK works through, from its building in SDK_Start to its teardown. A
// start-up creates the record, publishes it here, then adds player, lists, pool, drivers and
// keep-alive thread in turn; a failure at any of these goes through FailInit, which stops threads,
// unpublishes and frees. Logging, last error, handle draws and callbacks load this pointer on each
// call and do nothing, or answer 0 or a stored code, while it is null. The release store pairs
// with the acquire load in SDK_GetCtx, so a reader that sees the pointer also sees what was
// written before it was published.
std::atomic<SDK_CTX_S *> g_pstCtx{nullptr};

// The global lock: serialises VOLDEX_Init against itself and against the keep-alive passes.
SDK_LOCK_S g_stGlobalLock{};
std::once_flag g_globalLockOnce;

// What VOLDEX_GetLastError answers while there is no context: 13, or the reason the latest
// start-up failed (a failed start-up leaves no context behind).
std::atomic<uint32_t> g_ulNoCtxError{VOLDEX_ERR_NOT_INIT};

// Must run before the first use of the global lock. Threads arriving together wait in call_once
// until one of them has finished the initialisation, so none can take a half-made lock.
void EnsureGlobalLock()
{
    std::call_once(g_globalLockOnce, [] { SDK_LockInit(&g_stGlobalLock); });
}

// The cast from list node to Record needs the node to be the first member of the record. A head
// whose pstNext is null belongs to a zeroed context that failed before SDK_CtxInit reached its
// lists, and there is nothing to walk.
template <typename Record>
void FreeListRecords(SDK_LIST_S *head, void (*release)(Record *))
{
    if (head->pstNext == nullptr) {
        return; // the list was never set up
    }
    while (!SDK_ListEmpty(head)) {
        auto *record = reinterpret_cast<Record *>(head->pstNext);
        // Unlinked before release, because release frees the memory the node lies in and the loop
        // reads the head again afterwards.
        SDK_ListUnlink(head->pstNext);
        release(record);
    }
}


// The context's own copy of the player: the one it started.
void FreePort(uint32_t ulPort)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    const SDK_PLAYER_S &player = ctx != nullptr ? ctx->stPlayer : SDK_Player();
    if (player.pfnFreePort != nullptr) {
        player.pfnFreePort(ulPort);
    }
}

void ReleaseLive(SDK_LIVE_CB_S *live)
{
    FreePort(live->ulPlayerPort);
    SDK_DeleteRecord(live);
}

void ReleaseVod(SDK_VOD_CB_S *vod)
{
    FreePort(vod->ulPlayerPort);
    SDK_DeleteRecord(vod);
}

void ReleaseTalk(SDK_TALK_CB_S *talk)
{
    SDK_DeleteRecord(talk);
}

// The search's contents go first; they can no longer be reached once the record itself is deleted.
void ReleaseFind(SDK_VOD_FIND_S *find)
{
    SDK_ClearVodFind(find);
    SDK_DeleteRecord(find);
}

// Stops the threads the context started, in the reverse order of start-up. Called without the
// global lock: the keep-alive passes and the receive threads take it themselves.
void StopCtxThreads(SDK_CTX_S *ctx)
{
    if (ctx->bKeepAliveStarted) {
        // The keep-alive thread was started last, so it ends first, while the drivers and the pool
        // still exist.
        SDK_StopKeepAlive();
        ctx->bKeepAliveStarted = false;
    }
    // The test-then-decrement form counts an unsigned index down without wrapping below zero: with
    // a count of 2 it visits 1, then 0. Slots of drivers that never started are null and are
    // skipped.
    for (uint32_t i = SDK_DRIVER_COUNT; i-- > 0;) {
        const SDK_DRIVER_S *driver = ctx->apstStarted[i];
        ctx->apstStarted[i] = nullptr;
        if (driver != nullptr && driver->pfnStop != nullptr) {
            driver->pfnStop();
        }
    }
    SDK_ThreadPoolDestroy(ctx->pstThreadPool);
    ctx->pstThreadPool = nullptr;
}

// Frees what is left of a context whose threads have ended. Called with the global lock held,
// once the context is no longer published.
void FreeCtx(SDK_CTX_S *ctx)
{
    // Live, playback, talk and search records go before the user records, and all of them before
    // the player's clean-up below, since releasing a live or playback record still gives a port
    // back to the player.
    FreeListRecords<SDK_LIVE_CB_S>(&ctx->stLiveList, ReleaseLive);
    FreeListRecords<SDK_VOD_CB_S>(&ctx->stVodList, ReleaseVod);
    FreeListRecords<SDK_TALK_CB_S>(&ctx->stTalkList, ReleaseTalk);
    FreeListRecords<SDK_VOD_FIND_S>(&ctx->stFindList, ReleaseFind);
    FreeListRecords<SDK_USER_CB_S>(&ctx->stUserList, SDK_DeleteUserRecord);
    for (SDK_LOCK_S *lock : {&ctx->stUserLock, &ctx->stLiveLock, &ctx->stFindLock, &ctx->stTalkLock, &ctx->stVodLock}) {
        SDK_LockDestroy(lock);
    }
    // bPlayerReady is set only after pfnInit succeeded, so a player that refused to start is not
    // cleaned up.
    if (ctx->bPlayerReady && ctx->stPlayer.pfnCleanup != nullptr) {
        ctx->stPlayer.pfnCleanup();
    }
    SDK_DeleteRecord(ctx);
}

// Undoes a failed start-up: nothing half built stays behind, and ulErr is what
// VOLDEX_GetLastError answers until the next start-up.
int32_t FailInit(SDK_CTX_S *ctx, uint32_t ulErr, bool globalLockHeld)
{
    StopCtxThreads(ctx);
    if (!globalLockHeld) {
        SDK_WriteLock(&g_stGlobalLock);
    }
    g_pstCtx.store(nullptr, std::memory_order_release);
    FreeCtx(ctx);
    g_ulNoCtxError.store(ulErr);
    SDK_Unlock(&g_stGlobalLock);
    return 0;
}

} // namespace

SDK_CTX_S *SDK_GetCtx(void)
{
    return g_pstCtx.load(std::memory_order_acquire);
}

// Missing arguments are checked first, so they give 5 even before start-up. On success *pulErr is
// left untouched; the caller must test the returned pointer, not the code.
SDK_CTX_S *SDK_ListCtx(bool bArgsGiven, uint32_t *pulErr)
{
    if (!bArgsGiven) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        *pulErr = VOLDEX_ERR_INVALID_PARAM;
        return nullptr;
    }
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        *pulErr = VOLDEX_ERR_NOT_INIT;
    }
    return ctx;
}

void SDK_GlobalLock(void)
{
    EnsureGlobalLock();
    SDK_WriteLock(&g_stGlobalLock);
}

void SDK_GlobalUnlock(void)
{
    SDK_Unlock(&g_stGlobalLock);
}

// Without a context the code is dropped; the answer kept for that state changes only through
// start-up and reset.
void SDK_SetLastError(uint32_t ulErr)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx != nullptr) {
        ctx->ulLastError.store(ulErr);
    }
}

uint32_t SDK_LevelOfCode(uint32_t ulErrCode)
{
    return ulErrCode == 0 ? SDK_LOG_LEVEL_DEBUG : SDK_LOG_LEVEL_INFO;
}

// Uses up args, so a caller can pass them on only once and still has to call va_end itself. A
// context that is published but has no sinks yet, as during the player's start, drops the line.
void SDK_VLogToSink(SDK_LOG_SINK_FN SDK_CTX_S::*pSink, uint32_t ulLevel, uint32_t ulErrCode, const char *pcFile,
                    uint32_t ulLine, const char *pcFormat, va_list args)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || ctx->*pSink == nullptr || pcFormat == nullptr) {
        return;
    }
    // One byte more than the limit leaves room for the terminator: vsnprintf writes at most 511
    // characters and ends the text itself.
    char text[SDK_LOG_TEXT_MAX + 1];
    std::vsnprintf(text, sizeof text, pcFormat, args);
    (ctx->*pSink)(ulLevel, ulErrCode, pcFile != nullptr ? pcFile : "", ulLine, text);
}

void SDK_Log(uint32_t ulErrCode, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
{
    va_list args;
    va_start(args, pcFormat);
    SDK_VLogToSink(&SDK_CTX_S::pfnLog, SDK_LevelOfCode(ulErrCode), ulErrCode, pcFile, ulLine, pcFormat, args);
    va_end(args);
}

uint32_t SDK_Report(uint32_t ulCode, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
{
    if (ulCode == 0) {
        return 0;
    }
    va_list args;
    va_start(args, pcFormat);
    SDK_VLogToSink(&SDK_CTX_S::pfnLog, SDK_LevelOfCode(ulCode), ulCode, pcFile, ulLine, pcFormat, args);
    va_end(args);
    // Stored after the sink has run, so this code stands even if the sink changed the last error.
    SDK_SetLastError(ulCode);
    return ulCode;
}

void SDK_PrintLog(uint32_t ulLevel, uint32_t ulErrCode, const char *pcFile, uint32_t ulLine, const char *pcText)
{
    if (SDK_LogOutput(ulLevel, ulErrCode, pcFile, ulLine, pcText)) {
        return;
    }
    std::fprintf(stdout, "VoldexNetSDK:ulRet:%d %s %d %s \n", static_cast<int>(ulErrCode), SDK_SourceName(pcFile),
                 static_cast<int>(ulLine), pcText != nullptr ? pcText : "");
}

uint32_t SDK_CtxInit(SDK_CTX_S *pstCtx)
{
    for (SDK_LOCK_S *lock :
         {&pstCtx->stUserLock, &pstCtx->stLiveLock, &pstCtx->stFindLock, &pstCtx->stTalkLock, &pstCtx->stVodLock}) {
        if (SDK_LockInit(lock) != 0) {
            return VOLDEX_ERR_LOCK_INIT;
        }
    }
    // The lists follow the locks: when a lock fails, the heads are still zero and the clean-up
    // passes over them.
    SDK_ListInit(&pstCtx->stUserList);
    SDK_ListInit(&pstCtx->stLiveList);
    SDK_ListInit(&pstCtx->stTalkList);
    SDK_ListInit(&pstCtx->stVodList);
    SDK_ListInit(&pstCtx->stFindList);
    // Each counter starts at its base, which is itself never handed out; the first user ID is
    // therefore 100000001.
    pstCtx->ulUserIDCounter.store(SDK_USER_ID_BASE);
    pstCtx->ulLiveHandleCounter.store(SDK_LIVE_HANDLE_BASE);
    pstCtx->ulTalkHandleCounter.store(SDK_TALK_HANDLE_BASE);
    pstCtx->ulVodHandleCounter.store(SDK_VOD_HANDLE_BASE);
    pstCtx->ulFindHandleCounter.store(SDK_FIND_HANDLE_BASE);
    pstCtx->ulVmpConnectTimeoutMs = SDK_VMP_CONNECT_TIMEOUT_MS;
    pstCtx->pfnLog = SDK_PrintLog;
    pstCtx->pfnLog2 = SDK_PrintLog;
    pstCtx->pfnLog3 = SDK_PrintLog;
    pstCtx->ulLivePortCursor = SDK_LIVE_PORT_FIRST;
    pstCtx->ulVodPortCursor = SDK_VOD_PORT_FIRST;
    if (SDK_ThreadPoolCreate(&pstCtx->pstThreadPool, SDK_THREAD_POOL_WORKERS) != 0) {
        // Cleared so that the clean-up does not destroy a pool that was never completed.
        pstCtx->pstThreadPool = nullptr;
        return VOLDEX_ERR_THREAD;
    }
    return 0;
}

uint32_t SDK_DrawHandle(std::atomic<uint32_t> &counter, uint32_t ulBase)
{
    uint32_t current = counter.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        // With base 100000000, a counter at 100000000 gives 100000001, and one at 200000000 starts
        // again at 100000001. The highest user ID, 200000000, equals the live base, but live
        // handles begin at 200000001, so the ranges do not overlap.
        next = (current >= ulBase + SDK_HANDLE_RANGE || current < ulBase) ? ulBase + 1 : current + 1;
    } while (!counter.compare_exchange_weak(current, next, std::memory_order_relaxed));
    return next;
}

void SDK_ReturnHandle(std::atomic<uint32_t> &counter, uint32_t ulBase, uint32_t ulHandle)
{
    // Refuses numbers outside this counter's range, including the 0 a draw answers without a
    // context.
    if (ulHandle <= ulBase || ulHandle > ulBase + SDK_HANDLE_RANGE) {
        return;
    }
    uint32_t expected = ulHandle;
    // If 200000005 was the latest draw, the counter goes back to 200000004 and the next draw gives
    // 200000005 again; had 200000006 been drawn meanwhile, the comparison fails and nothing
    // changes. The strong form is needed because there is no retry loop to absorb a spurious
    // failure.
    counter.compare_exchange_strong(expected, ulHandle - 1, std::memory_order_relaxed);
}

// 0 means no context; it cannot be mistaken for an ID, as the smallest one drawn is base + 1.
uint32_t SDK_DrawUserID(void)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    return ctx != nullptr ? SDK_DrawHandle(ctx->ulUserIDCounter, SDK_USER_ID_BASE) : 0;
}

uint32_t SDK_DrawLiveHandle(void)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    return ctx != nullptr ? SDK_DrawHandle(ctx->ulLiveHandleCounter, SDK_LIVE_HANDLE_BASE) : 0;
}

void SDK_ReturnLiveHandle(uint32_t ulHandle)
{
    if (SDK_CTX_S *ctx = SDK_GetCtx(); ctx != nullptr) {
        SDK_ReturnHandle(ctx->ulLiveHandleCounter, SDK_LIVE_HANDLE_BASE, ulHandle);
    }
}

uint32_t SDK_DrawVodHandle(void)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    return ctx != nullptr ? SDK_DrawHandle(ctx->ulVodHandleCounter, SDK_VOD_HANDLE_BASE) : 0;
}

uint32_t SDK_DrawFindHandle(void)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    return ctx != nullptr ? SDK_DrawHandle(ctx->ulFindHandleCounter, SDK_FIND_HANDLE_BASE) : 0;
}

void SDK_RaiseException(uint32_t ulType, int32_t lUserID, int32_t lValue)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return;
    }
    VOLDEX_EXCEPTION_CB callback;
    void *userData;
    {
        // Callback and user data are copied under one lock so that they belong together. The lock
        // ends before the call, which lets the callback use functions that take the same mutex.
        std::lock_guard<std::mutex> lock(ctx->stCallbackMutex);
        callback = ctx->pfnExceptionCB;
        userData = ctx->pExceptionUserData;
    }
    if (callback != nullptr) {
        callback(ulType, lUserID, lValue, userData);
    }
}

void SDK_RaiseAlarm(int32_t lUserID, uint32_t ulChannel, void *pAlarmInfo, uint32_t ulInfoLen)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return;
    }
    VOLDEX_ALARM_MESS_CB callback;
    {
        std::lock_guard<std::mutex> lock(ctx->stCallbackMutex);
        callback = ctx->pfnAlarmCB;
    }
    if (callback != nullptr) {
        callback(lUserID, ulChannel, pAlarmInfo, ulInfoLen);
    }
}

// The player knows only its port, so the live list is searched first, then the playback list, to
// find the user and handle to report. The application can tell the two apart by the handle's
// range: above 200000000 up to 300000000 is live, above that playback. A port in neither list is
// ignored.
void SDK_PlayerExceptionCB(uint32_t ulPort, uint32_t ulCode, void *pReserved)
{
    (void)ulCode;
    (void)pReserved;
    SDK_LIVE_CB_S *live = nullptr;
    if (SDK_FindLiveCBByPort(ulPort, &live) == 0) {
        SDK_RaiseException(VOLDEX_EXCEPTION_PLAYER, static_cast<int32_t>(live->ulUserID),
                           static_cast<int32_t>(live->ulLiveHandle.load()));
        return;
    }
    SDK_VOD_CB_S *vod = nullptr;
    if (SDK_FindVodCBByPort(ulPort, &vod) == 0) {
        SDK_RaiseException(VOLDEX_EXCEPTION_PLAYER, static_cast<int32_t>(vod->ulUserID),
                           static_cast<int32_t>(vod->ulVodHandle.load()));
    }
}

void SDK_PlayerLogToFile(uint32_t ulLevel, uint32_t ulErrCode, uint32_t ulReserved, const char *pcFile, uint32_t ulLine,
                         const char *pcText)
{
    (void)ulReserved;
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return;
    }
    if (ctx->pstLogFile == nullptr) {
        // No log file (the SDK opens none): the line goes to the installed log output, if any.
        SDK_LogOutput(ulLevel, ulErrCode, pcFile, ulLine, pcText);
        return;
    }
    // Levels 0 and 1 are kept out of the file only; the log output above receives every level.
    if (ulLevel <= 1) {
        return;
    }
    char line[SDK_LOG_TEXT_MAX + 1];
    std::snprintf(line, sizeof line, "Errcode:%u. file[%s]:%u, %s\n", ulErrCode, pcFile != nullptr ? pcFile : "",
                  ulLine, pcText != nullptr ? pcText : "");
    std::fputs(line, ctx->pstLogFile);
}

void SDK_CtxResetForTest(void)
{
    EnsureGlobalLock();
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx != nullptr) {
        // Done before the global lock is taken: the threads being stopped take that lock
        // themselves, and waiting for them while holding it could block for good.
        StopCtxThreads(ctx);
    }
    SDK_WriteLock(&g_stGlobalLock);
    g_pstCtx.store(nullptr, std::memory_order_release);
    if (ctx != nullptr) {
        FreeCtx(ctx);
    }
    g_ulNoCtxError.store(VOLDEX_ERR_NOT_INIT);
    SDK_Unlock(&g_stGlobalLock);
}

int32_t SDK_Start(void)
{
    EnsureGlobalLock();
    SDK_WriteLock(&g_stGlobalLock);
    if (SDK_CTX_S *existing = SDK_GetCtx(); existing != nullptr) {
        existing->ulLastError.store(VOLDEX_ERR_ALREADY_INIT);
        SDK_Unlock(&g_stGlobalLock);
        return 0;
    }
    auto *ctx = SDK_NewRecord<SDK_CTX_S>();
    if (ctx == nullptr) {
        g_ulNoCtxError.store(VOLDEX_ERR_NOT_INIT);
        SDK_Unlock(&g_stGlobalLock);
        return 0;
    }
    ctx->stPlayer = SDK_Player();
    const SDK_PLAYER_S &player = ctx->stPlayer;
    // Published before it is complete, because the steps below reach the context through
    // SDK_GetCtx, for instance when they log or report an error.
    g_pstCtx.store(ctx, std::memory_order_release);

    // The stream player.
    if (player.pfnInit == nullptr || player.pfnInit() != 0) {
        return FailInit(ctx, VOLDEX_ERR_PLAYER_INIT, true);
    }
    ctx->bPlayerReady = true;
    if (player.pfnSetExceptionCB != nullptr) {
        player.pfnSetExceptionCB(SDK_PlayerExceptionCB);
    }
    ctx->pstLogFile = nullptr;
    if (player.pfnSetWriteLogCB != nullptr && player.pfnSetWriteLogCB(SDK_PlayerLogToFile) != 0) {
        return FailInit(ctx, VOLDEX_ERR_PLAYER_LOG_CB, true);
    }

    // Lists, counters, sinks and the task pool.
    if (const uint32_t rc = SDK_CtxInit(ctx); rc != 0) {
        return FailInit(ctx, rc, true);
    }
    // Released before the drivers start, since their receive threads and the keep-alive passes
    // take this lock; from here on FailInit must be told that it is not held.
    SDK_Unlock(&g_stGlobalLock);

    // The protocols' threads and services: the recorder's receive threads, the camera side.
    for (uint32_t i = 0; i < SDK_DRIVER_COUNT; ++i) {
        const SDK_DRIVER_S *driver = SDK_GetDriver(i);
        if (driver == nullptr) {
            continue;
        }
        if (driver->pfnStart != nullptr) {
            if (const uint32_t rc = driver->pfnStart(); rc != 0) {
                // Logged before FailInit, which removes the context and its sinks.
                SDK_LOG(rc, "%s start-up failed", driver->pcName);
                return FailInit(ctx, rc, false);
            }
        }
        // Recorded only after a successful start, so FailInit does not call pfnStop on the driver
        // that failed. A driver without pfnStart is recorded too, and its pfnStop still runs at
        // clean-up.
        ctx->apstStarted[i] = driver;
    }

    // The keep-alive thread.
    if (const uint32_t rc = SDK_StartKeepAlive(); rc != 0) {
        return FailInit(ctx, rc, false);
    }
    ctx->bKeepAliveStarted = true;
    return 1;
}

uint32_t SDK_GetLastError(void)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    return ctx != nullptr ? ctx->ulLastError.load() : g_ulNoCtxError.load();
}
