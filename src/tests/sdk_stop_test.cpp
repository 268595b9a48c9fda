// Stopping a live view or a playback whose device side fails: the local half (the player's
// stream, its port, the record) is released all the same and the failure is reported, so no
// stream keeps running unseen until logout. A user lost while one of its live views starts: the
// start ends with the user's loss, its stream stopped and its record freed once, by the starter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "VoldexNetSDK.h"
#include "sdk_ctx.h"
#include "sdk_driver.h"
#include "sdk_live_list.h"
#include "sdk_test_support.h"
#include "sdk_user_life.h"
#include "sdk_vod_list.h"

namespace {

// A recorder whose stops answer as the test says; its local halves are counted.
struct StandInRecorder {
    static uint32_t stopResult;
    static int localStops;
    // Non-zero: the user the keep-alive's clean-up loses while a live view's start is in flight.
    static int32_t lostMidStart;

    static const SDK_DRIVER_S &Driver()
    {
        static const SDK_DRIVER_S driver = [] {
            SDK_DRIVER_S d{};
            d.pcName = "NVR";
            d.bLocalMediaPort = false;
            d.pfnRealPlay = [](SDK_USER_CB_S *, SDK_LIVE_CB_S *live, int32_t *handle) -> uint32_t {
                if (lostMidStart != 0) {
                    SDK_CleanUser(lostMidStart);
                }
                // The driver goes on filling the record in after the clean-up.
                live->ulLiveHandle = SDK_DrawLiveHandle();
                *handle = static_cast<int32_t>(live->ulLiveHandle.load());
                return 0;
            };
            d.pfnStopLive = [](SDK_USER_CB_S *, SDK_LIVE_CB_S *) { return stopResult; };
            d.pfnStopLiveLocal = [](SDK_LIVE_CB_S *) -> uint32_t {
                ++localStops;
                return 0;
            };
            d.pfnPlayBackByTime = [](SDK_USER_CB_S *user, const tagVOLDEXPlayBackCond *) -> int32_t {
                SDK_VOD_CB_S *vod = nullptr;
                if (SDK_AddVodCB(user, &vod) != 0) {
                    return -1;
                }
                vod->ulVodHandle = SDK_DrawVodHandle();
                return static_cast<int32_t>(vod->ulVodHandle.load());
            };
            d.pfnStopVod = [](SDK_USER_CB_S *, SDK_VOD_CB_S *) { return stopResult; };
            d.pfnStopVodLocal = [](SDK_VOD_CB_S *) -> uint32_t {
                ++localStops;
                return 0;
            };
            return d;
        }();
        return driver;
    }
};
uint32_t StandInRecorder::stopResult = 0;
int StandInRecorder::localStops = 0;
int32_t StandInRecorder::lostMidStart = 0;

struct StopCase {
    const char *name;
    bool playback;
    uint32_t deviceAnswer;
    int32_t expected;
};

class StopWithDeviceAnswer : public SdkTest, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        SDK_RegisterDriver(SDK_PROTOCOL_VMP, &StandInRecorder::Driver());
        StandInRecorder::localStops = 0;
        StandInRecorder::lostMidStart = 0;
        StandInRecorder::stopResult = GetParam().deviceAnswer;
        AddUser(SDK_PROTOCOL_VMP, kUser);
    }
    static constexpr int32_t kUser = 100000005;
};

TEST_P(StopWithDeviceAnswer, LocalHalfIsReleasedAndTheAnswerReported)
{
    const StopCase &c = GetParam();
    int32_t handle;
    uint32_t port;
    if (c.playback) {
        tagVOLDEXPlayBackCond cond{};
        handle = VOLDEX_PlayBackByTime(kUser, &cond);
        ASSERT_GT(handle, 0);
        SDK_VOD_CB_S *vod = nullptr;
        ASSERT_EQ(0u, SDK_FindVodCB(handle, &vod));
        port = vod->ulPlayerPort;
        EXPECT_EQ(c.expected, VOLDEX_StopPlayBack(handle));
        EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_NO_PLAYBACK), SDK_FindVodCB(handle, &vod));
    } else {
        tagVOLDEXPreviewInfo preview{};
        handle = VOLDEX_RealPlay(kUser, &preview, nullptr, 0);
        ASSERT_GT(handle, 0);
        SDK_LIVE_CB_S *live = nullptr;
        ASSERT_EQ(0u, SDK_FindLiveCB(handle, &live));
        port = live->ulPlayerPort;
        EXPECT_EQ(c.expected, VOLDEX_StopRealPlay(handle));
        EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_NO_LIVE), SDK_FindLiveCB(handle, &live));
    }
    if (c.deviceAnswer != 0) {
        EXPECT_EQ(c.deviceAnswer, VOLDEX_GetLastError());
        EXPECT_EQ(1, StandInRecorder::localStops) << "the player's half stopped on this side";
    }
    std::lock_guard<std::mutex> lock(FakePlayer::mutex);
    EXPECT_EQ(1, std::count(FakePlayer::freed.begin(), FakePlayer::freed.end(), port)) << "the player port";
    EXPECT_TRUE(FakePlayer::allocated.empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, StopWithDeviceAnswer,
                         ::testing::Values(StopCase{"LiveViewStopTaken", false, 0, 1},
                                           StopCase{"LiveViewStopTimedOut", false, VOLDEX_ERR_TIMEOUT, 0},
                                           StopCase{"LiveViewStopRefused", false, VOLDEX_ERR_CLOSE_STREAM, 0},
                                           StopCase{"PlaybackCloseTaken", true, 0, 1},
                                           StopCase{"PlaybackCloseTimedOut", true, VOLDEX_ERR_TIMEOUT, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

class LiveStartOfALostUser : public SdkTest {
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        SDK_RegisterDriver(SDK_PROTOCOL_VMP, &StandInRecorder::Driver());
        StandInRecorder::localStops = 0;
        StandInRecorder::stopResult = 0;
        AddUser(SDK_PROTOCOL_VMP, kUser);
    }
    void TearDown() override
    {
        StandInRecorder::lostMidStart = 0;
        SdkTest::TearDown();
    }
    static constexpr int32_t kUser = 100000006;
};

TEST_F(LiveStartOfALostUser, FailsAsTheLossWithItsStreamStoppedAndItsRecordFreedOnce)
{
    // A view already playing is the clean-up's own to stop and free.
    tagVOLDEXPreviewInfo preview{};
    const int32_t playing = VOLDEX_RealPlay(kUser, &preview, nullptr, 0);
    ASSERT_GT(playing, 0);

    StandInRecorder::lostMidStart = kUser;
    EXPECT_EQ(-1, VOLDEX_RealPlay(kUser, &preview, nullptr, 0));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_USER_OFFLINE), VOLDEX_GetLastError());
    EXPECT_EQ(2, StandInRecorder::localStops) << "both streams stopped on this side, each once";
    SDK_LIVE_CB_S *live = nullptr;
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_NO_LIVE), SDK_FindLiveCB(playing, &live));
    std::lock_guard<std::mutex> lock(FakePlayer::mutex);
    EXPECT_EQ(2u, FakePlayer::freed.size()) << "each player port freed once";
    EXPECT_TRUE(FakePlayer::allocated.empty());
}

} // namespace
