/*
 * Turns frames, each a 20-byte little-endian header plus data, into 188-byte transport stream
 * packets and back. The multiplexer checks a piece against its stream's state, writes PAT and PMT
 * where due, then a first packet with clock and PES header, then continuation packets; video and
 * private bytes that don't fill a packet wait in a carry for the next piece. The demultiplexer
 * learns the PIDs from PAT and PMT, follows the counters and rebuilds frames. Both sides use the
 * transport priority bit as the end mark of a video frame and a PAT as the sign of a key frame.
 * Video must start with a key frame, and after lost synchronisation or a lost counter it must wait
 * for the next one.
 */
#include "drv_ts.h"
#include "sdk_bytes.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t kSyncByte = 0x47;
constexpr uint8_t kPusiBit = 0x40;
constexpr uint8_t kPriorityBit = 0x20;
constexpr uint16_t kPidMask = 0x1FFF;
constexpr uint32_t kTsHeaderLen = 4;
constexpr uint32_t kTsPesHeaderLen = 19; /* start code, id, length, flags, 10 bytes PTS and DTS */
constexpr uint32_t kTsPesFixedLen = 9;   /* up to and with PES_header_data_length */
constexpr uint32_t kPesTimeStampsLen = 10;
constexpr uint32_t kPcrLen = 6;
constexpr uint8_t kAfRandomAccess = 0x40;
constexpr uint8_t kAfEsPriority = 0x20;
constexpr uint8_t kAfPcr = 0x10;
constexpr uint8_t kAfOpcr = 0x08;
constexpr uint8_t kAfSplice = 0x04;
constexpr uint8_t kAfPrivate = 0x02;
// The random access bit and the ES priority bit are what set a key frame's first packet apart from
// that of another frame; both kinds carry a clock and the private byte.
constexpr uint8_t kAfKeyFirst = kAfRandomAccess | kAfEsPriority | kAfPcr | kAfPrivate; /* 0x72 */
constexpr uint8_t kAfOtherFirst = kAfPcr | kAfPrivate;                                 /* 0x12 */
constexpr uint32_t kVideoFirstAfLen = 9; /* flags, PCR, private length, private byte */
constexpr uint32_t kAudioFirstAfLen = 7; /* flags, PCR */
// These bytes are payload to a PES parser, so they reduce the data room of a private first packet
// from 157 to 154 bytes.
constexpr uint32_t kPrivPreambleLen = 3; /* codec code - 16, 0, 0 after the PES header */
constexpr uint32_t kVideoFirstData =
    DRV_TS_PACKET_LEN - kTsHeaderLen - 1 - kVideoFirstAfLen - kTsPesHeaderLen; /* 155 */
constexpr uint32_t kAudioFirstData =
    DRV_TS_PACKET_LEN - kTsHeaderLen - 1 - kAudioFirstAfLen - kTsPesHeaderLen; /* 157 */
constexpr uint32_t kPrivFirstData = kAudioFirstData - kPrivPreambleLen;        /* 154 */
constexpr uint8_t kStreamIdVideo = 0xE0;
constexpr uint8_t kStreamIdAudio = 0xC0;
constexpr uint8_t kStreamIdPriv = 0xFC;
constexpr uint8_t kPtsPrefixBoth = 0x3; /* '0011' in front of the PTS when a DTS follows */
constexpr uint8_t kDtsPrefix = 0x1;     /* '0001' */
constexpr uint64_t kTs33Mask = (1ull << 33) - 1;
constexpr uint32_t kPcrExtModulo = 300;
constexpr uint32_t kFrameLenMax = 0xFFFF;     /* usLen is 16 bits */
constexpr uint8_t kTimeFromFrameCodecMin = 8; /* key frames with a codec code above 7 carry their times */

static_assert(kVideoFirstData == 155 && kAudioFirstData == 157 && kPrivFirstData == 154, "TS layout");
static_assert(DRV_TS_FRAME_BUF_LEN == 8212, "TS frame buffer");
/* The largest piece (65535 bytes, a carry of 181 and PAT and PMT) fits the video output area. */
static_assert(3 + (kFrameLenMax + DRV_TS_BODY_LEN - 1 + DRV_TS_BODY_LEN - 1) / DRV_TS_BODY_LEN <=
                  DRV_TS_VIDEO_OUT_PACKETS,
              "video output area");

// One selectable stream layout. Video and audio types index the same table separately, so video of
// one row may be combined with audio of another; the PMT PID then comes from the video row.
struct TypeRow {
    uint16_t usVideoPid;
    uint8_t ucVideoStreamType;
    uint16_t usAudioPid;
    uint8_t ucAudioStreamType;
    uint16_t usPmtPid;
};

// Row 0 stands for "stream not present", which is why a type of 0 is tested before its PIDs are
// used. A stream type added here also needs an entry in the code lists below, or ParsePmt will not
// recognise the stream.
constexpr TypeRow kTypeTable[DRV_TS_MAX_TYPE + 1] = {
    {0, 0, 0, 0, 0},
    {0x045, 0x02, 0x044, 0x81, 0x042},
    {0x100, 0x10, 0x101, 0x80, 0x0FF},
    {0x065, 0x1B, 0x064, 0x82, 0x062},
    {0x085, 0x90, 0x084, 0x03, 0x082},
};

// Maps a PMT stream type back to the codec code of the frame header on the demultiplexing side.
struct StreamCode {
    uint8_t ucStreamType;
    uint8_t ucCodec;
};
constexpr StreamCode kVideoCodes[] = {{0x02, 4}, {0x10, 5}, {0x1B, 14}, {0x90, 7}};
constexpr StreamCode kAudioCodes[] = {{0x81, 0}, {0x80, 1}, {0x82, 2}, {0x03, 3}};

inline uint16_t PidOf(const uint8_t *p)
{
    return (uint16_t)(SDK_LoadBE16(p + 1) & kPidMask);
}

// Writes the 4 header bytes and then advances the stream's 4-bit counter, 15 being followed by 0.
// Call it once per packet with payload and only for packets that will be sent, since each call
// uses up a counter value that receivers check.
void PutTsHeader(uint8_t *p, uint16_t usPid, bool bPusi, bool bPriority, bool bAdaptation, uint8_t *pucCc)
{
    p[0] = kSyncByte;
    p[1] = (uint8_t)((bPusi ? kPusiBit : 0) | (bPriority ? kPriorityBit : 0) | ((usPid >> 8) & 0x1F));
    p[2] = (uint8_t)usPid;
    // 0x30 announces an adaptation field followed by payload, 0x10 payload alone.
    p[3] = (uint8_t)((bAdaptation ? 0x30 : 0x10) | (*pucCc & 0x0F));
    *pucCc = (uint8_t)((*pucCc + 1) & 0x0F);
}

// Packs a 33-bit base in 90 kHz units, six reserved one bits and a 9-bit extension in 27 MHz units
// into 6 bytes. A base of 90000 with extension 0 becomes 00 00 AF C8 7E 00.
void PutPcr(uint8_t *p, uint64_t ullBase, uint32_t ulExt)
{
    p[0] = (uint8_t)(ullBase >> 25);
    p[1] = (uint8_t)(ullBase >> 17);
    p[2] = (uint8_t)(ullBase >> 9);
    p[3] = (uint8_t)(ullBase >> 1);
    p[4] = (uint8_t)(((ullBase & 1) << 7) | 0x7E | ((ulExt >> 8) & 1));
    p[5] = (uint8_t)ulExt;
}

