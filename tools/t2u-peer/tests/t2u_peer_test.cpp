// Two t2u-peer processes on 127.0.0.1: a local connection to one reaches a TCP server of the test
// through the other, and a close at either end reaches the far end.
#include <sys/wait.h>

#include <string>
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

} // namespace
