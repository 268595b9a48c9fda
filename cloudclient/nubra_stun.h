/*
 * nubra_stun.h - the cloud library's STUN calls: the only STUN interface the rest of the system
 * uses. Addresses go in and out as dotted text; results follow the cloud library's rule (0 or
 * more for success, negative for failure). Each call starts the network once per process.
 */
#ifndef CLOUDCLIENT_NUBRA_STUN_H
#define CLOUDCLIENT_NUBRA_STUN_H

#include <cstddef>
#include <cstdint>

#include "stun.h"

constexpr size_t NUBRA_STUN_ADDR_LEN = 16;                     /* dotted text with its NUL */
constexpr size_t NUBRA_STUN_RECV_SIZE = STUN_MAX_MESSAGE_SIZE; /* NubraStun_RecvFrom's buffer */

/* The NAT type code (0 to 8, see NatType) against the server "host[:port]", from a random base
 * port on every interface; -1 when the server name does not resolve. Blocks for the
 * classification (about 1.1 s when nothing answers). */
int NubraStun_GetNatType(const char *server);

/* Test 1 from localAddr:localPort (an empty or null address means "0.0.0.0"; port 0 a random one)
 * to serverHost (a non-zero serverPort replaces the port of its text), waiting at most waitMs.
 * Writes the mapped address (NUBRA_STUN_ADDR_LEN bytes) and port when wanted; with no answer they
 * are the local values. -1 when a name does not resolve or a port is out of range, else 0. */
int NubraStun_GetMappedAddress(const char *localAddr, int localPort, const char *serverHost, int serverPort,
                               char *addrOut, int *portOut, uint32_t waitMs = STUN_TEST_WAIT_MS);

/* Sends a binding request (test 1) from fd to the server "host[:port]"; its transaction id goes
 * to idOut (STUN_TRANSACTION_ID_SIZE bytes) when wanted, so that the caller can match the answer.
 * 0; -1 for fd -1 or a server that does not resolve; -2 when the request could not be sent. */
int NubraStun_SendBinding(int fd, const char *server, uint8_t *idOut = nullptr);

/* Decodes len bytes: writes the MAPPED-ADDRESS as dotted text ("0.0.0.0" when there is none) and
 * its port, and the transaction id to idOut, each when wanted. Non-zero for a STUN message. */
int NubraStun_ParseResponse(const uint8_t *buf, int len, char *addrOut, int *portOut, uint8_t *idOut = nullptr);

/* A UDP socket bound to port on every interface, or -1. */
int NubraStun_OpenPort(int port);

/* One datagram into buf (NUBRA_STUN_RECV_SIZE bytes) with its source as dotted text and port;
 * its length, or -1. */
int NubraStun_RecvFrom(int fd, uint8_t *buf, char *srcOut, int *srcPortOut);

#endif /* CLOUDCLIENT_NUBRA_STUN_H */
