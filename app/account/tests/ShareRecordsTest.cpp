// The share records and the cloud-device edit: whom a withdrawal names and when a share ends
// alone; then both screens offscreen against cloud-sim over TLS with two accounts sharing one
// device, the edit also rewriting the device's panes in the live view's automatic favourites.

#include "account/screens/AccountScreens.h"
#include "account/screens/PLCloudAccountViewController.h"
#include "account/screens/PLDeviceShareRecordViewController.h"
#include "account/model/PLHttpApi.h"
#include "account/screens/PLModifyCloudDeviceViewController.h"
#include "account/screens/PLShareTableViewCell.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLPreviewInfoBean.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "live/model/PLLiveModel.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"
#include "shell/ShellScreens.h"

#include "foundation/AppWindow.h"
#include "foundation/PLStringUtil.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/WToast.h"

#include "account/tests/CloudSimSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

using accounttest::toastShown;
using accounttest::waitFor;

// The apostrophe goes along with the serial into the stored stream types, the favourites rows and
// the JSON posts of these tests, so a place that pasted it unquoted into a statement would show
// up.
constexpr const char *kSerial = "SN'REC";
// catalogue() hands the simulator this password as plain text while signIn() stores its digest, so
// both take it from one constant and cannot drift apart.
constexpr const char *kAlicePassword = "wonder1and";
constexpr const char *kViewerPassword = "viewer12";

// The three contact arguments have the same type, so a swapped mobile and e-mail still compile;
// the order is user name, mobile, e-mail.
PLShareInfoBean share(const QString &user, const QString &mobile, const QString &email)
{
    PLShareInfoBean bean;
    bean.deviceVdName = QStringLiteral("vd-rec");
    bean.deviceName = QStringLiteral("Front door");
    bean.sharedUsername = user;
    bean.sharedMobile = mobile;
    bean.sharedEmail = email;
    // Seconds left, as text and not a date: 86400 is one day from the moment the row is filled.
    bean.expired = QStringLiteral("86400");
    return bean;
}

// Whom a withdrawal names ----------------------------------------------------------------------------

TEST(ShareRecordRow, NamesMobileInModelOneEMailOtherwiseThenUserName)
{
    struct Case {
        const char *name;
        PLShareInfoBean bean;
        // Model 1 picks the mobile number and model 3 the e-mail address; the international model
        // set elsewhere in these tests also goes by e-mail.
        int32_t model;
        QString expected;
    };
    // A missing contact falls back to the user name and not to the other contact: without a mobile
    // in model 1 the result is "viewer" although an e-mail address is there. Two blanks count as
    // missing, and a share without any contact gives an empty text, which the records screen
    // answers with an error toast.
    const std::vector<Case> cases = {
        {"mobile in model 1", share("viewer", "13800000002", "viewer@example.org"), 1, "13800000002"},
        {"e-mail in model 3", share("viewer", "13800000002", "viewer@example.org"), 3, "viewer@example.org"},
        {"no mobile in model 1", share("viewer", "", "viewer@example.org"), 1, "viewer"},
        {"no e-mail in model 3", share("viewer", "13800000002", ""), 3, "viewer"},
        {"blank e-mail", share("viewer", "", "  "), 3, "viewer"},
        {"nothing at all", share("", "", ""), 3, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLShareTableViewCell::shareeText(c.bean, c.model), c.expected) << c.name;
    }
}

// The end is computed from a time passed in, so the sums are fixed: 1800000000 + 86400 gives
// 1800086400, and 1800000000 + 500000000 gives 2300000000, which is above the signed 32-bit limit
// of 2147483647.
TEST(ShareRecordRow, ValidityEndIsNowPlusTheSecondsLeftAlsoAfter2038)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000);
    // Formats the expected second in the machine's own time zone, as the cell does, so the
    // comparison holds wherever the test runs.
    const auto local = [](qint64 seconds) {
        return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    EXPECT_EQ(PLShareTableViewCell::validityEndText(QStringLiteral("86400"), now), local(1800086400));
    // Past 2^31 seconds since 1970: a 32-bit sum would wrap to 1906.
    const QString late = PLShareTableViewCell::validityEndText(QStringLiteral("500000000"), now);
    EXPECT_EQ(late, local(2300000000LL));
    // 2300000000 falls in November 2042, far enough from New Year that no time zone moves it into
    // another year. This also checks the date without going through the same formatting helper.
    EXPECT_TRUE(late.startsWith(QStringLiteral("2042-"))) << late.toStdString();
    // No seconds left gives the present moment itself, not an empty text.
    EXPECT_EQ(PLShareTableViewCell::validityEndText(QStringLiteral("0"), now), local(1800000000));
}

