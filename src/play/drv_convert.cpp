/*
 * Converts media packets from one container or transport format to another, one input per call,
 * for a source and destination pair fixed when the converter is created. DRV_ConvertPktInit
 * allocates the state, and SetUpPair gives it the buffers or inner TS object of the pair and
 * installs its convert and flush routines. RTP and PS input is gathered over several calls into a
 * frame behind a frame head, with a sequence gap forcing a wait for the next key frame start. TS
 * work is passed to the muxer or demuxer kept in pInner, and PS output is built in one call per
 * frame. Success with a null output pointer means that nothing is ready yet. Results usually lie
 * in the converter's own buffers, so they must be used before the next call.
 */
#include "drv_convert.h"
#include "sdk_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kRtpHeaderLen = 12;
constexpr uint32_t kRtpExtHeaderLen = 4;
constexpr uint8_t kRtpExtBit = 0x10;
constexpr uint8_t kRtpMarkerBit = 0x80;
constexpr uint8_t kPayloadTypeMask = 0x7F;
constexpr uint32_t kAudioPayloadTypeMax = 18; /* 0..18 and 121 are audio */
constexpr uint32_t kAudioPayloadTypeRaw = 121;
constexpr uint32_t kRtpAudioSkip = 2; /* bytes in front of an RTP audio payload */
constexpr uint32_t kAudioTicksPerByte = 11;
// An audio packet makes a whole frame by itself, so the first and last flags are both set.
constexpr uint16_t kAudioFlags = DRV_FLAG_AUDIO | DRV_FLAG_FIRST | DRV_FLAG_LAST | (1u << DRV_FLAG_PRIV_A_SHIFT);
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdr = 5;
constexpr uint8_t kNalSei = 6;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalAud = 9;
constexpr uint8_t kNalSingleMax = 23;
constexpr uint8_t kNalFuA = 28;
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
// Keeps the top three bits of a fragment's first byte, the forbidden bit and the reference
// importance. The low five bits there say FU-A, not the real unit type.
constexpr uint8_t kNriMask = 0xE0;
constexpr uint8_t kShortStartCode[] = {0, 0, 1};
constexpr uint32_t kFrameDataMax = 0xFFFF; /* usLen is 16 bits */

/* MPEG program stream */
constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kStreamMap = 0xBC;
constexpr uint8_t kPesVideo = 0xE0;
constexpr uint8_t kPesAudio = 0xC0;
constexpr uint32_t kPackHeaderLen = 14;
// The low three bits of byte 13 of a pack header give the number of stuffing bytes behind it, 0 to
// 7.
constexpr uint32_t kPackStuffingMask = 0x07;
constexpr uint32_t kSystemHeaderLen = 18;
constexpr uint32_t kStreamMapLen = 24;
constexpr uint32_t kPesHeaderLen = 19;
constexpr uint32_t kPesFixedLen = 9;
// These are the header bytes that follow the length field: 19 header bytes less the first 6 (start
// code, stream id and the length itself).
constexpr uint32_t kPesLengthExtra = 13; /* PES_packet_length = data + 13 */
constexpr uint32_t kPesLengthMax = 0xFFFF;
constexpr uint32_t kMuxRate = 3840; /* units of 50 bytes per second */
// Worst case for one piece: the first piece of a key frame with its data split over two PES
// packets, 14 + 18 + 24 + 2 * 19 = 94 bytes.
constexpr uint32_t kPsHeadersMax = kPackHeaderLen + kSystemHeaderLen + kStreamMapLen + 2 * kPesHeaderLen;
/* Every piece (at most 65535 bytes with its headers) fits the RTP/PS output buffer. */
static_assert(((kFrameDataMax + kPsHeadersMax + DRV_CONVERT_PS_RTP_PAYLOAD - 1) / DRV_CONVERT_PS_RTP_PAYLOAD) *
                          kRtpHeaderLen +
                      kFrameDataMax + kPsHeadersMax <=
                  DRV_CONVERT_PS_OUT_LEN,
              "RTP/PS output buffer");

// Demands the fourth byte as well, so that after a true result a caller may read the id at ulPos +
// 3.
inline bool StartCodeAt(const uint8_t *p, uint32_t ulLen, uint32_t ulPos)
{
    return ulPos + 4 <= ulLen && p[ulPos] == 0 && p[ulPos + 1] == 0 && p[ulPos + 2] == 1;
}

/* Offset of the RTP payload (12 bytes plus the extension), which must hold at least one byte. */
uint32_t RtpPayloadOffset(const uint8_t *p, uint32_t ulLen, uint32_t *pulOff)
{
    if (p == nullptr || ulLen <= kRtpHeaderLen) {
        return DRV_ERR_INVALID;
    }
    uint32_t ulOff = kRtpHeaderLen;
    if (p[0] & kRtpExtBit) {
        if (ulLen < kRtpHeaderLen + kRtpExtHeaderLen) {
            return DRV_ERR_INVALID;
        }
        // The extension length at bytes 14 and 15 counts 32-bit words behind its own 4-byte
        // header. With a value of 2 the payload begins at 12 + 4 + 8 = 24.
        ulOff += kRtpExtHeaderLen + 4u * SDK_LoadBE16(p + 14);
    }
    // A length field taken from the packet can point past its end, and callers compute ulInLen -
    // ulOff unsigned, so such an offset must be refused here.
    if (ulOff >= ulLen) {
        return DRV_ERR_INVALID;
    }
    *pulOff = ulOff;
    return DRV_OK;
}

/* Gap in the RTP sequence numbers since the last packet (none for the first). */
bool SequenceGap(DRV_CONVERT_S *c, uint16_t usSeq)
{
    // The cast makes the number wrap, so 0 after 65535 is no gap. A repeated or late packet does
    // count as one, since just the direct successor is accepted.
    bool bGap = c->ulHaveSeq && usSeq != (uint16_t)(c->usLastSeq + 1);
    c->usLastSeq = usSeq;
    c->ulHaveSeq = 1;
    return bGap;
}

/* ---- the frame under construction ------------------------------------------------------- */

void DropFrame(DRV_CONVERT_S *c)
{
    // The sequence state and ulResync are left alone: callers decide whether the next frame must
    // be a key frame. Clearing pucOutBuf lets ChooseOutput set a new limit for the next frame.
    c->ulFrameLen = 0;
    c->ulNewFrame = 0;
    c->ulFuActive = 0;
    c->pucOutBuf = nullptr;
}

/* Sets the room of a frame that starts now: a caller's buffer of at least 8192 bytes lets it grow
 * up to that size, else it keeps to 8192 bytes. The frame is built in the own buffer either way and
 * copied into the caller's buffer when it is handed out. */
