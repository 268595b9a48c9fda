// RTP reassembly over hand-made packets: H.264, H.265, JPEG and one-packet frames, sequence
// checks, and the bounds of the frame buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "com_public.h"
#include "module_rtp.h"
#include "play_test_util.h"

using namespace playtest;

namespace {

// Feeds hand-built RTP packets one at a time through Assembler to XXRTP_SpellFrame and checks the
// return code, the rebuilt frame and the stream state. XX_ERR_NEED_MORE leaves a frame open, XX_OK
// completes it, and the next Feed starts over. FuA, StapA, H265Unit and JpegHeader build payloads,
// which Rtp wraps with payload type, sequence number, timestamp and marker. The state remembers
// the last sequence number, so numbers within one Assembler must rise by one unless a gap is being
// tested, and table cases use a fresh Assembler each.
constexpr uint8_t kPtH264 = 96;
constexpr uint8_t kPtH265 = 108;
// 26 is the static RTP number for JPEG, while 96 and 108 lie in the dynamic range, where sender
// and receiver have to agree on the meaning.
constexpr uint8_t kPtJpeg = 26;

// A reassembler with its own frame buffer; collects the frames it completes.
struct Assembler : FrameBuffer<XXRTP_STREAM_INFO_S> {
    // The size is a parameter so that the bounds tests can overflow a small buffer with few
    // packets.
    explicit Assembler(uint32_t size = XX_FRAME_BUF_SIZE) : FrameBuffer(size) {}
    // Returns the code; on 0 the frame is in frame() until the next Feed.
    uint32_t Feed(const Bytes &pkt)
    {
        // The reset waits for the next Feed so that frame() can still be read after XX_OK. Without
        // it the next frame would begin with the old length still counted.
        if (done)
            st.ulFrameLen = 0; // the port's dispatcher does this after taking a frame
        uint32_t r = XXRTP_SpellFrame(pkt.data(), (uint32_t)pkt.size(), &st);
        done = r == XX_OK;
        return r;
    }
    bool done = false;
};

// The first byte holds NRI and type 28, the second the start bit, end bit and the type of the
// split unit. NRI 3, type 5 with start set gives 0x7C, 0x85.
Bytes FuA(uint8_t nri, uint8_t type, bool start, bool end, const Bytes &data)
{
    Bytes b = {(uint8_t)((nri << 5) | 28), (uint8_t)((start ? 0x80 : 0) | (end ? 0x40 : 0) | type)};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Each unit is preceded by its 16-bit size, high byte first, so a 300-byte unit is announced as
// 0x01, 0x2C.
Bytes StapA(std::initializer_list<Bytes> units)
{
    Bytes b = {0x78}; // NRI 3, type 24
    for (const auto &u : units) {
        b.push_back((uint8_t)(u.size() >> 8));
        b.push_back((uint8_t)u.size());
        b.insert(b.end(), u.begin(), u.end());
    }
    return b;
}

// The type sits one bit up in the first of two header bytes: type 19 gives 0x26. The 0x01 means
// layer 0 and the lowest temporal level.
Bytes H265Unit(uint8_t type, const Bytes &body)
{
    return Cat({{(uint8_t)(type << 1), 0x01}, body});
}

} // namespace

TEST(RtpH264, FuAFragmentsOfOneIdrGiveOneKeyFrame)
{
    Assembler a;
    Bytes d1 = Filled(100, 1), d2 = Filled(200, 2), d3 = Filled(50, 3);
    EXPECT_EQ(a.Feed(Rtp(kPtH264, 10, 9000, false, FuA(3, 5, true, false, d1))), XX_ERR_NEED_MORE);
    EXPECT_EQ(a.Feed(Rtp(kPtH264, 11, 9000, false, FuA(3, 5, false, false, d2))), XX_ERR_NEED_MORE);
    ASSERT_EQ(a.Feed(Rtp(kPtH264, 12, 9000, true, FuA(3, 5, false, true, d3))), XX_OK);
    // The unit's own header byte is rebuilt from both fragment bytes: NRI 3 shifted by five is
    // 0x60, plus type 5 makes 0x65. The fragment bytes themselves must not appear in the frame.
    EXPECT_EQ(a.frame(), Cat({StartCode(), {0x65}, d1, d2, d3}));
    EXPECT_EQ(a.st.ullNotKey, 0u);
    EXPECT_EQ(a.st.ullFrameStreamKind, (uint64_t)XX_KIND_H264);
    EXPECT_EQ(a.st.ullFrameTimeStamp, 9000u);
}

TEST(RtpH264, StapAWithParameterSetsAndIdrGivesThreeUnits)
{
    Assembler a;
    Bytes sps = Cat({{0x67}, Filled(20, 4)}), pps = Cat({{0x68}, Filled(4, 5)}), idr = Cat({{0x65}, Filled(300, 6)});
    // No marker, so the frame stays open and the IDR with the same timestamp joins it.
    EXPECT_EQ(a.Feed(Rtp(kPtH264, 1, 100, false, StapA({sps, pps}))), XX_ERR_NEED_MORE);
    ASSERT_EQ(a.Feed(Rtp(kPtH264, 2, 100, true, idr)), XX_OK);
    EXPECT_EQ(a.frame(), Cat({StartCode(), sps, StartCode(), pps, StartCode(), idr}));
    EXPECT_EQ(a.st.ullNotKey, 0u);
}

// The type is the low five bits, so 0x65 is 5 and 0x41 is 1. An aggregation packet counts by its
// own type 24, so it is not key here even though it carries an IDR unit.
TEST(RtpH264, KeyFlagFollowsTheUnitOfTheMarkerPacket)
{
    struct Case {
        const char *name;
        Bytes payload;
        uint64_t notKey;
    } cases[] = {
        {"idr", {0x65, 1, 2}, 0},           {"sps", {0x67, 1, 2}, 0}, {"pps", {0x68, 1, 2}, 0},
        {"non-idr slice", {0x41, 1, 2}, 1}, {"sei", {0x06, 1, 2}, 1}, {"stap-a", StapA({{0x65, 1}}), 1},
    };
    for (const auto &c : cases) {
        Assembler a;
        ASSERT_EQ(a.Feed(Rtp(kPtH264, 7, 1, true, c.payload)), XX_OK) << c.name;
        EXPECT_EQ(a.st.ullNotKey, c.notKey) << c.name;
    }
}

TEST(RtpH264, MalformedStapAIsRefused)
{
    Assembler a;
    Bytes bad = {0x78, 0x00, 0x10, 0x67, 0x01}; // claims 16 bytes, holds 2
    EXPECT_EQ(a.Feed(Rtp(kPtH264, 1, 1, true, bad)), XX_ERR_FAILED);
}

TEST(RtpH264, FragmentWithoutItsStartIsALoss)
{
    Assembler a;
    // A first packet may have any sequence number, so the loss reported here comes from the
    // missing start fragment and not from a gap.
    EXPECT_EQ(a.Feed(Rtp(kPtH264, 5, 1, false, FuA(3, 5, false, false, Filled(10, 1)))), XX_ERR_PACKET_LOST);
}

TEST(RtpSequence, GapsAndWraps)
{
    // Every packet is a complete frame by itself, so the code depends on the sequence numbers
    // alone. They are 16 bits wide, so 65535 + 1 is 0. The third case would fail if a stored 0
    // were taken to mean that nothing had arrived yet.
    struct Case {
        const char *name;
        std::vector<uint16_t> seqs;
        uint32_t lastCode;
    } cases[] = {
        {"65535 then 0 is no gap", {65535, 0}, XX_OK},
        {"100 then 102 is a gap", {100, 102}, XX_ERR_PACKET_LOST},
        {"a gap right after sequence 0 is seen", {65535, 0, 2}, XX_ERR_PACKET_LOST},
        {"a repeated number is a gap", {7, 7}, XX_ERR_PACKET_LOST},
    };
    for (const auto &c : cases) {
        Assembler a;
        uint32_t r = 0;
        for (uint16_t s : c.seqs)
            r = a.Feed(Rtp(kPtH264, s, s, true, {0x41, 1}));
        EXPECT_EQ(r, c.lastCode) << c.name;
    }
}

TEST(RtpSequence, GapDropsThePartialFrame)
{
    Assembler a;
    a.Feed(Rtp(kPtH264, 1, 50, false, FuA(3, 5, true, false, Filled(10, 1))));
    EXPECT_EQ(a.Feed(Rtp(kPtH264, 3, 50, true, FuA(3, 5, false, true, Filled(10, 2)))), XX_ERR_PACKET_LOST);
    // The start fragment is gone too, so the end fragment cannot be joined to a frame with a hole
    // in it.
    EXPECT_EQ(a.st.ulFrameLen, 0u);
}

TEST(RtpSequence, UnusedH264UnitIsSkippedWithoutALoss)
{
    Assembler a;
    EXPECT_EQ(a.Feed(Rtp(kPtH264, 1, 1, false, {0x41, 1})), XX_ERR_NEED_MORE);
    // Type 12 adds nothing to the frame, but its sequence number must still be recorded, or packet
    // 3 would look like a gap after 1.
    EXPECT_EQ(a.Feed(Rtp(kPtH264, 2, 1, false, {0x0C, 0xFF, 0xFF})), XX_ERR_NEED_MORE); // filler
    EXPECT_EQ(a.Feed(Rtp(kPtH264, 3, 1, true, {0x41, 2})), XX_OK);
    EXPECT_EQ(a.frame(), Cat({StartCode(), {0x41, 1}, StartCode(), {0x41, 2}}));
}

// The first frame never had its marker packet. Its unit must not end up in front of the unit that
// carries the new timestamp.
TEST(RtpSequence, NewTimeStampDropsTheUnfinishedFrame)
{
    Assembler a;
    a.Feed(Rtp(kPtH264, 1, 100, false, {0x41, 1, 1}));
    ASSERT_EQ(a.Feed(Rtp(kPtH264, 2, 200, true, {0x41, 2, 2})), XX_OK);
    EXPECT_EQ(a.frame(), Cat({StartCode(), {0x41, 2, 2}}));
    EXPECT_EQ(a.st.ullFrameTimeStamp, 200u);
}

TEST(RtpHeader, PayloadTypesMapToStreamKinds)
{
    struct Case {
        uint8_t pt;
        uint32_t code;
        uint32_t kind;
    } cases[] = {{0, XX_OK, XX_KIND_G711U},    {8, XX_OK, XX_KIND_G711A},       {26, XX_OK, XX_KIND_JPEG},
                 {50, XX_OK, XX_KIND_PRIVATE}, {96, XX_OK, XX_KIND_H264},       {108, XX_OK, XX_KIND_H265},
                 {120, XX_OK, XX_KIND_AUDIO2}, {121, XX_OK, XX_KIND_AUDIO_RAW}, {18, XX_ERR_UNKNOWN_STREAM, 0}};
    for (const auto &c : cases) {
        uint32_t kind = 0;
        EXPECT_EQ(XXRTP_GetStreamType(c.pt, &kind), c.code) << (int)c.pt;
        // The kind is compared only on success, since an unknown payload type has none.
        if (c.code == XX_OK) {
            EXPECT_EQ(kind, c.kind) << (int)c.pt;
        }
    }
    Assembler a;
    EXPECT_EQ(a.Feed(Rtp(18, 1, 1, true, {1, 2, 3})), XX_ERR_UNKNOWN_STREAM);
}

// An extension gives its length in 32-bit words, so 400 bytes are announced as 100, and a byte
// count kept in eight bits would be too small. Each CSRC entry adds four bytes, and the last
// padding byte holds the padding count.
TEST(RtpHeader, CsrcExtensionAndPaddingAreStripped)
{
    struct Case {
        const char *name;
        RtpOpts opts;
    } cases[] = {
        {"csrc", {3, {}, 0}},
        {"extension", {0, Filled(8, 9), 0}},
        {"extension longer than 255 bytes", {0, Filled(400, 9), 0}},
        {"padding", {0, {}, 7}},
        {"all three", {2, Filled(300, 1), 3}},
    };
    for (const auto &c : cases) {
        Assembler a;
        Bytes unit = Cat({{0x65}, Filled(40, 3)});
        ASSERT_EQ(a.Feed(Rtp(kPtH264, 1, 1, true, unit, c.opts)), XX_OK) << c.name;
        EXPECT_EQ(a.frame(), Cat({StartCode(), unit})) << c.name;
    }
}

TEST(RtpHeader, HeadersRunningPastThePacketCarryNothing)
{
    Bytes ext = Rtp(kPtH264, 1, 1, true, {}, {0, Filled(8, 1), 0});
    // The fixed header takes 12 bytes and the extension head four more, so 14 bytes end in the
    // middle of that head.
    ext.resize(14); // extension head cut off
    Bytes bigExt = Rtp(kPtH264, 2, 1, true, {0x65, 1}, {0, Filled(4, 1), 0});
    // Bytes 14 and 15 hold the extension length; 0xFFFF words would be 262,140 bytes.
    bigExt[14] = 0xFF; // extension length far beyond the packet
    bigExt[15] = 0xFF;
    Bytes pad = Rtp(kPtH264, 3, 1, true, {0x65, 1});
    // Sets the padding bit, which makes the last payload byte a count: 200, with only two bytes
    // there.
    pad[0] |= 0x20;
    pad.back() = 200; // more padding than payload
    Assembler a;
    EXPECT_EQ(a.Feed(ext), XX_ERR_NEED_MORE);
    EXPECT_EQ(a.Feed(bigExt), XX_ERR_NEED_MORE);
    EXPECT_EQ(a.Feed(pad), XX_ERR_NEED_MORE);
    // Four bytes are less than the fixed RTP header, so the packet is ignored like the others
    // instead of being reported as an error.
    EXPECT_EQ(a.Feed(Bytes{0x80, 96, 0, 4}), XX_ERR_NEED_MORE);
}

// 19 and 20 are the IDR types and 21 is CRA. Type 32, a parameter set, is not key here, unlike the
// H.264 parameter sets above.
TEST(RtpH265, KeyFramesAreIdrAndCra)
{
    struct Case {
        uint8_t type;
        uint64_t notKey;
    } cases[] = {{19, 0}, {20, 0}, {21, 0}, {1, 1}, {0, 1}, {32, 1}};
    for (const auto &c : cases) {
        Assembler a;
        ASSERT_EQ(a.Feed(Rtp(kPtH265, 1, 1, true, H265Unit(c.type, Filled(30, 2)))), XX_OK) << (int)c.type;
        EXPECT_EQ(a.st.ullNotKey, c.notKey) << (int)c.type;
        EXPECT_EQ(a.st.ullFrameStreamKind, (uint64_t)XX_KIND_H265);
    }
}

TEST(RtpH265, FragmentsRebuildTheUnitHeader)
{
    Assembler a;
    Bytes d1 = Filled(60, 1), d2 = Filled(70, 2);
    // 49 is the fragmentation type, and the third byte holds the start bit 0x80 or end bit 0x40
    // with the real type 19. The rebuilt header puts 19 back in place of 49, giving 0x26, 0x01.
    Bytes fu1 = Cat({{49 << 1, 0x01, 0x80 | 19}, d1});
    Bytes fu2 = Cat({{49 << 1, 0x01, 0x40 | 19}, d2});
    EXPECT_EQ(a.Feed(Rtp(kPtH265, 1, 5, false, fu1)), XX_ERR_NEED_MORE);
    ASSERT_EQ(a.Feed(Rtp(kPtH265, 2, 5, true, fu2)), XX_OK);
    EXPECT_EQ(a.frame(), Cat({StartCode(), {19 << 1, 0x01}, d1, d2}));
    EXPECT_EQ(a.st.ullNotKey, 0u);
}

TEST(RtpH265, AggregationPacketGivesItsUnits)
{
    Assembler a;
    Bytes vps = H265Unit(32, Filled(10, 1)), sps = H265Unit(33, Filled(20, 2)), pps = H265Unit(34, Filled(5, 3));
    Bytes ap = {48 << 1, 0x01};
    for (const Bytes *u : {&vps, &sps, &pps}) {
        // The high size byte can be a constant 0 because the units are only 12, 22 and 7 bytes
        // long.
        ap.push_back(0);
        ap.push_back((uint8_t)u->size());
        ap.insert(ap.end(), u->begin(), u->end());
    }
    Bytes idr = H265Unit(20, Filled(100, 4));
    EXPECT_EQ(a.Feed(Rtp(kPtH265, 1, 9, false, ap)), XX_ERR_NEED_MORE);
    ASSERT_EQ(a.Feed(Rtp(kPtH265, 2, 9, true, idr)), XX_OK);
    EXPECT_EQ(a.frame(), Cat({StartCode(), vps, StartCode(), sps, StartCode(), pps, StartCode(), idr}));
}

TEST(RtpH265, UnitShorterThanItsHeaderIsRefused)
{
    Assembler a;
    EXPECT_EQ(a.Feed(Rtp(kPtH265, 1, 1, true, {0x02})), XX_ERR_FAILED);
}

namespace {

// RFC 2435 main header: type-specific 0, 24-bit fragment offset, type, Q, width/8, height/8.
Bytes JpegHeader(uint32_t offset, uint8_t type, uint8_t q, uint16_t w, uint16_t h)
{
    // Offset 500 is written as 0x00, 0x01, 0xF4, and 64 by 48 pixels as 8 and 6. Sizes must
    // therefore be multiples of 8, and at most 2040.
    return {0, (uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset, type,
            q, (uint8_t)(w / 8),        (uint8_t)(h / 8)};
}

size_t FindMarker(const Bytes &b, uint8_t marker)
{
    // Adding to i rather than subtracting from size() keeps the test correct for an empty vector,
    // where size() - 1 would wrap around.
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == marker)
            return i;
    return std::string::npos;
}

} // namespace

TEST(RtpJpeg, TwoFragmentsGiveAJpegWithRebuiltHeaders)
{
    Assembler a;
    Bytes s1 = Filled(500, 1), s2 = Filled(300, 2);
    EXPECT_EQ(a.Feed(Rtp(kPtJpeg, 1, 77, false, Cat({JpegHeader(0, 1, 50, 64, 48), s1}))), XX_ERR_NEED_MORE);
    ASSERT_EQ(a.Feed(Rtp(kPtJpeg, 2, 77, true, Cat({JpegHeader(500, 1, 50, 64, 48), s2}))), XX_OK);
    Bytes f = a.frame();
    ASSERT_GT(f.size(), 4u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{0xFF, 0xD8, 0xFF, 0xE0}));
    size_t sof = FindMarker(f, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    // Marker, segment length and precision take five bytes, so height starts at offset 5 and width
    // at 7.
    EXPECT_EQ((f[sof + 5] << 8) | f[sof + 6], 48); // height
    EXPECT_EQ((f[sof + 7] << 8) | f[sof + 8], 64); // width
    size_t sos = FindMarker(f, 0xDA);
    ASSERT_NE(sos, std::string::npos);
    // The scan header for three components takes 14 bytes with its marker; the entropy-coded data
    // begins right after it.
    Bytes scan(f.begin() + (long)sos + 14, f.end());
    EXPECT_EQ(scan, Cat({s1, s2, {0xFF, 0xD9}}));
    EXPECT_EQ(a.st.ullFrameStreamKind, (uint64_t)XX_KIND_JPEG);
    EXPECT_EQ(a.st.ullNotKey, 0u);
}

TEST(RtpJpeg, FragmentsArePlacedByTheirOffset)
{
    Assembler a;
    Bytes s1 = Filled(400, 1), s2 = Filled(200, 2), s3 = Filled(100, 3);
    // The second and third fragments swap places on the wire; each lands at its offset.
    a.Feed(Rtp(kPtJpeg, 1, 5, false, Cat({JpegHeader(0, 1, 60, 32, 32), s1})));
    // Sequence numbers stay consecutive, so only the offsets are out of order. The marker arrives
    // with the fragment ending at 600, yet the frame must reach to 700, the end of the one before
    // it.
    a.Feed(Rtp(kPtJpeg, 2, 5, false, Cat({JpegHeader(600, 1, 60, 32, 32), s3})));
    ASSERT_EQ(a.Feed(Rtp(kPtJpeg, 3, 5, true, Cat({JpegHeader(400, 1, 60, 32, 32), s2}))), XX_OK);
    Bytes f = a.frame();
    Bytes scan(f.begin() + (long)FindMarker(f, 0xDA) + 14, f.end());
    EXPECT_EQ(scan, Cat({s1, s2, s3, {0xFF, 0xD9}}));
}

TEST(RtpJpeg, InBandQuantizationTablesAreUsed)
{
    Assembler a;
    Bytes luma = Filled(64, 10), chroma = Filled(64, 90);
    // Q 255 says that the tables travel in the packet. The length 128 covers two tables of 64
    // bytes.
    Bytes qhdr = Cat({{0, 0, 0, 128}, luma, chroma});
    ASSERT_EQ(a.Feed(Rtp(kPtJpeg, 1, 5, true, Cat({JpegHeader(0, 1, 255, 16, 16), qhdr, Filled(50, 3)}))), XX_OK);
    Bytes f = a.frame();
    size_t dqt = FindMarker(f, 0xDB);
    ASSERT_NE(dqt, std::string::npos);
    // Marker, length and table id take five bytes, so luma fills 5 to 68. A second segment starts
    // at 69, which puts chroma at 74 to 137.
    EXPECT_EQ(Bytes(f.begin() + (long)dqt + 5, f.begin() + (long)dqt + 69), luma);
    EXPECT_EQ(Bytes(f.begin() + (long)dqt + 74, f.begin() + (long)dqt + 138), chroma);
}

TEST(RtpJpeg, FragmentOffsetBeyondTheBufferDropsTheFrame)
{
    Assembler a(8192);
    a.Feed(Rtp(kPtJpeg, 1, 5, false, Cat({JpegHeader(0, 1, 50, 64, 48), Filled(100, 1)})));
    // The offset is 16,777,200 in a buffer of 8192, so it must be checked before anything is
    // copied.
    EXPECT_EQ(a.Feed(Rtp(kPtJpeg, 2, 5, true, Cat({JpegHeader(0xFFFFF0, 1, 50, 64, 48), Filled(100, 2)}))),
              XX_ERR_PARAM);
    EXPECT_EQ(a.st.ulOversizeFrames, 1u);
    // Offset 0 would normally begin a frame, but the timestamp is still that of the dropped one,
    // so the packet is passed over.
    EXPECT_EQ(a.Feed(Rtp(kPtJpeg, 3, 5, false, Cat({JpegHeader(0, 1, 50, 64, 48), Filled(100, 1)}))),
              XX_ERR_NEED_MORE); // rest of the dropped frame
}

TEST(RtpFrameBuffer, OversizedFrameIsDroppedCountedAndTheNextFrameIsWhole)
{
    constexpr uint32_t kBuf = 4096;
    Assembler a(kBuf);
    uint16_t seq = 1;
    uint32_t r = a.Feed(Rtp(kPtH264, seq++, 10, false, FuA(3, 5, true, false, Filled(1400, 1))));
    EXPECT_EQ(r, XX_ERR_NEED_MORE);
    r = a.Feed(Rtp(kPtH264, seq++, 10, false, FuA(3, 5, false, false, Filled(1400, 2))));
    EXPECT_EQ(r, XX_ERR_NEED_MORE);
    // Two fragments carry 2800 bytes and fit; the third brings the data to 4200, above 4096.
    r = a.Feed(Rtp(kPtH264, seq++, 10, false, FuA(3, 5, false, false, Filled(1400, 3))));
    EXPECT_EQ(r, XX_ERR_PARAM);
    EXPECT_EQ(a.st.ulOversizeFrames, 1u);
    // The rest of that frame is skipped quietly, not reported as more losses.
    EXPECT_EQ(a.Feed(Rtp(kPtH264, seq++, 10, true, FuA(3, 5, false, true, Filled(1400, 4)))), XX_ERR_NEED_MORE);
    ASSERT_EQ(a.Feed(Rtp(kPtH264, seq++, 20, true, {0x41, 9, 9})), XX_OK);
    EXPECT_EQ(a.frame(), Cat({StartCode(), {0x41, 9, 9}}));
    // The count goes up once per dropped frame, not once per skipped packet.
    EXPECT_EQ(a.st.ulOversizeFrames, 1u);
}

TEST(RtpFrameBuffer, EveryAssemblerStopsAtTheBuffer)
{
    constexpr uint32_t kBuf = 2048;
    // Each payload has to overflow 2048 bytes within a single packet. In the STAP-A case either
    // 1500-byte unit would fit alone, so the bound has to hold across units and not just for each
    // one.
    struct Case {
        const char *name;
        uint8_t pt;
        Bytes payload;
    } cases[] = {
        {"h264 single", kPtH264, Cat({{0x65}, Filled(3000, 1)})},
        {"h264 stap-a", kPtH264, StapA({Filled(1500, 1), Filled(1500, 2)})},
        {"h265 single", kPtH265, H265Unit(19, Filled(3000, 1))},
        {"h265 fragment", kPtH265, Cat({{49 << 1, 1, 0x80 | 19}, Filled(3000, 1)})},
        {"jpeg", kPtJpeg, Cat({JpegHeader(0, 1, 50, 64, 48), Filled(2000, 1)})},
        {"audio", 0, Filled(3000, 1)},
    };
    for (const auto &c : cases) {
        Assembler a(kBuf);
        EXPECT_EQ(a.Feed(Rtp(c.pt, 1, 1, true, c.payload)), XX_ERR_PARAM) << c.name;
        EXPECT_EQ(a.st.ulOversizeFrames, 1u) << c.name;
        EXPECT_LE(a.st.ulFrameLen, kBuf) << c.name;
    }
}

TEST(RtpAudio, EachPacketIsOneFrameOfItsKind)
{
    struct Case {
        uint8_t pt;
        uint32_t kind;
    } cases[] = {{0, XX_KIND_G711U}, {8, XX_KIND_G711A}, {121, XX_KIND_AUDIO_RAW}};
    for (const auto &c : cases) {
        Assembler a;
        Bytes pcm = Filled(160, c.pt);
        // The marker is off and the frame is still complete, because audio does not wait for one.
        // The payload also comes out unchanged, with no start code.
        ASSERT_EQ(a.Feed(Rtp(c.pt, 1, 160, false, pcm)), XX_OK) << (int)c.pt;
        EXPECT_EQ(a.frame(), pcm);
        EXPECT_EQ(a.st.ullFrameStreamKind, (uint64_t)c.kind);
        EXPECT_EQ(a.st.ullNotKey, 0u);
    }
}

TEST(JpegTables, QualityScalesTheStandardTables)
{
    uint8_t luma[64], chroma[64];
    XXRTP_MakeQTables(50, luma, chroma); // scale 100: the tables themselves, in zig-zag order
    EXPECT_EQ(luma[0], 16);
    EXPECT_EQ(luma[1], 11);
    EXPECT_EQ(luma[2], 12); // natural position 8
    EXPECT_EQ(luma[63], 99);
    EXPECT_EQ(chroma[0], 17);
    // Quality 99 gives 200 - 2 * 99 = 2 percent. 16 scaled by that rounds to 0, which is raised to
    // 1 because a quantizer of 0 is not allowed.
    XXRTP_MakeQTables(100, luma, chroma); // clamped to 99: scale 2
    EXPECT_EQ(luma[0], 1);
    // Below 50 the scale is 5000 divided by the quality. At 1 the entry 99 would become 4950,
    // which does not fit in a byte.
    XXRTP_MakeQTables(0, luma, chroma); // clamped to 1: scale 5000, capped at 255
    EXPECT_EQ(luma[63], 255);
}
