// Recorder live views through the public functions, against the simulated recorder: handles and
// callbacks, stop and its threads, refused and half-started views, diagnosis, keep-alive loss.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <cstring>

#include "player_sdk_func.h"
#include "sdk_convert.h"
#include "sdk_alloc.h"
#include "sdk_ctx.h"
#include "sdk_live_list.h"
#include "sdk_media.h"
#include "sdk_media_test_support.h"
#include "sdk_talk_list.h"
#include "sdk_user_life.h"

namespace {

using std::chrono::seconds;

uint32_t PortOf(int32_t handle)
{
    SDK_LIVE_CB_S *live = nullptr;
    return SDK_FindLiveCB(handle, &live) == 0 ? live->ulPlayerPort : UINT32_MAX;
}

// The player port that the next allocation hands out (allocation rotates through the table).
uint32_t NextPlayerPort()
{
    uint32_t port = 0;
    EXPECT_EQ(XPlayer_GetPort(&port), 0u);
    XPlayer_FreePort(port);
    return port + 1;
}

bool PortAllocated(uint32_t port)
{
    return XPlayer_SetBufferParam(port, 500, 0) == 0;
}

bool UdpPortFree(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

class SdkLive : public SdkMediaTest {};

TEST_F(SdkLive, CallbacksGetTheLiveHandleAndStopEndsTheDeviceStreamAndThePortThreads)
{
    StartRecorder();
    const int32_t user = LoginUser();
    ASSERT_GT(user, 0);
    ASSERT_EQ(mediafix::SettledPlayerPortThreads(0), 0);

    tagVOLDEXPreviewInfo info{};
    info.ulChannel = 2;
    info.ulStreamType = 1;
    info.ulLinkMode = 1;
    info.ulPacketQueue = 500;
    const int32_t live = VOLDEX_RealPlay(user, &info, SeenSource, 77);
    ASSERT_EQ(live, 200000001);
    ASSERT_EQ(VOLDEX_SetParseVideoDataCallBack(live, SeenFrame, 5), 1);
    ASSERT_EQ(VOLDEX_SetDecodeVideoMediaDataCallBack(live, SeenPicture, 6), 1);
    ASSERT_TRUE(WaitPictures(10));
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(1, mediafix::kReceiveThread), 1);
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(1, mediafix::kRenderThread), 1);
    {
        std::lock_guard<std::mutex> lock(g_seen.mutex);
        // The very first packet, which may arrive before the start returns, carries the handle too.
        ASSERT_FALSE(g_seen.handles.empty());
        EXPECT_EQ(g_seen.handles.front(), live);
        EXPECT_TRUE(
            std::all_of(g_seen.handles.begin(), g_seen.handles.end(), [](int32_t h) { return h == 200000001; }));
        EXPECT_TRUE(std::all_of(g_seen.users.begin(), g_seen.users.end(),
                                [](int64_t u) { return u == 77 || u == 5 || u == 6; }));
        EXPECT_TRUE(std::all_of(g_seen.sourceKinds.begin(), g_seen.sourceKinds.end(),
                                [](uint32_t k) { return k == XPLAYER_SOURCE_KIND_RTP; }));
        EXPECT_TRUE(std::all_of(g_seen.frameFormats.begin(), g_seen.frameFormats.end(),
                                [](uint32_t f) { return f == VOLDEX_VIDEO_FORMAT_H264; }));
    }

    // Cleared: the forwarding callback answers 0 and the application hears nothing more.
    ASSERT_EQ(VOLDEX_SetDecodeVideoMediaDataCallBack(live, nullptr, 0), 1);
    EXPECT_EQ(SDK_DecodeVideoDataCB(PortOf(live), nullptr, 0, 0), 0);
    // A picture whose forwarding began before the clear may still land: let the stream move on
    // some frames first, then watch it move on some more.
    const auto furtherFrames = [](uint32_t n) {
        const uint32_t until = g_seen.frames.load() + n;
        return WaitFor([until] { return g_seen.frames.load() >= until; }, seconds(10));
    };
    ASSERT_TRUE(furtherFrames(10)) << "parsed frames still arrive";
    const uint32_t pictures = g_seen.pictures.load();
    ASSERT_TRUE(furtherFrames(15));
    EXPECT_EQ(g_seen.pictures.load(), pictures);

