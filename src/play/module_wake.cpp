#include "module_wake.h"

#include "sdk_clock.h"

bool XXWAKE_Wait(XXWAKE_S *pstWake, uint32_t ulMs, const std::function<bool()> &ready)
{
    std::unique_lock<std::mutex> lock(pstWake->mutex);
    pstWake->ulWaiters.fetch_add(1, std::memory_order_relaxed);
    /* Either the producer's notify sees this waiter, or the first look below sees what it
     * published before it (both sides fence between their write and their read). The mutex is
     * held from here until the wait sleeps, and the notify takes it: no wake-up falls between. */
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const bool bReady = SDK_WaitForMs(lock, pstWake->cv, ulMs, ready);
    pstWake->ulWaiters.fetch_sub(1, std::memory_order_relaxed);
    return bReady;
}

void XXWAKE_Notify(XXWAKE_S *pstWake)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (pstWake->ulWaiters.load(std::memory_order_relaxed) == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(pstWake->mutex);
    }
    pstWake->cv.notify_all();
}
