#pragma once
// Tests of the SDK bridge and the device manager against the simulator processes: a recorder-sim
// or camera-sim child whose printed event lines the test counts, and a device manager over stores
// of its own.
#include "ManagerStoresTest.h"

#include "devices/model/PLSDK.h"
#include "foundation/NotificationCenter.h"
#include "foundation/TOBRLogger.h"

#include "VoldexNetSDK.h"
#include "sim_process.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace devtest {

inline constexpr const char *kDevicePassword = "rec-pw-7";
// Bounds that only end a test whose event never comes.
inline constexpr auto kEventWait = std::chrono::seconds(90);
inline constexpr auto kPollStep = std::chrono::milliseconds(10);

// The SDK, initialised once per process.
inline bool sdkReady()
{
    static const bool ready = PLSDK::init() == 0;
    return ready;
}

// A simulator child and the event lines it printed.
class SimDevice {
public:
    // recorder-sim with the test's user and password, its control port, and the extra options.
    bool startRecorder(const std::vector<std::string> &extra)
    {
        std::vector<std::string> args = {"--sdk-port",     "0",     "--http-port", "0",
                                         "--user",         "admin", "--password",  kDevicePassword,
                                         "--control-port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        // A recorder with many clips of its own packetises them all before it is ready: on a busy
        // machine that takes longer than the starter's usual wait.
        if (!process_.Start(VOLDEX_RECORDER_SIM, args, kEventWait)) {
            return false;
        }
        for (const std::string &line : process_.Lines()) {
            if (line.rfind("control ", 0) == 0) {
                controlPort_ = static_cast<uint16_t>(std::stoi(line.substr(8)));
            } else if (line.rfind("ready ", 0) == 0) {
                // "ready <SDK port> <HTTP port>": logins start at the HTTP port.
                sdkPort_ = static_cast<uint16_t>(std::stoi(line.substr(6)));
                loginPort_ = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1)));
            }
        }
        return loginPort_ != 0 && controlPort_ != 0;
    }
    bool startCamera(const std::vector<std::string> &extra = {})
    {
        // Free ports of the system's choice for SOAP and RTSP: two runs on one machine never meet.
        std::vector<std::string> args = {
            "--port", "0", "--rtsp-port", "0", "--user", "admin", "--password", kDevicePassword, "--print-requests"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!process_.Start(VOLDEX_CAMERA_SIM, args)) {
            return false;
        }
        loginPort_ = static_cast<uint16_t>(process_.Port());
        return loginPort_ != 0;
    }
    uint16_t loginPort() const { return loginPort_; }
    uint16_t sdkPort() const { return sdkPort_; }

    // Lines that begin with the prefix.
    size_t count(const std::string &prefix) const
    {
        size_t n = 0;
        for (const std::string &line : process_.Lines()) {
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
    std::vector<std::string> lines(const std::string &prefix) const
    {
        std::vector<std::string> found;
        for (const std::string &line : process_.Lines()) {
            if (line.rfind(prefix, 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    // Waits until at least n such lines were printed.
    bool waitCount(const std::string &prefix, size_t n) const
    {
        const auto until = std::chrono::steady_clock::now() + kEventWait;
        while (count(prefix) < n) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(kPollStep);
        }
        return true;
    }

    // Exactly n such lines once the n-th has arrived (the output is read on a thread of its own).
    bool seenExactly(const std::string &prefix, size_t n) const { return waitCount(prefix, n) && count(prefix) == n; }

    // One line to the recorder's control port; its answer.
    std::string command(const std::string &line) const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(controlPort_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string answer;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
            const std::string out = line + "\n";
            if (::send(fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size())) {
                char c = 0;
                while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
                    answer += c;
                }
            }
        }
        ::close(fd);
        return answer;
    }

    int stop() { return process_.Stop(); }
    // The simulator stopped (SIGSTOP: it answers nothing, its connections stay open) and going on.
    bool pause() const { return ::kill(process_.Pid(), SIGSTOP) == 0; }
    bool resume() const { return ::kill(process_.Pid(), SIGCONT) == 0; }

private:
    sim::SimProcess process_;
    uint16_t loginPort_ = 0;
    uint16_t sdkPort_ = 0;
    uint16_t controlPort_ = 0;
};

// The application's log lines while it lives (made and dropped while no other thread logs).
class LogCapture {
public:
    LogCapture() { TOBRLogger::addOutput(sink_); }
    ~LogCapture() { TOBRLogger::removeOutput(sink_); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Lines that contain the text.
    std::vector<std::string> linesWith(const std::string &text) const
    {
        std::vector<std::string> found;
        for (const std::string &line : sink_->last_formatted()) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096);
};

// Notifications of one name, as they were posted.
class NotificationLog {
public:
    explicit NotificationLog(const char *name)
    {
        token_ = NotificationCenter::defaultCenter().addObserver(QLatin1String(name), [this](const PLNotification &n) {
            std::lock_guard<std::mutex> guard(lock_);
            seen_.push_back(n.userInfo);
        });
    }
    ~NotificationLog() { NotificationCenter::defaultCenter().removeObserver(token_); }
    NotificationLog(const NotificationLog &) = delete;
    NotificationLog &operator=(const NotificationLog &) = delete;

    size_t size() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_.size();
    }

private:
    mutable std::mutex lock_;
    std::vector<QVariantMap> seen_;
    NotificationCenter::Token token_ = 0;
};

// The manager's fixture with simulators that live until its devices are logged out.
class ManagerTest : public ManagerStoresTest {
protected:
    void SetUp() override
    {
        ManagerStoresTest::SetUp();
        ASSERT_TRUE(sdkReady()) << VOLDEX_GetLastError();
    }
    void TearDown() override
    {
        if (manager) {
            manager->waitForQueuedWork();
            for (const auto &device : manager->deviceInfoList()) {
                if (device->isDeviceOnLine()) {
                    manager->logoutDevice(device);
                }
            }
            manager->waitForQueuedWork();
        }
        ManagerStoresTest::TearDown();
        sims.clear(); // after the logouts: a device that is gone makes the SDK wait for its answer
    }

    // A simulator that lives until the devices are logged out.
    SimDevice &sim()
    {
        sims.push_back(std::make_unique<SimDevice>());
        return *sims.back();
    }

    using ManagerStoresTest::storeDevice;
    // A device with the simulators' password.
    std::shared_ptr<PLLocalDeviceInfoBean> storeDevice(const QString &name, uint16_t port)
    {
        return storeDevice(name, port, QLatin1String(kDevicePassword));
    }

    // A listed device logged in through the manager.
    PLDeviceInfoManager::DevicePtr loggedIn(const QString &name, uint16_t port)
    {
        auto device = std::make_shared<PLDeviceInfoBean>();
        device->setLocalDeviceInfo(storeDevice(name, port));
        PLDeviceInfoManager::DeviceList list = manager->deviceInfoList();
        list.push_back(device);
        manager->setDeviceInfoList(list);
        PLError error;
        manager->loginDevice(device, &error);
        EXPECT_EQ(error.code, 0) << error.message.toStdString();
        return device;
    }

    std::vector<std::unique_ptr<SimDevice>> sims;
};

} // namespace devtest
