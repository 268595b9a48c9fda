/*
 * t2u_net.h - socket calls shared by the tunnel's parts.
 */
#ifndef T2U_NET_H
#define T2U_NET_H

#include <sys/types.h>

#include <cstddef>

/* One send that never raises SIGPIPE (a local peer that closed gets EPIPE instead). */
ssize_t t2u_send(int sock, const void *data, size_t len);
/* Closes a socket, retrying nothing; -1 is ignored. */
void t2u_close_socket(int sock);

#endif /* T2U_NET_H */
