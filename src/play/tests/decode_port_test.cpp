// Decoded pictures and sound out of ports on 127.0.0.1 that ffmpeg streams RTP to: every
// picture equals ffmpeg's decode of the same stream from the first key frame on (H.264 and
// H.265, 640x480 and 1920x1080, and a 3840x2160 H.265 stream that needs the decoder kit's
// largest size class), a resolution change in the middle of a stream, PCM from G.711, and the
// parsed-video flag that keeps frames from the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "com_public.h"
#include "decode_sink.h"
#include "ffmpeg_fixture.h"
#include "module_net.h"
#include "player_env.h"
#include "player_manager.h"
#include "player_sdk_func.h"
#include "player_sink.h"
#include "sdk_test_clock.h"

using namespace playtest;

namespace {

// A stream is over once all it carries has come out of the port (each test says what that is),
// however long a loaded machine takes; the limit only ends a port that lost something. Then
// nothing more may come for kQuietMs.
constexpr auto kOverLimit = std::chrono::seconds(150);
constexpr int kQuietMs = 800;
constexpr size_t kGop = 25; // 1 s at 25 fps
// Packet-queue slots of the ports that take large pictures: room for the bursts of key frames
// while a loaded machine holds the decode thread back.
constexpr uint32_t kQueueLenLarge = 5000;
// Streams whose every picture is checked are sent at half their rate, so that the decoder mostly
// keeps ahead. A picture the full picture queue still drops on a loaded machine is counted apart
// (its drop counter): what is delivered must be ffmpeg's pictures in order all the same.
const std::string kRealTime = "-re";
const std::string kHalfRate = "-readrate 0.5";

// The render thread's pacing sleeps are skipped: pictures come as fast as they are decoded, and
// the checks never depend on how punctually a loaded machine wakes a thread.
class SkipPacing : public ::testing::Environment {
public:
    void SetUp() override { previous_ = SDK_SetClock(&clock_); }
    void TearDown() override { SDK_SetClock(previous_); }

private:
    SdkSkippingClock clock_;
    SdkClock *previous_ = nullptr;
};
const auto *g_skip = ::testing::AddGlobalTestEnvironment(new SkipPacing);

// Frame threads of the ports' decoders: fixed, so that what the decoder still holds when a live
// stream stops (one picture per thread but one, and one more the H.265 decoder keeps for its
// output order) does not depend on the machine, and the threads start quickly under the
// sanitizers. The layer's own tests run the library's automatic count.
constexpr uint32_t kDecodeThreads = 2;
constexpr size_t kHeldAtStreamEnd = kDecodeThreads;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new PlayerEnv(kDecodeThreads));

