// Operating-system wrappers: thread creation flags, null-safe mutexes, sleeps, descriptors,
// local time and the named semaphores of the event server's handshake.
#include "tavo_sdk_os.h"

#include "sdk_test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for another thread to set the flag (the limit is only a safety net).
bool WaitSet(const std::atomic<int> &flag)
{
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (flag.load() == 0) {
        // Giving up returns false instead of hanging the test run when the thread never sets the
        // flag.
        if (Clock::now() > until) {
            return false;
        }
        usleep(1000);
    }
    return true;
}

// The -1 values mark fields that the thread has not filled in yet.
struct ThreadProbe {
    std::atomic<int> ran{0};
    int policy = -1;
    int priority = -1;
};

void *RecordSchedule(void *arg)
{
    auto *probe = static_cast<ThreadProbe *>(arg);
    sched_param param{};
    pthread_getschedparam(pthread_self(), &probe->policy, &param);
    probe->priority = param.sched_priority;
    // Set last, because the test may delete the probe as soon as it sees this flag. The atomic
    // store also makes the policy and priority written before it visible to the reader.
    probe->ran = 1;
    return nullptr;
}

// joinable is the expected outcome, not an input: it selects how the test waits for the thread.
struct ThreadFlagCase {
    const char *name;
    uint32_t flags;
    bool joinable;
};

// GoogleTest finds this function by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ThreadFlagCase &c, std::ostream *os)
{
    *os << c.name;
}


class ThreadCreateFlags : public ::testing::TestWithParam<ThreadFlagCase> {};

