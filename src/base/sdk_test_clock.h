/*
 * sdk_test_clock.h - clocks that tests put in force with SDK_SetClock (library
 * voldex_test_clock, linked by tests and benchmarks only).
 *
 * SdkManualClock stands still until the test moves it: sleeps and timed waits end only when the
 * test has advanced the time past their deadline, so a rule such as "lost after 45 s" is checked
 * at exactly 45 s of clock time and at once. SdkSteppingClock stands still too, but a sleep moves
 * it to the sleep's end at once: one thread's schedule (the pacing of pictures) runs exactly and
 * without waiting. SdkSkippingClock runs with real time and skips every sleep (the time jumps to
 * its end), so paced output of running threads comes as fast as it is made.
 */
#ifndef SDK_TEST_CLOCK_H
#define SDK_TEST_CLOCK_H

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <map>
#include <set>

#include "sdk_clock.h"

/* Real milliseconds since `since` on the steady clock. */
inline long long ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

class SdkManualClock : public SdkClock {
public:
    explicit SdkManualClock(int64_t llStartUs = 1000000000) : nowUs_(llStartUs) {}

    int64_t NowUs() override;
    void SleepUntilUs(int64_t llDeadlineUs) override;
    bool WaitUntilUs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, int64_t llDeadlineUs,
                     const std::function<bool()> &pred) override;

    /* Moves the time forward and wakes every sleeper and waiter whose deadline it passes. */
    void Advance(std::chrono::microseconds step);
    /* Threads asleep or waiting on this clock that have seen the latest Advance. */
    int Sleepers();
    /* Waits (in real time, at most `limit`) until at least n threads sleep or wait on the clock
     * and have seen the latest Advance: the point where the threads under test have done what
     * they could without more time. */
    bool WaitForSleepers(int n, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    // Sleepers are counted per Advance: one that was asleep before the latest Advance counts
    // again only once it has looked at the clock after it.
    void Enter(int64_t *pllEpoch);
    void Refresh(int64_t *pllEpoch);
    void Leave(int64_t llEpoch);

    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t nowUs_;
    int64_t epoch_ = 0;
    std::map<int64_t, int> asleep_; /* epoch of the latest look -> threads */
    std::multiset<std::condition_variable *> waiters_;
};

class SdkSteppingClock : public SdkClock {
public:
    explicit SdkSteppingClock(int64_t llStartUs = 1000000000) : nowUs_(llStartUs) {}
    int64_t NowUs() override;
    void SleepUntilUs(int64_t llDeadlineUs) override;
    /* Waits for pred in real time, at most the span to the deadline; the time then jumps there. */
    bool WaitUntilUs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, int64_t llDeadlineUs,
                     const std::function<bool()> &pred) override;
    void Advance(std::chrono::microseconds step);

private:
    std::mutex mutex_;
    int64_t nowUs_;
};

class SdkSkippingClock : public SdkClock {
public:
    int64_t NowUs() override;
    void SleepUntilUs(int64_t llDeadlineUs) override;
    bool WaitUntilUs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, int64_t llDeadlineUs,
                     const std::function<bool()> &pred) override;
    /* The clock time skipped so far. */
    int64_t SkippedUs();

private:
    SdkSystemClock real_;
    std::mutex mutex_;
    int64_t skippedUs_ = 0;
};

/* A clock of the kind that is never destroyed: for tests whose process keeps threads that read
 * the clock after the test ended (the RTSP client's threads live as long as the process). */
template <typename Clock>
Clock &SdkLastingClock()
{
    static Clock *const clock = new Clock;
    return *clock;
}

/* Puts a clock in force for the life of the object. */
class SdkClockScope {
public:
    explicit SdkClockScope(SdkClock &clock) : previous_(SDK_SetClock(&clock)) {}
    ~SdkClockScope() { SDK_SetClock(previous_); }
    SdkClockScope(const SdkClockScope &) = delete;
    SdkClockScope &operator=(const SdkClockScope &) = delete;

private:
    SdkClock *previous_;
};

#endif /* SDK_TEST_CLOCK_H */
