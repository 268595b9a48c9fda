#include "netns_capture.h"

#include "netns_topology.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace netns {
namespace {
constexpr size_t kSnapBytes = 65536;

std::string Dotted(const in_addr &addr)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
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
        const int on = 1;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 ||
            setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    reader_ = std::thread([this] { ReadLoop(); });
}

PacketCapture::~PacketCapture()
{
    Stop();
}

void PacketCapture::Stop()
{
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

void PacketCapture::ReadLoop()
{
    std::vector<char> buffer(kSnapBytes);
    for (;;) {
        pollfd waits[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            continue;
        }
        if (waits[1].revents & POLLIN) {
            return;
        }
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
        const ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n < static_cast<ssize_t>(sizeof(iphdr))) {
            continue;
        }
        if (from.sll_protocol != htons(ETH_P_IP)) {
            continue;
        }
        const bool outgoing = from.sll_pkttype == PACKET_OUTGOING;
        if ((direction_ == Direction::kOutgoing && !outgoing) || (direction_ == Direction::kIncoming && outgoing)) {
            continue;
        }
        iphdr ip;
        memcpy(&ip, buffer.data(), sizeof ip);
        const size_t headerBytes = static_cast<size_t>(ip.ihl) * 4;
        if (ip.protocol != IPPROTO_UDP || static_cast<size_t>(n) < headerBytes + sizeof(udphdr)) {
            continue;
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
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                memcpy(&ts, CMSG_DATA(c), sizeof ts);
                datagram.timeNs = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
            }
        }
        {
            std::lock_guard<std::mutex> guard(mutex_);
            datagrams_.push_back(std::move(datagram));
        }
        changed_.notify_all();
    }
}

std::vector<CapturedDatagram> PacketCapture::Datagrams() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return datagrams_;
}

bool PacketCapture::WaitFor(const std::function<bool(const std::vector<CapturedDatagram> &)> &condition,
                            int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return condition(datagrams_); });
}

} // namespace netns
