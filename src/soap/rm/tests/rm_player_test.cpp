// RTSP into the stream player: interleaved H.264 from the camera simulator, through the RTSP
// client's data callback, into an input port of the player, out as reassembled frames and as
// decoded pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

#include "player_sdk_func.h"
#include "rm_test_util.h"
#include "sim_process.h"
#include "rtsp_sim.h"

namespace {

using namespace rmtest;
namespace fs = std::filesystem;

class PlayerEnv : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(XPlayer_Init(), 0u); }
    void TearDown() override { XPlayer_Cleanup(); }
};
const auto *g_env = testing::AddGlobalTestEnvironment(new PlayerEnv);

/* What the player hands out, counted from its threads. */
struct PlayerSink {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<tagVOLDEXParseVideoData> frames; /* records only; data pointers are not kept */
    std::vector<std::string> firstFrameData;
    size_t pictures = 0;
    uint32_t width = 0, height = 0;

    static int32_t OnParsed(uint32_t, tagVOLDEXParseVideoData *d, int64_t, int64_t);
    static int32_t OnPicture(uint32_t, tagVOLDEXPictureData *p, int64_t, int64_t);
};

/* One sink for the process: the player keeps only 32 bits of a user value, too few for a pointer. */
PlayerSink *Sink()
{
    static PlayerSink *s = new PlayerSink;
    return s;
}

int32_t PlayerSink::OnParsed(uint32_t, tagVOLDEXParseVideoData *d, int64_t, int64_t)
{
    PlayerSink *s = Sink();
    std::lock_guard<std::mutex> g(s->mu);
    if (s->firstFrameData.empty())
        s->firstFrameData.emplace_back(reinterpret_cast<const char *>(d->pucData), d->ulDataLen);
    s->frames.push_back(*d);
    s->cv.notify_all();
    return 0;
}

int32_t PlayerSink::OnPicture(uint32_t, tagVOLDEXPictureData *p, int64_t, int64_t)
{
    PlayerSink *s = Sink();
    std::lock_guard<std::mutex> g(s->mu);
    s->pictures++;
    s->width = p->ulPicWidth;
    s->height = p->ulPicHeight;
    s->cv.notify_all();
    return 0;
}

std::vector<uint8_t> H264Clip()
{
    fs::path dir = fs::path(VOLDEX_TEST_TMPDIR) / "rm_player";
    fs::create_directories(dir);
    // Each test process makes its own clip: parallel tests would read one another's half-written file.
    fs::path clip = dir / ("clip-" + std::to_string(getpid()) + ".264");
    std::string cmd = std::string(VOLDEX_FFMPEG) +
                      " -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25:duration=2"
                      " -c:v libx264 -preset ultrafast -g 25 -x264-params repeat-headers=1 -f h264 " +
                      clip.string();
    if (std::system(cmd.c_str()) != 0)
        return {};
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(clip, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(clip);
    return bytes;
}

class RtspIntoPlayer : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<uint8_t> clip = H264Clip();
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the H.264 clip";
        rtspsim::RtpStream rtp = rtspsim::PacketizeH264(clip, 25);
        rtspsim::Config cfg;
        cfg.auth = rtspsim::AuthMode::Digest;
        cfg.rtpPackets = std::move(rtp.packets);
        cfg.rtpPacketGapMs = std::move(rtp.gapMs);
        sim_ = std::make_unique<rtspsim::Server>(cfg);
        ASSERT_TRUE(sim_->Start());

        ASSERT_EQ(XPlayer_GetPort(&port_), 0u);
        g_port.store(port_);
        client_ = std::make_unique<RmEx>(
            4, nullptr, [](uint64_t, const uint8_t *p, uint32_t len) { XPlayer_InputMediaData(g_port.load(), p, len); },
            nullptr, nullptr, FastCore(), FastEx());
        ASSERT_EQ(client_->Init(), RM_OK);
    }
    void TearDown() override
    {
        client_.reset();
        XPlayer_FreePort(port_);
        sim_.reset();
    }
    uint32_t Start()
    {
        char id[64];
        return client_->StartStream(sim_->Url("/live", "admin:secret").c_str(), RM_STREAM_RTP_TCP, "", 0, 0, &session_,
                                    id);
    }

    static std::atomic<uint32_t> g_port;
    std::unique_ptr<rtspsim::Server> sim_;
    std::unique_ptr<RmEx> client_;
    uint32_t port_ = 0;
    uint64_t session_ = 0;
};
std::atomic<uint32_t> RtspIntoPlayer::g_port{0};

