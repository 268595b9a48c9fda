// The sharing screens offscreen against cloud-sim over TLS: sharing to accounts with its partial
// failures, share QR codes with their pictures, rows and the overwrite question, code ids that
// must not name a file, and an accepted share code bringing the device into the other account's
// device list, logged in at a recorder-sim.

#include "account/screens/AccountScreens.h"
#include "account/screens/PLDatePickerView.h"
#include "account/screens/PLDeviceQRCodeRecordViewController.h"
#include "account/model/PLQRCodeModel.h"
#include "account/model/PLQRCodeDao.h"
#include "account/model/PLQRCodeImage.h"
#include "account/model/PLQRCodeReader.h"
#include "account/screens/PLScanQRCodeViewController.h"
#include "account/tests/VideoFrames.h"
#include "account/screens/PLCloudLoginViewController.h"
#include "account/screens/PLShareDeviceViewController.h"

#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/screens/PLDeviceMangerTableViewCell.h"
#include "devices/screens/PLDevicesManagerViewController.h"
#include "devices/model/PLSDK.h"
#include "devices/screens/PLVideoListTableViewCell.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"
#include "shell/ShellScreens.h"

#include "foundation/AppWindow.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/UserDefaults.h"
#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/WToast.h"

#include "account/tests/CloudSimSupport.h"
#include "account/tests/RecorderPeer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QFileInfo>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

using accounttest::kWaitMs;
using accounttest::str;
using accounttest::toastShown;
using accounttest::waitFor;

// The sim's catalogue gets this in clear, while the stored user info holds only its MD5 sum, so
// both have to come from this one constant for the signed requests of alice to match.
constexpr const char *kAlicePassword = "wonder1and";
constexpr const char *kSerial = "SN'REC"; // serials come from the cloud and may hold quotes
// Letters and digits together: the share screen refuses a password of letters only. On the wire it
// appears as its MD5 sum, in the "cp" field of both CreateQRCode and ShareSetAPP.
constexpr const char *kSharePassword = "abc123";
// Used twice, to start the recorder peer and in the device entry of the catalogue. The login at
// the end of the sharing test succeeds only while the two agree.
constexpr const char *kRecorderPassword = "rec-pw-38";

