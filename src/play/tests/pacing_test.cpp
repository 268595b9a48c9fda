// Pacing of the render thread: the schedule that shows the first picture 50 ms after its decode
// and each later one a frame interval after the previous one, the frame rates below which
// nothing is paced, the resynchronisations and the corrections; then the pictures of a 25 fps
// stream out of a port, scheduled 40 ms apart. The pacing sleeps on the SDK's clock: a stepping
// clock makes every schedule exact whatever the load of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "com_public.h"
#include "decode_sink.h"
#include "sdk_test_clock.h"
#include "ffmpeg_fixture.h"
#include "module_net.h"
#include "player_env.h"
#include "player_manager.h"
#include "player_sdk_func.h"
#include "player_sink.h"

using namespace playtest;
namespace {

constexpr int32_t kIntervalMs = 40;
constexpr int32_t kStartDelayMs = 50;

// Milliseconds on the SDK's clock.
int64_t ClockMs()
{
    return SDK_NowUs() / 1000;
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
    // Paces a picture put at stamp; returns how long the call slept on the clock (ms).
    int64_t Pace(const XX_TIME_S &stamp)
    {
        XXYUV_FRAME_S slot{};
        slot.stPutTime = stamp;
        const int64_t before = ClockMs();
        XXPlayer_CalcSleepTime(port_.get(), &slot, 1);
        return ClockMs() - before;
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

// The schedule tests pace on the test's thread with a stepping clock: a sleep moves the time to
// its end at once, so every time below is exact.
class Pacing : public ::testing::Test {
protected:
    SdkSteppingClock clock_;
    SdkClockScope scope_{clock_};
};

} // namespace

TEST_F(Pacing, FirstPictureFiftyMsAfterDecodeThenOneIntervalApart)
{
    Pacer pacer(25, kIntervalMs);
    constexpr int kPictures = 26;
    const XX_TIME_S t0 = Now();
    std::vector<int64_t> shown;
    for (int i = 0; i < kPictures; ++i) {
        XX_TIME_S stamp = At(t0, kIntervalMs * i);
        pacer.Pace(stamp);
        shown.push_back(ClockMs());
        // The schedule itself: each picture 50 ms after its decode.
        ASSERT_EQ(pacer.TargetAfter(stamp), kStartDelayMs) << "picture " << i;
    }
    EXPECT_EQ(shown[0] - (static_cast<int64_t>(t0.ullSec) * 1000 + t0.ulMsec), kStartDelayMs);
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i] - shown[i - 1], kIntervalMs) << "picture " << i;
    EXPECT_EQ(pacer.pace().lState, 1);
    EXPECT_EQ(pacer.pace().lPacedCount, kPictures);
    EXPECT_EQ(pacer.pace().lResyncCount, 0);
    EXPECT_EQ(pacer.pace().lThreshold, 100);
}

TEST_F(Pacing, BelowTenFramesPerSecondPicturesAreShownUnpaced)
{
    struct {
        int32_t frameRate, intervalMs;
        bool paced;
    } const rows[] = {{9, 111, false}, {10, 100, true}};
    for (const auto &r : rows) {
        Pacer pacer(r.frameRate, r.intervalMs);
        const int64_t slept = pacer.Pace(Now());
        EXPECT_EQ(pacer.pace().lPacedCount, r.paced ? 1 : 0) << r.frameRate;
        EXPECT_EQ(pacer.pace().lState, r.paced ? 1 : 0) << r.frameRate;
        EXPECT_EQ(slept, r.paced ? kStartDelayMs : 0) << r.frameRate;
        if (!r.paced) {
            EXPECT_EQ(pacer.pace().lThreshold, 5); // untouched since allocation
        }
    }
}

TEST_F(Pacing, LossRestartsTheScheduleFiftyMsAfterDecode)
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

TEST_F(Pacing, ScheduleResynchronisesAfterGapsAndWhenItDrifts)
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
            EXPECT_EQ(pacer.TargetAfter(before), c.expectTargetFromNow) << c.name;
        } else {
            EXPECT_EQ(pacer.TargetAfter(stamp), c.expectTargetFromStamp) << c.name;
        }
        EXPECT_EQ(pacer.pace().lResyncCount, 1) << c.name;
    }
}

TEST_F(Pacing, LatePictureSlidesTheScheduleLaterOneMsPerFrame)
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

TEST_F(Pacing, WindowThatStaysFarFromDecodeTimeSlidesTheScheduleEarlierOnce)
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

// A port with ffmpeg sending in real time: the render thread schedules the pictures of a 25 fps
// stream 40 ms apart, the first 50 ms after its decode. The clock skips the pacing's sleeps, so
// what is checked is the schedule, never how punctually the machine woke a thread.
TEST(PacedPort, PicturesOfA25FpsStreamAreScheduled40MsApart)
{
    SdkSkippingClock clock;
    SdkClockScope scope(clock);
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
    EXPECT_EQ(rec->stPace.lResyncCount, 0);
    EXPECT_EQ(rec->stYuvQueue.ulCount, 11u);
    XPlayer_FreePort(id);

    ASSERT_GE(pics.size(), 60u);
    EXPECT_EQ(pics[0].targetSinceDecodeMs, kStartDelayMs);
    // One interval apart; a late picture slides the schedule by 1 ms a frame.
    for (size_t i = 1; i < pics.size(); ++i)
        EXPECT_NEAR(XX_DiffMs(&pics[i].target, &pics[i - 1].target), kIntervalMs, 1) << "picture " << i;
}
