// The packet-format converter and its MPEG-TS packetiser: conversion table, packet layouts, and
// round trips frame -> TS -> frame, frame -> RTP/PS -> frame, RTP -> frame, RTP -> TS -> frame.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "drv_convert.h"
#include "drv_ts.h"
#include "play_test_util.h"

namespace {

using playtest::Bytes;
using playtest::Cat;
using playtest::Filled;

// Room for the largest frame there can be: the head's length field usLen has 16 bits, so at most
// 0xFFFF bytes follow the head.
constexpr uint32_t kBigBuf = DRV_FRAME_HEAD_LEN + 0xFFFF;

// Owns one converter for the length of a test. Helpers take it by reference, because the
// destructor frees c. The constructor uses EXPECT, as gtest's ASSERT macros cannot be used in a
// constructor; a test that needs the pointer checks it itself.
struct ConvPtr {
    DRV_CONVERT_S *c = nullptr;
    ConvPtr(uint32_t src, uint32_t dst) { EXPECT_EQ(DRV_ConvertPktInit(&c, src, dst), 0u); }
    ~ConvPtr() { DRV_ConvertPktFree(c); }
    DRV_CONVERT_S *operator->() const { return c; }
    // One call of the converter.
    uint32_t Convert(const uint8_t *in, uint32_t len, uint8_t **out, uint32_t *outLen) const
    {
        // *out and *outLen are read as well as written: the caller passes a buffer and its size,
        // or null and 0 to have the converter use its own. A null *out afterwards means that this
        // call handed nothing out.
        return c->pfnConvert(c, in, len, out, outLen);
    }
    uint32_t Convert(const Bytes &in, uint8_t **out, uint32_t *outLen) const
    {
        return Convert(in.data(), (uint32_t)in.size(), out, outLen);
    }
};

// One frame or piece in the frame format.
struct Frame {
    // The braces zero the head, so fields that a builder below does not set go out as 0.
    DRV_FRAME_HEAD_S head{};
    Bytes data;
};

Bytes Encode(const Frame &f)
{
    Bytes out(DRV_FRAME_HEAD_LEN);
    DRV_FRAME_HEAD_S h = f.head;
    // The length comes from the data and not from f.head, so frames that tests build or cut into
    // pieces need no length of their own. Data may be 0xFFFF bytes at most, or the cast would cut
    // the number.
    h.usLen = (uint16_t)f.data.size();
    DRV_WriteFrameHead(&h, out.data());
    out.insert(out.end(), f.data.begin(), f.data.end());
    return out;
}

Frame Decode(const uint8_t *p, uint32_t len)
{
    Frame f;
    DRV_ReadFrameHead(p, &f.head);
    // Checks that the converter's length and the length in the head agree. The payload is then
    // taken by len, so len must cover at least the head.
    EXPECT_EQ(len, DRV_FRAME_HEAD_LEN + f.head.usLen);
    f.data.assign(p + DRV_FRAME_HEAD_LEN, p + len);
    return f;
}

// A frame in the frame format through a converter that must take it: what the converter hands out.
Bytes Converted(const ConvPtr &conv, const Frame &f)
{
    Bytes in = Encode(f);
    uint8_t *out = nullptr;
    uint32_t len = 0;
    EXPECT_EQ(conv.Convert(in, &out, &len), 0u);
    // Copied, since out points into memory of the converter's that the test does not own.
    return Bytes(out, out + len);
}

// Bytes into a converter to the frame format, which answers expect: the frame it hands out into a
// buffer of the test's, none (empty) when it keeps it.
Bytes HandedOut(const ConvPtr &conv, const Bytes &in, uint32_t expect)
{
    Bytes buf(kBigBuf);
    uint8_t *out = buf.data();
    uint32_t outLen = (uint32_t)buf.size();
    EXPECT_EQ(conv.Convert(in, &out, &outLen), expect);
    // buf is local, so the frame is copied out of it.
    return out == nullptr ? Bytes{} : Bytes(out, out + outLen);
}

// Builds a video frame, by default a whole one: both FIRST and LAST set, piece 0. Decode and
// presentation time are equal. seq counts video frames only, and the TS packetiser checks it.
Frame Video(uint32_t kind, uint32_t seq, uint32_t ts, Bytes data, uint16_t flags = DRV_FLAG_FIRST | DRV_FLAG_LAST,
            uint16_t piece = 0)
{
    Frame f;
    f.head.ulDts = ts;
    f.head.ulPts = ts;
    f.head.usFlags = (uint16_t)(flags | (kind << DRV_FLAG_KIND_SHIFT));
    f.head.usPiece = piece;
    f.head.ucCodec = DRV_CODEC_H264;
    f.head.ulSeq = seq;
    f.data = std::move(data);
    return f;
}

Frame Audio(uint32_t seq, uint32_t ts, Bytes data)
{
    Frame f;
    f.head.ulDts = ts;
    f.head.ulPts = ts;
    // Audio goes out as a whole frame, never in pieces, and its sequence numbers run apart from
    // those of video.
    f.head.usFlags = DRV_FLAG_AUDIO | DRV_FLAG_FIRST | DRV_FLAG_LAST | (1u << DRV_FLAG_PRIV_A_SHIFT);
    f.head.ucCodec = 1;
    f.head.ulSeq = seq;
    f.data = std::move(data);
    return f;
}

// Pieces of a frame of up to pieceLen bytes each, as a sender splits a large frame.
std::vector<Frame> Pieces(const Frame &whole, size_t pieceLen)
{
    std::vector<Frame> out;
    // With 20000 bytes and pieceLen 8000 this gives pieces 0, 1 and 2 of 8000, 8000 and 4000
    // bytes, FIRST on piece 0 and LAST on piece 2. A frame that fits in one piece keeps both
    // flags. Empty data gives no piece at all.
    for (size_t off = 0, i = 0; off < whole.data.size(); off += pieceLen, ++i) {
        Frame p = whole;
        p.head.usPiece = (uint16_t)i;
        // The copy still has the flags of the whole frame, so both are cleared before the ends are
        // marked again. The sequence number stays the same in all pieces.
        p.head.usFlags &= (uint16_t) ~(DRV_FLAG_FIRST | DRV_FLAG_LAST);
        if (off == 0)
            p.head.usFlags |= DRV_FLAG_FIRST;
        size_t n = std::min(pieceLen, whole.data.size() - off);
        if (off + n == whole.data.size())
            p.head.usFlags |= DRV_FLAG_LAST;
        p.data.assign(whole.data.begin() + (long)off, whole.data.begin() + (long)(off + n));
        out.push_back(p);
    }
    return out;
}

// Joins pieces of the same frame back into frames (the first piece's header, all bytes).
class Joiner {
public:
    void Add(const Frame &piece)
    {
        // Audio and video are gathered apart, because an audio frame may arrive between two pieces
        // of a video frame.
        bool audio = piece.head.usFlags & DRV_FLAG_AUDIO;
        Frame &cur = audio ? audio_ : video_;
        // A first piece replaces whatever was gathered, so a frame that never got its last piece
        // vanishes here without a failure; the frame count in the tests brings it to light.
        if (piece.head.usFlags & DRV_FLAG_FIRST) {
            cur = piece;
            expectPiece_[audio] = 1;
        } else {
            EXPECT_EQ(piece.head.usPiece, expectPiece_[audio]) << "piece order";
            EXPECT_EQ(piece.head.ulSeq, cur.head.ulSeq);
            expectPiece_[audio]++;
            cur.data.insert(cur.data.end(), piece.data.begin(), piece.data.end());
        }
        // Tested after both branches, so a whole frame, with FIRST and LAST on one piece, is
        // finished at once.
        if (piece.head.usFlags & DRV_FLAG_LAST)
            frames.push_back(cur);
    }
    // Finished frames in the order in which their last pieces came in.
    std::vector<Frame> frames;

private:
    Frame video_, audio_;
    // Next piece number expected, indexed by the audio flag: 0 for video, 1 for audio.
    uint16_t expectPiece_[2] = {0, 0};
};

std::vector<Bytes> TsPackets(const uint8_t *p, uint32_t len)
{
    // A length of 0, as after a refused frame, passes and gives an empty list.
    EXPECT_EQ(len % 188, 0u);
    std::vector<Bytes> out;
    for (uint32_t off = 0; off + 188 <= len; off += 188)
        out.emplace_back(p + off, p + off + 188);
    return out;
}

uint16_t Pid(const Bytes &p)
{
    // The packet identifier is the low 5 bits of byte 1 and the whole of byte 2. The bytes 0x60
    // 0x65 give 0x6065, and the mask takes off the start and priority bits, leaving 0x065.
    return (uint16_t)(((p[1] << 8) | p[2]) & 0x1FFF);
}
bool Priority(const Bytes &p)
{
    // The transport priority bit. The packetiser tests find it set on the last packet of a video
    // frame and clear on the ones before.
    return p[1] & 0x20;
}
// Bytes of elementary data in a packet of the packetiser (after adaptation field and PES header).
uint32_t DataBytes(const Bytes &p)
{
    // Data begins after the 4 header bytes, moved on by an adaptation field (its length byte and
    // that many more) and, in a frame's first packet, by the PES header. With a one-byte
    // adaptation field off is 5 + 1 = 6, which leaves 182. Not meant for PAT and PMT packets,
    // which hold no PES header.
    uint32_t off = 4;
    if (p[3] & 0x20)
        off = 5 + p[4];
    if (p[1] & 0x40)
        off += 9 + p[off + 8];
    return 188 - off;
}

Bytes Rtp(uint8_t pt, uint16_t seq, uint32_t ts, bool marker, const Bytes &payload)
{
    return playtest::Rtp(pt, seq, ts, marker, payload);
}

// H.264 units without start codes: consecutive bytes differ, so no start code appears inside.
Bytes Nal(uint8_t header, size_t len, uint8_t seed)
{
    // len counts the header byte, so Nal(0x67, 12, 1) is 12 bytes long. It must be at least 1, or
    // len - 1 would wrap.
    return Cat({{header}, Filled(len - 1, seed)});
}

// RFC 6184 packetisation of one access unit: single units up to mtu, FU-A above it; the marker
// on the unit's last packet.
std::vector<Bytes> PacketiseAu(const std::vector<Bytes> &nals, uint16_t *seq, uint32_t ts, size_t mtu = 1200)
{
    std::vector<Bytes> out;
    for (size_t n = 0; n < nals.size(); ++n) {
        const Bytes &nal = nals[n];
        bool lastNal = n + 1 == nals.size();
        if (nal.size() <= mtu) {
            // The sequence number moves on through the pointer, so the next access unit carries on
            // where this one stopped.
            out.push_back(Rtp(96, (*seq)++, ts, lastNal, nal));
            continue;
        }
        // The unit's header byte is not sent as such. Its top three bits go into the indicator
        // beside type 28, its low five into the fragment header: 0x65 becomes 0x7C, then 0x85 on
        // the first fragment, 0x05 in the middle and 0x45 on the last.
        uint8_t indicator = (uint8_t)((nal[0] & 0xE0) | 28);
        // Starts at 1 to leave out the header byte. A unit of 3000 bytes has 2999 to send, in
        // fragments of 1200, 1200 and 599.
        for (size_t off = 1; off < nal.size(); off += mtu) {
            size_t take = std::min(mtu, nal.size() - off);
            bool start = off == 1, end = off + take == nal.size();
            uint8_t fuHeader = (uint8_t)((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1F));
            Bytes payload = {indicator, fuHeader};
            payload.insert(payload.end(), nal.begin() + (long)off, nal.begin() + (long)(off + take));
            out.push_back(Rtp(96, (*seq)++, ts, lastNal && end, payload));
        }
    }
    return out;
}

Bytes AnnexB(const std::vector<Bytes> &nals)
{
    Bytes out;
    for (const Bytes &n : nals) {
        // Each unit gets a three-byte start code; this is the form the frame converters are
        // expected to hand out.
        out.insert(out.end(), {0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

// ---- conversion table ---------------------------------------------------------------------

struct PairCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    uint32_t src, dst;
    // Whether the pair gets a convert routine and a flush routine; a missing one is a null
    // pointer.
    bool converts, flushes;
};

class ConversionTable : public ::testing::TestWithParam<PairCase> {};

TEST_P(ConversionTable, PairSelectsItsRoutines)
{
    const PairCase &c = GetParam();
    // Creation is expected to succeed for unknown pairs too. What tells them apart is the null
    // pfnConvert, so a caller has to look at it before using the converter.
    ConvPtr conv(c.src, c.dst);
    ASSERT_NE(conv.c, nullptr);
    EXPECT_EQ(conv->pfnConvert != nullptr, c.converts);
    EXPECT_EQ(conv->pfnFlush != nullptr, c.flushes);
}

// In this list the converting pairs that end in the frame format (6) also have a flush routine,
// and those that end in TS (0) or RTP/PS (3) have none.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ConversionTable,
    ::testing::Values(PairCase{"TsToFrame", 0, 6, true, true}, PairCase{"TsInRtpToFrame", 1, 6, true, true},
                      PairCase{"RtpToFrame", 2, 6, true, true}, PairCase{"RtpToTs", 2, 0, true, false},
                      PairCase{"PsInRtpToFrame", 3, 6, true, true}, PairCase{"FrameToTs", 6, 0, true, false},
                      PairCase{"FrameToRtpPs", 6, 3, true, false},
                      PairCase{"PlayerPairConvertsNothing", 10, 6, false, false},
                      PairCase{"FrameToFrameConvertsNothing", 6, 6, false, false},
                      PairCase{"TsToRtpConvertsNothing", 0, 2, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- MPEG-TS packetiser -------------------------------------------------------------------

struct MuxPtr {
    // Owns one packetiser. Its default types 3 and 2 are the ones the PMT test sees as H.264 and
    // as audio type 0x80.
    DRV_TS_MUX_S *m = nullptr;
    MuxPtr(uint32_t v = 3, uint32_t a = 2) { EXPECT_EQ(DRV_TsMuxCreate(v, a, &m), 0u); }
    ~MuxPtr() { DRV_TsMuxFree(m); }
    std::vector<Bytes> Mux(const Frame &f, uint32_t expect = 0)
    {
        Bytes in = Encode(f);
        uint8_t *out = nullptr;
        uint32_t len = 0;
        // The input length is not passed, so the packetiser has to go by the length in the frame
        // head. out and len start at null and 0, so a refusal that leaves them alone reads as no
        // packets.
        EXPECT_EQ(DRV_TsMuxFrame(m, in.data(), &out, &len), expect);
        return TsPackets(out, len);
    }
};

TEST(TsPacketiser, CreationRefusesTypesOutsideTheTable)
{
    DRV_TS_MUX_S *m = nullptr;
    EXPECT_EQ(DRV_TsMuxCreate(5, 2, &m), 2u);
    EXPECT_EQ(DRV_TsMuxCreate(0, 0, &m), 2u);
    EXPECT_EQ(DRV_TsMuxCreate(3, 2, nullptr), 2u);
    DRV_TS_DEMUX_S *d = nullptr;
    EXPECT_EQ(DRV_TsDemuxCreate(nullptr), 2u);
    ASSERT_EQ(DRV_TsDemuxCreate(&d), 0u);
    // A new demultiplexer starts in the state of one that has lost its video.
    EXPECT_EQ(d->ucVideoCc, DRV_TS_CC_LOST);
    DRV_TsDemuxFree(d);
}

TEST(TsPacketiser, WholeKeyFrameOf100BytesIsPatPmtAndOneStuffedPacket)
{
    MuxPtr mux;
    auto packets = mux.Mux(Video(DRV_KIND_KEY, 7, 1000, Filled(100, 1)));
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(Pid(packets[0]), 0u);
    EXPECT_EQ(Pid(packets[1]), 0x062u);
    EXPECT_EQ(Pid(packets[2]), 0x065u);
    // The frame's only data packet is also its last, hence the priority bit.
    EXPECT_TRUE(Priority(packets[2]));
    EXPECT_EQ(packets[2][5], 0x72) << "random access, ES priority, PCR, private data";
    EXPECT_EQ(DataBytes(packets[2]), 100u);
    // Sections carry a valid CRC-32/MPEG-2: the CRC over section and CRC is 0.
    uint32_t patLen = 3 + (((packets[0][6] & 0x0F) << 8) | packets[0][7]);
    // A section begins at byte 5, behind the 4 header bytes and the pointer byte. Its 12-bit
    // length counts what follows the first 3 bytes, so 3 is added to get the whole section with
    // its CRC.
    uint32_t pmtLen = 3 + (((packets[1][6] & 0x0F) << 8) | packets[1][7]);
    EXPECT_EQ(DRV_Crc32Mpeg2(packets[0].data() + 5, patLen), 0u);
    EXPECT_EQ(DRV_Crc32Mpeg2(packets[1].data() + 5, pmtLen), 0u);
    // PMT: PCR on the video PID; H.264 0x1B on 0x065, audio 0x80 on 0x101, private 0xA4 on 0x0A4.
    const uint8_t *pmt = packets[1].data() + 5;
    EXPECT_EQ(((pmt[8] & 0x1F) << 8) | pmt[9], 0x065);
    // Stream entries start at byte 12 of the section, behind the fixed head with no program
    // descriptors, and take 5 bytes each: 12, 17 and 22.
    EXPECT_EQ(pmt[12], 0x1B);
    EXPECT_EQ(pmt[17], 0x80);
    EXPECT_EQ(pmt[22], 0xA4);
}

TEST(TsPacketiser, PFrameOf500BytesAsWholeFrameAndAsFirstPiece)
{
    MuxPtr mux;
    // A key frame first, because a P frame is refused before one, and with number 1 so that 2 and
    // 3 follow on.
    mux.Mux(Video(DRV_KIND_KEY, 1, 0, Filled(100, 1)));
    auto whole = mux.Mux(Video(DRV_KIND_OTHER, 2, 1800, Filled(500, 2)));
    ASSERT_EQ(whole.size(), 3u);
    // The first packet also carries the PES header and so holds the least: 155 + 182 + 163 = 500.
    EXPECT_EQ(DataBytes(whole[0]), 155u);
    EXPECT_EQ(DataBytes(whole[1]), 182u);
    EXPECT_EQ(DataBytes(whole[2]), 163u);
    EXPECT_FALSE(Priority(whole[0]) || Priority(whole[1]));
    EXPECT_TRUE(Priority(whole[2]));

    auto first = mux.Mux(Video(DRV_KIND_OTHER, 3, 3600, Filled(500, 3), DRV_FLAG_FIRST));
    // Without LAST the tail is held back instead of being stuffed: 500 - 155 - 182 = 163, too
    // little for a packet of 182.
    ASSERT_EQ(first.size(), 2u) << "163 bytes stay for the next piece";
    EXPECT_FALSE(Priority(first[1]));
    // The 163 bytes held back and the 30 new ones make 193, so one packet of 182 and a stuffed one
    // of 11.
    auto last = mux.Mux(Video(DRV_KIND_OTHER, 3, 3600, Filled(30, 4), DRV_FLAG_LAST, 1));
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(DataBytes(last[0]), 182u) << "the carry opens the next piece";
    EXPECT_EQ(DataBytes(last[1]), 11u);
    EXPECT_TRUE(Priority(last[1]));
}

TEST(TsPacketiser, OutOfSynchronisationPiecesAreRefused)
{
    struct Case {
        const char *name;
        Frame frame;
    };
    // After key frame 1 the packetiser expects number 2. The first case breaks the number; the
    // second has the right number but starts at piece 1.
    const Case cases[] = {
        {"PFrameWithWrongSequence", Video(DRV_KIND_OTHER, 9, 0, Filled(50, 1))},
        {"ContinuationWithoutFirstPiece", Video(DRV_KIND_OTHER, 2, 0, Filled(50, 1), DRV_FLAG_LAST, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A packetiser for each case, as a refusal changes its state.
        MuxPtr mux;
        EXPECT_TRUE(mux.Mux(Video(DRV_KIND_OTHER, 0, 0, Filled(50, 1)), DRV_ERR_TS_SYNC).empty())
            << "a P frame before any key frame";
        mux.Mux(Video(DRV_KIND_KEY, 1, 0, Filled(50, 1)));
        EXPECT_TRUE(mux.Mux(c.frame, DRV_ERR_TS_SYNC).empty());
        // Number 2 would be the right successor of key frame 1, yet it is refused, because the
        // error before it has ended synchronisation.
        EXPECT_TRUE(mux.Mux(Video(DRV_KIND_OTHER, 2, 0, Filled(50, 1)), DRV_ERR_TS_SYNC).empty())
            << "synchronisation comes back only with a key frame";
        // Three packets again: PAT, PMT and one data packet.
        EXPECT_EQ(mux.Mux(Video(DRV_KIND_KEY, 3, 0, Filled(50, 1))).size(), 3u);
    }
}

TEST(TsPacketiser, AudioFrameTooLargeForItsAreaIsRefused)
{
    MuxPtr mux;
    // Audio is taken here without a key frame before it, so video synchronisation does not hold it
    // back. The sizes 9803 and 9804 stand on either side of the limit.
    EXPECT_TRUE(mux.Mux(Audio(0, 0, Filled(9803, 1))).size() == 54u);
    EXPECT_TRUE(mux.Mux(Audio(1, 0, Filled(9804, 1)), DRV_ERR_PARAM).empty());
}

TEST(TsPacketiser, DemultiplexerChecksLengthAndFormat)
{
    DRV_TS_DEMUX_S *d = nullptr;
    ASSERT_EQ(DRV_TsDemuxCreate(&d), 0u);
    Bytes two(376, 0xFF);
    two[0] = two[188] = 0x47; // two null-PID packets: no role
    uint8_t *out = nullptr;
    uint32_t len = 0;
    // 200 is no multiple of 188, so the call is refused as a bad argument, with a code other than
    // that for bad content.
    EXPECT_EQ(DRV_TsDemux(d, two.data(), 200, &out, &len), 2u);
    EXPECT_EQ(DRV_TsDemux(d, two.data(), 376, &out, &len), (uint32_t)DRV_ERR_TS_FORMAT);
    two[0] = 0x00;
    EXPECT_EQ(DRV_TsDemux(d, two.data(), 188, &out, &len), (uint32_t)DRV_ERR_TS_FORMAT) << "no sync byte";
    DRV_TsDemuxFree(d);
}

// ---- round trips --------------------------------------------------------------------------

void ExpectSameFrames(const std::vector<Frame> &got, const std::vector<Frame> &want, bool audioCodecMapped)
{
    // The loop below indexes both lists, so their sizes must match first. ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const DRV_FRAME_HEAD_S &g = got[i].head, &w = want[i].head;
        EXPECT_EQ(got[i].data, want[i].data);
        // Only the audio and kind bits are compared. A joined frame keeps the head of its first
        // piece, so its LAST bit may be missing.
        EXPECT_EQ(g.usFlags & (DRV_FLAG_AUDIO | DRV_FLAG_KIND_MASK), w.usFlags & (DRV_FLAG_AUDIO | DRV_FLAG_KIND_MASK));
        EXPECT_EQ(g.ulDts, w.ulDts);
        // Audio may come back with another codec code than it went in with; audioCodecMapped
        // leaves that check out, while video codecs are still compared.
        if (!(w.usFlags & DRV_FLAG_AUDIO) || !audioCodecMapped) {
            EXPECT_EQ(g.ucCodec, w.ucCodec);
        }
    }
}

// Frames of a short stream: key frame, P frames (one large, sent in pieces), audio between.
std::vector<Frame> SampleStream()
{
    // Sizes run from 1 to 20000 bytes, and only the 20000 are cut by the 8000-byte pieces of the
    // TS tests. Video numbers run 0 to 4 and audio numbers 0 to 1, each without a gap, as the
    // packetiser needs for video.
    return {Video(DRV_KIND_KEY, 0, 0, Filled(3000, 1)),
            Audio(0, 100, Filled(320, 2)),
            Video(DRV_KIND_OTHER, 1, 1800, Filled(500, 3)),
            Video(DRV_KIND_OTHER, 2, 3600, Filled(20000, 4)),
            Audio(1, 3700, Filled(160, 5)),
            Video(DRV_KIND_KEY, 3, 5400, Filled(155, 6)),
            Video(DRV_KIND_OTHER, 4, 7200, Filled(1, 7))};
}

std::vector<Frame> SendPieces(const std::vector<Frame> &frames, size_t pieceLen)
{
    std::vector<Frame> out;
    for (const Frame &f : frames) {
        for (const Frame &p : Pieces(f, pieceLen))
            out.push_back(p);
    }
    return out;
}

TEST(ConverterRoundTrip, FrameToTsToFrame)
{
    ConvPtr toTs(DRV_FMT_FRAME, DRV_FMT_TS);
    ConvPtr toFrame(DRV_FMT_TS, DRV_FMT_FRAME);
    Bytes buf(kBigBuf);
    Joiner joined;
    // The large frame goes in as three pieces, and each piece is converted to TS and back before
    // the next is made.
    for (const Frame &piece : SendPieces(SampleStream(), 8000)) {
        Bytes in = Encode(piece);
        uint8_t *ts = nullptr;
        uint32_t tsLen = 0;
        ASSERT_EQ(toTs.Convert(in, &ts, &tsLen), 0u);
        // Set again for each call, because the converter may leave out null when it has nothing to
        // hand out.
        uint8_t *out = buf.data();
        uint32_t outLen = (uint32_t)buf.size();
        ASSERT_EQ(toFrame.Convert(ts, tsLen, &out, &outLen), 0u);
        if (out != nullptr)
            joined.Add(Decode(out, outLen));
    }
    ExpectSameFrames(joined.frames, SampleStream(), true);
    // audio stream type 0x80 reads back as codec code 1; key frames carry the PAT
    EXPECT_EQ(joined.frames[1].head.ucCodec, 1u);
}

TEST(ConverterRoundTrip, FrameToTsInRtpToFrameInPieces)
{
    // RTP packets of seven TS packets each, demultiplexed into the converter's own buffer: every
    // call hands out what it gathered as a piece.
    ConvPtr toTs(DRV_FMT_FRAME, DRV_FMT_TS);
    ConvPtr toFrame(DRV_FMT_TS_RTP, DRV_FMT_FRAME);
    Joiner joined;
    uint16_t seq = 0;
    for (const Frame &piece : SendPieces(SampleStream(), 8000)) {
        Bytes in = Encode(piece);
        uint8_t *ts = nullptr;
        uint32_t tsLen = 0;
        ASSERT_EQ(toTs.Convert(in, &ts, &tsLen), 0u);
        // The last packet of a run may hold fewer than seven TS packets; 7 * 188 is 1316 bytes.
        for (uint32_t off = 0; off < tsLen; off += 7 * 188) {
            uint32_t n = std::min<uint32_t>(7 * 188, tsLen - off);
            // Payload type 33 is MPEG-TS. The RTP time stamp is 0 throughout, so the frame times
            // that come back right can only have travelled inside the TS.
            Bytes rtp = Rtp(33, seq++, 0, false, Bytes(ts + off, ts + off + n));
            uint8_t *out = nullptr;
            uint32_t outLen = 0;
            ASSERT_EQ(toFrame.Convert(rtp, &out, &outLen), 0u);
            if (out != nullptr)
                joined.Add(Decode(out, outLen));
        }
    }
    ExpectSameFrames(joined.frames, SampleStream(), true);
}

TEST(ConverterRoundTrip, TsDemultiplexerDropsVideoAfterAContinuityGapUntilTheNextPat)
{
    ConvPtr toTs(DRV_FMT_FRAME, DRV_FMT_TS);
    ConvPtr toFrame(DRV_FMT_TS, DRV_FMT_FRAME);
    auto mux = [&](const Frame &f) { return Converted(toTs, f); };
    // True when a frame came out; the converter's answer is checked on the way, in HandedOut.
    auto demux = [&](const Bytes &ts, uint32_t expect) { return !HandedOut(toFrame, ts, expect).empty(); };
    EXPECT_TRUE(demux(mux(Video(DRV_KIND_KEY, 0, 0, Filled(1000, 1))), 0));
    Bytes p1 = mux(Video(DRV_KIND_OTHER, 1, 1, Filled(1000, 2)));
    // Takes out the second TS packet, bytes 188 to 375, so the continuity counter jumps in the
    // middle of the frame.
    p1.erase(p1.begin() + 188, p1.begin() + 2 * 188); // one packet lost
    EXPECT_FALSE(demux(p1, DRV_ERR_TS_CONTINUITY));
    // This frame is complete, but it is still refused, as a P frame brings no PAT.
    EXPECT_FALSE(demux(mux(Video(DRV_KIND_OTHER, 2, 2, Filled(1000, 3))), DRV_ERR_TS_CONTINUITY));
    // A key frame starts with a PAT, which ends the wait.
    EXPECT_TRUE(demux(mux(Video(DRV_KIND_KEY, 3, 3, Filled(1000, 4))), 0));
}

// PS stream of a run of RTP/PS packets (payloads joined).
Bytes PsStream(const uint8_t *p, uint32_t len, std::vector<Bytes> *packets)
{
    Bytes ps;
    uint32_t off = 0;
    while (off < len) {
        // The RTP packets lie back to back in the converter's output, all of full size except
        // perhaps the last, so they can be cut by length alone.
        uint32_t n = std::min<uint32_t>(DRV_CONVERT_PS_RTP_PACKET, len - off);
        packets->emplace_back(p + off, p + off + n);
        // Leaves out the 12-byte RTP header of each packet.
        ps.insert(ps.end(), p + off + 12, p + off + n);
        off += n;
    }
    return ps;
}

TEST(ConverterRoundTrip, KeyFrameOf3000BytesIsThreePsPackets)
{
    ConvPtr toPs(DRV_FMT_FRAME, DRV_FMT_PS_RTP);
    Bytes in = Encode(Video(DRV_KIND_KEY, 0, 45000, Filled(3000, 1)));
    uint8_t *out = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(toPs.Convert(in, &out, &len), 0u);
    std::vector<Bytes> packets;
    Bytes ps = PsStream(out, len, &packets);
    // Headers of 56 bytes and a PES packet of 6 + 3013 come to 3075. At 1420 - 12 = 1408 bytes per
    // packet that is 1408, 1408 and 259.
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].size(), 1420u);
    EXPECT_EQ(packets[1].size(), 1420u);
    EXPECT_EQ(packets[2].size(), len - 2840u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(packets[i][1], i == 2 ? 0x80 | 96 : 96) << "payload type 96, marker on the last";
        EXPECT_EQ(((packets[i][2] << 8) | packets[i][3]), (int)i + 1) << "sequence numbers from 1";
        // Frame times run at half the 90 kHz RTP clock, so 45000 goes out as 90000, the same in
        // all packets of the frame.
        EXPECT_EQ(((uint32_t)packets[i][4] << 24 | packets[i][5] << 16 | packets[i][6] << 8 | packets[i][7]), 90000u);
    }
    const uint8_t *p = ps.data();
    // The parts follow one another: pack header of 14 bytes, system header of 18, stream map of
    // 24, then the PES packet at 56.
    EXPECT_EQ(Bytes(p, p + 4), (Bytes{0, 0, 1, 0xBA}));
    EXPECT_EQ(Bytes(p + 14, p + 18), (Bytes{0, 0, 1, 0xBB}));
    EXPECT_EQ(Bytes(p + 32, p + 36), (Bytes{0, 0, 1, 0xBC}));
    EXPECT_EQ(DRV_Crc32Mpeg2(p + 32, 24), 0u) << "stream map CRC";
    EXPECT_EQ(Bytes(p + 56, p + 60), (Bytes{0, 0, 1, 0xE0}));
    // The PES length counts what follows it: the remaining 13 bytes of PES header and the 3000 of
    // data.
    EXPECT_EQ((p[60] << 8) | p[61], 3000 + 13);
}

TEST(ConverterRoundTrip, LargestPieceKeepsTruePesLengthsAndLosesNoBytes)
{
    ConvPtr toPs(DRV_FMT_FRAME, DRV_FMT_PS_RTP);
    // The largest payload a frame head can state. With 13 header bytes it would need a PES length
    // of 65548, more than 16 bits hold, so the data has to be spread over several PES packets.
    Bytes in = Encode(Video(DRV_KIND_KEY, 0, 0, Filled(0xFFFF, 9)));
    uint8_t *out = nullptr;
    uint32_t len = 0;
    ASSERT_EQ(toPs.Convert(in, &out, &len), 0u);
    ASSERT_LE(len, DRV_CONVERT_PS_OUT_LEN);
    std::vector<Bytes> packets;
    Bytes ps = PsStream(out, len, &packets);
    // Walk the stream by its own lengths: pack header, system header, map, then PES packets.
    size_t pos = 14;
    // Steps over the system header, and the next line over the map: 4 bytes of start code, 2 of
    // length, then as many as the length says.
    pos += 6 + ((ps[pos + 4] << 8) | ps[pos + 5]);
    pos += 6 + ((ps[pos + 4] << 8) | ps[pos + 5]);
    Bytes data;
    while (pos < ps.size()) {
        // If a length were wrong, the next start code would not be where it is looked for, and the
        // walk stops here.
        ASSERT_EQ(Bytes(ps.begin() + (long)pos, ps.begin() + (long)pos + 4), (Bytes{0, 0, 1, 0xE0}));
        size_t pesLen = (ps[pos + 4] << 8) | ps[pos + 5];
        // Data starts behind the 9 fixed header bytes and the optional ones that byte 8 counts.
        size_t body = pos + 9 + ps[pos + 8];
        data.insert(data.end(), ps.begin() + (long)body, ps.begin() + (long)(pos + 6 + pesLen));
        pos += 6 + pesLen;
    }
    // The last PES packet has to end exactly at the end of the stream, with nothing left over.
    EXPECT_EQ(pos, ps.size());
    EXPECT_EQ(data, Filled(0xFFFF, 9));
}

TEST(ConverterRoundTrip, FrameToRtpPsToFrame)
{
    std::vector<Frame> frames = {
        Video(DRV_KIND_KEY, 0, 0, Filled(3000, 1)),       Audio(0, 100, Filled(320, 2)),
        Video(DRV_KIND_OTHER, 1, 1800, Filled(500, 3)),   Video(DRV_KIND_OTHER, 2, 3600, Filled(0xFFFF, 4)),
        Video(DRV_KIND_OTHER, 3, 5400, Filled(30000, 5)), Video(DRV_KIND_KEY, 4, 7200, Filled(100, 6))};
    ConvPtr toPs(DRV_FMT_FRAME, DRV_FMT_PS_RTP);
    ConvPtr toFrame(DRV_FMT_PS_RTP, DRV_FMT_FRAME);
    Bytes buf(kBigBuf);
    Joiner joined;
    auto take = [&](uint8_t *out, uint32_t outLen) {
        if (out != nullptr) {
            Frame f = Decode(out, outLen);
            EXPECT_EQ(f.head.ucReserved, 1u);
            joined.Add(f);
        }
    };
    // No frame here is longer than 0xFFFF, so each one goes in as a single piece.
    for (const Frame &piece : SendPieces(frames, 0xFFFF)) {
        Bytes in = Encode(piece);
        uint8_t *rtp = nullptr;
        uint32_t rtpLen = 0;
        ASSERT_EQ(toPs.Convert(in, &rtp, &rtpLen), 0u);
        for (uint32_t off = 0; off < rtpLen; off += DRV_CONVERT_PS_RTP_PACKET) {
            uint32_t n = std::min<uint32_t>(DRV_CONVERT_PS_RTP_PACKET, rtpLen - off);
            uint8_t *out = buf.data();
            uint32_t outLen = (uint32_t)buf.size();
            ASSERT_EQ(toFrame.Convert(rtp + off, n, &out, &outLen), 0u);
            take(out, outLen);
        }
    }
    uint8_t *out = nullptr;
    uint32_t outLen = 0;
    // A video frame comes out when the next one begins, so the last has no successor to push it
    // out and has to be flushed.
    ASSERT_EQ(toFrame->pfnFlush(toFrame.c, &out, &outLen), 0u);
    take(out, outLen);
    // Audio comes out at once, video when the next frame starts: restore the sending order.
    ASSERT_EQ(joined.frames.size(), frames.size());
    std::vector<Frame> video, audio;
    for (const Frame &f : joined.frames)
        (f.head.usFlags & DRV_FLAG_AUDIO ? audio : video).push_back(f);
    // There is one audio frame, sent second; it is compared by its data alone.
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].data, frames[1].data);
    std::vector<Frame> wantVideo;
    for (const Frame &f : frames)
        if (!(f.head.usFlags & DRV_FLAG_AUDIO))
            wantVideo.push_back(f);
    ExpectSameFrames(video, wantVideo, false);
}

TEST(ConverterRoundTrip, PsDepacketiserWaitsForAStreamMapAfterAGap)
{
    ConvPtr toPs(DRV_FMT_FRAME, DRV_FMT_PS_RTP);
    ConvPtr toFrame(DRV_FMT_PS_RTP, DRV_FMT_FRAME);
    auto packets = [&](const Frame &f) {
        Bytes rtp = Converted(toPs, f);
        std::vector<Bytes> out;
        PsStream(rtp.data(), (uint32_t)rtp.size(), &out);
        return out;
    };
    auto feed = [&](const Bytes &p, uint32_t expect) {
        Bytes out = HandedOut(toFrame, p, expect);
        // An empty Frame stands for nothing handed out, so callers can compare data without a null
        // test.
        return out.empty() ? Frame{} : Decode(out.data(), (uint32_t)out.size());
    };
    // A P frame brings no stream map, and without one the converter cannot start.
    auto p0 = packets(Video(DRV_KIND_OTHER, 0, 0, Filled(100, 1)));
    EXPECT_EQ(feed(p0[0], DRV_ERR_NO_MAP).data.size(), 0u) << "no key frame yet";
    auto k1 = packets(Video(DRV_KIND_KEY, 1, 10, Filled(3000, 2)));
    for (const Bytes &p : k1)
        feed(p, 0);
    auto p2 = packets(Video(DRV_KIND_OTHER, 2, 20, Filled(3000, 3)));
    // The first packet of the P frame is taken, and at the same time the finished key frame comes
    // out.
    EXPECT_EQ(feed(p2[0], 0).data, Filled(3000, 2)) << "the key frame ends when the next begins";
    feed(p2[2], DRV_ERR_NO_MAP); // p2[1] lost
    auto p3 = packets(Video(DRV_KIND_OTHER, 3, 30, Filled(500, 4)));
    // This frame has no packet missing, but the map counts as lost since the gap, so it is refused
    // as well.
    feed(p3[0], DRV_ERR_NO_MAP);
    auto k4 = packets(Video(DRV_KIND_KEY, 4, 40, Filled(500, 5)));
    // The key frame brings a new map. The part of frame 2 gathered before the gap is thrown away,
    // so nothing comes out here.
    EXPECT_EQ(feed(k4[0], 0).data.size(), 0u) << "the broken frame is never handed out";
    uint8_t *out = nullptr;
    uint32_t outLen = 0;
    // The 500-byte key frame fits in the one packet that was fed, and the flush hands it out.
    ASSERT_EQ(toFrame->pfnFlush(toFrame.c, &out, &outLen), 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Decode(out, outLen).data, Filled(500, 5));
}

// ---- RTP to frame ---------------------------------------------------------------------------

struct Au {
    std::vector<Bytes> nals;
    // Decides which frame kind the tests expect: 0 for true, 1 for false.
    bool key;
};

std::vector<Au> SampleAus()
{
    // The low five bits of the header byte give the unit type: 0x67 and 0x68 are parameter sets,
    // 0x65 a key picture, 0x41 another picture. The 800 and 50 byte units go out whole, the 5000,
    // 3000 and 2500 byte ones in fragments.
    Bytes sps = Nal(0x67, 12, 1), pps = Nal(0x68, 4, 2);
    return {{{sps, pps, Nal(0x65, 5000, 3)}, true},
            {{Nal(0x41, 800, 4)}, false},
            {{Nal(0x41, 3000, 5)}, false},
            {{sps, pps, Nal(0x65, 2500, 6)}, true},
            {{Nal(0x41, 50, 7)}, false}};
}

TEST(ConverterRoundTrip, RtpToFrameGivesAnnexBFrames)
{
    ConvPtr conv(DRV_FMT_RTP, DRV_FMT_FRAME);
    Bytes buf(kBigBuf);
    std::vector<Frame> got;
    uint16_t seq = 100;
    uint32_t ts = 0;
    for (const Au &au : SampleAus()) {
        // The loop's range is evaluated once, so ts moves on by 3600 per access unit and not per
        // packet; the first unit has 3600.
        for (const Bytes &pkt : PacketiseAu(au.nals, &seq, ts += 3600)) {
            uint8_t *out = buf.data();
            uint32_t outLen = (uint32_t)buf.size();
            ASSERT_EQ(conv.Convert(pkt, &out, &outLen), 0u);
            if (out != nullptr)
                got.push_back(Decode(out, outLen));
        }
    }
    auto aus = SampleAus();
    // No flush is needed here: a frame comes out with the packet that carries its marker.
    ASSERT_EQ(got.size(), aus.size());
    for (size_t i = 0; i < aus.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].data, AnnexB(aus[i].nals));
        EXPECT_EQ((got[i].head.usFlags & DRV_FLAG_KIND_MASK) >> DRV_FLAG_KIND_SHIFT, aus[i].key ? 0u : 1u);
        EXPECT_EQ(got[i].head.usFlags & (DRV_FLAG_FIRST | DRV_FLAG_LAST), DRV_FLAG_FIRST | DRV_FLAG_LAST);
        EXPECT_EQ(got[i].head.ucCodec, DRV_CODEC_H264);
        // Frame numbers start at 0, although the RTP sequence numbers start at 100.
        EXPECT_EQ(got[i].head.ulSeq, i);
        // Half the RTP time stamp: 1800 for the first frame, 3600 for the second.
        EXPECT_EQ(got[i].head.ulDts, 3600u * (i + 1) / 2);
    }
}

TEST(ConverterRoundTrip, RtpToTsToFrame)
{
    ConvPtr toTs(DRV_FMT_RTP, DRV_FMT_TS);
    ConvPtr toFrame(DRV_FMT_TS, DRV_FMT_FRAME);
    Bytes buf(kBigBuf);
    Joiner joined;
    uint16_t seq = 7;
    uint32_t ts = 0;
    for (const Au &au : SampleAus()) {
        for (const Bytes &pkt : PacketiseAu(au.nals, &seq, ts += 3600)) {
            uint8_t *tsOut = nullptr;
            uint32_t tsLen = 0;
            ASSERT_EQ(toTs.Convert(pkt, &tsOut, &tsLen), 0u);
            // TS comes out only when an access unit is complete; the packets before its last one
            // give nothing.
            if (tsOut == nullptr)
                continue;
            uint8_t *out = buf.data();
            uint32_t outLen = (uint32_t)buf.size();
            ASSERT_EQ(toFrame.Convert(tsOut, tsLen, &out, &outLen), 0u);
            if (out != nullptr)
                joined.Add(Decode(out, outLen));
        }
    }
    auto aus = SampleAus();
    ASSERT_EQ(joined.frames.size(), aus.size());
    for (size_t i = 0; i < aus.size(); ++i) {
        EXPECT_EQ(joined.frames[i].data, AnnexB(aus[i].nals)) << i;
        EXPECT_EQ((joined.frames[i].head.usFlags & DRV_FLAG_KIND_MASK) >> DRV_FLAG_KIND_SHIFT, aus[i].key ? 0u : 1u);
        EXPECT_EQ(joined.frames[i].head.ulDts, 3600u * (i + 1) / 2);
    }
}

TEST(RtpToFrame, MissingFragmentHoldsFramesBackUntilTheNextKeyUnit)
{
    ConvPtr conv(DRV_FMT_RTP, DRV_FMT_FRAME);
    Bytes buf(kBigBuf);
    auto feed = [&](const Bytes &pkt) {
        uint8_t *out = buf.data();
        uint32_t outLen = (uint32_t)buf.size();
        uint32_t ret = conv.Convert(pkt, &out, &outLen);
        // Returns the converter's answer together with the frame's bytes, which are empty when
        // none came out.
        return std::make_pair(ret, out == nullptr ? Bytes{} : Decode(out, outLen).data);
    };
    uint16_t seq = 0;
    auto key = PacketiseAu({Nal(0x65, 3000, 1)}, &seq, 0);
    for (const Bytes &p : key)
        feed(p);
    auto broken = PacketiseAu({Nal(0x41, 3000, 2)}, &seq, 3600);
    // 2999 bytes after the header byte make three fragments, so broken[1] can be left out in the
    // middle.
    ASSERT_EQ(broken.size(), 3u);
    feed(broken[0]);
    EXPECT_EQ(feed(broken[2]).first, 1u) << "gap: waiting for a key unit";
    auto p = PacketiseAu({Nal(0x41, 100, 3)}, &seq, 7200);
    // A complete P frame is still held back, since it may refer to the broken one.
    EXPECT_EQ(feed(p[0]).first, 1u);
    auto next = PacketiseAu({Nal(0x67, 10, 4), Nal(0x68, 4, 5), Nal(0x65, 100, 6)}, &seq, 10800);
    feed(next[0]);
    feed(next[1]);
    auto got = feed(next[2]);
    EXPECT_EQ(got.first, 0u);
    // The parameter sets fed before the key picture are in the frame too, so the converter starts
    // gathering again with them and not with the picture.
    EXPECT_EQ(got.second, AnnexB({Nal(0x67, 10, 4), Nal(0x68, 4, 5), Nal(0x65, 100, 6)}));
}

TEST(RtpToFrame, AudioPacketBecomesOneFrameAndAdvancesTheClock)
{
    ConvPtr conv(DRV_FMT_RTP, DRV_FMT_FRAME);
    struct Case {
        uint8_t pt;
        uint8_t codec;
    };
    // Payload types and the codec codes they are given; 8 and 3 share code 0, and 121 keeps its
    // number.
    const Case cases[] = {{8, 0}, {0, 1}, {9, 2}, {121, 121}, {3, 0}};
    uint32_t clock = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.pt);
        Bytes pkt = Rtp(c.pt, 1, 0, false, Filled(162, 1));
        uint8_t *out = nullptr;
        uint32_t outLen = 0;
        ASSERT_EQ(conv.Convert(pkt, &out, &outLen), 0u);
        ASSERT_NE(out, nullptr);
        Frame f = Decode(out, outLen);
        const Bytes payload = Filled(162, 1);
        // The first two payload bytes are left out, so 162 bytes give a frame of 160.
        EXPECT_EQ(f.data, Bytes(payload.begin() + 2, payload.end()));
        EXPECT_EQ(f.head.ucCodec, c.codec);
        EXPECT_EQ(f.head.usFlags, 0x93);
        // The RTP time stamp is 0 each time, so the frame time comes from the converter's own
        // clock as it stood before the packet: 0, 880, 1760 and so on.
        EXPECT_EQ(f.head.ulDts, clock / 2);
        clock += 1760;
        EXPECT_EQ(conv->ulTimeStamp, clock);
    }
    // With the 12-byte RTP header the packet is 2028 bytes long, which is refused.
    Bytes big = Rtp(8, 2, 0, false, Filled(2028 - 12, 1));
    uint8_t *out = nullptr;
    uint32_t outLen = 0;
    EXPECT_EQ(conv.Convert(big, &out, &outLen), 1u);
}

