// File player benchmarks, each beside ffmpeg in the same run:
//  - throughput: a 720p H.264 clip of 20 s (as MP4 from `ffmpeg -c copy` and as a TS recording
//    from the packetiser) played with the picture callback's flag 0 (no pacing), from
//    VXPlayer_StartPlay to the last picture, against `ffmpeg -i FILE -f null -` (whole process,
//    and without its fixed cost measured on a one-frame run);
//  - seek latency: a one-hour TS recording (a 160x120 stream of 10 s multiplexed 360 times over
//    with running time stamps), paused, from VXPlayer_SetPlayedTime to the picture of the key
//    frame, against `ffmpeg -ss T -i FILE -frames:v 1 -f null -` per target.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "fp_manager.h"
#include "ts_write.h"
#include "vxplayer_sdk_func.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kThroughputRuns = 5; // best of, after one warm-up run each
constexpr int kLoopsPerHour = 360; // 10 s stream multiplexed 360 times
constexpr int kRate = 25;
constexpr uint32_t kSeekTargets[] = {1800, 120, 3500, 2700, 600, 3001, 45, 1234, 3333, 900};

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

std::string Ffmpeg()
{
    return std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y ";
}

std::string Encode(const fs::path &dir, const char *name, const char *size, int seconds, const char *extra)
{
    const fs::path out = dir / name;
    if (fs::exists(out))
        return out.string();
    bench::RunCommand(Ffmpeg() + "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds) +
                      " -c:v libx264 -preset veryfast -bf 0 -g 25 -keyint_min 25 -sc_threshold 0 -x264-params "
                      "log-level=error:repeat-headers=1 -pix_fmt yuv420p " +
                      extra + " " + out.string());
    return out.string();
}

struct Counter {
    std::atomic<int> pictures{0};
    static int32_t OnPicture(uint32_t, tagVOLDEXPictureData *, void *user, int64_t)
    {
        static_cast<Counter *>(user)->pictures++;
        return 0;
    }
};

class Port {
public:
    explicit Port(const std::string &path)
    {
        bench::QuietStdout quiet; // the MP4 reader prints its box tree when a clip opens
        VXPlayer_AllocPort(&port);
        ok = VXPlayer_OpenMediaFile(port, path.c_str()) == 1 &&
             VXPlayer_SetDecodeVideoMediaDataCB(port, Counter::OnPicture, 0, &counter) == 1;
    }
    ~Port()
    {
        VXPlayer_SetDecodeVideoMediaDataCB(port, nullptr, 0, nullptr);
        VXPlayer_CloseMediaFile(port);
        VXPlayer_FreePort(port);
    }
    bool Ended() const { return Player_GetPort(port)->lFrameControl.load() == 0; }
    uint32_t port = 0;
    bool ok = false;
    Counter counter;
};

// Seconds from start to the end of the file, or -1.
double PlayUnpaced(const std::string &path, int *pictures)
{
    Port p(path);
    if (!p.ok)
        return -1;
    auto a = Clock::now();
    VXPlayer_StartPlay(p.port, nullptr);
    while (!(p.Ended() && p.counter.pictures > 0))
        std::this_thread::sleep_for(1ms);
    *pictures = p.counter.pictures;
    return Seconds(a, Clock::now());
}

int Throughput(const fs::path &dir)
{
    const std::string stream = Encode(dir, "stream720p.h264", "1280x720", 20, "-b:v 4M");
    const std::string mp4 = (dir / "clip720p.mp4").string();
    const std::string ts = (dir / "clip720p.ts").string();
    if (!bench::RunCommand(Ffmpeg() + "-r 25 -i " + stream + " -c copy " + mp4))
        return 1;
    if (!tswrite::WriteTsFromAnnexB(stream, ts, {}))
        return 1;
    // The best of several runs; a failed run (-1) of the reference leaves that figure unmeasured.
    auto best = [](double sofar, double run) { return sofar < 0 || run < 0 ? -1 : std::min(sofar, run); };
    double fixed = 1e9;
    for (int i = 0; i < kThroughputRuns; ++i)
        fixed = best(fixed, bench::TimeCommandSeconds(Ffmpeg() + "-i " + mp4 + " -frames:v 1 -f null -"));
    std::printf("throughput: 720p H.264, 20 s (500 frames), pictures unpaced (best of %d)\n", kThroughputRuns);
    for (const std::string &file : {mp4, ts}) {
        double ours = 1e9, theirs = 1e9;
        int pictures = 0;
        PlayUnpaced(file, &pictures); // warm-up: file in the page cache, decoders' first start
        bench::TimeCommandSeconds(Ffmpeg() + "-i " + file + " -f null -");
        for (int i = 0; i < kThroughputRuns; ++i) {
            ours = best(ours, PlayUnpaced(file, &pictures));
            theirs = best(theirs, bench::TimeCommandSeconds(Ffmpeg() + "-i " + file + " -f null -"));
        }
        const std::string name = fs::path(file).filename().string();
        std::printf("  %s\n", name.c_str());
        const bool oursMeasured = bench::Measured(ours, "VXPlayer " + name, "the port did not open");
        const bool theirsMeasured = bench::Measured(theirs, "ffmpeg -f null " + name, "ffmpeg failed (see above)") &&
                                    bench::Measured(fixed, "ffmpeg one-frame run", "ffmpeg failed (see above)");
        if (oursMeasured) {
            std::printf("    VXPlayer (flag 0)        %7.3f s  %7.0f frames/s  (%d pictures)\n", ours, pictures / ours,
                        pictures);
        }
        if (theirsMeasured) {
            std::printf("    ffmpeg -f null           %7.3f s  %7.0f frames/s\n", theirs, 500 / theirs);
        }
        if (oursMeasured && theirsMeasured) {
            std::printf("    ratio (ffmpeg time / player time): %.2fx; without ffmpeg's fixed %.3f s: %.2fx\n",
                        theirs / ours, fixed, (theirs - fixed) / ours);
        }
    }
    return bench::Status();
}

