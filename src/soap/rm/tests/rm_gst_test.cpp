// The RTSP client against GStreamer's RTSP server (tools/gst-rtsp-server) on 127.0.0.1:
// interleaved TCP and UDP, Digest and Basic, H.264 and H.265.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "rm_test_util.h"
#include "sim_process.h"

namespace {

using namespace rmtest;

std::string Script()
{
    return std::string(VOLDEX_SOURCE_DIR) + "/tools/gst-rtsp-server/gst_rtsp_server.py";
}

bool GstAvailable()
{
    static const bool ok = std::system("/usr/bin/python3 -c \"import gi; gi.require_version('GstRtspServer', '1.0'); "
                                       "from gi.repository import GstRtspServer\" >/dev/null 2>&1") == 0;
    return ok;
}

/* One GStreamer RTSP server on a free port, killed with the object. */
struct GstServer {
    sim::SimProcess child;
    uint16_t port = 0;
    bool Start(const std::string &codec, const std::string &auth, const std::string &protocols = "tcp,udp")
    {
        if (!child.Start(Script(),
                         {"--port", "0", "--codec", codec, "--auth", auth, "--user", "admin", "--password", "secret",
                          "--protocols", protocols, "--lifetime", "120"},
                         kPeerWait))
            return false;
        port = static_cast<uint16_t>(child.Port());
        return port != 0;
    }
    std::string Url(const std::string &credentials) const
    {
        return "rtsp://" + (credentials.empty() ? "" : credentials + "@") + "127.0.0.1:" + std::to_string(port) +
               "/test";
    }
};

struct GstCase {
    const char *name;
    const char *codec;
    const char *auth;
    int32_t type;
    int32_t keepAlive;
};

/* Cases against the GStreamer peer, which the bootstrap installs: they fail where it is missing. */
template <typename Case>
class WithGStreamer : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GstAvailable())
            << "GStreamer's RTSP server (gir1.2-gst-rtsp-server-1.0, python3-gi) is missing: run scripts/bootstrap";
    }
};

using AgainstGStreamer = WithGStreamer<GstCase>;

bool IsVideoNal(const std::string &codec, uint8_t b)
{
    if (codec == "h264") {
        uint8_t t = b & 0x1F; /* slice, IDR, SEI, SPS, PPS, access-unit delimiter, STAP-A, FU-A */
        return t == 1 || t == 5 || t == 6 || t == 7 || t == 8 || t == 9 || t == 24 || t == 28;
    }
    uint8_t t = (b >> 1) & 0x3F; /* VPS, SPS, PPS, AUD, IDR, TRAIL, SEI, aggregation, fragmentation */
    return t == 32 || t == 33 || t == 34 || t == 35 || t == 19 || t == 20 || t == 1 || t == 0 || t == 39 || t == 48 ||
           t == 49;
}

