// NAT classification through routers the test builds: a client, a router with nftables rules and a
// server running stund on two addresses of its own, each in a namespace of the test.
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "netns_topology.h"
#include "nubra_stun.h"
#include "stund_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using stuntest::Ip;

// The classification's sockets sit at this base + 2 and + 4, which the full-cone rules open.
constexpr int kBasePort = 20000;
const StunAddress4 kServer{3478, Ip(10, 2, 0, 2)};

// client 10.1.0.2 -- 10.1.0.1 router 10.2.0.1 -- 10.2.0.2 and 10.2.0.3 server
constexpr const char *kNetwork = R"(ns client router server
link client router 10.1.0.2/24 10.1.0.1/24
link router server 10.2.0.1/24 10.2.0.2/24
addr server router 10.2.0.3/24
route client default via 10.1.0.1
route server 10.1.0.0/24 via 10.2.0.1
forward router
)";

// The snat rule must come before masquerade, because the first matching NAT rule decides.
// Masquerade keeps the source port where it can, so the client looks the same to every
// destination, but packets from an address and port it has not contacted are not passed on to it.
constexpr const char *kMasquerade = R"(nft router add table ip nat
nft router add chain ip nat post { type nat hook postrouting priority srcnat ; }
nft router add rule ip nat post oifname "server" udp sport 30001 snat to 10.2.0.1:47000
nft router add rule ip nat post oifname "server" masquerade
)";

// Each new destination gets a randomly chosen source port, so the mapping differs between server
// addresses, which is what marks a symmetric NAT.
constexpr const char *kMasqueradeRandom = R"(nft router add table ip nat
nft router add chain ip nat post { type nat hook postrouting priority srcnat ; }
nft router add rule ip nat post oifname "server" masquerade random
)";

// The counter stands before the drop, so it counts the packets that are then discarded.
// RouterCounter reads it.
constexpr const char *kDropUdp = R"(nft router add table inet f
nft router add chain inet f gate { type filter hook forward priority 0 ; }
nft router add rule inet f gate meta l4proto udp counter drop
)";

// Answers to the client's own packets match the first rule, and other UDP from the server falls to
// the second. In reverse order the answers would be dropped too. Addresses stay untranslated.
constexpr const char *kStatefulFilter = R"(nft router add table inet f
nft router add chain inet f gate { type filter hook forward priority 0 ; }
nft router add rule inet f gate ct state established,related accept
nft router add rule inet f gate iifname "server" meta l4proto udp drop
)";

// The dnat rule passes packets for the two ports to the client whoever sent them, so answers from
// the server's other address or port arrive unasked. It names no port, so the port stays
// unchanged.
constexpr const char *kFullCone = R"(nft router add table ip nat
nft router add chain ip nat pre { type nat hook prerouting priority dstnat ; }
nft router add chain ip nat post { type nat hook postrouting priority srcnat ; }
nft router add rule ip nat pre iifname "server" udp dport { 20002, 20004 } dnat to 10.1.0.2
nft router add rule ip nat post oifname "server" ip saddr 10.1.0.2 snat to 10.2.0.1
)";

// The three namespaces with the router's rules, and stund answering in the server namespace.
class NatLab {
public:
    // The network lines come first because the nft lines act on the router namespace they create.
    explicit NatLab(const char *routerRules) : spec_(std::string(kNetwork) + routerRules) {}
    bool Up()
    {
        if (!net_.Up(spec_)) {
            return false;
        }
        // The two server addresses exist only in this namespace, so stund is started while this
        // guard is in scope.
        netns::ScopedNetns in(net_.Name("server"));
        return in.Ok() && stund_.Start(kServer.addr, Ip(10, 2, 0, 3), kServer.port, &net_, "server");
    }
    std::string Client() const { return net_.Name("client"); }
    // The packets the router's counter rule has seen.
    long RouterCounter() const
    {
        std::string rules;
        if (net_.Run("router", {"/usr/sbin/nft", "list", "ruleset"}, &rules) != 0) {
            return -1;
        }
        std::smatch m;
        // Takes the first counter in the listing, so a rule set should have no more than one. The
        // result is -1 if nft fails or there is no counter.
        return std::regex_search(rules, m, std::regex("counter packets ([0-9]+)")) ? std::stol(m[1]) : -1;
    }

private:
    std::string spec_;
    // Declared before stund_, which was given a pointer to it. Members are destroyed in reverse
    // order, so stund_ goes first, while the topology still exists.
    netns::Topology net_{"stunnat"};
    stuntest::StundPeer stund_;
};

struct NatCase {
    const char *name;
    const char *rules;
    NatType expected;
    int preserved; // -1: whatever the router picked
    bool hairpin;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const NatCase &c, std::ostream *os)
{
    *os << c.name;
}

class StunNat : public ::testing::TestWithParam<NatCase> {};

TEST_P(StunNat, RouterClassified)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    const NatCase &c = GetParam();
    NatLab lab(c.rules);
    ASSERT_TRUE(lab.Up());
    // Entered only once the lab is up, so that the sockets opened by the classification belong to
    // the client and its traffic crosses the router.
    netns::ScopedNetns in(lab.Client());
    ASSERT_TRUE(in.Ok());
    bool preserved = false;
    // Starts as the opposite of the expected value, so the check fails if the call leaves it
    // unset.
    bool hairpin = !c.hairpin;
    EXPECT_EQ(c.expected, stunNatType(kServer, &preserved, &hairpin, kBasePort, 0));
    if (c.preserved >= 0) {
        EXPECT_EQ(c.preserved != 0, preserved);
    }
    EXPECT_EQ(c.hairpin, hairpin);
}