// Sorted by name, so that a test can compare the whole list with an expected one. It lists the
// code folder only and does not look into folders below or above it.
QStringList pngFiles()
{
    return QDir(qrcodeimage::folderPath()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
}

using accounttest::countLines;

// One cloud sim object and one set of device peers serve the whole suite, while the navigation
// stack, the stored account, the code rows and the pictures are set up anew for each test. The sim
// process itself is restarted in SetUp, so every test counts requests from zero.
class SharingSim : public ::testing::Test {
protected:
    // The peers start before any catalogue is built, because catalogue() asks them for the device
    // entry and startSim() reads the STUN port from them. The sim is only created here; startSim()
    // launches it.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(PLSDK::init() == 0);
        // The recorder behind the shared device, and the STUN server its cloud login asks.
        peers_ = new accounttest::DevicePeers;
        ASSERT_TRUE(peers_->start(kRecorderPassword));
        // The process id in the folder name keeps two test processes running at once out of each
        // other's sim data.
        sim_ = new cloudsimtest::CloudSimRunner(VOLDEX_CLOUD_SIM,
                                                str(apptest::tempRoot()) + "/cloud-sim-" + std::to_string(getpid()));
        registerShellScreens(PLScreenMap::shared());
        registerAccountScreens(PLScreenMap::shared());
    }
    // The cloud devices go first, while the recorder they may be logged in at is still running;
    // then the sim, then the peers.
    static void TearDownTestSuite()
    {
        PLDeviceInfoManager::sharedInstance().deleteAllCloudDevice();
        delete sim_;
        sim_ = nullptr;
        delete peers_;
        peers_ = nullptr;
    }

    // Two accounts and one device. The accounts become a JSON array because their entries are
    // objects and not pairs that start with a string; the device list has a single entry, so it is
    // spelled out with json::array rather than left to the brace rules.
    static json catalogue()
    {
        json shared = peers_->device("vd-rec", kSerial, "Front door", kRecorderPassword);
        // The device users are joined by semicolons. The share screen splits them into its
        // permission list, so "admin;guest" gives the two rows "admin" and "guest", with "admin"
        // chosen at first.
        shared["du"] = "admin;guest";
        return {{"accounts",
                 {{{"u", "alice"},
                   {"uid", "10001"},
                   {"password", kAlicePassword},
                   {"m", "13800000001"},
                   {"e", "alice@example.org"}},
                  {{"u", "viewer"},
                   {"uid", "10002"},
                   {"password", "viewer12"},
                   {"m", "13800000002"},
                   {"e", "viewer@example.org"}}}},
                {"devices", json::array({shared})}};
    }

    // Stops a running sim first, so it can be called again in the middle of a test with other
    // arguments; the request log then starts empty again. The address and the certificate path are
    // read from the sim after Start(), and must be written to the storage again after each
    // restart. A failed assertion leaves this helper only, not the calling test.
    void startSim(const std::vector<std::string> &args = {})
    {
        sim_->Stop();
        ASSERT_TRUE(sim_->Start(catalogue(), args));
        PLAppStorage &storage = PLAppStorage::sharedInstance();
        storage.writeAppModel(PLAppStorage::kAppModelInternational);
        storage.writeCloudHost(QString::fromStdString(sim_->TlsBase()), PLAppStorage::kAppModelInternational);
        storage.writeCloudCaFile(QString::fromStdString(sim_->CertPath()));
        storage.writeCloudStunServer(QStringLiteral("127.0.0.1:%1").arg(peers_->stun.Server().port));
    }

    // The steps build on each other: the sim has to run before a screen can send anything, the old
    // rows and pictures must be gone before a test counts them, and the clock has to be fixed
    // before a screen works out its default validity end.
    void SetUp() override
    {
        // Fixes the reachability answer, so the result does not depend on the network state of the
        // machine running the tests.
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        startSim();
        PLAppStorage::sharedInstance().writeUserInfo(
            PLUserInfoBean{QStringLiteral("10001"), QStringLiteral("alice"), QStringLiteral("13800000001"),
                           QStringLiteral("alice@example.org"), Coding::md5String32(kAlicePassword)});
        // Rows and pictures outlive a test, as they are in the database and on disk. They are
        // cleared separately, since a test may leave a picture without a row or a row without a
        // picture, and either would upset the counts.
        for (const PLQRCodeBean &row : PLQRCodeDao::sharedInstance().queryAllQRCode()) {
            PLQRCodeDao::sharedInstance().deleteQRCode(row);
        }
        for (const QString &file : pngFiles()) {
            QFile::remove(qrcodeimage::folderPath() + QLatin1Char('/') + file);
        }
        // With a fixed clock the expiry texts, the creation dates and the seconds sent to the
        // cloud can be compared exactly.
        SystemEnvironment::setFixedNow(now_);
        nav_ = accounttest::showScreenStack();
    }
    // The screens close while the clock, the account and the network override are still in place,
    // so nothing on them sees a half reset state. The devices are settled last, when no screen can
    // start another login.
    void TearDown() override
    {
        accounttest::closeScreenStack(nav_);
        SystemEnvironment::reset();
        PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        settleDevices();
    }

    // Waits until the recorder has seen a logout for every login, so that a connection left by one
    // test cannot add log lines to the next one.
    static void settleDevices()
    {
        EXPECT_TRUE(accounttest::settleCloudDevices(peers_->recorder, kWaitMs))
            << "every login of the recorder logged out";
    }

    // A new navigation stack whose first screen is the device list.
    PLDevicesManagerViewController *openDeviceListAsRoot()
    {
        // The window pointer is cleared before the old stack is destroyed, so AppWindow does not
        // refer to a deleted widget while the new stack is being built.
        AppWindow::setDelegateWindow(nullptr);
        nav_.reset();
        auto *list = new PLDevicesManagerViewController;
        nav_ = std::make_unique<PLBaseNavigationController>(list);
        nav_->resize(390, 844);
        nav_->show();
        AppWindow::setDelegateWindow(nav_.get());
        QCoreApplication::processEvents();
        return list;
    }

    // The GET requests of that path ("/v2/m", ...).
    static size_t gets(const std::string &path)
    {
        // The defaults given to value() make a log entry without a method or a path count as zero
        // instead of throwing. The comparisons bind tighter than the conditional, so each entry
        // adds either 1 or 0.
        size_t n = 0;
        for (const json &request : sim_->Requests()) {
            n += request.value("method", "") == "GET" && request.value("path", "") == path ? 1 : 0;
        }
        return n;
    }

    // The owner's view of the catalogue's device, built locally instead of being fetched. The name
    // "vd-rec" and the serial must be those of the catalogue, since the sim looks up the share
    // requests by them.
    static std::shared_ptr<PLDeviceInfoBean> device()
    {
        auto cloud = std::make_shared<PLCloudDeviceInfoBean>(PLCloudDeviceInfoBean::fromJson(QJsonObject{
            {"sn", kSerial}, {"n", "vd-rec"}, {"n2", "Front door"}, {"du", "admin;guest"}, {"sf", "false"}}));
        auto bean = std::make_shared<PLDeviceInfoBean>();
        bean->setCloudDeviceInfo(cloud);
        return bean;
    }

    // The device is handed over before the push, so that the screen has it when it first appears.
    // The null check is an EXPECT because the ASSERT macros cannot be used in a function that
    // returns a value.
    PLShareDeviceViewController *openShareScreen()
    {
        auto *screen =
            PLMultStoryboard::instantiate<PLShareDeviceViewController>(QStringLiteral("PLShareDeviceViewController"));
        EXPECT_NE(screen, nullptr);
        screen->setDeviceInfo(device());
        nav_->pushViewController(screen, false);
        QCoreApplication::processEvents();
        return screen;
    }

    static std::vector<json> posts(const std::string &operation) { return accounttest::posts(*sim_, operation); }

    // How many sign-in screens there are: a code read twice while signed out opens one.
    static int signInScreens()
    {
        int logins = 0;
        for (QWidget *w : QApplication::allWidgets()) {
            logins += qobject_cast<PLCloudLoginViewController *>(w) ? 1 : 0;
        }
        return logins;
    }

    // The account the device is shared with, signed in.
    static void signInAsViewer()
    {
        // The name, the uid and the password must match the second account of the catalogue. Phone
        // and mail stay empty, as the accept flow is tested without them.
        PLAppStorage::sharedInstance().writeUserInfo(PLUserInfoBean{
            QStringLiteral("10002"), QStringLiteral("viewer"), QString(), QString(), Coding::md5String32("viewer12")});
    }

    // The share password screen once it is on top; null when it never came.
    PLDeviceSharePasswordViewController *sharePasswordScreen()
    {
        // Polls the top of the stack and casts it afresh each time, since the screen is pushed
        // only after the picture or frame has been decoded. The pointer stays null after a
        // timeout, and callers assert on it.
        PLDeviceSharePasswordViewController *password = nullptr;
        EXPECT_TRUE(waitFor([&] {
            password = qobject_cast<PLDeviceSharePasswordViewController *>(nav_->topViewController());
            return password != nullptr;
        }));
        return password;
    }

    // Goes through the picker and its confirm button, not the text field, so the date the screen
    // later sends is the one it took over from the picker itself.
    static void chooseDate(PLShareDeviceViewController *screen, const QDateTime &date)
    {
        screen->onChangeExpirationTimeButtonClick();
        screen->picker->selectDate(date);
        screen->picker->trueButton->click();
    }

    static void enterAccounts(PLShareDeviceViewController *screen, const QString &accounts)
    {
        // The busy indicator is modal: typing waits until it has gone.
        EXPECT_TRUE(waitFor([] { return !apptest::hudShown(); }));
        screen->addSharedUsersButton->click();
        // The field keeps the earlier list, so it is emptied before typing. Typing by key events,
        // unlike setting the text, passes through the filter for allowed characters.
        screen->shareTextView->clear();
        screen->shareTextView->setFocus();
        QTest::keyClicks(screen->shareTextView, accounts);
        screen->shareTrueButton->click();
    }

    // Waits for the busy indicator of an earlier request to go, so that this can be called several
    // times in a row. It returns right after the click; the caller has to wait for the answer.
    static void generate(PLShareDeviceViewController *screen, const QString &password)
    {
        EXPECT_TRUE(waitFor([] { return !apptest::hudShown(); }));
        screen->confirmPasswordTextField->setText(password);
        screen->generateButton->click();
    }

    static cloudsimtest::CloudSimRunner *sim_;
    static accounttest::DevicePeers *peers_;
    // 1800000000 is 60 times 30000000. The expiry fields show minutes only, so with no seconds to
    // lose, 30 days read back from the field are exactly 2592000 seconds.
    QDateTime now_ = QDateTime::fromSecsSinceEpoch(1800000000); // a whole minute
    std::unique_ptr<PLBaseNavigationController> nav_;
};

