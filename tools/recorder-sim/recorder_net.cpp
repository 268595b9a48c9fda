// The listening sockets of the recorder simulator's ports.
#include "recorder_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace recsim {

// Opens IPv4 TCP listening sockets and turns failures into a reason text plus false; once
// ListenTcp has its socket, a failing step goes through one shared cleanup, so the caller gets -1
// and not a half-prepared descriptor.
bool StartFailed(std::string *error, const std::string &why)
{
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

int ReusableTcpSocket()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int on = 1;
        // Lets a restarted simulator bind a port whose earlier connections are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    return fd;
}

bool ListenTcp(const std::string &bindAddr, uint16_t port, int backlog, const char *addressName, const char *portName,
               int *fd, uint16_t *boundPort, std::string *error)
{
    *fd = ReusableTcpSocket();
    if (*fd < 0) {
        return StartFailed(error, "socket");
    }
    auto fail = [fd, error](const std::string &why) {
        close(*fd);
        *fd = -1;
        return StartFailed(error, why);
    };
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, bindAddr.c_str(), &addr.sin_addr) != 1) {
        return fail(std::string("bad ") + addressName + " address " + bindAddr);
    }
    if (bind(*fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(*fd, backlog) != 0) {
        return fail(std::string("cannot listen on the ") + portName + " port " + std::to_string(port));
    }
    socklen_t len = sizeof addr;
    // With port 0 the kernel has chosen the number, so it is read back from the socket; a fixed
    // port such as 7000 comes back unchanged.
    getsockname(*fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *boundPort = ntohs(addr.sin_port);
    return true;
}

} // namespace recsim
