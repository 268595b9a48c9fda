/*
 * module_queue.h - the packet queue of a port: a ring of fixed 10240-byte slots, each a u32
 * length and the packet. One producer (the receive thread, or the caller of
 * XPlayer_InputMediaData) and one consumer (the decode thread), no lock: each side publishes its
 * own index with release ordering and reads the other's with acquire ordering. One slot always
 * stays empty, so a queue of n slots holds n - 1 packets. The consumer waits for a packet on the
 * queue's wake record, which each add notifies (module_wake.h).
 */
#ifndef XX_MODULE_QUEUE_H
#define XX_MODULE_QUEUE_H

#include <stdint.h>

#include <atomic>

#include "module_wake.h"

typedef struct XXQUEUE_S {
    uint8_t *pucSlots; /* ulCount x XX_QUEUE_SLOT_SIZE bytes */
    uint32_t ulCount;
    std::atomic<uint32_t> ulWrite; /* written by the producer only */
    std::atomic<uint32_t> ulRead;  /* written by the consumer only */
    XXWAKE_S stWake;               /* the consumer's wait for a packet; kept for the port's life */
} XXQUEUE_S;

/* 0, or 3 when the slots cannot be allocated (or the count is below 2). */
uint32_t XXQUEUE_InitPacketBuffer(XXQUEUE_S *pstQueue, uint32_t ulCount);
void XXQUEUE_FreePacketBuffer(XXQUEUE_S *pstQueue);
/* 0, the consumer woken; 2 for a packet longer than a slot holds or a queue without slots; 260
 * when full (the new packet is dropped, the queued ones stay). */
uint32_t XXQUEUE_AddPacket(const uint8_t *pucData, uint32_t ulLen, XXQUEUE_S *pstQueue);
/* 0 with a pointer into the slot (valid until the consumer's next get), or 261 when empty. */
uint32_t XXQUEUE_GetPacket(XXQUEUE_S *pstQueue, uint8_t **ppucData, uint32_t *pulLen);
uint32_t XXQUEUE_GetCount(XXQUEUE_S *pstQueue, uint32_t *pulCount);
/* Consumer: returns once the queue holds a packet, ulRunning is 0 or ulMs milliseconds have
 * passed on the SDK's clock. */
void XXQUEUE_WaitPacket(XXQUEUE_S *pstQueue, uint32_t ulMs, const std::atomic<uint32_t> &ulRunning);
/* Wakes the consumer's wait (after its port's running flag was cleared). */
void XXQUEUE_Wake(XXQUEUE_S *pstQueue);

#endif /* XX_MODULE_QUEUE_H */
