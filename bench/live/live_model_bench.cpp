// The live model against recorder-sim running as its own process (16 channels, a 704x576 H.264
// clip at 25 fps with a key frame a second):
//
//  1. 16 panes playing through the model for S seconds while a stand-in redraw takes every pane's
//     lock 30 times a second: this process's CPU per pane (percent of one core) and pictures per
//     second per pane as the redraw found them, beside 16 bare SDK live views of the same channels
//     without the model (pictures counted in the callback) and 16 `ffmpeg -re` decodes of the same
//     clip to null with one decoding thread each, measured in their steady state (CPU and ffmpeg's
//     own picture count in a window after their start), in the same run.
//  2. From startCurrentPageCell to a picture in all 16 panes, over R runs, beside 16 VOLDEX_RealPlay
//     calls made at once from 16 threads until each view has a picture.
//
// A figure that could not be measured (no picture, no ffmpeg count) is reported and the program
// exits with 1.
//
// Usage: live_model_bench [runs] [seconds]
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"
#include "live/model/PLLiveModel.h"

#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLDatabase.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"

#include "VoldexNetSDK.h"
#include "bench_util.h"
#include "live_sdk_view.h"
#include "live_bench_app.h"
#include "media_fixture.h"
#include "sim_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPanes = 16;
constexpr const char *kPassword = "bench-pw";
constexpr auto kRedrawPeriod = std::chrono::microseconds(33333);
// The reference decodes: one decoding thread each (the player's for pictures up to 720p), and the
// seconds they run before their window.
constexpr int kReferenceThreads = 1;
constexpr int kReferenceWarmSeconds = 3;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Waits until the condition holds; false after a minute.
bool waitFor(const std::function<bool()> &condition)
{
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The redraw: every pane's lock 30 times a second, pictures found counted per pane.
class Redraw {
public:
    explicit Redraw(std::vector<std::shared_ptr<PLLiveCellBean>> cells) : cells_(std::move(cells))
    {
        thread_ = std::thread([this] {
            auto due = Clock::now();
            while (!stop_.load()) {
                for (size_t i = 0; i < cells_.size(); ++i) {
                    if (cells_[i]->tryReadPicture(
                            [](const uint8_t *, const uint8_t *, const uint8_t *, int32_t, int32_t) {})) {
                        drawn_[i].fetch_add(1);
                    }
                }
                due += kRedrawPeriod;
                std::this_thread::sleep_until(due);
            }
        });
    }
    ~Redraw()
    {
        stop_.store(true);
        thread_.join();
    }
    uint64_t drawn(size_t i) const { return drawn_[i].load(); }
    uint64_t total() const
    {
        uint64_t n = 0;
        for (const auto &d : drawn_) {
            n += d.load();
        }
        return n;
    }

private:
    std::vector<std::shared_ptr<PLLiveCellBean>> cells_;
    std::array<std::atomic<uint64_t>, kPanes> drawn_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Bare SDK views: pictures per view slot (the user value is the slot).
std::array<std::atomic<uint32_t>, kPanes> g_pictures{};

int32_t OnPicture(int32_t, tagVOLDEXPictureData *, int64_t user, int64_t)
{
    g_pictures[static_cast<size_t>(user) % kPanes].fetch_add(1);
    return 0;
}

int32_t StartView(int32_t user, uint32_t channel, int64_t slot)
{
    const int32_t live = livebench::StartLiveView(user, channel, 3);
    if (live > 0) {
        VOLDEX_SetDecodeVideoMediaDataCallBack(live, OnPicture, slot);
    }
    return live;
}

bool allPictured()
{
    for (const auto &p : g_pictures) {
        if (p.load() == 0) {
            return false;
        }
    }
    return true;
}

void resetPictures()
{
    for (auto &p : g_pictures) {
        p.store(0);
    }
}

struct Load {
    double cpuPerStream = -1; // percent of one core
    double picturesPerSecond = -1;
};

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/voldex-live-model-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "live_model_bench: no temporary folder\n");
        return 1;
    }
    FILE *out = bench::Out();
    bench::QuietStdout quiet;
    mediafix::ClipSpec spec;
    spec.width = 704;
    spec.height = 576;
    // Longer than the reference decodes run: a raw H.264 input cannot be looped by ffmpeg.
    spec.seconds =
        static_cast<uint32_t>(std::max(10, seconds + kReferenceWarmSeconds + bench::kStartMarginSeconds + 2));
    mediafix::Clip clip;
    std::string error;
    if (!mediafix::MakeClip(VOLDEX_FFMPEG, dir.path().toStdString(), spec, &clip, &error)) {
        std::fprintf(stderr, "live_model_bench: %s\n", error.c_str());
        return 1;
    }
    livebench::RecorderApp stores(dir.path());
    if (!stores.Connect(
            "live_model_bench",
            {"--sdk-port", "0", "--http-port", "0", "--user", "admin", "--password", kPassword, "--channels", "16",
             "--media", clip.path},
            [] { return VOLDEX_Init() == 1; }, kPassword)) {
        return 1;
    }
    const std::shared_ptr<PLDeviceInfoBean> device = stores.device;

    auto model = PLLiveModel::initWithScreenModel(kPanes, stores.services());
    for (int32_t c = 1; c <= kPanes; ++c) {
        model->bindChannelInfo(stores.channels.channelInfoWithDeviceId(device->deviceId(), c), c - 1);
    }
    const auto cells = model->getLiveCellList();
    auto stopModel = [&] {
        model->stopCurrentPageCell();
        return waitFor([&] { return !model->workersRunning(); });
    };

    // 2. Start to a picture in every pane, and the reference.
    std::vector<double> modelStart;
    std::vector<double> directStart;
    for (int run = 0; run < runs; ++run) {
        {
            Redraw redraw(cells);
            const auto start = Clock::now();
            model->startCurrentPageCell();
            const bool all = waitFor([&] {
                for (size_t i = 0; i < cells.size(); ++i) {
                    if (redraw.drawn(i) == 0) {
                        return false;
                    }
                }
                return true;
            });
            modelStart.push_back(all ? msSince(start) : -1);
        }
        if (!stopModel()) {
            std::fprintf(stderr, "live_model_bench: the workers did not end\n");
            return 1;
        }
        resetPictures();
        std::array<int32_t, kPanes> views{};
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (int i = 0; i < kPanes; ++i) {
            threads.emplace_back([&views, &device, i] {
                views[static_cast<size_t>(i)] = StartView(device->userId(), static_cast<uint32_t>(i + 1), i);
            });
        }
        for (std::thread &t : threads) {
            t.join();
        }
        directStart.push_back(waitFor(allPictured) ? msSince(start) : -1);
        for (int32_t live : views) {
            if (live > 0) {
                VOLDEX_StopRealPlay(live);
            }
        }
    }

    // 1. Steady load: the model with its redraw, bare views, ffmpeg.
    Load modelLoad;
    {
        Redraw redraw(cells);
        model->startCurrentPageCell();
        waitFor([&] { return redraw.total() > static_cast<uint64_t>(kPanes); });
        const uint64_t drawnBefore = redraw.total();
        const double cpuBefore = bench::CpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double wall = msSince(start) / 1000;
        modelLoad.cpuPerStream = (bench::CpuSeconds() - cpuBefore) / wall * 100 / kPanes;
        modelLoad.picturesPerSecond = static_cast<double>(redraw.total() - drawnBefore) / wall / kPanes;
    }
    stopModel();

    Load bare;
    {
        resetPictures();
        std::array<int32_t, kPanes> views{};
        for (int i = 0; i < kPanes; ++i) {
            views[static_cast<size_t>(i)] = StartView(device->userId(), static_cast<uint32_t>(i + 1), i);
        }
        waitFor(allPictured);
        uint64_t before = 0;
        for (const auto &p : g_pictures) {
            before += p.load();
        }
        const double cpuBefore = bench::CpuSeconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double wall = msSince(start) / 1000;
        uint64_t after = 0;
        for (const auto &p : g_pictures) {
            after += p.load();
        }
        bare.cpuPerStream = (bench::CpuSeconds() - cpuBefore) / wall * 100 / kPanes;
        bare.picturesPerSecond = static_cast<double>(after - before) / wall / kPanes;
        for (int32_t live : views) {
            if (live > 0) {
                VOLDEX_StopRealPlay(live);
            }
        }
    }

    // The reference: the same clip decoded by ffmpeg at its own rate, in its steady state.
    const bench::SteadyDecodes reference =
        bench::SteadyFfmpegDecodes({clip.path}, kPanes, kReferenceThreads, kReferenceWarmSeconds, seconds,
                                   std::filesystem::path(dir.path().toStdString()) / "reference");

    stores.manager->logoutDevice(device);
    model.reset();
    std::fprintf(out, "16 panes of 704x576 H.264 at 25 fps from recorder-sim, %d s each, %d start runs\n", seconds,
                 runs);
    const auto loadRow = [&](const char *label, const Load &load, const char *per, const char *why) {
        if (load.picturesPerSecond <= 0) {
            bench::Missing(label, why);
            return;
        }
        std::fprintf(out, "  %-60s CPU %6.1f %% per %s   %5.1f pictures/s per %s\n", label, load.cpuPerStream, per,
                     load.picturesPerSecond, per);
    };
    loadRow("live model, 16 panes, 30 Hz redraw taking each pane's lock", modelLoad, "pane",
            "the redraw found no picture");
    loadRow("reference: 16 bare SDK live views, no model", bare, "view", "no picture reached the callback");
    const std::string ffmpegLabel = "reference: 16 ffmpeg -re decodes of the clip to null";
    if (reference.ok) {
        std::fprintf(out,
                     "  %-60s CPU %6.1f %% per decode   %5.1f pictures/s per decode (counted, steady, %d thread)\n",
                     ffmpegLabel.c_str(), reference.cpuPercentPerDecode, reference.picturesPerSecondPerDecode,
                     kReferenceThreads);
    } else {
        bench::Missing(ffmpegLabel, reference.error);
    }
    const auto startRow = [&](const std::string &label, const std::vector<double> &ms) {
        const auto failed = std::count(ms.begin(), ms.end(), -1.0);
        if (failed > 0) {
            bench::Missing(label, std::to_string(failed) + " of " + std::to_string(ms.size()) +
                                      " runs gave no picture in every pane within a minute");
            return;
        }
        std::fprintf(out, "  %-60s p50 %8.1f ms  p95 %8.1f ms\n", label.c_str(), bench::Percentile(ms, 0.5),
                     bench::Percentile(ms, 0.95));
    };
    startRow("startCurrentPageCell to a picture in all 16 panes", modelStart);
    startRow("reference: 16 VOLDEX_RealPlay from 16 threads to all pictured", directStart);
    std::fflush(out);
    return bench::Status();
}