TEST(ShareRecordRow, ButtonsReachTheDelegateWithTheRowAndItsSharee)
{
    // Keeps the calls in two separate lists, so a cancel that arrived as a delete, or a click
    // reported twice, would be noticed.
    struct Recorder : PLShareTableViewCellDelegate {
        std::vector<std::pair<int, QString>> cancels;
        std::vector<int> deletes;
        void cancelShareWithIndexPath(int row, const QString &details) override { cancels.emplace_back(row, details); }
        void deleteShareWithIndexPath(int row) override { deletes.push_back(row); }
    } recorder;
    // Written before the cell is filled, because the sharee's text depends on the application's
    // model: here the e-mail address is expected on the label and in the delegate call.
    PLAppStorage::sharedInstance().writeAppModel(PLAppStorage::kAppModelInternational);
    PLShareTableViewCell cell;
    cell.shareCancelBtn->click(); // no delegate yet: nothing to call
    // Row 4 rather than 0, so that a cell which forgot its row and reported a zero would fail
    // below.
    cell.setCellWithDelegate(&recorder, share("viewer", "13800000002", "viewer@example.org"), 4);
    EXPECT_EQ(cell.accountInfoLabel->text(), QStringLiteral("viewer@example.org(viewer)"));
    EXPECT_EQ(cell.deviceNameLabel->text(), QStringLiteral("Front door"));
    cell.shareCancelBtn->click();
    cell.onDeleteButtonClick();
    // The click made before the delegate was set must not turn up later, hence exactly one entry;
    // the size is asserted first because the next line reads element 0.
    ASSERT_EQ(recorder.cancels.size(), 1u);
    EXPECT_EQ(recorder.cancels[0], std::make_pair(4, QStringLiteral("viewer@example.org")));
    EXPECT_EQ(recorder.deletes, std::vector<int>{4});
}

// Against cloud-sim ------------------------------------------------------------------------------------

class ShareRecordsSim : public ::testing::Test {
protected:
    // One runner serves the whole suite, but the simulator itself is started by SetUp() for each
    // test. ShareRecordsRename inherits these suite functions, so they run again for that suite
    // with a runner of its own.
    static void SetUpTestSuite()
    {
        // The process id in the folder name keeps test programs running at the same time out of
        // each other's files.
        sim_ = new cloudsimtest::CloudSimRunner(VOLDEX_CLOUD_SIM, apptest::tempRoot().toStdString() +
                                                                      "/cloud-sim-records-" + std::to_string(getpid()));
        // Has to come before the first openRecords() or openEdit(), which ask for their screens by
        // identifier.
        registerShellScreens(PLScreenMap::shared());
        registerAccountScreens(PLScreenMap::shared());
    }
    static void TearDownTestSuite()
    {
        delete sim_;
        sim_ = nullptr;
    }

    // Three accounts around one device owned by alice. The account "plain" has neither mobile nor
    // e-mail, which is what forces the fallback to the user name. The device's record name
    // "vd-rec" differs from its display name "Front door", so a test can tell which of the two was
    // sent.
    static json catalogue()
    {
        return {{"accounts",
                 {{{"u", "alice"},
                   {"uid", "10001"},
                   {"password", kAlicePassword},
                   {"m", "13800000001"},
                   {"e", "alice@example.org"}},
                  {{"u", "viewer"},
                   {"uid", "10002"},
                   {"password", kViewerPassword},
                   {"m", "13800000002"},
                   {"e", "viewer@example.org"}},
                  {{"u", "plain"}, {"uid", "10003"}, {"password", "plain123"}}}},
                {"devices",
                 {{{"name", "vd-rec"},
                   {"sn", kSerial},
                   {"owner", "alice"},
                   {"n2", "Front door"},
                   {"t", "NVR"},
                   {"du", "admin;guest"},
                   {"os", "true"}}}}};
    }

    void SetUp() override
    {
        // Reports a Wi-Fi connection whatever the test machine has, so the screens do not depend
        // on its real network state.
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        // The runner outlives a single test, so it is stopped and started with the catalogue
        // again. Tests expect an empty list or exact numbers of posts, which holds only if nothing
        // is left from the test before.
        sim_->Stop();
        ASSERT_TRUE(sim_->Start(catalogue()));
        // The address and the certificate file are asked of the runner after Start(), so these two
        // writes must stay below it.
        setModel(PLAppStorage::kAppModelInternational);
        PLAppStorage::sharedInstance().writeCloudCaFile(QString::fromStdString(sim_->CertPath()));
        signIn("10001", "alice", "13800000001", "alice@example.org", kAlicePassword);
        // Fixes the program's clock only. The simulator goes on with its own, which is why the
        // test of the shown end allows a margin.
        SystemEnvironment::setFixedNow(now_);
        nav_ = accounttest::showScreenStack();
    }
    void TearDown() override
    {
        // The screens go first, while the account, the clock and the network state they were
        // opened with are still in place.
        accounttest::closeScreenStack(nav_);
        SystemEnvironment::reset();
        PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
    }

