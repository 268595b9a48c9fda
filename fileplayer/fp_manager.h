/*
 * fp_manager.h - the file player's ports: the port table (256 slots handed out in rotation), the
 * port record, the manager operations behind VXPlayer_ (Player_*), the play thread's steps, and
 * the player's names for the SDK's portability layer (TACP_SDK_*).
 *
 * The public operations serialise work on a port with the port's lock; the play thread never
 * takes it. Fields shared between the two are atomics, each written whole by one side, but for the
 * frame control: the play thread pauses the port at the end of the file, which it does under the
 * control lock and only while no seek is waiting (see Player_PauseAtEnd).
 */
#ifndef VOLDEX_FILEPLAYER_FP_MANAGER_H
#define VOLDEX_FILEPLAYER_FP_MANAGER_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>
#include <mutex>

#include "com_public.h"
#include "fp_code.h"
#include "fp_file.h"
#include "tavo_sdk_os.h"
#include "vxplayer_sdk_func.h"

#define FP_PORT_COUNT VXPLAYER_PORT_COUNT
#define FP_FRAME_INTERVAL_DEFAULT_MS 40 /* frame interval of a port before any is measured */
#define FP_FRAME_INTERVAL_MAX_MS 2000   /* longer time-stamp steps keep the last rate */
#define FP_PAUSE_POLL_MS 50             /* the paused thread looks for work this often */
#define FP_PACING_DEFAULT_RATE 25u      /* frames per second when a file gives none */
#define FP_DRAIN_MAX 16u                /* held pictures shown at the end of a file at most */

/* The player's names for the SDK's portability layer (tavo_sdk_os.h): the same functions and flags. */
#define TACP_THR_DETACHED TAVO_SDK_THR_DETACHED
#define TACP_THR_JOINABLE TAVO_SDK_THR_JOINABLE
#define TACP_THR_SCHED_FIFO TAVO_SDK_THR_SCHED_FIFO
#define TACP_THR_SCHED_RR TAVO_SDK_THR_SCHED_RR
#define TACP_THR_SCHED_OTHER TAVO_SDK_THR_SCHED_OTHER
typedef TAVO_SDK_THREAD_FN TACP_THREAD_FN;
inline int TACP_SDK_thr_create(TACP_THREAD_FN pfnStart, void *pArg, uint32_t ulFlags, int32_t lPriority,
                               uint32_t ulStack, pthread_t *pThread)
{
    return TAVO_SDK_thr_create(pfnStart, pArg, ulFlags, lPriority, ulStack, pThread);
}
inline int TACP_SDK_thr_join(pthread_t thread)
{
    return TAVO_SDK_thr_join(thread);
}
inline int TACP_SDK_mutex_init(pthread_mutex_t *pMutex)
{
    return TAVO_SDK_mutex_init(0, nullptr, pMutex);
}
inline int TACP_SDK_mutex_lock(pthread_mutex_t *pMutex)
{
    return TAVO_SDK_mutex_lock(pMutex);
}
inline int TACP_SDK_mutex_unlock(pthread_mutex_t *pMutex)
{
    return TAVO_SDK_mutex_unlock(pMutex);
}
inline int TACP_SDK_mutex_destroy(pthread_mutex_t *pMutex)
{
    return TAVO_SDK_mutex_destroy(pMutex);
}

/* The frame the play thread read last. */
typedef struct FP_CUR_FRAME_S {
    uint8_t *pucData;
    uint32_t ulLen;
    int32_t lStreamKind;
    int32_t lFrameType;
    uint64_t ullTimeStamp; /* 90 kHz */
} FP_CUR_FRAME_S;

