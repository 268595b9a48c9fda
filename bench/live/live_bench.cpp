// Live-view bench against recorder-sim running as its own process (its CPU is not ours):
//
//  1. RealPlay to the first picture, over R runs of one view of a 720p H.264 clip with one key
//     frame a second. The simulator's live view joins its running clip where it is, so a view
//     waits for the next key frame: the goal is at most one GOP + 100 ms. Shown beside it: when
//     the first key frame was reassembled (the wait for it), the share after it (decode, pacing,
//     delivery), the same runs with the decoder limited to one thread (frame threads hold
//     pictures back), and ffmpeg's time to its first picture of the same clip read from a file
//     (process start included).
//  2. 16 simultaneous views of a 1080p H.264 clip, measured for S seconds after their start: this
//     process's CPU (percent of one core and per picture), pictures per second (counted), and
//     pictures dropped (frames reassembled after the first key frame that never came out as
//     pictures), beside 16 ffmpeg decodes of the same clip at its own rate (-re ... -f null),
//     measured the same way (a window after their start, pictures counted by ffmpeg). Both sides
//     decode with two threads: the player's decoders are fixed at two for this part (without a
//     picture size hint the player would take one). kSixteenRuns runs, each the views then the
//     decodes; the ratio of CPU per picture is judged by its median over the runs (printed with the
//     spread), the lost packets in every run. A side without a figure is reported and the program
//     exits with 1.
//
// A figure is never made of a failed run: a failed ffmpeg run leaves its figure missing, and a
// recorder that does not start (VOLDEX_BENCH_RECORDER_SIM replaces its program) or a login that
// fails names the figures of its part as missing.
//
// Usage: live_bench [runs] [seconds]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VoldexNetSDK.h"
#include "bench_util.h"
#include "live_sdk_view.h"
#include "media_fixture.h"
#include "module_code.h"
#include "sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kViews = 16;
constexpr uint32_t kGop = 25;                                    // one key frame a second at 25 pictures per second
constexpr double kGoalFirstPictureMs = 1000.0 * kGop / 25 + 100; // one GOP + 100 ms
// Decoding threads of both sides in the 16 views, and the seconds both sides run before their window.
constexpr int kPlayerThreads = 2;
constexpr int kWarmSeconds = 3;
constexpr int kSixteenRuns = 3;

// Per live handle slot: what the callbacks saw (handles are 200000001 upwards, one per view).
struct ViewSeen {
    std::atomic<int64_t> firstKeyUs{-1};
    std::atomic<int64_t> firstPictureUs{-1};
    std::atomic<uint32_t> framesAfterKey{0};
    std::atomic<uint32_t> pictures{0};
    std::atomic<bool> keySeen{false};
};
constexpr int kSlots = 64;
std::array<ViewSeen, kSlots> g_views;
Clock::time_point g_start;

int64_t SinceStartUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - g_start).count();
}

ViewSeen &Slot(int64_t user)
{
    return g_views[static_cast<size_t>(user) % kSlots];
}

int32_t OnFrame(int32_t, tagVOLDEXParseVideoData *frame, int64_t user, int64_t)
{
    ViewSeen &v = Slot(user);
    if (frame->ulFrameType == 0 && !v.keySeen.exchange(true)) {
        v.firstKeyUs.store(SinceStartUs());
    }
    if (v.keySeen.load()) {
        ++v.framesAfterKey;
    }
    return 0;
}

int32_t OnPicture(int32_t, tagVOLDEXPictureData *, int64_t user, int64_t)
{
    ViewSeen &v = Slot(user);
    if (v.pictures.fetch_add(1) == 0) {
        v.firstPictureUs.store(SinceStartUs());
    }
    return 0;
}

void ResetSlot(int i)
{
    ViewSeen &v = g_views[static_cast<size_t>(i)];
    v.firstKeyUs = -1;
    v.firstPictureUs = -1;
    v.framesAfterKey = 0;
    v.pictures = 0;
    v.keySeen = false;
}

int32_t StartView(int32_t user, uint32_t channel)
{
    const int32_t live = livebench::StartLiveView(user, channel, 1);
    if (live > 0) {
        VOLDEX_SetParseVideoDataCallBack(live, OnFrame, channel);
        VOLDEX_SetDecodeVideoMediaDataCallBack(live, OnPicture, channel);
    }
    return live;
}

// The recorder program: VOLDEX_BENCH_RECORDER_SIM when set (a missing program there shows how the
// bench reports a recorder that does not start), else the one the build made.
std::string RecorderProgram()
{
    const char *asked = std::getenv("VOLDEX_BENCH_RECORDER_SIM");
    return asked != nullptr ? std::string(asked) : std::string(VOLDEX_RECORDER_SIM);
}

