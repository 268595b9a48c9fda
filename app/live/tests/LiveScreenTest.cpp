// The live screen under Xvfb against recorder-sim, each of whose 16 channels streams a D1 clip of
// its own hue: panes play their own channel, split changes keep the panes that stay, the one-pane
// toggle, page changes, error overlays after 90 redraw ticks, drag and drop, PTZ by touch and pinch,
// and the display buffer that grows once for a large picture. The redraw, hold and tool-bar timers
// are stepped by the test.
#include "LiveModelSimSupport.h"

#include "live/PLLiveViewController.h"
#include "live/PLLiveCollectionViewCell.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UIApplicationIdleTimer.h"
#include "foundation/widgets/WToast.h"
#include "media/PLAirPlayerView.h"
#include "shell/PLApplication.h"
#include "shell/PLBaseNavigationController.h"
#include "shell/PLScreenMap.h"
#include "shell/PLVersionCheckUtil.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

namespace {

#ifdef VOLDEX_MESA_SWRAST_DRIVER
// Mesa's software driver leaves a few bytes behind at exit and is unloaded before the leak check
// runs, which then cannot name it: kept loaded, the suppression of its leaks applies.
[[maybe_unused]] void *const kMesaDriver = dlopen(VOLDEX_MESA_SWRAST_DRIVER, RTLD_NOW | RTLD_NODELETE);
#endif

using livetest::kEventWaitMs;

constexpr int kChannels = 16;

// Channel c's clip hue: 22 degrees apart.
int hueOfChannel(int channel)
{
    return (channel - 1) * 22;
}

const mediafix::Clip &hueClip(int channel)
{
    static std::map<int, mediafix::Clip> clips;
    auto &c = clips[channel];
    if (c.path.empty()) {
        mediafix::ClipSpec spec;
        spec.width = 720;
        spec.height = 576;
        spec.seconds = 4;
        spec.hue = channel < 0 ? -1 : hueOfChannel(channel);
        std::string error;
        EXPECT_TRUE(
            mediafix::MakeClip(VOLDEX_FFMPEG, std::string(VOLDEX_TEST_TMPDIR) + "/live-screen", spec, &c, &error))
            << error;
    }
    return c;
}

// The mean colour's hue of a picture (-1 for a grey or empty one).
int meanHue(const QImage &image)
{
    if (image.isNull()) {
        return -1;
    }
    double r = 0;
    double g = 0;
    double b = 0;
    int n = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
            ++n;
        }
    }
    if (n == 0) {
        return -1;
    }
    return QColor::fromRgbF(static_cast<float>(r / n / 255), static_cast<float>(g / n / 255),
                            static_cast<float>(b / n / 255))
        .hsvHue();
}

// The hue the player view shows for channel c's clip: its first picture decoded by ffmpeg and
// turned into RGB as the view's shader does, pixel by pixel with clamping.
int referenceHue(int channel)
{
    static std::map<int, int> hues;
    if (auto it = hues.find(channel); it != hues.end()) {
        return it->second;
    }
    const mediafix::Clip &clip = hueClip(channel);
    const std::string cmd = std::string(VOLDEX_FFMPEG) + " -nostdin -loglevel error -i " + clip.path +
                            " -vframes 1 -f rawvideo -pix_fmt yuv420p -";
    FILE *pipe = popen(cmd.c_str(), "r");
    std::vector<uint8_t> raw(720 * 576 * 3 / 2);
    const size_t got = pipe ? fread(raw.data(), 1, raw.size(), pipe) : 0;
    if (pipe) {
        pclose(pipe);
    }
    EXPECT_EQ(got, raw.size()) << cmd;
    const int w = 720;
    const int h = 576;
    const uint8_t *u = raw.data() + w * h;
    const uint8_t *v = u + w * h / 4;
    double r = 0;
    double g = 0;
    double b = 0;
    int n = 0;
    for (int y = 0; y < h; y += 4) {
        for (int x = 0; x < w; x += 4) {
            const double yy = raw[static_cast<size_t>(y * w + x)] / 255.0;
            const double uu = u[(y / 2) * (w / 2) + x / 2] / 255.0 - 0.5;
            const double vv = v[(y / 2) * (w / 2) + x / 2] / 255.0 - 0.5;
            r += std::clamp(yy + 1.13983 * vv, 0.0, 1.0);
            g += std::clamp(yy - 0.39465 * uu - 0.58060 * vv, 0.0, 1.0);
            b += std::clamp(yy + 2.03211 * uu, 0.0, 1.0);
            ++n;
        }
    }
    const int hue =
        QColor::fromRgbF(static_cast<float>(r / n), static_cast<float>(g / n), static_cast<float>(b / n)).hsvHue();
    hues[channel] = hue;
    return hue;
}

