// What the player's callbacks delivered, for the tests that open ports; plus small socket
// helpers on 127.0.0.0/8.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "player_sdk_func.h"

namespace playtest {

// Collects what the player's callbacks deliver, and supplies the polling and loopback sockets that
// tests use to provoke and await it. The static callbacks copy each delivery into the single Sink
// under its mutex. A test polls the counts through WaitFor, then takes a Snapshot to inspect the
// contents. Since the sink outlives each test, Clear has to run before a test counts its own
// deliveries.
struct SourcePacket {
    uint32_t port, kind;
    std::vector<uint8_t> bytes;
};
struct ParsedFrame {
    uint32_t port, type, format;
    uint64_t ts;
    std::vector<uint8_t> bytes;
};
struct Exception {
    uint32_t port, code;
};

// One process-wide sink: the callbacks carry only a 32-bit user value.
class Sink {
public:
    // The function-local static is built once, even if the first calls come from several threads
    // at the same time.
    static Sink &Get()
    {
        static Sink s;
        return s;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(m_);
        source.clear();
        parsed.clear();
        exceptions.clear();
    }
    // Pass one of the sink's own vectors: it comes in by reference and is copied while the lock is
    // held, so a callback cannot grow it halfway through the copy.
    template <typename T>
    std::vector<T> Snapshot(const std::vector<T> &v)
    {
        std::lock_guard<std::mutex> l(m_);
        return v;
    }
    size_t SourceCount()
    {
        std::lock_guard<std::mutex> l(m_);
        return source.size();
    }
    size_t ParsedCount()
    {
        std::lock_guard<std::mutex> l(m_);
        return parsed.size();
    }
    size_t ExceptionCount()
    {
        std::lock_guard<std::mutex> l(m_);
        return exceptions.size();
    }

    // The bytes are copied before the callback returns, so the test does not depend on how long
    // the player keeps data valid.
    static int32_t OnSource(uint32_t port, uint8_t *data, uint32_t len, uint32_t kind, int64_t, int64_t)
    {
        Sink &s = Get();
        std::lock_guard<std::mutex> l(s.m_);
        s.source.push_back({port, kind, std::vector<uint8_t>(data, data + len)});
        return 0;
    }
    static int32_t OnParsed(uint32_t port, tagVOLDEXParseVideoData *d, int64_t, int64_t)
    {
        Sink &s = Get();
        std::lock_guard<std::mutex> l(s.m_);
        s.parsed.push_back({port, d->ulFrameType, d->ulVideoFormat, d->ullTimeStamp,
                            std::vector<uint8_t>(d->pucData, d->pucData + d->ulDataLen)});
        return 0;
    }
    static void OnException(uint32_t port, uint32_t code, void *)
    {
        Sink &s = Get();
        std::lock_guard<std::mutex> l(s.m_);
        s.exceptions.push_back({port, code});
    }

    // Callbacks append to these vectors under m_, so use Snapshot or the counts while a port may
    // still deliver.
    std::vector<SourcePacket> source;
    std::vector<ParsedFrame> parsed;
    std::vector<Exception> exceptions;

private:
    std::mutex m_;
};

// Calls pred with no lock held, which lets pred use the sink's counting methods, each of which
// takes the mutex itself.
inline bool WaitFor(const std::function<bool()> &pred, int ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check catches a condition that came true during the final sleep, and with ms at 0
    // it is the only check.
    return pred();
}

// A socket owned by the test.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // The source is left at -1, so only the new owner closes the descriptor.
    Fd(Fd &&o) noexcept : fd(o.fd) { o.fd = -1; }
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

inline sockaddr_in Addr(const char *ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

inline uint16_t LocalPort(int fd)
{
    sockaddr_in a{};
    socklen_t l = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    return ntohs(a.sin_port);
}

// Port 0 lets the kernel pick a free port, which LocalPort then reports.
inline Fd UdpSocket(const char *ip, uint16_t port = 0)
{
    Fd s(socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in a = Addr(ip, port);
    bind(s.fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    return s;
}

inline void SendTo(int fd, const std::vector<uint8_t> &b, uint16_t port, const char *ip = "127.0.0.1")
{
    sockaddr_in a = Addr(ip, port);
    sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
}

inline Fd TcpListener(uint16_t *port)
{
    Fd s(socket(AF_INET, SOCK_STREAM, 0));
    int one = 1;
    setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a = Addr("127.0.0.1", 0);
    bind(s.fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    listen(s.fd, 4);
    *port = LocalPort(s.fd);
    return s;
}

// Reads exactly n bytes (or fewer after timeoutMs).
inline std::vector<uint8_t> ReadN(int fd, size_t n, int timeoutMs = 3000)
{
    // Splits milliseconds into seconds and microseconds: 1500 gives 1 s and 500000 us. The limit
    // applies to each recv, and it stays set on the socket.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    while (out.size() < n) {
        // Never asks for more than is still missing, so later bytes stay in the socket. For n =
        // 5000 the first call takes at most 4096.
        ssize_t r = recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

} // namespace playtest
