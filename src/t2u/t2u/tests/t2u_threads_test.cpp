// Forwards, rules and sessions made and deleted from several threads at once, on the real clock
// (make tsan runs this program under ThreadSanitizer).
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "t2u_rule.h"
#include "t2u_test_support.h"

using namespace t2u_test;

namespace {

// A mode 0 rule on a free port (retried: another thread may take the port first); its port.
uint16_t ListenRule(t2u_context *ctx, const char *service)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const uint16_t port = FreeTcpPort();
        if (t2u_add_forward_rule(ctx, T2U_RULE_LISTEN, service, nullptr, port) != nullptr) {
            return port;
        }
    }
    return 0;
}

// Two forwards joined by a UDP pair carry one connection to a server of the test, then are deleted in
// a random order while the connection is open.
void TunnelRound(std::mt19937 &rng, std::atomic<int> &failures)
{
    Fd near_sock;
    Fd far_sock;
    UdpPair(&near_sock, &far_sock);
    Fd server = TcpListener();
    t2u_context *near_end = create_forward(near_sock.get());
    t2u_context *far_end = create_forward(far_sock.get());
    if (near_end == nullptr || far_end == nullptr) {
        ++failures;
        t2u_delete_forward(near_end);
        t2u_delete_forward(far_end);
        return;
    }
    // Generous attempts: the machine may be busy, and a lost round is a failure here.
    set_context_option(near_end, T2U_OPTION_CONNECT_ATTEMPTS, 20);
    set_context_option(near_end, T2U_OPTION_RETRY_MS, 1000);
    t2u_add_forward_rule(far_end, T2U_RULE_CONNECT, "svc", nullptr, LocalPort(server.get()));
    t2u_add_forward_rule(far_end, T2U_RULE_CONNECT, "spare", nullptr, 1);
    const uint16_t port = ListenRule(near_end, "svc");
    Fd client;
    Fd accepted;
    if (port != 0) {
        client = TcpConnect(port);
        accepted = TcpAccept(server.get());
    }
    if (port == 0 || accepted.get() < 0) {
        ++failures;
    }
    if (rng() % 2 == 0) {
        std::swap(near_end, far_end);
    }
    t2u_delete_forward(near_end);
    t2u_delete_forward(far_end);
    if (accepted.get() >= 0 && (!WaitClosed(client.get()) || !WaitClosed(accepted.get()))) {
        ++failures;
    }
}

TEST(T2uThreads, ForwardsRulesAndSessionsFromManyThreads)
{
    LogSink::Install();
    constexpr int kThreads = 4;
    constexpr int kRounds = 6;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            std::mt19937 rng(static_cast<unsigned>(t) + 1);
            for (int round = 0; round < kRounds; ++round) {
                TunnelRound(rng, failures);
            }
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0, RunnerThreads());
    LogSink::Uninstall();
}

} // namespace
