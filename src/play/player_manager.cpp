/*
 * Keeps a table of port records and takes each port through its life: a slot is filled, a network
 * or input stream is opened on it, data flows, the stream is closed and the record is freed.
 * Opening builds buffers and the packet queue first and starts the threads last; closing stops and
 * joins the threads first and releases what they used afterwards. ulOpenType ties the two
 * together: an open is refused unless it is XX_OPEN_NONE, and freeing uses it to pick the matching
 * close. Settings, callbacks and statistics go through the same table lookup and return
 * XX_ERR_PORT for an empty slot.
 */
#include "player_manager.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "tavo_sdk_os.h"

namespace {

// A null entry is a free slot. Records are published with a release store and looked up with an
// acquire load.
std::atomic<XXPLAYER_PORT_S *> g_apstPorts[XX_PORT_COUNT];
// Indexed like the table but separate from the records, so a slot's lock can be held while its
// record is created or deleted.
pthread_mutex_t g_astPortLocks[XX_PORT_COUNT];
pthread_mutex_t g_stTableLock = PTHREAD_MUTEX_INITIALIZER;
/* Where the next search for a free slot starts; 0 at process start, kept across XPlayer_Init. */
uint32_t g_ulAllocCursor = 0;

/* A port with the record. */
XXPLAYER_PORT_S *FindPort(uint32_t ulPort)
{
    // The range check comes before the indexing, so an out-of-range number reads as an empty slot.
    // The acquire load pairs with the release store in XXPlayer_AllocPort: whoever sees the
    // pointer also sees the defaults written before it.
    return ulPort <= XX_MAX_PORT ? g_apstPorts[ulPort].load(std::memory_order_acquire) : nullptr;
}

// The memory is not cleared. Failure is logged here, so callers only have to test for null and
// undo their own steps.
uint8_t *AllocBuffer(uint32_t ulPort, uint32_t ulBytes)
{
    auto *pucBuf = static_cast<uint8_t *>(std::malloc(ulBytes));
    if (pucBuf == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Port %03d ZOR_MALLOC[%d] failed", (int)ulPort, (int)ulBytes);
    }
    return pucBuf;
}

// Takes the pointer by reference so that it is null afterwards. Overlapping release paths rely on
// this: closing a stream frees buffers that XXPlayer_FreePort then passes here again, and
// free(nullptr) does nothing.
void FreeBuffer(uint8_t *&pucBuf)
{
    std::free(pucBuf);
    pucBuf = nullptr;
}

// bStarted turns true only once the thread exists, which is what lets JoinThread clean up after a
// start sequence that failed halfway.
uint32_t StartThread(XXPLAYER_PORT_S *pstPort, XXTHREAD_S *pstThread, TAVO_SDK_THREAD_FN pfnEntry, const char *pcWhat)
{
    pstThread->bStarted = false;
    if (TAVO_SDK_thr_create(pfnEntry, pstPort, 0, 0, 0, &pstThread->tId) != 0) {
        XX_LOG(XX_LOG_ERROR, "Port %03d TAVO_SDK_thr_create %s failed", (int)pstPort->ulPort, pcWhat);
        return XX_ERR_CREATE;
    }
    pstThread->bStarted = true;
    return XX_OK;
}

// Does nothing for a thread that was not started or is already joined, so StopThreads can name all
// three threads for both stream types and for partial opens.
void JoinThread(XXTHREAD_S *pstThread)
{
    if (pstThread->bStarted) {
        TAVO_SDK_thr_join(pstThread->tId);
        pstThread->bStarted = false;
    }
}

/* Stops the stream threads: render, then decode, then receive. */
void StopThreads(XXPLAYER_PORT_S *pstPort)
{
    // Set before ulRunning is cleared: a thread that reads the 0 with acquire order then also sees
    // that the end was asked for.
    pstPort->ulEndExpected.store(1, std::memory_order_release);
    pstPort->ulRunning.store(0, std::memory_order_release);
    // The wakes follow the clearing of ulRunning, so a thread woken from a queue wait finds 0
    // there. Without them a join could wait on a thread that is itself still waiting for data.
    XXQUEUE_Wake(&pstPort->stQueue);
    XXYUV_Wake(&pstPort->stYuvQueue);
    JoinThread(&pstPort->stYuvThread);
    JoinThread(&pstPort->stDecodeThread);
    JoinThread(&pstPort->stRecvThread);
}

/* The frame buffer goes with the stream: the reassemblers must bind the next one afresh. */
void ReleaseFrameBuffer(XXPLAYER_PORT_S *pstPort)
{
    // The RTP and MPEG-TS states and stCurFrame hold pointers into this buffer, so they are reset
    // together with it; otherwise the next stream would start with pointers to freed memory and a
    // stale frame length.
    FreeBuffer(pstPort->pucFrameBuf);
    pstPort->ulPacketSource = XX_SOURCE_NONE;
    pstPort->stRtpInfo.pucFrameBuf = nullptr;
    pstPort->stRtpInfo.ulFrameLen = 0;
    pstPort->stTsDemux.pucFrameBuf = nullptr;
    pstPort->stTsDemux.ulFrameLen = 0;
    pstPort->stCurFrame = XXFRAME_S{};
}

// Call only after StopThreads, since the threads use everything released here. It also serves
// opens that failed partway, when some of these resources were not yet created.
void ReleaseNetResources(XXPLAYER_PORT_S *pstPort)
{
    XXQUEUE_FreePacketBuffer(&pstPort->stQueue);
    XXYUV_DestroyQueue(&pstPort->stYuvQueue);
    pstPort->lYuvQueueLen = 0;
    XXNET_CloseRecvSocket(&pstPort->stNet);
    XXCODE_DestroyCode(&pstPort->stVideoCode);
    XXCODE_DestroyCode(&pstPort->stAudioCode);
    FreeBuffer(pstPort->pcRecvDataAddr);
    FreeBuffer(pstPort->pcRecvDataTmpAddr);
    pstPort->ulRecvDataLen = 0;
    pstPort->ulRecvDataTmpLen = 0;
    ReleaseFrameBuffer(pstPort);
    if (pstPort->pstConvert != nullptr) {
        DRV_ConvertPktFree(pstPort->pstConvert);
        pstPort->pstConvert = nullptr;
    }
}

// Undoes a partial open and passes the code through, so each failing step can return in one
// statement. ulOpenType needs no reset because XXPlayer_OpenNetStream sets it only after the last
// step.
uint32_t FailNetOpen(XXPLAYER_PORT_S *pstPort, uint32_t ulCode)
{
    StopThreads(pstPort);
    ReleaseNetResources(pstPort);
    return ulCode;
}

// Expects a zeroed record. The socket must be set explicitly because 0 is a valid descriptor, and
// ulNeedKeyFrame starts at 1 so that a new port begins by waiting for a key frame.
void SetPortDefaults(XXPLAYER_PORT_S *pstPort, uint32_t ulPort)
{
    pstPort->ulPort = ulPort;
    pstPort->stNet.lSocket = -1;
    pstPort->ulNeedKeyFrame.store(1);
    pstPort->stVideoCode.llStreamKind = XX_CODE_KIND_NONE;
    pstPort->stAudioCode.llStreamKind = XX_CODE_KIND_NONE;
    pstPort->ulQueueLen = XX_QUEUE_LEN_DEFAULT;
    pstPort->pstConvert = nullptr;
    pstPort->ulStartDelay = 0;
    pstPort->stStat.lFrameInterval.store(0);
    pstPort->ulOpenType = XX_OPEN_NONE;
}

} // namespace

