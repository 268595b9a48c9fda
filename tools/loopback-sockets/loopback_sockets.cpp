// Sockets on 127.0.0.1 for tests and test peers.
#include "loopback_sockets.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace loopback {

// Network byte order throughout, so the result goes straight to bind, connect or sendto. Port 0 is
// meaningful only for binding, where the system then picks a free port that PortOf can read back.
sockaddr_in Addr(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

namespace {

int Bound(int type, uint16_t port)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    // Address reuse lets a TCP listener take a fixed port again while old connections on it linger
    // in TIME_WAIT. UDP goes without, because on Linux two UDP sockets that both set it could
    // share one port and a clash would pass unnoticed.
    if (type == SOCK_STREAM) {
        (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in a = Addr(port);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int Udp(uint16_t port)
{
    return Bound(SOCK_DGRAM, port);
}

int TcpListen(uint16_t port, int backlog)
{
    const int fd = Bound(SOCK_STREAM, port);
    if (fd >= 0 && listen(fd, backlog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t PortOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        return 0;
    }
    return ntohs(a.sin_port);
}

bool SendTo(int fd, uint16_t port, const std::string &bytes)
{
    const sockaddr_in a = Addr(port);
    return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
}

// An empty datagram also yields "", so a caller can't tell it from a timeout by the result alone.
// Datagrams above 4096 bytes are cut to that size. On a timeout *from is left untouched.
std::string Receive(int fd, int waitMs, uint16_t *from)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) {
        return "";
    }
    char buf[4096];
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&a), &len);
    if (from != nullptr) {
        *from = ntohs(a.sin_port);
    }
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

std::string Fetch(uint16_t port, const std::string &send)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = Addr(port);
    std::string got;
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0) {
        if (!send.empty()) {
            (void)!write(fd, send.data(), send.size());
        }
        char buf[256];
        ssize_t n;
        // The sending side is never shut down, so this loop ends only when the peer closes or the
        // read fails. A peer that waits for end of input before answering would block both ends.
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            got.append(buf, static_cast<size_t>(n));
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    return got;
}

UdpPeer::UdpPeer(Handler handler) : handler_(std::move(handler)), fd_(Udp()), other_(Udp())
{
    // Started in the body, once both sockets and the handler exist, since Run uses them at once.
    // The handler runs on this thread, so state it shares with the test needs its own locking.
    thread_ = std::thread([this] { Run(); });
}

UdpPeer::~UdpPeer()
{
    // The order matters: Run sees the flag after its current poll, at most about 20 ms later when
    // idle, and the sockets are closed only after the join, so the thread never polls a descriptor
    // number that has been reused.
    stop_ = true;
    thread_.join();
    close(fd_);
    close(other_);
}

void UdpPeer::Send(uint16_t port, const std::string &bytes, bool fromSecond) const
{
    (void)SendTo(fromSecond ? other_ : fd_, port, bytes);
}

void UdpPeer::Run()
{
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) {
            continue;
        }
        char buf[4096];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        // Empty datagrams are dropped here and never reach the handler.
        if (n <= 0) {
            continue;
        }
        for (const std::string &answer : handler_(std::string(buf, static_cast<size_t>(n)), from)) {
            sendto(fromOther ? other_ : fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }
}

} // namespace loopback
