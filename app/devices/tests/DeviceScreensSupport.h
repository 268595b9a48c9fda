/*
 * Lets a test run device screens against simulators inside a shown navigation controller. SetUp
 * builds the favourites stores on the base fixtures' database and installs the cloud client;
 * services() then bundles what a screen's constructor takes, and push() shows the screen. A test
 * that needs the cloud calls startCloud() before posts() and gets(), which read back what the
 * simulator was asked. The shared signed-in user, the cloud client, the network status, the
 * delegate window and the STUN server belong to the whole process, so TearDown resets them for the
 * next test.
 */
#pragma once
// The device screens against the simulators: a device manager over stores of the test's own, a
// recorder-sim, and (where the cloud is needed) cloud-sim whose catalogue names the recorder, with
// the signed-in user written to the shared settings (the cloud client's) and to the manager's.
#include "DeviceSimSupport.h"

#include "account/model/PLAccountDeviceCloud.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/screens/PLDeviceScreens.h"
#include "foundation/AppWindow.h"
#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLTimerSource.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/WToast.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include "cloud_sim_runner.h"
#include "stund_peer.h"
#include "t2u/sdk_t2u.h"

#include <QApplication>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace screentest {

inline constexpr int kWaitMs = 90000; // only ends a test whose event never comes
// startCloud() writes these values both into the catalogue and into the signed-in user, so the two
// sides agree. The catalogue gets the password itself, the user record its md5String32 form.
inline constexpr const char *kAccount = "user-u1";
inline constexpr const char *kAccountPassword = "pw-u1-secret";
inline constexpr const char *kUid = "u1";

inline bool waitFor(const std::function<bool()> &condition)
{
    return apptest::waitUntil(condition, kWaitMs);
}

// Looks at the toasts present now, so one left from an earlier step with the same text satisfies
// it at once. Call clearToasts() before the step under test.
inline bool toastShown(const QString &text)
{
    return waitFor([&] { return apptest::toastTexts().contains(text); });
}

// Takes every toast away at once (a test counts the toasts of one step).
inline void clearToasts()
{
    // Work already queued runs first, so a toast it creates is in the widget list below.
    QCoreApplication::processEvents();
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *toast = qobject_cast<WToast *>(widget)) {
            toast->hide();
            // Deleting directly here could also destroy child widgets that the list still holds;
            // deleteLater keeps its pointers valid until the loop is over.
            toast->deleteLater();
        }
    }
    // Deferred deletions wait for an event loop to come round, so they are run by hand. The null
    // receiver means the pending ones of all objects, not just the toasts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline bool hudShowing()
{
    return TOBRProgressHUD::view() && TOBRProgressHUD::view()->isShowing();
}

class ScreenSimTest : public devtest::ManagerTest {
protected:
    void SetUp() override
    {
        ManagerTest::SetUp();
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        favorites = std::make_unique<PLFavoritesDao>(*db, account->storage());
        favoritesChannels = std::make_unique<PLFavoritesChannelDao>(*db);
        PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
        // The screens' cloud requests as the program makes them: through the account folder's client.
        PLDeviceCloud::install(std::make_shared<PLAccountDeviceCloud>());
    }
    // Also runs after a SetUp that ended early with a skip or a fatal failure, so each step must
    // cope with members that were never set: deleting or resetting a null pointer does nothing,
    // and cloud is tested first.
    void TearDown() override
    {
        PLDeviceCloud::install(nullptr);
        AppWindow::setDelegateWindow(nullptr);
        // The screens go before the manager and the stores that services() passed to them, and
        // after the delegate window has let go of the controller.
        delete navigation;
        navigation = nullptr;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(waitFor([] { return !hudShowing(); }));
        clearToasts();
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
        // Waits for the manager's queued work, logs its devices out and ends the device
        // simulators. The cloud and the STUN peer stop only afterwards, so they are still there
        // during the logouts.
        ManagerTest::TearDown();
        favoritesChannels.reset();
        favorites.reset();
        if (cloud) {
            cloud->Stop();
            cloud.reset();
        }
        SDK_T2U_SetStunServer(SDK_T2U_DEFAULT_STUN_HOST, 0);
        stun.Stop();
    }

    // Dereferences the manager, the stores and the account, so it can be called only after SetUp.
    PLDeviceScreenServices services()
    {
        return PLDeviceScreenServices{PLDeviceStores{*manager, channels, *favorites, *favoritesChannels}, *localDevices,
                                      *alarmEvents, account->storage(), timers};
    }

    // The screen pushed over a placeholder first screen of a shown navigation controller.
    template <typename Screen>
    Screen *push(Screen *screen)
    {
        // Made at the first push; later screens go onto the same stack. With just the placeholder
        // left count() is 1, which is how tests see that a screen has closed.
        if (!navigation) {
            navigation = new PLBaseNavigationController(new QWidget);
            navigation->resize(390, 800);
            // Qt's isVisible() is true only when the ancestors are shown too, and tests ask it of
            // widgets inside the pushed screen.
            navigation->show();
            AppWindow::setDelegateWindow(navigation);
            navigation->viewWillAppear();
            navigation->viewDidAppear();
        }
        navigation->pushViewController(screen, false);
        return screen;
    }