    // The cloud host is stored together with a model, so a test that changes the model must do it
    // here; writing the model alone would leave the new one without the simulator's address.
    static void setModel(int32_t model)
    {
        PLAppStorage &storage = PLAppStorage::sharedInstance();
        storage.writeAppModel(model);
        storage.writeCloudHost(QString::fromStdString(sim_->TlsBase()), model);
    }

    // Signs in by writing the user record directly, with the password's digest in the last field;
    // no login request is sent, so the values must match an account in catalogue().
    static void signIn(const char *uid, const char *user, const char *mobile, const char *email, const char *password)
    {
        PLAppStorage::sharedInstance().writeUserInfo(PLUserInfoBean{QString::fromUtf8(uid), QString::fromUtf8(user),
                                                                    QString::fromUtf8(mobile), QString::fromUtf8(email),
                                                                    Coding::md5String32(QString::fromUtf8(password))});
    }

    // Alice shares her device to that account for the given seconds.
    static void shareTo(const QString &account, int32_t seconds)
    {
        // Both callbacks set done but just the second can set ok, so a failed request ends the
        // wait at once and is reported by the second assertion instead of by a timeout. The
        // account signed in at the call is the one that shares, so alice must still be signed in.
        bool done = false;
        bool ok = false;
        PLHttpApi::shareDeviceWithDeviceName(
            QStringLiteral("vd-rec"), account, seconds, QStringLiteral("guest"), QString(),
            [&](const TOBRHttpResponse &) { done = true; },
            [&](const TOBRHttpResponse &response) {
                // An answer that arrives is not yet a success: its info text must also be "Ok".
                ok = response.info == QLatin1String("Ok");
                done = true;
            });
        ASSERT_TRUE(waitFor([&] { return done; }));
        ASSERT_TRUE(ok);
    }

    // The requests of that operation which the simulator has received, in order of arrival, so
    // back() is the latest one.
    static std::vector<json> posts(const std::string &operation) { return accounttest::posts(*sim_, operation); }

    // Opens the screen and returns once its list has been fetched with the given number of rows.
    // The pointer is good while the screen is on the stack; after a pop the tests open a new one.
    PLDeviceShareRecordViewController *openRecords(int rows)
    {
        auto *screen = PLMultStoryboard::instantiate<PLDeviceShareRecordViewController>(
            QLatin1String(PLDeviceShareRecordViewController::kIdentifier));
        EXPECT_NE(screen, nullptr);
        nav_->pushViewController(screen, false);
        // With rows 0 the count already fits a table that has not been filled, so it is the hidden
        // progress display that makes this wait for the fetch.
        EXPECT_TRUE(waitFor([&] { return !apptest::hudShown() && screen->shareTableView->count() == rows; }));
        return screen;
    }

