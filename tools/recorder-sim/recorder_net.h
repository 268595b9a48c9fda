// recorder_net.h - the listening sockets of the recorder simulator's ports and the failure
// reports of their Start() calls.
#ifndef RECORDER_NET_H
#define RECORDER_NET_H

#include <cstdint>
#include <string>

namespace recsim {

// How often the simulator's idle threads look at their stop flag.
constexpr int kPollStepMs = 50;

// Puts the reason of a failed Start() into *error (when given); returns false.
bool StartFailed(std::string *error, const std::string &why);

// A TCP socket (close-on-exec) with SO_REUSEADDR set, or -1.
int ReusableTcpSocket();

// Listens on TCP bindAddr:port (port 0: the system picks): the socket in *fd and the port it got in
// *boundPort. On failure *fd is -1 and *error (when given) reads "socket", "bad <addressName>
// address <bindAddr>" or "cannot listen on the <portName> port <port>".
bool ListenTcp(const std::string &bindAddr, uint16_t port, int backlog, const char *addressName, const char *portName,
               int *fd, uint16_t *boundPort, std::string *error);

} // namespace recsim

#endif // RECORDER_NET_H
