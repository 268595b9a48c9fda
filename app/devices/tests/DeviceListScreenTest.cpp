// The device list offscreen against recorder-sim and cloud-sim: rows and actions per kind, the
// filter, deletion of each kind (stores, logout, the cloud requests and their failures), folding
// by position, the offline toasts, the upgrade, and the network-test panel stepped tick by tick.
#include "DeviceScreensSupport.h"

#include "devices/model/PLAlarmEventBean.h"
#include "devices/screens/PLDevicesManagerViewController.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/screens/PLVideoListTableViewCell.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "devices/model/PLFavoritesBean.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

using screentest::clearToasts;
using screentest::hudShowing;
using screentest::toastShown;
using screentest::waitFor;
using Screen = PLDevicesManagerViewController;

class DeviceList : public screentest::ScreenSimTest {
protected:
    // The filter is set before the screen is pushed, so the list is already filtered when it first
    // shows.
    Screen *open(bool onlyMine = false)
    {
        auto *screen = new Screen(nullptr, services());
        screen->setOnlyShowMyDevice(onlyMine);
        return push(screen);
    }
    // doButton1() toggles a section, so it is pressed only when there is no row yet; without the
    // check a second call would fold the section again. The result is null if the section still
    // has no row.
    static PLDeviceMangerTableViewCell *unfold(Screen *screen, int section)
    {
        if (!screen->rowCell(section)) {
            screen->doButton1(section);
        }
        return screen->rowCell(section);
    }
    // Clicks "是" on the open confirmation.
    static void confirm(Screen *screen)
    {
        // A failure here or at the end leaves only this helper; the test goes on and fails at its
        // next wait or check.
        ASSERT_NE(screen->alertView(), nullptr);
        for (QAbstractButton *b : screen->alertView()->buttons()) {
            if (b->text() == PLLocalizedString("是") || b->text() == PLLocalizedString("确定")) {
                b->click();
                // Leaves at once after the click, since answering the box may close it and its
                // other buttons should not be touched any more.
                return;
            }
        }
        FAIL() << "no confirming button";
    }
    // A row carries a delete button for each group of actions and shows the one that suits its
    // device. isVisibleTo(row) asks whether the button would show if the row did, so the answer
    // does not depend on the window being on screen. Null when no group is shown.
    static QPushButton *deleteButton(PLDeviceMangerTableViewCell *row)
    {
        for (QPushButton *b :
             {row->dmDeleteButtonInLocal(), row->dmDeleteButtonInCloud(), row->dmDeleteButtonInShare()}) {
            if (b->isVisibleTo(row)) {
                return b;
            }
        }
        return nullptr;
    }
    // Names the first group shown, tried in the order local, cloud, share; an empty string means
    // that none is.
    static QString visibleGroup(PLDeviceMangerTableViewCell *row)
    {
        if (row->dmLocalView()->isVisibleTo(row)) {
            return QStringLiteral("local");
        }
        if (row->dmCloudView()->isVisibleTo(row)) {
            return QStringLiteral("cloud");
        }
        return row->dmShareView()->isVisibleTo(row) ? QStringLiteral("share") : QString();
    }
    static QStringList names(const Screen::DeviceList &list)
    {
        QStringList out;
        for (const auto &d : list) {
            out << d->getDeviceName();
        }
        return out;
    }
};

