// t2u_bench: the tunnel against plain TCP and kcptun over one impaired link between two namespaces
// (link-sim link, 20 ms +- 5 ms each way, 0, 1, 5 and 10 % loss). Per loss rate and transport: the
// goodput of one bulk transfer (20 s, counted at the receiver), p50/p99 of a 1 KB request and its
// 1 KB answer, a live stream of 4 Mbit/s at 25 pictures a second from the far side (20 s: the
// fewest pictures complete in one second and the longest gap between two), and 100 sessions at once
// (256 KB each, the time until the last is in, and the median and last session's times from the
// common start). kcptun runs twice: with its own windows (the client sends 128 packets ahead) and
// with the tunnel's cloud window, 64 packets both ways (--sndwnd/--rcvwnd on both ends).
//
// The tunnel's window bound: what an ideal sender of the tunnel's window (16 or 64 datagrams of
// 1,400 payload bytes) carries over the same link at the same loss (window_model.h), measured beside
// the tunnel in the same run, never from the tunnel's own times. The link keeps the order of its
// packets, so a full window sees a longer round trip than one datagram; the model's round trip is
// printed with it, and the window per the link's configured round trip beside that.
//
// Goals near their edge are judged over kRatioRuns runs: the table's and kRatioRuns - 1 more bulk
// transfers, one after the other on the same link (the tunnel with the cloud options at 0, 5 and
// 10 % against the model; at 5 and 10 % the tunnel against kcptun at window 64 as well). The
// goal is judged by the median, and every run's ratio is printed with the spread (min, median,
// max) and the seconds the further runs took. The ratio to kcptun with its own windows is shown
// for the table's run alone and not judged.
//
// Usage: t2u_bench [runs [losses [transports]]], e.g. `t2u_bench 5 5 tunnel-cloud,kcptun-w64`: each
// loss rate (comma-separated percentages, default 0,1,5,10) measured runs times (default 1) for the
// transports named (default all five); one line per run, so the spread between runs shows.
//
// Needs root (namespaces, TUN devices); without it every figure is missing, with why.
// VOLDEX_T2U_BENCH_LOG=N sets the tunnel ends' log level (their lines go to standard error).
//
// A part that does not complete (the request/answers, the live stream, a session without its answer)
// or a transport whose ends did not start gives no figure: its cell shows "-", a MISSING line says
// which and why, and the program exits with 1. The tunnel's goals are judged under each run's table.
// VOLDEX_T2U_BENCH_BREAK=ping|live|sessions stops the far ends before that part, to show it;
// VOLDEX_T2U_BENCH_BREAK=latency sends the tunnel's datagrams through a link-sim relay that adds
// kAddedLatencyMs each way, to show that a tunnel slowed so loses against its bound.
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
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "bench_util.h"
#include "netns_topology.h"
#include "sim_process.h"
#include "window_model.h"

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
constexpr uint16_t kModelUdpPort = 7200;
constexpr const char *kAddrA = "10.88.0.1";
constexpr const char *kAddrB = "10.88.0.2";
constexpr double kRttS = 2.0 * kDelayMs / 1000.0;
constexpr int kRatioRuns = 5;
constexpr auto kModelTime = std::chrono::seconds(10);
constexpr int kKcpWindow = 64; // the second kcptun's windows, both ends: the tunnel's cloud window
// kcptun's own send window at its client (the bulk's sender), which its receive windows exceed.
constexpr int kKcpDefaultWindow = 128;
// The goals of the cloud tunnel: at least this share of its window bound, and at least kcptun's
// goodput at the same window (the median of the runs each).
constexpr double kGoalOfBound = 0.95;
constexpr double kGoalOverKcp64 = 1.0;
constexpr uint16_t kRelayUdpPort = 7100;     // VOLDEX_T2U_BENCH_BREAK=latency: the relay's two ports
constexpr uint16_t kRelayFromUdpPort = 7101; // in namespace a
constexpr int kAddedLatencyMs = 10;

struct Target {
    const char *name;
    const char *addr;
    uint16_t port;
    size_t window;  // the tunnel's option 3; 0 for the others
    int kcp_window; // kcptun's windows on both ends; 0 for its own (and for the others)
};
constexpr int kTargets = 5;
enum TargetIndex {
    kTunnelDefault = 0,
    kTunnelCloud = 1,
    kTcp = 2,
    kKcptun = 3,
    kKcptun64 = 4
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
    // Why a part gave no figure (empty while it has one).
    std::string bulk_why = "not run";
    std::string ping_why = "not run";
    std::string live_why = "not run";
    std::string sessions_why = "not run";
};