typedef struct FP_PORT_S {
    uint32_t ulPort;
    FP_CUR_FRAME_S stFrame;
    std::atomic<int32_t> lRunning; /* 1 while the play thread is to keep running */
    int32_t lFrameRate;            /* measured from time-stamp steps */
    int32_t lFrameInterval;        /* ms */
    uint64_t ullPrevTimeStamp;
    std::atomic<VXP_DECODE_VIDEO_CB> pfnPicture;
    std::atomic<void *> pPictureUser;
    std::atomic<int32_t> lPictureFlag; /* 0: deliver without pacing */
    int32_t lKeyWait;                  /* 1 while video waits for a key frame */
    XXCODE_S stVideo;
    XXCODE_S stAudio;
    XXCODE_OUT_S stOut;
    int32_t lOutIsAudio;
    pthread_mutex_t stPictureLock; /* held while the video decoder decodes or is replaced */
    std::atomic<int32_t> lPlaying; /* 1 from StartPlay to StopPlay */
    void *pWindow;                 /* stored, never used */
    pthread_t thread;
    int32_t lHasThread;
    FP_FILE_S stFile;
    std::atomic<int32_t> lFileOpen;
    std::atomic<int32_t> lSeek;          /* seconds, -1 none */
    std::atomic<int32_t> lFrameControl;  /* 0 paused, 1 playing */
    std::mutex stControlLock;            /* a seek request against the pause at the end */
    float fSpeed;                        /* factor of the frame interval; always 1.0 */
    int32_t lShowNext;                   /* a seek happened: the next picture must come out */
    int32_t lLastSeek;                   /* seconds of the last seek taken */
    int32_t lReplaySeek;                 /* seek to make again when playing resumes, -1 none */
    int32_t lSkipPicture;                /* 1: the next picture was shown already */
    std::atomic<uint32_t> ulPicturesOut; /* pictures handed to the callback */
} FP_PORT_S;

/* Manager operations: player codes, 0 for success. */
uint32_t Player_AllocPort(uint32_t *pulPort);
uint32_t Player_OpenMediaFile(uint32_t ulPort, const char *pcPath);
uint32_t Player_SetDecodeVideoMediaDataCB(uint32_t ulPort, VXP_DECODE_VIDEO_CB pfnCB, int32_t lFlag, void *pUser);
uint32_t Player_StartPlay(uint32_t ulPort, void *pWindow);
uint32_t Player_PausePlay(uint32_t ulPort, int32_t lPause);
uint32_t Player_GetFileTime(uint32_t ulPort, int32_t *plSeconds);
uint32_t Player_CurPlayTime(uint32_t ulPort, int32_t *plSeconds);
uint32_t Player_SetPlayedTime(uint32_t ulPort, int32_t lSeconds);
uint32_t Player_StopPlay(uint32_t ulPort, void *pWindow);
uint32_t Player_CloseMediaFile(uint32_t ulPort);
void Player_FreePort(uint32_t ulPort);

/* The record of an allocated port, or null. */
FP_PORT_S *Player_GetPort(uint32_t ulPort);

/* Play thread and its steps. */
void *__FilePayThreadEntry(void *pArg);
uint32_t Player_ParserFile(FP_PORT_S *pstPort);
uint32_t Player_FindDecode(int32_t lStreamKind, FP_PORT_S *pstPort);
uint32_t Player_Decoder(FP_CUR_FRAME_S *pstFrame, FP_PORT_S *pstPort);
void Player_ReportDecodedData(FP_PORT_S *pstPort);
/* Sleeps out the rest of one frame time after the pass that started at *pstStart. A rate of 0
 * paces at 25 frames per second. */
uint32_t Player_RenderSleepProc(const XX_TIME_S *pstStart, int32_t lFrameRate, float fSpeed);
void Player_UpdateFrameRate(FP_PORT_S *pstPort);
/* At the end of the file the port pauses, unless a seek waits: a user who moved back and played on
 * while the last pictures were shown keeps playing. */
void Player_PauseAtEnd(FP_PORT_S *pstPort);

#endif /* VOLDEX_FILEPLAYER_FP_MANAGER_H */
