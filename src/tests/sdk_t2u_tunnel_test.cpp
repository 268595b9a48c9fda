// Tunnelled logins end to end on one host: cloud-sim's P2P service and STUN server, p2p-device as
// the device end, the tunnel glue in this process, all inside a namespace of the test's own (so the
// service ports are free and nothing meets other tests).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "liborvnubra.h"
#include "liborvnubraclient.h"
#include "loopback_sockets.h"
#include "netns_topology.h"
#include "sdk_cloud_test_support.h"
#include "sim_process.h"

namespace {

constexpr const char *kUser = "alice";
constexpr const char *kPassword = "wonder1and";
constexpr const char *kSerial = "SN-TUN-0001";
constexpr int32_t kWaitS = 30; // the tunnel's wait: a punch that fails takes seven rounds

using loopback::Fetch;
using loopback::PortOf;
using loopback::TcpListen;

// A TCP service on 127.0.0.1 that writes its name to every connection and closes it.
class NamedService {
public:
    explicit NamedService(std::string name) : name_(std::move(name)), fd_(TcpListen()) {}
    ~NamedService()
    {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        close(fd_);
    }
    void Run()
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int c = accept(fd_, nullptr, nullptr);
                if (c < 0) {
                    continue;
                }
                (void)!write(c, name_.data(), name_.size());
                close(c);
            }
        });
    }
    uint16_t Port() const { return PortOf(fd_); }

private:
    std::string name_;
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The cloud client's threads (the STUN client's and the tunnel keep-alive's).
constexpr std::initializer_list<const char *> kCloudThreads = {"OrvStun", "KeepAliveClient"};

std::mutex g_coreMutex;
std::condition_variable g_coreCond;
std::vector<std::string> g_coreLines;
void KeepCoreLine(int level, const char *text)
{
    (void)level;
    std::lock_guard<std::mutex> lock(g_coreMutex);
    g_coreLines.emplace_back(text);
    g_coreCond.notify_all();
}

class TunnelLab : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        NETNS_SKIP_WITHOUT_NAMESPACES();
        net_ = std::make_unique<netns::Topology>("t2ut");
        ASSERT_TRUE(net_->Up("ns lab\n"));
        folder_ = "/tmp/t2ut-" + std::to_string(getpid());
        ASSERT_EQ(0, system(("mkdir -p " + folder_).c_str()));
        nlohmann::json catalogue = {
            {"accounts", {{{"u", kUser}, {"password", kPassword}}}},
            {"devices", {{{"name", "tunnel-nvr"}, {"sn", kSerial}, {"owner", kUser}}}},
        };
        std::ofstream(folder_ + "/devices.json") << catalogue.dump();
        ASSERT_TRUE(net_->Start(
            cloud_, "lab", VOLDEX_CLOUD_SIM,
            {"--port", "0", "--devices", folder_ + "/devices.json", "--stun", "127.0.0.1", "--stun-alt", "127.0.0.2"}));
        base_ = "http://127.0.0.1:" + std::to_string(cloud_.Port());
        in_ = std::make_unique<netns::ScopedNetns>(net_->Name("lab"));
        ASSERT_TRUE(in_->Ok());
        // The device's services, each answering with its own name.
        std::vector<std::string> args = {"--cloud", base_,   "--stun",         "127.0.0.1",
                                         "--sn",    kSerial, "--control-port", "0"};
        for (const char *name : {"HttpPort", "SdkMapPort", "RTSPPort", "MediaPort"}) {
            services_.push_back(std::make_unique<NamedService>(std::string(name) + "-ok"));
            services_.back()->Run();
            args.insert(args.end(),
                        {"--service", std::string(name) + "=127.0.0.1:" + std::to_string(services_.back()->Port())});
        }
        ASSERT_TRUE(net_->Start(device_, "lab", VOLDEX_P2P_DEVICE, args));
        ASSERT_EQ(0, SDK_T2U_SetCloudUrl(base_.c_str()));
    }
    void TearDown() override
    {
        LibOrvNubra_SetLogFunc(nullptr);
        device_.Stop();
        cloud_.Stop();
        services_.clear();
        in_.reset();
        if (net_) {
            net_->Down();
        }
        if (!folder_.empty()) {
            (void)!system(("rm -rf " + folder_).c_str());
        }
        SDK_T2U_SetCloudUrl(SDK_CLOUD_DEFAULT_BASE_URL);
        SDK_T2U_SetWaitScaleMs(0);
        CloudTest::TearDown();
    }

    // Sends a control line to p2p-device.
    void Control(const std::string &line) { ASSERT_EQ("ok\n", Fetch(static_cast<uint16_t>(device_.Port()), line)); }

    nlohmann::json P2P()
    {
        httplib::Client c(base_);
        auto res = c.Get("/sim/p2p");
        return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
    }

    // Local addresses of the TCP listeners in the namespace ("127.0.0.1:8081", ...).
    std::set<std::string> Listeners()
    {
        std::string out;
        net_->Run("lab", {"ss", "-ltnH"}, &out);
        std::set<std::string> found;
        const std::regex line(R"(LISTEN\s+\d+\s+\d+\s+(\S+)\s)");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
            found.insert((*it)[1]);
        }
        return found;
    }

    std::unique_ptr<netns::Topology> net_;
    std::unique_ptr<netns::ScopedNetns> in_;
    std::vector<std::unique_ptr<NamedService>> services_;
    sim::SimProcess cloud_;
    sim::SimProcess device_;
    std::string folder_;
    std::string base_;
};

