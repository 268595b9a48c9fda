// Shared fixture of the IP-camera side's tests: an SDK started as VOLDEX_Init starts it (stream
// player, both drivers), and a camera simulator on 127.0.0.1.
#ifndef SOAP_TEST_SUPPORT_H
#define SOAP_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera_sim.h"
#include "sdk_client.h"
#include "sdk_ctx.h"
#include "sdk_keepalive.h"
#include "sdk_user.h"

namespace soaptest {

// An H.264 or H.265 Annex B clip of 320x240 at 25 frames per second, made by ffmpeg (empty when
// ffmpeg fails). Named after the codec and the calling test, so parallel tests do not share it.
std::vector<uint8_t> MakeClip(camsim::Codec codec, double seconds = 2.0);

// Milliseconds since an arbitrary start (monotonic).
int64_t NowMs();

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulator's configuration; tests override it before SetUp runs.
    virtual camsim::Config SimConfig();
    // The keep-alive thread's period during the test (long enough to stay out of the way).
    virtual uint32_t KeepAlivePeriodMs() { return 600000; }

    // A camera user in the user list, logged in with SOAP_Login as the login strategy would do it
    // (the user's RTSP port set first). The user ID, or -1; the record stays in *ppUser either way
    // (a failed login's record is freed).
    int32_t Login(const std::string &password, SDK_USER_CB_S **ppUser = nullptr, const std::string &user = "admin",
                  uint16_t port = 0xFFFF);
    // A user record with a login record that names the simulator, without logging in.
    SDK_USER_CB_S *UserAt(const std::string &ip, uint16_t port, const std::string &password);

    std::unique_ptr<camsim::CameraSim> sim_;
    tagVOLDEXDeviceInfo devInfo_{};
};

} // namespace soaptest

#endif // SOAP_TEST_SUPPORT_H
