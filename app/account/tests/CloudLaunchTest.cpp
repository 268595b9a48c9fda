// The first launch registers this machine for push on both cloud hosts through the account folder's
// cloud layer, as the `voldex` program installs it: one "MobileInfo" in its first-launch form on each
// host (cloud-sim over TLS), accepted without an account.

#include "account/AccountScreens.h"

#include "shell/AppCloudLayer.h"
#include "shell/PLAppDelegate.h"
#include "shell/PLScreenMap.h"
#include "shell/PushClient.h"

#include "foundation/NSStringExtensions.h"
#include "foundation/PLAppStorage.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/testing/AppTestSupport.h"

#include "cloud_sim_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A push client that has logged in to its service with a fixed registration id.
class LoggedInPushClient : public PushClient {
public:
    void registerForRemoteNotificationTypes(int) override {}
    void setupWithOption(const QVariantMap &) override {}
    void resetBadge() override {}
    void registerDeviceToken(const QByteArray &) override {}
    QString registrationID() const override { return QStringLiteral("reg-1"); }
    void handleRemoteNotification(const QVariantMap &) override {}
    void showLocalNotificationAtFront(const QVariantMap &) override {}
};

// The simulator's answer lines for "MobileInfo" ("rest MobileInfo <argument> result=<code>").
std::vector<std::string> mobileInfoAnswers(const cloudsimtest::CloudSimRunner &sim)
{
    std::vector<std::string> answers;
    for (const std::string &line : sim.Lines()) {
        if (line.rfind("rest MobileInfo ", 0) == 0) {
            answers.push_back(line);
        }
    }
    return answers;
}

TEST(CloudLaunch, FirstLaunchRegistersThisMachineOnBothCloudHosts)
{
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
    const std::string folder = apptest::tempRoot().toStdString() + "/cloud-sim-" + std::to_string(getpid());
    cloudsimtest::CloudSimRunner mainland(VOLDEX_CLOUD_SIM, folder);
    cloudsimtest::CloudSimRunner international(VOLDEX_CLOUD_SIM, folder); // the same certificate
    ASSERT_TRUE(mainland.Start(nullptr));
    ASSERT_TRUE(international.Start(nullptr));
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    storage.writeCloudHost(QString::fromStdString(mainland.TlsBase()), PLAppStorage::kAppModelMainland);
    storage.writeCloudHost(QString::fromStdString(international.TlsBase()), PLAppStorage::kAppModelInternational);
    storage.writeCloudCaFile(QString::fromStdString(mainland.CertPath()));
    storage.setIsFirstLaunch(true);

    registerAccountScreens(PLScreenMap::shared()); // what the program does before the launch
    auto push = std::make_shared<LoggedInPushClient>();
    PushClient::install(push);
    {
        PLAppDelegate delegate;
        delegate.didRegisterForRemoteNotificationsWithDeviceToken(QByteArray::fromHex("0a0b"));
        emit push->didLogin();

        const std::string digest = Coding::md5String32(QStringLiteral("reg-1")).toStdString();
        for (cloudsimtest::CloudSimRunner *sim : {&mainland, &international}) {
            ASSERT_TRUE(apptest::waitUntil([&] { return !mobileInfoAnswers(*sim).empty(); }, 60000));
            const nlohmann::json requests = sim->Requests();
            ASSERT_EQ(requests.size(), 1u) << requests.dump();
            const nlohmann::json body = requests[0]["body"];
            EXPECT_EQ(requests[0]["method"], "POST");
            EXPECT_EQ(requests[0]["path"], "/v2/s");
            EXPECT_EQ(body["t"], "MobileInfo");
            EXPECT_EQ(body["mi"], "reg-1");
            EXPECT_EQ(body["u"], digest);
            EXPECT_EQ(body["p"], digest);
            EXPECT_EQ(body["df"], "false");
            EXPECT_EQ(body["jf"], "false");
            const std::vector<std::string> answers = mobileInfoAnswers(*sim);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_TRUE(answers[0].ends_with(" result=0")) << answers[0] << ": the form needs no account";
        }
    }
    apptest::spin(10); // the replies reach their (empty) handlers
    AppCloudLayer::install(nullptr);
    PushClient::install(nullptr);
    storage.setIsFirstLaunch(false);
    TOBRNetworkUtil::setStatusOverride(std::nullopt);
}

} // namespace
