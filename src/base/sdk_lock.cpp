// Mutex wrappers, the list lock and the wake-up event of the SDK core.
#include "sdk_lock.h"

#include <cerrno>
#include <ctime>

namespace {

// Wraps pthread mutexes and builds two primitives on them: an exclusive list lock and a counting
// wake-up event. The lock functions of the list lock work on its mutex alone. The event keeps a
// count under its mutex: a post raises it and signals, and a wait sleeps until it is above zero
// and takes one. Each object must be initialised before use, and no thread may still be using it
// when it is destroyed.
constexpr int64_t kNsPerSec = 1000000000;
constexpr int64_t kNsPerMs = 1000000;

// The deadline now + ms on the monotonic clock, with the current second's fraction kept.
timespec DeadlineAfterMs(int32_t lTimeoutMs)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ms = lTimeoutMs < 0 ? 0 : lTimeoutMs;
    // Milliseconds beyond whole seconds are added to the current fraction, and the sum may pass
    // one second. With 800000000 ns now and 1500 ms, nsec is 1300000000: the seconds grow by 1 + 1
    // and 300000000 ns remain. The carry is needed because a timed wait rejects a tv_nsec of a
    // full second or more.
    int64_t nsec = static_cast<int64_t>(now.tv_nsec) + (ms % 1000) * kNsPerMs;
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(ms / 1000 + nsec / kNsPerSec);
    deadline.tv_nsec = static_cast<long>(nsec % kNsPerSec);
    return deadline;
}

} // namespace

extern "C" {

int SDK_MutexInit(pthread_mutex_t *pMutex)
{
    // Default attributes: the mutex is not meant to be locked again by the thread that holds it.
    return pthread_mutex_init(pMutex, nullptr);
}
int SDK_MutexLock(pthread_mutex_t *pMutex)
{
    return pthread_mutex_lock(pMutex);
}
int SDK_MutexUnlock(pthread_mutex_t *pMutex)
{
    return pthread_mutex_unlock(pMutex);
}
int SDK_MutexDestroy(pthread_mutex_t *pMutex)
{
    return pthread_mutex_destroy(pMutex);
}

int SDK_LockInit(SDK_LOCK_S *pstLock)
{
    pstLock->ulReaders = 0;
    pstLock->ulWriters = 0;
    pstLock->ulWaiting = 0;
    int rc = pthread_mutex_init(&pstLock->stMutex, nullptr);
    if (rc != 0) {
        return rc;
    }
    rc = pthread_cond_init(&pstLock->stReadCond, nullptr);
    if (rc != 0) {
        // Each failure undoes the steps before it, in reverse order, so nothing stays allocated.
        pthread_mutex_destroy(&pstLock->stMutex);
        return rc;
    }
    rc = pthread_cond_init(&pstLock->stWriteCond, nullptr);
    if (rc != 0) {
        pthread_cond_destroy(&pstLock->stReadCond);
        pthread_mutex_destroy(&pstLock->stMutex);
        return rc;
    }
    // Set last, so a zero-filled record whose initialisation failed still reads 0 and
    // SDK_LockDestroy leaves it alone.
    pstLock->ulInited = 1;
    return 0;
}

int SDK_LockDestroy(SDK_LOCK_S *pstLock)
{
    // Makes a second destroy, or one on a zero-filled record, do nothing and return 0.
    if (pstLock->ulInited == 0) {
        return 0;
    }
    pthread_cond_destroy(&pstLock->stWriteCond);
    pthread_cond_destroy(&pstLock->stReadCond);
    pstLock->ulInited = 0;
    return pthread_mutex_destroy(&pstLock->stMutex);
}

int SDK_ReadLock(SDK_LOCK_S *pstLock)
{
    // Readers exclude each other as well, so a thread holding the read form must release it before
    // asking for either form again.
    return pthread_mutex_lock(&pstLock->stMutex);
}
int SDK_WriteLock(SDK_LOCK_S *pstLock)
{
    return pthread_mutex_lock(&pstLock->stMutex);
}
int SDK_Unlock(SDK_LOCK_S *pstLock)
{
    return pthread_mutex_unlock(&pstLock->stMutex);
}

int SDK_SemInit(SDK_SEM_S *pstSem)
{
    pstSem->ulPending = 0;
    int rc = pthread_mutex_init(&pstSem->stMutex, nullptr);
    if (rc != 0) {
        return rc;
    }
    pthread_condattr_t attr;
    rc = pthread_condattr_init(&attr);
    if (rc == 0) {
        // Must match the clock of DeadlineAfterMs. A condition uses the realtime clock by default,
        // against which a monotonic deadline would normally lie far in the past and time out at
        // once.
        rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        if (rc == 0) {
            rc = pthread_cond_init(&pstSem->stCond, &attr);
        }
        pthread_condattr_destroy(&attr);
    }
    // Covers a failure of any of the attribute or condition steps; by then only the mutex is left
    // to undo.
    if (rc != 0) {
        pthread_mutex_destroy(&pstSem->stMutex);
    }
    return rc;
}

int SDK_SemPost(SDK_SEM_S *pstSem)
{
    pthread_mutex_lock(&pstSem->stMutex);
    if (pstSem->ulPending < SDK_SEM_MAX_PENDING) {
        ++pstSem->ulPending;
    }
    // One post serves one wait, so a single waiter is woken rather than all.
    pthread_cond_signal(&pstSem->stCond);
    pthread_mutex_unlock(&pstSem->stMutex);
    return 0;
}

int SDK_SemWait(SDK_SEM_S *pstSem)
{
    pthread_mutex_lock(&pstSem->stMutex);
    // A loop, because a wait can end without a signal, or another thread may take the post first.
    while (pstSem->ulPending == 0) {
        pthread_cond_wait(&pstSem->stCond, &pstSem->stMutex);
    }
    --pstSem->ulPending;
    pthread_mutex_unlock(&pstSem->stMutex);
    return 0;
}

int SDK_SemTimedWait(SDK_SEM_S *pstSem, int32_t lTimeoutMs)
{
    // Fixed once before the loop, so repeated wake-ups do not stretch the total wait.
    const timespec deadline = DeadlineAfterMs(lTimeoutMs);
    int rc = 0;
    pthread_mutex_lock(&pstSem->stMutex);
    while (pstSem->ulPending == 0) {
        rc = pthread_cond_timedwait(&pstSem->stCond, &pstSem->stMutex, &deadline);
        if (rc == ETIMEDOUT) {
            break;
        }
    }
    // A post that arrives just as the time runs out is still taken and reported as success. With a
    // time-out of 0 the call thus polls: 0 if a post was pending, else ETIMEDOUT.
    if (pstSem->ulPending > 0) {
        --pstSem->ulPending;
        rc = 0;
    }
    pthread_mutex_unlock(&pstSem->stMutex);
    return rc;
}

int SDK_SemDestroy(SDK_SEM_S *pstSem)
{
    // Waits for a post that is still between its lock and unlock, so the condition is not
    // destroyed while being signalled.
    pthread_mutex_lock(&pstSem->stMutex);
    pthread_cond_destroy(&pstSem->stCond);
    pthread_mutex_unlock(&pstSem->stMutex);
    pthread_mutex_destroy(&pstSem->stMutex);
    return 0;
}

} // extern "C"