    // Reception figures once a bit-rate window has closed.
    tagVOLDEXStreamDiag diag{};
    EXPECT_TRUE(WaitFor([&] { return VOLDEX_GetStreamDiagnosis(live, &diag) == 1 && diag.ulBitRate > 0; }, seconds(8)));
    EXPECT_GT(diag.lPackets, 0);
    EXPECT_EQ(diag.lLostPackets, 0);

    EXPECT_EQ(VOLDEX_StopRealPlay(live), 1);
    EXPECT_TRUE(Contains(media_->Operations(), VMP_OP_STOP_LIVE));
    EXPECT_EQ(media_->ActiveStreams(), 0u);
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(0), 0);
    EXPECT_EQ(LiveCount(), 0u);

    // The handle is gone.
    EXPECT_EQ(VOLDEX_StopRealPlay(live), 0);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_LIVE));
    EXPECT_EQ(VOLDEX_GetStreamDiagnosis(live, &diag), 0);
    EXPECT_EQ(VOLDEX_SetSourceMediaDataCallBack(live, SeenSource, 0), 0);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_LIVE));
    EXPECT_EQ(VOLDEX_Logout(user), 1);
}

// Sound blocks the audio callback received: wave format, length and first sample of each.
struct SoundSeen {
    std::mutex mutex;
    std::vector<uint32_t> formats;
    std::vector<uint32_t> lengths;
    std::vector<int16_t> firstSamples;
};
SoundSeen g_sound;

int32_t NoteSound(int32_t, tagVOLDEXAudioData *data, int64_t, int64_t)
{
    std::lock_guard<std::mutex> lock(g_sound.mutex);
    if (g_sound.formats.size() < 1000) {
        g_sound.formats.push_back(data->ulWaveFormat);
        g_sound.lengths.push_back(data->ulDataLen);
        int16_t first = 0;
        if (data->ulDataLen >= sizeof first) {
            std::memcpy(&first, data->pucData, sizeof first);
        }
        g_sound.firstSamples.push_back(first);
    }
    return 0;
}

// The recorder's G.711 sound beside the video: each 20-ms packet becomes a block of 160 16-bit
// samples, decoded by the law its payload type names. A constant file gives a constant level.
TEST_F(SdkLive, RecorderSoundOfEitherLawArrivesAsPcmBesideThePictures)
{
    struct Case {
        recsim::G711Law law;
        uint8_t code;
        int16_t level;
    } const cases[] = {
        {recsim::G711Law::Mulaw, 0x80, 32124},
        {recsim::G711Law::Alaw, 0xAA, 32256},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        {
            std::lock_guard<std::mutex> lock(g_sound.mutex);
            g_sound.formats.clear();
            g_sound.lengths.clear();
            g_sound.firstSamples.clear();
        }
        g_seen.Reset();
        recsim::MediaConfig media;
        media.audio.law = c.law;
        media.audio.samples.assign(8000, c.code);
        StartRecorder(media);
        const int32_t user = LoginUser();
        ASSERT_GT(user, 0);
        const int32_t live = StartLive(user, 1);
        ASSERT_GT(live, 0);
        ASSERT_EQ(VOLDEX_SetDecodeVideoMediaDataCallBack(live, SeenPicture, 0), 1);
        ASSERT_EQ(VOLDEX_SetDecodeAudioMediaDataCallBack(live, NoteSound, 0), 1);
        ASSERT_TRUE(WaitFor(
            [] {
                std::lock_guard<std::mutex> lock(g_sound.mutex);
                return g_sound.formats.size() >= 10;
            },
            seconds(10)));
        EXPECT_TRUE(WaitPictures(5));
        EXPECT_EQ(VOLDEX_StopRealPlay(live), 1);
        EXPECT_EQ(VOLDEX_Logout(user), 1);
        media_.reset();
        sim_.reset();
        std::lock_guard<std::mutex> lock(g_sound.mutex);
        for (size_t i = 0; i < g_sound.formats.size(); ++i) {
            EXPECT_EQ(g_sound.formats[i], 0u);
            EXPECT_EQ(g_sound.lengths[i], 320u);
            EXPECT_EQ(g_sound.firstSamples[i], c.level);
        }
    }
}

