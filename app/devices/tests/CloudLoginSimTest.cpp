// Cloud devices: cloud-sim's account lookup names a recorder-sim, which the device manager logs in
// to with the signed-in account's stored digest (on the LAN: stund tells the SDK that its public
// address is the device's); a name the lookup does not know gives the SDK's
// code and its text, and nothing is listed.
#include "DeviceSimSupport.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"

#include "stund_peer.h"
#include "t2u/sdk_t2u.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using devtest::ManagerTest;
using devtest::SimDevice;

// The user id to sign in with. cloud-sim is started with the account "user-" plus this id, so both
// sides have to use the same constant.
constexpr const char *kUid = "u-cloud";
// What TestAccount::signIn stores as the account's password digest.
constexpr const char *kAccountDigest = "0123456789abcdef0123456789abcdef";

class CloudLogin : public ManagerTest {
protected:
    void TearDown() override
    {
        // The base class is torn down first, while the STUN peer and cloud-sim are still running.
        ManagerTest::TearDown();
        // The STUN server is set for the whole process and not for one session. Without this
        // reset, a later test would still point at the peer that is stopped next.
        SDK_T2U_SetStunServer(SDK_T2U_DEFAULT_STUN_HOST, 0);
        stun.Stop();
        cloud.Stop();
        // The path is empty when a test never called startCloud, as with the incomplete record;
        // there is no file to remove then.
        if (!devicesFile.empty()) {
            std::filesystem::remove(devicesFile);
        }
    }

    // cloud-sim whose one device "vd-rec" is the recorder on the LAN.
    void startCloud(const SimDevice &recorder)
    {
        // The peer has to run before the SDK is pointed at it, because its port is read from the
        // running peer.
        ASSERT_TRUE(stun.StartOnLoopback());
        SDK_T2U_SetStunServer("127.0.0.1", stun.Server().port);
        std::filesystem::create_directories(VOLDEX_TEST_TMPDIR);
        // The process id in the name keeps test processes that run at the same time from
        // overwriting each other's file.
        devicesFile = std::string(VOLDEX_TEST_TMPDIR) + "/cloud-devices-" + std::to_string(getpid()) + ".json";
        // The order must follow "http;sdk" in the record below: the first port belongs to "http",
        // the second to "sdk".
        const std::string ports = std::to_string(recorder.loginPort()) + ";" + std::to_string(recorder.sdkPort());
        std::ofstream out(devicesFile);
        out << R"({"devices": [{"name": "vd-rec", "pl": "http;sdk", "lp": ")" << ports
            << R"(", "np": "1;1", "ip": "127.0.0.1", "li": "127.0.0.1", "sn": "SN-REC", "du": "admin", "dp": ")"
            << devtest::kDevicePassword << R"(", "sip": "127.0.0.1", "os": "true"}]})";
        // Closing flushes the text to disk, so that cloud-sim, a process of its own, reads a
        // complete file when it starts.
        out.close();
        ASSERT_TRUE(cloud.Start(VOLDEX_CLOUD_SIM, {"--port", "0", "--devices", devicesFile, "--account",
                                                   std::string("user-") + kUid + ":" + kAccountDigest}));
        // cloud-sim is started with port 0 and its real port is known only once it runs, so the
        // host address can be stored no earlier than this.
        PLAppStorage &shared = PLAppStorage::sharedInstance();
        shared.writeCloudHost(QStringLiteral("http://127.0.0.1:%1").arg(cloud.Port()), shared.readAppModel());
        account->signIn(QLatin1String(kUid));
    }

    // Builds a record with all the fields a cloud login needs. The serial number is "SN-" plus the
    // cloud name, and the password is a distinctive text that can be searched for in captured log
    // lines.
    static std::shared_ptr<PLDeviceInfoBean> cloudDevice(const QString &cloudName)
    {
        auto record = std::make_shared<PLCloudDeviceInfoBean>();
        record->serialNumber = QStringLiteral("SN-") + cloudName;
        record->deviceName = QStringLiteral("shared nvr");
        record->deviceVdName = cloudName;
        record->deviceUserName = QStringLiteral("admin");
        record->dynamicPassword = QStringLiteral("dyn-secret-9");
        record->shareDeviceFlag = QStringLiteral("false");
        auto device = std::make_shared<PLDeviceInfoBean>();
        device->setCloudDeviceInfo(record);
        return device;
    }

    stuntest::StundPeer stun;
    sim::SimProcess cloud;
    std::string devicesFile;
};

