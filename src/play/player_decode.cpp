/*
 * The decode and render threads of a port. The decode thread takes packets from the packet
 * queue, reassembles them into frames, hands video frames to the parsed-video callback, holds
 * video back until a key frame after a start or a loss, and passes each remaining frame to the
 * decode step (XXPlayer_DecodeFrame). The render thread passes each queued picture to the render
 * step (XXPlayer_RenderFrame). Each waits on its queue while it is empty: a packet or picture
 * put there, or the port's stop, wakes it.
 */
#include <pthread.h>

#include "player_manager.h"

namespace {

// pthread_setname_np refuses a longer name instead of cutting it, so the name is cut here: with
// its final "d" it would have 16 characters.
constexpr char kDecodeThreadName[] = "__XXDecodeThrea"; /* thread names hold 15 characters */
constexpr char kYuvThreadName[] = "__XXYuvThread";

// Writes *pulFormat for the three video kinds alone; for the rest it stays untouched, so the
// caller has to check the result before using it.
uint32_t VideoFormatOf(uint64_t ullKind, uint32_t *pulFormat)
{
    switch (ullKind) {
    case XX_KIND_H264:
        *pulFormat = VOLDEX_VIDEO_FORMAT_H264;
        return XX_OK;
    case XX_KIND_JPEG:
        *pulFormat = VOLDEX_VIDEO_FORMAT_MJPEG;
        return XX_OK;
    case XX_KIND_H265:
        *pulFormat = VOLDEX_VIDEO_FORMAT_H265;
        return XX_OK;
    default:
        return XX_ERR_PARAM;
    }
}

/* Steps after a frame is complete: parsed-video delivery, key-frame wait, decode step. */
void HandleFrame(XXPLAYER_PORT_S *pstPort)
{
    const uint64_t ullKind = pstPort->stCurFrame.ullStreamKind;
    // Delivery comes before the key-frame test, so the callback also gets the frames that the
    // decode step skips while it waits for a key frame.
    if (XX_IsVideoKind(ullKind) && pstPort->stParseCB.pfnCB.load(std::memory_order_acquire) != nullptr) {
        XXPlayer_ReportParsedData(pstPort);
        // With flag 0 the frame ends at the callback. A pending key-frame request stays set, so if
        // the flag changes later, H.264 and H.265 decoding still begins on a key frame.
        if (pstPort->stParseCB.ulFlag.load(std::memory_order_relaxed) == 0) {
            return;
        }
    }
    // JPEG pictures decode on their own and audio has no key frames, so neither is held back or
    // clears the request.
    if (ullKind == XX_KIND_H264 || ullKind == XX_KIND_H265) {
        if (pstPort->ulNeedKeyFrame.load(std::memory_order_relaxed) == 1) {
            if (pstPort->stCurFrame.ullNotKey != 0) {
                XX_LOG(XX_LOG_INFO, "need i frame");
                return;
            }
            pstPort->ulNeedKeyFrame.store(0, std::memory_order_relaxed);
        }
    }
    XXPlayer_DecodeFrame(pstPort);
}

} // namespace