// An open UDP port whose pictures, sound and parsed frames go to the sinks.
class DecodingPort {
public:
    explicit DecodingPort(uint32_t parseFlag = 1, uint32_t queueLen = 500)
    {
        DecodeSink::Get().Clear();
        Sink::Get().Clear();
        EXPECT_EQ(XPlayer_GetPort(&id), 0u);
        EXPECT_EQ(XPlayer_SetBufferParam(id, queueLen, 0), 0u);
        EXPECT_EQ(XPlayer_SetParseVideoDataCB(id, Sink::OnParsed, parseFlag, nullptr), 0u);
        EXPECT_EQ(XPlayer_SetDecodeVideoMediaDataCB(id, DecodeSink::OnPicture, 1, nullptr), 0u);
        EXPECT_EQ(XPlayer_SetDecodeAudioMediaDataCB(id, DecodeSink::OnSound, 1, nullptr), 0u);
        EXPECT_EQ(XPlayer_OpenNetStream(id, "127.0.0.1", 0, "127.0.0.1", 0, XPLAYER_TRANSPORT_UDP), 0u);
        udpPort = LocalPort(XXPlayer_GetPortInfo(id)->stNet.lSocket);
    }
    ~DecodingPort() { XPlayer_FreePort(id); }
    // ffmpeg sends the file as RTP at its own rate ("-re") or slower ("-readrate 0.5"), with the
    // file's time stamps either way.
    void Send(const fs::path &src, const std::string &opts, const std::string &rate = kRealTime)
    {
        RunFfmpeg(rate + " -i " + src.string() + " -c copy " + opts + " -f rtp " + RtpUrl(udpPort) + " > /dev/null");
    }
    void WaitOver(const std::function<bool()> &over)
    {
        const auto limit = std::chrono::steady_clock::now() + kOverLimit;
        while (!over() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        size_t last = 0;
        for (int idle = 0; idle < kQuietMs; idle += 50) {
            size_t now = DecodeSink::Get().Count() + Sink::Get().ParsedCount();
            if (now != last)
                idle = 0;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    uint32_t id = 0;
    uint16_t udpPort = 0;
};

// True once every picture of ffmpeg's ref from the first one the port delivered on is accounted
// for: delivered, counted as dropped (drops), or still held by the decoder at the stream's end.
bool AllPicturesAccountedFor(const std::vector<DeliveredPicture> &ours, const std::vector<std::string> &ref,
                             uint32_t drops)
{
    for (auto p = ours.begin(); p != ours.end(); ++p) {
        auto it = std::find(ref.begin(), ref.end(), p->md5);
        if (it != ref.end())
            return static_cast<size_t>(ours.end() - p) + drops + kHeldAtStreamEnd >=
                   ref.size() - static_cast<size_t>(it - ref.begin());
    }
    return false;
}

// Checks that the pictures are ffmpeg's pictures ref[k], ref[k + 1], ... for a key frame k, in
// order, all of them up to what the decoder still holds at the end but for the drops the port
// counted (ulDrops); returns k.
size_t ExpectSameRunOfPictures(const std::vector<DeliveredPicture> &ours, const std::vector<std::string> &ref,
                               uint32_t width, uint32_t height, uint32_t ulDrops, bool fromFirstKeyFrame = true)
{
    if (ours.empty()) {
        ADD_FAILURE() << "no picture delivered";
        return 0;
    }
    auto it = std::find(ref.begin(), ref.end(), ours[0].md5);
    if (it == ref.end()) {
        ADD_FAILURE() << "first picture is none of ffmpeg's";
        return 0;
    }
    size_t k = (size_t)(it - ref.begin());
    if (fromFirstKeyFrame) {
        EXPECT_EQ(k, 0u) << "first picture is ffmpeg's picture " << k << ", not the first key frame";
    } else {
        EXPECT_EQ(k % kGop, 0u) << "first picture " << k << " is not a key frame";
    }
    EXPECT_LE(ours.size(), ref.size() - k);
    EXPECT_GE(ours.size() + ulDrops + kHeldAtStreamEnd, ref.size() - k);
    size_t next = k;    // ffmpeg's picture the next one of ours should be
    size_t skipped = 0; // ffmpeg's pictures not delivered before the last of ours
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].width, width);
        EXPECT_EQ(ours[i].height, height);
        EXPECT_EQ(ours[i].lineSize[0], width);
        EXPECT_EQ(ours[i].lineSize[1], width / 2);
        EXPECT_EQ(ours[i].lineSize[2], width / 2);
        EXPECT_EQ(ours[i].lineSize[3], 0u);
        EXPECT_TRUE(ours[i].fourthPlaneNull);
        auto it = std::find(ref.begin() + static_cast<long>(next), ref.end(), ours[i].md5);
        if (it == ref.end()) {
            ADD_FAILURE() << "picture " << i << " is none of ffmpeg's pictures from " << next << " on";
            break;
        }
        skipped += static_cast<size_t>(it - ref.begin()) - next;
        next = static_cast<size_t>(it - ref.begin()) + 1;
    }
    EXPECT_LE(skipped, ulDrops) << "a picture missing that the port did not count as dropped";
    return k;
}

struct StreamCase {
    const char *name;
    int width, height;
    const char *encoder;
    const char *rtpOpts;
};
class DecodedPictures : public ::testing::TestWithParam<StreamCase> {};

const char kH264[] = "-c:v libx264 -preset veryfast -g 25 -bf 0 -x264-params repeat-headers=1";
const char kH265[] = "-c:v libx265 -preset ultrafast -g 25 -x265-params bframes=0:repeat-headers=1:log-level=error";
const char kH265Pt[] = "-payload_type 108";

std::string Source(int w, int h, const char *duration)
{
    return "-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25:duration=" + duration;
}

} // namespace