TEST_F(SdkLive, StartRefusedByTheRecorderLeavesNoViewAndNoPlayerPort)
{
    StartRecorder();
    const int32_t user = LoginUser();
    struct Case {
        const char *name;
        recsim::Faults faults;
        uint32_t lastError;
    };
    Case cases[] = {
        {"word translated", {}, VOLDEX_ERR_LIVE_EXISTS},
        {"refusal without a word", {}, VOLDEX_ERR_DEVICE_REFUSED},
    };
    cases[0].faults.resultCodes[VMP_OP_START_LIVE] = 50300;
    cases[1].faults.refusals[VMP_OP_START_LIVE] = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim_->SetFaults(c.faults);
        const uint32_t port = NextPlayerPort();
        EXPECT_EQ(StartLive(user, 1), -1);
        EXPECT_EQ(VOLDEX_GetLastError(), c.lastError);
        EXPECT_EQ(LiveCount(), 0u);
        EXPECT_FALSE(PortAllocated(port));
        EXPECT_EQ(media_->ActiveStreams(), 0u);
    }
    // A refused stop is a failure too; the view goes all the same.
    sim_->SetFaults({});
    const int32_t live = StartLive(user, 1);
    ASSERT_GT(live, 0);
    recsim::Faults stopRefused;
    stopRefused.refusals[VMP_OP_STOP_LIVE] = 0;
    sim_->SetFaults(stopRefused);
    EXPECT_EQ(VOLDEX_StopRealPlay(live), 0);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_DEVICE_REFUSED));
    EXPECT_EQ(LiveCount(), 0u);
}

TEST_F(SdkLive, PlayerHalfFailureStopsTheDeviceStreamAndIssuesNoHandle)
{
    StartRecorder();
    // The port page names a media port nobody listens on: the player cannot connect.
    device_http::PagesConfig pages = sim_->Pages().Get();
    pages.ports.livePort = ClosedPort();
    sim_->Pages().Set(pages);
    const int32_t user = LoginUser();
    const uint32_t port = NextPlayerPort();
    EXPECT_EQ(StartLive(user, 1), -1);
    EXPECT_NE(VOLDEX_GetLastError(), 0u);
    EXPECT_EQ(media_->Operations(), (std::vector<uint16_t>{VMP_OP_START_LIVE, VMP_OP_STOP_LIVE}));
    EXPECT_EQ(media_->ActiveStreams(), 0u);
    EXPECT_EQ(LiveCount(), 0u);
    EXPECT_FALSE(PortAllocated(port));
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(0), 0);

    // The next view that starts gets the first handle: a failed start draws none.
    pages.ports.livePort = media_->LivePort();
    sim_->Pages().Set(pages);
    const int32_t again = LoginUser();
    EXPECT_EQ(StartLive(again, 1), 200000001);
}

TEST_F(SdkLive, LogoutStopsAVoiceTalkAtTheRecorder)
{
    StartRecorder();
    const int32_t user = LoginUser();
    // Nothing in the SDK starts a talk: put one in the list as a talk start would.
    SDK_CTX_S *ctx = SDK_GetCtx();
    auto *talk = SDK_NewRecord<SDK_TALK_CB_S>();
    ASSERT_NE(talk, nullptr);
    talk->ulTalkHandle = 400000001;
    talk->ulDevTalkValue = 4242;
    talk->ulUserID = static_cast<uint32_t>(user);
    SDK_WriteLock(&ctx->stTalkLock);
    SDK_ListInsertHead(&ctx->stTalkList, &talk->stLinks);
    ++ctx->ulTalkCount;
    SDK_Unlock(&ctx->stTalkLock);

    EXPECT_EQ(VOLDEX_Logout(user), 1);
    EXPECT_EQ(media_->Operations(), std::vector<uint16_t>{VMP_OP_STOP_VOICE});
    EXPECT_EQ(media_->GetStats().voiceStops, 1u);
}

