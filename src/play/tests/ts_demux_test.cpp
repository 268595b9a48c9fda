// The MPEG-TS demultiplexer over hand-made packets of the devices' TS dialect.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "com_public.h"
#include "module_rtp.h"
#include "play_test_util.h"
#include "ts_demux.h"

using namespace playtest;

namespace {

constexpr uint16_t kPmtPid = 0x42;
constexpr uint16_t kVideoPid = 0x45;
constexpr uint16_t kAudioPid = 0x44;

struct Demux : FrameBuffer<TS_DEMUX_S> {
    explicit Demux(uint32_t size = XX_FRAME_BUF_SIZE) : FrameBuffer(size) {}
    uint32_t Feed(const Bytes &packets) { return TS_SpellFrame(packets.data(), (uint32_t)packets.size(), &st); }
};

Bytes PatPmt(std::initializer_list<std::pair<uint8_t, uint16_t>> streams)
{
    return Cat({TsPat(kPmtPid), TsPmt(kPmtPid, streams)});
}

} // namespace

TEST(TsDemux, KeyFrameWithPatAndPmtGivesThePayloadWithoutPesHeader)
{
    Demux d;
    // A payload of 183 bytes fills a packet whose adaptation field has length 0: 188 less 4 header
    // bytes and the length byte.
    Bytes p1 = Filled(100, 1), p2 = Filled(183, 2), p3 = Filled(50, 3);
    Bytes in = Cat({PatPmt({{0x1B, kVideoPid}}), TsMedia(kVideoPid, {.start = true, .cc = 0, .pcr = 123456789}, p1),
                    TsMedia(kVideoPid, {.cc = 1}, p2), TsMedia(kVideoPid, {.end = true, .cc = 2}, p3)});
    // The first packet of the call (the PAT) opens the frame.
    in[1] |= 0x40;
    ASSERT_EQ(d.Feed(in), XX_OK);
    EXPECT_EQ(d.frame(), Cat({p1, p2, p3}));
    // Opening the frame sets TS_FRAME_OTHER, and the PAT inside the same call then turns it into
    // TS_FRAME_KEY.
    EXPECT_EQ(d.st.lFrameType, TS_FRAME_KEY);
    EXPECT_EQ(d.st.lFrameKind, (int32_t)XX_KIND_H264);
    EXPECT_EQ(d.st.ullLastPcr, 123456789u);
}

TEST(TsDemux, FrameWithoutPatIsNotAKeyFrame)
{
    Demux d;
    Bytes pat = TsPat(kPmtPid);
    pat[1] |= 0x40;
    // The last packet is the PMT, which has no transport_priority bit, so the call learns the PIDs
    // and asks for more.
    ASSERT_EQ(d.Feed(Cat({pat, TsPmt(kPmtPid, {{0x1B, kVideoPid}})})), XX_ERR_NEED_MORE);
    Bytes p1 = Filled(60, 1), p2 = Filled(70, 2);
    ASSERT_EQ(
        d.Feed(Cat({TsMedia(kVideoPid, {.start = true, .cc = 0}, p1), TsMedia(kVideoPid, {.end = true, .cc = 1}, p2)})),
        XX_OK);
    EXPECT_EQ(d.frame(), Cat({p1, p2}));
    // The PAT of the first call had set TS_FRAME_KEY, but the video start packet opened a new
    // frame and reset the type.
    EXPECT_EQ(d.st.lFrameType, TS_FRAME_OTHER);
}

TEST(TsDemux, FrameWithoutItsEndGoesOnInTheNextCall)
{
    Demux d;
    Bytes pat = TsPat(kPmtPid);
    pat[1] |= 0x40;
    d.Feed(Cat({pat, TsPmt(kPmtPid, {{0x24, kVideoPid}})}));
    Bytes p1 = Filled(30, 1), p2 = Filled(40, 2);
    // Without the end bit p1 stays in the buffer, and the second call, which has no start bit,
    // appends to it.
    EXPECT_EQ(d.Feed(TsMedia(kVideoPid, {.start = true, .cc = 0}, p1)), XX_ERR_NEED_MORE);
    ASSERT_EQ(d.Feed(TsMedia(kVideoPid, {.end = true, .cc = 1}, p2)), XX_OK);
    EXPECT_EQ(d.frame(), Cat({p1, p2}));
    EXPECT_EQ(d.st.lFrameKind, (int32_t)XX_KIND_H265);
}

