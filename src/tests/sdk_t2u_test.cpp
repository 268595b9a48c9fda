// The tunnel glue as far as it works without the cloud client: tunnel objects that never connect,
// the public address by an RFC 3489 binding request (stund as the peer), the binding response reader.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cloud_sim_runner.h"
#include "liborvnubraclient.h"
#include "loopback_sockets.h"
#include "sdk_cloud_test_support.h"
#include "sim_process.h"

namespace {

using namespace std::chrono_literals;

// A UDP port p on 127.0.0.1 that, with p + 1, was free a moment ago.
uint16_t FreeUdpPortPair()
{
    for (;;) {
        const int a = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        bind(a, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        getsockname(a, reinterpret_cast<sockaddr *>(&sa), &len);
        const uint16_t port = ntohs(sa.sin_port);
        const int b = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sa.sin_port = htons(static_cast<uint16_t>(port + 1));
        const bool pair = port < 65535 && bind(b, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
        close(a);
        close(b);
        if (pair) {
            return port;
        }
    }
}

class SdkT2UTest : public CloudTest {
protected:
    void TearDown() override
    {
        SDK_T2U_SetWaitScaleMs(0);
        SDK_T2U_SetStunWaitMs(0);
        SDK_T2U_SetStunServer(SDK_T2U_DEFAULT_STUN_HOST, 0);
        CloudTest::TearDown();
    }
};

// The tunnel end to end is in sdk_t2u_tunnel_test.cpp; here: what fails before any wait.
TEST_F(SdkT2UTest, ConnectWithoutTheCloudFailsAndLeavesTheRecord)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(ClosedTcpPort());
    ASSERT_EQ(0, SDK_T2U_SetCloudUrl(base.c_str()));
    SDK_T2U_S *t2u = SDK_T2U_Create();
    ASSERT_NE(nullptr, t2u);
    EXPECT_EQ(-1, SDK_T2U_SetWaitTime(t2u, -1));
    ASSERT_EQ(0, SDK_T2U_SetWaitTime(t2u, 3));

    SDK_CLOUD_DEV_INFO_S rec{};
    rec.stPorts.aulNat[SDK_CLOUD_PORT_SDK] = 16060;
    EXPECT_EQ(-1, SDK_T2U_Connect(t2u, "alice", "wonder1and", "SN-1", "198.51.100.1", &rec));
    EXPECT_EQ(16060u, rec.stPorts.aulNat[SDK_CLOUD_PORT_SDK]); // no tunnel ports written
    EXPECT_TRUE(Logged("List All MyDevices fail. httpret is -1."));
    EXPECT_FALSE(Logged("TryT2UConnect time out")); // no attempt, so no wait
    SDK_T2U_Destroy(t2u);

    SDK_T2U_Destroy(nullptr);
    EXPECT_EQ(-1, SDK_T2U_SetWaitTime(nullptr, 1));
    EXPECT_EQ(-1, SDK_T2U_Connect(nullptr, "a", "b", "c", "d", &rec));
    SDK_T2U_SetCloudUrl(SDK_CLOUD_DEFAULT_BASE_URL);
}

// The tunnel's own requests to a cloud whose certificate a private authority signed (cloud-sim's
// self-signed one) pass once VOLDEX_SetCloudCaFile names that authority, as the SDK's own do, and
// only then.
TEST_F(SdkT2UTest, TunnelDeviceListTrustsTheCloudCaFileAndNothingElse)
{
    const std::string folder = std::string(VOLDEX_TEST_TMPDIR) + "/t2u-ca-" + std::to_string(getpid());
    cloudsimtest::CloudSimRunner sim(VOLDEX_CLOUD_SIM, folder);
    const nlohmann::json catalogue = {
        {"accounts", {{{"u", "alice"}, {"password", "wonder1and"}}}},
        {"devices", {{{"name", "nvr"}, {"sn", "SN-CA-1"}, {"owner", "alice"}}}},
    };
    // The device list belongs to the P2P service, which runs with its STUN pair of ports.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        started = sim.Start(catalogue, {"--stun", "127.0.0.1", "--stun-port", std::to_string(FreeUdpPortPair())});
    }
    ASSERT_TRUE(started);
    const std::string stranger = folder + "/stranger.pem";
    ASSERT_TRUE(cloudsimtest::MakeSelfSignedCertificate(stranger, folder + "/stranger-key.pem"));
    ASSERT_EQ(0, SDK_T2U_SetCloudUrl(sim.TlsBase().c_str()));
    NubraClient *client = LibOrvNubra_CreateClient("alice", "wonder1and");
    ASSERT_NE(nullptr, client);
    const struct {
        const char *name;
        std::string ca;
        int status;
    } cases[] = {
        {"the system's authorities alone", "", -1},
        {"another private authority", stranger, -1},
        {"the cloud's authority", sim.CertPath(), 200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, VOLDEX_SetCloudCaFile(c.ca.c_str()));
        EXPECT_EQ(c.status, LibOrvNubra_ListAllMyDevicesNoRetry(client));
    }
    EXPECT_EQ(1, LibOrvNubra_GetDeviceCount(client));
    LibOrvNubra_DeleteClient(client);
    VOLDEX_SetCloudCaFile(nullptr);
    SDK_T2U_SetCloudUrl(SDK_CLOUD_DEFAULT_BASE_URL);
    sim.Stop();
    std::filesystem::remove_all(folder);
}

TEST_F(SdkT2UTest, CloudUrlTableRefusesNull)
{
    ASSERT_EQ(0, SDK_T2U_SetCloudUrl("https://cloud.voldex.invalid"));
    EXPECT_EQ(-1, SDK_T2U_SetCloudUrl(nullptr));
    char url[SDK_T2U_URL_LEN];
    ASSERT_EQ(0, SDK_T2U_GetCloudUrl(SDK_T2U_URL_S, url, sizeof url));
    EXPECT_STREQ("https://cloud.voldex.invalid/s", url);
    EXPECT_EQ(-1, SDK_T2U_GetCloudUrl(SDK_T2U_URL_COUNT, url, sizeof url));
}

// stund on 127.0.0.1 (alternate address 127.0.0.2) at a port pair picked for this test.
class StunPeer {
public:
    bool Start()
    {
        std::mt19937 rng(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = static_cast<uint16_t>(40000 + (rng() % 10000) * 2);
            if (!proc_.Spawn("/usr/sbin/stund", {"-h", "127.0.0.1", "-a", "127.0.0.2", "-p", std::to_string(port_),
                                                 "-o", std::to_string(port_ + 1)})) {
                continue;
            }
            SDK_T2U_SetStunServer("127.0.0.1", port_);
            SDK_T2U_SetStunWaitMs(300);
            for (int i = 0; i < 20; ++i) { // answers once it has bound its sockets
                char addr[SDK_T2U_PUBLIC_ADDR_LEN];
                int32_t port = 0;
                // No answer also returns 0, with the address 0.0.0.0 and port 0: only a mapped
                // port is stund's answer.
                if (SDK_T2U_GetPublicAddr(addr, &port) == 0 && port != 0) {
                    return true;
                }
            }
            proc_.Stop();
        }
        return false;
    }
    uint16_t Port() const { return port_; }

private:
    sim::SimProcess proc_;
    uint16_t port_ = 0;
};

TEST_F(SdkT2UTest, PublicAddressFromStund)
{
    StunPeer stund;
    ASSERT_TRUE(stund.Start());
    SDK_T2U_SetStunWaitMs(0); // the default wait
    char addr[SDK_T2U_PUBLIC_ADDR_LEN];
    std::memset(addr, 'x', sizeof addr);
    int32_t port = 0;
    ASSERT_EQ(0, SDK_T2U_GetPublicAddr(addr, &port));
    EXPECT_STREQ("127.0.0.1", addr); // seen from the peer on the loopback
    EXPECT_GT(port, 0);
    EXPECT_LT(port, 65536);
    EXPECT_EQ(-1, SDK_T2U_GetPublicAddr(nullptr, &port));
}

// A UDP peer run by the test: answers each request with what `answer` makes of it.
class FakeStun {
public:
    using Answer = std::vector<std::vector<uint8_t>> (*)(const uint8_t *req, size_t len);
    explicit FakeStun(Answer answer)
        : peer_([answer](const std::string &req, const sockaddr_in &) {
              std::vector<std::string> out;
              for (const auto &m : answer(reinterpret_cast<const uint8_t *>(req.data()), req.size())) {
                  out.emplace_back(m.begin(), m.end());
              }
              return out;
          })
    {}
    uint16_t Port() const { return peer_.Port(); }

private:
    loopback::UdpPeer peer_;

public:
    std::atomic<bool> &fromOtherSocket = peer_.fromOther; // answers come from a second socket (another sender)
};

// A binding response with one MAPPED-ADDRESS 198.51.100.23:40001 for the transaction.
std::vector<uint8_t> Response(const uint8_t *txid)
{
    std::vector<uint8_t> m = {0x01, 0x01, 0x00, 0x0C};
    m.insert(m.end(), txid, txid + SDK_STUN_TXID_LEN);
    std::vector<uint8_t> attr = {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x9C, 0x41, 198, 51, 100, 23};
    m.insert(m.end(), attr.begin(), attr.end());
    return m;
}

TEST_F(SdkT2UTest, OnlyTheAnswerToThisRequestFromTheServerCounts)
{
    FakeStun peer([](const uint8_t *req, size_t len) -> std::vector<std::vector<uint8_t>> {
        if (len < SDK_STUN_HEADER_LEN) {
            return {};
        }
        uint8_t wrong[SDK_STUN_TXID_LEN];
        std::memcpy(wrong, req + 4, sizeof wrong);
        wrong[0] ^= 0xFF;
        return {Response(wrong), {0x01, 0x01}, Response(req + 4)};
    });
    ASSERT_EQ(0, SDK_T2U_SetStunServer("127.0.0.1", peer.Port()));
    SDK_T2U_SetStunWaitMs(1000);
    char addr[SDK_T2U_PUBLIC_ADDR_LEN];
    int32_t port = 0;
    ASSERT_EQ(0, SDK_T2U_GetPublicAddr(addr, &port));
    EXPECT_STREQ("198.51.100.23", addr);
    EXPECT_EQ(40001, port);

    peer.fromOtherSocket = true; // the right answer from the wrong sender counts as no answer
    SDK_T2U_SetStunWaitMs(300);
    ASSERT_EQ(0, SDK_T2U_GetPublicAddr(addr, &port));
    EXPECT_STREQ("0.0.0.0", addr);
    EXPECT_EQ(0, port);
}

// No answer is not a failure: the caller goes on to the NAT ports (UDP may be blocked here).
TEST_F(SdkT2UTest, NoAnswerGivesZeroAddressAfterTheWait)
{
    const int fd = loopback::Udp(); // bound, never answers
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, SDK_T2U_SetStunServer("127.0.0.1", loopback::PortOf(fd)));
    SDK_T2U_SetStunWaitMs(1000);
    char addr[SDK_T2U_PUBLIC_ADDR_LEN];
    int32_t port = 0;
    port = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, SDK_T2U_GetPublicAddr(addr, &port));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_STREQ("0.0.0.0", addr);
    EXPECT_EQ(0, port);
    // the request was sent again while waiting: 0, 100, 300, 700 ms (a busy machine may be late
    // with the last)
    int requests = 0;
    uint8_t buf[64];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) >= static_cast<ssize_t>(SDK_STUN_HEADER_LEN)) {
        EXPECT_EQ(0x00, buf[0]);
        EXPECT_EQ(0x01, buf[1]);
        ++requests;
    }
    EXPECT_GE(requests, 3);
    close(fd);

    ASSERT_EQ(0, SDK_T2U_SetStunServer("name.that.does.not.resolve.invalid", 3478));
    EXPECT_EQ(-2, SDK_T2U_GetPublicAddr(addr, &port));
    EXPECT_EQ(-1, SDK_T2U_SetStunServer("", 3478));
    EXPECT_EQ(-1, SDK_T2U_SetStunServer(std::string(SDK_T2U_STUN_HOST_LEN, 'h').c_str(), 3478));
}

