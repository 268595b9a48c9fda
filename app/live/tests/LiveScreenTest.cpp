// The live screen under Xvfb against recorder-sim, each of whose 16 channels streams a D1 clip of
// its own hue: panes play their own channel, split changes keep the panes that stay, the one-pane
// toggle, page changes, error overlays after 90 redraw ticks and the selected pane's figure gone at
// the first redraw half a second after its last picture (long before them), drag and drop, PTZ by
// touch and pinch, the display buffer that grows once for a large picture, and each picture on the
// window inside its own pane in every split and window shape. The redraw, hold and tool-bar timers
// are stepped by the test.
#include "LiveModelSimSupport.h"

#include "live/screens/PLLiveViewController.h"
#include "live/screens/PLLiveCollectionViewCell.h"
#include "live/model/PLFavoritesName.h"
#include "live/model/PLStreamDefineLists.h"

#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLSDK.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/UIApplicationIdleTimer.h"
#include "foundation/widgets/WToast.h"
#include "media/PLAirPlayerView.h"

#include "clip_fixture.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QAccessible>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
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

// Landscape: the head bar in sight at the screen's top, or out of sight just above it (still shown,
// so in the accessibility tree).
bool headInSight(const PLLiveViewController &s)
{
    return s.headView()->isVisible() && s.headView()->geometry().top() == 0;
}
bool headOutOfSight(const PLLiveViewController &s)
{
    return s.headView()->isVisible() && s.headView()->geometry().bottom() < 0;
}

class LiveScreen : public livetest::LiveSimTest {
protected:
    void SetUp() override
    {
        LiveSimTest::SetUp();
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
        EXPECT_TRUE(apptest::waitUntil(apptest::noToastLeft, kEventWaitMs));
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
        screen->takeArguments(PLLiveChannelsArguments{std::move(initial), nullptr});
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
        std::map<std::string, int> channelOfStream = livetest::liveStreamChannels(rec);
        std::multiset<int> stopped;
        for (const std::string &line : rec.lines("live stop stream ")) {
            stopped.insert(channelOfStream[livetest::stoppedStream(line)]);
        }
        return stopped;
    }
    static std::string startOf(int channel) { return "live start ch " + std::to_string(channel) + " "; }

    void saveShot(const char *name)
    {
        const QString path = QDir::currentPath() + QLatin1Char('/') + QLatin1String(name);
        EXPECT_TRUE(screen->grab().save(path)) << path.toStdString();
    }

    // The landscape tool bar stays on its timer while the pointer rests on it: the pointer goes over
    // the panes, wherever the X server or an earlier test left it.
    static void pointerOverThePanes(const PLLiveViewController &s)
    {
        QCursor::setPos(s.mapToGlobal(QPoint(s.width() / 2, s.height() / 2)));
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
    EXPECT_TRUE(navigation->navigationBar()->isHidden()) << "one bar: the screen's own, with the one menu button";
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
    // The quick toggles settle with this page's pane the only stream left: until then a pane may
    // still show the last picture of a stream being stopped, and the counts below would take in
    // the toggles' late stops and restarts.
    PLLiveModel *model = screen->liveModel();
    const std::multiset<int> onePane{channelAt(page)};
    ASSERT_TRUE(apptest::waitUntil([&] { return !model->workersRunning() && livetest::servedChannels(rec) == onePane; },
                                   kEventWaitMs));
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
    EXPECT_EQ(livetest::servedChannels(rec), std::multiset<int>{newChannel});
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

    // The other panes receive pictures, so the redraw keeps its full rate and each tick counts as one.
    const auto cells = screen->liveModel()->getCachePageCellList();
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            const qint64 now = SystemEnvironment::now().toMSecsSinceEpoch();
            return std::all_of(cells.begin(), cells.end(), [&](const PLLiveModel::CellPtr &pane) {
                return pane == cells[static_cast<size_t>(refusedItem)] || pane->receivesPictures(now);
            });
        },
        kEventWaitMs));

    // Counted from the start: ticks 1 to 91 leave the overlay hidden, tick 92 shows it.
    const int32_t counted = preview->loadingTimeOutCnt();
    tick(91 - counted);
    EXPECT_FALSE(screen->redrawResting());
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

// Panes whose streams bring no picture show the loading animation: one tick of the screen turns every
// pane's a step, so the steps are painted together, each in a square of its own over the cover.
TEST_F(LiveScreen, PanesWaitingForAPictureTurnTheirLoadingAnimationTogether)
{
    hueRecorder({"--drop-percent", "100"});
    open({channel(1), channel(2), channel(3), channel(4)});
    ASSERT_TRUE(apptest::waitUntil([&] { return !screen->liveModel()->workersRunning(); }, kEventWaitMs));
    std::vector<int> frames;
    for (int64_t item = 0; item < 4; ++item) {
        PLLiveCollectionViewCell *cell = screen->cellForItem(item);
        ASSERT_NE(cell, nullptr);
        ASSERT_TRUE(cell->loadImageView()->isVisible()) << item;
        const QRect spinner = cell->loadImageView()->geometry();
        EXPECT_LT(spinner.width(), cell->coverView()->width() / 2) << item;
        EXPECT_EQ(spinner.center(), cell->coverView()->geometry().center()) << item;
        frames.push_back(cell->loadingFrame());
    }
    ASSERT_TRUE(timers.fire(QLatin1String(PLLiveViewController::kLoadingTimer)));
    for (int64_t item = 0; item < 4; ++item) {
        EXPECT_EQ(screen->cellForItem(item)->loadingFrame(),
                  (frames[static_cast<size_t>(item)] + 1) % PLLiveCollectionViewCell::kLoadingImages)
            << item;
    }
}

