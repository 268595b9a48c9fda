// The camera pickers opened from the live screen under Xvfb, against two recorder-sims (4
// channels, 3 and 4 offline): the picked channels reach the live screen's panes and play, and
// the pickers and the favourites list are photographed.
#include "LiveModelSimSupport.h"

#include "live/screens/PLFavoritesViewController.h"
#include "live/screens/PLLiveViewController.h"
#include "live/screens/PLSingleCameraViewController.h"
#include "live/screens/PLVideoCameraListViewController.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "foundation/PLAppStorage.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/WToast.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <dlfcn.h>

#include <algorithm>

namespace {

#ifdef VOLDEX_MESA_SWRAST_DRIVER
// Mesa's software driver stays loaded, so the leak suppression of its exit allocations applies.
[[maybe_unused]] void *const kMesaDriver = dlopen(VOLDEX_MESA_SWRAST_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif

using livetest::kEventWaitMs;

// Pixels of that colour in the picture (within 8 per component).
int pixelsOf(const QImage &image, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // Each component is compared on its own, so #4a96e5, which is (74, 150, 229), also
            // counts a blended edge pixel of (82, 158, 221) but not one of (83, 150, 229). An
            // empty picture gives 0.
            n += std::abs(p.red() - color.red()) <= 8 && std::abs(p.green() - color.green()) <= 8 &&
                         std::abs(p.blue() - color.blue()) <= 8
                     ? 1
                     : 0;
        }
    }
    return n;
}

// Holds two logged-in recorders and, once open() has run, a live screen at the bottom of a
// navigation controller. The pickers are made by factories that SetUp puts into the shared screen
// map, so a test opens them through the live screen's own calls and reaches the result with top().
class PickersOverTheLiveScreen : public livetest::LiveSimTest {
protected:
    void SetUp() override
    {
        LiveSimTest::SetUp();
        // The override is process-wide, so TearDown has to lift it. With no network reachable the
        // pickers show an alert and hand nothing over.
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        PLAppStorage::sharedInstance().writePlayStyle(0);
        for (const char *name : {"nvr-a", "nvr-b"}) {
            // The local name hides the member function, hence the this->. Its address is kept in
            // nvrSims, so a simulator must stay in place until the test ends; nvrs and nvrSims
            // share one index, 0 for nvr-a and 1 for nvr-b.
            devtest::SimDevice &sim = this->sim();
            ASSERT_TRUE(
                sim.startRecorder({"--channels", "4", "--offline-channels", "3,4", "--media", livetest::clip().path}));
            nvrs.push_back(loggedIn(QLatin1String(name), sim.loginPort()));
            nvrSims.push_back(&sim);
        }
        const PLLiveModel::Services s = services();
        PLScreenMap::shared().registerScreen(QLatin1String(PLVideoCameraListViewController::kIdentifier),
                                             [this, s] { return new PLVideoCameraListViewController(nullptr, s); });
        PLScreenMap::shared().registerScreen(QLatin1String(PLSingleCameraViewController::kIdentifier),
                                             [this, s] { return new PLSingleCameraViewController(nullptr, s); });
    }
    void TearDown() override
    {
        // A test that never called open() has no screen, and only the shared state below is
        // undone.
        if (screen) {
            screen->viewWillDisappear();
            EXPECT_TRUE(apptest::waitUntil(
                [&] { return !timers.isScheduled(QLatin1String(PLLiveViewController::kPlayTimer)); }, kEventWaitMs))
                << "the play timer outlives the screen";
            // The model is reached through the screen, so its workers are waited for before the
            // controller and the screen go.
            PLLiveModel *played = screen->liveModel();
            EXPECT_TRUE(apptest::waitUntil([&] { return !played->workersRunning(); }, kEventWaitMs))
                << "the live workers do not end";
            delete navigation;
            navigation = nullptr;
            screen = nullptr;
            // Deferred deletions are otherwise carried out by an event loop; they are delivered
            // here so that objects waiting for one are gone before the worker threads are checked.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(apptest::waitUntil([] { return livetest::workerThreadsGone(); }, kEventWaitMs))
                << "worker threads outlive their model";
        }
        PLScreenMap::shared().unregisterScreen(QLatin1String(PLVideoCameraListViewController::kIdentifier));
        PLScreenMap::shared().unregisterScreen(QLatin1String(PLSingleCameraViewController::kIdentifier));
        EXPECT_TRUE(apptest::waitUntil(apptest::noToastLeft, kEventWaitMs))
            << "toasts left: " << apptest::toastTexts().join(QLatin1Char('|')).toStdString();
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        LiveSimTest::TearDown();
    }
    PLLiveModel::Services services() { return {*manager, channels, *favorites, *favoritesChannels}; }
    // The recorder is given by its position from 0 and the channel by its number from 1: ch(1, 2)
    // is channel 2 of nvr-b, which a picker shows in row 1 of that section.
    std::shared_ptr<PLChannelInfoBean> ch(size_t nvr, int32_t index) const
    {
        return channels.channelInfoWithDeviceId(nvrs[nvr]->deviceId(), index);
    }
    // The live screen, first screen of a shown navigation controller, playing its initial panes.
    void open(PLLiveModel::ChannelList initial)
    {
        screen = new PLLiveViewController(nullptr, &timers, services());
        // The arguments go in before the controller is made and shown. Appearing is announced by
        // hand once the window is exposed, and the wait keeps a test from opening a picker before
        // the live screen plays.
        screen->takeArguments(PLLiveChannelsArguments{std::move(initial), nullptr});
        navigation = new PLBaseNavigationController(screen);
        navigation->resize(390, 844);
        navigation->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation));
        navigation->viewWillAppear();
        navigation->viewDidAppear();
        ASSERT_TRUE(apptest::waitUntil([&] { return screen->isPlaying(); }, kEventWaitMs));
    }
    template <typename Picker>
    Picker *top() const
    {
        // Gives null when another kind of screen is on top, so callers check the result before
        // using it.
        return qobject_cast<Picker *>(navigation->topViewController());
    }
    bool shows(const std::shared_ptr<PLChannelInfoBean> &channel) const
    {
        const auto bound = PLLiveModel::channelListFromCellList(screen->liveModel()->getLiveCellList());
        // Exactly one match is asked for: a channel bound to two panes fails like one bound to
        // none.
        return std::count_if(bound.begin(), bound.end(), [&](const auto &c) { return c->isSame(*channel); }) == 1;
    }
    void saveShot(QWidget *widget, const char *name)
    {
        const QImage image = widget->grab().toImage();
        const QString path = QDir::currentPath() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        shot = image;
    }

    // The screens get its address; it lives as long as the fixture and so outlasts the screens,
    // which go in the test or in TearDown.
    PLManualTimerSource timers;
    std::vector<PLDeviceInfoManager::DevicePtr> nvrs;
    std::vector<devtest::SimDevice *> nvrSims;
    PLLiveViewController *screen = nullptr;
    PLBaseNavigationController *navigation = nullptr;
    QImage shot;
};

