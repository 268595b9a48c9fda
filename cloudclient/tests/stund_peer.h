// stund_peer.h - stund (Debian's RFC 3489 server) as the peer of the STUN tests, and a UDP socket
// the test itself answers from.
#ifndef STUND_PEER_H
#define STUND_PEER_H

#include <cstdint>
#include <string>

#include "netns_topology.h"
#include "sim_process.h"
#include "stun.h"

namespace stuntest {

constexpr const char *kStund = "/usr/sbin/stund";

constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

std::string Dotted(uint32_t addr);

// stund answering at primary:port, with alternate and port + 1 for the changed answers.
class StundPeer {
public:
    // Starts stund (inside namespace ns of net when given) and waits until it answers a
    // binding request sent from the calling thread.
    bool Start(uint32_t primary, uint32_t alternate, uint16_t port, const netns::Topology *net = nullptr,
               const std::string &ns = "");
    // stund on 127.0.0.1 and 127.0.0.2 at a port pair of its own: another pair when one is taken.
    bool StartOnLoopback();
    StunAddress4 Server() const { return {port_, primary_}; }
    void Stop() { proc_.Stop(); }

private:
    sim::SimProcess proc_;
    uint32_t primary_ = 0;
    uint16_t port_ = 0;
};

// A UDP socket of the test bound to addr (port of the system's choice).
class TestSocket {
public:
    explicit TestSocket(uint32_t addr = Ip(127, 0, 0, 1));
    ~TestSocket();
    TestSocket(const TestSocket &) = delete;
    TestSocket &operator=(const TestSocket &) = delete;
    int Fd() const { return fd_; }
    StunAddress4 Address() const { return address_; }

private:
    int fd_ = -1;
    StunAddress4 address_;
};

} // namespace stuntest

#endif // STUND_PEER_H
