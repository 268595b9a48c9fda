// The two-NAT network of the P2P path, its simulators and what it lets a caller look at.
#include "p2p_lab.h"

#include <unistd.h>

#include <cstdlib>

#include <fstream>
#include <regex>

#include <httplib.h>

namespace p2plab {

namespace {

constexpr const char *kNft = "/usr/sbin/nft";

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

// nat-b's port forward of the recorder's ports and the sink's, for the TCP reference. The
// recorder's live port listens on 127.0.0.1 only: the device passes it on there.
std::string Forward(uint16_t sinkPort)
{
    return "nft nat-b add chain ip nat pre { type nat hook prerouting priority dstnat ; }\n"
           "nft nat-b add rule ip nat pre iifname \"wan\" tcp dport { " +
           std::to_string(kHttpPort) + ", " + std::to_string(kSdkPort) + ", " + std::to_string(kLivePort) + ", " +
           std::to_string(sinkPort) +
           " } dnat to 10.2.0.2\n"
           "nft device add table ip nat\n"
           "nft device add chain ip nat pre { type nat hook prerouting priority dstnat ; }\n"
           "nft device add rule ip nat pre tcp dport " +
           std::to_string(kLivePort) +
           " dnat to 127.0.0.1\n"
           "run device sysctl -qw net.ipv4.conf.all.route_localnet=1\n";
}

bool Fail(std::string *error, const std::string &why)
{
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

} // namespace

bool Lab::Up(const Programs &programs, const std::string &folder, const mediafix::Clip &clip, uint16_t sinkPort,
             std::string *error)
{
    folder_ = folder;
    if (!net_.Up(std::string(kNetwork) + (sinkPort != 0 ? Forward(sinkPort) : ""))) {
        return Fail(error, "the namespaces could not be made");
    }
    const nlohmann::json catalogue = {
        {"accounts", {{{"u", kUser}, {"password", kPassword}}}},
        {"devices",
         {{{"name", kDevice},
           {"sn", kSerial},
           {"owner", kUser},
           {"pl", "http;sdk;rtsp;live"},
           {"lp", "8000;6060;554;7070"},
           {"np", "18000;16060;10554;17070"},
           {"ip", kNatB},
           {"li", "10.2.0.2"},
           {"du", kDevUser},
           {"dp", kDevPassword},
           {"sip", kCloud},
           {"os", "true"}}}},
    };
    std::ofstream(folder + "/devices.json") << catalogue.dump();
    if (!net_.Start(cloud, "wan", programs.cloudSim,
                    {"--bind", kCloud, "--port", "8080", "--devices", folder + "/devices.json", "--stun", kCloud,
                     "--stun-alt", kCloudAlt})) {
        return Fail(error, "cloud-sim did not start");
    }
    if (!net_.Start(recorder, "device", programs.recorderSim,
                    {"--bind", "0.0.0.0", "--sdk-port", std::to_string(kSdkPort), "--http-port",
                     std::to_string(kHttpPort), "--live-port", std::to_string(kLivePort), "--user", kDevUser,
                     "--password", kDevPassword, "--channels", "1", "--media", clip.path})) {
        return Fail(error, "recorder-sim did not start");
    }
    std::vector<std::string> args = {"--cloud",        kCloudUrl,
                                     "--stun",         kCloud,
                                     "--sn",           kSerial,
                                     "--service",      "HttpPort=127.0.0.1:" + std::to_string(kHttpPort),
                                     "--service",      "SdkMapPort=127.0.0.1:" + std::to_string(kSdkPort),
                                     "--service",      "MediaPort=127.0.0.1:" + std::to_string(kLivePort),
                                     "--control-port", "0"};
    if (sinkPort != 0) {
        args.insert(args.end(), {"--service", "HttpMapPort=127.0.0.1:" + std::to_string(sinkPort)});
    }
    if (!net_.Start(device, "device", programs.p2pDevice, args)) {
        return Fail(error, "p2p-device did not start");
    }
    return true;
}

void Lab::Down()
{
    device.Stop();
    recorder.Stop();
    cloud.Stop();
    net_.Down();
}

bool Lab::SetPhoneLinkLoss(int percent) const
{
    const std::string rule = "add rule inet loss pass iifname \"wan\" numgen random mod 100 < " +
                             std::to_string(percent) + " drop; add rule inet loss pass oifname \"wan\" numgen random " +
                             "mod 100 < " + std::to_string(percent) + " drop";
    // The table is made, emptied away and made again: a second call replaces the first one's rules.
    return net_.Run("nat-a", {kNft, "add table inet loss; delete table inet loss; add table inet loss; add chain "
                                    "inet loss pass { type filter hook forward priority -10 ; }; " +
                                        (percent > 0 ? rule : std::string())}) == 0;
}

bool Lab::DropNextTryStun(const std::string &nat) const
{
    // UDP from the STUN port whose payload starts "<root><t>TryS"; the quota lets one command of
    // about 180 bytes through the rule (that one is dropped), and none after it.
    return net_.Run(nat, {kNft, "add table inet cmd; delete table inet cmd; add table inet cmd; add chain inet cmd "
                                "pass { type filter hook forward priority -20 ; }; add rule inet cmd pass iifname "
                                "\"wan\" udp sport 3478 @th,64,104 0x3c726f6f743e3c743e54727953 quota until 300 "
                                "bytes drop"}) == 0;
}

int Lab::RunInPhone(const std::vector<std::string> &command, std::string *out) const
{
    return net_.Run("phone", command, out);
}

long Lab::WanUdpCounter() const
{
    std::string rules;
    if (net_.Run("wan", {kNft, "list", "ruleset"}, &rules) != 0) {
        return -1;
    }
    std::smatch m;
    return std::regex_search(rules, m, std::regex("counter packets ([0-9]+)")) ? std::stol(m[1]) : -1;
}

nlohmann::json Lab::P2P() const
{
    netns::ScopedNetns in(net_.Name("wan"));
    httplib::Client c(kCloudUrl);
    auto res = c.Get("/sim/p2p");
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

std::vector<std::string> Lab::Lines() const
{
    std::vector<std::string> all;
    for (const sim::SimProcess *p : {&cloud, &device, &recorder}) {
        for (const std::string &l : p->Lines()) {
            all.push_back("| " + l);
        }
    }
    return all;
}

PhoneProcess::PhoneProcess(const std::string &tag, const Programs &programs, const std::string &tmp,
                           const mediafix::ClipSpec &spec)
    : folder_(tmp + "/" + tag + "-" + std::to_string(getpid())), lab_(tag)
{
    mediafix::Clip clip;
    if (std::system(("mkdir -p " + folder_).c_str()) != 0) {
        error_ = "no folder " + folder_;
    } else if (!mediafix::MakeClip(VOLDEX_FFMPEG, folder_, spec, &clip, &error_) ||
               !lab_.Up(programs, folder_, clip, 0, &error_)) {
        error_ = error_.empty() ? "the lab did not start" : error_;
    } else {
        phone_ = std::make_unique<netns::ScopedNetns>(lab_.Net().Name("phone"));
        error_ = phone_->Ok() ? "" : "could not enter the phone's namespace";
    }
}

PhoneProcess::~PhoneProcess()
{
    phone_.reset();
    lab_.Down();
    (void)!std::system(("rm -rf " + folder_).c_str());
}

} // namespace p2plab