// A page whose streams bring nothing rests its redraw: a tick every kRestingTicks ticks' time that
// counts as that many (the panes' overlays and restarts keep their time), turns the loading
// animation (whose own timer stops meanwhile) and repaints nothing else. The first picture that comes
// is drawn at once, before any tick fires, and brings the full rate back.
TEST_F(LiveScreen, APageWithoutPicturesRestsItsRedrawAndDrawsTheFirstPictureThatComes)
{
    hueRecorder({"--drop-percent", "100"});
    open({channel(1), channel(2), channel(3), channel(4)});
    ASSERT_TRUE(apptest::waitUntil([&] { return !screen->liveModel()->workersRunning(); }, kEventWaitMs));
    EXPECT_DOUBLE_EQ(timers.interval(QLatin1String(kPlay)), PLLiveViewController::kPlayInterval);
    tick();
    EXPECT_TRUE(screen->redrawResting());
    EXPECT_DOUBLE_EQ(timers.interval(QLatin1String(kPlay)),
                     PLLiveViewController::kRestingTicks * PLLiveViewController::kPlayInterval);
    EXPECT_FALSE(timers.isScheduled(QLatin1String(PLLiveViewController::kLoadingTimer)));
    EXPECT_TRUE(screen->liveModel()->pictureBell().armed());

    // Paints of the panes and everything in them but the loading animation while the page rests.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    QCoreApplication::processEvents();
    for (int64_t item = 0; item < 4; ++item) {
        PLLiveCollectionViewCell *cell = screen->cellForItem(item);
        ASSERT_NE(cell, nullptr);
        cell->installEventFilter(&counter);
        for (QWidget *child : cell->findChildren<QWidget *>()) {
            if (child != cell->loadImageView() && !cell->loadImageView()->isAncestorOf(child)) {
                child->installEventFilter(&counter);
            }
        }
    }
    PLLiveCollectionViewCell *first = screen->cellForItem(0);
    ASSERT_TRUE(first->loadImageView()->isVisible());
    const int frame = first->loadingFrame();
    const PLLiveModel::CellPtr pane = screen->liveModel()->getCachePageCellList().front();
    ASSERT_TRUE(pane->channelInfo());
    const auto preview = pane->channelInfo()->previewInfoBean();
    const int32_t counted = preview->loadingTimeOutCnt();
    const int32_t quiet = pane->quietTicks();
    constexpr int kRestingRuns = 10;
    tick(kRestingRuns);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(first->loadingFrame(), (frame + kRestingRuns) % PLLiveCollectionViewCell::kLoadingImages);
    EXPECT_EQ(preview->loadingTimeOutCnt(), counted + kRestingRuns * PLLiveViewController::kRestingTicks);
    EXPECT_EQ(pane->quietTicks(), quiet + kRestingRuns * PLLiveViewController::kRestingTicks);

    // A picture reaches the first pane: it is drawn and the full rate is back with no tick fired (the
    // fake timers fire only on tick()).
    PLAirPlayerView *view = screen->cellForItem(0)->playerView();
    ASSERT_NE(view, nullptr);
    const uint64_t drawn = view->picturesDrawn();
    constexpr uint32_t kWidth = 64;
    constexpr uint32_t kHeight = 48;
    std::vector<uint8_t> y(kWidth * kHeight, 0x80);
    std::vector<uint8_t> chroma(kWidth * kHeight / 4, 0x80);
    tagVOLDEXPictureData picture{};
    picture.pucData[0] = y.data();
    picture.pucData[1] = chroma.data();
    picture.pucData[2] = chroma.data();
    picture.ulLineSize[0] = kWidth;
    picture.ulLineSize[1] = kWidth / 2;
    picture.ulLineSize[2] = kWidth / 2;
    picture.ulPicWidth = kWidth;
    picture.ulPicHeight = kHeight;
    ASSERT_EQ(pane->tryCopyPicture(picture), PLLiveCellBean::CopyResult::Copied);
    EXPECT_TRUE(apptest::waitUntil([&] { return view->picturesDrawn() > drawn; }, kEventWaitMs));
    EXPECT_FALSE(screen->redrawResting());
    EXPECT_DOUBLE_EQ(timers.interval(QLatin1String(kPlay)), PLLiveViewController::kPlayInterval);
    EXPECT_TRUE(timers.isScheduled(QLatin1String(PLLiveViewController::kLoadingTimer)));
    EXPECT_FALSE(pane->hasVideoData());
    EXPECT_EQ(pane->quietTicks(), 0);
    EXPECT_FALSE(screen->liveModel()->pictureBell().armed());
}

TEST_F(LiveScreen, AnOfflineDevicesPaneSaysWhyAndPlaysOnceTheDeviceLogsInAgain)
{
    devtest::SimDevice &rec = hueRecorder();
    const auto ch = channel(1);
    manager->logoutDevice(device);
    manager->waitForQueuedWork();
    ASSERT_FALSE(device->isDeviceOnLine());
    // While the screen opens the device refuses connections: the login the screen asks for its
    // offline device fails, and the pane starts only once that login has answered.
    const livetest::RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const std::shared_ptr<PLLocalDeviceInfoBean> local = device->localDeviceInfo();
    const int32_t port = local->port();
    local->setPort(refusing.port());
    open({ch});
    const auto preview = ch->previewInfoBean();
    ASSERT_TRUE(apptest::waitUntil([&] { return preview->lastErrorCode() != 0; }, kEventWaitMs));
    PLLiveCollectionViewCell *cell = screen->cellForItem(0);
    tick(92);
    // The start waits for the login the screen asked for: the pane says why the device is lost, the
    // word of its state after that login (nothing listens: not reached).
    const QString unreachable = PLLocalizedString(PLDeviceState::kUnreachableText);
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            tick(1);
            return !cell->errorOverlay()->isHidden() && cell->errorLabel()->text() == unreachable;
        },
        kEventWaitMs))
        << cell->errorLabel()->text().toStdString();
    EXPECT_NE(device->lastErrorCode(), 0);
    EXPECT_EQ(device->state(), PLDeviceState::lost(PLDeviceState::Why::Unreachable));
    local->setPort(port);

    // The login is announced on the thread that logged in; the screen restarts the device's panes.
    PLError error;
    manager->loginDevice(device, &error);
    ASSERT_EQ(error.code, 0) << error.message.toStdString();
    ASSERT_TRUE(apptest::waitUntil([&] { return rec.count(startOf(1)) == 1; }, kEventWaitMs));
    ASSERT_TRUE(panesShowTheirChannels({0}));
    EXPECT_TRUE(cell->errorOverlay()->isHidden());
}

// Disabled: after the foreground the page is marked playing but no stream starts again (open).
TEST_F(LiveScreen, TheBackgroundTaskFromAnotherThreadStopsThePageAndTheForegroundPlaysIt)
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

// At the program's exit the screen goes while its page plays, and the device stores go right
// after it: by then its streams are stopped and no worker holds the model.
TEST_F(LiveScreen, AScreenDeletedWhilePlayingHasStoppedItsStreamsWhenItIsGone)
{
    devtest::SimDevice &rec = hueRecorder();
    open({channel(1), channel(2)});
    ASSERT_TRUE(rec.waitCount("live start ch ", 2));
    const std::weak_ptr<PLLiveModel> model = screen->liveModel()->weak_from_this();
    delete screen;
    screen = nullptr;
    EXPECT_TRUE(model.expired()) << "a live worker outlived the screen";
    EXPECT_TRUE(rec.seenExactly("live stop stream ", 2));
    EXPECT_TRUE(apptest::waitUntil([] { return livetest::workerThreadsGone(); }, kEventWaitMs));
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
    EXPECT_TRUE(headOutOfSight(*screen));
    // The grid ends above the tool bar while it shows, and takes the whole screen once the bar has
    // hidden itself after its timer.
    EXPECT_EQ(screen->collectionView()->geometry(), QRect(0, 0, 844, 390 - PLLiveViewController::kBarHeight));
    // Made in a landscape window (live opened from the menu of a maximised one), as after a rotation.
    EXPECT_TRUE(timers.isScheduled(QLatin1String(PLLiveViewController::kHideBottomTabBarTimer)));
    pointerOverThePanes(*screen);
    ASSERT_TRUE(timers.fire(QLatin1String(PLLiveViewController::kHideBottomTabBarTimer)));
    EXPECT_TRUE(screen->bottomTabBar()->isHidden());
    EXPECT_EQ(screen->collectionView()->geometry(), screen->rect());
    // A click on an empty pane: nothing opens, the tool bar stays as it is.
    QTest::mouseClick(screen->cellForItem(3), Qt::LeftButton);
    EXPECT_TRUE(screen->bottomTabBar()->isHidden());

    QLineEdit *field = screen->favoritesBar()->textField();
    screen->favoritesBar()->view()->show();
    field->setFocus();
    QTest::keyClicks(field, QString(40, QLatin1Char('a')));
    EXPECT_EQ(field->text().size(), 32);
    field->setCursorPosition(3);
    QTest::keyClicks(field, QStringLiteral("b"));
    EXPECT_EQ(field->text().size(), 33) << "an edit that starts before character 32 is taken";
}

