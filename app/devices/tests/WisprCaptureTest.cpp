// Wi-Fi provisioning on the wire, captured on the sending side of a link in namespaces of the
// test's own (a veth pair in 192.0.2.0/24 with a route for 239.0.0.0/8): the cycle's addresses,
// port and byte, the pause after the header, a second payload started once the first thread has
// ended, and a sender that has no route at all.
#include "devices/model/WisprSender.h"

#include "foundation/testing/AppTestSupport.h"

#include "netns_capture.h"
#include "netns_topology.h"

#include <gtest/gtest.h>

#include <QHostAddress>

#include <QSignalSpy>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 20000;
constexpr uint16_t kFencePort = 9;
constexpr uint32_t kFenceGroup = 0xEFFFFFFAu; // 239.255.255.250

constexpr const char *kNetwork = R"(ns phone lan
link phone:wlan0 lan:eth0 192.0.2.1/24 192.0.2.2/24
route phone 239.0.0.0/8 dev wlan0
)";

std::string Dotted(uint32_t a)
{
    return QHostAddress(a).toString().toStdString();
}

std::string HeaderOf(const QByteArray &payload)
{
    return Dotted(WisprSender::cycleAddresses(payload).front());
}

std::vector<netns::CapturedDatagram> ToPort(const std::vector<netns::CapturedDatagram> &all)
{
    std::vector<netns::CapturedDatagram> out;
    for (const auto &d : all) {
        if (d.destinationPort == WisprSender::kPort) {
            out.push_back(d);
        }
    }
    return out;
}

size_t CountTo(const std::vector<netns::CapturedDatagram> &ds, const std::string &address)
{
    size_t n = 0;
    for (const auto &d : ds) {
        n += d.DestinationText() == address;
    }
    return n;
}

