// link-sim: a seeded, impaired link between two tunnel ends, TCP peers or anything else.
//
// Usage:
//   link-sim udp --listen ADDR:PORT --forward ADDR:PORT [--forward-from ADDR:PORT] [--buffer BYTES]
//               [IMPAIRMENT]
//       relays datagrams both ways between whoever sends to --listen and the --forward address
//       (sent from --forward-from, or from any port); --buffer sets both buffers of its sockets
//       (default 8 MiB)
//   link-sim link --ns-a NS --ns-b NS --addr-a A[/LEN] --addr-b B[/LEN] [IMPAIRMENT]
//       a TUN device "lsim0" in each of the two namespaces (made by the caller), addressed and up;
//       IP packets cross between them. Needs root.
//   IMPAIRMENT (each direction alike): --loss PCT --delay MS --jitter MS --reorder PCT
//       --duplicate PCT --seed N. Which packets are lost, doubled or reordered depends only on the
//       seed and the packet's index in its direction.
// Prints "ready" once the link carries packets; on SIGTERM or SIGINT prints one line of counters
// per direction ("a_to_b packets N lost N duplicated N reordered N delivered N bytes N overflow N";
// a is the --listen or --ns-a side; overflow counts what the system dropped at the relay's full
// receiving socket or TUN queue, never taken in) and exits 0.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "link_sim.h"

namespace {

int Usage(const char *why)
{
    std::fprintf(stderr,
                 "link-sim: %s\nusage: link-sim udp --listen ADDR:PORT --forward ADDR:PORT [--forward-from ADDR:PORT]\n"
                 "       [--buffer BYTES]\n"
                 "       link-sim link --ns-a NS --ns-b NS --addr-a A --addr-b B\n"
                 "       [--loss PCT] [--delay MS] [--jitter MS] [--reorder PCT] [--duplicate PCT] [--seed N]\n",
                 why);
    return 2;
}

bool Number(const char *text, double max, double *out)
{
    char *end = nullptr;
    *out = std::strtod(text, &end);
    return end != text && *end == '\0' && *out >= 0 && *out <= max;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        return Usage("no mode");
    }
    const std::string mode = argv[1];
    if (mode != "udp" && mode != "link") {
        return Usage("mode is udp or link");
    }
    linksim::Impairment imp;
    std::string listen, forward, forward_from, ns_a, ns_b, addr_a, addr_b;
    int buffer = linksim::kDefaultUdpBufferBytes;
    for (int i = 2; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return Usage(("no value for " + arg).c_str());
        }
        const char *value = argv[i + 1];
        double n = 0;
        if (arg == "--listen") {
            listen = value;
        } else if (arg == "--forward") {
            forward = value;
        } else if (arg == "--forward-from") {
            forward_from = value;
        } else if (arg == "--ns-a") {
            ns_a = value;
        } else if (arg == "--ns-b") {
            ns_b = value;
        } else if (arg == "--addr-a") {
            addr_a = value;
        } else if (arg == "--addr-b") {
            addr_b = value;
        } else if ((arg == "--loss" || arg == "--reorder" || arg == "--duplicate") && Number(value, 100, &n)) {
            (arg == "--loss" ? imp.loss_pct : arg == "--reorder" ? imp.reorder_pct : imp.duplicate_pct) = n;
        } else if ((arg == "--delay" || arg == "--jitter") && Number(value, 60000, &n)) {
            (arg == "--delay" ? imp.delay_ms : imp.jitter_ms) = static_cast<uint32_t>(n);
        } else if (arg == "--buffer" && Number(value, 1 << 30, &n) && n >= 4096) {
            buffer = static_cast<int>(n);
        } else if (arg == "--seed" && Number(value, 1e18, &n)) {
            imp.seed = std::strtoull(value, nullptr, 10);
        } else {
            return Usage(("bad argument " + arg + " " + value).c_str());
        }
    }
    if (imp.jitter_ms > imp.delay_ms) {
        return Usage("--jitter above --delay");
    }

    // SIGTERM and SIGINT are taken by sigwait; block them before any thread starts.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    std::string error;
    std::unique_ptr<linksim::Relay> relay;
    if (mode == "udp") {
        sockaddr_in l{}, f{}, from{};
        if (!linksim::ParseEndpoint(listen, &l) || !linksim::ParseEndpoint(forward, &f) ||
            (!forward_from.empty() && !linksim::ParseEndpoint(forward_from, &from))) {
            return Usage("udp needs --listen and --forward as ADDR:PORT");
        }
        relay = linksim::MakeUdpRelay(l, f, forward_from.empty() ? nullptr : &from, imp, &error, buffer);
    } else {
        if (ns_a.empty() || ns_b.empty() || addr_a.empty() || addr_b.empty()) {
            return Usage("link needs --ns-a, --ns-b, --addr-a and --addr-b");
        }
        relay = linksim::MakeTunRelay(ns_a, ns_b, addr_a, addr_b, imp, &error);
    }
    if (relay == nullptr) {
        std::fprintf(stderr, "link-sim: %s\n", error.c_str());
        return 1;
    }
    std::thread waiter([&] {
        int signal_number = 0;
        sigwait(&stop, &signal_number);
        relay->Stop();
    });
    std::printf("ready\n");
    std::fflush(stdout);
    const bool ok = relay->Run();
    if (!ok) {
        std::fprintf(stderr, "link-sim: a port failed\n");
        pthread_kill(waiter.native_handle(), SIGTERM);
    }
    waiter.join();
    std::fputs(relay->Report().c_str(), stdout);
    std::fflush(stdout);
    return ok ? 0 : 1;
}
