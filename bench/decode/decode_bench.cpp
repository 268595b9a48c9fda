// Decoding of the stream player's decoder layer side by side with ffmpeg, and how soon a port
// shows its first picture.
//
// 1. Throughput: ffmpeg encodes 1080p H.264 and H.265 clips (25 fps, a key frame every second,
//    no B frames, as cameras send them). Their access units are read into memory; the layer
//    decodes all of them (and drains what its frame threads hold) with N frame threads, and
//    `ffmpeg -threads N -i FILE -f null -` decodes the same file, timed by its own -benchmark
//    (the decoding run, without process start and probing); each side's pictures per second are
//    the pictures it counted over its own time. A row where a side gives no figure is reported
//    missing, and the program exits with 1. With no count fixed, each side takes
//    its own; the layer's H.264 decoder takes two threads for 1080p, and ffmpeg then gets two as
//    well. Each of kRuns runs decodes on both sides, one after the other; the ratio layer / ffmpeg of
//    each run is taken and the median judged (goal: at least 0.95), with the spread and each side's
//    median pictures per second beside it.
// 2. Start-up: ffmpeg sends each clip as RTP in real time to a port on 127.0.0.1; the time from
//    the first packet (the first key frame's) to the first decoded-picture callback, which
//    includes the 50 ms the render schedule keeps after the picture's decode. The sender is the
//    reference's ffmpeg (VOLDEX_BENCH_FFMPEG); a row whose picture never came is reported missing,
//    with why, in place of its time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "com_public.h"
#include "module_code.h"
#include "module_net.h"
#include "module_rtp.h"
#include "player_manager.h"
#include "player_sdk_func.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 3;
constexpr int kClipSeconds = 10;
constexpr int kStartupClipSeconds = 3;
constexpr uint32_t kRecvWaitMs = 50;
constexpr int kMaxAutoThreads = 16; // the decoder library's own ceiling for its automatic count
constexpr double kGoalRatio = 0.95; // the layer's pictures per second over ffmpeg's, at the same thread count

const std::string kFfmpeg = std::string(VOLDEX_FFMPEG) + " -hide_banner -nostdin -loglevel error -y";

