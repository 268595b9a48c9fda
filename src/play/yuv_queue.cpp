/*
 * Hands decoded pictures from one producer thread to one consumer thread through a ring of slots,
 * with the two indices deciding who may touch a slot. A put fills the slot at the write index, by
 * a reference on the decoder's frame or by a packed copy, and then moves the index; the consumer
 * peeks, reads the planes in place and pops, which drops the reference. Buffers for copies are
 * made on first need and stay with their slot until the queue grows or is destroyed.
 * Initialisation must come first, and both threads must have left the queue before it is
 * destroyed.
 */
#include "yuv_queue.h"

#include <cstdlib>
#include <cstring>

#include "module_code.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr uint32_t kChromaDivisor = 4; /* a chroma plane of 4:2:0 has a quarter of the luma bytes */

/* Luma bytes of a slot for a picture size; 0 for no size. */
uint64_t SlotLumaFor(uint64_t ullWidth, uint64_t ullHeight)
{
    // The 0 tells XXYUV_InitQueue that no size was given, so it falls back to its default instead
    // of making slots of the margin alone.
    if (ullWidth == 0 || ullHeight == 0) {
        return 0;
    }
    // For 1920 x 1080 this gives 1936 x 1096 = 2121856 luma bytes, and a quarter of that, 530464,
    // for each chroma plane.
    return (ullWidth + XX_YUV_SLOT_MARGIN) * (ullHeight + XX_YUV_SLOT_MARGIN);
}

struct SlotBuffers {
    uint8_t *pucY = nullptr;
    uint8_t *pucU = nullptr;
    uint8_t *pucV = nullptr;
};

// On failure the planes already made stay in pstBufs, so the caller has to pass it to FreeSlot
// even then.
bool AllocSlot(SlotBuffers *pstBufs, uint32_t ulLuma)
{
    pstBufs->pucY = static_cast<uint8_t *>(std::malloc(ulLuma));
    if (pstBufs->pucY == nullptr) {
        XX_LOG(XX_LOG_ERROR, "malloc (size:%d) failed", (int)ulLuma);
        return false;
    }
    pstBufs->pucU = static_cast<uint8_t *>(std::malloc(ulLuma / kChromaDivisor));
    // V is not tried once U has failed, which lets one test and one log line cover both.
    pstBufs->pucV = pstBufs->pucU == nullptr ? nullptr : static_cast<uint8_t *>(std::malloc(ulLuma / kChromaDivisor));
    if (pstBufs->pucU == nullptr || pstBufs->pucV == nullptr) {
        XX_LOG(XX_LOG_ERROR, "malloc (size:%d) failed", (int)(ulLuma / kChromaDivisor));
        return false;
    }
    return true;
}

// Clears just the struct it is given. Callers pass a copy of a slot's pointers and must null the
// slot's own fields themselves if the slot lives on.
void FreeSlot(SlotBuffers *pstBufs)
{
    std::free(pstBufs->pucY);
    std::free(pstBufs->pucU);
    std::free(pstBufs->pucV);
    *pstBufs = SlotBuffers{};
}

// The destination is packed, so its rows are ulWidth apart while the source's are ullSrcStride
// apart: with width 1366 and stride 1408, row 1 is read at byte 1408 and written at byte 1366. The
// stride must not be smaller than the width.
void CopyPlane(uint8_t *pucDst, const uint8_t *pucSrc, uint64_t ullSrcStride, uint32_t ulWidth, uint32_t ulRows)
{
    if (ullSrcStride == ulWidth) {
        /* Rows without padding (1080p and most sizes of a multiple of 64): one block. */
        std::memcpy(pucDst, pucSrc, (size_t)ulWidth * ulRows);
        return;
    }
    for (uint32_t i = 0; i < ulRows; ++i) {
        std::memcpy(pucDst + (size_t)i * ulWidth, pucSrc + (size_t)i * ullSrcStride, ulWidth);
    }
}

