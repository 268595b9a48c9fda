// The live screen against recorder-sim running as its own process, each channel streaming an H.264
// clip at 25 fps (a key frame a second) of its own hue, drawn by the screen's own 30 Hz redraw in a
// 1280x720 window (landscape: the grid fills it) under Xvfb with Mesa, for S seconds:
//
//  - P panes (16, 4, or 1: the one-pane view) of W x H pictures, by the drawing path the program
//    chooses (see YuvGLView), then by the other one: this process's CPU per pane (percent of one
//    core) and the X server's, pictures drawn per pane per second (counted by the views: paints that
//    showed a new picture), the redraw tick's time p50/p95, and (first path only) memory per pane
//    (the resident growth while the panes play, over P);
//  - beside P ffmpeg decodes of the same clips at their own rate (-re) with the stream player's two
//    decoding threads, measured in their steady state (CPU and ffmpeg's own picture count in a window
//    after their start), in the same run: the decode alone, which draws nothing;
//  - and beside P ffplay windows of the panes' size (the 1280x720 window split as the grid splits
//    it), under the same X server, showing the same clips with two decoding threads each: the player
//    a user would open instead, which converts, scales and draws as the screen does. Its CPU per
//    window and the X server's, in its steady state.
//
// The figures are CPU per pane over CPU per decode (goal: at most 2.0, with at least 24 of 25
// pictures a second drawn in each pane, judged by the pane that drew the fewest) and over CPU per
// ffplay window, the X server's share beside both. VOLDEX_LIVE_SCREEN_BENCH_SLOW_PANE=1 holds the
// first pane's lock half of the time while the panes are measured, so that one pane draws fewer
// pictures than the others (it shows that the goal is judged by that pane). A side without a
// figure (no picture drawn, no ffmpeg count, no ffplay clock) is reported and the program exits
// with 1.
//
// Without a display the program runs itself again under xvfb-run with the xcb platform.
//
// Usage: live_screen_bench [seconds] [panes: 16, 4 or 1] [WxH, 720x576 unless told]
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "live/screens/PLLiveCollectionViewCell.h"
#include "live/model/PLLiveModel.h"
#include "live/screens/PLLiveViewController.h"

#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "devices/model/PLSDK.h"
#include "foundation/AppIdentity.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLDatabase.h"
#include "foundation/PLTimerSource.h"
#include "foundation/SecretStore.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UserDefaults.h"
#include "media/PLAirPlayerView.h"
#include "media/YuvGLView.h"

#include "bench_util.h"
#include "live_bench_app.h"
#include "live_screen_support.h"
#include "media_fixture.h"
#include "sim_process.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPanes = 16;
constexpr const char *kPassword = "bench-pw";
constexpr const char *kXvfbGuard = "VOLDEX_LIVE_SCREEN_BENCH_XVFB";
constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 720;
// The stream player's decoding threads, and the seconds its reference runs before its window.
constexpr int kPlayerThreads = 2;
constexpr int kReferenceWarmSeconds = 3;
constexpr int kFps = 25;
// Goals of the drawn screen: CPU per pane at most twice a steady decode's, every pane drawing at
// least 24 of the 25 pictures a second.
constexpr double kGoalCpuOverDecode = 2.0;
constexpr double kGoalPicturesPerPane = 24.0;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The X server of our display (xvfb-run's Xvfb): its pid, 0 when not found.
pid_t xServerPid()
{
    const char *display = std::getenv("DISPLAY");
    if (display == nullptr) {
        return 0;
    }
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) {
            continue;
        }
        std::ifstream in("/proc/" + entry.toStdString() + "/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');) {
            args.push_back(arg);
        }
        if (args.size() > 1 && args[0].size() >= 4 && args[0].compare(args[0].size() - 4, 4, "Xvfb") == 0 &&
            args[1] == display) {
            return pid;
        }
    }
    return 0;
}

