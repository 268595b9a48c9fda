// VXPlayer_: port table and error codes, log sink, and clips played end to end (MP4 from the clip
// writer and from ffmpeg, TS from the packetiser, H.264 and H.265): pacing at the file's rate,
// unpaced delivery, pause and resume, seeks while paused, the end of the file, key-frame wait.
#include "vxplayer_sdk_func.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clip_fixture.h"
#include "fp_manager.h"
#include "fp_public.h"
#include "sdk_test_clock.h"
#include "ts_write.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string Path(const std::string &name)
{
    return cliptest::TestDir("vxplayer") + "/" + name;
}

// ---- log lines ------------------------------------------------------------------------------

struct LogLine {
    uint32_t level, code;
    std::string file, text;
};
std::mutex g_logMutex;
std::vector<LogLine> g_log;

void CaptureLog(uint32_t level, uint32_t code, uint32_t, const char *file, uint32_t, const char *text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back({level, code, file ? file : "", text ? text : ""});
}

size_t LogCount(const std::string &needle)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return static_cast<size_t>(std::count_if(
        g_log.begin(), g_log.end(), [&](const LogLine &l) { return l.text.find(needle) != std::string::npos; }));
}

// The lines at error level: each means something failed for the user.
std::vector<std::string> ErrorLines()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    std::vector<std::string> out;
    for (const LogLine &l : g_log) {
        if (l.level >= FP_LOG_ERROR)
            out.push_back(l.file + ": " + l.text);
    }
    return out;
}

void ClearLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
}

class LogEnv : public ::testing::Environment {
    void SetUp() override { Player_SetWriteLogCB(CaptureLog); }
    void TearDown() override { Player_SetWriteLogCB(nullptr); }
};
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new LogEnv);

// ---- pictures -------------------------------------------------------------------------------

struct Sink {
    std::mutex m;
    std::vector<Clock::time_point> times;
    std::vector<int64_t> clockUs; // on the SDK's clock, which the pacing sleeps on
    std::vector<uint32_t> widths, heights;
    std::atomic<int> count{0};
    std::atomic<bool> badLayout{false};

    static int32_t OnPicture(uint32_t, tagVOLDEXPictureData *pic, void *user, int64_t reserved)
    {
        auto *self = static_cast<Sink *>(user);
        if (pic->pucData[0] == nullptr || pic->ulLineSize[0] < pic->ulPicWidth ||
            pic->ulLineSize[1] < pic->ulPicWidth / 2 || pic->pucData[3] != nullptr || reserved != 0) {
            self->badLayout = true;
        }
        // Touch the last row of each plane the way a copier does.
        volatile uint8_t sink =
            pic->pucData[0][(size_t)(pic->ulPicHeight - 1) * pic->ulLineSize[0] + pic->ulPicWidth - 1];
        sink =
            sink ^ pic->pucData[2][(size_t)(pic->ulPicHeight / 2 - 1) * pic->ulLineSize[2] + pic->ulPicWidth / 2 - 1];
        std::lock_guard<std::mutex> lock(self->m);
        self->times.push_back(Clock::now());
        self->clockUs.push_back(SDK_NowUs());
        self->widths.push_back(pic->ulPicWidth);
        self->heights.push_back(pic->ulPicHeight);
        self->count++;
        return 0;
    }
    // Intervals between pictures on the SDK's clock.
    std::vector<int64_t> ClockIntervalsMs()
    {
        std::lock_guard<std::mutex> lock(m);
        std::vector<int64_t> out;
        for (size_t i = 1; i < clockUs.size(); ++i)
            out.push_back((clockUs[i] - clockUs[i - 1]) / 1000);
        return out;
    }
};

// The pacing sleeps on a stepping clock: every sleep moves the time to its end at once, so the
// schedule the file player keeps is read exactly, whatever the load of the machine.
class SteppedPacing {
public:
    SdkSteppingClock &clock = SdkLastingClock<SdkSteppingClock>();

private:
    SdkClockScope scope_{clock};
};

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit)
{
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return pred();
}

