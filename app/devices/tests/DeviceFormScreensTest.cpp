// The add-device and edit-device screens offscreen against recorder-sim and cloud-sim: the field
// checks in their order (one warning each, nothing sent), adding by address, by dynamic DNS and by
// P2P, start live, and editing with and without a new login.
#include "DeviceScreensSupport.h"

#include "account/screens/PLScanQRCodeViewController.h"
#include "devices/screens/PLAddDeviceViewController.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/screens/PLDeviceScreens.h"
#include "devices/screens/PLModifyLocalDeviceViewController.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLanguage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLSettings.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/widgets/PLBaseWidgets.h"

#include <QAccessible>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace {

using screentest::clearToasts;
using screentest::hudShowing;
using screentest::toastShown;
using screentest::waitFor;
using Add = PLAddDeviceViewController;
using Edit = PLModifyLocalDeviceViewController;

// setText() puts the value in without key events, so text that typing would stop, such as a name
// of 300 characters, gets into the field whole and it is the save that has to refuse it.
void setText(QLineEdit *field, const QString &text)
{
    // QLineEdit::setText() replaces what the field held; it does not add to it.
    field->setText(text);
}

// Exactly one toast, with that text, once the step is done.
::testing::AssertionResult oneToast(const QString &text)
{
    // The caller clears the old toasts before its click, since a toast left from an earlier step
    // would end this wait at once and be compared in place of the new one.
    if (!waitFor([] { return !apptest::toastTexts().isEmpty(); })) {
        return ::testing::AssertionFailure() << "no toast";
    }
    // The wait ends at the first toast. Running the events already queued lets a second warning
    // from the same click show up before the list is read.
    QCoreApplication::processEvents();
    const QStringList toasts = apptest::toastTexts();
    // The whole list is compared, so the right text shown twice fails as much as a wrong one.
    if (toasts != QStringList{text}) {
        return ::testing::AssertionFailure() << "toasts: " << toasts.join(QLatin1Char('|')).toStdString();
    }
    return ::testing::AssertionSuccess();
}

// The fixture of both forms: each test gets its own recorder of two channels, and the helpers
// build a form one step short of the save, so a test changes one field and clicks.
class DeviceForms : public screentest::ScreenSimTest {
protected:
    void SetUp() override
    {
        ScreenSimTest::SetUp();
        rec = &sim();
        // A fatal failure in SetUp() keeps the test body from running, so the tests use rec and
        // its login port without checking them again.
        ASSERT_TRUE(rec->startRecorder({"--channels", "2"}));
    }
    // Puts a fresh add form on top of the navigation stack. It opens in the P2P method, so a test
    // of another method has to go through the method sheet first.
    Add *openAdd()
    {
        auto *screen = push(new Add(nullptr, services()));
        return screen;
    }
    // The address form filled with the recorder's login.
    Add *addressForm(const QString &name = QStringLiteral("nvr"))
    {
        Add *screen = openAdd();
        screen->onSwitchButtonClick();
        // The sheet is answered by calling its handler with the row index: 1 is the address form
        // here, 2 is the dynamic DNS form in the test of that method.
        screen->actionSheetClickedButtonAtIndex(Add::Sheet::Method, 1);
        setText(screen->localDeviceNameTextField(), name);
        setText(screen->localDeviceAddressTextField(), QStringLiteral("127.0.0.1"));
        // The port is asked from the running recorder, so the form names a device that really
        // answers; a fixed number would not follow it.
        setText(screen->localDevicePortTextField(), QString::number(rec->loginPort()));
        // The user name stays as the form fills it in. The add test then finds "login admin ok" in
        // the recorder's log, so a default of admin is part of what these tests rely on.
        setText(screen->localPasswordTextField(), QLatin1String(devtest::kDevicePassword));
        return screen;
    }
    devtest::SimDevice *rec = nullptr;
};

