// t2u_bench: the tunnel against plain TCP and kcptun over one impaired link between two namespaces
// (link-sim link, 20 ms +- 5 ms each way, 0, 1, 5 and 10 % loss). Per loss rate and transport: the
// goodput of one bulk transfer (20 s, counted at the receiver), p50/p99 of a 1 KB request and its
// 1 KB answer, a live stream of 4 Mbit/s at 25 pictures a second from the far side (20 s: the
// fewest pictures complete in one second and the longest gap between two), and 100 sessions at once
// (256 KB each, the time until the last is in, and the median and last session's times from the
// common start). Ratios to TCP and to kcptun, and the tunnel's window bound: option 3 x 1,400 bytes
// per measured round trip (request/answer p50).
//
// Usage: t2u_bench [runs [losses [transports]]], e.g. `t2u_bench 5 5 tunnel-cloud,kcptun`: each
// loss rate (comma-separated percentages, default 0,1,5,10) measured runs times (default 1) for the
// transports named (default all four); one line per run, so the spread between runs shows.
//
// Needs root (namespaces, TUN devices); without it every row says it was skipped and why.
// VOLDEX_T2U_BENCH_LOG=N sets the tunnel ends' log level (their lines go to standard error).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "bench_util.h"
#include "netns_topology.h"
#include "sim_process.h"

