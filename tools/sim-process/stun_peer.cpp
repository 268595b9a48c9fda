/*
 * Runs stund as a child process on a random port pair and decides that it is up by asking it,
 * since it announces nothing. Start() spawns it through SimProcess, then Answers() probes the
 * chosen port; without a reply the child is stopped and another pair is tried. Port() is
 * meaningful once Start() has returned true.
 */
#include "stun_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <random>
#include <string>

namespace sim {

namespace {
constexpr int kStartAttempts = 5;
constexpr int kProbes = 50;
constexpr long kProbeWaitUs = 200000;
} // namespace

bool StunPeer::Start()
{
    std::mt19937 rng(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Even ports from 40000 to 59998, with port_ + 1 as the partner, so two different picks
        // never share a port.
        port_ = static_cast<uint16_t>(40000 + (rng() % 10000) * 2);
        if (proc_.Spawn(kProgram, {"-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(port_), "-o",
                                   std::to_string(port_ + 1)}) &&
            Answers()) {
            return true;
        }
        proc_.Stop();
    }
    return false;
}

// A binding request (RFC 3489) answered with a binding response: stund has bound its sockets.
bool StunPeer::Answers() const
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    timeval wait{0, kProbeWaitUs};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const unsigned char request[20] = {0x00, 0x01, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    bool answered = false;
    // A datagram sent before stund has bound is lost, hence the resending: at most 50 waits of 200
    // ms, about 10 s.
    for (int i = 0; i < kProbes && !answered; ++i) {
        sendto(fd, request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        unsigned char reply[512];
        answered = recv(fd, reply, sizeof reply, 0) >= 20 && reply[0] == 0x01 && reply[1] == 0x01;
    }
    close(fd);
    return answered;
}

} // namespace sim
