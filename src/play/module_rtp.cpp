/*
 * Turns RTP packets into whole frames, one packet per call of XXRTP_SpellFrame. A packet is first
 * parsed into an XXRTP_PACKET_INFO_S (payload bounds, kind, sequence check, payload header) and
 * then goes to the assembler of its kind, which appends to the frame buffer. H.264 and H.265 units
 * get start codes, JPEG gets a rebuilt file header and end marker, and other kinds are copied as
 * they are. What must outlive a packet sits in XXRTP_STREAM_INFO_S: the partial frame, the last
 * sequence numbers, the drop state and the JPEG tables. Packets must therefore come in arrival
 * order, with one stream record per stream.
 */
#include "module_rtp.h"
#include "sdk_bytes.h"

#include <algorithm>
#include <cstring>

#include "com_public.h"

namespace {

constexpr uint8_t kStartCode[XX_START_CODE_LEN] = {0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kJpegEoi[XX_JPEG_EOI_LEN] = {0xFF, 0xD9};
constexpr uint32_t kJpegFragmentOffsetMask = 0xFFFFFFu;
constexpr uint8_t kJpegRestartTypeMin = 64; /* types 64..127 carry a restart marker header */
constexpr uint8_t kJpegRestartTypeMax = 127;
constexpr uint8_t kJpegTypeMask = 0x3F;  /* the type without its restart bit */
constexpr uint8_t kJpegQInBand = 128;    /* Q 128..255: tables travel in the packet */
constexpr uint32_t kUnitLenFieldLen = 2; /* 16-bit size in front of each aggregated unit */
constexpr uint8_t kH265HeaderLen = 2;
constexpr uint8_t kH265FuHeaderLen = 3;
constexpr uint8_t kH264FuHeaderLen = 2;

/* H.264 unit types the assembler handles; every other type is skipped. */
bool IsH264TypeUsed(uint8_t ucType)
{
    // Types 1 and 5 are slices, 6 is SEI, 7 and 8 are the parameter sets and 9 is the access unit
    // delimiter. ParsePayload answers the others with XX_ERR_NEED_MORE, which leaves the frame
    // being built untouched.
    switch (ucType) {
    case 1:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case XX_MODE_H264_STAP_A:
    case XX_MODE_H264_FU_A:
        return true;
    default:
        return false;
    }
}

// IDR slice, SPS or PPS. XXRTP_SpellFrame passes the type from the packet that closes the frame;
// for an FU-A packet that is the type of the unit inside, not the FU-A number.
bool IsH264KeyType(uint8_t ucType)
{
    return ucType == 5 || ucType == 7 || ucType == 8;
}
/* IDR_W_RADL, IDR_N_LP and CRA. */
bool IsH265KeyType(uint8_t ucType)
{
    return ucType == 19 || ucType == 20 || ucType == 21;
}

// Empties the frame and sets ucDropFrame, so that XXRTP_SpellFrame skips the later packets with
// the same time stamp; without the flag they would be appended to the emptied frame and pass for a
// frame of their own. The result is always XX_ERR_PARAM, so callers can return it directly.
uint32_t FrameOverflow(XXRTP_STREAM_INFO_S *pstStream, uint64_t ullWanted)
{
    XX_LOG(XX_LOG_WARN, "frame of %llu bytes exceeds the frame buffer (%u), dropped", (unsigned long long)ullWanted,
           pstStream->ulFrameBufSize);
    pstStream->ulFrameLen = 0;
    pstStream->ulJpegHeaderLen = 0;
    pstStream->ucDropFrame = 1;
    pstStream->ulOversizeFrames++;
    return XX_ERR_PARAM;
}

/* Appends bytes at ulFrameLen; drops the frame when it would outgrow the buffer. */
uint32_t Append(XXRTP_STREAM_INFO_S *pstStream, const uint8_t *pucData, uint32_t ulLen)
{
    uint64_t ullEnd = pstStream->ulFrameLen + ulLen;
    // A frame may fill the buffer exactly: with 1000 bytes of buffer and 990 in use, 10 more bytes
    // fit and 11 drop the frame.
    if (ullEnd > pstStream->ulFrameBufSize) {
        return FrameOverflow(pstStream, ullEnd);
    }
    std::memcpy(pstStream->pucFrameBuf + pstStream->ulFrameLen, pucData, ulLen);
    pstStream->ulFrameLen = ullEnd;
    return XX_OK;
}

// Appends a start code and the unit behind it. Room for both is checked before either is written,
// so a start code is never left without its unit and the result of the first Append needs no
// check.
uint32_t AppendUnit(XXRTP_STREAM_INFO_S *pstStream, const uint8_t *pucUnit, uint32_t ulLen)
{
    if (pstStream->ulFrameLen + XX_START_CODE_LEN + ulLen > pstStream->ulFrameBufSize) {
        return FrameOverflow(pstStream, pstStream->ulFrameLen + XX_START_CODE_LEN + ulLen);
    }
    Append(pstStream, kStartCode, XX_START_CODE_LEN);
    return Append(pstStream, pucUnit, ulLen);
}

/* Units of an aggregation packet (STAP-A or H.265 AP): a 16-bit size before each unit. */
uint32_t AppendAggregated(const uint8_t *pucPkt, uint32_t ulPos, uint32_t ulEnd, XXRTP_STREAM_INFO_S *pstStream,
                          const char *pcWho)
{
    // A start position beyond the end gives 0 here instead of an unsigned wrap to a huge length.
    uint32_t ulRemain = ulEnd > ulPos ? ulEnd - ulPos : 0;
    // A rest of two bytes or fewer cannot hold a size and a unit byte, so it ends the loop without
    // an error. A 9-byte body with sizes 2 and 3 goes 9, 7, 5, 3, 0 and yields two units, each
    // behind its own start code.
    while (ulRemain > kUnitLenFieldLen) {
        uint32_t ulUnit = SDK_LoadBE16(pucPkt + ulPos);
        ulPos += kUnitLenFieldLen;
        ulRemain -= kUnitLenFieldLen;
        // Checked before the copy, which would otherwise read past the payload.
        if (ulRemain < ulUnit) {
            XX_LOG(XX_LOG_ERROR, "%s, STAP_A Packet len no enough", pcWho);
            return XX_ERR_FAILED;
        }
        // An empty unit is skipped, as it would leave a bare start code in the frame.
        if (ulUnit > 0) {
            uint32_t ulRet = AppendUnit(pstStream, pucPkt + ulPos, ulUnit);
            if (ulRet != XX_OK) {
                return ulRet;
            }
        }
        ulPos += ulUnit;
        ulRemain -= ulUnit;
    }
    return XX_OK;
}

/* One packet of a fragmented unit (H.264 FU-A or H.265 FU): the first carries the unit's rebuilt
 * header ahead of its payload; a later one with nothing before it in the frame lost its start. */
uint32_t AppendFragment(const uint8_t *pucPkt, const XXRTP_PACKET_INFO_S *pstInfo, const uint8_t *pucUnitHeader,
                        uint32_t ulHeaderLen, XXRTP_STREAM_INFO_S *pstStream, uint32_t ulLostLevel,
                        const char *pcLostText)
{
    // The sender splits the unit's header between the payload's first bytes and the fragment
    // header, so the copy rebuilt by ParsePayload goes in once, behind the start code; later
    // fragments add bare payload. The appended header also makes ulFrameLen non-zero, so a first
    // fragment always passes the test below.
    if (pstInfo->ucFuStart) {
        uint32_t ulRet = AppendUnit(pstStream, pucUnitHeader, ulHeaderLen);
        if (ulRet != XX_OK) {
            return ulRet;
        }
    }
    // After a gap CheckSequence has emptied the frame, so the remaining fragments of the broken
    // unit stop here.
    if (pstStream->ulFrameLen == 0) {
        XX_LOG(ulLostLevel, "%s", pcLostText);
        return XX_ERR_PACKET_LOST;
    }
    // ParsePayload has already made sure that the fragment headers lie inside the payload, so this
    // difference cannot wrap.
    return Append(pstStream, pucPkt + pstInfo->ulDataOffset, pstInfo->ulPayloadEnd - pstInfo->ulDataOffset);
}

/* Sequence check against the kind's last number: 0, or 525 for a gap. */
uint32_t CheckSequence(const XXRTP_PACKET_INFO_S *pstInfo, XXRTP_STREAM_INFO_S *pstStream)
{
    // Each kind has its own last number, so packets of one kind arriving between those of another
    // do not look like a gap.
    uint32_t ulKind = pstInfo->ulStreamKind;
    uint16_t &usLast = pstStream->ausLastSeq[ulKind];
    // The first packet of a kind has nothing to be compared with and sets the starting number.
    if (pstStream->aucSeqSeen[ulKind] == 0) {
        usLast = pstInfo->usSeq;
        pstStream->aucSeqSeen[ulKind] = 1;
        return XX_OK;
    }
    // The cast makes the 16-bit wrap count as consecutive: 65535 is followed by 0.
    if (pstInfo->usSeq == (uint16_t)(usLast + 1)) {
        usLast = pstInfo->usSeq;
        return XX_OK;
    }
    // A private packet is accepted out of sequence as well; the stored number and the frame in the
    // buffer stay as they are.
    if (ulKind == XX_KIND_PRIVATE) {
        return XX_OK;
    }
    XX_LOG(XX_LOG_INFO, "Cur Num:%d, Pro Num:%d", (int)pstInfo->usSeq, (int)usLast);
    // Taking over the new number reports a gap once: after 10, number 12 fails and 13 passes. The
    // packet that shows the gap is not assembled. A repeated number is not the expected successor
    // either, so it takes the same path.
    usLast = pstInfo->usSeq;
    pstStream->ulFrameLen = 0;
    pstStream->ulJpegHeaderLen = 0;
    return XX_ERR_PACKET_LOST;
}

/* Payload details per kind; the payload is [ucESOffset, ulPayloadEnd). */
uint32_t ParsePayload(const uint8_t *pucPkt, XXRTP_PACKET_INFO_S *pstInfo)
{
    // XXRTP_ParseRtpPacket calls this with at least one payload byte, so pucPkt[p] can be read at
    // once; the longer headers are checked against ulEnd in their cases.
    const uint32_t p = pstInfo->ucESOffset;
    const uint32_t ulEnd = pstInfo->ulPayloadEnd;
    switch (pstInfo->ulStreamKind) {
    case XX_KIND_H264: {
        uint8_t ucType = pucPkt[p] & 0x1F;
        if (!IsH264TypeUsed(ucType)) {
            XX_LOG(XX_LOG_INFO, "%02x %02x %02x %02x\t %02x %02x", pucPkt[0], pucPkt[1], pucPkt[2], pucPkt[3],
                   pucPkt[p], p + 1 < ulEnd ? pucPkt[p + 1] : 0);
            return XX_ERR_NEED_MORE;
        }
        if (ucType == XX_MODE_H264_FU_A) {
            if (p + kH264FuHeaderLen > ulEnd) {
                return XX_ERR_NEED_MORE;
            }
            uint8_t ucFu = pucPkt[p + 1];
            pstInfo->ucMode = XX_MODE_H264_FU_A;
            pstInfo->ucFuStart = (ucFu & 0x80) ? 1 : 0;
            pstInfo->ucFuEnd = ucFu & 0x40;
            pstInfo->ucNalType = ucFu & 0x1F;
            // The top three bits come from the FU indicator and the type from the FU header: 0x7C
            // and 0x85 give 0x60 | 0x05 = 0x65, with the start bit set.
            pstInfo->ucH264Header = (uint8_t)((pucPkt[p] & 0xE0) | (ucFu & 0x1F));
            pstInfo->ulDataOffset = p + kH264FuHeaderLen;
        } else if (ucType == XX_MODE_H264_STAP_A) {
            // The one-byte aggregation header belongs to no unit, so the first unit size sits
            // right behind it.
            pstInfo->ucMode = XX_MODE_H264_STAP_A;
            pstInfo->ucNalType = XX_MODE_H264_STAP_A;
            pstInfo->ulDataOffset = p + 1;
        } else {
            // ulDataOffset points past the unit header, but XXRTP_SpellFrameH264 copies a single
            // unit from ucESOffset, because the header is part of the unit.
            pstInfo->ucMode = XX_MODE_SINGLE;
            pstInfo->ucNalType = ucType;
            pstInfo->ulDataOffset = p + 1;
        }
        return XX_OK;
    }
    case XX_KIND_H265: {
        if (p + kH265HeaderLen > ulEnd) {
            XX_LOG(XX_LOG_ERROR, "H265 packet shorter than its payload header");
            return XX_ERR_FAILED;
        }
        uint8_t ucType = (pucPkt[p] >> 1) & 0x3F;
        if (ucType == XX_MODE_H265_FU) {
            if (p + kH265FuHeaderLen > ulEnd) {
                XX_LOG(XX_LOG_ERROR, "H265 fragment shorter than its header");
                return XX_ERR_FAILED;
            }
            uint8_t ucFu = pucPkt[p + 2];
            pstInfo->ucMode = XX_MODE_H265_FU;
            pstInfo->ucFuStart = (ucFu & 0x80) ? 1 : 0;
            pstInfo->ucFuEnd = ucFu & 0x40;
            pstInfo->ucNalType = ucFu & 0x3F;
            // Bits 7 and 0 of the first header byte are kept and the type from the FU header goes
            // between them: 0x62 with FU header 0x93 gives type 19 and the byte 0x26. The second
            // header byte carries over unchanged.
            pstInfo->aucH265Header[0] = (uint8_t)((pucPkt[p] & 0x81) | (pstInfo->ucNalType << 1));
            pstInfo->aucH265Header[1] = pucPkt[p + 1];
            pstInfo->ulDataOffset = p + kH265FuHeaderLen;
        } else if (ucType == XX_MODE_H265_AP) {
            pstInfo->ucMode = XX_MODE_H265_AP;
            pstInfo->ucNalType = ucType;
            pstInfo->ulDataOffset = p + kH265HeaderLen;
        } else {
            pstInfo->ucMode = XX_MODE_SINGLE;
            pstInfo->ucNalType = ucType;
            pstInfo->ulDataOffset = p + kH265HeaderLen;
        }
        return XX_OK;
    }
    case XX_KIND_JPEG: {
        uint32_t ulPos = p + XX_JPEG_MAIN_HEADER_LEN;
        if (ulPos > ulEnd) {
            return XX_ERR_NEED_MORE;
        }
        // The word holds the type-specific byte on top and the 24-bit fragment offset below it;
        // XXRTP_SpellFrameJPEG masks the offset out.
        pstInfo->ullJpegFragment = SDK_LoadBE32(pucPkt + p);
        pstInfo->ucJpegType = pucPkt[p + 4];
        // Stored signed, so the in-band values 128..255 become negative here; XXRTP_SpellFrameJPEG
        // casts back to uint8_t before it compares.
        pstInfo->llJpegQ = (int8_t)pucPkt[p + 5];
        // Sizes travel in units of 8 pixels: 240 stands for 1920, and 255 limits a side to 2040.
        pstInfo->usJpegWidth = (uint16_t)(pucPkt[p + 6] * 8);
        pstInfo->usJpegHeight = (uint16_t)(pucPkt[p + 7] * 8);
        if (pstInfo->ucJpegType >= kJpegRestartTypeMin && pstInfo->ucJpegType <= kJpegRestartTypeMax) {
            if (ulPos + XX_JPEG_RESTART_HEADER_LEN > ulEnd) {
                return XX_ERR_NEED_MORE;
            }
            // The restart interval is the first 16 bits of this header; the rest is skipped.
            // Without the header the field keeps the 0 that XXRTP_SpellFrame put in the record,
            // and MakeHeaders then writes no restart segment.
            pstInfo->usJpegRestart = SDK_LoadBE16(pucPkt + ulPos);
            ulPos += XX_JPEG_RESTART_HEADER_LEN;
        }
        pstInfo->ulDataOffset = ulPos;
        return XX_OK;
    }
    default:
        // These kinds have no payload header, so the data begins with the payload itself.
        pstInfo->ulDataOffset = p;
        return XX_OK;
    }
}

} // namespace

// Maps the 7-bit payload type to a stream kind. The separate cases keep 108, 120 and 121 out of
// the default branch, which takes any other number from XX_RTP_MIN_DYNAMIC_PT up as H.264. For an
// unknown number *pulKind is not written.
uint32_t XXRTP_GetStreamType(uint8_t ucPayloadType, uint32_t *pulKind)
{
    switch (ucPayloadType) {
    case 0:
        *pulKind = XX_KIND_G711U;
        return XX_OK;
    case 8:
        *pulKind = XX_KIND_G711A;
        return XX_OK;
    case 26:
        *pulKind = XX_KIND_JPEG;
        return XX_OK;
    case 50:
        *pulKind = XX_KIND_PRIVATE;
        return XX_OK;
    case 108:
        *pulKind = XX_KIND_H265;
        return XX_OK;
    case 120:
        *pulKind = XX_KIND_AUDIO2;
        return XX_OK;
    case 121:
        *pulKind = XX_KIND_AUDIO_RAW;
        return XX_OK;
    default:
        if (ucPayloadType < XX_RTP_MIN_DYNAMIC_PT) {
            XX_LOG(XX_LOG_WARN, "Unknown Stream type(%d)", (int)ucPayloadType);
            return XX_ERR_UNKNOWN_STREAM;
        }
        *pulKind = XX_KIND_H264;
        return XX_OK;
    }
}

// Finds the payload bounds, then maps the type and checks the sequence, then reads the payload
// header. A bad extension or padding is just noted in bHeaderOk at first, because the packet must
// still be counted by the sequence check. XX_ERR_NEED_MORE tells the caller that this packet adds
// nothing and the frame may go on; XXRTP_SpellFrame empties the frame on other errors.
uint32_t XXRTP_ParseRtpPacket(const uint8_t *pucPkt, uint32_t ulLen, XXRTP_PACKET_INFO_S *pstInfo,
                              XXRTP_STREAM_INFO_S *pstStream)
{
    if (pucPkt == nullptr || pstInfo == nullptr || pstStream == nullptr) {
        return XX_ERR_PARAM;
    }
    if (ulLen < XX_RTP_HEADER_LEN) {
        return XX_ERR_NEED_MORE;
    }
    /* Payload offset: fixed header, CSRC list, then the header extension when the X bit is set. */
    uint32_t ulOffset = XX_RTP_HEADER_LEN + 4u * (pucPkt[0] & 0x0F);
    bool bHeaderOk = true;
    if (pucPkt[0] & 0x10) {
        // The extension's own 4-byte head has to lie inside the packet before its length field is
        // read.
        if (ulOffset + 4 > ulLen) {
            bHeaderOk = false;
        } else {
            // The length counts 32-bit words without the extension's head: with no CSRC entries
            // and a length of 2 the payload starts at 12 + 4 + 8 = 24. The sum may pass the end of
            // the packet; the test ahead of ParsePayload catches that.
            ulOffset += 4u + 4u * SDK_LoadBE16(pucPkt + ulOffset + 2);
        }
    }
    uint32_t ulEnd = ulLen;
    if (bHeaderOk && (pucPkt[0] & 0x20)) {
        /* Padding: the last byte counts the padding bytes, itself included. */
        uint32_t ulPad = pucPkt[ulLen - 1];
        // The min keeps the subtraction from wrapping when the extension ran past the end. In a
        // 100-byte packet with its payload at 12, a padding of 4 moves the end to 96, 88 leaves an
        // empty payload and 89 is refused.
        if (ulPad == 0 || ulPad > ulLen - std::min(ulOffset, ulLen)) {
            bHeaderOk = false;
        } else {
            ulEnd = ulLen - ulPad;
        }
    }
    pstInfo->ucESOffset = ulOffset;
    pstInfo->ulPayloadEnd = ulEnd;
    pstInfo->ucMarker = (pucPkt[1] & 0x80) ? 1 : 0;
    pstInfo->ucPayloadType = pucPkt[1] & 0x7F;
    pstInfo->usSeq = SDK_LoadBE16(pucPkt + 2);
    pstInfo->ullTimeStamp = SDK_LoadBE32(pucPkt + 4);

    uint32_t ulRet = XXRTP_GetStreamType(pstInfo->ucPayloadType, &pstInfo->ulStreamKind);
    if (ulRet != XX_OK) {
        return ulRet;
    }
    /* Every packet of a known kind takes part in the sequence check, also one whose payload is
     * then skipped, so that a skipped packet is not mistaken for a loss. */
    ulRet = CheckSequence(pstInfo, pstStream);
    if (ulRet != XX_OK) {
        return ulRet;
    }
    if (!bHeaderOk || ulOffset >= ulEnd) {
        return XX_ERR_NEED_MORE;
    }
    return ParsePayload(pucPkt, pstInfo);
}

uint32_t XXRTP_SpellFrameH264(const uint8_t *pucPkt, uint32_t ulLen, const XXRTP_PACKET_INFO_S *pstInfo,
                              XXRTP_STREAM_INFO_S *pstStream)
{
    const uint32_t p = pstInfo->ucESOffset;
    const uint32_t ulEnd = pstInfo->ulPayloadEnd;
    switch (pstInfo->ucMode) {
    case XX_MODE_SINGLE:
        if (ulEnd < p) {
            XX_LOG(XX_LOG_ERROR, "NALOffset(%d) > RTP PacketLen(%d)", (int)p, (int)ulLen);
            return XX_ERR_PACKET_LOST;
        }
        // Copied from the payload start and not from ulDataOffset, so that the unit keeps its
        // header byte.
        return AppendUnit(pstStream, pucPkt + p, ulEnd - p);
    case XX_MODE_H264_STAP_A:
        return AppendAggregated(pucPkt, pstInfo->ulDataOffset, ulEnd, pstStream, "XXRTP_SpellFrameH264");
    case XX_MODE_H264_FU_A:
        return AppendFragment(pucPkt, pstInfo, &pstInfo->ucH264Header, 1, pstStream, XX_LOG_INFO, "PACKET LOSE data");
    default:
        XX_LOG(XX_LOG_WARN, "unknown nal type");
        return XX_ERR_UNKNOWN_STREAM;
    }
}

uint32_t XXRTP_SpellFrameH265(const uint8_t *pucPkt, uint32_t ulLen, const XXRTP_PACKET_INFO_S *pstInfo,
                              XXRTP_STREAM_INFO_S *pstStream)
{
    const uint32_t p = pstInfo->ucESOffset;
    const uint32_t ulEnd = pstInfo->ulPayloadEnd;
    switch (pstInfo->ucMode) {
    case XX_MODE_H265_FU:
        return AppendFragment(pucPkt, pstInfo, pstInfo->aucH265Header, kH265HeaderLen, pstStream, XX_LOG_ERROR,
                              "XXRTP_SpellFrameH265 fail, FrameLen is 0");
    case XX_MODE_H265_AP:
        return AppendAggregated(pucPkt, pstInfo->ulDataOffset, ulEnd, pstStream, "XXRTP_SpellFrameH265");
    case XX_MODE_SINGLE:
        // A unit has to hold at least its two-byte header.
        if (ulEnd < p + kH265HeaderLen) {
            return XX_ERR_FAILED;
        }
        return AppendUnit(pstStream, pucPkt + p, ulEnd - p);
    default:
        XX_LOG(XX_LOG_WARN, "unknown nal type");
        return XX_ERR_UNKNOWN_STREAM;
    }
}

// The packet with fragment offset 0 opens an image: it settles the quantisation tables and writes
// a new file header at the start of the buffer. From then on ulJpegHeaderLen is both the base for
// fragment offsets and the sign that an image is open, so the other fragments are refused while it
// is 0.
uint32_t XXRTP_SpellFrameJPEG(const uint8_t *pucPkt, uint32_t ulLen, const XXRTP_PACKET_INFO_S *pstInfo,
                              XXRTP_STREAM_INFO_S *pstStream)
{
    const uint32_t ulEnd = pstInfo->ulPayloadEnd;
    const uint32_t ulFragOffset = (uint32_t)(pstInfo->ullJpegFragment & kJpegFragmentOffsetMask);
    uint32_t ulPos = pstInfo->ulDataOffset;

    if (ulFragOffset == 0) {
        uint8_t aucLuma[XX_JPEG_QTABLE_LEN];
        uint8_t aucChroma[XX_JPEG_QTABLE_LEN];
        uint8_t ucQ = (uint8_t)pstInfo->llJpegQ;
        if (ucQ >= kJpegQInBand) {
            /* Quantisation table header: MBZ, precision, 16-bit length, then the tables. A length
             * of 0 means the tables of an earlier frame still hold. */
            if (ulPos + XX_JPEG_QTABLE_HEADER_LEN > ulEnd) {
                return XX_ERR_FAILED;
            }
            uint8_t ucPrecision = pucPkt[ulPos + 1];
            uint32_t ulQLen = SDK_LoadBE16(pucPkt + ulPos + 2);
            ulPos += XX_JPEG_QTABLE_HEADER_LEN;
            if (ulQLen > 0) {
                // Precision 0 means 8-bit entries, the form the stored tables and PutQuant use.
                // The length has to cover at least one table and stay inside the payload.
                if (ucPrecision != 0 || ulQLen < XX_JPEG_QTABLE_LEN || ulPos + ulQLen > ulEnd) {
                    XX_LOG(XX_LOG_ERROR, "XXRTP_SpellFrameJPEG fail, bad quantization tables");
                    return XX_ERR_FAILED;
                }
                pstStream->ulJpegQTableLen = std::min<uint32_t>(ulQLen, sizeof(pstStream->aucJpegQTables));
                std::memcpy(pstStream->aucJpegQTables, pucPkt + ulPos, pstStream->ulJpegQTableLen);
                // Moves over the full length even when the copy above was cut to the size of the
                // store, so that the scan data is found behind the tables.
                ulPos += ulQLen;
            }
            // Reached with 0 when a packet refers to earlier tables and the stream has not brought
            // any yet.
            if (pstStream->ulJpegQTableLen == 0) {
                XX_LOG(XX_LOG_ERROR, "XXRTP_SpellFrameJPEG fail, no quantization tables");
                return XX_ERR_FAILED;
            }
            std::memcpy(aucLuma, pstStream->aucJpegQTables, XX_JPEG_QTABLE_LEN);
            // One stored table serves both components: with 64 bytes held the chroma copy starts
            // at 0, with 128 at 64.
            std::memcpy(aucChroma,
                        pstStream->aucJpegQTables +
                            (pstStream->ulJpegQTableLen >= 2 * XX_JPEG_QTABLE_LEN ? XX_JPEG_QTABLE_LEN : 0),
                        XX_JPEG_QTABLE_LEN);
        } else {
            XXRTP_MakeQTables((int32_t)pstInfo->llJpegQ + 1, aucLuma, aucChroma);
        }
        // MakeHeaders is not told the buffer size, so room for the longest header is ensured
        // before the call.
        if (pstStream->ulFrameBufSize < XX_JPEG_MAX_HEADER_LEN) {
            return FrameOverflow(pstStream, XX_JPEG_MAX_HEADER_LEN);
        }
        int32_t lHeaderLen =
            MakeHeaders(pstStream->pucFrameBuf, pstInfo->ucJpegType & kJpegTypeMask, pstInfo->usJpegWidth,
                        pstInfo->usJpegHeight, aucLuma, aucChroma, pstInfo->usJpegRestart);
        if (lHeaderLen <= 0) {
            XX_LOG(XX_LOG_ERROR, "XXRTP_SpellFrameJPEG fail, MakeHeaders fail");
            return XX_ERR_FAILED;
        }
        pstStream->ulFrameLen = (uint32_t)lHeaderLen;
        pstStream->ulJpegHeaderLen = (uint32_t)lHeaderLen;
    } else if (pstStream->ulJpegHeaderLen == 0) {
        // The image's first packet was lost or its frame was dropped, so there is no base to place
        // this fragment against.
        XX_LOG(XX_LOG_INFO, "PACKET LOSE data");
        return XX_ERR_PACKET_LOST;
    }

    /* Scan bytes go where their fragment offset puts them; room is kept for the end marker. */
    uint32_t ulScanLen = ulEnd > ulPos ? ulEnd - ulPos : 0;
    // Offsets count from the first scan byte: behind a 623-byte header, fragment offset 1400 lands
    // at 2023.
    uint64_t ullDst = (uint64_t)pstStream->ulJpegHeaderLen + ulFragOffset;
    if (ullDst + ulScanLen + XX_JPEG_EOI_LEN > pstStream->ulFrameBufSize) {
        return FrameOverflow(pstStream, ullDst + ulScanLen + XX_JPEG_EOI_LEN);
    }
    std::memcpy(pstStream->pucFrameBuf + ullDst, pucPkt + ulPos, ulScanLen);
    // The length is the furthest end reached, so a fragment that lands lower cannot shorten the
    // frame.
    pstStream->ulFrameLen = std::max<uint64_t>(pstStream->ulFrameLen, ullDst + ulScanLen);
    return XX_OK;
}

// Copies audio and private payloads unchanged. Each such packet closes a frame, so one that does
// not fit empties the buffer without setting ucDropFrame, and the next packet is still taken. The
// subtraction of ulFrameLen relies on the entry check of XXRTP_SpellFrame that the length is not
// above the buffer size.
uint32_t XXRTP_SpellFrameNotH264(const uint8_t *pucPkt, uint32_t ulLen, const XXRTP_PACKET_INFO_S *pstInfo,
                                 XXRTP_STREAM_INFO_S *pstStream)
{
    const uint32_t ulEnd = pstInfo->ulPayloadEnd;
    if (ulEnd < pstInfo->ulDataOffset ||
        ulEnd - pstInfo->ulDataOffset > pstStream->ulFrameBufSize - pstStream->ulFrameLen) {
        XX_LOG(XX_LOG_ERROR,
               "XXRTP_SpellFrameNotH264 fail, ulLen(%d), pstRTPPacketInfo->ucESOffset(%d), "
               "pstRTPStreamInfo->ulFrameLen(%d)",
               (int)ulLen, (int)pstInfo->ucESOffset, (int)pstStream->ulFrameLen);
        pstStream->ulFrameLen = 0;
        pstStream->ulOversizeFrames++;
        return XX_ERR_PARAM;
    }
    return Append(pstStream, pucPkt + pstInfo->ulDataOffset, ulEnd - pstInfo->ulDataOffset);
}

// Returns XX_OK when this packet completed a frame, which then lies in pucFrameBuf with its
// length, kind, time stamp and key flag in the stream record; XX_ERR_NEED_MORE asks for the next
// packet. Completion does not reset ulFrameLen: a packet with another time stamp does, and it may
// overwrite the buffer, so the frame has to be used before the next call.
uint32_t XXRTP_SpellFrame(const uint8_t *pucPkt, uint32_t ulLen, XXRTP_STREAM_INFO_S *pstStream)
{
    if (pucPkt == nullptr || pstStream == nullptr || pstStream->pucFrameBuf == nullptr ||
        pstStream->ulFrameLen > pstStream->ulFrameBufSize) {
        return XX_ERR_PARAM;
    }
    XXRTP_PACKET_INFO_S stInfo{};
    uint32_t ulRet = XXRTP_ParseRtpPacket(pucPkt, ulLen, &stInfo, pstStream);
    if (ulRet != XX_OK) {
        // A short or skipped packet leaves the partial frame alone; after a gap or a parse error
        // the frame could not be completed correctly, so it is emptied.
        if (ulRet != XX_ERR_NEED_MORE) {
            pstStream->ulFrameLen = 0;
            pstStream->ulJpegHeaderLen = 0;
        }
        return ulRet;
    }

    if (stInfo.ullTimeStamp != pstStream->ullFrameTimeStamp) {
        /* A new frame begins; an unfinished one is dropped. */
        pstStream->ullFrameTimeStamp = stInfo.ullTimeStamp;
        pstStream->ulFrameLen = 0;
        pstStream->ulJpegHeaderLen = 0;
        // Also ends the drop state when the marker packet of an oversized frame never arrived.
        pstStream->ucDropFrame = 0;
    }
    if (pstStream->ucDropFrame) {
        /* The rest of a frame that outgrew the buffer. */
        if (stInfo.ucMarker) {
            pstStream->ucDropFrame = 0;
        }
        return XX_ERR_NEED_MORE;
    }

    bool bMarker = stInfo.ucMarker != 0;
    switch (stInfo.ulStreamKind) {
    case XX_KIND_H264:
        ulRet = XXRTP_SpellFrameH264(pucPkt, ulLen, &stInfo, pstStream);
        if (ulRet != XX_OK) {
            XX_LOG(XX_LOG_ERROR, "SpellFrame failed");
        }
        break;
    case XX_KIND_H265:
        ulRet = XXRTP_SpellFrameH265(pucPkt, ulLen, &stInfo, pstStream);
        break;
    case XX_KIND_JPEG:
        ulRet = XXRTP_SpellFrameJPEG(pucPkt, ulLen, &stInfo, pstStream);
        break;
    default:
        ulRet = XXRTP_SpellFrameNotH264(pucPkt, ulLen, &stInfo, pstStream);
        // Audio and private packets are complete frames whether or not their marker bit is set.
        bMarker = true;
        break;
    }
    if (ulRet != XX_OK) {
        return ulRet;
    }
    if (!bMarker) {
        return XX_ERR_NEED_MORE;
    }

    if (stInfo.ulStreamKind == XX_KIND_JPEG) {
        /* The payload carries no end-of-image marker; the frame gets one (room was kept). */
        const uint8_t *pucTail = pstStream->pucFrameBuf + pstStream->ulFrameLen - XX_JPEG_EOI_LEN;
        // The length test comes first so that the two bytes compared are scan data and not the end
        // of the header. A frame that already ends in FF D9 is left as it is.
        if (pstStream->ulFrameLen < pstStream->ulJpegHeaderLen + XX_JPEG_EOI_LEN ||
            std::memcmp(pucTail, kJpegEoi, XX_JPEG_EOI_LEN) != 0) {
            std::memcpy(pstStream->pucFrameBuf + pstStream->ulFrameLen, kJpegEoi, XX_JPEG_EOI_LEN);
            pstStream->ulFrameLen += XX_JPEG_EOI_LEN;
        }
        // Closes the image: a further fragment is refused until a packet with offset 0 writes a
        // new header.
        pstStream->ulJpegHeaderLen = 0;
    }
    pstStream->ullFrameStreamKind = stInfo.ulStreamKind;
    pstStream->ullFrameTimeStamp = stInfo.ullTimeStamp;
    bool bKey;
    if (stInfo.ulStreamKind == XX_KIND_H264) {
        bKey = IsH264KeyType(stInfo.ucNalType);
    } else if (stInfo.ulStreamKind == XX_KIND_H265) {
        bKey = IsH265KeyType(stInfo.ucNalType);
    } else {
        bKey = true;
    }
    // The flag is inverted, 0 for a key frame. For video units it follows the packet that closed
    // the frame; JPEG, audio and private frames count as key.
    pstStream->ullNotKey = bKey ? 0 : 1;
    return XX_OK;
}

/* ---------------------------------------------------------------------------------------------
 * JPEG headers (RFC 2435 appendices A and B, tables of ITU-T T.81 annex K)
 * ------------------------------------------------------------------------------------------- */
namespace {

// The base tables are in row order; XXRTP_MakeQTables scales them and puts them into zigzag order.
constexpr uint8_t kLumaQ[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint8_t kChromaQ[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Entry i is the row-order index of the i-th zigzag coefficient: entry 2 is 8, the first value of
// the second row.
constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The Huffman tables come in pairs: 16 counts of codes with lengths 1 to 16, then the symbols in
// code order. The counts of a table must add up to its symbols, 12 for DC and 162 for AC, or a
// decoder would misread the segment.
constexpr uint8_t kLumDcCodeLens[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kLumDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kLumAcCodeLens[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kLumAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kChmDcCodeLens[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kChmDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kChmAcCodeLens[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kChmAcSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr int32_t kQMin = 1;
constexpr int32_t kQMax = 99;
constexpr int32_t kQHalf = 50;

// Writes one DHT segment and returns the position behind it. The segment length covers its own 2
// bytes, the class and id byte, the 16 counts and the symbols, but not the marker: 31 for 12
// symbols, 181 for 162. In ucClassAndId the high half is 0 for DC or 1 for AC, and the low half is
// the table id.
uint8_t *PutHuffman(uint8_t *p, const uint8_t *pucCodeLens, const uint8_t *pucSymbols, int32_t lCount,
                    uint8_t ucClassAndId)
{
    *p++ = 0xFF;
    *p++ = 0xC4;
    int32_t lSegLen = 3 + 16 + lCount;
    SDK_StoreBE16(p, (uint16_t)lSegLen);
    p += 2;
    *p++ = ucClassAndId;
    std::memcpy(p, pucCodeLens, 16);
    p += 16;
    std::memcpy(p, pucSymbols, (size_t)lCount);
    return p + lCount;
}

// Writes one DQT segment and returns the position behind it. The length 0x43 is 67: 2 length
// bytes, the id byte and 64 entries. The table has to be in zigzag order already, since it is
// copied as it is.
uint8_t *PutQuant(uint8_t *p, const uint8_t *pucTable, uint8_t ucId)
{
    *p++ = 0xFF;
    *p++ = 0xDB;
    *p++ = 0x00;
    *p++ = 0x43;
    *p++ = ucId;
    std::memcpy(p, pucTable, XX_JPEG_QTABLE_LEN);
    return p + XX_JPEG_QTABLE_LEN;
}

} // namespace

// Derives both tables from a quality, limited to 1..99, through a percentage scale. Quality 25
// gives 5000 / 25 = 200, so the first luma entry 16 becomes (3200 + 50) / 100 = 32; quality 75
// gives 200 - 150 = 50 and turns it into 8.
void XXRTP_MakeQTables(int32_t lQ, uint8_t *pucLuma, uint8_t *pucChroma)
{
    int32_t lFactor = std::clamp(lQ, kQMin, kQMax);
    int32_t lScale = lFactor < kQHalf ? 5000 / lFactor : 200 - lFactor * 2;
    for (int i = 0; i < 64; ++i) {
        int32_t lLq = (kLumaQ[kZigzag[i]] * lScale + 50) / 100;
        int32_t lCq = (kChromaQ[kZigzag[i]] * lScale + 50) / 100;
        // Keeps entries in one byte and above zero: at quality 1 the entry 16 would become 800 and
        // is cut to 255, at quality 99 it would become 0 and is raised to 1.
        pucLuma[i] = (uint8_t)std::clamp(lLq, 1, 255);
        pucChroma[i] = (uint8_t)std::clamp(lCq, 1, 255);
    }
}

// Writes the file header up to the start of the scan data and returns its length, or -1 for a null
// pointer. The size is 623 bytes, or 629 with a restart interval. The caller has to provide the
// room, as no limit is checked here.
int32_t MakeHeaders(uint8_t *pucOut, int32_t lType, int32_t lWidth, int32_t lHeight, const uint8_t *pucLumaQ,
                    const uint8_t *pucChromaQ, int32_t lDri)
{
    if (pucOut == nullptr || pucLumaQ == nullptr || pucChromaQ == nullptr) {
        return -1;
    }
    static const uint8_t kApp0[] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                    0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    uint8_t *p = pucOut;
    *p++ = 0xFF;
    *p++ = 0xD8;
    std::memcpy(p, kApp0, sizeof(kApp0));
    p += sizeof(kApp0);
    p = PutQuant(p, pucLumaQ, 0);
    p = PutQuant(p, pucChromaQ, 1);
    // The segment goes in just for a non-zero interval; a decoder then expects restart markers in
    // the scan.
    if (lDri != 0) {
        *p++ = 0xFF;
        *p++ = 0xDD;
        *p++ = 0x00;
        *p++ = 0x04;
        SDK_StoreBE16(p, (uint16_t)lDri);
        p += 2;
    }
    *p++ = 0xFF;
    *p++ = 0xC0;
    *p++ = 0x00;
    *p++ = 0x11;
    *p++ = 0x08;
    // The frame segment takes the height before the width, the reverse of the parameter order.
    SDK_StoreBE16(p, (uint16_t)lHeight);
    SDK_StoreBE16(p + 2, (uint16_t)lWidth);
    // Three components follow, each with id, sampling factors and quantisation table. Luma is 0x21
    // for type 0 (chroma halved across) and 0x22 otherwise (halved both ways); both chroma
    // components are 0x11 and share table 1.
    p += 4;
    *p++ = 0x03;
    *p++ = 0x01;
    *p++ = lType == 0 ? 0x21 : 0x22;
    *p++ = 0x00;
    *p++ = 0x02;
    *p++ = 0x11;
    *p++ = 0x01;
    *p++ = 0x03;
    *p++ = 0x11;
    *p++ = 0x01;
    // The ids have to match the scan header below: luma refers to tables 0 (0x00), both chroma
    // components to tables 1 (0x11).
    p = PutHuffman(p, kLumDcCodeLens, kLumDcSymbols, sizeof(kLumDcSymbols), 0x00);
    p = PutHuffman(p, kLumAcCodeLens, kLumAcSymbols, sizeof(kLumAcSymbols), 0x10);
    p = PutHuffman(p, kChmDcCodeLens, kChmDcSymbols, sizeof(kChmDcSymbols), 0x01);
    p = PutHuffman(p, kChmAcCodeLens, kChmAcSymbols, sizeof(kChmAcSymbols), 0x11);
    static const uint8_t kSos[] = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00};
    // The scan header must come last, because XXRTP_SpellFrameJPEG places the first scan byte
    // directly behind the returned length.
    std::memcpy(p, kSos, sizeof(kSos));
    p += sizeof(kSos);
    return (int32_t)(p - pucOut);
}
