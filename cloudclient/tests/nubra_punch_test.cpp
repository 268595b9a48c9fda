// The cloud core on the loopback: hole punches against a scripted device end, tunnel sessions, and
// a context whose STUN server the test plays (commands and answers count only from it).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "liborvnubra.h"
#include "liborvnubraclient.h"
#include "loopback_sockets.h"
#include "stun.h"

namespace {

constexpr const char *kId = "0A1B2C3D-4E5F-6071-8293A4B5C6D7E8F9";

std::mutex g_mutex;
std::condition_variable g_cond;
std::vector<std::string> g_lines;

void Keep(int level, const char *text)
{
    (void)level;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.emplace_back(text);
    g_cond.notify_all();
}

void WaitForLine(const std::string &part)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    g_cond.wait(lock, [&] {
        return std::any_of(g_lines.begin(), g_lines.end(),
                           [&](const std::string &l) { return l.find(part) != l.npos; });
    });
}

using loopback::PortOf;
using loopback::SendTo;
using loopback::Udp;

// One datagram (waits for it) and its source port.
std::string Receive(int fd, uint16_t *from = nullptr)
{
    return loopback::Receive(fd, 60000, from);
}

std::string Probe(const char *id, const char *addr, int port)
{
    char out[NUBRA_PROBE_MAX + 1];
    return std::string(out, LibOrvNubra_FormatProbe(id, addr, port, out, sizeof out));
}

// What the hole-punch notification reported.
struct Opened {
    std::mutex mutex;
    std::condition_variable cond;
    int calls = 0;
    bool ok = false;
    std::string peer;
    int peerPort = 0;
    std::string op;
};

int OnOpened(void *user, NubraContext *, const char *, const char *local, int, const char *peer, int peerPort,
             const char *op)
{
    auto *o = static_cast<Opened *>(user);
    std::lock_guard<std::mutex> lock(o->mutex);
    ++o->calls;
    o->ok = local != nullptr && peer != nullptr;
    o->peer = peer != nullptr ? peer : "";
    o->peerPort = peerPort;
    o->op = op;
    o->cond.notify_all();
    return 0;
}

class PunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        LibOrvNubra_SetLogFunc(Keep);
        ctx_ = LibOrvNubra_NewContext();
        ASSERT_NE(nullptr, ctx_);
        LibOrvNubra_SetStunOpenedCallBack(ctx_, &opened_, OnOpened);
        local_ = Udp();
        localPort_ = PortOf(local_);
        close(local_); // the punch binds it again, as after the STUN socket was handed over
    }
    void TearDown() override
    {
        LibOrvNubra_CleanUpOrvNubra(ctx_);
        LibOrvNubra_SetTimeScaleMs(0);
        LibOrvNubra_SetLogFunc(nullptr);
    }
    // Runs the punch towards peerPort on a thread; Join() gives its result.
    void Punch(uint16_t peerPort)
    {
        thread_ = std::thread([this, peerPort] {
            result_ = LibOrvNubra_ConnectToTunnelPeer(ctx_, kId, "0.0.0.0", localPort_, "127.0.0.1", peerPort, "op1");
        });
    }
    int Join()
    {
        thread_.join();
        return result_;
    }

    NubraContext *ctx_ = nullptr;
    Opened opened_;
    int local_ = -1;
    uint16_t localPort_ = 0;
    std::thread thread_;
    std::atomic<int> result_{99};
};