void ChooseOutput(DRV_CONVERT_S *c, uint8_t *pucCaller, uint32_t ulCallerCap)
{
    // The limit is settled once per frame. A buffer of another size offered with a later packet
    // does not change it, though HandOut still checks that buffer's real size before copying.
    if (c->pucOutBuf != nullptr) {
        return;
    }
    c->pucOutBuf = c->pucFrameBuf;
    // The upper bound is the size pucFrameBuf was allocated with. A caller's buffer of 8191 bytes
    // or less leaves the limit at 8192.
    c->ulOutCap = pucCaller != nullptr && ulCallerCap >= DRV_CONVERT_FRAME_BUF_LEN
                      ? std::min(ulCallerCap, DRV_CONVERT_BUILD_LEN)
                      : DRV_CONVERT_FRAME_BUF_LEN;
}

// Payload bytes that still fit behind the reserved head. ChooseOutput must have set ulOutCap
// first, and the unsigned subtraction relies on Collect never letting the frame grow past it.
uint32_t Room(const DRV_CONVERT_S *c)
{
    return c->ulOutCap - DRV_FRAME_HEAD_LEN - c->ulFrameLen;
}

// Appends all of the data or none of it. The space of the frame head stays free in front, because
// length and flags are not final until HandOut writes them.
bool Collect(DRV_CONVERT_S *c, const uint8_t *pucData, uint32_t ulLen)
{
    if (ulLen > Room(c)) {
        return false;
    }
    std::memcpy(c->pucOutBuf + DRV_FRAME_HEAD_LEN + c->ulFrameLen, pucData, ulLen);
    c->ulFrameLen += ulLen;
    return true;
}

// Starts the head of a new frame and takes the next frame number. ulFrameLen is not reset, so
// parameter sets collected before the first slice stay part of the frame.
void OpenFrame(DRV_CONVERT_S *c, uint32_t ulKind, uint8_t ucCodec, uint32_t ulTs, uint8_t ucReserved)
{
    DRV_FRAME_HEAD_S &h = c->stHead;
    h = DRV_FRAME_HEAD_S{};
    h.usFlags = (uint16_t)(DRV_FLAG_FIRST | (ulKind << DRV_FLAG_KIND_SHIFT));
    h.ucCodec = ucCodec;
    h.ucReserved = ucReserved;
    h.ulSeq = c->ulFrameCount++;
    h.ulDts = ulTs;
    h.ulPts = ulTs;
    c->ulNewFrame = 1;
}

/* The buffer the caller offers in the output arguments; the arguments are cleared (nothing handed
 * out yet). */
struct CallerBuf {
    // The output arguments also serve as input: on entry they may describe a buffer of the caller,
    // on return they describe the result.
    uint8_t *pucBuf;
    uint32_t ulCap;
};

// Both values are read before they are cleared. The pointers are dereferenced without a check, so
// callers test them for null first.
CallerBuf TakeCallerBuf(uint8_t **ppucOut, uint32_t *pulOutLen)
{
    CallerBuf b{*ppucOut, *pulOutLen};
    *ppucOut = nullptr;
    *pulOutLen = 0;
    return b;
}

/* Hands out what was collected: the whole frame (bLast) or a piece of it, copied into the caller's
 * buffer when it holds it. */
void HandOut(DRV_CONVERT_S *c, bool bLast, uint8_t *pucCaller, uint32_t ulCallerCap, uint8_t **ppucOut,
             uint32_t *pulOutLen)
{
    DRV_FRAME_HEAD_S &h = c->stHead;
    if (bLast) {
        h.usFlags |= DRV_FLAG_LAST;
    }
    h.usLen = (uint16_t)c->ulFrameLen;
    DRV_WriteFrameHead(&h, c->pucOutBuf);
    uint32_t ulLen = DRV_FRAME_HEAD_LEN + c->ulFrameLen;
    *ppucOut = c->pucOutBuf;
    *pulOutLen = ulLen;
    // A buffer that is missing or too small is no error: the output then points at the converter's
    // own buffer.
    if (pucCaller != nullptr && ulCallerCap >= ulLen) {
        std::memcpy(pucCaller, c->pucOutBuf, ulLen);
        *ppucOut = pucCaller;
    }
    // Just the count is reset. The bytes stay in the own buffer for the caller to read until later
    // data is collected over them.
    c->ulFrameLen = 0;
    if (bLast) {
        c->ulNewFrame = 0;
        c->pucOutBuf = nullptr;
    } else {
        // The frame goes on, so the head keeps its number and time stamps for the next piece. A
        // frame handed out in three pieces carries the first flag on the first, neither flag on
        // the second and the last flag on the third, with usPiece rising by one each time.
        h.usFlags &= (uint16_t)~DRV_FLAG_FIRST;
        h.usPiece++;
    }
}

/* An audio frame in the audio buffer, timed by the running time stamp. */
uint32_t AudioFrame(DRV_CONVERT_S *c, const uint8_t *pucData, uint32_t ulLen, uint8_t ucCodec, uint32_t ulSeq,
                    uint8_t ucReserved, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (DRV_FRAME_HEAD_LEN + ulLen > DRV_CONVERT_AUDIO_BUF_LEN) {
        return DRV_ERR_TOO_LARGE;
    }
    DRV_FRAME_HEAD_S h{};
    h.usFlags = kAudioFlags;
    h.ucCodec = ucCodec;
    h.ucReserved = ucReserved;
    h.usLen = (uint16_t)ulLen;
    h.ulSeq = ulSeq;
    // Audio is timed by the bytes seen, not by the stamp in the packet. A frame of 160 bytes adds
    // 160 * 11 = 1760 to the running stamp, so the next head is stamped 880 higher.
    h.ulDts = c->ulTimeStamp / 2;
    h.ulPts = h.ulDts;
    c->ulTimeStamp += kAudioTicksPerByte * ulLen;
    DRV_WriteFrameHead(&h, c->pucAudioBuf);
    std::memcpy(c->pucAudioBuf + DRV_FRAME_HEAD_LEN, pucData, ulLen);
    *ppucOut = c->pucAudioBuf;
    *pulOutLen = DRV_FRAME_HEAD_LEN + ulLen;
    return DRV_OK;
}

/* ---- 2 -> 6: RTP depacketising --------------------------------------------------------- */

uint8_t RtpAudioCodec(uint32_t ulPt)
{
    // In the RTP audio profile payload types 0, 8 and 9 are PCMU, PCMA and G.722. The returned
    // numbers are the codec codes of the frame head.
    switch (ulPt) {
    case 0:
        return 1;
    case 8:
        return 0;
    case 9:
        return 2;
    case kAudioPayloadTypeRaw:
        return (uint8_t)kAudioPayloadTypeRaw;
    // Other audio types share code 0 with type 8.
    default:
        return 0;
    }
}

// Types 7, 8 and 9: sequence parameter set, picture parameter set and access unit delimiter.
bool IsParameterUnit(uint8_t ucType)
{
    return ucType >= kNalSps && ucType <= kNalAud;
}

