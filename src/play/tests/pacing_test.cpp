// Pacing of the render thread: the schedule that shows the first picture 50 ms after its decode
// and each later one a frame interval after the previous one, the frame rates below which
// nothing is paced, the resynchronisations and the corrections; then the pictures of a 25 fps
// stream out of a port, 40 ms apart. Timing-sensitive: the suite runs alone (RUN_SERIAL) and
// judges the schedule exactly and the wall clock by medians and shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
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

using namespace playtest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kIntervalMs = 40;
constexpr int32_t kStartDelayMs = 50;
constexpr double kToleranceMs = 3.0;
constexpr double kShareWithinTolerance = 0.8; // of the intervals, on a loaded machine
constexpr int32_t kWakeSlackMs = 15;          // how late a sleeping thread may wake here

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

std::string List(const std::vector<double> &v)
{
    std::string s;
    for (double x : v)
        s += std::to_string((int)(x + 0.5)) + " ";
    return s;
}

double ShareNear(const std::vector<double> &v, double target, double tol)
{
    size_t n = (size_t)std::count_if(v.begin(), v.end(), [&](double x) { return std::abs(x - target) <= tol; });
    return v.empty() ? 0.0 : (double)n / (double)v.size();
}

// The pacing state of a port record that no stream uses; pictures are paced one by one on the
// test's thread.
class Pacer {
public:
    Pacer(int32_t frameRate, int32_t intervalMs) : port_(std::make_unique<XXPLAYER_PORT_S>())
    {
        port_->stStat.lFrameRate.store(frameRate);
        port_->stPace.lFrameIntervalTime = intervalMs;
    }
    // Paces a picture put at stamp; returns how long the call slept (ms).
    double Pace(const XX_TIME_S &stamp)
    {
        XXYUV_FRAME_S slot{};
        slot.stPutTime = stamp;
        Clock::time_point a = Clock::now();
        XXPlayer_CalcSleepTime(port_.get(), &slot, 1);
        return Ms(Clock::now() - a);
    }
    XXPACE_S &pace() { return port_->stPace; }
    // Target of the last paced picture relative to a time.
    int32_t TargetAfter(const XX_TIME_S &t) { return XX_DiffMs(&port_->stPace.stPrevTarget, &t); }

private:
    std::unique_ptr<XXPLAYER_PORT_S> port_;
};

XX_TIME_S Now()
{
    return XX_GetTime();
}
XX_TIME_S At(const XX_TIME_S &t, int32_t ms)
{
    return XX_AddMs(&t, ms);
}

} // namespace

TEST(Pacing, FirstPictureFiftyMsAfterDecodeThenOneIntervalApart)
{
    Pacer pacer(25, kIntervalMs);
    constexpr int kPictures = 26;
    const XX_TIME_S t0 = Now();
    std::vector<Clock::time_point> shown;
    XX_TIME_S firstShown{};
    for (int i = 0; i < kPictures; ++i) {
        XX_TIME_S stamp = At(t0, kIntervalMs * i);
        pacer.Pace(stamp);
        shown.push_back(Clock::now());
        if (i == 0)
            firstShown = Now();
        // The schedule itself, exactly: each picture 50 ms after its decode.
        ASSERT_EQ(pacer.TargetAfter(stamp), kStartDelayMs) << "picture " << i;
    }
    EXPECT_GE(XX_DiffMs(&firstShown, &t0), kStartDelayMs - 1);
    EXPECT_LE(XX_DiffMs(&firstShown, &t0), kStartDelayMs + kWakeSlackMs);
    std::vector<double> intervals;
    for (size_t i = 1; i < shown.size(); ++i)
        intervals.push_back(Ms(shown[i] - shown[i - 1]));
    EXPECT_NEAR(Median(intervals), kIntervalMs, kToleranceMs);
    EXPECT_GE(ShareNear(intervals, kIntervalMs, kToleranceMs), kShareWithinTolerance) << List(intervals);
    EXPECT_EQ(pacer.pace().lState, 1);
    EXPECT_EQ(pacer.pace().lPacedCount, kPictures);
    EXPECT_EQ(pacer.pace().lResyncCount, 0);
    EXPECT_EQ(pacer.pace().lThreshold, 100);
}

