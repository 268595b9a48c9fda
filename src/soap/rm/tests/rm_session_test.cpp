// The RTSP client against the camera-side simulator: blocking start and stop, authorization,
// scripted refusals, keep-alive, loss of a stream, the pushed-JPEG listener, secrets in logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "rm_test_util.h"
#include "rtsp_sim.h"

namespace {

using namespace rmtest;

struct Started {
    uint32_t ret = 0;
    uint64_t session = 0;
    std::string id;
    std::chrono::milliseconds took{0};
};

Started Start(RmEx &c, const std::string &url, int32_t type, const char *localIp = "", uint16_t port = 0,
              int32_t keepAlive = 0)
{
    Started s;
    char id[64] = {};
    auto t0 = Clock::now();
    s.ret = c.StartStream(url.c_str(), type, localIp, port, keepAlive, &s.session, id);
    s.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    s.id = id;
    return s;
}

std::unique_ptr<rtspsim::Server> Sim(rtspsim::Config cfg)
{
    auto s = std::make_unique<rtspsim::Server>(std::move(cfg));
    std::string err;
    EXPECT_TRUE(s->Start(&err)) << err;
    return s;
}

/* A simulator and a client of eight sessions that records what it reports. */
struct Rig {
    std::unique_ptr<rtspsim::Server> sim;
    Recorder rec;
    std::unique_ptr<RmEx> client;
    explicit Rig(rtspsim::Config cfg = {}) : sim(Sim(std::move(cfg))), client(MakeClient(rec)) {}
};

/* ---- a start with every transport and authorization ---- */

struct StartCase {
    const char *name;
    int32_t type;
    rtspsim::AuthMode auth;
};

class StartAgainstSimulator : public testing::TestWithParam<StartCase> {};

TEST_P(StartAgainstSimulator, PlaysAndTearsDownOnStop)
{
    const StartCase &c = GetParam();
    rtspsim::Config cfg;
    cfg.auth = c.auth;
    Rig rig(cfg);
    auto &[sim, rec, client] = rig;
    ASSERT_TRUE(client);
    UdpSink udp;
    bool viaUdp = c.type == RM_STREAM_RTP_UDP;

    Started s = Start(*client, sim->Url("/live", "admin:secret"), c.type, viaUdp ? "127.0.0.1" : "", udp.port);
    ASSERT_EQ(s.ret, RM_OK);
    EXPECT_EQ(s.id, "5A3C9E010"); /* the identifier without ";timeout=60" */

    if (viaUdp) {
        std::vector<uint8_t> pkt;
        ASSERT_GT(udp.Receive(pkt, 2000), 12);
        EXPECT_EQ(pkt[0] & 0xC0, 0x80);
    } else {
        ASSERT_TRUE(rec.WaitFor([](Recorder &r) { return r.packets >= 3; }, 3000ms));
        EXPECT_TRUE(rec.allRtp);
    }

    EXPECT_EQ(client->StopStream(s.session), RM_OK);
    EXPECT_EQ(sim->Count("TEARDOWN"), 1u);
    for (const rtspsim::Request &r : sim->Requests()) {
        if (r.method == "PLAY" || r.method == "TEARDOWN" || r.method == "ANNOUNCE") {
            EXPECT_EQ(r.headers.at("session"), "5A3C9E010") << r.method;
        }
        EXPECT_EQ(r.url, sim->Url("/live")) << "credentials stay out of the request line";
    }
    size_t setups = sim->Count("SETUP");
    EXPECT_EQ(setups, c.auth == rtspsim::AuthMode::None ? 1u : 2u);
    EXPECT_EQ(sim->Count("ANNOUNCE"), 1u) << "the kept-stream announcement follows PLAY";
    EXPECT_TRUE(rec.Events().empty()) << "nothing ended on its own";
}

INSTANTIATE_TEST_SUITE_P(Cases, StartAgainstSimulator,
                         testing::Values(StartCase{"TcpNoAuth", RM_STREAM_RTP_TCP, rtspsim::AuthMode::None},
                                         StartCase{"TcpBasic", RM_STREAM_RTP_TCP, rtspsim::AuthMode::Basic},
                                         StartCase{"TcpDigest", RM_STREAM_RTP_TCP, rtspsim::AuthMode::Digest},
                                         StartCase{"TcpDigestPreferred", RM_STREAM_RTP_TCP, rtspsim::AuthMode::Both},
                                         StartCase{"UdpBasic", RM_STREAM_RTP_UDP, rtspsim::AuthMode::Basic},
                                         StartCase{"UdpDigest", RM_STREAM_RTP_UDP, rtspsim::AuthMode::Digest},
                                         StartCase{"TsTcpDigest", RM_STREAM_TS_TCP, rtspsim::AuthMode::Digest}),
                         [](const testing::TestParamInfo<StartCase> &i) { return i.param.name; });

TEST(RmStart, DigestWithRealmAndNonceOf255Characters)
{
    rtspsim::Config cfg;
    cfg.auth = rtspsim::AuthMode::Digest;
    cfg.realm = std::string(255, 'r');
    cfg.nonce = std::string(255, 'n');
    cfg.user = std::string(255, 'u');
    cfg.password = std::string(255, 'p');
    Rig rig(cfg);
    auto &[sim, rec, client] = rig;
    Started s = Start(*client, sim->Url("/live", cfg.user + ":" + cfg.password), RM_STREAM_RTP_TCP);
    EXPECT_EQ(s.ret, RM_OK);
}

TEST(RmStart, HostNameIsResolved)
{
    Rig rig;
    auto &[sim, rec, client] = rig;
    Started s = Start(*client, "rtsp://localhost:" + std::to_string(sim->Port()) + "/x", RM_STREAM_RTP_TCP);
    EXPECT_EQ(s.ret, RM_OK);
}

TEST(RmStart, OverlongPasswordRefusedBeforeConnecting)
{
    Rig rig;
    auto &[sim, rec, client] = rig;
    Started s = Start(*client, sim->Url("/live", "admin:" + std::string(256, 'p')), RM_STREAM_RTP_TCP);
    EXPECT_EQ(s.ret, RM_ERR_TOO_LONG);
    EXPECT_EQ(sim->Connections(), 0u);
}

/* ---- refusals end the start with their own error, a silent camera with the time-out ---- */

struct RefusalCase {
    const char *name;
    rtspsim::Config cfg;
    std::string credentials;
    uint32_t ret;
    size_t setups;
    bool timesOut; /* the start ends with the setup time-out (FastCore: 1.5 s) */
};

rtspsim::Config With(std::function<void(rtspsim::Config &)> f)
{
    rtspsim::Config c;
    f(c);
    return c;
}

class StartRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(StartRefused, EndsWithItsError)
{
    const RefusalCase &c = GetParam();
    Rig rig(c.cfg);
    auto &[sim, rec, client] = rig;
    Started s = Start(*client, sim->Url("/live", c.credentials), RM_STREAM_RTP_TCP);
    EXPECT_EQ(s.ret, c.ret);
    if (c.timesOut) {
        EXPECT_GE(s.took, std::chrono::milliseconds(FastCore().ulSetupReplyMs));
    }
    EXPECT_EQ(sim->Count("SETUP"), c.setups);
    EXPECT_TRUE(rec.Events().empty()) << "the waiting start got the report";
    /* the session is free again */
    rtspsim::Config ok;
    auto good = Sim(ok);
    EXPECT_EQ(Start(*client, good->Url(), RM_STREAM_RTP_TCP).ret, RM_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartRefused,
    testing::Values(
        RefusalCase{"NotFound", With([](auto &c) { c.setupStatus = 404; }), "", RM_ERR_SHAKE_ERROR, 1, false},
        RefusalCase{"SessionNotFound", With([](auto &c) { c.setupStatus = 454; }), "", RM_ERR_SHAKE_ERROR, 1, false},
        RefusalCase{"StreamsFull", With([](auto &c) { c.setupStatus = 503; }), "", RM_ERR_STREAMNUM_FULL, 1, false},
        RefusalCase{"WrongBasicCredentials", With([](auto &c) {
                        c.auth = rtspsim::AuthMode::Basic;
                        c.password = "other";
                    }),
                    "admin:secret", RM_ERR_AUTH_FAILED, 2, false},
        RefusalCase{"WrongDigestCredentials", With([](auto &c) {
                        c.auth = rtspsim::AuthMode::Digest;
                        c.refuseCredentials = true;
                    }),
                    "admin:secret", RM_ERR_AUTH_FAILED, 2, false},
        RefusalCase{"NoCredentialsForProtectedStream", With([](auto &c) { c.auth = rtspsim::AuthMode::Digest; }), "",
                    RM_ERR_AUTH_FAILED, 2, false},
        RefusalCase{"PlayRefusedIsTornDown", With([](auto &c) { c.playStatus = 503; }), "", RM_ERR_FAILED, 1, false},
        RefusalCase{"SilentCameraTimesOut", With([](auto &c) { c.noReplies = true; }), "", RM_ERR_NET_TIMEOUT, 1,
                    true}),
    [](const testing::TestParamInfo<RefusalCase> &i) { return i.param.name; });

TEST(RmStart, StreamThatComesUpAfterTheStartGaveUpIsTornDown)
{
    rtspsim::Config cfg;
    cfg.playDelayMs = 800;
    auto sim = Sim(cfg);
    Recorder rec;
    RM_EX_TIMINGS_S ex = FastEx();
    ex.ulReportWaitMs = 300;
    // The start gives up after the report wait; the session itself waits for the late PLAY answer
    // however slowly this machine runs (its own time-out would end it before the stream comes up).
    RM_TIMINGS_S core = FastCore();
    core.ulSetupReplyMs = 30000;
    auto client = MakeClient(rec, 1, core, ex);
    Started s = Start(*client, sim->Url(), RM_STREAM_RTP_TCP);
    EXPECT_EQ(s.ret, RM_ERR_NET_TIMEOUT);
    EXPECT_TRUE(sim->WaitForCount("TEARDOWN", 1, kPeerWait)) << "nobody would ever stop it";
    /* and the session is free for the next start once the teardown was answered */
    sim->Stop();
    auto next = Sim({});
    const auto limit = Clock::now() + kPeerWait;
    bool started = false;
    while (!started && Clock::now() < limit) {
        started = Start(*client, next->Url(), RM_STREAM_RTP_TCP).ret == RM_OK;
        if (!started)
            std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(started);
}

TEST(RmStart, NothingListeningFailsAtOnce)
{
    Recorder rec;
    auto client = MakeClient(rec);
    Started s = Start(*client, "rtsp://127.0.0.1:" + std::to_string(FreePort()) + "/x", RM_STREAM_RTP_TCP);
    EXPECT_EQ(s.ret, RM_ERR_FAILED); /* not RM_ERR_NET_TIMEOUT: nobody waited for a report */
}

TEST(RmStart, FullSessionTableRefusesTheNextStart)
{
    auto sim = Sim({});
    Recorder rec;
    auto client = MakeClient(rec, 1);
    Started first = Start(*client, sim->Url(), RM_STREAM_RTP_TCP);
    ASSERT_EQ(first.ret, RM_OK);
    EXPECT_EQ(Start(*client, sim->Url(), RM_STREAM_RTP_TCP).ret, RM_ERR_FAILED);
    EXPECT_EQ(client->StopStream(first.session), RM_OK);
    EXPECT_EQ(Start(*client, sim->Url(), RM_STREAM_RTP_TCP).ret, RM_OK);
}

/* ---- interleaved packets up to the player's limit ---- */

struct SizeCase {
    const char *name;
    size_t packet; /* RTP header included */
    bool delivered;
};

class InterleavedSize : public testing::TestWithParam<SizeCase> {};

TEST_P(InterleavedSize, PacketsUpToThePlayersLimitArrive)
{
    const SizeCase &c = GetParam();
    rtspsim::Config cfg;
    cfg.syntheticPayload = c.packet - 12;
    cfg.packetIntervalMs = 20;
    Rig rig(cfg);
    auto &[sim, rec, client] = rig;
    Started s = Start(*client, sim->Url(), RM_STREAM_RTP_TCP);
    ASSERT_EQ(s.ret, RM_OK);
    bool got = rec.WaitFor([](Recorder &r) { return r.packets >= 3; }, c.delivered ? 3000ms : 600ms);
    EXPECT_EQ(got, c.delivered);
    if (c.delivered) {
        EXPECT_EQ(rec.maxPacket, c.packet);
    }
    client->StopStream(s.session);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterleavedSize,
                         testing::Values(SizeCase{"Mtu", 1400, true}, SizeCase{"AboveOldLimit", 8000, true},
                                         SizeCase{"PlayersLimit", kRmMaxInterleavedLen, true},
                                         SizeCase{"OverPlayersLimit", kRmMaxInterleavedLen + 1, false}),
                         [](const testing::TestParamInfo<SizeCase> &i) { return i.param.name; });

/* ---- keep-alive and loss ---- */

TEST(RmKeepAlive, OptionsEveryIntervalWhileStreaming)
{
    Rig rig;
    auto &[sim, rec, client] = rig;
    Started s = Start(*client, sim->Url(), RM_STREAM_RTP_TCP, "", 0, 1);
    ASSERT_EQ(s.ret, RM_OK);
    ASSERT_TRUE(sim->WaitForCount("OPTIONS", 3, 3000ms));
    std::vector<Clock::time_point> at;
    for (const auto &r : sim->Requests())
        if (r.method == "OPTIONS")
            at.push_back(r.at);
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[i - 1], 250ms) << "interval " << i; /* 300 ms, less the clocks' slack */
    EXPECT_EQ(sim->Count("ANNOUNCE"), 0u);
    EXPECT_EQ(client->StopStream(s.session), RM_OK);
}

TEST(RmKeepAlive, DefaultIntervalIsTenSeconds)
{
    EXPECT_EQ(kRmDefaultTimings.ulKeepAliveMs, 10000u);
    EXPECT_EQ(kRmDefaultTimings.ulKeepAliveReplyMs, 6000u);
    EXPECT_EQ(kRmDefaultTimings.ulSetupReplyMs, 11000u);
    EXPECT_EQ(kRmExDefaultTimings.ulReportWaitMs, 10000u);
}

struct LossCase {
    const char *name;
    int32_t keepAlive;
    bool closeConnection; /* else the camera goes silent */
    uint32_t event;
};

class StreamLoss : public testing::TestWithParam<LossCase> {};

TEST_P(StreamLoss, IsReportedToTheOwner)
{
    const LossCase &c = GetParam();
    rtspsim::Config cfg;
    if (c.closeConnection)
        cfg.closeAfterPackets = 10;
    Rig rig(cfg);
    auto &[sim, rec, client] = rig;
    Started s = Start(*client, sim->Url(), RM_STREAM_RTP_TCP, "", 0, c.keepAlive);
    ASSERT_EQ(s.ret, RM_OK);
    ASSERT_TRUE(rec.WaitFor([](Recorder &r) { return r.packets >= 5; }, 3000ms));
    if (!c.closeConnection)
        sim->SetSilent(true);
    ASSERT_TRUE(rec.WaitFor([](Recorder &r) { return !r.events.empty(); }, 5000ms));
    auto events = rec.Events();
    EXPECT_EQ(events[0].first, s.session);
    EXPECT_EQ(events[0].second, c.event);
    /* the session is free again; stopping it is harmless */
    EXPECT_EQ(client->StopStream(s.session), RM_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamLoss,
                         testing::Values(LossCase{"SilentWithKeepAlive", 1, false, RM_EVENT_TIMEOUT},
                                         LossCase{"SilentWithoutKeepAlive", 0, false, RM_EVENT_TIMEOUT},
                                         LossCase{"ClosedWithKeepAlive", 1, true, RM_EVENT_NET_FAILED},
                                         LossCase{"ClosedWithoutKeepAlive", 0, true, RM_EVENT_NET_FAILED}),
                         [](const testing::TestParamInfo<LossCase> &i) { return i.param.name; });

TEST(RmStop, SilentCameraTimesOutTheTeardown)
{
    Rig rig;
    auto &[sim, rec, client] = rig;
    Started s = Start(*client, sim->Url(), RM_STREAM_RTP_TCP, "", 0, 1);
    ASSERT_EQ(s.ret, RM_OK);
    sim->SetSilent(true);
    EXPECT_EQ(client->StopStream(s.session), RM_ERR_NET_TIMEOUT);
}

TEST(RmStop, RefusedTeardownIsReported)
{
    rtspsim::Config cfg;
    cfg.teardownStatus = 454;
    Rig rig(cfg);
    auto &[sim, rec, client] = rig;
    Started s = Start(*client, sim->Url(), RM_STREAM_RTP_TCP);
    ASSERT_EQ(s.ret, RM_OK);
    EXPECT_EQ(client->StopStream(s.session), RM_ERR_SHAKE_ERROR);
}

TEST(RmStop, EndedOrUnknownSessions)
{
    Recorder rec;
    auto client = MakeClient(rec, 4);
    EXPECT_EQ(client->StopStream(4), RM_ERR_PARAM);
    auto t0 = Clock::now();
    EXPECT_EQ(client->StopStream(2), RM_OK) << "a free session has nothing to stop";
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(FastEx().ulReportWaitMs)) << "no report waited for";
}

/* ---- secrets stay out of the logs ---- */

TEST(RmLogging, CredentialsAndSessionNeverLogged)
{
    rtspsim::Config cfg;
    cfg.auth = rtspsim::AuthMode::Digest;
    cfg.password = "S3cr3tPassw0rd";
    Rig rig(cfg);
    auto &[sim, rec, client] = rig;
    Started s = Start(*client, sim->Url("/live", "admin:S3cr3tPassw0rd"), RM_STREAM_RTP_TCP, "", 0, 1);
    ASSERT_EQ(s.ret, RM_OK);
    ASSERT_TRUE(sim->WaitForCount("OPTIONS", 1, 2000ms));
    client->StopStream(s.session);
    std::string response;
    for (const auto &r : sim->Requests())
        if (r.headers.count("authorization"))
            response = r.headers.at("authorization").substr(r.headers.at("authorization").find("response="));
    ASSERT_FALSE(response.empty());
    bool sawMaskedUrl = false;
    for (const std::string &l : rec.Logs()) {
        EXPECT_EQ(l.find("S3cr3tPassw0rd"), std::string::npos) << l;
        EXPECT_EQ(l.find(response), std::string::npos) << l;
        EXPECT_EQ(l.find(s.id), std::string::npos) << l;
        sawMaskedUrl = sawMaskedUrl || l.find("rtsp://admin:***@127.0.0.1") != std::string::npos;
    }
    EXPECT_TRUE(sawMaskedUrl);
}

/* ---- pushed JPEG frames ---- */

TEST(RmPushedJpeg, FramesFromTheCameraReachTheFrameCallback)
{
    rtspsim::Config cfg;
    cfg.frameIntervalMs = 20;
    Rig rig(cfg);
    auto &[sim, rec, client] = rig;
    uint16_t port = FreePort();
    Started s = Start(*client, sim->Url(), RM_STREAM_PRIVATE1_TCP, "", port);
    ASSERT_EQ(s.ret, RM_OK);
    ASSERT_TRUE(rec.WaitFor([](Recorder &r) { return r.frames.size() >= 3; }, 3000ms));
    std::string f = rec.frames[0];
    ASSERT_EQ(f.size(), 204u + 28u);
    EXPECT_EQ(f.substr(0, 4), "\x77\xAA\x77\xAA");
    EXPECT_EQ(f.substr(f.size() - 8, 4), "\x77\xAB\x77\xAB");
    EXPECT_EQ(client->StopStream(s.session), RM_OK);
    EXPECT_TRUE(rec.Events().empty()) << "the camera closing after TEARDOWN is no loss";
}

TEST(RmPushedJpeg, OnlyTheCameraMayConnect)
{
    rtspsim::Config cfg;
    cfg.pushDelayMs = 500;
    cfg.frameIntervalMs = 20;
    Rig rig(cfg);
    auto &[sim, rec, client] = rig;
    uint16_t port = FreePort();
    Started s = Start(*client, sim->Url(), RM_STREAM_PRIVATE2_TCP, "", port);
    ASSERT_EQ(s.ret, RM_OK);

    /* an intruder from another address of the host */
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(port);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof(from)), 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 0);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    char b;
    EXPECT_EQ(::recv(fd, &b, 1, 0), 0) << "the intruder is closed";
    ::close(fd);