// Splits the 33 bits into groups of 3, 15 and 15, each followed by a marker bit of 1. With prefix
// 3 the value 90000 becomes 31 00 05 BF 21.
void PutTimeStamp(uint8_t *p, uint8_t ucPrefix, uint64_t ullTs)
{
    p[0] = (uint8_t)((ucPrefix << 4) | (((ullTs >> 30) & 0x07) << 1) | 1);
    p[1] = (uint8_t)(ullTs >> 22);
    p[2] = (uint8_t)((((ullTs >> 15) & 0x7F) << 1) | 1);
    p[3] = (uint8_t)(ullTs >> 7);
    p[4] = (uint8_t)(((ullTs & 0x7F) << 1) | 1);
}

// Reverses PutTimeStamp and drops prefix and marker bits without checking them: 31 00 05 BF 21
// gives 2 * 32768 + 191 * 128 + 16 = 90000.
uint64_t ReadTimeStamp(const uint8_t *p)
{
    return ((uint64_t)((p[0] >> 1) & 0x07) << 30) | ((uint64_t)p[1] << 22) | ((uint64_t)(p[2] >> 1) << 15) |
           ((uint64_t)p[3] << 7) | (uint64_t)(p[4] >> 1);
}

/* The 19-byte PES header with PES length 0, both time stamps and no other field. */
void PutPesHeader(uint8_t *p, uint8_t ucStreamId, uint64_t ullPts, uint64_t ullDts)
{
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = ucStreamId;
    // Length 0 leaves the PES unbounded, which is needed because the first piece goes out before
    // the size of the whole frame is known.
    p[4] = 0;
    p[5] = 0;
    p[6] = 0x80;
    p[7] = 0xC0;
    p[8] = (uint8_t)kPesTimeStampsLen;
    PutTimeStamp(p + 9, kPtsPrefixBoth, ullPts & kTs33Mask);
    PutTimeStamp(p + 14, kDtsPrefix, ullDts & kTs33Mask);
}

/* A PSI section in one packet: pointer_field 0, then the section, padded with 0xFF. */
void PutPsiPacket(uint8_t *p, uint16_t usPid, const uint8_t *pucSection, uint32_t ulLen, uint8_t *pucCc)
{
    // The fill comes first because header, pointer and section overwrite its start. The section
    // may take at most 183 bytes, what is left after 4 header bytes and the pointer.
    std::memset(p, 0xFF, DRV_TS_PACKET_LEN);
    PutTsHeader(p, usPid, true, false, false, pucCc);
    p[4] = 0;
    std::memcpy(p + 5, pucSection, ulLen);
}

// Appends the checksum over the bytes so far, high byte first, and moves the length on by 4.
// Everything in the section, its length field included, must be final before this call.
void AppendCrc(uint8_t *pucSection, uint32_t *pulLen)
{
    uint32_t ulCrc = DRV_Crc32Mpeg2(pucSection, *pulLen);
    for (int i = 3; i >= 0; --i) {
        pucSection[(*pulLen)++] = (uint8_t)(ulCrc >> (8 * i));
    }
}

void BuildPat(DRV_TS_MUX_S *m)
{
    uint8_t *s = m->aucPatSection;
    uint32_t n = 0;
    // Twelve bytes announce program 1 and its PMT PID. The length 0x0D counts what follows the
    // length field: 9 more bytes here and 4 of checksum.
    const uint8_t head[] = {0x00,
                            0xB0,
                            0x0D,
                            0x00,
                            0x01,
                            0xC1,
                            0x00,
                            0x00,
                            0x00,
                            0x01,
                            (uint8_t)(0xE0 | (m->usPmtPid >> 8)),
                            (uint8_t)m->usPmtPid};
    std::memcpy(s, head, sizeof(head));
    n = sizeof(head);
    AppendCrc(s, &n);
    m->ulPatSectionLen = n;
}

// Builds the section once into the multiplexer, to be copied into every PMT packet sent. It must
// run again whenever a PID or stream type changes.
void BuildPmt(DRV_TS_MUX_S *m)
{
    uint8_t *s = m->aucPmtSection;
    uint32_t n = 0;
    s[n++] = 0x02;
    n += 2; /* section_length, below */
    s[n++] = 0x00;
    s[n++] = 0x01; /* program 1 */
    s[n++] = 0xC1; /* version 0, current */
    s[n++] = 0x00;
    s[n++] = 0x00;
    s[n++] = (uint8_t)(0xE0 | (m->usPcrPid >> 8));
    s[n++] = (uint8_t)m->usPcrPid;
    s[n++] = 0xF0;
    s[n++] = 0x00; /* no program descriptors */
    auto entry = [&](uint8_t ucType, uint16_t usPid) {
        s[n++] = ucType;
        s[n++] = (uint8_t)(0xE0 | (usPid >> 8));
        s[n++] = (uint8_t)usPid;
        s[n++] = 0xF0;
        s[n++] = 0x00;
    };
    if (m->ulVideoType != 0) {
        entry(m->ucVideoStreamType, m->usVideoPid);
    }
    if (m->ulAudioType != 0) {
        entry(m->ucAudioStreamType, m->usAudioPid);
    }
    // The private stream is announced along with video because MuxPiece accepts private data only
    // on a multiplexer that has a video type.
    if (m->ulVideoType != 0) {
        entry((uint8_t)DRV_TS_PRIV_STREAM_TYPE, (uint16_t)DRV_TS_PRIV_PID);
    }
    // The length leaves out the 3 bytes up to and with itself and adds the checksum still to come.
    // With video, audio and private entries n is 12 + 3 * 5 = 27, so the field is 28 and the
    // finished section has 31 bytes.
    uint32_t ulSectionLen = n - 3 + 4;
    s[1] = (uint8_t)(0xB0 | (ulSectionLen >> 8));
    s[2] = (uint8_t)ulSectionLen;
    AppendCrc(s, &n);
    m->ulPmtSectionLen = n;
}

/* PCR base and extension of a frame: its DTS, or the wall clock. */
void TimeSource(const DRV_TS_MUX_S *m, const DRV_FRAME_HEAD_S &h, uint64_t *pullBase, uint32_t *pulExt)
{
    // Header times run at half the 90 kHz rate, so doubling a 32-bit value fills the 33 bits
    // exactly. The demultiplexer halves them again.
    if (m->ulTimeFromFrame) {
        *pullBase = ((uint64_t)h.ulDts * 2) & kTs33Mask;
        *pulExt = 0;
        return;
    }
    // Base and extension split the same 27 MHz count at 300: 20 microseconds are 540 ticks, which
    // gives base 1 and extension 240.
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *pullBase = ((uint64_t)tv.tv_sec * 90000 + (uint64_t)tv.tv_usec * 9 / 100) & kTs33Mask;
    *pulExt = (uint32_t)(((uint64_t)tv.tv_usec * 27) % kPcrExtModulo);
}