TEST_F(PunchTest, DeviceProbingFromAnotherPortIsFollowed)
{
    const int announced = Udp(); // where the cloud said the device is; it never answers
    const int real = Udp();      // where the device's probes really come from
    Punch(PortOf(announced));
    EXPECT_EQ(Probe(kId, "", 0), Receive(announced)); // the first probe goes to the announced port
    SendTo(real, localPort_, Probe(kId, "", 0));
    // The phone now tells the device where its probes arrive from, at the port they came from.
    EXPECT_EQ(Probe(kId, "127.0.0.1", PortOf(real)), Receive(real));
    SendTo(real, localPort_, Probe(kId, "127.0.0.1", localPort_));
    EXPECT_EQ(0, Join());
    // The last one, for the device, which concludes only on it: one loss must not end its punch.
    EXPECT_EQ(Probe(kId, "127.0.0.1", PortOf(real)), Receive(real));
    EXPECT_EQ(Probe(kId, "127.0.0.1", PortOf(real)), Receive(real));
    EXPECT_TRUE(opened_.ok);
    EXPECT_EQ(PortOf(real), opened_.peerPort);
    EXPECT_EQ("op1", opened_.op);
    close(announced);
    close(real);
}

TEST_F(PunchTest, FailuresAfterTheSeventhRound)
{
    struct Case {
        const char *name;
        std::string answer; // sent for every probe received; empty: silence
        const char *why;
        uint32_t msPerRound; // silent rounds may be short: the counts are what matters
    };
    const Case cases[] = {
        {"DeviceNeverHearsUs", Probe(kId, "", 0), "Peer can't recv my msg", 0},
        {"OtherSession", Probe("ANOTHER-SESSION", "127.0.0.1", 1), "Session ID:ANOTHER-SESSION is Unexpected", 0},
        {"Silence", "", "Nat Tunnel Connected Require Time Out", 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LibOrvNubra_SetTimeScaleMs(c.msPerRound);
        {
            std::lock_guard<std::mutex> lock(opened_.mutex);
            opened_.calls = 0;
        }
        const int device = Udp();
        Punch(PortOf(device));
        int probes = 0;
        std::atomic<bool> done{false};
        std::thread peer([&] {
            while (!done) {
                pollfd p{device, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) {
                    continue;
                }
                Receive(device);
                ++probes;
                if (!c.answer.empty()) {
                    SendTo(device, localPort_, c.answer);
                }
            }
        });
        EXPECT_EQ(-1, Join());
        done = true;
        peer.join();
        for (;;) { // the probes still queued count too
            pollfd p{device, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) {
                break;
            }
            Receive(device);
            ++probes;
        }
        EXPECT_EQ(7, probes); // the first probe and six more
        WaitForLine(c.why);
        std::lock_guard<std::mutex> lock(opened_.mutex);
        EXPECT_EQ(1, opened_.calls);
        EXPECT_FALSE(opened_.ok);
        close(device);
    }
}

// A device still punching probes every round. One heard once and then silent for two rounds has
// ended its punch (its last probe lost, or it gave up): ours fails then, not after seven rounds, so
// that TryStun can be posted again while there is time.
TEST_F(PunchTest, DeviceHeardThenSilentEndsThePunchEarly)
{
    LibOrvNubra_SetTimeScaleMs(100);
    const int device = Udp();
    Punch(PortOf(device));
    EXPECT_EQ(Probe(kId, "", 0), Receive(device));
    SendTo(device, localPort_, Probe(kId, "", 0));
    const std::string answer = Probe(kId, "127.0.0.1", PortOf(device));
    std::string got;
    for (int i = 0; i < 10 && got != answer; ++i) { // past probes of rounds that passed meanwhile
        got = Receive(device);
    }
    EXPECT_EQ(answer, got);
    EXPECT_EQ(-1, Join());
    WaitForLine("Peer stopped probing");
    int later = 0; // probes of the silent rounds
    for (pollfd p{device, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
        Receive(device);
        ++later;
    }
    EXPECT_EQ(NUBRA_PUNCH_QUIET_ROUNDS - 1, later);
    EXPECT_EQ(NUBRA_PUNCH_FAILED, LibOrvNubra_PunchProgress(ctx_, kId));
    std::lock_guard<std::mutex> lock(opened_.mutex);
    EXPECT_EQ(1, opened_.calls);
    EXPECT_FALSE(opened_.ok);
    close(device);
}

TEST_F(PunchTest, SessionsByIdAndTheirRules)
{
    const int device = Udp();
    ASSERT_EQ(0, LibOrvNubra_CreateT2USession(ctx_, kId, "0.0.0.0", localPort_, "127.0.0.1", PortOf(device)));
    ASSERT_EQ(0, LibOrvNubra_CreateT2USession(ctx_, kId, "0.0.0.0", 0, "127.0.0.1", PortOf(device)));
    EXPECT_EQ(1, LibOrvNubra_SessionCount(ctx_)); // the first endpoint stays
    WaitForLine("t2u session existed");
    EXPECT_EQ(-2, LibOrvNubra_AddT2URule(ctx_, "NO-SUCH", 0, "HttpPort", "127.0.0.1", 0));
    EXPECT_EQ(0, LibOrvNubra_AddT2URule(ctx_, kId, 0, "HttpPort", "127.0.0.1", 0));
    EXPECT_EQ(-1, LibOrvNubra_AddT2URule(ctx_, kId, 0, "HttpPort", "127.0.0.1", 0)); // name used twice
    EXPECT_EQ(-1, LibOrvNubra_CloseT2USession(ctx_, "NO-SUCH"));
    EXPECT_EQ(0, LibOrvNubra_CloseT2USession(ctx_, kId));
    EXPECT_EQ(0, LibOrvNubra_SessionCount(ctx_));
    EXPECT_EQ(-3, LibOrvNubra_CreateT2USession(ctx_, kId, "203.0.113.1", 0, "127.0.0.1", 1)); // not ours
    close(device);
}

// The test plays the STUN server and the cloud: it answers binding requests and sends commands.
class ScriptedServer {
public:
    std::string Name() const { return "127.0.0.1:" + std::to_string(peer_.Port()); }
    void Command(uint16_t port, const std::string &text, bool fromOther = false) { peer_.Send(port, text, fromOther); }
    std::atomic<bool> forgeIds{false};  // answer with a transaction id that was never sent
    std::atomic<bool> loseFirst{false}; // the first request from each port goes unanswered
    std::atomic<int> changeRequests{0}; // requests of a NAT classification's tests 2 and 3

private:
    std::vector<std::string> Answer(const std::string &datagram, const sockaddr_in &from)
    {
        StunMessage req;
        if (!stunDecodeMessage(reinterpret_cast<const uint8_t *>(datagram.data()), datagram.size(), req) ||
            (req.hasChangeRequest && req.changeRequest.value != 0)) {
            ++changeRequests;
            return {}; /* no alternate address: change requests stay unanswered */
        }
        if (loseFirst && heard_.insert(ntohs(from.sin_port)).second) {
            return {};
        }
        StunMessage resp;
        resp.msgHdr.msgType = BindResponseMsg;
        std::memcpy(resp.msgHdr.id, req.msgHdr.id, sizeof resp.msgHdr.id);
        if (forgeIds) {
            resp.msgHdr.id[0] ^= 0xFF;
        }
        resp.hasMappedAddress = true;
        resp.mappedAddress.ipv4 = {ntohs(from.sin_port), ntohl(from.sin_addr.s_addr)};
        uint8_t out[STUN_MAX_MESSAGE_SIZE];
        const size_t m = stunEncodeMessage(resp, out, sizeof out, StunAtrString{});
        return {std::string(reinterpret_cast<const char *>(out), m)};
    }
    std::set<uint16_t> heard_; // on the peer's thread only
    // Last: its thread ends before the rest goes.
    loopback::UdpPeer peer_{[this](const std::string &d, const sockaddr_in &from) { return Answer(d, from); }};
};

struct Info {
    std::mutex mutex;
    std::condition_variable cond;
    NubraStunInfo last{};
    int calls = 0;
};

int OnInfo(void *user, const NubraStunInfo *info)
{
    auto *i = static_cast<Info *>(user);
    std::lock_guard<std::mutex> lock(i->mutex);
    i->last = *info;
    ++i->calls;
    i->cond.notify_all();
    return 0;
}

// Starts ctx on server; true once both public ports were reported into info (a generous wait).
bool StartAndWaitForPorts(NubraContext *ctx, const std::string &server, Info *info)
{
    LibOrvNubra_SetStunInfoChangedCallBack(ctx, info, OnInfo);
    if (StartOrvNubra(ctx, server.c_str()) != 0) {
        return false;
    }
    std::unique_lock<std::mutex> lock(info->mutex);
    return info->cond.wait_for(lock, std::chrono::seconds(60),
                               [&] { return info->last.port1 != 0 && info->last.port2 != 0; });
}

// Waits until info holds a classification (a NAT type other than StunTypeUnknown); the type.
int WaitForNatType(Info *info)
{
    std::unique_lock<std::mutex> lock(info->mutex);
    info->cond.wait_for(lock, std::chrono::seconds(60), [&] { return info->last.natType != StunTypeUnknown; });
    return info->last.natType;
}

// A context on the scripted server, started with both STUN mappings known.
class NubraContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx_ = LibOrvNubra_NewContext();
        LibOrvNubra_SetStunOpenedCallBack(ctx_, &opened_, OnOpened);
        LibOrvNubra_SetSleepTime(1);
        ASSERT_TRUE(StartAndWaitForPorts(ctx_, server_.Name(), &info_));
    }
    // A TryStun command naming a device at 127.0.0.1:port.
    static std::string TryStun(uint16_t port)
    {
        return "<root><t>TryStun</t><sp>1;" + std::to_string(port) + "</sp><ci>127.0.0.1</ci><cid>" + kId +
               "</cid><op>o</op></root>";
    }
    ScriptedServer server_;
    Info info_;
    Opened opened_;
    NubraContext *ctx_ = nullptr;
};

