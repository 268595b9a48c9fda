// The live screen over hours, shortened: recorder-sim as its own process with 16 channels, each a
// 720x576 H.264 clip at 25 fps of its own hue, and the live screen (1280x720, under Xvfb with Mesa)
// playing 4 panes for M minutes, then 16 panes and back to 4, C times, N minutes each. The resident
// size and the heap in use (malloc's count of allocated bytes) are sampled each minute; the closing
// note gives the curve and the two goals: after the first 5 minutes the resident size grows by
// less than 5 % over the rest of the 4-pane run, and after each 16 -> 4 it returns to within 10 %
// of the 4-pane level.
//
// Without a display the program runs itself again under xvfb-run with the xcb platform.
//
// Usage: live_soak_bench [four-pane minutes=30] [cycles=10] [minutes per split of a cycle=1]
// With VOLDEX_LIVE_SOAK_SNAPSHOTS=<folder>, each sample also leaves there the process's memory map
// (minute-N.smaps) and malloc's account of its heaps (minute-N.malloc.xml), to see what holds the
// resident size.
#include "devices/PLFavoritesChannelDao.h"
#include "devices/PLFavoritesDao.h"
#include "live/PLLiveModel.h"
#include "live/PLLiveViewController.h"

#include "devices/PLChannelInfoManger.h"
#include "devices/PLDeviceInfoManager.h"
#include "devices/PLSDK.h"
#include "foundation/AppIdentity.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLTimerSource.h"
#include "foundation/ProcessMemory.h"
#include "foundation/TOBRNetworkUtil.h"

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
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

struct Sample {
    int minute;
    int panes;
    double residentMiB;
    double heapMiB;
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
    FILE *out = fdopen(dup(STDOUT_FILENO), "w");
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/voldex-live-soak-bench-XXXXXX"));
    if (out == nullptr || !dir.isValid()) {
        std::fprintf(stderr, "live_soak_bench: no output or temporary folder\n");
        return 1;
    }
    livebench::PointHomeInto(dir.path());
    QApplication app(argc, argv);
    AppIdentity::apply();
    bench::QuietStdout quiet;

    std::vector<mediafix::Clip> clips;
    const std::vector<std::string> simArgs =
        livebench::HueRecorderArgs(dir.path().toStdString() + "/clips", kChannels, 20, kPassword, &clips);
    if (simArgs.empty()) {
        return 1;
    }
    sim::SimProcess recorder;
    const uint16_t port = livebench::StartRecorder(recorder, simArgs, std::chrono::seconds(120));
    if (PLSDK::init() != 0 || port == 0) {
        std::fprintf(stderr, "live_soak_bench: no SDK or no recorder port\n");
        return 1;
    }
    livebench::RecorderApp stores(dir.path());
    if (!stores.LogIn(port, kPassword)) {
        std::fprintf(stderr, "live_soak_bench: login failed\n");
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
    if (!livebench::WaitFor([&] { return screen->isPlaying() && screen->screenNumbersState() == 4; })) {
        std::fprintf(stderr, "live_soak_bench: the 4 panes never played\n");
        return 1;
    }

    const QString snapshots = qEnvironmentVariable("VOLDEX_LIVE_SOAK_SNAPSHOTS");
    std::vector<Sample> samples;
    int minute = 0;
    const auto playMinutes = [&](int minutes, int panes) {
        for (int i = 0; i < minutes; ++i) {
            QTest::qWait(60 * 1000);
            samples.push_back({++minute, panes, livebench::ResidentBytesOf(0) / kMiB, heapInUseMiB()});
            if (!snapshots.isEmpty()) {
                snapshotMemory(snapshots, minute);
            }
            std::fprintf(stderr, "live_soak_bench: minute %d, %d panes, %.1f MiB resident\n", minute, panes,
                         samples.back().residentMiB);
        }
    };
    playMinutes(fourMinutes, 4);
    const double fourPaneLevel = samples.back().residentMiB;
    std::vector<double> returns; // resident size at the end of each return to 4 panes
    for (int c = 0; c < cycles; ++c) {
        screen->onScreen16ButtonClick();
        playMinutes(cycleMinutes, 16);
        screen->onScreen4ButtonClick();
        playMinutes(cycleMinutes, 4);
        returns.push_back(samples.back().residentMiB);
    }

    PLLiveModel *model = screen->liveModel();
    screen->viewWillDisappear();
    livebench::WaitFor([&] { return !model->workersRunning(); });
    delete screen;
    stores.manager->logoutDevice(stores.device);

    std::fprintf(out,
                 "live screen (%dx%d, Xvfb) on recorder-sim, 720x576 H.264 at 25 fps: 4 panes for %d min, then 16 "
                 "and back to 4 x%d (%d min each); resident size before the screen %.1f MiB\n",
                 kWindowWidth, kWindowHeight, fourMinutes, cycles, cycleMinutes, residentBefore);
    std::fprintf(out, "  %6s %6s %14s %14s\n", "minute", "panes", "resident MiB", "heap in use MiB");
    for (const Sample &s : samples) {
        std::fprintf(out, "  %6d %6d %14.1f %14.1f\n", s.minute, s.panes, s.residentMiB, s.heapMiB);
    }
    if (fourMinutes > kSettleMinutes) {
        const double settled = samples[static_cast<size_t>(kSettleMinutes - 1)].residentMiB;
        const double growth = (fourPaneLevel - settled) / settled * 100;
        std::fprintf(out, "  %-58s %+6.1f %%  (goal < 5 %%: %s)\n", "4 panes: growth from minute 5 to the last", growth,
                     growth < 5 ? "met" : "missed");
    }
    if (!returns.empty()) {
        double worst = 0;
        for (double r : returns) {
            worst = std::max(worst, std::abs(r - fourPaneLevel) / fourPaneLevel * 100);
        }
        std::fprintf(out, "  %-58s %6.1f %%  (goal within 10 %%: %s)\n",
                     "16 -> 4: largest distance from the 4-pane level", worst, worst <= 10 ? "met" : "missed");
    }
    std::fflush(out);
    return 0;
}
