/*
 * module_queue.h - the packet queue of a port: a ring of fixed 10240-byte slots, each a u32
 * length and the packet. One producer (the receive thread, or the caller of
 * XPlayer_InputMediaData) and one consumer (the decode thread), no lock: each side publishes its
 * own index with release ordering and reads the other's with acquire ordering. One slot always
 * stays empty, so a queue of n slots holds n - 1 packets.
 */
#ifndef XX_MODULE_QUEUE_H
#define XX_MODULE_QUEUE_H

#include <stdint.h>

#include <atomic>

typedef struct XXQUEUE_S {
    uint8_t *pucSlots; /* ulCount x XX_QUEUE_SLOT_SIZE bytes */
    uint32_t ulCount;
    std::atomic<uint32_t> ulWrite; /* written by the producer only */
    std::atomic<uint32_t> ulRead;  /* written by the consumer only */
} XXQUEUE_S;

/* 0, or 3 when the slots cannot be allocated (or the count is below 2). */
uint32_t XXQUEUE_InitPacketBuffer(XXQUEUE_S *pstQueue, uint32_t ulCount);
void XXQUEUE_FreePacketBuffer(XXQUEUE_S *pstQueue);
/* 0; 2 for a packet longer than a slot holds or a queue without slots; 260 when full (the new
 * packet is dropped, the queued ones stay). */
uint32_t XXQUEUE_AddPacket(const uint8_t *pucData, uint32_t ulLen, XXQUEUE_S *pstQueue);
/* 0 with a pointer into the slot (valid until the consumer's next get), or 261 when empty. */
uint32_t XXQUEUE_GetPacket(XXQUEUE_S *pstQueue, uint8_t **ppucData, uint32_t *pulLen);
uint32_t XXQUEUE_GetCount(XXQUEUE_S *pstQueue, uint32_t *pulCount);

#endif /* XX_MODULE_QUEUE_H */