TEST_F(DeviceList, EachKindHasItsLogoAndActionsAndTheFilterDropsSharedDevices)
{
    listedLocal(QStringLiteral("nvr"), 1);
    list(cloudDevice(QStringLiteral("own"), QStringLiteral("false")));
    list(cloudDevice(QStringLiteral("shared"), QStringLiteral("true")));
    // A flag that is neither "true" nor "false" makes a device of no known kind.
    list(cloudDevice(QStringLiteral("odd"), QStringLiteral("yes")));

    Screen *screen = open();
    ASSERT_EQ(screen->sectionCount(), 4);
    struct Case {
        int section;
        const char *logo;
        const char *group;
    };
    // Section 3 is the mixed case: the unknown kind has the logo of an own cloud device but the
    // actions of a shared one, so logo and actions are expected separately.
    for (const Case &c : {Case{0, "", "local"}, Case{1, "device_cloud_1", "cloud"},
                          Case{2, "device_sharing_1", "share"}, Case{3, "device_cloud_1", "share"}}) {
        SCOPED_TRACE(c.section);
        PLDeviceMangerTableViewCell *row = unfold(screen, c.section);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(screen->headerCell(c.section)->dmLogo()->imageName(), QLatin1String(c.logo));
        EXPECT_EQ(screen->headerCell(c.section)->jianTouImageView()->imageName(), QStringLiteral("unfold_three"));
        EXPECT_EQ(visibleGroup(row), QLatin1String(c.group));
        // isHidden() tells whether the view itself was hidden, whatever state its parents are in.
        // None of these devices has been told of an upgrade, so each shows the view that says
        // there is none.
        EXPECT_FALSE(row->notSupportUpgradeView()->isHidden());
        EXPECT_TRUE(row->supportUpgradeView()->isHidden());
    }
    // The second press on an unfolded section folds it: the row is gone and the arrow turns back.
    screen->doButton1(0);
    EXPECT_EQ(screen->rowCell(0), nullptr);
    EXPECT_EQ(screen->headerCell(0)->jianTouImageView()->imageName(), QStringLiteral("fold_three"));

    // A second screen over the same devices, filtered from the start. The odd device stays, since
    // only those flagged as shared are dropped.
    Screen *mine = open(true);
    EXPECT_EQ(names(mine->deviceInfoList()),
              (QStringList{QStringLiteral("nvr"), QStringLiteral("own"), QStringLiteral("odd")}));
}

TEST_F(DeviceList, ALongNameKeepsTheArrowAndTheButtonsInsideANarrowWindow)
{
    const QString longName = QStringLiteral("Warehouse north gate recorder with a very long name indeed, 2nd floor");
    listedLocal(longName, 1);
    Screen *screen = open();
    // Narrowed only after the screen is open, so the header has to adapt to the new width.
    navigation->resize(390, 800);
    PLDeviceMangerTableViewCell *row = unfold(screen, 0);
    ASSERT_NE(row, nullptr);
    // Layouts are redone through posted events; without this the positions read below could be
    // those from before the resize and the unfolding.
    QCoreApplication::processEvents();
    PLVideoListTableViewCell *header = screen->headerCell(0);
    // Gives a widget's right edge in the coordinates of the navigation widget, so it can be
    // compared with the window's width of 390 directly.
    auto rightEdge = [this](QWidget *w) { return w->mapTo(navigation, QPoint(w->width(), 0)).x(); };
    EXPECT_LE(rightEdge(header), 390);
    EXPECT_LE(rightEdge(header->jianTouImageView()), 390) << "the fold arrow";
    // A widget squeezed to no width would pass the check of its edge, so the width is checked as
    // well.
    EXPECT_GT(header->jianTouImageView()->width(), 0);
    for (QPushButton *b : {row->dmEditButtonInLocal(), row->dmDeleteButtonInLocal()}) {
        EXPECT_LE(rightEdge(b), 390) << b->text().toStdString();
        EXPECT_GT(b->width(), 0);
    }
    auto *name = qobject_cast<PLElidedLabel *>(header->deviceNameLabel());
    ASSERT_NE(name, nullptr);
    // The label keeps the whole name as its text and shortens only what it shows, which then ends
    // in an ellipsis (U+2026).
    EXPECT_EQ(name->text(), longName);
    EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026)));
}

