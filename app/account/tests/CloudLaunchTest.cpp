// The first launch registers this machine for push on both cloud hosts through the account folder's
// cloud layer, as the `voldex` program installs it: one "MobileInfo" in its first-launch form on each
// host (cloud-sim over TLS), accepted without an account, carrying the desktop push client's
// registration id; a profile that never registered (its launch flag set beforehand) does it too.

#include "account/screens/AccountScreens.h"

#include "foundation/AppCloudLayer.h"
#include "shell/PLAppDelegate.h"
#include "foundation/screens/PLScreenMap.h"
#include "shell/PushClient.h"

#include "foundation/PLStringUtil.h"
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

TEST(CloudLaunch, FirstStartOfAProfileRegistersItsIdOnBothCloudHosts)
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
    storage.writePushToken(QString());
    // A profile made ready beforehand: not the first launch, but never registered.
    storage.writeLaunchFlag(true);
    storage.setIsFirstLaunch(false);

    registerAccountScreens(PLScreenMap::shared()); // what the program does before the launch
    auto push = std::make_shared<DesktopPushClient>();
    PushClient::install(push);
    const QString id = storage.registrationId();
    ASSERT_EQ(id.size(), 32);
    {
        // The launch's push step, as the delegate takes it.
        PLAppDelegate delegate;
        QObject::connect(push.get(), &PushClient::didRegisterWithDeviceToken, &delegate,
                         &PLAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken);
        push->registerForRemoteNotificationTypes(PushClient::kTypesBadgeSoundAlert);

        const std::string digest = Coding::md5String32(id).toStdString();
        for (cloudsimtest::CloudSimRunner *sim : {&mainland, &international}) {
            ASSERT_TRUE(apptest::waitUntil([&] { return !mobileInfoAnswers(*sim).empty(); }, 60000));
            const nlohmann::json requests = sim->Requests();
            ASSERT_EQ(requests.size(), 1u) << requests.dump();
            const nlohmann::json body = requests[0]["body"];
            EXPECT_EQ(requests[0]["method"], "POST");
            EXPECT_EQ(requests[0]["path"], "/v2/s");
            EXPECT_EQ(body["t"], "MobileInfo");
            EXPECT_EQ(body["mi"], id.toStdString());
            EXPECT_EQ(body["u"], digest);
            EXPECT_EQ(body["p"], digest);
            EXPECT_EQ(body["df"], "false");
            EXPECT_EQ(body["jf"], "false");
            const std::vector<std::string> answers = mobileInfoAnswers(*sim);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_TRUE(answers[0].ends_with(" result=0")) << answers[0] << ": the form needs no account";
        }
        EXPECT_EQ(push->registrationID(), id);
        EXPECT_EQ(storage.readPushToken(), id);
    }
    apptest::spin(10); // the replies reach their (empty) handlers
    AppCloudLayer::install(nullptr);
    PushClient::install(nullptr);
    storage.setIsFirstLaunch(false);
    TOBRNetworkUtil::setStatusOverride(std::nullopt);
}

} // namespace