// A stop under way when its user is cleaned up (its device lost meanwhile): the clean-up leaves the
// view to the stop, which ends and frees it once the recorder has answered; nothing of it is left.
TEST_F(SdkLive, AViewBeingStoppedIsLeftToItsStopByACleanUpOfItsUser)
{
    StartRecorder();
    const int32_t user = LoginUser();
    const int32_t live = StartLive(user, 1);
    ASSERT_GT(live, 0);
    const uint32_t playerPort = PortOf(live);
    recsim::Faults late;
    late.lateAnswerMs = 300; // the recorder takes the stop, then answers
    sim_->SetFaults(late);
    std::atomic<int32_t> stopped{-1};
    std::thread stop([&] { stopped = VOLDEX_StopRealPlay(live); });
    ASSERT_TRUE(WaitFor([&] { return Contains(media_->Operations(), VMP_OP_STOP_LIVE); }, seconds(10)));
    EXPECT_EQ(SDK_CleanUser(user), 1u);
    stop.join();
    EXPECT_EQ(stopped.load(), 1) << "the recorder took the stop";
    EXPECT_EQ(LiveCount(), 0u);
    EXPECT_FALSE(PortAllocated(playerPort));
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(0), 0);
}

// Keep-alive checks every 200 ms; the first failed check counts as a loss.
class SdkLiveKeepAlive : public SdkMediaTest {
protected:
    SDK_KEEPALIVE_TIMINGS_S Timings() const override
    {
        SDK_KEEPALIVE_TIMINGS_S t = SDK_KEEPALIVE_DEFAULT_TIMINGS;
        t.ulPeriodMs = 200;
        t.ulTries = 1;
        t.ulFailLimit = 1;
        t.ulFreeStepMs = 10;
        return t;
    }
};

TEST_F(SdkLiveKeepAlive, LossDuringLiveViewFreesTheViewItsPlayerPortAndItsMediaPort)
{
    StartRecorder();
    const int32_t user = LoginUser();
    const int32_t live = StartLive(user, 0); // UDP: the view holds its local media port
    ASSERT_GT(live, 0);
    ASSERT_EQ(VOLDEX_SetDecodeVideoMediaDataCallBack(live, SeenPicture, 0), 1);
    ASSERT_TRUE(WaitPictures(5));
    SDK_LIVE_CB_S *node = nullptr;
    ASSERT_EQ(SDK_FindLiveCB(live, &node), 0u);
    const auto mediaPort = static_cast<uint16_t>(node->ulLocalMediaPort);
    const uint32_t playerPort = node->ulPlayerPort;
    EXPECT_FALSE(UdpPortFree(mediaPort));

    recsim::Faults faults;
    faults.resultCodes[VMP_OP_KEEPALIVE] = 50800;
    sim_->SetFaults(faults);
    ASSERT_TRUE(WaitReports(1, seconds(10)));
    const ReportSeen report = Reports().front();
    EXPECT_EQ(report.type, static_cast<uint32_t>(VOLDEX_EXCEPTION_KEEPALIVE));
    EXPECT_EQ(report.userID, user);

    EXPECT_EQ(VOLDEX_StopRealPlay(live), 0);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_LIVE));
    EXPECT_EQ(LiveCount(), 0u);
    EXPECT_FALSE(PortAllocated(playerPort));
    EXPECT_EQ(mediafix::SettledPlayerPortThreads(0), 0);
    EXPECT_TRUE(UdpPortFree(mediaPort));
    EXPECT_FALSE(Contains(media_->Operations(), VMP_OP_STOP_LIVE)) << "a lost recorder is not asked";
}

// A recorder that forgot every session (as after its restart) refuses the next request of the
// logged-in user with "no such session": whichever request it is, the user is lost at once, as
// after a failed keep-alive (one exception 0x8000, its alarm binding closed), with no keep-alive
// check run. What the SDK's own list no longer holds is refused with 104 without a word to the
// device and without a second report.
struct SessionGoneCase {
    const char *name;
    // The request, made after the recorder forgot; true when it failed as the SDK reports it.
    std::function<bool(int32_t user, int32_t live)> request;
};

void PrintTo(const SessionGoneCase &c, std::ostream *os)
{
    *os << c.name;
}

tagVOLDEXTime SecondsToTime(uint32_t seconds)
{
    tagVOLDEXTime t{};
    SDK_SecondsToTime(static_cast<int32_t>(seconds), &t, 0);
    return t;
}

constexpr uint32_t kRecordingsFrom = 1700000000;

tagVOLDEXFindCond SearchOfChannelOne()
{
    tagVOLDEXFindCond cond{};
    cond.ulChannel = 1;
    cond.ulRecordType = 10;
    cond.stBeginTime = SecondsToTime(kRecordingsFrom);
    cond.stEndTime = SecondsToTime(kRecordingsFrom + 600);
    cond.ulStreamType = 1;
    return cond;
}

