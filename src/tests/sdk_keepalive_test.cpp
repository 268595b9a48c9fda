// The keep-alive rules with the real timings (a check every 15 s, lost after more than 45 s
// without a check or three failing checks of three tries each, exception 0x8000, the user freed
// by its next check), run exactly on a manual clock against a driver that answers as scripted.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "keepalive_steps.h"
#include "sdk_ctx.h"
#include "sdk_driver.h"
#include "sdk_start.h"
#include "sdk_test_support.h"
#include "sdk_user_life.h"

namespace {

using std::chrono::seconds;

// A recorder whose keep-alive requests answer from a script (0 alive; anything else fails),
// alive once the script is used up.
struct ScriptedDevice {
    // The SDK calls the driver and the exception callback while the test body reads the results,
    // so the script, the request count and the recorded exceptions are shared under this lock.
    static std::mutex mutex;
    static std::deque<uint32_t> answers;
    static int requests;
    static std::vector<std::pair<uint32_t, int32_t>> exceptions;

    // Takes one answer off the front of the script per request, so one check uses up to three
    // entries. An empty script means alive, which lets a test list just the answers up to the last
    // failure it needs.
    static uint32_t KeepAlive(SDK_USER_CB_S *)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++requests;
        if (answers.empty()) {
            return 0;
        }
        const uint32_t rc = answers.front();
        answers.pop_front();
        return rc;
    }

    static const SDK_DRIVER_S &Driver()
    {
        // Registration takes the address of this object, so it is a static that stays valid after
        // the call. The value-initialised struct leaves the entries not set here null or zero.
        static const SDK_DRIVER_S driver = [] {
            SDK_DRIVER_S d{};
            d.pcName = "NVR";
            d.ulLossAction = SDK_LOSS_CLEAN_LOCALLY;
            d.pfnKeepAlive = KeepAlive;
            return d;
        }();
        return driver;
    }
};
std::mutex ScriptedDevice::mutex;
std::deque<uint32_t> ScriptedDevice::answers;
int ScriptedDevice::requests = 0;
std::vector<std::pair<uint32_t, int32_t>> ScriptedDevice::exceptions;

constexpr uint32_t kFail = 19; // a time-out
constexpr int32_t kUserID = 100000042;

class KeepAliveRules : public ::testing::Test {
protected:
    // The script, count and exceptions are static and outlive each test, so they are emptied
    // first. Timings, player and drivers are in place before SDK_Start, so the SDK starts with the
    // scripted driver.
    void SetUp() override
    {
        ScriptedDevice::answers.clear();
        ScriptedDevice::requests = 0;
        ScriptedDevice::exceptions.clear();
        SDK_SetKeepAliveTimings(nullptr); // 15 s, 46 s, 3 tries, 3 failures
        SDK_RegisterPlayer(&FakePlayer::Player());
        SDK_RegisterDriver(SDK_PROTOCOL_VMP, &ScriptedDevice::Driver());
        SDK_RegisterDriver(SDK_PROTOCOL_IPC, nullptr);
        ASSERT_EQ(1, SDK_Start());
        // The callback is a plain function pointer, so the lambda can capture nothing and stores
        // what it sees in the static ScriptedDevice.
        ASSERT_EQ(1, VOLDEX_SetExceptionCallBack(
                         0, nullptr,
                         [](uint32_t type, int32_t user, int32_t, void *) {
                             std::lock_guard<std::mutex> lock(ScriptedDevice::mutex);
                             ScriptedDevice::exceptions.emplace_back(type, user);
                         },
                         nullptr));
        // The user record is made directly, without a login. It needs the protocol to be matched
        // with the scripted driver and a nonzero ID to be found by number. The clock moves by
        // hand, so start_ is the moment the record was created.
        SDK_USER_CB_S *user = nullptr;
        ASSERT_EQ(0u, SDK_CreateUserCB(&user));
        user->ulProtocol = SDK_PROTOCOL_VMP;
        user->ulUserID = kUserID;
        start_ = clock_.NowUs();
    }
    void TearDown() override
    {
        SDK_CtxResetForTest();
        SDK_RegisterParts();
    }

    // Replaces whatever is left of the previous script; the request count goes on from where it
    // was.
    void Script(std::initializer_list<uint32_t> answers)
    {
        std::lock_guard<std::mutex> lock(ScriptedDevice::mutex);
        ScriptedDevice::answers.assign(answers);
    }
    int Requests()
    {
        std::lock_guard<std::mutex> lock(ScriptedDevice::mutex);
        return ScriptedDevice::requests;
    }
    // Returns a copy made under the lock, so a test can compare it while the callback may still
    // add entries.
    std::vector<std::pair<uint32_t, int32_t>> Exceptions()
    {
        std::lock_guard<std::mutex> lock(ScriptedDevice::mutex);
        return ScriptedDevice::exceptions;
    }
    // Asks by number, as an API call would. A user marked as logging out is refused here although
    // its record still counts in Users(), so a lost user is first unusable and later gone.
    bool Usable()
    {
        SDK_USER_CB_S *user = nullptr;
        return SDK_FindUserCB(kUserID, &user) == 0;
    }
    uint32_t Users() { return SDK_GetCtx()->ulUserCount; }
    // Whole seconds since SetUp, rounded down: three steps of 15 s give 45000000 us, hence 45.
    int64_t ElapsedS() { return (clock_.NowUs() - start_) / 1000000; }

