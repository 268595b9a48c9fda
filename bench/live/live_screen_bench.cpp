// The live screen against recorder-sim running as its own process, each channel streaming an H.264
// clip at 25 fps (a key frame a second) of its own hue, drawn by the screen's own 30 Hz redraw in a
// 1280x720 window (landscape: the grid fills it) under Xvfb with Mesa, for S seconds:
//
//  - P panes (16, 4, or 1: the one-pane view) of W x H pictures, by the drawing path the program
//    chooses (see YuvGLView), kRuns times, each run followed by its reference (below); then once by
//    the other path: this process's CPU per pane (percent of one core) and the X server's, pictures
//    drawn per pane per second (counted by the views: paints that showed a new picture), the redraw
//    tick's time p50/p95, and (first run only) memory per pane (the resident growth while the panes
//    play, over P);
//  - beside each run, P ffmpeg decodes of the same clips at their own rate (-re) with the stream
//    player's two decoding threads, measured in their steady state (CPU and ffmpeg's own picture
//    count in a window after their start): the decode alone, which draws nothing;
//  - and once, P ffplay windows of the panes' size (the 1280x720 window split as the grid splits
//    it), under the same X server, showing the same clips with two decoding threads each: the player
//    a user would open instead, which converts, scales and draws as the screen does. Its CPU per
//    window and the X server's, in its steady state.
//
// The goals are judged by the median of the runs (each run printed, with the spread): CPU per pane
// over CPU per ffmpeg decode of the same run (at most kGoalCpuOverDecode for P panes: 2.0 at 16, 1.5
// at 4, 1.6 for the one 1080p pane), and at least 24 of 25 pictures a second drawn in each pane,
// judged by the pane that drew the fewest. VOLDEX_LIVE_SCREEN_BENCH_SLOW_PANE=1 holds the first
// pane's lock half of the time while the panes are measured, so that one pane draws fewer pictures
// than the others (it shows that the goal is judged by that pane). A side without a figure (no
// picture drawn, no ffmpeg count, no ffplay clock) is reported and the program exits with 1.
//
// `idle` in place of the size: the streams of the P panes open and bring nothing (recorder-sim
// leaves out every video packet): this process's CPU with the live screen open on them for S
// seconds (goal: at most 1 % of a core for the 16 panes), beside the same process with the screen
// closed and the recorder still logged in.
//
// Without a display the program runs itself again under xvfb-run with the xcb platform.
//
// Usage: live_screen_bench [seconds] [panes: 16, 4 or 1] [WxH, 720x576 unless told, or idle]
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
// Goals of the drawn screen: CPU per pane over a steady decode's (by the panes on the page), every
// pane drawing at least 24 of the 25 pictures a second, each the median of kRuns runs; the screen
// open on streams that bring nothing at most kGoalIdleCpu percent of one core.
constexpr int kRuns = 3;
double GoalCpuOverDecode(int panes)
{
    return panes == 16 ? 2.0 : panes == 4 ? 1.5 : 1.6;
}
constexpr double kGoalPicturesPerPane = 24.0;
constexpr double kGoalIdleCpu = 1.0;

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

// The median of values, with the spread and each run: "1.42 (min 1.38, max 1.51; runs 1.42 1.38 1.51)".
std::string Spread(const std::vector<double> &values, int decimals)
{
    const std::string spread = bench::MedianSpread(values, decimals);
    return spread.substr(0, spread.size() - 1) + "; runs " + bench::Listed(values, decimals) + ")";
}

} // namespace

