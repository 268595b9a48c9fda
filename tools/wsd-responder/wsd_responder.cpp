// wsd-responder: a WS-Discovery 2005/04 device for tests. It answers Probe and/or OrvaneProbe on
// UDP 3702 with ProbeMatches (OrvaneProbeMatches) written here as text, independent of the
// engine's serializers, and can be told to answer wrongly.
//
//   wsd-responder --bind ADDR [--answer probe|orvane|both] [--scopes TEXT] [--xaddrs TEXT]
//                 [--entries N] [--omit-xaddrs K] [--omit-scopes K] [--relates-to wsa|wsa5]
//                 [--wrong-relates-to] [--no-header] [--repeat N]
//
// It binds ADDR:3702 and, for broadcasts, the wildcard address, both with address reuse (several
// responders share the port), and answers from ADDR: the wildcard socket takes only datagrams
// sent to a broadcast address. Entries of one answer are numbered from 1; --omit-* leave out that
// entry's XAddrs or Scopes (repeatable). --repeat sends each answer N times (a burst). Prints
// "ready", then per answer "answer <Probe|OrvaneProbe> to ADDR:PORT relates-to ID entries N".
#include <arpa/inet.h>
#include <getopt.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kPort = 3702;
// Larger than any UDP payload over IPv4, so recvmsg never cuts a datagram short.
constexpr size_t kMaxDatagram = 65536;
// Serves both as the namespace of the d prefix and as the start of the Action URI, which keeps the
// two in agreement.
constexpr const char *kDiscoveryNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery";

struct Options {
    std::string bind;
    bool answerProbe = true;
    bool answerOrvane = true;
    std::string scopes;
    std::string xaddrs;
    int entries = 1;
    // Entry numbers count from 1, as in Answer's loop; a number beyond the entry count has no
    // effect.
    std::set<int> omitXAddrs;
    std::set<int> omitScopes;
    bool wsa5 = false;
    bool wrongRelatesTo = false;
    bool noHeader = false;
    int repeat = 1;
};

// The handler does nothing but set this flag, and main's loop tests it between polls.
volatile sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

// Works character by character, so the ampersand of an inserted entity is not escaped again.
// Quotes pass unchanged, which is enough for element content but not for attribute values.
std::string Escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The text content of the first element with this local name, or "".
std::string ElementText(const std::string &xml, const std::string &localName)
{
    size_t at = 0;
    while ((at = xml.find(localName, at)) != std::string::npos) {
        // A hit counts only as a whole name: a colon or an opening bracket must precede it, and a
        // closing bracket or a space must follow. MessageID is found in wsa:MessageID but not in
        // MyMessageID.
        const bool nameStart = at > 0 && (xml[at - 1] == ':' || xml[at - 1] == '<');
        const size_t end = at + localName.size();
        if (nameStart && end < xml.size() && (xml[end] == '>' || xml[end] == ' ')) {
            const size_t open = xml.find('>', end);
            // The text ends at the next opening bracket, so an element with children yields only
            // what stands before its first child. Attributes are skipped because the search for
            // the tag's end starts after the name.
            const size_t close = open == std::string::npos ? open : xml.find('<', open);
            if (close != std::string::npos) {
                return xml.substr(open + 1, close - open - 1);
            }
        }
        at = end;
    }
    return "";
}