// Takes one RTP packet. Audio becomes a frame at once, while H.264 units are appended to the open
// frame, each behind a start code, until a unit or the marker bit ends it or the room runs low.
uint32_t RtpToFrame(DRV_CONVERT_S *c, const uint8_t *pucIn, uint32_t ulInLen, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (c == nullptr || ppucOut == nullptr || pulOutLen == nullptr) {
        return DRV_ERR_INVALID;
    }
    const auto [pucCaller, ulCallerCap] = TakeCallerBuf(ppucOut, pulOutLen);
    uint32_t ulOff = 0;
    if (RtpPayloadOffset(pucIn, ulInLen, &ulOff) != DRV_OK) {
        return DRV_ERR_INVALID;
    }
    uint32_t ulPt = pucIn[1] & kPayloadTypeMask;
    bool bMarker = (pucIn[1] & kRtpMarkerBit) != 0;
    const uint8_t *pucPayload = pucIn + ulOff;
    uint32_t ulPayload = ulInLen - ulOff;

    // Audio returns before the sequence check, so audio packets neither move the video's last
    // sequence number nor cause a resync.
    if (ulPt <= kAudioPayloadTypeMax || ulPt == kAudioPayloadTypeRaw) {
        if (ulInLen >= DRV_CONVERT_RTP_AUDIO_MAX || ulPayload <= kRtpAudioSkip) {
            return DRV_ERR_INVALID;
        }
        return AudioFrame(c, pucPayload + kRtpAudioSkip, ulPayload - kRtpAudioSkip, RtpAudioCodec(ulPt),
                          c->ulAudioCount++, 0, ppucOut, pulOutLen);
    }

    // With a packet missing, the open frame can't be completed and later pictures may refer to it,
    // so the frame is dropped and everything up to the next key start is refused.
    if (SequenceGap(c, SDK_LoadBE16(pucIn + 2))) {
        DropFrame(c);
        c->ulResync = 1;
    }
    uint8_t ucNal = pucPayload[0] & kNalTypeMask;
    bool bFu = ucNal == kNalFuA;
    // Accepts the single units 1 to 23 and FU-A fragments that have both header bytes. Aggregation
    // packets, such as type 24, are refused. The sequence number has been recorded by now, so a
    // refused packet causes no gap at the next one.
    if (ucNal == 0 || (ucNal > kNalSingleMax && !bFu) || (bFu && ulPayload < 2)) {
        return DRV_ERR_INVALID;
    }
    uint8_t ucType = bFu ? (uint8_t)(pucPayload[1] & kNalTypeMask) : ucNal;
    bool bFuStart = bFu && (pucPayload[1] & kFuStart);
    bool bFuEnd = bFu && (pucPayload[1] & kFuEnd);
    if (c->ulResync) {
        // A later fragment of a key picture does not count, since its beginning is lost. The
        // sequence parameter set counts because it comes ahead of the key picture.
        bool bKeyStart = (!bFu || bFuStart) && (ucType == kNalIdr || ucType == kNalSps);
        if (!bKeyStart) {
            return DRV_ERR_INVALID;
        }
        c->ulResync = 0;
    }
    // Supplemental information is left out of the frame, which is reported as success without
    // output.
    if (ucType == kNalSei) {
        return DRV_OK;
    }
    ChooseOutput(c, pucCaller, ulCallerCap);
    // Counts the whole packet, RTP header included. Those at least 12 extra bytes cover the 3-byte
    // start code and a rebuilt unit header, which is why the results of Collect below need no
    // check. The sum is taken in 64 bits so that it can't wrap.
    if ((uint64_t)DRV_FRAME_HEAD_LEN + c->ulFrameLen + ulInLen > c->ulOutCap) {
        DropFrame(c);
        return DRV_ERR_INVALID;
    }
    // Frame heads carry half the RTP value, for example 45000 for 90000. FrameToPs doubles it
    // again.
    uint32_t ulTs = SDK_LoadBE32(pucIn + 4) / 2;
    bool bEnds = false;
    if (!bFu || bFuStart) {
        // These units are stored while no frame is open, so that SPS, PPS and the picture after
        // them come out as one frame. Inside an open frame they are skipped.
        if (IsParameterUnit(ucType)) {
            /* Parameter sets and delimiters open a frame's bytes, never its end. */
            if (!c->ulNewFrame) {
                Collect(c, kShortStartCode, sizeof(kShortStartCode));
                if (bFu) {
                    uint8_t ucHeader = (uint8_t)((pucPayload[0] & kNriMask) | ucType);
                    Collect(c, &ucHeader, 1);
                    Collect(c, pucPayload + 2, ulPayload - 2);
                    // This branch returns before the common end handling below, so a fragment that
                    // is both start and end must be closed here.
                    c->ulFuActive = bFuEnd ? 0 : 1;
                } else {
                    Collect(c, pucPayload, ulPayload);
                }
            }
            return DRV_OK;
        }
        if (!c->ulNewFrame) {
            // The first unit that is no parameter unit opens the frame and decides its kind: IDR
            // makes it a key frame.
            OpenFrame(c, ucType == kNalIdr ? DRV_KIND_KEY : DRV_KIND_OTHER, DRV_CODEC_H264, ulTs, 0);
        }
        Collect(c, kShortStartCode, sizeof(kShortStartCode));
        if (bFu) {
            // The unit's own header byte is not sent in fragments and is rebuilt from both header
            // bytes. With 0x7C and 0x85 it becomes 0x60 | 5 = 0x65, an IDR slice.
            uint8_t ucHeader = (uint8_t)((pucPayload[0] & kNriMask) | ucType);
            Collect(c, &ucHeader, 1);
            Collect(c, pucPayload + 2, ulPayload - 2);
            c->ulFuActive = 1;
        } else {
            Collect(c, pucPayload, ulPayload);
            // An unfragmented unit ends the frame whether or not its marker bit is set.
            bEnds = true;
        }
    } else {
        if (!c->ulFuActive) {
            return DRV_ERR_INVALID; /* a fragment without its start */
        }
        // Later fragments add just their data: the two fragment header bytes are dropped and no
        // start code is put in between.
        Collect(c, pucPayload + 2, ulPayload - 2);
    }
    if (bFuEnd) {
        c->ulFuActive = 0;
        // In marker mode a fragmented unit that ends without the marker leaves the frame open,
        // since more slices of the picture may follow. With the mode off, each end fragment ends
        // the frame.
        if (bMarker || !c->ulMarkerMode) {
            c->ulFuNoMarker = 0;
            bEnds = true;
        } else if (++c->ulFuNoMarker >= DRV_CONVERT_FU_NO_MARKER_MAX) {
            // So many unit ends in a row without a marker mean the sender does not set it. The
            // mode goes off for the rest of the converter's life, the frame gathered so far is
            // handed out, and the next one has to begin at a key start.
            c->ulMarkerMode = 0;
            c->ulResync = 1;
            bEnds = true;
        }
    }
    if (bMarker) {
        bEnds = true;
    }
    // Reached by the later fragments of a parameter unit: their bytes are collected, but no slice
    // has opened a frame, so there is no head to hand out even if the marker is set.
    if (!c->ulNewFrame) {
        return DRV_OK;
    }
    if (bEnds) {
        HandOut(c, true, pucCaller, ulCallerCap, ppucOut, pulOutLen);
    } else if (Room(c) < DRV_CONVERT_PIECE_ROOM) {
        // Room is low, so the collected part goes out now as a piece and the frame stays open.
        // This frees the buffer for the packets that follow.
        HandOut(c, false, pucCaller, ulCallerCap, ppucOut, pulOutLen);
    }
    return DRV_OK;
}