TEST_F(NubraContextTest, CommandsCountOnlyFromTheStunServerAndCleanUpWaitsForPunches)
{
    g_lines.clear();
    LibOrvNubra_SetLogFunc(Keep);
    ScriptedServer &server = server_;
    NubraContext *ctx = ctx_;
    Info &info = info_;
    Opened &opened = opened_;
    int port1 = 0;
    int port2 = 0;
    {
        std::lock_guard<std::mutex> lock(info.mutex);
        LibOrvNubra_GetStunSocketPorts(ctx, &port1, &port2);
        EXPECT_EQ(port1, info.last.port1); // no NAT on the loopback: the mapping is the socket
        EXPECT_EQ(port2, info.last.port2);
        EXPECT_STREQ("127.0.0.1", info.last.addr1);
    }
    const int device = Udp();
    const std::string tryStun = TryStun(PortOf(device));
    server.Command(static_cast<uint16_t>(port1), tryStun, true); // from another port: dropped
    WaitForLine("is not the STUN server's, dropped");
    server.Command(static_cast<uint16_t>(port1), "<t>TryStun</t><sp>4</sp><ci>127.0.0.1</ci><cid>X</cid>");
    WaitForLine("TryStun command without peer address, port or session id ignored");
    server.Command(static_cast<uint16_t>(port1), "<root><t>Hello</t></root>");
    WaitForLine("No Try Stun Info");
    // The punch runs from the second socket's port; a new second socket asks the server again and
    // the answer, forged, does not count.
    server.forgeIds = true;
    server.Command(static_cast<uint16_t>(port1), tryStun);
    uint16_t from = 0;
    EXPECT_EQ(Probe(kId, "", 0), Receive(device, &from));
    EXPECT_EQ(port2, from);
    WaitForLine("Sencond Stun GetOtherPackage");
    {
        std::lock_guard<std::mutex> lock(info.mutex);
        EXPECT_EQ(port2, info.last.port2);
    }
    EXPECT_EQ(0, LibOrvNubra_CleanUpOrvNubra(ctx)); // returns once the punch has seen the quit flag
    std::lock_guard<std::mutex> lock(opened.mutex);
    EXPECT_EQ(0, opened.calls);
    LibOrvNubra_SetLogFunc(nullptr);
    close(device);
}

