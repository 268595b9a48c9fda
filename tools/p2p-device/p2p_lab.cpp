// The two-NAT network of the P2P path, its simulators and what it lets a caller look at.
#include "p2p_lab.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fstream>
#include <regex>

#include <httplib.h>

#include "loopback_sockets.h"
#include "t2u_wire.h"

namespace p2plab {

namespace {

constexpr const char *kNft = "/usr/sbin/nft";
// The netlink group the phone link's drop rules log to.
constexpr uint16_t kDropGroup = 7;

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
    // Has to follow kNetwork, whose "ip nat" table on nat-b it extends; the device has no such
    // table yet, so it is made here. route_localnet is needed because the kernel otherwise
    // discards packets from an interface that are bound for 127.0.0.1.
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

// "HH:MM:SS.mmm" of a CLOCK_REALTIME time, local as the logs' stamps.
std::string LocalTime(int64_t ns)
{
    const time_t secs = static_cast<time_t>(ns / 1000000000);
    tm local{};
    localtime_r(&secs, &local);
    char text[32];
    // The milliseconds are the whole milliseconds of the time modulo 1000: 12345678901 ns is 12345
    // ms, which prints as second 12 and .345.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ns / 1000000 % 1000));
    return text;
}

// What a dropped packet was.
std::string Describe(const netns::CapturedDatagram &p)
{
    // Tells the kinds apart by content, with the T2U parser tried first and the plain size as the
    // last resort.
    if (p.protocol == IPPROTO_TCP) {
        return "TCP, " + std::to_string(p.payload.size()) + " bytes of data";
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(p.payload.data());
    t2u_packet packet{};
    const t2u_parse_result parsed = t2u_parse_packet(bytes, p.payload.size(), &packet);
    if (parsed == T2U_PARSE_OK) {
        // Indexed by the packet's type number; the empty entry holds place 3 so that the data
        // request stays at 4.
        static const char *const kTypes[] = {"connect request", "connect response",  "close", "", "data request",
                                             "data response",   "retransmit request"};
        std::string text = std::string("T2U ") + kTypes[packet.header_.type_] + " handle " +
                           std::to_string(packet.header_.handle_) + " seq " + std::to_string(packet.header_.seq_);
        uint32_t value = 0;
        if (packet.header_.type_ == T2U_CONNECT_REQUEST && t2u_packet_service(packet) != nullptr) {
            text += std::string(" for ") + t2u_packet_service(packet);
        } else if (packet.header_.type_ == T2U_DATA_REQUEST) {
            text += ", " + std::to_string(packet.payload_len_) + " bytes";
        } else if (packet.header_.type_ != T2U_CLOSE && t2u_packet_value(packet, &value)) {
            // Shown as signed, so 0xffffffff reads as -1.
            text += ", value " + std::to_string(static_cast<int32_t>(value));
        }
        return text;
    }
    if (p.payload.rfind("<root><t>", 0) == 0) {
        // The command's name starts behind the 9 characters of "<root><t>" and ends at the next
        // '<': in "<root><t>TryStun</t>" that is at 16, which gives 7 characters.
        return "cloud command " + p.payload.substr(9, p.payload.find('<', 9) - 9);
    }
    if (p.payload.rfind("<root><PeerID>", 0) == 0) {
        const bool answering = p.payload.find("<PeerIP></PeerIP>") == std::string::npos;
        return answering ? "probe naming the peer's address" : "first probe";
    }
    // A STUN header is 20 bytes long, and its first byte is 0 for a request and 1 for a response
    // to a binding.
    if (p.payload.size() >= 20 && (bytes[0] == 0x00 || bytes[0] == 0x01)) {
        return "STUN";
    }
    return std::to_string(p.payload.size()) + " bytes";
}

// Always returns false, so a failing step can report its reason and leave in one statement; error
// may be null.
bool Fail(std::string *error, const std::string &why)
{
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

} // namespace

// Builds from the bottom up: namespaces, drop recorder, cloud, recorder, device. The device comes
// after the cloud because it registers there. A failure leaves the earlier steps running until
// Down().
bool Lab::Up(const Programs &programs, const std::string &folder, const mediafix::Clip &clip, uint16_t sinkPort,
             std::string *error)
{
    folder_ = folder;
    if (!net_.Up(std::string(kNetwork) + (sinkPort != 0 ? Forward(sinkPort) : ""))) {
        return Fail(error, "the namespaces could not be made");
    }
    // Opened before any drop rule can be set, so no logged drop is missed.
    dropped_ = std::make_unique<netns::RuleLog>(net_.Name("nat-a"), kDropGroup);
    if (!dropped_->Ok()) {
        return Fail(error, "the phone link's drops cannot be recorded");
    }
    // The "lp" text repeats kHttpPort, kSdkPort and kLivePort, and "li" the device's address in
    // kNetwork; a change to one of those has to be made here too.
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
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // cloud-sim is started with it.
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

// Stops the programs before their namespaces are taken down. The destructor calls this again after
// an explicit call, so every step has to bear being repeated.
void Lab::Down()
{
    device.Stop();
    recorder.Stop();
    cloud.Stop();
    dropped_.reset();
    net_.Down();
}

bool Lab::SetPhoneLinkLoss(int percent) const
{
    const std::string group = std::to_string(kDropGroup);
    // numgen yields 0 to 99, so "< 5" matches 5 values in 100 and "< 100" every packet. Packets
    // coming in from the wan go to the phone, those going out to it come from the phone. Both log
    // to kDropGroup, where dropped_ picks them up.
    const std::string rule = "add rule inet loss pass iifname \"wan\" numgen random mod 100 < " +
                             std::to_string(percent) + " log prefix \"to phone\" group " + group +
                             " drop; add rule inet loss pass oifname \"wan\" numgen random mod 100 < " +
                             std::to_string(percent) + " log prefix \"from phone\" group " + group + " drop";
    // The table is made, emptied away and made again: a second call replaces the first one's rules.
    return net_.Run("nat-a", {kNft, "add table inet loss; delete table inet loss; add table inet loss; add chain "
                                    "inet loss pass { type filter hook forward priority -10 ; }; " +
                                        (percent > 0 ? rule : std::string())}) == 0;
}

// The first "add table" only makes sure that the delete finds a table. The match skips the 8 bytes
// (64 bits) of UDP header and compares 13 bytes. With 180 bytes per command the quota of 300 still
// covers the first, while the second brings the sum to 360 and passes. Priority -20 puts this
// ahead of the random loss at -10. The rule does not log, so this drop is absent from Dropped().
bool Lab::DropNextTryStun(const std::string &nat) const
{
    // UDP from the STUN port whose payload starts "<root><t>TryS"; the quota lets one command of
    // about 180 bytes through the rule (that one is dropped), and none after it.
    return net_.Run(nat, {kNft, "add table inet cmd; delete table inet cmd; add table inet cmd; add chain inet cmd "
                                "pass { type filter hook forward priority -20 ; }; add rule inet cmd pass iifname "
                                "\"wan\" udp sport 3478 @th,64,104 0x3c726f6f743e3c743e54727953 quota until 300 "
                                "bytes drop"}) == 0;
}

bool Lab::DropProbes(const std::string &way, bool naming, int count) const
{
    // A probe is "<root><PeerID>id</PeerID><PeerIP>addr</PeerIP><PeerPort>port</PeerPort></root>"
    // with an id of 35 characters: 104 bytes with neither address nor port ("" and 0), so 132
    // bytes of IP. Naming the address the other side was heard from (a port of five digits): the
    // device's, kNatB, eleven characters, 147 bytes of IP; the phone's, its NAT's wan address,
    // thirteen, 149.
    constexpr int kFirstProbeIpBytes = 132;
    const int ipBytes = !naming ? kFirstProbeIpBytes : way == "to phone" ? 149 : 147;
    if (way != "to phone" && way != "from phone") {
        return false;
    }
    // Each way and kind has its own table ("probeinn", "probeinf", "probeoutn", "probeoutf"), so
    // the four can be set independently. Calling again for the same one replaces its rule and
    // starts its quota afresh; a count of 0 leaves the table empty.
    const std::string table = std::string("probe") + (way == "to phone" ? "in" : "out") + (naming ? "n" : "f");
    std::string command = "add table inet " + table + "; delete table inet " + table + "; add table inet " + table;
    if (count > 0) {
        // The UDP length includes its own header but not the 20 bytes of IP: a first probe has 132
        // - 20 = 112, a naming one more. The 9 bytes compared are "<root><Pe", which a cloud
        // command does not start with. The quota is one byte above the sum of the wanted probes:
        // for 3 first probes it is 397, so 396 stays below it and a fourth, at 528, does not.
        // "chosen" in the prefix sets these drops apart from random ones.
        command += "; add chain inet " + table + " pass { type filter hook forward priority -30 ; }; add rule inet " +
                   table + " pass " + (way == "to phone" ? "iifname" : "oifname") + " \"wan\" udp length " +
                   (naming ? "> " : "== ") + std::to_string(kFirstProbeIpBytes - 20) +
                   " @th,64,72 0x3c726f6f743e3c5065 quota until " + std::to_string(count * ipBytes + 1) +
                   " bytes log prefix \"" + way + ", chosen\" group " + std::to_string(kDropGroup) + " drop";
    }
    return net_.Run("nat-a", {kNft, command}) == 0;
}

std::vector<std::string> Lab::Dropped() const
{
    std::vector<std::string> lines;
    if (dropped_ == nullptr) {
        return lines;
    }
    for (const netns::CapturedDatagram &p : dropped_->Datagrams()) {
        lines.push_back(LocalTime(p.timeNs) + " " + p.prefix + " " + p.SourceText() + ":" +
                        std::to_string(p.sourcePort) + " > " + p.DestinationText() + ":" +
                        std::to_string(p.destinationPort) + " " + Describe(p));
    }
    return lines;
}

std::string Lab::DeviceTunnels() const
{
    std::smatch m;
    int port = 0;
    for (const std::string &l : device.Lines()) {
        // The whole line has to match, so a log line that merely contains "ready" is not taken; if
        // several match, the last one counts.
        if (std::regex_match(l, m, std::regex("ready ([0-9]+)"))) {
            port = std::stoi(m[1]);
        }
    }
    if (port == 0) {
        return "p2p-device named no control port";
    }
    netns::ScopedNetns in(net_.Name("device"));
    return loopback::Fetch(static_cast<uint16_t>(port), "state\n");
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
    // Takes the first counter in the listing, which works because kNetwork gives the wan only one;
    // another placed before it would be read instead. -1 means that the listing failed or held
    // none.
    return std::regex_search(rules, m, std::regex("counter packets ([0-9]+)")) ? std::stol(m[1]) : -1;
}

nlohmann::json Lab::P2P() const
{
    netns::ScopedNetns in(net_.Name("wan"));
    httplib::Client c(kCloudUrl);
    auto res = c.Get("/sim/p2p");
    // No answer gives a null value; a body that is not JSON gives a discarded one, since
    // exceptions are turned off in the parse call.
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

bool Lab::SetCloudKnobs(const std::string &knobs) const
{
    netns::ScopedNetns in(net_.Name("wan"));
    httplib::Client c(kCloudUrl);
    auto res = c.Post("/sim/knobs", knobs, "text/plain");
    return res && res->status == 200;
}

// Grouped by program, so the order across programs says nothing about time.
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

// The process id in the folder's name keeps runs with the same tag apart. Each step runs only if
// the one before succeeded, and the first failure stays in error_.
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
        // Entered last, once the lab stands, because it moves the calling thread into the phone's
        // namespace.
        phone_ = std::make_unique<netns::ScopedNetns>(lab_.Net().Name("phone"));
        error_ = phone_->Ok() ? "" : "could not enter the phone's namespace";
    }
}

PhoneProcess::~PhoneProcess()
{
    // The thread leaves the phone's namespace before Down() takes it away, and the folder goes
    // last because the simulators were started with files in it.
    phone_.reset();
    lab_.Down();
    (void)!std::system(("rm -rf " + folder_).c_str());
}

} // namespace p2plab
