// The SDK's task pool.
#include "sdk_thread_pool.h"

#include <cstdlib>
#include <new>

#include "sdk_alloc_hook.h"

extern "C" {

// Runs queued tasks on a fixed set of threads. SDK_ThreadPoolAddTask appends a node to a linked
// list under the pool mutex and posts the semaphore; a worker wakes, takes the head node, runs it
// outside the mutex and frees it. The counters under the mutex decide what a worker does, and the
// semaphore merely tells it to look again. SDK_ThreadPoolDestroy must be the last call on a pool,
// since it frees the mutex and the pool itself.
int SDK_ThreadPoolCreate(SDK_THREAD_POOL_S **ppstPool, uint32_t ulWorkers)
{
    if (ppstPool == nullptr || ulWorkers == 0) {
        return -1;
    }
    auto *pool = static_cast<SDK_THREAD_POOL_S *>(SDK_Calloc(1, sizeof(SDK_THREAD_POOL_S)));
    if (pool == nullptr) {
        return -1;
    }
    if (SDK_SemInit(&pool->stWakeUp) != 0) {
        std::free(pool);
        return -1;
    }
    if (pthread_mutex_init(&pool->stMutex, nullptr) != 0) {
        SDK_SemDestroy(&pool->stWakeUp);
        std::free(pool);
        return -1;
    }
    // From here on each failure undoes the earlier steps by hand, as no destructor does it.
    pool->pThreadIds = static_cast<pthread_t *>(SDK_Calloc(ulWorkers, sizeof(pthread_t)));
    if (pool->pThreadIds == nullptr) {
        SDK_SemDestroy(&pool->stWakeUp);
        pthread_mutex_destroy(&pool->stMutex);
        std::free(pool);
        return -1;
    }
    pool->pstHead = nullptr;
    pool->ulStop = 0;
    pool->ulWorkers = ulWorkers;
    pool->ulQueued = 0;
    pool->ulLive = ulWorkers;
    pool->ulStarted = 0;
    // Workers that cannot be started are not reported; the others serve the queue. Every id is
    // written under the pool mutex, which the workers take before they read the pool.
    pthread_mutex_lock(&pool->stMutex);
    for (uint32_t i = 0; i < ulWorkers; ++i) {
        pthread_t tid;
        if (pthread_create(&tid, nullptr, SDK_ThreadPoolWorker, pool) == 0) {
            // Ids are packed without gaps: if the second of three starts fails, slots 0 and 1 are
            // filled and ulStarted is 2, which is the range SDK_ThreadPoolDestroy joins.
            pool->pThreadIds[pool->ulStarted++] = tid;
        } else {
            --pool->ulLive;
        }
    }
    pthread_mutex_unlock(&pool->stMutex);
    *ppstPool = pool;
    return 0;
}

int SDK_ThreadPoolAddTask(SDK_THREAD_POOL_S *pstPool, SDK_POOL_TASK_FN pfnTask, void *pArg)
{
    if (pstPool == nullptr || pfnTask == nullptr) {
        return -1;
    }
    auto *task = static_cast<SDK_POOL_TASK_S *>(SDK_Calloc(1, sizeof(SDK_POOL_TASK_S)));
    if (task == nullptr) {
        return -1;
    }
    task->pfnTask = pfnTask;
    task->pArg = pArg;
    task->pstNext = nullptr;
    pthread_mutex_lock(&pstPool->stMutex);
    // Pointing at the link instead of the node lets an empty list and a filled one be extended the
    // same way; the walk costs time in proportion to the queue length.
    SDK_POOL_TASK_S **tail = &pstPool->pstHead;
    while (*tail != nullptr) {
        tail = &(*tail)->pstNext;
    }
    *tail = task;
    ++pstPool->ulQueued;
    pthread_mutex_unlock(&pstPool->stMutex);
    // Posted after the node is linked and counted, so a worker woken by it finds the task.
    SDK_SemPost(&pstPool->stWakeUp);
    return 0;
}

void *SDK_ThreadPoolWorker(void *pArg)
{
    auto *pool = static_cast<SDK_THREAD_POOL_S *>(pArg);
    pthread_setname_np(pthread_self(), SDK_THREAD_POOL_NAME);
    for (;;) {
        pthread_mutex_lock(&pool->stMutex);
        // A worker may take a task without waiting, which leaves a spare post behind; the loop
        // then wakes, sees ulQueued still 0 and waits again. The mutex is released during the wait
        // so that tasks can be added.
        while (pool->ulQueued == 0 && pool->ulStop == 0) {
            pthread_mutex_unlock(&pool->stMutex);
            SDK_SemWait(&pool->stWakeUp);
            pthread_mutex_lock(&pool->stMutex);
        }
        // Checked before the queue, so a stop leaves waiting tasks unrun.
        if (pool->ulStop != 0) {
            --pool->ulLive;
            pthread_mutex_unlock(&pool->stMutex);
            return nullptr;
        }
        SDK_POOL_TASK_S *task = pool->pstHead;
        pool->pstHead = task->pstNext;
        --pool->ulQueued;
        pthread_mutex_unlock(&pool->stMutex);
        // The mutex is free here, so a task may itself add tasks. Its return value is dropped, and
        // pArg stays the task's own business.
        task->pfnTask(task->pArg);
        std::free(task);
    }
}

int SDK_ThreadPoolDestroy(SDK_THREAD_POOL_S *pstPool)
{
    if (pstPool == nullptr) {
        return 0;
    }
    pthread_mutex_lock(&pstPool->stMutex);
    pstPool->ulStop = 1;
    const uint32_t started = pstPool->ulStarted;
    pthread_mutex_unlock(&pstPool->stMutex);
    // One post per started thread is enough: once ulStop is set, a worker that wakes leaves and
    // takes no second post.
    for (uint32_t i = 0; i < started; ++i) {
        SDK_SemPost(&pstPool->stWakeUp);
    }
    for (uint32_t i = 0; i < started; ++i) {
        pthread_join(pstPool->pThreadIds[i], nullptr);
    }
    // No lock is needed for the list now, as the workers have been joined.
    SDK_POOL_TASK_S *task = pstPool->pstHead;
    while (task != nullptr) {
        SDK_POOL_TASK_S *next = task->pstNext;
        std::free(task);
        task = next;
    }
    SDK_SemDestroy(&pstPool->stWakeUp);
    pthread_mutex_destroy(&pstPool->stMutex);
    std::free(pstPool->pThreadIds);
    std::free(pstPool);
    return 0;
}

} // extern "C"
