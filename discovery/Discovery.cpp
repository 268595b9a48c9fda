/*
 * Finds devices on the network by sending probe messages over UDP and reports those that answer
 * through a callback. The entry points at the end share one engine under g_engineLock, and it must
 * be started before a callback can be set or a probe sent. Probes leave on the caller's thread,
 * while the engine's own thread waits in Run and passes datagrams to the receiver. Records that
 * pass the receiver's checks go through DeliverRecord to the callback, so the callback runs on the
 * engine's thread.
 */
#include "Discovery.h"

#include "CDiscovery.h"
#include "Discovery_Log.h"
#include "discovery_parse.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The dotted text is also what Handle compares with the address a device states about itself.
std::string Dotted(const in_addr &addr)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

// Asks for the full buffer size; a privileged process gets it above the system's limit.
void SetBuffer(int fd, int force, int plain, int bytes)
{
    // The forced option needs a privilege; without it the plain option is tried, whose result the
    // system limits. A failure of both is not reported, and the socket keeps the size it had.
    if (setsockopt(fd, SOL_SOCKET, force, &bytes, sizeof bytes) != 0) {
        setsockopt(fd, SOL_SOCKET, plain, &bytes, sizeof bytes);
    }
}

// The engine behind the four entry points; the lock guards the pointer and every use of it.
std::mutex g_engineLock;
std::unique_ptr<CDiscovery> g_engine;

} // namespace

std::string DiscoveryNewIdentifier()
{
    unsigned char bytes[16] = {};
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may return fewer bytes than asked for, so each round continues behind those
        // already filled, and an interrupted call is repeated.
        const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        filled += static_cast<size_t>(n);
    }
    // The upper four bits are replaced and the lower four stay random: 0xAB becomes 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    // Here the top two bits are fixed as binary 10: 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    char text[64];
    snprintf(text, sizeof text, "%s%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
             discovery_wire::kUuidScheme, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6],
             bytes[7], bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// ---- answers -------------------------------------------------------------------------------

DiscoveryReceiver::DiscoveryReceiver(std::string identifier, Deliver deliver)
    : messageId_(std::string(discovery_wire::kUuidScheme) + identifier), deliver_(std::move(deliver))
{}

bool DiscoveryReceiver::CheckSoapSrc(const discovery_wire::Message &message) const
{
    if (!message.hasHeader) {
        DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "CheckSoapSrc failed, header is null");
        return false;
    }
    if (!message.relatesTo) {
        DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "CheckSoapSrc failed, RelatesTo is null");
        return false;
    }
    // messageId_ holds the scheme twice, once from the identifier and once from the constructor.
    // The answer must repeat the whole string exactly.
    if (*message.relatesTo != messageId_) {
        DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "CheckSoapSrc failed, RelatesTo is another probe's");
        return false;
    }
    return true;
}

// Works in two stages: a fault in the message as a whole returns 0, while a fault in one entry
// skips that entry and lets the others count.
int DiscoveryReceiver::Handle(const char *data, size_t size, const in_addr &source)
{
    using Kind = discovery_wire::Message::Kind;
    const discovery_wire::Message message = discovery_wire::ReadMessage(soap_, data, size);
    const std::string sender = Dotted(source);
    switch (message.kind) {
    case Kind::kUnreadable:
        DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "unreadable message(%zu bytes, soap error %d) from %s dropped", size,
                      message.soapError, sender.c_str());
        return 0;
    case Kind::kUnknown:
        DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "unknown operation(%.64s) from %s dropped", message.element.c_str(),
                      sender.c_str());
        return 0;
    case Kind::kIgnored:
        return 0;
    case Kind::kProbeMatches:
        break;
    }
    if (!CheckSoapSrc(message)) {
        return 0;
    }
    if (!message.hasMatchList) {
        DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "pstProbeMatches is null");
        return 0;
    }
    int delivered = 0;
    for (const discovery_wire::MatchEntry &entry : message.entries) {
        if (!entry.xaddrs) {
            DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "tns__XAddrs is null");
            continue;
        }
        const std::optional<std::string> ip = DiscoveryXAddrsIPv4(*entry.xaddrs);
        if (!ip) {
            DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "tns__XAddrs of %s has no IPv4 address", sender.c_str());
            continue;
        }
        if (*ip != sender) {
            DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "tns__XAddrs %s is not the sender %s", ip->c_str(), sender.c_str());
            continue;
        }
        if (!entry.hasScopes) {
            DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "tns_Scopes is null");
            continue;
        }
        if (!entry.scopes) {
            DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "tns_Scopes->__item is null");
            continue;
        }
        const DiscoveryDeviceRecord record = DiscoveryMakeRecord(*ip, DiscoveryParseScopes(*entry.scopes));
        if (deliver_) {
            deliver_(record);
        }
        ++delivered;
    }
    return delivered;
}

// ---- the engine ----------------------------------------------------------------------------

