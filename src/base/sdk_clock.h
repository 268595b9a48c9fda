/*
 * sdk_clock.h - the one clock of the SDK and its players: monotonic time, sleeps and timed waits.
 *
 * The keep-alive thread, the stream player's and the file player's pacing and the RTSP client's
 * time-outs read and wait on this clock. The process runs on the system's monotonic clock; a test
 * installs a clock of its own (SDK_SetClock, see sdk_test_clock.h) before it starts what it
 * tests, so timing rules run exactly, whatever the load of the machine. Polling intervals that
 * only bound how often a thread looks at its work stay on real time.
 */
#ifndef SDK_CLOCK_H
#define SDK_CLOCK_H

#include <stdint.h>

#include <condition_variable>
#include <functional>
#include <mutex>

class SdkClock {
public:
    virtual ~SdkClock() = default;
    /* Microseconds on a monotonic scale (a change of the system time does not move it). */
    virtual int64_t NowUs() = 0;
    /* Returns once NowUs() has reached llDeadlineUs. */
    virtual void SleepUntilUs(int64_t llDeadlineUs) = 0;
    /* With lock held: waits on cv until pred() holds or NowUs() reaches llDeadlineUs, and answers
     * pred() at the end. Whoever makes pred() true notifies cv. */
    virtual bool WaitUntilUs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, int64_t llDeadlineUs,
                             const std::function<bool()> &pred) = 0;
};

/* The system's monotonic clock. */
class SdkSystemClock : public SdkClock {
public:
    int64_t NowUs() override;
    void SleepUntilUs(int64_t llDeadlineUs) override;
    bool WaitUntilUs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, int64_t llDeadlineUs,
                     const std::function<bool()> &pred) override;
};

/* The clock in force. */
SdkClock &SDK_Clock(void);
/* Puts pClock in force (null: the system clock again) and answers the one it replaces. Installed
 * before the threads that use it start, removed after they ended. */
SdkClock *SDK_SetClock(SdkClock *pClock);

/* Shorthands on the clock in force. */
int64_t SDK_NowUs(void);
int64_t SDK_NowMs(void);
void SDK_SleepUs(int64_t llUs);
/* lock held: waits on cv until pred() or ulMs milliseconds on the clock have passed. */
bool SDK_WaitForMs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, uint32_t ulMs,
                   const std::function<bool()> &pred);

#endif /* SDK_CLOCK_H */
