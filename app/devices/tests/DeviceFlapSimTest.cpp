// The network's own down-and-up against recorder-sim processes: the device manager's reachability
// pass at the down, then the pass and the logins of the up, as the application runs them on each
// change of the network status. Each recorder holds one alarm binding after the flap: the session
// given up at the down has closed its binding before the new one logs in, whether the flap is shorter
// than the SDK's keep-alive pass, outlasts it, or comes while a login is in flight.
#include "DeviceSimSupport.h"

#include "sdk_user_life.h"

#include <string>
#include <vector>

namespace {

using devtest::ManagerTest;
using devtest::SimDevice;

constexpr size_t kRecorders = 2;

enum class Down {
    Short,      // the network is back at once
    PastTheSdk, // back only once the SDK's keep-alive pass has freed the old sessions' records
    OverALogin, // down while a login (answered late by the recorder) is in flight, then back
};

struct FlapCase {
    const char *name;
    Down down;
    std::vector<std::string> recorderOptions;
    size_t logins; // sessions each recorder saw open, the first login's included
};

const FlapCase kFlapCases[] = {
    {"ShorterThanAKeepAlivePass", Down::Short, {}, 2},
    {"LongerThanAKeepAlivePass", Down::PastTheSdk, {}, 2},
    // The first down and up, then a second down over the up's login, and the network back.
    {"DownWhileALoginIsInFlight", Down::OverALogin, {"--late-answer", "200"}, 3},
};

class NetworkFlap : public ManagerTest, public ::testing::WithParamInterface<FlapCase> {
protected:
    // The application's answer to the status going to "not reachable".
    void networkDown() { manager->offlineAllDevice(); }
    // ... and back to reachable.
    void networkUp()
    {
        manager->offlineAllDevice();
        manager->updateLoginAllDevice();
    }

    // Waits until the SDK has freed the records of these users (a bound only for one never freed).
    static bool sdkFreed(const std::vector<int32_t> &users)
    {
        const auto until = std::chrono::steady_clock::now() + devtest::kEventWait;
        for (;;) {
            bool all = true;
            for (int32_t user : users) {
                SDK_USER_CB_S *held = nullptr;
                if (SDK_HoldUserAny(static_cast<uint32_t>(user), &held) == 0) {
                    SDK_ReleaseUser(held);
                    all = false;
                }
            }
            if (all) {
                return true;
            }
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(devtest::kPollStep);
        }
    }

    std::vector<SimDevice *> recorders;
};

TEST_P(NetworkFlap, EachRecorderHoldsOneAlarmBindingAfterTheNetworkIsBack)
{
    const FlapCase &c = GetParam();
    for (size_t i = 0; i < kRecorders; ++i) {
        recorders.push_back(&sim());
        std::vector<std::string> options = {"--channels", "1"};
        options.insert(options.end(), c.recorderOptions.begin(), c.recorderOptions.end());
        ASSERT_TRUE(recorders.back()->startRecorder(options));
        storeDevice(QStringLiteral("recorder %1").arg(i), recorders.back()->loginPort());
    }
    manager->initDeviceList();
    manager->loginAllDevice();
    manager->waitForQueuedWork();
    for (SimDevice *recorder : recorders) {
        ASSERT_EQ(recorder->command("bound"), "bound 1");
    }

    if (c.down == Down::OverALogin) {
        networkDown();
        networkUp();
        // The recorder has taken the login and answers late: the login is still running when the
        // network goes again.
        for (SimDevice *recorder : recorders) {
            ASSERT_TRUE(recorder->waitCount("login admin ok", 2));
        }
    }
    std::vector<int32_t> givenUp;
    for (const auto &device : manager->deviceInfoList()) {
        givenUp.push_back(device->userId());
    }
    networkDown();
    manager->waitForQueuedWork();
    for (SimDevice *recorder : recorders) {
        EXPECT_EQ(recorder->command("bound"), "bound 0") << "the session given up still holds its binding";
    }
    if (c.down == Down::PastTheSdk) {
        ASSERT_TRUE(sdkFreed(givenUp));
    }
    networkUp();
    manager->waitForQueuedWork();

    for (size_t i = 0; i < kRecorders; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(recorders[i]->seenExactly("login admin ok", c.logins));
        EXPECT_TRUE(recorders[i]->seenExactly("bind admin", c.logins)) << "each session binds once";
        EXPECT_EQ(recorders[i]->command("bound"), "bound 1");
    }
    for (const auto &device : manager->deviceInfoList()) {
        EXPECT_TRUE(device->isDeviceOnLine());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NetworkFlap, ::testing::ValuesIn(kFlapCases),
                         [](const ::testing::TestParamInfo<FlapCase> &info) { return std::string(info.param.name); });

} // namespace