// The channel whose clip's hue is nearest, within 6 degrees (0 for none); the clips' hues lie at
// least 14 degrees apart.
int channelOfHue(int hue)
{
    if (hue < 0) {
        return 0;
    }
    int best = 0;
    int bestDistance = 360;
    for (int c = 1; c <= kChannels; ++c) {
        const int d = std::abs(hue - referenceHue(c));
        const int distance = std::min(d, 360 - d);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = c;
        }
    }
    return bestDistance <= 6 ? best : 0;
}

class LiveScreen : public livetest::LiveSimTest {
protected:
    void SetUp() override
    {
        LiveSimTest::SetUp();
        // No store lookup from the screen's first load.
        PLVersionCheckUtil::replaceSharedInstance(new PLVersionCheckUtil(PLVersionCheckUtil::configFromSettings()));
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        PLAppStorage::sharedInstance().writePlayStyle(0);
    }
    void TearDown() override
    {
        if (screen) {
            screen->viewWillDisappear();
            ASSERT_TRUE(apptest::waitUntil([&] { return !timers.isScheduled(QLatin1String(kPlay)); }, kEventWaitMs));
            PLLiveModel *played = screen->liveModel();
            // The stop workers still use the device manager: they end before it goes.
            EXPECT_TRUE(apptest::waitUntil([&] { return !played->workersRunning(); }, kEventWaitMs));
            delete screen;
            screen = nullptr;
            EXPECT_TRUE(apptest::waitUntil([] { return livetest::workerThreadsGone(); }, kEventWaitMs));
        }
        // A toast still fading out (a refused click, say) would outlive the test.
        EXPECT_TRUE(apptest::waitUntil(
            [] {
                const QWidgetList widgets = QApplication::allWidgets();
                return std::none_of(widgets.begin(), widgets.end(),
                                    [](QWidget *w) { return qobject_cast<WToast *>(w) != nullptr; });
            },
            kEventWaitMs));
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        LiveSimTest::TearDown();
    }

    static constexpr const char *kPlay = PLLiveViewController::kPlayTimer;

    PLLiveModel::Services services()
    {
        return PLLiveModel::Services{*manager, channels, *favorites, *favoritesChannels};
    }

    // recorder-sim with every channel on its own hue clip.
    devtest::SimDevice &hueRecorder(const std::vector<std::string> &extra = {})
    {
        std::vector<std::string> args = extra;
        for (int c = 1; c <= kChannels; ++c) {
            args.push_back("--channel-media");
            args.push_back(std::to_string(c) + "=" + hueClip(c).path);
        }
        return recorder(args, hueClip(-1));
    }

    // The automatic group of the channels first..last on panes of `split`, as a screen left it.
    void saveAutoGroup(int32_t split, int32_t first, int32_t last)
    {
        auto prep = PLLiveModel::initWithScreenModel(split, services());
        for (int32_t c = first; c <= last; ++c) {
            prep->bindChannelInfo(channel(c), c - first);
        }
        prep->favoritesCurrentCellList2AutoFavorites();
    }

