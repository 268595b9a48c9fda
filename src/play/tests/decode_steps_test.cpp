// The decode thread's steps on a port record that no stream uses: the frame interval and rate
// from the frames' time stamps, the decoder chosen for each stream kind, and what the decode step
// says of a frame whose picture the decoder holds back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "com_public.h"
#include "ffmpeg_fixture.h"
#include "module_code.h"
#include "module_rtp.h"
#include "player_manager.h"
#include "sdk_test_log.h"

namespace {

struct PortRecord {
    PortRecord() : port(std::make_unique<XXPLAYER_PORT_S>())
    {
        port->stVideoCode.llStreamKind = XX_CODE_KIND_NONE;
        port->stAudioCode.llStreamKind = XX_CODE_KIND_NONE;
    }
    ~PortRecord()
    {
        XXCODE_DestroyCode(&port->stVideoCode);
        XXCODE_DestroyCode(&port->stAudioCode);
    }
    void Frame(uint64_t ts)
    {
        port->stCurFrame.ullTimeStamp = ts;
        XXPlayer_UpdateFrameRate(port.get());
    }
    std::unique_ptr<XXPLAYER_PORT_S> port;
};

} // namespace

TEST(FrameRate, MeasuredFromTheTimeStampsOfSuccessiveFrames)
{
    struct {
        const char *name;
        uint64_t firstTs, secondTs;
        int32_t interval, rate;
        uint64_t prevAfter; // previous time stamp kept after the second frame
    } const rows[] = {
        {"25fps", 90000, 93600, 40, 25, 93600},
        {"1000fps", 90000, 90090, 1, 1000, 90090},
        {"9fps", 90000, 99990, 111, 9, 99990},
        {"overOneSecond", 90000, 190000, 0, 0, 0},                  // measurement starts again
        {"sameStamp", 90000, 90000, 0, 0, 90000},                   // nothing to measure
        {"wrapsAround", 0xFFFFFA00ull, 0x810ull, 40, 25, 0x810ull}, // 32-bit RTP time stamps
    };
    for (const auto &r : rows) {
        PortRecord rec;
        rec.Frame(r.firstTs);
        EXPECT_EQ(rec.port->stStat.ullPrevFrameTs, r.firstTs) << r.name;
        rec.Frame(r.secondTs);
        EXPECT_EQ(rec.port->stStat.lFrameInterval.load(), r.interval) << r.name;
        EXPECT_EQ(rec.port->stStat.lFrameRate.load(), r.rate) << r.name;
        EXPECT_EQ(rec.port->stStat.ullPrevFrameTs, r.prevAfter) << r.name;
    }
}

TEST(DecoderChoice, EachKindGetsItsDecoderWhichIsKeptUntilTheKindChanges)
{
    PortRecord rec;
    XXPLAYER_PORT_S *p = rec.port.get();
    p->ulH265SizeClass = 2;

    ASSERT_EQ(XXPlayer_FindDecode(XX_KIND_H264, p), 0u);
    void *h264 = p->stVideoCode.pHandle;
    EXPECT_EQ(p->stVideoCode.llStreamKind, XX_KIND_H264);
    ASSERT_EQ(XXPlayer_FindDecode(XX_KIND_H264, p), 0u);
    EXPECT_EQ(p->stVideoCode.pHandle, h264); // the same decoder

    ASSERT_EQ(XXPlayer_FindDecode(XX_KIND_H265, p), 0u);
    EXPECT_EQ(p->stVideoCode.llStreamKind, XX_KIND_H265);
    EXPECT_EQ(p->stVideoCode.ulSizeClass, 2u); // the port's size class reaches the kit

    ASSERT_EQ(XXPlayer_FindDecode(XX_KIND_G711A, p), 0u);
    EXPECT_EQ(p->stAudioCode.llStreamKind, XX_KIND_G711A);
    EXPECT_EQ(p->stVideoCode.llStreamKind, XX_KIND_H265); // video untouched by sound

    // Kinds without decoder: the failed creation leaves the record empty, to be tried again.
    EXPECT_EQ(XXPlayer_FindDecode(XX_KIND_JPEG, p), (uint32_t)XX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(p->stVideoCode.llStreamKind, XX_CODE_KIND_NONE);
    EXPECT_EQ(XXPlayer_FindDecode(XX_KIND_AUDIO2, p), (uint32_t)XX_ERR_NOT_SUPPORTED);
    EXPECT_EQ(p->stAudioCode.llStreamKind, XX_CODE_KIND_NONE);
    EXPECT_EQ(XXPlayer_FindDecode(XX_KIND_PRIVATE, p), (uint32_t)XX_ERR_NOT_SUPPORTED);
}

TEST(DecoderChoice, SoundIsDecodedAndMarkedAsSound)
{
    PortRecord rec;
    XXPLAYER_PORT_S *p = rec.port.get();
    std::vector<uint8_t> frame(160, 0xD5);
    p->stCurFrame = XXFRAME_S{frame.data(), frame.size(), XX_KIND_G711A, 0, 90000};
    ASSERT_EQ(XXPlayer_FindDecode(XX_KIND_G711A, p), 0u);
    ASSERT_EQ(XXPlayer_Decoder(&p->stCurFrame, p), 0u);
    EXPECT_EQ(p->ullDecodedIsAudio, 1u);
    EXPECT_EQ(p->stCodeOut.aullLineSize[0], 320u);
    // Sound does not touch the frame-rate measurement.
    EXPECT_EQ(p->stStat.ullPrevFrameTs, 0u);
}

// Two frame threads hold the first picture back until the next frame comes: the decode step says
// "more needed" and logs no failure; the picture comes with the following frame.
TEST(DecodeStep, AFrameWhosePictureTheDecoderHoldsIsNoFailure)
{
    using namespace playtest;
    const fs::path dir = TestDir("decode_steps", "held");
    const fs::path src = dir / "src.ts";
    RunFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.2 -c:v libx264 -bf 0 " + src.string());
    const auto units = AccessUnits(src, dir, "h264", "h264_mp4toannexb");
    ASSERT_GE(units.size(), 3u);
    struct ThreadsReset {
        ~ThreadsReset() { XXCODE_SetDecodeThreads(0); }
    } const reset;
    XXCODE_SetDecodeThreads(2);
    const SdkErrorLines errors;
    PortRecord rec;
    XXPLAYER_PORT_S *p = rec.port.get();
    ASSERT_EQ(XXPlayer_FindDecode(XX_KIND_H264, p), 0u);
    std::vector<uint32_t> results;
    for (const auto &unit : units) {
        XXFRAME_S frame{const_cast<uint8_t *>(unit.data()), unit.size(), XX_KIND_H264, 0, 90000};
        results.push_back(XXPlayer_Decoder(&frame, p));
    }
    EXPECT_EQ(results.front(), (uint32_t)XX_ERR_NEED_MORE);
    EXPECT_EQ(results.back(), 0u);
    EXPECT_EQ(errors.Lines(), std::vector<std::string>{});
}
