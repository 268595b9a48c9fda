// The push settings section over a device manager of the test's own: which devices it lists, the
// empty state and why it is empty, local switches stored at once, and cloud switches stored only after cloud-sim accepted
// "AlarmSet" (sent by the account folder's cloud layer).
#include "ManagerStoresTest.h"

#include "account/model/PLAccountCloudLayer.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/screens/PLPushSettingViewController.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLStringUtil.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/PLBaseSwitch.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/AppCloudLayer.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include "cloud_sim_runner.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>

#include <unistd.h>

namespace {

using apptest::toastTexts;
constexpr int kPushWaitMs = 90000; // ends only a test whose event never comes

// The share flag is the text "true" or "false", not a bool. Only the cloud half of the device is
// set, so the serial number is what its push state is stored under later.
std::shared_ptr<PLDeviceInfoBean> cloudDevice(const QString &serial, const QString &name, bool sharedIn)
{
    auto cloud = std::make_shared<PLCloudDeviceInfoBean>();
    cloud->serialNumber = serial;
    cloud->deviceName = name;
    cloud->shareDeviceFlag = sharedIn ? QStringLiteral("true") : QStringLiteral("false");
    auto device = std::make_shared<PLDeviceInfoBean>();
    device->setCloudDeviceInfo(cloud);
    return device;
}

// Takes the pointer by value, so a caller that passes a named bean keeps its own and can still ask
// it for the row id. The bean should come from storeDevice(), which has inserted its row.
std::shared_ptr<PLDeviceInfoBean> localDevice(std::shared_ptr<PLLocalDeviceInfoBean> local)
{
    auto device = std::make_shared<PLDeviceInfoBean>();
    device->setLocalDeviceInfo(std::move(local));
    return device;
}

class PushSetting : public devtest::ManagerStoresTest {
protected:
    // The order matters: the screen was built on the manager and the storage, so the widgets go
    // before the base class resets the manager. Deleting a null navigation does nothing, so a test
    // that never opened the screen ends here as well.
    void TearDown() override
    {
        delete navigation;
        // Objects handed to deleteLater() would otherwise wait for an event loop to run. This
        // destroys them while the manager still exists.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A toast outlives the screen that raised it and would show up in the next test's toast
        // texts.
        EXPECT_TRUE(apptest::waitUntil([] { return apptest::noToastLeft(); }, kPushWaitMs));
        ManagerStoresTest::TearDown();
    }
    // Builds the screen over the fixture's manager and calls the appear steps by hand, in the
    // order will, then did. Set the manager's device list first. Both pointers are overwritten, so
    // an earlier navigation must be deleted before a second call.
    void open()
    {
        screen = new PLPushSettingViewController(nullptr, {*manager, account->storage()});
        navigation = new PLBaseNavigationController(screen);
        navigation->resize(390, 800);
        navigation->show();
        navigation->viewWillAppear();
        navigation->viewDidAppear();
    }
    QStringList names() const
    {
        QStringList shown;
        // cell() gives null past the last row, which ends the loop, so the rows are counted by
        // what is shown and not by the screen's list.
        for (int i = 0; screen->cell(i); ++i) {
            shown << screen->cell(i)->deviceNameLabel()->text();
        }
        return shown;
    }
    // The row must exist, since the cell is used without a null check; the same holds for flip().
    bool switchOn(int row) const { return screen->cell(row)->switchButton()->isChecked(); }
    // click() toggles the switch and emits clicked as a user's press does; setChecked() would
    // change the state without that signal.
    void flip(int row) { screen->cell(row)->switchButton()->click(); }