std::unique_ptr<CDiscovery> CDiscovery::Create()
{
    for (int i = 0; i < kDiscoveryLocalPortCount; ++i) {
        const uint16_t port = static_cast<uint16_t>(kDiscoveryFirstLocalPort + i);
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Another port number would not help when no socket can be created, so the search ends,
        // whereas a failed bind moves on to the next port.
        if (fd < 0) {
            break;
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        local.sin_port = htons(port);
        if (bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            close(fd);
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        SetBuffer(fd, SO_RCVBUFFORCE, SO_RCVBUF, kDiscoverySocketBufferBytes);
        SetBuffer(fd, SO_SNDBUFFORCE, SO_SNDBUF, kDiscoverySocketBufferBytes);
        // Created before the engine exists, so that the constructor receives two valid descriptors
        // and a failure can still be handled here by closing fd.
        const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd < 0) {
            close(fd);
            break;
        }
        DISCOVERY_LOG(DISCOVERY_LOG_INFO, "soap bind ip:port(0:%d) succeed", port);
        // The constructor is private, so std::make_unique could not call it. From here on the
        // engine owns both descriptors.
        return std::unique_ptr<CDiscovery>(new CDiscovery(fd, wakeFd, port));
    }
    DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "soap_bind(ip:%s port:%d) failed", "0.0.0.0",
                  kDiscoveryFirstLocalPort + kDiscoveryLocalPortCount - 1);
    return nullptr;
}

// identifier_ is declared before receiver_ and so is ready when the receiver copies it. The lambda
// may hold this because the engine owns the receiver.
CDiscovery::CDiscovery(int fd, int wakeFd, uint16_t port)
    : fd_(fd), wakeFd_(wakeFd), port_(port), identifier_(DiscoveryNewIdentifier()),
      receiver_(std::make_unique<DiscoveryReceiver>(
          identifier_, [this](const DiscoveryDeviceRecord &record) { DeliverRecord(record); }))
{}

CDiscovery::~CDiscovery()
{
    // The thread has to end first, because Run polls both descriptors, and a closed number could
    // be given to another file.
    StopThread();
    close(fd_);
    close(wakeFd_);
}

int CDiscovery::StartThread()
{
    return Start();
}

void CDiscovery::StopThread()
{
    // The wake-up stays readable, so the loop sees the cleared flag at once.
    const uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    // Run does not drain wakeFd_, so poll keeps returning at once until the flag is cleared, even
    // if the thread woke before this call. For the same reason a stopped engine is replaced by a
    // new one and not started again.
    Stop(false);
}

void CDiscovery::SetResultCallback(DiscoveryResultCallback callback, void *userData)
{
    std::lock_guard<std::mutex> guard(callbackLock_);
    callback_ = callback;
    userData_ = userData;
}

void CDiscovery::DeliverRecord(const DiscoveryDeviceRecord &record)
{
    DiscoveryResultCallback callback;
    void *userData;
    {
        // The function and its user data are copied together, so they always match. The call is
        // made after the lock is released, which lets a callback set another callback; a call to
        // the previous one may still be running when SetResultCallback returns.
        std::lock_guard<std::mutex> guard(callbackLock_);
        callback = callback_;
        userData = userData_;
    }
    if (callback != nullptr) {
        callback(&record, userData);
    }
}

void CDiscovery::Send(const std::string &text, int packetType, const in_addr &to, unsigned interfaceIndex,
                      const in_addr *interfaceAddr)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = to;
    peer.sin_port = htons(kDiscoveryPort);
    // iovec has no const form; sendmsg only reads the text.
    iovec iov{const_cast<char *>(text.data()), text.size()};
    msghdr msg{};
    msg.msg_name = &peer;
    msg.msg_namelen = sizeof peer;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // The control buffer is accessed as a cmsghdr, so a plain char array would not be sufficiently
    // aligned.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    if (interfaceAddr != nullptr) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr *cmsg = CMSG_FIRSTHDR(&msg);
        cmsg->cmsg_level = IPPROTO_IP;
        cmsg->cmsg_type = IP_PKTINFO;
        cmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_ifindex = static_cast<int>(interfaceIndex);
        // On sending, this field sets the source address of the datagram, despite its name.
        info.ipi_spec_dst = *interfaceAddr;
        memcpy(CMSG_DATA(cmsg), &info, sizeof info);
    }
    char endpoint[64];
    snprintf(endpoint, sizeof endpoint, "soap.udp://%s:%d", Dotted(to).c_str(), kDiscoveryPort);
    if (sendmsg(fd_, &msg, 0) < 0) {
        DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "send packet(pkt_type:%d) to %s failed(errno %d)", packetType, endpoint,
                      errno);
        return;
    }
    DISCOVERY_LOG(DISCOVERY_LOG_TRACE, "send packet(pkt_type:%d), soap endpoint:%s", packetType, endpoint);
}