TEST(TsDemux, ContinuityJumpCountsTheLostPacketsAndResumes)
{
    Demux d;
    Bytes pat = TsPat(kPmtPid);
    pat[1] |= 0x40;
    d.Feed(Cat({pat, TsPmt(kPmtPid, {{0x1B, kVideoPid}})}));
    EXPECT_EQ(d.Feed(TsMedia(kVideoPid, {.start = true, .cc = 3}, Filled(10, 1))), XX_ERR_NEED_MORE);
    // From 3 to 6 the step is (6 + 16 - 3) % 16 = 3, so packets 4 and 5 are missing and usLost
    // grows by 2.
    EXPECT_EQ(d.Feed(TsMedia(kVideoPid, {.cc = 6}, Filled(10, 2))), XX_ERR_PACKET_LOST);
    EXPECT_EQ(d.st.astCc[TS_ROLE_VIDEO].usLost, 2u);
    // No frame is being gathered until the next payload_unit_start.
    EXPECT_EQ(d.Feed(TsMedia(kVideoPid, {.end = true, .cc = 7}, Filled(10, 3))), XX_ERR_PACKET_LOST);
    Bytes p = Filled(20, 4);
    // Counter 8 is accepted although 3 is the last one stored: the jump cleared ucSeen, so the
    // next packet parsed starts the count anew.
    ASSERT_EQ(d.Feed(TsMedia(kVideoPid, {.start = true, .end = true, .cc = 8}, p)), XX_OK);
    EXPECT_EQ(d.frame(), p);
}

TEST(TsDemux, PmtStreamTypesChooseKinds)
{
    struct Case {
        const char *name;
        std::vector<std::pair<uint8_t, uint16_t>> streams;
        int32_t video, audio, third;
    } cases[] = {
        {"h264 and aac", {{0x1B, kVideoPid}, {0x0F, kAudioPid}}, XX_KIND_H264, XX_KIND_AUDIO2, 0},
        {"h265 and g711a", {{0x24, kVideoPid}, {0x81, kAudioPid}}, XX_KIND_H265, XX_KIND_G711A, 0},
        {"0x90 after h264 keeps h264", {{0x1B, kVideoPid}, {0x90, 0x50}}, XX_KIND_H264, 0, 0},
        {"0x90 alone is jpeg", {{0x90, kVideoPid}}, XX_KIND_JPEG, 0, 0},
        {"audio kinds", {{0x03, kAudioPid}}, 0, XX_KIND_TS_AUDIO1, 0},
        {"raw audio and third", {{0x86, kAudioPid}, {0xA4, 0x60}}, 0, XX_KIND_AUDIO_RAW, XX_KIND_PRIVATE},
        {"unknown type first stops the table", {{0x06, kVideoPid}, {0x1B, kVideoPid}}, 0, 0, 0},
    };
    for (const auto &c : cases) {
        Demux d;
        Bytes pmt = TsPmt(kPmtPid, {});
        // Rebuild with the case's entries.
        std::vector<std::pair<uint8_t, uint16_t>> s = c.streams;
        // TsPmt is given braced lists, which cannot be made from a vector of run-time length,
        // hence one branch for each size in the table.
        switch (s.size()) {
        case 1:
            pmt = TsPmt(kPmtPid, {s[0]});
            break;
        case 2:
            pmt = TsPmt(kPmtPid, {s[0], s[1]});
            break;
        }
        TS_ParsePat(TsPat(kPmtPid).data(), &d.st);
        EXPECT_EQ(d.st.usPmtPid, kPmtPid);
        TS_ParsePmt(pmt.data(), &d.st);
        EXPECT_EQ(d.st.lVideoKind, c.video) << c.name;
        EXPECT_EQ(d.st.lAudioKind, c.audio) << c.name;
        EXPECT_EQ(d.st.lThirdKind, c.third) << c.name;
    }
}

TEST(TsDemux, AudioAndUnknownPidFrames)
{
    Demux d;
    Bytes pat = TsPat(kPmtPid);
    pat[1] |= 0x40;
    d.Feed(Cat({pat, TsPmt(kPmtPid, {{0x1B, kVideoPid}, {0x80, kAudioPid}})}));
    Bytes pcm = Filled(160, 5);
    ASSERT_EQ(d.Feed(TsMedia(kAudioPid, {.start = true, .end = true, .cc = 0}, pcm)), XX_OK);
    EXPECT_EQ(d.frame(), pcm);
    EXPECT_EQ(d.st.lFrameKind, (int32_t)XX_KIND_G711U);
    EXPECT_EQ(d.st.lFrameType, TS_FRAME_KEY);
    EXPECT_EQ(d.Feed(TsMedia(0x1FF, {.start = true, .end = true}, pcm)), XX_ERR_UNKNOWN_STREAM);
}

