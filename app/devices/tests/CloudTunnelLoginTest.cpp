// The application's cloud login through the tunnel across two NATs (p2p_lab.h): this whole process
// stands in the phone's namespace behind nat-a, the recorder behind nat-b is neither on the LAN nor
// reachable at its NAT ports, and PLSDK::cloudLogin punches through to it.
#include "DeviceSimSupport.h"

#include "devices/model/PLSDK.h"
#include "foundation/PLAppStorage.h"

#include "p2p_lab.h"

namespace {

using devtest::ManagerTest;

class CloudTunnelLogin : public ManagerTest {
protected:
    // One lab for the program: the SDK starts once, its threads in the phone's namespace.
    static void SetUpTestSuite()
    {
        if (!netns::Unavailable().empty()) {
            return;
        }
        phone_ = new p2plab::PhoneProcess("p2pa", {VOLDEX_CLOUD_SIM, VOLDEX_RECORDER_SIM, VOLDEX_P2P_DEVICE},
                                          VOLDEX_TEST_TMPDIR, mediafix::ClipSpec{});
        ASSERT_EQ("", phone_->Error());
        lab_ = &phone_->Net();
    }
    static void TearDownTestSuite()
    {
        delete phone_;
        phone_ = nullptr;
        lab_ = nullptr;
    }
    void SetUp() override
    {
        NETNS_SKIP_WITHOUT_NAMESPACES();
        ASSERT_NE(nullptr, lab_);
        ManagerTest::SetUp();
        PLAppStorage &storage = PLAppStorage::sharedInstance();
        storage.writeCloudHost(QString::fromLatin1(p2plab::kCloudUrl), storage.readAppModel());
        storage.writeCloudStunServer(QString::fromLatin1(p2plab::kStun));
    }
    void TearDown() override
    {
        if (HasFailure() && lab_ != nullptr) {
            for (const std::string &l : lab_->Lines()) {
                std::fprintf(stderr, "%s\n", l.c_str());
            }
        }
        ManagerTest::TearDown();
    }

    static inline p2plab::PhoneProcess *phone_ = nullptr;
    static inline p2plab::Lab *lab_ = nullptr;
};

TEST_F(CloudTunnelLogin, LoginPunchesThroughBothNatsAndTheUserLogsOut)
{
    auto record = std::make_shared<PLCloudDeviceInfoBean>();
    record->serialNumber = QString::fromLatin1(p2plab::kSerial);
    record->deviceVdName = QString::fromLatin1(p2plab::kDevice);
    record->deviceUserName = QString::fromLatin1(p2plab::kDevUser);
    auto device = std::make_shared<PLDeviceInfoBean>();
    device->setCloudDeviceInfo(record);
    {
        devtest::LogCapture log;
        PLSDK::cloudLogin(device.get(), QString::fromLatin1(p2plab::kUser), QString::fromLatin1(p2plab::kPassword));
        EXPECT_EQ(log.linesWith(p2plab::kPassword), std::vector<std::string>{}) << "no secret in a log line";
    }
    EXPECT_GT(device->userId(), 0) << "last error " << device->lastErrorCode();
    EXPECT_EQ(0, device->lastErrorCode());
    EXPECT_EQ(PLDeviceInfoBean::kRecorderType, device->DVRType());
    EXPECT_EQ(1, device->IPChanNum());
    const nlohmann::json p2p = lab_->P2P();
    EXPECT_EQ(1, p2p.value("trystun", -1)) << p2p.dump();
    EXPECT_EQ(0, p2p.value("tryturn", -1)) << p2p.dump();
    EXPECT_GT(lab_->WanUdpCounter(), 0) << "punched UDP from nat-a straight to nat-b";

    std::vector<std::shared_ptr<PLChannelInfoBean>> rows;
    PLSDK::queryChannerList(rows, device.get());
    EXPECT_EQ(1u, rows.size()) << "the recorder answers through the tunnel";
    PLSDK::logout(device.get());
    EXPECT_EQ(0, device->lastErrorCode());
}

} // namespace