// Index of the first datagram to `address` at or after `from`, or -1.
long IndexOf(const std::vector<netns::CapturedDatagram> &ds, const std::string &address, size_t from = 0)
{
    for (size_t i = from; i < ds.size(); ++i) {
        if (ds[i].DestinationText() == address) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

WisprSender::EndReason ReasonOf(const QSignalSpy &spy, int i)
{
    return spy.at(i).at(0).value<WisprSender::EndReason>();
}

class WisprOnTheWire : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETNS_SKIP_WITHOUT_NAMESPACES();
        ASSERT_TRUE(net_.Up(kNetwork));
        capture_ = std::make_unique<netns::PacketCapture>(net_.Name("phone"), "wlan0",
                                                          netns::PacketCapture::Direction::kOutgoing);
        ASSERT_TRUE(capture_->Ok());
    }

    // Until `cycles` header datagrams of this payload have left.
    bool WaitForCycles(const QByteArray &payload, size_t cycles)
    {
        const std::string header = HeaderOf(payload);
        return capture_->WaitFor(
            [&](const std::vector<netns::CapturedDatagram> &ds) { return CountTo(ds, header) >= cycles; }, kWaitMs);
    }

    // Everything the phone sent so far is captured once a datagram sent after it is: the
    // interface hands its outgoing datagrams to the capture in the order they leave.
    bool Fence()
    {
        {
            netns::ScopedNetns in(net_.Name("phone"));
            if (!in.Ok()) {
                return false;
            }
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(kFencePort);
            to.sin_addr.s_addr = htonl(kFenceGroup);
            const bool sent = sendto(fd, "f", 1, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 1;
            close(fd);
            if (!sent) {
                return false;
            }
        }
        return capture_->WaitFor(
            [](const std::vector<netns::CapturedDatagram> &ds) {
                return !ds.empty() && ds.back().destinationPort == kFencePort;
            },
            kWaitMs);
    }

    netns::Topology net_{"wispr"};
    std::unique_ptr<netns::PacketCapture> capture_;
};

TEST_F(WisprOnTheWire, EveryDatagramIsOneByteToPort14340AndTheDataFollowTheHeaderAfter3ms)
{
    const QByteArray payload = *WisprSender::payload("ab", "cd");
    WisprSender sender;
    // Each pause the sender asks for, and whether its cycle's header was then the last datagram
    // on the wire (the sender waits in the pause, so no data datagram can have followed it yet).
    struct PauseSeen {
        std::chrono::microseconds length;
        bool afterHeader;
    };
    std::mutex pausesMutex;
    std::vector<PauseSeen> pauses;
    const std::string header = HeaderOf(payload);
    sender.setPause([&](std::chrono::microseconds length) {
        size_t cycle = 0;
        {
            std::lock_guard<std::mutex> lock(pausesMutex);
            cycle = pauses.size();
        }
        const bool afterHeader = capture_->WaitFor(
            [&](const std::vector<netns::CapturedDatagram> &all) {
                const auto ds = ToPort(all);
                return !ds.empty() && ds.back().DestinationText() == header && CountTo(ds, header) == cycle + 1;
            },
            kWaitMs);
        std::lock_guard<std::mutex> lock(pausesMutex);
        pauses.push_back({length, afterHeader});
    });
    QSignalSpy started(&sender, &WisprSender::sendStart);
    QSignalSpy stopped(&sender, &WisprSender::sendStop);
    {
        netns::ScopedNetns in(net_.Name("phone"));
        ASSERT_TRUE(in.Ok());
        ASSERT_TRUE(sender.send(payload));
    }
    EXPECT_TRUE(sender.isRunning());
    EXPECT_FALSE(sender.send(*WisprSender::payload("zz", "zz"))); // ignored while running
    ASSERT_TRUE(WaitForCycles(payload, 3));
    sender.stop();
    ASSERT_TRUE(apptest::waitUntil([&] { return stopped.count() == 1; }, kWaitMs));
    EXPECT_EQ(1, started.count());
    EXPECT_FALSE(sender.isRunning());
    EXPECT_EQ(WisprSender::EndReason::kStopped, ReasonOf(stopped, 0));
    ASSERT_TRUE(Fence());

    const auto ds = ToPort(capture_->Datagrams());
    const std::vector<std::string> cycle = {"239.0.9.6",  "239.1.1.3",    "239.2.2.97",
                                            "239.3.98.2", "239.4.99.100", "239.5.0.0"};
    ASSERT_GE(ds.size(), 3 * cycle.size());
    for (size_t i = 0; i < ds.size(); ++i) {
        EXPECT_EQ(cycle[i % cycle.size()], ds[i].DestinationText()) << i;
        EXPECT_EQ("x", ds[i].payload) << i;
        EXPECT_EQ("192.0.2.1", ds[i].SourceText()) << i;
    }
    // A 3 ms pause follows every header, before the cycle's first data datagram.
    {
        std::lock_guard<std::mutex> lock(pausesMutex);
        ASSERT_EQ(ds.size() / cycle.size(), pauses.size());
        for (size_t i = 0; i < pauses.size(); ++i) {
            EXPECT_EQ(std::chrono::microseconds(3000), pauses[i].length) << "cycle " << i;
            EXPECT_TRUE(pauses[i].afterHeader) << "cycle " << i;
        }
    }
    // Whole cycles only: the thread ends after its current cycle.
    EXPECT_EQ(0u, ds.size() % cycle.size());
}

TEST_F(WisprOnTheWire, StartStopStartSendsTheSecondPayloadOnceTheFirstThreadHasEnded)
{
    const QByteArray first = *WisprSender::payload("ab", "cd");
    const QByteArray second = *WisprSender::payload("ab", "ce");
    ASSERT_NE(HeaderOf(first), HeaderOf(second));
    WisprSender sender;
    QSignalSpy stopped(&sender, &WisprSender::sendStop);
    // The next payload starts from the end signal, with no wait of its own in the event loop.
    bool secondTaken = false;
    QObject::connect(&sender, &WisprSender::sendStop, &sender, [&] {
        if (!secondTaken) {
            secondTaken = sender.send(second);
        }
    });

    netns::ScopedNetns in(net_.Name("phone")); // the second thread starts on this thread too
    ASSERT_TRUE(in.Ok());
    ASSERT_TRUE(sender.send(first));
    ASSERT_TRUE(WaitForCycles(first, 2));
    sender.stop();
    ASSERT_TRUE(apptest::waitUntil([&] { return secondTaken; }, kWaitMs));
    ASSERT_TRUE(WaitForCycles(second, 2));
    sender.stop();
    ASSERT_TRUE(apptest::waitUntil([&] { return stopped.count() == 2; }, kWaitMs));
    ASSERT_TRUE(Fence());

    const auto ds = ToPort(capture_->Datagrams());
    const long secondStart = IndexOf(ds, HeaderOf(second));
    ASSERT_GT(secondStart, 0);
    // Nothing of the first payload after the second began: its header and its "cd" pair.
    EXPECT_EQ(-1, IndexOf(ds, HeaderOf(first), static_cast<size_t>(secondStart)));
    EXPECT_EQ(-1, IndexOf(ds, "239.4.99.100", static_cast<size_t>(secondStart)));
    // The first payload's last cycle was whole, and the second's check byte is its own (from 0).
    EXPECT_EQ("239.5.0.0", ds[static_cast<size_t>(secondStart) - 1].DestinationText());
    EXPECT_EQ(Dotted((239u << 24) | (9u << 8) | WisprSender::checkByte(second)), HeaderOf(second));
    EXPECT_EQ("239.4.99.101", ds.at(static_cast<size_t>(secondStart) + 4).DestinationText());
}

TEST(WisprWithoutRoute, ACycleRefusedWholeEndsTheSender)
{
    NETNS_SKIP_WITHOUT_NAMESPACES();
    netns::Topology net("wisprnort");
    ASSERT_TRUE(net.Up("ns alone\n")); // loopback only: no route to 239.0.0.0/8
    WisprSender sender;
    QSignalSpy stopped(&sender, &WisprSender::sendStop);
    {
        netns::ScopedNetns in(net.Name("alone"));
        ASSERT_TRUE(in.Ok());
        ASSERT_TRUE(sender.send(*WisprSender::payload("net", "secret")));
    }
    ASSERT_TRUE(apptest::waitUntil([&] { return stopped.count() == 1; }, kWaitMs));
    EXPECT_EQ(WisprSender::EndReason::kSendRefused, ReasonOf(stopped, 0));
    EXPECT_FALSE(sender.isRunning());
}

TEST(WisprEmpty, NothingToSendEndsAtOnce)
{
    WisprSender sender;
    QSignalSpy started(&sender, &WisprSender::sendStart);
    QSignalSpy stopped(&sender, &WisprSender::sendStop);
    const QByteArray data = *WisprSender::payload("ab", "cd");
    ASSERT_TRUE(sender.send(data, data.size(), 4)); // a range past the end: nothing
    ASSERT_TRUE(apptest::waitUntil([&] { return stopped.count() == 1; }, kWaitMs));
    EXPECT_EQ(WisprSender::EndReason::kEmptyPayload, ReasonOf(stopped, 0));
    EXPECT_EQ(0, started.count());
    EXPECT_FALSE(sender.isRunning());
}

} // namespace