// Takes a reference of the decoder's picture into the slot when its rows are packed as the slot
// delivers them (each as long as the picture is wide, chroma half as long); false otherwise.
bool HoldPicture(XXYUV_FRAME_S *pstSlot, const XXCODE_OUT_S *pstOut)
{
    const auto *pstFrame = static_cast<const AVFrame *>(pstOut->pFrame);
    const uint64_t ullWidth = pstOut->ullWidth;
    // Without buf[0] the frame is not reference counted, and av_frame_ref would copy the data
    // instead of keeping these planes alive. An odd width is left to the copy because half of it
    // is no whole chroma row. At width 1280, line sizes 1280, 640 and 640 pass.
    if (pstFrame == nullptr || pstFrame->buf[0] == nullptr || (ullWidth & 1) != 0 ||
        pstOut->aullLineSize[0] != ullWidth || pstOut->aullLineSize[1] != ullWidth / 2 ||
        pstOut->aullLineSize[2] != ullWidth / 2) {
        return false;
    }
    // The AVFrame shell is made once per slot and reused; a pop empties it but does not free it.
    if (pstSlot->pHeld == nullptr) {
        pstSlot->pHeld = av_frame_alloc();
    }
    auto *pstHeld = static_cast<AVFrame *>(pstSlot->pHeld);
    // av_frame_ref needs an empty destination, which the unref at the pop guarantees. A failure
    // here is not final: XXYUV_PutFrame then copies the picture.
    if (pstHeld == nullptr || av_frame_ref(pstHeld, pstFrame) < 0) {
        return false;
    }
    // These pointers own nothing; they stay valid through the reference just taken, so they must
    // not be read after the pop.
    pstSlot->pucY = pstOut->apucPlane[0];
    pstSlot->pucU = pstOut->apucPlane[1];
    pstSlot->pucV = pstOut->apucPlane[2];
    return true;
}

// Copies the picture packed into the slot's own buffers, made at the queue's slot size when the
// slot has none; false when they cannot be made.
bool CopyPicture(XXYUV_FRAME_S *pstSlot, const XXCODE_OUT_S *pstOut, uint32_t ulLumaCapacity)
{
    // pucOwnY stands for all three buffers: they are set together and cleared together, so one
    // test is enough.
    if (pstSlot->pucOwnY == nullptr) {
        SlotBuffers stBufs;
        if (!AllocSlot(&stBufs, ulLumaCapacity)) {
            FreeSlot(&stBufs);
            return false;
        }
        pstSlot->pucOwnY = stBufs.pucY;
        pstSlot->pucOwnU = stBufs.pucU;
        pstSlot->pucOwnV = stBufs.pucV;
    }
    const uint32_t ulWidth = (uint32_t)pstOut->ullWidth;
    const uint32_t ulHeight = (uint32_t)pstOut->ullHeight;
    // No bounds are checked here. XXYUV_PutFrame has already made sure that width x height fits
    // the luma capacity, and the halved sides then fit a quarter of it.
    CopyPlane(pstSlot->pucOwnY, pstOut->apucPlane[0], pstOut->aullLineSize[0], ulWidth, ulHeight);
    CopyPlane(pstSlot->pucOwnU, pstOut->apucPlane[1], pstOut->aullLineSize[1], ulWidth / 2, ulHeight / 2);
    CopyPlane(pstSlot->pucOwnV, pstOut->apucPlane[2], pstOut->aullLineSize[2], ulWidth / 2, ulHeight / 2);
    pstSlot->pucY = pstSlot->pucOwnY;
    pstSlot->pucU = pstSlot->pucOwnU;
    pstSlot->pucV = pstSlot->pucOwnV;
    return true;
}

// Lets a popped or dropped slot's held picture go.
void ReleaseHeld(XXYUV_FRAME_S *pstSlot)
{
    // Unreferencing an already empty frame does nothing, so a slot that held a picture earlier but
    // took a copy this time passes through here unharmed.
    if (pstSlot->pHeld != nullptr) {
        av_frame_unref(static_cast<AVFrame *>(pstSlot->pHeld));
    }
}

} // namespace

// At 40 ms the result is 10; at 33 ms it is 12 with 4 ms left over, so 13. An interval of 500 ms
// still gives 1. At 10 ms it is 40, which XXYUV_InitQueue cuts to its limit.
uint32_t XXYUV_QueueLenForInterval(uint32_t ulIntervalMs)
{
    if (ulIntervalMs == 0) {
        return 0;
    }
    uint32_t ulLen = XX_YUV_QUEUE_SPAN_MS / ulIntervalMs;
    if (XX_YUV_QUEUE_SPAN_MS % ulIntervalMs != 0) {
        ++ulLen;
    }
    return ulLen;
}

