// The discovery library's thread and mutex classes: their refusals and a body that ends by itself.
#include "JThread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class LoopThread : public JThread {
public:
    ~LoopThread() override { Stop(); }
    void *Run() override
    {
        while (IsRunning()) {
            ++steps;
        }
        return &steps;
    }
    std::atomic<long> steps{0};
};

class QuickThread : public JThread {
public:
    ~QuickThread() override { Stop(); }
    void *Run() override { return this; }
};

TEST(JThread, RefusesToStopWhatNeverStartedAndToStartTwice)
{
    LoopThread thread;
    EXPECT_EQ(JThread::kErrNotRunning, thread.Stop());
    ASSERT_EQ(0, thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(JThread::kErrAlreadyRunning, thread.Start());
    EXPECT_EQ(0, thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(&thread.steps, thread.GetReturnValue());
    EXPECT_EQ(JThread::kErrNotRunning, thread.Stop());
    // Started again after a stop.
    ASSERT_EQ(0, thread.Start());
    EXPECT_EQ(0, thread.Stop());
}

TEST(JThread, BodyThatReturnsAtOnceDoesNotHangTheStart)
{
    QuickThread thread;
    ASSERT_EQ(0, thread.Start());
    const int stopped = thread.Stop(); // the body may already have ended
    EXPECT_TRUE(stopped == 0 || stopped == JThread::kErrNotRunning) << stopped;
    EXPECT_EQ(&thread, thread.GetReturnValue());
    ASSERT_EQ(0, thread.Start()); // the ended thread is joined, a new one starts
}

TEST(ThreadMutex, LocksNothingBeforeInitAndInitialisesOnce)
{
    ThreadMutex mutex;
    EXPECT_FALSE(mutex.IsInitialized());
    EXPECT_EQ(ThreadMutex::kErrNotInitialised, mutex.Lock());
    EXPECT_EQ(ThreadMutex::kErrNotInitialised, mutex.Unlock());
    EXPECT_EQ(0, mutex.Init());
    EXPECT_EQ(ThreadMutex::kErrAlreadyInitialised, mutex.Init());
    EXPECT_EQ(0, mutex.Lock());
    EXPECT_EQ(0, mutex.Unlock());
    {
        ThreadMutexLock guard(mutex);
    }
    EXPECT_EQ(0, mutex.Lock()); // the scoped lock released it
    EXPECT_EQ(0, mutex.Unlock());
}

} // namespace