    static void answer(PLDeviceShareRecordViewController *screen, const QString &button)
    {
        // The question may open after the click that asked for it, so the box is awaited before it
        // is used.
        ASSERT_TRUE(waitFor([&] { return screen->cancelShareAlertView() != nullptr; }));
        QMessageBox *box = screen->cancelShareAlertView();
        EXPECT_EQ(box->text(), QStringLiteral("确认取消共享？"));
        // Buttons are found by their visible text, and the function returns right after the click
        // because the answer may close the box whose buttons are being walked. A text that matches
        // none fails the test instead of leaving the box open unnoticed.
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == button) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
    }

    // Builds the bean through the same JSON reader as a cloud device. The share flag is the text
    // "true" or "false", not a boolean; it decides whether a rename goes to the device's record or
    // to the share. The name a user sees comes from "n2", while "n" stays the cloud's own name.
    static std::shared_ptr<PLDeviceInfoBean> device(const char *shareFlag, const char *displayName)
    {
        auto cloud = std::make_shared<PLCloudDeviceInfoBean>(PLCloudDeviceInfoBean::fromJson(QJsonObject{
            {"sn", kSerial}, {"n", "vd-rec"}, {"n2", displayName}, {"du", "admin;guest"}, {"sf", shareFlag}}));
        auto bean = std::make_shared<PLDeviceInfoBean>();
        bean->setCloudDeviceInfo(cloud);
        return bean;
    }

    PLModifyCloudDeviceViewController *openEdit(const std::shared_ptr<PLDeviceInfoBean> &device)
    {
        auto *screen = PLMultStoryboard::instantiate<PLModifyCloudDeviceViewController>(
            QLatin1String(PLModifyCloudDeviceViewController::kIdentifier));
        EXPECT_NE(screen, nullptr);
        // The device is set before the push, so that the screen already has it when it is shown
        // and fills its fields.
        screen->setDeviceInfo(device);
        nav_->pushViewController(screen, false);
        QCoreApplication::processEvents();
        return screen;
    }

    int screens() const { return static_cast<int>(nav_->viewControllers().size()); }

    // Counts the device-changed notifications into modified_ for the rest of the test.
    void observeModified()
    {
        // The callback counts in the fixture, so it is registered under an object that belongs to
        // the same fixture and not under a temporary one.
        NotificationCenter::defaultCenter().addObserver(QLatin1String(EVENT_MODIFY_DEVICE), &modifiedObserver_,
                                                        [this](const PLNotification &) { ++modified_; });
    }

    static cloudsimtest::CloudSimRunner *sim_;
    // The program's time in every test of this fixture; a share of 86400 seconds should end at
    // 1800086400 at the latest.
    QDateTime now_ = QDateTime::fromSecsSinceEpoch(1800000000);
    std::unique_ptr<PLBaseNavigationController> nav_;
    int modified_ = 0;
    QObject modifiedObserver_;
};

cloudsimtest::CloudSimRunner *ShareRecordsSim::sim_ = nullptr;

// An account without shares is a normal answer, not a failure: no toast may appear, and the empty
// line takes the place of the rows.
TEST_F(ShareRecordsSim, NoSharesGiveAnEmptyListWithoutError)
{
    PLDeviceShareRecordViewController *screen = openRecords(0);
    EXPECT_TRUE(apptest::toastTexts().isEmpty());
    EXPECT_EQ(nav_->navigationTitle(), QStringLiteral("共享记录"));
    // A line says there is none, instead of a blank page.
    auto *empty = screen->findChild<QLabel *>(QStringLiteral("emptyLabel"));
    ASSERT_NE(empty, nullptr);
    // isVisible() is true only when the parents are shown too, so this also tells that the screen
    // itself is up.
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), QStringLiteral("暂无共享记录"));
}

TEST_F(ShareRecordsSim, TheAccountPageOpensTheShareRecordsAndTheCodeList)
{
    // One share and no code: the first list therefore has a row and the second has none, which
    // gives both states of the empty line in one test.
    shareTo(QStringLiteral("viewer"), 86400);
    struct Entry {
        // A pointer to member, because each round creates a new page; the table can name the
        // button before the page exists.
        QPushButton *PLCloudAccountViewController::*button;
        const char *screen;
        const char *title;
        bool empty; // nothing to list: a line says so
    };
    for (const Entry &entry : {Entry{&PLCloudAccountViewController::myShareRecordButton,
                                     "PLDeviceShareRecordViewController", "共享记录", false},
                               Entry{&PLCloudAccountViewController::myQRCodeButton,
                                     "PLDeviceQRCodeRecordViewController", "我的二维码记录", true}}) {
        SCOPED_TRACE(entry.screen);
        auto *page = new PLCloudAccountViewController;
        nav_->pushViewController(page, false);
        (page->*entry.button)->click();
        ASSERT_TRUE(waitFor([&] { return nav_->topViewController() != page; }));
        QWidget *top = nav_->topViewController();
        // Compares the class name from Qt's meta-object, so the table can hold plain texts and
        // needs no type for each screen.
        EXPECT_STREQ(top->metaObject()->className(), entry.screen);
        if (auto *records = qobject_cast<PLDeviceShareRecordViewController *>(top)) {
            // The row arrives with the cloud's answer. Waiting for it first matters because the
            // visibility of the empty line is checked right below.
            EXPECT_TRUE(waitFor([&] { return records->shareTableView->count() == 1; }));
        }
        EXPECT_EQ(nav_->navigationTitle(), QString::fromUtf8(entry.title));
        auto *empty = top->findChild<QLabel *>(QStringLiteral("emptyLabel"));
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->isVisible(), entry.empty);
        // Back to the root, so the second round starts from the same stack as the first.
        nav_->popToRootViewControllerAnimated(false);
    }
}