// Ends the open frame without waiting for its last packet. Parameter sets alone have not opened a
// frame, so they are not handed out and stay collected.
uint32_t FlushFrame(DRV_CONVERT_S *c, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (c == nullptr || ppucOut == nullptr || pulOutLen == nullptr) {
        return DRV_ERR_INVALID;
    }
    const auto [pucCaller, ulCallerCap] = TakeCallerBuf(ppucOut, pulOutLen);
    if (c->ulNewFrame && c->pucOutBuf != nullptr) {
        HandOut(c, true, pucCaller, ulCallerCap, ppucOut, pulOutLen);
    }
    return DRV_OK;
}

/* ---- 2 -> 0: RTP to TS ------------------------------------------------------------------- */

uint32_t RtpToTs(DRV_CONVERT_S *c, const uint8_t *pucIn, uint32_t ulInLen, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (c == nullptr || ppucOut == nullptr || pulOutLen == nullptr) {
        return DRV_ERR_INVALID;
    }
    *ppucOut = nullptr;
    *pulOutLen = 0;
    // No buffer is offered to RtpToFrame, so frames are built with the 8192-byte limit and a
    // larger picture reaches the muxer in several pieces.
    uint8_t *pucFrame = nullptr;
    uint32_t ulFrameLen = 0;
    uint32_t ulRet = RtpToFrame(c, pucIn, ulInLen, &pucFrame, &ulFrameLen);
    // A null frame with DRV_OK means that the packet was taken in but completed nothing, so there
    // is nothing to multiplex.
    if (ulRet != DRV_OK || pucFrame == nullptr) {
        return ulRet;
    }
    return DRV_TsMuxFrame(static_cast<DRV_TS_MUX_S *>(c->pInner), pucFrame, ppucOut, pulOutLen);
}

/* ---- 0 -> 6, 1 -> 6: TS demultiplexing ------------------------------------------------------ */

uint32_t TsToFrame(DRV_CONVERT_S *c, const uint8_t *pucIn, uint32_t ulInLen, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (c == nullptr || pucIn == nullptr) {
        return DRV_ERR_INVALID;
    }
    return DRV_TsDemux(static_cast<DRV_TS_DEMUX_S *>(c->pInner), pucIn, ulInLen, ppucOut, pulOutLen);
}

// Differs from TsToFrame in stepping over the RTP header and its extension first. The RTP sequence
// number is not looked at.
uint32_t TsRtpToFrame(DRV_CONVERT_S *c, const uint8_t *pucIn, uint32_t ulInLen, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    uint32_t ulOff = 0;
    if (c == nullptr || RtpPayloadOffset(pucIn, ulInLen, &ulOff) != DRV_OK) {
        return DRV_ERR_INVALID;
    }
    return DRV_TsDemux(static_cast<DRV_TS_DEMUX_S *>(c->pInner), pucIn + ulOff, ulInLen - ulOff, ppucOut, pulOutLen);
}

uint32_t TsFlush(DRV_CONVERT_S *c, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (c == nullptr) {
        return DRV_ERR_INVALID;
    }
    return DRV_TsDemuxFlush(static_cast<DRV_TS_DEMUX_S *>(c->pInner), ppucOut, pulOutLen);
}

/* ---- 6 -> 0: TS multiplexing ------------------------------------------------------------ */

bool WholeFrame(const uint8_t *pucIn, uint32_t ulInLen)
{
    if (pucIn == nullptr || ulInLen < DRV_FRAME_HEAD_LEN) {
        return false;
    }
    DRV_FRAME_HEAD_S h{};
    DRV_ReadFrameHead(pucIn, &h);
    // Bytes behind the frame are allowed, a frame longer than the input is not. The subtraction
    // can't wrap, as the input was found to hold at least a head.
    return h.usLen <= ulInLen - DRV_FRAME_HEAD_LEN;
}

// The muxer gets no input length and has to go by the frame head, so the head's length is checked
// against the real input here.
uint32_t FrameToTs(DRV_CONVERT_S *c, const uint8_t *pucIn, uint32_t ulInLen, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (c == nullptr || !WholeFrame(pucIn, ulInLen)) {
        return DRV_ERR_PARAM;
    }
    return DRV_TsMuxFrame(static_cast<DRV_TS_MUX_S *>(c->pInner), pucIn, ppucOut, pulOutLen);
}

/* ---- 3 -> 6: PS-over-RTP depacketising --------------------------------------------------- */

/* Moves held-back data into the frame, with every video PES header in it removed. Unless bAll, a
 * tail that may begin a PES header cut by the packet boundary stays held back for the next packet;
 * with bAll (the frame ends) everything moves, except a PES header cut by the end. */
uint32_t CommitHeld(DRV_CONVERT_S *c, bool bAll)
{
    uint8_t *s = c->pucSideBuf;
    uint32_t n = c->ulHeldLen;
    uint32_t ulFrom = 0; /* first byte not yet moved */
    uint32_t ulCut = n;  /* where a start code or PES header cut by the end begins */
    uint32_t i = 0;
    // Searches for video PES headers among the held bytes and copies the runs between them. Other
    // start codes, such as those of the H.264 units, are stepped over as data.
    while (i + 3 <= n) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (i + 4 > n) {
                ulCut = i;
                break;
            }
            if (s[i + 3] == kPesVideo) {
                // Byte 8 gives the length of the optional part, so both the 9 fixed bytes and that
                // part have to be present before the header can be skipped.
                if (i + kPesFixedLen > n || i + kPesFixedLen + s[i + 8] > n) {
                    ulCut = i;
                    break;
                }
                if (!Collect(c, s + ulFrom, i - ulFrom)) {
                    return DRV_ERR_TOO_LARGE;
                }
                // With 10 optional bytes the jump is 19, the size PutPsPesHeader writes.
                i += kPesFixedLen + s[i + 8];
                ulFrom = i;
                continue;
            }
        }
        ++i;
    }
    uint32_t ulMoveTo = ulCut;
    if (bAll) {
        /* a bare start code at the very end is data; a cut PES header is not */
        ulMoveTo = (ulCut < n && ulCut + 4 <= n) ? ulCut : n;
    } else if (ulCut == n) {
        /* a start code may begin in the last two bytes */
        if (n > ulFrom && s[n - 1] == 0) {
            // One trailing zero is held back here and a second one below. If the data ends in 00
            // 00 and the next packet begins with 01 E0, the header is then seen whole.
            ulMoveTo = n - 1;
            if (n - 1 > ulFrom && s[n - 2] == 0) {
                ulMoveTo = n - 2;
            }
        }
    }
    // When this or an earlier Collect fails, the frame may already hold part of the data while
    // ulHeldLen is unchanged, so the callers drop the whole frame.
    if (!Collect(c, s + ulFrom, ulMoveTo - ulFrom)) {
        return DRV_ERR_TOO_LARGE;
    }
    uint32_t ulLeft = bAll ? 0 : n - ulMoveTo;
    // The tail moves to the front of the same buffer, where Hold appends the next packet directly
    // behind it. The ranges may overlap, hence memmove.
    std::memmove(s, s + ulMoveTo, ulLeft);
    c->ulHeldLen = ulLeft;
    return DRV_OK;
}

