// The camera pickers against two recorder-sims (4 channels, 3 and 4 offline), a camera-sim and a
// demonstration device that is not logged in, all through the device manager. The live screen's side of the hand-overs is a recording delegate here.
#include "LiveModelSimSupport.h"

#include "devices/model/PLCameraListModel.h"
#include "live/screens/PLFavoritesCameraListViewController.h"
#include "live/screens/PLSingleCameraViewController.h"
#include "live/screens/PLVideoCameraListViewController.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/PLLocalization.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/testing/AppTestSupport.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/WToast.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <thread>

namespace {

using apptest::toastTexts;
using livetest::kEventWaitMs;

// Takes the place of the live screen as delegate of both pickers. Calls are only appended, in the
// order they come, and nothing is played, so a test can check how often a picker handed over,
// what, and for which pane.
class Recorder : public PLVideoCameraListViewControllerDelegate, public PLSingleCameraViewControllerDelegate {
public:
    void addChannelInfoList(const PLLiveModel::ChannelList &list) override { lists.push_back(list); }
    void addFavoritesBean(const PLFavoritesBean &group) override { groups.push_back(group); }
    void bindChannelInfo(const PLLiveModel::ChannelPtr &channel, int32_t index) override
    {
        binds.emplace_back(channel, index);
    }
    std::vector<PLLiveModel::ChannelList> lists;
    std::vector<PLFavoritesBean> groups;
    std::vector<std::pair<PLLiveModel::ChannelPtr, int32_t>> binds;
};

// Puts two recorders, a camera and a demonstration device into one device manager and pushes
// pickers over a placeholder screen. Tests find sections with sectionOf() and tick through
// unfold() and tickRow(); what a live picker hands over ends up in the delegate member. TearDown
// deletes the controller, and the pickers it holds, before the delegate and the stores go.
class CameraPickers : public livetest::LiveSimTest {
protected:
    void SetUp() override
    {
        LiveSimTest::SetUp();
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        for (const char *name : {"nvr-a", "nvr-b"}) {
            devtest::SimDevice &sim = this->sim();
            ASSERT_TRUE(
                sim.startRecorder({"--channels", "4", "--offline-channels", "3,4", "--media", livetest::clip().path}));
            nvrs.push_back(loggedIn(QLatin1String(name), sim.loginPort()));
            nvrSims.push_back(&sim);
        }
        devtest::SimDevice &cam = this->sim();
        ASSERT_TRUE(cam.startCamera());
        camera = loggedIn(QStringLiteral("cam"), cam.loginPort());
        // A demonstration device, never logged in, with one channel the registry reports offline.
        demo = std::make_shared<PLDeviceInfoBean>();
        demo->setLocalDeviceInfo(
            storeDevice(QStringLiteral("demo"), 1, QStringLiteral("x"), QStringLiteral("127.0.0.1"), true));
        // The list is taken as a copy, so the extended list has to be set back before the manager
        // knows the device.
        auto list = manager->deviceInfoList();
        list.push_back(demo);
        manager->setDeviceInfoList(list);
        // With no login to report channels for this device, its one channel is built by hand. It
        // gets its device id and index before it is registered, since tests look it up by both.
        auto demoChannel = std::make_shared<PLChannelInfoBean>();
        demoChannel->setDeviceId(demo->deviceId());
        demoChannel->channelDetailInfo()->setChannelIndex(1);
        demoChannel->channelDetailInfo()->setChannelName(QStringLiteral("Demo 1"));
        channels.addChannelInfoList({demoChannel});
        // Offline channels are listed too: 4 for a recorder with 3 and 4 offline. Tests that count
        // rows rest on this.
        ASSERT_EQ(channels.channelInfoListByDeviceId(nvrs[0]->deviceId()).size(), 4U);
        ASSERT_FALSE(channels.channelInfoListByDeviceId(camera->deviceId()).empty());
    }
    void TearDown() override
    {
        delete navigation;
        navigation = nullptr;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Toasts are left to go by themselves; one still showing could be found by a later check
        // of toastTexts().
        EXPECT_TRUE(apptest::waitUntil([] { return toastTexts().isEmpty(); }, kEventWaitMs));
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        LiveSimTest::TearDown();
    }
    PLLiveModel::Services services() { return {*manager, channels, *favorites, *favoritesChannels}; }
    // The picker pushed over a placeholder first screen of a shown navigation controller.
    template <typename Picker>
    Picker *push(Picker *picker)
    {
        // Made at the first push and shared by later ones in the same test, so a second picker
        // lies over whatever is on top by then.
        if (!navigation) {
            // Without a screen below, a picker would have nothing to return to after its start
            // button.
            navigation = new PLBaseNavigationController(new QWidget);
            navigation->resize(390, 800);
            navigation->show();
            navigation->viewWillAppear();
            navigation->viewDidAppear();
        }
        navigation->pushViewController(picker, false);
        return picker;
    }
    // The picker as the live screen opens it, its panes showing `existing`.
    PLVideoCameraListViewController *multi(PLLiveModel::ChannelList existing = {})
    {
        auto *picker = new PLVideoCameraListViewController(nullptr, services());
        picker->takeArguments(PLVideoCameraListArguments{&delegate, std::move(existing)});
        return picker;
    }
    // Section of a device in a picker whose first `groups` sections are groups.
    int sectionOf(const PLDeviceInfoManager::DevicePtr &device, int groups = 0) const
    {
        // The place in the manager's list is the section, moved down by the groups: the first
        // device is section 4 after four groups. A device that is not in the list gives one past
        // the last section.
        const auto list = manager->deviceInfoList();
        return groups + static_cast<int>(std::find(list.begin(), list.end(), device) - list.begin());
    }
    std::shared_ptr<PLChannelInfoBean> ch(const PLDeviceInfoManager::DevicePtr &device, int32_t index) const
    {
        return channels.channelInfoWithDeviceId(device->deviceId(), index);
    }
    static void unfold(PLCameraPickerBase *picker, int section)
    {
        // doButton toggles, so it is called only while the section shows no rows; otherwise it
        // would fold an open section.
        if (picker->rowCount(section) == 0) {
            picker->doButton(section);
        }
    }
    static void tickRow(PLCameraPickerBase *picker, int section, int row)
    {
        unfold(picker, section);
        // A click turns the box over: a second tickRow on the same row unticks it.
        picker->rowCell(section, row)->selectButton()->click();
    }
    PLFavoritesBean group(const QString &name, const std::vector<std::shared_ptr<PLChannelInfoBean>> &members)
    {
        PLFavoritesBean g;
        g.favoritesName = name;
        EXPECT_TRUE(favorites->insertFavorites(g));
        std::vector<PLFavoritesChannelBean> rows;
        for (const auto &c : members) {
            PLFavoritesChannelBean row;
            row.deviceId = c->deviceId();
            row.channelIndex = c->channelDetailInfo()->channelIndex();
            row.channelName = c->channelDetailInfo()->channelName();
            rows.push_back(row);
        }
        // The rows name no group themselves; the group goes in as the second argument, and a test
        // below expects the picker's rows to carry its rowid as fid.
        EXPECT_TRUE(favoritesChannels->insertFavoritesChannelList(rows, g, {}));
        return g;
    }

