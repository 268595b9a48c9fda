/*
 * yuv_queue.h - the port's ring of decoded pictures between the decode thread (producer) and
 * the render thread (consumer), and the pacing state of the render thread. Like the packet
 * queue: no lock, release/acquire on the two indices, one slot always empty; each put and each
 * pop notifies the queue's wake record, on which the render thread waits for a picture and the
 * decode thread, before a resolution change, for the queue to empty (module_wake.h).
 */
#ifndef XX_YUV_QUEUE_H
#define XX_YUV_QUEUE_H

#include <stdint.h>

#include <atomic>

#include "com_public.h"
#include "module_wake.h"

struct XXCODE_OUT_S;

#define XX_YUV_MAX_BUFS 24u     /* pictures a YUV queue holds at most */
#define XX_YUV_SLOT_MARGIN 16u  /* added to each side of the first picture for a slot */
#define XX_YUV_MAX_WIDTH 4096u  /* largest picture a slot takes: 4096x3072 (12 MP; */
#define XX_YUV_MAX_HEIGHT 3072u /* 5 MP 2592x1944 and 8 MP 3840x2160 fit) */
#define XX_YUV_MAX_LUMA ((XX_YUV_MAX_WIDTH + XX_YUV_SLOT_MARGIN) * (XX_YUV_MAX_HEIGHT + XX_YUV_SLOT_MARGIN))
#define XX_YUV_DEFAULT_LUMA 4160000u /* luma bytes of a slot when no picture size is given */
#define XX_YUV_QUEUE_SPAN_MS 400     /* pictures a queue holds: about this many ms */

/* One slot: the picture's packed planes, either the slot's own buffers (made at the first picture
 * copied into the slot, of the queue's slot size) or the decoder's picture itself, which the slot
 * then holds by a reference until it is popped: a picture whose rows the decoder already packs
 * (a width the library's row alignment divides, such as 1280 or 1920) is not copied. */
typedef struct XXYUV_FRAME_S {
    uint8_t *pucY;
    uint8_t *pucU;
    uint8_t *pucV;
    uint32_t ulYPitch;
    uint32_t ulUPitch;
    uint32_t ulVPitch;
    uint32_t ulWidth;
    uint32_t ulHeight;
    XX_TIME_S stPutTime;
    uint8_t *pucOwnY; /* the slot's buffers, null until a picture is copied into the slot */
    uint8_t *pucOwnU;
    uint8_t *pucOwnV;
    void *pHeld; /* the AVFrame of a held picture (its reference dropped at the pop), or null */
} XXYUV_FRAME_S;

/* The slot array is published (release) once it is allocated: the render thread polls the count
 * from the start of the stream, before the decode thread creates the queue. */
typedef struct XXYUV_QUEUE_S {
    std::atomic<XXYUV_FRAME_S *> pstSlots;
    uint32_t ulCount;
    uint32_t ulLumaCapacity;
    std::atomic<uint32_t> ulWrite;
    std::atomic<uint32_t> ulRead;
    std::atomic<uint32_t> ulDrops; /* pictures refused by the put: queue full or too large */
    XXWAKE_S stWake;               /* waits on the count; kept for the port's life */
} XXYUV_QUEUE_S;

/* Pacing state of a port, with the values set at allocation. */
typedef struct XXPACE_S {
    int32_t lPacedCount = 0;
    int32_t lState = 0; /* 0 start, 1 steady, 2 correcting */
    int32_t lCorrectionLock = 0;
    std::atomic<uint32_t> ulResetRequest{0}; /* set by the decode thread after a loss */
    int32_t lResyncCount = 0;
    int32_t lFrameIntervalTime = 0;
    int32_t lCorrectionStep = 0;
    int32_t lFramesLeft = 0;
    int32_t lThreshold = 5;
    int32_t lLowestDelay = -1;
    XX_TIME_S stPrevPutTime{};
    XX_TIME_S stPrevTarget{};
    int32_t lLastWindowMin = 0;
    int32_t lLastWindowMax = 0;
    int32_t lWindowMin = 1000;
    int32_t lWindowMax = 0;
    int32_t lWindowLength = 500;
    int32_t lFramesInWindow = 0;
} XXPACE_S;

/* Pictures a queue is asked to hold for a frame interval (ms, not 0): about 400 ms of them,
 * rounded up. */
uint32_t XXYUV_QueueLenForInterval(uint32_t ulIntervalMs);

/* ulBufNum pictures (at most 24; count + 1 slots, one always empty) of up to
 * (width + 16) x (height + 16) luma bytes, at most XX_YUV_MAX_LUMA: 0, or 3 when the slots cannot
 * be allocated (the queue must then be destroyed). A slot's buffers are made when it first takes a
 * copy. */
uint32_t XXYUV_InitQueue(XXYUV_QUEUE_S *pstQueue, uint32_t ulBufNum, uint32_t ulWidth, uint32_t ulHeight);
void XXYUV_DestroyQueue(XXYUV_QUEUE_S *pstQueue);
/* Producer. True when a picture of this size fits a slot. */
bool XXYUV_Fits(const XXYUV_QUEUE_S *pstQueue, uint64_t ullWidth, uint64_t ullHeight);
/* Producer, on an empty queue only: gives every slot room for a larger picture (a resolution
 * change; the slots' buffers are made again at the new size when they take a copy). 0; 260 when
 * the queue is not empty or the picture is larger than XX_YUV_MAX_LUMA. */
uint32_t XXYUV_GrowSlots(XXYUV_QUEUE_S *pstQueue, uint64_t ullWidth, uint64_t ullHeight);
/* Producer: puts the picture into the slot at the write index (held by reference where the decoder
 * gives it packed, else copied packed), stamps it and publishes it (the consumer woken); 260 when
 * the queue is full (no log), the picture does not fit or the slot's buffers cannot be made. */
uint32_t XXYUV_PutFrame(XXYUV_QUEUE_S *pstQueue, const XXCODE_OUT_S *pstOut);
/* Consumer: the oldest picture, which stays in place until popped; 261 when empty. */
uint32_t XXYUV_PeekFrame(XXYUV_QUEUE_S *pstQueue, XXYUV_FRAME_S **ppstSlot);
/* Consumer: frees the oldest slot (a held picture is let go). */
uint32_t XXYUV_PopFrame(XXYUV_QUEUE_S *pstQueue);
uint32_t XXYUV_GetCount(XXYUV_QUEUE_S *pstQueue);
/* Consumer: returns once the queue holds a picture, ulRunning is 0 or ulMs milliseconds have
 * passed on the SDK's clock. */
void XXYUV_WaitFrame(XXYUV_QUEUE_S *pstQueue, uint32_t ulMs, const std::atomic<uint32_t> &ulRunning);
/* Producer: returns once the queue is empty, ulRunning is 0 or ulMs milliseconds have passed on
 * the SDK's clock; true when it is empty. */
bool XXYUV_WaitEmpty(XXYUV_QUEUE_S *pstQueue, uint32_t ulMs, const std::atomic<uint32_t> &ulRunning);
/* Wakes both waits (after the port's running flag was cleared). */
void XXYUV_Wake(XXYUV_QUEUE_S *pstQueue);

#endif /* XX_YUV_QUEUE_H */