TEST_F(LiveScreen, PicturesOfEverySizeReachThePaneWithTheirPlanesInPlace)
{
    // Channel 5 is refused: its pane gets only the test's pictures.
    hueRecorder({"--refuse-live-channels", "5"});
    open({channel(5)});
    const auto cell = screen->liveModel()->getLiveCellList().front();
    PLAirPlayerView *view = screen->cellForItem(0)->playerView();
    ASSERT_NE(view, nullptr);

    struct {
        uint32_t width;
        uint32_t height;
        uint8_t y, u, v;
    } steps[] = {
        {720, 576, 0x80, 0x40, 0xC0},
        {4096, 3072, 0xA0, 0xC0, 0x50},
        {4096, 3072, 0x80, 0x40, 0xC0},
        {720, 576, 0xA0, 0xC0, 0x50},
    };
    // The colour of a flat picture: the views' YUV-to-RGB formula.
    const auto expected = [](uint8_t y8, uint8_t u8, uint8_t v8) {
        const double y = y8 / 255.0;
        const double u = u8 / 255.0 - 0.5;
        const double v = v8 / 255.0 - 0.5;
        const auto channel = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
        return QColor(channel(y + 1.13983 * v), channel(y - 0.39465 * u - 0.58060 * v), channel(y + 2.03211 * u));
    };
    for (const auto &s : steps) {
        std::vector<uint8_t> y(s.width * s.height, s.y);
        std::vector<uint8_t> u(s.width * s.height / 4, s.u);
        std::vector<uint8_t> v(s.width * s.height / 4, s.v);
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
        EXPECT_EQ(view->videoWidth(), s.width);
        EXPECT_EQ(view->videoHeight(), s.height);
        // A plane read from the wrong place (or a picture of the last size) shows another colour.
        const QImage shown = view->grabFramebuffer();
        const QColor got = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        const QColor want = expected(s.y, s.u, s.v);
        EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) +
                      std::abs(got.blue() - want.blue()),
                  9)
            << s.width << ": got " << got.name().toStdString() << ", wanted " << want.name().toStdString();
    }
}

