// loopback_sockets.h - sockets on 127.0.0.1 for tests and test peers: UDP and TCP sockets bound at
// a port (0: the system picks one), the port a socket is bound to, datagrams to and from loopback
// ports, and one TCP exchange with a loopback service.
#ifndef LOOPBACK_SOCKETS_H
#define LOOPBACK_SOCKETS_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

// 127.0.0.1:port.
sockaddr_in Addr(uint16_t port);
// A UDP socket bound to 127.0.0.1:port; -1 when the bind fails.
int Udp(uint16_t port = 0);
// A TCP socket listening on 127.0.0.1:port (address reuse on); -1 when the bind or listen fails.
int TcpListen(uint16_t port = 0, int backlog = 16);
// The port a socket is bound to; 0 when it is not.
uint16_t PortOf(int fd);
// One datagram to 127.0.0.1:port; false when it could not be sent whole.
bool SendTo(int fd, uint16_t port, const std::string &bytes);
// The next datagram within waitMs, its source port in *from; "" when none came.
std::string Receive(int fd, int waitMs, uint16_t *from = nullptr);
// Connects to 127.0.0.1:port, sends the bytes and reads until the peer closes; "" when the
// connect fails.
std::string Fetch(uint16_t port, const std::string &send = "");

// A UDP peer a test plays on 127.0.0.1: its thread reads each datagram of the main socket and sends
// back, to the sender, the datagrams the handler makes of it (none, one or more), from the main
// socket or, while fromOther is set, from a second socket of the same address.
class UdpPeer {
public:
    using Handler = std::function<std::vector<std::string>(const std::string &datagram, const sockaddr_in &from)>;
    explicit UdpPeer(Handler handler);
    ~UdpPeer();
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;

    uint16_t Port() const { return PortOf(fd_); }
    // One datagram to 127.0.0.1:port from the main socket, or from the second one.
    void Send(uint16_t port, const std::string &bytes, bool fromSecond = false) const;
    std::atomic<bool> fromOther{false};

private:
    void Run();
    Handler handler_;
    int fd_;
    int other_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace loopback

#endif // LOOPBACK_SOCKETS_H