TEST_F(DeviceList, DeletingALocalDeviceRemovesItsRowsAndLogsItOut)
{
    devtest::SimDevice &rec = sim();
    ASSERT_TRUE(rec.startRecorder({"--channels", "2"}));
    const auto device = loggedIn(QStringLiteral("nvr"), rec.loginPort());
    const auto other = listedLocal(QStringLiteral("other"), 1);
    // Makes sure there are channels to lose, otherwise finding none after the deletion would prove
    // nothing.
    ASSERT_EQ(channels.channelInfoListByDeviceId(device->deviceId()).size(), 2u);
    PLAlarmEventBean event;
    event.deviceId = device->deviceId();
    event.uid = QStringLiteral("DefaultUID");
    event.mainType = PLAlarmEventBean::kMainTypeAlarm;
    event.channelIndex = 1;
    event.timestamp = 1700000000;
    ASSERT_TRUE(alarmEvents->insertAlarmEvent(event));
    PLFavoritesBean group;
    group.favoritesName = QStringLiteral("g");
    ASSERT_TRUE(favorites->insertFavorites(group));
    PLFavoritesChannelBean fav;
    fav.deviceId = device->deviceId();
    fav.channelIndex = 1;
    fav.channelName = QStringLiteral("c1");
    std::vector<PLFavoritesChannelBean> rows{fav};
    ASSERT_TRUE(favoritesChannels->insertFavoritesChannelList(rows, group));

    Screen *screen = open();
    // Section 0 is the logged-in recorder, as it was listed before "other".
    deleteButton(unfold(screen, 0))->click();
    ASSERT_NE(screen->alertView(), nullptr);
    EXPECT_EQ(screen->alertView()->text(), PLLocalizedString(Screen::kDeleteQuestion));
    confirm(screen);

    // The deletion ends later than the click, so both signs are awaited: the section gone and the
    // indicator down. The stores are read only after that.
    ASSERT_TRUE(waitFor([&] { return screen->sectionCount() == 1 && !hudShowing(); }));
    // The device left is the same object as before, not one loaded anew.
    EXPECT_EQ(screen->deviceInfoList().front(), other);
    EXPECT_EQ(localDevices->allLocalDeviceInfoList().size(), 1u);
    EXPECT_TRUE(channels.channelInfoListByDeviceId(device->deviceId()).empty());
    EXPECT_FALSE(alarmEvents->queryLastAlarmEventWithDeviceId(device->deviceId()).has_value());
    EXPECT_TRUE(favoritesChannels->queryFavoritesChannelByFavoritesId(group.rowid).empty());
    // The simulator writes this line when the logout reaches it, which need not be before the
    // screen is done, so it is awaited.
    EXPECT_TRUE(rec.waitCount("logout ", 1));
}

TEST_F(DeviceList, TheThirdSectionStaysUnfoldedByPositionAfterTheFirstIsDeleted)
{
    for (const char *name : {"a", "b", "c", "d"}) {
        listedLocal(QLatin1String(name), 1);
    }
    Screen *screen = open();
    // Unfolds "c", and the deletion below unfolds "a" to reach its button, so the positions are
    // kept as 2, then 0, in the order they were opened.
    screen->doButton1(2);
    deleteButton(unfold(screen, 0))->click();
    confirm(screen);
    ASSERT_TRUE(waitFor([&] { return screen->sectionCount() == 3 && !hudShowing(); }));
    // Positions are kept as they are when a section goes. With "a" deleted, b, c and d move up to
    // 0, 1 and 2: position 2 is still unfolded but now shows "d", while "c", which had been
    // opened, is folded at 1.
    EXPECT_EQ(screen->selectedArr(), (QStringList{QStringLiteral("2"), QStringLiteral("0")}));
    ASSERT_NE(screen->rowCell(2), nullptr);
    EXPECT_EQ(screen->deviceInfoList()[2]->getDeviceName(), QStringLiteral("d"));
    EXPECT_EQ(screen->rowCell(1), nullptr);
}

