// The live screen over hours, shortened: recorder-sim as its own process with 16 channels, each a
// 720x576 H.264 clip at 25 fps of its own hue, and the live screen (1280x720, under Xvfb with Mesa)
// playing 4 panes for M minutes, then 16 panes (16 distinct streams) and back to 4, C times, N
// minutes each. The resident size and the heap in use (malloc's count of allocated bytes) are
// sampled each minute, with the pictures each pane of the page drew in that minute (as its player
// view counts them). The closing note gives the curve, each cycle's return and the two goals: after the
// first 5 minutes the resident size grows by less than 5 % over the rest of the 4-pane run, and
// after every 16 -> 4 it returns to within 5 % of the 4-pane level.
//
// The memory figures count only while every pane of the page draws pictures (at least one a second
// on average, in every minute): a pane that stopped, or a screen that never played, leaves the run
// without a figure, which the note says, and the program exits with 1.
//
// Without a display the program runs itself again under xvfb-run with the xcb platform.
//
// Usage: live_soak_bench [four-pane minutes=30] [cycles=10] [minutes per split of a cycle=1]
// With VOLDEX_LIVE_SOAK_SNAPSHOTS=<folder>, each sample also leaves there the process's memory map
// (minute-N.smaps) and malloc's account of its heaps (minute-N.malloc.xml), to see what holds the
// resident size.
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "live/screens/PLLiveCollectionViewCell.h"
#include "live/model/PLLiveModel.h"
#include "live/screens/PLLiveViewController.h"

#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLSDK.h"
#include "foundation/AppIdentity.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLTimerSource.h"
#include "foundation/ProcessMemory.h"
#include "foundation/TOBRNetworkUtil.h"
#include "media/PLAirPlayerView.h"

#include "bench_util.h"
#include "live_bench_app.h"
#include "live_screen_support.h"
#include "sim_process.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kChannels = 16;
constexpr const char *kPassword = "bench-pw";
constexpr const char *kXvfbGuard = "VOLDEX_LIVE_SOAK_BENCH_XVFB";
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
constexpr int kSettleMinutes = 5;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kSecondsPerSample = 60;
// Every pane of the page draws at least this many pictures a second over each sampled minute
// (the streams send 25): below it the pane counts as stopped.
constexpr double kLeastPicturesPerSecond = 1.0;
// A return from 16 panes lies within this many percent of the 4-pane level.
constexpr double kReturnGoalPercent = 5.0;
// The 4-pane run grows by less than this many percent after the first minutes.
constexpr double kGrowthGoalPercent = 5.0;

struct Sample {
    int minute;
    int panes;
    double residentMiB;
    double heapMiB;
    double leastPictures; // pictures a second of the pane of the page that drew the fewest
    int leastPane;        // that pane (from 1)
};

// The panes of the page that shows: the pictures each draws, and the channels they show.
class PagePictures {
public:
    // Counts, from now on, the first n panes' pictures; false while a pane has no view yet.
    bool watch(PLLiveViewController *screen, int n)
    {
        std::vector<PLAirPlayerView *> views;
        std::set<const PLChannelInfoBean *> channels;
        for (int i = 0; i < n; ++i) {
            PLLiveCollectionViewCell *cell = screen->cellForItem(i);
            if (cell == nullptr || cell->playerView() == nullptr || !cell->liveCellBean()) {
                return false;
            }
            views.push_back(cell->playerView());
            channels.insert(cell->liveCellBean()->channelInfo().get());
        }
        channels.erase(nullptr);
        distinctChannels_ = static_cast<int>(channels.size());
        pictures_.watch(views);
        return true;
    }
    // The channels the watched panes show, each counted once.
    int distinctChannels() const { return distinctChannels_; }
    // The pictures of each pane since the last call.
    std::vector<uint64_t> take() { return pictures_.take(); }

private:
    livebench::PanePictures pictures_;
    int distinctChannels_ = 0;
};

