// Streams through two t2u-peer processes joined by a seeded, lossy link-sim: random bytes both
// ways at once arrive byte-exact at each loss rate with the default and the cloud library's options;
// a local reader that stops for a while loses nothing; a hundred sessions at once all arrive and all
// end with close packets, nothing left in the tunnel's maps, whatever the machine's load (their
// peers wait for each other as long as the test waits).
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_process.h"
#include "stream_check.h"
#include "t2u_test_support.h"

using namespace t2u_test;
using streamcheck::Flow;
using streamcheck::StreamSha256;

namespace {

// Only a bound for a run that has already failed.
constexpr std::chrono::minutes kTransferLimit{10};

std::string At(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

struct LinkRow {
    const char *name;
    const char *loss;
    bool cloud_options; // 2,500 ms, 16 attempts, window 64
    uint64_t seed;
};

// The figures a t2u-peer prints when it stops.
struct PeerFigures {
    long long written = -1, read = -1;
    long long ended = -1, stored_dropped = -1, held_dropped = -1;
    long long overflow = -1; // datagrams dropped at its full socket
};

PeerFigures FiguresOf(const sim::SimProcess &peer)
{
    PeerFigures f;
    for (const std::string &line : peer.Lines()) {
        std::istringstream in(line);
        std::string w;
        if (line.rfind("stream ", 0) == 0) {
            in >> w >> w >> f.written >> w >> f.read;
        } else if (line.rfind("sessions ", 0) == 0) {
            in >> w >> w >> f.ended >> w >> f.stored_dropped >> w >> f.held_dropped;
        } else if (line.rfind("udp overflow ", 0) == 0) {
            in >> w >> w >> f.overflow;
        }
    }
    return f;
}

bool ExitedCleanly(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A TCP server of the test reached through near peer -> link-sim -> far peer.
class TunnelOverLink {
public:
    // udp_buffer: both buffers of every UDP socket on the way (0: the tools' default). give_up:
    // how long each peer waits for the other before it gives a session up (0: its options' budget).
    bool Start(const std::vector<std::string> &impairment, bool cloud_options, long udp_buffer = 0,
               std::chrono::milliseconds give_up = {})
    {
        server_ = TcpListener(128);
        const uint16_t near_udp = FreeUdpPort();
        const uint16_t far_udp = FreeUdpPort();
        const uint16_t link_listen = FreeUdpPort();
        const uint16_t link_from = FreeUdpPort();
        local_port_ = FreeTcpPort();
        std::vector<std::string> link_args = {"udp",       "--listen",       At(link_listen), "--forward",
                                              At(far_udp), "--forward-from", At(link_from)};
        link_args.insert(link_args.end(), impairment.begin(), impairment.end());
        std::vector<std::string> options = {"--log-level", "4"};
        if (udp_buffer > 0) {
            link_args.insert(link_args.end(), {"--buffer", std::to_string(udp_buffer)});
            options.insert(options.end(), {"--udp-buffer", std::to_string(udp_buffer)});
        }
        if (cloud_options) {
            options.insert(options.end(), {"--retry-ms", "2500", "--attempts", "16", "--window", "64"});
        } else {
            options.insert(options.end(), {"--attempts", "20"}); // the most: a connect has 10 s
        }
        if (give_up.count() > 0) {
            options.insert(options.end(), {"--give-up-ms", std::to_string(give_up.count())});
        }
        std::vector<std::string> far_args = {"--bind",      At(far_udp), "--peer",
                                             At(link_from), "--connect", "web=" + At(LocalPort(server_.get()))};
        std::vector<std::string> near_args = {"--bind",        At(near_udp), "--peer",
                                              At(link_listen), "--listen",   "web=" + At(local_port_)};
        far_args.insert(far_args.end(), options.begin(), options.end());
        near_args.insert(near_args.end(), options.begin(), options.end());
        return link_.Start(VOLDEX_LINK_SIM, link_args) && far_.Start(VOLDEX_T2U_PEER, far_args) &&
               near_.Start(VOLDEX_T2U_PEER, near_args);
    }
    // n local connections (with that receive buffer, when given) and the server's ends of them:
    // one at a time, so that (*served)[i] is the other end of (*clients)[i].
    bool Connect(size_t n, std::vector<Fd> *clients, std::vector<Fd> *served, int rcvbuf = 0)
    {
        for (size_t i = 0; i < n; ++i) {
            clients->push_back(TcpConnect(local_port_, rcvbuf));
            served->push_back(TcpAccept(server_.get()));
            if (served->back().get() < 0) {
                return false;
            }
        }
        return true;
    }
    // Stops both peers, then the link; the peers' figures.
    void Stop(PeerFigures *near, PeerFigures *far)
    {
        EXPECT_TRUE(ExitedCleanly(near_.Stop())) << "near peer";
        EXPECT_TRUE(ExitedCleanly(far_.Stop())) << "far peer";
        EXPECT_TRUE(ExitedCleanly(link_.Stop())) << "link";
        *near = FiguresOf(near_);
        *far = FiguresOf(far_);
    }
    // Datagrams the system dropped at the link's two sockets (read once stopped).
    long long LinkOverflow() const
    {
        long long sum = 0;
        for (const std::string &line : link_.Lines()) {
            const size_t at = line.find(" overflow ");
            if (at != std::string::npos) {
                sum += std::stoll(line.substr(at + 10));
            }
        }
        return sum;
    }
    // What the link and both peers printed when they stopped: the seeded losses, and whatever the
    // system dropped at a full socket on the way.
    std::string Report() const
    {
        std::string out;
        for (const auto &[who, process] : {std::pair{"link ", &link_}, {"near ", &near_}, {"far ", &far_}}) {
            for (const std::string &line : process->Lines()) {
                if (line != "ready") {
                    out += who + line + "\n";
                }
            }
        }
        return out;
    }

private:
    Fd server_;
    uint16_t local_port_ = 0;
    sim::SimProcess link_;
    sim::SimProcess far_;
    sim::SimProcess near_;
};

class T2uPeerOverLossyLink : public ::testing::TestWithParam<LinkRow> {};

TEST_P(T2uPeerOverLossyLink, RandomBytesBothWaysAtOnceArriveByteExact)
{
    const LinkRow &row = GetParam();
    constexpr uint64_t kBytes = 3u << 20;
    TunnelOverLink tunnel;
    ASSERT_TRUE(tunnel.Start(
        {"--loss", row.loss, "--delay", "5", "--jitter", "2", "--reorder", "1", "--seed", std::to_string(row.seed)},
        row.cloud_options));
    std::vector<Fd> clients, served;
    ASSERT_TRUE(tunnel.Connect(1, &clients, &served));
    std::vector<Flow> flows(2);
    flows[0].fd = clients[0].get();
    flows[0].send_seed = row.seed * 2;
    flows[1].fd = served[0].get();
    flows[1].send_seed = row.seed * 2 + 1;
    for (Flow &f : flows) {
        f.send_len = f.recv_len = kBytes;
    }
    ASSERT_TRUE(streamcheck::Pump(flows, kTransferLimit))
        << "client sent " << flows[0].sent << " received " << flows[0].received << "; server sent " << flows[1].sent
        << " received " << flows[1].received;
    EXPECT_EQ(StreamSha256(flows[1].send_seed, kBytes), flows[0].digest.Hex()) << "server to client";
    EXPECT_EQ(StreamSha256(flows[0].send_seed, kBytes), flows[1].digest.Hex()) << "client to server";

    // The client closes: the server's connection ends once the close packet has crossed.
    clients[0].Reset();
    EXPECT_TRUE(WaitClosed(served[0].get()));
    PeerFigures near, far;
    tunnel.Stop(&near, &far);
    EXPECT_EQ(static_cast<long long>(kBytes), near.read);
    EXPECT_EQ(static_cast<long long>(kBytes), near.written);
    EXPECT_EQ(static_cast<long long>(kBytes), far.read);
    EXPECT_EQ(static_cast<long long>(kBytes), far.written);
    EXPECT_EQ(1, near.ended);
    EXPECT_EQ(0, near.stored_dropped) << "the near end closed only once everything was acknowledged";
    EXPECT_EQ(0, near.held_dropped);
    EXPECT_EQ(0, far.held_dropped);
}

INSTANTIATE_TEST_SUITE_P(LossAndOptions, T2uPeerOverLossyLink,
                         ::testing::Values(LinkRow{"NoLossDefaultOptions", "0", false, 11},
                                           LinkRow{"OnePercentDefaultOptions", "1", false, 12},
                                           LinkRow{"FivePercentDefaultOptions", "5", false, 13},
                                           LinkRow{"NoLossCloudOptions", "0", true, 14},
                                           LinkRow{"OnePercentCloudOptions", "1", true, 15},
                                           LinkRow{"FivePercentCloudOptions", "5", true, 16}),
                         [](const ::testing::TestParamInfo<LinkRow> &info) { return std::string(info.param.name); });

TEST(T2uPeerSlowReader, ReaderThatStopsForAWhileLosesNothingAndTheSessionGoesOn)
{
    // The default options give a request 18 sends over 9 s: the reader stops for less than that.
    constexpr auto kPause = std::chrono::seconds(4);
    constexpr size_t kBytes = 10u << 20;
    constexpr size_t kBeforePause = 1u << 20;
    TunnelOverLink tunnel;
    ASSERT_TRUE(tunnel.Start({"--loss", "1", "--delay", "2", "--jitter", "1", "--seed", "31"}, false));
    std::vector<Fd> clients, served;
    ASSERT_TRUE(tunnel.Connect(1, &clients, &served, 16384)); // fills soon after the reader stops

    const std::vector<uint8_t> data = streamcheck::SeededBytes(77, kBytes);
    std::thread writer([&] {
        size_t off = 0;
        while (off < data.size()) {
            const ssize_t n = send(served[0].get(), data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            off += static_cast<size_t>(n);
        }
    });
    std::vector<uint8_t> got = ReadExactly(clients[0].get(), kBeforePause);
    std::this_thread::sleep_for(kPause); // the reader stops: this is the case under test
    const std::vector<uint8_t> rest = ReadExactly(clients[0].get(), kBytes - kBeforePause);
    got.insert(got.end(), rest.begin(), rest.end());
    writer.join();
    EXPECT_EQ(kBytes, got.size());
    EXPECT_TRUE(got == data) << "the bytes differ";

    // The session goes on, the other way too.
    const std::vector<uint8_t> reply = streamcheck::SeededBytes(78, 5000);
    ASSERT_EQ(5000, send(clients[0].get(), reply.data(), reply.size(), MSG_NOSIGNAL));
    EXPECT_TRUE(ReadExactly(served[0].get(), reply.size()) == reply);
    PeerFigures near, far;
    tunnel.Stop(&near, &far);
    EXPECT_EQ(static_cast<long long>(kBytes), near.written);
}

TEST(T2uPeerManySessions, HundredSessionsAtOnePercentLossAllArriveAndAllEndWithCloses)
{
    constexpr size_t kSessions = 100;
    constexpr uint64_t kBytes = 1u << 20;
    // What is tested is what arrives and how the sessions end, not how soon a silent peer is given
    // up (T2uTransferTest's): the peers wait for each other as long as the test waits, so that a
    // machine that holds a peer back for seconds slows the transfer and never ends a session.
    // The wire has no congestion control: a request unanswered for a resend timeout goes out again,
    // so a peer the busy machine holds back is sent more the slower it answers. The streams keep a
    // flow control of their own: a block of three requests' worth, the next once the reader has it,
    // far below what a slowed peer still answers in time.
    constexpr uint64_t kBlock = 3 * 1400;
    // And every socket on the way has room for all the sessions could have in flight, so that the
    // system drops nothing: a window of 16 requests each, each sent about as often as the retry
    // pace alone would (18 times) and a few more while its timeout backs off, every copy answered.
    // On loopback the system charges 2,304 bytes for a 1,424-byte datagram and 832 for an answer.
    constexpr long kWindow = 16;
    constexpr long kCopies = kSessions * kWindow * (kWindow + 3);
    constexpr long kUdpBuffer = kCopies * (2304 + 832);
    TunnelOverLink tunnel;
    ASSERT_TRUE(tunnel.Start({"--loss", "1", "--delay", "5", "--jitter", "2", "--seed", "41"}, false, kUdpBuffer,
                             kTransferLimit));
    std::vector<Fd> clients, served;
    ASSERT_TRUE(tunnel.Connect(kSessions, &clients, &served));
    std::vector<Flow> flows(2 * kSessions);
    for (size_t i = 0; i < kSessions; ++i) {
        Flow &c = flows[i];
        Flow &s = flows[kSessions + i];
        c.fd = clients[i].get();
        c.send_seed = 1000 + i;
        s.fd = served[i].get();
        s.send_seed = 5000 + i;
        c.send_len = c.recv_len = s.send_len = s.recv_len = kBytes;
        c.far_end = &s;
        s.far_end = &c;
        c.block = s.block = kBlock;
    }
    const bool moved = streamcheck::Pump(flows, kTransferLimit);
    for (Fd &c : clients) {
        c.Reset();
    }
    size_t closed = 0;
    for (size_t i = 0; moved && i < kSessions; ++i) {
        closed += WaitClosed(served[i].get()) ? 1 : 0;
    }
    PeerFigures near, far;
    tunnel.Stop(&near, &far);
    const std::string report = tunnel.Report();
    ASSERT_TRUE(moved) << report;
    for (size_t i = 0; i < kSessions; ++i) {
        Flow &c = flows[i];
        Flow &s = flows[kSessions + i];
        EXPECT_EQ(StreamSha256(c.send_seed, kBytes), s.digest.Hex()) << "to the server, session " << i;
        EXPECT_EQ(StreamSha256(s.send_seed, kBytes), c.digest.Hex()) << "to the client, session " << i;
    }
    EXPECT_EQ(kSessions, closed) << "server connections ended by the close packets";
    EXPECT_EQ(static_cast<long long>(kSessions), near.ended) << report;
    EXPECT_EQ(static_cast<long long>(kSessions), far.ended) << report;
    EXPECT_EQ(0, near.stored_dropped);
    EXPECT_EQ(0, near.held_dropped);
    EXPECT_EQ(0, far.held_dropped);
    EXPECT_EQ(static_cast<long long>(kSessions * kBytes), near.read);
    EXPECT_EQ(static_cast<long long>(kSessions * kBytes), far.written);
    // The link's seeded loss was the only loss.
    EXPECT_EQ(0, near.overflow) << report;
    EXPECT_EQ(0, far.overflow) << report;
    EXPECT_EQ(0, tunnel.LinkOverflow()) << report;
    std::printf("%s", report.c_str());
}

} // namespace