// A port with a file open and the sink as its picture callback.
class Player {
public:
    explicit Player(const std::string &path, int32_t flag = 1)
    {
        EXPECT_EQ(VXPlayer_AllocPort(&port), 1);
        opened = VXPlayer_OpenMediaFile(port, path.c_str()) == 1;
        EXPECT_TRUE(opened) << path << " code " << VXPlayer_GetLastError();
        EXPECT_EQ(VXPlayer_SetDecodeVideoMediaDataCB(port, Sink::OnPicture, flag, &sink), 1);
    }
    ~Player()
    {
        VXPlayer_SetDecodeVideoMediaDataCB(port, nullptr, 0, nullptr);
        EXPECT_EQ(VXPlayer_CloseMediaFile(port), 1);
        VXPlayer_FreePort(port);
    }
    int32_t PlayTime()
    {
        int32_t s = -1;
        EXPECT_EQ(VXPlayer_GetPlayTime(port, &s), 1);
        return s;
    }
    bool AtEnd() const { return Player_GetPort(port)->lFrameControl.load() == 0 && sink.count > 0; }
    // Waits until the count stays put for `quiet`.
    int Settle(std::chrono::milliseconds quiet = 300ms)
    {
        int last = -1;
        while (last != sink.count) {
            last = sink.count;
            std::this_thread::sleep_for(quiet);
        }
        return last;
    }
    uint32_t port = 0;
    bool opened = false;
    Sink sink;
};

// ---- fixtures -------------------------------------------------------------------------------

constexpr int kFrames = 50; // two seconds at 25 fps
constexpr int kGop = 25;

cliptest::StreamSpec Spec(cliptest::Codec codec, int frames = kFrames)
{
    cliptest::StreamSpec s;
    s.codec = codec;
    s.width = 160;
    s.height = 120;
    s.rate = 25;
    s.frames = frames;
    s.gop = kGop;
    return s;
}

std::string WriterClip(const std::string &name, bool audio, cliptest::Codec codec = cliptest::Codec::H264)
{
    std::string path = Path(name);
    cliptest::ClipOptions o;
    o.codec = codec;
    o.width = 160;
    o.height = 120;
    o.audioTrack = audio;
    EXPECT_TRUE(cliptest::WriteClip(path, cliptest::ReadAccessUnits(cliptest::EncodedStream(Spec(codec))), o));
    return path;
}

std::string FfmpegClip(const std::string &name)
{
    std::string path = Path(name);
    EXPECT_EQ(cliptest::Run(std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y -r 25 -i '" +
                            cliptest::EncodedStream(Spec(cliptest::Codec::H264)) + "' -c copy '" + path + "'"),
              0);
    return path;
}

std::string TsClip(const std::string &name, cliptest::Codec codec, int frames = kFrames)
{
    std::string path = Path(name);
    tswrite::Options o;
    o.h265 = codec == cliptest::Codec::H265;
    EXPECT_TRUE(tswrite::WriteTsFromAnnexB(cliptest::EncodedStream(Spec(codec, frames)), path, o));
    return path;
}

// ---- port table ------------------------------------------------------------------------------

TEST(VXPlayerPorts, PortsComeInRotationAndRunOutAt256)
{
    uint32_t a[4];
    for (uint32_t &p : a)
        ASSERT_EQ(VXPlayer_AllocPort(&p), 1);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(a[i], (a[0] + i) % 256);
    VXPlayer_FreePort(a[1]);
    uint32_t b[2];
    for (uint32_t &p : b)
        ASSERT_EQ(VXPlayer_AllocPort(&p), 1);
    EXPECT_EQ(b[0], (a[3] + 1) % 256) << "a freed port comes back only after the cursor wrapped";
    EXPECT_EQ(b[1], (a[3] + 2) % 256);

    std::vector<uint32_t> all = {a[0], a[2], a[3], b[0], b[1]};
    uint32_t p = 0;
    while (VXPlayer_AllocPort(&p) == 1)
        all.push_back(p);
    EXPECT_EQ(all.size(), 256u);
    EXPECT_EQ(VXPlayer_GetLastError(), FP_ERR_PORT);
    for (uint32_t q : all)
        VXPlayer_FreePort(q);
    EXPECT_EQ(VXPlayer_AllocPort(nullptr), 0);
    EXPECT_EQ(VXPlayer_GetLastError(), FP_ERR_PARAM);
}