bool StartRecorder(sim::SimProcess &recorder, const std::string &clip, std::string *http)
{
    if (!recorder.Start(RecorderProgram(), {"--sdk-port", "0", "--http-port", "0", "--user", "admin", "--password",
                                            "bench-pw", "--channels", "16", "--media", clip})) {
        return false;
    }
    for (const std::string &l : recorder.Lines()) {
        if (l.rfind("ready ", 0) == 0) {
            *http = l.substr(l.rfind(' ') + 1);
        }
    }
    return !http->empty();
}

void FirstPicture(int32_t user, int runs, const mediafix::Clip &clip, const char *decoder)
{
    std::vector<double> first, keyWait, after;
    std::mt19937 rng(7);
    int failed = 0;
    for (int r = 0; r < runs; ++r) {
        ResetSlot(1);
        g_start = Clock::now();
        const int32_t live = StartView(user, 1);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (g_views[1].firstPictureUs.load() < 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int64_t pic = g_views[1].firstPictureUs.load();
        const int64_t key = g_views[1].firstKeyUs.load();
        if (live < 0 || pic < 0 || key < 0) {
            ++failed;
        } else {
            first.push_back(static_cast<double>(pic) / 1000.0);
            keyWait.push_back(static_cast<double>(key) / 1000.0);
            after.push_back(static_cast<double>(pic - key) / 1000.0);
        }
        VOLDEX_StopRealPlay(live);
        // The next view joins the clip at another point of its GOP.
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 1000));
    }
    std::fprintf(bench::Out(), "RealPlay to first picture, 720p H.264, GOP 1 s, %s, %zu runs (%d failed)\n", decoder,
                 first.size(), failed);
    if (first.empty()) {
        bench::Missing(std::string("first picture, ") + decoder, "no run showed a picture");
        return;
    }
    // The goal: at most one GOP + 100 ms, the wait for the next key frame and its decode.
    const double p50 = bench::Percentile(first, 0.5);
    const double p95 = bench::Percentile(first, 0.95);
    const std::string figure = std::string("RealPlay to first picture, ") + decoder;
    const std::string goal50 =
        bench::Goal(figure + ", p50", bench::Figure(p50, 1, "ms"), p50 <= kGoalFirstPictureMs, "at most 1100 ms");
    const std::string goal95 =
        bench::Goal(figure + ", p95", bench::Figure(p95, 1, "ms"), p95 <= kGoalFirstPictureMs, "at most 1100 ms");
    std::fprintf(bench::Out(), "  first picture        p50 %7.1f ms  p95 %7.1f ms  p50 %s, p95 %s\n", p50, p95,
                 goal50.c_str(), goal95.c_str());
    std::fprintf(bench::Out(), "  first key frame      p50 %7.1f ms  p95 %7.1f ms  (the wait for the GOP)\n",
                 bench::Percentile(keyWait, 0.5), bench::Percentile(keyWait, 0.95));
    std::fprintf(bench::Out(), "  key frame -> picture p50 %7.1f ms  p95 %7.1f ms  (decode, pacing, delivery)\n",
                 bench::Percentile(after, 0.5), bench::Percentile(after, 0.95));
}

// ffmpeg's first picture of the clip from its file, whole and without its own start (the reference's
// program, VOLDEX_BENCH_FFMPEG replaces it); a failed run leaves no figure.
void FfmpegFirstPicture(const mediafix::Clip &clip)
{
    constexpr int kRuns = 5;
    std::vector<double> ff, startup;
    int failed = 0;
    for (int r = 0; r < kRuns; ++r) {
        const double whole =
            bench::TimeCommandMs(bench::FfmpegProgram() + " -hide_banner -nostdin -loglevel error -i " + clip.path +
                                 " -frames:v 1 -f null -");
        const double start = bench::FfmpegStartupMs();
        if (whole < 0 || start < 0) {
            ++failed;
            continue;
        }
        ff.push_back(whole);
        startup.push_back(start);
    }
    if (failed > 0) {
        bench::Missing("ffmpeg first picture from the file", std::to_string(failed) + " of " + std::to_string(kRuns) +
                                                                 " runs of " + bench::FfmpegProgram() +
                                                                 " or of its start-up failed");
        return;
    }
    std::fprintf(bench::Out(),
                 "  ffmpeg first picture from the file: p50 %7.1f ms whole, %7.1f ms without its process start"
                 " (%.1f ms)\n",
                 bench::Percentile(ff, 0.5), bench::Percentile(bench::WithoutStartup(ff, startup), 0.5),
                 bench::Percentile(startup, 0.5));
}