const SessionGoneCase kSessionGoneCases[] = {
    {"LiveStart",
     [](int32_t user, int32_t) {
         tagVOLDEXPreviewInfo info{};
         info.ulChannel = 2;
         info.ulStreamType = 1;
         info.ulLinkMode = 1;
         info.ulPacketQueue = 500;
         return VOLDEX_RealPlay(user, &info, nullptr, 0) == -1 &&
                VOLDEX_GetLastError() == static_cast<uint32_t>(VOLDEX_ERR_NO_USER);
     }},
    {"LiveStop",
     [](int32_t, int32_t live) {
         // The device's half is refused; the view still ends on this side.
         return VOLDEX_StopRealPlay(live) == 0 && VOLDEX_GetLastError() == static_cast<uint32_t>(VOLDEX_ERR_NO_USER);
     }},
    {"Search",
     [](int32_t user, int32_t) {
         tagVOLDEXFindCond cond = SearchOfChannelOne();
         return VOLDEX_FindFile(user, &cond) == -1 &&
                VOLDEX_GetLastError() == static_cast<uint32_t>(VOLDEX_ERR_NO_USER);
     }},
    {"PlaybackStart",
     [](int32_t user, int32_t) {
         tagVOLDEXPlayBackCond cond{};
         cond.stBeginTime = SecondsToTime(kRecordingsFrom);
         cond.stEndTime = SecondsToTime(kRecordingsFrom + 60);
         cond.ulChannel = 1;
         cond.ulStreamType = 1;
         cond.ulStartDelayMs = 300;
         cond.ulPacketQueue = 500;
         return VOLDEX_PlayBackByTime(user, &cond) == -1 &&
                VOLDEX_GetLastError() == static_cast<uint32_t>(VOLDEX_ERR_NO_USER);
     }},
};

class SdkSessionGone : public SdkMediaTest, public ::testing::WithParamInterface<SessionGoneCase> {};

TEST_P(SdkSessionGone, ARequestRefusedAsAnUnknownSessionLosesTheUserAtOnce)
{
    recsim::MediaConfig media;
    media.recordingsPerChannel = 3;
    media.recordingStart = kRecordingsFrom;
    StartRecorder(media);
    const int32_t user = LoginUser();
    ASSERT_GT(user, 0);
    ASSERT_EQ(VOLDEX_BindAlarmEvent(user), 1);
    ASSERT_TRUE(WaitFor([&] { return sim_->AlarmConnections() == 1; }, seconds(10)));
    const int32_t live = StartLive(user, 1);
    ASSERT_GT(live, 0);
    // The playback asks for the recording type of the channel's last search.
    tagVOLDEXFindCond cond = SearchOfChannelOne();
    ASSERT_GT(VOLDEX_FindFile(user, &cond), 0);

    ASSERT_EQ(sim_->ForgetSessions(), 1u);
    EXPECT_TRUE(GetParam().request(user, live)) << "last error " << VOLDEX_GetLastError();
    ASSERT_TRUE(WaitReports(1, seconds(10)));
    const ReportSeen report = Reports().front();
    EXPECT_EQ(report.type, static_cast<uint32_t>(VOLDEX_EXCEPTION_KEEPALIVE));
    EXPECT_EQ(report.userID, user);
    EXPECT_TRUE(Logged("session " + std::to_string(user) + " unknown to the device and to logout"));
    EXPECT_TRUE(WaitFor([&] { return sim_->AlarmConnections() == 0; }, seconds(10)))
        << "the lost session still holds its alarm binding";
    EXPECT_EQ(LiveCount(), 0u) << "the lost user's views end on this side";

    // The SDK no longer knows the user: refused here, the device not asked, nothing reported again.
    const uint32_t refusedBefore = sim_->GetStats().unknownSessions;
    tagVOLDEXVideoChlList rows{};
    EXPECT_EQ(VOLDEX_QueryVideoChlDetailList(user, &rows), 0);
    EXPECT_EQ(VOLDEX_GetLastError(), static_cast<uint32_t>(VOLDEX_ERR_NO_USER));
    EXPECT_EQ(sim_->GetStats().unknownSessions, refusedBefore);
    EXPECT_EQ(Reports().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Requests, SdkSessionGone, ::testing::ValuesIn(kSessionGoneCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
