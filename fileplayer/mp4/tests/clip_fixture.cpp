/*
 * Makes test streams with the ffmpeg command line, feeds them to the MP4 writer and gives tests
 * several ways to examine the clip that comes out. The path from EncodedStream goes to
 * ReadAccessUnits, whose units WriteClip passes one by one to the writer; the finished file is
 * then probed, decoded or searched as raw bytes. Command-line tools go through Run, which mixes
 * their error output into the captured text. Encoded streams stay on disk and are reused by later
 * calls with the same settings.
 */
#include "clip_fixture.h"
#include "voldex_test_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "mp4_enc_sdk.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace cliptest {

namespace fs = std::filesystem;

std::string TestDir(const std::string &suite)
{
    fs::path dir = fs::path(VOLDEX_TEST_TMPDIR) / suite;
    fs::create_directories(dir);
    return dir.string();
}

// Returns the exit code, or -1 when the command could not be started or did not exit normally. A
// shell parses the string, so callers quote paths themselves. If popen fails, *out keeps its old
// content.
int Run(const std::string &command, std::string *out)
{
    std::string full = command + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    std::array<char, 4096> buf;
    size_t n;
    // Reading to end of file before pclose keeps a command with much output from blocking on a
    // full pipe.
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
        text.append(buf.data(), n);
    int status = pclose(p);
    if (out)
        *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The settings form the file name, which serves as the cache key: H.264, 320x240, rate 25, 50
// frames, gop 25 gives h264_320x240_r25_n50_g25.h264. Returns an empty string when the encode
// fails.
std::string EncodedStream(const StreamSpec &s)
{
    const bool hevc = s.codec == Codec::H265;
    std::ostringstream name;
    name << (hevc ? "hevc" : "h264") << "_" << s.width << "x" << s.height << "_r" << s.rate << "_n" << s.frames << "_g"
         << s.gop << (s.repeatHeaders ? "_rh" : "");
    for (char c : s.encoderParams)
        name << (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    name << (hevc ? ".hevc" : ".h264");
    fs::path path = fs::path(TestDir("streams")) / name.str();
    if (fs::exists(path))
        return path.string();

    // Duration in the source so that every output ends; no B-frames, fixed key-frame interval.
    std::ostringstream cmd;
    // The cast matters for clips under a second: 10 frames at rate 25 last 0.4 s, where integer
    // division would give 0.
    double seconds = static_cast<double>(s.frames) / s.rate;
    cmd << VOLDEX_FFMPEG << " -nostdin -v error -y -f lavfi -i testsrc2=size=" << s.width << "x" << s.height
        << ":rate=" << s.rate << ":duration=" << seconds << " -frames:v " << s.frames << " -pix_fmt yuv420p";
    if (hevc) {
        cmd << " -c:v libx265 -preset ultrafast -x265-params log-level=error:bframes=0:keyint=" << s.gop
            << ":min-keyint=" << s.gop << ":scenecut=0" << (s.repeatHeaders ? ":repeat-headers=1" : "")
            << (s.encoderParams.empty() ? "" : ":") << s.encoderParams << " -f hevc";
    } else {
        cmd << " -c:v libx264 -preset ultrafast -bf 0 -g " << s.gop << " -keyint_min " << s.gop
            << " -sc_threshold 0 -x264-params log-level=error" << (s.repeatHeaders ? ":repeat-headers=1" : "")
            << (s.encoderParams.empty() ? "" : ":") << s.encoderParams << " -f h264";
    }
    // Each process writes its own file, then renames it into place: parallel tests share the result.
    fs::path tmp = path;
    // This suffix hides the codec extension from ffmpeg, which is why both commands name the
    // output format with -f.
    tmp += ".tmp" + std::to_string(getpid());
    cmd << " " << tmp.string();
    std::string out;
    if (Run(cmd.str(), &out) != 0) {
        std::fprintf(stderr, "fixture failed: %s\n%s\n", cmd.str().c_str(), out.c_str());
        return {};
    }
    // Reached only after exit code 0, so the exists check above finds finished encodes under the
    // final name.
    fs::rename(tmp, path);
    return path.string();
}

std::vector<AccessUnit> ReadAccessUnits(const std::string &path)
{
    std::vector<AccessUnit> units;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return units;
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        if (ctx->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            AccessUnit u;
            // Copied because the packet's bytes are released by the unref below.
            u.bytes.assign(pkt->data, pkt->data + pkt->size);
            u.key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
            units.push_back(std::move(u));
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return units;
}

// Returns NAL units without their start codes; bytes before the first code are dropped, and
// SIZE_MAX means no code seen yet. For 00 00 00 01 67 00 00 01 68 the codes match at 1 and 5,
// giving {67} and {68}. Trailing zeros are trimmed from every unit but the last.
std::vector<std::vector<uint8_t>> SplitNals(const uint8_t *data, size_t len)
{
    std::vector<std::vector<uint8_t>> nals;
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= len) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && data[end - 1] == 0)
                    --end; // the extra zero of a 4-byte code
                nals.emplace_back(data + start, data + end);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX)
        nals.emplace_back(data + start, data + len);
    return nals;
}