TEST_F(LiveScreen, PtzRegionsStopsAndPinchReachTheRecorder)
{
    devtest::SimDevice &rec = hueRecorder();
    PLAppStorage::sharedInstance().setSetting(PLSettings::kPTZSpeed, 5);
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


// The live tools ------------------------------------------------------------------------------------

bool toastShown(const char *text)
{
    return apptest::waitUntil([&] { return apptest::toastTexts().contains(QString::fromUtf8(text)); }, kEventWaitMs);
}

// What the PTZ panel handed to the SDK, and whether it came on the GUI thread.
struct PtzCalls {
    PtzCalls()
    {
        PLLivePtzPanel::setPtzCallObserver([this](int32_t command, int32_t option, int32_t speed) {
            std::lock_guard<std::mutex> guard(lock);
            calls.push_back({command, option, speed});
            onGui = onGui || QThread::currentThread() == qApp->thread();
        });
    }
    ~PtzCalls() { PLLivePtzPanel::setPtzCallObserver({}); }
    std::vector<std::array<int32_t, 3>> snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    std::mutex lock;
    std::vector<std::array<int32_t, 3>> calls;
    bool onGui = false;
};

TEST_F(LiveScreen, PtzModePanelAndPresetsReachTheRecorderInOrderOffTheGuiThread)
{
    devtest::SimDevice &rec = hueRecorder({"--preset", "1:41", "--preset", "1:0"});
    PLAppStorage::sharedInstance().setSetting(PLSettings::kPTZSpeed, PLSettings::kPTZSpeed.defaultValue);
    PtzCalls seen;
    PLLiveViewController &s = open({channel(1), channel(2), channel(3), channel(4)});
    ASSERT_TRUE(panesShowTheirChannels({0}));
    s.didSelectedCellWithIndexPath(0);

    // PTZ mode on a four-pane page shows the selected pane alone.
    s.ptzButton()->click();
    EXPECT_EQ(s.screenNumbersState(), 1u);
    EXPECT_EQ(s.playStyle(), 1);
    EXPECT_TRUE(s.ptzButton()->isChecked());
    EXPECT_EQ(s.titleText(), QStringLiteral("云台控制"));
    EXPECT_TRUE(s.ptzPanel()->toolView()->isVisible());

    // Zoom twice: the panel comes and goes, no sub-mode button stays selected.
    s.ptzPanel()->zoomButton()->click();
    EXPECT_TRUE(s.ptzPanel()->zoomView()->isVisible());
    EXPECT_EQ(s.ptzPanel()->subMode(), 0);
    s.ptzPanel()->zoomButton()->click();
    EXPECT_FALSE(s.ptzPanel()->zoomView()->isVisible());
    EXPECT_EQ(s.ptzPanel()->subMode(), 3);
    for (QPushButton *b : {s.ptzPanel()->zoomButton(), s.ptzPanel()->focusButton(), s.ptzPanel()->presetButton()}) {
        EXPECT_FALSE(b->isChecked());
    }

    // Focus: + pressed and released, at the stored speed; then a release outside the button.
    s.ptzPanel()->focusButton()->click();
    ASSERT_TRUE(s.ptzPanel()->zoomView()->isVisible());
    QPushButton *plus = s.ptzPanel()->addButton();
    QTest::mousePress(plus, Qt::LeftButton);
    QTest::mouseRelease(plus, Qt::LeftButton);
    ASSERT_TRUE(rec.waitCount("ptz ", 2));
    EXPECT_EQ(rec.lines("ptz "), (std::vector<std::string>{"ptz 1 0x204 speed 6", "ptz 1 0x901 speed 6"}));
    PLAppStorage::sharedInstance().setSetting(PLSettings::kPTZSpeed, 3);
    QTest::mousePress(s.ptzPanel()->cutDownButton(), Qt::LeftButton);
    {
        // The grabbed button gets the release beside it.
        const QPointF outside(-40, -40);
        QMouseEvent release(QEvent::MouseButtonRelease, outside, s.ptzPanel()->cutDownButton()->mapToGlobal(outside),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(s.ptzPanel()->cutDownButton(), &release);
    }
    ASSERT_TRUE(rec.waitCount("ptz ", 4));
    EXPECT_EQ(rec.lines("ptz ")[2], "ptz 1 0x202 speed 3");
    EXPECT_EQ(rec.lines("ptz ")[3], "ptz 1 0x901 speed 3");
    // The window losing the pointer mid-press stops as well.
    QTest::mousePress(plus, Qt::LeftButton);
    s.hideSuperPTZView();
    ASSERT_TRUE(rec.waitCount("ptz ", 6));
    EXPECT_EQ(rec.lines("ptz ")[5], "ptz 1 0x901 speed 3");
    QTest::mouseRelease(plus, Qt::LeftButton);
    PLAppStorage::sharedInstance().setSetting(PLSettings::kPTZSpeed, 6);
    s.showSuperPTZView();

    // Presets: 0, 4, 2 goes to preset 42 (the recorder's 41); 0, 0, 0 sends 0.
    for (const std::array<int, 3> &digits : {std::array<int, 3>{0, 4, 2}, std::array<int, 3>{0, 0, 0}}) {
        s.ptzPanel()->presetButton()->click();
        ASSERT_TRUE(s.ptzPanel()->presetView()->isVisible());
        for (int c = 0; c < 3; ++c) {
            s.ptzPanel()->presetView()->selectRow(c, digits[static_cast<size_t>(c)]);
        }
        s.ptzPanel()->presetView()->trueButton()->click();
        EXPECT_FALSE(s.ptzPanel()->presetView()->isVisible());
        EXPECT_EQ(s.ptzPanel()->subMode(), 3);
    }
    ASSERT_TRUE(rec.waitCount("preset goto ", 2));
    EXPECT_EQ(rec.lines("preset goto "), (std::vector<std::string>{"preset goto 1 41", "preset goto 1 0"}));

    const auto calls = seen.snapshot();
    const std::vector<std::array<int32_t, 3>> expected = {{0x204, 0, 6}, {0x901, 1, 6}, {0x202, 0, 3}, {0x901, 1, 3},
                                                          {0x204, 0, 3}, {0x901, 1, 3}, {-1, 42, 0},   {-1, 0, 0}};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(seen.onGui) << "PTZ calls wait for the device: never on the GUI thread";

    // A tap outside the controls leaves the sub-mode; PTZ off restores the title.
    s.ptzPanel()->zoomButton()->click();
    ASSERT_EQ(s.ptzPanel()->subMode(), 0);
    QTest::mouseClick(s.headView(), Qt::LeftButton);
    EXPECT_EQ(s.ptzPanel()->subMode(), 3);
    s.ptzButton()->click();
    EXPECT_EQ(s.playStyle(), 0);
    EXPECT_EQ(s.titleText(), QStringLiteral("实况"));
}

TEST_F(LiveScreen, StreamStripSwitchesTypesAndTheUserDefinedSheetWritesTheFluentStream)
{
    // Main 1920x1080 and second 704x576 at 25 fps take 204000 + 39600; 15840 remain.
    devtest::SimDevice &rec = hueRecorder({"--third-stream", "704x288,20,512", "--vin-fps", "25", "--stream-cap",
                                           std::to_string(204000 + 39600 + 15840)});
    PLLiveViewController &s = open({channel(1)});
    ASSERT_TRUE(panesShowTheirChannels({0}));
    s.didSelectedCellWithIndexPath(0);
    const auto preview = channel(1)->previewInfoBean();

    s.streamButton()->click();
    ASSERT_TRUE(apptest::waitUntil([&] { return s.streamStrip()->view()->isVisible(); }, kEventWaitMs));
    EXPECT_EQ(s.playStyle(), 3);
    EXPECT_TRUE(s.streamStrip()->typeButton(3)->isVisible()) << "a channel with a third stream offers three types";

    // The playing type sends nothing; balanced restarts the pane on the second stream.
    const int32_t playing = preview->liveStreamTypePlaying();
    const size_t starts = rec.count("live start ");
    s.streamStrip()->typeButton(playing)->click();
    if (playing != 2) {
        s.streamStrip()->typeButton(2)->click();
        ASSERT_TRUE(rec.waitCount("live start ", starts + 1));
        EXPECT_NE(rec.lines("live start ").back().find(" type 2"), std::string::npos)
            << rec.lines("live start ").back();
        ASSERT_TRUE(apptest::waitUntil([&] { return preview->liveStreamTypePlaying() == 2; }, kEventWaitMs));
    }
    const size_t startsAtBalanced = rec.count("live start ");
    EXPECT_EQ(startsAtBalanced, starts + (playing != 2 ? 1 : 0));

    // The sheet: frame rates 1 to 20 for 2CIF within the capacity left.
    s.streamStrip()->typeButton(4)->click();
    ASSERT_NE(s.streamSheet()->view(), nullptr);
    EXPECT_EQ(s.streamSheet()->headDisplayList(),
              (QStringList{QStringLiteral("2CIF(704*288)"), QStringLiteral("20"), QStringLiteral("512K")}));
    s.streamSheet()->head(2)->click();
    EXPECT_EQ(s.streamSheet()->frameRateList(), PLStreamDefineLists::allFrameRateList().mid(0, 9));
    ASSERT_NE(s.streamSheet()->row(2, 8), nullptr);
    EXPECT_EQ(s.streamSheet()->row(2, 8)->text(), QStringLiteral("20"));
    EXPECT_TRUE(s.streamSheet()->row(2, 8)->isChecked());
    s.streamSheet()->row(2, 7)->click(); // 15
    EXPECT_FALSE(s.streamSheet()->sectionUnfolded(2));
    EXPECT_EQ(s.streamSheet()->headDisplayList()[1], QStringLiteral("15"));

    // OK on a balanced pane writes and does not restart it.
    s.streamSheet()->okButton()->click();
    EXPECT_EQ(s.streamSheet()->view(), nullptr);
    // The toast lives 1.5 s: look for it before waiting on the recorder's log, which may come later.
    EXPECT_TRUE(toastShown(PLLiveViewController::kSuccessText));
    ASSERT_TRUE(rec.waitCount("streams set ", 1));
    EXPECT_EQ(rec.count("live start "), startsAtBalanced);

    // On the fluent stream the pane restarts to play what was written.
    s.streamStrip()->typeButton(3)->click();
    ASSERT_TRUE(rec.waitCount("live start ", startsAtBalanced + 1));
    ASSERT_TRUE(apptest::waitUntil([&] { return preview->liveStreamTypePlaying() == 3; }, kEventWaitMs));
    s.streamStrip()->typeButton(4)->click();
    ASSERT_NE(s.streamSheet()->view(), nullptr);
    s.streamSheet()->okButton()->click();
    ASSERT_TRUE(rec.waitCount("streams set ", 2));
    // The restart follows the write's answer on the GUI thread.
    ASSERT_TRUE(apptest::waitUntil([&] { return rec.count("live start ") >= startsAtBalanced + 2; }, kEventWaitMs));
    EXPECT_NE(rec.lines("live start ").back().find(" type 3"), std::string::npos);
}

TEST_F(LiveScreen, UserDefinedSheetRefusesWhatItCannotOfferAndReportsAWriteReadBackDifferently)
{
    devtest::SimDevice &rec = hueRecorder({"--third-stream", "704x288,20,512", "--vin-fps", "25", "--stream-cap",
                                           std::to_string(204000 + 39600 + 15840), "--write-fps-limit", "10"});
    PLLiveViewController &s = open({channel(1)});
    ASSERT_TRUE(panesShowTheirChannels({0}));
    s.didSelectedCellWithIndexPath(0);
    s.streamButton()->click();
    ASSERT_TRUE(apptest::waitUntil([&] { return s.streamStrip()->view()->isVisible(); }, kEventWaitMs));
    s.streamStrip()->typeButton(4)->click();
    ASSERT_NE(s.streamSheet()->view(), nullptr);
    // The recorder stores 10 fps for the 20 asked: the write "succeeds" with code 0, reads back
    // different, and the user is told it failed.
    s.streamSheet()->okButton()->click();
    EXPECT_TRUE(toastShown(PLLiveViewController::kSetFailedText));
    ASSERT_TRUE(rec.waitCount("streams set ", 1));
    EXPECT_FALSE(apptest::toastTexts().contains(QString::fromUtf8(PLLiveViewController::kSuccessText)));
}


// Waits until the selected pane shows pictures (its cover gone), so the tool-bar guards let it pass.
bool paneShowsPictures(PLLiveViewController &s, const std::function<void()> &tick, int64_t item = 0)
{
    return apptest::waitUntil(
        [&] {
            tick();
            PLLiveCollectionViewCell *cell = s.cellForItem(item);
            return cell && !cell->coverView()->isVisible() && !cell->errorOverlay()->isVisible();
        },
        kEventWaitMs);
}

// The pane's picture as the X server shows it (the window's pixels, not the player view's own
// framebuffer), over the picture area of the pane.
QImage paneOnScreen(PLLiveViewController &s, int64_t item)
{
    PLLiveCollectionViewCell *cell = s.cellForItem(item);
    if (cell == nullptr) {
        return {};
    }
    QWidget *area = cell->ptzControlView(); // laid over the whole picture area
    const QPoint at = area->mapTo(&s, QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(s.winId(), at.x(), at.y(), area->width(), area->height())
        .toImage();
}

TEST_F(LiveScreen, InPtzModeThePaneStillShowsItsMovingPicturesOnTheScreen)
{
    hueRecorder();
    PLLiveViewController &s = open({channel(1), channel(2), channel(3), channel(4)});
    ASSERT_TRUE(panesShowTheirChannels({0}));
    s.didSelectedCellWithIndexPath(0);
    ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); }));
    s.ptzButton()->click();
    ASSERT_EQ(s.mode(), PLLiveViewController::Mode::Ptz);
    ASSERT_TRUE(s.cellForItem(0)->ptzControlView()->isVisible());

    QImage before;
    const bool moving = apptest::waitUntil(
        [&] {
            tick();
            const QImage now = paneOnScreen(s, 0);
            if (channelOfHue(meanHue(now)) != 1) {
                return false;
            }
            const bool changed = !before.isNull() && now != before;
            before = now;
            return changed;
        },
        kEventWaitMs);
    EXPECT_TRUE(moving) << "hue on the screen " << meanHue(paneOnScreen(s, 0));
}

