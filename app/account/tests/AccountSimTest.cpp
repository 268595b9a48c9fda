// The account screens and models offscreen against cloud-sim over TLS (two instances: the mainland
// and the international service) and a recorder-sim that the account's cloud devices name: sign-up,
// sign-in with its device merge and logins, the half state of a failing device list, remembered
// accounts, the service area, the code countdown across screens, password reset, sign-out and the
// profile edits.

#include "account/screens/AccountScreens.h"
#include "account/model/PLAccountCloudLayer.h"
#include "account/model/PLAccountModel.h"
#include "account/screens/PLCloudAccountViewController.h"
#include "account/screens/PLCloudLoginViewController.h"
#include "account/screens/PLCloudSignUpViewController.h"
#include "account/screens/PLCodeCountdown.h"
#include "account/model/PLHttpApi.h"
#include "account/screens/AccountWidgets.h"
#include "account/model/PLLoginModel.h"

#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLSDK.h"
#include "devices/model/PLFavoritesBean.h"
#include "devices/model/PLFavoritesDao.h"
#include "foundation/PLSettings.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLBaseWebViewController.h"
#include "shell/PLMenuViewController.h"
#include "shell/PLRootViewController.h"
#include "foundation/screens/PLScreenMap.h"
#include "shell/ShellScreens.h"

#include "foundation/AppWindow.h"
#include "foundation/PLStringUtil.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/SecretStore.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/WToast.h"

#include "account/tests/CloudSimSupport.h"
#include "account/tests/RecorderPeer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

using accounttest::kWaitMs;
using accounttest::posts;
using accounttest::str;
using accounttest::toastShown;
using accounttest::waitFor;

// The simulator's catalogue holds this password in plain, while the app side sends and stores
// digest() of it, so the tests compare against the digest.
constexpr const char *kAlicePassword = "wonder1and";
// One value serves both ends: the recorder is started with it and the device records handed to the
// app carry it, so a device login fails if the two ever differ.
constexpr const char *kRecorderPassword = "rec-pw-34";
const QString kAliceEmail = QStringLiteral("alice@example.org");
const QString kAliceMobile = QStringLiteral("13800000001");

// The form in which a password is expected in requests, in the stored user and in the secret
// store. Tests use it to build the expected value from the plain text they typed.
QString digest(const QString &password)
{
    return Coding::md5String32(password);
}

using accounttest::countLines;

// Fixture with two lifetimes. The simulators, the recorder peers and the screen registrations are
// made once for the suite. Settings, accounts, clock, screen stack and cloud devices are put back
// around each test, because the app keeps them in process-wide singletons and files that would
// otherwise leak into the next test.
class AccountSim : public ::testing::Test {
protected:
    // The device SDK and the recorder peers come first, since the device records built later by
    // catalogue() are asked from running peers.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(PLSDK::init() == 0);
        peers_ = new accounttest::DevicePeers;
        ASSERT_TRUE(peers_->start(kRecorderPassword));
        // The process id keeps test processes running side by side out of each other's folder.
        // Both runners get the same folder and so share one certificate, which is why a single CA
        // file setting covers both clouds.
        const std::string folder = str(apptest::tempRoot()) + "/cloud-sim-" + std::to_string(getpid());
        international_ = new cloudsimtest::CloudSimRunner(VOLDEX_CLOUD_SIM, folder);
        mainland_ = new cloudsimtest::CloudSimRunner(VOLDEX_CLOUD_SIM, folder); // the same certificate
        // Registered once for the whole suite, before any test asks for a screen by its
        // identifier.
        registerShellScreens(PLScreenMap::shared());
        registerAccountScreens(PLScreenMap::shared());
    }
    // The cloud devices are dropped while the recorder they are logged in to still exists;
    // deleting the peers first would leave those logins without their other end.
    static void TearDownTestSuite()
    {
        PLDeviceInfoManager::sharedInstance().deleteAllCloudDevice();
        delete international_;
        delete mainland_;
        delete peers_;
        AppCloudLayer::install(nullptr);
    }

    // The name is passed twice, as the first and the third argument, so a device is listed under
    // the same text by which it is reached. It needs peers_ and can therefore be called only after
    // the suite setup.
    static json device(const std::string &name, const std::string &serial)
    {
        return peers_->device(name, serial, name, kRecorderPassword);
    }
    // Built anew for each Start, so an account that a test renamed or gave a new password is back
    // in its first state. Alice has both a mobile number and an e-mail address, which lets the
    // same account serve the mainland and the international screens.
    static json catalogue()
    {
        return {{"accounts",
                 {{{"u", "alice"}, {"password", kAlicePassword}, {"m", str(kAliceMobile)}, {"e", str(kAliceEmail)}},
                  {{"u", "bob"}, {"password", "bobpass1"}, {"m", "13800000002"}, {"e", "bob@example.org"}}}},
                {"devices", {device("vd-rec", "SN-REC"), device("vd-dup", "SN-DUP")}}};
    }

    // Brings the singletons to a signed-out state on the international cloud, with no remembered
    // account and no code wait running. A test that needs another state changes it after this and
    // before it opens a screen.
    void SetUp() override
    {
        // Pins the reachability, so the outcome does not depend on the network of the machine that
        // runs the tests.
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        ASSERT_TRUE(international_->Start(catalogue()));
        ASSERT_TRUE(mainland_->Start(catalogue()));
        PLAppStorage &storage = PLAppStorage::sharedInstance();
        // The addresses are read after Start. A test that starts a simulator again has to write
        // its host again too, as two of the tests below do.
        storage.writeCloudHost(QString::fromStdString(mainland_->TlsBase()), PLAppStorage::kAppModelMainland);
        storage.writeCloudHost(QString::fromStdString(international_->TlsBase()), PLAppStorage::kAppModelInternational);
        storage.writeCloudCaFile(QString::fromStdString(international_->CertPath()));
        storage.writeCloudStunServer(QStringLiteral("127.0.0.1:%1").arg(peers_->stun.Server().port));
        // International is the default here, so requests are looked for in international_ unless a
        // test switches the area.
        storage.writeAppModel(PLAppStorage::kAppModelInternational);
        storage.writeUserInfo(std::nullopt);
        storage.writePushToken(QString());
        // An invalid value clears the time of the last code request. That time is shared by
        // screens, so a code sent in the test before would leave the code button locked in this
        // one.
        storage.saveLastSendSmsCodeTime(QVariant());
        // Marks the first-visit guide as seen. Otherwise it would lie over the whole sign-in
        // screen and take the first click meant for a control below it.
        storage.writeLoginServiceGuideFlag(true);
        QFile::remove(PLAccountModel().getPlistPath());
        settleDevices();
        // From here the app's clock stands still, and countdown texts can be compared exactly.
        // Tests move it by hand, relative to now_.
        SystemEnvironment::setFixedNow(now_);
        // The stack starts with one screen of its own, so a count of 1 later means that the
        // screens pushed by the test have gone.
        nav_ = accounttest::showScreenStack();
    }
    // The order matters: first whatever can call back into the fixture, then the screens, then the
    // overrides those screens ran under, and last the device logins.
    void TearDown() override
    {
        // The observers capture this fixture, so they are removed before it is destroyed; a
        // notification posted later would otherwise write to a dead events_ list.
        for (NotificationCenter::Token token : tokens_) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
        accounttest::closeScreenStack(nav_);
        // Usually empty already. It still holds the shell when a failed ASSERT made the test
        // return before its own reset.
        root_.reset();
        SystemEnvironment::reset();
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        settleDevices();
    }

    // Clears the cloud devices and waits until the recorder has seen their logouts. Run before and
    // after each test, so a late logout of one test is not counted among those of the next.
    static void settleDevices()
    {
        EXPECT_TRUE(accounttest::settleCloudDevices(peers_->recorder, kWaitMs))
            << "every login of the recorder logged out";
    }

    template <typename T>
    T *push(T *screen)
    {
        // The raw pointer goes to the stack, and callers get it back just for convenience. Use it
        // while the screen is on the stack, not after a pop or a finished sign-in.
        nav_->pushViewController(screen, false);
        // Lets the pending show and layout events run, so the test meets the screen as a user
        // would.
        QCoreApplication::processEvents();
        return screen;
    }
    template <typename T>
    T *open(const char *identifier)
    {
        // T must be the class that belongs to the identifier, because the caller uses the screen's
        // own widgets through the returned pointer.
        return push(PLMultStoryboard::instantiate<T>(QLatin1String(identifier)));
    }

    // Records the order of the sign-in notifications.
    void observeSignInEvents()
    {
        // Both names share one handler and one list, so the list shows their order relative to
        // each other and not just that each was posted.
        for (const char *name : {EVENT_LOGIN_ACCOUNT, EVENT_ADD_NEW_DEVICE}) {
            // Each call adds a further pair of observers. A test that calls this more than once
            // has to remove the earlier tokens first, or an event is recorded twice.
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                QLatin1String(name), [this](const PLNotification &n) { events_ << n.name; }));
        }
    }

    // Finds a device by the serial number of its cloud record. Local devices have no such record
    // and are passed over; the result is null when nothing matches, so a caller that needs the
    // device checks it first.
    static PLDeviceInfoManager::DevicePtr listed(const QString &serial)
    {
        for (const auto &d : PLDeviceInfoManager::sharedInstance().deviceInfoList()) {
            if (d->cloudDeviceInfo() && d->cloudDeviceInfo()->serialNumber == serial) {
                return d;
            }
        }
        return nullptr;
    }

    // Types as a user does, once the busy indicator (modal while it shows) has gone.
    static void typeInto(QLineEdit *field, const QString &text)
    {
        EXPECT_TRUE(waitFor([] { return !apptest::hudShown(); }));
        // The old text is cleared directly, but the new text arrives as key events. It therefore
        // passes the field's input filters and edit handlers, which setText would not exercise in
        // the same way.
        field->clear();
        QTest::keyClicks(field, text);
    }

    // Returns right after the click, before the service has answered. The caller waits for a
    // visible result, such as a shorter stack, a toast or a new section.
    void signInOnScreen(PLCloudLoginViewController *login, const QString &account, const QString &password)
    {
        typeInto(login->accountTextField, account);
        typeInto(login->passwordTextField, password);
        login->loginButton->click();
    }

    // The suite-wide helpers are static because gtest makes a new fixture object for each test,
    // while these processes are to be started once.
    static cloudsimtest::CloudSimRunner *international_;
    static cloudsimtest::CloudSimRunner *mainland_;
    static accounttest::DevicePeers *peers_;

    // The base moment for the test clock. Later moments are written as now_ plus some seconds, so
    // the real time of day never enters a comparison.
    QDateTime now_ = QDateTime::fromSecsSinceEpoch(1800000000);
    // Used by tests that push single screens; it is made in SetUp and closed in TearDown.
    std::unique_ptr<PLBaseNavigationController> nav_;
    // The whole shell with its menu and sections, filled by the tests that check a change of
    // section.
    std::unique_ptr<PLRootViewController> root_;
    std::vector<NotificationCenter::Token> tokens_;
    // Names of the observed notifications in the order of their arrival.
    QStringList events_;
};