// The method sheet's title keeps a margin to the sheet's right border, in either language (drawn,
// not only measured).
TEST_F(DeviceForms, TheMethodSheetsTitleKeepsAMarginToItsRightBorder)
{
    // English is installed first and Chinese second, and a new form is opened for each, so the
    // sheet is built with the language already in place.
    for (const PLInterfaceLanguage language : {PLInterfaceLanguage::English, PLInterfaceLanguage::Chinese}) {
        SCOPED_TRACE(language == PLInterfaceLanguage::English ? "English" : "Chinese");
        ASSERT_TRUE(PLLanguage::install(language));
        Add *screen = openAdd();
        screen->onSwitchButtonClick();
        QMenu *sheet = screen->sheet();
        ASSERT_NE(sheet, nullptr);
        // The sheet has to be exposed before it is measured: until then its size and the geometry
        // of its rows may not be final.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // value(0) gives null for an empty menu, so a sheet without rows fails the assertion below
        // instead of reading past the list. The title is a separator action that carries text.
        QAction *title = sheet->actions().value(0);
        ASSERT_NE(title, nullptr);
        ASSERT_TRUE(title->isSeparator());
        // Inside the sheet's frame (two pixels on every side).
        const QRect row = sheet->actionGeometry(title).intersected(QRect(QPoint(2, 2), sheet->size() - QSize(4, 4)));
        // The loops below use widget coordinates as pixel positions in this image, which holds at
        // a device pixel ratio of 1.
        const QImage shot = sheet->grab().toImage();
        shot.save(QStringLiteral("%1/sheet-title-%2.png")
                      .arg(QString::fromUtf8(VOLDEX_TEST_TMPDIR),
                           language == PLInterfaceLanguage::English ? QStringLiteral("en") : QStringLiteral("zh")));
        // The row's background: its most frequent colour; marked: what differs from it clearly. The
        // title is read from the left: marked columns off the one-line rule the style draws after it,
        // up to the first gap wider than a space.
        QHash<QRgb, int> counts;
        // Counts every pixel of the title's row by its exact colour. The letters and the rule
        // cover a small part of the row, so the background wins the count whatever the style's
        // palette is.
        for (int x = row.left(); x <= row.right(); ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y) {
                ++counts[shot.pixel(x, y)];
            }
        }
        const QColor background(std::max_element(counts.begin(), counts.end()).key());
        // Lightness runs from 0 to 255. On a background of 240 a faint edge pixel of 210 differs
        // by 30 and is not marked, while a letter pixel of 60 differs by 180 and is.
        const auto marked = [&](int x, int y) {
            return std::abs(shot.pixelColor(x, y).lightness() - background.lightness()) > 40;
        };
        // Finds the height of the rule from the right end of the row, where the rule runs and the
        // title is not expected. For each y it counts the marked pixels in ten columns.
        QHash<int, int> ruleRows;
        // With row.right() at 201 this samples columns 189 to 198. The last three columns are left
        // out, so whatever is drawn at the very border does not count.
        for (int x = row.right() - 12; x < row.right() - 2; ++x) {
            for (int y = row.top(); y <= row.bottom(); ++y) {
                // Adding 0 still creates the entry, so the table holds every y of the row and the
                // search for its maximum has something to find even when nothing is marked.
                ruleRows[y] += marked(x, y) ? 1 : 0;
            }
        }
        // A y marked in all ten columns scores 10 against 0 for plain background, so the highest
        // score is the rule's.
        const int rule = std::max_element(ruleRows.begin(), ruleRows.end()).key();
        constexpr int kGap = 8; // wider than the space between two words
        int rightmostText = -1;
        // Before the first letter the scan goes on however wide the indent is. After it, with the
        // last text column at 90, columns 91 to 98 are still looked at and the scan stops at 99; a
        // letter at 98 would carry it on.
        for (int x = row.left(); x <= row.right() && (rightmostText < 0 || x - rightmostText <= kGap); ++x) {
            bool offTheRule = false;
            for (int y = row.top(); y <= row.bottom(); ++y) {
                // Marks within one pixel of the rule are ignored: for a rule at y 12 these are 11,
                // 12 and 13. Letters cross those heights too, but their strokes above or below
                // still mark the column.
                offTheRule = offTheRule || (marked(x, y) && std::abs(y - rule) > 1);
            }
            if (offTheRule) {
                rightmostText = x;
            }
        }
        ASSERT_GE(rightmostText, 0) << "no title drawn";
        // The last column has the index width - 1, so a title ending at 170 in a sheet 200 wide
        // leaves 29 pixels. Half of the margin constant is enough to pass.
        EXPECT_GE(shot.width() - 1 - rightmostText, kSheetTitleMargin / 2)
            << "the title ends at " << rightmostText << " in a sheet " << shot.width() << " wide";
        sheet->close();
    }
    // The installed language outlasts the test, and the password test further down compares a
    // toast with plain Chinese text, so Chinese has to be in place when this one ends.
    PLLanguage::install(PLInterfaceLanguage::Chinese);
}

