/*
 * The decode and render steps of a port, called by the threads of player_decode.cpp:
 *  - XXPlayer_DecodeFrame gets the port's current frame after the parsed-video delivery and the
 *    key-frame wait; it chooses and creates the decoder for the frame's kind, decodes into
 *    stCodeOut, then queues the picture in stYuvQueue (creating the queue once the frame interval
 *    is known) or delivers the sound through stDecAudioCB;
 *  - XXPlayer_RenderFrame runs while stYuvQueue holds pictures: it paces the oldest one
 *    (XXPlayer_CalcSleepTime), hands it to stDecVideoCB and only then pops it.
 */
#include <algorithm>

#include "player_manager.h"
#include "sdk_clock.h"

namespace {

constexpr uint32_t kTicksPerMs = 90;          /* 90 kHz time stamps */
constexpr int32_t kMaxFrameIntervalMs = 1000; /* longer gaps restart the measurement */
constexpr int32_t kMsPerSecond = 1000;

constexpr int32_t kPaceMinFrameRate = 10;    /* below this pictures are shown unpaced */
constexpr int32_t kPaceThresholdMs = 100;    /* closest a window may stay to decode time */
constexpr int32_t kPaceLowestDelayMs = -1;   /* a picture scheduled before this is late */
constexpr int32_t kPaceStartDelayMs = 50;    /* a (re)started schedule shows this after decode */
constexpr int32_t kPaceResyncIntervals = 20; /* gaps and offsets beyond this many intervals */
constexpr int32_t kPaceAheadIntervals = 2;   /* a schedule further ahead of the clock */
constexpr int32_t kPaceWindowMinStart = 1000;

constexpr uint32_t kYuvGrowWaitMs = 500; /* longest wait for the render thread to empty the
                                                 * queue before a resolution change (a full queue
                                                 * holds about 400 ms) */

void QueuePicture(XXPLAYER_PORT_S *pstPort)
{
    if (pstPort->lYuvQueueLen == 0) {
        int32_t lInterval = pstPort->stStat.lFrameInterval.load(std::memory_order_relaxed);
        if (lInterval == 0) {
            return; /* no queue before the frame interval is known: the picture is not shown */
        }
        pstPort->lYuvQueueLen = (int32_t)XXYUV_QueueLenForInterval((uint32_t)lInterval);
        /* Set before the queue is published, read by the render thread after it. */
        pstPort->stPace.lFrameIntervalTime = lInterval;
        if (XXYUV_InitQueue(&pstPort->stYuvQueue, (uint32_t)pstPort->lYuvQueueLen,
                            (uint32_t)pstPort->stCodeOut.ullWidth,
                            (uint32_t)pstPort->stCodeOut.ullHeight) == XX_ERR_NOMEM) {
            pstPort->lYuvQueueLen = 0;
            XXYUV_DestroyQueue(&pstPort->stYuvQueue);
            return;
        }
    }
    const uint64_t ullWidth = pstPort->stCodeOut.ullWidth;
    const uint64_t ullHeight = pstPort->stCodeOut.ullHeight;
    if (!XXYUV_Fits(&pstPort->stYuvQueue, ullWidth, ullHeight) && ullWidth * ullHeight <= XX_YUV_MAX_LUMA) {
        /* A larger picture than the slots were made for (the stream changed its resolution): once
         * the render thread has shown what the queue holds, the slots grow. */
        XXYUV_WaitEmpty(&pstPort->stYuvQueue, kYuvGrowWaitMs, pstPort->ulRunning);
        uint32_t ulRet = XXYUV_GrowSlots(&pstPort->stYuvQueue, ullWidth, ullHeight);
        if (ulRet != XX_OK) {
            XX_LOG(XX_LOG_WARN, "Port %03d YUV slots not grown for %lux%lu, error(%d)", (int)pstPort->ulPort,
                   (unsigned long)ullWidth, (unsigned long)ullHeight, (int)ulRet);
        }
    }
    /* A full queue drops the newest picture; one that does not fit is logged by the put. */
    XXYUV_PutFrame(&pstPort->stYuvQueue, &pstPort->stCodeOut);
}

} // namespace