    Recorder delegate;
    PLBaseNavigationController *navigation = nullptr;
    std::vector<PLDeviceInfoManager::DevicePtr> nvrs;
    std::vector<devtest::SimDevice *> nvrSims;
    PLDeviceInfoManager::DevicePtr camera;
    PLDeviceInfoManager::DevicePtr demo;
};

TEST_F(CameraPickers, MultiPickerCountsTicksAndHandsThemOverInTickOrder)
{
    auto *picker = push(multi());
    EXPECT_EQ(picker->selectedArr().size(), 0);
    EXPECT_EQ(picker->rowCount(sectionOf(nvrs[0])), 0) << "nothing unfolded at open";
    const QString start = QString::fromUtf8(PLVideoCameraListViewController::kStartText);
    EXPECT_EQ(picker->startLiveButton()->text(), start);

    // The ticks run against the order of the list, nvr-b before nvr-a, so a hand-over sorted by
    // section would not match the expected one.
    tickRow(picker, sectionOf(nvrs[1]), 1);
    tickRow(picker, sectionOf(nvrs[0]), 0);
    tickRow(picker, sectionOf(camera), 0);
    EXPECT_EQ(picker->startLiveButton()->text(), start + QStringLiteral("（3）"));
    // All three are unticked again: the label has to lose its count altogether, not show a 0, and
    // the next round starts from nothing.
    for (auto [device, row] :
         std::vector<std::pair<PLDeviceInfoManager::DevicePtr, int>>{{nvrs[1], 1}, {nvrs[0], 0}, {camera, 0}}) {
        picker->rowCell(sectionOf(device), row)->selectButton()->click();
    }
    EXPECT_EQ(picker->startLiveButton()->text(), start);

    tickRow(picker, sectionOf(nvrs[1]), 1);
    tickRow(picker, sectionOf(nvrs[0]), 0);
    tickRow(picker, sectionOf(camera), 0);
    picker->onStartLiveButtonClick();
    ASSERT_EQ(delegate.lists.size(), 1U);
    const PLLiveModel::ChannelList expected = {ch(nvrs[1], 2), ch(nvrs[0], 1),
                                               channels.channelInfoListByDeviceId(camera->deviceId()).front()};
    EXPECT_EQ(delegate.lists[0], expected);
    // The mark sits on the channel object that the registry shares, so one left behind would be
    // seen by the next picker.
    EXPECT_FALSE(expected[0]->isSelected()) << "the marks are cleared on start";
    EXPECT_EQ(navigation->topViewController(), navigation->viewControllers().front());

    // The live model plays what was handed over: the recorders see the starts.
    make(4);
    model->addLiveCellListWithChannelInfoList(delegate.lists[0]);
    model->startCurrentPageCell();
    EXPECT_TRUE(nvrSims[0]->waitCount("live start ch 1 ", 1));
    EXPECT_TRUE(nvrSims[1]->waitCount("live start ch 2 ", 1));
}

TEST_F(CameraPickers, AHeaderClickFoldsItsSectionAndScrollsItToTheTop)
{
    auto *picker = push(multi());
    // The window is made too low for the unfolded sections, as otherwise there would be nothing to
    // scroll.
    navigation->resize(390, 420);
    for (int s = 0; s < 3; ++s) {
        QTest::mouseClick(picker->headerCell(s)->BgButton(), Qt::LeftButton);
    }
    const int s = sectionOf(nvrs[1]);
    ASSERT_EQ(picker->rowCount(s), 4);
    EXPECT_EQ(picker->headerCell(s)->logoImageView()->imageName(), QStringLiteral("unfold_two"));
    QTest::mouseClick(picker->headerCell(s)->BgButton(), Qt::LeftButton);
    EXPECT_EQ(picker->rowCount(s), 0);
    EXPECT_EQ(picker->headerCell(s)->logoImageView()->imageName(), QStringLiteral("fold_two"));
    QTest::mouseClick(picker->headerCell(s)->BgButton(), Qt::LeftButton);
    // The layout and the scrolling that follow the second click may still be queued, so they are
    // let through before positions are read.
    QApplication::processEvents();
    ASSERT_EQ(picker->rowCount(s), 4);
    EXPECT_EQ(picker->videoTableView()->verticalScrollBar()->value(), picker->headerCell(s)->y());
    // Rules out a pass with both values at 0, where no scrolling was needed.
    EXPECT_GT(picker->headerCell(s)->y(), 0);
}

TEST_F(CameraPickers, ChannelsInPanesAreDisabledAndNeverHandedOver)
{
    // Channel 2 of the first recorder is in a pane: its row is disabled; the device's first
    // channel is free, so the whole device can be ticked, and it is left out then too.
    auto *picker = push(multi({ch(nvrs[0], 2)}));
    const int s = sectionOf(nvrs[0]);
    unfold(picker, s);
    EXPECT_FALSE(picker->rowCell(s, 1)->selectButton()->isEnabled());
    picker->rowCell(s, 1)->selectButton()->click();
    EXPECT_TRUE(picker->checkBoxArray().empty());
    picker->headerCell(s)->selectButton()->click();
    // Four channels less the one in a pane; offline ones count as well.
    EXPECT_EQ(picker->checkBoxArray().size(), 3U);
    picker->onStartLiveButtonClick();
    ASSERT_EQ(delegate.lists.size(), 1U);
    for (const auto &c : delegate.lists[0]) {
        EXPECT_FALSE(c->isSame(*ch(nvrs[0], 2)));
    }

    // A device whose first channel is in a pane cannot be ticked as a whole.
    auto *second = push(multi({ch(nvrs[1], 1)}));
    // Channels 2 to 4 are free here, yet the first channel being taken is enough to disable the
    // header.
    EXPECT_FALSE(second->headerCell(sectionOf(nvrs[1]))->selectButton()->isEnabled());
}

TEST_F(CameraPickers, GroupsTickOneAtATimeWithTheirOnlineOrDemoChannels)
{
    // The groups come first and in the order they were stored, so they are sections 0 to 3 and the
    // devices start at section 4.
    const PLFavoritesBean a = group(QStringLiteral("A"), {ch(nvrs[0], 1), ch(nvrs[0], 2)});
    const PLFavoritesBean b = group(QStringLiteral("B"), {ch(nvrs[1], 1), ch(nvrs[1], 3)});
    const PLFavoritesBean offline = group(QStringLiteral("offline"), {ch(nvrs[0], 3), ch(nvrs[1], 4)});
    const PLFavoritesBean demoGroup = group(QStringLiteral("demo"), {ch(demo, 1)});
    auto *picker = push(multi());
    ASSERT_EQ(picker->favoritesList().size(), 4U);

    picker->headerCell(0)->selectButton()->click();
    // Ticking B unticks A. B holds channels 1 and 3 of nvr-b, and 3 is offline, which leaves one
    // channel to play.
    picker->headerCell(1)->selectButton()->click();
    EXPECT_FALSE(picker->favoritesList()[0].isSelected);
    EXPECT_TRUE(picker->favoritesList()[1].isSelected);
    ASSERT_EQ(picker->checkFavoritesArray().size(), 1U) << "only B's online channel";
    EXPECT_EQ(picker->checkFavoritesArray()[0].channelIndex, 1);
    EXPECT_EQ(picker->checkFavoritesArray()[0].fid, b.rowid);

    struct Case {
        const char *name;
        int section;
        int count;
    };
    // The cases run on one picker in turn, each click replacing the group ticked before. The
    // demonstration channel counts although it is reported offline.
    for (const Case &c : {Case{"no online channel", 2, 0}, Case{"offline demo device", 3, 1}}) {
        SCOPED_TRACE(c.name);
        picker->headerCell(c.section)->selectButton()->click();
        EXPECT_EQ(picker->checkFavoritesArray().size(), static_cast<size_t>(c.count));
    }
    picker->headerCell(3)->selectButton()->click(); // untick the demo group
    // The demo case had unticked this group, so the click ticks it again. A ticked group that
    // yields no channels ends in the select-channel toast.
    picker->headerCell(2)->selectButton()->click(); // the offline group again: nothing to play
    picker->onStartLiveButtonClick();
    EXPECT_TRUE(toastTexts().contains(QString::fromUtf8(PLVideoCameraListViewController::kSelectChannelToast)));

    // A group and a channel at once are refused.
    picker->headerCell(1)->selectButton()->click();
    // Both kinds of selection now stand, group B and channel 1 of nvr-a, and the start is refused
    // as a whole: neither delegate method is called.
    tickRow(picker, sectionOf(nvrs[0], 4), 0);
    picker->onStartLiveButtonClick();
    EXPECT_TRUE(toastTexts().contains(QString::fromUtf8(PLVideoCameraListViewController::kOneFavoriteToast)));
    EXPECT_TRUE(delegate.lists.empty());
    EXPECT_TRUE(delegate.groups.empty());

    // The group alone is handed over.
    picker->rowCell(sectionOf(nvrs[0], 4), 0)->selectButton()->click();
    picker->onStartLiveButtonClick();
    ASSERT_EQ(delegate.groups.size(), 1U);
    EXPECT_EQ(delegate.groups[0].rowid, b.rowid);
    Q_UNUSED(a);
}

TEST_F(CameraPickers, NoNetworkShowsTheAlertAndHandsNothingOver)
{
    auto *picker = push(multi());
    tickRow(picker, sectionOf(nvrs[0]), 0);
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kNotReachable);
    picker->onStartLiveButtonClick();
    ASSERT_NE(picker->noNetworkAlertView(), nullptr);
    picker->noNetworkAlertView()->close();
    EXPECT_TRUE(delegate.lists.empty());

