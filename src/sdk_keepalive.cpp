// The keep-alive of logged-in users (see sdk_keepalive.h).
#include "sdk_keepalive.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <mutex>

#include "sdk_clock.h"
#include "sdk_ctx.h"
#include "sdk_driver.h"
#include "sdk_ports.h"
#include "sdk_user.h"
#include "sdk_user_life.h"

namespace {

std::mutex g_timingMutex;
SDK_KEEPALIVE_TIMINGS_S g_timings = SDK_KEEPALIVE_DEFAULT_TIMINGS;

// The thread and its stop request. Never destroyed: the thread may still wait on it while the
// process exits (the SDK is not torn down before exit).
struct KeepAliveThread {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool running = false;
    pthread_t thread{};
};
KeepAliveThread &g_thread = *new KeepAliveThread;

std::atomic<uint32_t> g_checksInFlight{0};
std::atomic<uint32_t> g_passes{0};
std::atomic<bool> g_waiting{false};

// The keep-alive log sink of the context.
void LogKeepAlive(uint32_t ulCode, uint32_t ulLine, const char *pcFormat, ...) __attribute__((format(printf, 3, 4)));
void LogKeepAlive(uint32_t ulCode, uint32_t ulLine, const char *pcFormat, ...)
{
    va_list args;
    va_start(args, pcFormat);
    SDK_VLogToSink(&SDK_CTX_S::pfnLog3, SDK_LevelOfCode(ulCode), ulCode, __FILE_NAME__, ulLine, pcFormat, args);
    va_end(args);
}

void *CheckTask(void *pUserID)
{
    SDK_KeepAliveCheck(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pUserID)));
    g_checksInFlight.fetch_sub(1);
    return nullptr;
}

// What a lost user gets: the driver's loss action, then exception 0x8000 when the user was
// still there to lose.
void LoseUser(uint32_t ulUserID, uint32_t ulLossAction)
{
    const auto id = static_cast<int32_t>(ulUserID);
    bool lost = false;
    if (ulLossAction == SDK_LOSS_LOG_OUT) {
        SDK_USER_CB_S *user = nullptr;
        if (SDK_HoldUser(id, &user) == 0) {
            SDK_LogoutUser(user);
            SDK_ReleaseUser(user);
            lost = true;
        }
    } else {
        lost = SDK_CleanUser(id) == 1;
    }
    if (lost) {
        SDK_RaiseException(VOLDEX_EXCEPTION_KEEPALIVE, id, 0);
    }
}

// The loss of a user whose session the device no longer knows (SDK_ReportSessionGone): a task of
// the pool, its argument the user's ID.
void *LoseGoneSession(void *pUserID)
{
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pUserID));
    SDK_USER_CB_S *user = nullptr;
    if (SDK_HoldUser(static_cast<int32_t>(id), &user) != 0) {
        return nullptr; // logged out or lost meanwhile
    }
    const SDK_DRIVER_S *driver = SDK_DriverOf(user);
    const uint32_t lossAction = driver != nullptr ? driver->ulLossAction : SDK_LOSS_CLEAN_LOCALLY;
    SDK_ReleaseUser(user);
    LoseUser(id, lossAction);
    return nullptr;
}

// One pass of the thread: a check per logged-in user whose previous check has started.
void QueueChecks()
{
    SDK_GlobalLock();
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || ctx->pstThreadPool == nullptr ||
        __atomic_load_n(&ctx->pstThreadPool->ulStop, __ATOMIC_ACQUIRE) != 0) {
        SDK_GlobalUnlock();
        return;
    }
    SDK_ReadLock(&ctx->stUserLock);
    for (SDK_LIST_S *it = ctx->stUserList.pstNext; it != &ctx->stUserList; it = it->pstNext) {
        auto *user = reinterpret_cast<SDK_USER_CB_S *>(it);
        if (user->ulUserID == 0 || user->ulCheckQueued.exchange(1) != 0) {
            continue; // a login still running, or a check of this user still waits for a worker
        }
        void *arg = reinterpret_cast<void *>(static_cast<uintptr_t>(user->ulUserID));
        g_checksInFlight.fetch_add(1);
        if (SDK_ThreadPoolAddTask(ctx->pstThreadPool, CheckTask, arg) != 0) {
            g_checksInFlight.fetch_sub(1);
            user->ulCheckQueued.store(0);
        }
    }
    SDK_Unlock(&ctx->stUserLock);
    SDK_GlobalUnlock();
}

void *VOLDEX_KeepAlive(void *)
{
    std::unique_lock<std::mutex> lock(g_thread.mutex);
    while (!g_thread.stop) {
        // One period first: the users of the process are logged in after start-up.
        SDK_KEEPALIVE_TIMINGS_S timings;
        SDK_GetKeepAliveTimings(&timings);
        SdkClock &clock = SDK_Clock();
        const int64_t deadline = clock.NowUs() + static_cast<int64_t>(timings.ulPeriodMs) * 1000;
        g_waiting.store(true);
        const bool stop = clock.WaitUntilUs(lock, g_thread.wake, deadline, [] { return g_thread.stop; });
        g_waiting.store(false);
        if (stop) {
            break;
        }
        lock.unlock();
        QueueChecks();
        g_passes.fetch_add(1);
        lock.lock();
    }
    return nullptr;
}

} // namespace

void SDK_GetKeepAliveTimings(SDK_KEEPALIVE_TIMINGS_S *pstOut)
{
    if (pstOut != nullptr) {
        std::lock_guard<std::mutex> lock(g_timingMutex);
        *pstOut = g_timings;
    }
}

void SDK_SetKeepAliveTimings(const SDK_KEEPALIVE_TIMINGS_S *pstIn)
{
    std::lock_guard<std::mutex> lock(g_timingMutex);
    g_timings = pstIn != nullptr ? *pstIn : SDK_KEEPALIVE_DEFAULT_TIMINGS;
}