void XXPlayer_UpdateFrameRate(XXPLAYER_PORT_S *pstPort)
{
    XXSTAT_S *pstStat = &pstPort->stStat;
    const uint64_t ullTs = pstPort->stCurFrame.ullTimeStamp;
    if (pstStat->ullPrevFrameTs == 0) {
        pstStat->ullPrevFrameTs = ullTs;
        return;
    }
    const uint32_t ulDelta = (uint32_t)(ullTs - pstStat->ullPrevFrameTs);
    if (ulDelta == 0) {
        return;
    }
    const int32_t lInterval = (int32_t)(ulDelta / kTicksPerMs);
    pstStat->lFrameInterval.store(lInterval, std::memory_order_relaxed);
    if (lInterval > kMaxFrameIntervalMs) {
        pstStat->lFrameInterval.store(0, std::memory_order_relaxed);
        pstStat->ullPrevFrameTs = 0;
        return;
    }
    if (lInterval != 0) {
        pstStat->lFrameRate.store(kMsPerSecond / lInterval, std::memory_order_relaxed);
    }
    pstStat->ullPrevFrameTs = ullTs;
}

uint32_t XXPlayer_FindDecode(uint64_t ullKind, XXPLAYER_PORT_S *pstPort)
{
    XXCODE_S *pstCode = nullptr;
    if (XX_IsVideoKind(ullKind)) {
        XXPlayer_UpdateFrameRate(pstPort);
        pstCode = &pstPort->stVideoCode;
    } else if (XX_IsAudioKind(ullKind)) {
        pstCode = &pstPort->stAudioCode;
    } else {
        XX_LOG(XX_LOG_ERROR, "unknown type:%d", (int)ullKind);
        return XX_ERR_NOT_SUPPORTED;
    }
    if (pstCode->llStreamKind == (int64_t)ullKind) {
        return XX_OK;
    }
    XXCODE_DestroyCode(pstCode);
    if (pstCode == &pstPort->stVideoCode) {
        pstCode->ulSizeClass = pstPort->ulH265SizeClass;
        pstCode->ullWidthHint = pstPort->ulWidthHint;
        pstCode->ullHeightHint = pstPort->ulHeightHint;
    }
    uint32_t ulRet = XXCODE_CreateCode(XX_CODE_MODE_DECODE, ullKind, pstCode);
    if (ulRet != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "XXCODE_CreateCode Payload[%d] failed, error(%d)", (int)ullKind, (int)ulRet);
    }
    return ulRet;
}

uint32_t XXPlayer_Decoder(XXFRAME_S *pstFrame, XXPLAYER_PORT_S *pstPort)
{
    XXCODE_FRAME_S stIn{pstFrame->pucData, pstFrame->ullLen, 0};
    if (XX_IsVideoKind(pstFrame->ullStreamKind)) {
        uint32_t ulRet = XXCODE_Decoder(&pstPort->stVideoCode, &stIn, &pstPort->stCodeOut);
        if (ulRet == XX_ERR_NEED_MORE || ulRet == XX_ERR_H265_NO_PICTURE) {
            return ulRet; /* the decoder holds the frame: its picture comes with a later one */
        }
        if (ulRet == XX_ERR_H265_TOO_LARGE) {
            /* The next key frame recreates the decoder one size class larger. */
            ++pstPort->ulH265SizeClass;
            XXCODE_DestroyCode(&pstPort->stVideoCode);
            return ulRet;
        }
        if (ulRet != XX_OK) {
            XX_LOG(XX_LOG_ERROR, "XXCODE_Decoder failed, error(0x%x)", ulRet);
            return ulRet;
        }
        pstPort->ullDecodedIsAudio = 0;
        return XX_OK;
    }
    uint32_t ulRet = XXCODE_Decoder(&pstPort->stAudioCode, &stIn, &pstPort->stCodeOut);
    if (ulRet != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "XXCODE_Decoder failed, error(%d)", (int)ulRet);
        return ulRet;
    }
    pstPort->ullDecodedIsAudio = 1;
    return XX_OK;
}