#ifndef VOLDEX_T2U_SLOW_CASES

TEST_F(TunnelLab, TunnelCarriesTheServicesOnLoopbackListenersOnly)
{
    const int threadsBefore = SdkThreadCount(kCloudThreads);
    const int held = TcpListen(8081); // 8081 is taken: HTTP lands on 8082
    ASSERT_GE(held, 0);
    SDK_T2U_S *t2u = SDK_T2U_Create();
    ASSERT_EQ(0, SDK_T2U_SetWaitTime(t2u, kWaitS));
    SDK_CLOUD_DEV_INFO_S rec{};
    rec.stPorts.aulNat[SDK_CLOUD_PORT_HTTPS] = 443;
    rec.stPorts.aulLocal[SDK_CLOUD_PORT_HTTP] = 80;
    ASSERT_EQ(0, SDK_T2U_Connect(t2u, kUser, kPassword, kSerial, "ignored", &rec));

    EXPECT_EQ(8082u, rec.stPorts.aulNat[SDK_CLOUD_PORT_HTTP]);
    EXPECT_EQ(6061u, rec.stPorts.aulNat[SDK_CLOUD_PORT_SDK]);
    EXPECT_EQ(5555u, rec.stPorts.aulNat[SDK_CLOUD_PORT_RTSP]);
    EXPECT_EQ(7071u, rec.stPorts.aulNat[SDK_CLOUD_PORT_LIVE]);
    EXPECT_EQ(443u, rec.stPorts.aulNat[SDK_CLOUD_PORT_HTTPS]); // untouched slots
    EXPECT_EQ(80u, rec.stPorts.aulLocal[SDK_CLOUD_PORT_HTTP]);
    EXPECT_EQ(4444, SDK_T2U_PeekServicePort(SDK_T2U_SERVICE_HTTPMAP));
    EXPECT_EQ("HttpPort-ok", Fetch(8082)); // through the tunnel to the device's service

    const std::set<std::string> listening = Listeners();
    for (const char *port : {"8082", "6061", "5555", "7071", "4444", "10000"}) {
        EXPECT_EQ(1u, listening.count(std::string("127.0.0.1:") + port)) << port;
        EXPECT_EQ(0u, listening.count(std::string("0.0.0.0:") + port)) << port;
        EXPECT_EQ(0u, listening.count(std::string("*:") + port)) << port;
    }
    const nlohmann::json p2p = P2P();
    EXPECT_EQ(1, p2p.value("trystun", -1));
    EXPECT_EQ(0, p2p.value("tryturn", -1));
    EXPECT_GT(SdkThreadCountWhen([&](int n) { return n > threadsBefore; }, kCloudThreads), threadsBefore);

    SDK_T2U_Destroy(t2u);
    const std::set<std::string> after = Listeners();
    for (const char *port : {"8082", "6061", "5555", "7071", "4444", "10000"}) {
        EXPECT_EQ(0u, after.count(std::string("127.0.0.1:") + port)) << port;
    }
    EXPECT_EQ(threadsBefore, SdkThreadCountWhen([&](int n) { return n == threadsBefore; }, kCloudThreads));
    close(held);
}