TEST_F(RtspIntoPlayer, InterleavedH264BecomesFrames)
{
    PlayerSink *sink = Sink();
    ASSERT_EQ(XPlayer_SetParseVideoDataCB(port_, PlayerSink::OnParsed, 1, nullptr), 0u);
    ASSERT_EQ(XPlayer_OpenInputStream(port_, nullptr, 0), 0u);
    ASSERT_EQ(Start(), RM_OK);
    {
        std::unique_lock<std::mutex> lk(sink->mu);
        ASSERT_TRUE(sink->cv.wait_for(lk, 5000ms, [&] { return sink->frames.size() >= 25; }));
        EXPECT_EQ(sink->frames[0].ulFrameType, 0u) << "the first frame out is a key frame";
        for (const auto &f : sink->frames)
            EXPECT_EQ(f.ulVideoFormat, 2u);
        for (size_t i = 1; i < sink->frames.size(); ++i)
            EXPECT_EQ(sink->frames[i].ullTimeStamp - sink->frames[i - 1].ullTimeStamp, 3600u) << "frame " << i;
        const std::string &first = sink->firstFrameData[0];
        EXPECT_NE(first.find(std::string("\x00\x00\x01\x67", 4)), std::string::npos) << "the key frame carries its SPS";
    }
    EXPECT_EQ(client_->StopStream(session_), RM_OK);
    XPlayer_CloseInputStream(port_);
}

/* The same stream comes out of the player's render thread as 320x240 pictures. */
TEST_F(RtspIntoPlayer, InterleavedH264BecomesPictures)
{
    PlayerSink *sink = Sink();
    ASSERT_EQ(XPlayer_SetDecodeVideoMediaDataCB(port_, PlayerSink::OnPicture, 1, nullptr), 0u);
    ASSERT_EQ(XPlayer_OpenInputStream(port_, nullptr, 0), 0u);
    ASSERT_EQ(Start(), RM_OK);
    {
        std::unique_lock<std::mutex> lk(sink->mu);
        ASSERT_TRUE(sink->cv.wait_for(lk, 5000ms, [&] { return sink->pictures >= 10; }));
        EXPECT_EQ(sink->width, 320u);
        EXPECT_EQ(sink->height, 240u);
    }
    EXPECT_EQ(client_->StopStream(session_), RM_OK);
    XPlayer_CloseInputStream(port_);
}

/* GStreamer's RTSP server, H.264 and H.265, through the client into a player port: pictures. */
class GStreamerIntoPlayer : public testing::TestWithParam<const char *> {};

TEST_P(GStreamerIntoPlayer, BecomesPictures)
{
    ASSERT_EQ(
        std::system("/usr/bin/python3 -c \"import gi; gi.require_version('GstRtspServer', '1.0')\" >/dev/null 2>&1"), 0)
        << "GStreamer's RTSP server (gir1.2-gst-rtsp-server-1.0, python3-gi) is missing: run scripts/bootstrap";
    sim::SimProcess gst;
    ASSERT_TRUE(
        gst.Start(std::string(VOLDEX_SOURCE_DIR) + "/tools/gst-rtsp-server/gst_rtsp_server.py",
                  {"--port", "0", "--codec", GetParam(), "--auth", "digest", "--protocols", "tcp", "--lifetime", "120"},
                  kPeerWait));
    ASSERT_NE(gst.Port(), 0);
    std::string url = "rtsp://admin:secret@127.0.0.1:" + std::to_string(gst.Port()) + "/test";

    static std::atomic<uint32_t> port{0};
    uint32_t p = 0;
    ASSERT_EQ(XPlayer_GetPort(&p), 0u);
    port = p;
    PlayerSink *sink = Sink();
    {
        std::lock_guard<std::mutex> g(sink->mu);
        sink->pictures = 0;
    }
    ASSERT_EQ(XPlayer_SetDecodeVideoMediaDataCB(p, PlayerSink::OnPicture, 1, nullptr), 0u);
    ASSERT_EQ(XPlayer_OpenInputStream(p, nullptr, 0), 0u);
    RmEx client(
        4, nullptr, [](uint64_t, const uint8_t *d, uint32_t n) { XPlayer_InputMediaData(port.load(), d, n); }, nullptr,
        nullptr, kRmDefaultTimings, kRmExDefaultTimings);
    ASSERT_EQ(client.Init(), RM_OK);
    uint64_t session = 0;
    char id[64];
    ASSERT_EQ(client.StartStream(url.c_str(), RM_STREAM_RTP_TCP, "", 0, 0, &session, id), RM_OK);
    {
        std::unique_lock<std::mutex> lk(sink->mu);
        EXPECT_TRUE(sink->cv.wait_for(lk, kPeerWait, [&] { return sink->pictures >= 5; }));
        EXPECT_EQ(sink->width, 320u);
        EXPECT_EQ(sink->height, 240u);
    }
    EXPECT_EQ(client.StopStream(session), RM_OK);
    XPlayer_CloseInputStream(p);
    XPlayer_FreePort(p);
}

INSTANTIATE_TEST_SUITE_P(Codecs, GStreamerIntoPlayer, testing::Values("h264", "h265"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