TEST(VXPlayerPorts, OperationsOnAPortWithoutFile)
{
    uint32_t port = 0;
    ASSERT_EQ(VXPlayer_AllocPort(&port), 1);
    int32_t s = -1;
    EXPECT_EQ(VXPlayer_GetPlayTime(port, &s), 1);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(VXPlayer_GetFileTime(port, &s), 0);
    EXPECT_EQ(VXPlayer_GetLastError(), FP_ERR_NOT_POSSIBLE);
    EXPECT_EQ(VXPlayer_PausePlay(port, 1), 0);
    EXPECT_EQ(VXPlayer_SetPlayedTime(port, 3), 0);
    EXPECT_EQ(VXPlayer_GetLastError(), FP_ERR_NOT_POSSIBLE);
    ClearLog();
    int window1 = 0, window2 = 0;
    EXPECT_EQ(VXPlayer_StartPlay(port, &window1), 1);
    EXPECT_EQ(VXPlayer_StartPlay(port, &window2), 1);
    EXPECT_EQ(LogCount("Player_StartPlay fail, Playing now"), 1u);
    EXPECT_EQ(Player_GetPort(port)->pWindow, &window1) << "the first window is kept";
    EXPECT_EQ(VXPlayer_StopPlay(port, nullptr), 1);
    EXPECT_EQ(VXPlayer_CloseMediaFile(port), 1) << "closing a port that never had a file";
    EXPECT_EQ(VXPlayer_OpenMediaFile(port, Path("missing.mp4").c_str()), 0);
    EXPECT_EQ(VXPlayer_GetLastError(), FP_ERR_OPEN_MEDIA);
    EXPECT_EQ(VXPlayer_OpenMediaFile(port, nullptr), 0);
    EXPECT_EQ(VXPlayer_GetLastError(), FP_ERR_PARAM);
    VXPlayer_FreePort(port);
    // A freed port and a port number beyond the table.
    EXPECT_EQ(VXPlayer_PausePlay(port, 0), 0);
    EXPECT_EQ(VXPlayer_GetLastError(), FP_ERR_PORT);
    ClearLog();
    EXPECT_EQ(VXPlayer_StartPlay(256, nullptr), 0);
    EXPECT_EQ(VXPlayer_GetLastError(), FP_ERR_PORT);
    VXPlayer_FreePort(300);
    EXPECT_EQ(LogCount("Get Port[256] fail"), 1u);
    EXPECT_EQ(LogCount("Get Port[300] fail"), 1u);
    EXPECT_EQ(VXPlayer_CloseMediaFile(256), 0);
}

TEST(VXPlayerPorts, LogLinesCarryTheFilePlayerCodeAndAreCutAt1023)
{
    ClearLog();
    Player_WriteLog(FP_LOG_ERROR, "src/test", 1, "%s", std::string(2000, 'x').c_str());
    std::lock_guard<std::mutex> lock(g_logMutex);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].text.size(), 1023u);
    EXPECT_EQ(g_log[0].code, FP_LOG_CODE);
    EXPECT_EQ(g_log[0].level, FP_LOG_ERROR);
}