uint32_t Hold(DRV_CONVERT_S *c, const uint8_t *pucData, uint32_t ulLen)
{
    if (c->ulHeldLen + ulLen > DRV_CONVERT_SIDE_BUF_LEN) {
        return DRV_ERR_TOO_LARGE;
    }
    std::memcpy(c->pucSideBuf + c->ulHeldLen, pucData, ulLen);
    c->ulHeldLen += ulLen;
    return DRV_OK;
}

// The held bytes belong to the dropped frame and would otherwise end up in the next one.
void DropPsFrame(DRV_CONVERT_S *c)
{
    DropFrame(c);
    c->ulHeldLen = 0;
}

// Looks at every offset instead of walking the headers. It is used while resynchronising, where a
// stream map is taken as the sign of a key frame start.
bool FindStreamMap(const uint8_t *p, uint32_t ulLen)
{
    for (uint32_t i = 0; i + 4 <= ulLen; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == kStreamMap) {
            return true;
        }
    }
    return false;
}

uint32_t PsAudio(DRV_CONVERT_S *c, const uint8_t *p, uint32_t ulLen, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (ulLen < kPesFixedLen || ulLen < kPesFixedLen + p[8]) {
        return DRV_ERR_NO_MAP;
    }
    uint32_t ulSkip = kPesFixedLen + p[8];
    // Audio takes the current frame number without advancing it, so the numbering of video frames
    // has no holes.
    return AudioFrame(c, p + ulSkip, ulLen - ulSkip, 0, c->ulFrameCount, 1, ppucOut, pulOutLen);
}

/* Time stamp (/ 2) of a PES header that carries a PTS, else 0. */
uint32_t PesTimeStamp(const uint8_t *p, uint32_t ulLen)
{
    if (ulLen < kPesFixedLen + 5 || !(p[7] & 0x80) || p[8] < 5) {
        return 0;
    }
    const uint8_t *t = p + kPesFixedLen;
    // Joins the 33 bits from groups of 3, 8, 7, 8 and 7, dropping the marker bits between them.
    // The bytes 21 00 05 BF 21 give 90000, returned as 45000. Halving also makes the full 33-bit
    // range fit into 32 bits.
    uint64_t ts = ((uint64_t)((t[0] >> 1) & 0x07) << 30) | ((uint64_t)t[1] << 22) | ((uint64_t)(t[2] >> 1) << 15) |
                  ((uint64_t)t[3] << 7) | (uint64_t)(t[4] >> 1);
    return (uint32_t)(ts / 2);
}

// Takes one RTP packet of a program stream. A pack header that differs from the last one ends the
// open frame and starts the next, and other packets add data to the open frame. New data waits in
// the side buffer for one packet before it moves into the frame.
uint32_t PsToFrame(DRV_CONVERT_S *c, const uint8_t *pucIn, uint32_t ulInLen, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (c == nullptr || ppucOut == nullptr || pulOutLen == nullptr || pucIn == nullptr || ulInLen <= kRtpHeaderLen) {
        return DRV_ERR_INVALID;
    }
    const auto [pucCaller, ulCallerCap] = TakeCallerBuf(ppucOut, pulOutLen);
    const uint8_t *p = pucIn + kRtpHeaderLen;
    uint32_t n = ulInLen - kRtpHeaderLen;

    if (SequenceGap(c, SDK_LoadBE16(pucIn + 2))) {
        c->ulResync = 1;
        DropPsFrame(c);
    }
    if (c->ulResync) {
        if (!FindStreamMap(p, n)) {
            return DRV_ERR_NO_MAP;
        }
        c->ulResync = 0;
        c->ulFrameCount = 0;
        DropPsFrame(c);
        // Otherwise a pack header equal to the remembered one would pass for a repeat, and no
        // frame would be opened after the resync.
        std::memset(c->aucLastPackHeader, 0, sizeof(c->aucLastPackHeader));
    }
    if (StartCodeAt(p, n, 0) && p[3] == kPesAudio) {
        return PsAudio(c, p, n, ppucOut, pulOutLen);
    }

    uint32_t ulPos = 0;
    if (StartCodeAt(p, n, 0) && p[3] == kPackStart) {
        // The first test has to come first: byte 13 may be read once 14 bytes are known to be
        // present.
        if (n < kPackHeaderLen || n < kPackHeaderLen + (p[13] & kPackStuffingMask)) {
            return DRV_ERR_SHORT_HEADERS;
        }
        ulPos = kPackHeaderLen + (p[13] & kPackStuffingMask);
        bool bKey = false;
        uint8_t ucCodec = DRV_CODEC_H264;
        // Walks over the system header and stream map up to the first video PES header. Meeting
        // either of them marks the frame as a key frame, while audio on the way is returned as an
        // audio frame.
        for (;;) {
            if (ulPos + 4 > n) {
                return DRV_ERR_SHORT_HEADERS;
            }
            if (!StartCodeAt(p, n, ulPos)) {
                return DRV_ERR_START_CODE;
            }
            uint8_t ucId = p[ulPos + 3];
            if (ucId == kPesVideo) {
                break;
            }
            if (ucId == kPesAudio) {
                return PsAudio(c, p + ulPos, n - ulPos, ppucOut, pulOutLen);
            }
            if (ucId != kSystemHeader && ucId != kStreamMap) {
                return DRV_ERR_START_CODE;
            }
            if (ulPos + 6 > n) {
                return DRV_ERR_SHORT_HEADERS;
            }
            // The length field counts the bytes behind itself. A system header with length 12 ends
            // 6 + 12 = 18 bytes further on.
            uint32_t ulBoxEnd = ulPos + 6 + SDK_LoadBE16(p + ulPos + 4);
            if (ulBoxEnd > n) {
                return DRV_ERR_SHORT_HEADERS;
            }
            if (ucId == kStreamMap) {
                /* the first entry's stream type: after the info block and the map length */
                uint32_t ulInfoLen = ulPos + 10 <= ulBoxEnd ? SDK_LoadBE16(p + ulPos + 8) : 0;
                // With no info block the first entry's type is byte 12 of the map, where
                // PutStreamMap writes it.
                uint32_t ulEntry = ulPos + 12 + ulInfoLen;
                if (ulEntry >= ulBoxEnd) {
                    return DRV_ERR_SHORT_HEADERS;
                }
                // Stream type 0x1B is H.264, and every other value is treated as MPEG-4.
                ucCodec = p[ulEntry] == 0x1B ? DRV_CODEC_H264 : DRV_CODEC_MPEG4;
            }
            bKey = true;
            ulPos = ulBoxEnd;
        }
        // Packets of one frame may repeat its pack header, so an identical one does not start a
        // frame. The new header is remembered before the old frame is finished, even if finishing
        // it fails.
        if (std::memcmp(p, c->aucLastPackHeader, DRV_CONVERT_PACK_HEADER_LEN) != 0) {
            std::memcpy(c->aucLastPackHeader, p, DRV_CONVERT_PACK_HEADER_LEN);
            if (c->ulNewFrame) {
                // The old frame's last bytes are still in the side buffer and have to be moved
                // before the frame is handed out.
                uint32_t ulRet = CommitHeld(c, true);
                if (ulRet != DRV_OK) {
                    DropPsFrame(c);
                    return ulRet;
                }
                HandOut(c, true, pucCaller, ulCallerCap, ppucOut, pulOutLen);
            }
            c->ulHeldLen = 0;
            /* The new frame's data waits in the side buffer, so the frame just handed out stays
             * intact until the next call. */
            ChooseOutput(c, pucCaller, ulCallerCap);
            OpenFrame(c, bKey ? DRV_KIND_KEY : DRV_KIND_OTHER, ucCodec, PesTimeStamp(p + ulPos, n - ulPos), 1);
            if (ulPos + kPesFixedLen > n || ulPos + kPesFixedLen + p[ulPos + 8] > n) {
                return DRV_ERR_NO_MAP;
            }
            ulPos += kPesFixedLen + p[ulPos + 8];
            return Hold(c, p + ulPos, n - ulPos);
        }
    }
    // ulPos is 0 for a plain data packet, or stands at the video PES header behind a repeated pack
    // header. In both cases a PES header found here is not frame data and is skipped.
    if (StartCodeAt(p, n, ulPos) && p[ulPos + 3] == kPesVideo) {
        if (ulPos + kPesFixedLen > n || ulPos + kPesFixedLen + p[ulPos + 8] > n) {
            return DRV_ERR_NO_MAP;
        }
        ulPos += kPesFixedLen + p[ulPos + 8];
    }
    if (!c->ulNewFrame) {
        return DRV_OK; /* data of a frame whose start was not seen */
    }
    // The earlier packet's data moves first, which makes room in the side buffer and keeps the
    // bytes in order. The new packet is then held behind any cut tail.
    uint32_t ulRet = CommitHeld(c, false);
    if (ulRet == DRV_OK) {
        ulRet = Hold(c, p + ulPos, n - ulPos);
    }
    if (ulRet != DRV_OK) {
        DropPsFrame(c);
        return ulRet;
    }
    if (Room(c) < DRV_CONVERT_PIECE_ROOM && c->ulFrameLen != 0) {
        HandOut(c, false, pucCaller, ulCallerCap, ppucOut, pulOutLen);
    }
    return DRV_OK;
}