cloudsimtest::CloudSimRunner *AccountSim::international_ = nullptr;
cloudsimtest::CloudSimRunner *AccountSim::mainland_ = nullptr;
accounttest::DevicePeers *AccountSim::peers_ = nullptr;

// Runs the welcome screen's two ways out. Both end in the live section, and only the cloud way
// leaves a signed-in user behind.
TEST_F(AccountSim, WelcomeScreenLeadsToSignInOrStraightToLive)
{
    // With this flag false the shell opens on the welcome screen, which the cast below requires.
    PLAppStorage::sharedInstance().writeLaunchFlag(false);
    struct Row {
        const char *what;
        bool signIn;
    } rows[] = {{"cloud sign-in", true}, {"without an account", false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The first row ends signed in. Without this the second row would start with a user and
        // its isLogin() check would fail.
        PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
        root_ = std::make_unique<PLRootViewController>();
        root_->resize(390, 844);
        root_->show();
        QCoreApplication::processEvents();
        // Kept to notice the change of section further down. After that change it is compared as
        // an address and no longer dereferenced.
        PLBaseNavigationController *section = root_->contentNavigationController();
        ASSERT_NE(section, nullptr);
        auto *welcome = qobject_cast<PLLoginViewController *>(section->topViewController());
        ASSERT_NE(welcome, nullptr);
        if (row.signIn) {
            welcome->cloudLoginButton->click();
            auto *login = qobject_cast<PLCloudLoginViewController *>(section->topViewController());
            ASSERT_NE(login, nullptr);
            EXPECT_TRUE(login->hasBackButton());
            EXPECT_EQ(login->menuGestureArea(), nullptr) << "no side-menu drag with a back button";
            // The sign-in screen carries the section to show once it succeeds; reached from the
            // welcome screen that is the live section, checked by title after the wait.
            EXPECT_EQ(login->next(), QStringLiteral("LiveNavigationController"));
            signInOnScreen(login, QStringLiteral("alice"), QLatin1String(kAlicePassword));
        } else {
            welcome->freeLoginButton->click();
        }
        ASSERT_TRUE(waitFor([&] { return root_->contentNavigationController() != section; }));
        EXPECT_EQ(root_->contentNavigationController()->navigationTitle(),
                  PLMenuViewController::titleOfSection(QStringLiteral("LiveNavigationController")));
        EXPECT_EQ(PLAppStorage::sharedInstance().isLogin(), row.signIn);
        // Takes the shell down before the next row builds its own, so two shells never react to
        // the same notifications.
        root_.reset();
    }
}

// Guards against an account page that was built while nobody was signed in and keeps its empty
// labels: after the sign-in it must show the new user without being opened again.
TEST_F(AccountSim, TheAccountPageShowsTheUserRightAfterTheSignInFromTheMenu)
{
    PLAppStorage::sharedInstance().writeLaunchFlag(true);
    PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
    root_ = std::make_unique<PLRootViewController>();
    root_->resize(390, 844);
    root_->show();
    QCoreApplication::processEvents();
    // The menu's cloud row with nobody signed in: the sign-in screen, the account page made with it.
    ASSERT_TRUE(root_->showCloudLoginSection());
    PLBaseNavigationController *section = root_->contentNavigationController();
    auto *login = qobject_cast<PLCloudLoginViewController *>(section->topViewController());
    ASSERT_NE(login, nullptr);
    signInOnScreen(login, QStringLiteral("alice"), QLatin1String(kAlicePassword));
    PLCloudAccountViewController *page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The section is looked up afresh in each poll, since the sign-in may replace it. The cast
        // gives null while another screen is on top, and isVisible() rejects a page that exists
        // but is not shown yet.
        PLBaseNavigationController *now = root_->contentNavigationController();
        page = now ? qobject_cast<PLCloudAccountViewController *>(now->topViewController()) : nullptr;
        return page && page->isVisible();
    })) << "the account page after the sign-in";
    EXPECT_EQ(page->usernameLabel->text(), QStringLiteral("alice"));
    // The label follows the service area: on the international cloud it shows the e-mail address,
    // on the mainland one the mobile number.
    EXPECT_EQ(page->mobileLabel->text(), kAliceEmail);
    root_.reset();
}