void XXPlayer_InitPortLocks(void)
{
    for (auto &stLock : g_astPortLocks) {
        TAVO_SDK_mutex_init(0, nullptr, &stLock);
    }
}

void XXPlayer_DestroyPortLocks(void)
{
    for (auto &stLock : g_astPortLocks) {
        TAVO_SDK_mutex_destroy(&stLock);
    }
}

// There is no range check here: the caller must have verified ulPort, as a larger value would
// index past the array.
pthread_mutex_t *XXPlayer_PortLock(uint32_t ulPort)
{
    return &g_astPortLocks[ulPort];
}

// Empties the table without freeing what it pointed to. The codec layer is initialised last, so a
// failed mutex leaves nothing of it to clean up.
uint32_t XXPlayer_Startup(void)
{
    for (auto &pstSlot : g_apstPorts) {
        pstSlot.store(nullptr);
    }
    if (TAVO_SDK_mutex_init(0, nullptr, &g_stTableLock) != 0) {
        return XX_ERR_STARTUP;
    }
    XX_LOG(XX_LOG_INFO, "Call XPlayer_Init");
    XXCODE_Init();
    return XX_OK;
}

void XXPlayer_Shutdown(void)
{
    TAVO_SDK_mutex_destroy(&g_stTableLock);
    XXCODE_Cleanup();
}

