// stund as a test peer, and the test's own UDP sockets.
#include "stund_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace stuntest {

namespace {

constexpr int kProbes = 20;            // binding requests while stund starts
constexpr uint32_t kProbeWaitMs = 300; // each
constexpr int kPortAttempts = 5;

} // namespace

std::string Dotted(uint32_t addr)
{
    return std::to_string(addr >> 24) + "." + std::to_string((addr >> 16) & 0xFF) + "." +
           std::to_string((addr >> 8) & 0xFF) + "." + std::to_string(addr & 0xFF);
}

bool StundPeer::Start(uint32_t primary, uint32_t alternate, uint16_t port, const netns::Topology *net,
                      const std::string &ns)
{
    primary_ = primary;
    port_ = port;
    // stund also gets port + 1, so port must stay below 65535.
    const std::vector<std::string> args = {"-h", Dotted(primary),      "-a", Dotted(alternate),
                                           "-p", std::to_string(port), "-o", std::to_string(port + 1)};
    const bool spawned = net != nullptr ? net->Spawn(proc_, ns, kStund, args) : proc_.Spawn(kStund, args);
    if (!spawned) {
        return false;
    }
    // A successful spawn does not show that the ports could be bound, so an answered binding
    // request decides. Server() reads primary_ and port_, which must therefore be set before this
    // loop.
    for (int i = 0; i < kProbes; ++i) {
        StunAddress4 local;
        if (stunTest(Server(), 1, &local, kProbeWaitMs)) {
            return true;
        }
    }
    // Ends the process that did not answer, so that proc_ can be used for the next attempt.
    proc_.Stop();
    return false;
}

bool StundPeer::StartOnLoopback()
{
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        // Even ports from 40000 to 59998, so two different pairs cannot overlap: a remainder of 3
        // gives 40006 and 40007.
        const uint16_t port = static_cast<uint16_t>(40000 + (rng() % 10000) * 2);
        if (Start(Ip(127, 0, 0, 1), Ip(127, 0, 0, 2), port)) {
            return true;
        }
    }
    return false;
}

TestSocket::TestSocket(uint32_t addr)
{
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(addr);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        // The bind asked for port 0, so the port the system chose has to be read back.
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        address_ = {ntohs(a.sin_port), addr};
    }
}

TestSocket::~TestSocket()
{
    if (fd_ >= 0) {
        close(fd_);
    }
}

} // namespace stuntest
