// A burst of discovery answers: one probe to a responder on 127.0.0.2 that answers it with N
// ProbeMatches back to back (default 1,000). Ours: the discovery engine (its 2 MiB receive buffer,
// gSOAP serializers, the answer checks, one record per answer to the callback). Beside it, in the
// same run and from the same responder: gSOAP's own WS-Discovery plugin as the client
// (wsdd-plugin-responder --probe), with the same 2 MiB receive buffer. Each side: the share of
// the burst parsed and the answers per second from the probe to the last answer parsed.
//
// Then the engine's resident memory after 100 answers and after 10,000 (a hundred bursts of 100
// from a second responder on 127.0.0.3): per-message memory is released after every message.
//
// Usage: discovery_burst_bench [answers] [runs]
#include "Discovery.h"
#include "Discovery_Log.h"
#include "bench_util.h"
#include "sim_process.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

std::atomic<long> g_answers{0};
std::atomic<int64_t> g_lastNs{0};

void OnRecord(const DiscoveryDeviceRecord *, void *)
{
    ++g_answers;
    g_lastNs = Clock::now().time_since_epoch().count();
}

uint32_t HostOrder(const char *dotted)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    return ntohl(a.s_addr);
}

// Waits until `target` answers arrived or none came for a second.
void WaitForBurst(long target)
{
    long seen = g_answers.load();
    auto quietSince = Clock::now();
    while (g_answers.load() < target) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const long now = g_answers.load();
        if (now != seen) {
            seen = now;
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince > std::chrono::seconds(1)) {
            return;
        }
    }
}

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

struct Run {
    double share = 0; // parsed / sent
    double perSecond = 0;
};

Run Ours(long answers)
{
    g_answers = 0;
    g_lastNs = 0;
    const auto sent = Clock::now();
    Discovery_Probe(HostOrder("127.0.0.2"), HostOrder("127.0.0.2"));
    WaitForBurst(answers);
    Run r;
    const long parsed = g_answers.load();
    r.share = static_cast<double>(parsed) / static_cast<double>(answers);
    const double ms = (g_lastNs.load() - sent.time_since_epoch().count()) / 1e6;
    r.perSecond = parsed > 0 && ms > 0 ? parsed / (ms / 1000.0) : 0;
    return r;
}

Run Plugin(long answers)
{
    sim::SimProcess client;
    Run r;
    if (!client.Spawn(VOLDEX_WSDD_PLUGIN_RESPONDER,
                      {"--probe", "127.0.0.2", "--count", std::to_string(answers), "--quiet-ms", "1000"})) {
        return r;
    }
    client.Wait();
    long received = 0;
    double firstMs = 0, lastMs = 0;
    for (const std::string &line : client.Lines()) {
        if (std::sscanf(line.c_str(), "received %ld first_ms %lf last_ms %lf", &received, &firstMs, &lastMs) == 3) {
            break;
        }
    }
    r.share = static_cast<double>(received) / static_cast<double>(answers);
    r.perSecond = received > 0 && lastMs > 0 ? received / (lastMs / 1000.0) : 0;
    return r;
}

double Median(std::vector<double> v)
{
    return bench::Percentile(std::move(v), 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    const long answers = argc > 1 ? std::atol(argv[1]) : 1000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::string logDir = std::filesystem::temp_directory_path() / ("discovery-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(logDir);
    Discovery_SetLogPath((logDir + "/common.log").c_str());

    sim::SimProcess burst, small;
    if (!burst.Start(VOLDEX_WSD_RESPONDER,
                     {"--bind", "127.0.0.2", "--answer", "probe", "--repeat", std::to_string(answers)}) ||
        !small.Start(VOLDEX_WSD_RESPONDER, {"--bind", "127.0.0.3", "--answer", "probe", "--repeat", "100"})) {
        std::fprintf(stderr, "wsd-responder did not start\n");
        return 1;
    }
    if (Discovery_Start() != 0 || Discovery_SetResultCallback(OnRecord, nullptr) != 0) {
        std::fprintf(stderr, "the discovery engine did not start\n");
        return 1;
    }

    std::vector<double> oursShare, oursRate, pluginShare, pluginRate;
    for (int i = 0; i < runs; ++i) {
        const Run o = Ours(answers);
        oursShare.push_back(o.share * 100);
        oursRate.push_back(o.perSecond);
        const Run p = Plugin(answers);
        pluginShare.push_back(p.share * 100);
        pluginRate.push_back(p.perSecond);
    }

    // Memory: a hundred bursts of 100 answers.
    g_answers = 0;
    long rssAfter100 = 0;
    for (int burstIndex = 0; burstIndex < 100; ++burstIndex) {
        const long before = g_answers.load();
        Discovery_Probe(HostOrder("127.0.0.3"), HostOrder("127.0.0.3"));
        WaitForBurst(before + 100);
        if (burstIndex == 0) {
            rssAfter100 = ResidentKiB();
        }
    }
    const long answered = g_answers.load();
    const long rssAfterAll = ResidentKiB();
    Discovery_Stop();
    std::filesystem::remove_all(logDir);

    std::printf("discovery answer burst: %ld ProbeMatches back to back from one responder on 127.0.0.2, "
                "%d runs (median)\n",
                answers, runs);
    // A side that parsed no answer has no rate; a memory figure needs the answers it is taken after.
    if (Median(oursRate) > 0) {
        std::printf("  %-52s parsed %6.1f %%   %9.0f answers/s\n", "ours: discovery engine", Median(oursShare),
                    Median(oursRate));
    } else {
        bench::Missing("ours: discovery engine", "no answer reached the callback");
    }
    if (Median(pluginRate) > 0) {
        std::printf("  %-52s parsed %6.1f %%   %9.0f answers/s\n", "gSOAP WS-Discovery plugin (wsddapi, same buffer)",
                    Median(pluginShare), Median(pluginRate));
    } else {
        bench::Missing("gSOAP WS-Discovery plugin", "no answer was parsed");
    }
    if (rssAfter100 > 0 && rssAfterAll > 0 && answered > 0) {
        std::printf("discovery engine resident memory: after 100 answers %ld KiB, after %ld answers %ld KiB\n",
                    rssAfter100, answered, rssAfterAll);
    } else {
        bench::Missing("discovery engine resident memory", "no answers, or no resident size read");
    }
    return bench::Status();
}