XXPLAYER_PORT_S *XXPlayer_GetPortInfo(uint32_t ulPort)
{
    return FindPort(ulPort);
}

// Searches round-robin from the cursor rather than from slot 0. With the cursor at 5, slot 5 taken
// and slot 6 free, the port becomes 6 and the cursor 7, so a freed number is not handed out again
// until the search comes round to it.
uint32_t XXPlayer_AllocPort(uint32_t *pulPort)
{
    if (pulPort == nullptr) {
        return XX_ERR_PARAM;
    }
    XXPLAYER_PORT_S *pstPort = nullptr;
    uint32_t ulSlot = 0;
    TAVO_SDK_mutex_lock(&g_stTableLock);
    for (uint32_t i = 0; i < XX_PORT_COUNT; ++i) {
        ulSlot = (i + g_ulAllocCursor) % XX_PORT_COUNT;
        if (g_apstPorts[ulSlot].load() != nullptr) {
            continue;
        }
        pstPort = new (std::nothrow) XXPLAYER_PORT_S();
        if (pstPort == nullptr) {
            XX_LOG(XX_LOG_ERROR, "malloc (size:%d) failed", (int)sizeof(XXPLAYER_PORT_S));
            TAVO_SDK_mutex_unlock(&g_stTableLock);
            return XX_ERR_NOMEM;
        }
        // The record is completed before the store below makes it visible to lookups that do not
        // take the table lock.
        SetPortDefaults(pstPort, ulSlot);
        g_apstPorts[ulSlot].store(pstPort, std::memory_order_release);
        g_ulAllocCursor = (ulSlot + 1) % XX_PORT_COUNT;
        break;
    }
    TAVO_SDK_mutex_unlock(&g_stTableLock);
    // Still null after the loop means that every slot was taken. *pulPort is written on success
    // only.
    if (pstPort == nullptr) {
        return XX_ERR_PORT;
    }
    *pulPort = ulSlot;
    XX_LOG(XX_LOG_INFO, "Port %03d XXPlayer_AllocPort succes", (int)ulSlot);
    return XX_OK;
}

// Closes an open stream first, because its threads work on the record that is deleted below. An
// empty slot is not an error.
void XXPlayer_FreePort(uint32_t ulPort)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort != nullptr) {
        XX_LOG(XX_LOG_INFO, "Port %03d Using type:%lu succes", (int)ulPort, (unsigned long)pstPort->ulOpenType);
        if (pstPort->ulOpenType == XX_OPEN_INPUT) {
            XXPlayer_CloseInputStream(ulPort);
        } else if (pstPort->ulOpenType == XX_OPEN_NET) {
            XXPlayer_CloseNetStream(ulPort);
        }
        FreeBuffer(pstPort->pcRecvDataTmpAddr);
        FreeBuffer(pstPort->pcRecvDataAddr);
        FreeBuffer(pstPort->pucFrameBuf);
        // The slot is cleared before the delete, so a later lookup gets null instead of a dangling
        // pointer.
        g_apstPorts[ulPort].store(nullptr, std::memory_order_release);
        delete pstPort;
    }
    XX_LOG(XX_LOG_INFO, "Port %03d XXPlayer_FreePort succes", (int)ulPort);
}