// Walks the form in a user's order: agreement page, code request, input filters, a missing
// agreement, a wrong code and finally the right one. Each refused step must leave the form as it
// was, because the next step goes on from it.
TEST_F(AccountSim, SignUpWithAnEmailStoresTheNewUser)
{
    auto *signUp = open<PLCloudSignUpViewController>("PLCloudSignUpViewController");
    ASSERT_NE(signUp, nullptr);
    // The agreement link: the bundled page in the web screen.
    signUp->agreeLabel->click();
    auto *web = qobject_cast<PLBaseWebViewController *>(nav_->topViewController());
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->urlString(), account::serviceAgreementPath());
    EXPECT_EQ(web->navigationTitle(), PLLocalizedString("服务协议"));
    // The page loads asynchronously, so its text is read only after loading has ended.
    ASSERT_TRUE(waitFor([&] { return !web->webView()->isLoading(); }));
    EXPECT_FALSE(web->webView()->toPlainText().isEmpty());
    nav_->popViewControllerAnimated(false);
    const QString email = QStringLiteral("new.user@example.org");
    typeInto(signUp->accountTextField, email);
    signUp->codeButton->click();
    ASSERT_TRUE(toastShown(PLLocalizedString("验证码已发送")));
    // The clock is fixed, so the full 60 seconds stand still here and the text cannot have moved
    // on to 59s.
    EXPECT_EQ(signUp->countdown()->label()->text(), QStringLiteral("60s"));
    // While the wait runs the address is locked, so the pending code and the address it went to
    // stay together.
    EXPECT_FALSE(signUp->accountTextField->isEnabled());
    // The code is not shown in the app, so the test asks the simulator what it sent, as a user
    // would read the mail.
    const QString code = QString::fromStdString(international_->CodeSentTo(str(email)));
    ASSERT_EQ(code.size(), 6);

    // The filters: a seventh digit and a letter are refused.
    typeInto(signUp->codeTextField, QStringLiteral("12a34567"));
    // Key by key: 1 and 2 are taken, the letter is dropped, 3 to 6 fill the six places and the 7
    // finds no room.
    EXPECT_EQ(signUp->codeTextField->text(), QStringLiteral("123456"));

    typeInto(signUp->passwordTextField, QStringLiteral("newpass1"));
    // Picks a code that is certain to be wrong: 000000, or 000001 in the rare case that 000000 was
    // really sent.
    const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    typeInto(signUp->codeTextField, wrong);
    apptest::clearToasts();
    signUp->signUpButton->click();
    EXPECT_TRUE(toastShown(PLLocalizedString("您未同意服务协议")));
    // The one Vertify request is the earlier sending of the code; the refused click must not add a
    // second.
    EXPECT_TRUE(posts(*international_, "Vertify").size() == 1u) << "nothing sent without the agreement";
    signUp->agreeButton->click();
    apptest::clearToasts();
    signUp->signUpButton->click();
    // The toast is the localized text followed by the service's error number in brackets, so this
    // also pins the mapping of error 19.
    EXPECT_TRUE(toastShown(PLLocalizedString("验证码不匹配") + QStringLiteral("(19)")));
    EXPECT_TRUE(waitFor([] { return !apptest::hudShown(); }));
    EXPECT_EQ(PLAppStorage::sharedInstance().readUserInfo(), std::nullopt);
    EXPECT_EQ(signUp->codeTextField->text(), wrong) << "the form stays as typed";

    // The wrong try did not use up the code: the one sent at the start still completes the
    // sign-up.
    typeInto(signUp->codeTextField, code);
    signUp->signUpButton->click();
    ASSERT_TRUE(waitFor([&] { return nav_->count() == 1; })) << "back after the sign-up";
    const auto user = PLAppStorage::sharedInstance().readUserInfo();
    ASSERT_TRUE(user.has_value());
    // Sign-up, sign-in and profile edits are all looked up as Register requests, so back() picks
    // the latest one, sent by the click just made.
    const json created = posts(*international_, "Register").back();
    EXPECT_EQ(created["p"], str(digest(QStringLiteral("newpass1"))));
    // Neither the uid nor the user name was typed, so they have to come out of the service's
    // answer.
    EXPECT_FALSE(user->uid.isEmpty());
    EXPECT_FALSE(user->username.isEmpty());
    EXPECT_EQ(user->email, email);
    EXPECT_TRUE(user->mobile.isEmpty());
    EXPECT_EQ(user->password, digest(QStringLiteral("newpass1")));
    EXPECT_EQ(SecretStore::standard().readSecret(QLatin1String(PLSettings::kUserPasswordDigest.storageKey)),
              digest(QStringLiteral("newpass1")));
    // Looks at the settings file on disk, because readUserInfo() hands back the digest together
    // with the other fields and so cannot tell where it is kept.
    QFile settings(UserDefaults::standardUserDefaults().fileName());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(digest(QStringLiteral("newpass1")).toLatin1()));
    EXPECT_TRUE(PLDeviceInfoManager::sharedInstance().deviceInfoList().empty()) << "no device list fetched";
    // The last request is still the one to /v2/s, so no device list request came after the
    // sign-up.
    EXPECT_TRUE(international_->Requests().back().value("path", "") == "/v2/s");
}

