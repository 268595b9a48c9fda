// The engine on 127.0.0.x against both responders (ours, written as text, and gSOAP's WS-Discovery
// plugin): the records of real answers, the answers refused, the order of the entry points, the
// unicast ranges and a machine without a free port.
#include "Discovery.h"
#include "discovery_test_support.h"
#include "sim_process.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace discovery_test;
using namespace std::chrono_literals;

uint32_t HostOrder(const char *dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

// Lines of a responder that contain the text.
size_t CountLines(const sim::SimProcess &p, const std::string &text)
{
    size_t n = 0;
    for (const std::string &line : p.Lines()) {
        // The comparison adds 0 or 1, so a line that contains the text twice still counts once.
        n += line.find(text) != std::string::npos;
    }
    return n;
}

// Waits (bounded) until the responder has printed `count` answers: each is in our socket's
// queue by then, as loopback delivery happens inside the responder's send.
bool WaitForAnswers(const sim::SimProcess &p, size_t count)
{
    // 2000 rounds of 10 ms bound the wait to about 20 seconds.
    for (int i = 0; i < 2000 && CountLines(p, "answer ") < count; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // Counted once more, so that an answer printed during the last sleep is still seen.
    return CountLines(p, "answer ") >= count;
}

// A socket on port 3702 that sees the probes sent to the addresses it covers, with the
// destination of each; bound before the engine starts, it keeps the engine off 3702.
class ProbeCatcher {
public:
    explicit ProbeCatcher(const char *addr)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(3702);
        inet_pton(AF_INET, addr, &a.sin_addr);
        // The result is kept for Ok(), because ASSERT macros cannot be used in a constructor.
        // Tests check it before they start the engine.
        ok_ = bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~ProbeCatcher() { close(fd_); }
    bool Ok() const { return ok_; }

    // The destination stays empty if the datagram came without packet information.
    struct Probe {
        std::string destination;
        std::string text;
    };
    // Everything queued now (the engine's sends on loopback are queued before they return).
    std::vector<Probe> Drain()
    {
        // Probes are kept in the order they were received, which the range test relies on to check
        // the sending order.
        std::vector<Probe> probes;
        // Larger than any UDP payload over IPv4 (65507 bytes), so no probe is cut.
        std::vector<char> buffer(65536);
        for (;;) {
            iovec iov{buffer.data(), buffer.size()};
            // Aligned for cmsghdr because the CMSG macros read the headers in place. The message
            // structure is rebuilt in each round, since recvmsg overwrites its control length with
            // the size actually used.
            alignas(cmsghdr) char control[128];
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            // MSG_DONTWAIT makes an empty queue an error instead of a wait, and that error is what
            // ends the loop.
            const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
            if (n < 0) {
                return probes;
            }
            Probe p;
            p.text.assign(buffer.data(), static_cast<size_t>(n));
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info;
                    // Copied out, because the control data need not be aligned for in_pktinfo.
                    memcpy(&info, CMSG_DATA(c), sizeof info);
                    char text[INET_ADDRSTRLEN];
                    inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
                    p.destination = text;
                }
            }
            probes.push_back(std::move(p));
        }
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// The closing bracket in the first search demands the exact element name. The second search also
// rejects a text that names the private probe elsewhere, such as in its wsa:Action.
bool IsStandardProbe(const std::string &text)
{
    return text.find("<tns:Probe>") != std::string::npos && text.find("OrvaneProbe") == std::string::npos;
}

// The entry points take no handle, so all tests share one engine. TearDown stops it even when an
// assertion ended the test early, and stopping an engine that is not running is allowed.
class DiscoveryEngine : public ::testing::Test {
protected:
    void SetUp() override { LogPath(); }
    void TearDown() override { Discovery_Stop(); }

    // Starts our responder at addr with extra options; the camera's scopes unless given.
    void StartResponder(sim::SimProcess &p, const std::string &addr, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--bind", addr, "--scopes", kCameraScopes};
        // Extras go after the defaults, so a test can replace the camera's scopes with a second
        // --scopes; this counts on the responder letting the later option win.
        args.insert(args.end(), extra.begin(), extra.end());
        // ASSERT macros return without a value, so this helper has to stay void.
        ASSERT_TRUE(p.Start(VOLDEX_WSD_RESPONDER, args));
    }

    void StartEngine(RecordSink &sink)
    {
        // The engine comes first, because Discovery_SetResultCallback returns -1 while none is
        // running.
        ASSERT_EQ(0, Discovery_Start());
        ASSERT_EQ(0, Discovery_SetResultCallback(&RecordSink::Callback, &sink));
    }
};

// The values come from kCameraScopes, which both responders are started with; only the address
// differs between them. Serial number and MAC address are expected to be empty strings.
void ExpectCameraRecord(const DiscoveryDeviceRecord &r, const char *ip)
{
    EXPECT_STREQ(ip, r.szIPAddr);
    EXPECT_STREQ("IPC-B12", r.szModel);
    EXPECT_STREQ("Gate", r.szDevName);
    EXPECT_STREQ("V1.2", r.szFirmwareVer);
    EXPECT_STREQ("", r.szSerialNo);
    EXPECT_STREQ("", r.szMACAddr);
}

// Runs the same check against two independent responders, each on a loopback address of its own so
// that a record shows which one answered.
TEST_F(DiscoveryEngine, BothRespondersAnswerWithTheCameraScopes)
{
    sim::SimProcess ours, plugin;
    StartResponder(ours, "127.0.0.2");
    ASSERT_TRUE(plugin.Start(VOLDEX_WSDD_PLUGIN_RESPONDER, {"--bind", "127.0.0.3", "--scopes", kCameraScopes}));
    RecordSink sink;
    StartEngine(sink);

    // The second probe goes out only after the first record has arrived, which fixes the order of
    // the records compared below.
    ASSERT_EQ(0, Discovery_Probe(HostOrder("127.0.0.2"), HostOrder("127.0.0.2")));
    ASSERT_TRUE(sink.WaitForCount(1));
    ASSERT_EQ(0, Discovery_Probe(HostOrder("127.0.0.3"), HostOrder("127.0.0.3")));
    ASSERT_TRUE(sink.WaitForCount(2));
    const std::vector<DiscoveryDeviceRecord> records = sink.Records();
    ASSERT_EQ(2u, records.size());
    ExpectCameraRecord(records[0], "127.0.0.2");
    ExpectCameraRecord(records[1], "127.0.0.3");
}

TEST_F(DiscoveryEngine, ScopeValuesOfSeventyCharactersArriveCutTo63FromBothResponders)
{
    // Both values are 70 characters long. The expected serial number is therefore the S and the
    // first 62 sevens, 63 characters in all.
    const std::string name70(70, 'N');
    const std::string serial70 = "S" + std::string(69, '7');
    const std::string scopes = "onvif://www.onvif.org/hardware/IPC-B12 onvif://www.onvif.org/name/" + name70 +
                               " onvif://www.onvif.org/serial/" + serial70;
    sim::SimProcess ours, plugin;
    StartResponder(ours, "127.0.0.2", {"--scopes", scopes});
    ASSERT_TRUE(plugin.Start(VOLDEX_WSDD_PLUGIN_RESPONDER, {"--bind", "127.0.0.3", "--scopes", scopes}));
    RecordSink sink;
    StartEngine(sink);

    // One range covers both responders, and their answers may arrive in either order. The
    // addresses are therefore gathered in a set and not compared by position.
    ASSERT_EQ(0, Discovery_Probe(HostOrder("127.0.0.2"), HostOrder("127.0.0.3")));
    ASSERT_TRUE(sink.WaitForCount(2));
    std::set<std::string> from;
    for (const DiscoveryDeviceRecord &r : sink.Records()) {
        from.insert(r.szIPAddr);
        EXPECT_STREQ("IPC-B12", r.szModel);
        EXPECT_EQ(name70.substr(0, 63), r.szDevName);
        EXPECT_EQ(serial70.substr(0, 63), r.szSerialNo);
    }
    EXPECT_EQ((std::set<std::string>{"127.0.0.2", "127.0.0.3"}), from);
}

// The options go to the responder; records is the number of callbacks its single answer should
// cause.
struct EntriesCase {
    const char *name;
    std::vector<std::string> options;
    size_t records;
};

void PrintTo(const EntriesCase &c, std::ostream *out)
{
    *out << c.name;
}

class DiscoveryEntries : public DiscoveryEngine, public ::testing::WithParamInterface<EntriesCase> {};

// Shows that refused entries cause no callback without waiting for a timeout: a second responder,
// the sentinel, is probed afterwards, and its record marks the end of the first answer.
TEST_P(DiscoveryEntries, EachEntryWithXAddrsAndScopesIsOneCallback)
{
    const EntriesCase &c = GetParam();
    sim::SimProcess responder, sentinel;
    StartResponder(responder, "127.0.0.2", c.options);
    StartResponder(sentinel, "127.0.0.5");
    RecordSink sink;
    StartEngine(sink);

    ASSERT_EQ(0, Discovery_Probe(HostOrder("127.0.0.2"), HostOrder("127.0.0.2")));
    // The first answer must be queued before the sentinel is probed, or the sentinel's record
    // could come first.
    ASSERT_TRUE(WaitForAnswers(responder, 1));
    // The sentinel's record comes after every record of the answer queued before it.
    ASSERT_EQ(0, Discovery_Probe(HostOrder("127.0.0.5"), HostOrder("127.0.0.5")));
    // The extra one is the sentinel. For NoHeader the expected count is 0, so the sentinel's
    // record is the only one to arrive.
    ASSERT_TRUE(sink.WaitForCount(c.records + 1));
    const std::vector<DiscoveryDeviceRecord> records = sink.Records();
    // WaitForCount can return with more records than asked for, so the exact number is checked
    // here.
    ASSERT_EQ(c.records + 1, records.size());
    for (size_t i = 0; i < c.records; ++i) {
        ExpectCameraRecord(records[i], "127.0.0.2");
    }
    EXPECT_STREQ("127.0.0.5", records.back().szIPAddr);
}

// In the case with omissions, one of the three entries lacks XAddrs and another lacks Scopes,
// which leaves one record. In the refused cases the whole answer yields none.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryEntries,
    ::testing::Values(
        EntriesCase{"ThreeEntries", {"--entries", "3"}, 3},
        EntriesCase{"WithoutXAddrsOrScopesSkipped", {"--entries", "3", "--omit-xaddrs", "1", "--omit-scopes", "3"}, 1},
        EntriesCase{"Wsa5RelatesTo", {"--relates-to", "wsa5"}, 1},
        EntriesCase{"WrongByOneRelatesTo", {"--wrong-relates-to"}, 0},
        EntriesCase{"WrongByOneWsa5RelatesTo", {"--relates-to", "wsa5", "--wrong-relates-to"}, 0},
        EntriesCase{"NoHeader", {"--no-header"}, 0},
        EntriesCase{"XAddrsOfAnotherAddress", {"--xaddrs", "http://127.0.0.9/onvif/device_service"}, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DiscoveryEngine, EntryPointsWithoutAnEngineRefuseOrDoNothing)
{
    EXPECT_EQ(-1, Discovery_Probe(0, 0));
    EXPECT_EQ(-1, Discovery_Probe(HostOrder("127.0.0.2"), HostOrder("127.0.0.2")));
    RecordSink sink;
    EXPECT_EQ(-1, Discovery_SetResultCallback(&RecordSink::Callback, &sink));
    // Called twice with no engine running: Stop must return quietly each time.
    Discovery_Stop();
    Discovery_Stop();
    ASSERT_EQ(0, Discovery_Start());
    Discovery_Stop();
    // After Start and Stop the state is the same as before the first Start, so probes are refused
    // again.
    EXPECT_EQ(-1, Discovery_Probe(0, 0));
}

// Start on a running engine reports success and leaves the callback in place. If it replaced the
// engine, the answer would reach no sink and the wait below would fail.
TEST_F(DiscoveryEngine, SecondStartKeepsTheRunningEngine)
{
    sim::SimProcess responder;
    StartResponder(responder, "127.0.0.2");
    RecordSink sink;
    StartEngine(sink);
    ASSERT_EQ(0, Discovery_Start()); // a new engine would have no callback
    ASSERT_EQ(0, Discovery_Probe(HostOrder("127.0.0.2"), HostOrder("127.0.0.2")));
    ASSERT_TRUE(sink.WaitForCount(1));
}

TEST_F(DiscoveryEngine, OneAddressGetsOnlyTheStandardProbe)
{
    // Bound before the engine starts, so that port 3702 at this address belongs to the catcher.
    ProbeCatcher catcher("127.0.0.21");
    ASSERT_TRUE(catcher.Ok());
    ASSERT_EQ(0, Discovery_Start());
    ASSERT_EQ(0, Discovery_Probe(HostOrder("127.0.0.21"), HostOrder("127.0.0.21")));
    const auto probes = catcher.Drain();
    // Exactly one datagram: a private probe sent as well would make it two.
    ASSERT_EQ(1u, probes.size());
    EXPECT_TRUE(IsStandardProbe(probes[0].text)) << probes[0].text;
}

// Both ends of the range are included. The destinations are listed in the order in which the
// probes must be sent.
struct RangeCase {
    const char *name;
    const char *from, *to;
    int result;
    std::vector<std::string> destinations;
};

void PrintTo(const RangeCase &c, std::ostream *out)
{
    *out << c.name;
}

class DiscoveryRange : public DiscoveryEngine, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(DiscoveryRange, SendsAStandardProbeToEveryAddressInAscendingOrder)
{
    const RangeCase &c = GetParam();
    // Bound to all addresses, so one socket sees the probes to the whole range.
    ProbeCatcher catcher("0.0.0.0");
    ASSERT_TRUE(catcher.Ok());
    ASSERT_EQ(0, Discovery_Start());
    EXPECT_EQ(c.result, Discovery_Probe(HostOrder(c.from), HostOrder(c.to)));
    const auto probes = catcher.Drain();
    std::vector<std::string> destinations;
    for (const auto &p : probes) {
        EXPECT_TRUE(IsStandardProbe(p.text));
        destinations.push_back(p.destination);
    }
    // Comparing the vectors checks the number of probes, their addresses and their order at once.
    EXPECT_EQ(c.destinations, destinations);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiscoveryRange,
    ::testing::Values(
        RangeCase{"ThreeAddresses", "127.0.0.31", "127.0.0.33", 0, {"127.0.0.31", "127.0.0.32", "127.0.0.33"}},
        RangeCase{"EndBelowStart", "127.0.0.33", "127.0.0.31", 0, {}},
        RangeCase{"OverSixtyFiveThousandAddresses", "127.0.0.1", "127.1.0.1", -1, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DiscoveryEngine, NoFreePortMeansNoEngine)
{
    std::vector<int> held;
    // Holds 100 ports, 3702 to 3801, which is every port the engine may fall back to.
    for (int port = 3702; port <= 3801; ++port) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        // Bound to all addresses, so the ports are taken whichever local address the engine binds
        // to.
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a)) << port;
        held.push_back(fd);
    }
    EXPECT_EQ(-1, Discovery_Start());
    EXPECT_EQ(-1, Discovery_Probe(0, 0)); // nothing runs
    close(held.back());                   // 3801 is free again
    // With only the last port free, success shows that the engine tries the ports right up to
    // 3801.
    EXPECT_EQ(0, Discovery_Start());
    // Leaves out the last socket, which is closed already. The engine has started since then and
    // may have been given the same descriptor number, so a second close could hit its socket.
    for (size_t i = 0; i + 1 < held.size(); ++i) {
        close(held[i]);
    }
}

} // namespace