    PLPushSettingViewController *screen = nullptr;
    // Owned by the test: deleted in TearDown(), or earlier by a test that then sets it to null.
    PLBaseNavigationController *navigation = nullptr;
};

// Demo devices and devices shared in by someone else are left out of the list. The reason shown
// tells a manager without devices from one whose devices are all left out.
TEST_F(PushSetting, ListsOwnDevicesOnlyAndAnEmptyListSaysWhy)
{
    const auto demo = localDevice(storeDevice(QStringLiteral("demo"), 6060, "x", "127.0.0.1", true));
    const auto sharedIn = cloudDevice(QStringLiteral("SN-IN"), QStringLiteral("shared in"), true);
    // Nothing added yet, or only devices that have no alarm push here (the device list shows them).
    const struct {
        const char *name;
        std::vector<std::shared_ptr<PLDeviceInfoBean>> devices;
        // A text key, not the shown text: the check below passes it through PLLocalizedString, so
        // it holds in whichever language is active.
        const char *reason;
    } empties[] = {{"no device", {}, PLPushSettingViewController::kNoDevicesAddedReason},
                   {"demo and shared in", {demo, sharedIn}, PLPushSettingViewController::kNoOwnDevicesReason}};
    for (const auto &c : empties) {
        SCOPED_TRACE(c.name);
        manager->setDeviceInfoList(c.devices);
        open();
        EXPECT_TRUE(screen->list().empty());
        EXPECT_TRUE(screen->noPushDevicesLabel()->isVisible());
        EXPECT_TRUE(screen->noPushDevicesView()->isVisible());
        EXPECT_TRUE(screen->noPushDevicesReasonLabel()->isVisible());
        EXPECT_EQ(screen->noPushDevicesReasonLabel()->text(), PLLocalizedString(c.reason));
        delete navigation;
        // TearDown() deletes whatever this points to, so it must not keep the address of the
        // deleted object.
        navigation = nullptr;
    }

    // The left-out devices stand between the listed ones, so a row is not an index into the
    // manager's list: "hall" is index 1 but row 0, "own cloud" index 3 but row 1.
    manager->setDeviceInfoList({demo, localDevice(storeDevice(QStringLiteral("hall"), 6061, "x")), sharedIn,
                                cloudDevice(QStringLiteral("SN-OWN"), QStringLiteral("own cloud"), false)});
    open();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("hall"), QStringLiteral("own cloud")}));
    EXPECT_FALSE(screen->noPushDevicesLabel()->isVisible());
    EXPECT_FALSE(screen->noPushDevicesReasonLabel()->isVisible());
    // No push state was ever stored for "hall", and a device without one shows as off.
    EXPECT_FALSE(switchOn(0));
    // A screen reader meets one control by the device's name in each row: its switch.
    for (int row = 0; row < 2; ++row) {
        PLVideoRowTableViewCell *cell = screen->cell(row);
        QStringList controls;
        // The search goes through nested children too, and isVisibleTo(cell) skips buttons hidden
        // within the row. Comparing with a list of one name fails on a second visible button as
        // well as on a wrong name.
        for (QAbstractButton *button : cell->findChildren<QAbstractButton *>()) {
            if (button->isVisibleTo(cell)) {
                controls << QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
            }
        }
        EXPECT_EQ(controls, QStringList{cell->deviceNameLabel()->text()}) << row;
    }
}

TEST_F(PushSetting, ALocalSwitchIsStoredAtOnce)
{
    const auto hall = storeDevice(QStringLiteral("hall"), 6061, "x");
    manager->setDeviceInfoList({localDevice(hall)});
    open();
    // A local device's push state is stored under its row id as text; a cloud device's is stored
    // under its serial number.
    const QString id = QString::number(hall->rowid());
    flip(0);
    EXPECT_TRUE(switchOn(0));
    EXPECT_TRUE(account->storage().readPushStatusByDeviceId(id));
    flip(0);
    EXPECT_FALSE(switchOn(0));
    const QVariantMap stored = account->storage().readPushDictionary();
    // Switching off must leave an entry that holds false. Checking for the key first tells that
    // from an entry that was removed.
    ASSERT_TRUE(stored.contains(id));
    EXPECT_EQ(stored.value(id), QVariant(false));
}