// Follows a full sign-in: notifications, merge of the account's devices, their logins at the
// recorder, the remembered name and the MobileInfo request, which depends on a push id being
// stored.
TEST_F(AccountSim, SignInBringsTheAccountsDevicesOnline)
{
    struct Row {
        const char *what;
        const char *pushToken;
        const char *longLink; // "jf" of the MobileInfo sent, or none
    } rows[] = {{"without a push id", "", nullptr}, {"with a push id", "reg-34", "true"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        PLAppStorage::sharedInstance().writePushToken(QLatin1String(row.pushToken));
        // A device of the account that is already listed stays as it was.
        auto keptRecord = std::make_shared<PLCloudDeviceInfoBean>();
        // The same serial as the catalogue's second device makes it a duplicate for the merge,
        // while the different name shows whether the listed record was overwritten.
        keptRecord->serialNumber = QStringLiteral("SN-DUP");
        keptRecord->deviceName = QStringLiteral("Kept");
        keptRecord->deviceVdName = QStringLiteral("vd-dup");
        keptRecord->deviceUserName = QStringLiteral("admin");
        keptRecord->dynamicPassword = QLatin1String(kRecorderPassword);
        keptRecord->shareDeviceFlag = QStringLiteral("false");
        auto kept = std::make_shared<PLDeviceInfoBean>();
        kept->setCloudDeviceInfo(keptRecord);
        PLDeviceInfoManager::sharedInstance().insertCloudDeviceWithDeviceInfo(kept);
        // Observing starts after the device was put in by hand, so the list holds just what the
        // sign-in posts.
        observeSignInEvents();
        // The recorder keeps its log for the whole suite, so logins are counted as a difference
        // from this point.
        const size_t loginsBefore = countLines(peers_->recorder, "login admin ok");

        auto *login = open<PLCloudLoginViewController>("CloudLoginViewController");
        signInOnScreen(login, QStringLiteral("alice"), QLatin1String(kAlicePassword));
        ASSERT_TRUE(waitFor([&] { return nav_->count() == 1; })) << "back after the sign-in";
        // The login notification comes before the one for new devices; listeners of the second can
        // rely on a signed-in user.
        EXPECT_EQ(events_, (QStringList{QLatin1String(EVENT_LOGIN_ACCOUNT), QLatin1String(EVENT_ADD_NEW_DEVICE)}));
        const json signIn = posts(*international_, "Register").back();
        EXPECT_EQ(signIn["u"], "alice");
        EXPECT_EQ(signIn["p"], str(digest(QLatin1String(kAlicePassword))));

        const auto merged = listed(QStringLiteral("SN-REC"));
        ASSERT_NE(merged, nullptr);
        // Compares pointers: the listed object itself has to survive, not merely an equal copy,
        // since other code may be holding it.
        EXPECT_EQ(listed(QStringLiteral("SN-DUP")), kept);
        EXPECT_EQ(kept->cloudDeviceInfo()->deviceName, QStringLiteral("Kept"));
        // Two and not three: SN-REC was added and SN-DUP was recognised as already present.
        EXPECT_EQ(PLDeviceInfoManager::sharedInstance().deviceInfoList().size(), 2u);
        EXPECT_TRUE(waitFor([&] { return merged->isDeviceOnLine() && kept->isDeviceOnLine(); }));
        // One login for the merged device and one for the kept one. If 4 were counted before, at
        // least 6 are needed now.
        EXPECT_TRUE(waitFor([&] { return countLines(peers_->recorder, "login admin ok") >= loginsBefore + 2; }));

        EXPECT_EQ(PLAccountModel().readAccounts(), QStringList{QStringLiteral("alice")});
        const std::vector<json> mobileInfo = posts(*international_, "MobileInfo");
        if (row.longLink) {
            // The request may arrive after the screen has already gone back, hence the wait and
            // the fresh read after it.
            ASSERT_TRUE(waitFor([&] { return !posts(*international_, "MobileInfo").empty(); }));
            const json body = posts(*international_, "MobileInfo").front();
            EXPECT_EQ(body["jf"], row.longLink);
            EXPECT_EQ(body["df"], "false");
            EXPECT_EQ(body["mi"], row.pushToken);
        } else {
            EXPECT_TRUE(mobileInfo.empty());
        }
        // The next row starts over.
        for (NotificationCenter::Token token : tokens_) {
            NotificationCenter::defaultCenter().removeObserver(token);
        }
        tokens_.clear();
        events_.clear();
        // The logouts are awaited before the next row takes its own login count.
        settleDevices();
        PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
        QFile::remove(PLAccountModel().getPlistPath());
        ASSERT_TRUE(international_->Start(catalogue()));
        // The restarted simulator is addressed anew, as in SetUp; the old setting need not fit it
        // any more.
        PLAppStorage::sharedInstance().writeCloudHost(QString::fromStdString(international_->TlsBase()),
                                                      PLAppStorage::kAppModelInternational);
    }
}

// Pins the state between the two halves of a sign-in: the account is accepted, then the device
// list fails. What belongs to the first half stays, and what follows the device list must not have
// happened.
TEST_F(AccountSim, FailingDeviceListLeavesTheUserSignedInAndASecondSignInCompletes)
{
    PLAppStorage::sharedInstance().writePushToken(QStringLiteral("reg-34"));
    observeSignInEvents();
    // Only v2/m answers with status 500, so the account request before it succeeds and the failure
    // hits the device list alone.
    ASSERT_TRUE(international_->SetKnobs("--only v2/m --http-status 500"));
    auto *login = open<PLCloudLoginViewController>("CloudLoginViewController");
    signInOnScreen(login, QStringLiteral("alice"), QLatin1String(kAlicePassword));
    // Any toast will do, as the point is that the user is told and not in which words.
    ASSERT_TRUE(waitFor([] { return !apptest::toastTexts().isEmpty(); }));
    EXPECT_TRUE(waitFor([] { return !apptest::hudShown(); }));
    EXPECT_EQ(nav_->topViewController(), login) << "the screen stays";
    EXPECT_TRUE(PLAppStorage::sharedInstance().isLogin());
    // The login notification alone: the one for new devices belongs to the half that failed.
    EXPECT_EQ(events_, QStringList{QLatin1String(EVENT_LOGIN_ACCOUNT)});
    EXPECT_EQ(PLAccountModel().readAccounts(), std::nullopt) << "nothing remembered";
    EXPECT_TRUE(posts(*international_, "MobileInfo").empty());
    EXPECT_TRUE(PLDeviceInfoManager::sharedInstance().deviceInfoList().empty());

    ASSERT_TRUE(international_->SetKnobs(""));
    apptest::clearToasts();
    // The screen still holds the typed name and password, so one more click repeats the whole
    // sign-in.
    login->loginButton->click();
    ASSERT_TRUE(waitFor([&] { return nav_->count() == 1; }));
    EXPECT_NE(listed(QStringLiteral("SN-REC")), nullptr);
    EXPECT_EQ(PLAccountModel().readAccounts(), QStringList{QStringLiteral("alice")});
    // Exactly one after two sign-ins, so the failed attempt did not send a late one of its own.
    EXPECT_TRUE(waitFor([&] { return posts(*international_, "MobileInfo").size() == 1u; }));
}

// Follows the remembered accounts through listing, filtering, selecting, overwriting, clearing and
// deleting. All the while the log is captured, to prove at the end that no password or digest was
// written to it.
TEST_F(AccountSim, RememberedAccountsOfferOneTapSignIn)
{
    // The sink writes into this stream by reference, so it is taken out of the logger before the
    // test ends.
    std::ostringstream captured;
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    TOBRLogger::addOutput(sink);
    PLAccountModel remembered;
    const QString stale = digest(QStringLiteral("stale-pass1"));
    // "al" is chosen because it is contained in "alice": typing it matches both accounts, while
    // typing "alice" matches one.
    remembered.saveAccount(QStringLiteral("al"), digest(QStringLiteral("other-pass1")));
    // Saved last, so alice heads the list. Her digest is wrong on purpose, which later shows
    // whether it is really the stored value that gets sent.
    remembered.saveAccount(QStringLiteral("alice"), stale);
    auto *login = open<PLCloudLoginViewController>("CloudLoginViewController");

    // The list, newest first.
    login->showButton->click();
    EXPECT_TRUE(login->accountListView->isVisible());
    EXPECT_EQ(login->showArray(), (QStringList{QStringLiteral("alice"), QStringLiteral("al")}));
    ASSERT_EQ(login->accountListView->count(), 2);

    // A typed name that is also part of another shows an empty password; the exact, only match shows
    // the remembered one.
    typeInto(login->accountTextField, QStringLiteral("al"));
    EXPECT_EQ(login->showArray(), (QStringList{QStringLiteral("alice"), QStringLiteral("al")}));
    EXPECT_TRUE(login->passwordTextField->text().isEmpty());
    // False means that the field's text is a password still to be hashed; true means that it
    // stands for a stored digest which goes out as it is.
    EXPECT_FALSE(login->isMD5());
    typeInto(login->accountTextField, QStringLiteral("alice"));
    // The field shows a fixed mask and not the digest. Hashing or sending this text would be
    // wrong, which is why the flag checked next has to go with it.
    EXPECT_EQ(login->passwordTextField->text(), QLatin1String(account::kRememberedPasswordMask));
    EXPECT_TRUE(login->isMD5());

    // A selected account sends its digest unchanged (here a stale one, refused).
    login->selectCellWithIndexPath(0);
    EXPECT_FALSE(login->accountListView->isVisible());
    login->loginButton->click();
    ASSERT_TRUE(toastShown(PLLocalizedString("用户名、密码不匹配") + QStringLiteral("(16)")));
    // The request carries the stale digest itself, neither hashed a second time nor replaced by
    // the mask.
    EXPECT_EQ(posts(*international_, "Register").back()["p"], str(stale));
    EXPECT_FALSE(PLAppStorage::sharedInstance().isLogin());

    // A typed password replaces it and is hashed; the remembered entry takes the new digest.
    typeInto(login->passwordTextField, QLatin1String(kAlicePassword));
    login->loginButton->click();
    ASSERT_TRUE(waitFor([&] { return nav_->count() == 1; }));
    // Typing ended the remembered state, so this time the field's text was hashed before sending.
    EXPECT_EQ(posts(*international_, "Register").back()["p"], str(digest(QLatin1String(kAlicePassword))));
    // Saving alice again replaced her entry: two names remain, with no duplicate.
    EXPECT_EQ(remembered.readAccounts(), (QStringList{QStringLiteral("alice"), QStringLiteral("al")}));
    EXPECT_EQ(remembered.readPasswordWithAccount(QStringLiteral("alice")), digest(QLatin1String(kAlicePassword)));
    const QByteArray file = [&] {
        QFile f(remembered.getPlistPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    EXPECT_FALSE(file.contains(digest(QLatin1String(kAlicePassword)).toLatin1())) << "names only in the file";

    // The clear button forgets the digest; signing in then warns.
    login = open<PLCloudLoginViewController>("CloudLoginViewController");
    // The row is looked up by name, so the step does not depend on the order of the list.
    login->selectCellWithIndexPath(login->showArray().indexOf(QStringLiteral("alice")));
    login->clearPasswordAction->trigger();
    // Only the digest is gone. The account itself stays in the list and can be selected again just
    // below.
    EXPECT_EQ(remembered.readPasswordWithAccount(QStringLiteral("alice")), QString(QLatin1String("")));
    login->showButton->click();
    login->selectCellWithIndexPath(0);
    EXPECT_TRUE(login->passwordTextField->text().isEmpty());
    // Sign-ins only: the installation's registration may reach the cloud meanwhile.
    const size_t sent = posts(*international_, "Register").size();
    apptest::clearToasts();
    login->loginButton->click();
    // The message is put together from the field's name and the common ending for an empty field.
    EXPECT_TRUE(toastShown(PLLocalizedString("密码") + PLLocalizedString("不能为空")));
    EXPECT_EQ(posts(*international_, "Register").size(), sent) << "nothing sent";

    // Deleting a row forgets the account.
    login->deleteCellWithIndexPath(login->showArray().indexOf(QStringLiteral("al")));
    EXPECT_EQ(remembered.readAccounts(), QStringList{QStringLiteral("alice")});

    // Taken out before the text is read, so no line is added during the search.
    TOBRLogger::removeOutput(sink);
    const std::string log = captured.str();
    // Proves that the capture worked at all. With an empty log the searches for secrets below
    // would pass without meaning anything.
    EXPECT_NE(log.find("alice"), std::string::npos);
    // The outdated digest, the valid digest and the plain password, which are the three forms a
    // log line could give away.
    for (const QString &secret :
         {stale, digest(QLatin1String(kAlicePassword)), QString(QLatin1String(kAlicePassword))}) {
        EXPECT_EQ(log.find(str(secret)), std::string::npos) << "no password or digest in a log line";
    }
}

// Both simulators run, and the choice in the area menu alone decides which of them receives the
// sign-in.
TEST_F(AccountSim, ServiceAreaChoosesTheCloudOfTheNextRequest)
{
    // Written before the screen is opened, so the button and the placeholder start out for the
    // mainland.
    PLAppStorage::sharedInstance().writeAppModel(PLAppStorage::kAppModelMainland);
    auto *login = open<PLCloudLoginViewController>("CloudLoginViewController");
    EXPECT_FALSE(login->areaButton->isChecked());
    EXPECT_NE(login->menuGestureArea(), nullptr) << "the side-menu drag without a back button";
    const QString mainlandPlaceholder = login->accountTextField->placeholderText();

    // The order of the rows counts: cancelling comes first and must leave the mainland in place,
    // then the second choice really switches.
    struct Row {
        const char *choice;
        int model;
        bool checked;
    } rows[] = {{"取消", PLAppStorage::kAppModelMainland, false},
                {"International", PLAppStorage::kAppModelInternational, true}};
    for (const Row &row : rows) {
        login->onRightBarButtonClick();
        ASSERT_NE(login->areaMenu(), nullptr);
        QAction *chosen = nullptr;
        for (QAction *action : login->areaMenu()->actions()) {
            // An entry's text may be the localized form or the plain text, so both are accepted.
            if (action->text() == PLLocalizedString(row.choice) || action->text() == QLatin1String(row.choice)) {
                chosen = action;
            }
        }
        ASSERT_NE(chosen, nullptr) << row.choice;
        chosen->trigger();
        // Triggering an action from code does not close the popup as a mouse click would, so it is
        // closed by hand before the next round.
        login->areaMenu()->close();
        EXPECT_EQ(PLAppStorage::sharedInstance().readAppModel(), row.model) << row.choice;
        EXPECT_EQ(login->areaButton->isChecked(), row.checked) << row.choice;
    }
    // The screen adapts while it is open: the hint in the account field changes with the area.
    EXPECT_NE(login->accountTextField->placeholderText(), mainlandPlaceholder);
    signInOnScreen(login, QStringLiteral("alice"), QLatin1String(kAlicePassword));
    ASSERT_TRUE(waitFor([&] { return nav_->count() == 1; }));
    EXPECT_EQ(posts(*international_, "Register").size(), 1u);
    // The mainland simulator was ready to answer, so an empty list shows that the request was not
    // sent to both.
    EXPECT_TRUE(posts(*mainland_, "Register").empty());
}

// Checks the guide in three respects: it covers the screen without hiding the account field, it
// passes the first click on, and it does not come back on the next visit.
TEST_F(AccountSim, FirstVisitGuidePointsAtTheServiceAreaAndLetsTheFirstClickThrough)
{
    // Undoes the default from SetUp. The flag has to be false before the screen is created.
    PLAppStorage::sharedInstance().writeLoginServiceGuideFlag(false);
    auto *login = open<PLCloudLoginViewController>("CloudLoginViewController");
    QWidget *guide = login->guideView();
    ASSERT_NE(guide, nullptr);
    // Both must be visible before the picture is taken, or it would show a half-built screen.
    ASSERT_TRUE(waitFor([&] { return guide->isVisible() && login->areaButton->isVisible(); }));
    EXPECT_EQ(guide->geometry(), login->rect());
    // Its white text beside the control leaves the account field (and its placeholder) clear.
    const QImage drawn = login->grab().toImage();
    // The field's rectangle is converted to the screen's coordinates, which are those of the
    // grabbed picture.
    const QRect field(login->accountTextField->mapTo(login, QPoint(0, 0)), login->accountTextField->size());
    int white = 0;
    // QRect::bottom() is the last row inside the rectangle, so the loop includes it: a field 40
    // high that starts at 100 is scanned from 100 to 139.
    for (int y = field.top(); y <= field.bottom(); ++y) {
        for (int x = field.left(); x <= field.right(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // A pixel counts as white when all three channels are above 230, which also catches
            // slightly softened text edges. The condition adds 1 or 0.
            white += c.red() > 230 && c.green() > 230 && c.blue() > 230;
        }
    }
    EXPECT_EQ(white, 0) << "the guide's text is drawn over the account field";

    // The first click on the service-area button both closes the guide and opens the area menu.
    QTest::mouseClick(login->areaButton, Qt::LeftButton);
    EXPECT_TRUE(guide->isHidden());
    // The menu exists only if the button received the click too, and not just the guide lying over
    // it.
    ASSERT_NE(login->areaMenu(), nullptr) << "the guide swallowed the click";
    login->areaMenu()->close();

    // Once only.
    nav_->popViewControllerAnimated(false);
    auto *again = open<PLCloudLoginViewController>("CloudLoginViewController");
    // The first visit stored the flag, so a newly created screen does not build a guide at all.
    EXPECT_EQ(again->guideView(), nullptr);
}

// The wait for a new code is kept outside the screens as the time of the last request. A code sent
// on the reset screen therefore also blocks the sign-up screen, while the profile screens ignore
// it.
TEST_F(AccountSim, CountdownCarriesAcrossTheCodeScreens)
{
    auto *reset = open<PLCloudForgotPasswordViewController>("PLCloudForgotPasswordViewController");
    typeInto(reset->accountTextField, kAliceEmail);
    reset->codeButton->click();
    ASSERT_TRUE(toastShown(PLLocalizedString("验证码已发送")));
    nav_->popViewControllerAnimated(false);

    // 20 of the 60 seconds are over, so the newly opened screen starts at 40s.
    SystemEnvironment::setFixedNow(now_.addSecs(20));
    auto *signUp = open<PLCloudSignUpViewController>("PLCloudSignUpViewController");
    EXPECT_EQ(signUp->countdown()->label()->text(), QStringLiteral("40s"));
    EXPECT_FALSE(signUp->codeButton->isEnabled());
    SystemEnvironment::setFixedNow(now_.addSecs(59));
    // Asks for the state at once from the moved clock, without waiting for the next tick: 60 - 59
    // leaves 1s.
    signUp->countdown()->checkCanSendCheckCode();
    EXPECT_EQ(signUp->countdown()->label()->text(), QStringLiteral("1s"));
    // The boundary: at exactly 60 seconds nothing is left, so the button is free again and its
    // normal text is back.
    SystemEnvironment::setFixedNow(now_.addSecs(60));
    signUp->countdown()->checkCanSendCheckCode();
    EXPECT_EQ(signUp->countdown()->label()->text(), PLLocalizedString("获取验证码"));
    EXPECT_TRUE(signUp->codeButton->isEnabled());
    nav_->popViewControllerAnimated(false);

    // The profile code screens start with no wait, whatever was sent just before.
    SystemEnvironment::setFixedNow(now_.addSecs(1));
    // The profile screens work on a signed-in user, so one is stored directly, without a request
    // to the cloud.
    PLAppStorage::sharedInstance().writeUserInfo(
        PLUserInfoBean{"10001", "alice", kAliceMobile, kAliceEmail, digest(QLatin1String(kAlicePassword))});
    auto *first = open<PLModifyPhonenumberOrEmailViewController>("PLModifyPhonenumberOrEmailViewController");
    EXPECT_EQ(first->countdown()->label()->text(), PLLocalizedString("获取验证码"));
    auto *second = open<PLAddNewPhonenumberOrEmailViewController>("PLAddNewPhonenumberOrEmailViewController");
    EXPECT_EQ(second->countdown()->label()->text(), PLLocalizedString("获取验证码"));
}

TEST_F(AccountSim, ResetChecksTheCodeThenThePassword)
{
    // A Reset without a checked code is refused by the service.
    struct Reply {
        bool done = false;
        TOBRHttpResponse response;
    };
    // Shared with both callbacks, so an answer that comes after a failed wait still finds a living
    // object to write to.
    auto unchecked = std::make_shared<Reply>();
    // The account is named by its e-mail address. Success and failure store their answer in the
    // same way, since the test judges by the error code and not by which callback ran.
    PLHttpApi::resetPasswordWithMobile(
        QString(QLatin1String("")), kAliceEmail, digest(QStringLiteral("hacked-1")),
        [unchecked](const TOBRHttpResponse &r) {
            *unchecked = {true, r};
        },
        [unchecked](const TOBRHttpResponse &r) {
            *unchecked = {true, r};
        });
    ASSERT_TRUE(waitFor([&] { return unchecked->done; }));
    EXPECT_EQ(unchecked->response.apiErrorCode, 18);

    auto *reset = open<PLCloudForgotPasswordViewController>("PLCloudForgotPasswordViewController");
    typeInto(reset->accountTextField, kAliceEmail);
    reset->codeButton->click();
    ASSERT_TRUE(toastShown(PLLocalizedString("验证码已发送")));
    const QString code = QString::fromStdString(international_->CodeSentTo(str(kAliceEmail)));
    typeInto(reset->codeTextField, code);
    // Five characters break the password rule. The code beside it is valid, so the test shows
    // which of the two is checked first.
    typeInto(reset->passwordTextField, QStringLiteral("ab1cd"));
    apptest::clearToasts();
    reset->okButton->click();
    ASSERT_TRUE(toastShown(PLLocalizedString("密码校验")));
    // The password was refused in the app after the code had passed: the only Reset request is the
    // direct call from the beginning.
    EXPECT_TRUE(posts(*international_, "Reset").size() == 1u) << "only the refused one";
    // The clock has not moved, so normally the button would still be locked. The wait is lifted
    // because the code just used cannot serve again.
    EXPECT_TRUE(reset->codeButton->isEnabled()) << "a new code may be asked for";
    EXPECT_EQ(PLAppStorage::sharedInstance().readUserInfo(), std::nullopt);

    // The code was used up by its check: a new one.
    SystemEnvironment::setFixedNow(now_.addSecs(61));
    apptest::clearToasts();
    reset->codeButton->click();
    ASSERT_TRUE(toastShown(PLLocalizedString("验证码已发送")));
    // Three in all: the first code sent, its check, and the second code sent.
    EXPECT_EQ(posts(*international_, "Vertify").size(), 3u);
    typeInto(reset->codeTextField, QString::fromStdString(international_->CodeSentTo(str(kAliceEmail))));
    typeInto(reset->passwordTextField, QStringLiteral("brand-new1"));
    reset->okButton->click();
    ASSERT_TRUE(waitFor([&] { return nav_->count() == 1; }));
    const auto user = PLAppStorage::sharedInstance().readUserInfo();
    ASSERT_TRUE(user.has_value());
    // Only the e-mail address was typed, so the user name comes from the service. A finished reset
    // leaves the user signed in with the new password.
    EXPECT_EQ(user->username, QStringLiteral("alice"));
    EXPECT_EQ(user->password, digest(QStringLiteral("brand-new1")));
    EXPECT_EQ(SecretStore::standard().readSecret(QLatin1String(PLSettings::kUserPasswordDigest.storageKey)),
              digest(QStringLiteral("brand-new1")));
}

// Builds up everything a signed-in user can leave behind, namely a local device, cloud devices,
// favourites, a push registration and a remembered account, then signs out on the account page and
// checks what goes and what stays.
TEST_F(AccountSim, SignOutLeavesOnlyLocalDevicesAndTheLastUserName)
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    storage.writePushToken(QStringLiteral("reg-34"));
    auto local = std::make_shared<PLDeviceInfoBean>();
    auto localRecord = std::make_shared<PLLocalDeviceInfoBean>();
    localRecord->setDeviceName(QStringLiteral("Shop"));
    localRecord->setIp(QStringLiteral("127.0.0.1"));
    localRecord->setPort(1); // nothing listens: its login fails at once
    local->setLocalDeviceInfo(localRecord);
    PLDeviceInfoManager &manager = PLDeviceInfoManager::sharedInstance();
    // The list starts with the local device alone, so it can be compared as a whole after the
    // sign-out.
    manager.setDeviceInfoList({local});
    PLFavoritesBean temp;
    PLFavoritesBean automatic;
    ASSERT_TRUE(PLFavoritesDao::sharedInstance().insertTempFavorites(temp));
    ASSERT_TRUE(PLFavoritesDao::sharedInstance().insertAutoFavorites(automatic));

    bool signedIn = false;
    // Goes straight to the model, without a screen, and so takes the digest and not the typed
    // password.
    PLLoginModel().loginWithAccount(QStringLiteral("alice"), digest(QLatin1String(kAlicePassword)), {},
                                    [&](const TOBRHttpResponse &) { signedIn = true; });
    ASSERT_TRUE(waitFor([&] { return signedIn; }));
    // The direct sign-in bypasses the screen, so the account is remembered by hand here.
    PLAccountModel().saveAccount(QStringLiteral("alice"), digest(QLatin1String(kAlicePassword)));
    const auto merged = listed(QStringLiteral("SN-REC"));
    ASSERT_NE(merged, nullptr);
    // Both devices have to be online first, or their logouts could not be counted afterwards.
    ASSERT_TRUE(
        waitFor([&] { return merged->isDeviceOnLine() && listed(QStringLiteral("SN-DUP"))->isDeviceOnLine(); }));
    const size_t logoutsBefore = countLines(peers_->recorder, "logout ");

    root_ = std::make_unique<PLRootViewController>();
    auto *page = new PLCloudAccountViewController;
    // The identifier given here is what the wait after the sign-out compares against to see the
    // section change.
    root_->setContentViewController(new PLBaseNavigationController(page),
                                    QStringLiteral("CloudAccountNavigationController"));
    root_->resize(390, 844);
    root_->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->usernameLabel->text(), QStringLiteral("alice"));
    EXPECT_EQ(page->mobileTitleLabel->text(), PLLocalizedString("电子邮箱"));
    EXPECT_EQ(page->mobileLabel->text(), kAliceEmail);
    page->changeAccountButton->click();
    ASSERT_TRUE(
        waitFor([&] { return root_->contentIdentifier() != QStringLiteral("CloudAccountNavigationController"); }));

    ASSERT_TRUE(waitFor([&] { return !posts(*international_, "MobileInfo").empty(); }));
    const json body = posts(*international_, "MobileInfo").back();
    // The sign-out reports the push registration as off; a sign-in with a push id sends "true" in
    // this field.
    EXPECT_EQ(body["jf"], "false");
    EXPECT_EQ(body["u"], "alice");
    // The request still carries the digest although the sign-out wipes it from the store, so it
    // has to be picked up before the wipe.
    EXPECT_EQ(body["p"], str(digest(QLatin1String(kAlicePassword))));
    EXPECT_FALSE(storage.isLogin());
    EXPECT_EQ(SecretStore::standard().readSecret(QLatin1String(PLSettings::kUserPasswordDigest.storageKey)),
              std::nullopt);
    // The user record is reduced, not removed: the name stays and fills the account field of the
    // sign-in screen, as checked at the end.
    EXPECT_EQ(storage.readUserInfo()->username, QStringLiteral("alice"));
    EXPECT_EQ(manager.deviceInfoList(), PLDeviceInfoManager::DeviceList{local}) << "local devices stay";
    // One logout each for SN-REC and SN-DUP; the local device is left alone.
    EXPECT_TRUE(waitFor([&] { return countLines(peers_->recorder, "logout ") >= logoutsBefore + 2; }));
    EXPECT_EQ(PLFavoritesDao::sharedInstance().queryTempFavorites(), std::nullopt);
    EXPECT_EQ(PLFavoritesDao::sharedInstance().queryAutoFavorites(), std::nullopt);
    EXPECT_EQ(PLAccountModel().readAccounts(), QStringList{QStringLiteral("alice")});

    PLBaseNavigationController *section = root_->contentNavigationController();
    ASSERT_NE(section, nullptr);
    auto *login = qobject_cast<PLCloudLoginViewController *>(section->topViewController());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->accountTextField->text(), QStringLiteral("alice"));
    // The local device was put in by this test and is taken out again, since the common clean-up
    // deals with cloud devices.
    manager.setDeviceInfoList({});
}

// The form's checks run in the app against the stored digest, so a refused entry costs no request.
// The accepted change has to reach both the stored user and the remembered account, or the next
// automatic sign-in would use the old password.
TEST_F(AccountSim, PasswordChangeIsCheckedAndSignsInAgainAfterARestart)
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    storage.writeUserInfo(
        PLUserInfoBean{"10001", "alice", kAliceMobile, kAliceEmail, digest(QLatin1String(kAlicePassword))});
    // Remembered under the e-mail address and not the user name, so the update has to find the
    // entry under that name too.
    PLAccountModel().saveAccount(kAliceEmail, digest(QLatin1String(kAlicePassword)));
    auto *change = open<PLModifyCloudPasswordViewController>("PLModifyCloudPasswordViewController");
    // Each row gets past the checks that earlier rows stopped at and fails the next one: old
    // password empty, old password wrong, new password too weak, confirmation empty, confirmation
    // different, new password same as the old.
    struct Row {
        const char *oldPassword;
        const char *newPassword;
        const char *confirm;
        QString toast;
    } rows[] = {
        {"", "brand-new1", "brand-new1", PLLocalizedString("旧密码") + PLLocalizedString("不能为空")},
        {"wrong-pass1", "brand-new1", "brand-new1", PLLocalizedString("用户密码错误")},
        {kAlicePassword, "short", "short", PLLocalizedString("密码校验")},
        {kAlicePassword, "brand-new1", "", PLLocalizedString("确认密码") + PLLocalizedString("不能为空")},
        {kAlicePassword, "brand-new1", "brand-new2", PLLocalizedString("新密码和确认密码不一致")},
        {kAlicePassword, kAlicePassword, kAlicePassword, PLLocalizedString("新密码和旧密码一致")},
    };
    for (const Row &row : rows) {
        apptest::clearToasts();
        change->oldPasswordTextField->setText(QLatin1String(row.oldPassword));
        change->passwordTextField->setText(QLatin1String(row.newPassword));
        change->confirmPasswordTextField->setText(QLatin1String(row.confirm));
        change->okButton->click();
        EXPECT_TRUE(toastShown(row.toast)) << row.oldPassword << " " << row.newPassword << " " << row.confirm;
    }
    // The request list was emptied by the start in SetUp, so it covers all six refused attempts.
    EXPECT_TRUE(international_->Requests().empty()) << "nothing sent";

    change->oldPasswordTextField->setText(QLatin1String(kAlicePassword));
    change->passwordTextField->setText(QStringLiteral("brand-new1"));
    change->confirmPasswordTextField->setText(QStringLiteral("brand-new1"));
    change->okButton->click();
    ASSERT_TRUE(waitFor([&] { return nav_->count() == 1; }));
    EXPECT_EQ(storage.readUserInfo()->password, digest(QStringLiteral("brand-new1")));
    EXPECT_EQ(PLAccountModel().readPasswordWithAccount(kAliceEmail), digest(QStringLiteral("brand-new1")));

    // A restart's automatic sign-in with the stored user.
    observeSignInEvents();
    const auto user = storage.readUserInfo();
    // No callback is passed; the end of this sign-in is seen through the two notifications alone.
    PLAccountCloudLayer().loginWithAccount(user->username, user->password);
    ASSERT_TRUE(waitFor([&] { return events_.size() == 2; }));
    // The stored digest goes out as it is. Hashing it again would give a value the service does
    // not know.
    EXPECT_EQ(posts(*international_, "Register").back()["p"], str(digest(QStringLiteral("brand-new1"))));
}