TEST_F(CloudLogin, LookupNamesTheRecorderAndTheAccountDigestLogsIn)
{
    SimDevice &recorder = sim();
    ASSERT_TRUE(recorder.startRecorder({"--channels", "2"}));
    startCloud(recorder);

    const auto device = cloudDevice(QStringLiteral("vd-rec"));
    PLError error;
    {
        // The capture lives in a block of its own, so it covers the addDevice call and the checks
        // on it and nothing later.
        devtest::LogCapture log;
        manager->addDevice(device, &error);
        // Checked first because an empty capture would let the search for secrets below pass
        // without proving anything.
        EXPECT_FALSE(log.linesWith("cloudLogin").empty()) << "the login is logged";
        for (const char *secret : {kAccountDigest, "dyn-secret-9", devtest::kDevicePassword}) {
            EXPECT_EQ(log.linesWith(secret), std::vector<std::string>{}) << "no secret in a log line";
        }
    }
    ASSERT_EQ(error.code, 0) << error.message.toStdString();
    EXPECT_TRUE(device->isDeviceOnLine());
    EXPECT_EQ(device->DVRType(), PLDeviceInfoBean::kRecorderType);
    EXPECT_EQ(manager->deviceInfoList().size(), 1u);
    // The channels are listed under the serial number of the app's own record, "SN-vd-rec", and
    // not under the "SN-REC" that cloud-sim's file gives for the same recorder.
    EXPECT_EQ(channels.channelInfoListByDeviceId(QStringLiteral("SN-vd-rec")).size(), 2u);
    EXPECT_TRUE(recorder.seenExactly("login admin ok", 1u));
    for (const std::string &line : cloud.Lines()) {
        EXPECT_EQ(line.find(kAccountDigest), std::string::npos) << line;
    }
    // The line is compared whole, so the lookup must have asked for exactly this name and
    // succeeded.
    bool lookedUp = false;
    for (const std::string &line : cloud.Lines()) {
        lookedUp = lookedUp || line == "lookup m name=vd-rec status=200";
    }
    EXPECT_TRUE(lookedUp);
}

TEST_F(CloudLogin, UnknownDeviceGivesTheSdkCodeAndIsNotListed)
{
    SimDevice &recorder = sim();
    // The recorder runs and could be reached, so the count of 0 logins at the end shows that the
    // failed lookup stopped the attempt before it.
    ASSERT_TRUE(recorder.startRecorder({}));
    startCloud(recorder);

    const auto device = cloudDevice(QStringLiteral("vd-nobody"));
    PLError error;
    manager->addDevice(device, &error);
    EXPECT_NE(error.code, 0);
    // The application's own refusal has a separate code; a different one shows that the attempt
    // got past the completeness check and failed later.
    EXPECT_NE(error.code, PLError::kApplicationRefusal);
    // The device keeps the code that the caller receives, and the message is the text looked up
    // for that same code.
    EXPECT_EQ(error.code, device->lastErrorCode());
    EXPECT_EQ(error.message, PLCodeManager::errorStringByCode(error.code));
    EXPECT_FALSE(device->isDeviceOnLine());
    EXPECT_TRUE(manager->deviceInfoList().empty());
    EXPECT_EQ(recorder.count("login"), 0u);
}

// A cloud record that is not complete: refused before the SDK is asked.
TEST_F(CloudLogin, IncompleteRecordIsRefusedAsConnectionFailed)
{
    auto device = cloudDevice(QStringLiteral("vd-rec"));
    // The record is copied, changed and set again, so the one the device holds is not altered in
    // place. Without its password the record no longer counts as complete.
    auto record = std::make_shared<PLCloudDeviceInfoBean>(*device->cloudDeviceInfo());
    record->dynamicPassword.clear();
    device->setCloudDeviceInfo(record);
    PLError error;
    manager->loginDevice(device, &error);
    EXPECT_EQ(error.code, PLError::kApplicationRefusal);
    EXPECT_EQ(error.message, PLLocalizedString(PLDeviceInfoManager::kConnectFailedText));
    // Its logout changes nothing and succeeds.
    EXPECT_TRUE(manager->logoutDevice(device));
}

} // namespace