TEST(VXPlayerPorts, PacingSleepStaysBoundedWhateverTheRate)
{
    SteppedPacing stepped;
    struct Case {
        const char *name;
        int32_t rate;
        float speed;
        int64_t sleptMs;
    };
    const Case cases[] = {{"RateZeroPacesAt25", 0, 1.0f, 40}, {"Rate25", 25, 1.0f, 40},
                          {"Rate2000", 2000, 1.0f, 0},        {"NegativeRate", -5, 1.0f, 40},
                          {"HalfSpeed", 25, 2.0f, 80},        {"SlowRateStaysWithinASecond", 1, 4.0f, 1000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XX_TIME_S start = XX_GetTime();
        const int64_t before = SDK_NowUs();
        EXPECT_EQ(Player_RenderSleepProc(&start, c.rate, c.speed), 0u);
        EXPECT_EQ((SDK_NowUs() - before) / 1000, c.sleptMs);
    }
}

// ---- playing ---------------------------------------------------------------------------------

struct PacingCase {
    const char *name;
    std::string (*make)();
};

class VXPlayerPacing : public ::testing::TestWithParam<PacingCase> {};

// Pictures 40 ms apart at 25 fps: the pass paces reading, decoding and delivery to one frame
// time, so the intervals between pictures are what the pacing controls (on a stepping clock).
// A clip that plays whole logs no error: neither the pictures its decoder's frame threads hold
// back at the start nor the end of the file is a failure.
TEST_P(VXPlayerPacing, PicturesFortyMillisecondsApartUpToTheEnd)
{
    SteppedPacing stepped;
    Player pl(GetParam().make());
    ASSERT_TRUE(pl.opened);
    int32_t duration = -1;
    EXPECT_EQ(VXPlayer_GetFileTime(pl.port, &duration), 1);
    EXPECT_GE(duration, 1);
    EXPECT_LE(duration, 2);
    ClearLog();
    ASSERT_EQ(VXPlayer_StartPlay(pl.port, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return pl.AtEnd(); }, 10s));
    EXPECT_EQ(pl.Settle(), kFrames) << "every frame shows, the last ones too";
    EXPECT_FALSE(pl.sink.badLayout);
    EXPECT_EQ(pl.sink.widths.front(), 160u);
    EXPECT_EQ(pl.sink.heights.front(), 120u);

    const std::vector<int64_t> iv = pl.sink.ClockIntervalsMs();
    ASSERT_GE(iv.size(), 40u);
    for (size_t i = 0; i < iv.size(); ++i)
        EXPECT_EQ(iv[i], 40) << "interval " << i;

    // The end (code 263 from the file source): the port pauses and the position stays at the last
    // frame.
    EXPECT_GE(LogCount("file read end"), 1u);
    EXPECT_EQ(pl.PlayTime(), 1);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(pl.PlayTime(), 1);
    // Resuming at the end reads the end again and pauses again.
    EXPECT_EQ(VXPlayer_PausePlay(pl.port, 0), 1);
    EXPECT_TRUE(WaitFor([&] { return Player_GetPort(pl.port)->lFrameControl.load() == 0; }, 1s));
    EXPECT_EQ(pl.sink.count, kFrames);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Clips, VXPlayerPacing,
                         ::testing::Values(PacingCase{"WriterMp4", [] { return WriterClip("writer.mp4", false); }},
                                           PacingCase{"FfmpegMp4", [] { return FfmpegClip("ffmpeg.mp4"); }},
                                           PacingCase{"PacketiserTs",
                                                      [] { return TsClip("h264.ts", cliptest::Codec::H264); }}),
                         [](const auto &info) { return std::string(info.param.name); });

// No pacing: the stepping clock does not move between pictures (paced, they would be 40 ms apart).
TEST(VXPlayerPlay, CallbackFlagZeroDeliversUnpaced)
{
    SteppedPacing stepped;
    Player pl(WriterClip("unpaced.mp4", false), 0);
    ASSERT_EQ(VXPlayer_StartPlay(pl.port, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return pl.AtEnd(); }, 10s));
    EXPECT_EQ(pl.Settle(), kFrames);
    for (int64_t interval : pl.sink.ClockIntervalsMs())
        EXPECT_EQ(interval, 0) << "paced, pictures would come 40 ms apart";
}

TEST(VXPlayerPlay, ResumeBeforeStartPlaysWithoutPacing)
{
    SteppedPacing stepped;
    Player pl(TsClip("resume.ts", cliptest::Codec::H264));
    ASSERT_EQ(VXPlayer_PausePlay(pl.port, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return pl.AtEnd(); }, 10s));
    EXPECT_EQ(pl.Settle(), kFrames);
    for (int64_t interval : pl.sink.ClockIntervalsMs())
        EXPECT_EQ(interval, 0) << "the playing flag is 0: no pacing";
}

TEST(VXPlayerPlay, PauseResumeAndASeekWhilePausedShowsExactlyOnePicture)
{
    Player pl(WriterClip("pause.mp4", false));
    ASSERT_EQ(VXPlayer_StartPlay(pl.port, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return pl.sink.count >= 8; }, 5s));
    ASSERT_EQ(VXPlayer_PausePlay(pl.port, 1), 1);
    int paused = pl.Settle(200ms);
    EXPECT_LT(paused, kFrames);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pl.sink.count, paused) << "nothing is delivered while paused";

    ASSERT_EQ(VXPlayer_SetPlayedTime(pl.port, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return pl.sink.count == paused + 1; }, 2s));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(pl.sink.count, paused + 1) << "one picture, and the port stays paused";
    EXPECT_EQ(pl.PlayTime(), 1);

    ASSERT_EQ(VXPlayer_PausePlay(pl.port, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return pl.AtEnd(); }, 10s));
    int total = pl.Settle();
    EXPECT_GE(total, paused + 1 + kGop - 1) << "the second after the seek plays to the end";
    EXPECT_EQ(pl.PlayTime(), 1);
}