// Copies /proc/self/smaps and malloc_info() into folder, named after the minute.
void snapshotMemory(const QString &folder, int minute)
{
    const QString stem = QStringLiteral("%1/minute-%2").arg(folder).arg(minute);
    std::ifstream map("/proc/self/smaps");
    std::ofstream(QFile::encodeName(stem + QStringLiteral(".smaps")).constData()) << map.rdbuf();
    if (FILE *xml = std::fopen(QFile::encodeName(stem + QStringLiteral(".malloc.xml")).constData(), "w")) {
        malloc_info(0, xml);
        std::fclose(xml);
    }
}

double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / kMiB;
}

} // namespace

int main(int argc, char **argv)
{
    ProcessMemory::configure(); // as the program does at start
    bench::EnsureDisplay(argc, argv, kXvfbGuard);
    const int fourMinutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int cycles = argc > 2 ? std::max(0, std::atoi(argv[2])) : 10;
    const int cycleMinutes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    livebench::ScreenBenchRun run(argc, argv, QStringLiteral("voldex-live-soak-bench"));
    if (!run.valid()) {
        std::fprintf(stderr, "live_soak_bench: no temporary folder\n");
        return 1;
    }
    FILE *out = bench::Out();

    std::vector<mediafix::Clip> clips;
    const std::vector<std::string> simArgs =
        livebench::HueRecorderArgs(run.path().toStdString() + "/clips", kChannels, 20, kPassword, &clips);
    livebench::RecorderApp stores(run.path());
    if (!stores.Connect(
            "live_soak_bench", simArgs, [] { return PLSDK::init() == 0; }, kPassword, std::chrono::seconds(120))) {
        return 1;
    }
    const PLLiveModel::Services services = stores.services();

    // The screen opens on the automatic group it left: channels 1-16 on pages of 4 panes.
    livebench::PrepareLiveScreen(stores, kChannels, 4);

    const double residentBefore = livebench::ResidentBytesOf(0) / kMiB;
    auto *screen = new PLLiveViewController(nullptr, nullptr, services);
    screen->resize(kWindowWidth, kWindowHeight);
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen)) {
        std::fprintf(stderr, "live_soak_bench: the window never showed\n");
        return 1;
    }
    screen->viewWillAppear();
    PagePictures pictures;
    // The page of `panes` plays and each of its panes has its view; its pictures are counted.
    const auto showPanes = [&](int panes) {
        if (panes == 16) {
            screen->onScreen16ButtonClick();
        } else if (screen->screenNumbersState() != static_cast<uint64_t>(panes)) {
            screen->onScreen4ButtonClick();
        }
        // Each pane its own stream: 16 panes are 16 channels, not a few repeated.
        return livebench::WaitFor([&] {
                   return screen->isPlaying() && screen->screenNumbersState() == static_cast<uint64_t>(panes) &&
                          pictures.watch(screen, panes);
               }) &&
               pictures.distinctChannels() == panes;
    };
    if (!showPanes(4)) {
        std::fprintf(stderr, "live_soak_bench: the 4 panes never played\n");
        return 1;
    }

    const QString snapshots = qEnvironmentVariable("VOLDEX_LIVE_SOAK_SNAPSHOTS");
    std::vector<Sample> samples;
    int minute = 0;
    const auto playMinutes = [&](int minutes, int panes) {
        for (int i = 0; i < minutes; ++i) {
            QTest::qWait(kSecondsPerSample * 1000);
            const std::vector<uint64_t> drawn = pictures.take();
            const auto least = std::min_element(drawn.begin(), drawn.end());
            samples.push_back({++minute, panes, livebench::ResidentBytesOf(0) / kMiB, heapInUseMiB(),
                               static_cast<double>(*least) / kSecondsPerSample,
                               static_cast<int>(least - drawn.begin()) + 1});
            if (!snapshots.isEmpty()) {
                snapshotMemory(snapshots, minute);
            }
            std::fprintf(stderr, "live_soak_bench: minute %d, %d panes, %.1f MiB resident, pane %d drew %.1f/s\n",
                         minute, panes, samples.back().residentMiB, samples.back().leastPane,
                         samples.back().leastPictures);
        }
    };
    bool shown = true;
    playMinutes(fourMinutes, 4);
    const double fourPaneLevel = samples.back().residentMiB;
    struct Cycle {
        double sixteenMiB; // resident at the end of the 16 panes
        double returnMiB;  // resident at the end of the return to 4
    };
    std::vector<Cycle> returns;
    for (int c = 0; c < cycles && shown; ++c) {
        shown = showPanes(16);
        if (!shown) {
            std::fprintf(stderr, "live_soak_bench: cycle %d: the 16 panes never played\n", c + 1);
            break;
        }
        playMinutes(cycleMinutes, 16);
        const double sixteen = samples.back().residentMiB;
        shown = showPanes(4);
        if (!shown) {
            std::fprintf(stderr, "live_soak_bench: cycle %d: the 4 panes never played again\n", c + 1);
            break;
        }
        playMinutes(cycleMinutes, 4);
        returns.push_back({sixteen, samples.back().residentMiB});
    }

    PLLiveModel *model = screen->liveModel();
    screen->viewWillDisappear();
    livebench::WaitFor([&] { return !model->workersRunning(); });
    delete screen;
    stores.manager->logoutDevice(stores.device);

    std::fprintf(out,
                 "live screen (%dx%d, Xvfb) on recorder-sim, 16 channels of 720x576 H.264 at 25 fps, each its own "
                 "clip: 4 panes for %d min, then 16 and back to 4 x%d (%d min each); resident size before the screen "
                 "%.1f MiB\n",
                 kWindowWidth, kWindowHeight, fourMinutes, cycles, cycleMinutes, residentBefore);
    std::fprintf(out, "  %6s %6s %14s %16s %26s\n", "minute", "panes", "resident MiB", "heap in use MiB",
                 "fewest pictures/s (pane)");
    bool flowing = shown;
    for (const Sample &s : samples) {
        const bool still = s.leastPictures < kLeastPicturesPerSecond;
        flowing = flowing && !still;
        std::fprintf(out, "  %6d %6d %14.1f %16.1f %21.1f (%2d)%s\n", s.minute, s.panes, s.residentMiB, s.heapMiB,
                     s.leastPictures, s.leastPane, still ? "  pictures stopped" : "");
    }
    if (!flowing) {
        // Memory of panes that do not play says nothing about playing panes.
        std::fflush(out);
        bench::Missing("live screen memory",
                       std::string(shown ? "a pane stopped drawing pictures" : "a page never played") +
                           " (each pane of the page must draw at least " +
                           std::to_string(static_cast<int>(kLeastPicturesPerSecond)) +
                           " picture a second in every minute)");
        return bench::Status();
    }
    if (fourMinutes > kSettleMinutes) {
        const double settled = samples[static_cast<size_t>(kSettleMinutes - 1)].residentMiB;
        const double growth = (fourPaneLevel - settled) / settled * 100;
        std::fprintf(out, "  %-58s %+6.1f %%  %s\n", "4 panes: growth from minute 5 to the last", growth,
                     bench::Goal("4 panes: resident growth from minute 5 to the last", bench::Figure(growth, 1, "%"),
                                 growth < kGrowthGoalPercent, "under " + bench::Figure(kGrowthGoalPercent, 0, "%"))
                         .c_str());
    }
    if (!returns.empty()) {
        std::fprintf(out, "  4-pane level %.1f MiB; each cycle: resident at 16 panes, back at 4, distance\n",
                     fourPaneLevel);
        double worst = 0;
        for (size_t c = 0; c < returns.size(); ++c) {
            const double distance = (returns[c].returnMiB - fourPaneLevel) / fourPaneLevel * 100;
            worst = std::max(worst, std::abs(distance));
            std::fprintf(out, "  cycle %2zu %14.1f %14.1f %+8.1f %%\n", c + 1, returns[c].sixteenMiB,
                         returns[c].returnMiB, distance);
        }
        std::fprintf(out, "  %-58s %6.1f %%  %s\n", "16 -> 4: largest distance from the 4-pane level", worst,
                     bench::Goal("16 -> 4: largest distance from the 4-pane level", bench::Figure(worst, 1, "%"),
                                 worst <= kReturnGoalPercent,
                                 "within " + bench::Figure(kReturnGoalPercent, 0, "%") + " in every cycle")
                         .c_str());
    }
    std::fflush(out);
    return bench::Status();
}