// Checks the name rule at two places: while typing, by the length limit, and on the button, by the
// pattern. The accepted name must then appear on the page below and in the stored user.
TEST_F(AccountSim, UserNameChangeFollowsThePattern)
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    storage.writeUserInfo(
        PLUserInfoBean{"10001", "alice", kAliceMobile, kAliceEmail, digest(QLatin1String(kAlicePassword))});
    auto *page = new PLCloudAccountViewController;
    push(page);
    page->modifyUserNameButton->click();
    auto *rename = qobject_cast<PLModifyUserNameViewController *>(nav_->topViewController());
    ASSERT_NE(rename, nullptr);
    typeInto(rename->userNameTextField, QStringLiteral("abcdefghij0123456789X"));
    // Ten letters, ten digits and the X make 21 keys, and the last one is refused.
    EXPECT_EQ(rename->userNameTextField->text().size(), 20) << "a 21st character cannot be typed";
    // A name of spaces gets the same message as an empty one; a name with content that breaks the
    // pattern gets the other message.
    struct Row {
        const char *name;
        QString toast;
    } rows[] = {{"", PLLocalizedString("用户名不能为空")},
                {"  ", PLLocalizedString("用户名不能为空")},
                {"12345", PLLocalizedString("用户名修改错误")},
                {"al-ice", PLLocalizedString("用户名修改错误")}};
    for (const Row &row : rows) {
        apptest::clearToasts();
        // Set directly and not typed, so the value reaches the button's check as it stands.
        rename->userNameTextField->setText(QLatin1String(row.name));
        rename->okButton->click();
        EXPECT_TRUE(toastShown(row.toast)) << row.name;
    }
    EXPECT_TRUE(international_->Requests().empty());
    rename->userNameTextField->setText(QStringLiteral("alice_2"));
    rename->okButton->click();
    // The account page was pushed by the test and lies above the stack's first screen, so the
    // return is recognised by the page and not by a count of 1.
    ASSERT_TRUE(waitFor([&] { return nav_->topViewController() == page; }));
    EXPECT_EQ(page->usernameLabel->text(), QStringLiteral("alice_2"));
    EXPECT_EQ(storage.readUserInfo()->username, QStringLiteral("alice_2"));
}

