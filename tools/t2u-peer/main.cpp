// t2u-peer: one tunnel end as a process.
//
// Usage: t2u-peer --bind ADDR:PORT --peer ADDR:PORT [--listen NAME=ADDR:PORT]... [--connect NAME=ADDR:PORT]...
//                 [--retry-ms N] [--attempts N] [--window N] [--idle-s N] [--give-up-ms N] [--log-level N]
//                 [--udp-buffer BYTES]
//   --bind      the local UDP address of the tunnel
//   --peer      the other tunnel end; the UDP socket is connected to it
//   --listen    a mode 0 rule: local connections to ADDR:PORT are carried to the peer's rule NAME
//   --connect   a mode 1 rule: the peer's connections for NAME are opened to ADDR:PORT
//   --retry-ms, --attempts, --window, --idle-s, --give-up-ms   the forward's options 1 to 5
//   --log-level the least level of the tunnel's log lines copied to standard error (default 2,
//               warnings and errors; 4 for none)
//   --udp-buffer both buffers of the tunnel socket (default 8 MiB; root may pass the system's limit)
// Prints "ready" once the rules are in place and stops on SIGTERM or SIGINT: the forward is deleted
// (every open session ends with a close packet), two lines of figures are printed and the program
// exits 0:
//   "stream written N read N" - the forward's counters 1 and 2 (payload bytes written to and read
//       from the local connections)
//   "sessions ended N stored_dropped N held_dropped N refused N" - sessions that ended, the stored
//       (unacknowledged) and held-back data requests they still had when they ended, and the
//       connections refused at the forward's session bound (counter 3)
//   "udp overflow N" - datagrams the system dropped at the tunnel socket because it was full
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link_sim.h"
#include "t2u.h"

namespace {

struct Endpoint {
    std::string addr;
    uint16_t port = 0;
};

struct RuleArg {
    int mode;
    std::string name;
    Endpoint where;
};

struct Options {
    int log_level = T2U_LOG_WARNING;
    int udp_buffer = linksim::kDefaultUdpBufferBytes;
    Endpoint bind;
    Endpoint peer;
    std::vector<RuleArg> rules;
    std::vector<std::pair<int, uint64_t>> settings; // option number, value
};

bool ParseEndpoint(const std::string &text, Endpoint *out)
{
    sockaddr_in sa{};
    if (!linksim::ParseEndpoint(text, &sa)) {
        return false;
    }
    out->addr = text.substr(0, text.rfind(':'));
    out->port = ntohs(sa.sin_port);
    return true;
}

bool ParseRule(const std::string &text, int mode, std::vector<RuleArg> *rules)
{
    const size_t eq = text.find('=');
    RuleArg rule{mode, text.substr(0, eq == std::string::npos ? 0 : eq), {}};
    if (eq == std::string::npos || eq == 0 || !ParseEndpoint(text.substr(eq + 1), &rule.where)) {
        return false;
    }
    rules->push_back(rule);
    return true;
}

bool ParseNumber(const char *text, uint64_t *out)
{
    char *end = nullptr;
    errno = 0;
    *out = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && text[0] != '-';
}

int Usage()
{
    std::fprintf(stderr, "usage: t2u-peer --bind ADDR:PORT --peer ADDR:PORT [--listen NAME=ADDR:PORT]... "
                         "[--connect NAME=ADDR:PORT]... [--retry-ms N] [--attempts N] [--window N] [--idle-s N] "
                         "[--give-up-ms N] [--log-level N] [--udp-buffer BYTES]\n");
    return 2;
}

bool ParseArgs(int argc, char **argv, Options *opt)
{
    bool have_bind = false;
    bool have_peer = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const char *value = argv[++i];
        uint64_t number = 0;
        if (arg == "--bind") {
            have_bind = ParseEndpoint(value, &opt->bind);
            if (!have_bind) {
                return false;
            }
        } else if (arg == "--peer") {
            have_peer = ParseEndpoint(value, &opt->peer);
            if (!have_peer) {
                return false;
            }
        } else if (arg == "--listen" || arg == "--connect") {
            if (!ParseRule(value, arg == "--listen" ? 0 : 1, &opt->rules)) {
                return false;
            }
        } else if (arg == "--log-level") {
            if (!ParseNumber(value, &number) || number > 4) {
                return false;
            }
            opt->log_level = static_cast<int>(number);
        } else if (arg == "--udp-buffer") {
            if (!ParseNumber(value, &number) || number < 4096 || number > (1u << 30)) {
                return false;
            }
            opt->udp_buffer = static_cast<int>(number);
        } else if (arg == "--retry-ms" || arg == "--attempts" || arg == "--window" || arg == "--idle-s" ||
                   arg == "--give-up-ms") {
            if (!ParseNumber(value, &number)) {
                return false;
            }
            const int option = arg == "--retry-ms"   ? T2U_OPTION_RETRY_MS
                               : arg == "--attempts" ? T2U_OPTION_CONNECT_ATTEMPTS
                               : arg == "--window"   ? T2U_OPTION_WINDOW
                               : arg == "--idle-s"   ? T2U_OPTION_IDLE_S
                                                     : T2U_OPTION_GIVE_UP_MS;
            opt->settings.emplace_back(option, number);
        } else {
            return false;
        }
    }
    return have_bind && have_peer;
}

