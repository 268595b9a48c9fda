// ffmpeg sends RTP to a port opened with XPlayer_OpenNetStream on 127.0.0.1. The frames the
// port hands to its parsed-video callback must be the access units of the same input that
// ffmpeg itself writes with stream copy to Annex B (H.264, H.265), or carry the same scan data
// and tables and decode to the same pictures (MJPEG); G.711 packets must reassemble into the
// bytes ffmpeg writes for the same input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "com_public.h"
#include "ffmpeg_fixture.h"
#include "module_net.h"
#include "module_rtp.h"
#include "player_env.h"
#include "player_manager.h"
#include "player_sdk_func.h"
#include "player_sink.h"
#include "play_test_util.h"

using namespace playtest;
namespace fs = std::filesystem;

namespace {

// A stream is over once the frames it carries have come out of the port (when the test knows how
// many), however long a loaded machine takes; the limit only ends a port that lost some. Then no
// new frame may come for kQuietMs.
constexpr auto kOverLimit = std::chrono::seconds(120);
constexpr int kQuietMs = 400;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new PlayerEnv());

const std::string kSource = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2";

// Annex B with every start code written as 00 00 00 01 (RTP carries no start codes, so their
// length is the receiver's choice; the units themselves must match byte for byte).
Bytes LongStartCodes(const Bytes &au)
{
    std::vector<std::pair<size_t, size_t>> units; // [start, end) of each unit
    size_t i = 0, unitStart = std::string::npos;
    while (i + 3 <= au.size()) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            size_t codeStart = (i > 0 && au[i - 1] == 0) ? i - 1 : i;
            if (unitStart != std::string::npos)
                units.push_back({unitStart, codeStart});
            unitStart = i + 3;
            i += 3;
        } else {
            ++i;
        }
    }
    if (unitStart != std::string::npos)
        units.push_back({unitStart, au.size()});
    Bytes out;
    for (auto [s, e] : units)
        out = Cat({out, StartCode(), Bytes(au.begin() + (long)s, au.begin() + (long)e)});
    return out;
}

// An open UDP port of the player whose frames go to the sink.
class NetPort {
public:
    NetPort()
    {
        Sink::Get().Clear();
        EXPECT_EQ(XPlayer_GetPort(&id), 0u);
        EXPECT_EQ(XPlayer_SetParseVideoDataCB(id, Sink::OnParsed, 1, nullptr), 0u);
        EXPECT_EQ(XPlayer_SetSourceMediaDataCB(id, Sink::OnSource, 1, nullptr), 0u);
        EXPECT_EQ(XPlayer_OpenNetStream(id, "127.0.0.1", 0, "127.0.0.1", 0, XPLAYER_TRANSPORT_UDP), 0u);
        udpPort = LocalPort(XXPlayer_GetPortInfo(id)->stNet.lSocket);
    }
    ~NetPort() { XPlayer_FreePort(id); }
    // Waits until nothing new has arrived for a while.
    void WaitQuiet(size_t parsedAtLeast = 0)
    {
        const auto limit = std::chrono::steady_clock::now() + kOverLimit;
        while (Sink::Get().ParsedCount() < parsedAtLeast && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        size_t last = 0;
        for (int idle = 0; idle < kQuietMs; idle += 50) {
            size_t now = Sink::Get().ParsedCount() + Sink::Get().SourceCount();
            if (now != last)
                idle = 0;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    uint32_t id = 0;
    uint16_t udpPort = 0;
};

struct AnnexBCase {
    const char *name;
    const char *encoder;   // encoder options for the source clip
    const char *rtpOpts;   // options of the RTP sender
    const char *rawFormat; // ffmpeg's Annex-B muxer
    const char *bsf;       // the bit-stream filter that muxer inserts
    uint32_t videoFormat;
};

class FfmpegAnnexB : public ::testing::TestWithParam<AnnexBCase> {};

} // namespace

TEST_P(FfmpegAnnexB, ParsedFramesAreTheAccessUnitsOfAStreamCopy)
{
    const AnnexBCase &c = GetParam();
    fs::path dir = TestDir("play_ffmpeg", c.name);
    // An MPEG-TS source keeps the parameter sets in band only, as the RTP stream does.
    fs::path src = dir / "src.ts", ref = dir / "ref.es", md5 = dir / "ref.md5";
    RunFfmpeg(kSource + " " + c.encoder + " " + src.string());
    RunFfmpeg("-i " + src.string() + " -c:v copy -f " + c.rawFormat + " " + ref.string() + " -c:v copy -bsf:v " +
              c.bsf + " -f framemd5 " + md5.string());
    std::vector<Bytes> refUnits = Split(ReadFile(ref), FrameSizes(md5));
    ASSERT_GE(refUnits.size(), 40u);

    NetPort port;
    RunFfmpeg("-re -i " + src.string() + " -c:v copy -an " + c.rtpOpts + " -f rtp " + RtpUrl(port.udpPort) +
              " > /dev/null");
    port.WaitQuiet(refUnits.size());

    auto frames = Sink::Get().Snapshot(Sink::Get().parsed);
    size_t first = 0;
    while (first < frames.size() && frames[first].type != 0)
        ++first;
    ASSERT_LT(first, frames.size()) << "no key frame";
    std::vector<ParsedFrame> ours(frames.begin() + (long)first, frames.end());
    ASSERT_EQ(ours.size(), refUnits.size());
    // A key frame every 10 frames of the 50: each one is flagged.
    EXPECT_EQ(std::count_if(ours.begin(), ours.end(), [](const ParsedFrame &f) { return f.type == 0; }), 5);
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].format, c.videoFormat);
        ASSERT_EQ(ours[i].bytes, LongStartCodes(refUnits[i])) << c.name << " access unit " << i;
    }
    EXPECT_EQ(XXPlayer_GetPortInfo(port.id)->stRtpInfo.ulOversizeFrames, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Video, FfmpegAnnexB,
    ::testing::Values(AnnexBCase{"h264", "-c:v libx264 -preset veryfast -g 10 -x264-params repeat-headers=1", "",
                                 "h264", "h264_mp4toannexb", VOLDEX_VIDEO_FORMAT_H264},
                      AnnexBCase{"h265",
                                 "-c:v libx265 -preset ultrafast -g 10 -x265-params repeat-headers=1:log-level=error",
                                 "-payload_type 108", "hevc", "hevc_mp4toannexb", VOLDEX_VIDEO_FORMAT_H265}),
    [](const ::testing::TestParamInfo<AnnexBCase> &i) { return std::string(i.param.name); });