uint32_t PsFlush(DRV_CONVERT_S *c, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (c == nullptr || ppucOut == nullptr || pulOutLen == nullptr) {
        return DRV_ERR_INVALID;
    }
    const auto [pucCaller, ulCallerCap] = TakeCallerBuf(ppucOut, pulOutLen);
    if (!c->ulNewFrame || c->pucOutBuf == nullptr) {
        return DRV_OK;
    }
    // A frame that can't be completed is dropped without an error: the caller sees success and no
    // output.
    if (CommitHeld(c, true) != DRV_OK) {
        DropPsFrame(c);
        return DRV_OK;
    }
    HandOut(c, true, pucCaller, ulCallerCap, ppucOut, pulOutLen);
    return DRV_OK;
}

/* ---- 6 -> 3: RTP/PS packetising ------------------------------------------------------------ */

void PutScr(uint8_t *p, uint64_t ullScr)
{
    // Splits the 33-bit clock into 3, 15 and 15 bits with marker bits after each group. A value of
    // 90000 gives the bytes 44 00 16 FC 84 01.
    p[0] = (uint8_t)(0x44 | ((ullScr >> 27) & 0x38) | ((ullScr >> 28) & 0x03));
    p[1] = (uint8_t)(ullScr >> 20);
    p[2] = (uint8_t)(0x04 | ((ullScr >> 12) & 0xF8) | ((ullScr >> 13) & 0x03));
    p[3] = (uint8_t)(ullScr >> 5);
    p[4] = (uint8_t)(0x04 | ((ullScr << 3) & 0xF8)); /* extension 0 */
    p[5] = 0x01;
}

uint32_t PutPackHeader(uint8_t *p, uint64_t ullScr)
{
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = kPackStart;
    PutScr(p + 4, ullScr);
    // The rate takes 22 bits followed by two marker bits. The value 3840 gives 00 3C 03.
    p[10] = (uint8_t)(kMuxRate >> 14);
    p[11] = (uint8_t)(kMuxRate >> 6);
    p[12] = (uint8_t)(((kMuxRate & 0x3F) << 2) | 0x03);
    p[13] = 0; /* no stuffing */
    return kPackHeaderLen;
}

uint32_t PutSystemHeader(uint8_t *p)
{
    const uint8_t h[kSystemHeaderLen] = {
        0x00,
        0x00,
        0x01,
        kSystemHeader,
        0x00,
        0x0C,
        (uint8_t)(0x80 | (kMuxRate >> 15)),
        (uint8_t)(kMuxRate >> 7),
        (uint8_t)(((kMuxRate & 0x7F) << 1) | 1),
        0x04, /* audio bound 1, not fixed, not constrained */
        0xE1, /* audio and video locked, marker, video bound 1 */
        0xFF, /* no packet rate restriction */
        kPesVideo,
        0xE1,
        0x00, /* buffer scale 1, size 256 */
        kPesAudio,
        0xC0,
        0x10, /* buffer scale 0, size 16 */
    };
    std::memcpy(p, h, sizeof(h));
    return kSystemHeaderLen;
}

uint32_t PutStreamMap(uint8_t *p, uint8_t ucVideoStreamType)
{
    const uint8_t h[kStreamMapLen - 4] = {
        0x00,
        0x00,
        0x01,
        kStreamMap,
        0x00,
        (uint8_t)(kStreamMapLen - 6),
        0xE1,
        0xFF, /* current, version 1; marker */
        0x00,
        0x00, /* no program stream info */
        0x00,
        0x08, /* two entries of 4 bytes */
        ucVideoStreamType,
        kPesVideo,
        0x00,
        0x00,
        0x90,
        kPesAudio,
        0x00,
        0x00,
    };
    std::memcpy(p, h, sizeof(h));
    // The checksum covers the 20 bytes before it and is stored high byte first. The map's length
    // field, 24 - 6 = 18, includes these 4 bytes.
    uint32_t ulCrc = DRV_Crc32Mpeg2(p, sizeof(h));
    for (int i = 0; i < 4; ++i) {
        p[sizeof(h) + i] = (uint8_t)(ulCrc >> (24 - 8 * i));
    }
    return kStreamMapLen;
}

