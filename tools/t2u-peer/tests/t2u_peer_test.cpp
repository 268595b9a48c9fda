// Two t2u-peer processes on 127.0.0.1: a local connection to one reaches a TCP server of the test
// through the other, and a close at either end reaches the far end; a peer under a small descriptor
// limit outlives a flood of connect requests.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim_process.h"
#include "t2u_test_support.h"

using namespace t2u_test;

namespace {

std::string At(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

struct CloseCase {
    const char *name;
    bool client_closes; // else the server closes its end
};

TEST(T2uPeer, OneLocalConnectionIsOneServerConnectionAndClosesPassThrough)
{
    Fd server = TcpListener();
    const uint16_t near_udp = FreeUdpPort();
    const uint16_t far_udp = FreeUdpPort();
    const uint16_t local = FreeTcpPort();
    sim::SimProcess far_peer;
    sim::SimProcess near_peer;
    ASSERT_TRUE(far_peer.Start(VOLDEX_T2U_PEER, {"--bind", At(far_udp), "--peer", At(near_udp), "--connect",
                                                 "web=" + At(LocalPort(server.get()))}));
    // Attempts at their highest: a busy machine may hold the first answers back.
    ASSERT_TRUE(near_peer.Start(VOLDEX_T2U_PEER, {"--bind", At(near_udp), "--peer", At(far_udp), "--listen",
                                                  "web=" + At(local), "--attempts", "20"}));

    const CloseCase cases[] = {{"the local client closes", true}, {"the server closes", false}};
    for (const CloseCase &c : cases) {
        Fd client = TcpConnect(local);
        Fd accepted = TcpAccept(server.get());
        ASSERT_GE(accepted.get(), 0) << c.name;
        if (c.client_closes) {
            client.Reset();
            EXPECT_TRUE(WaitClosed(accepted.get())) << c.name;
        } else {
            accepted.Reset();
            EXPECT_TRUE(WaitClosed(client.get())) << c.name;
        }
    }

    const int near_status = near_peer.Stop();
    const int far_status = far_peer.Stop();
    EXPECT_TRUE(WIFEXITED(near_status) && WEXITSTATUS(near_status) == 0) << near_status;
    EXPECT_TRUE(WIFEXITED(far_status) && WEXITSTATUS(far_status) == 0) << far_status;
    // Every connection the far peer made has been accepted: one per local connection.
    EXPECT_FALSE(AcceptPending(server.get()));
}

TEST(T2uPeer, BadArgumentsAndARefusedRuleStopThePeer)
{
    Fd holder = TcpListener();
    const std::vector<std::vector<std::string>> cases = {
        {"--peer", "127.0.0.1:9"},
        {"--bind", "127.0.0.1:0", "--peer", "127.0.0.1"},
        {"--bind", "127.0.0.1:0", "--peer", "127.0.0.1:9", "--listen", "=127.0.0.1:1"},
        {"--bind", "127.0.0.1:0", "--peer", "127.0.0.1:9", "--window", "-3"},
        {"--bind", "127.0.0.1:0", "--peer", "127.0.0.1:9", "--listen", "web=" + At(LocalPort(holder.get()))},
    };
    for (const auto &args : cases) {
        sim::SimProcess peer;
        EXPECT_FALSE(peer.Start(VOLDEX_T2U_PEER, args)) << args.back();
    }
}

// A TCP server on 127.0.0.1 that echoes every connection until it closes, on a thread of its own.
class EchoServer {
public:
    EchoServer() : listener_(TcpListener(4096))
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~EchoServer()
    {
        stop_ = true;
        thread_.join();
        for (const pollfd &p : fds_) {
            if (p.fd != listener_.get()) {
                close(p.fd);
            }
        }
    }
    uint16_t Port() const { return LocalPort(listener_.get()); }

private:
    void Run()
    {
        fds_.push_back({listener_.get(), POLLIN, 0});
        std::vector<char> buf(65536);
        while (!stop_) {
            if (poll(fds_.data(), fds_.size(), 20) <= 0) {
                continue;
            }
            for (size_t i = fds_.size(); i-- > 0;) {
                if (fds_[i].revents == 0) {
                    continue;
                }
                if (fds_[i].fd == listener_.get()) {
                    const int c = accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0) {
                        fds_.push_back({c, POLLIN, 0});
                    }
                    continue;
                }
                const ssize_t n = recv(fds_[i].fd, buf.data(), buf.size(), 0);
                if (n <= 0 || send(fds_[i].fd, buf.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                    close(fds_[i].fd);
                    fds_.erase(fds_.begin() + static_cast<std::ptrdiff_t>(i));
                }
            }
        }
    }

    Fd listener_;
    std::vector<pollfd> fds_; // the echo thread's alone
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(T2uPeerFlood, ConnectFloodUnderADescriptorLimitIsRefusedCountedAndARealSessionFollows)
{
    constexpr uint32_t kRequests = 10000;
    constexpr uint32_t kBurst = 250;
    EchoServer echo;
    // The flood comes from the address the far peer's socket is connected to, where the near peer
    // then starts.
    Fd flood = UdpSocket();
    // Room for every answer and close that may come while a burst goes out (root may pass the
    // system's limit).
    const int room = 16 << 20;
    if (setsockopt(flood.get(), SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
        setsockopt(flood.get(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    }
    const uint16_t near_udp = LocalPort(flood.get());
    const uint16_t far_udp = FreeUdpPort();
    const uint16_t local = FreeTcpPort();
    sim::SimProcess far_peer;
    ASSERT_TRUE(far_peer.Start("/usr/bin/prlimit", {"--nofile=256", VOLDEX_T2U_PEER, "--bind", At(far_udp), "--peer",
                                                    At(near_udp), "--connect", "web=" + At(echo.Port())}));
    const sockaddr_in far = Loopback(far_udp);
    ASSERT_EQ(0, connect(flood.get(), reinterpret_cast<const sockaddr *>(&far), sizeof far));

    // Every request with a fresh number is answered: a session, or a refusal past the bound.
    uint32_t answers = 0;
    uint32_t refusals = 0;
    std::set<uint64_t> admitted;
    std::set<uint64_t> closed;
    auto take = [&](const Bytes &packet) {
        const t2u_packet_header h = HeaderOf(packet);
        if (h.type_ == T2U_CONNECT_RESPONSE) {
            ++answers;
            if (packet == t2u_build_connect_response(h.handle_, 0)) {
                admitted.insert(h.handle_);
            } else {
                EXPECT_EQ(t2u_build_connect_response(t2u_make_handle(0, t2u_handle_requester(h.handle_)), 1), packet);
                ++refusals;
            }
        } else if (h.type_ == T2U_CLOSE) {
            closed.insert(h.handle_);
        }
    };
    for (uint32_t first = 1; first <= kRequests; first += kBurst) {
        for (uint32_t requester = first; requester < first + kBurst; ++requester) {
            SendDatagram(flood.get(), t2u_build_connect_request(requester, "web"));
        }
        while (answers < first + kBurst - 1) {
            std::optional<Bytes> packet = RecvDatagram(flood.get());
            ASSERT_TRUE(packet.has_value()) << answers << " requests answered";
            take(*packet);
        }
    }
    EXPECT_EQ(kRequests, refusals + admitted.size());
    EXPECT_GT(refusals, kRequests / 2);
    // The sessions opened for the flood hear nothing more: each ends with its closes at the
    // connect retry limit, and makes room.
    while (closed.size() < admitted.size()) {
        std::optional<Bytes> packet = RecvDatagram(flood.get());
        ASSERT_TRUE(packet.has_value()) << closed.size() << " of " << admitted.size() << " sessions ended";
        take(*packet);
    }
    EXPECT_EQ(admitted, closed);
    flood.Reset();

    // A real session afterwards carries data both ways.
    sim::SimProcess near_peer;
    ASSERT_TRUE(near_peer.Start(VOLDEX_T2U_PEER, {"--bind", At(near_udp), "--peer", At(far_udp), "--listen",
                                                  "web=" + At(local), "--attempts", "20"}));
    Fd client = TcpConnect(local);
    Bytes data(200000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    }
    std::thread writer([&] { send(client.get(), data.data(), data.size(), MSG_NOSIGNAL); });
    EXPECT_EQ(data, ReadExactly(client.get(), data.size()));
    writer.join();
    client.Reset();

    EXPECT_TRUE(WIFEXITED(near_peer.Stop()));
    const int far_status = far_peer.Stop();
    EXPECT_TRUE(WIFEXITED(far_status) && WEXITSTATUS(far_status) == 0) << "the flooded peer stayed up";
    long long far_refused = -1;
    for (const std::string &line : far_peer.Lines()) {
        std::sscanf(line.c_str(), "sessions ended %*llu stored_dropped %*llu held_dropped %*llu refused %lld",
                    &far_refused);
    }
    EXPECT_EQ(static_cast<long long>(refusals), far_refused) << "every refusal counted";
}

} // namespace