    PLLiveViewController &open(PLLiveModel::ChannelList initial = {}, QSize size = QSize(390, 844))
    {
        screen = new PLLiveViewController(nullptr, &timers, services());
        screen->setInitialList(std::move(initial));
        screen->resize(size);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen));
        screen->viewWillAppear();
        EXPECT_TRUE(apptest::waitUntil([&] { return screen->isPlaying() && timers.isScheduled(QLatin1String(kPlay)); },
                                       kEventWaitMs));
        return *screen;
    }

    void tick(int n = 1) { timers.fire(QLatin1String(kPlay), n); }

    // The channel number the model has at a grid item (0 for an empty pane).
    int channelAt(int64_t item) const
    {
        const auto cells = screen->liveModel()->getLiveCellList();
        if (item < 0 || item >= static_cast<int64_t>(cells.size())) {
            return 0;
        }
        const auto ch = cells[static_cast<size_t>(item)]->channelInfo();
        return ch && ch->channelDetailInfo() ? ch->channelDetailInfo()->channelIndex() : 0;
    }

    QImage grabPane(int64_t item) const
    {
        PLLiveCollectionViewCell *cell = screen->cellForItem(item);
        return cell ? cell->playerView()->grabFramebuffer() : QImage();
    }

    // Redraws until every listed item shows its own channel's hue.
    ::testing::AssertionResult panesShowTheirChannels(const std::vector<int64_t> &items)
    {
        const bool shown = apptest::waitUntil(
            [&] {
                tick();
                for (int64_t item : items) {
                    if (channelAt(item) == 0 || channelOfHue(meanHue(grabPane(item))) != channelAt(item)) {
                        return false;
                    }
                }
                return true;
            },
            kEventWaitMs);
        if (shown) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure();
        for (int64_t item : items) {
            failure << "item " << item << " channel " << channelAt(item) << " hue " << meanHue(grabPane(item)) << "; ";
        }
        return failure;
    }

    // Redraws until each listed pane's picture differs from the one given.
    bool panesMove(const std::map<int64_t, QImage> &before)
    {
        return apptest::waitUntil(
            [&] {
                tick();
                for (const auto &[item, image] : before) {
                    if (grabPane(item) == image) {
                        return false;
                    }
                }
                return true;
            },
            kEventWaitMs);
    }

    // Channels whose live streams the recorder saw stopped.
    static std::multiset<int> stoppedChannels(const devtest::SimDevice &rec)
    {
        std::map<std::string, int> channelOfStream;
        for (const std::string &line : rec.lines("live start ch ")) {
            // "live start ch C stream S ..."
            const int ch = std::stoi(line.substr(14));
            const size_t at = line.find("stream ") + 7;
            channelOfStream[line.substr(at, line.find(' ', at) - at)] = ch;
        }
        std::multiset<int> stopped;
        for (const std::string &line : rec.lines("live stop stream ")) {
            stopped.insert(channelOfStream[line.substr(17, line.find(' ', 17) - 17)]);
        }
        return stopped;
    }
    static std::string startOf(int channel) { return "live start ch " + std::to_string(channel) + " "; }

    void saveShot(const char *name)
    {
        const QString path = QDir::currentPath() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(screen->grab().save(path)) << path.toStdString();
    }

    // Presses a pane, holds it and moves its centre by `delta`; the release follows separately.
    void holdAndMove(PLLiveCollectionViewCell *cell, QPoint delta)
    {
        const QPoint at = cell->rect().center();
        QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(timers.fire(QLatin1String(PLLiveCollectionViewCell::kHoldTimer)));
        ASSERT_TRUE(cell->isDragging());
        QTest::mouseMove(cell, at + delta);
    }

    PLManualTimerSource timers;
    PLLiveViewController *screen = nullptr;
};

TEST(LiveScreens, TheSectionOpensOnTheLiveScreen)
{
    PLScreenMap map;
    registerLiveScreens(map);
    QWidget *section = map.instantiate(QStringLiteral("LiveNavigationController"));
    auto *navigation = qobject_cast<PLBaseNavigationController *>(section);
    ASSERT_NE(navigation, nullptr);
    EXPECT_NE(qobject_cast<PLLiveViewController *>(navigation->topViewController()), nullptr);
    delete section;
    QWidget *alone = map.instantiate(QStringLiteral("PLLiveViewController"));
    EXPECT_NE(qobject_cast<PLLiveViewController *>(alone), nullptr);
    delete alone;
}

