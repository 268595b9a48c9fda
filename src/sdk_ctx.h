/*
 * sdk_ctx.h - the SDK's single context, the last error, the log path and the handle counters.
 *
 * Lock order: the global lock, then the user-list lock, then one user's connection mutex. The
 * live, playback, talk and search list locks are never held together with another list's lock.
 */
#ifndef SDK_CTX_H
#define SDK_CTX_H

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include <pthread.h>

#include "VoldexNetSDK.h"
#include "sdk_driver.h"
#include "sdk_list.h"
#include "sdk_log.h"
#include "sdk_lock.h"
#include "sdk_thread_pool.h"

/* (level (sdk_log.h), error number, source file, line, text) */
typedef void (*SDK_LOG_SINK_FN)(uint32_t ulLevel, uint32_t ulErrCode, const char *pcFile, uint32_t ulLine,
                                const char *pcText);

/* Longest text SDK_Log hands to a sink; longer texts are cut. */
constexpr size_t SDK_LOG_TEXT_MAX = 511;

/* Handle numbering: each list draws base + 1 .. base + SDK_HANDLE_RANGE, then starts again. */
constexpr uint32_t SDK_HANDLE_RANGE = 100000000u;
constexpr uint32_t SDK_USER_ID_BASE = 100000000u;
constexpr uint32_t SDK_LIVE_HANDLE_BASE = 200000000u;
constexpr uint32_t SDK_VOD_HANDLE_BASE = 300000000u;
constexpr uint32_t SDK_TALK_HANDLE_BASE = 400000000u;
constexpr uint32_t SDK_FIND_HANDLE_BASE = 500000000u;

/* Local media ports: live views probe [10000, 19999), playbacks [20000, 29999), even ports. */
constexpr uint32_t SDK_LIVE_PORT_FIRST = 10000u;
constexpr uint32_t SDK_LIVE_PORT_LIMIT = 19999u;
constexpr uint32_t SDK_VOD_PORT_FIRST = 20000u;
constexpr uint32_t SDK_VOD_PORT_LIMIT = 29999u;

constexpr uint32_t SDK_VMP_CONNECT_TIMEOUT_MS = 3000u; /* each VMP TCP connect */

typedef struct SDK_CTX_S {
    SDK_LIST_S stUserList;
    uint32_t ulUserCount;
    std::atomic<uint32_t> ulUserIDCounter;
    SDK_LOCK_S stUserLock; /* user list, its count and the users' logout marks */


    SDK_LIST_S stLiveList;
    uint32_t ulLiveCount;
    std::atomic<uint32_t> ulLiveHandleCounter;
    SDK_LOCK_S stLiveLock; /* live list, its count and the live media-port cursor */

    SDK_LIST_S stTalkList;
    uint32_t ulTalkCount;
    std::atomic<uint32_t> ulTalkHandleCounter;
    SDK_LOCK_S stTalkLock;

    SDK_LIST_S stVodList;
    uint32_t ulVodCount;
    std::atomic<uint32_t> ulVodHandleCounter;
    SDK_LOCK_S stVodLock; /* playback list, its count and the playback media-port cursor */

    SDK_LIST_S stFindList;
    uint32_t ulFindCount;
    std::atomic<uint32_t> ulFindHandleCounter;
    SDK_LOCK_S stFindLock;

    FILE *pstLogFile; /* the player's log lines; the SDK opens none */
    std::atomic<uint32_t> ulLastError;

    std::mutex stCallbackMutex; /* the exception and alarm callbacks with their user data */
    VOLDEX_EXCEPTION_CB pfnExceptionCB;
    VOLDEX_ALARM_MESS_CB pfnAlarmCB;
    void *pExceptionUserData;

    uint32_t ulVmpConnectTimeoutMs;
    uint32_t ulLivePortCursor; /* under stLiveLock */
    uint32_t ulVodPortCursor;  /* under stVodLock */

    SDK_THREAD_POOL_S *pstThreadPool;

    SDK_LOG_SINK_FN pfnLog;  /* nearly every step */
    SDK_LOG_SINK_FN pfnLog2; /* some levels of the SOAP side */
    SDK_LOG_SINK_FN pfnLog3; /* keep-alive checks and other levels of the SOAP side */

    /* What SDK_Start has built so far, with the records it started, so that a failed start-up
     * and the clean-up undo exactly that. */
    SDK_PLAYER_S stPlayer;
    bool bPlayerReady;
    const SDK_DRIVER_S *apstStarted[SDK_DRIVER_COUNT]; /* drivers whose pfnStart succeeded */
    bool bKeepAliveStarted;
} SDK_CTX_S;

/* The context, or null before VOLDEX_Init succeeded in building it. */
SDK_CTX_S *SDK_GetCtx(void);