uint32_t PutPsPesHeader(uint8_t *p, uint8_t ucStreamId, uint32_t ulDataLen, uint64_t ullTs)
{
    // Callers pass at most 65522 bytes, so the sum fits the 16-bit field.
    uint32_t ulPesLen = ulDataLen + kPesLengthExtra;
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = ucStreamId;
    SDK_StoreBE16(p + 4, (uint16_t)ulPesLen);
    p[6] = 0x84; /* data alignment */
    // Announces both a presentation and a decoding stamp, 5 bytes each, which makes the 10 in the
    // next byte.
    p[7] = 0xC0;
    p[8] = 10;
    auto ts = [&](uint8_t *q, uint8_t ucPrefix) {
        q[0] = (uint8_t)((ucPrefix << 4) | (((ullTs >> 30) & 0x07) << 1) | 1);
        q[1] = (uint8_t)(ullTs >> 22);
        q[2] = (uint8_t)((((ullTs >> 15) & 0x7F) << 1) | 1);
        q[3] = (uint8_t)(ullTs >> 7);
        q[4] = (uint8_t)(((ullTs & 0x7F) << 1) | 1);
    };
    // Prefix 3 marks a presentation stamp that is followed by a decoding stamp, prefix 1 the
    // decoding stamp. Both get the same time.
    ts(p + 9, 0x3);
    ts(p + 14, 0x1);
    return kPesHeaderLen;
}

/* Bytes spread over RTP packets of 1408-byte payloads. */
class RtpPsWriter {
public:
    // No output size is passed or checked while writing. The assertion at the top of the code
    // proves that the largest piece fits the buffer.
    RtpPsWriter(DRV_CONVERT_S *c, uint8_t *pucOut, uint32_t ulTs) : m_c(c), m_pucOut(pucOut), m_ulTs(ulTs) {}
    void Put(const uint8_t *pucData, uint32_t ulLen)
    {
        while (ulLen != 0) {
            // A packet is opened just when a byte needs it, so no empty one is left at the end.
            // Writing 3000 bytes gives payloads of 1408, 1408 and 184, and a following Put
            // continues in the last packet.
            if (m_ulInPacket == DRV_CONVERT_PS_RTP_PAYLOAD || m_ulLen == 0) {
                OpenPacket();
            }
            uint32_t ulTake = std::min(ulLen, DRV_CONVERT_PS_RTP_PAYLOAD - m_ulInPacket);
            std::memcpy(m_pucOut + m_ulLen, pucData, ulTake);
            m_ulLen += ulTake;
            m_ulInPacket += ulTake;
            pucData += ulTake;
            ulLen -= ulTake;
        }
    }
    // To be called after the last Put, since the marker belongs in the packet opened last.
    void Finish(bool bMarker)
    {
        if (bMarker && m_ulLen != 0) {
            m_pucOut[m_ulLastHeader + 1] |= kRtpMarkerBit;
        }
    }
    uint32_t Len() const { return m_ulLen; }

private:
    void OpenPacket()
    {
        uint8_t *h = m_pucOut + m_ulLen;
        // The counter lives in the converter, so numbering runs on from frame to frame. It starts
        // at 1 and wraps after 65535.
        uint16_t usSeq = ++m_c->usOutSeq;
        h[0] = 0x80;
        h[1] = (uint8_t)DRV_CONVERT_PS_PAYLOAD_TYPE;
        SDK_StoreBE16(h + 2, usSeq);
        SDK_StoreBE32(h + 4, m_ulTs);
        SDK_StoreBE32(h + 8, 0);
        m_ulLastHeader = m_ulLen;
        m_ulLen += kRtpHeaderLen;
        m_ulInPacket = 0;
    }

    DRV_CONVERT_S *m_c;
    uint8_t *m_pucOut;
    uint32_t m_ulTs;
    uint32_t m_ulLen = 0;
    uint32_t m_ulInPacket = 0;
    uint32_t m_ulLastHeader = 0;
};

// Writes one frame or piece as a run of RTP packets: the stream headers it needs, then its data in
// one or two PES packets.
uint32_t FrameToPs(DRV_CONVERT_S *c, const uint8_t *pucIn, uint32_t ulInLen, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (c == nullptr || ppucOut == nullptr || pulOutLen == nullptr || !WholeFrame(pucIn, ulInLen)) {
        return DRV_ERR_INVALID;
    }
    *ppucOut = nullptr;
    *pulOutLen = 0;
    DRV_FRAME_HEAD_S h{};
    DRV_ReadFrameHead(pucIn, &h);
    const uint8_t *pucData = pucIn + DRV_FRAME_HEAD_LEN;
    bool bAudio = (h.usFlags & DRV_FLAG_AUDIO) != 0;
    bool bKey = ((h.usFlags & DRV_FLAG_KIND_MASK) >> DRV_FLAG_KIND_SHIFT) == DRV_KIND_KEY;
    uint64_t ullTs = (uint64_t)h.ulDts * 2;

    uint8_t aucHeaders[kPsHeadersMax];
    uint32_t ulHeaders = 0;
    // Later pieces of a frame and audio get no pack header, because a new pack header would make
    // PsToFrame start another frame.
    if (!bAudio && (h.usFlags & DRV_FLAG_FIRST)) {
        ulHeaders += PutPackHeader(aucHeaders, ullTs);
        // The system header and the map are what PsToFrame recognises a key frame by and what it
        // needs to resynchronise.
        if (bKey) {
            uint8_t ucStreamType = 0;
            if (h.ucCodec == DRV_CODEC_H264) {
                ucStreamType = 0x1B;
            } else if (h.ucCodec == DRV_CODEC_MPEG4) {
                ucStreamType = 0x10;
            } else {
                return DRV_ERR_INVALID;
            }
            ulHeaders += PutSystemHeader(aucHeaders + ulHeaders);
            ulHeaders += PutStreamMap(aucHeaders + ulHeaders, ucStreamType);
        }
    }
    /* A PES packet carries at most 65522 bytes so that its length field stays true; a longer
     * piece continues in a second PES packet. */
    uint8_t ucStreamId = bAudio ? kPesAudio : kPesVideo;
    // A full piece of 65535 bytes is split into 65522 and 13.
    uint32_t ulFirst = std::min<uint32_t>(h.usLen, kPesLengthMax - kPesLengthExtra);
    ulHeaders += PutPsPesHeader(aucHeaders + ulHeaders, ucStreamId, ulFirst, ullTs);

    // For this pair pInner is a plain byte buffer. It is written from the start on each call, so
    // the packets of the last call are overwritten.
    auto *pucOut = static_cast<uint8_t *>(c->pInner);
    RtpPsWriter w(c, pucOut, (uint32_t)ullTs);
    w.Put(aucHeaders, ulHeaders);
    w.Put(pucData, ulFirst);
    if (ulFirst < h.usLen) {
        uint8_t aucPes[kPesHeaderLen];
        PutPsPesHeader(aucPes, ucStreamId, h.usLen - ulFirst, ullTs);
        w.Put(aucPes, kPesHeaderLen);
        w.Put(pucData + ulFirst, h.usLen - ulFirst);
    }
    // Just the last piece of a frame sets the marker, so the packets of all its pieces form one
    // run ended by it.
    w.Finish((h.usFlags & DRV_FLAG_LAST) != 0);
    *ppucOut = pucOut;
    *pulOutLen = w.Len();
    return DRV_OK;
}