struct Clip {
    const char *name;
    const char *encoder;
    const char *rtpOpts;
    uint64_t kind;
    fs::path path;
    std::vector<std::vector<uint8_t>> units;
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The access units of a clip, as its container holds them (Annex B in MPEG-TS).
std::vector<std::vector<uint8_t>> ReadUnits(const fs::path &path)
{
    std::vector<std::vector<uint8_t>> units;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return units;
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        units.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return units;
}

// Seconds the layer takes for all units of the clip, and the pictures it gave.
double LayerSeconds(const Clip &clip, uint32_t threads, int *pictures)
{
    XXCODE_SetDecodeThreads(threads);
    XXCODE_S code{};
    code.llStreamKind = XX_CODE_KIND_NONE;
    code.ulSizeClass = 2; // 1920x1088
    // The sizes a player hints for this stream: with no fixed count, the layer then takes the
    // frame threads it takes for a 1080p stream.
    code.ullWidthHint = 1920;
    code.ullHeightHint = 1080;
    Clock::time_point start = Clock::now();
    if (XXCODE_CreateCode(XX_CODE_MODE_DECODE, clip.kind, &code) != 0)
        return -1;
    XXCODE_OUT_S out{};
    *pictures = 0;
    for (const auto &u : clip.units) {
        XXCODE_FRAME_S f{const_cast<uint8_t *>(u.data()), u.size(), 0};
        *pictures += XXCODE_Decoder(&code, &f, &out) == 0;
    }
    XXCODE_FRAME_S drain{nullptr, 0, 0};
    while (XXCODE_Decoder(&code, &drain, &out) == 0)
        ++*pictures;
    double s = Seconds(Clock::now() - start);
    XXCODE_DestroyCode(&code);
    return s;
}

// ffmpeg's own measure of its decoding run (-benchmark "rtime": from opening the decoder to the
// last frame, without process start and stream probing), so that both sides time the same work;
// and the pictures it counted (its last "frame="). -1 for a figure ffmpeg did not give.
double FfmpegSeconds(const Clip &clip, uint32_t threads, long *pictures)
{
    std::string cmd = bench::FfmpegProgram() + " -hide_banner -nostdin -loglevel info -stats -benchmark -threads " +
                      std::to_string(threads) + " -i " + clip.path.string() + " -f null - 2>&1";
    *pictures = -1;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return -1;
    double rtime = -1;
    char line[4096];
    while (std::fgets(line, sizeof(line), p) != nullptr) {
        const char *r = std::strstr(line, "rtime=");
        if (r != nullptr)
            rtime = std::atof(r + 6);
        // Progress lines are separated by carriage returns: the last count of the line.
        for (const char *f = std::strstr(line, "frame="); f != nullptr; f = std::strstr(f + 6, "frame="))
            *pictures = std::atol(f + 6);
    }
    pclose(p);
    return rtime;
}

// ---- start-up ------------------------------------------------------------------------------

std::atomic<int64_t> g_firstPacketNs{0};
std::atomic<int64_t> g_firstPictureNs{0};

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int32_t OnSource(uint32_t, uint8_t *, uint32_t, uint32_t, int64_t, int64_t)
{
    int64_t zero = 0;
    g_firstPacketNs.compare_exchange_strong(zero, NowNs());
    return 0;
}

int32_t OnPicture(uint32_t, tagVOLDEXPictureData *, int64_t, int64_t)
{
    int64_t zero = 0;
    g_firstPictureNs.compare_exchange_strong(zero, NowNs());
    return 0;
}

// Milliseconds from the first packet to the first picture; -1 when there is none, with why. The
// sender is the reference's ffmpeg (VOLDEX_BENCH_FFMPEG replaces it).
double StartupMs(const fs::path &clip, const char *rtpOpts, uint32_t threads, std::string *why)
{
    XXCODE_SetDecodeThreads(threads);
    g_firstPacketNs = 0;
    g_firstPictureNs = 0;
    uint32_t port = 0;
    if (XPlayer_GetPort(&port) != 0) {
        *why = "the player gave no port";
        return -1;
    }
    XPlayer_SetSourceMediaDataCB(port, OnSource, 1, nullptr);
    XPlayer_SetDecodeVideoMediaDataCB(port, OnPicture, 1, nullptr);
    if (XPlayer_OpenNetStream(port, "127.0.0.1", 0, "127.0.0.1", 0, XPLAYER_TRANSPORT_UDP) != 0) {
        XPlayer_FreePort(port);
        *why = "the player could not open its RTP port";
        return -1;
    }
    sockaddr_in a{};
    socklen_t l = sizeof(a);
    getsockname(XXPlayer_GetPortInfo(port)->stNet.lSocket, reinterpret_cast<sockaddr *>(&a), &l);
    std::string url = "rtp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const bool sent = bench::RunCommand(bench::FfmpegProgram() + " -hide_banner -nostdin -loglevel error -re -i " +
                                        clip.string() + " -c copy " + rtpOpts + " -f rtp " + url + " > /dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    XPlayer_FreePort(port);
    if (g_firstPacketNs == 0 || g_firstPictureNs == 0) {
        *why = g_firstPacketNs == 0 ? (sent ? "no packet arrived" : "the ffmpeg sender failed, no packet arrived")
                                    : "packets arrived, no picture came out";
        return -1;
    }
    return (double)(g_firstPictureNs - g_firstPacketNs) / 1e6;
}

} // namespace

