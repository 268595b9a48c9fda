// Packets of RTSP sessions still being attached to their live view (see soap_pending.h).
#include "soap_pending.h"

// Counts the starts in flight and buffers packets per session while that count is above zero.
// Holding a packet adds it to its session's list and its size to the shared total; Attach drains
// one session, and the last EndStart empties the rest, so each BeginStart needs exactly one
// EndStart. One mutex guards the count, the map and the total.
void MwPendingPackets::BeginStart()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_ulStarts;
}

void MwPendingPackets::EndStart()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_ulStarts > 0 && --m_ulStarts == 0) {
        m_held.clear();
        m_ulTotal = 0;
    }
}

bool MwPendingPackets::Hold(uint64_t ulSession, const uint8_t *pucData, uint32_t ulLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return HoldLocked(ulSession, pucData, ulLen);
}

bool MwPendingPackets::HoldLocked(uint64_t ulSession, const uint8_t *pucData, uint32_t ulLen)
{
    if (m_ulStarts == 0 || pucData == nullptr || m_ulTotal + ulLen > MW_SDK_PENDING_TOTAL_BYTES) {
        return false;
    }
    auto &entry = m_held[ulSession];
    if (entry.first + ulLen > MW_SDK_PENDING_SESSION_BYTES) {
        return false;
    }
    entry.second.emplace_back(pucData, pucData + ulLen);
    entry.first += ulLen;
    m_ulTotal += ulLen;
    return true;
}

void MwPendingPackets::Attach(uint64_t ulSession, const Deliver &fnDeliver, const std::function<void()> &fnAttach)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_held.find(ulSession);
    if (it != m_held.end()) {
        // Both callbacks run with the mutex held, so neither may call back into this object:
        // std::mutex is not recursive.
        for (const std::vector<uint8_t> &packet : it->second.second) {
            fnDeliver(packet.data(), static_cast<uint32_t>(packet.size()));
        }
        m_ulTotal -= it->second.first;
        m_held.erase(it);
    }
    fnAttach();
}

size_t MwPendingPackets::HeldBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ulTotal;
}
