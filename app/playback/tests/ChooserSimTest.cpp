// The playback chooser against two recorder-sims, the second one's device added after the first was
// logged in and left offline: folding sections and their icons, the picker locking the list through
// a reload, confirmation without a network, and a confirmed channel of the offline device that logs
// it in, hands the channel and the time to the playback logic (which searches) and goes back.
#include "PlaybackSimSupport.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "foundation/NotificationCenter.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "playback/screens/PLRecordCameraListViewController.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

namespace {

using playtest::at;
using playtest::kEventWaitMs;

class Chooser : public playtest::PlaybackLogicSim {
protected:
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(&observer);
        delete navigation;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The playback's search of the second recorder ends before its device logs out.
        controller.reset();
        if (second) {
            PLSDK::logout(second.get());
            PLChannelInfoManger::sharedInstance().deleteChannelInfoListByDeviceId(second->deviceId());
        }
        TOBRProgressHUD::dismiss();
        PlaybackLogicSim::TearDown();
        secondSim.stop();
    }

    // A second recorder, its device and one channel in the shared stores, not logged in.
    void addOfflineRecorder()
    {
        const mediafix::Clip media = playtest::clip({});
        ASSERT_TRUE(secondSim.startRecorder({"--channels", "1", "--media", media.path, "--recordings", "40",
                                             "--recording-start", std::to_string(playtest::secs(at(3, 55))),
                                             "--recording-seconds", "600", "--recording-gap", "300"}));
        auto local = std::make_shared<PLLocalDeviceInfoBean>();
        local->setRowid(8);
        local->setDeviceName(QStringLiteral("second"));
        local->setIp(QStringLiteral("127.0.0.1"));
        local->setPort(secondSim.loginPort());
        local->setDeviceUserName(QStringLiteral("admin"));
        local->setPassword(QLatin1String(devtest::kDevicePassword));
        second = std::make_shared<PLDeviceInfoBean>();
        second->setLocalDeviceInfo(local);
        PLDeviceInfoManager::sharedInstance().setDeviceInfoList({device, second});
        secondChannel = std::make_shared<PLChannelInfoBean>();
        secondChannel->setDeviceId(second->deviceId());
        secondChannel->channelDetailInfo()->setChannelIndex(1);
        secondChannel->channelDetailInfo()->setChannelName(QStringLiteral("second 1"));
        PLChannelInfoManger::sharedInstance().addChannelInfoList({secondChannel});
    }

    devtest::SimDevice secondSim;
    std::shared_ptr<PLDeviceInfoBean> second;
    std::shared_ptr<PLChannelInfoBean> secondChannel;
    PLBaseNavigationController *navigation = nullptr;
    QObject observer;
};

