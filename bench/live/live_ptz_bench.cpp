// PTZ press to the recorder: a live pane in PTZ mode sends a zoom start (and its stop) as the
// screen's PTZ controls do, through the device's serial PTZ queue and the SDK bridge; the time from
// the press on the GUI thread to recorder-sim's printed command line, p50/p95 over N presses,
// beside VOLDEX_PTZControl called directly on the same recorder in the same run (the ratio is the
// application's share of the path).
//
// Usage: live_ptz_bench [presses]
#include "live/screens/PLLiveCollectionViewCell.h"

#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLDatabase.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"

#include "VoldexNetSDK.h"
#include "bench_util.h"
#include "live_bench_app.h"
#include "sim_process.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char *kPassword = "bench-pw";
constexpr int32_t kZoomIn = 0x302;
constexpr int32_t kStop = 0x901;

size_t ptzLines(const sim::SimProcess &recorder)
{
    size_t n = 0;
    for (const std::string &line : recorder.Lines()) {
        n += line.rfind("ptz ", 0) == 0 ? 1 : 0;
    }
    return n;
}

// Milliseconds from `send` until the recorder printed its `n`-th PTZ line; -1 after 10 s.
double untilLine(const sim::SimProcess &recorder, size_t n, const std::function<void()> &send)
{
    const auto start = Clock::now();
    send();
    while (ptzLines(recorder) < n) {
        QCoreApplication::processEvents();
        if (Clock::now() - start > std::chrono::seconds(10)) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(FILE *out, const char *what, const std::vector<double> &ms)
{
    std::fprintf(out, "%-44s p50 %7.2f ms  p95 %7.2f ms  (%zu presses)\n", what, bench::Percentile(ms, 0.5),
                 bench::Percentile(ms, 0.95), ms.size());
}

} // namespace

int main(int argc, char **argv)
{
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/voldex-live-ptz-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "live_ptz_bench: no temporary folder\n");
        return 1;
    }
    FILE *out = bench::Out();
    bench::QuietStdout quiet;
    livebench::RecorderApp stores(dir.path());
    if (!stores.Connect(
            "live_ptz_bench",
            {"--sdk-port", "0", "--http-port", "0", "--user", "admin", "--password", kPassword, "--channels", "1"},
            [] { return VOLDEX_Init() == 1; }, kPassword)) {
        return 1;
    }
    PLDeviceInfoManager &manager = *stores.manager;
    const std::shared_ptr<PLDeviceInfoBean> device = stores.device;
    const auto channel = stores.channels.channelInfoWithDeviceId(device->deviceId(), 1);
    if (!channel) {
        std::fprintf(stderr, "live_ptz_bench: the recorder has no channel 1\n");
        return 1;
    }

    // The pane in PTZ mode, as the screen shows it with one channel.
    auto bean = std::make_shared<PLLiveCellBean>();
    bean->setChannelInfo(channel);
    bean->setCellStatus(PLLiveCellBean::kBoundCell);
    PLLiveCollectionViewCell pane(nullptr, nullptr, &manager);
    pane.cellSetDelegate(nullptr, 1, 0, bean, true, 1);

    std::vector<double> app_ms;
    std::vector<double> direct_ms;
    size_t lines = ptzLines(stores.recorder);
    const uint32_t index = static_cast<uint32_t>(channel->channelDetailInfo()->channelIndex());
    const int32_t speed = stores.storage.setting(PLSettings::kPTZSpeed);
    for (int i = 0; i < presses; ++i) {
        // Alternating, so each side meets the same recorder state.
        const double a = untilLine(stores.recorder, ++lines, [&] { pane.ptzStartWithCommand(kZoomIn); });
        untilLine(stores.recorder, ++lines, [&] { pane.ptzStopWithCommand(kStop); });
        const double d = untilLine(stores.recorder, ++lines, [&] {
            VOLDEX_PTZControl(device->userId(), index, kZoomIn, 0, static_cast<uint32_t>(speed));
        });
        untilLine(stores.recorder, ++lines,
                  [&] { VOLDEX_PTZControl(device->userId(), index, kStop, 1, static_cast<uint32_t>(speed)); });
        if (a < 0 || d < 0) {
            std::fprintf(stderr, "live_ptz_bench: a command did not reach the recorder\n");
            return 1;
        }
        app_ms.push_back(a);
        direct_ms.push_back(d);
    }
    report(out, "press in the live pane -> recorder line", app_ms);
    report(out, "VOLDEX_PTZControl directly -> recorder line", direct_ms);
    std::fprintf(out, "ratio (pane / direct): p50 %.2f  p95 %.2f\n",
                 bench::Percentile(app_ms, 0.5) / bench::Percentile(direct_ms, 0.5),
                 bench::Percentile(app_ms, 0.95) / bench::Percentile(direct_ms, 0.95));
    std::fflush(out);
    manager.logoutDevice(device);
    return 0;
}
