/*
 * player_manager.h - the port table and the port record of the stream player, and the manager
 * steps behind the XPlayer_ interface (allocation, opening and closing streams, callback slots,
 * statistics getters), plus the decode and render thread bodies.
 *
 * Locks: one table lock (held only while a slot is searched and filled) and one lock per slot,
 * held by every XPlayer_ operation on that port for its whole duration. The stream threads take
 * no lock; closing sets running to 0 and joins them before anything they use is released.
 */
#ifndef XX_PLAYER_MANAGER_H
#define XX_PLAYER_MANAGER_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "com_public.h"
#include "drv_convert.h"
#include "module_code.h"
#include "module_net.h"
#include "module_queue.h"
#include "module_rtp.h"
#include "player_sdk_func.h"
#include "ts_demux.h"
#include "yuv_queue.h"

/* Which reassembler last owned the frame buffer. */
enum XX_PACKET_SOURCE_E : uint32_t {
    XX_SOURCE_NONE = 0,
    XX_SOURCE_TS = 1,
    XX_SOURCE_RTP = 2,
};

/* The last complete frame of a port (points into the frame buffer). */
typedef struct XXFRAME_S {
    uint8_t *pucData;
    uint64_t ullLen;
    uint64_t ullStreamKind;
    uint64_t ullNotKey;
    uint64_t ullTimeStamp; /* 90 kHz */
} XXFRAME_S;

/* One callback slot: the callback, the low 32 bits of the user value and the flag. Setters
 * store each word atomically; the stream threads read them without a lock. */
template <typename CB>
struct XXCB_SLOT_S {
    std::atomic<CB> pfnCB{nullptr};
    std::atomic<uint32_t> ulUser{0};
    std::atomic<uint32_t> ulFlag{0};

    void Set(CB pfn, uint32_t ulNewFlag, void *pUser)
    {
        ulUser.store((uint32_t)(uintptr_t)pUser, std::memory_order_relaxed);
        ulFlag.store(ulNewFlag, std::memory_order_relaxed);
        pfnCB.store(pfn, std::memory_order_release);
    }
    /* The user value as the callbacks receive it: widened with sign. */
    int64_t User() const { return (int64_t)(int32_t)ulUser.load(std::memory_order_relaxed); }
};

/* One stream thread: its handle and whether it was started. */
typedef struct XXTHREAD_S {
    pthread_t tId;
    bool bStarted;
} XXTHREAD_S;

/* The port record; value-initialised (zero) at allocation, then the defaults are set. */
typedef struct XXPLAYER_PORT_S {
    uint32_t ulPort;
    XXNET_INFO_S stNet;
    uint8_t *pcRecvDataAddr; /* receive buffer: 10240 bytes for UDP, 20480 for TCP */
    uint32_t ulRecvDataLen;
    uint8_t *pcRecvDataTmpAddr; /* TCP carry-over buffer, 20480 bytes */
    uint32_t ulRecvDataTmpLen;
    uint8_t *pucFrameBuf;    /* XX_FRAME_BUF_SIZE bytes */
    uint32_t ulPacketSource; /* XX_PACKET_SOURCE_E */
    TS_DEMUX_S stTsDemux;
    XXRTP_STREAM_INFO_S stRtpInfo;
    XXFRAME_S stCurFrame;
    XXQUEUE_S stQueue;
    uint32_t ulQueueLen;
    XXYUV_QUEUE_S stYuvQueue;
    XXTHREAD_S stRecvThread;
    XXTHREAD_S stDecodeThread;
    XXTHREAD_S stYuvThread;
    std::atomic<uint32_t> ulRunning;
    std::atomic<uint32_t> ulEndExpected; /* 1: the caller is stopping the stream; its end is no exception */
    XXSTAT_S stStat;
    XXCB_SLOT_S<XP_SOURCE_DATA_CB> stSourceCB;
    XXCB_SLOT_S<XP_PARSE_VIDEO_CB> stParseCB;
    XXCB_SLOT_S<XP_DECODE_VIDEO_CB> stDecVideoCB;
    XXCB_SLOT_S<XP_DECODE_AUDIO_CB> stDecAudioCB;
    std::atomic<uint32_t> ulNeedKeyFrame;
    XXCODE_S stVideoCode;
    XXCODE_S stAudioCode;
    XXCODE_OUT_S stCodeOut;
    uint64_t ullDecodedIsAudio;
    XXNAT_S stNat;
    uint32_t ulInputOpen;
    DRV_CONVERT_S *pstConvert; /* only for transport 4 */
    uint32_t ulStartDelay;     /* ms, at most 10000 */
    int32_t lYuvQueueLen;      /* slots asked of the YUV queue; 0 until it exists */
    XXPACE_S stPace;
    uint32_t ulOpenType; /* XX_OPEN_TYPE_E */
    uint32_t ulH265SizeClass;
    uint32_t ulWidthHint;
    uint32_t ulHeightHint;
} XXPLAYER_PORT_S;