// Out-of-range values are clamped, not refused. The queue length is read when a stream is opened,
// so changing it does not resize the queue of a stream already running.
uint32_t XXPlayer_SetBufferParam(uint32_t ulPort, uint32_t ulQueueLen, uint32_t ulStartDelayMs)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Get port(%d) fail", (int)ulPort);
        return XX_ERR_PORT;
    }
    if (ulQueueLen < XX_QUEUE_LEN_MIN) {
        ulQueueLen = XX_QUEUE_LEN_MIN;
    } else if (ulQueueLen > XX_QUEUE_LEN_MAX) {
        ulQueueLen = XX_QUEUE_LEN_MAX;
    }
    pstPort->ulQueueLen = ulQueueLen;
    pstPort->ulStartDelay = ulStartDelayMs > XX_START_DELAY_MAX_MS ? XX_START_DELAY_MAX_MS : ulStartDelayMs;
    return XX_OK;
}

uint32_t XXPlayer_OpenNetStream(uint32_t ulPort, const char *pcLocalIP, uint16_t usLocalPort, const char *pcRemoteIP,
                                uint16_t usRemotePort, uint32_t ulTransport)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Get port(%d) fail", (int)ulPort);
        return XX_ERR_PORT;
    }
    if (pstPort->ulOpenType != XX_OPEN_NONE) {
        /* A second stream on the same port would share its buffers and threads. */
        XX_LOG(XX_LOG_ERROR, "Port %03d already has a stream open (type %u)", (int)ulPort, pstPort->ulOpenType);
        return XX_ERR_PARAM;
    }
    uint32_t ulRet =
        XXNET_CreateRecvSocket(pcLocalIP, usLocalPort, pcRemoteIP, usRemotePort, ulTransport, &pstPort->stNet);
    if (ulRet != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "Port %03d XXNET_CreateRecvSocket failed", (int)ulPort);
        return FailNetOpen(pstPort, ulRet);
    }

    pstPort->ulRecvDataLen = 0;
    pstPort->ulRecvDataTmpLen = 0;
    // TCP is a byte stream, so a read can end in the middle of a packet; the second buffer carries
    // the remainder over. A UDP read returns a whole datagram and needs one buffer.
    if (ulTransport == XX_TRANSPORT_TCP || ulTransport == XX_TRANSPORT_TCP_CONVERT) {
        pstPort->pcRecvDataAddr = AllocBuffer(ulPort, XX_TCP_RECV_BUF_SIZE);
        if (pstPort->pcRecvDataAddr == nullptr) {
            return FailNetOpen(pstPort, XX_ERR_NOMEM);
        }
        pstPort->pcRecvDataTmpAddr = AllocBuffer(ulPort, XX_TCP_RECV_BUF_SIZE);
        if (pstPort->pcRecvDataTmpAddr == nullptr) {
            return FailNetOpen(pstPort, XX_ERR_NOMEM);
        }
        if (ulTransport == XX_TRANSPORT_TCP_CONVERT) {
            ulRet = DRV_ConvertPktInit(&pstPort->pstConvert, DRV_FMT_NONE, DRV_FMT_FRAME);
            if (ulRet != XX_OK) {
                XX_LOG(XX_LOG_ERROR, "Port %03d DRV_ConvertPktInit failed, error(%d)", (int)ulPort, (int)ulRet);
                return FailNetOpen(pstPort, ulRet);
            }
        }
    } else {
        pstPort->pcRecvDataAddr = AllocBuffer(ulPort, XX_UDP_RECV_BUF_SIZE);
        if (pstPort->pcRecvDataAddr == nullptr) {
            return FailNetOpen(pstPort, XX_ERR_NOMEM);
        }
    }
    pstPort->pucFrameBuf = AllocBuffer(ulPort, XX_FRAME_BUF_SIZE);
    if (pstPort->pucFrameBuf == nullptr) {
        return FailNetOpen(pstPort, XX_ERR_NOMEM);
    }
    if (XXQUEUE_InitPacketBuffer(&pstPort->stQueue, pstPort->ulQueueLen) != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "Port %03d XXQUEUE_InitPacketBuffer(%d) failed", (int)ulPort, (int)pstPort->ulQueueLen);
        return FailNetOpen(pstPort, XX_ERR_CREATE);
    }
    pstPort->stStat.stBitRateStart = XX_GetTime();
    // An earlier close left this at 1. Both flags are set before any thread is created, so no
    // thread can start on the values of the previous stream.
    pstPort->ulEndExpected.store(0, std::memory_order_release);
    pstPort->ulRunning.store(1, std::memory_order_release);

    // The || stops at the first failure, and FailNetOpen then joins just the threads that did
    // start.
    if (StartThread(pstPort, &pstPort->stRecvThread, __XXNetRecvThreadEntry, "NetRecv") != XX_OK ||
        StartThread(pstPort, &pstPort->stDecodeThread, __XXDecodeThreadEntry, "Decode") != XX_OK ||
        StartThread(pstPort, &pstPort->stYuvThread, __XXYuvThreadEntry, "Yuv") != XX_OK) {
        return FailNetOpen(pstPort, XX_ERR_CREATE);
    }
    pstPort->ulOpenType = XX_OPEN_NET;
    XX_LOG(XX_LOG_INFO, "Port %03d XXPlayer_OpenNetStream success", (int)ulPort);
    return XX_OK;
}