// Expects a queue without slots: an array already there would be overwritten, not freed. The drop
// counter is left as it is.
uint32_t XXYUV_InitQueue(XXYUV_QUEUE_S *pstQueue, uint32_t ulBufNum, uint32_t ulWidth, uint32_t ulHeight)
{
    if (pstQueue == nullptr) {
        return XX_ERR_PARAM;
    }
    if (ulBufNum > XX_YUV_MAX_BUFS) {
        XX_LOG(XX_LOG_WARN, "limit ulBufNum %d to %d", (int)ulBufNum, (int)XX_YUV_MAX_BUFS);
        ulBufNum = XX_YUV_MAX_BUFS;
    }
    uint64_t ullLuma = SlotLumaFor(ulWidth, ulHeight);
    if (ullLuma == 0) {
        ullLuma = XX_YUV_DEFAULT_LUMA;
    } else if (ullLuma > XX_YUV_MAX_LUMA) {
        ullLuma = XX_YUV_MAX_LUMA;
    }
    // Equal indices mean empty, so a full ring needs one unused slot to look different: 10
    // pictures take 11 slots.
    const uint32_t ulSlots = ulBufNum + 1;
    // The zero fill matters: null pucOwnY and pHeld are what tell a put that the slot has no
    // buffers and no AVFrame yet.
    auto *pstSlots = static_cast<XXYUV_FRAME_S *>(std::calloc(ulSlots, sizeof(XXYUV_FRAME_S)));
    if (pstSlots == nullptr) {
        XX_LOG(XX_LOG_ERROR, "malloc (size:%d) failed", (int)(ulSlots * sizeof(XXYUV_FRAME_S)));
        return XX_ERR_NOMEM;
    }
    pstQueue->ulCount = ulSlots;
    pstQueue->ulLumaCapacity = (uint32_t)ullLuma;
    pstQueue->ulWrite.store(0, std::memory_order_relaxed);
    pstQueue->ulRead.store(0, std::memory_order_relaxed);
    // Stored last, with release, so that a consumer whose acquire load sees the array also sees
    // the count, the capacity and the indices set above.
    pstQueue->pstSlots.store(pstSlots, std::memory_order_release);
    XX_LOG(XX_LOG_INFO, "queue Maxlen:%d", (int)ulSlots);
    return XX_OK;
}

// Compares areas, not sides, so slots made for 1920 x 1080 also take 1080 x 1920. 2560 x 1440
// needs 3686400 bytes and does not fit them.
bool XXYUV_Fits(const XXYUV_QUEUE_S *pstQueue, uint64_t ullWidth, uint64_t ullHeight)
{
    return pstQueue->pstSlots.load(std::memory_order_relaxed) != nullptr &&
           ullWidth * ullHeight <= pstQueue->ulLumaCapacity;
}

uint32_t XXYUV_GrowSlots(XXYUV_QUEUE_S *pstQueue, uint64_t ullWidth, uint64_t ullHeight)
{
    XXYUV_FRAME_S *pstSlots = pstQueue->pstSlots.load(std::memory_order_relaxed);
    // The limit is tested without the margin, so the cap below can cut into the margin but not
    // into the picture: 8192 x 1536 needs 12582912 bytes, 12738816 with margin, and gets 12697856.
    if (pstSlots == nullptr || ullWidth * ullHeight > XX_YUV_MAX_LUMA) {
        return XX_ERR_QUEUE_FULL;
    }
    /* Only an empty queue: the consumer then holds no slot and reads one again only after the
     * next put publishes it. */
    if (pstQueue->ulRead.load(std::memory_order_acquire) != pstQueue->ulWrite.load(std::memory_order_relaxed)) {
        return XX_ERR_QUEUE_FULL;
    }
    uint64_t ullLuma = SlotLumaFor(ullWidth, ullHeight);
    if (ullLuma > XX_YUV_MAX_LUMA) {
        ullLuma = XX_YUV_MAX_LUMA;
    }
    /* The buffers of the old size go; each slot makes new ones when it next takes a copy. */
    for (uint32_t i = 0; i < pstQueue->ulCount; ++i) {
        XXYUV_FRAME_S *pstSlot = &pstSlots[i];
        SlotBuffers stOld{pstSlot->pucOwnY, pstSlot->pucOwnU, pstSlot->pucOwnV};
        FreeSlot(&stOld);
        pstSlot->pucOwnY = pstSlot->pucOwnU = pstSlot->pucOwnV = nullptr;
    }
    XX_LOG(XX_LOG_INFO, "queue slots grown to %u luma bytes for %lux%lu", (unsigned)ullLuma, (unsigned long)ullWidth,
           (unsigned long)ullHeight);
    // Must change together with the freeing above: CopyPicture allocates only where a buffer is
    // missing, so an old buffer left in place would be taken for one of the new size.
    pstQueue->ulLumaCapacity = (uint32_t)ullLuma;
    return XX_OK;
}