TEST_F(ShareRecordsSim, ARowShowsTheDeviceTheShareeAndTheEndADayAhead)
{
    shareTo(QStringLiteral("viewer"), 86400);
    PLDeviceShareRecordViewController *screen = openRecords(1);
    PLShareTableViewCell *cell = screen->cellAt(0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->deviceNameLabel->text(), QStringLiteral("Front door"));
    EXPECT_EQ(cell->accountInfoLabel->text(), QStringLiteral("viewer@example.org(viewer)"));
    // The cloud counts the seconds left on its own clock, which runs on while the list is fetched:
    // the end shown lies a day after the program's time, less those seconds.
    const QDateTime shown = QDateTime::fromString(cell->timeLabel->text(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // An unreadable text gives an invalid time, for which secsTo() returns 0; this check shows the
    // text itself instead of a puzzling number.
    ASSERT_TRUE(shown.isValid()) << cell->timeLabel->text().toStdString();
    const qint64 left = now_.secsTo(shown);
    EXPECT_LE(left, 86400);
    // Two minutes are allowed for a slow run, so an end from 1800086280 to 1800086400 passes. The
    // upper limit is exact, since the seconds left can only shrink.
    EXPECT_GE(left, 86400 - 120);
}

// Runs the whole withdrawal once for each model, with the same sharee, so the only difference
// between the rounds is the contact sent.
TEST_F(ShareRecordsSim, WithdrawalNamesTheShareeByTheModelsContactAndRemovesTheRow)
{
    struct Case {
        int32_t model;
        std::string sentTo;
    };
    for (const Case &c : std::vector<Case>{{3, "viewer@example.org"}, {1, "13800000002"}}) {
        SCOPED_TRACE(c.model);
        // Before the share and the screen, since the cell picks the sharee's contact by the model
        // in force when it is filled.
        setModel(c.model);
        shareTo(QStringLiteral("viewer"), 86400);
        PLDeviceShareRecordViewController *screen = openRecords(1);
        screen->cellAt(0)->shareCancelBtn->click();
        answer(screen, QStringLiteral("是"));
        EXPECT_TRUE(toastShown(QStringLiteral("取消共享成功！")));
        // Both the table and the list behind it must lose the entry; one row index serves both, so
        // they may not differ in length.
        EXPECT_TRUE(waitFor([&] { return screen->shareTableView->count() == 0 && screen->shareList.isEmpty(); }));
        const std::vector<json> sent = posts("ShareCancel");
        ASSERT_FALSE(sent.empty());
        // back() is this round's request, as the second round still sees the first one. value()
        // gives the empty default for an absent key, so a missing field fails the comparison
        // rather than throwing.
        EXPECT_EQ(sent.back().value("st", ""), c.sentTo);
        EXPECT_EQ(sent.back().value("n", ""), "vd-rec");
        EXPECT_EQ(sent.back().value("of", ""), "true");
        nav_->popViewControllerAnimated(false);
        // Without this the success toast of the first round could satisfy the check in the second.
        apptest::clearToasts();
        // Gone in the cloud as well.
        openRecords(0);
        nav_->popViewControllerAnimated(false);
    }
    // One request for each of the two rounds: neither a repeated click nor the fresh opening of
    // the list sent another.
    EXPECT_EQ(posts("ShareCancel").size(), 2u);
}

TEST_F(ShareRecordsSim, AShareeWithoutContactIsWithdrawnByUserName)
{
    shareTo(QStringLiteral("plain"), 86400);
    PLDeviceShareRecordViewController *screen = openRecords(1);
    // The fallback is visible on the cell before anything is sent; the post below must carry the
    // same text.
    EXPECT_EQ(screen->cellAt(0)->detailesString, QStringLiteral("plain"));
    screen->cellAt(0)->shareCancelBtn->click();
    answer(screen, QStringLiteral("是"));
    EXPECT_TRUE(toastShown(QStringLiteral("取消共享成功！")));
    ASSERT_EQ(posts("ShareCancel").size(), 1u);
    EXPECT_EQ(posts("ShareCancel")[0].value("st", ""), "plain");
}

// Three ways a withdrawal stops short, one after another on the same screen. The single count of
// posts at the end covers the first two as well, because only the refused request may have reached
// the simulator.
TEST_F(ShareRecordsSim, NoAnswerNoShareeOrARefusalChangeNothing)
{
    shareTo(QStringLiteral("viewer"), 86400);
    PLDeviceShareRecordViewController *screen = openRecords(1);

    // "否": nothing is sent.
    screen->cellAt(0)->shareCancelBtn->click();
    answer(screen, QStringLiteral("否"));
    // The box must be gone before the next steps, as answer() would otherwise find the old one and
    // click it.
    ASSERT_TRUE(waitFor([&] { return screen->cancelShareAlertView() == nullptr; }));

    // A share naming nobody: an error toast and no question.
    screen->shareList.append(share("", "", ""));
    screen->cancelShareWithIndexPath(1, QString());
    EXPECT_TRUE(toastShown(PLLocalizedString(PLDeviceShareRecordViewController::kNoShareeText)));
    // Taken out again, so that the size of 1 checked at the end stands for the real share.
    screen->shareList.removeLast();

    // The cloud refuses: its text, the row stays.
    ASSERT_TRUE(sim_->SetKnobs("--only ShareCancel --result 3"));
    screen->cellAt(0)->shareCancelBtn->click();
    answer(screen, QStringLiteral("是"));
    EXPECT_TRUE(toastShown(PLCodeManager::httpApiErrorByCode(3)));
    // A refusal must also take down the progress display, or the screen would stay covered.
    EXPECT_TRUE(waitFor([] { return !apptest::hudShown(); }));
    EXPECT_EQ(screen->shareList.size(), 1);
    EXPECT_EQ(screen->shareTableView->count(), 1);
    EXPECT_FALSE(apptest::toastTexts().contains(QStringLiteral("取消共享成功！")));
    EXPECT_EQ(posts("ShareCancel").size(), 1u); // only the refused one
}

// A channel of that device whose panes play the given stream type.
std::shared_ptr<PLChannelInfoBean> channelOf(const QString &deviceId, int32_t index, int32_t liveStreamType)
{
    auto channel = std::make_shared<PLChannelInfoBean>();
    channel->setDeviceId(deviceId);
    auto detail = std::make_shared<PLChannelDetailInfoBean>();
    detail->setChannelIndex(index);
    detail->setChannelName(QStringLiteral("Camera %1").arg(index));
    channel->setChannelDetailInfo(detail);
    // A preview bean that is already there is kept, and one is added only when there is none, so
    // the stream type below always has a place to go.
    if (!channel->previewInfoBean()) {
        channel->setPreviewInfoBean(std::make_shared<PLPreviewInfoBean>());
    }
    channel->previewInfoBean()->setLiveStreamType(liveStreamType);
    return channel;
}

// The rows of the automatic favourites as (device, channel, stream type, row id), in pane order.
struct AutoRow {
    QString deviceId;
    int32_t channelIndex;
    int32_t liveStreamType;
    // Part of the comparison, so that a row rewritten in place can be told from one deleted and
    // inserted again under a new id.
    int64_t rowid;
    // Compares all four fields, so two lists are equal only with the same rows in the same order.
    bool operator==(const AutoRow &) const = default;
};

// Reads the favourites from the store and not from a live model. Without an automatic group the
// result is empty, which the size check of the caller reports.
std::vector<AutoRow> autoFavoriteRows()
{
    std::vector<AutoRow> rows;
    const auto group = PLFavoritesDao::sharedInstance().queryAutoFavorites();
    if (!group) {
        return rows;
    }
    for (const PLFavoritesChannelBean &row :
         PLFavoritesChannelDao::sharedInstance().queryFavoritesChannelByFavoritesId(group->rowid)) {
        rows.push_back({row.deviceId, row.channelIndex, row.liveStreamType, row.rowid});
    }
    return rows;
}

// GoogleTest finds this function through the namespace of AutoRow; without it a failed comparison
// would print the raw bytes of the rows.
void PrintTo(const AutoRow &row, std::ostream *out)
{
    *out << row.deviceId.toStdString() << "/" << row.channelIndex << " type " << row.liveStreamType << " row "
         << row.rowid;
}

TEST_F(ShareRecordsSim, SavingAnUnchangedNameStoresTheStreamsPerSerialWithoutARequest)
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    // Both stored types start at 3, while the picks below are 1 and 2, so each change is visible
    // and a mix-up of live and playback would be too.
    storage.writeCloudDeviceLiveStreamType(3, QLatin1String(kSerial));
    storage.writeCloudDeviceRecordStreamType(3, QLatin1String(kSerial));
    // The live view left panes of this device and of another one as its automatic favourites.
    const QString serial = QLatin1String(kSerial);
    const QString other = QStringLiteral("SN-OTHER");
    // The favourites are in a store that outlasts a single test, so rows left by another one would
    // spoil the count of three.
    PLLiveModel::clearAutoFavorites();
    {
        // Four panes, three of them bound; the two of this device start with types 3 and 2, so
        // both have to change. The model ends with the block, and only the stored rows remain for
        // the screen to edit.
        auto live = PLLiveModel::initWithScreenModel(4);
        live->bindChannelInfo(channelOf(serial, 1, 3), 0);
        live->bindChannelInfo(channelOf(other, 1, 3), 0);
        live->bindChannelInfo(channelOf(serial, 2, 2), 0);
        live->favoritesCurrentCellList2AutoFavorites();
    }
    std::vector<AutoRow> expected = autoFavoriteRows();
    ASSERT_EQ(expected.size(), 3u);
    // The expectation is the state before the edit with just the live type of this device
    // replaced, so order, channels and row ids must all survive.
    for (AutoRow &row : expected) {
        if (row.deviceId == serial) {
            row.liveStreamType = 1;
        }
    }
    observeModified();
    const auto dev = device("false", "Front door");
    PLModifyCloudDeviceViewController *screen = openEdit(dev);
    EXPECT_EQ(screen->deviceNameTextField->text(), QStringLiteral("Front door"));
    EXPECT_EQ(screen->QrCodeTextField->text(), QLatin1String(kSerial));
    EXPECT_FALSE(screen->QrCodeTextField->isEnabled());
    // The index is the place in the sheet and not the type: index 0 of the live sheet gives type
    // 1, and index 1 of the playback sheet gives type 2.
    screen->actionSheetClickedButtonAtIndex(PLModifyCloudDeviceViewController::Sheet::Live, 0);
    screen->actionSheetClickedButtonAtIndex(PLModifyCloudDeviceViewController::Sheet::Playback, 1);
    // A cancelled sheet reports -1 and must leave the earlier pick, so the playback label still
    // shows type 2.
    screen->actionSheetClickedButtonAtIndex(PLModifyCloudDeviceViewController::Sheet::Playback, -1); // cancel
    EXPECT_EQ(screen->liveLabel->text(), PLCodeManager::streamTypeStringByCode(1));
    EXPECT_EQ(screen->playbackLabel->text(), PLCodeManager::streamTypeStringByCode(2));
    EXPECT_EQ(storage.readCloudDeviceLiveStreamWithSerialNumber(QLatin1String(kSerial)), 3); // not before saving
    const int before = screens();
    // The name is unchanged, so nothing has to be asked of the cloud and the saving ends within
    // the click; the counts and types below are therefore checked without waiting.
    screen->saveButton->click();
    EXPECT_EQ(modified_, 1);
    EXPECT_EQ(storage.readCloudDeviceLiveStreamWithSerialNumber(QLatin1String(kSerial)), 1);
    EXPECT_EQ(storage.readCloudDeviceRecordStreamWithSerialNumber(QLatin1String(kSerial)), 2);
    // The device bean held by the caller must show the new types too, not just the stored
    // settings.
    EXPECT_EQ(dev->liveStreamType(), 1);
    EXPECT_EQ(dev->recordingStreamType(), 2);
    EXPECT_TRUE(waitFor([&] { return screens() == before - 1; }));
    EXPECT_TRUE(posts("Register").empty());
    EXPECT_TRUE(posts("ShareModify").empty());

    // The device's panes in the automatic favourites now play the new type, rewritten in place;
    // the other device's pane is as it was, and the live view opens them so.
    EXPECT_EQ(autoFavoriteRows(), expected);
    auto reopened = PLLiveModel::initWithScreenModel(4);
    // Gives 4, the number of panes in the layout, although just three hold a channel; the loop
    // below passes over the one without.
    ASSERT_EQ(reopened->reloadHistoryCellList4AutoFavorites(), 4);
    QStringList panes;
    for (const auto &cell : reopened->getLiveCellList()) {
        if (const auto channel = cell->channelInfo()) {
            panes << QStringLiteral("%1/%2:%3")
                         .arg(channel->deviceId())
                         .arg(channel->channelDetailInfo()->channelIndex())
                         .arg(channel->previewInfoBean()->liveStreamType());
        }
    }
    // Pane order was already checked on the rows, so the texts are sorted for a fixed comparison;
    // the apostrophe sorts before the hyphen, which puts SN'REC first.
    panes.sort();
    EXPECT_EQ(panes, (QStringList{"SN'REC/1:1", "SN'REC/2:1", "SN-OTHER/1:3"}));
    // Leaves no automatic favourites behind for the tests that follow.
    PLLiveModel::clearAutoFavorites();
}

// A rename of an own device goes to its record ("Register", the cloud's name kept), of a device
// shared with the account to the share ("ShareModify"); either way the typed name is kept.
struct RenameCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits, as GoogleTest requires.
    const char *name;
    bool shared; // Alice shared the device with the viewer, who renames it
    const char *typed;
    const char *operation;
    const char *otherOperation;
    // The JSON keys and values the post must contain; other keys in the post are not compared.
    std::vector<std::pair<std::string, std::string>> fields;
};