/* ---- set-up ---------------------------------------------------------------------------------- */

template <typename T>
T *Alloc(size_t ulLen)
{
    return static_cast<T *>(std::calloc(1, ulLen));
}

/* Allocates what the pair needs and installs its routines; false when memory runs out. */
bool SetUpPair(DRV_CONVERT_S *c)
{
    // On failure, whatever was already allocated stays in the converter, and DRV_ConvertPktInit
    // releases it.
    uint32_t s = c->ulSrcFormat;
    uint32_t d = c->ulDstFormat;
    if ((s == DRV_FMT_TS || s == DRV_FMT_TS_RTP) && d == DRV_FMT_FRAME) {
        DRV_TS_DEMUX_S *pstDemux = nullptr;
        if (DRV_TsDemuxCreate(&pstDemux) != DRV_OK) {
            return false;
        }
        c->pInner = pstDemux;
        c->pfnConvert = s == DRV_FMT_TS ? TsToFrame : TsRtpToFrame;
        c->pfnFlush = TsFlush;
        return true;
    }
    if (s == DRV_FMT_RTP && (d == DRV_FMT_FRAME || d == DRV_FMT_TS)) {
        c->pucFrameBuf = Alloc<uint8_t>(DRV_CONVERT_BUILD_LEN);
        c->pucAudioBuf = Alloc<uint8_t>(DRV_CONVERT_AUDIO_BUF_LEN);
        if (c->pucFrameBuf == nullptr || c->pucAudioBuf == nullptr) {
            return false;
        }
        if (d == DRV_FMT_TS) {
            DRV_TS_MUX_S *pstMux = nullptr;
            if (DRV_TsMuxCreate(3, 2, &pstMux) != DRV_OK) {
                return false;
            }
            c->pInner = pstMux;
            // No flush routine is installed here, so pfnFlush stays null, as it does for both
            // pairs that take frames as input.
            c->pfnConvert = RtpToTs;
        } else {
            c->pfnConvert = RtpToFrame;
            c->pfnFlush = FlushFrame;
        }
        return true;
    }
    if (s == DRV_FMT_PS_RTP && d == DRV_FMT_FRAME) {
        c->pucFrameBuf = Alloc<uint8_t>(DRV_CONVERT_BUILD_LEN);
        c->pucSideBuf = Alloc<uint8_t>(DRV_CONVERT_SIDE_BUF_LEN);
        c->pucAudioBuf = Alloc<uint8_t>(DRV_CONVERT_AUDIO_BUF_LEN);
        if (c->pucFrameBuf == nullptr || c->pucSideBuf == nullptr || c->pucAudioBuf == nullptr) {
            return false;
        }
        c->pfnConvert = PsToFrame;
        c->pfnFlush = PsFlush;
        return true;
    }
    if (s == DRV_FMT_FRAME && d == DRV_FMT_TS) {
        DRV_TS_MUX_S *pstMux = nullptr;
        if (DRV_TsMuxCreate(3, 2, &pstMux) != DRV_OK) {
            return false;
        }
        c->pInner = pstMux;
        c->pfnConvert = FrameToTs;
        return true;
    }
    if (s == DRV_FMT_FRAME && d == DRV_FMT_PS_RTP) {
        c->pInner = Alloc<uint8_t>(DRV_CONVERT_PS_OUT_LEN);
        if (c->pInner == nullptr) {
            return false;
        }
        c->pfnConvert = FrameToPs;
        return true;
    }
    return true; /* no conversion for this pair */
}

// The tests have to match the pairs in SetUpPair: a pair whose pInner is of another kind needs its
// own branch here. This also runs after a set-up that failed halfway.
void ReleaseBuffers(DRV_CONVERT_S *c)
{
    /* The inner objects are single allocations of their own kind. */
    if ((c->ulSrcFormat == DRV_FMT_TS || c->ulSrcFormat == DRV_FMT_TS_RTP) && c->ulDstFormat == DRV_FMT_FRAME) {
        DRV_TsDemuxFree(static_cast<DRV_TS_DEMUX_S *>(c->pInner));
    } else if (c->ulDstFormat == DRV_FMT_TS) {
        DRV_TsMuxFree(static_cast<DRV_TS_MUX_S *>(c->pInner));
    } else {
        std::free(c->pInner);
    }
    // Buffers the pair does not use are null, which free accepts.
    std::free(c->pucFrameBuf);
    std::free(c->pucSideBuf);
    std::free(c->pucAudioBuf);
    c->pInner = nullptr;
    c->pucFrameBuf = nullptr;
    c->pucSideBuf = nullptr;
    c->pucAudioBuf = nullptr;
}

} // namespace

// On an error return *ppstConv is left untouched. An unsupported pair, or one whose buffers could
// not be allocated, still gives DRV_OK and a converter whose routine pointers are null.
uint32_t DRV_ConvertPktInit(DRV_CONVERT_S **ppstConv, uint32_t ulSrcFormat, uint32_t ulDstFormat)
{
    if (ppstConv == nullptr || ulSrcFormat > DRV_FMT_MAX || ulDstFormat > DRV_FMT_MAX) {
        return DRV_ERR_INVALID;
    }
    auto *c = static_cast<DRV_CONVERT_S *>(std::calloc(1, sizeof(DRV_CONVERT_S)));
    if (c == nullptr) {
        return DRV_ERR_INVALID;
    }
    c->ulSrcFormat = ulSrcFormat;
    c->ulDstFormat = ulDstFormat;
    c->ulMarkerMode = 1;
    // A new converter starts as if packets had been lost, so its first video output begins at a
    // key frame.
    c->ulResync = 1;
    if (!SetUpPair(c)) {
        /* without its buffers the pair converts nothing */
        ReleaseBuffers(c);
        c->pfnConvert = nullptr;
        c->pfnFlush = nullptr;
    }
    *ppstConv = c;
    return DRV_OK;
}

// Output pointers into the converter's buffers become invalid together with the handle.
uint32_t DRV_ConvertPktFree(DRV_CONVERT_S *pstConv)
{
    if (pstConv == nullptr) {
        return DRV_ERR_INVALID;
    }
    ReleaseBuffers(pstConv);
    std::free(pstConv);
    return DRV_OK;
}