    ASSERT_TRUE(rec.WaitFor([](Recorder &r) { return r.frames.size() >= 2; }, 3000ms)) << "the camera still gets in";
    EXPECT_EQ(client->StopStream(s.session), RM_OK);
}

TEST(RmPushedJpeg, ClosedPushConnectionTearsTheSessionDown)
{
    rtspsim::Config cfg;
    std::vector<uint8_t> frame = rtspsim::WrapPushedFrame({0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9});
    cfg.pushRaw = {"garbage", std::string(frame.begin(), frame.end())};
    Rig rig(cfg);
    auto &[sim, rec, client] = rig;
    uint16_t port = FreePort();
    Started s = Start(*client, sim->Url(), RM_STREAM_PRIVATE1_TCP, "", port);
    ASSERT_EQ(s.ret, RM_OK);
    ASSERT_TRUE(rec.WaitFor([](Recorder &r) { return r.frames.size() == 1; }, 3000ms));
    EXPECT_EQ(rec.frames[0], std::string(frame.begin(), frame.end()));
    sim->Stop(); /* the camera goes away: its push connection closes */
    ASSERT_TRUE(rec.WaitFor([](Recorder &r) { return !r.events.empty(); }, 3000ms));
    EXPECT_EQ(rec.Events()[0].second, RM_EVENT_NET_FAILED);
}