TEST_F(LiveScreen, RestoredGroupPlaysEachChannelThroughSplitsOnePaneAndPages)
{
    devtest::SimDevice &rec = hueRecorder();
    saveAutoGroup(4, 1, kChannels);
    open();
    EXPECT_EQ(screen->screenNumbersState(), 4u);
    EXPECT_TRUE(UIApplicationIdleTimer::isIdleTimerDisabled());
    for (int c = 1; c <= 4; ++c) {
        ASSERT_TRUE(rec.waitCount(startOf(c), 1)) << c;
    }
    EXPECT_EQ(screen->pageCount(), 4);

    // Four panes, each its own channel's hue, all moving.
    ASSERT_TRUE(panesShowTheirChannels({0, 1, 2, 3}));
    std::map<int64_t, QImage> first;
    for (int64_t item = 0; item < 4; ++item) {
        first[item] = grabPane(item);
    }
    ASSERT_TRUE(panesMove(first));
    saveShot("live-4-panes.png");

    // Sixteen panes: every channel plays in its pane.
    screen->screenButton(16)->click();
    EXPECT_EQ(screen->screenNumbersState(), 16u);
    for (int c = 1; c <= kChannels; ++c) {
        ASSERT_TRUE(rec.waitCount(startOf(c), 1)) << c;
    }
    std::vector<int64_t> all;
    std::map<int64_t, QImage> sixteen;
    for (int64_t item = 0; item < kChannels; ++item) {
        all.push_back(item);
    }
    ASSERT_TRUE(panesShowTheirChannels(all));
    for (int64_t item = 0; item < kChannels; ++item) {
        sixteen[item] = grabPane(item);
    }
    ASSERT_TRUE(panesMove(sixteen));
    saveShot("live-16-panes.png");
    EXPECT_EQ(screen->pageCount(), 0) << "one page: no dots";

    // Back to nine: the seven panes that leave the page stop, the nine that stay keep playing.
    const size_t stopsBefore = rec.count("live stop stream ");
    screen->screenButton(9)->click();
    ASSERT_TRUE(rec.seenExactly("live stop stream ", stopsBefore + 7));
    std::set<int> nine;
    for (int64_t item = 0; item < 9; ++item) {
        nine.insert(channelAt(item));
    }
    for (int c : stoppedChannels(rec)) {
        EXPECT_EQ(nine.count(c), 0u) << "channel " << c << " stayed on the page but was stopped";
    }
    ASSERT_TRUE(panesShowTheirChannels({0, 4, 8}));

    // The split button in force does nothing.
    screen->screenButton(9)->click();
    EXPECT_EQ(screen->screenNumbersState(), 9u);

    // Double-click: that pane alone; again: back to the split last chosen by a button.
    const int alone = channelAt(4);
    QTest::mouseDClick(screen->cellForItem(4), Qt::LeftButton);
    EXPECT_EQ(screen->screenNumbersState(), 1u);
    const int64_t shown = screen->liveModel()->getCurrentPageNum();
    EXPECT_EQ(channelAt(shown), alone);
    ASSERT_TRUE(panesShowTheirChannels({shown}));
    QTest::mouseDClick(screen->cellForItem(shown), Qt::LeftButton);
    EXPECT_EQ(screen->screenNumbersState(), 9u);

    // One pane a page: a drag that ends on the page shown sends nothing, the wheel's page change
    // stops the old page and starts the new.
    QTest::mouseDClick(screen->cellForItem(0), Qt::LeftButton);
    ASSERT_EQ(screen->screenNumbersState(), 1u);
    const int64_t page = screen->liveModel()->getCurrentPageNum();
    const int newChannel = channelAt(page + 1);
    ASSERT_NE(newChannel, 0);
    ASSERT_TRUE(panesShowTheirChannels({page}));
    const size_t stops = rec.count("live stop stream ");
    const size_t starts = rec.count("live start ch ");
    PLLiveCollectionViewCell *cell = screen->cellForItem(page);
    const QPoint middle = cell->rect().center();
    QTest::mousePress(cell, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseMove(cell, middle + QPoint(-40, 0));
    QTest::mouseRelease(cell, Qt::LeftButton, Qt::NoModifier, middle + QPoint(-40, 0));
    EXPECT_EQ(screen->liveModel()->getCurrentPageNum(), page);
    EXPECT_DOUBLE_EQ(screen->contentOffsetX(), static_cast<double>(page) * screen->collectionView()->width());

    QWheelEvent wheel(QPointF(10, 10), screen->collectionView()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(screen->collectionView(), &wheel);
    EXPECT_EQ(screen->liveModel()->getCurrentPageNum(), page + 1);
    ASSERT_TRUE(rec.seenExactly("live stop stream ", stops + 1));
    ASSERT_TRUE(rec.seenExactly("live start ch ", starts + 1));
    ASSERT_TRUE(panesShowTheirChannels({page + 1}));
}

TEST_F(LiveScreen, OpeningOnANinePaneGroupTheOnePaneToggleReturnsToFour)
{
    hueRecorder();
    saveAutoGroup(9, 1, 9);
    open();
    EXPECT_EQ(screen->screenNumbersState(), 9u);
    EXPECT_TRUE(screen->screenButton(9)->isChecked());
    QTest::mouseDClick(screen->cellForItem(2), Qt::LeftButton);
    EXPECT_EQ(screen->screenNumbersState(), 1u);
    QTest::mouseDClick(screen->cellForItem(screen->liveModel()->getCurrentPageNum()), Qt::LeftButton);
    EXPECT_EQ(screen->screenNumbersState(), 4u);
    EXPECT_EQ(screen->oldNumberState(), 4u);
}

TEST_F(LiveScreen, ARefusedChannelShowsItsTextAfterTick90AndAClickStartsItAgain)
{
    devtest::SimDevice &rec = hueRecorder({"--refuse-live-channels", "3"});
    open({channel(1), channel(2), channel(3), channel(4)});
    ASSERT_TRUE(rec.waitCount("live refused ch 3 channel", 1));
    int64_t refusedItem = -1;
    for (int64_t item = 0; item < 4; ++item) {
        if (channelAt(item) == 3) {
            refusedItem = item;
        }
    }
    ASSERT_GE(refusedItem, 0);
    const auto preview = channel(3)->previewInfoBean();
    ASSERT_TRUE(apptest::waitUntil([&] { return preview->lastErrorCode() != 0; }, kEventWaitMs));
    PLLiveCollectionViewCell *cell = screen->cellForItem(refusedItem);
    ASSERT_TRUE(apptest::waitUntil([&] { return !screen->liveModel()->workersRunning(); }, kEventWaitMs));

    // Counted from the start: ticks 1 to 91 leave the overlay hidden, tick 92 shows it.
    const int32_t counted = preview->loadingTimeOutCnt();
    tick(91 - counted);
    EXPECT_TRUE(cell->errorOverlay()->isHidden());
    tick();
    EXPECT_FALSE(cell->errorOverlay()->isHidden());
    EXPECT_EQ(cell->errorLabel()->text(), PLCodeManager::errorStringByCode(preview->lastErrorCode()));
    for (int64_t item = 0; item < 4; ++item) {
        if (item != refusedItem) {
            EXPECT_TRUE(screen->cellForItem(item)->errorOverlay()->isHidden()) << item;
        }
    }

    // A click on the overlay selects the pane and asks the recorder again.
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, cell->rect().center());
    EXPECT_EQ(screen->liveModel()->getSelectIndex(), refusedItem);
    EXPECT_EQ(cell->frameColor(), QLatin1String(PLLiveCollectionViewCell::kSelectedColor));
    ASSERT_TRUE(rec.waitCount("live refused ch 3 channel", 2));
}

TEST_F(LiveScreen, AnOfflineDevicesPaneShowsItsCodeAndPlaysOnceTheDeviceLogsInAgain)
{
    devtest::SimDevice &rec = hueRecorder();
    const auto ch = channel(1);
    manager->logoutDevice(device);
    manager->waitForQueuedWork();
    ASSERT_FALSE(device->isDeviceOnLine());
    open({ch});
    const auto preview = ch->previewInfoBean();
    ASSERT_TRUE(apptest::waitUntil([&] { return preview->lastErrorCode() != 0; }, kEventWaitMs));
    EXPECT_EQ(preview->lastErrorCode(), 103);
    PLLiveCollectionViewCell *cell = screen->cellForItem(0);
    tick(92);
    EXPECT_FALSE(cell->errorOverlay()->isHidden());
    EXPECT_EQ(cell->errorLabel()->text(), PLCodeManager::errorStringByCode(103));

    // The login is announced on the thread that logged in; the screen restarts the device's panes.
    PLError error;
    manager->loginDevice(device, &error);
    ASSERT_EQ(error.code, 0) << error.message.toStdString();
    ASSERT_TRUE(apptest::waitUntil([&] { return rec.count(startOf(1)) == 1; }, kEventWaitMs));
    ASSERT_TRUE(panesShowTheirChannels({0}));
    EXPECT_TRUE(cell->errorOverlay()->isHidden());
}

// Disabled: after the foreground the page is marked playing but no stream starts again (open).
TEST_F(LiveScreen, DISABLED_TheBackgroundTaskFromAnotherThreadStopsThePageAndTheForegroundPlaysIt)
{
    devtest::SimDevice &rec = hueRecorder();
    open({channel(1), channel(2)});
    ASSERT_TRUE(rec.waitCount("live start ch ", 2));
    std::thread background(
        [] { NotificationCenter::defaultCenter().postNotificationName(QLatin1String(BEGIN_BACKGROUND_TASK_EVENT)); });
    background.join();
    ASSERT_TRUE(apptest::waitUntil([&] { return !screen->isPlaying(); }, kEventWaitMs));
    ASSERT_TRUE(rec.seenExactly("live stop stream ", 2));
    EXPECT_FALSE(UIApplicationIdleTimer::isIdleTimerDisabled());
    ASSERT_TRUE(apptest::waitUntil([&] { return !timers.isScheduled(QLatin1String(kPlay)); }, kEventWaitMs));

    NotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(UIApplicationWillEnterForegroundNotification));
    ASSERT_TRUE(apptest::waitUntil([&] { return screen->isPlaying() && timers.isScheduled(QLatin1String(kPlay)); },
                                   kEventWaitMs));
    ASSERT_TRUE(rec.waitCount("live start ch ", 4));
    EXPECT_TRUE(UIApplicationIdleTimer::isIdleTimerDisabled());
    ASSERT_TRUE(panesShowTheirChannels({0, 2}));
}

