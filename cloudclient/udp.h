/*
 * udp.h - the UDP side of the STUN client: bound sockets, one datagram in, one datagram out.
 * Addresses and ports are in host order.
 */
#ifndef CLOUDCLIENT_UDP_H
#define CLOUDCLIENT_UDP_H

#include <cstddef>
#include <cstdint>

/* A UDP socket bound to port on interfaceIp (any interface when it is 0 or 127.0.0.1), or -1
 * after printing why to standard output: "Cannot assign requested address" (no such local
 * address), "Port %d for receiving UDP is in use\n" or "Could not bind socket". */
int stunOpenUdpPort(uint16_t port, uint32_t interfaceIp = 0);

/* Receives one datagram into buf (*len bytes of room in, the datagram's length out) with its
 * source. false on a receive error, an empty datagram, or one that leaves no room for two more
 * bytes; otherwise a zero byte follows the datagram. *len must be positive. */
bool getMessage(int fd, uint8_t *buf, int *len, uint32_t *srcIp, uint16_t *srcPort);

/* Sends len bytes to dstIp:dstPort, or on the connected socket when dstPort is 0 (dstIp must then
 * be 0; with a port it must not be). true when every byte went out. */
bool stunSendUdp(int fd, const uint8_t *msg, size_t len, uint32_t dstIp, uint16_t dstPort);

/* Network start-up; nothing to do on this platform. */
bool stunInitNetwork();

/* Owns one socket and closes it on every way out of a scope. */
class UdpSocket {
public:
    UdpSocket() = default;
    explicit UdpSocket(int fd) : fd_(fd) {}
    ~UdpSocket() { Reset(); }
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;
    UdpSocket(UdpSocket &&other) noexcept : fd_(other.Release()) {}
    UdpSocket &operator=(UdpSocket &&other) noexcept;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

#endif /* CLOUDCLIENT_UDP_H */
