// The UDP side of the STUN client: bound sockets, one datagram in, one datagram out.
#include "udp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sdk_log.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001; /* 127.0.0.1 binds like "any interface" */

} // namespace

int stunOpenUdpPort(uint16_t port, uint32_t interfaceIp)
{
    // The wrapper closes the socket on the early return after a failed bind.
    UdpSocket sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!sock.Valid()) {
        SDK_TRACE(SDK_LOG_LEVEL_ERROR, "Could not create a UDP socket: %s", std::strerror(errno));
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = (interfaceIp == 0 || interfaceIp == kLoopback) ? htonl(INADDR_ANY) : htonl(interfaceIp);
    if (bind(sock.Get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // Saved first, because the calls made while logging may change errno.
        int e = errno;
        switch (e) {
        case EADDRNOTAVAIL:
            SDK_TRACE(SDK_LOG_LEVEL_INFO, "Cannot assign requested address");
            break;
        case EADDRINUSE:
            SDK_TRACE(SDK_LOG_LEVEL_INFO, "Port %d for receiving UDP is in use", static_cast<int>(port));
            break;
        case 0:
            SDK_TRACE(SDK_LOG_LEVEL_INFO, "Could not bind socket");
            break;
        default:
            SDK_TRACE(SDK_LOG_LEVEL_INFO, "Could not bind socket: %s", std::strerror(e));
            break;
        }
        return -1;
    }
    // Ownership passes to the caller here; returning Get() instead would hand out a descriptor
    // that the destructor then closes.
    return sock.Release();
}

bool getMessage(int fd, uint8_t *buf, int *len, uint32_t *srcIp, uint16_t *srcPort)
{
    if (fd < 0 || buf == nullptr || len == nullptr || *len <= 0) {
        return false;
    }
    // *len is both input and output, so the capacity is kept apart from the length written back at
    // the end.
    const int room = *len;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n;
    // A signal can interrupt the wait before a datagram arrives; that is no receive error, so the
    // call is repeated.
    do {
        n = recvfrom(fd, buf, static_cast<size_t>(room), 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return false;
    }
    // With room for 100 bytes, 98 are accepted and 99 refused. recvfrom cuts a longer datagram
    // without an error, so a nearly full buffer is the sign to go by.
    if (n + 2 > room) { /* a datagram that filled the buffer may have been cut */
        return false;
    }
    buf[n] = 0;
    *len = static_cast<int>(n);
    if (srcIp != nullptr) {
        *srcIp = fromLen >= sizeof from ? ntohl(from.sin_addr.s_addr) : 0;
    }
    if (srcPort != nullptr) {
        *srcPort = fromLen >= sizeof from ? ntohs(from.sin_port) : 0;
    }
    return true;
}

bool stunSendUdp(int fd, const uint8_t *msg, size_t len, uint32_t dstIp, uint16_t dstPort)
{
    if (fd < 0 || msg == nullptr || len == 0) {
        return false;
    }
    ssize_t sent;
    // The port selects the mode: sendto with an explicit target, or send to the peer the socket is
    // connected to. An address without a port, or a port without an address, is refused before
    // anything is sent.
    if (dstPort != 0) {
        if (dstIp == 0) {
            return false;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(dstPort);
        to.sin_addr.s_addr = htonl(dstIp);
        do {
            sent = sendto(fd, msg, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to), sizeof to);
        } while (sent < 0 && errno == EINTR);
    } else {
        if (dstIp != 0) {
            return false;
        }
        do {
            sent = send(fd, msg, len, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
    }
    // A failed send leaves -1 here, which cannot equal len, so errors and short sends both give
    // false.
    return sent == static_cast<ssize_t>(len);
}

bool stunInitNetwork()
{
    return true;
}

UdpSocket &UdpSocket::operator=(UdpSocket &&other) noexcept
{
    if (this != &other) {
        // Release empties the other object first, so the descriptor has one owner and is not
        // closed twice; Reset closes the one held until now.
        Reset(other.Release());
    }
    return *this;
}

int UdpSocket::Release()
{
    int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes the current socket and takes over fd; the default of -1 leaves the object empty. Do not
// pass the descriptor already held, because it would be closed and then kept.
void UdpSocket::Reset(int fd)
{
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
}
