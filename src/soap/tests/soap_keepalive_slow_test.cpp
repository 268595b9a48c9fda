// The keep-alive of a camera user with the SDK's real timing: one SDK-UserKeepAlive every 15 s.
#include <gtest/gtest.h>

#include "soap_test_support.h"
#include "vmp/VMP_IF.h"

namespace soaptest {
namespace {

using namespace std::chrono_literals;

class CameraKeepAliveRealTiming : public CameraTest {
protected:
    uint32_t KeepAlivePeriodMs() override { return SDK_KEEPALIVE_DEFAULT_TIMINGS.ulPeriodMs; }
};

TEST_F(CameraKeepAliveRealTiming, KeepAlivesArriveEvery15Seconds)
{
    ASSERT_GT(Login("cam-pass1"), 0);
    ASSERT_TRUE(sim_->WaitForCount("SDK-UserKeepAlive", 2, 40s));
    const std::vector<camsim::Request> sent = sim_->Requests("SDK-UserKeepAlive");
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(sent[1].at - sent[0].at).count();
    EXPECT_GE(gap, 14500);
    EXPECT_LE(gap, 16500);
}

} // namespace
} // namespace soaptest