int main(int argc, char **argv)
{
    bench::EnsureDisplay(argc, argv, kXvfbGuard);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int panes = argc > 2 ? std::atoi(argv[2]) : kPanes;
    const bool idle = argc > 3 && std::string(argv[3]) == "idle";
    int width = 720;
    int height = 576;
    if (argc > 3 && !idle && std::sscanf(argv[3], "%dx%d", &width, &height) != 2) {
        width = 0;
    }
    if ((panes != 16 && panes != 4 && panes != 1) || width < 16 || height < 16) {
        std::fprintf(stderr, "usage: live_screen_bench [seconds] [16, 4 or 1 panes] [WxH or idle]\n");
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
    std::vector<std::string> simArgs = livebench::HueRecorderArgs(
        run.path().toStdString() + "/clips", panes,
        static_cast<uint32_t>(seconds + kReferenceWarmSeconds + bench::kStartMarginSeconds) + 2, kPassword, &clips,
        static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (idle && !simArgs.empty()) {
        // The streams open and carry no picture.
        simArgs.insert(simArgs.end(), {"--drop-percent", "100"});
    }
    livebench::RecorderApp stores(run.path());
    if (!stores.Connect(
            "live_screen_bench", simArgs, [] { return PLSDK::init() == 0; }, kPassword, std::chrono::seconds(120))) {
        return 1;
    }
    const PLLiveModel::Services services = stores.services();

    // The screen opens on the automatic group it left: channels 1..P on pages of 4 or 16 (the
    // one-pane view is reached from a page of 4, as a double-click does).
    livebench::PrepareLiveScreen(stores, panes, panes == 1 ? 4 : panes);

    // A screen by one drawing path, shown with its panes playing (the one-pane view reached); null
    // when it never got there.
    const auto openScreen = [&](YuvGLView::DrawPath path, TimedTimers *timers) -> PLLiveViewController * {
        YuvGLView::setDrawPath(path);
        auto *screen = new PLLiveViewController(nullptr, timers, services);
        screen->resize(kWindowWidth, kWindowHeight);
        screen->show();
        if (!QTest::qWaitForWindowExposed(screen)) {
            std::fprintf(stderr, "live_screen_bench: the window never showed\n");
            delete screen;
            return nullptr;
        }
        screen->viewWillAppear();
        // A screen opens as the last one was left: the second one-pane screen may already show one pane.
        const uint64_t firstSplit = panes == 1 ? 4 : static_cast<uint64_t>(panes);
        bool ready = livebench::WaitFor([&] {
            return screen->isPlaying() &&
                   (screen->screenNumbersState() == firstSplit || (panes == 1 && screen->screenNumbersState() == 1));
        });
        if (ready && panes == 1 && screen->screenNumbersState() != 1) {
            screen->screenNumberTo1FromNumber(4, 0);
            ready = livebench::WaitFor([&] { return screen->isPlaying() && screen->screenNumbersState() == 1; });
        }
        if (!ready) {
            delete screen;
            return nullptr;
        }
        return screen;
    };
    const auto closeScreen = [](PLLiveViewController *screen) {
        PLLiveModel *model = screen->liveModel();
        screen->viewWillDisappear();
        livebench::WaitFor([&] { return !model->workersRunning(); });
        delete screen;
    };

    if (idle) {
        // The panes' streams open, nothing drawn: the program at rest with the screen open, then closed.
        TimedTimers timers;
        PLLiveViewController *screen = openScreen(YuvGLView::drawPath(), &timers);
        const bool open = screen != nullptr && livebench::WaitFor([&] {
                              return screen->liveModel()->openStreamHandles().size() == static_cast<size_t>(panes) &&
                                     !screen->liveModel()->workersRunning();
                          });
        double openCpu = -1;
        double xCpu = -1;
        uint64_t drawn = 0;
        const pid_t xServer = xServerPid();
        if (open) {
            std::vector<PLAirPlayerView *> views;
            for (int i = 0; i < panes; ++i) {
                PLLiveCollectionViewCell *cell = screen->cellForItem(i);
                if (cell != nullptr && cell->playerView() != nullptr) {
                    views.push_back(cell->playerView());
                }
            }
            livebench::PanePictures pictures;
            pictures.watch(views);
            livebench::RunEventLoopFor(2000); // past the streams' start
            const double cpuBefore = bench::CpuSeconds();
            const double xBefore = xServer > 0 ? bench::ProcessCpuSeconds(xServer) : -1;
            const auto start = Clock::now();
            livebench::RunEventLoopFor(seconds * 1000);
            const double wall = secondsSince(start);
            openCpu = (bench::CpuSeconds() - cpuBefore) / wall * 100;
            xCpu = xBefore >= 0 ? (bench::ProcessCpuSeconds(xServer) - xBefore) / wall * 100 : -1;
            drawn = pictures.total();
        } else {
            std::fprintf(stderr, "live_screen_bench: the %d panes' streams never all opened\n", panes);
        }
        if (screen != nullptr) {
            closeScreen(screen);
        }
        livebench::RunEventLoopFor(2000);
        const double cpuBefore = bench::CpuSeconds();
        const auto start = Clock::now();
        livebench::RunEventLoopFor(seconds * 1000);
        const double closedCpu = (bench::CpuSeconds() - cpuBefore) / secondsSince(start) * 100;
        stores.manager->logoutDevice(stores.device);

        std::fprintf(out,
                     "%d pane(s) whose streams open and bring nothing (recorder-sim leaves out every video packet), "
                     "the live screen in a %dx%d window under Xvfb, %d s each\n",
                     panes, kWindowWidth, kWindowHeight, seconds);
        const std::string figure = "live screen open, " + std::to_string(panes) + " streams and no picture";
        if (!open) {
            bench::Missing(figure + ": CPU", "the streams never all opened");
        } else if (drawn > 0) {
            bench::Missing(figure + ": CPU", std::to_string(drawn) + " pictures were drawn: the streams were not idle");
        } else {
            std::fprintf(out, "  %-58s CPU %6.2f %% of a core (X server %.2f %%)   %s\n", figure.c_str(), openCpu, xCpu,
                         bench::Goal(figure + ": CPU % of a core", bench::Figure(openCpu, 2), openCpu <= kGoalIdleCpu,
                                     "at most " + bench::Figure(kGoalIdleCpu, 0) + " %")
                             .c_str());
        }
        std::fprintf(out, "  %-58s CPU %6.2f %% of a core\n", "beside it: the screen closed, the recorder logged in",
                     closedCpu);
        std::fflush(out);
        return bench::Status();
    }

    // One screen by one drawing path: shown, played until every pane drew, then measured.
    const auto measure = [&](YuvGLView::DrawPath path, ScreenFigures *figures) {
        const double residentBefore = livebench::ResidentBytesOf(0);
        TimedTimers timers;
        PLLiveViewController *screen = openScreen(path, &timers);
        bool viewsReady = screen != nullptr;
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
            livebench::RunEventLoopFor(seconds * 1000);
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
        if (screen != nullptr) {
            closeScreen(screen);
        }
    };
    std::vector<std::string> clipPaths;
    for (const mediafix::Clip &clip : clips) {
        clipPaths.push_back(clip.path);
    }
    const YuvGLView::DrawPath chosen = YuvGLView::drawPath();
    const YuvGLView::DrawPath other =
        chosen == YuvGLView::DrawPath::Image ? YuvGLView::DrawPath::OpenGL : YuvGLView::DrawPath::Image;
    // The chosen path's runs, each beside the same clips decoded by ffmpeg at their own rate, two
    // decoding threads each as the stream player's decoder has, in their steady state.
    std::vector<ScreenFigures> ours(kRuns);
    std::vector<bench::SteadyDecodes> reference(kRuns);
    for (int r = 0; r < kRuns; ++r) {
        measure(chosen, &ours[static_cast<size_t>(r)]);
        reference[static_cast<size_t>(r)] = bench::SteadyFfmpegDecodes(
            clipPaths, panes, kPlayerThreads, kReferenceWarmSeconds, seconds,
            std::filesystem::path(run.path().toStdString()) / ("reference-" + std::to_string(r + 1)));
    }
    ScreenFigures otherPath;
    measure(other, &otherPath);
    stores.manager->logoutDevice(stores.device);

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
                 "in a %dx%d window under Xvfb (GL renderer \"%s\"), %d s a run; %d runs by %s, each beside its "
                 "reference, then one by %s\n",
                 panes, width, height, kWindowWidth, kWindowHeight, YuvGLView::glRendererName().toUtf8().constData(),
                 seconds, kRuns, PathName(chosen), PathName(other));
    const auto row = [&](const ScreenFigures &f, const std::string &label) {
        if (!f.ok) {
            bench::Missing(label, "no picture drawn");
            return;
        }
        std::fprintf(out,
                     "  %-58s CPU %6.2f %% per pane (X server %.2f %% per pane)   %5.1f pictures drawn/s per pane "
                     "(worst pane %.1f)\n",
                     label.c_str(), f.cpuPerPane, f.xCpuPerPane, f.picturesPerPane, f.picturesWorstPane);
        std::fprintf(out, "  %-58s p50 %6.2f ms  p95 %6.2f ms  (%zu ticks)\n", "  redraw tick (all panes)", f.tickP50,
                     f.tickP95, f.ticks);
    };
    const std::string referenceLabel =
        "  reference: " + std::to_string(panes) + " ffmpeg -re decodes, 2 threads, steady";
    std::vector<double> ratios, worstPanes, cpus;
    bool allRuns = true;
    for (int r = 0; r < kRuns; ++r) {
        const ScreenFigures &f = ours[static_cast<size_t>(r)];
        const bench::SteadyDecodes &ref = reference[static_cast<size_t>(r)];
        row(f, what + ", by " + PathName(chosen) + " (chosen), run " + std::to_string(r + 1));
        if (!ref.ok) {
            bench::Missing("reference of run " + std::to_string(r + 1) + ": ffmpeg steady decodes", ref.error);
        } else {
            std::fprintf(out,
                         "  %-58s CPU %6.2f %% per decode   %5.1f pictures/s per decode (counted)   %.1f MiB resident "
                         "per decode\n",
                         referenceLabel.c_str(), ref.cpuPercentPerDecode, ref.picturesPerSecondPerDecode,
                         ref.residentMiBPerDecode);
        }
        if (f.ok && ref.ok) {
            ratios.push_back(f.cpuPerPane / ref.cpuPercentPerDecode);
            worstPanes.push_back(f.picturesWorstPane);
            cpus.push_back(f.cpuPerPane);
            std::fprintf(out, "  %-58s %6.2f   (worst pane: %d)\n", "  CPU per pane / CPU per ffmpeg decode",
                         ratios.back(), f.worstPane);
        } else {
            allRuns = false;
        }
        if (f.ok && f.xCpuPerPane < 0) {
            bench::Missing(what + ": the X server's CPU", "no X server found for DISPLAY");
        }
    }
    row(otherPath, what + ", by " + PathName(other));
    if (ours[0].ok) {
        std::fprintf(out, "  %-58s %6.1f MiB per pane\n",
                     "memory: resident growth while playing, over the panes (run 1)", ours[0].memoryPerPane);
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
    if (allRuns) {
        // Each pane must draw its pictures: the goal is the worst pane's, never the average's.
        std::fprintf(
            out, "  %-58s %s   %s\n", "pictures drawn/s in the worst pane, median of the runs",
            Spread(worstPanes, 1).c_str(),
            bench::Goal(what + ": pictures drawn/s in the worst pane, median of " + std::to_string(kRuns) + " runs",
                        Spread(worstPanes, 1), bench::Percentile(worstPanes, 0.5) >= kGoalPicturesPerPane,
                        "at least " + bench::Figure(kGoalPicturesPerPane, 0) + " of 25")
                .c_str());
        const double ratio = bench::Percentile(ratios, 0.5);
        const double goal = GoalCpuOverDecode(panes);
        std::fprintf(
            out, "  %-58s %s   (%s, one run: %.2f)   %s\n", "CPU per pane / CPU per ffmpeg decode, median",
            Spread(ratios, 2).c_str(), PathName(other),
            otherPath.ok && reference[0].ok ? otherPath.cpuPerPane / reference[0].cpuPercentPerDecode : -1,
            bench::Goal(what + ": CPU per pane / CPU per ffmpeg decode, median of " + std::to_string(kRuns) + " runs",
                        Spread(ratios, 2), ratio <= goal, "at most " + bench::Figure(goal, 1))
                .c_str());
        if (players.ok && players.xCpuPercentPerWindow >= 0 && ours[0].xCpuPerPane >= 0) {
            const double cpu = bench::Percentile(cpus, 0.5);
            std::fprintf(out, "  %-58s %6.2f   (%s: %.2f)\n", "CPU per pane (median) / CPU per ffplay window",
                         cpu / players.cpuPercentPerWindow, PathName(other),
                         otherPath.ok ? otherPath.cpuPerPane / players.cpuPercentPerWindow : -1);
            std::fprintf(out, "  %-58s %6.2f   (%.2f %% against %.2f %%, run 1's X server)\n",
                         "  the same with the X server's share on both sides",
                         (cpu + ours[0].xCpuPerPane) / (players.cpuPercentPerWindow + players.xCpuPercentPerWindow),
                         cpu + ours[0].xCpuPerPane, players.cpuPercentPerWindow + players.xCpuPercentPerWindow);
        }
    }
    std::fflush(out);
    return bench::Status();
}