// The local name of the first element inside the SOAP Body.
std::string BodyElement(const std::string &xml)
{
    size_t body = std::string::npos;
    for (size_t at = xml.find("Body"); at != std::string::npos; at = xml.find("Body", at + 4)) {
        if (at > 0 && (xml[at - 1] == ':' || xml[at - 1] == '<')) {
            body = at;
            break;
        }
    }
    if (body == std::string::npos) {
        return "";
    }
    // The next opening bracket after the Body name is either its first child or its own end tag;
    // the latter means an empty Body and gives an empty name.
    const size_t open = xml.find('<', body);
    if (open == std::string::npos || xml.compare(open, 2, "</") == 0) {
        return "";
    }
    size_t nameEnd = xml.find_first_of(" />", open);
    // The name ends at a space, slash or closing bracket, so attributes and self-closing tags are
    // handled alike. From d:Probe the part after the colon, Probe, is returned, whatever prefix
    // the sender chose.
    std::string name = xml.substr(open + 1, nameEnd - open - 1);
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Builds one complete answer as text. The request's element name decides the answer's: Probe
// becomes ProbeMatches and OrvaneProbe becomes OrvaneProbeMatches, in both the Body and the
// Action. relatesTo is taken by value because it may be altered here while the caller still logs
// the ID it received.
std::string Answer(const Options &options, const std::string &element, std::string relatesTo, int serial)
{
    const std::string matches = element + "Matches";
    if (options.wrongRelatesTo && !relatesTo.empty()) {
        // Changes the last character to x, or to y if it already was x, so the ID always differs
        // but keeps its length: urn:uuid:1a becomes urn:uuid:1x. An empty ID stays empty.
        relatesTo.back() = relatesTo.back() == 'x' ? 'y' : 'x';
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
                      " xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
                      " xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\""
                      " xmlns:d=\"" +
                      std::string(kDiscoveryNs) +
                      "\""
                      " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">";
    if (!options.noHeader) {
        // Only RelatesTo moves to the 2005/08 namespace with wsa5; MessageID, To and Action stay
        // in the 2004/08 one.
        const char *relPrefix = options.wsa5 ? "wsa5" : "wsa";
        xml += "<env:Header><wsa:MessageID>urn:uuid:responder-" + options.bind + "-" + std::to_string(serial) +
               "</wsa:MessageID><" + relPrefix + ":RelatesTo>" + Escape(relatesTo) + "</" + relPrefix +
               ":RelatesTo><wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
               "<wsa:Action>" +
               std::string(kDiscoveryNs) + "/" + matches + "</wsa:Action></env:Header>";
    }
    xml += "<env:Body><d:" + matches + ">";
    // Zero or negative entries leave the matches element empty. Device addresses depend only on
    // the bind address and k, so an entry keeps its identity across answers and repeats.
    for (int k = 1; k <= options.entries; ++k) {
        xml += "<d:ProbeMatch><wsa:EndpointReference><wsa:Address>urn:uuid:device-" + options.bind + "-" +
               std::to_string(k) +
               "</wsa:Address></wsa:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>";
        if (!options.omitScopes.count(k)) {
            xml += "<d:Scopes>" + Escape(options.scopes) + "</d:Scopes>";
        }
        if (!options.omitXAddrs.count(k)) {
            xml += "<d:XAddrs>" + Escape(options.xaddrs) + "</d:XAddrs>";
        }
        xml += "<d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>";
    }
    xml += "</d:" + matches + "></env:Body></env:Envelope>";
    return xml;
}

// Returns a UDP socket bound to port 3702 on addr, or ends the process with status 1 when the bind
// fails. The caller owns the descriptor.
int BoundSocket(const in_addr &addr, bool wantDestination)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Must be set before bind: the unicast and wildcard sockets of this process, and other
    // responders, hold the same port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (wantDestination) {
        // Makes the kernel attach each datagram's destination address, which main needs to tell
        // broadcasts from other traffic on the wildcard socket.
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = addr;
    local.sin_port = htons(kPort);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        perror("wsd-responder: bind");
        exit(1);
    }
    return fd;
}

// True for the limited broadcast address and the broadcast address of any interface.
bool IsBroadcast(const in_addr &dest)
{
    if (dest.s_addr == htonl(INADDR_BROADCAST)) {
        return true;
    }
    ifaddrs *list = nullptr;
    bool found = false;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs *e = list; e != nullptr; e = e->ifa_next) {
            // On a point-to-point interface the same field holds the peer's address, so the
            // IFF_BROADCAST test is needed to avoid taking that for a broadcast address. Both
            // sides of the comparison are in network byte order.
            if (e->ifa_broadaddr != nullptr && e->ifa_broadaddr->sa_family == AF_INET &&
                (e->ifa_flags & IFF_BROADCAST) &&
                reinterpret_cast<sockaddr_in *>(e->ifa_broadaddr)->sin_addr.s_addr == dest.s_addr) {
                found = true;
            }
        }
        freeifaddrs(list);
    }
    return found;
}

