#pragma once
// The recorder-sim that stands behind the cloud devices of the account tests, and what it printed.

#include "devices/model/PLDeviceInfoManager.h"

#include "foundation/testing/AppTestSupport.h"

#include "sim_process.h"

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
