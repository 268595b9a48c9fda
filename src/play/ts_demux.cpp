/*
 * Gathers the payloads of MPEG-TS packets into whole frames in the caller's buffer. TS_SpellFrame
 * takes a run of packets: TS_ParsePacketHeader routes each by PID and finds its payload,
 * TS_AppendPayload copies it, and TS_FinishFrame labels the frame when the last packet has
 * transport_priority set. TS_DEMUX_S carries PIDs, continuity counters and the unfinished frame
 * between calls, so a PMT has to be parsed before the streams it names are recognised. An error on
 * a packet drops the frame gathered so far. The remaining functions probe packets, buffers or
 * files without that state.
 */
#include "ts_demux.h"
#include "sdk_bytes.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "com_public.h"
#include "module_rtp.h"

namespace {

constexpr uint8_t kPusiBit = 0x40;
// Same value as kAdaptationBit, but tested in byte 1, not byte 3; here it marks the last packet of
// a frame.
constexpr uint8_t kPriorityBit = 0x20;
constexpr uint8_t kAdaptationBit = 0x20; /* adaptation_field_control: adaptation field present */
constexpr uint8_t kPayloadBit = 0x10;    /* adaptation_field_control: payload present */
constexpr uint8_t kPcrFlag = 0x10;
constexpr uint32_t kPcrAdaptationMin = 7; /* flags byte and 6 PCR bytes */
constexpr uint32_t kPidMask = 0x1FFF;
constexpr uint32_t kSectionStart = 5; /* pointer_field 0: the section starts at byte 5 */
// The section starts at byte 5 and has 12 fixed bytes before the program descriptors.
constexpr uint32_t kPmtEntriesStart = 17;
constexpr uint32_t kPmtEntryLen = 5;
constexpr uint32_t kCrcLen = 4;
constexpr uint32_t kCcModulo = 16;

/* Process-wide limit on the "unknown elementary_PID" lines. */
std::atomic<int> g_lUnknownPidLogs{0};

// The mask drops the three flag bits above the 13-bit PID: bytes 60 45 give 0x6045 & 0x1FFF =
// 0x45.
inline uint16_t PidOf(const uint8_t *p)
{
    return (uint16_t)(SDK_LoadBE16(p + 1) & kPidMask);
}

// The base has 33 bits: 32 in bytes 6 to 9 and the lowest in the top bit of byte 10. For 123456789
// the word is 61728394, doubled, plus 1.
uint64_t PcrBase(const uint8_t *p)
{
    return ((uint64_t)SDK_LoadBE32(p + 6) << 1) | (p[10] >> 7);
}

} // namespace

// Reads just the first program entry, at bytes 13 to 16. Program number 0 names the network PID,
// not a PMT, so the PMT PID known before is kept.
uint32_t TS_ParsePat(const uint8_t *pucPacket, TS_DEMUX_S *pstState)
{
    uint16_t usProgram = SDK_LoadBE16(pucPacket + 13);
    if (usProgram != 0) {
        pstState->usPmtPid = (uint16_t)(SDK_LoadBE16(pucPacket + 15) & kPidMask);
    }
    return XX_OK;
}