// What one run of the 16 views gave: CPU per picture of both sides, or why a side gave none.
struct SixteenRun {
    double ours = -1;   // ms CPU per picture
    double theirs = -1; // ffmpeg's
    uint32_t lostPackets = 0;
};

// 16 views of the clip for a warm-up and then `seconds`: CPU, pictures and frames counted in the
// window only, beside 16 ffmpeg decodes of the clip in their steady state, both sides with the same
// number of decoding threads; a side without a figure is reported missing.
SixteenRun SixteenViewsOnce(int32_t user, int seconds, const mediafix::Clip &clip, const std::string &scratch, int run)
{
    SixteenRun result;
    for (int i = 0; i < kSlots; ++i) {
        ResetSlot(i);
    }
    g_start = Clock::now();
    XXCODE_SetDecodeThreads(kPlayerThreads);
    std::vector<int32_t> views;
    for (int ch = 1; ch <= kViews; ++ch) {
        views.push_back(StartView(user, static_cast<uint32_t>(ch)));
    }
    const auto counts = [](uint64_t *frames, uint64_t *pictures) {
        *frames = 0;
        *pictures = 0;
        for (int ch = 1; ch <= kViews; ++ch) {
            *frames += g_views[static_cast<size_t>(ch)].framesAfterKey.load();
            *pictures += g_views[static_cast<size_t>(ch)].pictures.load();
        }
    };
    // The views' start (login of the stream, first key frame, the decoders' opening) stays out.
    std::this_thread::sleep_for(std::chrono::seconds(kWarmSeconds));
    uint64_t frames0 = 0, pictures0 = 0;
    counts(&frames0, &pictures0);
    const double cpu0 = bench::CpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = Ms(Clock::now() - t0).count() / 1000.0;
    const double cpu = bench::CpuSeconds() - cpu0;
    uint64_t frames1 = 0, pictures1 = 0;
    counts(&frames1, &pictures1);
    int running = 0;
    for (int32_t live : views) {
        tagVOLDEXStreamDiag diag{};
        if (live > 0 && VOLDEX_GetStreamDiagnosis(live, &diag) == 1) {
            result.lostPackets += static_cast<uint32_t>(diag.lLostPackets);
        }
        running += live > 0 ? 1 : 0;
        VOLDEX_StopRealPlay(live);
    }
    XXCODE_SetDecodeThreads(0);
    uint64_t framesAll = 0, picturesAll = 0;
    counts(&framesAll, &picturesAll);
    const uint64_t pictures = pictures1 - pictures0;
    const uint64_t frames = frames1 - frames0;

    const bench::SteadyDecodes reference =
        bench::SteadyFfmpegDecodes({clip.path}, kViews, kPlayerThreads, kWarmSeconds, seconds, scratch);

    std::fprintf(bench::Out(), "16 views of 1080p H.264 (25/s), a %d s window after %d s of start, run %d of %d\n",
                 seconds, kWarmSeconds, run, kSixteenRuns);
    if (pictures == 0 || running != kViews) {
        bench::Missing("SDK, 16 views, run " + std::to_string(run), std::to_string(running) + " views running, " +
                                                                        std::to_string(pictures) +
                                                                        " pictures in the window");
    } else {
        result.ours = cpu * 1000 / static_cast<double>(pictures);
        std::fprintf(bench::Out(),
                     "  SDK    views %2d  CPU %6.0f %% of a core  pictures %6.1f/s (counted)  %.2f ms CPU per picture  "
                     "frames of the window %llu, pictures %llu; of the whole run, frames without a picture %llu of "
                     "%llu (those in the pipeline at the stop included)  lost packets (last 5 s) %u  (%d decoding "
                     "threads)\n",
                     running, 100.0 * cpu / wall, static_cast<double>(pictures) / wall, result.ours,
                     static_cast<unsigned long long>(frames), static_cast<unsigned long long>(pictures),
                     static_cast<unsigned long long>(framesAll > picturesAll ? framesAll - picturesAll : 0),
                     static_cast<unsigned long long>(framesAll), result.lostPackets, kPlayerThreads);
    }
    if (!reference.ok) {
        bench::Missing("ffmpeg, 16 decodes, run " + std::to_string(run), reference.error);
    } else {
        result.theirs = reference.cpuMsPerPicture;
        std::fprintf(bench::Out(),
                     "  ffmpeg decodes %2d  CPU %6.0f %% of a core  pictures %6.1f/s (counted)  %.2f ms CPU per "
                     "picture  (-re -threads %d, -f null, steady window)\n",
                     reference.decodes, reference.cpuPercentPerDecode * kViews,
                     reference.picturesPerSecondPerDecode * kViews, reference.cpuMsPerPicture, kPlayerThreads);
    }
    if (result.ours > 0 && result.theirs > 0) {
        std::fprintf(bench::Out(), "  SDK CPU per picture / ffmpeg CPU per picture: %.2f\n",
                     result.ours / result.theirs);
    }
    return result;
}

