// The task pool: five workers named "thread_process", tasks in the order added.
#include "sdk_thread_pool.h"

#include "sdk_alloc_hook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tasks block on a gate so the test sees how many run at once and in which order they start.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int running = 0;
    int maxRunning = 0;
    int finished = 0;
    std::vector<int> startOrder;
    std::vector<std::string> threadNames;
};

struct TaskArg {
    Gate *gate;
    int index;
};

void *GatedTask(void *p)
{
    auto *arg = static_cast<TaskArg *>(p);
    Gate &g = *arg->gate;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock<std::mutex> lock(g.m);
    g.startOrder.push_back(arg->index);
    g.threadNames.emplace_back(name);
    ++g.running;
    g.maxRunning = std::max(g.maxRunning, g.running);
    g.cv.notify_all();
    g.cv.wait(lock, [&] { return g.open; });
    --g.running;
    ++g.finished;
    g.cv.notify_all();
    return nullptr;
}

TEST(ThreadPool, SevenTasksRunOnFiveWorkersInTheOrderAdded)
{
    SDK_THREAD_POOL_S *pool = nullptr;
    ASSERT_EQ(0, SDK_ThreadPoolCreate(&pool, SDK_THREAD_POOL_WORKERS));
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(5u, pool->ulWorkers);

    Gate gate;
    TaskArg args[7];
    for (int i = 0; i < 7; ++i) {
        args[i] = {&gate, i};
        ASSERT_EQ(0, SDK_ThreadPoolAddTask(pool, GatedTask, &args[i]));
    }
    {
        std::unique_lock<std::mutex> lock(gate.m);
        ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate.running == 5; }));
        // Give a sixth worker, were there one, the chance to start a task.
        gate.cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return gate.running > 5; });
        EXPECT_EQ(5, gate.running);
        std::vector<int> firstFive(gate.startOrder.begin(), gate.startOrder.end());
        std::sort(firstFive.begin(), firstFive.end());
        EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), firstFive);
        gate.open = true;
        gate.cv.notify_all();
        ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate.finished == 7; }));
        EXPECT_EQ(5, gate.maxRunning);
        ASSERT_EQ(7u, gate.startOrder.size());
        EXPECT_EQ(5, std::min(gate.startOrder[5], gate.startOrder[6]));
        EXPECT_EQ(6, std::max(gate.startOrder[5], gate.startOrder[6]));
        for (const auto &name : gate.threadNames) {
            EXPECT_EQ(SDK_THREAD_POOL_NAME, name);
        }
    }
    EXPECT_EQ(0, SDK_ThreadPoolDestroy(pool));
}

// One worker: tasks queued while it is busy run after it, in the order added, without any
// further post.
TEST(ThreadPool, BusyWorkerTakesQueuedTasksInOrder)
{
    SDK_THREAD_POOL_S *pool = nullptr;
    ASSERT_EQ(0, SDK_ThreadPoolCreate(&pool, 1));
    Gate gate;
    TaskArg args[4];
    for (int i = 0; i < 4; ++i) {
        args[i] = {&gate, i};
        ASSERT_EQ(0, SDK_ThreadPoolAddTask(pool, GatedTask, &args[i]));
    }
    {
        std::unique_lock<std::mutex> lock(gate.m);
        gate.open = true;
        gate.cv.notify_all();
        ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate.finished == 4; }));
        EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), gate.startOrder);
        EXPECT_EQ(1, gate.maxRunning);
    }
    EXPECT_EQ(0, SDK_ThreadPoolDestroy(pool));
}

TEST(ThreadPool, AddTaskWithoutMemoryQueuesNothing)
{
    SDK_THREAD_POOL_S *pool = nullptr;
    ASSERT_EQ(0, SDK_ThreadPoolCreate(&pool, 2));
    SDK_SetCallocHook([](size_t, size_t) -> void * { return nullptr; });
    const int rc = SDK_ThreadPoolAddTask(pool, GatedTask, nullptr);
    SDK_SetCallocHook(nullptr);
    EXPECT_EQ(-1, rc);
    pthread_mutex_lock(&pool->stMutex);
    EXPECT_EQ(0u, pool->ulQueued);
    EXPECT_EQ(nullptr, pool->pstHead);
    pthread_mutex_unlock(&pool->stMutex);
    EXPECT_EQ(0, SDK_ThreadPoolDestroy(pool));
}

TEST(ThreadPool, CreateWithoutMemoryLeavesNothing)
{
    SDK_THREAD_POOL_S *pool = nullptr;
    SDK_SetCallocHook([](size_t, size_t) -> void * { return nullptr; });
    const int rc = SDK_ThreadPoolCreate(&pool, 5);
    SDK_SetCallocHook(nullptr);
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(nullptr, pool);
}

// Destroying the pool ends every worker, also with tasks still queued (they are dropped).
TEST(ThreadPool, DestroyStopsWorkersAndDropsQueuedTasks)
{
    SDK_THREAD_POOL_S *pool = nullptr;
    ASSERT_EQ(0, SDK_ThreadPoolCreate(&pool, 1));
    Gate gate;
    TaskArg first{&gate, 0};
    ASSERT_EQ(0, SDK_ThreadPoolAddTask(pool, GatedTask, &first));
    {
        std::unique_lock<std::mutex> lock(gate.m);
        ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate.running == 1; }));
    }
    static int dropped = 0;
    ASSERT_EQ(0, SDK_ThreadPoolAddTask(
                     pool,
                     [](void *) -> void * {
                         ++dropped;
                         return nullptr;
                     },
                     nullptr));
    // The gate opens once the stop flag is up, so the worker cannot reach the queued task first.
    std::thread opener([&] {
        for (;;) {
            pthread_mutex_lock(&pool->stMutex);
            const bool stopping = pool->ulStop != 0;
            pthread_mutex_unlock(&pool->stMutex);
            if (stopping) {
                break;
            }
            std::this_thread::yield();
        }
        std::lock_guard<std::mutex> lock(gate.m);
        gate.open = true;
        gate.cv.notify_all();
    });
    // The running task finishes; the worker then sees the stop flag before the queued one.
    pthread_mutex_lock(&pool->stMutex);
    pool->ulStop = 1;
    pthread_mutex_unlock(&pool->stMutex);
    EXPECT_EQ(0, SDK_ThreadPoolDestroy(pool));
    opener.join();
    EXPECT_EQ(0, dropped);
}

} // namespace