// The joins must come before the release. A missing port counts as already closed.
uint32_t XXPlayer_CloseNetStream(uint32_t ulPort)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort == nullptr) {
        return XX_OK;
    }
    StopThreads(pstPort);
    ReleaseNetResources(pstPort);
    pstPort->ulOpenType = XX_OPEN_NONE;
    XX_LOG(XX_LOG_INFO, "Port %03d Close CloseNetStream", (int)ulPort);
    return XX_OK;
}

// Only raises the flag: the stream keeps running until it is closed, and the next
// XXPlayer_OpenNetStream lowers it again.
uint32_t XXPlayer_ExpectStreamEnd(uint32_t ulPort)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort == nullptr) {
        return XX_OK;
    }
    pstPort->ulEndExpected.store(1, std::memory_order_release);
    return XX_OK;
}

// Like the network open but without socket, receive buffers or receive thread: the caller's own
// calls to XXPlayer_InputMediaData fill the packet queue.
uint32_t XXPlayer_OpenInputStream(uint32_t ulPort, const uint8_t *pucData, uint32_t ulLen)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Port not exist");
        return XX_ERR_PORT;
    }
    if (pstPort->ulOpenType != XX_OPEN_NONE) {
        XX_LOG(XX_LOG_ERROR, "Port %03d already has a stream open (type %u)", (int)ulPort, pstPort->ulOpenType);
        return XX_ERR_PARAM;
    }
    pstPort->pucFrameBuf = AllocBuffer(ulPort, XX_FRAME_BUF_SIZE);
    if (pstPort->pucFrameBuf == nullptr) {
        return XX_ERR_NOMEM;
    }
    if (XXQUEUE_InitPacketBuffer(&pstPort->stQueue, pstPort->ulQueueLen) != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "Port %03d XXQUEUE_InitPacketBuffer(%d) failed", (int)ulPort, (int)pstPort->ulQueueLen);
        ReleaseFrameBuffer(pstPort);
        return XX_ERR_CREATE;
    }
    pstPort->stStat.stBitRateStart = XX_GetTime();
    pstPort->ulRunning.store(1, std::memory_order_release);
    if (StartThread(pstPort, &pstPort->stDecodeThread, __XXDecodeThreadEntry, "Decode") != XX_OK ||
        StartThread(pstPort, &pstPort->stYuvThread, __XXYuvThreadEntry, "Yuv") != XX_OK) {
        StopThreads(pstPort);
        ReleaseFrameBuffer(pstPort);
        XXQUEUE_FreePacketBuffer(&pstPort->stQueue);
        XXYUV_DestroyQueue(&pstPort->stYuvQueue);
        return XX_ERR_CREATE;
    }
    pstPort->ulInputOpen = 1;
    pstPort->ulOpenType = XX_OPEN_INPUT;
    XX_LOG(XX_LOG_INFO, "Port %03d XXPlayer_OpenInputStream success", (int)ulPort);
    // The stream is already open here, so an error from queueing this first block does not close
    // it. A block of length 0 opens the stream without data.
    return XXPlayer_InputMediaData(ulPort, pucData, ulLen);
}

