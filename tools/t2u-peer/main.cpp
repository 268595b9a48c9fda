// t2u-peer: one tunnel end as a process.
//
// Usage: t2u-peer --bind ADDR:PORT --peer ADDR:PORT [--listen NAME=ADDR:PORT]... [--connect NAME=ADDR:PORT]...
//                 [--retry-ms N] [--attempts N] [--window N] [--idle-s N]
//   --bind      the local UDP address of the tunnel
//   --peer      the other tunnel end; the UDP socket is connected to it
//   --listen    a mode 0 rule: local connections to ADDR:PORT are carried to the peer's rule NAME
//   --connect   a mode 1 rule: the peer's connections for NAME are opened to ADDR:PORT
//   --retry-ms, --attempts, --window, --idle-s   the forward's options 1 to 4
// Prints "ready" once the rules are in place and stops on SIGTERM or SIGINT: the forward is deleted
// (every open session ends with a close packet) and the program exits 0. Tunnel warnings and errors
// go to standard error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "t2u.h"

namespace {

// Both UDP buffers: room for bursts of a whole window of every session.
constexpr int kUdpBufferBytes = 524288;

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
    Endpoint bind;
    Endpoint peer;
    std::vector<RuleArg> rules;
    std::vector<std::pair<int, uint64_t>> settings; // option number, value
};

bool ParseEndpoint(const std::string &text, Endpoint *out)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    char *end = nullptr;
    const unsigned long port = std::strtoul(text.c_str() + colon + 1, &end, 10);
    in_addr probe{};
    if (*end != '\0' || end == text.c_str() + colon + 1 || port > 65535 ||
        inet_pton(AF_INET, text.substr(0, colon).c_str(), &probe) != 1) {
        return false;
    }
    out->addr = text.substr(0, colon);
    out->port = static_cast<uint16_t>(port);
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
                         "[--connect NAME=ADDR:PORT]... [--retry-ms N] [--attempts N] [--window N] [--idle-s N]\n");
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
        } else if (arg == "--retry-ms" || arg == "--attempts" || arg == "--window" || arg == "--idle-s") {
            if (!ParseNumber(value, &number)) {
                return false;
            }
            const int option = arg == "--retry-ms"   ? T2U_OPTION_RETRY_MS
                               : arg == "--attempts" ? T2U_OPTION_CONNECT_ATTEMPTS
                               : arg == "--window"   ? T2U_OPTION_WINDOW
                                                     : T2U_OPTION_IDLE_S;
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
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &kUdpBufferBytes, sizeof kUdpBufferBytes);
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &kUdpBufferBytes, sizeof kUdpBufferBytes);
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

void LogToStderr(int level, const char *line)
{
    if (level >= T2U_LOG_WARNING) {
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
    t2u_delete_forward(forward);
    close(sock);
    return 0;
}