// Each case runs as a test of its own through the inherited SetUp(), so it begins with a fresh
// simulator and with alice signed in.
class ShareRecordsRename : public ShareRecordsSim, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(ShareRecordsRename, SendsTheNameToTheRecordOrTheShareAndKeepsIt)
{
    const RenameCase &c = GetParam();
    if (c.shared) {
        // The order matters: the share is made while alice, the owner, is signed in, and only then
        // does the viewer take over.
        shareTo(QStringLiteral("viewer"), 86400);
        signIn("10002", "viewer", "13800000002", "viewer@example.org", kViewerPassword);
    }
    observeModified();
    const auto dev = device(c.shared ? "true" : "false", "Front door");
    PLModifyCloudDeviceViewController *screen = openEdit(dev);
    screen->deviceNameTextField->setText(QString::fromUtf8(c.typed));
    screen->saveButton->click();
    // Unlike an unchanged name, a rename waits for the cloud's answer, so the notification comes
    // some time after the click.
    ASSERT_TRUE(waitFor([&] { return modified_ == 1; }));
    const std::vector<json> sent = posts(c.operation);
    // Asserted before element 0 is read; it also rules out a rename sent twice.
    ASSERT_EQ(sent.size(), 1u);
    for (const auto &[key, value] : c.fields) {
        EXPECT_EQ(sent[0].value(key, ""), value) << key;
    }
    // The bean takes the typed name itself, so the caller sees it without fetching the device list
    // again.
    EXPECT_EQ(dev->cloudDeviceInfo()->deviceName, QString::fromUtf8(c.typed));
    EXPECT_TRUE(posts(c.otherOperation).empty());
}

