// Feeds datagrams to a tunnel end's receive path, on the runner thread as a received datagram would
// be: the end has a listening rule "web", a connecting rule "cam" (whose target refuses) and one
// connected session. The first input byte picks what is written over bytes 8-15 of the rest:
// 0 nothing, 1 the connected session's full handle, 2 its number in the low half.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "t2u.h"
#include "t2u_context.h"
#include "t2u_runner.h"
#include "t2u_wire.h"

namespace {

constexpr int kWaitMs = 10000;

// A socket of the type bound to 127.0.0.1 at a port the system picks.
int OnLoopback(int type)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    return fd;
}

uint16_t PortOf(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

void ConnectTo(int fd, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
}

// A TCP port on 127.0.0.1 with nothing listening.
uint16_t ClosedPort()
{
    const int fd = OnLoopback(SOCK_STREAM);
    const uint16_t port = PortOf(fd);
    close(fd);
    return port;
}

class Harness {
public:
    Harness()
    {
        tunnel_ = OnLoopback(SOCK_DGRAM);
        peer_ = OnLoopback(SOCK_DGRAM);
        ConnectTo(tunnel_, PortOf(peer_));
        ConnectTo(peer_, PortOf(tunnel_));
        ctx_ = create_forward(tunnel_);
        if (ctx_ == nullptr) {
            std::abort();
        }
        for (int attempt = 0; attempt < 50 && web_port_ == 0; ++attempt) {
            const uint16_t port = ClosedPort();
            if (t2u_add_forward_rule(ctx_, 0, "web", nullptr, port) != nullptr) {
                web_port_ = port;
            }
        }
        if (web_port_ == 0 || t2u_add_forward_rule(ctx_, 1, "cam", nullptr, ClosedPort()) == nullptr) {
            std::abort();
        }
    }
    ~Harness()
    {
        t2u_delete_forward(ctx_);
        close(client_);
        close(tunnel_);
        close(peer_);
    }

    void Feed(const uint8_t *data, size_t size)
    {
        EnsureSession();
        std::vector<uint8_t> datagram(data + 1, data + size);
        if (datagram.size() >= 16 && data[0] % 3 != 0) {
            const uint64_t handle = data[0] % 3 == 1 ? handle_ : t2u_handle_requester(handle_);
            for (int i = 0; i < 8; ++i) {
                datagram[8 + i] = static_cast<uint8_t>(handle >> (56 - 8 * i));
            }
        }
        // What the socket would deliver: at most one receive buffer.
        if (datagram.size() > T2U_MAX_DATAGRAM) {
            datagram.resize(T2U_MAX_DATAGRAM);
        }
        t2u_runner_run(ctx_->runner_, [&] { t2u_context_handle_datagram(ctx_, datagram.data(), datagram.size()); });
        Drain();
    }

private:
    // Reads what the tunnel sent, so its socket never fills.
    void Drain()
    {
        uint8_t buf[2048];
        while (recv(peer_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }

    bool Connected()
    {
        bool found = false;
        t2u_runner_run(ctx_->runner_, [&] { found = t2u_find_session(ctx_, handle_, true) != nullptr; });
        return found;
    }

    // A local connection to "web" answered by a connect response: the connected session.
    void EnsureSession()
    {
        if (handle_ != 0 && Connected()) {
            return;
        }
        if (client_ >= 0) {
            close(client_);
        }
        Drain();
        client_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ConnectTo(client_, web_port_);
        pollfd p{peer_, POLLIN, 0};
        uint8_t buf[2048];
        t2u_packet packet{};
        for (;;) {
            if (poll(&p, 1, kWaitMs) != 1) {
                std::abort();
            }
            const ssize_t n = recv(peer_, buf, sizeof buf, 0);
            if (n > 0 && t2u_parse_packet(buf, static_cast<size_t>(n), &packet) == T2U_PARSE_OK &&
                packet.header_.type_ == T2U_CONNECT_REQUEST) {
                break;
            }
        }
        handle_ = t2u_make_handle(9, t2u_handle_requester(packet.header_.handle_));
        const std::vector<uint8_t> response = t2u_build_connect_response(handle_, 0);
        t2u_runner_run(ctx_->runner_, [&] { t2u_context_handle_datagram(ctx_, response.data(), response.size()); });
        if (!Connected()) {
            std::abort();
        }
    }

    int tunnel_ = -1;
    int peer_ = -1;
    int client_ = -1;
    uint16_t web_port_ = 0;
    uint64_t handle_ = 0;
    t2u_context *ctx_ = nullptr;
};

Harness *g_harness = nullptr;

void DeleteHarness()
{
    delete g_harness;
    g_harness = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    if (g_harness == nullptr) {
        g_harness = new Harness;
        std::atexit(DeleteHarness);
    }
    g_harness->Feed(data, size);
    return 0;
}