// Deleting cloud devices: the request each kind sends, and what stays when it fails.
TEST_F(DeviceList, CloudDeletionsSendTheirRequestAndKeepTheDeviceOnFailure)
{
    devtest::SimDevice &rec = sim();
    ASSERT_TRUE(rec.startRecorder({"--channels", "1"}));
    // The cloud lists only the two devices that are to be unbound from the account; the shared and
    // the odd one exist in the app's list alone.
    startCloud(rec, {{{"name", "own"}, {"sn", "SN-own"}, {"owner", screentest::kAccount}},
                     {{"name", "gone"}, {"sn", "SN-gone"}, {"owner", screentest::kAccount}}});
    const auto own = cloudDevice(QStringLiteral("own"), QStringLiteral("false"));
    const auto gone = cloudDevice(QStringLiteral("gone"), QStringLiteral("false"));
    const auto shared = cloudDevice(QStringLiteral("shared"), QStringLiteral("true"));
    const auto odd = cloudDevice(QStringLiteral("odd"), QStringLiteral(""));
    for (const auto &d : {own, gone, shared, odd}) {
        list(d);
    }
    Screen *screen = open();
    const auto deleteSection = [&](const PLDeviceInfoManager::DevicePtr &device) {
        const auto &shown = screen->deviceInfoList();
        // The section is looked up again for each deletion, because every device removed moves the
        // later ones up: "gone" starts at 1 and is at 0 once "own" has been deleted.
        const int section = static_cast<int>(std::find(shown.begin(), shown.end(), device) - shown.begin());
        deleteButton(unfold(screen, section))->click();
        confirm(screen);
    };

    // An own device goes once the unbind ("Register" with an empty name) is answered.
    deleteSection(own);
    ASSERT_TRUE(waitFor([&] { return screen->sectionCount() == 3 && !hudShowing(); }));
    auto registers = posts("Register");
    ASSERT_EQ(registers.size(), 1u);
    EXPECT_EQ(registers[0].value("sn", ""), "SN-own");
    // The fallback "x" makes a missing name fail, where an empty one that was really sent passes.
    EXPECT_EQ(registers[0].value("n", "x"), "");

    // A failed unbind keeps the device and takes the indicator away.
    ASSERT_TRUE(cloud->SetKnobs("--result 5 --only Register"));
    // Removes what the first deletion may have shown, so that the toast awaited below belongs to
    // the failure.
    clearToasts();
    deleteSection(gone);
    // The count takes in the first deletion's request, so two means that the second unbind has
    // been sent.
    ASSERT_TRUE(waitFor([&] { return posts("Register").size() == 2 && !hudShowing(); }));
    ASSERT_TRUE(waitFor([] { return !apptest::toastTexts().isEmpty(); }));
    EXPECT_EQ(screen->sectionCount(), 3);
    // The device has to stay with the manager as well as on the screen.
    EXPECT_EQ(manager->deviceInfoList().size(), 3u);
    // Back to normal answers, or the setting would still hold for the rest of the test.
    ASSERT_TRUE(cloud->SetKnobs(""));

    // A shared device: ShareCancel as the receiver (owner flag false) with an empty list.
    deleteSection(shared);
    ASSERT_TRUE(waitFor([&] { return posts("ShareCancel").size() == 1 && !hudShowing(); }));
    const auto cancel = posts("ShareCancel")[0];
    EXPECT_EQ(cancel.value("of", ""), "false");
    EXPECT_EQ(cancel.value("n", ""), "shared");
    EXPECT_EQ(cancel.value("st", "x"), "");

    // A device of no known kind: nothing is sent or removed, and the indicator does not stay up.
    const size_t requests = cloud->Requests().size();
    deleteSection(odd);
    EXPECT_TRUE(waitFor([] { return !hudShowing(); }));
    EXPECT_EQ(cloud->Requests().size(), requests);
    EXPECT_NE(std::find(manager->deviceInfoList().begin(), manager->deviceInfoList().end(), odd),
              manager->deviceInfoList().end());
}

TEST_F(DeviceList, PullingDownReloadsTheAccountsDevicesOnlyWhenSignedIn)
{
    Screen *screen = open();
    screen->headerRereshing();
    // Checked without waiting: with nobody signed in, the refresh has to be over before the call
    // returns.
    EXPECT_FALSE(screen->isRefreshing()) << "no user: the refresh ends at once";

    devtest::SimDevice &rec = sim();
    ASSERT_TRUE(rec.startRecorder({"--channels", "1"}));
    startCloud(rec, {{{"name", "vd-rec"}, {"sn", "SN-REC"}, {"owner", screentest::kAccount}}});
    // Starts listening before the refresh, so the notification cannot come too early to be
    // counted.
    devtest::NotificationLog added(EVENT_ADD_NEW_DEVICE);
    screen->headerRereshing();
    EXPECT_TRUE(screen->isRefreshing());
    // A finished refresh alone is not enough, since a failed one would end too; the device has to
    // be listed as well.
    ASSERT_TRUE(waitFor([&] { return !screen->isRefreshing() && screen->sectionCount() == 1; }));
    EXPECT_EQ(added.size(), 1u);
    EXPECT_EQ(gets("/v2/m").size(), 1u);
    EXPECT_EQ(screen->deviceInfoList()[0]->cloudDeviceInfo()->serialNumber, QStringLiteral("SN-REC"));
    // Lets the manager finish what the new device set going before the fixture is taken down.
    manager->waitForQueuedWork();
}