// Each case breaks one field of an otherwise valid form, so the one warning that appears can come
// from that field alone.
TEST_F(DeviceForms, AddressChecksRunInOrderWithOneWarningEachAndNoLogin)
{
    struct Case {
        const char *field;
        const char *value;
        const char *warning;
    };
    // The table keeps a pointer into this string, so the string has to be declared before the
    // table and outlive it.
    const std::string tooLongName(300, 'n'); // refused whole, never cut to fit
    // A name of blanks counts as empty. The ports cover both ends and the format: 0 is below the
    // range, 65536 is one above the highest port, and 80x starts as a number but is not one.
    const Case cases[] = {
        {"name", "  ", "设备名不能为空"}, {"name", tooLongName.c_str(), "设备名不能超过64个字符"},
        {"address", "", "地址不能为空"},  {"port", "0", "端口不正确"},
        {"port", "65536", "端口不正确"},  {"port", "80x", "端口不正确"},
        {"user", "", "用户名不能为空"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        Add *screen = addressForm();
        // A field name not matched here falls through to the user name, so a new case for another
        // field needs its own branch.
        QLineEdit *field =
            QString::fromUtf8(c.field) == QStringLiteral("name")      ? screen->localDeviceNameTextField()
            : QString::fromUtf8(c.field) == QStringLiteral("address") ? screen->localDeviceAddressTextField()
            : QString::fromUtf8(c.field) == QStringLiteral("port")    ? screen->localDevicePortTextField()
                                                                      : screen->localDeviceUserNameTextField();
        setText(field, QString::fromUtf8(c.value));
        clearToasts();
        screen->saveButton()->click();
        EXPECT_TRUE(oneToast(PLLocalizedString(c.warning)));
        // No busy indicator may be up after the warning: the check ends the save before a request
        // is started.
        EXPECT_FALSE(hudShowing());
        // The refused form stays on the stack, so it is taken off by hand before the next case
        // opens its own.
        navigation->popViewControllerAnimated(false);
    }
    // The count spans all the cases. The text with its trailing space is found in lines such as
    // "login admin ok" and does not depend on the user name.
    EXPECT_EQ(rec->count("login "), 0u);
    EXPECT_TRUE(manager->deviceInfoList().empty());
}

TEST_F(DeviceForms, AddingByAddressStoresTheTrimmedNameOnceAndRefusesDuplicatesAndWrongPasswords)
{
    // The log has to exist before the click, or a notification posted during the save would be
    // missed.
    devtest::NotificationLog added(EVENT_ADD_NEW_DEVICE);

    // A wrong password: the SDK's text, nothing stored, the form as typed. (Before the first add:
    // every spelling of the recorder's address names the device that add stores.)
    {
        Add *wrong = addressForm(QStringLiteral("wrong"));
        setText(wrong->localPasswordTextField(), QStringLiteral("wrong-pw"));
        clearToasts();
        wrong->saveButton()->click();
        // Waits for both: the toast tells the result, and the indicator's end shows that the save
        // has finished, so the empty lists checked next are final and not merely early.
        ASSERT_TRUE(waitFor([&] { return !apptest::toastTexts().isEmpty() && !hudShowing(); }));
        EXPECT_FALSE(apptest::toastTexts().contains(PLLocalizedString("设备已存在")));
        EXPECT_TRUE(localDevices->allLocalDeviceInfoList().empty());
        EXPECT_TRUE(manager->deviceInfoList().empty());
        EXPECT_EQ(wrong->localPasswordTextField()->text(), QStringLiteral("wrong-pw"));
        EXPECT_EQ(wrong->localPasswordTextField()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(navigation->topViewController(), wrong) << "the form stays";
        navigation->popViewControllerAnimated(false);
    }

    // The blanks around the name are there to be cut: the stored name is "garage". The edit form,
    // by contrast, stores a name with its blanks.
    Add *screen = addressForm(QStringLiteral("  garage  "));
    screen->saveButton()->click();
    // The login runs on after the click returns, so the test waits until the device is listed and
    // its notification has arrived before it reads the store.
    ASSERT_TRUE(waitFor([&] { return manager->deviceInfoList().size() == 1 && added.size() == 1; }));
    EXPECT_TRUE(rec->waitCount("login admin ok", 1));
    const auto stored = localDevices->allLocalDeviceInfoList();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->deviceName(), QStringLiteral("garage"));
    EXPECT_EQ(stored[0]->port(), rec->loginPort());
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() != screen; })) << "save returns";

    // The same address and port again: refused before any login.
    const size_t logins = rec->count("login ");
    // The name differs from the first one, so the refusal can rest on the address and port and not
    // on the name.
    Add *again = addressForm(QStringLiteral("again"));
    clearToasts();
    again->saveButton()->click();
    EXPECT_TRUE(waitFor([] { return apptest::toastTexts().contains(PLLocalizedString("设备已存在")); }));
    EXPECT_EQ(rec->count("login "), logins);
    EXPECT_EQ(navigation->topViewController(), again) << "the form stays";
    EXPECT_EQ(localDevices->allLocalDeviceInfoList().size(), 1u);
}

