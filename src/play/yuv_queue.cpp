#include "yuv_queue.h"

#include <cstdlib>

/* The picture side (creating the slots, putting, peeking and popping pictures) joins with the
 * decoders; the port's open and close rely on the count and the destroy below. */

uint32_t XXYUV_GetCount(XXYUV_QUEUE_S *pstQueue)
{
    if (pstQueue == nullptr || pstQueue->pstSlots == nullptr || pstQueue->ulCount == 0) {
        return 0;
    }
    uint32_t ulWrite = pstQueue->ulWrite.load(std::memory_order_acquire);
    uint32_t ulRead = pstQueue->ulRead.load(std::memory_order_acquire);
    return (ulWrite + pstQueue->ulCount - ulRead) % pstQueue->ulCount;
}

void XXYUV_DestroyQueue(XXYUV_QUEUE_S *pstQueue)
{
    if (pstQueue == nullptr) {
        return;
    }
    if (pstQueue->pstSlots != nullptr) {
        for (uint32_t i = 0; i < pstQueue->ulCount; ++i) {
            std::free(pstQueue->pstSlots[i].pucY);
            std::free(pstQueue->pstSlots[i].pucU);
            std::free(pstQueue->pstSlots[i].pucV);
        }
        std::free(pstQueue->pstSlots);
    }
    pstQueue->pstSlots = nullptr;
    pstQueue->ulCount = 0;
    pstQueue->ulLumaCapacity = 0;
    pstQueue->ulWrite.store(0, std::memory_order_relaxed);
    pstQueue->ulRead.store(0, std::memory_order_relaxed);
}
