// Operating-system wrappers of the SDK and its stream player.
#include "tavo_sdk_os.h"

#include "sdk_clock.h"
#include "sdk_log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

// Base of the names of the SDK's named semaphores; the process id and a per-process serial number
// are appended so that no two semaphores (of this or another process) share a name.
constexpr const char *kSemNameBase = "/zswcukwmlo";
constexpr mode_t kSemMode = 0600;
constexpr unsigned kSemInitialCount = 0; // the handshake semaphores start empty
constexpr int64_t kSemStepUs = 1000000;  // one try per second, on the SDK's clock
// Room for the longest name: 11 characters of base, a dot, up to 20 for the process id, a dot and
// 10 digits of serial make 43, plus the terminator.
constexpr size_t kSemNameMax = 64;

// Shared by every TAVO_SDK_sem_open call in the process; fetch_add gives concurrent callers
// different numbers.
std::atomic<uint32_t> g_semSerial{0};

} // namespace

extern "C" {

int TAVO_SDK_thr_create(TAVO_SDK_THREAD_FN pfnStart, void *pArg, uint32_t ulFlags, int32_t lPriority,
                        size_t ulStackSize, pthread_t *pThreadId)
{
    (void)ulStackSize;
    if (pfnStart == nullptr) {
        return -1;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return -1;
    }
    int result = -1;
    // Runs once; it exists so that a break at any failing step still reaches the single
    // pthread_attr_destroy, with result left at -1.
    do {
        if ((ulFlags & TAVO_SDK_THR_DETACHED) != 0 &&
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
            break;
        }
        // Applied after the detached flag, so joinable wins when both are set. With neither, the
        // POSIX default stays, which is joinable.
        if ((ulFlags & TAVO_SDK_THR_JOINABLE) != 0 &&
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE) != 0) {
            break;
        }
        // -1 stands for no policy flag, and the attribute then keeps its default. With several
        // flags, FIFO goes before RR and RR before OTHER.
        int policy = -1;
        if ((ulFlags & TAVO_SDK_THR_SCHED_FIFO) != 0) {
            policy = SCHED_FIFO;
        } else if ((ulFlags & TAVO_SDK_THR_SCHED_RR) != 0) {
            policy = SCHED_RR;
        } else if ((ulFlags & TAVO_SDK_THR_SCHED_OTHER) != 0) {
            policy = SCHED_OTHER;
        }
        if (policy != -1 && pthread_attr_setschedpolicy(&attr, policy) != 0) {
            break;
        }
        // Read back from the attribute rather than taken from policy, so that the priority range
        // is also known when no flag was given.
        int effective = SCHED_OTHER;
        if (pthread_attr_getschedpolicy(&attr, &effective) != 0) {
            break;
        }
        const int minPrio = sched_get_priority_min(effective);
        const int maxPrio = sched_get_priority_max(effective);
        if (minPrio == -1 || maxPrio == -1) {
            break;
        }
        sched_param param{};
        // Clamped because a priority outside the policy's range can be refused. On Linux FIFO
        // spans 1 to 99, so 150 becomes 99 and 0 becomes 1, while OTHER allows just 0.
        param.sched_priority = lPriority < minPrio ? minPrio : (lPriority > maxPrio ? maxPrio : lPriority);
        if (pthread_attr_setschedparam(&attr, &param) != 0) {
            break;
        }
        pthread_t tid;
        if (pthread_create(&tid, &attr, pfnStart, pArg) != 0) {
            break;
        }
        // The new thread may already be running before its id is stored here, so pfnStart must not
        // count on finding it; it can call pthread_self instead.
        if (pThreadId != nullptr) {
            *pThreadId = tid;
        }
        result = 0;
    } while (false);
    pthread_attr_destroy(&attr);
    return result;
}

int TAVO_SDK_thr_join(pthread_t threadId)
{
    // The thread must be joinable and not joined elsewhere. Afterwards the id names no thread and
    // serves just as a number for the log.
    pthread_join(threadId, nullptr);
    SDK_TRACE(SDK_LOG_LEVEL_DEBUG, "close ThreadID %d", static_cast<int>(threadId));
    return 0;
}

int TAVO_SDK_mutex_init(int lReserved, void *pReserved, pthread_mutex_t *pMutex)
{
    (void)lReserved;
    (void)pReserved;
    if (pMutex == nullptr) {
        return -1;
    }
    // A failure of pthread itself comes back as its positive error number, so callers should test
    // for non-zero rather than for -1.
    return pthread_mutex_init(pMutex, nullptr);
}

int TAVO_SDK_mutex_lock(pthread_mutex_t *pMutex)
{
    return pMutex == nullptr ? -1 : pthread_mutex_lock(pMutex);
}

int TAVO_SDK_mutex_unlock(pthread_mutex_t *pMutex)
{
    // Null counts as nothing to release, unlike in TAVO_SDK_mutex_lock, where going on without the
    // lock would be an error.
    return pMutex == nullptr ? 0 : pthread_mutex_unlock(pMutex);
}

