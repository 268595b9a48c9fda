// The cloud P2P service of cloud-sim: device list, connect requests, STUN server, UDP commands.
#include "p2p_service.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "nubra_parse.h"
#include "stun.h"

namespace cloudsim {

namespace {

// Copies what NubraFindText finds for the tag, passed with its angle brackets as in "<cid>", into
// a string. The vector starts zero-filled, so if nothing is written the result is an empty string.
std::string Element(const std::string &body, const char *tag, size_t cap = 512)
{
    std::vector<char> out(cap);
    NubraFindText(body.data(), body.size(), tag, out.data(), out.size());
    return out.data();
}

// Returns the zero-based item of a semicolon-separated list, or an empty string when there are too
// few items. For "a;b;c" and index 1, the loop moves start to 2 and the item is "b".
std::string Field(const std::string &text, int index)
{
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = text.find(';', start);
        if (start == std::string::npos) {
            return "";
        }
        ++start;
    }
    // For the last item find returns npos, and npos - start is still a count past the end of the
    // text, so substr stops at the end.
    return text.substr(start, text.find(';', start) - start);
}

// Text without a leading number gives 0, so a missing port field becomes port 0 instead of an
// error.
int ToInt(const std::string &text)
{
    return std::atoi(text.c_str());
}

std::string Dotted(uint32_t addr)
{
    in_addr a{};
    a.s_addr = htonl(addr);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Takes the address and port in host byte order and returns a bound socket that the caller must
// close, or -1. On a failed bind the descriptor is closed here, so nothing is left open.
int OpenUdp(uint32_t addr, int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

P2PService::~P2PService()
{
    Stop();
}

// Fills opt_, addrs_ and socks_ before the thread starts, because StunLoop and AnswerBinding read
// them without a lock. On failure the sockets already opened stay in socks_ until Stop or the
// destructor closes them.
bool P2PService::Start(const P2POptions &opt, std::string *error)
{
    opt_ = opt;
    in_addr a{};
    // inet_pton accepts dotted IPv4 text and no host names, and returns 1 just for a valid
    // address.
    if (inet_pton(AF_INET, opt.stunAddr.c_str(), &a) != 1) {
        *error = "--stun takes an IPv4 address: " + opt.stunAddr;
        return false;
    }
    addrs_[0] = ntohl(a.s_addr);
    if (!opt.altAddr.empty()) {
        if (inet_pton(AF_INET, opt.altAddr.c_str(), &a) != 1) {
            *error = "--stun-alt takes an IPv4 address: " + opt.altAddr;
            return false;
        }
        addrs_[1] = ntohl(a.s_addr);
    }
    // i / 2 selects the address and i % 2 the port: with stunPort 3478, i = 3 binds addrs_[1] at
    // 3479. Without an alternate address the loop ends after two sockets, and entries 2 and 3 keep
    // -1, which the rest of the class reads as "no such socket".
    for (int i = 0; i < 4; ++i) {
        if (i >= 2 && opt.altAddr.empty()) {
            break;
        }
        socks_[i] = OpenUdp(addrs_[i / 2], opt.stunPort + i % 2);
        if (socks_[i] < 0) {
            *error =
                "cannot bind the STUN socket " + Dotted(addrs_[i / 2]) + ":" + std::to_string(opt.stunPort + i % 2);
            return false;
        }
    }
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { StunLoop(); });
    return true;
}

// Wakes the thread and joins it before closing anything, since StunLoop still uses the descriptors
// until then. Closed entries are set back to -1, so a second call, such as the destructor's after
// an explicit Stop, does nothing.
void P2PService::Stop()
{
    if (thread_.joinable()) {
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        thread_.join();
    }
    for (int &fd : socks_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    if (wake_ >= 0) {
        close(wake_);
        wake_ = -1;
    }
}

// Polls the four sockets and the wake descriptor without a timeout; a write to wake_ is what ends
// the loop.
void P2PService::StunLoop()
{
    pollfd pfd[5];
    for (;;) {
        int n = 0;
        // Missing sockets are added too: poll ignores negative descriptors, and the positions stay
        // fixed, so pfd[i] belongs to socks_[i] and pfd[4] to wake_.
        for (int fd : socks_) {
            pfd[n++] = {fd, POLLIN, 0};
        }
        pfd[n++] = {wake_, POLLIN, 0};
        // After an error, such as an interrupting signal, revents cannot be relied on, so the loop
        // polls again.
        if (poll(pfd, static_cast<nfds_t>(n), -1) < 0) {
            continue;
        }
        // Checked ahead of the sockets, so waiting datagrams do not hold up Stop.
        if ((pfd[4].revents & POLLIN) != 0) {
            return;
        }
        for (int i = 0; i < 4; ++i) {
            if (socks_[i] < 0 || (pfd[i].revents & POLLIN) == 0) {
                continue;
            }
            uint8_t buf[STUN_MAX_MESSAGE_SIZE];
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            // MSG_DONTWAIT matters even after POLLIN: the kernel may drop a datagram with a bad
            // checksum after reporting it, and a blocking read would then stall the other sockets
            // and Stop.
            const ssize_t got =
                recvfrom(socks_[i], buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (got > 0) {
                AnswerBinding(i, buf, static_cast<size_t>(got), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
            }
        }
    }
}

// Answers one binding request with the sender's address as seen here. Anything that does not
// decode, or is another message type, gets no reply and is not counted.
void P2PService::AnswerBinding(int sockIndex, const uint8_t *buf, size_t len, uint32_t srcIp, uint16_t srcPort)
{
    StunMessage req;
    if (!stunDecodeMessage(buf, len, req) || req.msgHdr.msgType != BindRequestMsg) {
        return;
    }
    const bool changeIp = req.hasChangeRequest && (req.changeRequest.value & ChangeIpFlag) != 0;
    const bool changePort = req.hasChangeRequest && (req.changeRequest.value & ChangePortFlag) != 0;
    // Bit 1 of the index is the address and bit 0 the port, so each change flag flips one bit. A
    // request on socket 0 with both flags is answered from 0 ^ 2 ^ 1 = 3, and one on socket 3 from
    // 0.
    const int out = sockIndex ^ (changeIp ? 2 : 0) ^ (changePort ? 1 : 0);
    if (socks_[out] < 0) {
        return; /* no alternate address: a change-address request gets no answer */
    }
    StunMessage resp;
    resp.msgHdr.msgType = BindResponseMsg;
    // The client matches the response to its request by this id, so it must be echoed unchanged.
    std::memcpy(resp.msgHdr.id, req.msgHdr.id, sizeof resp.msgHdr.id);
    resp.hasMappedAddress = true;
    // The port comes before the address in this initialiser, and both are in host byte order.
    resp.mappedAddress.ipv4 = {srcPort, srcIp};
    resp.hasSourceAddress = true;
    // Names the socket that really sends the answer, which differs from the one that received the
    // request when a change flag was set.
    resp.sourceAddress.ipv4 = {static_cast<uint16_t>(opt_.stunPort + out % 2), addrs_[out / 2]};
    if (socks_[2] >= 0) {
        resp.hasChangedAddress = true;
        resp.changedAddress.ipv4 = {static_cast<uint16_t>(opt_.stunPort + 1), addrs_[1]};
    }
    uint8_t msg[STUN_MAX_MESSAGE_SIZE];
    const size_t n = stunEncodeMessage(resp, msg, sizeof msg, StunAtrString{});
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(srcIp);
    to.sin_port = htons(srcPort);
    (void)sendto(socks_[out], msg, n, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    // The STUN thread updates the counter while HTTP handlers read it, hence the lock. It is taken
    // after sending, so the mutex is not held during the system call.
    std::lock_guard<std::mutex> lock(mutex_);
    ++bindings_;
}

// Sends one datagram from the chosen STUN socket. An address that is not IPv4 text, including an
// empty one, or a missing socket is logged and nothing is sent; callers get no result.
void P2PService::SendCommand(int sockIndex, const std::string &addr, int port, const std::string &text)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, addr.c_str(), &to.sin_addr) != 1 || socks_[sockIndex] < 0) {
        SimContext::Print("p2p no command to %s:%d", addr.c_str(), port);
        return;
    }
    (void)sendto(socks_[sockIndex], text.data(), text.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

// Sends each end the other's address and both ports, with the same cid and op. It locks mutex_
// itself, and that mutex is not recursive, so the caller must not hold it.
void P2PService::SendTryStun(const std::string &sn, const std::string &cid, const std::string &op,
                             const DeviceEnd &phone, bool wrongCid)
{
    // The entry is copied under the lock, so the sends can run without it while another handler
    // replaces the registration.
    DeviceEnd device;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = ends_.find(sn);
        if (it == ends_.end()) {
            SimContext::Print("p2p no device end registered for %s", sn.c_str());
            return;
        }
        device = it->second;
    }
    auto command = [&](const DeviceEnd &peer, const std::string &id) {
        return "<root><t>TryStun</t><sp>" + std::to_string(peer.port1) + ";" + std::to_string(peer.port2) +
               "</sp><ci>" + peer.addr + "</ci><cid>" + id + "</cid><op>" + op + "</op></root>";
    };
    // Both commands leave from socket 0 and go to the receiver's port1. The wrongCid knob alters
    // just the device's copy: "abc" becomes "abc-other" while the phone still gets "abc".
    SendCommand(0, phone.addr, phone.port1, command(device, cid));
    SendCommand(0, device.addr, device.port1, command(phone, wrongCid ? cid + "-other" : cid));
    SimContext::Print("p2p TryStun sent cid=%s phone=%s:%d device=%s:%d", cid.c_str(), phone.addr.c_str(), phone.port2,
                      device.addr.c_str(), device.port2);
}

void P2PService::HandleList(const httplib::Request &req, httplib::Response &res)
{
    std::string user;
    std::string password;
    BasicCredentials(req, &user, &password);
    std::string body = "<root>";
    {
        std::lock_guard<std::mutex> lock(state_.Lock());
        // Either the clear password or the digest is accepted. The empty check is needed because a
        // password change in the REST service clears clearPassword, and an empty password would
        // then match it.
        Account *account = state_.FindAccount(user);
        if (account == nullptr || password.empty() ||
            (password != account->clearPassword && password != account->digest)) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"cloud\"");
            SimContext::Print("p2p list refused for %s", user.c_str());
            return;
        }
        for (const Device &d : state_.Devices()) {
            if (state_.CanSee(*account, d, ctx_.NowSeconds())) {
                body += "<d><sn>" + d.Serial() + "</sn><n>" + d.Name() + "</n></d>";
            }
        }
    }
    // The default port is left out, so the client sees "ADDR" for it and "ADDR:5000" for port
    // 5000.
    const std::string port = opt_.stunPort == STUN_DEFAULT_PORT ? "" : ":" + std::to_string(opt_.stunPort);
    body += "<sip>" + opt_.stunAddr + port + "</sip></root>";
    SimContext::Print("p2p list for %s", user.c_str());
    res.set_content(body, "text/xml");
}

// Checks the account, records the request, then applies the knobs in the order failed posts,
// refusal, no command. Refused accounts are not recorded, whereas requests that a knob fails or
// refuses are.
void P2PService::HandleConnect(const httplib::Request &req, httplib::Response &res)
{
    const std::string &b = req.body;
    Request r{Element(b, "<t>"), Element(b, "<cid>"), Element(b, "<op>"), Element(b, "<n>")};
    const std::string user = Element(b, "<u>");
    const std::string password = Element(b, "<p>");
    const std::string sp = Element(b, "<sp>");
    const std::string si = Element(b, "<si>");
    std::string sn;
    {
        std::lock_guard<std::mutex> lock(state_.Lock());
        Account *account = state_.FindAccount(user);
        Device *device = state_.FindDeviceByName(r.n);
        if (account == nullptr || password.empty() ||
            (password != account->clearPassword && password != account->digest) || device == nullptr ||
            !state_.CanSee(*account, *device, ctx_.NowSeconds())) {
            SimContext::Print("p2p %s refused for %s", r.t.c_str(), r.n.c_str());
            res.set_content("<root><r>Denied</r></root>", "text/xml");
            return;
        }
        // The serial is copied out because the device pointer may be used just while the state's
        // lock is held.
        sn = device->Serial();
    }
    const Knobs k = ctx_.CurrentKnobs();
    // The address is the second item of "si", and "sp" holds the two ports: "5000;6000" gives
    // port1 5000 and port2 6000.
    DeviceEnd phone{Field(si, 1), ToInt(Field(sp, 0)), ToInt(Field(sp, 1))};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(r);
        if (r.t == "TryStun") {
            ++tryStun_;
        } else if (r.t == "TryTurn") {
            ++tryTurn_;
        }
        lastPhone_ = phone;
    }
    SimContext::Print("p2p %s n=%s cid=%s", r.t.c_str(), r.n.c_str(), r.cid.c_str());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With p2pFailPosts at 2, the first two accepted requests get 503 and the third goes on.
        // The count is not reset between requests.
        if (failedPosts_ < k.p2pFailPosts) {
            ++failedPosts_;
            res.status = 503;
            return;
        }
    }
    if (k.p2pRefuse) {
        res.set_content("<root><r>Refused</r></root>", "text/xml");
        return;
    }
    res.set_content("<root><r>Ok</r><m>stun</m></root>", "text/xml");
    // TryTurn normally ends with the Ok answer; this knob makes it send the TryStun commands as
    // well.
    const bool again = r.t == "TryTurn" && k.p2pStunAfterTurn;
    if ((r.t == "TryStun" || again) && !k.p2pNoCommand) {
        SendTryStun(sn, r.cid, r.op, phone, k.p2pWrongCid);
    }
}