TEST_P(DecodedPictures, EveryPictureEqualsFfmpegsDecodeFromTheFirstKeyFrame)
{
    const StreamCase &c = GetParam();
    fs::path dir = TestDir("play_decode", c.name);
    fs::path src = dir / "src.ts";
    RunFfmpeg(Source(c.width, c.height, "2") + " " + c.encoder + " -pix_fmt yuv420p " + src.string());
    auto ref = DecodedHashes(src, dir);
    ASSERT_EQ(ref.size(), 2 * kGop);

    DecodingPort port(1, kQueueLenLarge);
    port.Send(src, c.rtpOpts, kHalfRate);
    port.WaitOver([&] {
        return AllPicturesAccountedFor(DecodeSink::Get().Pictures(), ref,
                                       XXPlayer_GetPortInfo(port.id)->stYuvQueue.ulDrops);
    });
    ExpectSameRunOfPictures(DecodeSink::Get().Pictures(), ref, (uint32_t)c.width, (uint32_t)c.height,
                            XXPlayer_GetPortInfo(port.id)->stYuvQueue.ulDrops.load());
    EXPECT_EQ(XXPlayer_GetPortInfo(port.id)->stStat.lLossSum.load(), 0);
    // The queue holds 400 ms of pictures at the stream's 40 ms interval.
    EXPECT_EQ(XXPlayer_GetPortInfo(port.id)->lYuvQueueLen, 10);
    EXPECT_EQ(XXPlayer_GetPortInfo(port.id)->stYuvQueue.ulCount, 11u);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecodedPictures,
                         ::testing::Values(StreamCase{"h264vga", 640, 480, kH264, ""},
                                           StreamCase{"h264fhd", 1920, 1080, kH264, ""},
                                           StreamCase{"h265vga", 640, 480, kH265, kH265Pt},
                                           StreamCase{"h265fhd", 1920, 1080, kH265, kH265Pt}),
                         [](const ::testing::TestParamInfo<StreamCase> &i) { return std::string(i.param.name); });

TEST(DecodedPicturesLarge, UhdH265StreamIsDeliveredOnceTheKitReachesItsSize)
{
    fs::path dir = TestDir("play_decode", "uhd");
    fs::path src = dir / "src.ts";
    // Ten pictures: making and decoding 8 megapixels is slow on a loaded machine.
    RunFfmpeg("-f lavfi -i testsrc2=size=480x270:rate=25:duration=0.4 -vf scale=3840:2160:flags=neighbor " +
              std::string(kH265) + " -pix_fmt yuv420p " + src.string());
    auto ref = DecodedHashes(src, dir);
    ASSERT_EQ(ref.size(), 10u);

    DecodingPort port(1, kQueueLenLarge);
    port.Send(src, kH265Pt, kHalfRate);
    port.WaitOver([&] {
        return AllPicturesAccountedFor(DecodeSink::Get().Pictures(), ref,
                                       XXPlayer_GetPortInfo(port.id)->stYuvQueue.ulDrops);
    });
    // The decoders of classes 0 to 3 refuse the first key frame; class 4 takes it at once. A
    // loaded machine may decode 8 megapixels slower than the stream comes and drop pictures
    // when it catches up: every picture shown must still be ffmpeg's, in order, and every one
    // missing a counted drop.
    ExpectSameRunOfPictures(DecodeSink::Get().Pictures(), ref, 3840, 2160,
                            XXPlayer_GetPortInfo(port.id)->stYuvQueue.ulDrops.load());
    EXPECT_EQ(XXPlayer_GetPortInfo(port.id)->ulH265SizeClass, 4u);
}