TEST(SdkStunResponse, ReaderAcceptsOnlyWellFormedAnswers)
{
    const uint8_t txid[SDK_STUN_TXID_LEN] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> good = Response(txid);
    auto with = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> m = good;
        m[at] = v;
        return m;
    };
    std::vector<uint8_t> unknownFirst = {0x01, 0x01, 0x00, 0x14};
    unknownFirst.insert(unknownFirst.end(), txid, txid + 16);
    std::vector<uint8_t> pad = {0x80, 0x22, 0x00, 0x04, 'a', 'b', 'c', 'd'};
    unknownFirst.insert(unknownFirst.end(), pad.begin(), pad.end());
    unknownFirst.insert(unknownFirst.end(), good.begin() + 20, good.end());

    struct Case {
        const char *name;
        std::vector<uint8_t> msg;
        int32_t rc;
    };
    const Case cases[] = {
        {"MappedAddress", good, 0},
        {"AfterAnUnknownAttribute", unknownFirst, 0},
        {"NotAResponse", with(1, 0x11), -1},
        {"OtherTransaction", with(10, 0xEE), -1},
        {"Ipv6Family", with(25, 0x02), -1},
        {"BodyLongerThanTheDatagram", with(3, 0x40), -1},
        {"AttributeLongerThanTheBody", with(23, 0x20), -1},
        {"AttributeTooShort", with(23, 0x04), -1},
        {"HeaderOnly", std::vector<uint8_t>(good.begin(), good.begin() + 20), -1},
        {"Truncated", std::vector<uint8_t>(good.begin(), good.begin() + 12), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char addr[SDK_T2U_PUBLIC_ADDR_LEN] = "";
        uint16_t port = 0;
        EXPECT_EQ(c.rc, SDK_T2U_ParseBindingResponse(c.msg.data(), c.msg.size(), txid, addr, sizeof addr, &port));
        if (c.rc == 0) {
            EXPECT_STREQ("198.51.100.23", addr);
            EXPECT_EQ(40001, port);
        }
    }
    char small[8];
    uint16_t port = 0;
    EXPECT_EQ(-1, SDK_T2U_ParseBindingResponse(good.data(), good.size(), txid, small, sizeof small, &port));

    uint8_t req[SDK_STUN_HEADER_LEN];
    SDK_T2U_BuildBindingRequest(txid, req);
    EXPECT_EQ(0, std::memcmp(req, "\x00\x01\x00\x00", 4));
    EXPECT_EQ(0, std::memcmp(req + 4, txid, sizeof txid));
}

} // namespace
