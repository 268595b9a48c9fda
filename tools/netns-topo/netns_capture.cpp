/*
 * Records packets seen inside a network namespace as CapturedDatagram values, gathered by one
 * background thread per recorder. A constructor enters the namespace just long enough to open its
 * socket, finishes the setup and calls StartReading(). From then on ReadLoop() polls the socket,
 * has the subclass's ReadReady() parse what arrived, and appends the result under mutex_, where
 * Datagrams() and WaitFor() look at it. A constructor that cannot open or configure its socket
 * leaves fd_ at -1 and starts no thread, so Ok() has to be checked before waiting for records.
 */
#include "netns_capture.h"

#include "netns_topology.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/nfnetlink_log.h>
#include <linux/netlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

namespace netns {
namespace {
// An IPv4 packet's total length is a 16-bit field, at most 65535, so a buffer of this size takes
// any packet whole.
constexpr size_t kSnapBytes = 65536;

std::string Dotted(const in_addr &addr)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

// One configuration message of the netlink log for group: a command, or a copy mode, or a queue
// threshold (the attribute and its value as given).
bool ConfigureLog(int fd, uint16_t group, uint16_t attribute, const void *value, size_t length)
{
    // Holds the netlink header, the nfgenmsg and one attribute with room for a 16-byte value;
    // length must not exceed that.
    alignas(nlmsghdr) char message[NLMSG_SPACE(sizeof(nfgenmsg)) + NLA_HDRLEN + 16] = {};
    auto *head = reinterpret_cast<nlmsghdr *>(message);
    head->nlmsg_type = (NFNL_SUBSYS_ULOG << 8) | NFULNL_MSG_CONFIG;
    // NLM_F_ACK makes the kernel answer a success too, so the recv below has a reply to wait for
    // in either case.
    head->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    auto *gen = static_cast<nfgenmsg *>(NLMSG_DATA(head));
    gen->nfgen_family = AF_UNSPEC;
    gen->version = NFNETLINK_V0;
    gen->res_id = htons(group);
    auto *attr = reinterpret_cast<nlattr *>(message + NLMSG_SPACE(sizeof(nfgenmsg)));
    attr->nla_type = attribute;
    // nla_len leaves out the padding, while the message length includes it: a 1-byte command gives
    // nla_len 5, padded to 8, and a message of 20 + 8 = 28 bytes.
    attr->nla_len = static_cast<uint16_t>(NLA_HDRLEN + length);
    memcpy(reinterpret_cast<char *>(attr) + NLA_HDRLEN, value, length);
    head->nlmsg_len = static_cast<uint32_t>(NLMSG_SPACE(sizeof(nfgenmsg)) + NLA_ALIGN(attr->nla_len));
    if (send(fd, message, head->nlmsg_len, 0) != static_cast<ssize_t>(head->nlmsg_len)) {
        return false;
    }
    alignas(nlmsghdr) char answer[256];
    const ssize_t n = recv(fd, answer, sizeof answer, 0);
    const auto *reply = reinterpret_cast<const nlmsghdr *>(answer);
    // An acknowledgement is also of type NLMSG_ERROR; only its error field, 0 for success, tells
    // the two apart.
    return n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) && reply->nlmsg_type == NLMSG_ERROR &&
           static_cast<const nlmsgerr *>(NLMSG_DATA(reply))->error == 0;
}

// The IPv4 packet of a log message's payload attribute, when it is UDP or TCP.
bool ReadPacket(const char *data, size_t n, CapturedDatagram *out)
{
    iphdr ip;
    if (n < sizeof ip) {
        return false;
    }
    memcpy(&ip, data, sizeof ip);
    // ihl counts 32-bit words: 5 means 20 bytes, and a larger value means options that must be
    // skipped to reach the ports.
    const size_t headerBytes = static_cast<size_t>(ip.ihl) * 4;
    out->protocol = ip.protocol;
    out->source.s_addr = ip.saddr;
    out->destination.s_addr = ip.daddr;
    if (ip.protocol == IPPROTO_UDP && n >= headerBytes + sizeof(udphdr)) {
        udphdr udp;
        memcpy(&udp, data + headerBytes, sizeof udp);
        out->sourcePort = ntohs(udp.source);
        out->destinationPort = ntohs(udp.dest);
        // A 35-byte packet with a 20-byte IP header leaves 35 - 20 - 8 = 7 bytes of payload.
        out->payload.assign(data + headerBytes + sizeof udp, n - headerBytes - sizeof udp);
        return true;
    }
    if (ip.protocol == IPPROTO_TCP && n >= headerBytes + sizeof(tcphdr)) {
        tcphdr tcp;
        memcpy(&tcp, data + headerBytes, sizeof tcp);
        // Capped at the bytes present, so that the subtraction below cannot wrap: a doff of 8 (32
        // bytes) with 24 bytes left gives 24 and an empty payload.
        const size_t tcpBytes = std::min(n - headerBytes, static_cast<size_t>(tcp.doff) * 4);
        out->sourcePort = ntohs(tcp.source);
        out->destinationPort = ntohs(tcp.dest);
        out->payload.assign(data + headerBytes + tcpBytes, n - headerBytes - tcpBytes);
        return true;
    }
    return false;
}
} // namespace