TEST(Pacing, BelowTenFramesPerSecondPicturesAreShownUnpaced)
{
    struct {
        int32_t frameRate, intervalMs;
        bool paced;
    } const rows[] = {{9, 111, false}, {10, 100, true}};
    for (const auto &r : rows) {
        Pacer pacer(r.frameRate, r.intervalMs);
        double slept = pacer.Pace(Now());
        EXPECT_EQ(pacer.pace().lPacedCount, r.paced ? 1 : 0) << r.frameRate;
        EXPECT_EQ(pacer.pace().lState, r.paced ? 1 : 0) << r.frameRate;
        if (r.paced) {
            EXPECT_GE(slept, kStartDelayMs - 1) << r.frameRate;
        } else {
            EXPECT_LT(slept, kStartDelayMs / 2) << r.frameRate;
            EXPECT_EQ(pacer.pace().lThreshold, 5); // untouched since allocation
        }
    }
}

TEST(Pacing, LossRestartsTheScheduleFiftyMsAfterDecode)
{
    Pacer pacer(25, kIntervalMs);
    XX_TIME_S t0 = At(Now(), -200); // decoded earlier: nothing to wait for
    for (int i = 0; i < 3; ++i)
        pacer.Pace(At(t0, kIntervalMs * i));
    pacer.pace().ulResetRequest.store(1);
    XX_TIME_S stamp = At(Now(), -5);
    pacer.Pace(stamp);
    EXPECT_EQ(pacer.TargetAfter(stamp), kStartDelayMs);
    EXPECT_EQ(pacer.pace().ulResetRequest.load(), 0u);
    EXPECT_EQ(pacer.pace().lResyncCount, 0);
}

TEST(Pacing, ScheduleResynchronisesAfterGapsAndWhenItDrifts)
{
    struct Case {
        const char *name;
        int32_t prevPutBeforeStamp;  // stamp - previous put time
        int32_t prevTargetFromStamp; // previous target - stamp
        int32_t expectTargetFromNow; // target - now, or INT32_MIN when measured from the stamp
        int32_t expectTargetFromStamp;
    };
    const Case cases[] = {
        // More than 20 intervals since the previous picture: 50 ms after decode.
        {"gap", 20 * kIntervalMs + 10, 0, INT32_MIN, kStartDelayMs},
        // A schedule more than 20 intervals behind the decode time: 50 ms after decode.
        {"behind", kIntervalMs, -(20 * kIntervalMs + 100), INT32_MIN, kStartDelayMs},
        // A schedule more than 2 intervals ahead of the clock: one interval from now.
        {"ahead", kIntervalMs, 200, kIntervalMs, 0},
    };
    for (const Case &c : cases) {
        Pacer pacer(25, kIntervalMs);
        pacer.Pace(At(Now(), -500)); // state 1
        XX_TIME_S stamp = Now();
        pacer.pace().stPrevPutTime = At(stamp, -c.prevPutBeforeStamp);
        pacer.pace().stPrevTarget = At(stamp, c.prevTargetFromStamp);
        XX_TIME_S before = Now();
        pacer.Pace(stamp);
        if (c.expectTargetFromNow != INT32_MIN) {
            int32_t fromNow = pacer.TargetAfter(before);
            EXPECT_GE(fromNow, c.expectTargetFromNow) << c.name;
            EXPECT_LE(fromNow, c.expectTargetFromNow + 2) << c.name;
        } else {
            EXPECT_EQ(pacer.TargetAfter(stamp), c.expectTargetFromStamp) << c.name;
        }
        EXPECT_EQ(pacer.pace().lResyncCount, 1) << c.name;
    }
}

TEST(Pacing, LatePictureSlidesTheScheduleLaterOneMsPerFrame)
{
    Pacer pacer(25, kIntervalMs);
    pacer.Pace(At(Now(), -500)); // state 1
    XX_TIME_S stamp = At(Now(), -100);
    pacer.pace().stPrevPutTime = At(stamp, -kIntervalMs);
    pacer.pace().stPrevTarget = At(stamp, -50); // this picture's slot: 10 ms before its decode
    pacer.Pace(stamp);
    EXPECT_EQ(pacer.TargetAfter(stamp), -10);
    EXPECT_EQ(pacer.pace().lState, 2);
    EXPECT_EQ(pacer.pace().lCorrectionStep, 1);
    EXPECT_EQ(pacer.pace().lFramesLeft, 8); // 9 frames to correct, this one counted
    XX_TIME_S target = pacer.pace().stPrevTarget;
    pacer.Pace(At(stamp, kIntervalMs));
    EXPECT_EQ(XX_DiffMs(&pacer.pace().stPrevTarget, &target), kIntervalMs + 1);
    EXPECT_EQ(pacer.pace().lFramesLeft, 7);
}

