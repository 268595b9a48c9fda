#pragma once
// The recorder-sim that stands behind the cloud devices of the account tests, and what it printed;
// the STUN server their cloud logins ask; the cloud's record of such a device.

#include "devices/model/PLDeviceInfoManager.h"

#include "foundation/testing/AppTestSupport.h"

#include "sim_process.h"
#include "stund_peer.h"

#include <nlohmann/json.hpp>

#include <string>

namespace accounttest {

struct RecorderPorts {
    int sdk = 0;
    int http = 0;
};

// Starts recorder-sim (VOLDEX_RECORDER_SIM) with the user "admin", the password and two channels;
// its ports from its "ready <sdk-port> <http-port>" line, zeros when it did not start.
inline RecorderPorts startRecorder(sim::SimProcess &recorder, const std::string &password)
{
    RecorderPorts ports;
    if (!recorder.Start(VOLDEX_RECORDER_SIM, {"--sdk-port", "0", "--http-port", "0", "--user", "admin", "--password",
                                              password, "--channels", "2"})) {
        return ports;
    }
    for (const std::string &line : recorder.Lines()) {
        if (line.rfind("ready ", 0) == 0) {
            ports.sdk = std::stoi(line.substr(6));
            ports.http = std::stoi(line.substr(line.rfind(' ') + 1));
        }
    }
    return ports;
}

// The recorder and the STUN server behind a suite's cloud devices, started once for the suite.
struct DevicePeers {
    sim::SimProcess recorder;
    stuntest::StundPeer stun;
    RecorderPorts ports;

    // False when either did not start.
    bool start(const std::string &recorderPassword)
    {
        ports = startRecorder(recorder, recorderPassword);
        return ports.http > 0 && stun.StartOnLoopback();
    }

    // A device record of the cloud's catalogue, owned by "alice", that leads to the recorder on the
    // loopback (its HTTP and SDK ports, the user "admin" and the recorder's password).
    nlohmann::json device(const std::string &name, const std::string &serial, const std::string &displayName,
                          const std::string &recorderPassword) const
    {
        const std::string both = std::to_string(ports.http) + ";" + std::to_string(ports.sdk);
        return {{"name", name},       {"sn", serial},      {"owner", "alice"}, {"n2", displayName},
                {"t", "NVR"},         {"pl", "http;sdk"},  {"lp", both},       {"np", both},
                {"ip", "127.0.0.1"},  {"li", "127.0.0.1"}, {"du", "admin"},    {"dp", recorderPassword},
                {"sip", "127.0.0.1"}, {"os", "true"}};
    }
};

// How many of the lines printed so far start with the prefix.
inline size_t countLines(const sim::SimProcess &process, const std::string &prefix)
{
    size_t n = 0;
    for (const std::string &line : process.Lines()) {
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

// Drops every cloud device from the list; true once each login at the recorder was matched by
// its logout.
inline bool settleCloudDevices(const sim::SimProcess &recorder, int timeoutMs)
{
    PLDeviceInfoManager &manager = PLDeviceInfoManager::sharedInstance();
    manager.deleteAllCloudDevice();
    manager.setDeviceInfoList({});
    return apptest::waitUntil([&] { return countLines(recorder, "logout ") == countLines(recorder, "login admin ok"); },
                              timeoutMs);
}

} // namespace accounttest