// The punch takes the second socket; its successor learns and reports its own mapping, which the
// next connect request must name (a mapping never reported leaves the cloud naming a closed one).
TEST_F(NubraContextTest, SecondSocketAfterAPunchReportsItsNewMapping)
{
    Info &info = info_;
    int port2 = 0;
    int port1 = 0;
    {
        std::lock_guard<std::mutex> lock(info.mutex);
        port1 = info.last.port1;
        port2 = info.last.port2;
    }
    const int device = Udp();
    server_.Command(static_cast<uint16_t>(port1), TryStun(PortOf(device)));
    uint16_t from = 0;
    EXPECT_EQ(Probe(kId, "", 0), Receive(device, &from));
    EXPECT_EQ(port2, from);
    EXPECT_EQ(NUBRA_PUNCH_STARTED, LibOrvNubra_PunchProgress(ctx_, kId));
    EXPECT_EQ(NUBRA_PUNCH_NONE, LibOrvNubra_PunchProgress(ctx_, "ANOTHER-SESSION"));
    SendTo(device, static_cast<uint16_t>(port2), Probe(kId, "", 0));  // the device is heard ...
    const std::string told = Probe(kId, "127.0.0.1", PortOf(device)); // ... and told so
    std::string got;
    for (int i = 0; i < 10 && got != told; ++i) { // past probes of rounds without an answer
        got = Receive(device);
    }
    EXPECT_EQ(told, got);
    EXPECT_EQ(NUBRA_PUNCH_HEARD, LibOrvNubra_PunchProgress(ctx_, kId));
    {
        std::unique_lock<std::mutex> lock(info.mutex);
        ASSERT_TRUE(info.cond.wait_for(lock, std::chrono::seconds(60),
                                       [&] { return info.last.port2 != 0 && info.last.port2 != port2; }));
        int now1 = 0;
        int now2 = 0;
        LibOrvNubra_GetStunSocketPorts(ctx_, &now1, &now2);
        EXPECT_EQ(now2, info.last.port2);
    }
    EXPECT_EQ(0, LibOrvNubra_CleanUpOrvNubra(ctx_));
    close(device);
}