// Picks the reassembler from the packet's first byte. RTP version 2 puts binary 10 in the top two
// bits (0x80 to 0xBF), which the transport stream sync byte 0x47 cannot match. On XX_OK,
// stCurFrame points into the port's frame buffer without a copy, so the frame has to be used
// before the next packet is reassembled.
uint32_t XXPlayer_SpellFrame(const uint8_t *pucPkt, uint32_t ulLen, XXPLAYER_PORT_S *pstPort)
{
    if (pucPkt == nullptr || ulLen == 0 || pstPort == nullptr || pstPort->pucFrameBuf == nullptr) {
        return XX_ERR_PARAM;
    }
    if ((pucPkt[0] & XX_RTP_VERSION_MASK) == XX_RTP_VERSION_2) {
        XXRTP_STREAM_INFO_S *pstRtp = &pstPort->stRtpInfo;
        // Both reassemblers share one frame buffer. A change of source hands it over, discards
        // what this side had assembled and clears the other side's pointer, so one of them holds
        // it at a time.
        if (pstPort->ulPacketSource != XX_SOURCE_RTP) {
            pstPort->ulPacketSource = XX_SOURCE_RTP;
            pstRtp->pucFrameBuf = pstPort->pucFrameBuf;
            pstRtp->ulFrameBufSize = XX_FRAME_BUF_SIZE;
            pstRtp->ulFrameLen = 0;
            pstPort->stTsDemux.pucFrameBuf = nullptr;
        }
        uint32_t ulRet = XXRTP_SpellFrame(pucPkt, ulLen, pstRtp);
        if (ulRet != XX_OK) {
            return ulRet;
        }
        // A success without bytes becomes "need more", so no empty frame reaches the callback or
        // the decode step.
        if (pstRtp->ulFrameLen == 0) {
            return XX_ERR_NEED_MORE;
        }
        pstPort->stCurFrame.pucData = pstRtp->pucFrameBuf;
        pstPort->stCurFrame.ullLen = pstRtp->ulFrameLen;
        pstPort->stCurFrame.ullStreamKind = pstRtp->ullFrameStreamKind;
        pstPort->stCurFrame.ullNotKey = pstRtp->ullNotKey;
        pstPort->stCurFrame.ullTimeStamp = pstRtp->ullFrameTimeStamp;
        // stCurFrame already holds the length, and the bytes stay in the buffer; zeroing the count
        // makes the next frame start afresh.
        pstRtp->ulFrameLen = 0;
        return XX_OK;
    }
    if (pucPkt[0] == TS_SYNC_BYTE) {
        TS_DEMUX_S *pstTs = &pstPort->stTsDemux;
        if (pstPort->ulPacketSource != XX_SOURCE_TS) {
            pstPort->ulPacketSource = XX_SOURCE_TS;
            pstTs->pucFrameBuf = pstPort->pucFrameBuf;
            pstTs->ulFrameBufSize = XX_FRAME_BUF_SIZE;
            pstTs->ulFrameLen = 0;
            pstPort->stRtpInfo.pucFrameBuf = nullptr;
        }
        uint32_t ulRet = TS_SpellFrame(pucPkt, ulLen, pstTs);
        if (ulRet != XX_OK) {
            return ulRet;
        }
        if (pstTs->ulFrameLen == 0) {
            return XX_ERR_NEED_MORE;
        }
        pstPort->stCurFrame.pucData = pstTs->pucFrameBuf;
        pstPort->stCurFrame.ullLen = pstTs->ulFrameLen;
        // Widening through int64_t keeps the sign: a kind of -1 becomes 0xFFFFFFFFFFFFFFFF, which
        // equals no stream kind and so is not taken for video.
        pstPort->stCurFrame.ullStreamKind = (uint64_t)(int64_t)pstTs->lFrameKind;
        pstPort->stCurFrame.ullNotKey = (uint64_t)(int64_t)pstTs->lFrameType;
        pstPort->stCurFrame.ullTimeStamp = pstTs->ullLastPcr;
        pstTs->ulFrameLen = 0;
        return XX_OK;
    }
    return XX_ERR_UNKNOWN_STREAM;
}

// Calls the callback synchronously on the calling thread. pucData points into the frame buffer
// that later packets overwrite, so a callback that needs the data longer has to copy it.
uint32_t XXPlayer_ReportParsedData(XXPLAYER_PORT_S *pstPort)
{
    tagVOLDEXParseVideoData stData{};
    if (VideoFormatOf(pstPort->stCurFrame.ullStreamKind, &stData.ulVideoFormat) != XX_OK) {
        return XX_ERR_PARAM;
    }
    // Loaded again because the callback may have been removed since the caller's test; none is
    // then no error.
    XP_PARSE_VIDEO_CB pfnCB = pstPort->stParseCB.pfnCB.load(std::memory_order_acquire);
    if (pfnCB == nullptr) {
        return XX_OK;
    }
    stData.pucData = pstPort->stCurFrame.pucData;
    stData.ulDataLen = (uint32_t)pstPort->stCurFrame.ullLen;
    stData.ulFrameType = (uint32_t)pstPort->stCurFrame.ullNotKey;
    stData.ullTimeStamp = pstPort->stCurFrame.ullTimeStamp;
    stData.ulFrameRate = (uint32_t)pstPort->stStat.lFrameRate.load(std::memory_order_relaxed);
    pfnCB(pstPort->ulPort, &stData, pstPort->stParseCB.User(), 0);
    return XX_OK;
}