/* Writes packets of one stream into an output area. */
class PacketSink {
public:
    PacketSink(uint8_t *pucOut, uint32_t ulMaxPackets) : m_pucOut(pucOut), m_ulMax(ulMaxPackets) {}
    // Hands out the next 188-byte slot, or null once the area is full. A slot counts as output as
    // soon as it is handed out, so the caller has to fill it completely.
    uint8_t *Next()
    {
        if (m_ulCount >= m_ulMax) {
            return nullptr;
        }
        uint8_t *p = m_pucOut + (size_t)m_ulCount * DRV_TS_PACKET_LEN;
        ++m_ulCount;
        return p;
    }
    uint32_t Bytes() const { return m_ulCount * DRV_TS_PACKET_LEN; }
    uint32_t Count() const { return m_ulCount; }

private:
    uint8_t *m_pucOut;
    uint32_t m_ulMax;
    uint32_t m_ulCount = 0;
};

/* One stream's packets: its PID, its counter, the adaptation flags of continuation packets. */
struct StreamOut {
    uint16_t usPid;
    // Points into the multiplexer's counter array, so the count carries on across pieces and
    // calls.
    uint8_t *pucCc;
    uint8_t ucBodyFlags; /* adaptation flags of continuation packets */
};

/* A continuation packet: adaptation field of length 1 (+ stuffing) and up to 182 bytes. */
void PutBodyPacket(uint8_t *p, const StreamOut &s, const uint8_t *pucData, uint32_t ulLen, bool bLast)
{
    PutTsHeader(p, s.usPid, false, bLast, true, s.pucCc);
    // Stuffing goes into the adaptation field, in front of the data, so that the payload always
    // reaches the end of the packet. For 100 bytes there are 82 of stuffing, the field length is
    // 83 and the data starts at offset 88. More than 182 bytes would make the subtraction wrap.
    uint32_t ulStuffing = DRV_TS_BODY_LEN - ulLen;
    p[4] = (uint8_t)(1 + ulStuffing);
    p[5] = s.ucBodyFlags;
    std::memset(p + 6, 0xFF, ulStuffing);
    std::memcpy(p + 6 + ulStuffing, pucData, ulLen);
}

/* The end of a frame without data left: an adaptation-only packet that carries the end mark. */
void PutEndOnlyPacket(uint8_t *p, const StreamOut &s)
{
    // Reached when a last piece is empty and the carry is too, for example after a first piece of
    // exactly 155 video bytes without the last flag.
    std::memset(p, 0xFF, DRV_TS_PACKET_LEN);
    p[0] = kSyncByte;
    p[1] = (uint8_t)(kPriorityBit | ((s.usPid >> 8) & 0x1F));
    p[2] = (uint8_t)s.usPid;
    p[3] = (uint8_t)(0x20 | (*s.pucCc & 0x0F)); /* adaptation field only: the counter stays */
    p[4] = (uint8_t)(DRV_TS_PACKET_LEN - 5);
    p[5] = s.ucBodyFlags;
}

/* The first packet of a PES: adaptation field (flags, PCR, optional private byte, stuffing), the
 * PES header, an optional preamble, then up to ulRoom bytes of data. */
struct FirstPacket {
    uint8_t ucAfFlags;
    bool bPrivByte;
    uint8_t ucPrivByte;
    uint8_t ucStreamId;
    const uint8_t *pucPreamble;
    uint32_t ulPreambleLen;
    // Must equal what the packet has left after the fixed parts, since the stuffing is computed
    // from it. A changed flag set or preamble needs a matching room.
    uint32_t ulRoom;
};

void PutFirstPacket(uint8_t *p, const StreamOut &s, const FirstPacket &f, uint64_t ullPcr, uint32_t ulPcrExt,
                    uint64_t ullPts, uint64_t ullDts, const uint8_t *pucData, uint32_t ulLen, bool bLast)
{
    PutTsHeader(p, s.usPid, true, bLast, true, s.pucCc);
    uint32_t ulAfLen = 1 + kPcrLen + (f.bPrivByte ? 2 : 0);
    // Short data is made up for in the adaptation field. A video frame of 100 bytes gets 55 bytes
    // of stuffing and a field length of 64; the PES header then starts at offset 69 and the data
    // at 88, ending at 188.
    uint32_t ulStuffing = f.ulRoom - ulLen;
    p[4] = (uint8_t)(ulAfLen + ulStuffing);
    p[5] = f.ucAfFlags;
    PutPcr(p + 6, ullPcr, ulPcrExt);
    uint32_t ulPos = 6 + kPcrLen;
    if (f.bPrivByte) {
        // Length of the private data, always one byte, followed by the byte itself.
        // ParsePrivateByte looks for the pair right behind the clock.
        p[ulPos++] = 1;
        p[ulPos++] = f.ucPrivByte;
    }
    std::memset(p + ulPos, 0xFF, ulStuffing);
    ulPos += ulStuffing;
    PutPesHeader(p + ulPos, f.ucStreamId, ullPts, ullDts);
    ulPos += kTsPesHeaderLen;
    if (f.ulPreambleLen != 0) {
        std::memcpy(p + ulPos, f.pucPreamble, f.ulPreambleLen);
        ulPos += f.ulPreambleLen;
    }
    std::memcpy(p + ulPos, pucData, ulLen);
}

/* Spreads bytes over continuation packets. A frame's last bytes go into a stuffed packet with the
 * end mark; otherwise fewer than 182 bytes stay in the carry. false when the area is full. */
bool PutBody(PacketSink &sink, const StreamOut &s, const uint8_t *pucData, uint32_t ulLen, bool bLast,
             DRV_TS_CARRY_S *pstCarry)
{
    // A last run of exactly 182 bytes is left for the code below, because only that packet gets
    // the end mark. With 364 last bytes the loop writes one packet and the second, full but
    // marked, follows it.
    while (ulLen >= DRV_TS_BODY_LEN && !(bLast && ulLen == DRV_TS_BODY_LEN)) {
        uint8_t *p = sink.Next();
        if (p == nullptr) {
            return false;
        }
        PutBodyPacket(p, s, pucData, DRV_TS_BODY_LEN, false);
        pucData += DRV_TS_BODY_LEN;
        ulLen -= DRV_TS_BODY_LEN;
    }
    if (bLast) {
        uint8_t *p = sink.Next();
        if (p == nullptr) {
            return false;
        }
        if (ulLen == 0) {
            PutEndOnlyPacket(p, s);
        } else {
            PutBodyPacket(p, s, pucData, ulLen, true);
        }
        return true;
    }
    if (pstCarry != nullptr) {
        // The loop has left fewer than 182 bytes here, so they fit the carry, and the joining code
        // in MuxPiece can count on room for at least one more.
        std::memcpy(pstCarry->aucData, pucData, ulLen);
        pstCarry->ulLen = ulLen;
        return true;
    }
    return ulLen == 0;
}

// Gives up the open video and private frames and demands a new key frame: until its first piece
// arrives, every video and private piece is refused. Audio is not affected.
uint32_t LoseSync(DRV_TS_MUX_S *m)
{
    m->ulKeySeen = 0;
    m->stVideo = DRV_TS_CARRY_S{};
    m->stPriv = DRV_TS_CARRY_S{};
    return DRV_ERR_TS_SYNC;
}