SdkKeepAliveResult SDK_KeepAliveRound(SDK_USER_CB_S *pstUser, const SDK_KEEPALIVE_TIMINGS_S &stTimings,
                                      uint32_t (*pfnProbe)(SDK_USER_CB_S *), uint32_t *pulRc)
{
    const int64_t now = SDK_NowUs();
    *pulRc = 0;
    {
        std::lock_guard<std::mutex> lock(pstUser->stKeepAliveMutex);
        const int64_t previous = pstUser->llLastKeepAliveUs != 0 ? pstUser->llLastKeepAliveUs : now;
        if (now - previous >= static_cast<int64_t>(stTimings.ulLossMs) * 1000) {
            pstUser->ulKeepAliveFail = 0;
            return SdkKeepAliveResult::Silent;
        }
        pstUser->llLastKeepAliveUs = now;
    }

    uint32_t rc = 0;
    for (uint32_t i = 0; i < stTimings.ulTries; ++i) {
        rc = pfnProbe(pstUser);
        if (rc == 0 || pstUser->ulSessionGone.load() != 0) {
            break; // answered, or the device no longer knows the session: its loss is on its way
        }
    }
    *pulRc = rc;
    std::lock_guard<std::mutex> lock(pstUser->stKeepAliveMutex);
    if (rc == 0) {
        pstUser->ulKeepAliveFail = 0;
    } else if (++pstUser->ulKeepAliveFail >= stTimings.ulFailLimit) {
        pstUser->ulKeepAliveFail = 0;
        return SdkKeepAliveResult::Failed;
    }
    return SdkKeepAliveResult::Alive;
}

void SDK_ReportSessionGone(SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr || pstUser->ulUserID == 0 || SDK_UserMarkedForLogout(pstUser) ||
        pstUser->ulSessionGone.exchange(1) != 0) {
        return;
    }
    const SDK_DRIVER_S *driver = SDK_DriverOf(pstUser);
    LogKeepAlive(VOLDEX_ERR_NO_USER, __LINE__, "%s session %u unknown to the device and to logout",
                 driver != nullptr ? driver->pcName : "device", pstUser->ulUserID);
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || ctx->pstThreadPool == nullptr ||
        __atomic_load_n(&ctx->pstThreadPool->ulStop, __ATOMIC_ACQUIRE) != 0) {
        return; // the SDK is going down: nobody is told any more
    }
    void *arg = reinterpret_cast<void *>(static_cast<uintptr_t>(pstUser->ulUserID));
    SDK_ThreadPoolAddTask(ctx->pstThreadPool, LoseGoneSession, arg);
}

void SDK_KeepAliveCheck(uint32_t ulUserID)
{
    SDK_USER_CB_S *user = nullptr;
    if (SDK_HoldUserAny(ulUserID, &user) != 0) {
        return;
    }
    user->ulCheckQueued.store(0); // the next pass may queue the next check
    SDK_KEEPALIVE_TIMINGS_S timings;
    SDK_GetKeepAliveTimings(&timings);
    if (SDK_UserMarkedForLogout(user)) {
        SDK_FreeUserWhenIdle(user, timings.ulFreeStepMs); // takes over the hold
        return;
    }
    const SDK_DRIVER_S *driver = SDK_DriverOf(user);
    if (driver == nullptr || driver->pfnKeepAlive == nullptr) {
        SDK_ReleaseUser(user);
        return;
    }
    uint32_t rc = 0;
    const SdkKeepAliveResult result = SDK_KeepAliveRound(user, timings, driver->pfnKeepAlive, &rc);
    if (result == SdkKeepAliveResult::Silent) {
        LogKeepAlive(0, __LINE__, "%s keep alive interval > 45s and to logout", driver->pcName);
    } else if (result == SdkKeepAliveResult::Failed) {
        LogKeepAlive(rc, __LINE__, "%s keep alive failed and to logout", driver->pcName);
    }
    const uint32_t lossAction = driver->ulLossAction;
    SDK_ReleaseUser(user);
    if (result != SdkKeepAliveResult::Alive) {
        LoseUser(ulUserID, lossAction);
    }
}

uint32_t SDK_StartKeepAlive(void)
{
    std::lock_guard<std::mutex> lock(g_thread.mutex);
    if (g_thread.running) {
        return 0;
    }
    g_thread.stop = false;
    g_checksInFlight.store(0);
    if (SDK_ThreadCreate(&g_thread.thread, VOLDEX_KeepAlive, nullptr) != 0) {
        return VOLDEX_ERR_THREAD;
    }
    // Named before start-up returns, so whoever lists the process's threads then sees it by name.
    pthread_setname_np(g_thread.thread, "VOLDEX_KeepAliv"); // the system keeps 15 characters
    g_thread.running = true;
    return 0;
}

void SDK_StopKeepAlive(void)
{
    pthread_t thread;
    {
        std::lock_guard<std::mutex> lock(g_thread.mutex);
        if (!g_thread.running) {
            return;
        }
        g_thread.stop = true;
        g_thread.running = false;
        thread = g_thread.thread;
    }
    g_thread.wake.notify_all();
    pthread_join(thread, nullptr);
}

bool SDK_KeepAliveRunning(void)
{
    std::lock_guard<std::mutex> lock(g_thread.mutex);
    return g_thread.running;
}

uint32_t SDK_KeepAliveChecksInFlight(void)
{
    return g_checksInFlight.load();
}

uint32_t SDK_KeepAlivePasses(void)
{
    return g_passes.load();
}

bool SDK_KeepAliveIdle(void)
{
    return g_waiting.load() && g_checksInFlight.load() == 0;
}