TEST_F(DeviceList, OfflineDevicesRefuseUpgradeAndNetworkTest)
{
    list(cloudDevice(QStringLiteral("own"), QStringLiteral("false")));
    Screen *screen = open();
    PLDeviceMangerTableViewCell *row = unfold(screen, 0);
    for (QPushButton *button : {row->dmUpgradeButtonInCloud(), row->dmNetworkTestButtonInCloud()}) {
        // Cleared in each round, otherwise the toast of the first button would also satisfy the
        // check for the second.
        clearToasts();
        button->click();
        EXPECT_TRUE(toastShown(PLLocalizedString(Screen::kOfflineToast)));
        EXPECT_EQ(screen->alertView(), nullptr);
        EXPECT_EQ(screen->networkTestState(), Screen::NetworkTestState::Closed);
    }
    // The device is still offline here, yet the text about the network is expected: a missing
    // network is reported ahead of an offline device.
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kNotReachable);
    clearToasts();
    row->dmNetworkTestButtonInCloud()->click();
    EXPECT_TRUE(toastShown(PLLocalizedString(Screen::kNoNetworkToast)));
}

TEST(DeviceListFigures, UploadAndDelayTexts)
{
    struct Case {
        const char *size;
        int64_t kbps;
        const char *text;
    };
    // Both figures come to 0.8294 Kbps for each unit of the share: 5000 gives 4147 and 10000 gives
    // 8294. The second is above 8000, so the text states only that limit. An empty share counts as
    // 0, and 0 is shown as dashes, meaning no reading.
    for (const Case &c : {Case{"10000", 8294, "> 8000 Kbps"}, Case{"5000", 4147, "4147 Kbps"}, Case{"0", 0, "-- Kbps"},
                          Case{"", 0, "-- Kbps"}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(Screen::uploadKbpsOfShare(QLatin1String(c.size)), c.kbps);
        EXPECT_EQ(Screen::uploadText(c.kbps), QLatin1String(c.text));
    }
    // A delay of 0 likewise stands for no reading, not for a very fast line.
    EXPECT_EQ(Screen::delayText(0), QStringLiteral("-- ms"));
    EXPECT_EQ(Screen::delayText(12.5), QStringLiteral("12.5 ms"));
}

// The network test of an online cloud device (logged in through cloud-sim's lookup), its ticks
// fired by the test.
class NetworkTest : public DeviceList {
protected:
    // Starts recorder and cloud, logs the device in through the cloud and opens its test panel.
    // Returns null when the login fails, so callers check the result before they use it.
    Screen *openPanel(const nlohmann::json &figures, const std::vector<std::string> &args = {})
    {
        rec = &sim();
        EXPECT_TRUE(rec->startRecorder({"--channels", "1"}));
        nlohmann::json device = {{"name", "vd-rec"}, {"sn", "SN-REC"}, {"owner", screentest::kAccount}};
        // An empty object adds nothing, which is how a test asks for a device without figures.
        if (figures.is_object()) {
            device.update(figures);
        }
        // The extra arguments hold from the cloud's start, so they must leave the login working;
        // the refusal test limits its result to the nettest requests for that reason.
        startCloud(*rec, {device}, args);
        auto d = cloudDevice(QStringLiteral("vd-rec"), QStringLiteral("false"));
        // The device must carry the serial number the cloud lists. A copy of its record is changed
        // and set in place of the old one, so the rest of the record stays as it was.
        auto record = std::make_shared<PLCloudDeviceInfoBean>(*d->cloudDeviceInfo());
        record->serialNumber = QStringLiteral("SN-REC");
        d->setCloudDeviceInfo(record);
        PLError error;
        manager->addDevice(d, &error);
        if (error.code != 0) {
            // A fatal assertion cannot be used in a function that returns a value, so the failure
            // is recorded and null is returned.
            ADD_FAILURE() << "cloud login: " << error.message.toStdString();
            return nullptr;
        }
        Screen *screen = open();
        unfold(screen, 0)->dmNetworkTestButtonInCloud()->click();
        // Ready, not Closed, shows that the device counts as online; an offline one gets a toast
        // and no panel.
        EXPECT_EQ(screen->networkTestState(), Screen::NetworkTestState::Ready);
        return screen;
    }
    // Starts the test; the start reply's diagnosis has reached the device once testId is set.
    void start(Screen *screen)
    {
        screen->netButton()->click();
        ASSERT_EQ(screen->networkTestState(), Screen::NetworkTestState::Running);
        // The click itself makes the first tick, so a test that fires the timer once is at 2.
        EXPECT_EQ(screen->progress(), 1) << "the first tick comes at once";
    }
    // One tick, after which the result query it issued is awaited (answered with a share).
    void tickForResult(Screen *screen)
    {
        // The query needs the id that comes with the start reply, so no tick is fired before it is
        // there.
        ASSERT_TRUE(waitFor([&] { return !screen->testId().isEmpty(); }));
        ASSERT_TRUE(timers.fire(QLatin1String(Screen::kProgressTimer)));
        // Zero means that no answer has come, so this helper works only for a device whose share
        // gives more than 0; with none the wait would fail.
        ASSERT_TRUE(waitFor([&] { return screen->uploadTime() != 0; }));
        // The next tick reads it and ends the running phase.
        ASSERT_TRUE(timers.fire(QLatin1String(Screen::kProgressTimer)));
        ASSERT_EQ(screen->networkTestState(), Screen::NetworkTestState::Result);
    }
    // Set by openPanel() and null before it; the simulator belongs to the fixture.
    devtest::SimDevice *rec = nullptr;
};

TEST_F(NetworkTest, FullShareAndNoDelay)
{
    Screen *screen = openPanel({{"sizeper", "10000"}, {"delay", "0"}});
    ASSERT_NE(screen, nullptr);
    start(screen);
    tickForResult(screen);
    // The recorder gets its command only after the cloud has answered the start, so the line is
    // awaited before it is read.
    ASSERT_TRUE(rec->waitCount("webcmd 826", 1));
    const std::string diag = rec->lines("webcmd 826")[0];
    EXPECT_NE(diag.find(" url udp://"), std::string::npos) << diag;
    // The id in the address is the one the screen asks results for, which ties what the recorder
    // sends to this very test.
    EXPECT_NE(diag.find("/nettest/" + screen->testId().toStdString()), std::string::npos) << diag;
    EXPECT_EQ(screen->uploadDataLabel()->text(), QStringLiteral("> 8000 Kbps"));
    EXPECT_EQ(screen->delayDataLabel()->text(), QStringLiteral("-- ms"));
    // With the result shown the ticks have to stop, or they would go on behind a finished test.
    EXPECT_FALSE(timers.isScheduled(QLatin1String(Screen::kProgressTimer)));
    screen->backButton()->click();
    EXPECT_EQ(screen->networkTestState(), Screen::NetworkTestState::Closed);
    // A widget given to deleteLater() goes only when its deferred delete event is handled; sending
    // these events by hand lets the next line find the panel gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(screen->networkTextView(), nullptr);
}

TEST_F(NetworkTest, HalfShareAndADelay)
{
    Screen *screen = openPanel({{"sizeper", "5000"}, {"delay", "23.5"}});
    ASSERT_NE(screen, nullptr);
    start(screen);
    // The delay comes apart from the share, so it is awaited first; otherwise the result could be
    // shown before it is known.
    ASSERT_TRUE(waitFor([&] { return screen->delayTime() != 0; }));
    tickForResult(screen);
    EXPECT_EQ(screen->uploadDataLabel()->text(), QStringLiteral("4147 Kbps"));
    EXPECT_EQ(screen->delayDataLabel()->text(), QStringLiteral("23.5 ms"));
    // Test again: a new test with a fresh count.
    screen->retestButton()->click();
    EXPECT_EQ(screen->networkTestState(), Screen::NetworkTestState::Running);
    EXPECT_EQ(screen->progress(), 1);
    // The old share must be cleared, or the first ticks of the new test would take it for their
    // result.
    EXPECT_EQ(screen->uploadTime(), 0);
}

TEST_F(NetworkTest, NoResultEndsAfterTheTwelfthTick)
{
    Screen *screen = openPanel(nlohmann::json::object());
    ASSERT_NE(screen, nullptr);
    start(screen);
    // The start has to be answered before the setting below is made, as that makes the cloud
    // refuse further requests of the test.
    ASSERT_TRUE(waitFor([&] { return !screen->testId().isEmpty(); }));
    // From now on the result query is never answered with figures.
    ASSERT_TRUE(cloud->SetKnobs("--result 1 --only v2/nettest"));
    // The start made tick 1, so these ten bring the count to 11 with the test still running; the
    // tick fired after the loop is the twelfth and ends it.
    for (int tick = 2; tick <= 11; ++tick) {
        ASSERT_TRUE(timers.fire(QLatin1String(Screen::kProgressTimer)));
    }
    EXPECT_EQ(screen->networkTestState(), Screen::NetworkTestState::Running);
    ASSERT_TRUE(timers.fire(QLatin1String(Screen::kProgressTimer)));
    EXPECT_EQ(screen->progress(), 12);
    EXPECT_EQ(screen->networkTestState(), Screen::NetworkTestState::Result);
    // Running out of ticks ends in the ordinary result view, with dashes for the missing figure,
    // not in a closed panel.
    EXPECT_EQ(screen->uploadDataLabel()->text(), QStringLiteral("-- Kbps"));
}

TEST_F(NetworkTest, StartRefusalsCloseThePanelWithTheirTexts)
{
    Screen *screen = openPanel(nlohmann::json::object(), {"--result", "30", "--only", "nettest"});
    ASSERT_NE(screen, nullptr);
    // The helper still finds the test running, as the refusal comes only after the click has been
    // handled; the toast below is what waits for it.
    start(screen);
    EXPECT_TRUE(toastShown(PLLocalizedString(Screen::kTestFailedToast)));
    EXPECT_EQ(screen->networkTestState(), Screen::NetworkTestState::Closed);
    EXPECT_FALSE(timers.isScheduled(QLatin1String(Screen::kProgressTimer)));
    // Once the cloud refuses the start, the recorder must not be told to send anything.
    EXPECT_EQ(rec->count("webcmd 826"), 0u);

    // Result 30 gave the general failure text and 36 gives the one for a busy server; either way
    // the panel closes.
    ASSERT_TRUE(cloud->SetKnobs("--result 36 --only nettest"));
    clearToasts();
    // Opening the panel again also shows that a refused start leaves the screen ready for another
    // test.
    unfold(screen, 0)->dmNetworkTestButtonInCloud()->click();
    start(screen);
    EXPECT_TRUE(toastShown(PLLocalizedString(Screen::kServerBusyToast)));
    EXPECT_EQ(screen->networkTestState(), Screen::NetworkTestState::Closed);
}

TEST_F(NetworkTest, TheTicksStopWithTheScreen)
{
    Screen *screen = openPanel(nlohmann::json::object());
    ASSERT_NE(screen, nullptr);
    start(screen);
    ASSERT_TRUE(timers.isScheduled(QLatin1String(Screen::kProgressTimer)));
    navigation->popViewControllerAnimated(false);
    // The popped screen is deleted through a deferred event, which is sent here so that its
    // clean-up has run before the timer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(timers.isScheduled(QLatin1String(Screen::kProgressTimer)));
    // fire() returns false when nothing is scheduled under the name, so no tick can reach the
    // screen that is gone.
    EXPECT_FALSE(timers.fire(QLatin1String(Screen::kProgressTimer)));
}

TEST_F(NetworkTest, AnOnlineUpgradeReachesTheRecorder)
{
    Screen *screen = openPanel(nlohmann::json::object());
    ASSERT_NE(screen, nullptr);
    // openPanel() leaves the network test open, so it is closed before the upgrade is asked for
    // from the row.
    screen->backAction();
    unfold(screen, 0)->dmUpgradeButtonInCloud()->click();
    ASSERT_NE(screen->alertView(), nullptr);
    confirm(screen);
    // The upgrade goes ahead only once confirmed, and the simulator notes the command when it
    // arrives, so the line is awaited.
    EXPECT_TRUE(rec->waitCount("webcmd ", 1));
    EXPECT_TRUE(waitFor([] { return !hudShowing(); }));
}

} // namespace
