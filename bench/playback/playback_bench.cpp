// Remote playback bench against recorder-sim running as its own process:
//
//  1. Start to first picture: PLRecordModel's start of one recording (open, start, speed) until the
//     first decoded picture sits in the frame holder, over R runs of a 720p H.264 clip with one key
//     frame a second; beside `sdk-cli playback` on the same recorder, whose first_picture_ms counts
//     from its open to its first picture (R runs, process start and login not counted).
//  2. One 3840 x 2160 picture with padded rows copied into the frame holder (row by row, under its
//     lock) beside a bare memcpy of its three planes.
//
// Usage: playback_bench [runs]
#include "bench_util.h"
#include "devices/model/PLChannelInfoBean.h"
#include "devices/model/PLChannelInfoManger.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLLocalDeviceInfoBean.h"
#include "devices/model/PLSDK.h"
#include "foundation/PLPublicUtil.h"
#include "media_fixture.h"
#include "playback/model/PLRecordModel.h"
#include "sim_process.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Unix seconds. The simulator, the model's file search and the CLI arguments are all built from
// this start and length, so the three address the same span, 1700000000 to 1700000600. Changing
// the values anywhere but here would make a search miss the recording.
constexpr uint32_t kRecordingStart = 1700000000;
constexpr uint32_t kRecordingSeconds = 600;
constexpr const char *kPassword = "bench-pw";

void Row(const char *what, const std::vector<double> &ours, const char *refName, const std::vector<double> &ref)
{
    std::printf("%-34s p50 %8.2f  p95 %8.2f   | %-18s p50 %8.2f  p95 %8.2f\n", what, bench::Percentile(ours, 0.5),
                bench::Percentile(ours, 0.95), refName, bench::Percentile(ref, 0.5), bench::Percentile(ref, 0.95));
}

// A reader that didn't get the lock counts as "no picture yet", so the caller simply probes again.
// The reader lives only for this call, which leaves the holder free for the writer between probes.
bool HolderHasPicture(PLRecordModel &model)
{
    const PLRecordingViewDataBean::Reader reader(model.recordingViewData());
    return reader.locked() && reader.hasVideoData();
}

// Logs in once, then times each run with its own call to initRecordModel. The result may hold
// fewer samples than runs: it is empty after a failed login or without a channel, and a run that
// times out adds nothing.
std::vector<double> ModelRuns(int runs, uint16_t port)
{
    std::vector<double> out;
    auto local = std::make_shared<PLLocalDeviceInfoBean>();
    local->setRowid(1);
    local->setIp(QStringLiteral("127.0.0.1"));
    local->setPort(port);
    local->setDeviceUserName(QStringLiteral("admin"));
    local->setPassword(QLatin1String(kPassword));
    auto device = std::make_shared<PLDeviceInfoBean>();
    device->setLocalDeviceInfo(local);
    PLSDK::localLogin(device.get());
    if (!device->isDeviceOnLine()) {
        std::fprintf(stderr, "login failed: %d\n", device->lastErrorCode());
        return out;
    }
    PLDeviceInfoManager::sharedInstance().setDeviceInfoList({device});
    std::vector<std::shared_ptr<PLChannelInfoBean>> channels;
    PLSDK::queryChannerList(channels, device.get());
    if (channels.empty()) {
        return out;
    }
    const auto channel = channels.front();
    const tagVOLDEXTime from =
        PLPublicUtil::getGregorianTimeStructWithDate(QDateTime::fromSecsSinceEpoch(kRecordingStart));
    const tagVOLDEXTime to = PLPublicUtil::getGregorianTimeStructWithDate(
        QDateTime::fromSecsSinceEpoch(kRecordingStart + kRecordingSeconds));
    for (int run = 0; run < runs; ++run) {
        const auto model = PLRecordModel::initRecordModel();
        // The search comes before the clock is read, so its time isn't part of the sample. An
        // empty result ends the whole series instead of skipping one run.
        const auto files = model->getRecordListWithChannelInfoBean(channel.get(), device.get(), from, to);
        if (files.empty()) {
            break;
        }
        const auto start = Clock::now();
        bool started = false;
        // The wait below tests started on entry and doesn't wait for it to change, so this
        // callback has to have run by the time the call returns. If it hasn't, the run yields no
        // sample.
        model->startRecordWithFindData(files.front().get(), channel.get(), [&] {
            const int32_t h = model->playbackHandle();
            model->playbackControl_Start(h);
            model->playbackControl_SetSpeed(h, 9);
            started = true;
        });
        const auto giveUp = start + std::chrono::seconds(20);
        // Polling every 200 microseconds can overstate a sample by about one sleep, small against
        // times in milliseconds. The 20 second limit keeps a stream without pictures from hanging
        // the bench.
        while (started && !HolderHasPicture(*model) && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The loop also ends at the deadline, so the holder is probed once more. A timed-out run
        // is left out, not recorded as 20000 ms, which would distort the p95.
        if (started && HolderHasPicture(*model)) {
            out.push_back(Ms(Clock::now() - start).count());
        }
        // Reached after a timeout too, so a failed run is also stopped and retired before the next
        // begins.
        model->playbackControl_Stop(model->playbackHandle());
        PLRecordModel::retire(model.get());
    }
    PLSDK::logout(device.get());
    PLDeviceInfoManager::sharedInstance().setDeviceInfoList({});
    return out;
}

// Each run is a new process that reports its own time, so spawning and waiting here don't enter
// the sample. A run that can't be spawned is skipped.
std::vector<double> CliRuns(int runs, uint16_t port)
{
    std::vector<double> out;
    for (int run = 0; run < runs; ++run) {
        sim::SimProcess cli;
        if (!cli.Spawn(VOLDEX_SDK_CLI, {"playback", "127.0.0.1", std::to_string(port), "admin", kPassword, "1",
                                        std::to_string(kRecordingStart),
                                        std::to_string(kRecordingStart + kRecordingSeconds), "--seconds", "1"})) {
            continue;
        }
        cli.Wait();
        for (const std::string &line : cli.Lines()) {
            double ms = -1;
            // sscanf returns 1 only when the label matches and a number follows: "first_picture_ms
            // 41.5" adds 41.5, while other output lines and negative values are ignored.
            if (std::sscanf(line.c_str(), "first_picture_ms %lf", &ms) == 1 && ms >= 0) {
                out.push_back(ms);
            }
        }
    }
    return out;
}

// Both copies are timed in turn within one loop, so a change in machine load affects both series
// alike.
void CopyRows(int runs)
{
    constexpr uint32_t kW = 3840;
    constexpr uint32_t kH = 2160;
    constexpr uint32_t kPad = 64; // decoders pad their rows
    // With padding, a luma row takes 3904 bytes and a chroma row 1984. The line sizes set below
    // must match these allocations, or a row-by-row copy would read the wrong bytes.
    std::vector<uint8_t> planes[3] = {std::vector<uint8_t>((kW + kPad) * kH, 0x40),
                                      std::vector<uint8_t>((kW / 2 + kPad) * (kH / 2), 0x80),
                                      std::vector<uint8_t>((kW / 2 + kPad) * (kH / 2), 0xC0)};
    tagVOLDEXPictureData picture{};
    picture.ulPicWidth = kW;
    picture.ulPicHeight = kH;
    picture.pucData[0] = planes[0].data();
    picture.pucData[1] = planes[1].data();
    picture.pucData[2] = planes[2].data();
    picture.ulLineSize[0] = kW + kPad;
    picture.ulLineSize[1] = kW / 2 + kPad;
    picture.ulLineSize[2] = kW / 2 + kPad;
    PLRecordingViewDataBean holder;
    holder.storePicture(picture); // the planes grow once
    // Tightly packed 4:2:0 needs 3840 * 2160 * 3 / 2 = 12441600 bytes. The vector zero-fills them,
    // so the pages are already touched before the first timed memcpy.
    std::vector<uint8_t> target(kW * kH * 3 / 2);
    std::vector<double> ours;
    std::vector<double> bare;
    const int n = runs * 10;
    for (int i = 0; i < n; ++i) {
        auto t0 = Clock::now();
        holder.storePicture(picture);
        ours.push_back(Ms(Clock::now() - t0).count());
        t0 = Clock::now();
        // Copies each plane as one block without regard to padding: the byte count equals the
        // picture's, but the result isn't a usable image, only a speed reference. The planes land
        // at offsets 0, 8294400 and 10368000.
        std::memcpy(target.data(), planes[0].data(), kW * kH);
        std::memcpy(target.data() + kW * kH, planes[1].data(), kW * kH / 4);
        std::memcpy(target.data() + kW * kH * 5 / 4, planes[2].data(), kW * kH / 4);
        bare.push_back(Ms(Clock::now() - t0).count());
    }
    Row("2160p picture into the holder (ms)", ours, "bare memcpy", bare);
}

} // namespace