uint32_t XXPlayer_InputMediaData(uint32_t ulPort, const uint8_t *pucData, uint32_t ulLen)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Port not exist");
        return XX_ERR_PORT;
    }
    // A network port also has a packet queue, so ulInputOpen is what keeps pushed data out of it.
    if (pstPort->ulInputOpen == 0 || pstPort->stQueue.pucSlots == nullptr) {
        return XX_ERR_PARAM;
    }
    // Tested before the pointer, so a null pointer with length 0 is accepted.
    if (ulLen == 0) {
        XX_LOG(XX_LOG_WARN, "XXPlayer_InputMediaData warm, data len is zero");
        return XX_OK;
    }
    if (pucData == nullptr) {
        return XX_ERR_PARAM;
    }
    // Counted before queueing, so the bit rate includes blocks that the queue then rejects.
    XXNET_StatBitRate(ulLen, &pstPort->stStat);
    uint32_t ulRet = XXQUEUE_AddPacket(pucData, ulLen, &pstPort->stQueue);
    if (ulRet != XX_OK) {
        pstPort->stStat.ulQueueDrops.fetch_add(1, std::memory_order_relaxed);
        XX_LOG(XX_LOG_WARN, "Port %03d XXQUEUE_AddPacket failed, error(%d)", (int)ulPort, (int)ulRet);
    }
    // The source callback gets the block even when the queue refused it. With a callback set and
    // flag 0, a refused block still returns XX_OK and shows only in ulQueueDrops and the log; with
    // a nonzero flag the queue's code is returned.
    if (pstPort->stSourceCB.pfnCB.load(std::memory_order_acquire) != nullptr) {
        XXPlayer_ReportSourceData(const_cast<uint8_t *>(pucData), ulLen, pstPort);
        if (pstPort->stSourceCB.ulFlag.load(std::memory_order_relaxed) == 0) {
            return XX_OK;
        }
    }
    return ulRet;
}

uint32_t XXPlayer_CloseInputStream(uint32_t ulPort)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort == nullptr) {
        return XX_OK;
    }
    StopThreads(pstPort);
    XXQUEUE_FreePacketBuffer(&pstPort->stQueue);
    XXYUV_DestroyQueue(&pstPort->stYuvQueue);
    pstPort->lYuvQueueLen = 0;
    XXCODE_DestroyCode(&pstPort->stVideoCode);
    XXCODE_DestroyCode(&pstPort->stAudioCode);
    ReleaseFrameBuffer(pstPort);
    pstPort->ulInputOpen = 0;
    pstPort->ulOpenType = XX_OPEN_NONE;
    XX_LOG(XX_LOG_INFO, "Port %03d Close InputStream", (int)ulPort);
    return XX_OK;
}

