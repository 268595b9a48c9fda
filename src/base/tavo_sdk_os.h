/*
 * tavo_sdk_os.h - the operating-system wrappers of the SDK and its stream player: threads,
 * mutexes, local time, sleeps, descriptors and named semaphores. Thin and mostly null-safe;
 * every operation returns a plain integer.
 */
#ifndef TAVO_SDK_OS_H
#define TAVO_SDK_OS_H

#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Thread flags of TAVO_SDK_thr_create. */
#define TAVO_SDK_THR_DETACHED 0x40u
#define TAVO_SDK_THR_JOINABLE 0x10000u
#define TAVO_SDK_THR_SCHED_FIFO 0x20000u
#define TAVO_SDK_THR_SCHED_RR 0x40000u
#define TAVO_SDK_THR_SCHED_OTHER 0x80000u

typedef void *(*TAVO_SDK_THREAD_FN)(void *pArg);

/* Local time, broken down. */
typedef struct TAVO_SDK_TIME_S {
    int64_t llReserved0; /* always 0 */
    int64_t llSec;
    int64_t llMin;
    int64_t llHour;
    int64_t llMday;
    int64_t llMon;  /* counted from 0 */
    int64_t llYear; /* full year, e.g. 2016 */
    int64_t llWday; /* 0 Sunday */
    int64_t llYday; /* counted from 0 */
    int64_t llIsDst;
    int64_t llReserved1; /* always 0 */
} TAVO_SDK_TIME_S;

/* A named semaphore handle: prepared by TAVO_SDK_sem_open, released by TAVO_SDK_sem_close. */
typedef struct TAVO_SDK_SEM_S {
    sem_t *pstSem;
} TAVO_SDK_SEM_S;

/* Result of TAVO_SDK_sem_timedwait when the semaphore was not taken. */
#define TAVO_SDK_SEM_NOT_TAKEN 3
/* Steps (one per second) of a long wait in TAVO_SDK_sem_timedwait. */
#define TAVO_SDK_SEM_LONG_WAIT_STEPS 30u

/* 0 and the new thread's id (only when pThreadId is not null), or -1. The stack size is
 * accepted and ignored. */
int TAVO_SDK_thr_create(TAVO_SDK_THREAD_FN pfnStart, void *pArg, uint32_t ulFlags, int32_t lPriority,
                        size_t ulStackSize, pthread_t *pThreadId);
/* Waits for the thread to end, prints "close ThreadID %d", returns 0. */
int TAVO_SDK_thr_join(pthread_t threadId);

int TAVO_SDK_mutex_init(int lReserved, void *pReserved, pthread_mutex_t *pMutex); /* -1 for null */
int TAVO_SDK_mutex_lock(pthread_mutex_t *pMutex);                                 /* -1 for null */
int TAVO_SDK_mutex_unlock(pthread_mutex_t *pMutex);                               /* 0 for null */
int TAVO_SDK_mutex_destroy(pthread_mutex_t *pMutex);                              /* 0 for null */

/* The current local time; every field 0 when it cannot be determined. */
TAVO_SDK_TIME_S TAVO_SDK_localtime(void *pReserved);

/* Waits by a select on no descriptors; 0 after the full wait, -1 when interrupted. */
int TAVO_SDK_sleep_ms(uint64_t ullMs);

/* -1 for a negative descriptor (nothing is closed), else close's result. */
int TAVO_SDK_close(int fd);

/* Creates a new semaphore of its own for this handle, empty, under a name unique to this
 * process; 0 on success, 1 on failure. */
int TAVO_SDK_sem_open(TAVO_SDK_SEM_S *pstHandle);
/* 0 on success, 1 on failure. */
int TAVO_SDK_sem_post(TAVO_SDK_SEM_S *pstHandle);
/* Tries to take the semaphore once per second of the SDK's clock (sdk_clock.h), time-out / 1000
 * tries (30 with the long-wait flag); 0 when taken, TAVO_SDK_SEM_NOT_TAKEN when not. */
int TAVO_SDK_sem_timedwait(TAVO_SDK_SEM_S *pstHandle, uint32_t ulTimeoutMs, int32_t lLongWait);
/* Releases the handle's semaphore; 0, or 1 on failure. */
int TAVO_SDK_sem_close(TAVO_SDK_SEM_S *pstHandle);

#ifdef __cplusplus
}
#endif

#endif /* TAVO_SDK_OS_H */