namespace {

struct JpegParts {
    std::map<int, Bytes> qtables; // table id -> 64 values
    std::vector<Bytes> huffman;   // class/id, 16 counts and symbols, per table
    Bytes scan;                   // from after the SOS header to the end
    int width = 0, height = 0;
};

// Splits a JPEG into the parts that decide its pictures.
JpegParts ParseJpeg(const Bytes &j)
{
    JpegParts out;
    size_t p = 2; // after SOI
    while (p + 4 <= j.size() && j[p] == 0xFF) {
        uint8_t marker = j[p + 1];
        size_t len = (j[p + 2] << 8) | j[p + 3];
        size_t body = p + 4, end = p + 2 + len;
        if (end > j.size())
            break;
        if (marker == 0xDB) {
            for (size_t q = body; q + 65 <= end; q += 65)
                out.qtables[j[q] & 0x0F] = Bytes(j.begin() + (long)q + 1, j.begin() + (long)q + 65);
        } else if (marker == 0xC4) {
            for (size_t q = body; q + 17 <= end;) {
                size_t n = 0;
                for (int k = 1; k <= 16; ++k)
                    n += j[q + k];
                out.huffman.emplace_back(j.begin() + (long)q, j.begin() + (long)(q + 17 + n));
                q += 17 + n;
            }
        } else if (marker == 0xC0) {
            out.height = (j[body + 1] << 8) | j[body + 2];
            out.width = (j[body + 3] << 8) | j[body + 4];
        } else if (marker == 0xDA) {
            out.scan = Bytes(j.begin() + (long)end, j.end());
            break;
        }
        p = end;
    }
    return out;
}

} // namespace

