// p2p_service.h - the cloud P2P service of cloud-sim: the account's device list ("/n"), connect
// requests ("/rs"), a STUN server (RFC 3489, with change requests through the alternate address
// and the next port) and the UDP commands it sends from its STUN address.
//
//   GET  /n            Basic authentication; "<root><d><sn>..</sn><n>..</n></d>...<sip>ADDR</sip></root>"
//                      with the devices the account sees
//   POST /rs           a TryStun or TryTurn body; the account is checked, the device found by its
//                      name. Answers "<root><r>Ok</r><m>stun</m></root>". An accepted TryStun sends
//                      each end, from ADDR:port, a UDP TryStun naming the other end's second mapping,
//                      with one session id (the phone's).
//   POST /sim/device   a device end registers {"sn", "addr", "port1", "port2"} (its two mappings)
//   GET  /sim/p2p      {"trystun", "tryturn", "bindings", "requests": [{"t", "cid", "op", "n"}]}
//   POST /sim/trydetect {"si", "sp", "di", "dp", "pl", "pn", "pt", optional "to", "port" (default
//                      the last phone's first mapping) and "from": "stun" (default) or "other"
//                      (the next port of the STUN address)}: sends one TryDetect
// Knobs: --p2p-refuse, --p2p-no-command, --p2p-wrong-cid, --p2p-stun-after-turn, --p2p-fail-posts N
// (sim_common.h).
#ifndef CLOUD_SIM_P2P_SERVICE_H
#define CLOUD_SIM_P2P_SERVICE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "sim_common.h"
#include "sim_state.h"

namespace cloudsim {

struct P2POptions {
    std::string stunAddr; // empty: no P2P service
    std::string altAddr;  // empty: change-address requests get no answer
    int stunPort = 3478;  // the alternate port is the next one
};

class P2PService {
public:
    P2PService(SimContext &ctx, CloudState &state) : ctx_(ctx), state_(state) {}
    ~P2PService();
    // Opens the STUN sockets and starts answering; false with *error when a socket cannot bind.
    bool Start(const P2POptions &opt, std::string *error);
    void Install(httplib::Server &server);
    void Stop();

private:
    struct DeviceEnd {
        std::string addr;
        int port1 = 0;
        int port2 = 0;
    };
    struct Request {
        std::string t, cid, op, n;
    };
    void StunLoop();
    void AnswerBinding(int sockIndex, const uint8_t *buf, size_t len, uint32_t srcIp, uint16_t srcPort);
    void SendCommand(int sockIndex, const std::string &addr, int port, const std::string &text);
    void SendTryStun(const std::string &sn, const std::string &cid, const std::string &op, const DeviceEnd &phone,
                     bool wrongCid);
    void HandleList(const httplib::Request &req, httplib::Response &res);
    void HandleConnect(const httplib::Request &req, httplib::Response &res);

    SimContext &ctx_;
    CloudState &state_;
    P2POptions opt_;
    int socks_[4] = {-1, -1, -1, -1}; // [addr][port]: 0 ADDR:P, 1 ADDR:P+1, 2 ALT:P, 3 ALT:P+1
    uint32_t addrs_[2] = {0, 0};
    int wake_ = -1;
    std::thread thread_;
    std::mutex mutex_; // everything below
    std::map<std::string, DeviceEnd> ends_;
    DeviceEnd lastPhone_;
    int tryStun_ = 0;
    int failedPosts_ = 0; // answered 503 for --p2p-fail-posts
    int tryTurn_ = 0;
    int bindings_ = 0;
    std::vector<Request> requests_;
};

} // namespace cloudsim

#endif // CLOUD_SIM_P2P_SERVICE_H