TEST_F(DeviceForms, FieldRulesRefuseTypedSeparatorsAndStopAtTheirLength)
{
    Add *screen = addressForm();
    QLineEdit *address = screen->localDeviceAddressTextField();
    address->clear();
    address->setFocus();
    // Key clicks pass through the field's input rules one character at a time: the blank and the
    // colon are dropped and the rest stays, which turns "cam 1:80" into "cam180".
    QTest::keyClicks(address, QStringLiteral("cam 1:80"));
    EXPECT_EQ(address->text(), QStringLiteral("cam180"));
    // With everything selected, the insert replaces the old text in one step, as a paste does, and
    // does not go through single keys.
    address->selectAll();
    address->insert(QStringLiteral("192.168.1.20")); // a paste
    EXPECT_EQ(address->text(), QStringLiteral("192.168.1.20"));

    QLineEdit *port = screen->localDevicePortTextField();
    port->clear();
    // The sixth and seventh digits are ignored. Five are enough for the highest port, and a value
    // such as 99999 is left for the save to refuse.
    QTest::keyClicks(port, QStringLiteral("1234567"));
    EXPECT_EQ(port->text(), QStringLiteral("12345"));

    // Typing stops at the name's length; a longer paste stays whole for the save to refuse.
    QLineEdit *name = screen->localDeviceNameTextField();
    name->clear();
    QTest::keyClicks(name, QString(70, QLatin1Char('n')));
    EXPECT_EQ(name->text().size(), 64);
    name->selectAll();
    name->insert(QString(70, QLatin1Char('p')));
    EXPECT_EQ(name->text(), QString(70, QLatin1Char('p')));
}

TEST_F(DeviceForms, DynamicDnsStoresDomainSlashServerAndLogsInThroughTheLookup)
{
    startCloud(*rec, {{{"name", "mycam1"}, {"sn", "SN-DDNS"}}});
    // The form takes its server from the stored setting for the mainland model, so both the
    // address and the model are written before the first form opens. Without them the lookup would
    // not go to the simulator.
    UserDefaults::standardUserDefaults().setObject(QString::fromStdString(cloud->PlainBase()),
                                                   QLatin1String(PLSettings::kDDNSMainlandServer.storageKey));
    account->storage().writeAppModel(PLAppStorage::kAppModelMainland);

    struct Case {
        const char *domain;
        bool accepted;
    };
    // The two refused names come first. The wait after the accepted one asks for exactly one
    // device, so it would also catch a device that a refused save had added.
    for (const Case &c : {Case{"cam", false}, Case{"my.cam1", false}, Case{"mycam1", true}}) {
        SCOPED_TRACE(c.domain);
        Add *screen = openAdd();
        screen->onSwitchButtonClick();
        screen->actionSheetClickedButtonAtIndex(Add::Sheet::Method, 2);
        ASSERT_TRUE(screen->vdDDNSDeviceView()->isVisibleTo(screen));
        EXPECT_EQ(screen->vdDDNSServerAddressLabel()->text(), QString::fromStdString(cloud->PlainBase()));
        setText(screen->vdDDNSDeviceNameTextField(), QStringLiteral("dyn"));
        setText(screen->vdDDNSDeviceDomainNameTextField(), QLatin1String(c.domain));
        setText(screen->vdDDNSPasswordTextField(), QLatin1String(devtest::kDevicePassword));
        clearToasts();
        screen->saveButton()->click();
        // A refused domain gives its toast in the form and starts no login, so the case is over
        // here and its form is taken off the stack.
        if (!c.accepted) {
            EXPECT_TRUE(oneToast(PLLocalizedString(Add::kDomainMissingToast)));
            navigation->popViewControllerAnimated(false);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return manager->deviceInfoList().size() == 1 && !hudShowing(); }));
    }
    const auto stored = localDevices->allLocalDeviceInfoList();
    ASSERT_EQ(stored.size(), 1u);
    // Name and server share the one address field, joined by a slash, and the edit form takes them
    // apart again.
    EXPECT_EQ(stored[0]->ip(), QStringLiteral("mycam1/") + QString::fromStdString(cloud->PlainBase()));
    // The port is stored as 0 because it is not known at this point: the device is online all the
    // same, with the port found through the lookup.
    EXPECT_EQ(stored[0]->port(), 0);
    EXPECT_TRUE(manager->deviceInfoList()[0]->isDeviceOnLine());
    // Being online alone would not show which way the login went. The simulator's own log line
    // proves that the name was looked up there and found.
    bool lookedUp = false;
    for (const std::string &line : cloud->Lines()) {
        lookedUp = lookedUp || line.find("lookup v3/s name=mycam1 result=0") != std::string::npos;
    }
    EXPECT_TRUE(lookedUp);
}