// A context that starts soon after another against the same STUN server takes its NAT
// classification instead of testing the NAT again (the tests a NAT never answers take about a
// second), and reports it together with its own public ports.
TEST_F(NubraContextTest, NextContextReusesTheRecentNatClassification)
{
    const int type = WaitForNatType(&info_);
    EXPECT_NE(StunTypeUnknown, type);
    const int tested = server_.changeRequests.load();
    EXPECT_GT(tested, 0) << "the first context classified the NAT";
    NubraContext *next = LibOrvNubra_NewContext();
    Info info;
    ASSERT_TRUE(StartAndWaitForPorts(next, server_.Name(), &info));
    {
        std::lock_guard<std::mutex> lock(info.mutex);
        EXPECT_EQ(type, info.last.natType);
    }
    EXPECT_EQ(tested, server_.changeRequests.load()) << "no test of the NAT again";
    EXPECT_EQ(0, LibOrvNubra_CleanUpOrvNubra(next));
    EXPECT_EQ(0, LibOrvNubra_CleanUpOrvNubra(ctx_));
}

// Without a recent classification the public ports go out at once, with the NAT type unknown, and
// the classification follows beside them (the tests this server never answers take about a
// second): a TryStun waits for the ports only.
TEST(NubraClassification, PortsGoOutBeforeTheClassificationThenTheType)
{
    ScriptedServer server;
    LibOrvNubra_ForgetNatClassification();
    NubraContext *ctx = LibOrvNubra_NewContext();
    Info info;
    ASSERT_TRUE(StartAndWaitForPorts(ctx, server.Name(), &info));
    {
        std::lock_guard<std::mutex> lock(info.mutex);
        EXPECT_EQ(StunTypeUnknown, info.last.natType) << "the ports did not wait for the classification";
    }
    EXPECT_EQ(StunTypeSymFirewall, WaitForNatType(&info)) << "the loopback maps nothing, test 2 is never answered";
    {
        std::lock_guard<std::mutex> lock(info.mutex);
        EXPECT_NE(0, info.last.port1) << "the classification's report keeps the ports";
        EXPECT_NE(0, info.last.port2);
    }
    EXPECT_EQ(0, LibOrvNubra_CleanUpOrvNubra(ctx));
}

