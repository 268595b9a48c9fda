// STUN exchanges on the loopback: stund as the server (open host, mapped address, port
// preservation, hairpin), a server of the test's own that mixes forged and stray datagrams into
// its answers or stays silent, and the cloud layer's socket calls.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "netns_topology.h"
#include "nubra_stun.h"
#include "sdk_bytes.h"
#include "stund_peer.h"

namespace {

using namespace std::chrono_literals;
using stuntest::Ip;
using Bytes = std::vector<uint8_t>;

// Classification rounds against stund long enough for a loaded machine: the answers to a round's
// requests must be back before the round ends, or the classification counts them as missing.
constexpr uint32_t kPatientRoundMs = 1000;

// A port nobody uses at the moment of the call.
uint16_t FreeUdpPort()
{
    stuntest::TestSocket s;
    return s.Address().port;
}

// A binding response for the transaction id with MAPPED-ADDRESS and CHANGED-ADDRESS.
Bytes Answer(const uint8_t *id, StunAddress4 mapped, StunAddress4 changed = {})
{
    StunMessage m;
    m.msgHdr.msgType = BindResponseMsg;
    std::memcpy(m.msgHdr.id, id, STUN_TRANSACTION_ID_SIZE);
    m.hasMappedAddress = true;
    m.mappedAddress.ipv4 = mapped;
    if (changed.addr != 0) {
        m.hasChangedAddress = true;
        m.changedAddress.ipv4 = changed;
    }
    Bytes out(STUN_MAX_MESSAGE_SIZE);
    out.resize(stunEncodeMessage(m, out.data(), out.size(), StunAtrString{}));
    return out;
}

void SendTo(int fd, const Bytes &msg, StunAddress4 to)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(to.port);
    a.sin_addr.s_addr = htonl(to.addr);
    sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

TEST(StunStund, OpenHostKeepsItsPortAndHearsItsHairpin)
{
    stuntest::StundPeer stund;
    ASSERT_TRUE(stund.StartOnLoopback());
    bool preserved = false;
    bool hairpin = false;
    EXPECT_EQ(StunTypeOpen, stunNatType(stund.Server(), &preserved, &hairpin, 0, 0, kPatientRoundMs));
    EXPECT_TRUE(preserved);
    EXPECT_TRUE(hairpin);
    const std::string server = "127.0.0.1:" + std::to_string(stund.Server().port);
    EXPECT_EQ(StunTypeOpen, NubraStun_GetNatType(server.c_str()));
}

TEST(StunStund, MappedAddressAndPort)
{
    stuntest::StundPeer stund;
    ASSERT_TRUE(stund.StartOnLoopback());
    const uint16_t port = stund.Server().port;
    const std::string withPort = "127.0.0.1:" + std::to_string(port);
    const uint16_t fixed = FreeUdpPort();
    struct Case {
        const char *name;
        const char *local;
        int localPort;
        std::string server;
        int serverPort;
        int expectPort; // 0: any non-zero port
    };
    const Case cases[] = {
        {"AnyLocalAddressAndPort", "", 0, "127.0.0.1", port, 0},
        {"LocalPortKept", "0.0.0.0", fixed, "127.0.0.1", port, fixed},
        {"PortInTheServerText", nullptr, 0, withPort, 0, 0},
        {"ServerPortReplacesTheText", "127.0.0.1", fixed, "127.0.0.1:9999", port, fixed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char addr[NUBRA_STUN_ADDR_LEN] = "";
        int mapped = -1;
        ASSERT_EQ(0, NubraStun_GetMappedAddress(c.local, c.localPort, c.server.c_str(), c.serverPort, addr, &mapped));
        EXPECT_STREQ("127.0.0.1", addr);
        if (c.expectPort != 0) {
            EXPECT_EQ(c.expectPort, mapped);
        } else {
            EXPECT_GT(mapped, 0);
        }
    }

    // The changed answers of tests 2 and 3 come from the other address or port.
    for (int test : {2, 3}) {
        StunAddress4 local;
        EXPECT_TRUE(stunTest(stund.Server(), test, &local)) << test;
        EXPECT_EQ(Ip(127, 0, 0, 1), local.addr);
    }
}

TEST(StunStund, ClassificationsAndBindingsOnSeveralThreadsAtOnce)
{
    stuntest::StundPeer stund;
    ASSERT_TRUE(stund.StartOnLoopback());
    const std::string server = "127.0.0.1:" + std::to_string(stund.Server().port);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            bool preserved = false;
            bool hairpin = false;
            if (stunNatType(stund.Server(), &preserved, &hairpin, 0, 0, kPatientRoundMs) != StunTypeOpen ||
                !preserved || !hairpin) {
                ++wrong;
            }
        });
        threads.emplace_back([&] {
            char addr[NUBRA_STUN_ADDR_LEN];
            int port = 0;
            if (NubraStun_GetMappedAddress("", 0, server.c_str(), 0, addr, &port) != 0 ||
                std::strcmp(addr, "127.0.0.1") != 0 || port == 0) {
                ++wrong;
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(0, wrong.load());
}

// A server of the test: every request it receives is handed to `answer` with a socket to answer
// from and one at another address.
class ScriptedServer {
public:
    using Script =
        std::function<void(const Bytes &request, StunAddress4 from, int self, int other, StunAddress4 selfAddress)>;
    explicit ScriptedServer(Script script) : script_(std::move(script)), other_(Ip(127, 0, 0, 3))
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedServer()
    {
        stop_ = true;
        thread_.join();
    }
    StunAddress4 Address() const { return self_.Address(); }
    std::vector<Bytes> Requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Run()
    {
        while (!stop_) {
            pollfd p{self_.Fd(), POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            uint8_t buf[STUN_MAX_MESSAGE_SIZE];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(self_.Fd(), buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n <= 0) {
                continue;
            }
            Bytes request(buf, buf + n);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            script_(request, {ntohs(from.sin_port), ntohl(from.sin_addr.s_addr)}, self_.Fd(), other_.Fd(),
                    self_.Address());
        }
    }
    Script script_;
    stuntest::TestSocket self_;
    stuntest::TestSocket other_;
    mutable std::mutex mutex_;
    std::vector<Bytes> requests_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(StunExchange, AnswerCountsOnlyWithItsWholeIdFromWhereTheRequestWent)
{
    const StunAddress4 truth{40001, Ip(198, 51, 100, 23)};
    const StunAddress4 forged{40002, Ip(198, 51, 100, 66)};
    const StunAddress4 elsewhere{40003, Ip(198, 51, 100, 77)};
    // Before each answer: the right id from another address, an id that differs only in its
    // last byte, and a datagram that is no STUN message; two requests in three get only those.
    std::atomic<int> seen{0};
    ScriptedServer server([&](const Bytes &req, StunAddress4 from, int self, int other, StunAddress4) {
        if (req.size() < STUN_HEADER_SIZE) {
            return;
        }
        uint8_t id[STUN_TRANSACTION_ID_SIZE];
        std::memcpy(id, req.data() + 4, sizeof id);
        SendTo(other, Answer(id, elsewhere), from);
        uint8_t otherId[STUN_TRANSACTION_ID_SIZE];
        std::memcpy(otherId, id, sizeof otherId);
        otherId[15] ^= 0xFF;
        SendTo(self, Answer(otherId, forged), from);
        SendTo(self, {'n', 'o', 't', ' ', 's', 't', 'u', 'n'}, from);
        if (++seen % 3 == 0) {
            SendTo(self, Answer(id, truth), from);
        }
    });
    struct Case {
        int test;
        StunAddress4 expected; // tests 1 and 10 must come from the server, test 2 comes from elsewhere
    };
    const Case cases[] = {{1, truth}, {10, truth}, {2, elsewhere}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.test);
        const size_t before = server.Requests().size();
        StunAddress4 local;
        ASSERT_TRUE(stunTest(server.Address(), c.test, &local));
        EXPECT_EQ(c.expected.addr, local.addr);
        EXPECT_EQ(c.expected.port, local.port);
        if (c.test != 2) {
            const std::vector<Bytes> requests = server.Requests();
            ASSERT_GE(requests.size() - before, 3u); // sent again while waiting
            for (size_t i = before; i < requests.size(); ++i) {
                EXPECT_EQ(Bytes(requests[before].begin() + 4, requests[before].begin() + 20),
                          Bytes(requests[i].begin() + 4, requests[i].begin() + 20)); // one transaction
            }
        }
    }
}

TEST(StunExchange, ClassificationFromWhichTestsAreAnswered)
{
    // The scripted server answers the listed tests only, naming itself as CHANGED-ADDRESS so that
    // test 10 comes back to it too; test 10's mapping is test 1's or another one.
    const StunAddress4 afar{40001, Ip(198, 51, 100, 23)};
    const StunAddress4 afarOtherPort{40999, Ip(198, 51, 100, 23)};
    const StunAddress4 local{40001, Ip(127, 0, 0, 1)};
    struct Case {
        const char *name;
        std::set<int> answered;
        StunAddress4 mapped;
        StunAddress4 mapped10;
        NatType expected;
    };
    const Case cases[] = {
        {"OnlyTest1FromAfar", {1}, afar, afar, StunTypePortRestrictedNat}, // same mapping holds untested
        {"Tests1And10SameMapping", {1, 10}, afar, afar, StunTypePortRestrictedNat},
        {"Test3Too", {1, 3, 10}, afar, afar, StunTypeRestrictedNat},
        {"Test2Too", {1, 2, 10}, afar, afar, StunTypeConeNat},
        {"OtherMappingForTest10", {1, 3, 10}, afar, afarOtherPort, StunTypeSymNat},
        {"LocalMappingTest2Unanswered", {1, 3, 10}, local, local, StunTypeSymFirewall},
        {"LocalMappingTest2Answered", {1, 2, 10}, local, local, StunTypeOpen},
        {"Nothing", {}, afar, afar, StunTypeBlocked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server([&](const Bytes &req, StunAddress4 from, int fd, int, StunAddress4 self) {
            if (req.size() >= STUN_HEADER_SIZE && c.answered.count(req[4]) != 0) {
                SendTo(fd, Answer(req.data() + 4, req[4] == 10 ? c.mapped10 : c.mapped, self), from);
            }
        });
        bool preserved = true;
        bool hairpin = true;
        EXPECT_EQ(c.expected, stunNatType(server.Address(), &preserved, &hairpin, 0, 0));
        EXPECT_FALSE(preserved); // 40001 is never a port of the classification's pair
        EXPECT_FALSE(hairpin);
    }
}

TEST(StunExchange, NoAnswerKeepsTheLocalValues)
{
    stuntest::TestSocket silent;
    const uint16_t fixed = FreeUdpPort();
    struct Case {
        const char *name;
        const char *local;
        int localPort;
        const char *addr;
        int port;
    };
    const Case cases[] = {
        {"AnyAddress", "", 0, "0.0.0.0", 0},
        {"GivenAddressAndPort", "127.0.0.1", fixed, "127.0.0.1", fixed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char addr[NUBRA_STUN_ADDR_LEN] = "x";
        int port = -1;
        EXPECT_EQ(
            0, NubraStun_GetMappedAddress(c.local, c.localPort, "127.0.0.1", silent.Address().port, addr, &port, 2000));
        EXPECT_STREQ(c.addr, addr);
        EXPECT_EQ(c.port, port);
    }
    int requests = 0;
    uint8_t buf[64];
    while (recv(silent.Fd(), buf, sizeof buf, MSG_DONTWAIT) == 28) {
        ++requests;
    }
    // 0, 100, 300, 700 and 1500 ms into each wait; the wait is long enough that a late-scheduled
    // thread still sends the first three.
    EXPECT_GE(requests, 2 * 3);
    EXPECT_LE(requests, 2 * 5);

    char addr[NUBRA_STUN_ADDR_LEN];
    int port = 0;
    EXPECT_EQ(-1, NubraStun_GetMappedAddress("", -1, "127.0.0.1", 3478, addr, &port));
    EXPECT_EQ(-1, NubraStun_GetMappedAddress("", 0, "127.0.0.1", 70000, addr, &port));
    EXPECT_EQ(-1, NubraStun_GetMappedAddress("", 0, nullptr, 3478, addr, &port));
    EXPECT_EQ(-1, NubraStun_GetMappedAddress("", 0, "127.0.0.1:80", 0, addr, &port));
}

TEST(NubraStun, BindingOutAndAnswerIn)
{
    stuntest::TestSocket server;
    const std::string serverText = "127.0.0.1:" + std::to_string(server.Address().port);
    const int fd = NubraStun_OpenPort(0);
    ASSERT_GE(fd, 0);
    uint8_t id[STUN_TRANSACTION_ID_SIZE] = {};
    ASSERT_EQ(0, NubraStun_SendBinding(fd, serverText.c_str(), id));
    uint8_t req[64];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ASSERT_EQ(28, recvfrom(server.Fd(), req, sizeof req, 0, reinterpret_cast<sockaddr *>(&from), &len));
    EXPECT_EQ(0, std::memcmp(req + 4, id, sizeof id));
    EXPECT_EQ(1, id[0]);

    const StunAddress4 client{ntohs(from.sin_port), Ip(127, 0, 0, 1)};
    SendTo(server.Fd(), Answer(id, {40001, Ip(198, 51, 100, 23)}), client);
    uint8_t buf[NUBRA_STUN_RECV_SIZE];
    char src[NUBRA_STUN_ADDR_LEN] = "";
    int srcPort = 0;
    const int n = NubraStun_RecvFrom(fd, buf, src, &srcPort);
    ASSERT_GT(n, 0);
    EXPECT_STREQ("127.0.0.1", src);
    EXPECT_EQ(server.Address().port, srcPort);
    char mapped[NUBRA_STUN_ADDR_LEN] = "";
    int mappedPort = 0;
    uint8_t answerId[STUN_TRANSACTION_ID_SIZE] = {};
    ASSERT_NE(0, NubraStun_ParseResponse(buf, n, mapped, &mappedPort, answerId));
    EXPECT_STREQ("198.51.100.23", mapped);
    EXPECT_EQ(40001, mappedPort);
    EXPECT_EQ(0, std::memcmp(answerId, id, sizeof id));

    // Datagrams that fill the receive buffer may have been cut: refused.
    struct Size {
        size_t bytes;
        int result;
    };
    for (const Size &s : {Size{NUBRA_STUN_RECV_SIZE - 2, static_cast<int>(NUBRA_STUN_RECV_SIZE - 2)},
                          Size{NUBRA_STUN_RECV_SIZE - 1, -1}, Size{NUBRA_STUN_RECV_SIZE + 100, -1}}) {
        SCOPED_TRACE(s.bytes);
        SendTo(server.Fd(), Bytes(s.bytes, 0x55), client);
        EXPECT_EQ(s.result, NubraStun_RecvFrom(fd, buf, nullptr, nullptr));
    }

    EXPECT_EQ(-1, NubraStun_SendBinding(-1, serverText.c_str()));
    EXPECT_EQ(-1, NubraStun_SendBinding(fd, "127.0.0.1:80"));
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    EXPECT_EQ(-2, NubraStun_SendBinding(pipeFds[1], serverText.c_str())); // not a socket: nothing went out
    close(pipeFds[0]);
    close(pipeFds[1]);
    close(fd);
}

// Local ports handed out in a known order in place of random ones: the last is handed out again
// once the list is used up; every pick is counted.
struct ListedPorts {
    std::vector<uint16_t> ports;
    size_t picks = 0;

    static uint16_t Pick(void *user)
    {
        auto *self = static_cast<ListedPorts *>(user);
        const size_t i = std::min(self->picks++, self->ports.size() - 1);
        return self->ports[i];
    }
};

TEST(StunRandomPort, TakenPortIsPickedAgainThenGivenUpWithAReason)
{
    stuntest::StundPeer stund;
    ASSERT_TRUE(stund.StartOnLoopback());
    stuntest::TestSocket held(INADDR_ANY);
    const uint16_t taken = held.Address().port;
    const uint16_t free = FreeUdpPort();
    // Each row: how many picks in a row meet the taken port before the free one comes.
    struct Case {
        const char *name;
        int takenPicks;
    };
    const Case cases[] = {
        {"FirstPickFree", 0},
        {"FirstPickTaken", 1},
        {"FreeOnTheLastPick", STUN_RANDOM_PORT_PICKS - 1},
        {"EveryPickTaken", STUN_RANDOM_PORT_PICKS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListedPorts listed;
        listed.ports.assign(static_cast<size_t>(c.takenPicks), taken);
        listed.ports.push_back(free);
        const bool answered = c.takenPicks < STUN_RANDOM_PORT_PICKS;
        const auto picks = static_cast<size_t>(std::min(c.takenPicks + 1, STUN_RANDOM_PORT_PICKS));
        stunSetPortPick(ListedPorts::Pick, &listed);
        StunAddress4 local;
        testing::internal::CaptureStdout();
        const bool ok = stunTest(stund.Server(), 1, &local);
        const std::string printed = testing::internal::GetCapturedStdout();
        stunSetPortPick(nullptr, nullptr);
        EXPECT_EQ(answered, ok);
        EXPECT_EQ(picks, listed.picks);
        if (answered) {
            EXPECT_EQ(free, local.port); // no NAT on the loopback: the mapped port is the one bound
        } else {
            EXPECT_NE(std::string::npos, printed.find("No free local port for STUN after 8 picks")) << printed;
        }
    }
}

TEST(StunUdp, SocketsAndSendsRefuseMisuse)
{
    stuntest::TestSocket taken(INADDR_ANY);
    EXPECT_EQ(-1, stunOpenUdpPort(taken.Address().port, 0));
    EXPECT_EQ(-1, stunOpenUdpPort(0, Ip(198, 51, 100, 1))); // not an address of this host
    EXPECT_EQ(-1, NubraStun_OpenPort(70000));
    UdpSocket sock(stunOpenUdpPort(0, Ip(127, 0, 0, 1)));
    ASSERT_TRUE(sock.Valid());
    const uint8_t byte = 0;
    EXPECT_FALSE(stunSendUdp(sock.Get(), &byte, 1, Ip(127, 0, 0, 1), 0)); // port 0 takes no address
    EXPECT_FALSE(stunSendUdp(sock.Get(), &byte, 1, 0, 3478));             // a port needs an address
    EXPECT_FALSE(stunSendUdp(sock.Get(), &byte, 1, 0, 0));                // not connected
    uint8_t buf[8];
    int len = 0;
    EXPECT_FALSE(getMessage(sock.Get(), buf, &len, nullptr, nullptr));
}

// Watches (on the loopback, as root) the binding requests that go to the server ports and
// answers each at once, before the server can: with the request's id from a wrong address (for
// tests 1 and 10, whose answers must come from where they went), from the server's own address
// with an id that differs in its last byte (forged source), and with a datagram that is no STUN
// message. The false answers carry a mapped address of 198.51.100.9.
class Forger {
public:
    explicit Forger(std::vector<uint16_t> serverPorts) : ports_(std::move(serverPorts)), wrong_(Ip(127, 0, 0, 3))
    {
        sniff_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        raw_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
        sockaddr_ll ll{};
        ll.sll_family = AF_PACKET;
        ll.sll_protocol = htons(ETH_P_IP);
        ll.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
        ok_ = sniff_ >= 0 && raw_ >= 0 && bind(sniff_, reinterpret_cast<sockaddr *>(&ll), sizeof ll) == 0;
        thread_ = std::thread([this] { Run(); });
    }
    ~Forger()
    {
        stop_ = true;
        thread_.join();
        close(sniff_);
        close(raw_);
    }
    bool Ok() const { return ok_; }
    int Forged() const { return forged_; }

private:
    void Run()
    {
        while (!stop_ && ok_) {
            pollfd p{sniff_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            uint8_t pkt[STUN_MAX_MESSAGE_SIZE];
            sockaddr_ll from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(sniff_, pkt, sizeof pkt, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n > 0) {
                Respond(pkt, static_cast<size_t>(n));
            }
        }
    }
    void Respond(const uint8_t *pkt, size_t n)
    {
        const size_t ihl = (pkt[0] & 0x0F) * 4u;
        if (n < ihl + 8 + STUN_HEADER_SIZE || pkt[9] != IPPROTO_UDP) {
            return;
        }
        const uint8_t *udp = pkt + ihl;
        const uint8_t *stun = udp + 8;
        const StunAddress4 client{SDK_LoadBE16(udp), SDK_LoadBE32(pkt + 12)};
        const StunAddress4 server{SDK_LoadBE16(udp + 2), SDK_LoadBE32(pkt + 16)};
        if (std::find(ports_.begin(), ports_.end(), server.port) == ports_.end() ||
            SDK_LoadBE16(stun) != BindRequestMsg) {
            return;
        }
        const int test = stun[4];
        uint8_t id[STUN_TRANSACTION_ID_SIZE];
        std::memcpy(id, stun + 4, sizeof id);
        if (!answered_.insert(Bytes(id, id + sizeof id)).second) {
            return; // the loopback may show a datagram twice (leaving and arriving)
        }
        const StunAddress4 bogus{static_cast<uint16_t>(client.port + 1), Ip(198, 51, 100, 9)};
        if (test == 1 || test == 10) {
            SendTo(wrong_.Fd(), Answer(id, bogus, wrong_.Address()), client);
        }
        id[15] ^= 0xFF;
        Spoof(server, client, Answer(id, bogus, wrong_.Address()));
        SendTo(wrong_.Fd(), {'s', 't', 'r', 'a', 'y'}, client);
        ++forged_;
    }
    // A UDP datagram with the source address and port of our choice.
    void Spoof(StunAddress4 src, StunAddress4 dst, const Bytes &payload)
    {
        Bytes pkt(28 + payload.size(), 0);
        pkt[0] = 0x45;
        pkt[2] = static_cast<uint8_t>(pkt.size() >> 8);
        pkt[3] = static_cast<uint8_t>(pkt.size());
        pkt[8] = 64;
        pkt[9] = IPPROTO_UDP;
        for (int i = 0; i < 4; ++i) {
            pkt[12 + i] = static_cast<uint8_t>(src.addr >> (24 - 8 * i));
            pkt[16 + i] = static_cast<uint8_t>(dst.addr >> (24 - 8 * i));
        }
        const size_t udpLen = 8 + payload.size();
        const uint8_t udp[8] = {static_cast<uint8_t>(src.port >> 8),
                                static_cast<uint8_t>(src.port),
                                static_cast<uint8_t>(dst.port >> 8),
                                static_cast<uint8_t>(dst.port),
                                static_cast<uint8_t>(udpLen >> 8),
                                static_cast<uint8_t>(udpLen),
                                0,
                                0}; // no checksum
        std::memcpy(pkt.data() + 20, udp, sizeof udp);
        std::memcpy(pkt.data() + 28, payload.data(), payload.size());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(dst.addr);
        sendto(raw_, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    std::vector<uint16_t> ports_;
    std::set<Bytes> answered_;
    stuntest::TestSocket wrong_;
    int sniff_ = -1;
    int raw_ = -1;
    bool ok_ = false;
    std::atomic<int> forged_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(StunForged, StundResultsStandAmongForgedAnswers)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    // A namespace of its own: stund on its loopback, where every second request to the server is
    // dropped so that the forged answers to it are the only ones for a round.
    netns::Topology net("stunfg");
    ASSERT_TRUE(net.Up(R"(ns lab
nft lab add table inet f
nft lab add chain inet f in { type filter hook input priority 0 ; }
nft lab add rule inet f in udp dport { 3478, 3479 } numgen inc mod 2 == 0 drop
)"));
    netns::ScopedNetns in(net.Name("lab"));
    ASSERT_TRUE(in.Ok());
    stuntest::StundPeer stund;
    ASSERT_TRUE(stund.Start(Ip(127, 0, 0, 1), Ip(127, 0, 0, 2), 3478, &net, "lab"));
    Forger forger({3478, 3479});
    ASSERT_TRUE(forger.Ok());

    bool preserved = false;
    bool hairpin = false;
    EXPECT_EQ(StunTypeOpen, stunNatType(stund.Server(), &preserved, &hairpin, 0, 0, kPatientRoundMs));
    EXPECT_TRUE(preserved);
    EXPECT_TRUE(hairpin);

    const uint16_t fixed = FreeUdpPort();
    char addr[NUBRA_STUN_ADDR_LEN] = "";
    int port = 0;
    ASSERT_EQ(0, NubraStun_GetMappedAddress("", fixed, "127.0.0.1", 3478, addr, &port));
    EXPECT_STREQ("127.0.0.1", addr);
    EXPECT_EQ(fixed, port);
    EXPECT_GT(forger.Forged(), 0);
}

} // namespace