TEST_F(DeviceForms, P2PAsksForASignInThenBindsFetchesAndStartsLive)
{
    // No signed-in user: the question, nothing sent.
    Add *screen = openAdd();
    EXPECT_EQ(screen->method(), Add::Method::P2P);
    EXPECT_EQ(screen->addDeviceMethodLabel()->text(), QStringLiteral("P2P"));
    setText(screen->QrCodeTextField(), QStringLiteral("SN-REC"));
    setText(screen->cloudDeviceNameTextField(), QStringLiteral("front"));
    screen->saveButton()->click();
    // The question does not block: click() returns with the alert still open, which is how the
    // test can read it and answer it.
    ASSERT_NE(screen->loginAlert(), nullptr);
    EXPECT_EQ(screen->loginAlert()->text(), PLLocalizedString(Add::kLoginQuestion));
    // Turning the sign-in down leaves the form and its typed fields in place, so the later save
    // uses the same serial and name.
    screen->loginAlert()->reject();

    // From here on the same save goes through without the question, so this call also leaves a
    // user signed in.
    startCloud(*rec, {{{"name", "vd-rec"}, {"sn", "SN-REC"}, {"n2", "front"}}});
    // Nothing has been registered yet, neither by the refused save nor by the sign-in, so the
    // single request counted later belongs to the second click.
    EXPECT_TRUE(posts("Register").empty());
    screen->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return manager->deviceInfoList().size() == 1 && !hudShowing(); }));
    const auto registers = posts("Register");
    ASSERT_EQ(registers.size(), 1u);
    // The request carries the serial under "sn" and the typed name under "n2", and it must not
    // contain "n" at all, not even empty. The device is then fetched once under the name the cloud
    // holds for it.
    EXPECT_EQ(registers[0].value("sn", ""), "SN-REC");
    EXPECT_EQ(registers[0].value("n2", ""), "front");
    EXPECT_FALSE(registers[0].contains("n"));
    EXPECT_EQ(gets("/v2/m/vd-rec").size(), 1u);
    EXPECT_TRUE(manager->deviceInfoList()[0]->isDeviceOnLine());
    EXPECT_EQ(account->storage().readCloudDeviceLiveStreamWithSerialNumber(QStringLiteral("SN-REC")), 3);
}

TEST_F(DeviceForms, P2PWithAnEmptyDeviceReplyStoresNothing)
{
    startCloud(*rec, {{{"name", "vd-rec"}, {"sn", "SN-REC"}}}, {"--empty-reply", "--only", "v2/m"});
    Add *screen = openAdd();
    setText(screen->QrCodeTextField(), QStringLiteral("SN-REC"));
    setText(screen->cloudDeviceNameTextField(), QStringLiteral("front"));
    screen->saveButton()->click();
    // Waiting for the fetch matters: the device list is empty before the reply as well, so
    // checking it earlier would pass without testing anything.
    ASSERT_TRUE(waitFor([&] { return !gets("/v2/m/").empty() && !hudShowing(); }));
    EXPECT_TRUE(manager->deviceInfoList().empty());
    EXPECT_EQ(navigation->topViewController(), screen);
}

