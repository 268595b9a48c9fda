// The seeded link: packet fates that depend on seed, direction and index alone; order kept under
// jitter, late reordered packets, doubled ones; the UDP relay in-process and as a program; TCP
// between two namespaces over the TUN link, and a burst into it while the relay is held.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link_sim.h"
#include "netns_topology.h"
#include "sim_process.h"
#include "t2u_test_support.h"

using linksim::FateOf;
using linksim::Impairment;

namespace {

constexpr int kWaitMs = 10000; // only a bound for a test that already failed

struct FateCase {
    const char *name;
    Impairment imp;
};

TEST(LinkSimFate, DecisionsDependOnSeedDirectionAndIndexAlone)
{
    const FateCase cases[] = {
        {"1 % loss, 20 +- 5 ms", {1, 0, 0, 20, 5, 11}},
        {"5 % loss, 1 % reordering and doubling", {5, 1, 1, 10, 3, 12}},
        {"no impairment", {0, 0, 0, 0, 0, 13}},
    };
    for (const FateCase &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = 200000;
        int lost = 0, doubled = 0, late = 0;
        for (int i = 0; i < n; ++i) {
            const linksim::Fate f = FateOf(c.imp, linksim::kAToB, static_cast<uint64_t>(i));
            const linksim::Fate again = FateOf(c.imp, linksim::kAToB, static_cast<uint64_t>(i));
            ASSERT_EQ(f.lost, again.lost);
            ASSERT_EQ(f.delay_ms, again.delay_ms);
            lost += f.lost;
            doubled += f.duplicated;
            late += f.reordered;
            const uint32_t extra = f.reordered ? linksim::kReorderExtraMs + 2 * c.imp.jitter_ms : 0;
            ASSERT_GE(f.delay_ms, c.imp.delay_ms - c.imp.jitter_ms + extra);
            ASSERT_LE(f.delay_ms, c.imp.delay_ms + c.imp.jitter_ms + extra);
        }
        // Within 10 % of the rate asked for (about 8 standard deviations at 1 %).
        EXPECT_NEAR(c.imp.loss_pct, 100.0 * lost / n, c.imp.loss_pct * 0.1);
        EXPECT_NEAR(c.imp.duplicate_pct, 100.0 * doubled / n, c.imp.duplicate_pct * 0.1 + 1e-9);
        EXPECT_NEAR(c.imp.reorder_pct, 100.0 * late / n, c.imp.reorder_pct * 0.1 + 1e-9);
    }
    // Another seed or the other direction loses other packets.
    const Impairment a{5, 0, 0, 0, 0, 1};
    Impairment b = a;
    b.seed = 2;
    int same_seed_other_dir = 0, other_seed = 0;
    for (uint64_t i = 0; i < 10000; ++i) {
        same_seed_other_dir += FateOf(a, linksim::kAToB, i).lost && FateOf(a, linksim::kBToA, i).lost;
        other_seed += FateOf(a, linksim::kAToB, i).lost && FateOf(b, linksim::kAToB, i).lost;
    }
    // Independent decisions meet about 25 times in 10,000 (5 % of 5 %); the same ones would 500 times.
    EXPECT_LT(same_seed_other_dir, 60);
    EXPECT_LT(other_seed, 60);
}

std::vector<uint8_t> Numbered(uint32_t i)
{
    std::vector<uint8_t> p(4);
    std::memcpy(p.data(), &i, 4);
    return p;
}

uint32_t NumberOf(const std::vector<uint8_t> &p)
{
    uint32_t i = 0;
    std::memcpy(&i, p.data(), 4);
    return i;
}

TEST(LinkSimLane, JitterKeepsOrderReorderedArriveLateDoubledTwiceLostNever)
{
    const Impairment imp{5, 3, 4, 20, 5, 99};
    linksim::Lane lane(imp, linksim::kBToA);
    const uint32_t n = 5000;
    for (uint32_t i = 0; i < n; ++i) {
        const auto p = Numbered(i);
        lane.Push(uint64_t{i} * 1000u, p.data(), p.size()); // one packet a millisecond
    }
    std::vector<uint32_t> order;
    for (const auto &p : lane.PopDue(UINT64_MAX - 1)) {
        order.push_back(NumberOf(p));
    }
    std::map<uint32_t, int> seen;
    for (uint32_t v : order) {
        ++seen[v];
    }
    uint32_t last_in_order = 0;
    int overtaken = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const linksim::Fate f = FateOf(imp, linksim::kBToA, order[k]);
        ASSERT_FALSE(f.lost) << order[k];
        if (!f.reordered) {
            EXPECT_LE(last_in_order, order[k]) << "in-order packets keep their order";
            last_in_order = order[k];
        } else {
            overtaken += k > 0 && order[k - 1] > order[k];
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const linksim::Fate f = FateOf(imp, linksim::kBToA, i);
        EXPECT_EQ(f.lost ? 0 : f.duplicated ? 2 : 1, seen[i]) << i;
    }
    EXPECT_GT(overtaken, 0);
    const linksim::Counters &c = lane.Stats();
    EXPECT_EQ(n, c.packets);
    EXPECT_EQ(order.size(), c.delivered);
    EXPECT_EQ(c.packets - c.lost + c.duplicated, c.delivered);
}

using t2u_test::FreeUdpPort;
using t2u_test::Loopback;

int BoundUdp()
{
    return t2u_test::UdpSocket().Release();
}

std::optional<std::vector<uint8_t>> RecvWithin(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) {
        return std::nullopt;
    }
    std::vector<uint8_t> buf(2048);
    const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n < 0) {
        return std::nullopt;
    }
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// Sends n numbered datagrams from one socket and collects, in arrival order, what reaches the other
// until the last one that the seed lets through has come.
std::vector<uint32_t> Carry(int from, const sockaddr_in &to, int at, uint32_t n, const Impairment &imp,
                            linksim::Direction dir)
{
    uint32_t last_through = 0;
    for (uint32_t i = 0; i < n; ++i) {
        last_through = FateOf(imp, dir, i).lost ? last_through : i;
        const auto p = Numbered(i);
        sendto(from, p.data(), p.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    std::vector<uint32_t> got;
    while (got.empty() || got.back() != last_through) {
        std::optional<std::vector<uint8_t>> p = RecvWithin(at, kWaitMs);
        if (!p) {
            break;
        }
        got.push_back(NumberOf(*p));
    }
    return got;
}

TEST(LinkSimUdp, RelayCarriesBothWaysAndLosesExactlyWhatTheSeedSays)
{
    const Impairment imp{20, 0, 0, 1, 0, 7};
    const int server = BoundUdp();
    const int client = BoundUdp();
    const uint16_t listen_port = FreeUdpPort();
    const uint16_t from_port = FreeUdpPort();
    const sockaddr_in listen = Loopback(listen_port);
    const sockaddr_in forward = Loopback(t2u_test::LocalPort(server));
    const sockaddr_in from = Loopback(from_port);
    std::string error;
    auto relay = linksim::MakeUdpRelay(listen, forward, &from, imp, &error);
    ASSERT_NE(nullptr, relay) << error;
    linksim::RelayThread running(std::move(relay));

    const uint32_t n = 300;
    std::vector<uint32_t> expect;
    for (uint32_t i = 0; i < n; ++i) {
        if (!FateOf(imp, linksim::kAToB, i).lost) {
            expect.push_back(i);
        }
    }
    EXPECT_EQ(expect, Carry(client, listen, server, n, imp, linksim::kAToB));
    // Answers go to the --forward-from port and come back to the client.
    std::vector<uint32_t> back_expect;
    for (uint32_t i = 0; i < n; ++i) {
        if (!FateOf(imp, linksim::kBToA, i).lost) {
            back_expect.push_back(i);
        }
    }
    EXPECT_EQ(back_expect, Carry(server, from, client, n, imp, linksim::kBToA));

    const linksim::Relay &done = running.Finish();
    EXPECT_EQ(n, done.Stats(linksim::kAToB).packets);
    EXPECT_EQ(n - expect.size(), done.Stats(linksim::kAToB).lost);
    EXPECT_EQ(n - back_expect.size(), done.Stats(linksim::kBToA).lost);
    close(server);
    close(client);
}

TEST(LinkSimUdp, DropsAtAFullSocketAreCountedAsTheSystemMadeThem)
{
    // What the relay and the tunnel ends report as overflow, apart from the seeded loss: a socket
    // nobody reads, with a small buffer, turns datagrams away once full.
    const int sink = BoundUdp();
    linksim::SetUdpBuffers(sink, 4096);
    const int sender = BoundUdp();
    const sockaddr_in to = Loopback(t2u_test::LocalPort(sink));
    constexpr int kSent = 50;
    const std::vector<uint8_t> datagram(1000, 0x5A);
    for (int i = 0; i < kSent; ++i) {
        sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    int queued = 0;
    while (RecvWithin(sink, 0)) {
        ++queued;
    }
    EXPECT_LT(0, queued);
    EXPECT_LT(queued, kSent);
    EXPECT_EQ(static_cast<uint64_t>(kSent - queued), linksim::ReceiveQueueDrops(sink));
    close(sink);
    close(sender);
}

TEST(LinkSimProgram, PrintsReadyThenItsCountersOnSigtermAndRefusesBadArguments)
{
    const int server = BoundUdp();
    const int client = BoundUdp();
    const uint16_t listen_port = FreeUdpPort();
    const std::string at = "127.0.0.1:";
    sim::SimProcess link;
    ASSERT_TRUE(link.Start(VOLDEX_LINK_SIM, {"udp", "--listen", at + std::to_string(listen_port), "--forward",
                                             at + std::to_string(t2u_test::LocalPort(server)), "--loss", "0", "--delay",
                                             "2", "--jitter", "1", "--seed", "5"}));
    const sockaddr_in listen = Loopback(listen_port);
    const Impairment none{0, 0, 0, 2, 1, 5};
    std::vector<uint32_t> all(50);
    for (uint32_t i = 0; i < 50; ++i) {
        all[i] = i;
    }
    EXPECT_EQ(all, Carry(client, listen, server, 50, none, linksim::kAToB));
    EXPECT_EQ(0, link.Stop());
    std::string report;
    for (const std::string &line : link.Lines()) {
        report += line + "\n";
    }
    EXPECT_NE(std::string::npos,
              report.find("a_to_b packets 50 lost 0 duplicated 0 reordered 0 delivered 50 bytes 200"))
        << report;
    EXPECT_NE(std::string::npos, report.find("b_to_a packets 0 ")) << report;
    close(server);
    close(client);

    const std::vector<std::vector<std::string>> bad = {
        {},
        {"wire"},
        {"udp", "--listen", "127.0.0.1:1"},
        {"udp", "--listen", "127.0.0.1:1", "--forward", "127.0.0.1:2", "--loss", "101"},
        {"udp", "--listen", "127.0.0.1:1", "--forward", "127.0.0.1:2", "--delay", "5", "--jitter", "6"},
        {"link", "--ns-a", "x", "--ns-b", "y"},
    };
    for (const auto &args : bad) {
        sim::SimProcess refused;
        EXPECT_FALSE(refused.Start(VOLDEX_LINK_SIM, args)) << (args.empty() ? "no arguments" : args.back());
    }
}

// A TCP transfer from namespace a to namespace b over the TUN link: every byte arrives, and the
// link lost exactly the packets of its seed.
TEST(LinkSimTun, TcpCrossesTheImpairedLinkBetweenTwoNamespaces)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    netns::Topology net("lsimtun");
    ASSERT_TRUE(net.Up("ns a b"));
    const Impairment imp{2, 0, 0, 3, 1, 21};
    sim::SimProcess link;
    ASSERT_TRUE(link.Start(VOLDEX_LINK_SIM,
                           {"link", "--ns-a", net.Name("a"), "--ns-b", net.Name("b"), "--addr-a", "10.77.0.1",
                            "--addr-b", "10.77.0.2", "--loss", "2", "--delay", "3", "--jitter", "1", "--seed", "21"}));
    int listener;
    {
        netns::ScopedNetns in(net.Name("b"));
        ASSERT_TRUE(in.Ok());
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_port = htons(5001);
    inet_pton(AF_INET, "10.77.0.2", &b.sin_addr);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&b), sizeof b));
    ASSERT_EQ(0, listen(listener, 1));
    int client;
    {
        netns::ScopedNetns in(net.Name("a"));
        ASSERT_TRUE(in.Ok());
        client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    ASSERT_EQ(0, connect(client, reinterpret_cast<sockaddr *>(&b), sizeof b));
    const int served = accept(listener, nullptr, nullptr);
    ASSERT_GE(served, 0);

    std::vector<uint8_t> data(1 << 20);
    std::mt19937 rng(4);
    for (uint8_t &byte : data) {
        byte = static_cast<uint8_t>(rng());
    }
    std::thread writer([&] {
        size_t off = 0;
        while (off < data.size()) {
            const ssize_t n = send(client, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            off += static_cast<size_t>(n);
        }
        shutdown(client, SHUT_WR);
    });
    std::vector<uint8_t> got;
    std::vector<uint8_t> buf(65536);
    for (;;) {
        const ssize_t n = recv(served, buf.data(), buf.size(), 0);
        if (n <= 0) {
            break;
        }
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
    writer.join();
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
    close(served);
    close(client);
    close(listener);

    EXPECT_EQ(0, link.Stop());
    uint64_t packets = 0, lost = 0;
    for (const std::string &line : link.Lines()) {
        if (line.rfind("a_to_b ", 0) == 0) {
            std::istringstream in(line);
            std::string word;
            in >> word >> word >> packets >> word >> lost;
        }
    }
    uint64_t seeded = 0;
    for (uint64_t i = 0; i < packets; ++i) {
        seeded += FateOf(imp, linksim::kAToB, i).lost;
    }
    EXPECT_GT(packets, 700u);
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(seeded, lost);
}

// A UDP socket in namespace ns bound to addr:port, with room for a burst of many windows.
int UdpIn(const std::string &ns, const char *addr, uint16_t port)
{
    netns::ScopedNetns in(ns);
    if (!in.Ok()) {
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    linksim::SetUdpBuffers(fd, 64 << 20);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    inet_pton(AF_INET, addr, &at.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends count datagrams of 1,400 bytes while the relay process is stopped, lets it go on and
// counts what arrives until the link stays quiet.
int BurstWhileHeld(pid_t relay, int from, const sockaddr_in &to, int at, int count)
{
    const std::vector<uint8_t> datagram(1400, 0xB5);
    kill(relay, SIGSTOP);
    for (int i = 0; i < count; ++i) {
        if (sendto(from, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to),
                   sizeof to) != static_cast<ssize_t>(datagram.size())) {
            ADD_FAILURE() << "send " << i << " of the burst: " << std::strerror(errno);
            break;
        }
    }
    kill(relay, SIGCONT);
    // Quiet means no datagram within the test's usual wait: a busy machine may leave the woken
    // relay unscheduled for a while, which is no loss.
    int got = 0;
    while (got < count && RecvWithin(at, kWaitMs)) {
        ++got;
    }
    return got;
}

// The bursts of many sessions' windows at once (a hundred sessions of 64 requests sent three times)
// reach the relay while it serves the other direction or waits for the processor. The TUN device
// queues them on the way in rather than drop them as loss of its own that no seed decided; what
// it does drop is counted as overflow.
TEST(LinkSimTun, ABurstWhileTheRelayIsHeldIsQueuedAndADeviceDropIsCountedAsOverflow)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    netns::Topology net("lsimq");
    ASSERT_TRUE(net.Up("ns a b"));
    sim::SimProcess link;
    ASSERT_TRUE(link.Start(VOLDEX_LINK_SIM, {"link", "--ns-a", net.Name("a"), "--ns-b", net.Name("b"), "--addr-a",
                                             "10.78.0.1", "--addr-b", "10.78.0.2", "--delay", "1", "--seed", "3"}));
    const int from = UdpIn(net.Name("a"), "10.78.0.1", 7100);
    const int at = UdpIn(net.Name("b"), "10.78.0.2", 7100);
    ASSERT_GE(from, 0);
    ASSERT_GE(at, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(7100);
    inet_pton(AF_INET, "10.78.0.2", &to.sin_addr);

    constexpr int kBurst = 4000; // eight times the system's default queue of a device
    EXPECT_EQ(kBurst, BurstWhileHeld(link.Pid(), from, to, at, kBurst));

    // A device queue made short on purpose: what it turns away is the link's overflow.
    ASSERT_EQ(0, system(("/usr/sbin/ip -n " + net.Name("a") + " link set lsim0 txqueuelen 100").c_str()));
    constexpr int kOverBurst = 1000;
    const int through = BurstWhileHeld(link.Pid(), from, to, at, kOverBurst);
    EXPECT_LT(through, kOverBurst);
    EXPECT_EQ(0, link.Stop());
    uint64_t overflow = 0;
    for (const std::string &line : link.Lines()) {
        if (line.rfind("a_to_b ", 0) == 0) {
            std::istringstream in(line);
            std::string word;
            while (in >> word && word != "overflow") {
            }
            in >> overflow;
        }
    }
    EXPECT_EQ(static_cast<uint64_t>(kOverBurst - through), overflow);
    close(from);
    close(at);
}

} // namespace