// A clip player that reaches the end rewinds and plays again at once: pause, a seek to the start and
// play, while the port still shows the pictures its decoder held back. The port plays on from the
// start instead of pausing itself for the end it had read. On a manual clock the play thread stands
// in the pacing sleep after the last picture until the test moves the time.
TEST(VXPlayerPlay, PlayingFromTheStartWhileTheLastPicturesShowPlaysOn)
{
    SdkManualClock &clock = SdkLastingClock<SdkManualClock>();
    SdkClockScope scope(clock);
    Player pl(WriterClip("rewind.mp4", false));
    // Paused, the thread leaves the clock and polls for work: the port can close, whatever failed.
    struct Release {
        Player &pl;
        SdkManualClock &clock;
        ~Release()
        {
            VXPlayer_PausePlay(pl.port, 1);
            clock.Advance(40ms);
        }
    } release{pl, clock};
    // One picture a frame time: the thread sleeps on the clock after each until the time moves on.
    const auto showUntil = [&](int pictures) {
        for (;;) {
            if (!clock.WaitForSleepers(1)) {
                return false;
            }
            if (pl.sink.count >= pictures) {
                return true;
            }
            clock.Advance(40ms);
        }
    };
    ASSERT_EQ(VXPlayer_StartPlay(pl.port, nullptr), 1);
    ASSERT_TRUE(showUntil(kFrames)) << "after " << pl.sink.count << " pictures";
    ASSERT_EQ(VXPlayer_PausePlay(pl.port, 1), 1);
    ASSERT_EQ(VXPlayer_SetPlayedTime(pl.port, 0), 1);
    ASSERT_EQ(VXPlayer_PausePlay(pl.port, 0), 1);
    clock.Advance(40ms);
    ASSERT_TRUE(showUntil(kFrames + 10)) << "the port stopped after " << pl.sink.count - kFrames
                                         << " pictures from the start";
    EXPECT_EQ(pl.PlayTime(), 0);
}

TEST(VXPlayerPlay, ClearingTheCallbackStopsDeliveryAndPlaybackGoesOn)
{
    SteppedPacing stepped;
    Player pl(TsClip("clear.ts", cliptest::Codec::H264));
    ASSERT_EQ(VXPlayer_StartPlay(pl.port, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return pl.sink.count >= 5; }, 5s));
    ASSERT_EQ(VXPlayer_SetDecodeVideoMediaDataCB(pl.port, nullptr, 0, nullptr), 1);
    int stopped = pl.sink.count;
    const int64_t cleared = SDK_NowUs();
    ASSERT_TRUE(WaitFor([&] { return Player_GetPort(pl.port)->lFrameControl.load() == 0; }, 10s));
    EXPECT_LE(pl.sink.count, stopped + 1);
    // The frames left are still paced, 40 ms each on the clock, without a callback.
    EXPECT_GE((SDK_NowUs() - cleared) / 1000, static_cast<int64_t>(kFrames - stopped - 2) * 40)
        << "still paced without a callback";
    EXPECT_EQ(pl.PlayTime(), 1);
}

TEST(VXPlayerPlay, TsRecordingsPassFfprobePlayAndSeekNearTheTarget)
{
    struct Case {
        const char *name;
        cliptest::Codec codec;
        const char *probeCodec;
    };
    for (const Case &c : {Case{"H264", cliptest::Codec::H264, "h264"}, Case{"H265", cliptest::Codec::H265, "hevc"}}) {
        SCOPED_TRACE(c.name);
        std::string path = TsClip(std::string("seek-") + c.name + ".ts", c.codec, 150);
        nlohmann::json probe = cliptest::Probe(path);
        ASSERT_TRUE(probe.contains("streams"));
        EXPECT_EQ(probe["streams"][0]["codec_name"], c.probeCodec);
        EXPECT_EQ(probe["streams"][0]["nb_read_frames"], "150");
        EXPECT_EQ(cliptest::DecodeErrors(path), "");

        Player pl(path, 0);
        int32_t duration = 0;
        EXPECT_EQ(VXPlayer_GetFileTime(pl.port, &duration), 1);
        EXPECT_EQ(duration, 5);
        for (int target : {4, 2, 0}) {
            int before = pl.sink.count;
            ASSERT_EQ(VXPlayer_SetPlayedTime(pl.port, target), 1);
            ASSERT_TRUE(WaitFor([&] { return pl.sink.count == before + 1; }, 3s)) << target;
            EXPECT_NEAR(pl.PlayTime(), target, 2);
        }
        EXPECT_EQ(pl.PlayTime(), 0);
        int before = pl.Settle(200ms);
        ASSERT_EQ(VXPlayer_PausePlay(pl.port, 0), 1);
        ASSERT_TRUE(WaitFor([&] { return Player_GetPort(pl.port)->lFrameControl.load() == 0; }, 10s));
        EXPECT_EQ(pl.Settle() - before, 149) << "after the key frame the paused seek showed, to the end";
        EXPECT_EQ(pl.sink.widths.back(), 160u);
    }
}