int TAVO_SDK_mutex_destroy(pthread_mutex_t *pMutex)
{
    return pMutex == nullptr ? 0 : pthread_mutex_destroy(pMutex);
}

TAVO_SDK_TIME_S TAVO_SDK_localtime(void *pReserved)
{
    (void)pReserved;
    // Zeroed first, which serves both the failure return and the two reserved fields.
    TAVO_SDK_TIME_S out{};
    const time_t now = time(nullptr);
    struct tm tmLocal {};
    // localtime_r fills the caller's own record, so threads converting at the same time do not
    // overwrite each other's result.
    if (now == static_cast<time_t>(-1) || localtime_r(&now, &tmLocal) == nullptr) {
        return out;
    }
    out.llSec = tmLocal.tm_sec;
    out.llMin = tmLocal.tm_min;
    out.llHour = tmLocal.tm_hour;
    out.llMday = tmLocal.tm_mday;
    out.llMon = tmLocal.tm_mon;
    // tm_year counts from 1900: 116 becomes 2016. The month is passed on as it is, so July is 6.
    out.llYear = static_cast<int64_t>(tmLocal.tm_year) + 1900;
    out.llWday = tmLocal.tm_wday;
    out.llYday = tmLocal.tm_yday;
    out.llIsDst = tmLocal.tm_isdst;
    return out;
}

int TAVO_SDK_sleep_ms(uint64_t ullMs)
{
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(ullMs / 1000);
    // The remainder keeps tv_usec below one million: 1500 ms gives 1 s and 500000 us.
    tv.tv_usec = static_cast<suseconds_t>((ullMs % 1000) * 1000);
    return select(0, nullptr, nullptr, nullptr, &tv);
}

int TAVO_SDK_close(int fd)
{
    if (fd < 0) {
        return -1;
    }
    return close(fd);
}

int TAVO_SDK_sem_open(TAVO_SDK_SEM_S *pstHandle)
{
    if (pstHandle == nullptr) {
        return 1;
    }
    char name[kSemNameMax];
    std::snprintf(name, sizeof name, "%s.%ld.%u", kSemNameBase, static_cast<long>(getpid()),
                  g_semSerial.fetch_add(1, std::memory_order_relaxed));
    // O_EXCL turns an existing name into an error; without it the call would open that semaphore
    // and share its count.
    sem_t *sem = sem_open(name, O_CREAT | O_EXCL, kSemMode, kSemInitialCount);
    if (sem == SEM_FAILED) {
        // Saved before logging, since calls made on the way may change errno.
        const int err = errno;
        if (err == EEXIST) {
            SDK_TRACE(SDK_LOG_LEVEL_ERROR, "Semaphore with name already exists.");
        } else {
            SDK_TRACE(SDK_LOG_LEVEL_ERROR, "Unhandled error: %d.", err);
        }
        return 1;
    }
    // The name is only needed to create the semaphore; removing it at once keeps it private to
    // this process and leaves nothing behind in the system when the process ends.
    sem_unlink(name);
    pstHandle->pstSem = sem;
    return 0;
}

int TAVO_SDK_sem_post(TAVO_SDK_SEM_S *pstHandle)
{
    if (pstHandle == nullptr || pstHandle->pstSem == nullptr) {
        return 1;
    }
    return sem_post(pstHandle->pstSem) == 0 ? 0 : 1;
}

int TAVO_SDK_sem_timedwait(TAVO_SDK_SEM_S *pstHandle, uint32_t ulTimeoutMs, int32_t lLongWait)
{
    if (pstHandle == nullptr || pstHandle->pstSem == nullptr) {
        return TAVO_SDK_SEM_NOT_TAKEN;
    }
    // Counts tries, not seconds: 3500 ms gives 3 tries, at 0, 1 and 2 seconds, and then gives up
    // without a last sleep. Anything below 2000 ms, even 0, gets one try and no sleep.
    int64_t steps = lLongWait != 0 ? TAVO_SDK_SEM_LONG_WAIT_STEPS : ulTimeoutMs / 1000;
    for (;;) {
        // Does not block, so the waiting is done by SDK_SleepUs alone; a post made during a sleep
        // is noticed at the next try.
        if (sem_trywait(pstHandle->pstSem) == 0) {
            return 0;
        }
        --steps;
        if (steps <= 0) {
            return TAVO_SDK_SEM_NOT_TAKEN;
        }
        SDK_SleepUs(kSemStepUs);
    }
}

int TAVO_SDK_sem_close(TAVO_SDK_SEM_S *pstHandle)
{
    if (pstHandle == nullptr || pstHandle->pstSem == nullptr) {
        return 0;
    }
    const int rc = sem_close(pstHandle->pstSem);
    // Cleared even when sem_close fails, so a second close returns 0 and a later post or wait sees
    // an empty handle.
    pstHandle->pstSem = nullptr;
    return rc == 0 ? 0 : 1;
}

} // extern "C"