// Each port the SDK's login and views use from the record reaches its own service at the device:
// the live view's media connection, a connection of its own to the record's live port, included.
TEST_F(TunnelLab, EachRecordSlotReachesItsServiceAtTheDevice)
{
    SDK_T2U_S *t2u = SDK_T2U_Create();
    ASSERT_EQ(0, SDK_T2U_SetWaitTime(t2u, kWaitS));
    SDK_CLOUD_DEV_INFO_S rec{};
    ASSERT_EQ(0, SDK_T2U_Connect(t2u, kUser, kPassword, kSerial, "", &rec));
    const struct {
        SDK_CLOUD_PORT_INDEX_E slot;
        const char *service;
    } slots[] = {
        {SDK_CLOUD_PORT_HTTP, "HttpPort-ok"},
        {SDK_CLOUD_PORT_SDK, "SdkMapPort-ok"},
        {SDK_CLOUD_PORT_RTSP, "RTSPPort-ok"},
        {SDK_CLOUD_PORT_LIVE, "MediaPort-ok"},
    };
    for (const auto &s : slots) {
        SCOPED_TRACE(s.service);
        EXPECT_EQ(s.service, Fetch(static_cast<uint16_t>(rec.stPorts.aulNat[s.slot])));
    }
    SDK_T2U_Destroy(t2u);
}