// For the own device "n" stays "vd-rec" and "n2" carries the typed "Back yard". For the shared one
// "on" names the device and "nn2" carries the typed name, whose apostrophe has to arrive
// unchanged.
INSTANTIATE_TEST_SUITE_P(OwnOrShared, ShareRecordsRename,
                         ::testing::Values(RenameCase{"OwnDeviceKeepsTheCloudsName",
                                                      false,
                                                      "Back yard",
                                                      "Register",
                                                      "ShareModify",
                                                      {{"sn", kSerial}, {"n", "vd-rec"}, {"n2", "Back yard"}}},
                                           RenameCase{"SharedDeviceKeepsTheTypedName",
                                                      true,
                                                      "Alice's door",
                                                      "ShareModify",
                                                      "Register",
                                                      {{"on", "vd-rec"}, {"nn2", "Alice's door"}}}),
                         [](const ::testing::TestParamInfo<RenameCase> &info) { return std::string(info.param.name); });

TEST_F(ShareRecordsSim, ARefusedRenameOrAnEmptyNameStoresNothing)
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    storage.writeCloudDeviceLiveStreamType(3, QLatin1String(kSerial));
    observeModified();
    const auto dev = device("false", "Front door");
    PLModifyCloudDeviceViewController *screen = openEdit(dev);
    const int shown = screens();
    // Index 1 picks type 2 while 3 is stored, so a type saved before the cloud agreed would show
    // at the end.
    screen->actionSheetClickedButtonAtIndex(PLModifyCloudDeviceViewController::Sheet::Live, 1);

    // Blanks alone count as no name. This attempt sends nothing, as the count of one Register
    // further down belongs to the refused rename.
    screen->deviceNameTextField->setText(QStringLiteral("   "));
    screen->saveButton->click();
    EXPECT_TRUE(toastShown(QStringLiteral("设备名不能为空")));

    ASSERT_TRUE(sim_->SetKnobs("--only Register --result 3"));
    screen->deviceNameTextField->setText(QStringLiteral("Back yard"));
    screen->saveButton->click();
    EXPECT_TRUE(toastShown(PLCodeManager::httpApiErrorByCode(3)));
    EXPECT_TRUE(waitFor([] { return !apptest::hudShown(); }));
    EXPECT_EQ(posts("Register").size(), 1u);
    EXPECT_EQ(modified_, 0);
    // The screen stays open with the typed name still in its field, so the user can try again,
    // while the device and the stored type keep their old values.
    EXPECT_EQ(screens(), shown);
    EXPECT_EQ(screen->deviceNameTextField->text(), QStringLiteral("Back yard"));
    EXPECT_EQ(dev->cloudDeviceInfo()->deviceName, QStringLiteral("Front door"));
    EXPECT_EQ(dev->liveStreamType(), 3);
    EXPECT_EQ(storage.readCloudDeviceLiveStreamWithSerialNumber(QLatin1String(kSerial)), 3);
}

} // namespace