uint32_t XXYUV_PutFrame(XXYUV_QUEUE_S *pstQueue, const XXCODE_OUT_S *pstOut)
{
    if (pstQueue == nullptr || pstOut == nullptr) {
        return XX_ERR_QUEUE_FULL;
    }
    // Relaxed is enough because the producer thread itself creates the slots.
    XXYUV_FRAME_S *pstSlots = pstQueue->pstSlots.load(std::memory_order_relaxed);
    if (pstSlots == nullptr || pstQueue->ulCount == 0) {
        return XX_ERR_QUEUE_FULL;
    }
    const uint32_t ulWrite = pstQueue->ulWrite.load(std::memory_order_relaxed);
    const uint32_t ulNext = (ulWrite + 1) % pstQueue->ulCount;
    // With 11 slots, write index 10 and read index 0, the next index is 0 and the ring is full.
    // The acquire pairs with the release in XXYUV_PopFrame, so the consumer is done with a slot
    // before it is filled again.
    if (ulNext == pstQueue->ulRead.load(std::memory_order_acquire)) {
        pstQueue->ulDrops.fetch_add(1, std::memory_order_relaxed);
        return XX_ERR_QUEUE_FULL;
    }
    if (!XXYUV_Fits(pstQueue, pstOut->ullWidth, pstOut->ullHeight)) {
        pstQueue->ulDrops.fetch_add(1, std::memory_order_relaxed);
        XX_LOG(XX_LOG_ERROR, "%d X %d > buf size %d", (int)pstOut->ullWidth, (int)pstOut->ullHeight,
               (int)pstQueue->ulLumaCapacity);
        return XX_ERR_QUEUE_FULL;
    }
    const uint32_t ulWidth = (uint32_t)pstOut->ullWidth;
    const uint32_t ulHeight = (uint32_t)pstOut->ullHeight;
    XXYUV_FRAME_S *pstSlot = &pstSlots[ulWrite];
    // The copy runs only when the picture could not be held, and both ways leave packed rows,
    // which is why the pitches below follow from the width alone.
    if (!HoldPicture(pstSlot, pstOut) && !CopyPicture(pstSlot, pstOut, pstQueue->ulLumaCapacity)) {
        pstQueue->ulDrops.fetch_add(1, std::memory_order_relaxed);
        return XX_ERR_QUEUE_FULL;
    }
    pstSlot->ulYPitch = ulWidth;
    pstSlot->ulUPitch = ulWidth / 2;
    pstSlot->ulVPitch = ulWidth / 2;
    pstSlot->ulWidth = ulWidth;
    pstSlot->ulHeight = ulHeight;
    pstSlot->stPutTime = XX_GetTime();
    // The release store hands the slot over, so every field must be written before it. The notify
    // follows it, so that a woken consumer finds the picture counted.
    pstQueue->ulWrite.store(ulNext, std::memory_order_release);
    XXWAKE_Notify(&pstQueue->stWake);
    return XX_OK;
}

// Does not move the read index: a second peek returns the same slot, and its planes may be used
// until XXYUV_PopFrame.
uint32_t XXYUV_PeekFrame(XXYUV_QUEUE_S *pstQueue, XXYUV_FRAME_S **ppstSlot)
{
    if (pstQueue == nullptr || ppstSlot == nullptr) {
        return XX_ERR_QUEUE_EMPTY;
    }
    XXYUV_FRAME_S *pstSlots = pstQueue->pstSlots.load(std::memory_order_acquire);
    if (pstSlots == nullptr || pstQueue->ulCount == 0) {
        return XX_ERR_QUEUE_EMPTY;
    }
    const uint32_t ulRead = pstQueue->ulRead.load(std::memory_order_relaxed);
    if (ulRead == pstQueue->ulWrite.load(std::memory_order_acquire)) {
        XX_LOG(XX_LOG_WARN, "Yuv Que empty");
        return XX_ERR_QUEUE_EMPTY;
    }
    *ppstSlot = &pstSlots[ulRead];
    return XX_OK;
}