// One stream without descriptors has section length 9 + 5 + 4 = 18, so the entries end at 5 + 3 +
// 18 - 4 = 22 and the loop reads one entry at 17. Roles the table does not name keep their earlier
// PID and kind.
uint32_t TS_ParsePmt(const uint8_t *pucPacket, TS_DEMUX_S *pstState)
{
    uint32_t ulSectionLen = SDK_LoadBE16(pucPacket + kSectionStart + 1) & 0x0FFF;
    uint32_t ulProgramInfoLen = SDK_LoadBE16(pucPacket + 15) & 0x0FFF;
    uint32_t ulPos = kPmtEntriesStart + ulProgramInfoLen;
    /* Entries end where the CRC begins, and never beyond the packet. */
    uint32_t ulEnd = kSectionStart + 3 + ulSectionLen;
    ulEnd = ulEnd > kCrcLen ? ulEnd - kCrcLen : 0;
    ulEnd = std::min(ulEnd, TS_PACKET_LEN);
    bool bSawH264 = false;
    // Requires a whole entry before the end, which also stops the loop when a descriptor length
    // jumps past the packet.
    while (ulPos + kPmtEntryLen <= ulEnd) {
        uint8_t ucStreamType = pucPacket[ulPos];
        uint16_t usPid = (uint16_t)(SDK_LoadBE16(pucPacket + ulPos + 1) & kPidMask);
        uint32_t ulEsInfoLen = SDK_LoadBE16(pucPacket + ulPos + 3) & 0x0FFF;
        switch (ucStreamType) {
        case 0x1B:
            pstState->usVideoPid = usPid;
            pstState->lVideoKind = XX_KIND_H264;
            bSawH264 = true;
            break;
        case 0x24:
            pstState->usVideoPid = usPid;
            pstState->lVideoKind = XX_KIND_H265;
            break;
        case 0x90:
            // JPEG gives way only to an H.264 entry earlier in the same table; an H.264 entry
            // after it overwrites it.
            if (!bSawH264) {
                pstState->usVideoPid = usPid;
                pstState->lVideoKind = XX_KIND_JPEG;
            }
            break;
        case 0x03:
            pstState->usAudioPid = usPid;
            pstState->lAudioKind = XX_KIND_TS_AUDIO1;
            break;
        case 0x0F:
            pstState->usAudioPid = usPid;
            pstState->lAudioKind = XX_KIND_AUDIO2;
            break;
        case 0x80:
            pstState->usAudioPid = usPid;
            pstState->lAudioKind = XX_KIND_G711U;
            break;
        case 0x81:
            pstState->usAudioPid = usPid;
            pstState->lAudioKind = XX_KIND_G711A;
            break;
        case 0x86:
            pstState->usAudioPid = usPid;
            pstState->lAudioKind = XX_KIND_AUDIO_RAW;
            break;
        case 0xA4:
            pstState->usThirdPid = usPid;
            pstState->lThirdKind = XX_KIND_PRIVATE;
            break;
        // An unknown type ends the parsing: entries before it stay in force, those after it are
        // not read.
        default:
            if (g_lUnknownPidLogs.fetch_add(1, std::memory_order_relaxed) < TS_UNKNOWN_PID_LOG_MAX) {
                XX_LOG(XX_LOG_ERROR, "unknown elementary_PID(%d)", (int)ucStreamType);
            }
            return XX_OK;
        }
        ulPos += kPmtEntryLen + ulEsInfoLen;
    }
    return XX_OK;
}

uint32_t TS_ParsePacketHeader(const uint8_t *pucPacket, TS_HEADER_S *pstHeader, TS_DEMUX_S *pstState)
{
    const uint8_t *p = pucPacket;
    *pstHeader = TS_HEADER_S{};
    pstHeader->ucPayloadUnitStart = (p[1] & kPusiBit) ? 1 : 0;
    pstHeader->ucTransportPriority = (p[1] & kPriorityBit) ? 1 : 0;
    pstHeader->usPid = PidOf(p);
    // Starts at the packet end, meaning no payload, which is what the PAT and PMT returns below
    // leave in place.
    pstHeader->ulPayloadOffset = TS_PACKET_LEN;

    if (pstHeader->usPid == 0) {
        pstHeader->lRole = TS_ROLE_PAT;
        // A PAT within a frame marks it as a key frame, replacing the TS_FRAME_OTHER set when the
        // frame was opened.
        pstState->lFrameType = TS_FRAME_KEY;
        return TS_ParsePat(p, pstState);
    }
    if (pstHeader->usPid == pstState->usPmtPid) {
        pstHeader->lRole = TS_ROLE_PMT;
        return TS_ParsePmt(p, pstState);
    }
    if (pstHeader->usPid == pstState->usVideoPid) {
        pstHeader->lRole = TS_ROLE_VIDEO;
    } else if (pstHeader->usPid == pstState->usAudioPid) {
        pstHeader->lRole = TS_ROLE_AUDIO;
        pstState->lFrameType = TS_FRAME_KEY;
    } else if (pstHeader->usPid == pstState->usThirdPid) {
        pstHeader->lRole = TS_ROLE_THIRD;
    } else {
        pstHeader->lRole = TS_ROLE_NONE;
        return XX_ERR_UNKNOWN_STREAM;
    }

    TS_CONTINUITY_S &stCc = pstState->astCc[pstHeader->lRole];
    uint8_t ucCc = p[3] & 0x0F;
    // Adding 16 handles the wrap: from 15 to 0 the step is (0 + 16 - 15) % 16 = 1. A repeated
    // counter gives 0 and is counted as 15 lost packets.
    uint32_t ulStep = (ucCc + kCcModulo - stCc.ucLastCc) % kCcModulo;
    if (ulStep != 1 && stCc.ucSeen) {
        stCc.usLost = (uint16_t)(stCc.usLost + (ulStep == 0 ? kCcModulo - 1 : ulStep - 1));
        // Lets the next packet of this role through whatever its counter, so one gap is reported
        // once.
        stCc.ucSeen = 0;
        return XX_ERR_PACKET_LOST;
    }
    stCc.ucLastCc = ucCc;
    stCc.ucSeen = 1;

    uint32_t ulOffset = 4;
    if (p[3] & kAdaptationBit) {
        uint32_t ulAdaptLen = p[4];
        ulOffset = 5 + ulAdaptLen;
        if (ulOffset > TS_PACKET_LEN) {
            return XX_ERR_PACKET_LOST;
        }
        // The length must cover the flags and all PCR bytes before PcrBase may read them.
        if (ulAdaptLen >= kPcrAdaptationMin && (p[5] & kPcrFlag)) {
            pstState->ullLastPcr = PcrBase(p);
        }
    }
    // No payload means zero bytes to append; a start packet of this kind fails the PES check
    // below.
    if (!(p[3] & kPayloadBit)) {
        ulOffset = TS_PACKET_LEN;
    }
    if (pstHeader->ucPayloadUnitStart) {
        if (ulOffset + TS_PES_HEADER_LEN > TS_PACKET_LEN || p[ulOffset] != 0 || p[ulOffset + 1] != 0 ||
            p[ulOffset + 2] != 1) {
            return XX_ERR_PACKET_LOST;
        }
        // Skips the fixed PES header and the optional data whose length its byte 8 gives. Ending
        // exactly at the packet end is allowed and leaves an empty payload.
        ulOffset += TS_PES_HEADER_LEN + p[ulOffset + 8];
        if (ulOffset > TS_PACKET_LEN) {
            return XX_ERR_PACKET_LOST;
        }
    }
    pstHeader->ulPayloadOffset = ulOffset;
    return XX_OK;
}