TEST(RmPushedJpeg, LocalAddressGivenOpensNoListener)
{
    Rig rig;
    auto &[sim, rec, client] = rig;
    uint16_t port = FreePort();
    Started s = Start(*client, sim->Url(), RM_STREAM_PRIVATE1_TCP, "127.0.0.1", port);
    ASSERT_EQ(s.ret, RM_OK);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 0);
    ::close(fd);
    client->StopStream(s.session);
}

/* ---- the process-wide interface ---- */

std::atomic<size_t> g_packets{0};

TEST(RmProcessInterface, InitOnceThenStartAndStop)
{
    auto sim = Sim({});
    RM_TIMINGS_S core = FastCore();
    RM_EX_TIMINGS_S ex = FastEx();
    TAVO_RM_SetTimings(&core, &ex);
    auto data = [](uint64_t, const uint8_t *, uint32_t) { g_packets++; };
    ASSERT_EQ(TAVO_RM_Init(kRmSdkSessions, nullptr, data, data, nullptr), RM_OK);
    EXPECT_EQ(TAVO_RM_Init(kRmSdkSessions, nullptr, data, data, nullptr), RM_ERR_ALREADY_INIT);
    uint64_t n = 0;
    char id[64];
    EXPECT_EQ(TAVO_RM_StartStream(nullptr, 0, "", 0, 0, &n, id), RM_ERR_PARAM);
    ASSERT_EQ(TAVO_RM_StartStream(sim->Url("/live", "admin:secret").c_str(), RM_STREAM_RTP_TCP, "", 0, 0, &n, id),
              RM_OK);
    const auto limit = Clock::now() + kPeerWait;
    while (g_packets < 3 && Clock::now() < limit)
        std::this_thread::sleep_for(20ms);
    EXPECT_GE(g_packets.load(), 3u);
    char viaCore[64];
    EXPECT_EQ(RM_GetSessionID(n, viaCore), RM_OK) << "the interface's core is the process-wide core";
    EXPECT_STREQ(viaCore, id);
    EXPECT_EQ(RM_Init(kRmSdkSessions, nullptr, nullptr, nullptr), RM_ERR_FAILED);
    EXPECT_EQ(TAVO_RM_StopStream(n), RM_OK);
    EXPECT_EQ(TAVO_RM_StopStream(kRmSdkSessions), RM_ERR_PARAM);
}

} // namespace