// Packs two header fields into the byte sent with each video frame, A in the low three bits and B
// above them. A = 1 and B = 2 give 0x11, which ParsePrivateByte splits again.
uint8_t PrivByte(uint16_t usFlags)
{
    uint32_t a = (usFlags & DRV_FLAG_PRIV_A_MASK) >> DRV_FLAG_PRIV_A_SHIFT;
    uint32_t b = (usFlags & DRV_FLAG_PRIV_B_MASK) >> DRV_FLAG_PRIV_B_SHIFT;
    return (uint8_t)((b << 3) | a);
}

// Sends one whole audio frame per call, without carry or sequence check. PAT and PMT are added
// only when there is no video, whose key frames bring them otherwise; the frame counter starts at
// 0, so the very first audio frame has them.
uint32_t MuxAudio(DRV_TS_MUX_S *m, const DRV_FRAME_HEAD_S &h, const uint8_t *pucData, uint8_t **ppucOut,
                  uint32_t *pulOutLen)
{
    uint32_t ulPsi = (m->ulVideoType == 0 && m->ulAudioFrames % DRV_TS_AUDIO_PSI_EVERY == 0) ? 2 : 0;
    /* Audio frames are whole: refuse one whose packets would not fit the area. */
    uint32_t ulPackets = 1;
    // Rounds up the packets behind the first: 500 bytes leave 343, which need 2 more, so 3 in all.
    if (h.usLen > kAudioFirstData) {
        ulPackets += (h.usLen - kAudioFirstData + DRV_TS_BODY_LEN - 1) / DRV_TS_BODY_LEN;
    }
    // Checked before anything is written, so a refused frame uses up no counter values and the
    // calls to the sink below cannot return null.
    if (ulPsi + ulPackets > DRV_TS_AUDIO_OUT_PACKETS) {
        return DRV_ERR_PARAM;
    }
    PacketSink sink(m->aucAudioOut, DRV_TS_AUDIO_OUT_PACKETS);
    if (ulPsi != 0) {
        PutPsiPacket(sink.Next(), 0, m->aucPatSection, m->ulPatSectionLen, &m->aucCc[DRV_TS_CC_PAT]);
        PutPsiPacket(sink.Next(), m->usPmtPid, m->aucPmtSection, m->ulPmtSectionLen, &m->aucCc[DRV_TS_CC_PMT]);
    }
    uint64_t ullPcr = 0;
    uint32_t ulExt = 0;
    TimeSource(m, h, &ullPcr, &ulExt);
    StreamOut s{m->usAudioPid, &m->aucCc[DRV_TS_CC_AUDIO], 0};
    FirstPacket f{kAfEsPriority | kAfPcr, false, 0, kStreamIdAudio, nullptr, 0, kAudioFirstData};
    uint32_t ulFirst = std::min<uint32_t>(h.usLen, kAudioFirstData);
    bool bOnePacket = h.usLen <= kAudioFirstData;
    PutFirstPacket(sink.Next(), s, f, ullPcr, ulExt, (uint64_t)h.ulPts * 2, (uint64_t)h.ulDts * 2, pucData, ulFirst,
                   bOnePacket);
    if (!bOnePacket) {
        PutBody(sink, s, pucData + ulFirst, h.usLen - ulFirst, true, nullptr);
    }
    m->ulAudioFrames++;
    *ppucOut = m->aucAudioOut;
    *pulOutLen = sink.Bytes();
    return DRV_OK;
}

/* Checks a piece against the frame in progress of its stream, and updates the synchronisation. */
uint32_t CheckVideoPiece(DRV_TS_MUX_S *m, const DRV_FRAME_HEAD_S &h, uint8_t ucKind)
{
    DRV_TS_CARRY_S &c = m->stVideo;
    // A key frame may start at any time and resets the state, dropping whatever an unfinished
    // frame left in the carry. Another frame must have the key frame's codec and the next sequence
    // number, because it would depend on a frame that was missed.
    if (h.usFlags & DRV_FLAG_FIRST) {
        if (ucKind == DRV_KIND_KEY) {
            m->ulKeySeen = 1;
            m->ucKeyCodec = h.ucCodec;
            // Decided by the key frame and kept until the next one; it also selects the clock
            // source for audio and private packets.
            m->ulTimeFromFrame = h.ucCodec >= kTimeFromFrameCodecMin ? 1 : 0;
        } else if (!m->ulKeySeen || h.ucCodec != m->ucKeyCodec || h.ulSeq != m->ulNextSeq) {
            return LoseSync(m);
        }
        m->ulNextSeq = h.ulSeq + 1;
        c = DRV_TS_CARRY_S{};
        c.ulInFrame = 1;
        c.ucCodec = h.ucCodec;
        c.ucKind = ucKind;
        c.ulSeq = h.ulSeq;
        // Pieces are counted from the number the first one carries, which need not be 0.
        c.usNextPiece = (uint16_t)(h.usPiece + 1);
        c.ucPrivByte = PrivByte(h.usFlags);
        return DRV_OK;
    }
    if (!m->ulKeySeen || !c.ulInFrame || h.usPiece != c.usNextPiece || h.ucCodec != c.ucCodec || ucKind != c.ucKind ||
        h.ulSeq != c.ulSeq) {
        return LoseSync(m);
    }
    c.usNextPiece++;
    return DRV_OK;
}

uint32_t CheckPrivPiece(DRV_TS_MUX_S *m, const DRV_FRAME_HEAD_S &h, uint8_t ucKind)
{
    DRV_TS_CARRY_S &c = m->stPriv;
    // Private data relies on the video's synchronisation but has no sequence rule between its
    // frames. A fault in it goes through LoseSync and therefore stops the video as well.
    if (!m->ulKeySeen) {
        return LoseSync(m);
    }
    if (h.usFlags & DRV_FLAG_FIRST) {
        c = DRV_TS_CARRY_S{};
        c.ulInFrame = 1;
        c.ucCodec = h.ucCodec;
        c.ucKind = ucKind;
        c.ulSeq = h.ulSeq;
        c.usNextPiece = (uint16_t)(h.usPiece + 1);
        return DRV_OK;
    }
    if (!c.ulInFrame || h.usPiece != c.usNextPiece || h.ucCodec != c.ucCodec || ucKind != c.ucKind ||
        h.ulSeq != c.ulSeq) {
        return LoseSync(m);
    }
    c.usNextPiece++;
    return DRV_OK;
}