uint32_t TS_AppendPayload(const uint8_t *pucPacket, const TS_HEADER_S *pstHeader, TS_DEMUX_S *pstState)
{
    if (pstHeader->lRole != TS_ROLE_VIDEO && pstHeader->lRole != TS_ROLE_AUDIO && pstHeader->lRole != TS_ROLE_THIRD) {
        return XX_OK;
    }
    // Cannot go below zero, because a successful header parse keeps the offset within the packet.
    uint32_t ulBytes = TS_PACKET_LEN - pstHeader->ulPayloadOffset;
    // The sum is taken in 64 bits so that it cannot wrap; a frame that fills the buffer exactly
    // still fits.
    if ((uint64_t)pstState->ulFrameLen + ulBytes > pstState->ulFrameBufSize) {
        XX_LOG(XX_LOG_WARN, "TS frame exceeds the frame buffer (%u), dropped", pstState->ulFrameBufSize);
        pstState->ulFrameLen = 0;
        pstState->ulOversizeFrames++;
        return XX_ERR_PARAM;
    }
    std::memcpy(pstState->pucFrameBuf + pstState->ulFrameLen, pucPacket + pstHeader->ulPayloadOffset, ulBytes);
    pstState->ulFrameLen += ulBytes;
    return XX_OK;
}

// Video keeps the type set while gathering, key or other, whereas audio and the third stream get a
// fixed one.
uint32_t TS_FinishFrame(int32_t lRole, TS_DEMUX_S *pstState)
{
    switch (lRole) {
    case TS_ROLE_VIDEO:
        pstState->lFrameKind = pstState->lVideoKind;
        return XX_OK;
    case TS_ROLE_AUDIO:
        pstState->lFrameKind = pstState->lAudioKind;
        pstState->lFrameType = TS_FRAME_KEY;
        return XX_OK;
    case TS_ROLE_THIRD:
        pstState->lFrameKind = pstState->lThirdKind;
        pstState->lFrameType = TS_FRAME_THIRD;
        return XX_OK;
    default:
        return XX_ERR_UNKNOWN_STREAM;
    }
}

