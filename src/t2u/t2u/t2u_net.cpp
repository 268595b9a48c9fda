// Socket calls shared by the tunnel's parts.
#include "t2u_net.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

ssize_t t2u_send(int sock, const void *data, size_t len)
{
    ssize_t n;
    // A signal that interrupts the send before any byte moves starts it over; a short count is
    // returned as is.
    do {
        n = send(sock, data, len, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void t2u_close_socket(int sock)
{
    if (sock >= 0) {
        close(sock);
    }
}