namespace {

using benchsrv::ConnectFrom;
using benchsrv::Server;
using Clock = std::chrono::steady_clock;

constexpr int kDelayMs = 20;
constexpr int kJitterMs = 5;
constexpr auto kBulkTime = std::chrono::seconds(20);
constexpr int kPingCount = 200;
constexpr size_t kPingBytes = benchsrv::kEchoBytes;
constexpr auto kLiveTime = std::chrono::seconds(20);
constexpr int kSessions = 100;
constexpr size_t kSessionBytes = 256 * 1024;
constexpr uint16_t kServerPort = 5001;
constexpr uint16_t kTunnelUdpPort = 7000;
constexpr uint16_t kKcpUdpPort = 29900;
constexpr uint16_t kTunnelLocalPort = 6001;
constexpr uint16_t kKcpLocalPort = 6002;
constexpr const char *kAddrA = "10.88.0.1";
constexpr const char *kAddrB = "10.88.0.2";
constexpr double kRttS = 2.0 * kDelayMs / 1000.0;

struct Target {
    const char *name;
    const char *addr;
    uint16_t port;
    size_t window; // the tunnel's option 3; 0 for the others
};

struct Row {
    double goodput_kbs = -1;
    double p50_ms = -1;
    double p99_ms = -1;
    double sessions_s = -1;
    double sess_median_s = -1; // the median session's time from the common start to its answer
    double sess_last_s = -1;   // the last one's
    int live_fps_min = -1;     // the live stream: the fewest pictures complete in one second,
    double live_gap_ms = -1;   // and the longest time between two pictures
};

// Bulk: send for kBulkTime; goodput counted at the server.
double Bulk(const std::string &ns, const Target &t, Server &server)
{
    return benchsrv::Bulk(ns, t.addr, t.port, server, kBulkTime);
}

void Ping(const std::string &ns, const Target &t, Row *row)
{
    const int fd = ConnectFrom(ns, t.addr, t.port);
    if (fd < 0) {
        return;
    }
    send(fd, "E", 1, MSG_NOSIGNAL);
    std::vector<char> buf(kPingBytes, 'p');
    std::vector<double> ms;
    for (int i = 0; i < kPingCount; ++i) {
        const auto start = Clock::now();
        if (send(fd, buf.data(), buf.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(buf.size()) ||
            recv(fd, buf.data(), buf.size(), MSG_WAITALL) != static_cast<ssize_t>(buf.size())) {
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    close(fd);
    if (ms.size() == static_cast<size_t>(kPingCount)) {
        row->p50_ms = bench::Percentile(ms, 0.5);
        row->p99_ms = bench::Percentile(ms, 0.99);
    }
}

// The live stream from the far side for kLiveTime: the time each picture is complete at this end
// (as a player would show it). Pictures per second are counted in whole seconds from the first.
void Live(const std::string &ns, const Target &t, Row *row)
{
    const int fd = ConnectFrom(ns, t.addr, t.port);
    if (fd < 0) {
        return;
    }
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const auto pictures = static_cast<uint32_t>(kLiveTime.count() * benchsrv::kLiveFps);
    send(fd, "V", 1, MSG_NOSIGNAL);
    send(fd, &pictures, sizeof pictures, MSG_NOSIGNAL);
    std::vector<char> buf(benchsrv::kLiveKeyBytes);
    std::vector<double> at;
    for (uint32_t i = 0; i < pictures; ++i) {
        uint32_t len = 0;
        if (recv(fd, &len, sizeof len, MSG_WAITALL) != sizeof len || len > buf.size() ||
            recv(fd, buf.data(), len, MSG_WAITALL) != static_cast<ssize_t>(len)) {
            break;
        }
        at.push_back(std::chrono::duration<double>(Clock::now().time_since_epoch()).count());
    }
    close(fd);
    if (at.size() != pictures) {
        return;
    }
    std::vector<int> per_second(static_cast<size_t>(at.back() - at.front()), 0);
    double gap = 0;
    for (size_t i = 0; i < at.size(); ++i) {
        const auto second = static_cast<size_t>(at[i] - at.front());
        if (second < per_second.size()) {
            ++per_second[second];
        }
        gap = i > 0 ? std::max(gap, at[i] - at[i - 1]) : gap;
    }
    row->live_fps_min = per_second.empty() ? 0 : *std::min_element(per_second.begin(), per_second.end());
    row->live_gap_ms = gap * 1000;
}

// 100 connections at once, each sending kSessionBytes: seconds until the last is in, and the
// median and last session's times. Sessions that end after twice the median are listed on standard
// error with their local port, so that the tunnel's log lines of that time can be matched to them.
void Sessions(const std::string &ns, const Target &t, const char *loss, Row *row)
{
    std::vector<std::thread> threads;
    std::vector<double> ends(kSessions, -1);
    std::vector<int> ports(kSessions, 0);
    const auto start = Clock::now();
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&, i] {
            const int fd = ConnectFrom(ns, t.addr, t.port);
            if (fd < 0) {
                return;
            }
            sockaddr_in local{};
            socklen_t local_len = sizeof local;
            if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &local_len) == 0) {
                ports[static_cast<size_t>(i)] = ntohs(local.sin_port);
            }
            const uint64_t len = kSessionBytes;
            send(fd, "S", 1, MSG_NOSIGNAL);
            send(fd, &len, sizeof len, MSG_NOSIGNAL);
            std::vector<char> buf(kSessionBytes, 's');
            size_t off = 0;
            while (off < buf.size()) {
                const ssize_t n = send(fd, buf.data() + off, buf.size() - off, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                off += static_cast<size_t>(n);
            }
            char k = 0;
            if (recv(fd, &k, 1, MSG_WAITALL) == 1 && k == 'K') {
                ends[static_cast<size_t>(i)] = std::chrono::duration<double>(Clock::now() - start).count();
            }
            close(fd);
        });
    }
    for (std::thread &th : threads) {
        th.join();
    }
    if (std::any_of(ends.begin(), ends.end(), [](double e) { return e < 0; })) {
        return;
    }
    row->sess_median_s = bench::Percentile(ends, 0.5);
    row->sess_last_s = *std::max_element(ends.begin(), ends.end());
    row->sessions_s = row->sess_last_s;
    for (int i = 0; i < kSessions; ++i) {
        if (ends[static_cast<size_t>(i)] > 2 * row->sess_median_s) {
            std::fprintf(stderr, "t2u_bench loss %s%% %s: session from port %d ended at %.2f s (median %.2f s)\n", loss,
                         t.name, ports[static_cast<size_t>(i)], ends[static_cast<size_t>(i)], row->sess_median_s);
        }
    }
}

// The tunnel ends' log level: none by default; VOLDEX_T2U_BENCH_LOG=2 copies their warnings (the
// trace of each session's longest wait among them) to standard error.
std::string PeerLogLevel()
{
    const char *level = std::getenv("VOLDEX_T2U_BENCH_LOG");
    return level != nullptr && level[0] != '\0' ? level : "4";
}

