// Stopping a live view or a playback whose device side fails: the local half (the player's
// stream, its port, the record) is released all the same and the failure is reported, so no
// stream keeps running unseen until logout. A user lost while one of its live views or playbacks
// starts: the start ends with the user's loss, its stream stopped and its record freed once, by the
// starter, who alone frees the record of a start the device refused.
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
    // Non-zero: the user the keep-alive's clean-up loses while a live view's or playback's start
    // is in flight.
    static int32_t lostMidStart;
    // Set: starts fail (the device refused the stream), and the start's record is announced in
    // failedStart as the driver returns.
    static bool refuseStarts;
    static std::atomic<void *> failedStart;
    static std::atomic<bool> watching; // the refusal waits for the test's watcher

    // The clean-up or the refusal a start meets, as set; true when the start goes on.
    static bool StartGoesOn(void *record)
    {
        if (lostMidStart != 0) {
            SDK_CleanUser(lostMidStart);
        }
        if (!refuseStarts) {
            return true;
        }
        while (!watching.load()) {
            std::this_thread::yield();
        }
        failedStart.store(record);
        return false;
    }

    static const SDK_DRIVER_S &Driver()
    {
        static const SDK_DRIVER_S driver = [] {
            SDK_DRIVER_S d{};
            d.pcName = "NVR";
            d.bLocalMediaPort = false;
            d.pfnRealPlay = [](SDK_USER_CB_S *, SDK_LIVE_CB_S *live, int32_t *handle) -> uint32_t {
                if (!StartGoesOn(live)) {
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
            d.pfnPlayBackByTime = [](SDK_USER_CB_S *, SDK_VOD_CB_S *vod, const tagVOLDEXPlayBackCond *cond,
                                     int32_t *handle) -> uint32_t {
                if (!StartGoesOn(vod)) {
                    return static_cast<uint32_t>(VOLDEX_ERR_OPEN_STREAM);
                }
                // The driver goes on filling the record in after the clean-up.
                vod->ulChannel = cond->ulChannel;
                vod->ulVodHandle = SDK_DrawVodHandle();
                *handle = static_cast<int32_t>(vod->ulVodHandle.load());
                return 0;
            };
            d.pfnStopVod = [](SDK_USER_CB_S *, SDK_VOD_CB_S *) { return stopResult; };
            d.pfnStopVodLocal = [](SDK_VOD_CB_S *vod) -> uint32_t {
                stoppedChannels += vod->ulChannel;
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
bool StandInRecorder::refuseStarts = false;
std::atomic<void *> StandInRecorder::failedStart{nullptr};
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

// A live view and a playback: how a test starts one and finds its record.
struct StartKind {
    const char *name;
    int32_t (*start)(int32_t user, uint32_t channel);
    uint32_t (*find)(int32_t handle); // 0 or the kind's "not found"
    uint32_t notFound;
    SDK_LIST_S SDK_CTX_S::*list;
    SDK_LOCK_S SDK_CTX_S::*lock;
    bool (*starting)(const SDK_LIST_S *node);
};

void PrintTo(const StartKind &kind, std::ostream *os)
{
    *os << kind.name;
}

const StartKind kStartKinds[] = {
    {"Live",
     [](int32_t user, uint32_t channel) {
         tagVOLDEXPreviewInfo preview{};
         preview.ulChannel = channel;
         return VOLDEX_RealPlay(user, &preview, nullptr, 0);
     },
     [](int32_t handle) {
         SDK_LIVE_CB_S *live = nullptr;
         return SDK_FindLiveCB(handle, &live);
     },
     static_cast<uint32_t>(VOLDEX_ERR_NO_LIVE), &SDK_CTX_S::stLiveList, &SDK_CTX_S::stLiveLock,
     [](const SDK_LIST_S *node) { return reinterpret_cast<const SDK_LIVE_CB_S *>(node)->bStarting.load(); }},
    {"Playback",
     [](int32_t user, uint32_t channel) {
         tagVOLDEXPlayBackCond cond{};
         cond.ulChannel = channel;
         return VOLDEX_PlayBackByTime(user, &cond);
     },
     [](int32_t handle) {
         SDK_VOD_CB_S *vod = nullptr;
         return SDK_FindVodCB(handle, &vod);
     },
     static_cast<uint32_t>(VOLDEX_ERR_NO_PLAYBACK), &SDK_CTX_S::stVodList, &SDK_CTX_S::stVodLock,
     [](const SDK_LIST_S *node) { return reinterpret_cast<const SDK_VOD_CB_S *>(node)->bStarting.load(); }},
};

class StartOfALostUser : public SdkTest, public ::testing::WithParamInterface<StartKind> {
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
        StandInRecorder::refuseStarts = false;
        SdkTest::TearDown();
    }
    static constexpr int32_t kUser = 100000006;
};

TEST_P(StartOfALostUser, FailsAsTheLossWithItsStreamStoppedAndItsRecordFreedOnce)
{
    const StartKind &kind = GetParam();
    // A stream already playing is the clean-up's own to stop and free.
    const int32_t playing = kind.start(kUser, 1);
    ASSERT_GT(playing, 0);

    StandInRecorder::lostMidStart = kUser;
    EXPECT_EQ(-1, kind.start(kUser, 1));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_USER_OFFLINE), VOLDEX_GetLastError());
    EXPECT_EQ(2, StandInRecorder::localStops) << "both streams stopped on this side, each once";
    EXPECT_EQ(kind.notFound, kind.find(playing));
    std::lock_guard<std::mutex> lock(FakePlayer::mutex);
    EXPECT_EQ(2u, FakePlayer::freed.size()) << "each player port freed once";
    EXPECT_TRUE(FakePlayer::allocated.empty());
}

// A start the device refused, beside the keep-alive's clean-up of its user: the record stays the
// starter's until it is freed (listed, it still says its start is in flight), so no clean-up stops
// or frees it (one read the record its starter had just freed). Each round, from the driver's
// answer until the start has returned, a thread takes the list's lock each time the starter lets go
// of it, and runs a clean-up whenever it finds the record listed with its start over.
TEST_P(StartOfALostUser, AStartTheDeviceRefusedStaysItsStartersUntilFreed)
{
    const StartKind &kind = GetParam();
    StandInRecorder::refuseStarts = true;
    SDK_CTX_S *ctx = Ctx();
    SDK_LIST_S *head = &(ctx->*kind.list);
    SDK_LOCK_S *listLock = &(ctx->*kind.lock);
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
            void *start = nullptr;
            while ((start = StandInRecorder::failedStart.load()) == nullptr) {
                std::this_thread::yield();
            }
            while (!returned.load()) {
                bool listedAndOver = false;
                // Spun for rather than waited for: the lock is taken the moment the starter lets go.
                bool locked = false;
                while (!(locked = pthread_mutex_trylock(&listLock->stMutex) == 0) && !returned.load()) {
                }
                if (!locked) {
                    break;
                }
                for (SDK_LIST_S *it = head->pstNext; it != head; it = it->pstNext) {
                    if (it == start) {
                        listedAndOver = !kind.starting(it);
                    }
                }
                SDK_Unlock(listLock);
                if (listedAndOver) {
                    ++exposed;
                    SDK_ReleaseUserSessions(record, false);
                }
            }
        });
        EXPECT_EQ(-1, kind.start(static_cast<int32_t>(user), 1));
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

INSTANTIATE_TEST_SUITE_P(Kinds, StartOfALostUser, ::testing::ValuesIn(kStartKinds),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
