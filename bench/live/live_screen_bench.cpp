// The live screen against recorder-sim running as its own process, 16 channels each streaming a
// 720x576 H.264 clip at 25 fps (a key frame a second) of its own hue:
//
//  16 panes of the live screen (a 1280x720 window, so landscape: the grid fills it) drawn by the
//  screen's own 30 Hz redraw on the event loop for S seconds, under Xvfb with Mesa: this process's
//  CPU per pane (percent of one core) and the X server's, pictures drawn per pane per second (paints
//  of the pane's player view), the redraw tick's time p50/p95 and memory per pane (the resident
//  size while the 16 play less the one before the screen opened, over 16); beside 16 `ffmpeg -re`
//  decodes of the same 16 clips to null in the same run (CPU and resident size per decode).
//
// Without a display the program runs itself again under xvfb-run with the xcb platform.
//
// Usage: live_screen_bench [seconds]
#include "live/PLFavoritesChannelDao.h"
#include "live/PLFavoritesDao.h"
#include "live/PLLiveCollectionViewCell.h"
#include "live/PLLiveModel.h"
#include "live/PLLiveViewController.h"

#include "devices/PLAlarmEventDao.h"
#include "devices/PLChannelInfoManger.h"
#include "devices/PLDeviceInfoManager.h"
#include "devices/PLLocalDeviceInfoDao.h"
#include "devices/PLSDK.h"
#include "foundation/AppIdentity.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLDatabase.h"
#include "foundation/PLTimerSource.h"
#include "foundation/SecretStore.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UserDefaults.h"
#include "media/PLAirPlayerView.h"
#include "shell/PLVersionCheckUtil.h"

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

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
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

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpuSeconds(const rusage &ru)
{
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double selfCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return cpuSeconds(ru);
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

// CPU seconds a process has used (user + system), -1 when unreadable.
double processCpuSeconds(pid_t pid)
{
    if (pid <= 0) {
        return -1;
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) { // fields 3.. after the name; 14 utime, 15 stime
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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

} // namespace

int main(int argc, char **argv)
{
    bench::EnsureDisplay(argc, argv, kXvfbGuard);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    // Settings, data and caches of this run only.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/voldex-live-screen-bench-XXXXXX"));
    if (out == nullptr || !dir.isValid()) {
        std::fprintf(stderr, "live_screen_bench: no output or temporary folder\n");
        return 1;
    }
    livebench::PointHomeInto(dir.path());
    QApplication app(argc, argv);
    AppIdentity::apply();
    bench::QuietStdout quiet;

    std::vector<mediafix::Clip> clips;
    // Longer than the reference decodes run: a raw H.264 input cannot be looped by ffmpeg.
    const std::vector<std::string> simArgs = livebench::HueRecorderArgs(
        dir.path().toStdString() + "/clips", kPanes, static_cast<uint32_t>(seconds) + 2, kPassword, &clips);
    if (simArgs.empty()) {
        return 1;
    }
    sim::SimProcess recorder;
    const uint16_t port = livebench::StartRecorder(recorder, simArgs, std::chrono::seconds(120));
    if (PLSDK::init() != 0 || port == 0) {
        std::fprintf(stderr, "live_screen_bench: no SDK or no recorder port\n");
        return 1;
    }

    livebench::RecorderApp stores(dir.path());
    const bool online = stores.LogIn(port, kPassword);
    PLDeviceInfoManager &manager = *stores.manager;
    PLChannelInfoManger &channels = stores.channels;
    PLFavoritesChannelDao &favoritesChannels = stores.favoritesChannels;
    PLFavoritesDao &favorites = stores.favorites;
    const std::shared_ptr<PLDeviceInfoBean> device = stores.device;
    if (!online) {
        std::fprintf(stderr, "live_screen_bench: login failed\n");
        return 1;
    }
    const PLLiveModel::Services services{manager, channels, favorites, favoritesChannels};

    // The screen opens on the automatic group it left: channels 1-16 on 16 panes.
    livebench::PrepareLiveScreen(stores, kPanes, kPanes);

    const double residentBefore = livebench::ResidentBytesOf(0);
    TimedTimers timers;
    auto *screen = new PLLiveViewController(nullptr, &timers, services);
    screen->resize(kWindowWidth, kWindowHeight);
    screen->show();
    if (!QTest::qWaitForWindowExposed(screen)) {
        std::fprintf(stderr, "live_screen_bench: the window never showed\n");
        return 1;
    }
    screen->viewWillAppear();
    livebench::PaintCounter counter;
    bool viewsReady = livebench::WaitFor(
        [&] { return screen->isPlaying() && screen->screenNumbersState() == static_cast<uint64_t>(kPanes); });
    std::vector<QObject *> views;
    for (int i = 0; viewsReady && i < kPanes; ++i) {
        PLLiveCollectionViewCell *cell = screen->cellForItem(i);
        if (cell == nullptr || cell->playerView() == nullptr) {
            viewsReady = false;
            break;
        }
        views.push_back(cell->playerView());
    }
    counter.watch(views);
    if (!viewsReady || !livebench::WaitFor([&] { return counter.allPainted(); })) {
        std::fprintf(stderr, "live_screen_bench: the 16 panes never all drew a picture\n");
        return 1;
    }
    QTest::qWait(1000); // past the first key frames

    const pid_t xServer = xServerPid();
    const uint64_t paintsBefore = counter.total();
    const double cpuBefore = selfCpuSeconds();
    const double xBefore = processCpuSeconds(xServer);
    timers.measuring = true;
    const auto start = Clock::now();
    QTest::qWait(seconds * 1000);
    const double wall = secondsSince(start);
    timers.measuring = false;
    const double screenCpu = (selfCpuSeconds() - cpuBefore) / wall * 100 / kPanes;
    const double xCpu = xServer > 0 ? (processCpuSeconds(xServer) - xBefore) / wall * 100 / kPanes : -1;
    const double pictures = static_cast<double>(counter.total() - paintsBefore) / wall / kPanes;
    const double memoryPerPane = (livebench::ResidentBytesOf(0) - residentBefore) / kPanes / (1024 * 1024);

    PLLiveModel *model = screen->liveModel();
    screen->viewWillDisappear();
    livebench::WaitFor([&] { return !model->workersRunning(); });
    delete screen;

    // The reference: 16 ffmpeg -re decodes of the same clips to null, one decoding thread each as
    // the stream player's decoder has.
    double ffmpegCpu = 0;
    double ffmpegResident = 0;
    {
        std::vector<pid_t> children;
        const std::string limit = std::to_string(seconds);
        const auto ffStart = Clock::now();
        for (int i = 0; i < kPanes; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                execl(VOLDEX_FFMPEG, VOLDEX_FFMPEG, "-hide_banner", "-nostdin", "-loglevel", "error", "-threads", "1",
                      "-re", "-stream_loop", "-1", "-t", limit.c_str(), "-i",
                      clips[static_cast<size_t>(i)].path.c_str(), "-f", "null", "-", static_cast<char *>(nullptr));
                _exit(127);
            }
            children.push_back(pid);
        }
        // Resident size half-way (a forked child's peak figure would still hold this process's).
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
        for (pid_t pid : children) {
            ffmpegResident += livebench::ResidentBytesOf(pid) / (1024 * 1024);
        }
        ffmpegResident /= kPanes;
        double cpu = 0;
        for (pid_t pid : children) {
            rusage ru{};
            wait4(pid, nullptr, 0, &ru);
            cpu += cpuSeconds(ru);
        }
        const double ffWall = secondsSince(ffStart);
        ffmpegCpu = cpu / ffWall * 100 / kPanes;
    }

    manager.logoutDevice(device);
    std::fprintf(out,
                 "16 panes of 720x576 H.264 at 25 fps (a hue per channel) from recorder-sim, drawn by the live screen "
                 "in a %dx%d window under Xvfb, %d s\n",
                 kWindowWidth, kWindowHeight, seconds);
    std::fprintf(out, "  %-58s CPU %6.1f %% per pane (X server %.1f %% per pane)   %5.1f pictures drawn/s per pane\n",
                 "live screen, 16 panes, its 30 Hz redraw", screenCpu, xCpu, pictures);
    std::fprintf(out, "  %-58s p50 %6.2f ms  p95 %6.2f ms  (%zu ticks)\n", "redraw tick (all 16 panes)",
                 bench::Percentile(timers.tickMs, 0.5), bench::Percentile(timers.tickMs, 0.95), timers.tickMs.size());
    std::fprintf(out, "  %-58s %6.1f MiB per pane\n", "memory: resident growth with 16 playing, over 16",
                 memoryPerPane);
    std::fprintf(out, "  %-58s CPU %6.1f %% per decode   %.1f MiB resident per decode\n",
                 "reference: 16 ffmpeg -re decodes of the same clips to null", ffmpegCpu, ffmpegResident);
    std::fprintf(out, "  %-58s %6.2f\n", "CPU per pane / CPU per ffmpeg decode",
                 ffmpegCpu > 0 ? screenCpu / ffmpegCpu : -1);
    std::fflush(out);
    return 0;
}