// The event loop's timers, with the redraw tick's run time recorded while `measuring` is set.
class TimedTimers : public PLTimerSource {
public:
    std::unique_ptr<PLTimer> schedule(const QString &name, double seconds, bool repeats,
                                      std::function<void()> action) override
    {
        if (name == QLatin1String(PLLiveViewController::kPlayTimer)) {
            action = [this, inner = std::move(action)] {
                const auto start = Clock::now();
                inner();
                if (measuring) {
                    tickMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
            };
        }
        return PLTimerSource::eventLoop().schedule(name, seconds, repeats, std::move(action));
    }

    bool measuring = false;
    std::vector<double> tickMs;
};

const char *PathName(YuvGLView::DrawPath path)
{
    return path == YuvGLView::DrawPath::Image ? "image" : "OpenGL";
}

// One pane made slow on purpose (VOLDEX_LIVE_SCREEN_BENCH_SLOW_PANE=1): a thread holds its lock
// half of every 80 ms, as a frame writer that takes too long would, so the redraw skips it then:
// it draws fewer pictures than the others, yet not so few that the average over 16 panes would
// show it.
class SlowPane {
public:
    explicit SlowPane(PLLiveCellBean *cell) : cell_(cell)
    {
        if (cell_ != nullptr) {
            thread_ = std::thread([this] {
                while (!stop_.load()) {
                    {
                        std::lock_guard<PLPaneLock> held(cell_->lock());
                        std::this_thread::sleep_for(std::chrono::milliseconds(40));
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
            });
        }
    }
    ~SlowPane()
    {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    SlowPane(const SlowPane &) = delete;
    SlowPane &operator=(const SlowPane &) = delete;

private:
    PLLiveCellBean *cell_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool SlowPaneAsked()
{
    const char *asked = std::getenv("VOLDEX_LIVE_SCREEN_BENCH_SLOW_PANE");
    return asked != nullptr && std::string(asked) == "1";
}

struct ScreenFigures {
    bool ok = false;
    double cpuPerPane = 0;
    double xCpuPerPane = -1;
    double picturesPerPane = 0;   // the average over the panes
    double picturesWorstPane = 0; // the pane that drew the fewest
    int worstPane = 0;            // which one, from 1
    double tickP50 = 0;
    double tickP95 = 0;
    size_t ticks = 0;
    double memoryPerPane = 0;
};

} // namespace

int main(int argc, char **argv)
{
    bench::EnsureDisplay(argc, argv, kXvfbGuard);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int panes = argc > 2 ? std::atoi(argv[2]) : kPanes;
    int width = 720;
    int height = 576;
    if (argc > 3 && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) {
        width = 0;
    }
    if ((panes != 16 && panes != 4 && panes != 1) || width < 16 || height < 16) {
        std::fprintf(stderr, "usage: live_screen_bench [seconds] [16, 4 or 1 panes] [WxH]\n");
        return 1;
    }
    livebench::ScreenBenchRun run(argc, argv, QStringLiteral("voldex-live-screen-bench"));
    if (!run.valid()) {
        std::fprintf(stderr, "live_screen_bench: no temporary folder\n");
        return 1;
    }
    FILE *out = bench::Out();

    std::vector<mediafix::Clip> clips;
    // Longer than the reference decodes run: a raw H.264 input cannot be looped by ffmpeg.
    const std::vector<std::string> simArgs = livebench::HueRecorderArgs(
        run.path().toStdString() + "/clips", panes,
        static_cast<uint32_t>(seconds + kReferenceWarmSeconds + bench::kStartMarginSeconds) + 2, kPassword, &clips,
        static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    livebench::RecorderApp stores(run.path());
    if (!stores.Connect(
            "live_screen_bench", simArgs, [] { return PLSDK::init() == 0; }, kPassword, std::chrono::seconds(120))) {
        return 1;
    }
    const PLLiveModel::Services services = stores.services();

    // The screen opens on the automatic group it left: channels 1..P on pages of 4 or 16 (the
    // one-pane view is reached from a page of 4, as a double-click does).
    livebench::PrepareLiveScreen(stores, panes, panes == 1 ? 4 : panes);

    // One screen by one drawing path: shown, played until every pane drew, then measured.
    const auto measure = [&](YuvGLView::DrawPath path, ScreenFigures *figures) {
        YuvGLView::setDrawPath(path);
        const double residentBefore = livebench::ResidentBytesOf(0);
        TimedTimers timers;
        auto *screen = new PLLiveViewController(nullptr, &timers, services);
        screen->resize(kWindowWidth, kWindowHeight);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen)) {
            std::fprintf(stderr, "live_screen_bench: the window never showed\n");
            delete screen;
            return;
        }
        screen->viewWillAppear();
        // A screen opens as the last one was left: the second one-pane screen may already show one pane.
        const uint64_t firstSplit = panes == 1 ? 4 : static_cast<uint64_t>(panes);
        bool viewsReady = livebench::WaitFor([&] {
            return screen->isPlaying() &&
                   (screen->screenNumbersState() == firstSplit || (panes == 1 && screen->screenNumbersState() == 1));
        });
        if (viewsReady && panes == 1 && screen->screenNumbersState() != 1) {
            screen->screenNumberTo1FromNumber(4, 0);
            viewsReady = livebench::WaitFor([&] { return screen->isPlaying() && screen->screenNumbersState() == 1; });
        }
        std::vector<PLAirPlayerView *> views;
        for (int i = 0; viewsReady && i < panes; ++i) {
            PLLiveCollectionViewCell *cell = screen->cellForItem(i);
            if (cell == nullptr || cell->playerView() == nullptr) {
                viewsReady = false;
                break;
            }
            views.push_back(cell->playerView());
        }
        livebench::PanePictures pictures;
        pictures.watch(views);
        if (viewsReady && livebench::WaitFor([&] { return pictures.allDrew(); })) {
            QTest::qWait(1000); // past the first key frames
            const pid_t xServer = xServerPid();
            const uint64_t drawnBefore = pictures.total();
            const double cpuBefore = bench::CpuSeconds();
            const double xBefore = xServer > 0 ? bench::ProcessCpuSeconds(xServer) : -1;
            const auto cells = screen->liveModel()->getCachePageCellList();
            std::optional<SlowPane> slow;
            if (SlowPaneAsked() && !cells.empty()) {
                slow.emplace(cells.front().get());
            }
            pictures.take(); // each pane's count from here
            timers.measuring = true;
            const auto start = Clock::now();
            QTest::qWait(seconds * 1000);
            const double wall = secondsSince(start);
            timers.measuring = false;
            const std::vector<uint64_t> perPane = pictures.take();
            slow.reset();
            const auto fewest = std::min_element(perPane.begin(), perPane.end());
            figures->picturesWorstPane = fewest == perPane.end() ? 0 : static_cast<double>(*fewest) / wall;
            figures->worstPane = static_cast<int>(fewest - perPane.begin()) + 1;
            figures->cpuPerPane = (bench::CpuSeconds() - cpuBefore) / wall * 100 / panes;
            figures->xCpuPerPane =
                xBefore >= 0 ? (bench::ProcessCpuSeconds(xServer) - xBefore) / wall * 100 / panes : -1;
            figures->picturesPerPane = static_cast<double>(pictures.total() - drawnBefore) / wall / panes;
            figures->memoryPerPane = (livebench::ResidentBytesOf(0) - residentBefore) / panes / (1024 * 1024);
            figures->tickP50 = bench::Percentile(timers.tickMs, 0.5);
            figures->tickP95 = bench::Percentile(timers.tickMs, 0.95);
            figures->ticks = timers.tickMs.size();
            figures->ok = figures->picturesPerPane > 0 && figures->cpuPerPane > 0;
        } else {
            std::fprintf(stderr, "live_screen_bench: the %d panes never all drew a picture (%s)\n", panes,
                         PathName(path));
        }
        PLLiveModel *model = screen->liveModel();
        screen->viewWillDisappear();
        livebench::WaitFor([&] { return !model->workersRunning(); });
        delete screen;
    };
    const YuvGLView::DrawPath chosen = YuvGLView::drawPath();
    const YuvGLView::DrawPath other =
        chosen == YuvGLView::DrawPath::Image ? YuvGLView::DrawPath::OpenGL : YuvGLView::DrawPath::Image;
    ScreenFigures ours;
    ScreenFigures otherPath;
    measure(chosen, &ours);
    measure(other, &otherPath);
    stores.manager->logoutDevice(stores.device);

    // The reference: the same clips decoded by ffmpeg at their own rate, two decoding threads each as
    // the stream player's decoder has, in their steady state.
    std::vector<std::string> clipPaths;
    for (const mediafix::Clip &clip : clips) {
        clipPaths.push_back(clip.path);
    }
    const bench::SteadyDecodes reference =
        bench::SteadyFfmpegDecodes(clipPaths, panes, kPlayerThreads, kReferenceWarmSeconds, seconds,
                                   std::filesystem::path(run.path().toStdString()) / "reference");
    // The player a user would open instead: ffplay windows of the panes' size under the same X server.
    const int columns = panes == 16 ? 4 : panes == 4 ? 2 : 1;
    const int paneWidth = kWindowWidth / columns;
    const int paneHeight = kWindowHeight / columns;
    const bench::SteadyPlayers players = bench::SteadyFfplayWindows(
        clipPaths, panes, kPlayerThreads, paneWidth, paneHeight, columns, kFps, kReferenceWarmSeconds, seconds,
        std::filesystem::path(run.path().toStdString()) / "players", xServerPid());

    const std::string what =
        panes == 1 ? std::string("live screen, the one-pane view") : "live screen, " + std::to_string(panes) + " panes";
    std::fprintf(out,
                 "%d pane(s) of %dx%d H.264 at 25 fps (a hue per channel) from recorder-sim, drawn by the live screen "
                 "in a %dx%d window under Xvfb (GL renderer \"%s\"), %d s\n",
                 panes, width, height, kWindowWidth, kWindowHeight, YuvGLView::glRendererName().toUtf8().constData(),
                 seconds);
    const auto row = [&](const ScreenFigures &f, YuvGLView::DrawPath path, bool chosenPath) {
        const std::string label = what + ", by " + PathName(path) + (chosenPath ? " (chosen)" : "");
        if (!f.ok) {
            bench::Missing(label, "no picture drawn");
            return;
        }
        std::fprintf(out,
                     "  %-58s CPU %6.2f %% per pane (X server %.2f %% per pane)   %5.1f pictures drawn/s per pane\n",
                     label.c_str(), f.cpuPerPane, f.xCpuPerPane, f.picturesPerPane);
        std::fprintf(out, "  %-58s p50 %6.2f ms  p95 %6.2f ms  (%zu ticks)\n", "  redraw tick (all panes)", f.tickP50,
                     f.tickP95, f.ticks);
    };
    row(ours, chosen, true);
    row(otherPath, other, false);
    if (ours.ok) {
        std::fprintf(out, "  %-58s %6.1f MiB per pane\n", "memory: resident growth while playing, over the panes",
                     ours.memoryPerPane);
    }
    if (!reference.ok) {
        bench::Missing("reference: ffmpeg steady decodes", reference.error);
    } else {
        std::fprintf(out,
                     "  %-58s CPU %6.2f %% per decode   %5.1f pictures/s per decode (counted)   %.1f MiB resident per "
                     "decode\n",
                     ("reference: " + std::to_string(panes) + " ffmpeg -re decodes, 2 threads, steady").c_str(),
                     reference.cpuPercentPerDecode, reference.picturesPerSecondPerDecode,
                     reference.residentMiBPerDecode);
    }
    const std::string playersLabel = "reference: " + std::to_string(panes) + " ffplay window(s) of " +
                                     std::to_string(paneWidth) + "x" + std::to_string(paneHeight) + ", 2 threads";
    if (!players.ok) {
        bench::Missing(playersLabel, players.error);
    } else if (players.xCpuPercentPerWindow < 0) {
        bench::Missing(playersLabel + ": the X server's CPU", "no X server found for DISPLAY");
    } else {
        std::fprintf(out,
                     "  %-58s CPU %6.2f %% per window (X server %.2f %% per window)   %5.1f pictures shown/s per "
                     "window   %.1f MiB resident per window\n",
                     playersLabel.c_str(), players.cpuPercentPerWindow, players.xCpuPercentPerWindow,
                     players.picturesPerSecondPerWindow, players.residentMiBPerWindow);
    }
    if (ours.ok && ours.xCpuPerPane < 0) {
        bench::Missing(what + ": the X server's CPU", "no X server found for DISPLAY");
    }
    if (ours.ok) {
        // Each pane must draw its pictures: the goal is the worst pane's, never the average's.
        std::fprintf(out, "  %-58s %6.1f   (pane %d; the average over the panes %.1f)   %s\n",
                     "pictures drawn/s in the worst pane (chosen path)", ours.picturesWorstPane, ours.worstPane,
                     ours.picturesPerPane,
                     bench::Goal(what + ": pictures drawn/s in the worst pane",
                                 bench::Figure(ours.picturesWorstPane, 1),
                                 ours.picturesWorstPane >= kGoalPicturesPerPane,
                                 "at least " + bench::Figure(kGoalPicturesPerPane, 0) + " of 25")
                         .c_str());
    }
    if (ours.ok && reference.ok) {
        const double ratio = ours.cpuPerPane / reference.cpuPercentPerDecode;
        std::fprintf(out, "  %-58s %6.2f   (%s: %.2f)   %s\n", "CPU per pane / CPU per ffmpeg decode (chosen path)",
                     ratio, PathName(other), otherPath.ok ? otherPath.cpuPerPane / reference.cpuPercentPerDecode : -1,
                     bench::Goal(what + ": CPU per pane / CPU per ffmpeg decode", bench::Figure(ratio, 2),
                                 ratio <= kGoalCpuOverDecode, "at most " + bench::Figure(kGoalCpuOverDecode, 1))
                         .c_str());
    }
    if (ours.ok && players.ok && ours.xCpuPerPane >= 0 && players.xCpuPercentPerWindow >= 0) {
        std::fprintf(out, "  %-58s %6.2f   (%s: %.2f)\n", "CPU per pane / CPU per ffplay window (chosen path)",
                     ours.cpuPerPane / players.cpuPercentPerWindow, PathName(other),
                     otherPath.ok ? otherPath.cpuPerPane / players.cpuPercentPerWindow : -1);
        std::fprintf(
            out, "  %-58s %6.2f   (%.2f %% against %.2f %%)\n", "  the same with the X server's share on both sides",
            (ours.cpuPerPane + ours.xCpuPerPane) / (players.cpuPercentPerWindow + players.xCpuPercentPerWindow),
            ours.cpuPerPane + ours.xCpuPerPane, players.cpuPercentPerWindow + players.xCpuPercentPerWindow);
    }
    std::fflush(out);
    return bench::Status();
}