uint32_t TS_SpellFrame(const uint8_t *pucPackets, uint32_t ulLen, TS_DEMUX_S *pstState)
{
    if (pucPackets == nullptr || pstState == nullptr || pstState->pucFrameBuf == nullptr) {
        return XX_ERR_PARAM;
    }
    uint32_t ulCount = ulLen / TS_PACKET_LEN;
    if (ulCount == 0) {
        return pstState->lAssembling ? XX_ERR_NEED_MORE : XX_ERR_PACKET_LOST;
    }
    // Only the first packet of a call can open a frame, so PAT, PMT and the video start packet
    // passed together form one frame. Opening discards an unfinished frame.
    if (pucPackets[1] & kPusiBit) {
        pstState->lAssembling = 1;
        pstState->lFrameType = TS_FRAME_OTHER;
        pstState->ulFrameLen = 0;
    }
    if (!pstState->lAssembling) {
        return XX_ERR_PACKET_LOST;
    }
    TS_HEADER_S stHeader{};
    for (uint32_t i = 0; i < ulCount; ++i) {
        const uint8_t *pucPacket = pucPackets + (size_t)i * TS_PACKET_LEN;
        uint32_t ulRet = TS_ParsePacketHeader(pucPacket, &stHeader, pstState);
        if (ulRet == XX_OK) {
            ulRet = TS_AppendPayload(pucPacket, &stHeader, pstState);
        }
        // The rest of the call is not read, and later calls are refused until one begins with a
        // start packet. PIDs already learnt remain.
        if (ulRet != XX_OK) {
            pstState->lAssembling = 0;
            pstState->ulFrameLen = 0;
            return ulRet;
        }
    }
    // stHeader now describes the last packet of the call; an end bit on an earlier one has no
    // effect.
    if (!stHeader.ucTransportPriority) {
        return XX_ERR_NEED_MORE;
    }
    if (TS_FinishFrame(stHeader.lRole, pstState) != XX_OK) {
        return XX_ERR_UNKNOWN_STREAM;
    }
    // ulFrameLen and the buffer stay as they are, so the caller can read the frame until the next
    // one opens.
    pstState->lAssembling = 0;
    return XX_OK;
}

uint32_t TS_IsSyncByte(const uint8_t *pucPacket)
{
    return pucPacket[0] == TS_SYNC_BYTE ? 1 : 0;
}
uint32_t TS_IsFrameEnd(const uint8_t *pucPacket)
{
    return (pucPacket[1] & kPriorityBit) ? 1 : 0;
}
uint32_t TS_IsPat(const uint8_t *pucPacket)
{
    return PidOf(pucPacket) == 0 ? 1 : 0;
}

// Returns 0 on success and 1 otherwise. A PID of 0 on input accepts any packet and receives its
// PID; another value must match. Both pointers may be null.
uint32_t TS_GetPcr(const uint8_t *pucPacket, uint16_t *pusPid, uint64_t *pullPcr)
{
    /* Only an adaptation field that says it carries a PCR is read as one. */
    if (!(pucPacket[1] & kPusiBit) || !(pucPacket[3] & kAdaptationBit) || pucPacket[4] < kPcrAdaptationMin ||
        !(pucPacket[5] & kPcrFlag)) {
        return 1;
    }
    if (pusPid != nullptr) {
        if (*pusPid == 0) {
            *pusPid = PidOf(pucPacket);
        } else if (*pusPid != PidOf(pucPacket)) {
            return 1;
        }
    }
    if (pullPcr != nullptr) {
        *pullPcr = PcrBase(pucPacket);
    }
    return 0;
}

// Wants two sync bytes one packet apart, since a single one may be payload. ulLen counts the start
// positions tried, so the buffer must reach TS_PACKET_LEN bytes beyond it.
uint32_t TS_FindSync(const uint8_t *pucBuf, uint32_t ulLen, uint32_t *pulOffset)
{
    for (uint32_t i = 0; i < ulLen; ++i) {
        if (pucBuf[i] == TS_SYNC_BYTE && pucBuf[i + TS_PACKET_LEN] == TS_SYNC_BYTE) {
            *pulOffset = i;
            return 0;
        }
    }
    return 1;
}

uint32_t TS_IsTsFile(FILE *pFile)
{
    constexpr size_t kProbeLen = 2 * TS_PACKET_LEN - 1;
    uint8_t aucProbe[kProbeLen];
    if (pFile == nullptr) {
        return 0;
    }
    std::rewind(pFile);
    size_t ulRead = std::fread(aucProbe, 1, kProbeLen, pFile);
    std::rewind(pFile);
    // A short read is enough if it reaches the second sync byte, so the first packet and one more
    // byte suffice.
    return ulRead > TS_PACKET_LEN && aucProbe[0] == TS_SYNC_BYTE && aucProbe[TS_PACKET_LEN] == TS_SYNC_BYTE ? 1 : 0;
}