// A pixel of a picture: a colour of some strength whose hue is not the blue of the screen's own
// bars, marks and selected frame.
bool pictureHued(const QColor &colour)
{
    constexpr int kScreenBlue = 211; // "#4a96e5" and "#6ba9e8"
    const int d = std::abs(colour.hsvHue() - kScreenBlue);
    return colour.hsvSaturation() >= 64 && colour.value() >= 40 && std::min(d, 360 - d) > 15;
}

// The window as the X server shows it, in the window's coordinates.
QImage windowOnScreen(QWidget &window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Where the pictures lie on the window as the X server shows it, in every split, in portrait and in
// landscape, in a window as large as the screen and in one just turned, with panes playing beside
// empty ones: each picture inside its own pane's picture area. The empty panes, the gaps, the frames
// and name bands, the page's edges and the bars hold none of the pictures' hues, and the tool bar
// shows exactly itself. One recorder and one screen for the whole table, its rows taken in turn.
TEST_F(LiveScreen, EveryPictureStaysInsideItsOwnPane)
{
    hueRecorder();
    // Ten channels on sixteen panes (none of the bars' blue): every split has empty panes beside
    // playing ones.
    {
        auto prep = PLLiveModel::initWithScreenModel(16, services());
        for (int32_t c : {1, 2, 3, 5, 6, 8, 9, 13, 14, 16}) {
            prep->bindChannelInfo(channel(c), c - 1);
        }
        prep->favoritesCurrentCellList2AutoFavorites();
    }
    PLLiveViewController &s = open();
    ASSERT_EQ(s.screenNumbersState(), 16u);
    const QSize portrait(390, 844);
    const QSize landscape(844, 390);
    const QSize wholeScreen = QGuiApplication::primaryScreen()->availableSize();
    const struct {
        const char *name;
        uint64_t split;
        QSize window;
        bool turned; // shown at the window's size turned first, then turned to it
        int64_t page;
    } cases[] = {
        {"Portrait16", 16, portrait, false, 0},         {"Portrait9", 9, portrait, false, 0},
        {"Portrait4SecondPage", 4, portrait, false, 1}, {"Landscape9", 9, landscape, false, 0},
        {"Landscape16", 16, landscape, false, 0},       {"WholeScreen4SecondPage", 4, wholeScreen, false, 1},
        {"WholeScreen9", 9, wholeScreen, false, 0},     {"TurnedToLandscape16", 16, landscape, true, 0},
        {"TurnedToLandscape4", 4, landscape, true, 0},
    };
    const auto resizeTo = [&](QSize size) {
        s.resize(size);
        return apptest::waitUntil([&] { return s.size() == size && s.isLandSreen() == (size.width() > size.height()); },
                                  kEventWaitMs);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (s.screenNumbersState() != c.split) {
            s.screenButton(c.split)->click();
        }
        if (c.turned) {
            ASSERT_TRUE(resizeTo(c.window.transposed()));
            tick(3);
        }
        ASSERT_TRUE(resizeTo(c.window));
        while (s.liveModel()->getCurrentPageNum() != c.page) {
            const int step = s.liveModel()->getCurrentPageNum() < c.page ? -120 : 120;
            QWheelEvent wheel(QPointF(10, 10), s.collectionView()->mapToGlobal(QPointF(10, 10)), QPoint(),
                              QPoint(0, step), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(s.collectionView(), &wheel);
        }

        // The page's panes and where their pictures may lie: each picture area inside its pane, the
        // pane inside the grid, nothing under the tool bar.
        const int64_t n = static_cast<int64_t>(c.split);
        const int64_t first = c.page * n;
        const QRect grid = s.collectionView()->geometry();
        QWidget *toolBar = s.bottomTabBar();
        const QRect bar = toolBar->isVisible() ? toolBar->geometry() : QRect();
        std::vector<int64_t> playing;
        std::map<int64_t, QRect> seen; // the part of each playing pane's picture in sight
        QRegion pictures;
        for (int64_t item = first; item < first + n; ++item) {
            PLLiveCollectionViewCell *cell = s.cellForItem(item);
            ASSERT_NE(cell, nullptr) << item;
            if (channelAt(item) == 0) {
                continue;
            }
            playing.push_back(item);
            QWidget *area = cell->ptzControlView(); // laid over the whole picture area
            const QRect pane(cell->mapTo(&s, QPoint(0, 0)), cell->size());
            QRect picture = QRect(area->mapTo(&s, QPoint(0, 0)), area->size()) & pane & grid;
            pictures += picture;
            if (!bar.isEmpty() && picture.bottom() >= bar.top()) {
                picture.setBottom(bar.top() - 1);
            }
            seen[item] = picture;
        }
        pictures -= bar;
        ASSERT_FALSE(playing.empty());
        ASSERT_TRUE(panesShowTheirChannels(playing));

        // Redrawn until the window shows every playing pane's own picture.
        QImage shown;
        const bool onScreen = apptest::waitUntil(
            [&] {
                tick();
                QApplication::processEvents();
                shown = windowOnScreen(s);
                return std::all_of(seen.begin(), seen.end(), [&](const auto &pane) {
                    return pane.second.isEmpty() ||
                           channelOfHue(meanHue(shown.copy(pane.second))) == channelAt(pane.first);
                });
            },
            kEventWaitMs);
        ASSERT_TRUE(onScreen) << "the window never showed every playing pane's picture";
        shown.save(QDir::currentPath() + QStringLiteral("/live-draw-%1.png").arg(QLatin1String(c.name)));

        int stray = 0;
        QRect strayBox;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (!bar.contains(x, y) && !pictures.contains(QPoint(x, y)) && pictureHued(shown.pixelColor(x, y))) {
                    ++stray;
                    strayBox |= QRect(x, y, 1, 1);
                }
            }
        }
        EXPECT_EQ(stray, 0) << "pixels of pictures outside their panes' pictures, within (" << strayBox.x() << ", "
                            << strayBox.y() << ") " << strayBox.width() << " x " << strayBox.height();
        if (!bar.isEmpty()) {
            const QImage own = toolBar->grab().toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(shown.copy(bar), own) << "the tool bar shows something other than itself";
        }
    }
}

// A screen reader toggles the tool bar's PTZ and stream buttons through their accessible action: the
// mode comes and goes as for a click, and the mark follows it.
TEST_F(LiveScreen, TheToolBarsTogglesPressedThroughTheirAccessibleActionWorkAsClicks)
{
    hueRecorder();
    PLLiveViewController &s = open({channel(1)});
    s.didSelectedCellWithIndexPath(0);
    ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); }));
    const auto toggle = [](QPushButton *b) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(b);
        ASSERT_NE(iface, nullptr);
        ASSERT_EQ(iface->role(), QAccessible::CheckBox);
        iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    const std::pair<QPushButton *, PLLiveViewController::Mode> tools[] = {
        {s.ptzButton(), PLLiveViewController::Mode::Ptz}, {s.streamButton(), PLLiveViewController::Mode::Stream}};
    for (const auto &[button, mode] : tools) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        toggle(button);
        ASSERT_TRUE(apptest::waitUntil([&] { return s.mode() == mode; }, kEventWaitMs));
        EXPECT_TRUE(button->isChecked());
        toggle(button);
        ASSERT_TRUE(apptest::waitUntil([&] { return s.mode() == PLLiveViewController::Mode::Live; }, kEventWaitMs));
        EXPECT_FALSE(button->isChecked());
        EXPECT_EQ(s.titleText(), QStringLiteral("实况"));
    }
}

