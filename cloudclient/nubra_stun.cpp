// The cloud library's STUN calls over the STUN client.
#include "nubra_stun.h"

#include <cstring>
#include <mutex>

#include "sdk_convert.h"

namespace {

constexpr int kMaxPort = 0xFFFF;

// Concurrent first callers wait here until the one run of stunInitNetwork returns. Its result is
// dropped, so a failed start is not tried again.
void InitNetworkOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { (void)stunInitNetwork(); });
}

void WriteAddress(uint32_t addr, char *out)
{
    if (out != nullptr) {
        (void)SDK_IPIntToStr(addr, out);
    }
}

bool ValidPort(int port)
{
    return port >= 0 && port <= kMaxPort;
}

} // namespace

int NubraStun_GetNatType(const char *server)
{
    InitNetworkOnce();
    StunAddress4 dest;
    if (!stunParseServerName(server, dest)) {
        return -1;
    }
    return stunNatType(dest, nullptr, nullptr, 0, 0);
}

int NubraStun_GetMappedAddress(const char *localAddr, int localPort, const char *serverHost, int serverPort,
                               char *addrOut, int *portOut, uint32_t waitMs)
{
    InitNetworkOnce();
    if (!ValidPort(localPort) || !ValidPort(serverPort)) {
        return -1;
    }
    StunAddress4 server;
    if (!stunParseServerName(serverHost, server)) {
        return -1;
    }
    // With serverPort 0 the port found in serverHost's text stays, or the default port when the
    // text names none.
    if (serverPort != 0) {
        server.port = static_cast<uint16_t>(serverPort);
    }
    StunAddress4 local;
    const char *localText = (localAddr == nullptr || localAddr[0] == '\0') ? "0.0.0.0" : localAddr;
    if (!stunParseServerName(localText, local)) {
        return -1;
    }
    // Replaces whatever port the parse produced, so a localPort of 0 reaches stunTest as 0 and
    // makes it pick a random port.
    local.port = static_cast<uint16_t>(localPort);
    (void)stunTest(server, 1, &local, waitMs);
    // stunTest writes to local only when an answer arrives. After a time-out local still holds the
    // address and port set above, and these are what the caller gets.
    WriteAddress(local.addr, addrOut);
    if (portOut != nullptr) {
        *portOut = local.port;
    }
    return 0;
}

int NubraStun_SendBinding(int fd, const char *server, uint8_t *idOut)
{
    InitNetworkOnce();
    if (fd == -1) {
        return -1;
    }
    StunAddress4 dest;
    if (!stunParseServerName(server, dest)) {
        return -1;
    }
    return stunSendTest(fd, dest, StunAtrString{}, StunAtrString{}, 1, idOut) ? 0 : -2;
}

int NubraStun_ParseResponse(const uint8_t *buf, int len, char *addrOut, int *portOut, uint8_t *idOut)
{
    InitNetworkOnce();
    StunMessage msg;
    const bool valid = len >= 0 && stunDecodeMessage(buf, static_cast<size_t>(len), msg);
    // stunDecodeMessage resets msg before it checks anything, so bytes that fail to decode never
    // leave half-read values for these outputs.
    WriteAddress(msg.hasMappedAddress ? msg.mappedAddress.ipv4.addr : 0, addrOut);
    if (portOut != nullptr) {
        *portOut = msg.hasMappedAddress ? msg.mappedAddress.ipv4.port : 0;
    }
    if (idOut != nullptr) {
        std::memcpy(idOut, msg.msgHdr.id, STUN_TRANSACTION_ID_SIZE);
    }
    return valid ? 1 : 0;
}

int NubraStun_OpenPort(int port)
{
    InitNetworkOnce();
    if (!ValidPort(port)) {
        return -1;
    }
    return stunOpenUdpPort(static_cast<uint16_t>(port), 0);
}

int NubraStun_RecvFrom(int fd, uint8_t *buf, char *srcOut, int *srcPortOut)
{
    InitNetworkOnce();
    // Goes in as the room in buf and comes back as the length of the datagram, so buf must hold
    // all NUBRA_STUN_RECV_SIZE bytes.
    int len = static_cast<int>(NUBRA_STUN_RECV_SIZE);
    StunAddress4 from;
    if (!getMessage(fd, buf, &len, &from.addr, &from.port)) {
        return -1;
    }
    WriteAddress(from.addr, srcOut);
    if (srcPortOut != nullptr) {
        *srcPortOut = from.port;
    }
    return len;
}