TEST_F(DeviceForms, AFormOpenedWithAScannedSerialShowsItAndNoOther)
{
    auto *scanned = new Add(nullptr, services());
    // The arguments are handed over before the push, so the form has its serial by the time it is
    // shown.
    scanned->takeArguments(PLAddDeviceArguments{QStringLiteral("SN-SCAN")});
    push(scanned);
    EXPECT_EQ(scanned->QrCodeTextField()->text(), QStringLiteral("SN-SCAN"));
    // The second form opens while the first is still on the stack. Its empty field shows that the
    // serial belongs to one form and is not kept anywhere shared.
    Add *plain = openAdd();
    EXPECT_EQ(plain->QrCodeTextField()->text(), QString());
}

TEST_F(DeviceForms, TheQrButtonOpensTheScannerWhoseCodeFillsTheSerial)
{
    // The button opens the scanner through the screen map by this name, so the name has to be
    // registered before the click. The map is shared by the whole program, hence the matching
    // removal at the end.
    PLScreenMap::shared().registerScreen(QStringLiteral("PLScanQRCodeViewController"),
                                         [] { return new PLScanQRCodeViewController; });
    Add *screen = openAdd();
    ASSERT_NE(screen->qrCodeButton(), nullptr);
    EXPECT_TRUE(screen->qrCodeButton()->isVisible()) << "beside the serial number";
    EXPECT_TRUE(screen->qrCodeButton()->text().isEmpty()) << "an icon button";
    EXPECT_FALSE(screen->qrCodeButton()->icon().isNull());
    EXPECT_EQ(screen->qrCodeButton()->toolTip(), PLLocalizedString("扫一扫"));
    EXPECT_EQ(screen->qrCodeButton()->accessibleName(), PLLocalizedString("扫一扫"));

    screen->qrCodeButton()->click();
    // The cast gives null when the top screen is of another class, so a button that opened nothing
    // or something else fails here.
    auto *scanner = qobject_cast<PLScanQRCodeViewController *>(navigation->topViewController());
    ASSERT_NE(scanner, nullptr);
    const int depth = navigation->count();
    // The code is a whole link, and the part after the question mark is the serial: "add?SN-QR-42"
    // fills in "SN-QR-42".
    scanner->changeControllerWithDataString(QStringLiteral("https://example.invalid/add?SN-QR-42"));
    EXPECT_EQ(navigation->topViewController(), screen) << "back to the same form, no second one";
    // One screen fewer than with the scanner open: the scanner has gone and no second form was
    // pushed in its place.
    EXPECT_EQ(navigation->count(), depth - 1);
    EXPECT_EQ(screen->method(), Add::Method::P2P);
    EXPECT_EQ(screen->QrCodeTextField()->text(), QStringLiteral("SN-QR-42"));
    PLScreenMap::shared().unregisterScreen(QStringLiteral("PLScanQRCodeViewController"));
}

// Editing -------------------------------------------------------------------------------------------------

class EditDevice : public DeviceForms {
protected:
    // Hands the device over before the push, so the form is never on the stack without one.
    Edit *openEdit(const PLDeviceInfoManager::DevicePtr &device)
    {
        auto *screen = new Edit(nullptr, services());
        screen->setDeviceInfo(device);
        return push(screen);
    }
};

TEST_F(EditDevice, ANameOnlySavesWithoutLogoutOrLogin)
{
    const auto device = loggedIn(QStringLiteral("nvr"), rec->loginPort());
    devtest::NotificationLog modified(EVENT_MODIFY_DEVICE);
    Edit *screen = openEdit(device);
    EXPECT_EQ(screen->navigationTitleLabel()->text(), PLLocalizedString(Edit::kTitle));
    EXPECT_TRUE(screen->demoNoteLabel()->isHidden());
    setText(screen->deviceNameTextField(), QStringLiteral(" hall "));
    screen->saveButton()->click();
    // No wait is needed: a change of name starts no login, so the save has finished when click()
    // returns.
    EXPECT_EQ(modified.size(), 1u);
    EXPECT_EQ(localDevices->allLocalDeviceInfoList()[0]->deviceName(), QStringLiteral(" hall "));
    EXPECT_EQ(rec->count("logout "), 0u);
    // The one login is that of the set-up, so the save has added none.
    EXPECT_EQ(rec->count("login "), 1u);
    EXPECT_NE(navigation->topViewController(), screen);
}