int main()
{
    av_log_set_level(AV_LOG_QUIET);
    // The player prints its log lines to standard output: they go to /dev/null, the results to
    // the original standard output.
    FILE *report = bench::Out();
    bench::QuietStdout quiet;
    fs::path dir = fs::path(VOLDEX_BINARY_DIR) / "bench-tmp" / "decode";
    fs::create_directories(dir);
    std::vector<Clip> clips = {
        {"H.264", "-c:v libx264 -preset veryfast -g 25 -bf 0 -x264-params repeat-headers=1", "", XX_KIND_H264, {}, {}},
        {"H.265",
         "-c:v libx265 -preset ultrafast -g 25 -x265-params bframes=0:repeat-headers=1:log-level=error",
         "-payload_type 108",
         XX_KIND_H265,
         {},
         {}},
    };
    for (auto &c : clips) {
        c.path = dir / (std::string(c.kind == XX_KIND_H264 ? "h264" : "h265") + "_1080p.ts");
        std::string src = "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=" + std::to_string(kClipSeconds);
        if (!bench::RunCommand(kFfmpeg + " " + src + " " + c.encoder + " -pix_fmt yuv420p " + c.path.string())) {
            std::fprintf(stderr, "encoding %s failed\n", c.name);
            return 1;
        }
        c.units = ReadUnits(c.path);
    }
    if (XPlayer_Init() != 0)
        return 1;
    XXNET_SetRecvWaitMs(kRecvWaitMs);

    const uint32_t autoThreads = (uint32_t)std::min(av_cpu_count() + 1, kMaxAutoThreads);
    std::fprintf(report,
                 "Decode throughput, 1920x1080, %d s at 25 fps (%u processors; the median of %d runs, each "
                 "run both sides one after the other)\n",
                 kClipSeconds, (unsigned)av_cpu_count(), kRuns);
    std::fprintf(report, "%-6s %-9s %12s %12s %8s %-22s %9s %9s\n", "codec", "threads", "layer fps", "ffmpeg fps",
                 "ratio", "runs' ratios", "pictures", "ffmpeg's");
    const uint32_t threadCounts[] = {1, 2, 4, 0};
    bool goalMet = true;
    bool allFigures = true;
    for (const auto &c : clips) {
        for (uint32_t n : threadCounts) {
            std::vector<double> fps, refFps, ratios;
            int pictures = 0;
            long refPictures = -1;
            // With no fixed count each side takes its own. For H.265 both take the automatic
            // count. For H.264 the layer takes few frame threads on purpose (two for 1080p), so
            // ffmpeg gets the same count: its automatic count would be other work.
            const bool ownH264 = n == 0 && c.kind == XX_KIND_H264;
            const uint32_t refThreads = ownH264 ? XXCODE_H264_THREADS_LARGE : n;
            for (int r = 0; r < kRuns; ++r) {
                long counted = -1;
                const double s = LayerSeconds(c, n, &pictures);
                const double ref = FfmpegSeconds(c, refThreads, &counted);
                // A run counts only with every figure of both sides: each side's own pictures over
                // its own time.
                if (s > 0 && pictures > 0 && ref > 0 && counted > 0) {
                    refPictures = counted;
                    fps.push_back(pictures / s);
                    refFps.push_back((double)counted / ref);
                    ratios.push_back(fps.back() / refFps.back());
                }
            }
            std::string label = ownH264  ? "own(" + std::to_string(refThreads) + ")"
                                : n == 0 ? "auto(" + std::to_string(autoThreads) + ")"
                                         : std::to_string(n);
            if (ratios.size() != static_cast<size_t>(kRuns)) {
                bench::Missing(std::string(c.name) + " " + label,
                               std::to_string(kRuns - ratios.size()) + " of " + std::to_string(kRuns) +
                                   " runs without a figure (the layer decoded nothing, or ffmpeg gave no time or "
                                   "picture count)");
                allFigures = false;
                continue;
            }
            const double ratio = bench::Percentile(ratios, 0.5);
            const std::string runs = bench::Listed(ratios, 2);
            const std::string goal =
                bench::Goal(std::string("decode ") + c.name + " " + label + ", layer fps / ffmpeg fps, median of " +
                                std::to_string(kRuns) + " runs",
                            bench::MedianSpread(ratios, 2), ratio >= kGoalRatio, "at least 0.95");
            std::fprintf(report, "%-6s %-9s %12.1f %12.1f %8.2f %-22s %5d/%zu %5ld/%zu  %s\n", c.name, label.c_str(),
                         bench::Percentile(fps, 0.5), bench::Percentile(refFps, 0.5), ratio, runs.c_str(), pictures,
                         c.units.size(), refPictures, c.units.size(), goal.c_str());
            goalMet = goalMet && ratio >= kGoalRatio;
        }
    }
    std::fprintf(report, "goal ratio >= 0.95 in every row: %s\n\n",
                 !allFigures ? "not judged (a row has no figure)" : (goalMet ? "met" : "missed"));

    std::fprintf(report, "First key-frame packet to first picture callback (RTP in real time, 1080p, includes the\n"
                         "render schedule's 50 ms after decode)\n");
    std::fprintf(report, "%-6s %-9s %10s\n", "codec", "threads", "ms");
    for (const auto &c : clips) {
        fs::path shortClip = dir / (std::string(c.kind == XX_KIND_H264 ? "h264" : "h265") + "_startup.ts");
        bench::RunCommand(kFfmpeg + " -i " + c.path.string() + " -t " + std::to_string(kStartupClipSeconds) +
                          " -c copy " + shortClip.string());
        for (uint32_t n : {2u, 0u}) {
            std::string why;
            const double ms = StartupMs(shortClip, c.rtpOpts, n, &why);
            std::string label = n == 0 ? "auto(" + std::to_string(autoThreads) + ")" : std::to_string(n);
            if (bench::Measured(ms, std::string("start-up ") + c.name + " " + label, why)) {
                std::fprintf(report, "%-6s %-9s %10.1f\n", c.name, label.c_str(), ms);
            }
        }
    }
    XPlayer_Cleanup();
    std::fflush(report);
    return bench::Status();
}