TEST(RtpToFrame, TwentyFragmentEndsWithoutMarkerLeaveMarkerMode)
{
    ConvPtr conv(DRV_FMT_RTP, DRV_FMT_FRAME);
    Bytes buf(kBigBuf);
    uint16_t seq = 0;
    int frames = 0;
    for (int i = 0; i < 22; ++i) {
        // A key unit first, then P units. Each has 1999 bytes after its header byte and so ends in
        // a second fragment of 799.
        auto pkts = PacketiseAu({Nal(i == 0 ? 0x65 : 0x41, 2000, (uint8_t)i)}, &seq, (uint32_t)i * 3600);
        pkts.back()[1] &= 0x7F; // the sender never sets the marker
        for (const Bytes &p : pkts) {
            uint8_t *out = buf.data();
            uint32_t outLen = (uint32_t)buf.size();
            // The answer is not checked, because the converter changes its mode on the way; the
            // test counts what comes out.
            conv.Convert(p, &out, &outLen);
            if (out != nullptr)
                ++frames;
        }
    }
    // Markers are no longer waited for, so a sender that never sets them does not hold back its
    // frames for ever.
    EXPECT_EQ(conv->ulMarkerMode, 0u);
    EXPECT_EQ(frames, 1) << "one long frame up to the twentieth unit end; then waits for a key unit";
}

} // namespace
