// A tunnelled cloud login across two NATs: phone behind nat-a, the recorder and p2p-device behind
// nat-b (both masquerading), cloud-sim with its P2P service and STUN server on the wan between. The
// NATs drop unsolicited UDP from the wan as home routers do: accepted, such a datagram would leave
// a connection-tracking entry that makes the router map the punch of its own side to another port.
// sdk-cli logs in through the tunnel; the tunnel's UDP goes straight from one NAT to the other.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "netns_topology.h"
#include "sim_process.h"

namespace {

constexpr const char *kNetwork = R"(ns phone nat-a wan nat-b device
link phone nat-a 10.1.0.2/24 10.1.0.1/24
link nat-a wan 198.51.100.1/24 198.51.100.10/24
addr wan nat-a 198.51.100.11/24
link wan nat-b 203.0.113.10/24 203.0.113.1/24
link nat-b device 10.2.0.1/24 10.2.0.2/24
route phone default via 10.1.0.1
route device default via 10.2.0.1
route nat-a default via 198.51.100.10
route nat-b default via 203.0.113.10
forward nat-a
forward wan
forward nat-b
nft nat-a add table ip nat
nft nat-a add chain ip nat post { type nat hook postrouting priority srcnat ; }
nft nat-a add rule ip nat post oifname "wan" masquerade
nft nat-b add table ip nat
nft nat-b add chain ip nat post { type nat hook postrouting priority srcnat ; }
nft nat-b add rule ip nat post oifname "wan" masquerade
nft nat-a add table inet fw
nft nat-a add chain inet fw in { type filter hook input priority 0 ; }
nft nat-a add rule inet fw in iifname "wan" ct state new meta l4proto udp drop
nft nat-b add table inet fw
nft nat-b add chain inet fw in { type filter hook input priority 0 ; }
nft nat-b add rule inet fw in iifname "wan" ct state new meta l4proto udp drop
nft wan add table inet watch
nft wan add chain inet watch pass { type filter hook forward priority 0 ; }
nft wan add rule inet watch pass ip saddr 198.51.100.1 ip daddr 203.0.113.1 meta l4proto udp counter
)";

constexpr const char *kCloud = "198.51.100.10";
constexpr const char *kCloudAlt = "198.51.100.11";
constexpr const char *kSerial = "SN-NAT-0001";

class NatPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        NETNS_SKIP_WITHOUT_NAMESPACES();
        ASSERT_TRUE(net_.Up(kNetwork));
        folder_ = "/tmp/p2pnat-" + std::to_string(getpid());
        ASSERT_EQ(0, system(("mkdir -p " + folder_).c_str()));
        const nlohmann::json catalogue = {
            {"accounts", {{{"u", "alice"}, {"password", "wonder1and"}}}},
            {"devices",
             {{{"name", "nat-nvr"},
               {"sn", kSerial},
               {"owner", "alice"},
               {"pl", "http;sdk;rtsp;live"},
               {"lp", "8000;6060;554;7070"},
               {"np", "18000;16060;10554;17070"},
               {"ip", "203.0.113.1"},
               {"li", "10.2.0.2"},
               {"du", "admin"},
               {"dp", "nvr-pass"},
               {"sip", kCloud},
               {"os", "true"}}}},
        };
        std::ofstream(folder_ + "/devices.json") << catalogue.dump();
        ASSERT_TRUE(net_.Start(cloud_, "wan", VOLDEX_CLOUD_SIM,
                               {"--bind", kCloud, "--port", "8080", "--devices", folder_ + "/devices.json", "--stun",
                                kCloud, "--stun-alt", kCloudAlt}));
        ASSERT_TRUE(net_.Start(recorder_, "device", VOLDEX_RECORDER_SIM,
                               {"--sdk-port", "6060", "--http-port", "8000", "--user", "admin", "--password",
                                "nvr-pass", "--channels", "1"}));
        ASSERT_TRUE(net_.Start(device_, "device", VOLDEX_P2P_DEVICE,
                               {"--cloud", std::string("http://") + kCloud + ":8080", "--stun", kCloud, "--sn", kSerial,
                                "--service", "HttpPort=127.0.0.1:8000", "--service", "SdkMapPort=127.0.0.1:6060",
                                "--control-port", "0"}));
    }
    void TearDown() override
    {
        if (HasFailure()) {
            for (const sim::SimProcess *p : {&cloud_, &device_, &recorder_}) {
                for (const std::string &l : p->Lines()) {
                    std::fprintf(stderr, "| %s\n", l.c_str());
                }
            }
        }
        device_.Stop();
        recorder_.Stop();
        cloud_.Stop();
        net_.Down();
        if (!folder_.empty()) {
            (void)!system(("rm -rf " + folder_).c_str());
        }
    }

    // Runs sdk-cli in the phone namespace with the cloud's URL and STUN server.
    int SdkCli(const std::vector<std::string> &args, std::string *out)
    {
        std::vector<std::string> cmd = {VOLDEX_SDK_CLI, "--stun", std::string(kCloud) + ":3478", "--cloud-url",
                                        std::string("http://") + kCloud + ":8080"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        return net_.Run("phone", cmd, out);
    }

    long WanUdpCounter()
    {
        std::string rules;
        if (net_.Run("wan", {"/usr/sbin/nft", "list", "ruleset"}, &rules) != 0) {
            return -1;
        }
        std::smatch m;
        return std::regex_search(rules, m, std::regex("counter packets ([0-9]+)")) ? std::stol(m[1]) : -1;
    }

    nlohmann::json P2P()
    {
        netns::ScopedNetns in(net_.Name("wan"));
        httplib::Client c(std::string("http://") + kCloud + ":8080");
        auto res = c.Get("/sim/p2p");
        return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
    }

    netns::Topology net_{"p2pn"};
    sim::SimProcess cloud_;
    sim::SimProcess recorder_;
    sim::SimProcess device_;
    std::string folder_;
};

TEST_F(NatPath, CloudLoginGoesThroughTheTunnelStraightBetweenTheNats)
{
    std::string out;
    ASSERT_EQ(0, SdkCli({"cloud-login", "alice", "wonder1and", "nat-nvr", "30"}, &out)) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex(R"(user \d+)"))) << out;
    const nlohmann::json p2p = P2P();
    EXPECT_EQ(1, p2p.value("trystun", -1)) << p2p.dump();
    EXPECT_EQ(0, p2p.value("tryturn", -1)) << p2p.dump();
    EXPECT_GT(WanUdpCounter(), 0); // punched UDP from nat-a straight to nat-b
}

} // namespace