// Each way out of PTZ or stream mode leaves the live mode whole: title, no PTZ row or stream strip,
// no PTZ area on the pane, no application-wide tap filter, the tool bar's marks off.
TEST_F(LiveScreen, EveryWayOutOfPtzOrStreamModeLeavesTheLiveModeWhole)
{
    hueRecorder();
    PLLiveViewController &s = open({channel(1)});
    s.didSelectedCellWithIndexPath(0);
    ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); }));
    const auto liveModeWhole = [&]() -> ::testing::AssertionResult {
        PLLiveCollectionViewCell *pane = s.cellForItem(0);
        const std::pair<const char *, bool> checks[] = {
            {"mode", s.mode() == PLLiveViewController::Mode::Live},
            {"play style", s.playStyle() == 0 && PLAppStorage::sharedInstance().readPlayStyle() == 0},
            {"title", s.titleText() == QStringLiteral("实况")},
            {"PTZ row", s.ptzPanel()->toolView()->isHidden() && s.ptzPanel()->zoomView()->isHidden() &&
                            s.ptzPanel()->presetView()->isHidden()},
            {"stream strip", s.streamStrip()->view()->isHidden()},
            {"pane PTZ area", pane != nullptr && pane->ptzControlView()->isHidden()},
            {"tap filter", !s.ptzPanel()->tapLeavesSubMode()},
            {"tool bar marks", !s.ptzButton()->isChecked() && !s.streamButton()->isChecked()},
        };
        for (const auto &[what, ok] : checks) {
            if (!ok) {
                return ::testing::AssertionFailure() << what;
            }
        }
        return ::testing::AssertionSuccess();
    };
    const auto playsAgain = [&] {
        s.viewWillAppear();
        ASSERT_TRUE(apptest::waitUntil([&] { return s.isPlaying(); }, kEventWaitMs));
        ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); }));
    };
    struct Exit {
        const char *name;
        std::function<void()> leave;
        std::function<void()> back; // to the portrait, playing screen
    };
    const Exit exits[] = {
        {"CameraListButton", [&] { s.onRightBarButtonClick(); }, [] {}},
        {"LeavingTheScreen", [&] { s.viewWillDisappear(); }, playsAgain},
        {"Rotation",
         [&] {
             s.resize(844, 390);
             ASSERT_TRUE(apptest::waitUntil([&] { return s.isLandSreen(); }, kEventWaitMs));
         },
         [&] {
             s.resize(390, 844);
             ASSERT_TRUE(apptest::waitUntil([&] { return !s.isLandSreen(); }, kEventWaitMs));
         }},
        {"Background",
         [&] {
             NotificationCenter::defaultCenter().postNotificationName(QLatin1String(BEGIN_BACKGROUND_TASK_EVENT));
             ASSERT_TRUE(apptest::waitUntil([&] { return !s.isPlaying(); }, kEventWaitMs));
         },
         playsAgain},
        {"PtzButtonAgain", [&] { s.ptzButton()->click(); }, [] {}},
    };
    for (const Exit &exit : exits) {
        for (const auto mode : {PLLiveViewController::Mode::Ptz, PLLiveViewController::Mode::Stream}) {
            SCOPED_TRACE(std::string(exit.name) +
                         (mode == PLLiveViewController::Mode::Ptz ? " from PTZ" : " from stream"));
            ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); })); // the tool bar refuses a pane still loading
            if (mode == PLLiveViewController::Mode::Ptz) {
                s.ptzButton()->click();
                ASSERT_TRUE(s.ptzPanel()->toolView()->isVisible());
                ASSERT_TRUE(s.ptzPanel()->tapLeavesSubMode());
                s.ptzPanel()->zoomButton()->click();
                ASSERT_TRUE(s.ptzPanel()->zoomView()->isVisible());
            } else {
                s.streamButton()->click();
                ASSERT_TRUE(apptest::waitUntil([&] { return s.streamStrip()->view()->isVisible(); }, kEventWaitMs));
                ASSERT_EQ(s.titleText(), QStringLiteral("图像画质"));
            }
            ASSERT_NE(s.mode(), PLLiveViewController::Mode::Live);
            if (mode == PLLiveViewController::Mode::Stream && std::string(exit.name) == "PtzButtonAgain") {
                s.streamButton()->click(); // the stream mode's own button
            } else {
                exit.leave();
            }
            EXPECT_TRUE(liveModeWhole());
            exit.back();
        }
    }
}

// In landscape the tool bar's auto-hide takes the PTZ row or the stream strip with it; a tap on the
// pane brings them back with the bar.
TEST_F(LiveScreen, LandscapeAutoHideTakesThePtzRowAndTheStreamStripWithTheToolBar)
{
    hueRecorder();
    PLLiveViewController &s = open({channel(1)}, QSize(844, 390));
    ASSERT_TRUE(s.isLandSreen());
    pointerOverThePanes(s);
    // What decides where a tap on the pane leaves the bar, for a failure's message.
    auto tapState = [&] {
        std::ostringstream state;
        state << "mode " << static_cast<int>(s.mode()) << ", landscape " << s.isLandSreen() << ", pinned "
              << s.barsPinned() << ", busy indicator " << apptest::hudShown() << ", toasts '"
              << apptest::toastTexts().join(QLatin1String("; ")).toStdString() << "'";
        return state.str();
    };
    s.didSelectedCellWithIndexPath(0); // the first tap shows nothing new: the bar is up
    ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); }));
    // The busy indicator takes every press while it shows: the pointer's tap waits for it to go.
    ASSERT_TRUE(apptest::waitUntil([] { return !apptest::hudShown(); }, kEventWaitMs));
    if (s.bottomTabBar()->isHidden()) {
        QTest::mouseClick(s.cellForItem(0), Qt::LeftButton);
    }
    ASSERT_FALSE(s.bottomTabBar()->isHidden()) << tapState();
    struct Mode {
        const char *name;
        QPushButton *button;
        QWidget *panel;
    };
    for (const Mode &m : {Mode{"Ptz", s.ptzButton(), s.ptzPanel()->toolView()},
                          Mode{"Stream", s.streamButton(), s.streamStrip()->view()}}) {
        SCOPED_TRACE(m.name);
        m.button->click();
        ASSERT_TRUE(apptest::waitUntil([&] { return m.panel->isVisible() && !apptest::hudShown(); }, kEventWaitMs));
        ASSERT_TRUE(timers.fire(QLatin1String(PLLiveViewController::kHideBottomTabBarTimer)));
        EXPECT_TRUE(s.bottomTabBar()->isHidden());
        EXPECT_TRUE(m.panel->isHidden()) << "the panel goes with the bar";
        EXPECT_NE(s.mode(), PLLiveViewController::Mode::Live) << "the mode stays";
        QTest::mouseClick(s.cellForItem(0), Qt::LeftButton);
        EXPECT_FALSE(s.bottomTabBar()->isHidden()) << tapState();
        EXPECT_TRUE(m.panel->isVisible()) << "and comes back with it";
        m.button->click();
        ASSERT_EQ(s.mode(), PLLiveViewController::Mode::Live);
    }
}

