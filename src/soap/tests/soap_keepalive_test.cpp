// Keep-alive of camera users: the check the keep-alive thread queues every period, the loss after
// 45 seconds without a check or three failing checks in a row (a logout at the camera), and the
// freeing of logged-out users.
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "SOAP_IF.h"
#include "keepalive_steps.h"
#include "sdk_clock.h"
#include "sdk_user_life.h"
#include "soap_test_support.h"

namespace soaptest {
namespace {

using namespace std::chrono_literals;

// Runs the keep-alive check of a logged-in camera user and judges it by the requests the simulator
// counted, by whether the user can still be looked up, and by the exceptions the SDK reported. The
// fixture empties the shared exception list, registers the callback and logs in, in that order, so
// no test sees the reports of an earlier one. The first tests call the check themselves; the later
// fixtures leave it to the SDK's thread, with a short period or on a manual clock.
struct Exceptions {
    static std::mutex mu;
    static std::vector<std::pair<uint32_t, int32_t>> seen;
    static void On(uint32_t type, int32_t user, int32_t value, void *)
    {
        std::lock_guard<std::mutex> g(mu);
        seen.push_back({type, user});
        EXPECT_EQ(0, value);
    }
};
std::mutex Exceptions::mu;
std::vector<std::pair<uint32_t, int32_t>> Exceptions::seen;

class CameraKeepAlive : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        {
            std::lock_guard<std::mutex> g(Exceptions::mu);
            Exceptions::seen.clear();
        }
        ASSERT_EQ(1, VOLDEX_SetExceptionCallBack(0, nullptr, Exceptions::On, nullptr));
        id_ = Login("cam-pass1", &user_);
        ASSERT_GT(id_, 0);
    }
    // Backdates the record in microseconds: 46 becomes now minus 46,000,000. The next check then
    // finds that age without any waiting.
    void SetLastCheckSecondsAgo(int64_t seconds) { user_->llLastKeepAliveUs = SDK_NowUs() - seconds * 1000000; }
    // False means that the lookup refuses the user, not that the record is freed: a logged-out
    // user is refused while its record still waits.
    bool Present()
    {
        SDK_USER_CB_S *found = nullptr;
        return SDK_FindUserCB(id_, &found) == 0;
    }
    // Returns a copy made under the lock, so a test can read it while the callback adds more.
    std::vector<std::pair<uint32_t, int32_t>> Seen()
    {
        std::lock_guard<std::mutex> g(Exceptions::mu);
        return Exceptions::seen;
    }
    SDK_USER_CB_S *user_ = nullptr;
    int32_t id_ = -1;
};

TEST_F(CameraKeepAlive, CheckSendsTheSessionsKeepAlive)
{
    SDK_KeepAliveCheck(id_);
    const std::vector<camsim::Request> sent = sim_->Requests("SDK-UserKeepAlive");
    ASSERT_EQ(1u, sent.size());
    EXPECT_STREQ(user_->pstLoginInfo->szUserID, sent[0].fields.at("session").c_str());
    EXPECT_NE(0, user_->llLastKeepAliveUs);
    EXPECT_TRUE(Present());
}

TEST_F(CameraKeepAlive, CheckAfter46SecondsLogsOutWithoutSending)
{
    SetLastCheckSecondsAgo(46);
    SDK_KeepAliveCheck(id_);
    // The age is judged before anything is sent, so an overdue user costs a logout but no
    // keep-alive.
    EXPECT_EQ(0u, sim_->Count("SDK-UserKeepAlive"));
    EXPECT_EQ(1u, sim_->Count("SDK-Logout"));
    EXPECT_FALSE(Present());
    const auto seen = Seen();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(0x8000u, seen[0].first);
    EXPECT_EQ(id_, seen[0].second);
}

TEST_F(CameraKeepAlive, CheckAfter45SecondsStillSends)
{
    SetLastCheckSecondsAgo(45);
    SDK_KeepAliveCheck(id_);
    EXPECT_EQ(1u, sim_->Count("SDK-UserKeepAlive"));
    EXPECT_TRUE(Present());
    EXPECT_TRUE(Seen().empty());
}

