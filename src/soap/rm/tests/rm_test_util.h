// Helpers of the RTSP client tests: a client with short time-outs that records everything it
// reports, and free ports. The GStreamer peer runs as a sim::SimProcess.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vdr_rm_ex.h"

namespace rmtest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/* Time-outs short enough for tests, long enough for a loaded sanitizer build. */
inline RM_TIMINGS_S FastCore()
{
    RM_TIMINGS_S t = kRmDefaultTimings;
    t.ulSetupReplyMs = 1500;
    t.ulTeardownReplyMs = 800;
    t.ulKeepAliveMs = 300;
    t.ulKeepAliveReplyMs = 250;
    t.ulSilenceMs = 1000;
    return t;
}

/* Waits for what a peer does (the simulator's requests seen, GStreamer's media) end as soon as it
 * happens; the limit only ends a test whose peer never gets there. A real peer (GStreamer's RTSP
 * server) also gets the client's own time-outs: a loaded machine starts and encodes slowly. */
constexpr auto kPeerWait = 60000ms;

inline RM_EX_TIMINGS_S FastEx()
{
    RM_EX_TIMINGS_S t = kRmExDefaultTimings;
    t.ulReportWaitMs = 4000;
    t.ulBindRetryMs = 100;
    return t;
}

/* Everything a client reports, for checks from the test thread. */
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<uint64_t, uint32_t>> events;
    std::vector<std::string> logs;
    std::vector<std::string> frames;
    size_t packets = 0;
    size_t maxPacket = 0;
    bool allRtp = true;
    std::vector<uint8_t> firstPayloadBytes; /* byte 12 of the first packets (the NAL header) */

    template <typename Pred>
    bool WaitFor(Pred p, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, timeout, [&] { return p(*this); });
    }
    size_t Packets()
    {
        std::lock_guard<std::mutex> g(mu);
        return packets;
    }
    std::vector<std::pair<uint64_t, uint32_t>> Events()
    {
        std::lock_guard<std::mutex> g(mu);
        return events;
    }
    std::vector<std::string> Logs()
    {
        std::lock_guard<std::mutex> g(mu);
        return logs;
    }
};

inline std::unique_ptr<RmEx> MakeClient(Recorder &rec, uint64_t sessions = 8, RM_TIMINGS_S core = FastCore(),
                                        RM_EX_TIMINGS_S ex = FastEx())
{
    auto client = std::make_unique<RmEx>(
        sessions,
        [&rec](uint64_t n, uint32_t e) {
            std::lock_guard<std::mutex> g(rec.mu);
            rec.events.push_back({n, e});
            rec.cv.notify_all();
        },
        [&rec](uint64_t, const uint8_t *p, uint32_t len) {
            std::lock_guard<std::mutex> g(rec.mu);
            rec.packets++;
            rec.maxPacket = std::max<size_t>(rec.maxPacket, len);
            rec.allRtp = rec.allRtp && len >= 12 && (p[0] & 0xC0) == 0x80;
            if (len > 12 && rec.firstPayloadBytes.size() < 200)
                rec.firstPayloadBytes.push_back(p[12]);
            rec.cv.notify_all();
        },
        [&rec](uint64_t, const uint8_t *p, uint32_t len) {
            std::lock_guard<std::mutex> g(rec.mu);
            rec.frames.emplace_back(reinterpret_cast<const char *>(p), len);
            rec.cv.notify_all();
        },
        [&rec](uint32_t, const char *, uint32_t, const char *text) {
            std::lock_guard<std::mutex> g(rec.mu);
            rec.logs.emplace_back(text);
        },
        core, ex);
    if (client->Init() != RM_OK)
        return nullptr;
    return client;
}

/* A TCP or UDP port that was free a moment ago on 127.0.0.1. */
inline uint16_t FreePort(int type = SOCK_STREAM)
{
    int fd = ::socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    ::close(fd);
    return ntohs(a.sin_port);
}

/* A UDP socket bound on 127.0.0.1 (port 0: any), for media sent by UDP. */
struct UdpSink {
    int fd = -1;
    uint16_t port = 0;
    UdpSink()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        socklen_t l = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
        port = ntohs(a.sin_port);
    }
    ~UdpSink() { ::close(fd); }
    /* Waits for one datagram; its size, or -1. */
    int Receive(std::vector<uint8_t> &out, int timeoutMs)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return -1;
        out.resize(65536);
        ssize_t n = ::recv(fd, out.data(), out.size(), 0);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return static_cast<int>(n);
    }
};


} // namespace rmtest
