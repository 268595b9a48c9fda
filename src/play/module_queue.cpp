/*
 * Passes packets between two threads through a ring of slots without a lock. XXQUEUE_AddPacket
 * copies a packet into the slot at the write index, publishes the next index and then wakes the
 * consumer; XXQUEUE_GetPacket hands out a pointer into the slot at the read index, with no copy.
 * Equal indexes mean empty. Init and free reset both indexes with relaxed stores and no lock, so
 * neither side may be using the queue while they run.
 */
#include "module_queue.h"

#include <cstdlib>
#include <cstring>

#include "com_public.h"

uint32_t XXQUEUE_InitPacketBuffer(XXQUEUE_S *pstQueue, uint32_t ulCount)
{
    if (pstQueue == nullptr) {
        return XX_ERR_PARAM;
    }
    size_t ulBytes = (size_t)ulCount * XX_QUEUE_SLOT_SIZE;
    // With one slot the next write index would always equal the read index, and with none the
    // modulo would divide by zero, so counts below 2 are treated as a failed allocation.
    uint8_t *pucSlots = ulCount < 2 ? nullptr : static_cast<uint8_t *>(std::calloc(ulCount, XX_QUEUE_SLOT_SIZE));
    if (pucSlots == nullptr) {
        XX_LOG(XX_LOG_ERROR, "malloc (size:%d) failed", (int)ulBytes);
        return XX_ERR_NOMEM;
    }
    pstQueue->pucSlots = pucSlots;
    pstQueue->ulCount = ulCount;
    pstQueue->ulWrite.store(0, std::memory_order_relaxed);
    pstQueue->ulRead.store(0, std::memory_order_relaxed);
    return XX_OK;
}

void XXQUEUE_FreePacketBuffer(XXQUEUE_S *pstQueue)
{
    if (pstQueue == nullptr) {
        return;
    }
    std::free(pstQueue->pucSlots);
    // The null pointer makes later adds and gets return XX_ERR_PARAM.
    pstQueue->pucSlots = nullptr;
    pstQueue->ulCount = 0;
    pstQueue->ulWrite.store(0, std::memory_order_relaxed);
    pstQueue->ulRead.store(0, std::memory_order_relaxed);
}

uint32_t XXQUEUE_AddPacket(const uint8_t *pucData, uint32_t ulLen, XXQUEUE_S *pstQueue)
{
    if (pstQueue == nullptr || pstQueue->pucSlots == nullptr || (pucData == nullptr && ulLen > 0)) {
        return XX_ERR_PARAM;
    }
    if (ulLen > XX_QUEUE_MAX_PACKET) {
        XX_LOG(XX_LOG_ERROR, "Buffer size error[%d]", (int)ulLen);
        return XX_ERR_PARAM;
    }
    uint32_t ulWrite = pstQueue->ulWrite.load(std::memory_order_relaxed);
    uint32_t ulNext = (ulWrite + 1) % pstQueue->ulCount;
    // With 4 slots, write index 3 gives next index 0, so the ring is full while the read index is
    // 0. The acquire load pairs with the release store in XXQUEUE_GetPacket.
    if (ulNext == pstQueue->ulRead.load(std::memory_order_acquire)) {
        XX_LOG(XX_LOG_WARN, " Buffer Full");
        return XX_ERR_QUEUE_FULL;
    }
    uint8_t *pucSlot = pstQueue->pucSlots + (size_t)ulWrite * XX_QUEUE_SLOT_SIZE;
    std::memcpy(pucSlot, &ulLen, sizeof(ulLen));
    if (ulLen > 0) {
        std::memcpy(pucSlot + sizeof(ulLen), pucData, ulLen);
    }
    // Release makes the length and bytes visible before the index; the wake follows the store so
    // that the consumer's check finds the packet.
    pstQueue->ulWrite.store(ulNext, std::memory_order_release);
    XXWAKE_Notify(&pstQueue->stWake);
    return XX_OK;
}

uint32_t XXQUEUE_GetPacket(XXQUEUE_S *pstQueue, uint8_t **ppucData, uint32_t *pulLen)
{
    if (pstQueue == nullptr || pstQueue->pucSlots == nullptr || ppucData == nullptr || pulLen == nullptr) {
        return XX_ERR_PARAM;
    }
    uint32_t ulRead = pstQueue->ulRead.load(std::memory_order_relaxed);
    if (ulRead == pstQueue->ulWrite.load(std::memory_order_acquire)) {
        return XX_ERR_QUEUE_EMPTY;
    }
    uint8_t *pucSlot = pstQueue->pucSlots + (size_t)ulRead * XX_QUEUE_SLOT_SIZE;
    std::memcpy(pulLen, pucSlot, sizeof(*pulLen));
    *ppucData = pucSlot + sizeof(*pulLen);
    /* The producer never writes the slot just behind the read index, so the packet stays valid
     * until the next get publishes a read index past it. */
    pstQueue->ulRead.store((ulRead + 1) % pstQueue->ulCount, std::memory_order_release);
    return XX_OK;
}

uint32_t XXQUEUE_GetCount(XXQUEUE_S *pstQueue, uint32_t *pulCount)
{
    if (pstQueue == nullptr || pulCount == nullptr) {
        return XX_ERR_PARAM;
    }
    if (pstQueue->ulCount == 0) {
        *pulCount = 0;
        return XX_OK;
    }
    uint32_t ulWrite = pstQueue->ulWrite.load(std::memory_order_acquire);
    // Adding the slot count keeps the difference from going below zero: 5 slots, write 1 and read
    // 4 give (1 + 5 - 4) % 5 = 2 packets.
    uint32_t ulRead = pstQueue->ulRead.load(std::memory_order_acquire);
    *pulCount = (ulWrite + pstQueue->ulCount - ulRead) % pstQueue->ulCount;
    return XX_OK;
}

void XXQUEUE_WaitPacket(XXQUEUE_S *pstQueue, uint32_t ulMs, const std::atomic<uint32_t> &ulRunning)
{
    XXWAKE_Wait(&pstQueue->stWake, ulMs, [&] {
        return ulRunning.load(std::memory_order_acquire) == 0 ||
               pstQueue->ulRead.load(std::memory_order_relaxed) != pstQueue->ulWrite.load(std::memory_order_acquire);
    });
}

void XXQUEUE_Wake(XXQUEUE_S *pstQueue)
{
    XXWAKE_Notify(&pstQueue->stWake);
}