uint32_t XXPlayer_ReportDecodedData(XXPLAYER_PORT_S *pstPort)
{
    XP_DECODE_AUDIO_CB pfnCB = pstPort->stDecAudioCB.pfnCB.load(std::memory_order_acquire);
    if (pfnCB == nullptr) {
        return XX_OK;
    }
    tagVOLDEXAudioData stData{};
    stData.pucData = pstPort->stCodeOut.apucPlane[0];
    stData.ulDataLen = (uint32_t)pstPort->stCodeOut.aullLineSize[0];
    stData.ulWaveFormat = (uint32_t)pstPort->stCodeOut.ullWaveFormat;
    pfnCB(pstPort->ulPort, &stData, pstPort->stDecAudioCB.User(), 0);
    return XX_OK;
}

uint32_t XXPlayer_DecodeFrame(XXPLAYER_PORT_S *pstPort)
{
    const uint64_t ullKind = pstPort->stCurFrame.ullStreamKind;
    uint32_t ulRet = XXPlayer_FindDecode(ullKind, pstPort);
    if (ulRet != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "Port %03d XXPlayer_FindDecode failed, error(%d)", (int)pstPort->ulPort, (int)ulRet);
        return ulRet;
    }
    ulRet = XXPlayer_Decoder(&pstPort->stCurFrame, pstPort);
    /* A key frame larger than the H.265 decoder was made for: the decoder of the next size class
     * takes the same key frame at once, instead of the stream waiting one key frame per class. */
    while (ulRet == XX_ERR_H265_TOO_LARGE && pstPort->stCurFrame.ullNotKey == 0 &&
           pstPort->ulH265SizeClass < XXCODE_H265_SIZE_CLASSES) {
        ulRet = XXPlayer_FindDecode(ullKind, pstPort);
        if (ulRet != XX_OK) {
            XX_LOG(XX_LOG_ERROR, "Port %03d XXPlayer_FindDecode failed, error(%d)", (int)pstPort->ulPort, (int)ulRet);
            return ulRet;
        }
        ulRet = XXPlayer_Decoder(&pstPort->stCurFrame, pstPort);
    }
    if (ulRet == XX_ERR_NEED_MORE || ulRet == XX_ERR_H265_NO_PICTURE) {
        return ulRet;
    }
    if (ulRet == XX_ERR_H265_TOO_LARGE) {
        pstPort->ulNeedKeyFrame.store(1, std::memory_order_relaxed);
        return ulRet;
    }
    if (ulRet != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "Port %03d XXPlayer_Decoder failed, error(%d)", (int)pstPort->ulPort, (int)ulRet);
        return ulRet;
    }
    if (pstPort->ullDecodedIsAudio == 0) {
        QueuePicture(pstPort);
    } else {
        XXPlayer_ReportDecodedData(pstPort);
    }
    return XX_OK;
}

