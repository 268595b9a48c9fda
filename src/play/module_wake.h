/*
 * module_wake.h - how a thread of a port waits for its lock-free queue. The queues publish what
 * they hold with atomics and take no lock; a consumer that finds its queue empty waits on the
 * queue's wake record (on the SDK's clock, sdk_clock.h, at most a time-out), and the producer
 * notifies it after each publish, so an item is taken as soon as it is there and an empty queue
 * costs its thread nothing. A notify that finds no waiter costs a fence and a load.
 */
#ifndef XX_MODULE_WAKE_H
#define XX_MODULE_WAKE_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

typedef struct XXWAKE_S {
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<uint32_t> ulWaiters{0}; /* threads inside XXWAKE_Wait */
} XXWAKE_S;

/* Returns once ready() holds or ulMs milliseconds have passed on the SDK's clock; answers
 * ready(). Whatever makes ready() true is published before the XXWAKE_Notify that follows it. */
bool XXWAKE_Wait(XXWAKE_S *pstWake, uint32_t ulMs, const std::function<bool()> &ready);
/* Wakes the threads waiting on pstWake (after the caller published its change). */
void XXWAKE_Notify(XXWAKE_S *pstWake);

#endif /* XX_MODULE_WAKE_H */
