// The keep-alive of a recorder with the real timings (a check every 15 s, three tries each),
// against the recorder simulator, run exactly on a manual clock: a recorder that stops answering
// is lost at the third failing check, 45 s into its silence, one that answers that it no longer
// knows the session at the first, and the user is freed by the next.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "keepalive_steps.h"
#include "recorder_control.h"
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

// A recorder that restarted answers the keep-alive of the old session with "no such session": the
// user is lost at that first check (a silent recorder takes three), its alarm binding closed, and
// the next check frees it.
TEST_F(RecorderKeepAlive, RecorderThatForgotTheSessionIsLostAtTheFirstCheck)
{
    auto sim = StartSim(SimConfig());
    const int32_t id = Login(*sim);
    ASSERT_GT(id, 0);
    ASSERT_EQ(1, VOLDEX_BindAlarmEvent(id));
    ASSERT_TRUE(WaitFor([&] { return sim->AlarmConnections() == 1; }, std::chrono::milliseconds(5000)));
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    EXPECT_TRUE(Reports().empty());

    ASSERT_EQ(sim->ForgetSessions(), 1u);
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    ASSERT_TRUE(WaitReports(1, std::chrono::milliseconds(5000)));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].type, static_cast<uint32_t>(VOLDEX_EXCEPTION_KEEPALIVE));
    EXPECT_EQ(Reports()[0].userID, id);
    EXPECT_TRUE(WaitFor([&] { return sim->AlarmConnections() == 0; }, std::chrono::milliseconds(5000)));

    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    EXPECT_EQ(SDK_GetCtx()->ulUserCount, 0u);
    EXPECT_EQ(Reports().size(), 1u);
}

// A recorder that falls silent with alarms bound and answers again, three times over: each time the
// lost session's alarm connection goes at the loss, so that after the login and binding that
// follow the recorder holds one binding and one alarm raised there reaches the callback once.
TEST_F(RecorderKeepAlive, EachReloginAfterALossHoldsOneAlarmBinding)
{
    auto sim = StartSim(SimConfig());
    recsim::RecorderControl control(*sim, recsim::DefaultControl(1));
    std::string error;
    ASSERT_TRUE(control.Start(&error)) << error;
    int32_t id = Login(*sim);
    ASSERT_GT(id, 0);
    ASSERT_EQ(1, VOLDEX_BindAlarmEvent(id));
    ASSERT_TRUE(WaitFor([&] { return sim->AlarmConnections() == 1; }, std::chrono::milliseconds(5000)));
    SDK_SetRequestWaitMs(50); // an unanswered request gives up after 50 ms of real time

    const auto alarms = [] {
        size_t n = 0;
        for (const ReportSeen &r : Reports()) {
            n += r.alarm ? 1 : 0;
        }
        return n;
    };
    for (int outage = 1; outage <= 3; ++outage) {
        SCOPED_TRACE("outage " + std::to_string(outage));
        const size_t lossesBefore = Reports().size() - alarms();
        recsim::Faults silent;
        silent.noAnswer = true;
        sim->SetFaults(silent);
        for (int check = 0; check < 4 && Reports().size() - alarms() == lossesBefore; ++check) {
            ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
        }
        ASSERT_EQ(Reports().size() - alarms(), lossesBefore + 1) << "the silent recorder is lost";
        EXPECT_TRUE(WaitFor([&] { return sim->AlarmConnections() == 0; }, std::chrono::milliseconds(5000)))
            << "the lost session still holds " << sim->AlarmConnections() << " alarm binding(s)";

        sim->SetFaults(recsim::Faults{});
        id = Login(*sim);
        ASSERT_GT(id, 0);
        ASSERT_EQ(1, VOLDEX_BindAlarmEvent(id));
        ASSERT_TRUE(WaitFor([&] { return sim->AlarmConnections() >= 1; }, std::chrono::milliseconds(5000)));
        EXPECT_EQ(sim->AlarmConnections(), 1);

        const size_t before = alarms();
        EXPECT_EQ(control.RunCommand("alarm 1 1"), "sent 1");
        ASSERT_TRUE(WaitFor([&] { return alarms() >= before + 1; }, std::chrono::milliseconds(5000)));
        // A second binding would deliver the same alarm again right behind the first.
        ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
        EXPECT_EQ(alarms(), before + 1);
    }
}

} // namespace
