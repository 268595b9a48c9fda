// Stopping a live view or a playback whose device side fails: the local half (the player's
// stream, its port, the record) is released all the same and the failure is reported, so no
// stream keeps running unseen until logout. A user lost while one of its live views starts: the
// start ends with the user's loss, its stream stopped and its record freed once, by the starter,
// who alone frees the record of a start the device refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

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
    static std::atomic<int> localStops;
    static std::atomic<uint32_t> stoppedChannels;
    // Non-zero: the user the keep-alive's clean-up loses while a live view's start is in flight.
    static int32_t lostMidStart;
    // Set: live starts fail (the device refused the stream), and the start's record is announced
    // in failedStart as the driver returns.
    static bool refuseLive;
    static std::atomic<SDK_LIVE_CB_S *> failedStart;
    static std::atomic<bool> watching; // the refusal waits for the test's watcher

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
                if (refuseLive) {
                    while (!watching.load()) {
                        std::this_thread::yield();
                    }
                    failedStart.store(live);
                    return static_cast<uint32_t>(VOLDEX_ERR_OPEN_STREAM);
                }
                // The driver goes on filling the record in after the clean-up.
                live->ulLiveHandle = SDK_DrawLiveHandle();
                *handle = static_cast<int32_t>(live->ulLiveHandle.load());
                return 0;
            };
            d.pfnStopLive = [](SDK_USER_CB_S *, SDK_LIVE_CB_S *) { return stopResult; };
            d.pfnStopLiveLocal = [](SDK_LIVE_CB_S *live) -> uint32_t {
                // Reads the record, as the player's stop does: a freed one is seen by the sanitizer.
                stoppedChannels += live->ulChannel;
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
std::atomic<int> StandInRecorder::localStops{0};
std::atomic<uint32_t> StandInRecorder::stoppedChannels{0};
int32_t StandInRecorder::lostMidStart = 0;
bool StandInRecorder::refuseLive = false;
std::atomic<SDK_LIVE_CB_S *> StandInRecorder::failedStart{nullptr};
std::atomic<bool> StandInRecorder::watching{false};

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
        StandInRecorder::refuseLive = false;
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

// A start the device refused, beside the keep-alive's clean-up of its user: the record stays the
// starter's until it is freed (listed, it still says its start is in flight), so no clean-up stops
// or frees it (one read the record its starter had just freed). Each round, from the driver's
// answer until the start has returned, a thread takes the list's lock each time the starter lets go
// of it, and runs a clean-up whenever it finds the record listed with its start over.
TEST_F(LiveStartOfALostUser, AStartTheDeviceRefusedStaysItsStartersUntilFreed)
{
    StandInRecorder::refuseLive = true;
    SDK_CTX_S *ctx = Ctx();
    constexpr int kRounds = 300;
    int exposed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto user = static_cast<uint32_t>(kUser + 1 + round);
        SDK_USER_CB_S *record = AddUser(SDK_PROTOCOL_VMP, user);
        StandInRecorder::failedStart.store(nullptr);
        StandInRecorder::watching.store(false);
        std::atomic<bool> returned{false};
        std::thread watcher([&] {
            StandInRecorder::watching.store(true);
            SDK_LIVE_CB_S *start = nullptr;
            while ((start = StandInRecorder::failedStart.load()) == nullptr) {
                std::this_thread::yield();
            }
            while (!returned.load()) {
                bool listedAndOver = false;
                // Spun for rather than waited for: the lock is taken the moment the starter lets go.
                bool locked = false;
                while (!(locked = pthread_mutex_trylock(&ctx->stLiveLock.stMutex) == 0) && !returned.load()) {
                }
                if (!locked) {
                    break;
                }
                for (SDK_LIST_S *it = ctx->stLiveList.pstNext; it != &ctx->stLiveList; it = it->pstNext) {
                    if (reinterpret_cast<SDK_LIVE_CB_S *>(it) == start) {
                        listedAndOver = !start->bStarting.load();
                    }
                }
                SDK_Unlock(&ctx->stLiveLock);
                if (listedAndOver) {
                    ++exposed;
                    SDK_ReleaseUserSessions(record, false);
                }
            }
        });
        tagVOLDEXPreviewInfo preview{};
        preview.ulChannel = 1;
        EXPECT_EQ(-1, VOLDEX_RealPlay(static_cast<int32_t>(user), &preview, nullptr, 0));
        returned.store(true);
        watcher.join();
        ASSERT_EQ(0, exposed) << "round " << round << ": a failed start's record was listed as no start";
        ASSERT_EQ(0, StandInRecorder::localStops.load())
            << "round " << round << ": a clean-up stopped the record of a start that had failed";
    }
    std::lock_guard<std::mutex> lock(FakePlayer::mutex);
    EXPECT_EQ(static_cast<size_t>(kRounds), FakePlayer::freed.size()) << "each failed start's player port freed once";
    EXPECT_TRUE(FakePlayer::allocated.empty());
}

} // namespace
