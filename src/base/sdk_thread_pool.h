/*
 * sdk_thread_pool.h - the SDK's task pool: N workers named "thread_process" that run queued
 * tasks in the order they were added.
 */
#ifndef SDK_THREAD_POOL_H
#define SDK_THREAD_POOL_H

#include <pthread.h>
#include <stdint.h>

#include "sdk_lock.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void *(*SDK_POOL_TASK_FN)(void *pArg);

typedef struct SDK_POOL_TASK_S {
    SDK_POOL_TASK_FN pfnTask;
    void *pArg;
    struct SDK_POOL_TASK_S *pstNext;
} SDK_POOL_TASK_S;

typedef struct SDK_THREAD_POOL_S {
    SDK_SEM_S stWakeUp;       /* posted once per queued task */
    SDK_POOL_TASK_S *pstHead; /* oldest task first */
    pthread_mutex_t stMutex;  /* guards the list and the three counters */
    uint32_t ulStop;          /* 1: workers end */
    pthread_t *pThreadIds;    /* one per worker */
    uint32_t ulWorkers;       /* worker count given at creation */
    uint32_t ulQueued;        /* tasks waiting for a worker */
    uint32_t ulLive;          /* workers still running */
    uint32_t ulStarted;       /* workers whose thread was started (joined by SDK_ThreadPoolDestroy) */
} SDK_THREAD_POOL_S;

/* The SDK's pool size and the name each worker gives itself. */
#define SDK_THREAD_POOL_WORKERS 5u
#define SDK_THREAD_POOL_NAME "thread_process"

/* 0 and the new pool with ulWorkers running workers, or -1 (nothing is left behind). */
int SDK_ThreadPoolCreate(SDK_THREAD_POOL_S **ppstPool, uint32_t ulWorkers);
/* 0, or -1 when no task node can be allocated (nothing is queued then). */
int SDK_ThreadPoolAddTask(SDK_THREAD_POOL_S *pstPool, SDK_POOL_TASK_FN pfnTask, void *pArg);
/* The body of each worker thread; pArg is the pool. */
void *SDK_ThreadPoolWorker(void *pArg);
/* Sets the stop flag, wakes and joins every worker (a running task is finished first), frees
 * the tasks still queued without running them and frees the pool; 0. Used only to undo a
 * start-up that failed after the pool was created. */
int SDK_ThreadPoolDestroy(SDK_THREAD_POOL_S *pstPool);

#ifdef __cplusplus
}
#endif

#endif /* SDK_THREAD_POOL_H */
