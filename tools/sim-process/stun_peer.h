// stun_peer.h - stund (Debian's stun-server) as a test peer: on 127.0.0.1 with the alternate address
// 127.0.0.2, at a port pair picked at random; Start() returns once it answers a binding request.
#ifndef STUN_PEER_H
#define STUN_PEER_H

#include <cstdint>

#include "sim_process.h"

namespace sim {

class StunPeer {
public:
    static constexpr const char *kProgram = "/usr/sbin/stund";

    bool Start();
    uint16_t Port() const { return port_; }

private:
    bool Answers() const;

    SimProcess proc_;
    uint16_t port_ = 0;
};

} // namespace sim

#endif // STUN_PEER_H