// The 16 views kSixteenRuns times; the goals judged over the runs.
void SixteenViews(int32_t user, int seconds, const mediafix::Clip &clip, const std::string &scratch)
{
    std::vector<double> ratios;
    uint32_t lostPackets = 0;
    for (int run = 1; run <= kSixteenRuns; ++run) {
        const SixteenRun r = SixteenViewsOnce(user, seconds, clip, scratch, run);
        if (r.ours > 0 && r.theirs > 0) {
            ratios.push_back(r.ours / r.theirs);
            lostPackets += r.lostPackets;
        }
    }
    if (ratios.size() != static_cast<size_t>(kSixteenRuns)) {
        return; // the runs without a figure were named
    }
    const double ratio = bench::Percentile(ratios, 0.5);
    const std::string spread = bench::MedianSpread(ratios, 2);
    std::fprintf(bench::Out(), "SDK CPU per picture / ffmpeg CPU per picture, median of %d runs: %s, runs %s %s\n",
                 kSixteenRuns, spread.c_str(), bench::Listed(ratios, 2).c_str(),
                 bench::Goal("16 views: SDK CPU per picture / ffmpeg CPU per picture, median of " +
                                 std::to_string(kSixteenRuns) + " runs",
                             spread, ratio <= 1.0, "at most 1.0")
                     .c_str());
    std::fprintf(bench::Out(), "SDK lost packets in the last 5 s of each run, all runs: %u %s\n", lostPackets,
                 bench::Goal("16 views: lost packets (last 5 s of each run)", std::to_string(lostPackets),
                             lostPackets == 0, "none lost")
                     .c_str());
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    const std::string dir = std::string(VOLDEX_BINARY_DIR) + "/bench-live";
    mediafix::ClipSpec small;
    small.width = 1280;
    small.height = 720;
    small.seconds = 6;
    small.gop = kGop;
    small.bitrate = "2M";
    mediafix::ClipSpec big;
    big.width = 1920;
    big.height = 1080;
    big.seconds = static_cast<uint32_t>(seconds + kWarmSeconds + bench::kStartMarginSeconds + 2); // the reference fits
    big.gop = kGop;
    big.bitrate = "4M";
    // The figures of each part, named when the part cannot run.
    const std::string firstPictures = "first picture (both decoder settings) and ffmpeg's first picture";
    const std::string sixteen = "16 views and the 16 ffmpeg decodes";
    mediafix::Clip clip720, clip1080;
    std::string error;
    if (!mediafix::MakeClip(VOLDEX_FFMPEG, dir, small, &clip720, &error) ||
        !mediafix::MakeClip(VOLDEX_FFMPEG, dir, big, &clip1080, &error)) {
        bench::Missing(firstPictures + "; " + sixteen, "no clip: " + error);
        return bench::Status();
    }
    // The SDK and the player print a line per step on standard output: that goes to /dev/null,
    // the figures to the original standard output.
    bench::QuietStdout quiet;
    if (VOLDEX_Init() != 1) {
        bench::Missing(firstPictures + "; " + sixteen, "the SDK did not start");
        return bench::Status();
    }
    for (const auto &[clip, part] : {std::make_pair(&clip720, 1), std::make_pair(&clip1080, 2)}) {
        const std::string &figures = part == 1 ? firstPictures : sixteen;
        sim::SimProcess recorder;
        std::string http;
        if (!StartRecorder(recorder, clip->path, &http)) {
            bench::Missing(figures, "the recorder (" + RecorderProgram() + ") did not start");
            continue;
        }
        tagVOLDEXDeviceInfo info{};
        const int32_t user =
            VOLDEX_Login("127.0.0.1", static_cast<uint16_t>(std::atoi(http.c_str())), "admin", "bench-pw", &info);
        if (user < 0) {
            bench::Missing(figures, "the login failed (last error " + std::to_string(VOLDEX_GetLastError()) + ")");
            continue;
        }
        if (part == 1) {
            FirstPicture(user, runs, *clip, "decoder threads as the player sets them");
            // The same with one decoding thread: frame threads hold pictures back by their count.
            XXCODE_SetDecodeThreads(1);
            FirstPicture(user, runs, *clip, "one decoder thread");
            XXCODE_SetDecodeThreads(0);
            FfmpegFirstPicture(*clip);
        } else {
            SixteenViews(user, seconds, *clip, dir + "/reference");
        }
        std::fflush(bench::Out());
        VOLDEX_Logout(user);
        recorder.Stop();
    }
    return bench::Status();
}