// A device that never punches: TryStun is posted again a few times, each with a new session id,
// then one TryTurn names the last of them, and the wait ends.
TEST_F(TunnelLab, WithoutProbesTryStunAgainThenOneTryTurnThenTimeOutAndNothingLeft)
{
    Control("probes off\n");
    SDK_T2U_S *t2u = SDK_T2U_Create();
    ASSERT_EQ(0, SDK_T2U_SetWaitTime(t2u, kWaitS));
    SDK_CLOUD_DEV_INFO_S rec{};
    EXPECT_EQ(-1, SDK_T2U_Connect(t2u, kUser, kPassword, kSerial, "", &rec));
    EXPECT_TRUE(Logged("TryT2UConnect time out"));
    EXPECT_EQ(0u, rec.stPorts.aulNat[SDK_CLOUD_PORT_HTTP]);

    const nlohmann::json p2p = P2P();
    constexpr size_t kTryStuns = 1 + NUBRA_TRYSTUN_REPOSTS;
    EXPECT_EQ(static_cast<int>(kTryStuns), p2p.value("trystun", -1));
    ASSERT_EQ(1, p2p.value("tryturn", -1));
    const auto &reqs = p2p["requests"];
    ASSERT_EQ(kTryStuns + 1, reqs.size());
    std::set<std::string> ids;
    for (size_t i = 0; i < kTryStuns; ++i) {
        EXPECT_EQ("TryStun", reqs[i]["t"]);
        EXPECT_EQ(reqs[0]["op"], reqs[i]["op"]);
        EXPECT_TRUE(std::regex_match(reqs[i]["cid"].get<std::string>(),
                                     std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{16}")));
        ids.insert(reqs[i]["cid"].get<std::string>());
    }
    EXPECT_EQ(kTryStuns, ids.size()) << "a new session id each time";
    EXPECT_EQ("TryTurn", reqs[kTryStuns]["t"]);
    EXPECT_EQ(reqs[kTryStuns - 1]["cid"], reqs[kTryStuns]["cid"]);
    EXPECT_EQ(reqs[0]["op"], reqs[kTryStuns]["op"]);
    SDK_T2U_Destroy(t2u);
    for (const std::string &l : Listeners()) {
        EXPECT_EQ(l.npos, l.find(":100")) << l; // no keep-alive listener
    }
}

TEST_F(TunnelLab, TryDetectOnlyFromTheStunServer)
{
    SDK_T2U_S *t2u = SDK_T2U_Create();
    ASSERT_EQ(0, SDK_T2U_SetWaitTime(t2u, kWaitS));
    SDK_CLOUD_DEV_INFO_S rec{};
    ASSERT_EQ(0, SDK_T2U_Connect(t2u, kUser, kPassword, kSerial, "", &rec));
    LibOrvNubra_SetLogFunc(KeepCoreLine);

    const int rx = loopback::Udp();
    ASSERT_GE(rx, 0);
    const uint16_t rxPort = PortOf(rx);
    httplib::Client c(base_);
    auto detect = [&](const char *from, int length) {
        nlohmann::json j = {{"si", "127.0.0.1"}, {"sp", 0}, {"di", "127.0.0.1"}, {"dp", rxPort},
                            {"pl", length},      {"pn", 3}, {"pt", 100},         {"from", from}};
        auto res = c.Post("/sim/trydetect", j.dump(), "application/json");
        ASSERT_TRUE(res && res->status == 200);
    };
    detect("other", 30); // from the STUN address's other port: dropped
    {
        std::unique_lock<std::mutex> lock(g_coreMutex); // until the context has read and dropped it
        g_coreCond.wait(lock, [] {
            return std::any_of(g_coreLines.begin(), g_coreLines.end(),
                               [](const std::string &l) { return l.find("is not the STUN server's") != l.npos; });
        });
    }
    detect("stun", 20);
    std::vector<std::string> got;
    while (got.size() < 3) {
        pollfd p{rx, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 30000), 0);
        char buf[4096];
        const ssize_t n = recv(rx, buf, sizeof buf, 0);
        got.emplace_back(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ("0,20,012345678901234", got[0]);
    EXPECT_EQ("1,20,012345678901234", got[1]);
    EXPECT_EQ("2,20,012345678901234", got[2]);
    EXPECT_EQ(-1, recv(rx, nullptr, 0, MSG_DONTWAIT)); // nothing of the dropped burst
    close(rx);
    SDK_T2U_Destroy(t2u);
}

TEST_F(TunnelLab, EdgeCasesOfTheWait)
{
    SDK_T2U_SetWaitScaleMs(100);
    SDK_T2U_S *t2u = SDK_T2U_Create();
    SDK_CLOUD_DEV_INFO_S rec{};
    // Wait 0: the wait ends at once.
    ASSERT_EQ(0, SDK_T2U_SetWaitTime(t2u, 0));
    EXPECT_EQ(-1, SDK_T2U_Connect(t2u, kUser, kPassword, kSerial, "", &rec));
    EXPECT_TRUE(Logged("TryT2UConnect time out"));
    // A serial number the account does not list: the whole wait, no request.
    ClearLogs();
    ASSERT_EQ(0, SDK_T2U_SetWaitTime(t2u, 3));
    EXPECT_EQ(-1, SDK_T2U_Connect(t2u, kUser, kPassword, "SN-NOT-LISTED", "", &rec));
    EXPECT_TRUE(Logged("TryT2UConnect time out"));
    // Wrong credentials: the list fails.
    ClearLogs();
    EXPECT_EQ(-1, SDK_T2U_Connect(t2u, kUser, "wrong", kSerial, "", &rec));
    EXPECT_TRUE(Logged("List All MyDevices fail. httpret is -1."));
    SDK_T2U_Destroy(t2u);

    // A second Connect on one object replaces the first tunnel; the ports move on.
    SDK_T2U_SetWaitScaleMs(0);
    t2u = SDK_T2U_Create();
    ASSERT_EQ(0, SDK_T2U_SetWaitTime(t2u, kWaitS));
    ASSERT_EQ(0, SDK_T2U_Connect(t2u, kUser, kPassword, kSerial, "", &rec));
    const uint32_t first = rec.stPorts.aulNat[SDK_CLOUD_PORT_HTTP];
    EXPECT_EQ("HttpPort-ok", Fetch(static_cast<uint16_t>(first)));
    ASSERT_EQ(0, SDK_T2U_Connect(t2u, kUser, kPassword, kSerial, "", &rec));
    const uint32_t second = rec.stPorts.aulNat[SDK_CLOUD_PORT_HTTP];
    EXPECT_EQ(first + 1, second);
    EXPECT_EQ("", Fetch(static_cast<uint16_t>(first))); // the first tunnel's listener is gone
    EXPECT_EQ("HttpPort-ok", Fetch(static_cast<uint16_t>(second)));
    SDK_T2U_Destroy(t2u);
}

// A notification that comes once Connect has given up writes nothing: the caller may already have
// destroyed the record, or gone on to another login.
TEST_F(TunnelLab, LateNotificationWritesNothingIntoTheRecord)
{
    Control("probes off\n"); // no punch comes through: the notification below is the only one
    SDK_T2U_S *t2u = SDK_T2U_Create();
    ASSERT_EQ(0, SDK_T2U_SetWaitTime(t2u, 0));
    SDK_CLOUD_DEV_INFO_S rec{};
    rec.stPorts.aulNat[SDK_CLOUD_PORT_HTTP] = 18000;
    rec.stPorts.aulNat[SDK_CLOUD_PORT_LIVE] = 17070;
    ASSERT_EQ(-1, SDK_T2U_Connect(t2u, kUser, kPassword, kSerial, "", &rec));

    EXPECT_EQ(-1, SDK_T2U_OnTunnelConnected(t2u, "0A1B2C3D-4E5F-6071-8293A4B5C6D7E8F9", "\"TunnelMode\":\"\""));
    EXPECT_TRUE(Logged("came up after the wait ended"));
    EXPECT_EQ(18000u, rec.stPorts.aulNat[SDK_CLOUD_PORT_HTTP]);
    EXPECT_EQ(17070u, rec.stPorts.aulNat[SDK_CLOUD_PORT_LIVE]);
    EXPECT_EQ(0u, rec.stPorts.aulNat[SDK_CLOUD_PORT_SDK]);
    EXPECT_EQ(8080, SDK_T2U_PeekServicePort(SDK_T2U_SERVICE_HTTP)); // no port handed out
    for (const std::string &l : Listeners()) {
        EXPECT_EQ(l.npos, l.find(":8081")) << l;
    }
    SDK_T2U_Destroy(t2u);
}

// The process-wide port counters: each rule takes the next port that binds; after 65535 a counter
// starts again at its first port. A session that is gone still consumes the port it was tried on.
class PortCounters : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        NETNS_SKIP_WITHOUT_NAMESPACES();
        net_ = std::make_unique<netns::Topology>("t2uc");
        ASSERT_TRUE(net_->Up("ns lab\n"));
        in_ = std::make_unique<netns::ScopedNetns>(net_->Name("lab"));
        ASSERT_TRUE(in_->Ok());
    }
    void TearDown() override
    {
        in_.reset();
        if (net_) {
            net_->Down();
        }
        CloudTest::TearDown();
    }
    std::unique_ptr<netns::Topology> net_;
    std::unique_ptr<netns::ScopedNetns> in_;
};

TEST_F(PortCounters, NextPortWrapsAfterTheLastAndSkipsBusyOnes)
{
    struct Case {
        const char *name;
        const char *service;
        int32_t counter;            // the last port handed out before the rule
        std::vector<uint16_t> held; // ports something else listens on
        int32_t expected;           // the port the rule is tried on
    };
    const Case cases[] = {
        {"NextAboveTheCounter", SDK_T2U_SERVICE_HTTP, 9000, {}, 9001},
        {"FirstPortOfAFreshCounter", SDK_T2U_SERVICE_HTTPMAP, 4443, {}, 4444},
        {"LastPortOfTheRange", SDK_T2U_SERVICE_RTSP, 65534, {}, 65535},
        {"AfterTheLastTheFirstAgain", SDK_T2U_SERVICE_HTTP, 65535, {}, 8081},
        {"BusyLastPortWrapsToTheFirst", SDK_T2U_SERVICE_SDK, 65534, {65535}, 6061},
        {"BusyPortsAfterTheWrapAreSkipped", SDK_T2U_SERVICE_MEDIA, 65535, {7071, 7072}, 7073},
    };
    NubraClient *client = LibOrvNubra_CreateClient(kUser, kPassword); // no context: every rule gets -2
    ASSERT_NE(nullptr, client);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> held;
        for (uint16_t port : c.held) {
            held.push_back(TcpListen(port));
            ASSERT_GE(held.back(), 0) << port;
        }
        ASSERT_EQ(0, SDK_T2U_SetServicePort(c.service, c.counter));
        EXPECT_EQ(-2, SDK_T2U_AddServiceRule(client, "NO-SESSION", 0, c.service, SDK_T2U_LISTEN_ADDR, nullptr));
        EXPECT_EQ(c.expected, SDK_T2U_PeekServicePort(c.service));
        for (int fd : held) {
            close(fd);
        }
    }
    LibOrvNubra_DeleteClient(client);

    EXPECT_EQ(-1, SDK_T2U_SetServicePort("NoSuchService", 9000));
    EXPECT_EQ(-1, SDK_T2U_SetServicePort(SDK_T2U_SERVICE_HTTP, 8079)); // below the counter's start
    EXPECT_EQ(-1, SDK_T2U_SetServicePort(SDK_T2U_SERVICE_HTTP, 65536));
    EXPECT_EQ(-1, SDK_T2U_AddServiceRule(nullptr, "X", 0, SDK_T2U_SERVICE_HTTP, SDK_T2U_LISTEN_ADDR, nullptr));
}