TEST(VXPlayerPlay, TsRecordingStartingWithoutKeyFrameShowsFromTheFirstKeyFrame)
{
    // The PAT and PMT of the first key frame, ended on their own, then that GOP's P frames: the
    // demultiplexer knows the streams, and the player waits for the next key frame.
    auto units = tswrite::SplitAccessUnits(
        cliptest::ReadFile(cliptest::EncodedStream(Spec(cliptest::Codec::H264))).data(),
        cliptest::ReadFile(cliptest::EncodedStream(Spec(cliptest::Codec::H264))).size(), false);
    ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
    auto frames = tswrite::MuxAccessUnits(units, {});
    ASSERT_EQ(frames.size(), units.size());
    std::vector<uint8_t> file(frames[0].begin(), frames[0].begin() + 2 * 188);
    file[188 + 1] |= 0x20; // the PMT ends a "frame"
    for (size_t i = 1; i < frames.size(); ++i)
        file.insert(file.end(), frames[i].begin(), frames[i].end());
    std::string path = Path("nokey.ts");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    Player pl(path, 0);
    ASSERT_EQ(VXPlayer_StartPlay(pl.port, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return pl.AtEnd(); }, 10s));
    EXPECT_EQ(pl.Settle(), kFrames - kGop) << "the P frames before the second key frame are skipped";
}

TEST(VXPlayerPlay, Mp4WithAudioTrackShowsVideoAndLogsTheMissingAudioDecoder)
{
    // Video and AAC samples interleaved in chunks, as ffmpeg writes them.
    std::string path = Path("audio.mp4");
    ASSERT_EQ(cliptest::Run(std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y -r 25 -i '" +
                            cliptest::EncodedStream(Spec(cliptest::Codec::H264)) +
                            "' -f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -map 0:v -map 1:a -c:v copy"
                            " -c:a aac -shortest '" +
                            path + "'"),
              0);
    Player pl(path, 0);
    ClearLog();
    ASSERT_EQ(VXPlayer_StartPlay(pl.port, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return pl.AtEnd(); }, 10s));
    EXPECT_EQ(pl.Settle(), kFrames);
    EXPECT_GE(LogCount("CODE_CreateCode Payload[1] failed"), 10u) << "once per audio sample";
}

TEST(VXPlayerPlay, H265Mp4ClipPlays)
{
    Player pl(WriterClip("h265.mp4", false, cliptest::Codec::H265), 0);
    ASSERT_EQ(VXPlayer_StartPlay(pl.port, nullptr), 1);
    ASSERT_TRUE(WaitFor([&] { return pl.AtEnd(); }, 10s));
    EXPECT_EQ(pl.Settle(), kFrames);
    EXPECT_EQ(pl.sink.widths.back(), 160u);
}

TEST(VXPlayerPlay, FreeingAPortWithAnOpenFileEndsItsThread)
{
    uint32_t port = 0;
    ASSERT_EQ(VXPlayer_AllocPort(&port), 1);
    ASSERT_EQ(VXPlayer_OpenMediaFile(port, TsClip("free.ts", cliptest::Codec::H264).c_str()), 1);
    ASSERT_EQ(VXPlayer_StartPlay(port, nullptr), 1);
    std::this_thread::sleep_for(100ms);
    VXPlayer_FreePort(port);
    EXPECT_EQ(Player_GetPort(port), nullptr);
    // Opening twice on one port replaces the first file.
    ASSERT_EQ(VXPlayer_AllocPort(&port), 1);
    ASSERT_EQ(VXPlayer_OpenMediaFile(port, TsClip("free.ts", cliptest::Codec::H264).c_str()), 1);
    ASSERT_EQ(VXPlayer_OpenMediaFile(port, WriterClip("writer.mp4", false).c_str()), 1);
    EXPECT_NE(Player_GetPort(port)->stFile.pstMp4, nullptr);
    EXPECT_EQ(VXPlayer_CloseMediaFile(port), 1);
    VXPlayer_FreePort(port);
}

} // namespace