uint32_t XXYUV_PopFrame(XXYUV_QUEUE_S *pstQueue)
{
    if (pstQueue == nullptr || pstQueue->pstSlots.load(std::memory_order_acquire) == nullptr ||
        pstQueue->ulCount == 0) {
        return XX_ERR_QUEUE_EMPTY;
    }
    const uint32_t ulRead = pstQueue->ulRead.load(std::memory_order_relaxed);
    if (ulRead == pstQueue->ulWrite.load(std::memory_order_acquire)) {
        XX_LOG(XX_LOG_WARN, "Yuv Que empty");
        return XX_ERR_QUEUE_EMPTY;
    }
    // The reference must go before the read index moves: after that store the producer may already
    // be taking a new reference into the same AVFrame.
    ReleaseHeld(&pstQueue->pstSlots.load(std::memory_order_relaxed)[ulRead]);
    pstQueue->ulRead.store((ulRead + 1) % pstQueue->ulCount, std::memory_order_release);
    XXWAKE_Notify(&pstQueue->stWake);
    return XX_OK;
}

uint32_t XXYUV_GetCount(XXYUV_QUEUE_S *pstQueue)
{
    if (pstQueue == nullptr || pstQueue->pstSlots.load(std::memory_order_acquire) == nullptr ||
        pstQueue->ulCount == 0) {
        return 0;
    }
    uint32_t ulWrite = pstQueue->ulWrite.load(std::memory_order_acquire);
    uint32_t ulRead = pstQueue->ulRead.load(std::memory_order_acquire);
    // Adding the count first keeps the unsigned difference from wrapping: with 11 slots, write 2
    // and read 9, (2 + 11 - 9) % 11 is 4. The other thread can change the count at once, but the
    // consumer can rely on a non-zero result until it pops, and the producer on a zero until it
    // puts.
    return (ulWrite + pstQueue->ulCount - ulRead) % pstQueue->ulCount;
}

// Gives no reason for its return, so the caller has to look at the queue and the running flag
// itself.
void XXYUV_WaitFrame(XXYUV_QUEUE_S *pstQueue, uint32_t ulMs, const std::atomic<uint32_t> &ulRunning)
{
    XXWAKE_Wait(&pstQueue->stWake, ulMs,
                [&] { return ulRunning.load(std::memory_order_acquire) == 0 || XXYUV_GetCount(pstQueue) != 0; });
}

bool XXYUV_WaitEmpty(XXYUV_QUEUE_S *pstQueue, uint32_t ulMs, const std::atomic<uint32_t> &ulRunning)
{
    XXWAKE_Wait(&pstQueue->stWake, ulMs,
                [&] { return ulRunning.load(std::memory_order_acquire) == 0 || XXYUV_GetCount(pstQueue) == 0; });
    // Counted again because the wait may also have ended by the time limit or the cleared running
    // flag.
    return XXYUV_GetCount(pstQueue) == 0;
}

// The running flag must be cleared before this call; otherwise a waiter tests its condition, finds
// it unchanged and goes on waiting.
void XXYUV_Wake(XXYUV_QUEUE_S *pstQueue)
{
    XXWAKE_Notify(&pstQueue->stWake);
}

void XXYUV_DestroyQueue(XXYUV_QUEUE_S *pstQueue)
{
    if (pstQueue == nullptr) {
        return;
    }
    XXYUV_FRAME_S *pstSlots = pstQueue->pstSlots.load(std::memory_order_acquire);
    if (pstSlots != nullptr) {
        for (uint32_t i = 0; i < pstQueue->ulCount; ++i) {
            // Frees the own buffers and not pucY, pucU and pucV, which may point into a decoder's
            // picture.
            SlotBuffers stOwn{pstSlots[i].pucOwnY, pstSlots[i].pucOwnU, pstSlots[i].pucOwnV};
            FreeSlot(&stOwn);
            auto *pstHeld = static_cast<AVFrame *>(pstSlots[i].pHeld);
            // Also drops the reference of a picture that was not popped; a null frame is accepted.
            av_frame_free(&pstHeld);
        }
        std::free(pstSlots);
    }
    pstQueue->pstSlots.store(nullptr, std::memory_order_relaxed);
    pstQueue->ulCount = 0;
    pstQueue->ulLumaCapacity = 0;
    pstQueue->ulWrite.store(0, std::memory_order_relaxed);
    pstQueue->ulRead.store(0, std::memory_order_relaxed);
    pstQueue->ulDrops.store(0, std::memory_order_relaxed);
}