TEST_F(Chooser, FoldsShowsIconsLocksTheListAndHandsTheChannelAndTimeToThePlayback)
{
    startRecorder(40);
    addOfflineRecorder();
    navigation = new PLBaseNavigationController(new QWidget);
    navigation->resize(390, 800);
    navigation->show();
    navigation->viewWillAppear();
    navigation->viewDidAppear();
    auto *chooser = new PLRecordCameraListViewController(nullptr);
    navigation->pushViewController(chooser, false);
    ASSERT_EQ(chooser->sectionCount(), 2);

    // Headers: online and offline devices, folded; unfolded rows with their camera icons.
    EXPECT_EQ(chooser->headerCell(0)->deviceImageView()->imageName(), QStringLiteral("nvr_1"));
    EXPECT_EQ(chooser->headerCell(1)->deviceImageView()->imageName(), QStringLiteral("nvr_2"));
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(chooser->headerCell(s)->logoImageView()->imageName(), QStringLiteral("fold_two"));
        EXPECT_EQ(chooser->rowCount(s), 0);
        chooser->doButton(s);
        EXPECT_EQ(chooser->headerCell(s)->logoImageView()->imageName(), QStringLiteral("unfold_two"));
        ASSERT_EQ(chooser->rowCount(s), 1);
    }
    EXPECT_EQ(chooser->rowCell(0, 0)->logoImageView()->imageName(), QStringLiteral("camera_1"));
    EXPECT_EQ(chooser->rowCell(1, 0)->logoImageView()->imageName(), QStringLiteral("camera_2"));
    chooser->doButton(0);
    EXPECT_EQ(chooser->rowCount(0), 0) << "a second tap folds";
    EXPECT_EQ(chooser->headerCell(0)->logoImageView()->imageName(), QStringLiteral("fold_two"));
    // The demonstration device shows as online, its channels too.
    second->localDeviceInfo()->setIsDemo(true);
    chooser->reloadDeviceList();
    EXPECT_EQ(chooser->headerCell(1)->deviceImageView()->imageName(), QStringLiteral("nvr_1"));
    EXPECT_EQ(chooser->rowCell(1, 0)->logoImageView()->imageName(), QStringLiteral("camera_1"));
    second->localDeviceInfo()->setIsDemo(false);

    // A channel opens the picker and locks the list, through a reload too.
    emit chooser->rowCell(1, 0)->clicked();
    EXPECT_TRUE(chooser->dateView()->isVisible());
    EXPECT_FALSE(chooser->videoTableView()->isEnabled());
    chooser->reloadDeviceList();
    EXPECT_TRUE(chooser->dateView()->isVisible());
    EXPECT_FALSE(chooser->videoTableView()->isEnabled());
    EXPECT_EQ(chooser->rowCell(1, 0)->logoImageView()->imageName(), QStringLiteral("camera_2"));

    struct PlaybackScreen : PLRecordChooserDelegate {
        void startPlayback(std::shared_ptr<PLChannelInfoBean> channel, const QString &time) override
        {
            posted.emplace_back(channel, time);
            controller->startPlayback(channel, time);
        }
        std::vector<std::pair<std::shared_ptr<PLChannelInfoBean>, QString>> posted;
        PLRecordingsController *controller = nullptr;
    } screen;
    chooser->takeArguments(PLRecordChooserArguments{&screen});
    auto &posted = screen.posted;
    ruler = std::make_unique<PLTimeLineView>();
    ruler->setHalfHourWidth(48);
    controller = std::make_unique<PLRecordingsController>(ruler.get(), &timers);
    controller->initTime();
    screen.controller = controller.get();

    // Without a network: the alert, the list unlocked, nothing handed over, the chooser stays.
    PLUICustomDatePickerView *picker = chooser->datePickerView();
    const QStringList fields = {"2026", "03", "10", "10", "00", "00"};
    for (int i = 0; i < fields.size(); ++i) {
        picker->setText(static_cast<PLUICustomDatePickerView::Field>(i), fields[i]);
    }
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kNotReachable);
    picker->trueButton()->click();
    ASSERT_NE(chooser->noNetworkAlertView(), nullptr);
    chooser->noNetworkAlertView()->close();
    EXPECT_FALSE(chooser->dateView()->isVisible());
    EXPECT_TRUE(chooser->videoTableView()->isEnabled());
    apptest::spin(50);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(navigation->topViewController(), chooser);

    // With one: the offline device is logged in, the channel and time handed over, the chooser gone.
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
    emit chooser->rowCell(1, 0)->clicked();
    picker->trueButton()->click();
    ASSERT_TRUE(apptest::waitUntil([&] { return !posted.empty(); }, kEventWaitMs));
    EXPECT_EQ(posted.front().first, secondChannel);
    EXPECT_EQ(posted.front().second, QStringLiteral("2026-03-10 10:00:00"));
    EXPECT_TRUE(second->isDeviceOnLine());
    EXPECT_TRUE(apptest::waitUntil([&] { return navigation->topViewController() != chooser; }, kEventWaitMs));
    controller->viewWillAppear(); // the playback screen under the chooser comes back
    ASSERT_TRUE(apptest::waitUntil([&] { return secondSim.count("recording search ch 1") > 0; }, kEventWaitMs))
        << "the playback searches the chosen channel";
    EXPECT_EQ(posted.size(), 1U);
}

} // namespace