std::string CapturedDatagram::SourceText() const
{
    return Dotted(source);
}

std::string CapturedDatagram::DestinationText() const
{
    return Dotted(destination);
}

PacketCapture::PacketCapture(const std::string &fullName, const std::string &ifname, Direction direction)
    : direction_(direction)
{
    {
        // A socket stays in the namespace it was opened in, and interface indexes are per
        // namespace, so both calls belong in this scope. The thread is back home before
        // StartReading(), so the reader does not run inside the namespace.
        ScopedNetns in(fullName);
        if (!in.Ok()) {
            return;
        }
        const unsigned index = if_nametoindex(ifname.c_str());
        if (index == 0) {
            return;
        }
        // Outgoing packets reach only packet sockets of every protocol: IPv4 is picked out below.
        fd_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (fd_ < 0) {
            return;
        }
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_ALL);
        where.sll_ifindex = static_cast<int>(index);
        // Asks the kernel to attach its receive time to each packet; ReadReady() takes timeNs from
        // that control message.
        const int on = 1;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 ||
            setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
    }
    StartReading();
}

PacketCapture::~PacketCapture()
{
    // The reader calls the virtual ReadReady(), so it must be joined while this class's part of
    // the object still exists; the base destructor would be too late.
    Stop();
}

DatagramRecorder::~DatagramRecorder()
{
    Stop();
}

void DatagramRecorder::StartReading()
{
    // Made before the thread starts, because the thread polls without a timeout and only this
    // descriptor can wake it for Stop().
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reader_ = std::thread([this] { ReadLoop(); });
}

void DatagramRecorder::Stop()
{
    // The order matters: wake, join, then close, so that the reader never polls a closed or reused
    // descriptor. A second call finds nothing to join or close. Afterwards Ok() is false, but the
    // datagrams recorded so far stay readable.
    if (reader_.joinable()) {
        const uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
        reader_.join();
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
}

void DatagramRecorder::ReadLoop()
{
    for (;;) {
        pollfd waits[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // After a failed poll, such as one interrupted by a signal, revents says nothing, so the
        // wait starts over.
        if (poll(waits, 2, -1) < 0) {
            continue;
        }
        // Checked before the socket, so a stop wins over packets still queued there; those are not
        // recorded.
        if (waits[1].revents & POLLIN) {
            return;
        }
        std::vector<CapturedDatagram> got;
        ReadReady(&got);
        if (got.empty()) {
            continue;
        }
        {
            // Parsing is already done, so the lock is held only while the records are moved in.
            std::lock_guard<std::mutex> guard(mutex_);
            for (CapturedDatagram &d : got) {
                datagrams_.push_back(std::move(d));
            }
        }
        changed_.notify_all();
    }
}

std::vector<CapturedDatagram> DatagramRecorder::Datagrams() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return datagrams_;
}

bool DatagramRecorder::WaitFor(const std::function<bool(const std::vector<CapturedDatagram> &)> &condition,
                               int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested at once and then after each batch; on timeout its last result is
    // returned. It runs with mutex_ held, so it must not call Datagrams() or WaitFor() on the same
    // recorder.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(datagrams_); });
}

void PacketCapture::ReadReady(std::vector<CapturedDatagram> *got)
{
    std::vector<char> buffer(kSnapBytes);
    sockaddr_ll from{};
    iovec iov{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[128];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Takes one packet per call; poll() reports the socket readable again while more are queued.
    // MSG_DONTWAIT keeps the thread from blocking here, where wakeFd_ could not reach it.
    const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (n < static_cast<ssize_t>(sizeof(iphdr))) {
        return;
    }
    if (from.sll_protocol != htons(ETH_P_IP)) {
        return;
    }
    const bool outgoing = from.sll_pkttype == PACKET_OUTGOING;
    if ((direction_ == Direction::kOutgoing && !outgoing) || (direction_ == Direction::kIncoming && outgoing)) {
        return;
    }
    iphdr ip;
    memcpy(&ip, buffer.data(), sizeof ip);
    const size_t headerBytes = static_cast<size_t>(ip.ihl) * 4;
    if (ip.protocol != IPPROTO_UDP || static_cast<size_t>(n) < headerBytes + sizeof(udphdr)) {
        return;
    }
    udphdr udp;
    memcpy(&udp, buffer.data() + headerBytes, sizeof udp);
    CapturedDatagram datagram;
    datagram.outgoing = outgoing;
    datagram.source.s_addr = ip.saddr;
    datagram.destination.s_addr = ip.daddr;
    datagram.sourcePort = ntohs(udp.source);
    datagram.destinationPort = ntohs(udp.dest);
    datagram.payload.assign(buffer.data() + headerBytes + sizeof udp, n - headerBytes - sizeof udp);
    // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005. Without a time stamp
    // message timeNs stays 0.
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec ts;
            memcpy(&ts, CMSG_DATA(c), sizeof ts);
            datagram.timeNs = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
        }
    }
    got->push_back(std::move(datagram));
}

