/*
 * sdk_lock.h - the SDK core's own primitives: plain mutex wrappers, the list lock SDK_LOCK_S
 * and the wake-up event SDK_SEM_S.
 */
#ifndef SDK_LOCK_H
#define SDK_LOCK_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The list lock. Read and write forms are the same exclusive lock. The fourth state word is 1
 * once SDK_LockInit has run (0 in a zero-filled record). */
typedef struct SDK_LOCK_S {
    pthread_mutex_t stMutex;
    pthread_cond_t stReadCond;
    pthread_cond_t stWriteCond;
    uint32_t ulReaders;
    uint32_t ulWriters;
    uint32_t ulWaiting;
    uint32_t ulInited;
} SDK_LOCK_S;

/* The wake-up event. It keeps the posts that found no waiter (ulPending), so a post that falls
 * between a waiter's check and its wait is not lost; each wait takes one. */
typedef struct SDK_SEM_S {
    pthread_cond_t stCond; /* waits on the monotonic clock */
    pthread_mutex_t stMutex;
    uint32_t ulPending;
} SDK_SEM_S;

/* Upper bound of the posts an event keeps. */
#define SDK_SEM_MAX_PENDING 0x7FFFFFFFu

int SDK_MutexInit(pthread_mutex_t *pMutex);
int SDK_MutexLock(pthread_mutex_t *pMutex);
int SDK_MutexUnlock(pthread_mutex_t *pMutex);
int SDK_MutexDestroy(pthread_mutex_t *pMutex);

/* Sets the state words to 0, 0, 0, 1 and initialises the mutex and the two conditions; 0, or
 * the platform's error. */
int SDK_LockInit(SDK_LOCK_S *pstLock);
int SDK_LockDestroy(SDK_LOCK_S *pstLock);
int SDK_ReadLock(SDK_LOCK_S *pstLock);
int SDK_WriteLock(SDK_LOCK_S *pstLock);
int SDK_Unlock(SDK_LOCK_S *pstLock);

/* 0, or the platform's error. */
int SDK_SemInit(SDK_SEM_S *pstSem);
/* Wakes one waiter, or keeps the post for the next wait; 0. */
int SDK_SemPost(SDK_SEM_S *pstSem);
/* Waits without time-out; 0. */
int SDK_SemWait(SDK_SEM_S *pstSem);
/* Waits at most lTimeoutMs milliseconds from now; 0 when woken, else ETIMEDOUT. */
int SDK_SemTimedWait(SDK_SEM_S *pstSem, int32_t lTimeoutMs);
int SDK_SemDestroy(SDK_SEM_S *pstSem);

#ifdef __cplusplus
}
#endif

#endif /* SDK_LOCK_H */