// Bulk: send for kBulkTime; goodput counted at the server.
double Bulk(const std::string &ns, const Target &t, Server &server)
{
    return benchsrv::Bulk(ns, t.addr, t.port, server, kBulkTime);
}

// A send or receive that waits longer than this has failed its part (a tunnel gives a session up well before).
constexpr timeval kPartTimeout{60, 0};

void Ping(const std::string &ns, const Target &t, Row *row)
{
    const int fd = ConnectFrom(ns, t.addr, t.port);
    if (fd < 0) {
        row->ping_why = "no connection";
        return;
    }
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kPartTimeout, sizeof kPartTimeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kPartTimeout, sizeof kPartTimeout);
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
        row->ping_why.clear();
    } else {
        row->ping_why = std::to_string(ms.size()) + " of " + std::to_string(kPingCount) + " answers came";
    }
}

// The live stream from the far side for kLiveTime: the time each picture is complete at this end
// (as a player would show it). Pictures per second are counted in whole seconds from the first.
void Live(const std::string &ns, const Target &t, Row *row)
{
    const int fd = ConnectFrom(ns, t.addr, t.port);
    if (fd < 0) {
        row->live_why = "no connection";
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
        row->live_why = std::to_string(at.size()) + " of " + std::to_string(pictures) + " pictures came";
        return;
    }
    row->live_why.clear();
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
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kPartTimeout, sizeof kPartTimeout);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kPartTimeout, sizeof kPartTimeout);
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
    const auto unanswered = std::count_if(ends.begin(), ends.end(), [](double e) { return e < 0; });
    if (unanswered > 0) {
        row->sessions_why = std::to_string(unanswered) + " of " + std::to_string(kSessions) + " sessions got no answer";
        return;
    }
    row->sessions_why.clear();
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