// No router here sends a request to its outside address back in; without NAT the mapped address
// is the client's own.
const NatCase kNatCases[] = {
    {"Masquerade", kMasquerade, StunTypePortRestrictedNat, 1, false},
    {"MasqueradeRandom", kMasqueradeRandom, StunTypeSymNat, -1, false},
    {"StatefulFilterWithoutNat", kStatefulFilter, StunTypeSymFirewall, 1, true},
    {"StaticFullCone", kFullCone, StunTypeConeNat, 1, false},
};

// The case name becomes the last part of the test name, so it must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Routers, StunNat, ::testing::ValuesIn(kNatCases),
                         [](const ::testing::TestParamInfo<NatCase> &info) { return std::string(info.param.name); });

TEST(StunNatMapped, RouterOutsideAddressAndMappedPort)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    NatLab lab(kMasquerade);
    ASSERT_TRUE(lab.Up());
    netns::ScopedNetns in(lab.Client());
    ASSERT_TRUE(in.Ok());
    // The server port is given once as a separate number and once inside the name with 0 as the
    // number. Both forms must reach the same server.
    struct Case {
        const char *name;
        int localPort;
        const char *server;
        int serverPort;
        int mappedPort;
    };
    const Case cases[] = {
        {"PortMappedElsewhere", 30001, "10.2.0.2", 3478, 47000}, // the router's snat rule for port 30001
        {"PortKept", 30003, "10.2.0.2:3478", 0, 30003},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char addr[NUBRA_STUN_ADDR_LEN] = "";
        int port = 0;
        ASSERT_EQ(0, NubraStun_GetMappedAddress("", c.localPort, c.server, c.serverPort, addr, &port));
        EXPECT_STREQ("10.2.0.1", addr);
        EXPECT_EQ(c.mappedPort, port);
    }
}

// Checks both the router's packet count and the time spent, first for the classification and then
// for a single binding request.
TEST(StunNatBlocked, RouterDroppingUdpBlocksAndBindingsGetNoAnswer)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    NatLab lab(kDropUdp);
    ASSERT_TRUE(lab.Up());
    netns::ScopedNetns in(lab.Client());
    ASSERT_TRUE(in.Ok());

    Clock::time_point start = Clock::now();
    EXPECT_EQ(StunTypeBlocked, stunNatType(kServer, nullptr, nullptr, kBasePort, 0));
    const auto blocked = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // Seven rounds of tests 1, 2 and 3: six waits of 150 ms and a 10-ms pause after each request.
    EXPECT_EQ(21, lab.RouterCounter());
    // The minimum is 900 + 210 = 1110 ms. There is no upper limit, since a loaded machine may take
    // longer.
    EXPECT_GE(blocked, 6 * 150ms + 21 * 10ms);
    std::printf("blocked after %lld ms\n", static_cast<long long>(blocked.count()));

    start = Clock::now();
    char addr[NUBRA_STUN_ADDR_LEN] = "x";
    int port = -1;
    EXPECT_EQ(0, NubraStun_GetMappedAddress("", 0, "10.2.0.2", 3478, addr, &port));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_STREQ("0.0.0.0", addr);
    EXPECT_EQ(0, port);
    EXPECT_GE(waited, std::chrono::milliseconds(STUN_TEST_WAIT_MS));
    std::printf("no answer after %lld ms\n", static_cast<long long>(waited.count()));
    // The 21 packets of the classification are taken off. At least two left shows that the request
    // was repeated, and five is the full schedule.
    const long resent = lab.RouterCounter() - 21; // 0, 100, 300, 700 and 1500 ms into the wait
    EXPECT_GE(resent, 2);
    EXPECT_LE(resent, 5);
}

TEST(StunNoNameServer, UnresolvableNamesRefused)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    netns::Topology net("stundns");
    ASSERT_TRUE(net.Up("ns client\n")); // only a loopback: no name server is reachable
    netns::ScopedNetns in(net.Name("client"));
    ASSERT_TRUE(in.Ok());
    // The .invalid top-level domain is reserved and never resolves, so the name stays unknown on
    // any machine.
    const char *unknown = "stun.voldex.invalid";
    StunAddress4 addr;
    EXPECT_FALSE(stunParseServerName(unknown, addr));
    EXPECT_FALSE(stunParseServerName("stun.voldex.invalid:3479", addr));
    EXPECT_EQ(-1, NubraStun_GetNatType(unknown));
    char text[NUBRA_STUN_ADDR_LEN];
    int port = 0;
    EXPECT_EQ(-1, NubraStun_GetMappedAddress("", 0, unknown, 3478, text, &port));
    // Here the unknown name is the local address and the server is numeric, so the failure can
    // only come from the first argument.
    EXPECT_EQ(-1, NubraStun_GetMappedAddress(unknown, 0, "127.0.0.1", 3478, text, &port));
    UdpSocket sock(NubraStun_OpenPort(0));
    // Makes sure the socket itself is good, so that the -1 below is due to the name.
    ASSERT_TRUE(sock.Valid());
    EXPECT_EQ(-1, NubraStun_SendBinding(sock.Get(), unknown));
}

} // namespace