// Does not return; the option switch and the address check in main rely on that.
void Usage()
{
    fprintf(stderr, "usage: wsd-responder --bind ADDR [--answer probe|orvane|both] [--scopes TEXT] [--xaddrs TEXT]\n"
                    "       [--entries N] [--omit-xaddrs K] [--omit-scopes K] [--relates-to wsa|wsa5]\n"
                    "       [--wrong-relates-to] [--no-header] [--repeat N]\n");
    exit(2);
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    bool haveScopes = false;
    bool haveXAddrs = false;
    static const option kLong[] = {
        {"bind", required_argument, nullptr, 'b'},        {"answer", required_argument, nullptr, 'a'},
        {"scopes", required_argument, nullptr, 's'},      {"xaddrs", required_argument, nullptr, 'x'},
        {"entries", required_argument, nullptr, 'e'},     {"omit-xaddrs", required_argument, nullptr, 'X'},
        {"omit-scopes", required_argument, nullptr, 'S'}, {"relates-to", required_argument, nullptr, 'r'},
        {"wrong-relates-to", no_argument, nullptr, 'w'},  {"no-header", no_argument, nullptr, 'n'},
        {"repeat", required_argument, nullptr, 'R'},      {nullptr, 0, nullptr, 0},
    };
    // The empty short-option string leaves only long options. An unknown option or a missing
    // argument comes back as a question mark and reaches Usage through the default case.
    for (int c; (c = getopt_long(argc, argv, "", kLong, nullptr)) != -1;) {
        switch (c) {
        case 'b':
            options.bind = optarg;
            break;
        case 'a':
            // Each kind is switched off only by the other's name: probe leaves just Probe, orvane
            // just OrvaneProbe. Any other text, both included, enables the two.
            options.answerProbe = strcmp(optarg, "orvane") != 0;
            options.answerOrvane = strcmp(optarg, "probe") != 0;
            break;
        case 's':
            options.scopes = optarg;
            haveScopes = true;
            break;
        case 'x':
            options.xaddrs = optarg;
            haveXAddrs = true;
            break;
        case 'e':
            options.entries = atoi(optarg);
            break;
        case 'X':
            options.omitXAddrs.insert(atoi(optarg));
            break;
        case 'S':
            options.omitScopes.insert(atoi(optarg));
            break;
        case 'r':
            options.wsa5 = strcmp(optarg, "wsa5") == 0;
            break;
        case 'w':
            options.wrongRelatesTo = true;
            break;
        case 'n':
            options.noHeader = true;
            break;
        case 'R':
            options.repeat = atoi(optarg);
            break;
        default:
            Usage();
        }
    }
    in_addr addr{};
    // inet_pton accepts dotted IPv4 addresses only, not host names, and fills addr for the unicast
    // socket.
    if (options.bind.empty() || inet_pton(AF_INET, options.bind.c_str(), &addr) != 1) {
        Usage();
    }
    // A separate flag rather than a test for empty text, so that an explicitly empty --scopes
    // sends an empty Scopes element instead of the default.
    if (!haveScopes) {
        options.scopes = "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/hardware/IPC-B12 "
                         "onvif://www.onvif.org/name/Gate onvif://www.onvif.org/version/V1.2";
    }
    if (!haveXAddrs) {
        // Built after parsing because it needs the bind address, which may come after other
        // options on the command line.
        options.xaddrs = "http://" + options.bind + "/onvif/device_service";
    }

    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    const int unicast = BoundSocket(addr, false);
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    const int wildcard = BoundSocket(any, true);
    // Printed only once both sockets are bound, so a test that waits for it can probe at once. The
    // flush matters when stdout is a pipe, where the line would otherwise sit in the buffer.
    printf("ready\n");
    fflush(stdout);

    std::vector<char> buffer(kMaxDatagram);
    int serial = 0;
    while (!g_stop) {
        pollfd fds[2] = {{unicast, POLLIN, 0}, {wildcard, POLLIN, 0}};
        // The 200 ms limit bounds how long a stop request can go unnoticed. A timeout, or a poll
        // interrupted by a signal, goes back to the g_stop test.
        if (poll(fds, 2, 200) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) {
                continue;
            }
            sockaddr_in peer{};
            iovec iov{buffer.data(), buffer.size()};
            // Aligned for cmsghdr because the CMSG macros read the headers in place.
            alignas(cmsghdr) char control[256];
            // Set up anew for each datagram, since recvmsg overwrites the name and control lengths
            // with the sizes it actually filled.
            msghdr msg{};
            msg.msg_name = &peer;
            msg.msg_namelen = sizeof peer;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(fds[i].fd, &msg, 0);
            if (n <= 0) {
                continue;
            }
            if (fds[i].fd == wildcard) {
                // Stays false when no packet info is attached, so a datagram of unknown
                // destination is dropped rather than answered.
                bool broadcast = false;
                for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                        in_pktinfo info;
                        memcpy(&info, CMSG_DATA(c), sizeof info);
                        // ipi_addr is the destination from the IP header; ipi_spec_dst would be
                        // the local address, which never shows that a datagram was broadcast.
                        broadcast = IsBroadcast(info.ipi_addr);
                    }
                }
                if (!broadcast) {
                    continue;
                }
            }
            const std::string xml(buffer.data(), static_cast<size_t>(n));
            const std::string element = BodyElement(xml);
            // Exact names only, so the ProbeMatches of other responders on the shared port are
            // ignored and answers do not trigger further answers.
            if (!((element == "Probe" && options.answerProbe) || (element == "OrvaneProbe" && options.answerOrvane))) {
                continue;
            }
            // Without a MessageID this is empty, and the answer then carries an empty RelatesTo.
            const std::string relatesTo = ElementText(xml, "MessageID");
            for (int r = 0; r < options.repeat; ++r) {
                // Rebuilt for each repeat so that every copy has its own MessageID: with --repeat
                // 3 the first request uses serials 1 to 3 and the next 4 to 6.
                const std::string answer = Answer(options, element, relatesTo, ++serial);
                sendto(unicast, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&peer), sizeof peer);
            }
            char from[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &peer.sin_addr, from, sizeof from);
            // One line per request however many copies were sent. The ID is the one received, even
            // when --wrong-relates-to put a different one on the wire.
            printf("answer %s to %s:%d relates-to %s entries %d\n", element.c_str(), from, ntohs(peer.sin_port),
                   relatesTo.c_str(), options.entries);
            fflush(stdout);
        }
    }
    close(unicast);
    close(wildcard);
    return 0;
}