TEST(Pacing, WindowThatStaysFarFromDecodeTimeSlidesTheScheduleEarlierOnce)
{
    constexpr int32_t kWindow = 3;
    constexpr int32_t kDelay = 150; // every picture shown 150 ms after its decode
    Pacer pacer(25, kIntervalMs);
    pacer.pace().lWindowLength = kWindow;
    auto paceWithDelay = [&](int32_t delay) {
        XX_TIME_S stamp = At(Now(), -(delay + 50)); // slot already past: no sleeping
        pacer.pace().stPrevPutTime = At(stamp, -kIntervalMs);
        pacer.pace().stPrevTarget = At(stamp, delay - kIntervalMs - pacer.pace().lCorrectionStep);
        pacer.Pace(stamp);
    };
    pacer.Pace(At(Now(), -500)); // state 1, first picture of the window
    for (int i = 1; i < kWindow; ++i)
        paceWithDelay(kDelay);
    // The window closed (its smallest delay was the first picture's 50): nothing to correct yet.
    EXPECT_EQ(pacer.pace().lLastWindowMin, kStartDelayMs);
    EXPECT_EQ(pacer.pace().lState, 1);
    for (int i = 0; i < kWindow; ++i)
        paceWithDelay(kDelay);
    EXPECT_EQ(pacer.pace().lLastWindowMin, kDelay);
    EXPECT_EQ(pacer.pace().lState, 1); // not in the call that closed the window
    paceWithDelay(kDelay);
    EXPECT_EQ(pacer.pace().lState, 2);
    EXPECT_EQ(pacer.pace().lCorrectionStep, -1);
    EXPECT_EQ(pacer.pace().lFramesLeft, kDelay - 100 - 1);
    EXPECT_EQ(pacer.pace().lCorrectionLock, 1);
}

// ---- a port ---------------------------------------------------------------------------------

namespace {
constexpr uint32_t kDecodeThreads = 2;
const auto *g_env = ::testing::AddGlobalTestEnvironment(new PlayerEnv(kDecodeThreads));
} // namespace

TEST(PacedPort, PicturesOfA25FpsStreamAreShown40MsApart)
{
    fs::path dir = TestDir("play_pacing", "h264");
    fs::path src = dir / "src.ts";
    RunFfmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -c:v libx264 -preset veryfast -g 25 -bf 0 "
              "-x264-params repeat-headers=1 " +
              src.string());

    DecodeSink::Get().Clear();
    uint32_t id = 0;
    ASSERT_EQ(XPlayer_GetPort(&id), 0u);
    ASSERT_EQ(XPlayer_SetDecodeVideoMediaDataCB(id, DecodeSink::OnPicture, 1, nullptr), 0u);
    ASSERT_EQ(XPlayer_OpenNetStream(id, "127.0.0.1", 0, "127.0.0.1", 0, XPLAYER_TRANSPORT_UDP), 0u);
    uint16_t udpPort = LocalPort(XXPlayer_GetPortInfo(id)->stNet.lSocket);
    RunFfmpeg("-re -i " + src.string() + " -c copy -f rtp " + RtpUrl(udpPort) + " > /dev/null");
    WaitFor([] { return false; }, 600); // the queue empties
    auto pics = DecodeSink::Get().Pictures();
    XXPLAYER_PORT_S *rec = XXPlayer_GetPortInfo(id);
    EXPECT_EQ(rec->stStat.lFrameRate.load(), 25);
    EXPECT_EQ(rec->stPace.lFrameIntervalTime, kIntervalMs);
    EXPECT_EQ(rec->stYuvQueue.ulCount, 11u);
    XPlayer_FreePort(id);

    ASSERT_GE(pics.size(), 60u);
    EXPECT_GE(pics[0].sinceDecodeMs, kStartDelayMs - 1);
    EXPECT_LE(pics[0].sinceDecodeMs, kStartDelayMs + kWakeSlackMs);
    std::vector<double> intervals;
    for (size_t i = 1; i < pics.size(); ++i)
        intervals.push_back(Ms(pics[i].at - pics[i - 1].at));
    EXPECT_NEAR(Median(intervals), kIntervalMs, kToleranceMs);
    EXPECT_GE(ShareNear(intervals, kIntervalMs, kToleranceMs), kShareWithinTolerance) << List(intervals);
}