/* Video and private data pieces: the first piece opens the PES, later ones continue it. */
uint32_t MuxPiece(DRV_TS_MUX_S *m, const DRV_FRAME_HEAD_S &h, const uint8_t *pucData, bool bPriv, uint8_t **ppucOut,
                  uint32_t *pulOutLen)
{
    uint8_t ucKind = (uint8_t)((h.usFlags & DRV_FLAG_KIND_MASK) >> DRV_FLAG_KIND_SHIFT);
    uint32_t ulRet = bPriv ? CheckPrivPiece(m, h, ucKind) : CheckVideoPiece(m, h, ucKind);
    if (ulRet != DRV_OK) {
        return ulRet;
    }
    // Taken after the check, which has already reset the carry if this is a first piece.
    DRV_TS_CARRY_S &c = bPriv ? m->stPriv : m->stVideo;
    bool bFirst = (h.usFlags & DRV_FLAG_FIRST) != 0;
    bool bLast = (h.usFlags & DRV_FLAG_LAST) != 0;
    bool bKey = ucKind == DRV_KIND_KEY;
    uint8_t *pucArea = bPriv ? m->aucPrivOut : m->aucVideoOut;
    uint32_t ulArea = bPriv ? DRV_TS_PRIV_OUT_PACKETS : DRV_TS_VIDEO_OUT_PACKETS;
    PacketSink sink(pucArea, ulArea);
    StreamOut s{bPriv ? (uint16_t)DRV_TS_PRIV_PID : m->usVideoPid,
                bPriv ? &m->aucCc[DRV_TS_CC_PRIV] : &m->aucCc[DRV_TS_CC_VIDEO],
                (uint8_t)(!bPriv && bKey ? kAfEsPriority : 0)};
    const uint8_t *pucRest = pucData;
    uint32_t ulRest = h.usLen;

    if (bFirst) {
        // The tables go ahead of key frames so that a receiver can start there; the demultiplexer
        // also takes the PAT as the mark of a key frame.
        if (!bPriv && bKey) {
            PutPsiPacket(sink.Next(), 0, m->aucPatSection, m->ulPatSectionLen, &m->aucCc[DRV_TS_CC_PAT]);
            PutPsiPacket(sink.Next(), m->usPmtPid, m->aucPmtSection, m->ulPmtSectionLen, &m->aucCc[DRV_TS_CC_PMT]);
        }
        uint64_t ullPcr = 0;
        uint32_t ulExt = 0;
        TimeSource(m, h, &ullPcr, &ulExt);
        // Without times from the frame, PTS and DTS both equal the clock value of this packet, so
        // header times are ignored for such video.
        uint64_t ullPts = m->ulTimeFromFrame ? (uint64_t)h.ulPts * 2 : ullPcr;
        uint64_t ullDts = m->ulTimeFromFrame ? (uint64_t)h.ulDts * 2 : ullPcr;
        // Only the private branch uses the preamble. For video codes the subtraction wraps,
        // without effect.
        uint8_t aucPreamble[kPrivPreambleLen] = {(uint8_t)(h.ucCodec - DRV_CODEC_PRIVATE_MIN), 0, 0};
        FirstPacket f =
            bPriv ? FirstPacket{kAfPcr, false, 0, kStreamIdPriv, aucPreamble, kPrivPreambleLen, kPrivFirstData}
                  : FirstPacket{bKey ? kAfKeyFirst : kAfOtherFirst,
                                true,
                                c.ucPrivByte,
                                kStreamIdVideo,
                                nullptr,
                                0,
                                kVideoFirstData};
        uint32_t ulFirst = std::min(ulRest, f.ulRoom);
        /* A first piece that fits the first packet ends the frame there. */
        bool bEndsHere = ulRest < f.ulRoom || (bLast && ulRest == f.ulRoom);
        PutFirstPacket(sink.Next(), s, f, ullPcr, ulExt, ullPts, ullDts, pucRest, ulFirst, bEndsHere);
        pucRest += ulFirst;
        ulRest -= ulFirst;
        // A first piece shorter than the room closes the frame even without the last flag, so a
        // later piece of that frame loses synchronisation. A piece of exactly the room goes on
        // unless it is flagged last.
        if (bEndsHere) {
            c.ulInFrame = 0;
            *ppucOut = pucArea;
            *pulOutLen = sink.Bytes();
            return DRV_OK;
        }
    }
    /* The carry opens this piece's packets. */
    uint8_t aucJoined[DRV_TS_BODY_LEN];
    // Fills the waiting bytes up to one packet before the rest is spread. A carry of 100 and a
    // piece of 300 take 82 to complete a packet; of the other 218, 182 make a second packet and 36
    // become the new carry.
    if (!bFirst && c.ulLen != 0) {
        uint32_t ulTake = std::min(ulRest, DRV_TS_BODY_LEN - c.ulLen);
        std::memcpy(aucJoined, c.aucData, c.ulLen);
        std::memcpy(aucJoined + c.ulLen, pucRest, ulTake);
        uint32_t ulJoined = c.ulLen + ulTake;
        pucRest += ulTake;
        ulRest -= ulTake;
        c.ulLen = 0;
        // When the piece is used up by the join and is the last, this packet must bear the end
        // mark, even if it is full.
        bool bJoinedLast = bLast && ulRest == 0;
        if (ulJoined == DRV_TS_BODY_LEN || bJoinedLast) {
            uint8_t *p = sink.Next();
            if (p == nullptr) {
                return DRV_ERR_PARAM;
            }
            PutBodyPacket(p, s, aucJoined, ulJoined, bJoinedLast);
            if (bJoinedLast) {
                c.ulInFrame = 0;
                *ppucOut = pucArea;
                *pulOutLen = sink.Bytes();
                return DRV_OK;
            }
        } else {
            /* Still fewer than 182 bytes: they wait for the next piece. */
            std::memcpy(c.aucData, aucJoined, ulJoined);
            // An output length of 0 with DRV_OK is normal here: a carry of 100 and a piece of 50
            // only give a carry of 150.
            c.ulLen = ulJoined;
            *ppucOut = pucArea;
            *pulOutLen = sink.Bytes();
            return DRV_OK;
        }
    }
    if (!PutBody(sink, s, pucRest, ulRest, bLast, &c)) {
        LoseSync(m);
        return DRV_ERR_PARAM;
    }
    if (bLast) {
        c.ulInFrame = 0;
        c.ulLen = 0;
    }
    *ppucOut = pucArea;
    *pulOutLen = sink.Bytes();
    return DRV_OK;
}

} // namespace

// Reads byte by byte, so the source needs no alignment and the host's byte order does not matter.
// The offsets must stay the same as in DRV_WriteFrameHead.
void DRV_ReadFrameHead(const uint8_t *p, DRV_FRAME_HEAD_S *h)
{
    auto rd16 = [](const uint8_t *q) { return (uint16_t)(q[0] | (q[1] << 8)); };
    auto rd32 = [](const uint8_t *q) {
        return (uint32_t)q[0] | ((uint32_t)q[1] << 8) | ((uint32_t)q[2] << 16) | ((uint32_t)q[3] << 24);
    };
    h->ulDts = rd32(p);
    h->ulPts = rd32(p + 4);
    h->usFlags = rd16(p + 8);
    h->usPiece = rd16(p + 10);
    h->ucReserved = p[12];
    h->ucCodec = p[13];
    h->usLen = rd16(p + 14);
    h->ulSeq = rd32(p + 16);
}

void DRV_WriteFrameHead(const DRV_FRAME_HEAD_S *h, uint8_t *p)
{
    auto wr16 = [](uint8_t *q, uint16_t v) {
        q[0] = (uint8_t)v;
        q[1] = (uint8_t)(v >> 8);
    };
    auto wr32 = [](uint8_t *q, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            q[i] = (uint8_t)(v >> (8 * i));
    };
    wr32(p, h->ulDts);
    wr32(p + 4, h->ulPts);
    wr16(p + 8, h->usFlags);
    wr16(p + 10, h->usPiece);
    p[12] = h->ucReserved;
    p[13] = h->ucCodec;
    wr16(p + 14, h->usLen);
    wr32(p + 16, h->ulSeq);
}

