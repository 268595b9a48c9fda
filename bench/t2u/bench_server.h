// bench_server.h - the TCP peer of the tunnel benchmarks: a sink and echo server in a namespace,
// connections from another namespace and one bulk transfer counted at the sink.
#ifndef BENCH_SERVER_H
#define BENCH_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "netns_topology.h"

namespace benchsrv {

constexpr size_t kEchoBytes = 1024; // the messages of an echo connection

// A live stream of 4 Mbit/s at 25 pictures a second, in groups of 25 that start with a key picture
// five times the size of the others: 500,000 bytes a second.
constexpr int kLiveFps = 25;
constexpr uint32_t kLiveKeyBytes = 86'207;
constexpr uint32_t kLivePictureBytes = 17'241;

// A TCP server in a namespace (any address, the given port): each connection starts with one byte,
// 'S' (sink: count what comes, answer 'K' after the 8-byte length that follows), 'E' (echo 1 KB
// messages until the end) or 'V' (a live stream: the 4-byte picture count that follows, then that
// many pictures at kLiveFps, each a 4-byte length and its bytes, sent on time whatever the
// receiver's pace).
class Server {
public:
    bool Start(const std::string &ns, uint16_t port)
    {
        {
            netns::ScopedNetns in(ns);
            if (!in.Ok()) {
                return false;
            }
            listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        }
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        if (bind(listener_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(listener_, 256) != 0) {
            return false;
        }
        thread_ = std::thread([this] { AcceptLoop(); });
        return true;
    }
    void Stop()
    {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::atomic<uint64_t> sunk{0};

private:
    void AcceptLoop()
    {
        for (;;) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            std::thread([this, fd] { Serve(fd); }).detach();
        }
    }
    void Serve(int fd)
    {
        char mode = 0;
        if (recv(fd, &mode, 1, MSG_WAITALL) == 1 && mode == 'S') {
            uint64_t want = 0;
            recv(fd, &want, sizeof want, MSG_WAITALL);
            std::vector<char> buf(65536);
            uint64_t got = 0;
            while (got < want) {
                const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
                if (n <= 0) {
                    break;
                }
                got += static_cast<uint64_t>(n);
                sunk += static_cast<uint64_t>(n);
            }
            send(fd, "K", 1, MSG_NOSIGNAL);
        } else if (mode == 'V') {
            Stream(fd);
        } else if (mode == 'E') {
            std::vector<char> buf(kEchoBytes);
            while (recv(fd, buf.data(), buf.size(), MSG_WAITALL) == static_cast<ssize_t>(buf.size())) {
                send(fd, buf.data(), buf.size(), MSG_NOSIGNAL);
            }
        }
        close(fd);
    }
    static void Stream(int fd)
    {
        uint32_t pictures = 0;
        if (recv(fd, &pictures, sizeof pictures, MSG_WAITALL) != sizeof pictures) {
            return;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::vector<char> picture(sizeof(uint32_t) + kLiveKeyBytes, 'v');
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < pictures; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / kLiveFps));
            const uint32_t len = i % kLiveFps == 0 ? kLiveKeyBytes : kLivePictureBytes;
            std::memcpy(picture.data(), &len, sizeof len);
            if (send(fd, picture.data(), sizeof len + len, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof len + len)) {
                return;
            }
        }
    }
    int listener_ = -1;
    std::thread thread_;
};

// A connection from namespace ns, with TCP_NODELAY; -1 when it fails.
inline int ConnectFrom(const std::string &ns, const char *addr, uint16_t port)
{
    int fd;
    {
        netns::ScopedNetns in(ns);
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, addr, &sa.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends for the given time on a new connection to addr:port from namespace ns; the goodput in KB/s
// as the server counted it, -1 when the connection failed.
inline double Bulk(const std::string &ns, const char *addr, uint16_t port, Server &server,
                   std::chrono::seconds duration)
{
    using Clock = std::chrono::steady_clock;
    const int fd = ConnectFrom(ns, addr, port);
    if (fd < 0) {
        return -1;
    }
    const uint64_t huge = UINT64_MAX;
    send(fd, "S", 1, MSG_NOSIGNAL);
    send(fd, &huge, sizeof huge, MSG_NOSIGNAL);
    std::vector<char> buf(65536, 'x');
    const uint64_t before = server.sunk.load();
    const auto start = Clock::now();
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    while (Clock::now() - start < duration) {
        if (send(fd, buf.data(), buf.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            break;
        }
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    const uint64_t got = server.sunk.load() - before;
    close(fd);
    return static_cast<double>(got) / 1024.0 / secs;
}

} // namespace benchsrv

#endif // BENCH_SERVER_H