void P2PService::Install(httplib::Server &server)
{
    server.Get("/n", [this](const httplib::Request &req, httplib::Response &res) { HandleList(req, res); });
    server.Post("/rs", [this](const httplib::Request &req, httplib::Response &res) { HandleConnect(req, res); });
    server.Post("/sim/device", [this](const httplib::Request &req, httplib::Response &res) {
        // With exceptions turned off, bad JSON gives a discarded value, which fails is_object and
        // ends in the 400 below.
        const json j = json::parse(req.body, nullptr, false);
        if (!j.is_object() || !j.contains("sn") || !j["sn"].is_string()) {
            res.status = 400;
            return;
        }
        DeviceEnd end{j.value("addr", ""), j.value("port1", 0), j.value("port2", 0)};
        SimContext::Print("p2p device %s at %s:%d;%d", j["sn"].get<std::string>().c_str(), end.addr.c_str(), end.port1,
                          end.port2);
        std::lock_guard<std::mutex> lock(mutex_);
        ends_[j["sn"].get<std::string>()] = end;
        res.set_content("{}", "application/json");
    });
    server.Get("/sim/p2p", [this](const httplib::Request &, httplib::Response &res) {
        json j;
        std::lock_guard<std::mutex> lock(mutex_);
        j["trystun"] = tryStun_;
        j["tryturn"] = tryTurn_;
        j["bindings"] = bindings_;
        j["requests"] = json::array();
        for (const Request &r : requests_) {
            j["requests"].push_back({{"t", r.t}, {"cid", r.cid}, {"op", r.op}, {"n", r.n}});
        }
        res.set_content(j.dump(), "application/json");
    });
    server.Post("/sim/trydetect", [this](const httplib::Request &req, httplib::Response &res) {
        const json j = json::parse(req.body, nullptr, false);
        if (!j.is_object()) {
            res.status = 400;
            return;
        }
        // Defaults for the target come from the last accepted connect request. Before there is one
        // the address is empty, so unless "to" is given SendCommand logs and sends nothing, and
        // the reply is still "{}".
        DeviceEnd to;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            to = lastPhone_;
        }
        const std::string addr = j.value("to", to.addr);
        const int port = j.value("port", to.port1);
        const std::string text = "<root><t>TryDetect</t><si>" + j.value("si", std::string()) + "</si><sp>" +
                                 std::to_string(j.value("sp", 0)) + "</sp><di>" + j.value("di", std::string()) +
                                 "</di><dp>" + std::to_string(j.value("dp", 0)) + "</dp><pl>" +
                                 std::to_string(j.value("pl", 0)) + "</pl><pn>" + std::to_string(j.value("pn", 0)) +
                                 "</pn><pt>" + std::to_string(j.value("pt", 0)) + "</pt></root>";
        SendCommand(j.value("from", std::string("stun")) == "other" ? 1 : 0, addr, port, text);
        res.set_content("{}", "application/json");
    });
}

} // namespace cloudsim