int SeekLatency(const fs::path &dir)
{
    const std::string stream = Encode(dir, "stream120p.h264", "160x120", 10, "-b:v 64k");
    std::ifstream in(stream, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<tswrite::AccessUnit> ten = tswrite::SplitAccessUnits(bytes.data(), bytes.size(), false);
    const std::string hour = (dir / "one_hour.ts").string();
    if (!fs::exists(hour)) {
        std::vector<tswrite::AccessUnit> all;
        all.reserve(ten.size() * kLoopsPerHour);
        for (int i = 0; i < kLoopsPerHour; ++i)
            all.insert(all.end(), ten.begin(), ten.end());
        tswrite::Options o;
        o.frameRate = kRate;
        if (!tswrite::WriteTsFile(hour, all, o))
            return 1;
    }
    Port p(hour);
    if (!p.ok)
        return 1;
    int32_t duration = 0;
    VXPlayer_GetFileTime(p.port, &duration);
    std::vector<double> ours, theirs, startup;
    double worstError = 0;
    const int missingBefore = bench::MissingCount();
    int unanswered = 0;
    for (uint32_t target : kSeekTargets) {
        int before = p.counter.pictures;
        auto a = Clock::now();
        VXPlayer_SetPlayedTime(p.port, static_cast<int32_t>(target));
        while (p.counter.pictures == before && Clock::now() - a < 5s)
            std::this_thread::sleep_for(100us);
        unanswered += p.counter.pictures == before ? 1 : 0;
        ours.push_back(Seconds(a, Clock::now()));
        int32_t at = 0;
        VXPlayer_GetPlayTime(p.port, &at);
        worstError = std::max(worstError, std::abs(static_cast<double>(at) - target));
        theirs.push_back(bench::TimeCommandSeconds(Ffmpeg() + "-ss " + std::to_string(target) + " -i " + hour +
                                                   " -frames:v 1 -f null -"));
        startup.push_back(bench::FfmpegStartupMs() / 1e3);
    }
    const std::vector<double> theirsAlone = bench::WithoutStartup(theirs, startup);
    const double fixed = bench::TimeCommandSeconds(Ffmpeg() + "-i " + hour + " -frames:v 1 -f null -");
    if (unanswered > 0) {
        bench::Missing("VXPlayer seek latency", std::to_string(unanswered) + " seeks showed no picture within 5 s");
    }
    if (std::find(theirs.begin(), theirs.end(), -1.0) != theirs.end() || theirsAlone.size() != theirs.size() ||
        !bench::Measured(fixed, "ffmpeg no-seek run", "ffmpeg failed (see above)")) {
        bench::Missing("ffmpeg seek latency", "ffmpeg failed (see above)");
    }
    if (bench::MissingCount() > missingBefore) {
        return bench::Status();
    }
    std::printf("seek latency: one-hour TS recording, %ju bytes, duration %d s, %zu targets (paused port)\n",
                static_cast<uintmax_t>(fs::file_size(hour)), duration, ours.size());
    std::printf("  VXPlayer_SetPlayedTime -> picture   median %8.2f ms  max %8.2f ms  (worst landing %.0f s off)\n",
                bench::Percentile(ours, 0.5) * 1e3, *std::max_element(ours.begin(), ours.end()) * 1e3, worstError);
    std::printf("  ffmpeg -ss T -frames:v 1 (process)  median %8.2f ms  max %8.2f ms  (no-seek run %.2f ms)\n",
                bench::Percentile(theirs, 0.5) * 1e3, *std::max_element(theirs.begin(), theirs.end()) * 1e3,
                fixed * 1e3);
    std::printf("  ffmpeg without its process start    median %8.2f ms  max %8.2f ms  (no-op run median %.2f ms)\n",
                bench::Percentile(theirsAlone, 0.5) * 1e3,
                *std::max_element(theirsAlone.begin(), theirsAlone.end()) * 1e3, bench::Percentile(startup, 0.5) * 1e3);
    return bench::Status();
}

} // namespace

int main()
{
    const fs::path dir = fs::path(VOLDEX_BINARY_DIR) / "bench-tmp" / "fileplayer";
    fs::create_directories(dir);
    // Both parts run; a part that could not be set up ends the program with 1, a missing figure of
    // either with bench::Status().
    const int throughput = Throughput(dir);
    const int seek = SeekLatency(dir);
    return throughput != 0 ? throughput : seek;
}