    // Must be declared before scope_, which is built from a reference to it. Members are destroyed
    // in reverse order, so the scope ends while the clock still exists.
    SdkManualClock clock_;
    SdkClockScope scope_{clock_};
    int64_t start_ = 0;
};

const std::pair<uint32_t, int32_t> kLost{VOLDEX_EXCEPTION_KEEPALIVE, kUserID};

TEST_F(KeepAliveRules, OneCheckPerPeriodWithOneRequestWhileTheDeviceAnswers)
{
    for (int period = 1; period <= 4; ++period) {
        ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
        EXPECT_EQ(Requests(), period);
    }
    // Less than a period: no check.
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(14), 0));
    // The fourth check ran at 60 s and the clock now stands at 74 s, one second before the fifth
    // is due.
    EXPECT_EQ(Requests(), 4);
    EXPECT_TRUE(Exceptions().empty());
    EXPECT_TRUE(Usable());
}

TEST_F(KeepAliveRules, ThirdFailingCheckInARowLosesTheUserAt45Seconds)
{
    // Nine failures are three checks of three tries. The request count goes 3, 6, 9, and the loss
    // comes with the ninth.
    Script({kFail, kFail, kFail, kFail, kFail, kFail, kFail, kFail, kFail});
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    EXPECT_EQ(Requests(), 6) << "three tries per check";
    EXPECT_TRUE(Exceptions().empty());
    EXPECT_TRUE(Usable());
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    EXPECT_EQ(Requests(), 9);
    EXPECT_EQ(ElapsedS(), 45);
    EXPECT_EQ(Exceptions(), (std::vector<std::pair<uint32_t, int32_t>>{kLost}));
    EXPECT_FALSE(Usable()) << "marked as logging out";
    EXPECT_EQ(Users(), 1u) << "the record waits for the next check";
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    EXPECT_EQ(Users(), 0u);
    // The check at 60 s frees the record without asking the device: the script is used up, so
    // another request would have been answered as alive and counted as the tenth.
    EXPECT_EQ(Requests(), 9);
    EXPECT_EQ(Exceptions().size(), 1u);
}

TEST_F(KeepAliveRules, ARequestAnsweredWithinTheTriesKeepsTheCheckAlive)
{
    // Each check fails twice and succeeds on its last try. Six requests fail in all, but no check
    // does, so the failure count never starts.
    Script({kFail, kFail, 0, kFail, kFail, 0, kFail, kFail, 0});
    for (int period = 0; period < 3; ++period) {
        ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    }
    EXPECT_EQ(Requests(), 9);
    EXPECT_TRUE(Exceptions().empty());
    EXPECT_TRUE(Usable());
}

TEST_F(KeepAliveRules, AGoodCheckStartsTheFailureCountAgain)
{
    // Checks 1 and 2 use six failures, check 3 succeeds with one request, checks 4 and 5 use six
    // more and check 6 the last three. If the good check did not reset the count, the user would
    // be lost at check 4, inside the loop.
    Script(
        {kFail, kFail, kFail, kFail, kFail, kFail, 0, kFail, kFail, kFail, kFail, kFail, kFail, kFail, kFail, kFail});
    for (int period = 0; period < 5; ++period) {
        ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    }
    EXPECT_TRUE(Exceptions().empty()) << "two failures, a good check, two failures";
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    EXPECT_EQ(Exceptions(), (std::vector<std::pair<uint32_t, int32_t>>{kLost}));
}

// The pause between two checks in whole seconds, and whether the check that ends it must find the
// user lost.
struct SilenceCase {
    const char *name;
    int seconds;
    bool lost;
};

class KeepAliveSilence : public KeepAliveRules, public ::testing::WithParamInterface<SilenceCase> {};

// The thread is held up (a long pause of the machine or the process): the next check starts that
// long after the previous one. More than 45 whole seconds is a loss, found without a request.
TEST_P(KeepAliveSilence, CheckStartingLateIsALossOnlyAfterMoreThan45Seconds)
{
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(15)));
    ASSERT_EQ(Requests(), 1);
    // One jump of the clock stands for the whole pause, so no check runs in between. At 45 s the
    // limit is not exceeded and a second request goes out; at 46 s the count stays at 1, because
    // the loss is decided before the device is asked.
    ASSERT_TRUE(StepKeepAlive(clock_, seconds(GetParam().seconds)));
    if (GetParam().lost) {
        EXPECT_EQ(Requests(), 1);
        EXPECT_EQ(Exceptions(), (std::vector<std::pair<uint32_t, int32_t>>{kLost}));
        EXPECT_FALSE(Usable());
    } else {
        EXPECT_EQ(Requests(), 2);
        EXPECT_TRUE(Exceptions().empty());
        EXPECT_TRUE(Usable());
    }
}

// 45 and 46 lie on either side of the limit. 120 spans several periods and must still give a
// single exception.
INSTANTIATE_TEST_SUITE_P(Pauses, KeepAliveSilence,
                         ::testing::Values(SilenceCase{"FortyFiveSeconds", 45, false},
                                           SilenceCase{"FortySixSeconds", 46, true},
                                           SilenceCase{"TwoMinutes", 120, true}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