// Lets streams that differ only in start code length compare equal. Data without a start code
// gives an empty result.
std::vector<uint8_t> NormalizeStartCodes(const uint8_t *data, size_t len)
{
    std::vector<uint8_t> out;
    for (const auto &nal : SplitNals(data, len)) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// Yields a null value when ffprobe fails and a discarded one when its output is not JSON; parsing
// does not throw. Since stderr lands in the same text, "-v error" is needed to keep log lines out
// of the JSON.
nlohmann::json Probe(const std::string &path)
{
    std::string out;
    std::string cmd =
        std::string(VOLDEX_FFPROBE) + " -v error -count_frames -show_streams -show_format -of json '" + path + "'";
    if (Run(cmd, &out) != 0)
        return {};
    return nlohmann::json::parse(out, nullptr, false);
}

std::vector<int64_t> VideoPacketTimesMs(const std::string &path)
{
    std::string out;
    const int rc = Run(std::string(VOLDEX_FFPROBE) +
                           " -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "'",
                       &out);
    std::vector<int64_t> times;
    if (rc != 0)
        return times;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Adding 0.5 rounds to the nearest millisecond: 0.066667 s becomes 67, not 66.
        if (!line.empty())
            times.push_back(static_cast<int64_t>(std::stod(line) * 1000 + 0.5));
    }
    return times;
}

std::string DecodeErrors(const std::string &path)
{
    std::string out;
    int rc = Run(std::string(VOLDEX_FFMPEG) + " -nostdin -v error -i '" + path + "' -f null -", &out);
    // A silent failure gets a text of its own, so an empty result means exit code 0 and no
    // messages.
    if (rc != 0 && out.empty())
        out = "ffmpeg exit " + std::to_string(rc);
    return out;
}

static std::vector<uint8_t> WithThreeByteStartCodes(const std::vector<uint8_t> &in)
{
    std::vector<uint8_t> out;
    for (const auto &nal : SplitNals(in.data(), in.size())) {
        out.insert(out.end(), {0, 0, 1});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// True only if every step succeeds. The first failed write ends the loop, but the writer and
// descriptor are still released. An empty unit list returns false, because Destroy reports -1 when
// no header was written.
bool WriteClip(const std::string &path, const std::vector<AccessUnit> &units, const ClipOptions &o)
{
    int fd = MP4ENC_OpenFile(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    tagFormatStreamInfo info{};
    info.enVideoId = o.codec == Codec::H265 ? MP4ENC_VIDEO_H265 : MP4ENC_VIDEO_H264;
    // Any value other than MP4ENC_AUDIO_TRACK, which is 0, means video only. With the track
    // declared, still no sound frames are sent.
    info.enAudioId = o.audioTrack ? MP4ENC_AUDIO_TRACK : 1;
    info.ulPicWidth = static_cast<uint32_t>(o.width);
    info.ulPicHeight = static_cast<uint32_t>(o.height);
    info.ulVideoFameRate = o.creationRate;
    info.ulSamplesPerSec = 44100;
    info.ulBitsPerSample = 16;
    info.ulChannels = 1;
    MP4ENC_HANDLE h = MP4ENC_Create(&info, fd);
    bool ok = h != nullptr;
    for (size_t i = 0; ok && i < units.size(); ++i) {
        // The writer edits key frames in place: hand it a copy, as the recorder hands its own buffer.
        std::vector<uint8_t> bytes = o.threeByteStartCodes ? WithThreeByteStartCodes(units[i].bytes) : units[i].bytes;
        tagFormatFrameInfo f{};
        f.lStreamIndex = MP4ENC_STREAM_VIDEO;
        f.pucData = bytes.data();
        f.ulDataLen = static_cast<uint32_t>(bytes.size());
        f.ulKeyFrame = units[i].key ? 1 : 0;
        // Truncates to whole milliseconds: rate 30 gives 0, 33, 66. In a 1/30 time base these
        // convert to ticks 0, 0, 1, which the writer's strictly rising clock turns into 0, 1, 2.
        f.dlTimeStamp = i * 1000 / o.timeStampRate;
        f.ulFrameRate = o.frameRate;
        f.dlSequence = i;
        ok = MP4ENC_WriteFrame(h, &f) == 0;
    }
    // Must precede the close, since the end of the file is written through the descriptor. A null
    // handle returns 0 here, but ok is already false then.
    if (MP4ENC_Destroy(h) != 0)
        ok = false;
    if (MP4ENC_CloseFile(fd) != 0)
        ok = false;
    return ok;
}

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Compares exactly four bytes at any offset, so a match may also lie inside sample data.
bool Contains(const std::vector<uint8_t> &bytes, const char *fourcc)
{
    return std::search(bytes.begin(), bytes.end(), fourcc, fourcc + 4) != bytes.end();
}

} // namespace cliptest
