// Runs the SDK's keep-alive thread on a manual clock, one step at a time.
#ifndef KEEPALIVE_STEPS_H
#define KEEPALIVE_STEPS_H

#include <chrono>
#include <functional>
#include <thread>

#include "sdk_keepalive.h"
#include "sdk_test_clock.h"

// Waits in real time (at most 10 s) until done() holds.
inline bool KeepAliveWaitUntil(const std::function<bool()> &done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Moves the clock by `step` once the keep-alive thread waits for its period, then waits until
// every pass the step brought has queued its checks and they have ended. False when the thread
// does not get there within 10 s of real time.
inline bool StepKeepAlive(SdkManualClock &clock, std::chrono::microseconds step, uint32_t ulPassesExpected = 1)
{
    if (!KeepAliveWaitUntil(SDK_KeepAliveIdle)) {
        return false;
    }
    const uint32_t before = SDK_KeepAlivePasses();
    clock.Advance(step);
    return KeepAliveWaitUntil(
        [&] { return SDK_KeepAlivePasses() >= before + ulPassesExpected && SDK_KeepAliveIdle(); });
}

#endif // KEEPALIVE_STEPS_H