// A landscape (maximised) window keeps the way out in sight: the head bar with the menu and "leave
// full screen" comes into sight while the pointer moves near the top and goes above the screen on
// its timer once the pointer has left it (still shown there, for a screen reader); pinned, both bars
// stay with the grid between them; "full screen" lets them hide again, the tool bar not while the
// pointer rests on it; portrait shows the bar without the button.
TEST_F(LiveScreen, LandscapeHeadBarFollowsThePointerAndPinnedBarsFrameTheGrid)
{
    hueRecorder();
    PLLiveViewController &s = open({channel(1)}, QSize(844, 390));
    ASSERT_TRUE(s.isLandSreen());
    const QString hideHead = QLatin1String(PLLiveViewController::kHideHeadViewTimer);
    const QPoint away = s.mapToGlobal(QPoint(s.width() / 2, s.height() / 2));
    // Out of sight, the bar stays in the accessibility tree: a screen reader keeps the way out.
    EXPECT_TRUE(headOutOfSight(s));
    EXPECT_TRUE(s.menuButton()->isVisible());

    QTest::mouseMove(&s, QPoint(s.width() / 2, s.height() / 2));
    EXPECT_TRUE(headOutOfSight(s)) << "only the top brings the bar";
    QTest::mouseMove(&s, QPoint(s.width() / 2, 10));
    ASSERT_TRUE(apptest::waitUntil([&] { return headInSight(s); }, kEventWaitMs));
    EXPECT_TRUE(s.menuButton()->isVisible());
    EXPECT_TRUE(s.fullScreenButton()->isVisible());
    EXPECT_EQ(s.fullScreenButton()->text(), PLLocalizedString(PLLiveViewController::kLeaveFullScreenText));
    QCursor::setPos(away);
    ASSERT_TRUE(timers.fire(hideHead));
    EXPECT_TRUE(headOutOfSight(s));

    QTest::mouseMove(&s, QPoint(s.width() / 3, 5));
    ASSERT_TRUE(apptest::waitUntil([&] { return headInSight(s); }, kEventWaitMs));
    s.fullScreenButton()->click();
    EXPECT_TRUE(s.barsPinned());
    EXPECT_TRUE(headInSight(s));
    EXPECT_TRUE(s.bottomTabBar()->isVisible());
    EXPECT_EQ(s.fullScreenButton()->text(), PLLocalizedString(PLLiveViewController::kFullScreenText));
    EXPECT_EQ(s.collectionView()->geometry(),
              QRect(0, PLLiveViewController::kHeadHeight, s.width(),
                    s.height() - PLLiveViewController::kHeadHeight - PLLiveViewController::kBarHeight));
    EXPECT_FALSE(timers.isScheduled(hideHead));
    EXPECT_FALSE(timers.isScheduled(QLatin1String(PLLiveViewController::kHideBottomTabBarTimer)));
    QTest::mouseClick(s.cellForItem(0), Qt::LeftButton);
    EXPECT_TRUE(s.bottomTabBar()->isVisible()) << "a tap keeps the pinned bars";
    EXPECT_TRUE(headInSight(s));

    s.fullScreenButton()->click();
    EXPECT_FALSE(s.barsPinned());
    EXPECT_TRUE(headOutOfSight(s));
    EXPECT_EQ(s.collectionView()->geometry(), QRect(0, 0, s.width(), s.height() - PLLiveViewController::kBarHeight))
        << "the grid ends above the tool bar in sight";
    // The tool bar stays while the pointer rests on it, and hides on its timer once the pointer left.
    QCursor::setPos(s.bottomTabBar()->mapToGlobal(QPoint(2, s.bottomTabBar()->height() / 2)));
    ASSERT_TRUE(timers.fire(QLatin1String(PLLiveViewController::kHideBottomTabBarTimer)));
    EXPECT_TRUE(s.bottomTabBar()->isVisible());
    QCursor::setPos(away);
    ASSERT_TRUE(timers.fire(QLatin1String(PLLiveViewController::kHideBottomTabBarTimer)));
    EXPECT_TRUE(s.bottomTabBar()->isHidden());
    EXPECT_EQ(s.collectionView()->geometry(), s.rect());

    s.resize(390, 844);
    ASSERT_TRUE(apptest::waitUntil([&] { return !s.isLandSreen(); }, kEventWaitMs));
    EXPECT_TRUE(headInSight(s));
    EXPECT_TRUE(s.fullScreenButton()->isHidden());
}

TEST_F(LiveScreen, ACamerasPaneGoesToThePresetTokenOfThePickedNumber)
{
    devtest::SimDevice &cam = sim();
    ASSERT_TRUE(cam.startCamera({"--preset", "42ld", "--h264", hueClip(1).path}));
    device = loggedIn(QStringLiteral("camera"), cam.loginPort());
    PLLiveViewController &s = open({channel(0)}); // a camera's one channel is number 0
    s.didSelectedCellWithIndexPath(0);
    ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); }));
    s.ptzButton()->click();
    ASSERT_EQ(s.playStyle(), 1);
    s.ptzPanel()->presetButton()->click();
    for (int c = 0; c < 3; ++c) {
        s.ptzPanel()->presetView()->selectRow(c, std::array<int, 3>{0, 4, 2}[static_cast<size_t>(c)]);
    }
    s.ptzPanel()->presetView()->trueButton()->click();
    ASSERT_TRUE(cam.waitCount("preset goto ", 1));
    EXPECT_EQ(cam.lines("preset goto "), std::vector<std::string>{"preset goto 42ld"});
}

TEST_F(LiveScreen, SnapshotAndRecordingOfTheSelectedPaneAndAReadOnlySaveFolder)
{
    hueRecorder();
    PLLiveViewController &s = open({channel(1)});
    const QString save = TOBRFileUtil::documentsPath() + QStringLiteral("/Save");
    QDir(save).removeRecursively();

    s.didSelectedCellWithIndexPath(0);
    ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); }));

    s.cameraButton()->click();
    ASSERT_TRUE(apptest::waitUntil(
        [&] { return !QDir(save).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty(); }, kEventWaitMs));
    EXPECT_TRUE(toastShown(PLLiveViewController::kSnapshotSavedText)) << "the snapshot is confirmed on the screen";
    const QString jpg = QDir(save).entryList({QStringLiteral("*.jpg")}, QDir::Files).first();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d{3}\\.jpg$"))
                    .match(jpg)
                    .hasMatch())
        << jpg.toStdString();
    EXPECT_EQ(QImage(save + QLatin1Char('/') + jpg).size(), QSize(720, 576));

    s.videoButton()->click();
    EXPECT_TRUE(toastShown(PLLiveViewController::kRecordStartText));
    EXPECT_TRUE(s.videoButton()->isChecked());
    EXPECT_TRUE(s.cellForItem(0)->videoButton()->isVisible());
    const auto bean = s.liveModel()->getSelectLiveCell();
    // Some pictures go into the clip before it stops.
    const QString mp4Filter = QStringLiteral("*.mp4");
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            tick();
            const QStringList clips = QDir(save).entryList({mp4Filter}, QDir::Files);
            return !clips.isEmpty() && QFileInfo(save + QLatin1Char('/') + clips.first()).size() > 100000;
        },
        kEventWaitMs));
    s.videoButton()->click();
    EXPECT_TRUE(toastShown(PLLiveViewController::kRecordSavedText));
    EXPECT_FALSE(s.videoButton()->isChecked());
    EXPECT_FALSE(bean->isRecording());
    const QString clip = save + QLatin1Char('/') + QDir(save).entryList({mp4Filter}, QDir::Files).first();
    const nlohmann::json probe = cliptest::Probe(clip.toStdString());
    ASSERT_TRUE(probe.is_object() && probe["streams"].size() == 1) << clip.toStdString();
    EXPECT_EQ(probe["streams"][0]["width"], 720);
    EXPECT_GT(std::stoi(probe["streams"][0]["nb_read_frames"].get<std::string>()), 0);
    EXPECT_EQ(cliptest::DecodeErrors(clip.toStdString()), "");

    // "Save" unusable (a plain file of that name: the tests run as root, who writes into a
    // read-only folder): error toasts, never the success texts, the button stays off.
    ASSERT_TRUE(QDir(save).removeRecursively());
    ASSERT_TRUE(apptest::waitUntil([] { return apptest::toastTexts().isEmpty(); }, kEventWaitMs));
    {
        QFile blocker(save);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    s.videoButton()->click();
    EXPECT_TRUE(toastShown(PLLiveViewController::kRecordOpenFailedText));
    EXPECT_FALSE(apptest::toastTexts().contains(QString::fromUtf8(PLLiveViewController::kRecordStartText)));
    EXPECT_FALSE(s.videoButton()->isChecked());
    EXPECT_FALSE(bean->isRecording());
    s.cameraButton()->click();
    EXPECT_TRUE(apptest::waitUntil(
        [&] {
            tick();
            return apptest::toastTexts().contains(QString::fromUtf8(PLLiveViewController::kSnapshotFailedText));
        },
        kEventWaitMs));
    EXPECT_FALSE(apptest::toastTexts().contains(QString::fromUtf8(PLLiveViewController::kSnapshotSavedText)));
    EXPECT_TRUE(QFileInfo(save).isFile());
    EXPECT_EQ(QFileInfo(save).size(), 0);
    QFile::remove(save);
}