TEST(DecodedPicturesLarge, ResolutionChangeGrowsThePictureQueueAndKeepsDelivering)
{
    fs::path dir = TestDir("play_decode", "resize");
    fs::path small = dir / "small.ts", large = dir / "large.ts";
    RunFfmpeg(Source(320, 240, "1") + " " + kH264 + " -pix_fmt yuv420p " + small.string());
    RunFfmpeg(Source(640, 480, "2.4") + " " + kH264 + " -pix_fmt yuv420p " + large.string());
    auto refLarge = DecodedHashes(large, dir);

    DecodingPort port;
    port.Send(small, "");
    port.Send(large, ""); // a new sender: sequence gap, then the larger key frame
    port.WaitOver([&] {
        auto bigger = DecodeSink::Get().Pictures();
        std::erase_if(bigger, [](const DeliveredPicture &p) { return p.width != 640; });
        return AllPicturesAccountedFor(bigger, refLarge, XXPlayer_GetPortInfo(port.id)->stYuvQueue.ulDrops);
    });
    auto ours = DecodeSink::Get().Pictures();
    auto firstLarge = std::find_if(ours.begin(), ours.end(), [](const DeliveredPicture &p) { return p.width == 640; });
    ASSERT_NE(firstLarge, ours.begin()) << "no 320x240 picture before the change";
    ASSERT_NE(firstLarge, ours.end()) << "no 640x480 picture after the change";
    EXPECT_TRUE(std::all_of(ours.begin(), firstLarge, [](const DeliveredPicture &p) { return p.width == 320; }));
    // The first packet of the new sender shows the sequence gap: the larger stream is shown from
    // one of its key frames on.
    std::vector<DeliveredPicture> after(firstLarge, ours.end());
    ExpectSameRunOfPictures(after, refLarge, 640, 480, XXPlayer_GetPortInfo(port.id)->stYuvQueue.ulDrops.load(), false);
    EXPECT_GE(XXPlayer_GetPortInfo(port.id)->stYuvQueue.ulLumaCapacity, 656u * 496u);
}

namespace {
struct SoundCase {
    const char *name;
    const char *codec;
    const char *rawFormat;
};
class DecodedSound : public ::testing::TestWithParam<SoundCase> {};
} // namespace

TEST_P(DecodedSound, PcmEqualsFfmpegsS16leDecode)
{
    const SoundCase &c = GetParam();
    fs::path dir = TestDir("play_decode", c.name);
    fs::path src = dir / "src.wav", ref = dir / "ref.pcm";
    RunFfmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -c:a " + std::string(c.codec) + " " +
              src.string());
    RunFfmpeg("-i " + src.string() + " -f s16le " + ref.string());

    DecodingPort port;
    port.Send(src, "");
    const auto whole = fs::file_size(ref);
    port.WaitOver([&] {
        size_t bytes = 0;
        for (const auto &s : DecodeSink::Get().Sounds())
            bytes += s.bytes.size();
        return bytes >= whole;
    });
    std::vector<uint8_t> pcm;
    for (const auto &s : DecodeSink::Get().Sounds()) {
        EXPECT_EQ(s.waveFormat, VOLDEX_WAVE_FORMAT_PCM);
        pcm.insert(pcm.end(), s.bytes.begin(), s.bytes.end());
    }
    EXPECT_EQ(pcm, ReadFile(ref));
}

INSTANTIATE_TEST_SUITE_P(G711, DecodedSound,
                         ::testing::Values(SoundCase{"mulaw", "pcm_mulaw", "mulaw"},
                                           SoundCase{"alaw", "pcm_alaw", "alaw"}),
                         [](const ::testing::TestParamInfo<SoundCase> &i) { return std::string(i.param.name); });

TEST(DecodedPicturesFlag, ParsedVideoFlagZeroKeepsFramesFromTheDecoder)
{
    fs::path dir = TestDir("play_decode", "flag0");
    fs::path src = dir / "src.ts";
    RunFfmpeg(Source(320, 240, "0.6") + " " + kH264 + " " + src.string());
    DecodingPort port(0);
    port.Send(src, "");
    port.WaitOver([] { return Sink::Get().ParsedCount() >= 15; });
    auto parsed = Sink::Get().Snapshot(Sink::Get().parsed);
    EXPECT_EQ(parsed.size(), 15u);
    EXPECT_TRUE(DecodeSink::Get().Pictures().empty());
    // Frames that never reach the decoder choice leave the frame rate unmeasured.
    EXPECT_EQ(XXPlayer_GetPortInfo(port.id)->stStat.lFrameRate.load(), 0);
    EXPECT_EQ(XXPlayer_GetPortInfo(port.id)->stVideoCode.llStreamKind, XX_CODE_KIND_NONE);
}