/* The context for a list operation: null, with *pulErr 5 (logged) when an argument is missing
 * (bArgsGiven false) or 2 before start-up. */
SDK_CTX_S *SDK_ListCtx(bool bArgsGiven, uint32_t *pulErr);

/* The global lock: VOLDEX_Init holds it while it builds the context; the keep-alive passes and
 * the VMP receive threads take it first of all SDK locks. */
void SDK_GlobalLock(void);
void SDK_GlobalUnlock(void);

/* Keeps ulErr as the last error (nothing without a context). */
void SDK_SetLastError(uint32_t ulErr);

/* A failed step: logs the text with the code and keeps the code as the last error. Answers the
 * code; 0 is no failure (nothing logged or kept). */
uint32_t SDK_Report(uint32_t ulCode, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
    __attribute__((format(printf, 4, 5)));
#define SDK_REPORT(code, ...) SDK_Report((code), __FILE_NAME__, __LINE__, __VA_ARGS__)

/* The level of a step's line: a step that failed (a code) is information, any other a detail. The
 * caller gets the code and decides what its user is told. */
uint32_t SDK_LevelOfCode(uint32_t ulErrCode);

/* Formats the text (at most SDK_LOG_TEXT_MAX characters) and passes it to the main log sink at
 * the code's level. */
void SDK_Log(uint32_t ulErrCode, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
    __attribute__((format(printf, 4, 5)));
#define SDK_LOG(code, ...) SDK_Log((code), __FILE_NAME__, __LINE__, __VA_ARGS__)
/* The same for any sink of the context (pfnLog, pfnLog2, pfnLog3) at any level. */
void SDK_VLogToSink(SDK_LOG_SINK_FN SDK_CTX_S::*pSink, uint32_t ulLevel, uint32_t ulErrCode, const char *pcFile,
                    uint32_t ulLine, const char *pcFormat, va_list args) __attribute__((format(printf, 6, 0)));

/* The default sink: the installed log output (sdk_log.h), else "VoldexNetSDK:ulRet:%d %s %d %s \n"
 * on standard output; the file is the source's own name either way. */
void SDK_PrintLog(uint32_t ulLevel, uint32_t ulErrCode, const char *pcFile, uint32_t ulLine, const char *pcText);

/* Fills a zeroed context: list locks, empty lists and counters, time-out, sinks, port cursors,
 * the task pool. 0, 10 (a lock) or 25 (the pool). */
uint32_t SDK_CtxInit(SDK_CTX_S *pstCtx);

/* Draws the next number of a counter in one indivisible step: base + 1 after base + range
 * (or a counter below its base), else counter + 1. */
uint32_t SDK_DrawHandle(std::atomic<uint32_t> &counter, uint32_t ulBase);
/* Gives a drawn number back when nothing was drawn after it: the next draw hands it out again.
 * A later draw keeps the counter where it is (the number is simply skipped). */
void SDK_ReturnHandle(std::atomic<uint32_t> &counter, uint32_t ulBase, uint32_t ulHandle);
uint32_t SDK_DrawUserID(void);
uint32_t SDK_DrawLiveHandle(void);
void SDK_ReturnLiveHandle(uint32_t ulHandle);
uint32_t SDK_DrawVodHandle(void);
uint32_t SDK_DrawFindHandle(void);

/* Calls the registered exception / alarm callback, if any, outside every SDK lock. */
void SDK_RaiseException(uint32_t ulType, int32_t lUserID, int32_t lValue);
void SDK_RaiseAlarm(int32_t lUserID, uint32_t ulChannel, void *pAlarmInfo, uint32_t ulInfoLen);

/* The player callbacks SDK_Start registers. */
void SDK_PlayerExceptionCB(uint32_t ulPort, uint32_t ulCode, void *pReserved);
void SDK_PlayerLogToFile(uint32_t ulLevel, uint32_t ulErrCode, uint32_t ulReserved, const char *pcFile, uint32_t ulLine,
                         const char *pcText);

/* Builds the context and starts, in this order, the registered stream player, each registered
 * driver (recorder, then IP camera) and the keep-alive thread. 1; or 0 with the reason kept for
 * VOLDEX_GetLastError (14 while a context exists; else the failed step's code, and nothing that
 * was started is left running). */
int32_t SDK_Start(void);

/* The last error: the context's, or without one 13 or the reason the latest start-up failed. */
uint32_t SDK_GetLastError(void);

/* Stops what the context started, frees every list record and the context, and leaves the SDK
 * uninitialised (VOLDEX_GetLastError answers 13 again). Undoes a start-up in tests; the SDK
 * itself never tears its context down while in use. */
void SDK_CtxResetForTest(void);

#endif /* SDK_CTX_H */