// A lost binding request or answer is sent again at once, not at the next refresh: with a sleep
// time of 100 s the refresh alone would report the public ports only after 100 s.
TEST(NubraBindings, UnansweredBindingsAreSentAgainUntilAnswered)
{
    ScriptedServer server;
    server.loseFirst = true;
    LibOrvNubra_SetSleepTime(100);
    NubraContext *ctx = LibOrvNubra_NewContext();
    Info info;
    EXPECT_TRUE(StartAndWaitForPorts(ctx, server.Name(), &info));
    EXPECT_EQ(0, LibOrvNubra_CleanUpOrvNubra(ctx));
    LibOrvNubra_SetSleepTime(1);
}

// When TryStun is posted again: soon when its command never came, later when a punch is running
// but nothing came from the device (probes still on their way get three rounds), at once when the
// punch failed; a punch that heard the device is only looked at again; nothing once the re-posts
// are spent. Waits scale with the time scale.
TEST(TryStunRepost, Schedule)
{
    constexpr int kCommand = NUBRA_TRYSTUN_COMMAND_WAIT_MS;
    constexpr int kSilent = NUBRA_TRYSTUN_SILENT_WAIT_MS;
    constexpr int kLast = NUBRA_TRYSTUN_REPOSTS - 1;
    const struct {
        const char *name;
        int progress;
        int64_t elapsedMs;
        int reposts;
        uint32_t msPerSecond;
        int want;
    } cases[] = {
        {"NoCommandJustPosted", NUBRA_PUNCH_NONE, 0, 0, 1000, kCommand},
        {"NoCommandYet", NUBRA_PUNCH_NONE, 400, 0, 1000, kCommand - 400},
        {"NoCommandDue", NUBRA_PUNCH_NONE, kCommand, 0, 1000, 0},
        {"NoCommandOverdue", NUBRA_PUNCH_NONE, 60000, kLast, 1000, 0},
        {"PunchingUnheard", NUBRA_PUNCH_STARTED, kCommand, 0, 1000, kSilent - kCommand},
        {"PunchingUnheardDue", NUBRA_PUNCH_STARTED, kSilent, 1, 1000, 0},
        {"HeardLookAgainNextRound", NUBRA_PUNCH_HEARD, 60000, 0, 1000, NUBRA_TRYSTUN_RECHECK_MS},
        {"Failed", NUBRA_PUNCH_FAILED, 0, kLast, 1000, 0},
        {"Spent", NUBRA_PUNCH_NONE, 60000, NUBRA_TRYSTUN_REPOSTS, 1000, -1},
        {"FailedSpent", NUBRA_PUNCH_FAILED, 0, NUBRA_TRYSTUN_REPOSTS, 1000, -1},
        {"ScaledDown", NUBRA_PUNCH_STARTED, 0, 0, 10, kSilent / 100},
        {"ClockBehind", NUBRA_PUNCH_NONE, -5000, 0, 1000, kCommand},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, LibOrvNubra_TryStunRepostInMs(c.progress, c.elapsedMs, c.reposts, c.msPerSecond));
    }
}

} // namespace