TEST_F(CameraKeepAlive, ThirdFailingCheckInARowLogsOut)
{
    sim_->SetFault("SDK-UserKeepAlive", "SOAP-ENC:CommonFail");
    SDK_KeepAliveCheck(id_);
    SDK_KeepAliveCheck(id_);
    // Two checks of three tries each give 6 requests, yet count as two failures, one short of the
    // limit.
    EXPECT_EQ(6u, sim_->Count("SDK-UserKeepAlive")) << "three tries per check";
    EXPECT_TRUE(Present());
    EXPECT_TRUE(Seen().empty());
    SDK_KeepAliveCheck(id_);
    EXPECT_EQ(9u, sim_->Count("SDK-UserKeepAlive"));
    EXPECT_FALSE(Present());
    ASSERT_EQ(1u, Seen().size());
    EXPECT_EQ(0x8000u, Seen()[0].first);
}

TEST_F(CameraKeepAlive, SuccessfulCheckResetsTheFailures)
{
    sim_->SetFault("SDK-UserKeepAlive", "SOAP-ENC:CommonFail");
    SDK_KeepAliveCheck(id_);
    SDK_KeepAliveCheck(id_);
    sim_->SetFault("SDK-UserKeepAlive", "");
    // The failures in a row go 1, 2, 0, 1, 2. Without the reset here, the next failing check would
    // be the third and log the user out.
    SDK_KeepAliveCheck(id_);
    sim_->SetFault("SDK-UserKeepAlive", "SOAP-ENC:CommonFail");
    SDK_KeepAliveCheck(id_);
    SDK_KeepAliveCheck(id_);
    EXPECT_TRUE(Present());
    EXPECT_TRUE(Seen().empty());
}

TEST_F(CameraKeepAlive, LoggedOutUserIsFreedByItsNextCheck)
{
    const uint32_t before = SDK_GetCtx()->ulUserCount;
    ASSERT_EQ(1, VOLDEX_Logout(id_));
    EXPECT_EQ(before, SDK_GetCtx()->ulUserCount) << "the record waits for the keep-alive path";
    // The check frees the record instead of sending, so user_ must not be used after this line.
    SDK_KeepAliveCheck(id_);
    EXPECT_EQ(before - 1, SDK_GetCtx()->ulUserCount);
    EXPECT_EQ(0u, sim_->Count("SDK-UserKeepAlive"));
    EXPECT_TRUE(Seen().empty());
}

// The keep-alive thread of the SDK queues the camera's checks every period: a short real-time run.
class CameraKeepAliveThread : public CameraKeepAlive {
protected:
    uint32_t KeepAlivePeriodMs() override { return 300; }
};

TEST_F(CameraKeepAliveThread, KeepAlivesKeepArrivingWhileTheCameraAnswers)
{
    // Four periods of 300 ms take about 1.2 s; the 20 s leave room for a slow machine.
    ASSERT_TRUE(sim_->WaitForCount("SDK-UserKeepAlive", 4, 20s));
    EXPECT_TRUE(Present());
    EXPECT_TRUE(Seen().empty());
}

// The real 15 s period, exactly, on a manual clock: one SDK-UserKeepAlive per period, none
// between.
class CameraKeepAliveOnTheClock : public CameraKeepAlive {
protected:
    uint32_t KeepAlivePeriodMs() override { return SDK_KEEPALIVE_DEFAULT_TIMINGS.ulPeriodMs; }
    SdkManualClock &clock_ = SdkLastingClock<SdkManualClock>(); // the RTSP threads outlive the test
    // Declared after clock_ because members are built in that order and the scope needs the clock.
    // Both exist before SetUp runs, so the login already happens on manual time.
    SdkClockScope scope_{clock_};
};

TEST_F(CameraKeepAliveOnTheClock, OneKeepAlivePer15Seconds)
{
    for (size_t period = 1; period <= 3; ++period) {
        // Counted from the loop's start, period 2 still shows one keep-alive at 29 s and shows two
        // at 30 s.
        ASSERT_TRUE(StepKeepAlive(clock_, 14s, 0));
        EXPECT_EQ(period - 1, sim_->Count("SDK-UserKeepAlive"));
        ASSERT_TRUE(StepKeepAlive(clock_, 1s));
        EXPECT_EQ(period, sim_->Count("SDK-UserKeepAlive"));
    }
    EXPECT_TRUE(Present());
}

} // namespace
} // namespace soaptest