#else // the cases that take the tunnel keep-alive's real minute

TEST_F(TunnelLab, SilentDeviceLosesTheTunnelAfterTwoFailedProbes)
{
    SDK_T2U_S *t2u = SDK_T2U_Create();
    ASSERT_EQ(0, SDK_T2U_SetWaitTime(t2u, kWaitS));
    SDK_CLOUD_DEV_INFO_S rec{};
    ASSERT_EQ(0, SDK_T2U_Connect(t2u, kUser, kPassword, kSerial, "", &rec));
    const uint16_t http = static_cast<uint16_t>(rec.stPorts.aulNat[SDK_CLOUD_PORT_HTTP]);
    EXPECT_EQ("HttpPort-ok", Fetch(http));
    LibOrvNubra_SetLogFunc(KeepCoreLine);
    Control("keepalive off\n");
    {
        std::unique_lock<std::mutex> lock(g_coreMutex);
        g_coreCond.wait(lock, [] {
            return std::any_of(g_coreLines.begin(), g_coreLines.end(), [](const std::string &l) {
                return l.find("T2U Keepalive failed, quiting thread and close session") != l.npos;
            });
        });
        size_t failedProbes = 0;
        for (const std::string &l : g_coreLines) {
            failedProbes += l.find("Recive T2U Keepalive ERROR") != l.npos;
        }
        EXPECT_EQ(2u, failedProbes);
    }
    // The give-up is logged just before the session closes: its listeners go a moment later.
    const auto listening = [&] {
        const std::string suffix = ":" + std::to_string(http);
        for (const std::string &l : Listeners()) {
            if (l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return true;
            }
        }
        return false;
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (listening() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(listening()) << "the session's listeners outlived it";
    EXPECT_EQ("", Fetch(http));
    SDK_T2U_Destroy(t2u);
}

#endif

} // namespace