TEST_F(EditDevice, ANewPasswordLogsOutAndInAgainAndSaysHowItWent)
{
    struct Case {
        const char *password;
        const char *toast;
        bool online;
    };
    const auto device = loggedIn(QStringLiteral("nvr"), rec->loginPort());
    // The wrong password comes first and takes the device offline, so the online state after the
    // second pass can only come from the new login.
    for (const Case &c : {Case{"wrong-pw", "保存成功！:登录失败", false},
                          Case{devtest::kDevicePassword, "保存成功！:登录成功", true}}) {
        SCOPED_TRACE(c.password);
        devtest::NotificationLog modified(EVENT_MODIFY_DEVICE);
        Edit *screen = openEdit(device);
        setText(screen->passwordTextField(), QLatin1String(c.password));
        clearToasts();
        screen->saveButton()->click();
        // The log is new in each pass, so one entry means that this save has finished and not the
        // one before it.
        ASSERT_TRUE(waitFor([&] { return modified.size() == 1 && !hudShowing(); }));
        EXPECT_TRUE(toastShown(QString::fromUtf8(c.toast)));
        EXPECT_EQ(device->isDeviceOnLine(), c.online);
        // The password is stored even when the login with it fails. The form saves first, and the
        // toast reports the save and the login separately.
        EXPECT_EQ(localDevices->allLocalDeviceInfoList()[0]->password(), QLatin1String(c.password));
    }
    // The first pass gives up a live session, which accounts for one logout. The second starts
    // from an offline device, so the exact number is left open.
    EXPECT_GE(rec->count("logout "), 1u);
}

TEST_F(EditDevice, BothFormsNameTheirFieldsByTheirTitles)
{
    const auto device = loggedIn(QStringLiteral("nvr"), rec->loginPort());
    Add *add = addressForm();
    Edit *edit = openEdit(device);
    const std::pair<QLineEdit *, const char *> fields[] = {
        {add->localDeviceNameTextField(), "设备名称"}, {add->localDeviceAddressTextField(), "地址"},
        {add->localPasswordTextField(), "密码"},       {edit->deviceNameTextField(), "设备名称"},
        {edit->deviceAddressTextField(), "地址"},      {edit->devicePortTextField(), "端口"},
        {edit->passwordTextField(), "密码"},
    };
    for (const auto &[field, title] : fields) {
        // Qt keeps the interface in its own cache, so it is not deleted here.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
        ASSERT_NE(accessible, nullptr) << title;
        EXPECT_EQ(accessible->text(QAccessible::Name), PLLocalizedString(title)) << field->objectName().toStdString();
    }
}

TEST_F(EditDevice, ANameTooLongIsRefusedWholeWithNothingChanged)
{
    const auto device = loggedIn(QStringLiteral("nvr"), rec->loginPort());
    devtest::NotificationLog modified(EVENT_MODIFY_DEVICE);
    Edit *screen = openEdit(device);
    setText(screen->deviceNameTextField(), QString(300, QLatin1Char('n')));
    clearToasts();
    screen->saveButton()->click();
    EXPECT_TRUE(oneToast(PLLocalizedString("设备名不能超过64个字符")));
    EXPECT_EQ(modified.size(), 0u);
    // The old name is still there, neither replaced nor overwritten with a shortened form of the
    // new one.
    EXPECT_EQ(localDevices->allLocalDeviceInfoList()[0]->deviceName(), QStringLiteral("nvr"));
    EXPECT_EQ(navigation->topViewController(), screen) << "the form stays";
}

