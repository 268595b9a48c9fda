// The camera through the SDK's public functions, as the application uses it: the camera-sim
// program on 127.0.0.1, VOLDEX_Login (the port probe finds an IP camera), VOLDEX_RealPlay with
// decoded pictures through RTSP, VOLDEX_StopRealPlay and VOLDEX_Logout; VOLDEX_PTZControl and
// VOLDEX_PTZPreset against the simulator in the process.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "VoldexNetSDK.h"
#include "sdk_ctx.h"
#include "sim_process.h"
#include "soap_test_support.h"

namespace soaptest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Collects what the decode callback reports. The callback and the waiting test share the fields,
// so all access goes through mu; cv signals each new picture.
struct Pictures {
    std::mutex mu;
    std::condition_variable cv;
    size_t count = 0;
    int32_t handle = 0;
    uint32_t width = 0, height = 0;

    static Pictures &Get()
    {
        // Allocated once and never destroyed, so a callback that arrives while the process is
        // ending still finds a valid object.
        static Pictures *p = new Pictures;
        return *p;
    }
    // Copies the numbers out of the picture and keeps no pointer to it, so nothing here depends on
    // how long the picture stays valid after the return.
    static int32_t On(int32_t handle, tagVOLDEXPictureData *pic, int64_t, int64_t)
    {
        Pictures &p = Get();
        std::lock_guard<std::mutex> g(p.mu);
        ++p.count;
        p.handle = handle;
        p.width = pic->ulPicWidth;
        p.height = pic->ulPicHeight;
        p.cv.notify_all();
        return 0;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> g(mu);
        return count;
    }
    // Returns false on a timeout. The condition is checked before the first sleep and after each
    // wake-up, so pictures that came before the call count and spurious wake-ups do no harm.
    bool Wait(size_t n, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, timeout, [&] { return count >= n; });
    }
};

struct PublicCase {
    const char *name;
    camsim::Codec codec;
};

// Runs the whole path once per codec against a simulator in its own process, which streams a clip
// made for that codec.
class CameraPublic : public ::testing::TestWithParam<PublicCase> {
protected:
    void SetUp() override
    {
        const std::vector<uint8_t> clip = MakeClip(GetParam().codec);
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
        // The case name is part of the file name, so the H264 and H265 clips don't overwrite each
        // other.
        const fs::path file =
            fs::path(VOLDEX_TEST_TMPDIR) / "soap" / (std::string("public_") + GetParam().name + ".es");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(clip.data()), clip.size());
        // Port 0 lets the system choose free ports, and Login asks sim_ for the one in use. The
        // codec switch must match the clip's encoding, since the file is a bare elementary stream.
        ASSERT_TRUE(sim_.Start(VOLDEX_CAMERA_SIM,
                               {"--port", "0", "--rtsp-port", "0", "--user", "admin", "--password", "cam-pass1",
                                GetParam().codec == camsim::Codec::H265 ? "--h265" : "--h264", file.string()}));
        ASSERT_EQ(1, VOLDEX_Init());
    }
    void TearDown() override
    {
        // The SDK is reset while the simulator is still running, so its connections don't lose
        // their peer first.
        SDK_CtxResetForTest();
        sim_.Stop();
    }
    int32_t Login(const char *password)
    {
        tagVOLDEXDeviceInfo info{};
        return VOLDEX_Login("127.0.0.1", static_cast<uint16_t>(sim_.Port()), "admin", password, &info);
    }
    sim::SimProcess sim_;
};

TEST_P(CameraPublic, LoginLiveViewStopAndLogout)
{
    // The failed login comes first and its error is read at once, before another SDK call can
    // replace it.
    EXPECT_EQ(-1, Login("wrong"));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_USER_PASSWORD), VOLDEX_GetLastError());

    const int32_t user = Login("cam-pass1");
    ASSERT_GT(user, 100000000);

    tagVOLDEXPreviewInfo preview{};
    preview.ulChannel = 0;
    preview.ulStreamType = 1;
    preview.ulLinkMode = 1; // cameras are played over TCP
    preview.ulStartDelayMs = 300;
    preview.ulPacketQueue = 500;
    const int32_t handle = VOLDEX_RealPlay(user, &preview, nullptr, 0);
    ASSERT_EQ(1, handle) << "the first camera live view of the process; last error " << VOLDEX_GetLastError();
    // The callback is registered for a handle, so this can't be done before VOLDEX_RealPlay has
    // returned one.
    ASSERT_EQ(1, VOLDEX_SetDecodeVideoMediaDataCallBack(handle, Pictures::On, 0));
    Pictures &pictures = Pictures::Get();
    ASSERT_TRUE(pictures.Wait(10, 10s)) << "decoded pictures through RTSP";
    {
        // The stream is still running here, so the callback may be writing these fields; the lock
        // keeps handle, width and height from the same picture.
        std::lock_guard<std::mutex> g(pictures.mu);
        EXPECT_EQ(handle, pictures.handle);
        EXPECT_EQ(320u, pictures.width);
        EXPECT_EQ(240u, pictures.height);
    }

    ASSERT_EQ(1, VOLDEX_StopRealPlay(handle));
    // The count is taken after the stop has returned. The check then allows one picture that was
    // already on its way, so 25 at the stop may become 26 but not 27.
    const size_t atStop = pictures.Count();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(pictures.Count(), atStop + 1) << "nothing more after the stop";
    // A stopped handle is no longer known, so a second stop fails with VOLDEX_ERR_NO_LIVE instead
    // of succeeding quietly.
    EXPECT_EQ(0, VOLDEX_StopRealPlay(handle));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_NO_LIVE), VOLDEX_GetLastError());

    ASSERT_EQ(1, VOLDEX_Logout(user));
    // The same preview settings worked above, so the logged-out user is the only reason left for
    // the refusal.
    EXPECT_EQ(-1, VOLDEX_RealPlay(user, &preview, nullptr, 0)) << "a logged-out camera user is refused";
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_NO_USER), VOLDEX_GetLastError());
}

