// Camera live view: the stream URI from ONVIF, RTSP from the camera simulator into an input port of
// the stream player, and the stop that tears the RTSP session down.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "SOAP_IF.h"
#include "mw_sdk_xp_client.h"
#include "player_sdk_func.h"
#include "sdk_err_table.h"
#include "sdk_live_list.h"
#include "sdk_test_log.h"
#include "soap_codes.h"
#include "soap_live_support.h"
#include "vdr_rm_ex.h"

namespace soaptest {
namespace {

using namespace std::chrono_literals;

using CameraLive = CameraLiveBase;

// Plays camera live views from start to stop and checks both ends: the handle, record and frames
// on the SDK side, and the SETUP and TEARDOWN requests on the simulator's RTSP side. A test adds a
// live record to a logged-in user, starts it with SOAP_RealPlay and ends it with
// SOAP_StopRealPlay; deleting the record is a separate step after that. The frames are counted in
// the process-wide sink, which the live fixture resets. What the simulator does is fixed by its
// configuration, so the fixtures set their special cases in SimConfig, before it starts.
TEST_P(CameraLive, StreamBecomesPicturesAndStopTearsItDown)
{
    Sink &sink = Sink::Get();
    SDK_LIVE_CB_S *live = nullptr;
    int32_t handle = -1;
    // An ASSERT inside StartLive leaves just that helper, so this wrapper is needed to end the
    // test when the start fails.
    ASSERT_NO_FATAL_FAILURE(StartLive(1, true, &live, &handle));
    // Holds in any test order because the fixture's SetUp resets the handle numbering.
    EXPECT_EQ(1, handle) << "the first camera live view of the process";
    EXPECT_EQ(static_cast<uint32_t>(handle), live->ulLiveHandle.load());
    EXPECT_STREQ(user_->pstLoginInfo->szUserID, live->szUserID);
    EXPECT_STREQ("127.0.0.1", live->szDevIP);
    EXPECT_NE('\0', live->szRmSession[0]);
    EXPECT_GE(live->lRmStream, 0);

    ASSERT_TRUE(sink.WaitFrames(10, 10s)) << "frames from the camera reach the player";
    ASSERT_TRUE(sink.WaitPictures(10, 10s)) << "and come out decoded";
    {
        // The stream is still running and its callbacks write these fields. The block gives the
        // lock back before the stop, so that the callbacks can go on.
        std::lock_guard<std::mutex> g(sink.mu);
        EXPECT_EQ(GetParam().format, sink.format);
        EXPECT_GE(sink.keyFrames, 1u);
        EXPECT_EQ(320u, sink.width);
        EXPECT_EQ(240u, sink.height);
    }
    const std::vector<rtspsim::Request> setup = [&] {
        std::vector<rtspsim::Request> out;
        for (const rtspsim::Request &r : sim_->Rtsp()->Requests())
            if (r.method == "SETUP")
                out.push_back(r);
        return out;
    }();
    ASSERT_FALSE(setup.empty());
    // A position of 0 makes this a prefix test: the SETUP may name a track behind the stream's
    // path. Stream type 1 leads to video1.
    EXPECT_EQ(0u, setup.back().url.find("rtsp://127.0.0.1:" + std::to_string(sim_->RtspPort()) + "/media/video1"))
        << setup.back().url;

    EXPECT_EQ(0u, SOAP_StopRealPlay(user_, live));
    EXPECT_TRUE(sim_->Rtsp()->WaitForCount("TEARDOWN", 1, 5s));
    // The player port stays the live record's until the record goes: freed once, not twice.
    uint32_t other = 0;
    ASSERT_EQ(0u, XPlayer_GetPort(&other));
    // Had the stop already freed the port, the player could hand out the same number here, and
    // deleting the record would then free a port that belongs to someone else.
    EXPECT_NE(live->ulPlayerPort, other);
    XPlayer_FreePort(other);
    EXPECT_EQ(0u, SDK_DelLiveCB(handle));

    SDK_LIVE_CB_S *again = NewLive(1, 1);
    ASSERT_EQ(0u, SOAP_RealPlay(user_, again, &handle));
    // The numbering goes on after the first record is deleted; handle 1 is not given out again.
    EXPECT_EQ(2, handle);
    EXPECT_EQ(0u, SOAP_StopRealPlay(user_, again));
    SDK_DelLiveCB(handle);
}

TEST_P(CameraLive, LogoutStopsTheCamerasLiveViews)
{
    SDK_LIVE_CB_S *live = NewLive(1, 1);
    int32_t handle = -1;
    ASSERT_EQ(0u, SOAP_RealPlay(user_, live, &handle));
    ASSERT_EQ(1, VOLDEX_Logout(static_cast<int32_t>(user_->ulUserID)));
    EXPECT_TRUE(sim_->Rtsp()->WaitForCount("TEARDOWN", 1, 5s));
    SDK_LIVE_CB_S *found = nullptr;
    // The logout removes the live record as well, so the test asks by handle and no longer touches
    // the live pointer.
    EXPECT_EQ(VOLDEX_ERR_NO_LIVE, SDK_FindLiveCB(handle, &found));
}

// The last value is the ulVideoFormat expected in the parsed frames: 2 for H.264 and 4 for H.265.
// The codec also selects the clip that the simulator streams.
INSTANTIATE_TEST_SUITE_P(Codecs, CameraLive,
                         ::testing::Values(LiveCase{"H264", camsim::Codec::H264, 2},
                                           LiveCase{"H265", camsim::Codec::H265, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

// A camera that answers the TEARDOWN late and streams on until it does; the client waits for the
// answer however late a busy machine makes it.
class CameraLiveSlowTeardown : public CameraLiveBase {
protected:
    static constexpr uint32_t kPatientMs = 120000;

    camsim::Config SimConfig() override
    {
        camsim::Config cfg = CameraLiveBase::SimConfig();
        cfg.rtspTeardownDelayMs = 400; // ten frames at 25 per second
        return cfg;
    }
    // The long waits are set before the base SetUp, so they are in force before the login and any
    // stream.
    void SetUp() override
    {
        RM_TIMINGS_S core = kRmDefaultTimings;
        core.ulTeardownReplyMs = kPatientMs;
        RM_EX_TIMINGS_S ex = kRmExDefaultTimings;
        ex.ulReportWaitMs = kPatientMs;
        TAVO_RM_SetTimings(&core, &ex);
        CameraLiveBase::SetUp();
    }
    // The timings outlast the fixture, so the defaults are put back for the tests that follow,
    // after the base has shut down.
    void TearDown() override
    {
        CameraLiveBase::TearDown();
        TAVO_RM_SetTimings(&kRmDefaultTimings, &kRmExDefaultTimings);
    }
};

// The stop takes the stream away before the player's input closes: no packet meets a closed input,
// and a stop that succeeds logs no failure.
TEST_P(CameraLiveSlowTeardown, AStopWhileTheCameraStillStreamsLogsNoFailure)
{
    SDK_LIVE_CB_S *live = nullptr;
    int32_t handle = -1;
    ASSERT_NO_FATAL_FAILURE(StartLive(1, false, &live, &handle));
    // Waiting for frames makes sure that the stream is really flowing when the stop comes.
    ASSERT_TRUE(Sink::Get().WaitFrames(5, 10s));
    // Created after the start, so that the lines it holds belong to the stop.
    const SdkErrorLines errors;
    EXPECT_EQ(0u, SOAP_StopRealPlay(user_, live));
    EXPECT_EQ(errors.Lines(), std::vector<std::string>{});
    EXPECT_EQ(0u, SDK_DelLiveCB(handle));
}

INSTANTIATE_TEST_SUITE_P(Codecs, CameraLiveSlowTeardown, ::testing::Values(LiveCase{"H264", camsim::Codec::H264, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// Starts that fail: nothing is left playing and the live record keeps no handle.
class CameraLiveRefused : public CameraTest {
protected:
    // Reads the two fields when it is called, so a derived fixture must set them before it calls
    // this one.
    camsim::Config SimConfig() override
    {
        camsim::Config cfg = CameraTest::SimConfig();
        cfg.rtspSetupStatus = setupStatus_;
        cfg.rtspUser = rtspUser_;
        return cfg;
    }
    // Returns the code of SOAP_RealPlay, or 1 when the login or the live record failed before it.
    // A refused start must leave handle 0 in the record; a start that succeeds is stopped again at
    // once.
    uint32_t Start(uint32_t streamType, uint32_t linkMode, const std::string &password = "cam-pass1")
    {
        SDK_USER_CB_S *user = nullptr;
        if (Login(password, &user) < 0)
            return 1;
        SDK_LIVE_CB_S *live = NewLiveOf(user, streamType, linkMode);
        if (live == nullptr)
            return 1;
        int32_t handle = -1;
        const uint32_t rc = SOAP_RealPlay(user, live, &handle);
        if (rc != 0)
            EXPECT_EQ(0u, live->ulLiveHandle.load());
        else
            SOAP_StopRealPlay(user, live);
        return rc;
    }
    int setupStatus_ = 200;
    std::string rtspUser_;
};

TEST_F(CameraLiveRefused, UnknownStreamTypeHasNoProfile)
{
    EXPECT_EQ(SOAP_ERR_NO_PROFILE, Start(4, 1));
    // No SETUP means that the start was given up before a stream was requested from the camera.
    EXPECT_EQ(0u, sim_->Rtsp()->Count("SETUP"));
}

TEST_F(CameraLiveRefused, LinkModeOtherThanUdpOrTcpIsRefused)
{
    // The link modes in use are 0 for UDP and 1 for TCP.
    EXPECT_EQ(SOAP_ERR_PARAM, Start(1, 4));
    EXPECT_EQ(0u, sim_->Rtsp()->Count("SETUP"));
}

class CameraLiveRtspFull : public CameraLiveRefused {
protected:
    camsim::Config SimConfig() override
    {
        // Set here and not in the test body, where the simulator would already be running with
        // status 200.
        setupStatus_ = 503;
        return CameraLiveRefused::SimConfig();
    }
};

TEST_F(CameraLiveRtspFull, CameraWithoutFreeStreamGivesStreamsFull)
{
    EXPECT_EQ(SOAP_ERR_RM_NO_SLOT, Start(1, 1));
    // The cause passes through two codes: the camera's 503 becomes SOAP_ERR_RM_NO_SLOT, which the
    // table turns into the SDK's stream-full error.
    EXPECT_EQ(VOLDEX_ERR_DEV_STREAM_FULL, SDK_SoapErrToSdk(SOAP_ERR_RM_NO_SLOT));
}

// A user name that starts with "DDNS" sends the login-session identifier as the RTSP user.
class CameraLiveDdns : public CameraLiveRefused {
protected:
    camsim::Config SimConfig() override
    {
        rtspUser_ = "CAMSESSION5A000001"; // the simulator's first session
        camsim::Config cfg = CameraLiveRefused::SimConfig();
        cfg.user = "DDNSviewer";
        return cfg;
    }
};

TEST_F(CameraLiveDdns, RtspUserIsTheLoginSession)
{
    SDK_USER_CB_S *user = nullptr;
    ASSERT_GT(Login("cam-pass1", &user, "DDNSviewer"), 0);
    // Checks the identifier that SimConfig had to assume. If the simulator numbered its sessions
    // differently, the test would end here and not as a puzzling RTSP refusal.
    ASSERT_STREQ("CAMSESSION5A000001", user->pstLoginInfo->szUserID);
    SDK_LIVE_CB_S *live = NewLiveOf(user, 1, 1);
    ASSERT_NE(nullptr, live);
    int32_t handle = -1;
    EXPECT_EQ(0u, SOAP_RealPlay(user, live, &handle)) << "the camera's RTSP side accepts the session as user";
    EXPECT_EQ(0u, SOAP_StopRealPlay(user, live));
}

TEST_F(CameraLiveRefused, RtspRefusingTheCredentialsFailsTheStart)
{
    rtspUser_ = "someone-else";
    // SetUp has already started a simulator with the old user, so it is replaced by one that reads
    // the changed field. The login itself still works; the RTSP side alone refuses.
    sim_->Stop();
    sim_ = std::make_unique<camsim::CameraSim>(SimConfig());
    ASSERT_TRUE(sim_->Start());
    EXPECT_EQ(SOAP_ERR_OPEN_STREAM, Start(1, 1));
    EXPECT_EQ(VOLDEX_ERR_OPEN_STREAM, SDK_SoapErrToSdk(SOAP_ERR_OPEN_STREAM));
}

// Credentials with URI delimiters travel percent-encoded; the camera then sees them decoded.
class CameraLiveEncodedPassword : public CameraTest {
protected:
    camsim::Config SimConfig() override
    {
        camsim::Config cfg = CameraTest::SimConfig();
        // In a URI, @ ends the credentials, a colon parts user and password, / starts the path and
        // % starts an escape. Encoded, this password reads p%40ss%3Aw%2Frd%25.
        cfg.password = "p@ss:w/rd%";
        return cfg;
    }
};

TEST_F(CameraLiveEncodedPassword, PasswordWithDelimitersAuthenticates)
{
    SDK_USER_CB_S *user = nullptr;
    ASSERT_GT(Login("p@ss:w/rd%", &user), 0);
    SDK_LIVE_CB_S *live = NewLiveOf(user, 1, 1);
    ASSERT_NE(nullptr, live);
    int32_t handle = -1;
    EXPECT_EQ(0u, SOAP_RealPlay(user, live, &handle));
    EXPECT_EQ(0u, SOAP_StopRealPlay(user, live));
}

} // namespace
} // namespace soaptest