cloudsimtest::CloudSimRunner *SharingSim::sim_ = nullptr;
accounttest::DevicePeers *SharingSim::peers_ = nullptr;

// The two panes share one expiry and one permission: a choice made once must show in both text
// fields.
TEST_F(SharingSim, ScreenOpensWithThirtyDaysAndTheFirstPermissionInBothPanes)
{
    PLShareDeviceViewController *screen = openShareScreen();
    // The fields show local time, so the expected text is computed in the same zone and the test
    // holds wherever it runs.
    const QDateTime end = now_.addSecs(30 * 86400).toLocalTime();
    const QString expected = end.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(screen->deviceNameLabel->text(), QStringLiteral("Front door"));
    EXPECT_EQ(screen->expirationTimeTextField->text(), expected);
    EXPECT_EQ(screen->QRExpirationTimeTextField->text(), expected);
    EXPECT_EQ(screen->permissionArray, (QStringList{"admin", "guest"}));
    EXPECT_EQ(screen->permissionTextField->text(), QStringLiteral("admin"));
    screen->didSelectRow(1);
    EXPECT_EQ(screen->QRPermissionTextField->text(), QStringLiteral("guest"));
    EXPECT_EQ(screen->permissionTextField->text(), QStringLiteral("guest"));
    // Tab 0 is the account pane and tab 1 the QR code pane; exactly one of them is hidden at a
    // time.
    screen->switchViewControl->setCurrentIndex(1);
    EXPECT_TRUE(screen->shareView->isHidden());
    EXPECT_FALSE(screen->QRCodeView->isHidden());

    // The account entry takes letters, digits and . ; @ _ - + only.
    screen->addSharedUsersButton->click();
    screen->shareTextView->setFocus();
    QTest::keyClicks(screen->shareTextView, QStringLiteral("a b"));
    // The character has no key code to press, so the event is built by hand with key 0 and carries
    // it as text only, which is what the filter has to look at.
    QKeyEvent chinese(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("中"));
    QApplication::sendEvent(screen->shareTextView, &chinese);
    QTest::keyClicks(screen->shareTextView, QStringLiteral("c+d-e@x.org;f_g"));
    EXPECT_EQ(screen->shareTextView->toPlainText(), QStringLiteral("abc+d-e@x.org;f_g"));
}

TEST(DatePicker, DayColumnFollowsMonthAndLeapYear)
{
    std::unique_ptr<PLDatePickerView> picker(PLDatePickerView::instanceView());
    struct Row {
        int year;
        int month;
        int days;
    } rows[] = {{2028, 2, 29}, {2027, 2, 28}, {2000, 2, 29}, {2100, 2, 28}, {2027, 4, 30}, {2027, 7, 31}};
    for (const Row &row : rows) {
        // The trace shows the year and month as one number, for example 202802 for February 2028.
        SCOPED_TRACE(row.year * 100 + row.month);
        picker->selectDate(QDateTime(QDate(row.year > 2050 ? 2050 : row.year, row.month, 1), QTime(10, 0)));
        if (row.year > 2050) {
            continue; // beyond the year column
        }
        // The count the picker computes and the rows actually in the wheel are checked separately,
        // because the wheel has to be refilled whenever the month or the year changes.
        EXPECT_EQ(picker->numberOfRowsInComponent(PLDatePickerView::kDay), row.days);
        EXPECT_EQ(picker->wheel(PLDatePickerView::kDay)->count(), row.days);
    }
    // Moving from the 31st of July to April keeps the day inside the shorter column.
    picker->selectDate(QDateTime(QDate(2027, 7, 31), QTime(10, 0)));
    // Wheel rows count from zero, so row 3 is April. The day wheel shrinks from 31 to 30 rows and
    // the selection moves from "31" to the last row, "30".
    picker->wheel(PLDatePickerView::kMonth)->setCurrentRow(3);
    EXPECT_EQ(picker->wheel(PLDatePickerView::kDay)->count(), 30);
    EXPECT_EQ(picker->selectedText(PLDatePickerView::kDay), QStringLiteral("30"));
    EXPECT_EQ(picker->selectedText(PLDatePickerView::kMonth), QStringLiteral("04"));
}

