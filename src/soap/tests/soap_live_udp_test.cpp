// Camera live view over UDP: the local port comes from the media scope 53000 to 53999 and the
// camera sends RTP to the player's own socket.
#include <gtest/gtest.h>

#include "SOAP_IF.h"
#include "soap_live_support.h"

namespace soaptest {
namespace {

using namespace std::chrono_literals;

using CameraLiveUdp = CameraLiveBase;

TEST_P(CameraLiveUdp, UdpLinkReceivesOnAPortOfTheMediaScope)
{
    Sink &sink = Sink::Get();
    SDK_LIVE_CB_S *live = nullptr;
    int32_t handle = -1;
    ASSERT_NO_FATAL_FAILURE(StartLive(0, false, &live, &handle));
    EXPECT_GE(live->ulLocalMediaPort, 53000u);
    EXPECT_LE(live->ulLocalMediaPort, 53999u);
    EXPECT_EQ(0u, live->ulLocalMediaPort % 2);
    ASSERT_TRUE(sink.WaitFrames(10, 10s)) << "RTP over UDP reaches the player's own socket";
    {
        std::lock_guard<std::mutex> g(sink.mu);
        EXPECT_EQ(GetParam().format, sink.format);
    }
    EXPECT_EQ(0u, SOAP_StopRealPlay(user_, live));
    EXPECT_TRUE(sim_->Rtsp()->WaitForCount("TEARDOWN", 1, 5s));
    SDK_DelLiveCB(handle);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CameraLiveUdp,
                         ::testing::Values(LiveCase{"H264", camsim::Codec::H264, 2},
                                           LiveCase{"H265", camsim::Codec::H265, 4}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace soaptest