// Adds a simulated cloud to the fixture. The runner object lasts for the whole suite, while
// SetUp() starts it with the catalogue for each test and points the process-wide settings at it.
class PushSettingCloud : public PushSetting {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the folder name keeps test processes that run at the same time out of
        // each other's files.
        sim_ = new cloudsimtest::CloudSimRunner(VOLDEX_CLOUD_SIM, apptest::tempRoot().toStdString() + "/cloud-sim-" +
                                                                      std::to_string(getpid()));
    }
    static void TearDownTestSuite()
    {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override
    {
        // Must come first: it creates the manager that gets the device list at the end.
        PushSetting::SetUp();
        // Makes the app see Wi-Fi whatever network the test machine has.
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        // Has to agree with the rest of the setup: "alice" is the user written below, and "SN-OWN"
        // is the serial of the one device given to the manager.
        const nlohmann::json catalogue = {
            {"accounts", {{{"u", "alice"}, {"password", "wonder1and"}}}},
            {"devices", {{{"name", "cam1"}, {"sn", "SN-OWN"}, {"owner", "alice"}, {"n2", "Hall"}, {"du", "admin"}}}}};
        ASSERT_TRUE(sim_->Start(catalogue));
        // The REST client reads the application's settings: the simulator's host and the user.
        PLAppStorage &storage = PLAppStorage::sharedInstance();
        storage.writeAppModel(PLAppStorage::kAppModelInternational);
        // The host is stored per app model, so it is written for the same model that was just
        // selected.
        storage.writeCloudHost(QString::fromStdString(sim_->TlsBase()), PLAppStorage::kAppModelInternational);
        // The simulator is reached over TLS with its own certificate, which the client has to be
        // told to accept.
        storage.writeCloudCaFile(QString::fromStdString(sim_->CertPath()));
        storage.writeUserInfo(PLUserInfoBean{QStringLiteral("10001"), QStringLiteral("alice"), QString(), QString(),
                                             Coding::md5String32(QStringLiteral("wonder1and"))});
        AppCloudLayer::install(std::make_shared<PLAccountCloudLayer>());
        manager->setDeviceInfoList({cloudDevice(QStringLiteral("SN-OWN"), QStringLiteral("Hall"), false)});
    }
    // Takes back the process-wide cloud layer, user and network override before the base class
    // destroys the screen and the manager.
    void TearDown() override
    {
        AppCloudLayer::install(nullptr);
        PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        PushSetting::TearDown();
    }
    // Flips the row and waits for the cloud's answer (the busy indicator gone).
    void flipAndWait(int row)
    {
        // Counted before the flip; taken afterwards, it could already include the new request, and
        // the wait would run to its limit.
        const size_t before = sim_->Requests().size();
        flip(row);
        // The request is awaited first because the indicator may not be up yet, and its absence
        // would then pass for an answer. A failed ASSERT leaves only this helper, not the calling
        // test.
        ASSERT_TRUE(apptest::waitUntil([&] { return sim_->Requests().size() > before; }, kPushWaitMs));
        ASSERT_TRUE(apptest::waitUntil([] { return !TOBRProgressHUD::view() || !TOBRProgressHUD::view()->isShowing(); },
                                       kPushWaitMs));
    }
    static nlohmann::json lastAlarmSet()
    {
        nlohmann::json found;
        // The loop does not stop at a match, so the latest "AlarmSet" wins. Without one the result
        // stays a null json, on which value() throws.
        for (const nlohmann::json &request : sim_->Requests()) {
            const nlohmann::json &body = request["body"];
            if (body.is_object() && body.value("t", "") == "AlarmSet") {
                found = body;
            }
        }
        return found;
    }
    static cloudsimtest::CloudSimRunner *sim_;
};
cloudsimtest::CloudSimRunner *PushSettingCloud::sim_ = nullptr;

// Three flips of one row: on and accepted, off and accepted, on and refused. The stored state
// therefore goes true, false, and stays false.
TEST_F(PushSettingCloud, TheSwitchFollowsTheCloudsAnswer)
{
    account->storage().writePushToken(QStringLiteral("token-1"));
    open();
    flipAndWait(0);
    const nlohmann::json sent = lastAlarmSet();
    EXPECT_EQ(sent.value("mi", ""), "token-1");
    EXPECT_EQ(sent.value("sn", ""), "SN-OWN");
    EXPECT_EQ(sent.value("af", ""), "true");
    // The indicator can go before the switch has changed, so the switch is waited for and not read
    // once.
    EXPECT_TRUE(apptest::waitUntil([&] { return switchOn(0); }, kPushWaitMs));
    EXPECT_TRUE(account->storage().readPushStatusByDeviceId(QStringLiteral("SN-OWN")));

    // Before the push client reported, the installation's registration id goes: accepted as well.
    account->storage().writePushToken(QString());
    flipAndWait(0);
    // The default "?" keeps a request without "mi" from matching an empty registration id.
    EXPECT_EQ(lastAlarmSet().value("mi", "?"), account->storage().registrationId().toStdString());
    EXPECT_EQ(lastAlarmSet().value("af", ""), "false");
    EXPECT_TRUE(apptest::waitUntil([&] { return !switchOn(0); }, kPushWaitMs));
    EXPECT_FALSE(account->storage().readPushStatusByDeviceId(QStringLiteral("SN-OWN")));

    // A refusal keeps the stored state and says so.
    ASSERT_TRUE(sim_->SetKnobs("--only AlarmSet --result 1"));
    flipAndWait(0);
    // The refused request did ask for "true", so the flip was sent and only its outcome was
    // dropped.
    EXPECT_EQ(lastAlarmSet().value("af", ""), "true");
    EXPECT_TRUE(apptest::waitUntil([] { return toastTexts().contains(QStringLiteral("设置失败")); }, kPushWaitMs));
    EXPECT_FALSE(switchOn(0)) << "the switch shows the stored state again";
    EXPECT_FALSE(account->storage().readPushStatusByDeviceId(QStringLiteral("SN-OWN")));
    // The runner is shared by the suite, so the refusal is switched off again.
    ASSERT_TRUE(sim_->SetKnobs(""));
}

} // namespace