// Walks through the checks in the order the screen makes them: no accounts, a validity end in the
// past, a request that partly fails, and one that succeeds. The account list and the date entered
// for one step stay in the screen for the next.
TEST_F(SharingSim, SharingToAccountsListsEachFailedDestinationAndClosesWhenAllAreKnown)
{
    PLShareDeviceViewController *screen = openShareScreen();
    screen->shareButton->click();
    EXPECT_TRUE(toastShown(QStringLiteral("请添加共享用户")));

    enterAccounts(screen, QStringLiteral("viewer;nobody;alice"));
    EXPECT_EQ(screen->sharedUser, QStringLiteral("viewer;nobody;alice"));
    // One minute before the fixed clock. The account list is already filled in, so the date is the
    // only thing that can stop the request.
    chooseDate(screen, now_.addSecs(-60));
    screen->shareButton->click();
    EXPECT_TRUE(toastShown(QStringLiteral("有效期须晚于当前时间")));
    EXPECT_TRUE(posts("ShareSet").empty()) << "a validity end in the past sends nothing";

    // 2 days and 1 hour, that is 176400 seconds from the fixed clock.
    const QDateTime end = now_.addSecs(2 * 86400 + 3600);
    chooseDate(screen, end);
    screen->shareButton->click();
    // Of the three accounts only the failed ones get a line, in the order they were entered:
    // "nobody" is not registered and "alice" owns the device. The share to "viewer" succeeded and
    // is not mentioned.
    const QString expectedToast = QStringLiteral("分享至:nobody 失败:该用户名未注册\n"
                                                 "分享至:alice 失败:共享对象和设备所有者不能相同\n");
    // The texts are compared trimmed, because the message is put together from lines that each end
    // in a line break.
    EXPECT_TRUE(waitFor([&] {
        for (const QString &text : apptest::toastTexts()) {
            if (text.trimmed() == expectedToast.trimmed()) {
                return true;
            }
        }
        return false;
    })) << apptest::toastTexts().join(QLatin1Char('|')).toStdString();
    // Exactly one request in the log also shows that the two earlier clicks sent nothing, and that
    // one request carries all the accounts joined by semicolons.
    const std::vector<json> shares = posts("ShareSet");
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0]["n"], "vd-rec");
    EXPECT_EQ(shares[0]["st"], "viewer;nobody;alice");
    EXPECT_EQ(shares[0]["du"], "admin");
    EXPECT_EQ(shares[0]["sd"], "");
    // The validity goes out as a number of seconds in a string, here about 176400, not as a date.
    // One second of rounding is allowed.
    EXPECT_NEAR(std::stoll(shares[0]["sdt"].get<std::string>()), now_.secsTo(end), 1);
    // After a partial failure the screen stays open, so the user can correct the list.
    EXPECT_EQ(nav_->topViewController(), screen);

    // Old toasts would otherwise still be found by the next check.
    apptest::clearToasts();
    enterAccounts(screen, QStringLiteral("viewer"));
    screen->shareButton->click();
    EXPECT_TRUE(toastShown(QStringLiteral("共享成功")));
    EXPECT_TRUE(waitFor([&] { return nav_->topViewController() != screen; }));
    EXPECT_EQ(posts("ShareSet").size(), 2u);
}

// Follows the count of CreateQRCode requests: 1 for the first code, 2 after the cancelled
// question, 3 when it is asked again and 4 once replacing is confirmed. There must be one row and
// one picture after each answer.
TEST_F(SharingSim, ShareCodeWritesAReadablePictureAndOneRowAndAsksBeforeReplacing)
{
    PLShareDeviceViewController *screen = openShareScreen();
    screen->switchViewControl->setCurrentIndex(1);
    generate(screen, QStringLiteral("abcdef"));
    // Gives a request that was only queued the chance to go out before its absence is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(posts("CreateQRCode").empty()) << "a password of letters only is refused";

    generate(screen, QLatin1String(kSharePassword));
    ASSERT_TRUE(toastShown(QStringLiteral("二维码生成成功")));
    std::vector<json> creates = posts("CreateQRCode");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0]["n"], "vd-rec");
    EXPECT_EQ(creates[0]["du"], "admin");
    EXPECT_EQ(creates[0]["cp"], str(Coding::md5String32(kSharePassword)));
    EXPECT_EQ(creates[0]["cover"], "false");
    // The untouched default of 30 days: 30 times 86400 seconds.
    EXPECT_EQ(creates[0]["sdt"], "2592000");

    std::vector<PLQRCodeBean> rows = PLQRCodeDao::sharedInstance().queryAllQRCode();
    ASSERT_EQ(rows.size(), 1u);
    const PLQRCodeBean first = rows[0];
    // The id becomes a file name, so it has to pass this check before a path is built from it;
    // pngPath() returns an optional, which is dereferenced just below.
    EXPECT_TRUE(qrcodeimage::isValidQrid(first.qrid));
    EXPECT_EQ(first.uid, QStringLiteral("10001"));
    EXPECT_EQ(first.deviceName, QStringLiteral("Front door"));
    EXPECT_EQ(first.serialNumber, QLatin1String(kSerial));
    EXPECT_EQ(first.expirationTime, screen->QRExpirationTimeTextField->text());
    EXPECT_EQ(first.creationDate, now_.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(first.fileName, first.qrid + QStringLiteral(".png"));
    const QString path = *qrcodeimage::pngPath(first.qrid);
    EXPECT_EQ(first.size, QFileInfo(path).size());
    QImage picture(path);
    ASSERT_EQ(picture.size(), QSize(300, 300));
    // Two opposite corners stand for the margin, which has to stay transparent.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(299, 299)), 0);
    // The written file is read back with the program's own reader. The list must hold exactly one
    // text, the JSON that a scanner will later take apart.
    EXPECT_EQ(PLQRCodeReader::decodeImage(picture),
              QStringList{QStringLiteral("{\"type\":\"share\",\"qrid\":\"%1\"}").arg(first.qrid)});

    // Again: the cloud says the device has a code; the row is rewritten and the question asked.
    apptest::clearToasts();
    generate(screen, QLatin1String(kSharePassword));
    ASSERT_TRUE(waitFor([&] { return screen->overwriteAlert() && screen->overwriteAlert()->isVisible(); }));
    EXPECT_TRUE(screen->existFlag);
    rows = PLQRCodeDao::sharedInstance().queryAllQRCode();
    ASSERT_EQ(rows.size(), 1u);
    // The same id as before: without consent the cloud keeps the existing code, and the local row
    // is written again, not doubled.
    EXPECT_EQ(rows[0].qrid, first.qrid);
    for (QAbstractButton *button : screen->overwriteAlert()->buttons()) {
        if (button->text() == QStringLiteral("取消")) {
            button->click();
        }
    }
    // Nothing should happen after cancelling, so there is no condition to wait for. The short spin
    // gives an unwanted request time to show up in the log.
    apptest::spin(50);
    EXPECT_EQ(posts("CreateQRCode").size(), 2u);
    EXPECT_EQ(PLQRCodeDao::sharedInstance().queryAllQRCode().size(), 1u);
    EXPECT_EQ(pngFiles(), QStringList{first.fileName});

    generate(screen, QLatin1String(kSharePassword));
    ASSERT_TRUE(waitFor([&] { return screen->overwriteAlert() && screen->overwriteAlert()->isVisible(); }));
    for (QAbstractButton *button : screen->overwriteAlert()->buttons()) {
        if (button->text() == QStringLiteral("确认")) {
            button->click();
        }
    }
    // The confirmed question sends the request again by itself, with no second click on the
    // generate button. Only once all four are logged is the last entry sure to be the one with
    // "cover" set.
    ASSERT_TRUE(waitFor([] { return posts("CreateQRCode").size() == 4u; }));
    EXPECT_EQ(posts("CreateQRCode").back()["cover"], "true");
    ASSERT_TRUE(toastShown(QStringLiteral("二维码生成成功")));
    rows = PLQRCodeDao::sharedInstance().queryAllQRCode();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].qrid, first.qrid);
    EXPECT_EQ(pngFiles(), QStringList{rows[0].fileName}) << "the replaced code's picture is gone";
    EXPECT_TRUE(screen->coverFlag);
}