// A table cell: the figure, or "-" for none (its MISSING line says why).
std::string Cell(double value, int decimals)
{
    if (value < 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The part that VOLDEX_T2U_BENCH_BREAK names ("ping", "live" or "sessions"): before it, the far end
// of each transport is stopped (plain TCP: the part connects to a port nothing listens on), so that
// the part cannot complete. Only for checking that a part without its figure fails the bench.
// "latency" instead slows the tunnel (startEnds in main), to check that its bound does not follow.
std::string BrokenPart()
{
    const char *part = std::getenv("VOLDEX_T2U_BENCH_BREAK");
    return part != nullptr ? part : "";
}

// Reports each figure of a row that was not measured, with why.
void ReportMissing(const std::string &row, const Row &r)
{
    if (r.goodput_kbs <= 0) {
        bench::Missing(row + ": goodput", r.bulk_why.empty() ? "nothing arrived" : r.bulk_why);
    }
    if (r.p50_ms < 0 || r.p99_ms < 0) {
        bench::Missing(row + ": request/answer p50 and p99", r.ping_why);
    }
    if (r.live_fps_min < 0 || r.live_gap_ms < 0) {
        bench::Missing(row + ": live stream (fewest pictures in a second, longest gap)", r.live_why);
    }
    if (r.sessions_s < 0 || r.sess_median_s < 0 || r.sess_last_s < 0) {
        bench::Missing(row + ": 100 sessions (last, median)", r.sessions_why);
    }
}

// One ratio of a loss rate over its runs, the table's first.
struct RunRatios {
    std::vector<double> each;
    double furtherSeconds = 0; // what the runs after the table's took
};

// A ratio judged by its median over the runs, each run printed with the spread.
void JudgeOverRuns(const std::string &row, const std::string &what, const RunRatios &ratios, double least)
{
    const double median = bench::Percentile(ratios.each, 0.5);
    const std::string figure = what + ", median of " + std::to_string(ratios.each.size()) + " runs";
    std::printf("  %-50s %10s  %s\n", (row + " " + figure).c_str(), bench::Figure(median, 2).c_str(),
                bench::Goal(row + ": " + figure, bench::MedianSpread(ratios.each, 2), median >= least,
                            "at least " + bench::Figure(least, 2))
                    .c_str());
    std::printf("    each run: %s (the table's first; the %zu runs after the table's took %.0f s)\n",
                bench::Listed(ratios.each, 2).c_str(), ratios.each.size() - 1, ratios.furtherSeconds);
}

// What a loss rate's runs give to judge the tunnel with the cloud options by: its goodput over its
// window bound, and over kcptun's at the same window.
struct Judged {
    RunRatios overBound;
    RunRatios overKcp64;
};

// The goals of the tunnel's rows, judged where the row has its figures (and the runs of `judged`
// have all theirs); each printed under the table.
void JudgeGoals(const std::string &loss, const Target &t, const Row &r, const Judged &judged)
{
    const std::string row = "loss " + loss + "% " + t.name;
    const auto print = [&](const std::string &figure, double value, int decimals, bool met, const std::string &goal) {
        std::printf("  %-50s %10s  %s\n", (row + " " + figure).c_str(), bench::Figure(value, decimals).c_str(),
                    bench::Goal(row + ": " + figure, bench::Figure(value, decimals), met, goal).c_str());
    };
    const int percent = std::atoi(loss.c_str());
    const bool cloud = t.window == 64;
    if (t.window == 0) {
        return;
    }
    if (cloud && judged.overBound.each.size() == static_cast<size_t>(kRatioRuns)) {
        JudgeOverRuns(row, "goodput / window bound", judged.overBound, kGoalOfBound);
    }
    if (cloud && percent == 1 && r.goodput_kbs > 0) {
        print("goodput KB/s", r.goodput_kbs, 0, r.goodput_kbs >= 1200, "at least 1200 KB/s");
    }
    if (cloud && judged.overKcp64.each.size() == static_cast<size_t>(kRatioRuns)) {
        JudgeOverRuns(row, "goodput / kcptun's at window " + std::to_string(kKcpWindow), judged.overKcp64,
                      kGoalOverKcp64);
    }
    if (percent != 5) {
        return;
    }
    if (!cloud && r.goodput_kbs > 0) {
        print("goodput KB/s", r.goodput_kbs, 0, r.goodput_kbs >= 375, "at least 375 KB/s");
    }
    if (r.p99_ms >= 0) {
        const double most = cloud ? 250 : 300;
        print("request/answer p99 ms", r.p99_ms, 1, r.p99_ms <= most, "at most " + bench::Figure(most, 0) + " ms");
    }
    if (cloud && r.live_fps_min >= 0) {
        print("live: fewest pictures in a second", r.live_fps_min, 0, r.live_fps_min >= 24, "at least 24 of 25");
        print("live: longest gap ms", r.live_gap_ms, 0, r.live_gap_ms <= 300, "at most 300 ms");
    }
    if (cloud && r.sess_median_s > 0 && r.sess_last_s >= 0) {
        const double ratio = r.sess_last_s / r.sess_median_s;
        print("100 sessions: last / median", ratio, 2, ratio <= 2.0, "at most 2.0");
    }
}

void PrintSkipped(const std::vector<std::string> &losses, const std::string &why)
{
    for (const std::string &loss : losses) {
        for (const char *name : {"tunnel-default", "tunnel-cloud", "tcp", "kcptun", "kcptun-w64"}) {
            bench::Missing("loss " + loss + "% " + name + ": every figure", "not run: " + why);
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
        return bench::Status();
    }
    netns::Topology net("t2ub");
    if (!net.Up("ns a b")) {
        PrintSkipped(losses, "the namespaces could not be made");
        return bench::Status(1);
    }
    Server server;
    if (!server.Start(net.Name("b"), kServerPort)) {
        PrintSkipped(losses, "the server could not listen");
        return bench::Status(1);
    }
    const std::string peer_b = std::string(kAddrB) + ":" + std::to_string(kTunnelUdpPort);
    const std::string peer_a = std::string(kAddrA) + ":" + std::to_string(kTunnelUdpPort);
    const std::string target = "127.0.0.1:" + std::to_string(kServerPort);
    std::printf("t2u_bench: link-sim link %d ms +- %d ms each way; bulk %lld s, %d x 1 KB request/answer, "
                "live 4 Mbit/s %lld s, %d sessions x %zu KB\n",
                kDelayMs, kJitterMs, static_cast<long long>(kBulkTime.count()), kPingCount,
                static_cast<long long>(kLiveTime.count()), kSessions, kSessionBytes / 1024);
    std::printf("t2u_bench: window_KB/s is the tunnel's window bound: what an ideal sender of its window (16 or 64 "
                "datagrams of 1400 payload bytes) carries over the same link at the same loss (%lld s), measured in "
                "this run; kcptun sends %d packets ahead with its own windows, kcptun-w64 %d (both ends)\n",
                static_cast<long long>(kModelTime.count()), kKcpDefaultWindow, kKcpWindow);
    int status = 0;
    const std::string broken = BrokenPart();
    if (broken == "latency") {
        std::printf("t2u_bench: VOLDEX_T2U_BENCH_BREAK=latency: the tunnel's datagrams pass a relay that adds %d ms "
                    "each way\n",
                    kAddedLatencyMs);
    } else if (!broken.empty()) {
        std::printf("t2u_bench: VOLDEX_T2U_BENCH_BREAK=%s: the far ends are stopped before that part\n",
                    broken.c_str());
    }
    // A transport's two ends over the link (none for plain TCP); with the latency break, the tunnel's
    // datagrams from namespace a go through a relay there that delays them both ways.
    const auto startEnds = [&](const Target &t, sim::SimProcess &near_end, sim::SimProcess &far_end,
                               sim::SimProcess &relay) {
        if (t.window != 0) {
            std::vector<std::string> options = {"--log-level", PeerLogLevel(), "--attempts", "20"};
            if (t.window == 64) {
                options = {"--log-level", PeerLogLevel(), "--retry-ms", "2500", "--attempts", "16", "--window", "64"};
            }
            std::string near_peer = peer_b;
            std::string far_peer = peer_a;
            if (broken == "latency") {
                const std::string delay = std::to_string(kAddedLatencyMs);
                near_peer = std::string(kAddrA) + ":" + std::to_string(kRelayUdpPort);
                far_peer = std::string(kAddrA) + ":" + std::to_string(kRelayFromUdpPort);
                if (!StartIn(relay, net, "a", VOLDEX_LINK_SIM,
                             {"udp", "--listen", near_peer, "--forward", peer_b, "--forward-from", far_peer, "--delay",
                              delay},
                             true)) {
                    return false;
                }
            }
            std::vector<std::string> far_args = {"--bind", peer_b, "--peer", far_peer, "--connect", "svc=" + target};
            std::vector<std::string> near_args = {
                "--bind", peer_a, "--peer", near_peer, "--listen", "svc=127.0.0.1:" + std::to_string(kTunnelLocalPort)};
            far_args.insert(far_args.end(), options.begin(), options.end());
            near_args.insert(near_args.end(), options.begin(), options.end());
            return StartIn(far_end, net, "b", VOLDEX_T2U_PEER, far_args, true) &&
                   StartIn(near_end, net, "a", VOLDEX_T2U_PEER, near_args, true);
        }
        if (std::string(t.name).rfind("kcptun", 0) == 0) {
            std::vector<std::string> windows;
            if (t.kcp_window > 0) {
                windows = {"--sndwnd", std::to_string(t.kcp_window), "--rcvwnd", std::to_string(t.kcp_window)};
            }
            std::vector<std::string> far_args = {"-l",       ":" + std::to_string(kKcpUdpPort),
                                                 "-t",       target,
                                                 "--crypt",  "none",
                                                 "--nocomp", "--quiet",
                                                 "--log",    "/dev/null"};
            std::vector<std::string> near_args = {"-l",       "127.0.0.1:" + std::to_string(kKcpLocalPort),
                                                  "-r",       std::string(kAddrB) + ":" + std::to_string(kKcpUdpPort),
                                                  "--crypt",  "none",
                                                  "--nocomp", "--quiet",
                                                  "--log",    "/dev/null"};
            far_args.insert(far_args.end(), windows.begin(), windows.end());
            near_args.insert(near_args.end(), windows.begin(), windows.end());
            return StartIn(far_end, net, "b", "/usr/bin/kcptun-server", far_args, false) &&
                   StartIn(near_end, net, "a", "/usr/bin/kcptun-client", near_args, false) &&
                   WaitListening(net.Name("a"), kKcpLocalPort);
        }
        return true;
    };
    const Target targets[kTargets] = {
        {"tunnel-default", "127.0.0.1", kTunnelLocalPort, 16, 0},
        {"tunnel-cloud", "127.0.0.1", kTunnelLocalPort, 64, 0},
        {"tcp", kAddrB, kServerPort, 0, 0},
        {"kcptun", "127.0.0.1", kKcpLocalPort, 0, 0},
        {"kcptun-w64", "127.0.0.1", kKcpLocalPort, 0, kKcpWindow},
    };
    // One bulk transfer of a transport on its own ends; -1 when its ends did not start.
    const auto bulkAlone = [&](const Target &t) {
        sim::SimProcess near_end, far_end, relay;
        const double goodput = startEnds(t, near_end, far_end, relay) ? Bulk(net.Name("a"), t, server) : -1;
        near_end.Stop();
        far_end.Stop();
        relay.Stop();
        return goodput;
    };
    for (int run = 0; run < runs * static_cast<int>(losses.size()); ++run) {
        const char *loss = losses[static_cast<size_t>(run) / static_cast<size_t>(runs)].c_str();
        const int percent = std::atoi(loss);
        sim::SimProcess link;
        if (!link.Start(VOLDEX_LINK_SIM,
                        {"link", "--ns-a", net.Name("a"), "--ns-b", net.Name("b"), "--addr-a", kAddrA, "--addr-b",
                         kAddrB, "--delay", std::to_string(kDelayMs), "--jitter", std::to_string(kJitterMs), "--loss",
                         loss, "--seed", std::to_string(2024 + run % runs)})) {
            bench::Missing("loss " + std::string(loss) + "%: every row", "link-sim link did not start");
            status = 1;
            continue;
        }
        Row rows[kTargets];
        for (int i = 0; i < kTargets; ++i) {
            const Target &t = targets[i];
            if (!Chosen(chosen, t.name)) {
                continue;
            }
            sim::SimProcess near_end, far_end, relay;
            if (!startEnds(t, near_end, far_end, relay)) {
                const std::string why = "its ends did not start";
                rows[i].bulk_why = rows[i].ping_why = rows[i].live_why = rows[i].sessions_why = why;
                status = 1;
                continue;
            }
            rows[i].goodput_kbs = Bulk(net.Name("a"), t, server);
            rows[i].bulk_why.clear();
            // A part broken on purpose: the far end is gone before it.
            Target reached = t;
            const auto part = [&](const char *name, const std::function<void(const Target &)> &measure) {
                if (broken == name) {
                    far_end.Stop();
                    if (t.window == 0 && std::string(t.name) == "tcp") {
                        reached.port = kServerPort + 1;
                    }
                }
                measure(reached);
            };
            part("ping", [&](const Target &to) { Ping(net.Name("a"), to, &rows[i]); });
            part("live", [&](const Target &to) { Live(net.Name("a"), to, &rows[i]); });
            part("sessions", [&](const Target &to) { Sessions(net.Name("a"), to, loss, &rows[i]); });
            near_end.Stop();
            far_end.Stop();
            relay.Stop();
        }
        // The windows' bounds on this link: the ideal sender of each tunnel row's window.
        windowmodel::Result model[kTargets];
        for (int i : {kTunnelDefault, kTunnelCloud}) {
            if (Chosen(chosen, targets[i].name)) {
                model[i] = windowmodel::IdealSender(net.Name("a"), net.Name("b"), kAddrB, kModelUdpPort,
                                                    static_cast<int>(targets[i].window), kModelTime);
                if (model[i].goodput_kbs <= 0) {
                    bench::Missing("loss " + std::string(loss) + "% " + targets[i].name + ": window bound",
                                   "the ideal window sender: " + model[i].why);
                }
            }
        }
        // The goals near their edge over more bulk transfers, one after the other: the cloud tunnel
        // against its bound everywhere it is judged, and against kcptun at its window at 5 and 10 %.
        Judged judged;
        const bool againstBound = (percent == 0 || percent == 5 || percent == 10) &&
                                  rows[kTunnelCloud].goodput_kbs > 0 && model[kTunnelCloud].goodput_kbs > 0;
        const bool againstKcp64 = (percent == 5 || percent == 10) && againstBound && Chosen(chosen, "kcptun-w64") &&
                                  rows[kKcptun64].goodput_kbs > 0;
        if (againstBound) {
            judged.overBound.each.push_back(rows[kTunnelCloud].goodput_kbs / model[kTunnelCloud].goodput_kbs);
            if (againstKcp64) {
                judged.overKcp64.each.push_back(rows[kTunnelCloud].goodput_kbs / rows[kKcptun64].goodput_kbs);
            }
            const auto started = Clock::now();
            for (int more = 1; more < kRatioRuns; ++more) {
                const double tunnel = bulkAlone(targets[kTunnelCloud]);
                const double kcp = againstKcp64 ? bulkAlone(targets[kKcptun64]) : 1;
                if (tunnel <= 0 || kcp <= 0) {
                    bench::Missing("loss " + std::string(loss) + "% tunnel-cloud: goodput over " +
                                       std::to_string(kRatioRuns) + " runs",
                                   "run " + std::to_string(more + 1) + ": " +
                                       (tunnel <= 0 ? "the tunnel" : "kcptun at window 64") + " carried nothing");
                    judged = Judged{};
                    break;
                }
                judged.overBound.each.push_back(tunnel / model[kTunnelCloud].goodput_kbs);
                if (againstKcp64) {
                    judged.overKcp64.each.push_back(tunnel / kcp);
                }
            }
            const double further = std::chrono::duration<double>(Clock::now() - started).count();
            judged.overBound.furtherSeconds = judged.overKcp64.furtherSeconds = further;
        }
        link.Stop();
        // What the system dropped at the relay's own queues is loss no seed decided: it is named.
        const uint64_t overflow = LinkOverflow(link);
        if (overflow > 0) {
            std::printf("t2u_bench loss %s%%: the link's relay itself dropped %llu packets (overflow)\n", loss,
                        static_cast<unsigned long long>(overflow));
        }
        std::printf("%-5s %-15s %12s %9s %9s %12s %13s %11s %12s %11s %8s %10s %9s %12s\n", "loss", "transport",
                    "goodput_KB/s", "p50_ms", "p99_ms", "100_sess_s", "sess_median_s", "sess_last_s", "live_fps_min",
                    "live_gap_ms", "vs_tcp", "vs_kcptun", "vs_kcp64", "window_KB/s");
        for (int i = 0; i < kTargets; ++i) {
            const Target &t = targets[i];
            if (!Chosen(chosen, t.name)) {
                continue;
            }
            std::printf("%-5s %-15s %12s %9s %9s %12s %13s %11s %12s %11s %8s %10s %9s %12s\n",
                        (std::string(loss) + "%").c_str(), t.name, Cell(rows[i].goodput_kbs, 0).c_str(),
                        Cell(rows[i].p50_ms, 1).c_str(), Cell(rows[i].p99_ms, 1).c_str(),
                        Cell(rows[i].sessions_s, 2).c_str(), Cell(rows[i].sess_median_s, 2).c_str(),
                        Cell(rows[i].sess_last_s, 2).c_str(), Cell(rows[i].live_fps_min, 0).c_str(),
                        Cell(rows[i].live_gap_ms, 0).c_str(),
                        Ratio(rows[i].goodput_kbs, rows[kTcp].goodput_kbs).c_str(),
                        Ratio(rows[i].goodput_kbs, rows[kKcptun].goodput_kbs).c_str(),
                        Ratio(rows[i].goodput_kbs, rows[kKcptun64].goodput_kbs).c_str(),
                        t.window != 0 ? Cell(model[i].goodput_kbs, 0).c_str() : "-");
        }
        for (int i : {kTunnelDefault, kTunnelCloud}) {
            if (model[i].goodput_kbs > 0) {
                std::printf("  window %zu: the ideal sender %.0f KB/s, its round trip p50 %.1f ms (%llu datagrams sent "
                            "again); the window per that round trip %.0f KB/s, per the link's configured %.0f ms "
                            "%.0f KB/s\n",
                            targets[i].window, model[i].goodput_kbs, model[i].round_trip_ms,
                            static_cast<unsigned long long>(model[i].resent),
                            static_cast<double>(targets[i].window) * windowmodel::kModelPayloadBytes /
                                (model[i].round_trip_ms / 1000) / 1024,
                            kRttS * 1000,
                            static_cast<double>(targets[i].window) * windowmodel::kModelPayloadBytes / kRttS / 1024);
            }
        }
        if (rows[kTunnelCloud].goodput_kbs > 0 && rows[kKcptun].goodput_kbs > 0) {
            std::printf("  loss %s%% tunnel-cloud (window 64) / kcptun with its own windows (%d ahead): %.2f (the "
                        "table's run, not judged)\n",
                        loss, kKcpDefaultWindow, rows[kTunnelCloud].goodput_kbs / rows[kKcptun].goodput_kbs);
        }
        for (int i = 0; i < kTargets; ++i) {
            if (!Chosen(chosen, targets[i].name)) {
                continue;
            }
            JudgeGoals(loss, targets[i], rows[i], judged);
        }
        std::fflush(stdout);
        for (int i = 0; i < kTargets; ++i) {
            if (Chosen(chosen, targets[i].name)) {
                ReportMissing("loss " + std::string(loss) + "% " + targets[i].name, rows[i]);
            }
        }
    }
    server.Stop();
    return bench::Status(status);
}