std::string Ratio(double a, double b)
{
    if (a <= 0 || b <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

// Programs started inside a namespace through ip netns exec.
bool StartIn(sim::SimProcess &proc, const netns::Topology &net, const std::string &ns, const std::string &program,
             const std::vector<std::string> &args, bool announces_ready)
{
    std::vector<std::string> argv = {"netns", "exec", net.Name(ns), program};
    argv.insert(argv.end(), args.begin(), args.end());
    return announces_ready ? proc.Start("/usr/sbin/ip", argv) : proc.Spawn("/usr/sbin/ip", argv);
}

// Waits until a local TCP port in namespace ns takes connections (kcptun announces nothing).
bool WaitListening(const std::string &ns, uint16_t port)
{
    for (int i = 0; i < 100; ++i) {
        const int fd = ConnectFrom(ns, "127.0.0.1", port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The packets link-sim's relay counted as overflow, both ways, from the counters it printed on stop.
uint64_t LinkOverflow(const sim::SimProcess &link)
{
    uint64_t total = 0;
    for (const std::string &line : link.Lines()) {
        const size_t at = line.find(" overflow ");
        if (at != std::string::npos) {
            total += std::strtoull(line.c_str() + at + std::strlen(" overflow "), nullptr, 10);
        }
    }
    return total;
}

std::vector<std::string> SplitList(const std::string &text)
{
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

bool Chosen(const std::vector<std::string> &names, const char *name)
{
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

void PrintSkipped(const std::vector<std::string> &losses, const std::string &why)
{
    for (const std::string &loss : losses) {
        for (const char *name : {"tunnel-default", "tunnel-cloud", "tcp", "kcptun"}) {
            std::printf("t2u_bench loss %s%% %-15s skipped: %s\n", loss.c_str(), name, why.c_str());
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const std::vector<std::string> losses = SplitList(argc > 2 ? argv[2] : "0,1,5,10");
    const std::vector<std::string> chosen = argc > 3 ? SplitList(argv[3]) : std::vector<std::string>{};
    const std::string why = netns::Unavailable();
    if (!why.empty()) {
        PrintSkipped(losses, why);
        return 0;
    }
    netns::Topology net("t2ub");
    if (!net.Up("ns a b")) {
        PrintSkipped(losses, "the namespaces could not be made");
        return 1;
    }
    Server server;
    if (!server.Start(net.Name("b"), kServerPort)) {
        PrintSkipped(losses, "the server could not listen");
        return 1;
    }
    const std::string peer_b = std::string(kAddrB) + ":" + std::to_string(kTunnelUdpPort);
    const std::string peer_a = std::string(kAddrA) + ":" + std::to_string(kTunnelUdpPort);
    const std::string target = "127.0.0.1:" + std::to_string(kServerPort);
    std::printf("t2u_bench: link-sim link %d ms +- %d ms each way; bulk %lld s, %d x 1 KB request/answer, "
                "live 4 Mbit/s %lld s, %d sessions x %zu KB\n",
                kDelayMs, kJitterMs, static_cast<long long>(kBulkTime.count()), kPingCount,
                static_cast<long long>(kLiveTime.count()), kSessions, kSessionBytes / 1024);
    std::printf("%-5s %-15s %12s %9s %9s %12s %13s %11s %12s %11s %8s %10s %14s\n", "loss", "transport", "goodput_KB/s",
                "p50_ms", "p99_ms", "100_sess_s", "sess_median_s", "sess_last_s", "live_fps_min", "live_gap_ms",
                "vs_tcp", "vs_kcptun", "bound_KB/s");
    int status = 0;
    for (int run = 0; run < runs * static_cast<int>(losses.size()); ++run) {
        const char *loss = losses[static_cast<size_t>(run) / static_cast<size_t>(runs)].c_str();
        sim::SimProcess link;
        if (!link.Start(VOLDEX_LINK_SIM,
                        {"link", "--ns-a", net.Name("a"), "--ns-b", net.Name("b"), "--addr-a", kAddrA, "--addr-b",
                         kAddrB, "--delay", std::to_string(kDelayMs), "--jitter", std::to_string(kJitterMs), "--loss",
                         loss, "--seed", std::to_string(2024 + run % runs)})) {
            std::printf("t2u_bench loss %s%%: link-sim link did not start\n", loss);
            status = 1;
            continue;
        }
        const Target targets[] = {
            {"tunnel-default", "127.0.0.1", kTunnelLocalPort, 16},
            {"tunnel-cloud", "127.0.0.1", kTunnelLocalPort, 64},
            {"tcp", kAddrB, kServerPort, 0},
            {"kcptun", "127.0.0.1", kKcpLocalPort, 0},
        };
        Row rows[4];
        for (int i = 0; i < 4; ++i) {
            const Target &t = targets[i];
            if (!Chosen(chosen, t.name)) {
                continue;
            }
            sim::SimProcess near_end, far_end;
            bool up = true;
            if (t.window != 0) {
                std::vector<std::string> options = {"--log-level", PeerLogLevel(), "--attempts", "20"};
                if (t.window == 64) {
                    options = {"--log-level", PeerLogLevel(), "--retry-ms", "2500",
                               "--attempts",  "16",           "--window",   "64"};
                }
                std::vector<std::string> far_args = {"--bind", peer_b, "--peer", peer_a, "--connect", "svc=" + target};
                std::vector<std::string> near_args = {"--bind",   peer_a,
                                                      "--peer",   peer_b,
                                                      "--listen", "svc=127.0.0.1:" + std::to_string(kTunnelLocalPort)};
                far_args.insert(far_args.end(), options.begin(), options.end());
                near_args.insert(near_args.end(), options.begin(), options.end());
                up = StartIn(far_end, net, "b", VOLDEX_T2U_PEER, far_args, true) &&
                     StartIn(near_end, net, "a", VOLDEX_T2U_PEER, near_args, true);
            } else if (std::string(t.name) == "kcptun") {
                up = StartIn(far_end, net, "b", "/usr/bin/kcptun-server",
                             {"-l", ":" + std::to_string(kKcpUdpPort), "-t", target, "--crypt", "none", "--nocomp",
                              "--quiet", "--log", "/dev/null"},
                             false) &&
                     StartIn(near_end, net, "a", "/usr/bin/kcptun-client",
                             {"-l", "127.0.0.1:" + std::to_string(kKcpLocalPort), "-r",
                              std::string(kAddrB) + ":" + std::to_string(kKcpUdpPort), "--crypt", "none", "--nocomp",
                              "--quiet", "--log", "/dev/null"},
                             false) &&
                     WaitListening(net.Name("a"), kKcpLocalPort);
            }
            if (!up) {
                std::printf("t2u_bench loss %s%% %s: did not start\n", loss, t.name);
                status = 1;
                continue;
            }
            rows[i].goodput_kbs = Bulk(net.Name("a"), t, server);
            Ping(net.Name("a"), t, &rows[i]);
            Live(net.Name("a"), t, &rows[i]);
            Sessions(net.Name("a"), t, loss, &rows[i]);
            near_end.Stop();
            far_end.Stop();
        }
        link.Stop();
        // What the system dropped at the relay's own queues is loss no seed decided: it is named.
        const uint64_t overflow = LinkOverflow(link);
        if (overflow > 0) {
            std::printf("t2u_bench loss %s%%: the link's relay itself dropped %llu packets (overflow)\n", loss,
                        static_cast<unsigned long long>(overflow));
        }
        for (int i = 0; i < 4; ++i) {
            const Target &t = targets[i];
            if (!Chosen(chosen, t.name)) {
                continue;
            }
            // The window bound per round trip as measured on this link (the request/answer p50), the
            // nominal round trip when no answer came.
            const double rtt_s = rows[i].p50_ms > 0 ? rows[i].p50_ms / 1000.0 : kRttS;
            const std::string bound =
                t.window != 0 ? std::to_string(static_cast<int>(t.window * 1400 / rtt_s / 1024)) : "-";
            std::printf("%-5s %-15s %12.0f %9.1f %9.1f %12.2f %13.2f %11.2f %12d %11.0f %8s %10s %14s\n",
                        (std::string(loss) + "%").c_str(), t.name, rows[i].goodput_kbs, rows[i].p50_ms, rows[i].p99_ms,
                        rows[i].sessions_s, rows[i].sess_median_s, rows[i].sess_last_s, rows[i].live_fps_min,
                        rows[i].live_gap_ms, Ratio(rows[i].goodput_kbs, rows[2].goodput_kbs).c_str(),
                        Ratio(rows[i].goodput_kbs, rows[3].goodput_kbs).c_str(), bound.c_str());
        }
        std::fflush(stdout);
    }
    server.Stop();
    return status;
}