INSTANTIATE_TEST_SUITE_P(Codecs, CameraPublic,
                         ::testing::Values(PublicCase{"H264", camsim::Codec::H264},
                                           PublicCase{"H265", camsim::Codec::H265}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace soaptest

namespace soaptest {
namespace {

// PTZ and presets through the public control functions, with the simulator in the process so that
// what reaches the camera can be read back.
class CameraPublicControl : public ::testing::Test {
protected:
    // Both ports are 0 so that the system picks free ones; the simulator must be started before
    // Port() is read for the login. The password set here has to equal the one passed to
    // VOLDEX_Login.
    void SetUp() override
    {
        camsim::Config cfg;
        cfg.port = 0;
        cfg.rtspPort = 0;
        cfg.password = "cam-pass1";
        sim_ = std::make_unique<camsim::CameraSim>(cfg);
        ASSERT_TRUE(sim_->Start());
        ASSERT_EQ(1, VOLDEX_Init());
        tagVOLDEXDeviceInfo info{};
        user_ = VOLDEX_Login("127.0.0.1", sim_->Port(), "admin", "cam-pass1", &info);
        ASSERT_GT(user_, 0);
    }
    void TearDown() override
    {
        // Same order as in the live view tests: first the SDK lets go, then the simulator stops.
        SDK_CtxResetForTest();
        sim_->Stop();
    }
    std::unique_ptr<camsim::CameraSim> sim_;
    int32_t user_ = -1;
};

TEST_F(CameraPublicControl, PtzAndPresetsReachTheCameraAsItTakesThem)
{
    // The fourth argument is the stop flag and the last one the speed. A tilt carries its speed in
    // para2, so 5 is expected there.
    ASSERT_EQ(1, VOLDEX_PTZControl(user_, 0, 0x0402, 0, 5)); // tilt up
    ASSERT_EQ(1, VOLDEX_PTZControl(user_, 0, 0x0402, 1, 5)); // its stop
    const std::vector<camsim::Request> ptz = sim_->Requests("SDK-PtzCommand");
    ASSERT_EQ(2u, ptz.size());
    // The simulator records numbers as decimal text: 1026 is 0x0402, the tilt as requested, and
    // 2305 is 0x0901, the general stop that replaces the command when the stop flag is set.
    EXPECT_EQ("1026", ptz[0].fields.at("cmd"));
    EXPECT_EQ("5", ptz[0].fields.at("para2"));
    EXPECT_EQ("2305", ptz[1].fields.at("cmd"));

    // Preset command 0 reaches the camera as SetPreset and command 2 as GotoPreset, both with the
    // token made from the number 12.
    ASSERT_EQ(1, VOLDEX_PTZPreset(user_, 0, 0, 12));
    ASSERT_EQ(1, VOLDEX_PTZPreset(user_, 0, 2, 12));
    EXPECT_EQ("12ld", sim_->Requests("SetPreset").at(0).fields.at("token"));
    EXPECT_EQ("12ld", sim_->Requests("GotoPreset").at(0).fields.at("token"));
    EXPECT_EQ("ok", sim_->Requests("GotoPreset").at(0).fields.at("digest"));

    // The same goto succeeded just before, so the scripted fault alone turns the result into 0 and
    // the last error into VOLDEX_ERR_NO_PERMISSION.
    sim_->SetFault("GotoPreset", "ter:NotAuthorized");
    EXPECT_EQ(0, VOLDEX_PTZPreset(user_, 0, 2, 12));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_NO_PERMISSION), VOLDEX_GetLastError());
}

} // namespace
} // namespace soaptest