// The cloud chooses the id and the program makes a file name of it. An id with a slash must be
// refused before any file or row is written, though the cloud has already answered with success.
TEST_F(SharingSim, CodeIdsThatWouldLeaveTheFolderWriteNothing)
{
    for (const char *qrid : {"../abcdef", "ab/cdefg"}) {
        SCOPED_TRACE(qrid);
        // The restart makes the sim hand out this id and also empties its request log, which is
        // why each pass expects exactly one CreateQRCode.
        startSim({"--qrid", qrid});
        apptest::clearToasts();
        nav_->popToRootViewControllerAnimated(false);
        PLShareDeviceViewController *screen = openShareScreen();
        screen->switchViewControl->setCurrentIndex(1);
        generate(screen, QLatin1String(kSharePassword));
        EXPECT_TRUE(toastShown(QStringLiteral("二维码生成失败")));
        EXPECT_EQ(posts("CreateQRCode").size(), 1u);
        EXPECT_TRUE(PLQRCodeDao::sharedInstance().queryAllQRCode().empty());
        EXPECT_TRUE(pngFiles().isEmpty());
        // pngFiles() sees the code folder only, so the place outside it where "../abcdef" could
        // end up is checked by name.
        EXPECT_FALSE(QFile::exists(TOBRFileUtil::documentsPath() + QStringLiteral("/abcdef.png")));
        EXPECT_EQ(nav_->topViewController(), screen);
    }
}

// Three stored codes, one of whose pictures is already gone.
TEST_F(SharingSim, CodeListRendersReadableCardsAndDeletesTheSelectionInOneRequest)
{
    // Letters, digits, "-" and "_" may all occur in an id. None of these is the semicolon that
    // joins the ids in the delete request.
    const QStringList ids{"Code-001", "Code-002", "Code_003"};
    for (int i = 0; i < ids.size(); ++i) {
        PLQRCodeBean bean;
        bean.deviceName = QStringLiteral("Device %1").arg(i);
        bean.expirationTime = QStringLiteral("2027-02-01 10:00");
        bean.serialNumber = QStringLiteral("SN-%1").arg(i);
        // One second apart, for two reasons: the list sorts by this date, and the file name of
        // each card is made from it, so equal dates would give two codes the same card.
        bean.creationDate = now_.addSecs(i).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        bean.qrid = ids[i];
        bean.fileName = qrcodeimage::pngFileName(ids[i]);
        const QByteArray png = qrcodeimage::qrCodePng(qrcodeimage::sharePayload(ids[i]));
        ASSERT_TRUE(qrcodeimage::writeFileAtomically(*qrcodeimage::pngPath(ids[i]), png));
        bean.size = png.size();
        ASSERT_TRUE(PLQRCodeDao::sharedInstance().insertQRCode(bean));
    }
    auto *list = PLMultStoryboard::instantiate<PLDeviceQRCodeRecordViewController>(
        QStringLiteral("PLDeviceQRCodeRecordViewController"));
    ASSERT_NE(list, nullptr);
    nav_->pushViewController(list, false);
    QCoreApplication::processEvents();
    ASSERT_EQ(list->qrCodeArray.size(), 3u);
    EXPECT_EQ(list->qrCodeArray[0].qrid, ids[2]) << "newest first";
    QStringList cards;
    // The cards were drawn when the list appeared. Each is found again through its creation date
    // and must still decode after JPEG compression to the payload of its own code, which shows
    // that no two cards were swapped.
    for (const PLQRCodeBean &bean : list->qrCodeArray) {
        const QString card = PLQRCodeModel::filePathWithDateString(bean.creationDate);
        ASSERT_TRUE(QFile::exists(card)) << str(card);
        // The creation date has whole seconds, so the fraction in the card's name is all zeros.
        EXPECT_TRUE(card.endsWith(QStringLiteral(".000000.jpg")));
        QImage picture(card);
        EXPECT_EQ(PLQRCodeReader::decodeImage(picture), QStringList{qrcodeimage::sharePayload(bean.qrid)})
            << str(bean.qrid);
        cards << card;
    }

    // Nothing selected: each action says so.
    list->rightBarButton->click();
    ASSERT_TRUE(list->isEdit);
    // All three buttons show the same text, so the toasts are cleared in each round; otherwise the
    // first toast would satisfy the checks of the other two.
    for (QPushButton *button : {list->bottomShareButton, list->bottomExportButton, list->bottomDeleteButton}) {
        apptest::clearToasts();
        button->click();
        EXPECT_TRUE(toastShown(QStringLiteral("您未选择任何项目！")));
    }
    // Selecting every card one by one checks select-all with the last one.
    for (int i : {1, 0, 2}) {
        // Checked before each selection, so it covers none, one and two cards selected. The
        // indexes refer to the list with the newest first: 1 is "Code-002", 0 is "Code_003" and 2
        // is "Code-001", the order the delete request must keep.
        EXPECT_FALSE(list->bottomSelectedAllButton->isChecked());
        list->didSelectItemAtIndex(i);
    }
    EXPECT_TRUE(list->bottomSelectedAllButton->isChecked());

    // Export: every card saved.
    apptest::clearToasts();
    list->bottomExportButton->click();
    ASSERT_NE(list->exportAlert(), nullptr);
    for (QAbstractButton *button : list->exportAlert()->buttons()) {
        if (button->text() == QStringLiteral("是")) {
            button->click();
        }
    }
    EXPECT_TRUE(toastShown(QStringLiteral("二维码导出成功")));
    // The export must not add or leave out a card: three codes, three files in the album.
    EXPECT_EQ(QDir(PLQRCodeModel::albumFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 3);

    // A picture that is already missing must not stop the deletion of its row or of the other
    // codes.
    ASSERT_TRUE(QFile::remove(*qrcodeimage::pngPath(ids[0])));
    apptest::clearToasts();
    list->bottomDeleteButton->click();
    ASSERT_NE(list->deleteAlert(), nullptr);
    for (QAbstractButton *button : list->deleteAlert()->buttons()) {
        if (button->text() == QStringLiteral("是")) {
            button->click();
        }
    }
    EXPECT_TRUE(toastShown(QStringLiteral("二维码删除成功")));
    // A single request for all three codes, with the ids joined by semicolons.
    const std::vector<json> deletes = posts("DeleteQRCode");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["qrid"], "Code-002;Code_003;Code-001") << "in the order of selection";
    EXPECT_TRUE(PLQRCodeDao::sharedInstance().queryAllQRCode().empty());
    EXPECT_TRUE(list->qrCodeArray.empty());
    EXPECT_TRUE(list->cellSelectedArray.empty());
    EXPECT_TRUE(pngFiles().isEmpty());
    for (const QString &card : cards) {
        EXPECT_TRUE(QFile::exists(card)) << "cards stay";
    }
}

