// Shared fixture of the VMP transport and login tests: a fresh SDK per test with its log lines and
// device reports kept, recorders simulated in this process, and a raw scripted device.
#ifndef SDK_VMP_TEST_SUPPORT_H
#define SDK_VMP_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VoldexNetSDK.h"
#include "recorder_sim.h"
#include "sdk_user.h"
#include "sdk_keepalive.h"
#include "vmp/VMP_IF.h"

constexpr const char *kSimUser = "admin";
constexpr const char *kSimPassword = "Secret-42";

// One exception or alarm callback as the SDK made it.
struct ReportSeen {
    bool alarm;
    uint32_t type; // exception kind
    int32_t userID;
    int32_t value;             // exception: third value; alarm: channel
    std::vector<uint8_t> info; // alarm record
};

class VmpNetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The keep-alive timings SetUp puts in force before VOLDEX_Init. By default a period long
    // enough that the keep-alive thread stays out of the way; tests of the thread override it.
    virtual SDK_KEEPALIVE_TIMINGS_S Timings() const;

    // A running simulator with the test's user and password.
    std::unique_ptr<recsim::RecorderSim> StartSim(recsim::Config config = {});
    static recsim::Config SimConfig();
    // VOLDEX_Login at the simulator's HTTP port.
    int32_t Login(const recsim::RecorderSim &sim, tagVOLDEXDeviceInfo *out = nullptr,
                  const char *password = kSimPassword);
    // A user record that talks VMP to 127.0.0.1:port, as a login in progress leaves it (ID 0).
    SDK_USER_CB_S *RawUser(uint16_t port);

    static std::vector<std::string> Logs();
    static bool Logged(const std::string &text);
    static std::vector<ReportSeen> Reports();
    // Waits until at least n reports were seen.
    static bool WaitReports(size_t n, std::chrono::milliseconds timeout);

    // Waits until the predicate holds (polled every 10 ms).
    static bool WaitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout);

private:
    static void Sink(uint32_t level, uint32_t code, const char *file, uint32_t line, const char *text);
    static void OnException(uint32_t type, int32_t userID, int32_t handle, void *user);
    static void OnAlarm(int32_t userID, uint32_t channel, void *info, uint32_t len);

    static std::mutex mutex_;
    static std::condition_variable cond_;
    static std::vector<std::string> logs_;
    static std::vector<ReportSeen> reports_;
};

// A device that speaks raw bytes: it accepts connections on 127.0.0.1, reads each request frame and
// answers with whatever the script returns for it (the request's sequence word is given).
class ScriptedDevice {
public:
    using Script = std::function<std::vector<uint8_t>(uint16_t op, uint32_t seq)>;
    explicit ScriptedDevice(Script script);
    ~ScriptedDevice();
    uint16_t Port() const { return port_; }

private:
    void Serve();
    Script script_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A listening TCP socket on 127.0.0.1 at a port the system picks (handed back).
int ListenOnLoopback(int backlog, uint16_t *port);
// A whole message: host-order header (type, operation, sequence, result) and body.
std::vector<uint8_t> RawFrame(uint8_t type, uint16_t op, uint32_t seq, uint16_t result = 0,
                              const std::vector<uint8_t> &body = {});
// The device reports as a recorder sends them.
std::vector<uint8_t> ExceptionReportBytes(uint32_t type, uint8_t channel, uint32_t seq);
std::vector<uint8_t> AlarmReportBytes(uint16_t type, uint8_t channel, uint64_t time, uint32_t seq);

#endif // SDK_VMP_TEST_SUPPORT_H
