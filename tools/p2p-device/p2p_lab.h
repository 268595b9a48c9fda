// p2p_lab.h - the two-NAT network of the P2P path tests and benchmark: the phone behind nat-a, the
// recorder and p2p-device behind nat-b (both masquerading, both dropping unsolicited UDP from the
// wan as home routers do), cloud-sim with its P2P service and STUN server on the wan between.
//
// Up() makes the namespaces and starts cloud-sim (wan), recorder-sim with a clip on its live port
// and p2p-device (device) serving the recorder's HTTP, SDK and live ports as HttpPort, SdkMapPort
// and MediaPort. With a sink port, a TCP server of the caller's listens there in the device
// namespace, served to the tunnel as HttpMapPort, and nat-b forwards the recorder's ports and the
// sink's from its wan address (kNatB) to the device.
#ifndef P2P_LAB_H
#define P2P_LAB_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media_fixture.h"
#include "netns_capture.h"
#include "netns_topology.h"
#include "sim_process.h"

namespace p2plab {

constexpr const char *kCloud = "198.51.100.10";
constexpr const char *kCloudAlt = "198.51.100.11";
constexpr const char *kCloudUrl = "http://198.51.100.10:8080";
constexpr const char *kStun = "198.51.100.10:3478";
constexpr const char *kNatB = "203.0.113.1";
constexpr const char *kSerial = "SN-NAT-0001";
constexpr const char *kDevice = "nat-nvr";
constexpr const char *kUser = "alice";
constexpr const char *kPassword = "wonder1and";
constexpr const char *kDevUser = "admin";
constexpr const char *kDevPassword = "nvr-pass";
constexpr uint16_t kHttpPort = 8000;
constexpr uint16_t kSdkPort = 6060;
constexpr uint16_t kLivePort = 7070;

struct Programs {
    std::string cloudSim;
    std::string recorderSim;
    std::string p2pDevice;
};

class Lab {
public:
    explicit Lab(const std::string &tag) : net_(tag) {}
    ~Lab() { Down(); }

    // False with the reason in *error when a step fails; what started is stopped by Down().
    bool Up(const Programs &programs, const std::string &folder, const mediafix::Clip &clip, uint16_t sinkPort,
            std::string *error);
    void Down();

    // Drops this percentage of the packets that cross the link between nat-a and the wan, either
    // way, at random (nftables): one lossy link on the path; 0 takes the loss away. False when the
    // rule was refused. Every packet dropped on that link is recorded (Dropped()).
    bool SetPhoneLinkLoss(int percent) const;
    // Drops on the phone's link the next `count` hole-punch probes that go the given way ("to
    // phone", "from phone"): the first ones of a side, which name no address, or (naming) those
    // that name the address the other side was heard from, which end the other side's punch (the
    // last three of a side's punch among them); 0 takes the rule away.
    bool DropProbes(const std::string &way, bool naming, int count) const;
    // The packets dropped on the phone's link so far, one line each: the local time to the
    // millisecond, the way, the addresses and what the packet was (a tunnel datagram with its
    // type, handle and sequence, a probe, a cloud command, STUN, TCP).
    std::vector<std::string> Dropped() const;
    // p2p-device's tunnel sessions with their state, as it tells them on its control port.
    std::string DeviceTunnels() const;
    // Drops the next TryStun command of the cloud's that reaches the wan side of nat ("nat-a": the
    // phone's, "nat-b": the device's); the ones after it pass. False when the rule was refused.
    bool DropNextTryStun(const std::string &nat) const;

    const netns::Topology &Net() const { return net_; }
    // Runs a program in the phone namespace and waits for it (its output in *out).
    int RunInPhone(const std::vector<std::string> &command, std::string *out) const;
    // Packets of the punched path counted on the wan: UDP from nat-a straight to nat-b.
    long WanUdpCounter() const;
    // cloud-sim's GET /sim/p2p.
    nlohmann::json P2P() const;
    // Replaces cloud-sim's fault knobs (POST /sim/knobs: its command-line knobs, "" for none).
    bool SetCloudKnobs(const std::string &knobs) const;
    // Lines of cloud-sim, p2p-device and recorder-sim, each behind "| ".
    std::vector<std::string> Lines() const;

    sim::SimProcess cloud;
    sim::SimProcess recorder;
    sim::SimProcess device;

private:
    netns::Topology net_;
    std::string folder_;
    std::unique_ptr<netns::RuleLog> dropped_; // what the phone link's rules dropped
};

// For a test program that plays the phone itself: a folder of its own under tmp with a clip of
// spec, the lab up, and the calling thread (and so every thread it starts later) in the phone's
// namespace until this is destroyed. Error() says what failed; empty once everything stands.
class PhoneProcess {
public:
    PhoneProcess(const std::string &tag, const Programs &programs, const std::string &tmp,
                 const mediafix::ClipSpec &spec);
    ~PhoneProcess();
    PhoneProcess(const PhoneProcess &) = delete;
    PhoneProcess &operator=(const PhoneProcess &) = delete;

    const std::string &Error() const { return error_; }
    Lab &Net() { return lab_; }

private:
    std::string folder_;
    Lab lab_;
    std::unique_ptr<netns::ScopedNetns> phone_;
    std::string error_;
};

} // namespace p2plab

#endif // P2P_LAB_H
