// The broadcast probe in a network of namespaces: a client with two broadcast interfaces, our
// responder behind one and gSOAP's WS-Discovery plugin behind the other. What leaves each
// interface is captured on the client's side of its link.
#include "Discovery.h"
#include "discovery_test_support.h"
#include "netns_capture.h"
#include "netns_topology.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace discovery_test;

// The two /26 blocks split one range: .0 to .63 is the link of eth1, .64 to .127 that of eth2. A
// source address of .1 or .65 therefore tells which interface a datagram was sent from.
constexpr const char *kNetwork = R"(ns client lan1 lan2
link client:eth1 lan1:eth0 192.0.2.1/26 192.0.2.2/26
link client:eth2 lan2:eth0 192.0.2.65/26 192.0.2.66/26
)";

// The MessageID of a captured probe.
std::string MessageIdOf(const std::string &text)
{
    // Both searches take the first match. The opening tag is 15 characters long, so with open at
    // 100 and close at 160 the identifier starts at 115 and has 160 - 100 - 15 = 45 characters.
    const size_t open = text.find("<wsa:MessageID>");
    const size_t close = text.find("</wsa:MessageID>");
    if (open == std::string::npos || close == std::string::npos) {
        return "";
    }
    return text.substr(open + 15, close - open - 15);
}

// Keeps the datagrams sent to the WS-Discovery port, 3702, in capture order. The tests index the
// result, so that order must survive.
std::vector<netns::CapturedDatagram> Probes(const std::vector<netns::CapturedDatagram> &datagrams)
{
    std::vector<netns::CapturedDatagram> probes;
    for (const auto &d : datagrams) {
        if (d.destinationPort == 3702) {
            probes.push_back(d);
        }
    }
    return probes;
}

class DiscoveryBroadcast : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETNS_SKIP_WITHOUT_NAMESPACES();
        // Called for its side effect: it points the library's log at this process's own file
        // before an engine starts.
        LogPath();
        ASSERT_TRUE(net_.Up(kNetwork));
        ASSERT_TRUE(
            net_.Start(ours_, "lan1", VOLDEX_WSD_RESPONDER, {"--bind", "192.0.2.2", "--scopes", kCameraScopes}));
        ASSERT_TRUE(net_.Start(plugin_, "lan2", VOLDEX_WSDD_PLUGIN_RESPONDER,
                               {"--bind", "0.0.0.0", "--xaddrs", "http://192.0.2.66/onvif/device_service"}));
    }
    // Runs even when an ASSERT has left the test body early, and before net_ and the responders
    // are destroyed.
    void TearDown() override { Discovery_Stop(); }

    netns::Topology net_{"discbcast"};
    // Declared after net_, so both processes are destroyed before the network they run in.
    sim::SimProcess ours_, plugin_;
};

TEST_F(DiscoveryBroadcast, StandardThenPrivateProbeLeaveEachInterfaceAndBothRespondersAreFound)
{
    // The captures are opened before the engine starts, so the first probe cannot slip past them.
    // Only outgoing packets are taken, which keeps the answers out of the counts.
    netns::PacketCapture eth1(net_.Name("client"), "eth1", netns::PacketCapture::Direction::kOutgoing);
    netns::PacketCapture eth2(net_.Name("client"), "eth2", netns::PacketCapture::Direction::kOutgoing);
    ASSERT_TRUE(eth1.Ok() && eth2.Ok());
    RecordSink sink;
    {
        // The engine is started and told to probe while this thread is in the client's namespace.
        // The waits below need only the captures and the sink, so the block can end first.
        netns::ScopedNetns in(net_.Name("client"));
        ASSERT_TRUE(in.Ok());
        ASSERT_EQ(0, Discovery_Start());
        ASSERT_EQ(0, Discovery_SetResultCallback(&RecordSink::Callback, &sink));
        ASSERT_EQ(0, Discovery_Probe(0, 0));
    }

    struct Leg {
        const netns::PacketCapture *capture;
        const char *source;
    };
    for (const Leg &leg : {Leg{&eth1, "192.0.2.1"}, Leg{&eth2, "192.0.2.65"}}) {
        // Waits for at least two probes, then insists on exactly two, so a surplus probe already
        // captured fails the test.
        ASSERT_TRUE(leg.capture->WaitFor([](const auto &datagrams) { return Probes(datagrams).size() >= 2; }));
        const auto probes = Probes(leg.capture->Datagrams());
        ASSERT_EQ(2u, probes.size()) << leg.source;
        for (const auto &p : probes) {
            EXPECT_EQ("255.255.255.255", p.DestinationText());
            EXPECT_EQ(leg.source, p.SourceText());
        }
        // The standard probe has to come first, and the private one repeats its MessageID.
        EXPECT_NE(std::string::npos, probes[0].payload.find("<tns:Probe>"));
        EXPECT_NE(std::string::npos, probes[1].payload.find("<tns:OrvaneProbe>"));
        EXPECT_EQ(MessageIdOf(probes[0].payload), MessageIdOf(probes[1].payload));
    }

    // Ours answers both probes, the plugin the standard one.
    ASSERT_TRUE(sink.WaitForCount(3));
    // A multiset, because one responder may deliver several records: 2 from ours and 1 from the
    // plugin make the 3 waited for.
    std::multiset<std::string> found;
    for (const auto &r : sink.Records()) {
        found.insert(r.szIPAddr);
    }
    EXPECT_EQ(2u, found.count("192.0.2.2"));
    EXPECT_EQ(1u, found.count("192.0.2.66"));
}

TEST_F(DiscoveryBroadcast, TwoEnginesOfOneSecondProbeWithDifferentIdentifiers)
{
    netns::PacketCapture eth1(net_.Name("client"), "eth1", netns::PacketCapture::Direction::kOutgoing);
    ASSERT_TRUE(eth1.Ok());
    RecordSink first, second;
    netns::ScopedNetns in(net_.Name("client"));
    ASSERT_TRUE(in.Ok());
    // Each round runs a whole engine life, one straight after the other, with its own sink.
    // Stopping comes before the next start.
    for (RecordSink *sink : {&first, &second}) {
        ASSERT_EQ(0, Discovery_Start());
        ASSERT_EQ(0, Discovery_SetResultCallback(&RecordSink::Callback, sink));
        ASSERT_EQ(0, Discovery_Probe(0, 0));
        ASSERT_TRUE(sink->WaitForCount(2)); // ours, both probes (the plugin's answer may be later)
        Discovery_Stop();
    }
    // Two engines with two probes each make four datagrams on eth1.
    ASSERT_TRUE(eth1.WaitFor([](const auto &datagrams) { return Probes(datagrams).size() >= 4; }));
    const auto probes = Probes(eth1.Datagrams());
    ASSERT_EQ(4u, probes.size());
    const std::string a = MessageIdOf(probes[0].payload);
    // Indexes 0 and 1 belong to the first engine, 2 and 3 to the second, so this is the second
    // engine's standard probe.
    const std::string b = MessageIdOf(probes[2].payload);
    // rfind with position 0 can match only at the start, so this checks a prefix. The doubled
    // "urn:uuid:" is what the engine is expected to send.
    EXPECT_EQ(0u, a.rfind("urn:uuid:urn:uuid:", 0)) << a;
    EXPECT_NE(a, b);
}

} // namespace
