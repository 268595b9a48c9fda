// The keep-alive of a recorder with the real timings (a check every 15 s, three tries each),
// against the recorder simulator, run exactly on a manual clock: a recorder that stops answering
// is lost at the third failing check, 45 s into its silence, and its user is freed by the next.
#include <gtest/gtest.h>

#include <chrono>

#include "keepalive_steps.h"
#include "sdk_ctx.h"
#include "sdk_vmp_test_support.h"
#include "vmp/sdk_msg_send.h"

namespace {

using std::chrono::seconds;

class RecorderKeepAlive : public VmpNetTest {
protected:
    SDK_KEEPALIVE_TIMINGS_S Timings() const override { return SDK_KEEPALIVE_DEFAULT_TIMINGS; }

    SdkManualClock &clock_ = SdkLastingClock<SdkManualClock>(); // the RTSP threads outlive the test
    SdkClockScope scope_{clock_};
};

TEST_F(RecorderKeepAlive, SilentRecorderIsLostAtTheThirdFailingCheck)
{
    auto sim = StartSim(SimConfig());
    const int32_t id = Login(*sim);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    EXPECT_EQ(sim->GetStats().keepAlives, 1u);

    recsim::Faults silent;
    silent.noAnswer = true;
    sim->SetFaults(silent);
    SDK_SetRequestWaitMs(50); // an unanswered request gives up after 50 ms of real time
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    EXPECT_TRUE(Reports().empty());
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].type, static_cast<uint32_t>(VOLDEX_EXCEPTION_KEEPALIVE));
    EXPECT_EQ(Reports()[0].userID, id);
    EXPECT_TRUE(Logged("NVR keep alive failed and to logout"));

    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    EXPECT_EQ(SDK_GetCtx()->ulUserCount, 0u);
    EXPECT_EQ(Reports().size(), 1u);
}

} // namespace