// Bitwise CRC with the high bit first, starting from all ones, without reflection or final
// inversion, as PSI sections require. For length 0 it returns the start value.
uint32_t DRV_Crc32Mpeg2(const uint8_t *pucData, uint32_t ulLen)
{
    uint32_t ulCrc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < ulLen; ++i) {
        ulCrc ^= (uint32_t)pucData[i] << 24;
        for (int b = 0; b < 8; ++b) {
            ulCrc = (ulCrc & 0x80000000u) ? (ulCrc << 1) ^ 0x04C11DB7u : ulCrc << 1;
        }
    }
    return ulCrc;
}

/* ---------------------------------------------------------------------------------------------
 * Multiplexer
 * ------------------------------------------------------------------------------------------- */

uint32_t DRV_TsMuxCreate(uint32_t ulVideoType, uint32_t ulAudioType, DRV_TS_MUX_S **ppstMux)
{
    if (ppstMux == nullptr || ulVideoType > DRV_TS_MAX_TYPE || ulAudioType > DRV_TS_MAX_TYPE ||
        (ulVideoType == 0 && ulAudioType == 0)) {
        return DRV_ERR_PARAM;
    }
    // Zeroed memory is the start state: all counters at 0, no key frame seen, both carries empty.
    auto *m = static_cast<DRV_TS_MUX_S *>(std::calloc(1, sizeof(DRV_TS_MUX_S)));
    if (m == nullptr) {
        return DRV_ERR_TOO_LARGE;
    }
    m->ulVideoType = ulVideoType;
    m->ulAudioType = ulAudioType;
    m->usVideoPid = kTypeTable[ulVideoType].usVideoPid;
    m->ucVideoStreamType = kTypeTable[ulVideoType].ucVideoStreamType;
    m->usAudioPid = kTypeTable[ulAudioType].usAudioPid;
    m->ucAudioStreamType = kTypeTable[ulAudioType].ucAudioStreamType;
    // Video decides both the PMT PID and the clock PID when there is any; audio does so only on
    // its own.
    m->usPmtPid = ulVideoType != 0 ? kTypeTable[ulVideoType].usPmtPid : kTypeTable[ulAudioType].usPmtPid;
    m->usPcrPid = ulVideoType != 0 ? m->usVideoPid : m->usAudioPid;
    BuildPat(m);
    BuildPmt(m);
    *ppstMux = m;
    return DRV_OK;
}

void DRV_TsMuxFree(DRV_TS_MUX_S *pstMux)
{
    std::free(pstMux);
}

// Replaces the table's stream type in the PMT only, while the PIDs stay. Receivers see it with the
// next PMT, that is at the next key frame.
uint32_t DRV_TsMuxSetVideoStreamType(DRV_TS_MUX_S *pstMux, uint8_t ucStreamType)
{
    if (pstMux == nullptr || pstMux->ulVideoType == 0) {
        return DRV_ERR_PARAM;
    }
    pstMux->ucVideoStreamType = ucStreamType;
    BuildPmt(pstMux);
    return DRV_OK;
}

// The frame must hold as many data bytes as its header says, since no input length is passed to
// check against. The output points into the multiplexer's own area for that stream, which the next
// call for the same stream overwrites.
uint32_t DRV_TsMuxFrame(DRV_TS_MUX_S *pstMux, const uint8_t *pucFrame, uint8_t **ppucOut, uint32_t *pulOutLen)
{
    if (pstMux == nullptr || pucFrame == nullptr || ppucOut == nullptr || pulOutLen == nullptr) {
        return DRV_ERR_PARAM;
    }
    *ppucOut = nullptr;
    *pulOutLen = 0;
    DRV_FRAME_HEAD_S h{};
    DRV_ReadFrameHead(pucFrame, &h);
    const uint8_t *pucData = pucFrame + DRV_FRAME_HEAD_LEN;
    if (h.usFlags & DRV_FLAG_AUDIO) {
        if (pstMux->ulAudioType == 0) {
            return DRV_ERR_PARAM;
        }
        return MuxAudio(pstMux, h, pucData, ppucOut, pulOutLen);
    }
    if (pstMux->ulVideoType == 0) {
        return DRV_ERR_PARAM;
    }
    // The codec code alone separates private data from video; both need a video type.
    return MuxPiece(pstMux, h, pucData, h.ucCodec >= DRV_CODEC_PRIVATE_MIN, ppucOut, pulOutLen);
}

/* ---------------------------------------------------------------------------------------------
 * Demultiplexer
 * ------------------------------------------------------------------------------------------- */

namespace {

/* What the PES header of a payload_unit_start packet gave. */
struct PesInfo {
    uint32_t ulDts;
    uint32_t ulPts;
};

// Takes the PID of the first program: 5 bytes of packet header and pointer, 8 of section header
// and 2 of program number put it at offset 15. This holds for a PAT packet without adaptation
// field and with pointer 0.
void ParsePat(DRV_TS_DEMUX_S *d, const uint8_t *p)
{
    d->usPmtPid = (uint16_t)(SDK_LoadBE16(p + 15) & kPidMask);
    d->ulPatSeen = 1;
}

uint32_t ParsePmt(DRV_TS_DEMUX_S *d, const uint8_t *p)
{
    constexpr uint32_t kSectionStart = 5;
    constexpr uint32_t kEntriesStart = 17;
    constexpr uint32_t kEntryLen = 5;
    constexpr uint32_t kCrcLen = 4;
    uint32_t ulSectionLen = SDK_LoadBE16(p + kSectionStart + 1) & 0x0FFF;
    // The section length comes from the stream, so the end is limited to the packet before the
    // entries are read. The 4 checksum bytes are then taken off, lest they be read as an entry.
    uint32_t ulEnd = std::min<uint32_t>(kSectionStart + 3 + ulSectionLen, DRV_TS_PACKET_LEN);
    ulEnd = ulEnd > kCrcLen ? ulEnd - kCrcLen : 0;
    d->usPcrPid = (uint16_t)(SDK_LoadBE16(p + 13) & kPidMask);
    bool bVideo = false;
    bool bAudio = false;
    // Steps 5 bytes per entry, which fits entries without descriptors, as BuildPmt writes them.
    // The first entry with a known video type and the first with a known audio type win.
    for (uint32_t ulPos = kEntriesStart + (SDK_LoadBE16(p + 15) & 0x0FFF); ulPos + kEntryLen <= ulEnd;
         ulPos += kEntryLen) {
        uint8_t ucType = p[ulPos];
        uint16_t usPid = (uint16_t)(SDK_LoadBE16(p + ulPos + 1) & kPidMask);
        for (const StreamCode &c : kVideoCodes) {
            if (!bVideo && c.ucStreamType == ucType) {
                d->usVideoPid = usPid;
                d->ucVideoCodec = c.ucCodec;
                bVideo = true;
            }
        }
        for (const StreamCode &c : kAudioCodes) {
            if (!bAudio && c.ucStreamType == ucType) {
                d->usAudioPid = usPid;
                d->ucAudioCodec = c.ucCodec;
                bAudio = true;
            }
        }
    }
    // The clock has to run on one of the two recognised streams, otherwise the table is refused.
    bool bPcrKnown = (bVideo && d->usPcrPid == d->usVideoPid) || (bAudio && d->usPcrPid == d->usAudioPid);
    return bPcrKnown ? DRV_OK : DRV_ERR_TS_FORMAT;
}

/* The transport private data byte of an adaptation field, when there is one. */
void ParsePrivateByte(DRV_TS_DEMUX_S *d, const uint8_t *p, uint32_t ulAfEnd)
{
    uint8_t ucFlags = p[5];
    // Walks over the optional fields that come before the private data. With only a clock present
    // the length is at offset 12 and the byte at 13, where PutFirstPacket puts them; without the
    // byte the previous values stay.
    uint32_t ulPos = 6;
    if (ucFlags & kAfPcr)
        ulPos += kPcrLen;
    if (ucFlags & kAfOpcr)
        ulPos += kPcrLen;
    if (ucFlags & kAfSplice)
        ulPos += 1;
    if ((ucFlags & kAfPrivate) && ulPos + 1 < ulAfEnd && p[ulPos] >= 1) {
        uint8_t ucByte = p[ulPos + 1];
        d->ucPrivA = (uint8_t)(ucByte & 0x07);
        d->ucPrivB = (uint8_t)(ucByte >> 3);
    }
}

void CloseBuild(DRV_TS_BUILD_S *b)
{
    // Length 0 means no frame is open. An open frame counts at least its header, so the two cannot
    // be confused.
    b->ulLen = 0;
}

void HandOut(DRV_TS_BUILD_S *b, uint8_t *pucCaller, uint32_t ulCallerCap, uint8_t **ppucFrame, uint32_t *pulFrameLen)
{
    // The header is written last, into room kept free at the start, because length, piece number
    // and flags are known only now.
    b->stHead.usLen = (uint16_t)(b->ulLen - DRV_FRAME_HEAD_LEN);
    DRV_WriteFrameHead(&b->stHead, b->pucBuf);
    *ppucFrame = b->pucBuf;
    *pulFrameLen = b->ulLen;
    // The frame goes into the caller's buffer only if it fits; otherwise the result points to the
    // demultiplexer's own buffer. The caller must use the returned pointer and not assume its own.
    if (pucCaller != nullptr && ulCallerCap >= b->ulLen) {
        std::memcpy(pucCaller, b->pucBuf, b->ulLen);
        *ppucFrame = pucCaller;
    }
}

bool Append(DRV_TS_BUILD_S *b, const uint8_t *pucData, uint32_t ulLen)
{
    // The sum is taken in 64 bits so that it cannot wrap. On failure the buffer is left as it was.
    if ((uint64_t)b->ulLen + ulLen > b->ulCap) {
        return false;
    }
    std::memcpy(b->pucBuf + b->ulLen, pucData, ulLen);
    b->ulLen += ulLen;
    return true;
}

} // namespace