/* Start-up and shut-down. */
uint32_t XXPlayer_Startup(void);
void XXPlayer_Shutdown(void);
void XXPlayer_InitPortLocks(void);
void XXPlayer_DestroyPortLocks(void);
/* The port's lock; ulPort must be at most XX_MAX_PORT. */
pthread_mutex_t *XXPlayer_PortLock(uint32_t ulPort);

/* The record in a slot, or null. */
XXPLAYER_PORT_S *XXPlayer_GetPortInfo(uint32_t ulPort);
uint32_t XXPlayer_AllocPort(uint32_t *pulPort);
void XXPlayer_FreePort(uint32_t ulPort);

uint32_t XXPlayer_SetBufferParam(uint32_t ulPort, uint32_t ulQueueLen, uint32_t ulStartDelayMs);
uint32_t XXPlayer_OpenNetStream(uint32_t ulPort, const char *pcLocalIP, uint16_t usLocalPort, const char *pcRemoteIP,
                                uint16_t usRemotePort, uint32_t ulTransport);
uint32_t XXPlayer_CloseNetStream(uint32_t ulPort);
uint32_t XXPlayer_ExpectStreamEnd(uint32_t ulPort);
uint32_t XXPlayer_OpenInputStream(uint32_t ulPort, const uint8_t *pucData, uint32_t ulLen);
uint32_t XXPlayer_InputMediaData(uint32_t ulPort, const uint8_t *pucData, uint32_t ulLen);
uint32_t XXPlayer_CloseInputStream(uint32_t ulPort);

uint32_t XXPlayer_SetSourceMediaDataCB(uint32_t ulPort, XP_SOURCE_DATA_CB pfnCB, uint32_t ulFlag, void *pUser);
uint32_t XXPlayer_SetParseVideoDataCB(uint32_t ulPort, XP_PARSE_VIDEO_CB pfnCB, uint32_t ulFlag, void *pUser);
uint32_t XXPlayer_SetDecodeVideoMediaDataCB(uint32_t ulPort, XP_DECODE_VIDEO_CB pfnCB, uint32_t ulFlag, void *pUser);
uint32_t XXPlayer_SetDecodeAudioMediaDataCB(uint32_t ulPort, XP_DECODE_AUDIO_CB pfnCB, uint32_t ulFlag, void *pUser);
uint32_t XXPlayer_SetNatParam(uint32_t ulPort, uint32_t ulEnable, const char *pcIdentifier);
uint32_t XXPlayer_GetBitRate(uint32_t ulPort, uint32_t *pulBitRate);
uint32_t XXPlayer_GetLostPacketRate(uint32_t ulPort, int32_t *plReceived, int32_t *plLost);

/* Reassembly of one packet into the port's current frame (RTP or MPEG-TS): 0 with a frame,
 * else the reassembler's code. */
uint32_t XXPlayer_SpellFrame(const uint8_t *pucPkt, uint32_t ulLen, XXPLAYER_PORT_S *pstPort);
/* Hands the current video frame to the parsed-video callback: 0, or 2 for a kind without a
 * video format. */
uint32_t XXPlayer_ReportParsedData(XXPLAYER_PORT_S *pstPort);

/* The decode step, called by the decode thread for each frame that passed the key-frame wait:
 * choose the decoder, decode, queue the picture or deliver the sound. */
uint32_t XXPlayer_DecodeFrame(XXPLAYER_PORT_S *pstPort);
/* The render step, called by the render thread while the YUV queue holds pictures: pace and
 * deliver the oldest picture, then pop it. */
uint32_t XXPlayer_RenderFrame(XXPLAYER_PORT_S *pstPort);

/* Steps of the decode thread. Frame interval and rate from the current frame's time stamp. */
void XXPlayer_UpdateFrameRate(XXPLAYER_PORT_S *pstPort);
/* Makes sure the port's video or audio decoder decodes this kind: 0, 7 or the creation code. */
uint32_t XXPlayer_FindDecode(uint64_t ullKind, XXPLAYER_PORT_S *pstPort);
/* Decodes the frame into stCodeOut: 0, 534, 544 or the layer's decode code. */
uint32_t XXPlayer_Decoder(XXFRAME_S *pstFrame, XXPLAYER_PORT_S *pstPort);
/* Hands the decoded sound to the decoded-audio callback; 0. */
uint32_t XXPlayer_ReportDecodedData(XXPLAYER_PORT_S *pstPort);
/* Render thread: sleeps until the picture's time on the port's schedule and updates the
 * schedule (stPace). The queued count is not used. */
void XXPlayer_CalcSleepTime(XXPLAYER_PORT_S *pstPort, const XXYUV_FRAME_S *pstSlot, uint32_t ulQueued);

void *__XXDecodeThreadEntry(void *pArg);
void *__XXYuvThreadEntry(void *pArg);

#endif /* XX_PLAYER_MANAGER_H */