    auto *single = new PLSingleCameraViewController(nullptr, services());
    single->takeArguments(PLSingleCameraArguments{0, &delegate});
    push(single);
    unfold(single, sectionOf(nvrs[0]));
    // Here the click on the row itself is the hand-over, and it meets the same network check as
    // the start button above.
    QTest::mouseClick(single->rowCell(sectionOf(nvrs[0]), 0), Qt::LeftButton);
    EXPECT_NE(single->noNetworkAlertView(), nullptr);
    EXPECT_TRUE(delegate.binds.empty());
    single->noNetworkAlertView()->close();
}

TEST_F(CameraPickers, AScreenPushedOverThePickerLeavesNothingTickedBehind)
{
    auto *picker = push(multi());
    tickRow(picker, sectionOf(nvrs[0]), 0);
    tickRow(picker, sectionOf(nvrs[1]), 0);
    // The chooser's screens open once they are in the screen map: before, a click does nothing.
    picker->addButton()->click();
    ASSERT_TRUE(picker->chooseAddDeviceTypeView()->isVisible());
    // No screen is registered for it yet, so nothing is pushed and the chooser stays open; the
    // next click on the add button then closes it.
    picker->chooseAddDeviceTypeView()->scanAdd()->click();
    EXPECT_EQ(navigation->topViewController(), picker);
    picker->addButton()->click();
    EXPECT_TRUE(picker->chooseAddDeviceTypeView()->isHidden());
    // The add-device screen over the picker; back again.
    PLScreenMap::shared().registerScreen(QStringLiteral("PLAddDeviceViewController"), [] { return new QWidget; });
    picker->addButton()->click();
    ASSERT_TRUE(picker->chooseAddDeviceTypeView()->isVisible());
    picker->chooseAddDeviceTypeView()->manualAdd()->click();
    // The factory has done its work once the screen is pushed; the shared map must not keep it for
    // later tests.
    PLScreenMap::shared().unregisterScreen(QStringLiteral("PLAddDeviceViewController"));
    ASSERT_NE(navigation->topViewController(), picker);
    EXPECT_TRUE(picker->chooseAddDeviceTypeView()->isHidden());
    navigation->popViewControllerAnimated(false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The picker stayed on the stack the whole time, so its ticks were cleared because it was
    // covered, not because it was made anew.
    EXPECT_FALSE(picker->rowCell(sectionOf(nvrs[0]), 0)->selectButton()->isChecked());
    EXPECT_EQ(picker->startLiveButton()->text(), QString::fromUtf8(PLVideoCameraListViewController::kStartText));
    picker->onStartLiveButtonClick();
    EXPECT_TRUE(delegate.lists.empty());

    // One fresh tick must arrive alone. Had the boxes only been redrawn, the two channels ticked
    // before would come along.
    tickRow(picker, sectionOf(nvrs[1]), 1);
    picker->onStartLiveButtonClick();
    ASSERT_EQ(delegate.lists.size(), 1U);
    EXPECT_EQ(delegate.lists[0], PLLiveModel::ChannelList{ch(nvrs[1], 2)});
}

TEST_F(CameraPickers, OneChannelPickerBindsTheClickedChannelToItsPane)
{
    auto *single = new PLSingleCameraViewController(nullptr, services());
    single->takeArguments(PLSingleCameraArguments{5, &delegate});
    push(single);
    const int s = sectionOf(nvrs[1]);
    EXPECT_TRUE(single->headerCell(s)->selectButton()->isHidden());
    single->doButton(s);
    // The row is clicked, not a tick box. Row 2 is channel 3, which is offline and is handed over
    // all the same.
    QTest::mouseClick(single->rowCell(s, 2), Qt::LeftButton);
    ASSERT_EQ(delegate.binds.size(), 1U);
    EXPECT_EQ(delegate.binds[0].first, ch(nvrs[1], 3));
    EXPECT_EQ(delegate.binds[0].second, 5);

    // The live model places it: the given pane, the next empty one when that is taken, and a
    // channel it shows already not twice.
    make(4);
    model->bindLiveCellWithChannelInfo(ch(nvrs[0], 1), 1);
    model->bindLiveCellWithChannelInfo(ch(nvrs[1], 3), 1);
    model->bindLiveCellWithChannelInfo(ch(nvrs[1], 3), 2);
    // Both channels are there, so the second did not push the first out of pane 1, and the third
    // call added nothing.
    EXPECT_EQ(PLLiveModel::channelListFromCellList(model->getLiveCellList()).size(), 2U);
}

TEST_F(CameraPickers, FavouritesPickerTicksHeadersAndSavesEachChannelOnce)
{
    struct Editor : PLFavoritesPickerDelegate {
        void didPickChannels(const PLLiveModel::ChannelList &channels) override { saves.push_back(channels); }
        std::vector<PLLiveModel::ChannelList> saves;
    } editor;
    camera->setDVRType(0);
    auto *picker = new PLFavoritesCameraListViewController(nullptr, services());
    // The group holds the second recorder's channel 1 already.
    picker->takeArguments(PLFavoritesPickerArguments{{ch(nvrs[1], 1)}, &editor});
    push(picker);

    // Offline channels are ticked as well, unlike with a group in the live picker, which leaves a
    // recorder's offline ones out.
    picker->headerCell(sectionOf(nvrs[0]))->selectButton()->click();
    EXPECT_EQ(picker->checkBoxArray().size(), 4U) << "a recorder's header ticks every channel";
    // The camera's row ticked first, then its header: the channel is listed once.
    const int cs = sectionOf(camera);
    tickRow(picker, cs, 0);
    EXPECT_EQ(picker->checkBoxArray().size(), 5U);
    picker->headerCell(cs)->selectButton()->click();
    EXPECT_EQ(picker->checkBoxArray().size(), 5U) << "the camera's header stands for its one channel";
    EXPECT_TRUE(picker->rowCell(cs, 0)->selectButton()->isChecked());
    // The 5 so far and 3 of nvr-b's 4 channels, its channel 1 being in the group already, make 8.
    picker->headerCell(sectionOf(nvrs[1]))->selectButton()->click();
    EXPECT_EQ(picker->checkBoxArray().size(), 8U) << "the group's own channel stays out";
    unfold(picker, sectionOf(nvrs[1]));
    EXPECT_FALSE(picker->rowCell(sectionOf(nvrs[1]), 0)->selectButton()->isEnabled());

    picker->onSaveButtonClick();
    ASSERT_EQ(editor.saves.size(), 1U);
    const PLLiveModel::ChannelList &received = editor.saves.front();
    ASSERT_EQ(received.size(), 8U);
    // Each pair is compared with isSame rather than by address, so two objects for one channel
    // would be caught too.
    for (size_t i = 0; i < received.size(); ++i) {
        for (size_t j = i + 1; j < received.size(); ++j) {
            EXPECT_FALSE(received[i]->isSame(*received[j])) << i << " " << j;
        }
        // Favourites keep a mark of their own, and saving has to clear it on the channel objects
        // handed over.
        EXPECT_FALSE(received[i]->isSelectedInFavorites());
    }
}

// An open picker follows each change of its devices' states as it is told, on the GUI thread or
// another: the device's icon and its channels' icons are redrawn and the device icon is named by
// the state's word; a picker that has gone hears nothing.
TEST_F(CameraPickers, AnOpenPickersIconsFollowEachChangeOfADevicesState)
{
    auto *picker = push(multi());
    const int s = sectionOf(nvrs[0]);
    picker->doButton(s);
    const std::shared_ptr<PLLocalDeviceInfoBean> local = nvrs[0]->localDeviceInfo();
    // Kept so that the last step can undo the wrong password put in by the one before.
    const QString password = local->password();
    // The change runs on another thread, but the join holds the GUI thread until it is done. A
    // redraw meant for the GUI thread can therefore come only afterwards, in the wait below, and
    // the work must not wait for the GUI thread itself.
    const auto onWorker = [](const std::function<void()> &work) { std::thread(work).join(); };
    using Why = PLDeviceState::Why;
    // The steps build on each other and cannot be reordered: each starts from the state the one
    // before left. nvr_2 stands for both lost states, so the icon cannot tell an unreachable
    // device from a wrong password; the state's word can.
    const struct {
        const char *what;
        std::function<void()> change;
        PLDeviceState state;
        const char *deviceIcon;
        const char *firstCamera;
    } steps[] = {
        {"as opened", [] {}, PLDeviceState::online(), "nvr_1", "camera_1"},
        {"logged out", [&] { manager->logoutDevice(nvrs[0]); }, PLDeviceState::lost(Why::Unreachable), "nvr_2",
         "camera_2"},
        {"its login refused for the password, on a worker",
         [&] {
             local->setPassword(QStringLiteral("not-the-password"));
             onWorker([&] { manager->loginDevice(nvrs[0]); });
         },
         PLDeviceState::lost(Why::WrongPassword), "nvr_2", "camera_2"},
        {"logged in again, on a worker",
         [&] {
             local->setPassword(password);
             onWorker([&] { manager->loginDevice(nvrs[0]); });
         },
         PLDeviceState::online(), "nvr_1", "camera_1"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(nvrs[0]->state(), step.state);
        const QString word = PLLocalizedString(step.state.wordKey());
        // The redraw may come after the change has returned, so the word is waited for. The icons
        // are then read at once, as they have to change along with it.
        ASSERT_TRUE(apptest::waitUntil(
            [&] { return picker->headerCell(s)->deviceImageView()->accessibleName() == word; }, kEventWaitMs))
            << picker->headerCell(s)->deviceImageView()->accessibleName().toStdString();
        EXPECT_EQ(picker->headerCell(s)->deviceImageView()->imageName(), QLatin1String(step.deviceIcon));
        EXPECT_EQ(picker->rowCell(s, 0)->logoImageView()->imageName(), QLatin1String(step.firstCamera));
        // Row 2 is channel 3, offline at the recorder, so the device coming back must not turn its
        // icon.
        EXPECT_EQ(picker->rowCell(s, 2)->logoImageView()->imageName(), QStringLiteral("camera_2"))
            << "an offline channel stays offline";
        EXPECT_EQ(picker->headerCell(sectionOf(demo))->deviceImageView()->imageName(), QStringLiteral("nvr_1"))
            << "the demonstration device shows as online";
    }
    // Turns null if the popped picker is destroyed. Both ends are accepted: a destroyed picker
    // must not be reached by the logout, and one still alive must keep the word it had.
    QPointer<PLVideoCameraListViewController> gone(picker);
    navigation->popViewControllerAnimated(false);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(manager->logoutDevice(nvrs[0]));
    if (gone) {
        EXPECT_EQ(gone->headerCell(s)->deviceImageView()->accessibleName(),
                  PLLocalizedString(PLDeviceState::kOnlineText))
            << "a picker that has gone is not redrawn";
    }
}

TEST_F(CameraPickers, ModelFindsGroupChannelsAndLogsInBeforePlay)
{
    // Never added to the channel registry, so the group has a row that leads to no channel.
    auto gone = std::make_shared<PLChannelInfoBean>();
    gone->setDeviceId(QStringLiteral("999"));
    gone->channelDetailInfo()->setChannelIndex(7);
    const PLFavoritesBean g = group(QStringLiteral("g"), {ch(nvrs[1], 2), gone, ch(nvrs[0], 4)});
    // The channels keep the order of the rows, and channel 4 stays in although it is offline.
    EXPECT_EQ(PLCameraListModel::channelListWithFavorites(g, services()),
              (PLLiveModel::ChannelList{ch(nvrs[1], 2), ch(nvrs[0], 4)}))
        << "a row whose channel is unknown is left out";
    EXPECT_TRUE(PLCameraListModel::channelInfoInExistingChannelList(*gone, {ch(nvrs[0], 1), gone}));
    // The same index on another device is a different channel.
    EXPECT_FALSE(PLCameraListModel::channelInfoInExistingChannelList(*ch(nvrs[0], 1), {ch(nvrs[1], 1)}));

    // Off the GUI thread: an offline recorder is logged in again; the demonstration device is
    // marked playing (its login fails: nothing listens there) without a change of the play count.
    ASSERT_TRUE(manager->logoutDevice(nvrs[0]));
    ASSERT_FALSE(nvrs[0]->isDeviceOnLine());
    const int32_t plays = manager->demoPlayCount();
    std::thread worker([&] {
        // The name speaks of demo devices only, but an ordinary recorder is logged in by it too.
        PLCameraListModel::loginDemoWithChannel(ch(nvrs[0], 1), services());
        PLCameraListModel::loginDemoWithChannel(ch(demo, 1), services());
    });
    worker.join();
    EXPECT_TRUE(nvrs[0]->isDeviceOnLine());
    EXPECT_TRUE(demo->localDeviceInfo()->isDemoPlaying());
    EXPECT_EQ(manager->demoPlayCount(), plays);
}

} // namespace