TEST(TsDemux, OffsetsOutsideThePacketAreRefused)
{
    struct Case {
        const char *name;
        size_t byteIndex; // of the video packet
        uint8_t value;
    } cases[] = {
        {"adaptation field longer than the packet", 4, 200},
        {"pes header data longer than the packet", 0, 0}, // patched below
        {"pes start code missing", 0, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Demux d;
        Bytes pat = TsPat(kPmtPid);
        pat[1] |= 0x40;
        d.Feed(Cat({pat, TsPmt(kPmtPid, {{0x1B, kVideoPid}})}));
        Bytes v = TsMedia(kVideoPid, {.start = true, .end = true, .cc = 0}, Filled(100, 1));
        // Byte 4 is the adaptation field length, not counting itself, so the PES header begins
        // right after that many bytes.
        size_t pes = 5 + v[4];
        // A length of 200 would put the payload at 5 + 200 = 205, past the 188 bytes of the
        // packet.
        if (i == 0)
            v[cases[i].byteIndex] = cases[i].value;
        // Byte 8 of the PES header is the length of its optional data; 250 alone is more than a
        // packet holds.
        if (i == 1)
            v[pes + 8] = 250;
        // The start code 00 00 01 becomes 00 00 02.
        if (i == 2)
            v[pes + 2] = 0x02;
        EXPECT_EQ(d.Feed(v), XX_ERR_PACKET_LOST) << cases[i].name;
        EXPECT_EQ(d.st.lAssembling, 0) << cases[i].name;
    }
}

TEST(TsDemux, FrameLargerThanTheBufferIsDroppedAndCounted)
{
    Demux d(400);
    Bytes pat = TsPat(kPmtPid);
    pat[1] |= 0x40;
    d.Feed(Cat({pat, TsPmt(kPmtPid, {{0x1B, kVideoPid}})}));
    // The first two payloads make 150 + 183 = 333 bytes and fit into 400; the third would make
    // 516, so the call fails there.
    Bytes in = Cat({TsMedia(kVideoPid, {.start = true, .cc = 0}, Filled(150, 1)),
                    TsMedia(kVideoPid, {.cc = 1}, Filled(183, 2)),
                    TsMedia(kVideoPid, {.end = true, .cc = 2}, Filled(183, 3))});
    EXPECT_EQ(d.Feed(in), XX_ERR_PARAM);
    EXPECT_EQ(d.st.ulOversizeFrames, 1u);
    EXPECT_LE(d.st.ulFrameLen, 400u);
}

TEST(TsDemux, PacketHelpers)
{
    Bytes v = TsMedia(kVideoPid, {.start = true, .end = true, .pcr = 90000}, Filled(20, 1));
    EXPECT_EQ(TS_IsSyncByte(v.data()), 1u);
    EXPECT_EQ(TS_IsFrameEnd(v.data()), 1u);
    EXPECT_EQ(TS_IsPat(v.data()), 0u);
    EXPECT_EQ(TS_IsPat(TsPat(kPmtPid).data()), 1u);
    uint16_t pid = 0;
    uint64_t pcr = 0;
    EXPECT_EQ(TS_GetPcr(v.data(), &pid, &pcr), 0u);
    EXPECT_EQ(pid, kVideoPid);
    EXPECT_EQ(pcr, 90000u);
    uint16_t other = kAudioPid;
    // A nonzero PID on input is a filter, so this call is refused before pcr is written.
    EXPECT_EQ(TS_GetPcr(v.data(), &other, &pcr), 1u);
    // A frame start whose adaptation field has no PCR flag carries no PCR.
    Bytes noPcr = TsMedia(kVideoPid, {.start = true, .end = true}, Filled(20, 1));
    // Zero accepts any PID, so only the missing PCR flag can cause the refusal, and pcr keeps its
    // earlier value.
    pid = 0;
    EXPECT_EQ(TS_GetPcr(noPcr.data(), &pid, &pcr), 1u);
    EXPECT_EQ(pcr, 90000u);

    Bytes noSync(2 * kTs, 0x00);
    uint32_t off = 0;
    EXPECT_EQ(TS_FindSync(noSync.data(), kTs, &off), 1u);
    // Two stray bytes move the sync bytes to 2 and 190; the second packet is needed because one
    // sync byte alone is not accepted.
    Bytes sync = Cat({{0x00, 0x01}, v, v});
    EXPECT_EQ(TS_FindSync(sync.data(), kTs, &off), 0u);
    EXPECT_EQ(off, 2u);

    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    Bytes two = Cat({v, v});
    fwrite(two.data(), 1, two.size(), f);
    // Writing leaves the file position at the end; the probe rewinds before it reads and again
    // afterwards.
    EXPECT_EQ(TS_IsTsFile(f), 1u);
    EXPECT_EQ(ftell(f), 0);
    fclose(f);
}