uint32_t DRV_TsDemuxCreate(DRV_TS_DEMUX_S **ppstDemux)
{
    if (ppstDemux == nullptr) {
        return DRV_ERR_PARAM;
    }
    auto *d = static_cast<DRV_TS_DEMUX_S *>(std::calloc(1, sizeof(DRV_TS_DEMUX_S)));
    if (d == nullptr) {
        return DRV_ERR_TOO_LARGE;
    }
    // Video packets are refused in this state until a PAT allows a counter value to be taken over.
    d->ucVideoCc = DRV_TS_CC_LOST;
    d->ucAudioCc = DRV_TS_CC_LOST;
    *ppstDemux = d;
    return DRV_OK;
}

void DRV_TsDemuxFree(DRV_TS_DEMUX_S *pstDemux)
{
    std::free(pstDemux);
}

// Handles one call's packets and hands out at most one unit. It returns at the packet that ends a
// video frame and does not read the packets behind it, so the input should end there. DRV_OK with
// a null frame means that more packets are needed.
uint32_t DRV_TsDemux(DRV_TS_DEMUX_S *d, const uint8_t *pucPackets, uint32_t ulLen, uint8_t **ppucFrame,
                     uint32_t *pulFrameLen)
{
    if (d == nullptr || pucPackets == nullptr || ppucFrame == nullptr || pulFrameLen == nullptr ||
        ulLen % DRV_TS_PACKET_LEN != 0) {
        return DRV_ERR_PARAM;
    }
    // The caller's buffer is passed in through the output parameters, so it must be read before
    // they are cleared.
    uint8_t *pucCaller = *ppucFrame;
    uint32_t ulCallerCap = *pulFrameLen;
    *ppucFrame = nullptr;
    *pulFrameLen = 0;
    bool bAdoptVideoCc = false; /* a PAT came in this call: the next video packet sets the counter */
    bool bAudioOpen = false;    /* an audio frame was opened in this call */
    DRV_TS_BUILD_S &v = d->stVideo;
    DRV_TS_BUILD_S &a = d->stAudio;

    for (uint32_t ulOff = 0; ulOff < ulLen; ulOff += DRV_TS_PACKET_LEN) {
        const uint8_t *p = pucPackets + ulOff;
        if (p[0] != kSyncByte) {
            return DRV_ERR_TS_FORMAT;
        }
        uint16_t usPid = PidOf(p);
        if (usPid == 0) {
            ParsePat(d, p);
            bAdoptVideoCc = true;
            continue;
        }
        if (d->usPmtPid != 0 && usPid == d->usPmtPid) {
            uint32_t ulRet = ParsePmt(d, p);
            if (ulRet != DRV_OK) {
                return ulRet;
            }
            continue;
        }
        bool bVideo = d->usVideoPid != 0 && usPid == d->usVideoPid;
        bool bAudio = !bVideo && d->usAudioPid != 0 && usPid == d->usAudioPid;
        // Until a PMT has named the streams, every packet other than PAT and PMT ends here with an
        // error.
        if (!bVideo && !bAudio) {
            return DRV_ERR_TS_FORMAT;
        }
        uint32_t ulAfc = (p[3] >> 4) & 0x03;
        if (ulAfc != 1 && ulAfc != 3) {
            return DRV_ERR_TS_FORMAT;
        }
        uint32_t ulData = kTsHeaderLen;
        if (ulAfc == 3) {
            uint32_t ulAfLen = p[4];
            // A field of length 0 has no flags byte, which ParsePrivateByte would read; one that
            // runs past the packet would make the payload length wrap.
            if (ulAfLen == 0 || 5 + ulAfLen > DRV_TS_PACKET_LEN) {
                return DRV_ERR_TS_FORMAT;
            }
            if (usPid == d->usPcrPid) {
                ParsePrivateByte(d, p, 5 + ulAfLen);
            }
            ulData = 5 + ulAfLen;
        }
        bool bPusi = (p[1] & kPusiBit) != 0;
        PesInfo stPes{0, 0};
        if (bPusi) {
            if (ulData + kTsPesFixedLen > DRV_TS_PACKET_LEN || p[ulData] != 0 || p[ulData + 1] != 0 ||
                p[ulData + 2] != 1 || !(p[ulData + 7] & 0x80)) {
                return DRV_ERR_TS_FORMAT;
            }
            uint32_t ulHeaderData = p[ulData + 8];
            // With the whole PES header known to be inside the packet, the time stamps can be read
            // and the payload length cannot go negative.
            if (ulData + kTsPesFixedLen + ulHeaderData > DRV_TS_PACKET_LEN) {
                return DRV_ERR_TS_FORMAT;
            }
            // Both times are taken only when both are present; otherwise they stay 0.
            if ((p[ulData + 7] & 0xC0) == 0xC0 && ulHeaderData >= kPesTimeStampsLen) {
                stPes.ulPts = (uint32_t)(ReadTimeStamp(p + ulData + 9) / 2);
                stPes.ulDts = (uint32_t)(ReadTimeStamp(p + ulData + 14) / 2);
            }
            ulData += kTsPesFixedLen + ulHeaderData;
        }
        uint8_t ucCc = p[3] & 0x0F;
        const uint8_t *pucPayload = p + ulData;
        uint32_t ulPayload = DRV_TS_PACKET_LEN - ulData;

        if (bVideo) {
            if (bAdoptVideoCc) {
                bAdoptVideoCc = false;
            } else if (d->ucVideoCc == DRV_TS_CC_LOST || ucCc != d->ucVideoCc) {
                // Once lost, the counter matches nothing, so each later video packet fails too
                // until a call brings a PAT. Decoding thus resumes at a key frame.
                d->ucVideoCc = DRV_TS_CC_LOST;
                CloseBuild(&v);
                return DRV_ERR_TS_CONTINUITY;
            }
            d->ucVideoCc = (uint8_t)((ucCc + 1) & 0x0F);
            if (bPusi) {
                bool bCaller = pucCaller != nullptr && ulCallerCap >= DRV_TS_FRAME_BUF_LEN;
                v.pucBuf = d->aucVideoBuf;
                // Data is always gathered in the own buffer; a large caller buffer only allows it
                // to grow further before a piece is handed out.
                v.ulCap = bCaller ? std::min(ulCallerCap, DRV_TS_BUILD_LEN) : DRV_TS_FRAME_BUF_LEN;
                v.ulLen = DRV_FRAME_HEAD_LEN;
                DRV_FRAME_HEAD_S &h = v.stHead;
                h = DRV_FRAME_HEAD_S{};
                // Used once: the first video frame after a PAT is the key frame, and those that
                // follow are not.
                uint32_t ulKind = d->ulPatSeen ? DRV_KIND_KEY : DRV_KIND_OTHER;
                d->ulPatSeen = 0;
                h.usFlags = (uint16_t)(DRV_FLAG_FIRST | (ulKind << DRV_FLAG_KIND_SHIFT) |
                                       ((d->ucPrivA << DRV_FLAG_PRIV_A_SHIFT) & DRV_FLAG_PRIV_A_MASK) |
                                       ((d->ucPrivB << DRV_FLAG_PRIV_B_SHIFT) & DRV_FLAG_PRIV_B_MASK));
                h.usPiece = 0xFFFF; /* advanced to 0 when the first piece is handed out */
                h.ucCodec = d->ucVideoCodec;
                // Counted when the frame opens, so a frame dropped later leaves a gap in the
                // numbers that a reader can notice.
                h.ulSeq = d->ulVideoSeq++;
                h.ulDts = stPes.ulDts;
                h.ulPts = stPes.ulPts;
                d->ulLastDts = stPes.ulDts;
                d->ulLastPts = stPes.ulPts;
            }
            if (v.ulLen == 0) {
                continue; /* no frame open: wait for the next start */
            }
            if (!Append(&v, pucPayload, ulPayload)) {
                // The rest of this frame is then skipped, since no frame is open, and the next
                // frame start goes on normally with the counter intact.
                CloseBuild(&v);
                return DRV_ERR_TOO_LARGE;
            }
            if (p[1] & kPriorityBit) {
                v.stHead.usFlags |= DRV_FLAG_LAST;
                v.stHead.usPiece++;
                HandOut(&v, pucCaller, ulCallerCap, ppucFrame, pulFrameLen);
                CloseBuild(&v);
                return DRV_OK;
            }
            continue;
        }

        /* Audio: one frame per call, opened by the call's first audio packet. */
        if (!bAudioOpen) {
            if (!bPusi) {
                return DRV_ERR_TS_FORMAT;
            }
            // The audio counter is compared only between packets of one call, so a call must hold
            // one complete audio frame. Its end is the end of the input, not a mark in the
            // packets.
            bAudioOpen = true;
            a.pucBuf = d->aucAudioBuf;
            a.ulCap = DRV_TS_FRAME_BUF_LEN;
            a.ulLen = DRV_FRAME_HEAD_LEN;
            a.stHead = DRV_FRAME_HEAD_S{};
            a.stHead.usFlags =
                (uint16_t)(DRV_FLAG_AUDIO | DRV_FLAG_FIRST | DRV_FLAG_LAST | (1u << DRV_FLAG_PRIV_A_SHIFT));
            a.stHead.ucCodec = d->ucAudioCodec;
            a.stHead.ulSeq = d->ulAudioSeq;
            a.stHead.ulDts = stPes.ulDts;
            a.stHead.ulPts = stPes.ulPts;
        } else if (ucCc != d->ucAudioCc) {
            d->ucAudioCc = DRV_TS_CC_LOST;
            CloseBuild(&a);
            return DRV_ERR_TS_CONTINUITY;
        }
        d->ucAudioCc = (uint8_t)((ucCc + 1) & 0x0F);
        if (!Append(&a, pucPayload, ulPayload)) {
            CloseBuild(&a);
            return DRV_ERR_TS_AUDIO_SIZE;
        }
    }

    if (bAudioOpen) {
        // Counted only on success, so unlike video a dropped audio frame leaves no gap.
        d->ulAudioSeq++;
        HandOut(&a, pucCaller, ulCallerCap, ppucFrame, pulFrameLen);
        CloseBuild(&a);
        return DRV_OK;
    }
    /* A frame that goes on: hand out what it holds when the buffer runs short of room. */
    if (v.ulLen > DRV_FRAME_HEAD_LEN && v.ulCap - v.ulLen < DRV_TS_FRAME_BUF_LEN) {
        // Reached when less than 8212 bytes of room are left. A capacity of 20000 gives a piece
        // once more than 11788 bytes are held; at the least capacity of 8212, every call that adds
        // data gives one. The piece number starts at 0xFFFF, so the first increment wraps to 0.
        v.stHead.usPiece++;
        HandOut(&v, pucCaller, ulCallerCap, ppucFrame, pulFrameLen);
        // Later pieces are not first ones. The rest of the header stays for them, and the length
        // returns to the header alone, which keeps the frame open.
        v.stHead.usFlags &= (uint16_t)~DRV_FLAG_FIRST;
        v.ulLen = DRV_FRAME_HEAD_LEN;
    }
    return DRV_OK;
}

// Ends an open video frame whose end mark has not come and hands out what it holds as the last
// piece. If nothing was gathered since the previous piece, the result is DRV_OK with a null frame.
uint32_t DRV_TsDemuxFlush(DRV_TS_DEMUX_S *d, uint8_t **ppucFrame, uint32_t *pulFrameLen)
{
    if (d == nullptr || ppucFrame == nullptr || pulFrameLen == nullptr) {
        return DRV_ERR_PARAM;
    }
    uint8_t *pucCaller = *ppucFrame;
    uint32_t ulCallerCap = *pulFrameLen;
    *ppucFrame = nullptr;
    *pulFrameLen = 0;
    DRV_TS_BUILD_S &v = d->stVideo;
    if (v.ulLen > DRV_FRAME_HEAD_LEN) {
        v.stHead.usFlags |= DRV_FLAG_LAST;
        v.stHead.usPiece++;
        HandOut(&v, pucCaller, ulCallerCap, ppucFrame, pulFrameLen);
        CloseBuild(&v);
    }
    return DRV_OK;
}