// Generates one setter per callback slot. Set stores the user value and flag before the function
// pointer, so a thread that acquires the new pointer sees values at least as new. Passing a null
// callback switches the delivery off.
#define XX_DEFINE_CB_SETTER(name, type, slot)                                \
    uint32_t name(uint32_t ulPort, type pfnCB, uint32_t ulFlag, void *pUser) \
    {                                                                        \
        XXPLAYER_PORT_S *pstPort = FindPort(ulPort);                         \
        if (pstPort == nullptr) {                                            \
            XX_LOG(XX_LOG_ERROR, "Get port(%d) fail", (int)ulPort);          \
            return XX_ERR_PORT;                                              \
        }                                                                    \
        pstPort->slot.Set(pfnCB, ulFlag, pUser);                             \
        return XX_OK;                                                        \
    }

XX_DEFINE_CB_SETTER(XXPlayer_SetSourceMediaDataCB, XP_SOURCE_DATA_CB, stSourceCB)
XX_DEFINE_CB_SETTER(XXPlayer_SetParseVideoDataCB, XP_PARSE_VIDEO_CB, stParseCB)
XX_DEFINE_CB_SETTER(XXPlayer_SetDecodeVideoMediaDataCB, XP_DECODE_VIDEO_CB, stDecVideoCB)
XX_DEFINE_CB_SETTER(XXPlayer_SetDecodeAudioMediaDataCB, XP_DECODE_AUDIO_CB, stDecAudioCB)

uint32_t XXPlayer_SetNatParam(uint32_t ulPort, uint32_t ulEnable, const char *pcIdentifier)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Get port(%d) fail", (int)ulPort);
        return XX_ERR_PORT;
    }
    // Zero-filled, so a short identifier is padded: "abc" gives three characters and then zeros. A
    // longer one is cut at XX_NAT_ID_LEN bytes without a terminator, and a null one leaves all
    // zeros.
    uint8_t aucId[XX_NAT_ID_LEN] = {};
    if (pcIdentifier != nullptr) {
        std::memcpy(aucId, pcIdentifier, strnlen(pcIdentifier, XX_NAT_ID_LEN));
    }
    // The identifier is stored before ulArmed is released, so a thread that sees the new ulArmed
    // value also sees the identifier that belongs to it.
    XXNET_SetNatId(&pstPort->stNat, aucId);
    pstPort->stNat.ulArmed.store(ulEnable, std::memory_order_release);
    return XX_OK;
}

uint32_t XXPlayer_GetBitRate(uint32_t ulPort, uint32_t *pulBitRate)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Get port[%3d] fail", (int)ulPort);
        return XX_ERR_PORT;
    }
    // The statistic is kept in bytes and multiplied by 8 on the way out: a stored 125000 is
    // reported as 1000000.
    if (pulBitRate == nullptr) {
        return XX_ERR_PARAM;
    }
    *pulBitRate = pstPort->stStat.ulBitRate.load(std::memory_order_relaxed) * 8;
    return XX_OK;
}

uint32_t XXPlayer_GetLostPacketRate(uint32_t ulPort, int32_t *plReceived, int32_t *plLost)
{
    XXPLAYER_PORT_S *pstPort = FindPort(ulPort);
    if (pstPort == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Get port[%3d] fail", (int)ulPort);
        return XX_ERR_PORT;
    }
    // Both pointers are required, and neither is written if one is null. The two counters are
    // separate relaxed loads, so they may come from slightly different moments while packets
    // arrive.
    if (plReceived == nullptr || plLost == nullptr) {
        return XX_ERR_PARAM;
    }
    *plReceived = pstPort->stStat.lPacketSum.load(std::memory_order_relaxed);
    *plLost = pstPort->stStat.lLossSum.load(std::memory_order_relaxed);
    return XX_OK;
}
