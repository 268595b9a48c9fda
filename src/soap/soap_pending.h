/*
 * soap_pending.h - packets of RTSP sessions that are still being attached to their live view. A
 * camera sends its first packets (parameter sets, the key frame) right behind the PLAY answer,
 * before the starting call has learnt its session number; while a start is in flight such packets
 * are held here and handed over when the start attaches its session, instead of being lost (the
 * next key frame would be a whole group of pictures later). Bounded; everything held is dropped
 * once no start is in flight any more.
 */
#ifndef SOAP_PENDING_H
#define SOAP_PENDING_H

#include <stdint.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

/* Bytes held for one session, and for all sessions together. */
constexpr size_t MW_SDK_PENDING_SESSION_BYTES = 1u << 20;
constexpr size_t MW_SDK_PENDING_TOTAL_BYTES = 4u << 20;

class MwPendingPackets {
public:
    using Deliver = std::function<void(const uint8_t *pucData, uint32_t ulLen)>;

    /* A start begins / ends (its session attached, or the start failed). The last end drops
     * whatever is still held. */
    void BeginStart();
    void EndStart();
    /* Holds a packet of a session without a node; false (nothing held) when no start is in
     * flight or a bound is reached. */
    bool Hold(uint64_t ulSession, const uint8_t *pucData, uint32_t ulLen);
    /* Attaches a session: runs fnAttach (which makes the session findable) after delivering the
     * held packets in order, both under the lock that Hold takes, so that no packet of the
     * session overtakes them. */
    void Attach(uint64_t ulSession, const Deliver &fnDeliver, const std::function<void()> &fnAttach);
    /* Runs fnFind under the lock: a packet whose session cannot be found is then held. */
    template <typename Find>
    bool HoldUnlessFound(uint64_t ulSession, const uint8_t *pucData, uint32_t ulLen, Find fnFind)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (fnFind()) {
            return false;
        }
        return HoldLocked(ulSession, pucData, ulLen);
    }
    size_t HeldBytes() const;

private:
    bool HoldLocked(uint64_t ulSession, const uint8_t *pucData, uint32_t ulLen);

    mutable std::mutex m_mutex;
    uint32_t m_ulStarts = 0;
    size_t m_ulTotal = 0;
    std::map<uint64_t, std::pair<size_t, std::vector<std::vector<uint8_t>>>> m_held;
};

#endif /* SOAP_PENDING_H */
