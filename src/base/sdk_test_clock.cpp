// Clocks for tests (see sdk_test_clock.h).
#include "sdk_test_clock.h"

namespace {

// A waiter on a caller's condition may miss the notification of an Advance that falls between
// its check and its wait (the caller's mutex is not ours): it looks again this often.
constexpr std::chrono::milliseconds kWaiterRecheck{2};

} // namespace

int64_t SdkManualClock::NowUs()
{
    // Advance may move the time from another thread, so even a plain read takes the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return nowUs_;
}

// The caller holds mutex_, as for Refresh and Leave. The notification lets WaitForSleepers look at
// the new count; it also wakes sleepers, which share the condition and go back to waiting.
void SdkManualClock::Enter(int64_t *pllEpoch)
{
    *pllEpoch = epoch_;
    ++asleep_[epoch_];
    changed_.notify_all();
}

void SdkManualClock::Refresh(int64_t *pllEpoch)
{
    // A thread already counted under the current epoch changes nothing and sends no notification,
    // so sleepers woken by each other's Enter calls do not keep waking one another.
    if (*pllEpoch != epoch_) {
        Leave(*pllEpoch);
        Enter(pllEpoch);
    }
}

void SdkManualClock::Leave(int64_t llEpoch)
{
    if (--asleep_[llEpoch] == 0) {
        // Drops epochs with no threads left, so the map does not grow with each Advance.
        asleep_.erase(llEpoch);
    }
}

void SdkManualClock::SleepUntilUs(int64_t llDeadlineUs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    int64_t epoch = 0;
    Enter(&epoch);
    while (nowUs_ < llDeadlineUs) {
        changed_.wait(lock);
        // Only a thread that must go on sleeping is counted again. One whose deadline has passed
        // stays under its old epoch until it leaves, so WaitForSleepers does not take it for
        // settled.
        if (nowUs_ < llDeadlineUs) {
            Refresh(&epoch);
        }
    }
    Leave(epoch);
}

bool SdkManualClock::WaitUntilUs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv, int64_t llDeadlineUs,
                                 const std::function<bool()> &pred)
{
    int64_t epoch = 0;
    {
        std::lock_guard<std::mutex> own(mutex_);
        Enter(&epoch);
        waiters_.insert(&cv);
    }
    bool result;
    for (;;) {
        // Evaluated with the caller's lock held and mutex_ free, so pred may read this clock. It
        // comes before the deadline test, so a condition that holds at the deadline counts as
        // success.
        if (pred()) {
            result = true;
            break;
        }
        {
            std::lock_guard<std::mutex> own(mutex_);
            if (nowUs_ >= llDeadlineUs) {
                result = false;
                break;
            }
            // Reached only after pred was false and the deadline was still ahead, so being counted
            // means the thread has looked at both since the latest Advance.
            Refresh(&epoch);
        }
        cv.wait_for(lock, kWaiterRecheck);
    }
    std::lock_guard<std::mutex> own(mutex_);
    Leave(epoch);
    // Erases one entry by iterator; erasing by value would also remove those of other threads
    // waiting on the same condition.
    waiters_.erase(waiters_.find(&cv));
    return result;
}

void SdkManualClock::Advance(std::chrono::microseconds step)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nowUs_ += step.count();
    // Starts a new epoch with no threads counted, so Sleepers reads 0 until they have looked at
    // the new time.
    ++epoch_;
    changed_.notify_all();
    // Done under mutex_: a waiter needs it to remove its entry and return, so the conditions
    // listed here are still in use.
    for (std::condition_variable *cv : waiters_) {
        cv->notify_all();
    }
}

int SdkManualClock::Sleepers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = asleep_.find(epoch_);
    return it != asleep_.end() ? it->second : 0;
}

bool SdkManualClock::WaitForSleepers(int n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Releases mutex_ while waiting, so threads can enter; returns false if the limit runs out
    // first.
    return changed_.wait_for(lock, limit, [&] {
        const auto it = asleep_.find(epoch_);
        return it != asleep_.end() && it->second >= n;
    });
}

int64_t SdkSteppingClock::NowUs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return nowUs_;
}

void SdkSteppingClock::SleepUntilUs(int64_t llDeadlineUs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A deadline already passed leaves the time alone, so a sleep never moves it back.
    if (llDeadlineUs > nowUs_) {
        nowUs_ = llDeadlineUs;
    }
}

bool SdkSteppingClock::WaitUntilUs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                                   int64_t llDeadlineUs, const std::function<bool()> &pred)
{
    const int64_t left = llDeadlineUs - NowUs();
    // When pred comes true in time, the clock stays where it was; only the time-out below moves it
    // to the deadline.
    if (cv.wait_for(lock, std::chrono::microseconds(left > 0 ? left : 0), pred)) {
        return true;
    }
    SleepUntilUs(llDeadlineUs);
    return false;
}

void SdkSteppingClock::Advance(std::chrono::microseconds step)
{
    std::lock_guard<std::mutex> lock(mutex_);
    nowUs_ += step.count();
}

int64_t SdkSkippingClock::NowUs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return real_.NowUs() + skippedUs_;
}

void SdkSkippingClock::SleepUntilUs(int64_t llDeadlineUs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const int64_t now = real_.NowUs() + skippedUs_;
    if (llDeadlineUs > now) {
        // Adds just the missing span: at 5000 with a deadline of 8000, 3000 is skipped. The time
        // read afterwards is then 8000 or later, for all threads on this clock.
        skippedUs_ += llDeadlineUs - now;
    }
}

bool SdkSkippingClock::WaitUntilUs(std::unique_lock<std::mutex> &lock, std::condition_variable &cv,
                                   int64_t llDeadlineUs, const std::function<bool()> &pred)
{
    // A wait is for an event, which comes in real time: the remaining span is waited for.
    const int64_t left = llDeadlineUs - NowUs();
    // Nothing is added to skippedUs_ here, and the result is pred's value when the wait ends.
    return cv.wait_for(lock, std::chrono::microseconds(left > 0 ? left : 0), pred);
}

int64_t SdkSkippingClock::SkippedUs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return skippedUs_;
}