TEST_F(PickersOverTheLiveScreen, PickedChannelsPlayInTheLiveScreensPanes)
{
    open({ch(0, 1)});
    ASSERT_TRUE(nvrSims[0]->waitCount("live start ch 1 ", 1));

    screen->onRightBarButtonClick();
    auto *picker = top<PLVideoCameraListViewController>();
    ASSERT_NE(picker, nullptr);
    PLFavoritesBean yard;
    yard.favoritesName = QStringLiteral("yard");
    // The group is stored before its rows, which are inserted against it. All this happens behind
    // the open picker, so the list has to be read again with reloadDeviceList.
    ASSERT_TRUE(favorites->insertFavorites(yard));
    std::vector<PLFavoritesChannelBean> rows(2);
    rows[0].deviceId = rows[1].deviceId = nvrs[1]->deviceId();
    rows[0].channelIndex = 1;
    rows[0].channelName = QStringLiteral("Camera 01");
    rows[1].channelIndex = 3;
    rows[1].channelName = QStringLiteral("Camera 03");
    for (auto &r : rows) {
        r.deviceName = QStringLiteral("nvr-b");
    }
    ASSERT_TRUE(favoritesChannels->insertFavoritesChannelList(rows, yard, {}));
    picker->reloadDeviceList();
    // Sections: the group, then the two recorders.
    picker->doButton(0);
    picker->doButton(1);
    picker->doButton(2);
    ASSERT_EQ(picker->rowCount(1), 4);
    EXPECT_FALSE(picker->rowCell(1, 0)->selectButton()->isEnabled()) << "the channel in a pane";
    // Row 1 is channel 2, first of nvr-b and then of nvr-a. Both are online, which the waits for
    // their starts below depend on.
    picker->rowCell(2, 1)->selectButton()->click();
    picker->rowCell(1, 1)->selectButton()->click();
    EXPECT_EQ(picker->startLiveButton()->text(), QStringLiteral("开始实况（2）"));
    // Section 0 has to be in view for its star to be counted.
    picker->videoTableView()->verticalScrollBar()->setValue(0);
    saveShot(navigation, "camera-picker.png");
    EXPECT_GT(pixelsOf(shot, QColor(QStringLiteral("#4a96e5"))), 2 * 100) << "two ticked boxes";
    EXPECT_GT(pixelsOf(shot, QColor(QStringLiteral("#c8c8c8"))), 50) << "the disabled box";
    EXPECT_GT(pixelsOf(shot, QColor(QStringLiteral("#f5a623"))), 20) << "the group's star";

    picker->onStartLiveButtonClick();
    ASSERT_EQ(navigation->topViewController(), screen);
    EXPECT_TRUE(shows(ch(0, 1)));
    EXPECT_TRUE(shows(ch(1, 2)));
    EXPECT_TRUE(shows(ch(0, 2)));
    EXPECT_TRUE(nvrSims[1]->waitCount("live start ch 2 ", 1));
    EXPECT_TRUE(nvrSims[0]->waitCount("live start ch 2 ", 1));

    // The one-channel picker binds a channel to the pane it was opened for.
    screen->pushVideoCameraControllerWithClickIndex(3);
    auto *single = top<PLSingleCameraViewController>();
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->selectIndex(), 3);
    // This picker has no group sections, so section 1 is nvr-b here although it was section 2
    // above; row 0 is its channel 1.
    single->doButton(1);
    QTest::mouseClick(single->rowCell(1, 0), Qt::LeftButton);
    ASSERT_EQ(navigation->topViewController(), screen);
    EXPECT_TRUE(shows(ch(1, 1)));
    // The text is put together only if the wait fails. The channel error reads -1 when the channel
    // has no preview info.
    EXPECT_TRUE(nvrSims[1]->waitCount("live start ch 1 ", 1)) << [&] {
        std::string seen = "recorder saw: ";
        for (const std::string &line : nvrSims[1]->lines("live ")) {
            seen += line + "; ";
        }
        const auto preview = ch(1, 1)->previewInfoBean();
        seen += "channel error " + std::to_string(preview ? preview->lastErrorCode() : -1) + ", device error " +
                std::to_string(nvrs[1]->lastErrorCode()) + ", workers running " +
                std::to_string(screen->liveModel()->workersRunning()) + ", panes asked " +
                std::to_string(screen->liveModel()->startLiveCellList().size()) + ", playing " +
                std::to_string(screen->liveModel()->livingCellList().size());
        return seen;
    }();

    // A channel the screen shows already is offered, and not bound twice.
    screen->pushVideoCameraControllerWithClickIndex(0);
    single = top<PLSingleCameraViewController>();
    ASSERT_NE(single, nullptr);
    single->doButton(1);
    QTest::mouseClick(single->rowCell(1, 0), Qt::LeftButton);
    // shows() wants a count of one, so a second pane with this channel would fail here.
    EXPECT_TRUE(shows(ch(1, 1)));
}

// Works without open(): the list sits in a controller of its own on the stack, which is gone
// before TearDown runs, and the fixture's screen and navigation stay null.
TEST_F(PickersOverTheLiveScreen, FavouritesListPicture)
{
    for (const char *name : {"Front door", "O'Brien's yard", "Warehouse"}) {
        PLFavoritesBean g;
        g.favoritesName = QString::fromUtf8(name);
        ASSERT_TRUE(favorites->insertFavorites(g));
    }
    auto *list = new PLFavoritesViewController(nullptr, &timers, services());
    PLBaseNavigationController section(list);
    section.resize(390, 844);
    section.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));
    section.viewWillAppear();
    section.viewDidAppear();
    ASSERT_EQ(list->list().size(), 3U);
    saveShot(&section, "favorites-list.png");
    EXPECT_GT(pixelsOf(shot, QColor(QStringLiteral("#e5534b"))), 3 * 100) << "three delete buttons";
}

} // namespace