// ulRunning has to be 1 before this thread starts, or the loop ends at once. After a stop, packets
// still queued are not processed here.
void *__XXDecodeThreadEntry(void *pArg)
{
    auto *pstPort = static_cast<XXPLAYER_PORT_S *>(pArg);
    if (pstPort == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Port not exist");
        return reinterpret_cast<void *>((uintptr_t)XX_ERR_PORT);
    }
    XX_LOG(XX_LOG_INFO, "Port %03d Start __XXDecodeThreadEntry thread succeed, wait for %dms", (int)pstPort->ulPort,
           (int)pstPort->ulStartDelay);
    pthread_setname_np(pthread_self(), kDecodeThreadName);
    XX_LOG(XX_LOG_INFO, "Port %03d Start decode...", (int)pstPort->ulPort);
    pstPort->stStat.stPacketStart = XX_GetTime();

    while (pstPort->ulRunning.load(std::memory_order_acquire) == 1) {
        uint8_t *pucPkt = nullptr;
        uint32_t ulLen = 0;
        if (XXQUEUE_GetPacket(&pstPort->stQueue, &pucPkt, &ulLen) != XX_OK) {
            XXQUEUE_WaitPacket(&pstPort->stQueue, XX_IDLE_WAIT_MS, pstPort->ulRunning);
            continue;
        }
        XXNET_StatPacket(&pstPort->stStat);
        uint32_t ulRet = XXPlayer_SpellFrame(pucPkt, ulLen, pstPort);
        // Tested ahead of the general failure below, or normal packets would count as losses: a
        // frame spread over three packets gives "need more" twice, then XX_OK.
        if (ulRet == XX_ERR_NEED_MORE) {
            continue;
        }
        // Unrecognised data asks for a key frame but leaves the loss count and the pacing alone.
        if (ulRet == XX_ERR_UNKNOWN_STREAM) {
            pstPort->ulNeedKeyFrame.store(1, std::memory_order_relaxed);
            continue;
        }
        if (ulRet != XX_OK) {
            /* A loss: count it, wait for the next key frame, resynchronise the pacing. */
            XXNET_StatLostPacket(&pstPort->stStat);
            pstPort->ulNeedKeyFrame.store(1, std::memory_order_relaxed);
            pstPort->stPace.ulResetRequest.store(1, std::memory_order_relaxed);
            continue;
        }
        // Runs to its end before the next packet is taken, which keeps the frame buffer unchanged
        // while the frame is in use.
        HandleFrame(pstPort);
    }
    return nullptr;
}

void *__XXYuvThreadEntry(void *pArg)
{
    auto *pstPort = static_cast<XXPLAYER_PORT_S *>(pArg);
    if (pstPort == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Port not exist");
        return reinterpret_cast<void *>((uintptr_t)XX_ERR_PORT);
    }
    XX_LOG(XX_LOG_INFO, "Port %03d Start __XXYuvThreadEntry thread succeed", (int)pstPort->ulPort);
    pthread_setname_np(pthread_self(), kYuvThreadName);
    while (pstPort->ulRunning.load(std::memory_order_acquire) == 1) {
        // Only looks at the count; taking the picture is left to the render step. After a wait the
        // loop tests ulRunning and the count again, so a time-out or a stop does not lead to
        // rendering from an empty queue.
        if (XXYUV_GetCount(&pstPort->stYuvQueue) == 0) {
            XXYUV_WaitFrame(&pstPort->stYuvQueue, XX_IDLE_WAIT_MS, pstPort->ulRunning);
            continue;
        }
        XXPlayer_RenderFrame(pstPort);
    }
    return nullptr;
}