TEST_F(LiveScreen, LossyStreamsLabelCarriesRateLossAndWord)
{
    hueRecorder({"--drop-percent", "10", "--drop-seed", "7"});
    PLLiveViewController &s = open({channel(1)});
    s.didSelectedCellWithIndexPath(0);
    ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); }));
    const auto preview = channel(1)->previewInfoBean();
    // "<rate> <loss>%(<word>)" once the SDK has counted a loss.
    const QRegularExpression label(QStringLiteral("^[0-9.]+[KM]bps [0-9.]+%\\((清晰|均衡|流畅)\\)$"));
    QString text;
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            timers.fire(QLatin1String(PLLiveViewController::kRateTimer));
            text = s.cellForItem(0)->infoLabel()->text();
            return label.match(text).hasMatch();
        },
        kEventWaitMs))
        << text.toStdString();
    EXPECT_TRUE(
        text.endsWith(QStringLiteral("(%1)").arg(PLLiveViewController::streamWord(preview->liveStreamTypePlaying()))));
    const auto loss = PLStreamHealthCheck::lossOf(text.left(text.indexOf(QLatin1Char('('))));
    ASSERT_TRUE(loss.has_value());
    EXPECT_GT(*loss, 0.0F);

    // No diagnosis (the stream failed and is gone): the selected pane keeps its channel's name, with
    // no figure.
    const int32_t handle = preview->streamHandle();
    preview->setStreamHandle(-1);
    timers.fire(QLatin1String(PLLiveViewController::kRateTimer));
    text = s.cellForItem(0)->infoLabel()->text();
    EXPECT_TRUE(text.startsWith(channel(1)->channelDetailInfo()->channelName())) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("bps"))) << text.toStdString();
    preview->setStreamHandle(handle);
}

TEST_F(LiveScreen, APaneThatReceivesNothingLosesItsFigureAtTheNextRedrawLongBeforeItsMessage)
{
    // The clock the rule reads stands still unless the test moves it (the picture callbacks read it
    // too: it outlives the test's body).
    struct StillClock {
        std::mutex lock;
        QDateTime now = QDateTime::currentDateTimeUtc();
    };
    const auto clock = std::make_shared<StillClock>();
    SystemEnvironment::setClock([clock] {
        std::lock_guard<std::mutex> guard(clock->lock);
        return clock->now;
    });
    struct SystemClockBack {
        ~SystemClockBack() { SystemEnvironment::reset(); }
    } const systemClockBack;
    const auto setNow = [&](const QDateTime &at) {
        std::lock_guard<std::mutex> guard(clock->lock);
        clock->now = at;
    };
    hueRecorder();
    PLLiveViewController &s = open({channel(1)});
    s.didSelectedCellWithIndexPath(0);
    ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); }));
    QLabel *caption = s.cellForItem(0)->infoLabel();
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            tick();
            timers.fire(QLatin1String(PLLiveViewController::kRateTimer));
            return caption->text().contains(QStringLiteral("bps"));
        },
        kEventWaitMs))
        << caption->text().toStdString();
    const QString figure = caption->text();

    // Nothing reaches the pane any more (its stream's pictures go to no pane).
    const auto preview = channel(1)->previewInfoBean();
    const int32_t handle = preview->streamHandle();
    preview->setStreamHandle(-1);
    const QDateTime cut = SystemEnvironment::now();
    setNow(cut.addMSecs(PLLiveCellBean::kQuietFiguresMs - 1));
    tick();
    EXPECT_EQ(caption->text(), figure) << "a moment without a picture keeps the figure";
    setNow(cut.addMSecs(PLLiveCellBean::kQuietFiguresMs));
    tick();
    const QString quiet = PLLiveViewController::quietCaptionOf(s.liveModel()->getSelectLiveCell());
    EXPECT_EQ(caption->text(), quiet) << "the redraw takes the figure away, not the next rate tick";
    EXPECT_FALSE(caption->text().contains(QStringLiteral("bps")));
    EXPECT_FALSE(s.cellForItem(0)->errorOverlay()->isVisible()) << "the message comes later";
    timers.fire(QLatin1String(PLLiveViewController::kRateTimer));
    EXPECT_EQ(caption->text(), quiet) << "the rate tick gives no figure either";

    // The message, when it comes, stands beside the caption without a figure.
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            tick();
            return s.cellForItem(0)->errorOverlay()->isVisible();
        },
        kEventWaitMs));
    EXPECT_EQ(caption->text(), quiet);
    preview->setStreamHandle(handle);
}

TEST_F(LiveScreen, GuardsFavouriteNamesAndAThirdStreamTheSheetCannotOffer)
{
    devtest::SimDevice &rec =
        hueRecorder({"--third-stream", "1280x720,20,512", "--stream-cap", std::to_string(204000 + 39600 + 15840)});
    PLLiveViewController &s = open({channel(1)});
    ASSERT_TRUE(paneShowsPictures(s, [&] { tick(); }));

    // An empty pane: the guard's toast, nothing sent, nothing switched on.
    s.liveModel()->selectLiveCellWithIndex(1);
    s.cameraButton()->click();
    s.ptzButton()->click();
    s.videoButton()->click();
    EXPECT_TRUE(toastShown(PLLiveViewController::kSelectToast));
    EXPECT_EQ(s.liveModel()->captureNum(), 0);
    EXPECT_EQ(s.playStyle(), 0);
    EXPECT_FALSE(s.videoButton()->isChecked());
    EXPECT_EQ(rec.count("ptz "), 0u);

    // Favourite names: empty and 33 units refused with the bar keeping its text; 32 fit.
    struct Case {
        QString name;
        const char *toast; // null: saved
    } cases[] = {
        {QStringLiteral("   "), PLFavoritesName::kEmptyText},
        {QString(33, QLatin1Char('n')), PLFavoritesName::kTooLongText},
        {QString(32, QChar(0x6536)), nullptr},
    };
    for (const Case &c : cases) {
        PLLiveFavoritesBar *bar = s.favoritesBar();
        bar->view()->show();
        bar->textField()->setText(c.name);
        bar->okClicked();
        if (c.toast) {
            EXPECT_TRUE(toastShown(c.toast)) << c.toast;
            EXPECT_EQ(bar->textField()->text(), c.name);
            EXPECT_TRUE(bar->view()->isVisible());
        } else {
            EXPECT_FALSE(bar->view()->isVisible());
            EXPECT_TRUE(bar->textField()->text().isEmpty());
            EXPECT_TRUE(s.collectionButton()->isChecked());
            EXPECT_TRUE(favorites->existFavoritesName(c.name));
        }
    }

    // A 1280x720 third stream is not among the sheet's sizes: refused, no sheet.
    s.liveModel()->selectLiveCellWithIndex(0);
    s.streamButton()->click();
    ASSERT_TRUE(apptest::waitUntil([&] { return s.streamStrip()->view()->isVisible(); }, kEventWaitMs));
    s.streamStrip()->typeButton(4)->click();
    EXPECT_EQ(s.streamSheet()->view(), nullptr);
    EXPECT_TRUE(toastShown(PLLiveViewController::kInvalidParamText));
    EXPECT_EQ(rec.count("streams set "), 0u);
}

} // namespace