TEST_F(EditDevice, AnotherDeviceAtTheSameAddressIsRefusedWithNothingChanged)
{
    const auto device = loggedIn(QStringLiteral("nvr"), rec->loginPort());
    // The second device is only listed. It holds port 9 at the same address, so moving the first
    // device to that port makes the two collide.
    const auto other = listedLocal(QStringLiteral("other"), 9);
    // The duplicate check has to stop the save whichever password is typed, before the running
    // session is logged out.
    for (const char *password : {"rec-pw-7", "another-pw"}) {
        SCOPED_TRACE(password);
        Edit *screen = openEdit(device);
        setText(screen->deviceNameTextField(), QStringLiteral("renamed"));
        setText(screen->devicePortTextField(), QStringLiteral("9"));
        setText(screen->passwordTextField(), QLatin1String(password));
        clearToasts();
        screen->saveButton()->click();
        EXPECT_TRUE(oneToast(PLLocalizedString(Edit::kDeviceExists)));
        // The new name would be valid on its own, yet it is dropped with the rest: the edit is
        // taken whole or not at all.
        EXPECT_EQ(device->localDeviceInfo()->deviceName(), QStringLiteral("nvr"));
        EXPECT_EQ(device->localDeviceInfo()->port(), rec->loginPort());
        EXPECT_TRUE(device->isDeviceOnLine());
        navigation->popViewControllerAnimated(false);
    }
    EXPECT_EQ(rec->count("logout "), 0u);
}

TEST_F(EditDevice, ADynamicDnsDeviceWithASchemeInItsServerRoundTrips)
{
    auto device = std::make_shared<PLDeviceInfoBean>();
    // The server part holds slashes of its own, so the stored text may be split at the first slash
    // only: "mycam1" is the name and all that follows is the server.
    device->setLocalDeviceInfo(storeDevice(QStringLiteral("dyn"), 0, QStringLiteral("pw"),
                                           QStringLiteral("mycam1/https://ddns.example.org:8443/v3")));
    list(device);
    Edit *screen = openEdit(device);
    ASSERT_TRUE(screen->isVoldexDDNS());
    EXPECT_EQ(screen->vdDDNSDeviceDomainTextField()->text(), QStringLiteral("mycam1"));
    EXPECT_EQ(screen->vdDDNSServerAddressTextField()->text(), QStringLiteral("https://ddns.example.org:8443/v3"));
    setText(screen->vdDDNSDeviceNameTextField(), QStringLiteral("dyn2"));
    screen->saveButton()->click();
    // Only the name was edited, so joining the two fields again has to give back the stored text
    // character for character.
    EXPECT_EQ(localDevices->allLocalDeviceInfoList()[0]->ip(),
              QStringLiteral("mycam1/https://ddns.example.org:8443/v3"));
    EXPECT_EQ(localDevices->allLocalDeviceInfoList()[0]->deviceName(), QStringLiteral("dyn2"));
}

// Locked, it says why, under the screen's title, and offers no save.
TEST_F(EditDevice, TheDemoDeviceIsShownLockedAndNeverSaved)
{
    auto device = std::make_shared<PLDeviceInfoBean>();
    device->setLocalDeviceInfo(
        storeDevice(QStringLiteral("demo"), 1, QStringLiteral("x"), QStringLiteral("127.0.0.1"), true));
    list(device);
    devtest::NotificationLog modified(EVENT_MODIFY_DEVICE);
    Edit *screen = openEdit(device);
    // The form shows substitutes and not the stored values: the device was stored with port 1 and
    // password "x", and neither may appear.
    EXPECT_EQ(screen->devicePortTextField()->text(), QStringLiteral("6060"));
    EXPECT_EQ(screen->passwordTextField()->text(), QStringLiteral("******"));
    // The list's type is spelled out because its members are of different widget classes, from
    // which no common type would be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{screen->deviceNameTextField(), screen->deviceAddressTextField(),
                                                       screen->devicePortTextField(), screen->passwordTextField(),
                                                       screen->liveButton(), screen->playbackButton()}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_EQ(screen->navigationTitleLabel()->text(), PLLocalizedString(Edit::kTitle));
    EXPECT_FALSE(screen->demoNoteLabel()->isHidden());
    EXPECT_EQ(screen->demoNoteLabel()->text(), PLLocalizedString(Edit::kDemoLockedText));
    EXPECT_TRUE(screen->saveButton()->isHidden());
    // click() works on a hidden button as long as it is enabled, so hiding it is not taken as
    // proof: even a click must change nothing and leave the form open.
    screen->saveButton()->click();
    EXPECT_EQ(modified.size(), 0u);
    EXPECT_EQ(navigation->topViewController(), screen);
}

} // namespace