TEST(ScanText, ShareTextsAndDeviceCodes)
{
    // A text may be recognised as a share and still give no id: an additional key, an id that is
    // too short, one with a slash or a missing id are all ignored, and they are not taken for
    // device codes either.
    struct Row {
        const char *text;
        bool share;
        const char *qrid; // "" when the text is ignored
        const char *deviceCode;
    } rows[] = {
        {R"({"type":"share","qrid":"AbCd1234"})", true, "AbCd1234", ""},
        {R"({"type":"share","qrid":"AbCd1234","x":1})", true, "", ""},
        {R"({"type":"share","qrid":"Ab"})", true, "", ""},
        {R"({"type":"share","qrid":"../abcdef"})", true, "", ""},
        {R"({"type":"share"})", true, "", ""},
        {"x?y?SN42", false, "", "SN42"},
        {"SN42", false, "", "SN42"},
        {"SN42?", false, "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = QString::fromUtf8(row.text);
        EXPECT_EQ(PLScanQRCodeViewController::isShareText(text), row.share);
        // A null and an empty QString compare equal, so value_or() lets "no id" be written as ""
        // in the table.
        EXPECT_EQ(PLScanQRCodeViewController::shareQridOfText(text).value_or(QString()), QString::fromUtf8(row.qrid));
        if (!row.share) {
            // The device code is what follows the last "?": "x?y?SN42" and "SN42" both give
            // "SN42", while "SN42?" has nothing after it and gives an empty text.
            EXPECT_EQ(PLScanQRCodeViewController::deviceCodeOfText(text), QString::fromUtf8(row.deviceCode));
        }
    }
}

// The whole way of a share code: alice creates it, a signed-out user is sent to sign in, the
// viewer picks the picture, fails with a wrong password, succeeds with the right one, and the
// device appears in the viewer's list and comes online. The picture file alone carries the code
// from one account to the other.
TEST_F(SharingSim, ScannedShareCodeWithItsPasswordGivesTheDeviceToAnotherAccount)
{
    // Alice makes a code.
    PLShareDeviceViewController *share = openShareScreen();
    share->switchViewControl->setCurrentIndex(1);
    generate(share, QLatin1String(kSharePassword));
    // The row shows that the answer has been handled, and its id leads to the picture. The
    // indicator is waited for separately, as it may close a little later.
    ASSERT_TRUE(waitFor([] { return PLQRCodeDao::sharedInstance().queryAllQRCode().size() == 1; }));
    const PLQRCodeBean code = PLQRCodeDao::sharedInstance().queryAllQRCode().front();
    const QString png = *qrcodeimage::pngPath(code.qrid);
    EXPECT_TRUE(waitFor([] { return !apptest::hudShown(); }));
    nav_->popToRootViewControllerAnimated(false);
    apptest::clearToasts();

    // Signed out: the sign-in screen, once.
    PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
    auto *scanner = new PLScanQRCodeViewController;
    nav_->pushViewController(scanner, false);
    QCoreApplication::processEvents();
    // Picked twice before events are processed, as when a result is delivered twice. The second
    // must not push another sign-in screen on top of the first.
    scanner->imagePickerDidFinishPickingFile(png);
    scanner->imagePickerDidFinishPickingFile(png);
    QCoreApplication::processEvents();
    EXPECT_NE(qobject_cast<PLCloudLoginViewController *>(nav_->topViewController()), nullptr);
    EXPECT_EQ(signInScreens(), 1);
    nav_->popToRootViewControllerAnimated(false);

    // The viewer, from the device list's chooser, through the album's file dialog.
    signInAsViewer();
    // The observer refers to a local counter, so it is removed again further down, as soon as the
    // counting is over.
    std::vector<NotificationCenter::Token> tokens;
    int added = 0;
    tokens.push_back(NotificationCenter::defaultCenter().addObserver(QLatin1String(EVENT_ADD_SHARE_DEVICE),
                                                                     [&](const PLNotification &) { ++added; }));
    // The device list has to be the root, because an accepted share returns to the root and the
    // list there is expected to reload. It starts empty: the viewer owns no device.
    PLDevicesManagerViewController *devices = openDeviceListAsRoot();
    EXPECT_EQ(devices->sectionCount(), 0);
    devices->chooseAddDeviceTypeView()->scanAdd()->click();
    scanner = qobject_cast<PLScanQRCodeViewController *>(nav_->topViewController());
    ASSERT_NE(scanner, nullptr);
    QCoreApplication::processEvents();
    // The click returns with the dialog still open, which lets the test choose the file and accept
    // it as a user would.
    scanner->albumButton->click();
    ASSERT_NE(scanner->albumDialog(), nullptr);
    scanner->albumDialog()->selectFile(png);
    // accept() is protected in QFileDialog but public in QDialog, so the call goes through the
    // base class; being virtual, it still runs the file dialog's version.
    static_cast<QDialog *>(scanner->albumDialog())->accept();
    PLDeviceSharePasswordViewController *password = sharePasswordScreen();
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->sendQrid(), code.qrid);
    // Consists of letters and digits like a valid one, so it passes the screen's own check and it
    // is the cloud that refuses it. The password screen stays open for the second try.
    password->passwordField->setText(QStringLiteral("wrong1"));
    password->confirmButton->click();
    EXPECT_TRUE(toastShown(QStringLiteral("共享密码错误(26)"))) << str(apptest::toastTexts().join(QLatin1Char('|')));
    EXPECT_EQ(added, 0);
    EXPECT_EQ(gets("/v2/m"), 0u) << "a refused share reloads nothing";
    password->passwordField->setText(QLatin1String(kSharePassword));
    password->confirmButton->click();
    EXPECT_TRUE(toastShown(QStringLiteral("共享成功")));
    EXPECT_TRUE(waitFor([&] { return added == 1; }));
    const std::vector<json> accepts = posts("ShareSetAPP");
    // The refused try is the first entry and the accepted one the second.
    ASSERT_EQ(accepts.size(), 2u);
    EXPECT_EQ(accepts[1]["qrid"], str(code.qrid));
    EXPECT_EQ(accepts[1]["cp"], str(Coding::md5String32(kSharePassword)));
    // Both the password screen and the scanner have to be gone, not just the one on top.
    EXPECT_TRUE(waitFor([&] { return nav_->viewControllers().size() == 1; }));
    EXPECT_EQ(nav_->topViewController(), devices);
    for (NotificationCenter::Token token : tokens) {
        NotificationCenter::defaultCenter().removeObserver(token);
    }

    // The device list fetched the viewer's devices again: the shared device is listed as shared,
    // under the owner's display name, and logs in at the recorder as the granted device user.
    ASSERT_TRUE(waitFor([&] { return devices->sectionCount() == 1; }));
    // One notification leads to exactly one fetch, not one for each screen that was closed.
    EXPECT_EQ(gets("/v2/m"), 1u);
    const auto shared = devices->deviceInfoList().front();
    ASSERT_NE(shared->cloudDeviceInfo(), nullptr);
    EXPECT_EQ(shared->cloudDeviceInfo()->serialNumber, QLatin1String(kSerial));
    EXPECT_EQ(shared->cloudDeviceInfo()->shareDeviceFlag, QStringLiteral("true"));
    // The permission that was selected by default when alice generated the code.
    EXPECT_EQ(shared->cloudDeviceInfo()->deviceUserName, QStringLiteral("admin"));
    // The shared manager holds the same single entry as the screen, so other screens find the new
    // device as well.
    EXPECT_EQ(PLDeviceInfoManager::sharedInstance().deviceInfoList(), PLDeviceInfoManager::DeviceList{shared});
    EXPECT_EQ(devices->headerCell(0)->deviceNameLabel()->text(), QStringLiteral("Front door"));
    EXPECT_EQ(devices->headerCell(0)->dmLogo()->imageName(), QStringLiteral("device_sharing_1"));
    // Opens the section; its row cell is looked up only afterwards.
    devices->doButton1(0);
    ASSERT_NE(devices->rowCell(0), nullptr);
    // isVisibleTo() asks about the view relative to its row, so the answer does not depend on
    // whether the row itself is on screen.
    EXPECT_TRUE(devices->rowCell(0)->dmShareView()->isVisibleTo(devices->rowCell(0)));
    EXPECT_FALSE(devices->rowCell(0)->dmCloudView()->isVisibleTo(devices->rowCell(0)));
    // The login runs over the network in the background and needs time after the device has been
    // listed.
    EXPECT_TRUE(waitFor([&] { return shared->isDeviceOnLine(); })) << "error " << shared->lastErrorCode();
    // The recorder logs the login once its answer is out: the line may follow the program's view.
    EXPECT_TRUE(waitFor([&] { return countLines(peers_->recorder, "login admin ok") >= 1u; }));

    // A device code goes back to the add-device form that opened the scanner.
    struct CodeForm : PLScannedCodeForm {
        void takeScannedCode(const QString &code) override { codes << code; }
        QStringList codes;
    } form;
    scanner = new PLScanQRCodeViewController;
    // The form is passed before the push. With a form set, a device code is handed to it and the
    // scanner closes itself, so the stack ends up one screen shorter.
    scanner->takeArguments(PLCodeScannerArguments{&form});
    nav_->pushViewController(scanner, false);
    const int depth = nav_->count();
    scanner->changeControllerWithDataString(QStringLiteral("x?y?SN42"));
    EXPECT_EQ(form.codes, QStringList{QStringLiteral("SN42")});
    EXPECT_EQ(nav_->count(), depth - 1);
    // The scanner before this one has left the stack, so the next check needs a new one.
    scanner = new PLScanQRCodeViewController;
    nav_->pushViewController(scanner, false);

    // A picture without a code.
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const QString blankPath = apptest::tempRoot() + QStringLiteral("/blank.png");
    ASSERT_TRUE(blank.save(blankPath));
    apptest::clearToasts();
    scanner->imagePickerDidFinishPickingFile(blankPath);
    EXPECT_TRUE(toastShown(QStringLiteral("未识别二维码")));
}