TEST_F(LiveScreen, DragSwapsPanesEmptiesOverTheDustbinAndTheTemporaryGroupFollows)
{
    devtest::SimDevice &rec = hueRecorder();
    open({channel(1), channel(2), channel(3), channel(4)});
    ASSERT_TRUE(panesShowTheirChannels({0, 1, 2, 3}));
    const int first = channelAt(0);
    const int third = channelAt(2);

    // Swap item 0 with item 2 (to its right).
    PLLiveCollectionViewCell *dragged = screen->cellForItem(0);
    const QPoint delta = screen->cellForItem(2)->geometry().center() - dragged->geometry().center();
    holdAndMove(dragged, delta);
    EXPECT_FALSE(screen->deleteView()->isHidden()) << "the dustbin strip shows in portrait";
    EXPECT_FALSE(screen->userInteractionEnabled());
    EXPECT_EQ(screen->cellForItem(2)->frameColor(), QLatin1String(PLLiveCollectionViewCell::kSelectedColor));
    QTest::mouseRelease(dragged, Qt::LeftButton, Qt::NoModifier, dragged->rect().center());
    EXPECT_TRUE(screen->userInteractionEnabled());
    ASSERT_TRUE(apptest::waitUntil([&] { return channelAt(0) == third && channelAt(2) == first; }, kEventWaitMs));
    ASSERT_TRUE(panesShowTheirChannels({0, 2}));
    EXPECT_TRUE(screen->deleteView()->isHidden());

    // Over the dustbin: the pane empties, the recorder sees its stream stop.
    const int doomed = channelAt(1);
    const size_t stops = rec.count("live stop stream ");
    PLLiveCollectionViewCell *second = screen->cellForItem(1);
    holdAndMove(second, QPoint(0, 5 - second->geometry().center().y()));
    EXPECT_TRUE(screen->deleteView()->property("open").toBool());
    QTest::mouseRelease(second, Qt::LeftButton, Qt::NoModifier, second->rect().center());
    ASSERT_TRUE(apptest::waitUntil([&] { return channelAt(1) == 0; }, kEventWaitMs));
    ASSERT_TRUE(rec.seenExactly("live stop stream ", stops + 1));
    EXPECT_EQ(stoppedChannels(rec).count(doomed), 1u);

    // The temporary group holds what the screen shows.
    const auto temp = favorites->queryTempFavorites();
    ASSERT_TRUE(temp.has_value());
    std::map<int, int> stored; // channel -> logical pane
    for (const auto &row : favoritesChannels->queryFavoritesChannelByFavoritesId(temp->rowid)) {
        stored[row.channelIndex] = row.cellIndex;
    }
    EXPECT_EQ(stored.count(doomed), 0u);
    for (int64_t item : {0, 2, 3}) {
        ASSERT_EQ(stored.count(channelAt(item)), 1u) << item;
        EXPECT_EQ(PLPublicUtil::sortLiveIndex(stored[channelAt(item)], 4), item) << item;
    }

    // Dropped outside every pane: it goes back; a drag that ends some other way gives the screen
    // its input back and puts the pane back too.
    PLLiveCollectionViewCell *fourth = screen->cellForItem(3);
    const QRect home = fourth->geometry();
    holdAndMove(fourth, QPoint(0, 400));
    QTest::mouseRelease(fourth, Qt::LeftButton, Qt::NoModifier, fourth->rect().center());
    ASSERT_TRUE(apptest::waitUntil([&] { return fourth->geometry() == home; }, kEventWaitMs));
    holdAndMove(fourth, QPoint(-30, 0));
    fourth->cancelPress();
    EXPECT_TRUE(screen->userInteractionEnabled());
    EXPECT_EQ(fourth->geometry(), home);
    EXPECT_FALSE(fourth->isDragging());
}