    // cloud-sim with the signed-in account and the devices given (each names the recorder unless it
    // says otherwise); the cloud client and the manager both see the user.
    void startCloud(const devtest::SimDevice &recorder, std::vector<nlohmann::json> devices,
                    const std::vector<std::string> &args = {})
    {
        ASSERT_TRUE(stun.StartOnLoopback());
        SDK_T2U_SetStunServer("127.0.0.1", stun.Server().port);
        // Same order as the names in "pl": login port 8080 and SDK port 9000 would give
        // "8080;9000" for "http;sdk".
        const std::string ports = std::to_string(recorder.loginPort()) + ";" + std::to_string(recorder.sdkPort());
        for (auto &d : devices) {
            const nlohmann::json lan = {{"pl", "http;sdk"},
                                        {"lp", ports},
                                        {"np", "1;1"},
                                        {"ip", "127.0.0.1"},
                                        {"li", "127.0.0.1"},
                                        {"du", "admin"},
                                        {"dp", devtest::kDevicePassword},
                                        {"sip", "127.0.0.1"},
                                        {"os", "true"}};
            for (const auto &[key, value] : lan.items()) {
                // A key the test gave wins: a device with its own "lp" keeps it and still gets the
                // other defaults.
                if (!d.contains(key)) {
                    d[key] = value;
                }
            }
        }
        const nlohmann::json catalogue = {
            {"devices", devices}, {"accounts", {{{"u", kAccount}, {"password", kAccountPassword}, {"uid", kUid}}}}};
        std::filesystem::create_directories(VOLDEX_TEST_TMPDIR);
        // The process id keeps the folders of two test programs running at once apart.
        cloud = std::make_unique<cloudsimtest::CloudSimRunner>(
            VOLDEX_CLOUD_SIM, std::string(VOLDEX_TEST_TMPDIR) + "/device-screens-" + std::to_string(getpid()));
        ASSERT_TRUE(cloud->Start(catalogue, args));
        PLAppStorage &shared = PLAppStorage::sharedInstance();
        // The address is known only once the simulator has started. The app model is written back
        // unchanged.
        shared.writeCloudHost(QString::fromStdString(cloud->PlainBase()), shared.readAppModel());
        PLUserInfoBean user;
        user.uid = QLatin1String(kUid);
        user.username = QLatin1String(kAccount);
        user.password = Coding::md5String32(QLatin1String(kAccountPassword));
        shared.writeUserInfo(user);
        account->storage().writeUserInfo(user);
    }

    // The bodies of the POST "v2/s" requests with that operation.
    std::vector<nlohmann::json> posts(const std::string &operation)
    {
        // Needs startCloud() first: cloud is null until then.
        std::vector<nlohmann::json> found;
        for (const auto &r : cloud->Requests()) {
            if (r.value("path", "") != "/v2/s") {
                continue;
            }
            const nlohmann::json &raw = r["body"];
            // The body may be recorded as text or as JSON. Parsing with exceptions off turns
            // malformed text into a discarded value, which fails is_object() below and is passed
            // over.
            const auto body = raw.is_string() ? nlohmann::json::parse(raw.get<std::string>(), nullptr, false) : raw;
            if (body.is_object() && body.value("t", "") == operation) {
                found.push_back(body);
            }
        }
        return found;
    }
    // Paths of the GET requests that begin with the prefix.
    std::vector<std::string> gets(const std::string &prefix)
    {
        std::vector<std::string> found;
        for (const auto &r : cloud->Requests()) {
            const std::string path = r.value("path", "");
            // rfind from position 0 matches at the very start only: "/v2/a" finds "/v2/ab" but not
            // "/x/v2/a". Repeated requests stay in the result, so a test can count them.
            if (r.value("method", "") == "GET" && path.rfind(prefix, 0) == 0) {
                found.push_back(path);
            }
        }
        return found;
    }

    // A cloud device of the account, not logged in.
    static PLDeviceInfoManager::DevicePtr cloudDevice(const QString &name, const QString &flag)
    {
        auto record = std::make_shared<PLCloudDeviceInfoBean>();
        record->serialNumber = QStringLiteral("SN-") + name;
        record->deviceName = name;
        record->deviceVdName = name;
        record->deviceUserName = QStringLiteral("admin");
        record->dynamicPassword = QStringLiteral("dyn-secret-9");
        record->shareDeviceFlag = flag;
        auto device = std::make_shared<PLDeviceInfoBean>();
        device->setCloudDeviceInfo(record);
        return device;
    }
    // A stored local device, listed but not logged in.
    PLDeviceInfoManager::DevicePtr listedLocal(const QString &name, uint16_t port)
    {
        // The two-argument storeDevice fills in the simulators' password, so a later login at this
        // port can succeed.
        auto device = std::make_shared<PLDeviceInfoBean>();
        device->setLocalDeviceInfo(storeDevice(name, port));
        list(device);
        return device;
    }
    void list(const PLDeviceInfoManager::DevicePtr &device)
    {
        auto all = manager->deviceInfoList();
        all.push_back(device);
        manager->setDeviceInfoList(all);
    }

    PLManualTimerSource timers;
    std::unique_ptr<PLFavoritesDao> favorites;
    std::unique_ptr<PLFavoritesChannelDao> favoritesChannels;
    // Owned by the fixture; null until the first push().
    PLBaseNavigationController *navigation = nullptr;
    std::unique_ptr<cloudsimtest::CloudSimRunner> cloud;
    stuntest::StundPeer stun;
};

} // namespace screentest