void XXPlayer_CalcSleepTime(XXPLAYER_PORT_S *pstPort, const XXYUV_FRAME_S *pstSlot, uint32_t ulQueued)
{
    (void)ulQueued;
    if (pstPort->stStat.lFrameRate.load(std::memory_order_relaxed) < kPaceMinFrameRate) {
        return;
    }
    XXPACE_S *pstPace = &pstPort->stPace;
    pstPace->lThreshold = kPaceThresholdMs;
    pstPace->lLowestDelay = kPaceLowestDelayMs;
    const int32_t lInterval = pstPace->lFrameIntervalTime;
    const XX_TIME_S stStamp = pstSlot->stPutTime;

    /* Target time of this picture. */
    XX_TIME_S stTarget;
    if (pstPace->lState == 0 || pstPace->ulResetRequest.load(std::memory_order_relaxed) == 1) {
        stTarget = XX_AddMs(&stStamp, kPaceStartDelayMs);
    } else if (XX_DiffMs(&stStamp, &pstPace->stPrevPutTime) > kPaceResyncIntervals * lInterval) {
        stTarget = XX_AddMs(&stStamp, kPaceStartDelayMs);
        ++pstPace->lResyncCount;
    } else {
        stTarget = XX_AddMs(&pstPace->stPrevTarget, lInterval + pstPace->lCorrectionStep);
    }
    const int32_t lLead = XX_DiffMs(&stTarget, &stStamp);
    if (lLead < -kPaceResyncIntervals * lInterval || lLead > kPaceResyncIntervals * lInterval) {
        stTarget = XX_AddMs(&stStamp, kPaceStartDelayMs);
        ++pstPace->lResyncCount;
    }

    /* Sleep until then. */
    XX_TIME_S stNow = XX_GetTime();
    int32_t lSleep = XX_DiffMs(&stTarget, &stNow);
    if (lSleep > kPaceAheadIntervals * lInterval) {
        stTarget = XX_AddMs(&stNow, lInterval);
        XX_PRINT_TIMED("Calc sleep Time %d lFrameIntervalTime %d", (int)lSleep, (int)lInterval);
        lSleep = lInterval;
        ++pstPace->lResyncCount;
    }
    if (lSleep > 0) {
        SDK_SleepUs((int64_t)lSleep * 1000); /* on the SDK's clock: tests may skip the pacing */
    }

    /* Delay window. */
    const int32_t lDelay = XX_DiffMs(&stTarget, &stStamp);
    pstPace->lWindowMin = std::min(pstPace->lWindowMin, lDelay);
    pstPace->lWindowMax = std::max(pstPace->lWindowMax, lDelay);
    ++pstPace->lFramesInWindow;
    bool bWindowClosed = false;
    if (pstPace->lFramesInWindow >= pstPace->lWindowLength) {
        pstPace->lLastWindowMin = pstPace->lWindowMin;
        pstPace->lLastWindowMax = pstPace->lWindowMax;
        pstPace->lWindowMin = kPaceWindowMinStart;
        pstPace->lWindowMax = 0;
        pstPace->lFramesInWindow = 0;
        pstPace->lCorrectionLock = 0;
        bWindowClosed = true;
    }

    /* Corrections: a late picture slides the schedule later, a window that stayed too far from
     * the decode time slides it earlier (once per window; this one wins). */
    if (pstPace->lState == 1) {
        if (lDelay < pstPace->lLowestDelay) {
            pstPace->lCorrectionStep = 1;
            pstPace->lFramesLeft = -1 - lDelay;
            pstPace->lState = 2;
        }
        if (!bWindowClosed && pstPace->lLastWindowMin > pstPace->lThreshold && pstPace->lCorrectionLock == 0) {
            pstPace->lCorrectionStep = -1;
            pstPace->lFramesLeft = pstPace->lLastWindowMin - kPaceThresholdMs;
            pstPace->lState = 2;
            pstPace->lCorrectionLock = 1;
        }
    }
    if (pstPace->lState == 2 && pstPace->lFramesLeft > 0) {
        --pstPace->lFramesLeft;
    }
    if (pstPace->lFramesLeft == 0) {
        pstPace->lCorrectionStep = 0;
        pstPace->lState = 1;
    }
    ++pstPace->lPacedCount;
    pstPace->ulResetRequest.store(0, std::memory_order_relaxed);
    pstPace->stPrevPutTime = stStamp;
    pstPace->stPrevTarget = stTarget;
}

uint32_t XXPlayer_RenderFrame(XXPLAYER_PORT_S *pstPort)
{
    XXYUV_FRAME_S *pstSlot = nullptr;
    uint32_t ulRet = XXYUV_PeekFrame(&pstPort->stYuvQueue, &pstSlot);
    if (ulRet != XX_OK) {
        return ulRet;
    }
    tagVOLDEXPictureData stPic{};
    stPic.pucData[0] = pstSlot->pucY;
    stPic.pucData[1] = pstSlot->pucU;
    stPic.pucData[2] = pstSlot->pucV;
    stPic.pucData[3] = nullptr;
    stPic.ulLineSize[0] = pstSlot->ulYPitch;
    stPic.ulLineSize[1] = pstSlot->ulUPitch;
    stPic.ulLineSize[2] = pstSlot->ulVPitch;
    stPic.ulLineSize[3] = 0;
    stPic.ulPicHeight = pstSlot->ulHeight;
    stPic.ulPicWidth = pstSlot->ulWidth;
    XXPlayer_CalcSleepTime(pstPort, pstSlot, XXYUV_GetCount(&pstPort->stYuvQueue));
    XP_DECODE_VIDEO_CB pfnCB = pstPort->stDecVideoCB.pfnCB.load(std::memory_order_acquire);
    if (pfnCB != nullptr) {
        pfnCB(pstPort->ulPort, &stPic, pstPort->stDecVideoCB.User(), 0);
    }
    return XXYUV_PopFrame(&pstPort->stYuvQueue);
}