TEST_F(LiveScreen, EmptyPaneInLandscapeAndTheNamingFieldsLength)
{
    hueRecorder();
    open({channel(1)}, QSize(844, 390));
    EXPECT_TRUE(screen->isLandSreen());
    EXPECT_TRUE(screen->headView()->isHidden());
    EXPECT_EQ(screen->collectionView()->geometry(), screen->rect());
    // The tool bar hides itself after its timer.
    screen->updateBarStatus();
    ASSERT_TRUE(timers.fire(QLatin1String(PLLiveViewController::kHideBottomTabBarTimer)));
    EXPECT_TRUE(screen->bottomTabBar()->isHidden());
    // A click on an empty pane: nothing opens, the tool bar stays as it is.
    QTest::mouseClick(screen->cellForItem(3), Qt::LeftButton);
    EXPECT_TRUE(screen->bottomTabBar()->isHidden());

    QLineEdit *field = screen->favortiesTextField();
    screen->favortiesView()->show();
    field->setFocus();
    QTest::keyClicks(field, QString(40, QLatin1Char('a')));
    EXPECT_EQ(field->text().size(), 32);
    field->setCursorPosition(3);
    QTest::keyClicks(field, QStringLiteral("b"));
    EXPECT_EQ(field->text().size(), 33) << "an edit that starts before character 32 is taken";
}