int main(int argc, char **argv)
{
    // Text that isn't a number gives 0 from atoi and is raised to 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // Declared before the recorder and the application so it is destroyed after them; the clip the
    // recorder serves lies in this directory. The variables are set before QApplication is built,
    // so settings and caches go here and not to the user's home.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/voldex-playback-bench-XXXXXX"));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/cache")));
    // A platform chosen by the caller is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    mediafix::ClipSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.seconds = 4;
    mediafix::Clip clip;
    std::string error;
    if (!mediafix::MakeClip(VOLDEX_FFMPEG, home.path().toStdString(), spec, &clip, &error)) {
        std::fprintf(stderr, "clip: %s\n", error.c_str());
        return 1;
    }
    sim::SimProcess recorder;
    if (!recorder.Start(VOLDEX_RECORDER_SIM,
                        {"--sdk-port", "0", "--http-port", "0", "--user", "admin", "--password", kPassword,
                         "--channels", "1", "--media", clip.path, "--recordings", "1", "--recording-start",
                         std::to_string(kRecordingStart), "--recording-seconds", std::to_string(kRecordingSeconds)})) {
        std::fprintf(stderr, "recorder-sim did not start\n");
        return 1;
    }
    uint16_t port = 0;
    // Port 0 was requested, so the real one is taken from the text after the last space of the
    // "ready " line: an ending of " 40001" gives 40001.
    for (const std::string &line : recorder.Lines()) {
        if (line.rfind("ready ", 0) == 0) {
            port = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1)));
        }
    }
    if (PLSDK::init() != 0) {
        return 1;
    }
    std::printf("playback_bench: %d runs, 720p H.264, one key frame a second\n", runs);
    std::vector<double> ours;
    {
        // Standard output is silenced only within this block, so the result rows below still
        // print.
        bench::QuietStdout quiet;
        ours = ModelRuns(runs, port);
    }
    const std::vector<double> cli = CliRuns(runs, port);
    Row("start to first picture (ms)", ours, "sdk-cli playback", cli);
    CopyRows(runs);
    recorder.Stop();
    // A side without a single sample makes the exit status 1, even though the rows were printed.
    return ours.empty() || cli.empty() ? 1 : 0;
}