TEST(FfmpegMjpeg, ParsedFramesCarryTheScanAndTablesAndDecodeAlike)
{
    fs::path dir = TestDir("play_ffmpeg", "mjpeg");
    fs::path src = dir / "src.mkv", ref = dir / "ref.mjpeg", md5 = dir / "ref.md5";
    RunFfmpeg(kSource + " -c:v mjpeg -pix_fmt yuvj420p -huffman default -q:v 4 " + src.string());
    RunFfmpeg("-i " + src.string() + " -c:v copy -f mjpeg " + ref.string() + " -c:v copy -f framemd5 " + md5.string());
    std::vector<Bytes> refFrames = Split(ReadFile(ref), FrameSizes(md5));
    ASSERT_GE(refFrames.size(), 40u);

    NetPort port;
    RunFfmpeg("-re -i " + src.string() + " -c:v copy -an -f rtp " + RtpUrl(port.udpPort) + " > /dev/null");
    port.WaitQuiet(refFrames.size());
    auto ours = Sink::Get().Snapshot(Sink::Get().parsed);
    ASSERT_EQ(ours.size(), refFrames.size());

    fs::path oursFile = dir / "ours.mjpeg";
    {
        std::ofstream out(oursFile, std::ios::binary);
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(ours[i].format, VOLDEX_VIDEO_FORMAT_MJPEG);
            EXPECT_EQ(ours[i].type, 0u);
            JpegParts a = ParseJpeg(ours[i].bytes), b = ParseJpeg(refFrames[i]);
            ASSERT_EQ(a.scan, b.scan) << "frame " << i;
            // ffmpeg's frames may share one table between luma and chroma and order the Huffman
            // tables differently; what each table holds must be the same.
            for (const auto &[id, table] : a.qtables) {
                EXPECT_EQ(table, b.qtables.count(id) ? b.qtables[id] : b.qtables[0]) << "frame " << i;
            }
            std::sort(a.huffman.begin(), a.huffman.end());
            std::sort(b.huffman.begin(), b.huffman.end());
            EXPECT_EQ(a.huffman, b.huffman) << "frame " << i;
            EXPECT_EQ(a.width, 320);
            EXPECT_EQ(a.height, 240);
            out.write(reinterpret_cast<const char *>(ours[i].bytes.data()), (long)ours[i].bytes.size());
        }
    }
    fs::path oursMd5 = dir / "ours.md5", refMd5 = dir / "refdec.md5";
    RunFfmpeg("-f mjpeg -i " + oursFile.string() + " -pix_fmt yuv420p -f framemd5 " + oursMd5.string());
    RunFfmpeg("-i " + src.string() + " -pix_fmt yuv420p -f framemd5 " + refMd5.string());
    EXPECT_EQ(FrameHashes(oursMd5), FrameHashes(refMd5));
}

namespace {
struct G711Case {
    const char *name;
    const char *codec;
    const char *rawFormat;
    uint8_t payloadType;
    uint32_t kind;
};
class FfmpegG711 : public ::testing::TestWithParam<G711Case> {};
} // namespace

TEST_P(FfmpegG711, PacketsReassembleIntoTheEncodedBytes)
{
    const G711Case &c = GetParam();
    fs::path dir = TestDir("play_ffmpeg", c.name);
    fs::path src = dir / "src.wav", ref = dir / "ref.raw";
    RunFfmpeg(std::string("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 -c:a ") + c.codec + " " +
              src.string());
    RunFfmpeg("-i " + src.string() + " -c:a copy -f " + c.rawFormat + " " + ref.string());

    NetPort port;
    RunFfmpeg("-re -i " + src.string() + " -c:a copy -f rtp " + RtpUrl(port.udpPort) + " > /dev/null");
    port.WaitQuiet();
    auto packets = Sink::Get().Snapshot(Sink::Get().source);
    ASSERT_FALSE(packets.empty());

    // The same packets through the reassembler, one frame each.
    Bytes frameBuf(XX_FRAME_BUF_SIZE), all;
    XXRTP_STREAM_INFO_S st{};
    st.pucFrameBuf = frameBuf.data();
    st.ulFrameBufSize = XX_FRAME_BUF_SIZE;
    for (const auto &p : packets) {
        EXPECT_EQ(p.kind, XPLAYER_SOURCE_KIND_RTP);
        EXPECT_EQ(p.bytes[1] & 0x7F, c.payloadType);
        ASSERT_EQ(XXRTP_SpellFrame(p.bytes.data(), (uint32_t)p.bytes.size(), &st), 0u);
        EXPECT_EQ(st.ullFrameStreamKind, (uint64_t)c.kind);
        all.insert(all.end(), frameBuf.begin(), frameBuf.begin() + (long)st.ulFrameLen);
        st.ulFrameLen = 0;
    }
    EXPECT_EQ(all, ReadFile(ref));
}

INSTANTIATE_TEST_SUITE_P(Audio, FfmpegG711,
                         ::testing::Values(G711Case{"mulaw", "pcm_mulaw", "mulaw", 0, XX_KIND_G711U},
                                           G711Case{"alaw", "pcm_alaw", "alaw", 8, XX_KIND_G711A}),
                         [](const ::testing::TestParamInfo<G711Case> &i) { return std::string(i.param.name); });
