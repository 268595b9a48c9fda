// The list lock and the wake-up event.
#include "sdk_lock.h"
#include "sdk_test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The struct is value-initialised, so ulInited is known to be 0 before the call and the later 1
// can only come from SDK_LockInit.
TEST(ListLock, InitSetsTheStateWordsAndMarksItInitialised)
{
    SDK_LOCK_S lock{};
    EXPECT_EQ(0u, lock.ulInited);
    ASSERT_EQ(0, SDK_LockInit(&lock));
    EXPECT_EQ(0u, lock.ulReaders);
    EXPECT_EQ(0u, lock.ulWriters);
    EXPECT_EQ(0u, lock.ulWaiting);
    EXPECT_EQ(1u, lock.ulInited);
    EXPECT_EQ(0, SDK_LockDestroy(&lock));
}

// Read and write forms are one exclusive lock: a lookup also excludes another lookup.
TEST(ListLock, ReadLockExcludesAnotherReader)
{
    SDK_LOCK_S lock{};
    ASSERT_EQ(0, SDK_LockInit(&lock));
    ASSERT_EQ(0, SDK_ReadLock(&lock));
    std::atomic<int> entered{0};
    std::thread other([&] {
        SDK_ReadLock(&lock);
        entered = 1;
        SDK_Unlock(&lock);
    });
    // The pause gives the other thread time to reach SDK_ReadLock. If the lock admitted a second
    // reader, entered would already be 1. A thread that starts late leaves it at 0 as well, so a
    // slow machine cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, entered.load());
    SDK_Unlock(&lock);
    other.join();
    EXPECT_EQ(1, entered.load());
    SDK_LockDestroy(&lock);
}

// Each test gets a new fixture object, so it starts with a fresh event that holds no post from an
// earlier test.
class WakeUpEvent : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, SDK_SemInit(&sem)); }
    void TearDown() override { SDK_SemDestroy(&sem); }
    SDK_SEM_S sem{};
};

// A reply that arrives between the requester's check and its wait must still wake it.
TEST_F(WakeUpEvent, PostBeforeTheWaitIsNotLost)
{
    SDK_SemPost(&sem);
    const auto start = Clock::now();
    // The 60 s time-out is twice the 30 s bound below, so a wait that ended by timing out would
    // fail both checks.
    EXPECT_EQ(0, SDK_SemTimedWait(&sem, 60000));
    EXPECT_LT(ElapsedMs(start), 30000) << "not the time-out";
}

// Posts are counted, not merged: two posts satisfy two waits, and the third wait finds nothing and
// times out at once.
TEST_F(WakeUpEvent, EachWaitTakesOnePost)
{
    SDK_SemPost(&sem);
    SDK_SemPost(&sem);
    EXPECT_EQ(0, SDK_SemTimedWait(&sem, 0));
    EXPECT_EQ(0, SDK_SemWait(&sem));
    EXPECT_EQ(ETIMEDOUT, SDK_SemTimedWait(&sem, 0));
}

// The deadline keeps the fraction of the current second: a wait lasts its whole time-out.
TEST_F(WakeUpEvent, TimedWaitLastsTheWholeTimeOut)
{
    // 1200 ms has a whole second and a rest, 350 ms only a rest. Without the current fraction, a
    // 350 ms wait begun at 10.9 s would get the deadline 10.35 s, which has already passed.
    for (int32_t timeoutMs : {1200, 350}) {
        const auto start = Clock::now();
        EXPECT_EQ(ETIMEDOUT, SDK_SemTimedWait(&sem, timeoutMs));
        const long long ms = ElapsedMs(start);
        EXPECT_GE(ms, timeoutMs) << timeoutMs;
        EXPECT_LT(ms, timeoutMs + 10000) << timeoutMs;
    }
}

TEST_F(WakeUpEvent, PostWakesAWaitingThread)
{
    std::atomic<int> result{-1};
    // result starts at -1, so the 0 expected below can only come from a successful wait.
    std::thread waiter([&] { result = SDK_SemTimedWait(&sem, 60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto start = Clock::now();
    SDK_SemPost(&sem);
    waiter.join();
    EXPECT_EQ(0, result.load());
    EXPECT_LT(ElapsedMs(start), 30000) << "not the time-out";
}

TEST_F(WakeUpEvent, UntimedWaitReturnsAfterAPost)
{
    std::atomic<int> woken{0};
    std::thread waiter([&] {
        SDK_SemWait(&sem);
        woken = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(0, woken.load());
    SDK_SemPost(&sem);
    waiter.join();
    EXPECT_EQ(1, woken.load());
}

} // namespace