TEST_F(LiveScreen, TheDisplayBufferGrowsOnceForALargerPicture)
{
    // Channel 5 is refused: its pane gets only the test's pictures.
    hueRecorder({"--refuse-live-channels", "5"});
    open({channel(5)});
    const auto cell = screen->liveModel()->getLiveCellList().front();
    ASSERT_EQ(screen->displayDataSize(), PLLiveViewController::kDisplayBytes);
    const uint8_t *const before = screen->displayData();

    struct {
        uint32_t width;
        uint32_t height;
        size_t expectedSize;
        bool sameBuffer;
    } steps[] = {
        {720, 576, PLLiveViewController::kDisplayBytes, true},
        {4096, 3072, 4096 * 3072 * 3 / 2, false},
        {4096, 3072, 4096 * 3072 * 3 / 2, true},
        {720, 576, 4096 * 3072 * 3 / 2, true},
    };
    const uint8_t *previous = before;
    for (const auto &s : steps) {
        std::vector<uint8_t> y(s.width * s.height, 0x80);
        std::vector<uint8_t> u(s.width * s.height / 4, 0x40);
        std::vector<uint8_t> v(s.width * s.height / 4, 0xC0);
        tagVOLDEXPictureData picture{};
        picture.pucData[0] = y.data();
        picture.pucData[1] = u.data();
        picture.pucData[2] = v.data();
        picture.ulLineSize[0] = s.width;
        picture.ulLineSize[1] = s.width / 2;
        picture.ulLineSize[2] = s.width / 2;
        picture.ulPicWidth = s.width;
        picture.ulPicHeight = s.height;
        ASSERT_EQ(cell->tryCopyPicture(picture), PLLiveCellBean::CopyResult::Copied);
        tick();
        EXPECT_FALSE(cell->hasVideoData()) << s.width;
        EXPECT_EQ(screen->displayDataSize(), s.expectedSize) << s.width;
        EXPECT_EQ(screen->displayData() == previous, s.sameBuffer) << s.width;
        EXPECT_EQ(screen->displayData()[s.width * s.height], 0x40) << "the U plane follows the luma";
        previous = screen->displayData();
    }
}

TEST_F(LiveScreen, PtzRegionsStopsAndPinchReachTheRecorder)
{
    devtest::SimDevice &rec = hueRecorder();
    PLAppStorage::sharedInstance().writePTZRevolutions(5);
    auto bean = std::make_shared<PLLiveCellBean>();
    bean->setChannelInfo(channel(1));
    bean->setCellStatus(PLLiveCellBean::kBoundCell);

    struct Delegate : PLLiveCollectionViewCellDelegate {
        void didSelectedCellWithIndexPath(int64_t) override {}
        void refreshCellWithIndexPath(int64_t) override {}
        void screenNumberTo1FromNumber(uint64_t, int64_t) override { ++toggles; }
        void dragCell(PLLiveCollectionViewCell *, DragState, const QPointF &) override { ++drags; }
        void panGrid(DragState, double) override {}
        int toggles = 0;
        int drags = 0;
    } delegate;
    PLLiveCollectionViewCell pane(nullptr, &timers, manager.get());
    pane.cellSetDelegate(&delegate, 4, 0, bean, true, 1);
    PLAppStorage::sharedInstance().writePlayStyle(1);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    size_t sent = 0;
    auto expectPtz = [&](const std::vector<std::string> &codes) {
        for (const std::string &code : codes) {
            ++sent;
            ASSERT_TRUE(rec.waitCount("ptz ", sent)) << code;
            EXPECT_EQ(rec.lines("ptz ")[sent - 1], "ptz 1 " + code + " speed 5");
        }
    };
    // The picture area is the pane less a 1-point frame and the 13-point label strip.
    struct Case {
        int width;
        QPoint press;
        QPoint moveTo;
        const char *code; // null: nothing is sent
    } cases[] = {
        {300, {150, 20}, {30, 180}, "0x402"}, // moving across regions keeps the first command
        {300, {30, 180}, {30, 180}, "0x704"},   {300, {299, 100}, {150, 100}, "0x502"},
        {300, {150, 100}, {150, 20}, nullptr},  // the middle fifth
        {302, {301, 100}, {301, 100}, nullptr}, // beyond the whole fifths
        {302, {300, 100}, {300, 100}, "0x502"},
    };
    for (const Case &c : cases) {
        pane.resize(c.width + 2, 200 + 2 + 13);
        const QPoint offset(1, 1);
        QTest::mousePress(&pane, Qt::LeftButton, Qt::NoModifier, c.press + offset);
        ASSERT_TRUE(timers.fire(QLatin1String(PLLiveCollectionViewCell::kHoldTimer)));
        QTest::mouseMove(&pane, c.moveTo + offset);
        QTest::mouseRelease(&pane, Qt::LeftButton, Qt::NoModifier, c.moveTo + offset);
        if (c.code) {
            expectPtz({c.code, "0x901"});
        } else {
            expectPtz({"0x901"}); // the end of a press always stops
        }
    }
    // A press that ends without a release (the pane hidden) stops the camera too.
    pane.resize(302, 215);
    QTest::mousePress(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(31, 21));
    ASSERT_TRUE(timers.fire(QLatin1String(PLLiveCollectionViewCell::kHoldTimer)));
    pane.hide();
    expectPtz({"0x702", "0x901"});
    EXPECT_EQ(delegate.drags, 0) << "a held press in PTZ mode never drags";
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    // Zoom sub-mode: a pinch that spreads and then closes.
    pane.setPTZControlStyle(0);
    pane.setPtzArrowHidden(true);
    pane.handlePinchPress(Qt::GestureStarted, 1);
    pane.handlePinchPress(Qt::GestureUpdated, 1.4);
    pane.handlePinchPress(Qt::GestureUpdated, 1.6);
    pane.handlePinchPress(Qt::GestureUpdated, 0.8);
    pane.handlePinchPress(Qt::GestureFinished, 0.8);
    expectPtz({"0x901", "0x302", "0x901", "0x304", "0x901"});

    // In PTZ mode a double-click on an unzoomed pane does nothing.
    QTest::mouseDClick(&pane, Qt::LeftButton);
    EXPECT_EQ(delegate.toggles, 0);
    EXPECT_TRUE(apptest::waitUntil([&] { return !pane.bPtzMoving(); }, kEventWaitMs));
    PLAppStorage::sharedInstance().writePlayStyle(0);
    EXPECT_EQ(rec.count("ptz "), sent);
}