// A thread is joinable unless only the detached flag is given. With both flags set, joinable wins.
TEST_P(ThreadCreateFlags, DetachStateFollowsFlagsJoinableWinning)
{
    const ThreadFlagCase &c = GetParam();
    // On the heap, because a detached thread may still be running when the test returns and would
    // then write into a dead stack frame.
    auto *probe = new ThreadProbe;
    pthread_t tid{};
    ASSERT_EQ(0, TAVO_SDK_thr_create(RecordSchedule, probe, c.flags, 0, 0, &tid));
    if (c.joinable) {
        EXPECT_EQ(0, pthread_join(tid, nullptr));
        EXPECT_EQ(1, probe->ran.load());
        // Priority 0 is clamped into the default policy's range.
        EXPECT_EQ(SCHED_OTHER, probe->policy);
        EXPECT_EQ(sched_get_priority_min(SCHED_OTHER), probe->priority);
        delete probe;
    } else {
        // A detached thread cannot be joined: wait for it to run (its last touch of the probe).
        if (WaitSet(probe->ran)) {
            // The flag was the thread's last access to the probe, so it can be freed although the
            // thread itself may not have ended yet.
            delete probe;
        } else {
            ADD_FAILURE() << "the detached thread never ran"; // the probe stays: it may still run
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ThreadCreateFlags,
    ::testing::Values(ThreadFlagCase{"None", 0, true}, ThreadFlagCase{"Joinable", TAVO_SDK_THR_JOINABLE, true},
                      ThreadFlagCase{"Detached", TAVO_SDK_THR_DETACHED, false},
                      ThreadFlagCase{"DetachedAndJoinable", TAVO_SDK_THR_DETACHED | TAVO_SDK_THR_JOINABLE, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ThreadCreate, NullOutPointerStillStartsTheThread)
{
    // Static, because a lambda passed as a plain function pointer cannot capture a local, and
    // because a late detached thread may still write to it after the test.
    static std::atomic<int> ran{0};
    // Reset here, since a static keeps its value when the test is repeated in the same process.
    ran = 0;
    ASSERT_EQ(0, TAVO_SDK_thr_create(
                     [](void *) -> void * {
                         ran = 1;
                         return nullptr;
                     },
                     nullptr, TAVO_SDK_THR_DETACHED, 0, 0, nullptr));
    EXPECT_TRUE(WaitSet(ran));
}

TEST(ThreadCreate, NullStartRoutineFails)
{
    pthread_t tid{};
    EXPECT_EQ(-1, TAVO_SDK_thr_create(nullptr, nullptr, 0, 0, 0, &tid));
}

TEST(ThreadJoin, WaitsForTheThreadAndPrintsItsId)
{
    static std::atomic<int> done{0};
    done = 0;
    pthread_t tid{};
    ASSERT_EQ(0, TAVO_SDK_thr_create(
                     [](void *) -> void * {
                         // The delay makes it likely that the join starts before the thread has
                         // finished, so done being 1 afterwards shows that the join waited.
                         usleep(20000);
                         done = 1;
                         return nullptr;
                     },
                     nullptr, 0, 0, 0, &tid));
    // Capture starts before the join because the join itself prints the line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, TAVO_SDK_thr_join(tid));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, done.load());
    // rfind with position 0 can match only at the start, which makes it a prefix test. The id
    // after the prefix differs from run to run and is not compared.
    EXPECT_EQ(0u, out.rfind("close ThreadID ", 0)) << out;
}

// Init and lock report -1 for a null mutex, since nothing is held afterwards. Unlock and destroy
// answer 0, so callers see no error when there is nothing to release.
TEST(Mutex, NullMutexAnswersWithoutTouchingThePlatform)
{
    EXPECT_EQ(-1, TAVO_SDK_mutex_init(0, nullptr, nullptr));
    EXPECT_EQ(-1, TAVO_SDK_mutex_lock(nullptr));
    EXPECT_EQ(0, TAVO_SDK_mutex_unlock(nullptr));
    EXPECT_EQ(0, TAVO_SDK_mutex_destroy(nullptr));
}

TEST(Mutex, LockExcludesOtherThreads)
{
    pthread_mutex_t m;
    ASSERT_EQ(0, TAVO_SDK_mutex_init(0, nullptr, &m));
    ASSERT_EQ(0, TAVO_SDK_mutex_lock(&m));
    std::atomic<int> got{0};
    pthread_t tid{};
    // The thread works on pointers into this stack frame, so the join below must come before the
    // function returns.
    struct Arg {
        pthread_mutex_t *m;
        std::atomic<int> *got;
    } arg{&m, &got};
    ASSERT_EQ(0, TAVO_SDK_thr_create(
                     [](void *p) -> void * {
                         auto *a = static_cast<Arg *>(p);
                         TAVO_SDK_mutex_lock(a->m);
                         *a->got = 1;
                         TAVO_SDK_mutex_unlock(a->m);
                         return nullptr;
                     },
                     &arg, 0, 0, 0, &tid));
    // Gives the thread time to reach the lock. got must still be 0 while this thread holds the
    // mutex and may become 1 only after the unlock.
    usleep(30000);
    EXPECT_EQ(0, got.load());
    EXPECT_EQ(0, TAVO_SDK_mutex_unlock(&m));
    pthread_join(tid, nullptr);
    EXPECT_EQ(1, got.load());
    EXPECT_EQ(0, TAVO_SDK_mutex_destroy(&m));
}

TEST(Close, NegativeDescriptorIsRefused)
{
    EXPECT_EQ(-1, TAVO_SDK_close(-1));
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    EXPECT_EQ(0, TAVO_SDK_close(fds[0]));
    EXPECT_EQ(0, TAVO_SDK_close(fds[1]));
    // Relies on nothing opening a descriptor since the close above, as the system could hand out
    // the same number again.
    EXPECT_EQ(-1, TAVO_SDK_close(fds[1])); // already closed: the platform's answer
}

TEST(SleepMs, WaitsSecondsAndSubSecondPart)
{
    const auto start = Clock::now();
    // 1050 ms is one whole second plus 50 ms. Losing either part would end the sleep below the
    // lower bound; the upper bound is wide to allow for a busy machine.
    EXPECT_EQ(0, TAVO_SDK_sleep_ms(1050));
    const long long ms = ElapsedMs(start);
    EXPECT_GE(ms, 1050);
    EXPECT_LT(ms, 30000);
}

// The year is the full calendar year, while the month keeps the 0 to 11 count of struct tm. Only
// date fields are compared, so time passing between the two readings does not matter while the day
// stays the same.
TEST(LocalTime, MatchesTheSystemsBreakdown)
{
    const time_t before = time(nullptr);
    const TAVO_SDK_TIME_S t = TAVO_SDK_localtime(nullptr);
    struct tm ref {};
    localtime_r(&before, &ref);
    EXPECT_EQ(0, t.llReserved0);
    EXPECT_EQ(0, t.llReserved1);
    EXPECT_EQ(ref.tm_year + 1900, t.llYear);
    EXPECT_EQ(ref.tm_yday, t.llYday);
    EXPECT_EQ(ref.tm_mon, t.llMon);
    EXPECT_EQ(ref.tm_mday, t.llMday);
    EXPECT_EQ(ref.tm_wday, t.llWday);
    EXPECT_GE(t.llYear, 2016);
}

// Opens three handles for each test and closes them afterwards, so no count carries over into the
// next test.
class NamedSemaphore : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto &h : handles) {
            ASSERT_EQ(0, TAVO_SDK_sem_open(&h));
        }
    }
    void TearDown() override
    {
        for (auto &h : handles) {
            TAVO_SDK_sem_close(&h);
        }
    }
    TAVO_SDK_SEM_S handles[3]{};
};

TEST_F(NamedSemaphore, HandlesStartEmptyAndAreDistinct)
{
    for (auto &h : handles) {
        // A time-out of 1 ms allows a single try without a sleep, which makes this a quick test
        // for an empty semaphore.
        EXPECT_EQ(TAVO_SDK_SEM_NOT_TAKEN, TAVO_SDK_sem_timedwait(&h, 1, 0));
    }
    // A post on one handle is seen by that handle only.
    ASSERT_EQ(0, TAVO_SDK_sem_post(&handles[1]));
    EXPECT_EQ(TAVO_SDK_SEM_NOT_TAKEN, TAVO_SDK_sem_timedwait(&handles[0], 1, 0));
    EXPECT_EQ(TAVO_SDK_SEM_NOT_TAKEN, TAVO_SDK_sem_timedwait(&handles[2], 1, 0));
    EXPECT_EQ(0, TAVO_SDK_sem_timedwait(&handles[1], 1, 0));
}

// The semaphore counts: two posts allow two waits, and the third finds it empty.
TEST_F(NamedSemaphore, WaitTakesExactlyOnePost)
{
    ASSERT_EQ(0, TAVO_SDK_sem_post(&handles[0]));
    ASSERT_EQ(0, TAVO_SDK_sem_post(&handles[0]));
    EXPECT_EQ(0, TAVO_SDK_sem_timedwait(&handles[0], 1, 0));
    EXPECT_EQ(0, TAVO_SDK_sem_timedwait(&handles[0], 1, 0));
    EXPECT_EQ(TAVO_SDK_SEM_NOT_TAKEN, TAVO_SDK_sem_timedwait(&handles[0], 1, 0));
}

// The tries of a timed wait on an empty semaphore, counted on a clock whose sleeps end at once:
// a try at the start and one after each further second of the time-out.
struct SemWaitCase {
    // The expected sleep is one second less than the number of tries. 3500 ms counts as 3 seconds,
    // so there are 3 tries with 2 sleeps between them, 2000000 us. With lLongWait set, 30 tries
    // give 29 sleeps whatever ulTimeoutMs says.
    const char *name;
    uint32_t ulTimeoutMs;
    int32_t lLongWait;
    int64_t llSleptUs; /* clock time between the first and the last try */
};

// Takes the parameter through WithParamInterface because NamedSemaphore already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class NamedSemaphoreWait : public NamedSemaphore, public ::testing::WithParamInterface<SemWaitCase> {};

TEST_P(NamedSemaphoreWait, TriesOncePerSecondOfTheTimeOut)
{
    SdkSteppingClock clock;
    SdkClockScope scope(clock);
    const int64_t start = clock.NowUs();
    EXPECT_EQ(TAVO_SDK_SEM_NOT_TAKEN,
              TAVO_SDK_sem_timedwait(&handles[0], GetParam().ulTimeoutMs, GetParam().lLongWait));
    EXPECT_EQ(GetParam().llSleptUs, clock.NowUs() - start);
}

INSTANTIATE_TEST_SUITE_P(TimeOuts, NamedSemaphoreWait,
                         ::testing::Values(SemWaitCase{"NoTimeOutTriesOnce", 0, 0, 0},
                                           SemWaitCase{"ShortTimeOutTriesOnce", 1999, 0, 0},
                                           SemWaitCase{"TwoSecondsTryTwiceOneSecondApart", 2000, 0, 1000000},
                                           SemWaitCase{"PartOfASecondDoesNotCount", 3500, 0, 2000000},
                                           SemWaitCase{"LongWaitTriesThirtyTimes", 5000, 1, 29000000}),
                         [](const ::testing::TestParamInfo<SemWaitCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(NamedSemaphore, PostDuringTheWaitIsTakenAtTheNextTry)
{
    SdkManualClock clock;
    SdkClockScope scope(clock);
    const int64_t start = clock.NowUs();
    std::atomic<int> rc{-1};
    // 3000 ms allows tries at 0, 1 and 2 seconds. The post is made after the first, so the second
    // must take it.
    std::thread waiter([&] { rc = TAVO_SDK_sem_timedwait(&handles[2], 3000, 0); });
    // The first try found the semaphore empty; the post comes while the waiter sleeps.
    const bool asleep = clock.WaitForSleepers(1);
    ASSERT_EQ(0, TAVO_SDK_sem_post(&handles[2]));
    // One second on the manual clock ends the waiter's first sleep and leads to its second try.
    clock.Advance(std::chrono::seconds(1));
    if (!asleep) {
        clock.Advance(std::chrono::seconds(3)); // let a waiter that never slept end
    }
    waiter.join();
    ASSERT_TRUE(asleep);
    EXPECT_EQ(0, rc.load());
    // Exactly one second has passed on the clock, so the wait ended at the second try and did not
    // run on to the third.
    EXPECT_EQ(1000000, clock.NowUs() - start);
    EXPECT_EQ(TAVO_SDK_SEM_NOT_TAKEN, TAVO_SDK_sem_timedwait(&handles[2], 1, 0)) << "the post was taken once";
}

TEST_F(NamedSemaphore, AnotherProcessGetsItsOwnEmptySemaphores)
{
    // Post here; a child process opening its semaphores must not see this count.
    ASSERT_EQ(0, TAVO_SDK_sem_post(&handles[0]));
    // Empties the stdio buffers before fork copies them, so the child does not start with the
    // parent's pending output.
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
        TAVO_SDK_SEM_S mine{};
        // The exit status tells the parent what happened: 0 for an empty semaphore, 2 when the
        // open failed, 3 when the child's semaphore already held a post.
        int rc = TAVO_SDK_sem_open(&mine) == 0 ? 0 : 2;
        if (rc == 0 && TAVO_SDK_sem_timedwait(&mine, 1, 0) != TAVO_SDK_SEM_NOT_TAKEN) {
            rc = 3;
        }
        // _exit skips exit handlers and static destructors, which belong to the test program in
        // the parent, and keeps the child from running on into the remaining tests.
        _exit(rc);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The parent's own post is still there, so the child's wait did not take it.
    EXPECT_EQ(0, TAVO_SDK_sem_timedwait(&handles[0], 1, 0));
}

// A zeroed handle that was never opened gives an error on post, and a wait on it reports "not
// taken", the same answer as for an empty semaphore.
TEST(NamedSemaphoreHandle, UnopenedOrNullHandleFails)
{
    TAVO_SDK_SEM_S none{};
    EXPECT_EQ(1, TAVO_SDK_sem_open(nullptr));
    EXPECT_EQ(1, TAVO_SDK_sem_post(&none));
    EXPECT_EQ(TAVO_SDK_SEM_NOT_TAKEN, TAVO_SDK_sem_timedwait(&none, 1, 0));
}

} // namespace
