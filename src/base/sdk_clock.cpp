// The SDK's clock (see sdk_clock.h).
#include "sdk_clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace {

// Never destroyed: threads of the SDK may still ask for the time while the process exits.
SdkClock &SystemClock()
{
    // A function-local static is initialised once even when threads race here, so they all share
    // one object.
    static SdkSystemClock *const clock = new SdkSystemClock;
    return *clock;
}

std::atomic<SdkClock *> g_clock{nullptr}; // null: the system clock

} // namespace

int64_t SdkSystemClock::NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are truncated: 2 s and 1500999 ns give 2001500.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SdkSystemClock::SleepUntilUs(int64_t llDeadlineUs)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(llDeadlineUs / 1000000);
    ts.tv_nsec = static_cast<long>(llDeadlineUs % 1000000) * 1000;
    // The deadline is absolute, so retrying after a signal neither needs a new timespec nor
    // lengthens the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

bool SdkSystemClock::WaitUntilUs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, int64_t llDeadlineUs,
                                 const std::function<bool()> &pred)
{
    // steady_clock is CLOCK_MONOTONIC on Linux: the deadline converts as it stands.
    const std::chrono::steady_clock::time_point deadline{std::chrono::microseconds(llDeadlineUs)};
    // The predicate is tested before waiting and after each wake-up, so a spurious wake-up does
    // not end the wait, and a past deadline just returns its current value.
    return cv.wait_until(lock, deadline, pred);
}

SdkClock &SDK_Clock(void)
{
    SdkClock *clock = g_clock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : SystemClock();
}

SdkClock *SDK_SetClock(SdkClock *pClock)
{
    SdkClock *previous = g_clock.exchange(pClock, std::memory_order_acq_rel);
    // A stored null is reported as the system clock object, so the result can be handed back to
    // SDK_SetClock later.
    return previous != nullptr ? previous : &SystemClock();
}

int64_t SDK_NowUs(void)
{
    return SDK_Clock().NowUs();
}

int64_t SDK_NowMs(void)
{
    return SDK_NowUs() / 1000;
}

void SDK_SleepUs(int64_t llUs)
{
    SdkClock &clock = SDK_Clock();
    // Reading and sleeping use the same clock object, which keeps the deadline on its scale; a
    // negative duration counts as zero.
    clock.SleepUntilUs(clock.NowUs() + (llUs > 0 ? llUs : 0));
}

bool SDK_WaitForMs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, uint32_t ulMs,
                   const std::function<bool()> &pred)
{
    SdkClock &clock = SDK_Clock();
    // Widening before the multiplication avoids 32-bit overflow: 5000000 ms becomes 5000000000 us.
    return clock.WaitUntilUs(lock, cv, clock.NowUs() + static_cast<int64_t>(ulMs) * 1000, pred);
}