// The same flow as with pictures, but fed through the video sink, so it needs no camera. The three
// frames used have different pixel formats, BGRA8888, NV12 and YUV420P, which covers packed as
// well as planar data.
TEST_F(SharingSim, CameraFramesReachTheSameScreensAsPictures)
{
    // On screen, so that pushed screens appear and the scanner reads.
    nav_->viewWillAppear();
    PLShareDeviceViewController *share = openShareScreen();
    share->switchViewControl->setCurrentIndex(1);
    generate(share, QLatin1String(kSharePassword));
    ASSERT_TRUE(waitFor([] { return PLQRCodeDao::sharedInstance().queryAllQRCode().size() == 1; }));
    const PLQRCodeBean code = PLQRCodeDao::sharedInstance().queryAllQRCode().front();
    QImage picture;
    ASSERT_TRUE(picture.load(*qrcodeimage::pngPath(code.qrid)));
    EXPECT_TRUE(waitFor([] { return !apptest::hudShown(); }));
    nav_->popToRootViewControllerAnimated(false);
    const QVideoFrame codeFrame = videoframes::frameOf(videoframes::centredOnWhite(picture, QSize(1280, 720)),
                                                       QVideoFrameFormat::Format_BGRA8888);
    const QVideoFrame blankFrame =
        videoframes::frameOf(videoframes::centredOnWhite(QImage(), QSize(1280, 720)), QVideoFrameFormat::Format_NV12);

    // Signed out: frames read again and again open the sign-in screen once.
    PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
    auto *scanner = new PLScanQRCodeViewController;
    nav_->pushViewController(scanner, false);
    QCoreApplication::processEvents();
    // Frames are taken only while the scanner reads, so one sent earlier would be lost and the
    // test would wait in vain.
    ASSERT_TRUE(waitFor([&] { return scanner->isReading(); }));
    // These checks depend on the machine; the rest of the test runs the same with and without a
    // camera.
    if (QMediaDevices::videoInputs().isEmpty()) {
        // No camera here: the screen says so, the torch is off and the album stays.
        EXPECT_EQ(scanner->camera(), nullptr);
        EXPECT_EQ(scanner->hintLabel->text(), QStringLiteral("没有可用的摄像头，请从相册选择二维码图片"));
        EXPECT_FALSE(scanner->lightButton->isEnabled());
        EXPECT_TRUE(scanner->albumButton->isEnabled());
    }
    scanner->videoSink()->setVideoFrame(codeFrame);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<PLCloudLoginViewController *>(nav_->topViewController()); }));
    // Hands a second result straight to the scanner after the first has already opened the sign-in
    // screen. Even a different text, here a device code, must have no effect then.
    scanner->readerDidReadSymbols({QStringLiteral("x?SN1")});
    QCoreApplication::processEvents();
    EXPECT_EQ(signInScreens(), 1);
    nav_->popToRootViewControllerAnimated(false);

    // Signed in: a frame without a code keeps the scanner reading; the code leads to the password.
    signInAsViewer();
    scanner = new PLScanQRCodeViewController;
    nav_->pushViewController(scanner, false);
    ASSERT_TRUE(waitFor([&] { return scanner->isReading(); }));
    scanner->videoSink()->setVideoFrame(blankFrame);
    // Waits until the frame has been both accepted and fully decoded. Without the second condition
    // the checks below could pass before anyone had looked at the frame.
    ASSERT_TRUE(
        waitFor([&] { return scanner->frameDecoder().acceptedFrames() == 1 && !scanner->frameDecoder().isBusy(); }));
    // Delivers a result the decoder may have queued, so that a wrong one would show in the next
    // two checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(nav_->topViewController(), scanner);
    EXPECT_TRUE(scanner->isReading());
    scanner->videoSink()->setVideoFrame(codeFrame);
    PLDeviceSharePasswordViewController *password = sharePasswordScreen();
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->sendQrid(), code.qrid);
    EXPECT_FALSE(scanner->isReading());
    // Once read, later frames are not read.
    const int accepted = scanner->frameDecoder().acceptedFrames();
    scanner->videoSink()->setVideoFrame(codeFrame);
    EXPECT_EQ(scanner->frameDecoder().acceptedFrames(), accepted);
    password->passwordField->setText(QLatin1String(kSharePassword));
    password->confirmButton->click();
    EXPECT_TRUE(toastShown(QStringLiteral("共享成功")));
    EXPECT_TRUE(waitFor([&] { return nav_->viewControllers().size() == 1; }));

    // A device code read by the camera goes back to the add-device form that opened the scanner.
    struct CodeForm : PLScannedCodeForm {
        void takeScannedCode(const QString &code) override { codes << code; }
        QStringList codes;
    } form;
    scanner = new PLScanQRCodeViewController;
    scanner->takeArguments(PLCodeScannerArguments{&form});
    nav_->pushViewController(scanner, false);
    ASSERT_TRUE(waitFor([&] { return scanner->isReading(); }));
    // The code is drawn from the plain device text, without the JSON of a share, so the scanner
    // has to tell the two kinds apart from the decoded text.
    scanner->videoSink()->setVideoFrame(videoframes::frameOf(
        videoframes::centredOnWhite(qrcodeimage::renderQRCode(QStringLiteral("x?y?SN42")), QSize(1280, 720)),
        QVideoFrameFormat::Format_YUV420P));
    // Decoding goes on in the background, so the form is polled. The exact comparison also shows
    // that the code was delivered once.
    EXPECT_TRUE(waitFor([&] { return form.codes == QStringList{QStringLiteral("SN42")}; }));
}

} // namespace