int CDiscovery::ProbeBroadcast(int packetType)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        return -1;
    }
    std::optional<std::string> text;
    {
        // sendSoap_ is shared by the probe methods, so writing is locked. The finished text is
        // local and is sent to all interfaces without the lock.
        std::lock_guard<std::mutex> guard(sendLock_);
        text = discovery_wire::WriteMessage(sendSoap_, packetType, receiver_->MessageId());
    }
    if (!text) {
        DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "unknown packet type(%d)", packetType);
        freeifaddrs(list);
        return -1;
    }
    in_addr broadcast{};
    broadcast.s_addr = htonl(INADDR_BROADCAST);
    for (const ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr. The list has one entry per address,
        // so an interface with two IPv4 addresses is probed from both.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        const unsigned flags = entry->ifa_flags;
        if (!(flags & IFF_UP) || !(flags & IFF_BROADCAST) || (flags & IFF_LOOPBACK)) {
            continue;
        }
        const unsigned index = if_nametoindex(entry->ifa_name);
        // The interface may have gone since it was listed; index 0 would leave the choice of
        // interface to the system.
        if (index == 0) {
            continue;
        }
        const in_addr addr = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr;
        Send(*text, packetType, broadcast, index, &addr);
    }
    freeifaddrs(list);
    return 0;
}

int CDiscovery::ProbeRange(uint32_t from, uint32_t to)
{
    std::optional<std::string> text;
    {
        std::lock_guard<std::mutex> guard(sendLock_);
        text = discovery_wire::WriteMessage(sendSoap_, discovery_wire::kPacketProbe, receiver_->MessageId());
    }
    if (!text) {
        return -1;
    }
    for (int64_t i = static_cast<int32_t>(from); i <= static_cast<int32_t>(to); ++i) {
        in_addr addr{};
        addr.s_addr = htonl(static_cast<uint32_t>(i));
        Send(*text, discovery_wire::kPacketProbe, addr, 0, nullptr);
    }
    return 0;
}

void *CDiscovery::Run()
{
    // Larger than the biggest UDP payload over IPv4, so datagrams are not cut.
    std::vector<char> buffer(kDiscoveryMaxDatagram);
    while (IsRunning()) {
        pollfd waits[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // A timeout, a poll error and a wake-up alone all lead back to the IsRunning check.
        if (poll(waits, 2, kDiscoveryReceiveTimeoutMs) <= 0 || !(waits[0].revents & POLLIN)) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // poll can report a datagram that the system then discards, for example for a bad
        // checksum. MSG_DONTWAIT keeps the thread from blocking here, where the wake-up could not
        // reach it.
        const ssize_t n =
            recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0 || from.sin_family != AF_INET) {
            continue;
        }
        receiver_->Handle(buffer.data(), static_cast<size_t>(n), from.sin_addr);
    }
    DISCOVERY_LOG(DISCOVERY_LOG_TRACE, "discovery thread quit normally");
    return nullptr;
}

// ---- entry points --------------------------------------------------------------------------

int32_t Discovery_Start()
{
    std::lock_guard<std::mutex> guard(g_engineLock);
    if (g_engine) {
        return 0;
    }
    std::unique_ptr<CDiscovery> engine = CDiscovery::Create();
    if (!engine) {
        return -1;
    }
    const int started = engine->StartThread();
    // On failure the local engine is destroyed on return, which closes its sockets. g_engine is
    // set only after the thread has started, so the other entry points do not see a half-started
    // engine.
    if (started != 0) {
        DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "discovery thread start failed(%d)", started);
        return -1;
    }
    g_engine = std::move(engine);
    return 0;
}

int32_t Discovery_SetResultCallback(DiscoveryResultCallback callback, void *userData)
{
    std::lock_guard<std::mutex> guard(g_engineLock);
    if (!g_engine) {
        return -1;
    }
    // A null callback is accepted and ends the reports, since DeliverRecord checks for it.
    g_engine->SetResultCallback(callback, userData);
    return 0;
}

int32_t Discovery_Probe(uint32_t from, uint32_t to)
{
    std::lock_guard<std::mutex> guard(g_engineLock);
    if (!g_engine) {
        return -1;
    }
    if (from == 0 && to == 0) {
        g_engine->ProbeBroadcast(discovery_wire::kPacketProbe);
        g_engine->ProbeBroadcast(discovery_wire::kPacketOrvaneProbe);
        return 0;
    }
    const int64_t count = int64_t{static_cast<int32_t>(to)} - int64_t{static_cast<int32_t>(from)} + 1;
    if (count > static_cast<int64_t>(kDiscoveryMaxRange)) {
        DISCOVERY_LOG(DISCOVERY_LOG_ERROR, "probe range of %lld addresses refused", static_cast<long long>(count));
        return -1;
    }
    // A reversed range gives a count of zero or less; it sends nothing and still returns 0.
    if (count > 0) {
        g_engine->ProbeRange(from, to);
    }
    return 0;
}

void Discovery_Stop()
{
    std::unique_ptr<CDiscovery> engine;
    {
        std::lock_guard<std::mutex> guard(g_engineLock);
        // Moving the pointer out leaves g_engine null at once, so calls made while the old engine
        // is ending get -1, and Discovery_Start can already create a new one.
        engine = std::move(g_engine);
    }
    // Joined and deleted outside the lock: a callback still running may call the other entries.
    engine.reset();
}