sockaddr_in ToSockaddr(const Endpoint &e)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(e.port);
    inet_pton(AF_INET, e.addr.c_str(), &sa.sin_addr);
    return sa;
}

int OpenTunnelSocket(const Options &opt)
{
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        std::perror("socket");
        return -1;
    }
    linksim::SetUdpBuffers(sock, opt.udp_buffer);
    const sockaddr_in local = ToSockaddr(opt.bind);
    const sockaddr_in peer = ToSockaddr(opt.peer);
    if (bind(sock, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
        connect(sock, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        std::perror("bind/connect");
        close(sock);
        return -1;
    }
    return sock;
}

std::atomic<int> g_log_level{T2U_LOG_WARNING};
std::atomic<uint64_t> g_sessions_ended{0};
std::atomic<uint64_t> g_stored_dropped{0};
std::atomic<uint64_t> g_held_dropped{0};

// Every session that ends logs what it still held: "session end with N send buffers." and then
// "session end with N recv buffers.".
void LogToStderr(int level, const char *line)
{
    const char *at = std::strstr(line, "session end with ");
    unsigned count = 0;
    if (at != nullptr && std::sscanf(at, "session end with %u", &count) == 1) {
        if (std::strstr(at, " send buffers.") != nullptr) {
            ++g_sessions_ended;
            g_stored_dropped += count;
        } else if (std::strstr(at, " recv buffers.") != nullptr) {
            g_held_dropped += count;
        }
    }
    if (level >= g_log_level.load()) {
        std::fputs(line, stderr);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options opt;
    if (!ParseArgs(argc, argv, &opt)) {
        return Usage();
    }
    // SIGTERM and SIGINT are taken by sigwait below; block them before the tunnel starts its thread.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    g_log_level.store(opt.log_level);
    t2u_set_log_func(LogToStderr);
    const int sock = OpenTunnelSocket(opt);
    if (sock < 0) {
        return 1;
    }
    t2u_context *forward = create_forward(sock);
    if (forward == nullptr) {
        std::fprintf(stderr, "create_forward fail\n");
        close(sock);
        return 1;
    }
    for (const auto &[option, value] : opt.settings) {
        set_context_option(forward, option, value);
    }
    for (const RuleArg &rule : opt.rules) {
        if (t2u_add_forward_rule(forward, rule.mode, rule.name.c_str(), rule.where.addr.c_str(), rule.where.port) ==
            nullptr) {
            std::fprintf(stderr, "rule %s=%s:%u refused\n", rule.name.c_str(), rule.where.addr.c_str(),
                         static_cast<unsigned>(rule.where.port));
            t2u_delete_forward(forward);
            close(sock);
            return 1;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int signal_number = 0;
    sigwait(&stop, &signal_number);
    const int64_t written = t2u_get_forward_stat(forward, 1);
    const int64_t read = t2u_get_forward_stat(forward, 2);
    const int64_t refused = t2u_get_forward_stat(forward, 3);
    t2u_delete_forward(forward);
    const uint64_t overflow = linksim::ReceiveQueueDrops(sock);
    close(sock);
    std::printf("stream written %lld read %lld\n", static_cast<long long>(written), static_cast<long long>(read));
    std::printf("sessions ended %llu stored_dropped %llu held_dropped %llu refused %lld\n",
                static_cast<unsigned long long>(g_sessions_ended.load()),
                static_cast<unsigned long long>(g_stored_dropped.load()),
                static_cast<unsigned long long>(g_held_dropped.load()), static_cast<long long>(refused));
    std::printf("udp overflow %llu\n", static_cast<unsigned long long>(overflow));
    std::fflush(stdout);
    return 0;
}