// Runs the same two-step change once per area: prove the current address by a code, then enter the
// new one with its own code. The mainland row edits the mobile number, the international row the
// e-mail address, and the other field must come through unchanged.
TEST_F(AccountSim, MobileOrEmailChangeTouchesOnlyItsOwnField)
{
    struct Row {
        const char *what;
        int model;
        QString current;
        QString fresh;
    } rows[] = {{"mainland: mobile", PLAppStorage::kAppModelMainland, kAliceMobile, QStringLiteral("13900000009")},
                {"international: e-mail", PLAppStorage::kAppModelInternational, kAliceEmail,
                 QStringLiteral("alice.new@example.org")}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Both simulators start over for each row, so the request counts and the account data of
        // the first row do not reach the second.
        ASSERT_TRUE(international_->Start(catalogue()));
        ASSERT_TRUE(mainland_->Start(catalogue()));
        PLAppStorage &storage = PLAppStorage::sharedInstance();
        storage.writeCloudHost(QString::fromStdString(mainland_->TlsBase()), PLAppStorage::kAppModelMainland);
        storage.writeCloudHost(QString::fromStdString(international_->TlsBase()), PLAppStorage::kAppModelInternational);
        // The simulator of the row's area; codes and requests are read from this one.
        cloudsimtest::CloudSimRunner &sim = row.model == PLAppStorage::kAppModelMainland ? *mainland_ : *international_;
        storage.writeAppModel(row.model);
        // Kept for comparison at the end, where the untouched field is checked against it.
        const PLUserInfoBean before{"10001", "alice", kAliceMobile, kAliceEmail, digest(QLatin1String(kAlicePassword))};
        storage.writeUserInfo(before);
        auto *page = new PLCloudAccountViewController;
        push(page);
        EXPECT_EQ(page->mobileLabel->text(), row.current);
        page->modifyPhonenumberOrEmailButton->click();
        auto *first = qobject_cast<PLModifyPhonenumberOrEmailViewController *>(nav_->topViewController());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->accountLabel->text(), row.current);
        first->codeButton->click();
        ASSERT_TRUE(toastShown(PLLocalizedString("验证码已发送")));
        // This code went to the current address. The one for the next screen goes to the new
        // address and is read separately.
        typeInto(first->codeTextField, QString::fromStdString(sim.CodeSentTo(str(row.current))));
        first->nextButton->click();
        // The next screen appears only after the service has accepted the code, so the top of the
        // stack is polled.
        ASSERT_TRUE(waitFor(
            [&] { return qobject_cast<PLAddNewPhonenumberOrEmailViewController *>(nav_->topViewController()); }));
        auto *second = qobject_cast<PLAddNewPhonenumberOrEmailViewController *>(nav_->topViewController());
        typeInto(second->accountTextField, row.fresh);
        apptest::clearToasts();
        SystemEnvironment::setFixedNow(now_.addSecs(1));
        second->codeButton->click();
        ASSERT_TRUE(toastShown(PLLocalizedString("验证码已发送")));
        typeInto(second->codeTextField, QString::fromStdString(sim.CodeSentTo(str(row.fresh))));
        apptest::clearToasts();
        // Counts all requests, not just one kind, so the refused click without the agreement may
        // not cause any traffic.
        const size_t sent = sim.Requests().size();
        second->okButton->click();
        EXPECT_TRUE(toastShown(PLLocalizedString("您未同意服务协议")));
        EXPECT_EQ(sim.Requests().size(), sent);
        second->agreeButton->click();
        second->okButton->click();
        ASSERT_TRUE(waitFor([&] { return nav_->topViewController() == page; }));
        EXPECT_EQ(page->mobileLabel->text(), row.fresh);
        const PLUserInfoBean after = *storage.readUserInfo();
        const bool mobile = row.model == PLAppStorage::kAppModelMainland;
        // In the mainland row the mobile becomes 13900000009 and the e-mail stays; in the
        // international row it is the other way round.
        EXPECT_EQ(after.mobile, mobile ? row.fresh : before.mobile);
        EXPECT_EQ(after.email, mobile ? before.email : row.fresh);
        const json update = posts(sim, "Register").back();
        EXPECT_EQ(update["nu"], "");
        // The field that is not being changed goes out empty: "e" in the mainland row, "m" in the
        // international one.
        EXPECT_EQ(update[mobile ? "e" : "m"], "");
        // Removes the account page of this row, so the next row starts from the bottom screen
        // again.
        nav_->popToRootViewControllerAnimated(false);
        // Back to the base moment, as the clock was moved on by a second for the second code.
        SystemEnvironment::setFixedNow(now_);
    }
}

} // namespace