TEST_F(LiveScreen, PaneZoomAndClicksOutsidePtzMode)
{
    hueRecorder();
    auto bean = std::make_shared<PLLiveCellBean>();
    bean->setChannelInfo(channel(2));
    bean->setCellStatus(PLLiveCellBean::kBoundCell);
    struct Delegate : PLLiveCollectionViewCellDelegate {
        void didSelectedCellWithIndexPath(int64_t item) override { selected.push_back(item); }
        void refreshCellWithIndexPath(int64_t) override {}
        void screenNumberTo1FromNumber(uint64_t split, int64_t item) override { toggles.push_back({split, item}); }
        void dragCell(PLLiveCollectionViewCell *, DragState state, const QPointF &) override
        {
            states.push_back(state);
        }
        void panGrid(DragState state, double) override { pans.push_back(state); }
        std::vector<int64_t> selected;
        std::vector<std::pair<uint64_t, int64_t>> toggles;
        std::vector<DragState> states;
        std::vector<DragState> pans;
    } delegate;
    PLLiveCollectionViewCell pane(nullptr, &timers, manager.get());
    pane.cellSetDelegate(&delegate, 16, 7, bean, false, 1);
    pane.resize(300, 215);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    EXPECT_EQ(pane.infoLabel()->font().pixelSize(), 8) << "the font of the split to return to";
    EXPECT_FALSE(pane.loadImageView()->isHidden());

    // Ctrl+wheel zooms up to 5 times; a double-click on a zoomed pane only resets the zoom.
    for (int i = 0; i < 20; ++i) {
        QWheelEvent wheel(QPointF(50, 50), pane.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&pane, &wheel);
    }
    EXPECT_DOUBLE_EQ(pane.zoomScale(), PLLiveCollectionViewCell::kMaxZoom);
    EXPECT_FALSE(pane.zoomButton()->isHidden());
    EXPECT_EQ(pane.playerView()->width(), 5 * 298);
    QTest::mouseDClick(&pane, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(pane.zoomScale(), 1);
    EXPECT_TRUE(delegate.toggles.empty());
    QTest::mouseDClick(&pane, Qt::LeftButton);
    ASSERT_EQ(delegate.toggles.size(), 1u);
    EXPECT_EQ(delegate.toggles[0], (std::pair<uint64_t, int64_t>{16, 7}));
    QTest::mouseClick(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(delegate.selected, std::vector<int64_t>{7});

    // A held press then moved drags; a drag without the hold moves the grid.
    using S = PLLiveCollectionViewCellDelegate::DragState;
    QTest::mousePress(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    ASSERT_TRUE(timers.fire(QLatin1String(PLLiveCollectionViewCell::kHoldTimer)));
    QTest::mouseMove(&pane, QPoint(120, 100));
    QTest::mouseRelease(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(120, 100));
    EXPECT_EQ(delegate.states, (std::vector<S>{S::Began, S::Changed, S::Ended}));
    QTest::mousePress(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(&pane, QPoint(150, 100));
    QTest::mouseRelease(&pane, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
    EXPECT_FALSE(timers.isScheduled(QLatin1String(PLLiveCollectionViewCell::kHoldTimer)));
    EXPECT_EQ(delegate.pans, (std::vector<S>{S::Began, S::Changed, S::Ended}));
    EXPECT_EQ(delegate.states.size(), 3u);
}

} // namespace