// How fast a start is belongs to the benchmarks (bench/rtsp): here it only has to succeed.
TEST_P(AgainstGStreamer, PlaysAndMediaArrives)
{
    const GstCase &c = GetParam();
    GstServer gst;
    ASSERT_TRUE(gst.Start(c.codec, c.auth)) << "the GStreamer peer did not start";
    Recorder rec;
    auto client = MakeClient(rec, 8, kRmDefaultTimings, kRmExDefaultTimings);
    ASSERT_TRUE(client);
    UdpSink udp; /* RTP by UDP goes to an even port; RTCP to the next one */
    bool viaUdp = c.type == RM_STREAM_RTP_UDP;
    uint16_t udpPort = 0;
    std::unique_ptr<UdpSink> rtpSink;
    if (viaUdp) {
        for (int i = 0; i < 20 && !rtpSink; ++i) {
            auto s = std::make_unique<UdpSink>();
            if (s->port % 2 == 0)
                rtpSink = std::move(s);
        }
        ASSERT_TRUE(rtpSink);
        udpPort = rtpSink->port;
    }

    uint64_t n = 0;
    char id[64] = {};
    std::string credentials = std::string(c.auth) == "none" ? "" : "admin:secret";
    uint32_t ret = client->StartStream(gst.Url(credentials).c_str(), c.type, viaUdp ? "127.0.0.1" : "", udpPort,
                                       c.keepAlive, &n, id);
    ASSERT_EQ(ret, RM_OK);
    EXPECT_NE(id[0], '\0');

    std::vector<uint8_t> nalBytes;
    if (viaUdp) {
        std::vector<uint8_t> pkt;
        for (int i = 0; i < 10; ++i) {
            ASSERT_GT(rtpSink->Receive(pkt, 3000), 12);
            EXPECT_EQ(pkt[0] & 0xC0, 0x80);
            nalBytes.push_back(pkt[12]);
        }
    } else {
        ASSERT_TRUE(rec.WaitFor([](Recorder &r) { return r.packets >= 20; }, kPeerWait));
        std::lock_guard<std::mutex> g(rec.mu);
        EXPECT_TRUE(rec.allRtp);
        nalBytes = rec.firstPayloadBytes;
    }
    for (uint8_t b : nalBytes)
        EXPECT_TRUE(IsVideoNal(c.codec, b)) << "NAL header byte " << int(b);

    if (c.keepAlive) {
        /* with keep-alive on, the stream goes on (further packets) and nothing was reported */
        const size_t before = rec.Packets();
        EXPECT_TRUE(rec.WaitFor([before](Recorder &r) { return r.packets >= before + 50; }, kPeerWait));
    }
    EXPECT_EQ(client->StopStream(n), RM_OK);
    EXPECT_TRUE(rec.Events().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AgainstGStreamer,
                         testing::Values(GstCase{"H264TcpDigest", "h264", "digest", RM_STREAM_RTP_TCP, 0},
                                         GstCase{"H264TcpBasic", "h264", "basic", RM_STREAM_RTP_TCP, 0},
                                         GstCase{"H264TcpDigestKeepAlive", "h264", "digest", RM_STREAM_RTP_TCP, 1},
                                         GstCase{"H264UdpDigest", "h264", "digest", RM_STREAM_RTP_UDP, 0},
                                         GstCase{"H265TcpDigest", "h265", "digest", RM_STREAM_RTP_TCP, 0},
                                         GstCase{"H265UdpBasic", "h265", "basic", RM_STREAM_RTP_UDP, 0}),
                         [](const testing::TestParamInfo<GstCase> &i) { return i.param.name; });

/* ---- starts the peer refuses end with their error (not the time-out's) ---- */

struct RefusalCase {
    const char *name;
    const char *auth;
    std::string (*url)(const GstServer &);
    uint32_t ret;
};

using RefusedByGStreamer = WithGStreamer<RefusalCase>;

TEST_P(RefusedByGStreamer, EndsTheStartWithTheRefusal)
{
    const RefusalCase &c = GetParam();
    GstServer gst;
    ASSERT_TRUE(gst.Start("h264", c.auth));
    Recorder rec;
    auto client = MakeClient(rec, 8, kRmDefaultTimings, kRmExDefaultTimings);
    uint64_t n = 0;
    char id[64];
    std::string url = c.url(gst);
    EXPECT_EQ(client->StartStream(url.c_str(), RM_STREAM_RTP_TCP, "", 0, 0, &n, id), c.ret);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedByGStreamer,
                         testing::Values(RefusalCase{"WrongPassword", "digest",
                                                     [](const GstServer &g) { return g.Url("admin:wrong"); },
                                                     RM_ERR_AUTH_FAILED},
                                         RefusalCase{"UnknownPath", "none",
                                                     [](const GstServer &g) {
                                                         return "rtsp://127.0.0.1:" + std::to_string(g.port) +
                                                                "/nothing-here";
                                                     },
                                                     RM_ERR_SHAKE_ERROR}),
                         [](const testing::TestParamInfo<RefusalCase> &i) { return i.param.name; });

} // namespace
