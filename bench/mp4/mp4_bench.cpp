// MP4 clips: writer throughput beside `ffmpeg -c copy` remuxing the same stream into MP4, and the
// time the reader takes to open a one-hour clip beside libavformat opening it (and ffprobe).
//
// ffmpeg encodes a 720p H.264 stream (parameter sets in front of every key frame, a key frame
// every second); the bench splits it into access units once, then writes it as MP4 through
// MP4ENC_* (each frame copied into one reusable buffer, as the recorder hands its own buffer)
// and times `ffmpeg -i stream.h264 -c copy out.mp4` on the same bytes. For the reader a 160x120
// stream of 10 s is written 360 times over through the writer (90000 frames, one hour), then
// opened by MP4_CreateMp4Parser (tree printout to /dev/null) and by avformat_open_input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "mp4_enc_sdk.h"
#include "mp4_parse.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWriterRuns = 5;     // best of
constexpr int kOpenRuns = 7;       // median of
constexpr int kLoopsPerHour = 360; // 10 s stream written 360 times
constexpr int kStreamRate = 25;

struct Unit {
    std::vector<uint8_t> bytes;
    bool key;
};

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

std::vector<Unit> ReadUnits(const std::string &path)
{
    std::vector<Unit> units;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return units;
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        units.push_back({std::vector<uint8_t>(pkt->data, pkt->data + pkt->size), (pkt->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return units;
}

// Writes the units `loops` times over as one clip; false on any failure.
bool WriteClip(const std::string &path, const std::vector<Unit> &units, int loops, int width, int height)
{
    int fd = MP4ENC_OpenFile(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    tagFormatStreamInfo info{};
    info.enVideoId = MP4ENC_VIDEO_H264;
    info.enAudioId = MP4ENC_AUDIO_TRACK;
    info.ulPicWidth = static_cast<uint32_t>(width);
    info.ulPicHeight = static_cast<uint32_t>(height);
    info.ulVideoFameRate = kStreamRate;
    info.ulSamplesPerSec = 44100;
    MP4ENC_HANDLE h = MP4ENC_Create(&info, fd);
    bool ok = h != nullptr;
    size_t largest = 0;
    for (const Unit &u : units)
        largest = std::max(largest, u.bytes.size());
    std::vector<uint8_t> buffer(largest);
    uint64_t n = 0;
    for (int loop = 0; ok && loop < loops; ++loop) {
        for (const Unit &u : units) {
            std::memcpy(buffer.data(), u.bytes.data(), u.bytes.size());
            tagFormatFrameInfo f{};
            f.pucData = buffer.data();
            f.ulDataLen = static_cast<uint32_t>(u.bytes.size());
            f.ulKeyFrame = u.key ? 1 : 0;
            f.dlTimeStamp = n * 1000 / kStreamRate;
            f.ulFrameRate = kStreamRate;
            f.dlSequence = n++;
            if (MP4ENC_WriteFrame(h, &f) != 0) {
                ok = false;
                break;
            }
        }
    }
    if (MP4ENC_Destroy(h) != 0)
        ok = false;
    if (MP4ENC_CloseFile(fd) != 0)
        ok = false;
    return ok;
}

std::string Encode(const fs::path &dir, const char *name, const char *size, int seconds, const char *extra)
{
    const fs::path out = dir / name;
    if (fs::exists(out))
        return out.string();
    std::string cmd = std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y -f lavfi -i testsrc2=size=" + size +
                      ":rate=25:duration=" + std::to_string(seconds) +
                      " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -bf 0 -g 25 -keyint_min 25 -sc_threshold 0 " +
                      extra + " -x264-params repeat-headers=1 -f h264 " + out.string() + ".tmp && mv " + out.string() +
                      ".tmp " + out.string();
    return bench::RunCommand(cmd) ? out.string() : std::string();
}

int WriterThroughput(const fs::path &dir)
{
    const std::string stream = Encode(dir, "stream720p.h264", "1280x720", 60, "-b:v 8M");
    if (stream.empty())
        return 1;
    std::vector<Unit> units = ReadUnits(stream);
    uint64_t bytes = 0;
    for (const Unit &u : units)
        bytes += u.bytes.size();
    const std::string ours = (dir / "writer.mp4").string();
    const std::string theirs = (dir / "ffmpeg_copy.mp4").string();

    std::vector<double> oursT, theirsT, startupT;
    for (int run = 0; run < kWriterRuns; ++run) {
        {
            bench::QuietStdout quiet; // the writer prints its version text at every creation
            auto t0 = Clock::now();
            if (!WriteClip(ours, units, 1, 1280, 720)) {
                bench::Missing("MP4ENC_* writer", "writing the clip failed");
                return bench::Status();
            }
            oursT.push_back(Seconds(t0, Clock::now()));
        }
        auto t0 = Clock::now();
        if (!bench::RunCommand(std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y -i " + stream + " -c copy " +
                               theirs)) {
            bench::Missing("ffmpeg -c copy", "ffmpeg failed (see above)");
            return bench::Status();
        }
        theirsT.push_back(Seconds(t0, Clock::now()));
        startupT.push_back(bench::FfmpegStartupMs() / 1e3);
    }
    // ffmpeg's fixed cost (process start, probing): the same command stopped after one frame.
    std::vector<double> fixedT;
    for (int run = 0; run < kWriterRuns; ++run) {
        auto t0 = Clock::now();
        if (!bench::RunCommand(std::string(VOLDEX_FFMPEG) + " -nostdin -v error -y -i " + stream +
                               " -c copy -frames:v 1 " + (dir / "ffmpeg_one_frame.mp4").string())) {
            bench::Missing("ffmpeg one-frame run", "ffmpeg failed (see above)");
            return bench::Status();
        }
        fixedT.push_back(Seconds(t0, Clock::now()));
    }
    const double fixed = *std::min_element(fixedT.begin(), fixedT.end());
    const double o = *std::min_element(oursT.begin(), oursT.end());
    const double t = *std::min_element(theirsT.begin(), theirsT.end());
    const double mb = bytes / 1e6;
    std::printf("writer: %zu frames, %.1f MB of 720p H.264 (best of %d)\n", units.size(), mb, kWriterRuns);
    std::printf("  MP4ENC_*              %7.3f s  %8.1f MB/s  %8.0f frames/s\n", o, mb / o, units.size() / o);
    std::printf("  ffmpeg -c copy        %7.3f s  %8.1f MB/s  %8.0f frames/s\n", t, mb / t, units.size() / t);
    std::printf("  ratio (ffmpeg time / writer time): %.2fx\n", t / o);
    const double startup = *std::min_element(startupT.begin(), startupT.end());
    // The goal is judged without ffmpeg's process start: the writer is a call, ffmpeg a process.
    if (bench::Measured(startup, "ffmpeg's process start", "the no-op run failed")) {
        const double ratio = (t - startup) / o;
        std::printf("  ffmpeg without its process start of %.3f s (no-op run): %7.3f s, ratio %.2fx  %s\n", startup,
                    t - startup, ratio,
                    bench::Goal("MP4 writer: ffmpeg -c copy time without its start / writer time",
                                bench::Figure(ratio, 2) + "x", ratio >= 1.0, "at least 1.0x")
                        .c_str());
    }
    std::printf("  ffmpeg without its fixed cost of %.3f s (one-frame run): %.2fx\n", fixed, (t - fixed) / o);
    std::printf("  output sizes: writer %ju bytes, ffmpeg %ju bytes\n", static_cast<uintmax_t>(fs::file_size(ours)),
                static_cast<uintmax_t>(fs::file_size(theirs)));
    return bench::Status();
}

int ReaderOpenTime(const fs::path &dir)
{
    const std::string stream = Encode(dir, "stream120p.h264", "160x120", 10, "-b:v 64k");
    if (stream.empty())
        return 1;
    std::vector<Unit> units = ReadUnits(stream);
    const std::string hour = (dir / "one_hour.mp4").string();
    if (!fs::exists(hour)) {
        bench::QuietStdout quiet; // the writer's version text
        if (!WriteClip(hour + ".tmp", units, kLoopsPerHour, 160, 120))
            return 1;
        fs::rename(hour + ".tmp", hour);
    }

    std::vector<double> ours, lavf, probe;
    size_t entries = 0;
    uint32_t duration = 0;
    FILE *null = std::fopen("/dev/null", "w");
    for (int run = 0; run < kOpenRuns; ++run) {
        FILE *f = std::fopen(hour.c_str(), "rb");
        auto t0 = Clock::now();
        MP4_PARSER_S *p = MP4_CreateMp4Parser(f, null);
        ours.push_back(Seconds(t0, Clock::now()));
        if (!p) {
            bench::Missing("MP4_CreateMp4Parser", "the clip was not parsed");
            return bench::Status();
        }
        MP4_INFO_S info{};
        MP4_GetMp4Info(p, &info);
        entries = p->index.size();
        duration = info.ulDuration;
        MP4_DestroyMp4Parser(p);
        std::fclose(f);

        AVFormatContext *ctx = nullptr;
        t0 = Clock::now();
        if (avformat_open_input(&ctx, hour.c_str(), nullptr, nullptr) < 0) {
            bench::Missing("avformat_open_input", "libavformat did not open the clip");
            return bench::Status();
        }
        lavf.push_back(Seconds(t0, Clock::now()));
        avformat_close_input(&ctx);

        t0 = Clock::now();
        if (!bench::RunCommand(std::string(VOLDEX_FFPROBE) + " -v error -show_entries format=duration -of csv=p=0 " +
                               hour + " > /dev/null")) {
            bench::Missing("ffprobe", "ffprobe failed (see above)");
            return bench::Status();
        }
        probe.push_back(Seconds(t0, Clock::now()));
    }
    std::fclose(null);
    std::printf("reader: one-hour clip, %ju bytes, %zu samples, duration %u s (median of %d)\n",
                static_cast<uintmax_t>(fs::file_size(hour)), entries, duration, kOpenRuns);
    std::printf("  MP4_CreateMp4Parser       %8.2f ms  (box tree printed to /dev/null)\n",
                bench::Percentile(ours, 0.5) * 1e3);
    std::printf("  avformat_open_input       %8.2f ms\n", bench::Percentile(lavf, 0.5) * 1e3);
    std::printf("  ffprobe (whole process)   %8.2f ms\n", bench::Percentile(probe, 0.5) * 1e3);
    return bench::Status();
}

} // namespace

int main()
{
    const fs::path dir = fs::path(VOLDEX_BINARY_DIR) / "bench-tmp" / "mp4";
    fs::create_directories(dir);
    av_log_set_level(AV_LOG_ERROR);
    // Both parts run; either one's failure (a missing figure or a clip not made) ends with 1.
    const int writer = WriterThroughput(dir);
    const int reader = ReaderOpenTime(dir);
    return writer != 0 ? writer : reader;
}
