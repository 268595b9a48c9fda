// Shared pieces of the tunnel tests: a log sink, sockets on 127.0.0.1, a scripted UDP peer and a
// tunnel end on a manual clock.
#ifndef T2U_TEST_SUPPORT_H
#define T2U_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "t2u.h"
#include "t2u_clock.h"
#include "t2u_context.h"
#include "t2u_wire.h"

namespace t2u_test {

// Only a bound for a test that has already failed: every wait ends as soon as its event comes.
constexpr std::chrono::milliseconds kEventWait{10000};

using Bytes = std::vector<uint8_t>;
Bytes Hex(const std::string &hex); // spaces ignored
Bytes operator+(Bytes a, const Bytes &b);

// Owns one file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd &&o) noexcept : fd_(o.Release()) {}
    Fd &operator=(Fd &&o) noexcept
    {
        Reset(o.Release());
        return *this;
    }
    int get() const { return fd_; }
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

// Every log line of the tunnel, with its level.
class LogSink {
public:
    struct Line {
        int level;
        std::string text;
    };
    static void Install();
    static void Uninstall();
    static std::vector<Line> Lines();
    static size_t Mark(); // the number of lines so far
    static std::vector<Line> Since(size_t mark);
    static bool Contains(const std::string &text, size_t since = 0);
    static bool WaitFor(const std::string &text, size_t since = 0);

private:
    static void Func(int level, const char *line);
};

// 127.0.0.1:port.
sockaddr_in Loopback(uint16_t port);
uint16_t LocalPort(int fd);
// A UDP socket on 127.0.0.1 at a port the system picks.
Fd UdpSocket();
// A UDP port that was free on 127.0.0.1 a moment ago.
uint16_t FreeUdpPort();
// Two UDP sockets on 127.0.0.1 connected to each other.
void UdpPair(Fd *a, Fd *b);
// A TCP listener on 127.0.0.1 at a port the system picks.
Fd TcpListener(int backlog = 16);
// A port that was free on 127.0.0.1 a moment ago.
uint16_t FreeTcpPort();
// An IPv4 address (as text) that no interface of the machine carries: a TCP bind to it fails
// with EADDRNOTAVAIL. Fails the test and returns "" when every candidate is local.
std::string NonLocalAddress();
// A blocking TCP connection to 127.0.0.1:port; with rcvbuf, its receive buffer is set first (a
// buffer made smaller after the connect can leave the window closed for seconds).
Fd TcpConnect(uint16_t port, int rcvbuf = 0);
// Accepts one connection within kEventWait; -1 when none came.
Fd TcpAccept(int listener);
// True when a connection is waiting to be accepted right now.
bool AcceptPending(int listener);
// Waits until a connection is waiting to be accepted.
bool WaitPending(int listener);
// Waits until the other end of a TCP connection closed (end of stream or reset).
bool WaitClosed(int fd);
// True while the connection has neither data nor end of stream waiting.
bool StillOpen(int fd);
// Reads exactly n bytes from a blocking socket; fewer when it closes first.
Bytes ReadExactly(int fd, size_t n);

std::optional<Bytes> RecvDatagram(int fd, std::chrono::milliseconds wait = kEventWait);
bool NothingWaiting(int fd);
void SendDatagram(int fd, const Bytes &bytes);

// Sessions of every rule of a context, counted on the runner thread.
size_t SessionCount(t2u_context *context, bool connected);
bool HasSession(t2u_context *context, uint64_t handle, bool connected);
// Names of the threads of this process.
std::vector<std::string> ThreadNames();
int RunnerThreads();

// A tunnel end on a manual clock whose peer is a UDP socket of the test.
class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Advance(uint64_t ms) { t2u_advance_clock(ms); }
    uint64_t Now() const { return clock_.now_ms(); }
    void Send(const Bytes &bytes) { SendDatagram(peer_.get(), bytes); }
    std::optional<Bytes> Recv() { return RecvDatagram(peer_.get()); }
    bool NothingSent() { return NothingWaiting(peer_.get()); }
    // The close packets that end session handle (every copy of them).
    void ExpectClose(uint64_t handle);
    // Returns once every datagram sent so far has been handled by the tunnel.
    void Sync();
    void DeleteForward();

    // A mode 0 rule on a free local port; the port it listens on.
    uint16_t AddListenRule(const char *service);
    // A local connection to a mode 0 rule, up to its first connect request; the session's number.
    uint32_t OpenLocal(uint16_t port, Fd *client);
    // OpenLocal, the connect request repeated (its first answer lost, so the opening measures no
    // round trip), then the peer's connect response (responder number 9): the full handle.
    uint64_t OpenConnected(uint16_t port, Fd *client);
    // OpenLocal, then the peer's answer to the one connect request rtt_ms later (below
    // T2U_FIRST_CONNECT_RETRY_MS, before the request is repeated): the full handle.
    uint64_t OpenConnectedAfter(uint16_t port, Fd *client, uint64_t rtt_ms);

    t2u_manual_clock clock_;
    Fd peer_;
    Fd tunnel_sock_;
    t2u_context *ctx_ = nullptr;
    int sync_count_ = 0;
};

// The handle and type of a received packet; fails the test when the bytes are no packet.
t2u_packet_header HeaderOf(const Bytes &bytes);

} // namespace t2u_test

#endif // T2U_TEST_SUPPORT_H