RuleLog::RuleLog(const std::string &fullName, uint16_t group)
{
    {
        ScopedNetns in(fullName);
        if (!in.Ok()) {
            return;
        }
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    }
    if (fd_ < 0) {
        return;
    }
    // nl_pid stays 0, which lets the kernel choose an address, so several logs can be open in one
    // process.
    sockaddr_nl self{};
    self.nl_family = AF_NETLINK;
    const nfulnl_msg_config_cmd bind{NFULNL_CFG_CMD_BIND};
    // Asks for packet contents, up to 65535 bytes, and not just metadata; ReadPacket() needs the
    // headers and data.
    nfulnl_msg_config_mode mode{};
    mode.copy_range = htonl(0xffff);
    mode.copy_mode = NFULNL_COPY_PACKET;
    const uint32_t oneAtATime = htonl(1); // each packet handed over as it is logged, not in batches
    const int room = 4 << 20;
    (void)setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    // The group must be bound before its mode and threshold can be set. Each step waits for its
    // acknowledgement, so the log is active once the constructor returns.
    if (::bind(fd_, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0 ||
        !ConfigureLog(fd_, group, NFULA_CFG_CMD, &bind, sizeof bind) ||
        !ConfigureLog(fd_, group, NFULA_CFG_MODE, &mode, sizeof mode) ||
        !ConfigureLog(fd_, group, NFULA_CFG_QTHRESH, &oneAtATime, sizeof oneAtATime)) {
        close(fd_);
        fd_ = -1;
        return;
    }
    StartReading();
}

RuleLog::~RuleLog()
{
    Stop();
}

void RuleLog::ReadReady(std::vector<CapturedDatagram> *got)
{
    // The extra 4096 bytes leave room for the netlink headers and the other attributes around a
    // full-size packet.
    std::vector<char> buffer(kSnapBytes + 4096);
    const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n <= 0) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int len = static_cast<int>(n);
    // One read may hold several messages; NLMSG_NEXT also lowers len by what it steps over.
    for (auto *head = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(head, len); head = NLMSG_NEXT(head, len)) {
        if (head->nlmsg_type != ((NFNL_SUBSYS_ULOG << 8) | NFULNL_MSG_PACKET)) {
            continue;
        }
        CapturedDatagram packet;
        packet.timeNs = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
        bool read = false;
        const char *at = static_cast<const char *>(NLMSG_DATA(head)) + NLMSG_ALIGN(sizeof(nfgenmsg));
        const char *end = reinterpret_cast<const char *>(head) + head->nlmsg_len;
        while (at + NLA_HDRLEN <= end) {
            nlattr attr;
            memcpy(&attr, at, sizeof attr);
            // A length below the header size would make valueLen wrap around, and one past the end
            // would read outside the message.
            if (attr.nla_len < NLA_HDRLEN || at + attr.nla_len > end) {
                break;
            }
            const char *value = at + NLA_HDRLEN;
            const size_t valueLen = attr.nla_len - NLA_HDRLEN;
            switch (attr.nla_type & NLA_TYPE_MASK) {
            case NFULA_PREFIX:
                // strnlen drops a terminating zero sent with the prefix and stays inside the
                // attribute if there is none.
                packet.prefix.assign(value, strnlen(value, valueLen));
                break;
            case NFULA_PAYLOAD:
                read = ReadPacket(value, valueLen, &packet);
                break;
            default:
                break;
            }
            at += NLA_ALIGN(attr.nla_len);
        }
        // Decided only after all attributes, so prefix and payload may come in either order.
        // Packets ReadPacket() refused are dropped here, along with any fields it had filled in.
        if (read) {
            got->push_back(std::move(packet));
        }
    }
}

} // namespace netns
