/*
 * Receives the media of a port and passes it on packet by packet. The receiving thread waits on
 * the socket, takes a datagram or cuts one packet out of the TCP byte stream, counts it, queues it
 * and shows it to the source callback. The port's receive buffer and its length carry the data
 * between these steps, and a second buffer holds TCP bytes that belong to later packets. A socket
 * must be created before the thread has anything to read. Counters, run flags and the NAT id are
 * atomic.
 */
#include "module_net.h"
#include "sdk_bytes.h"

#include "sdk_text.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "player_manager.h"
#include "tavo_sdk_os.h"

namespace {

constexpr uint8_t kMulticastFirstOctetMin = 224;
constexpr uint8_t kMulticastFirstOctetMax = 239;
constexpr char kRecvThreadName[] = "__XXNetRecvThr"; /* thread names hold 15 characters */

// One time-out for all sockets, read anew at each wait. It also bounds how long a quiet receiving
// thread takes to notice that it should stop, so a large value slows down the stop.
std::atomic<uint32_t> g_ulRecvWaitMs{XX_RECV_WAIT_MS};

// Null and text that is not a dotted IPv4 address count as not multicast. After ntohl the first
// octet is the top byte: 224 and 239 pass, 223 and 240 do not.
bool IsMulticast(const char *pcIP)
{
    struct in_addr stAddr;
    if (pcIP == nullptr || inet_pton(AF_INET, pcIP, &stAddr) != 1) {
        return false;
    }
    uint8_t ucFirst = (uint8_t)(ntohl(stAddr.s_addr) >> 24);
    return ucFirst >= kMulticastFirstOctetMin && ucFirst <= kMulticastFirstOctetMax;
}

/* The multicast join of a UDP stream: reports success and joins nothing; the socket stays
 * unbound. The leave at close likewise does nothing. */
uint32_t AddMulticast(XXNET_INFO_S *)
{
    return XX_OK;
}
void DropMulticast(XXNET_INFO_S *) {}

/* Waits until the socket is readable: 1 readable, 0 time-out or a failed wait. */
int WaitReadable(int32_t lSocket, uint32_t ulWaitMs)
{
    struct pollfd stPoll = {lSocket, POLLIN, 0};
    int lRet = poll(&stPoll, 1, (int)ulWaitMs);
    // An error or hang-up on the socket also makes poll return a positive number; the read that
    // follows then reports it.
    return lRet > 0 ? 1 : 0;
}

// The -1 marks the record as having no socket, which keeps XXNET_CloseRecvSocket from closing the
// same number twice after another part of the process has reused it.
void CloseSocket(XXNET_INFO_S *pstNet)
{
    TAVO_SDK_close(pstNet->lSocket);
    pstNet->lSocket = -1;
}

// Opens, addresses, binds and sizes the socket in that order. A failure after the socket exists
// closes it, so the caller never has to clean up after an error.
uint32_t CreateUdpSocket(XXNET_INFO_S *pstNet, const char *pcLocalIP, uint16_t usLocalPort, const char *pcRemoteIP,
                         uint16_t usRemotePort)
{
    pstNet->lSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (pstNet->lSocket < 0) {
        XX_LOG(XX_LOG_ERROR, "Create socket failed");
        pstNet->lSocket = -1;
        return XX_ERR_SOCKET;
    }
    if (IsMulticast(pcRemoteIP)) {
        if (AddMulticast(pstNet) != XX_OK) {
            XX_LOG(XX_LOG_ERROR, "ZOR_AddMulticast failed");
            CloseSocket(pstNet);
            return XX_ERR_SOCKET;
        }
        return XX_OK;
    }
    /* Media is taken only from the device: its address must be known. */
    pstNet->stRemoteAddr.sin_family = AF_INET;
    pstNet->stRemoteAddr.sin_port = htons(usRemotePort);
    if (pcRemoteIP == nullptr || inet_pton(AF_INET, pcRemoteIP, &pstNet->stRemoteAddr.sin_addr) != 1) {
        XX_LOG(XX_LOG_ERROR, "invalid remote address [%s]", pcRemoteIP != nullptr ? pcRemoteIP : "");
        CloseSocket(pstNet);
        return XX_ERR_SOCKET;
    }
    // From here on XXNET_UdpRecvMsg compares the sender of a datagram with stRemoteAddr, which has
    // just been filled.
    pstNet->ulFilterSource = 1;

    pstNet->stLocalAddr.sin_family = AF_INET;
    pstNet->stLocalAddr.sin_port = htons(usLocalPort);
    pstNet->stLocalAddr.sin_addr.s_addr = htonl(INADDR_ANY);
    struct in_addr stLocal;
    // A null, unreadable or all-zero local address leaves the socket bound to all interfaces. An
    // address that belongs to no interface of this machine passes this test and fails in bind.
    if (pcLocalIP != nullptr && inet_pton(AF_INET, pcLocalIP, &stLocal) == 1 && stLocal.s_addr != 0) {
        pstNet->stLocalAddr.sin_addr = stLocal;
    }
    if (bind(pstNet->lSocket, reinterpret_cast<struct sockaddr *>(&pstNet->stLocalAddr), sizeof(pstNet->stLocalAddr)) !=
        0) {
        XX_LOG(XX_LOG_ERROR, "ZOR_BIND fail, pcLocalIP[%s], LocalPort[%d]", pcLocalIP != nullptr ? pcLocalIP : "",
               (int)usLocalPort);
        CloseSocket(pstNet);
        return XX_ERR_SOCKET;
    }
    // A larger kernel buffer holds datagrams that arrive while the thread is busy with the queue
    // or the callback. If it cannot be set, creation fails as a whole.
    int lRcvBuf = (int)XX_SOCKET_RCVBUF;
    if (setsockopt(pstNet->lSocket, SOL_SOCKET, SO_RCVBUF, &lRcvBuf, sizeof(lRcvBuf)) != 0) {
        XX_LOG(XX_LOG_ERROR, "ZOR_SETSOCKOPT failed");
        CloseSocket(pstNet);
        return XX_ERR_SOCKET;
    }
    return XX_OK;
}

// The connect blocks the calling thread until the peer answers or the system gives up. No local
// address is bound; the system picks it.
uint32_t CreateTcpSocket(XXNET_INFO_S *pstNet, const char *pcRemoteIP, uint16_t usRemotePort)
{
    pstNet->lSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (pstNet->lSocket < 0) {
        XX_LOG(XX_LOG_ERROR, "Create socket failed");
        pstNet->lSocket = -1;
        return XX_ERR_SOCKET;
    }
    pstNet->stRemoteAddr.sin_family = AF_INET;
    pstNet->stRemoteAddr.sin_port = htons(usRemotePort);
    // The order matters: inet_pton fills the address that connect uses, and the short circuit
    // skips connect when the text was not an address.
    if (pcRemoteIP == nullptr || inet_pton(AF_INET, pcRemoteIP, &pstNet->stRemoteAddr.sin_addr) != 1 ||
        connect(pstNet->lSocket, reinterpret_cast<struct sockaddr *>(&pstNet->stRemoteAddr),
                sizeof(pstNet->stRemoteAddr)) != 0) {
        XX_LOG(XX_LOG_ERROR, "connect failed");
        CloseSocket(pstNet);
        return XX_ERR_SOCKET;
    }
    return XX_OK;
}

} // namespace

void XXNET_SetRecvWaitMs(uint32_t ulMs)
{
    g_ulRecvWaitMs.store(ulMs);
}
uint32_t XXNET_GetRecvWaitMs(void)
{
    return g_ulRecvWaitMs.load();
}

// Forgets the descriptor without closing it, so an open socket must be closed first or it is lost.
// The socket becomes -1 because 0 is a valid descriptor.
void XXNET_ResetInfo(XXNET_INFO_S *pstNet)
{
    std::memset(pstNet->szLocalIP, 0, sizeof(pstNet->szLocalIP));
    std::memset(pstNet->szRemoteIP, 0, sizeof(pstNet->szRemoteIP));
    pstNet->usLocalPort = 0;
    pstNet->usRemotePort = 0;
    pstNet->ulTransport = 0;
    pstNet->lSocket = -1;
    pstNet->stLocalAddr = sockaddr_in{};
    pstNet->stRemoteAddr = sockaddr_in{};
    pstNet->ulFilterSource = 0;
    pstNet->ulForeignDrops.store(0);
}

// Starts from an empty record and fills in the texts, ports and transport after the socket is
// ready. On failure the transport stays 0 and the address texts stay empty. A transport that is
// neither UDP nor TCP succeeds without a socket, and the receiving thread then just sleeps between
// its checks.
uint32_t XXNET_CreateRecvSocket(const char *pcLocalIP, uint16_t usLocalPort, const char *pcRemoteIP,
                                uint16_t usRemotePort, uint32_t ulTransport, XXNET_INFO_S *pstNet)
{
    XXNET_ResetInfo(pstNet);
    uint32_t ulRet = XX_OK;
    if (ulTransport == XX_TRANSPORT_UDP) {
        ulRet = CreateUdpSocket(pstNet, pcLocalIP, usLocalPort, pcRemoteIP, usRemotePort);
    } else if (ulTransport == XX_TRANSPORT_TCP || ulTransport == XX_TRANSPORT_TCP_CONVERT) {
        ulRet = CreateTcpSocket(pstNet, pcRemoteIP, usRemotePort);
    }
    if (ulRet != XX_OK) {
        return ulRet;
    }
    SDK_CopyText(pstNet->szLocalIP, XX_IP_TEXT_LEN, pcLocalIP);
    SDK_CopyText(pstNet->szRemoteIP, XX_IP_TEXT_LEN, pcRemoteIP);
    pstNet->usLocalPort = usLocalPort;
    pstNet->usRemotePort = usRemotePort;
    pstNet->ulTransport = ulTransport;
    return XX_OK;
}

// Accepts null and a record without a socket, so it may be called twice. The refused datagrams are
// carried over the reset; the next XXNET_CreateRecvSocket starts them at 0 again.
void XXNET_CloseRecvSocket(XXNET_INFO_S *pstNet)
{
    if (pstNet == nullptr) {
        return;
    }
    // Must come before the reset, which clears the address text tested here.
    if (IsMulticast(pstNet->szRemoteIP)) {
        DropMulticast(pstNet);
    }
    if (pstNet->lSocket >= 0) {
        CloseSocket(pstNet);
    }
    uint32_t ulForeign = pstNet->ulForeignDrops.load();
    XXNET_ResetInfo(pstNet);
    /* The count of refused datagrams outlives the close, for the stream's diagnosis. */
    pstNet->ulForeignDrops.store(ulForeign);
}

// Success with length 0 means that nothing usable came: a time-out, or a datagram from another
// sender. The buffer must hold XX_UDP_RECV_BUF_SIZE bytes, since that is the size given to
// recvfrom; the rest of a longer datagram is cut off by the system.
uint32_t XXNET_UdpRecvMsg(XXNET_INFO_S *pstNet, uint8_t *pucBuf, uint32_t *pulLen)
{
    *pulLen = 0;
    if (!WaitReadable(pstNet->lSocket, g_ulRecvWaitMs.load())) {
        return XX_OK;
    }
    struct sockaddr_in stFrom {};
    socklen_t ulFromLen = sizeof(stFrom);
    ssize_t lRet = recvfrom(pstNet->lSocket, pucBuf, XX_UDP_RECV_BUF_SIZE, 0,
                            reinterpret_cast<struct sockaddr *>(&stFrom), &ulFromLen);
    if (lRet < 0) {
        XX_LOG(XX_LOG_ERROR, "ZOR_RECVFROM failed");
        return XX_ERR_RECV;
    }
    // Compares the address and not the port, so the device may send from another port. The test
    // stands before the one for an empty datagram, so that an empty one from a stranger is not
    // taken for the end of the stream.
    if (pstNet->ulFilterSource && stFrom.sin_addr.s_addr != pstNet->stRemoteAddr.sin_addr.s_addr) {
        // fetch_add returns the count before this datagram, hence the 1. The first drop is logged
        // and then one in XX_FOREIGN_LOG_EVERY, so a steady foreign sender cannot flood the log.
        uint32_t ulDrops = pstNet->ulForeignDrops.fetch_add(1) + 1;
        if (ulDrops == 1 || ulDrops % XX_FOREIGN_LOG_EVERY == 0) {
            char szFrom[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &stFrom.sin_addr, szFrom, sizeof(szFrom));
            XX_LOG(XX_LOG_WARN, "datagram from %s dropped, not the device %s (%u so far)", szFrom, pstNet->szRemoteIP,
                   ulDrops);
        }
        return XX_OK;
    }
    if (lRet == 0) {
        // The sender ended the stream: the port's owner hears it through the exception callback.
        XX_LOG(XX_LOG_INFO, "ZOR_RECVFROM zero");
        return XX_ERR_PEER_CLOSED;
    }
    *pulLen = (uint32_t)lRet;
    return XX_OK;
}

// For a transport other than UDP this is an empty success; TCP data comes through
// XXPlayer_RecvTcpPacket.
uint32_t XXNET_RecvPacket(XXNET_INFO_S *pstNet, uint8_t *pucBuf, uint32_t *pulLen)
{
    *pulLen = 0;
    if (pstNet->ulTransport != XX_TRANSPORT_UDP) {
        return XX_OK;
    }
    uint32_t ulRet = XXNET_UdpRecvMsg(pstNet, pucBuf, pulLen);
    if (ulRet != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "XXNET_UdpRecvMsg failed");
    }
    return ulRet;
}

// Reads whatever is there, up to ulRoom bytes, with no regard for packet borders. The room must
// not be 0: recv would then return 0, which is taken here for a closed connection.
uint32_t XXNET_TcpRecvMsg(int32_t lSocket, uint8_t *pucBuf, uint32_t ulRoom, uint32_t *pulLen)
{
    *pulLen = 0;
    struct pollfd stPoll = {lSocket, POLLIN, 0};
    int lWait = poll(&stPoll, 1, (int)g_ulRecvWaitMs.load());
    if (lWait == 0) {
        // A silent pass is the stream's quiet, not news: a line per pass filled the detailed log
        // twice a second for each waiting stream.
        return XX_OK;
    }
    // A failed wait, for instance one interrupted by a signal, is treated as a quiet pass, and the
    // caller simply tries again.
    if (lWait < 0) {
        return XX_OK;
    }
    if (ulRoom > XX_TCP_READ_MAX) {
        ulRoom = XX_TCP_READ_MAX;
    }
    ssize_t lRet = recv(lSocket, pucBuf, ulRoom, 0);
    if (lRet < 0) {
        XX_LOG(XX_LOG_ERROR, "XXNET_TcpRecvMsg failed");
        return XX_ERR_RECV;
    }
    if (lRet == 0) {
        // The sender ended the stream: the port's owner hears it through the exception callback.
        XX_LOG(XX_LOG_INFO, "ZOR_RECVFROM zero");
        return XX_ERR_PEER_CLOSED;
    }
    *pulLen = (uint32_t)lRet;
    return XX_OK;
}

uint32_t XXNET_TcpSendMsg(int32_t lSocket, const uint8_t *pucData, uint32_t ulLen)
{
    // MSG_NOSIGNAL turns a send on a broken connection into an error result; without it SIGPIPE
    // could end the process.
    ssize_t lRet = send(lSocket, pucData, ulLen, MSG_NOSIGNAL);
    if (lRet <= 0) {
        XX_LOG(XX_LOG_WARN, "send failed");
        return XX_ERR_SEND;
    }
    return XX_OK;
}

// The id is kept as atomic words so that it can be replaced while the receiving thread reads it.
// Each word is whole, but the order between words is not guaranteed. The memcpy allows pucId to
// have any alignment and keeps the bytes in their order.
void XXNET_SetNatId(XXNAT_S *pstNat, const uint8_t *pucId)
{
    for (size_t i = 0; i < XX_NAT_ID_WORDS; ++i) {
        uint64_t ullWord;
        std::memcpy(&ullWord, pucId + i * sizeof(ullWord), sizeof(ullWord));
        pstNat->aullId[i].store(ullWord, std::memory_order_relaxed);
    }
}

void XXNET_GetNatId(const XXNAT_S *pstNat, uint8_t *pucId)
{
    for (size_t i = 0; i < XX_NAT_ID_WORDS; ++i) {
        uint64_t ullWord = pstNat->aullId[i].load(std::memory_order_relaxed);
        std::memcpy(pucId + i * sizeof(ullWord), &ullWord, sizeof(ullWord));
    }
}

// Writes 28 bytes: the fixed head at 0 to 9, the id from 10, and two zero bytes at 26 and 27. The
// caller provides the room.
void XXNET_BuildNatPkt(const XXNAT_S *pstNat, uint8_t *pucOut)
{
    static const uint8_t kHead[10] = {0x24, 0x00, 0x00, 0x18, 0xFF, 0xFD, 0x00, 0x30, 0x00, 0x01};
    std::memcpy(pucOut, kHead, sizeof(kHead));
    XXNET_GetNatId(pstNat, pucOut + sizeof(kHead));
    pucOut[26] = 0x00;
    pucOut[27] = 0x00;
}

// Sends the same packet on both transports: over the connection for TCP, with an explicit
// destination for UDP. A remote port of 0 counts as a failed send, as there is nowhere to send to.
uint32_t XXNET_SendNatPkt(XXNET_INFO_S *pstNet, const XXNAT_S *pstNat)
{
    uint8_t aucPkt[XX_NAT_PKT_LEN];
    XXNET_BuildNatPkt(pstNat, aucPkt);
    if (pstNet->ulTransport != XX_TRANSPORT_UDP) {
        uint32_t ulRet = XXNET_TcpSendMsg(pstNet->lSocket, aucPkt, sizeof(aucPkt));
        if (ulRet != XX_OK) {
            XX_LOG(XX_LOG_ERROR, "XXNET_TcpSendMsg failed");
        }
        return ulRet;
    }
    /* A UDP socket is not connected: the packet goes to the device's media address, from the
     * local media port, which opens the way back through a NAT. */
    if (pstNet->stRemoteAddr.sin_port == 0 ||
        sendto(pstNet->lSocket, aucPkt, sizeof(aucPkt), 0, reinterpret_cast<struct sockaddr *>(&pstNet->stRemoteAddr),
               sizeof(pstNet->stRemoteAddr)) <= 0) {
        XX_LOG(XX_LOG_WARN, "send failed");
        return XX_ERR_SEND;
    }
    return XX_OK;
}

// Cuts at most one packet from the held bytes and never reads the socket. On success the receive
// buffer holds one head and its packet, and the bytes behind it wait in the second buffer.
// XX_ERR_TCP_MORE with room asks for a read of up to that many bytes behind the held ones; without
// room it means call again. The two pointers may be exchanged, so callers must not keep copies of
// them, and both buffers need the full receive size.
uint32_t XXNET_TcpFrame(uint8_t **ppucRecv, uint32_t *pulRecvLen, uint8_t **ppucTmp, uint32_t *pulTmpLen,
                        uint32_t *pulPktLen, uint32_t *pulReadRoom)
{
    *pulPktLen = 0;
    *pulReadRoom = 0;
    if (*pulTmpLen > 0) {
        /* The bytes left over from the previous packet become the start of the receive buffer. */
        std::swap(*ppucRecv, *ppucTmp);
        *pulRecvLen = *pulTmpLen;
        *pulTmpLen = 0;
    }
    uint8_t *p = *ppucRecv;
    uint32_t n = *pulRecvLen;
    const uint32_t ulRoom = n < XX_TCP_RECV_BUF_SIZE ? XX_TCP_RECV_BUF_SIZE - n : 0;
    // Too short to test the magic, the channel and the length; the bytes stay where they are.
    if (n < XX_INTERLEAVED_HEAD_LEN) {
        *pulReadRoom = ulRoom;
        return XX_ERR_TCP_MORE;
    }
    if (p[0] == XX_INTERLEAVED_MAGIC && (p[1] == 0 || p[1] == 2)) {
        // The length excludes the head. With a head of 4 bytes, a length of 100 and 300 bytes
        // held, the packet ends at 104 and the other 196 go to the second buffer.
        uint32_t ulPkt = SDK_LoadBE16(p + 2);
        if (ulPkt > XX_INTERLEAVED_MAX_LEN) {
            XX_LOG(XX_LOG_WARN, "interleaved length %u above %u, bytes held dropped", ulPkt, XX_INTERLEAVED_MAX_LEN);
            *pulRecvLen = 0;
            return XX_ERR_TCP_MORE;
        }
        if (n >= ulPkt + XX_INTERLEAVED_HEAD_LEN) {
            uint32_t ulRest = n - ulPkt - XX_INTERLEAVED_HEAD_LEN;
            std::memcpy(*ppucTmp, p + XX_INTERLEAVED_HEAD_LEN + ulPkt, ulRest);
            *pulTmpLen = ulRest;
            *pulRecvLen = ulPkt + XX_INTERLEAVED_HEAD_LEN;
            *pulPktLen = ulPkt;
            return XX_OK;
        }
        *pulReadRoom = ulRoom;
        return XX_ERR_TCP_MORE;
    }
    /* Resynchronise on the first "$" followed by channel 0 or 2; without one, keep only the
     * last byte, which may start the next head. */
    uint32_t i = 0;
    // Position 0 was refused above, so the search ends at 1 or later and at least one byte is
    // dropped; repeated calls therefore always move on. With 10 bytes and no match it stops at 9
    // and keeps that one byte.
    for (; i + 1 < n; ++i) {
        if (p[i] == XX_INTERLEAVED_MAGIC && (p[i + 1] == 0 || p[i + 1] == 2)) {
            break;
        }
    }
    std::memcpy(*ppucTmp, p + i, n - i);
    *pulTmpLen = n - i;
    *pulRecvLen = 0;
    return XX_ERR_TCP_MORE;
}

// One step of TCP reception: packets already in the buffers are cut out first, and the socket is
// read when they do not suffice. Reading first could leave complete packets waiting behind a quiet
// connection.
uint32_t XXPlayer_RecvTcpPacket(XXNET_INFO_S *pstNet, XXPLAYER_PORT_S *pstPort)
{
    if (pstPort->pcRecvDataAddr == nullptr || pstPort->pcRecvDataTmpAddr == nullptr) {
        XX_LOG(XX_LOG_ERROR, "pcRecvDataAddr %p, pcRecvDataTmpAddr %p", (void *)pstPort->pcRecvDataAddr,
               (void *)pstPort->pcRecvDataTmpAddr);
        return XX_ERR_PARAM;
    }
    uint32_t ulPkt = 0;
    uint32_t ulRoom = 0;
    uint32_t ulRet = XXNET_TcpFrame(&pstPort->pcRecvDataAddr, &pstPort->ulRecvDataLen, &pstPort->pcRecvDataTmpAddr,
                                    &pstPort->ulRecvDataTmpLen, &ulPkt, &ulRoom);
    // Leaves with a finished packet, and also when the framing wants another pass over the bytes
    // it already holds.
    if (ulRet != XX_ERR_TCP_MORE || ulRoom == 0) {
        return ulRet;
    }
    uint32_t ulGot = 0;
    uint32_t ulRead =
        XXNET_TcpRecvMsg(pstNet->lSocket, pstPort->pcRecvDataAddr + pstPort->ulRecvDataLen, ulRoom, &ulGot);
    if (ulRead != XX_OK) {
        XX_LOG(ulRead == XX_ERR_PEER_CLOSED ? XX_LOG_INFO : XX_LOG_ERROR, "XXNET_TcpRecvMsg failed");
        return ulRead;
    }
    // A time-out adds 0 bytes and still returns XX_ERR_TCP_MORE, so the thread goes back to its
    // run flag between two waits.
    pstPort->ulRecvDataLen += ulGot;
    return XX_ERR_TCP_MORE;
}

// Runs the callback on the receiving thread, so a slow one delays reception. The data lies in the
// receive buffer, which the next packet overwrites; a user who needs it longer has to copy it.
uint32_t XXPlayer_ReportSourceData(uint8_t *pucData, uint32_t ulLen, XXPLAYER_PORT_S *pstPort)
{
    XP_SOURCE_DATA_CB pfnCB = pstPort->stSourceCB.pfnCB.load(std::memory_order_acquire);
    if (pfnCB == nullptr) {
        return XX_OK;
    }
    uint32_t ulKind;
    // The kind is judged by the first byte alone. Over TCP that is the first byte of the packet,
    // because the thread has removed the interleaved head by then.
    if (ulLen > 0 && pucData[0] == TS_SYNC_BYTE) {
        ulKind = XPLAYER_SOURCE_KIND_TS;
    } else if (ulLen > 0 && (pucData[0] & XX_RTP_VERSION_MASK) == XX_RTP_VERSION_2) {
        ulKind = XPLAYER_SOURCE_KIND_RTP;
    } else {
        XX_LOG(XX_LOG_ERROR, "Port %03d unknown stream type", (int)pstPort->ulPort);
        return XX_ERR_UNKNOWN_STREAM;
    }
    pfnCB(pstPort->ulPort, pucData, ulLen, ulKind, pstPort->stSourceCB.User(), 0);
    return XX_OK;
}

// The result is in bytes per second, averaged with the window before. If 250000 bytes came in 2000
// ms, this window has 125000; with 100000 before it, 112500 is published. The bytes are added
// before the time test, so the packet that closes a window is counted in it.
void XXNET_StatBitRateAt(uint32_t ulBytes, XXSTAT_S *pstStat, const XX_TIME_S *pstNow)
{
    pstStat->ullByteCount += ulBytes;
    int32_t lElapsed = XX_DiffMs(pstNow, &pstStat->stBitRateStart);
    if (lElapsed <= XX_BITRATE_WINDOW_MS) {
        return;
    }
    uint32_t ulRate = (uint32_t)(pstStat->ullByteCount * 1000 / (uint64_t)lElapsed);
    // Without an earlier rate the window is averaged with itself, so the first published value is
    // not halved.
    if (pstStat->ulPrevWindowRate == 0) {
        pstStat->ulPrevWindowRate = ulRate;
    }
    pstStat->ulBitRate.store((uint32_t)(((uint64_t)pstStat->ulPrevWindowRate + ulRate) / 2), std::memory_order_relaxed);
    pstStat->ulPrevWindowRate = ulRate;
    pstStat->stBitRateStart = *pstNow;
    pstStat->ullByteCount = 0;
}

void XXNET_StatBitRate(uint32_t ulBytes, XXSTAT_S *pstStat)
{
    XX_TIME_S stNow = XX_GetTime();
    XXNET_StatBitRateAt(ulBytes, pstStat, &stNow);
}

// Slot 0 counts the current window and higher slots hold older ones. When the window is over, the
// sums across all slots are published and the slots move up by one. This happens on the arrival of
// a packet, so during silence the published sums stay as they were.
void XXNET_StatPacketAt(XXSTAT_S *pstStat, const XX_TIME_S *pstNow)
{
    pstStat->aulRecv[0].fetch_add(1, std::memory_order_relaxed);
    if (XX_DiffMs(pstNow, &pstStat->stPacketStart) <= XX_PACKET_WINDOW_MS) {
        return;
    }
    int32_t lPackets = 0;
    int32_t lLosses = 0;
    for (uint32_t i = 0; i < XX_STAT_WINDOWS; ++i) {
        lPackets += (int32_t)pstStat->aulRecv[i].load(std::memory_order_relaxed);
        lLosses += (int32_t)pstStat->aulLost[i].load(std::memory_order_relaxed);
    }
    pstStat->lPacketSum.store(lPackets, std::memory_order_relaxed);
    pstStat->lLossSum.store(lLosses, std::memory_order_relaxed);
    // Runs from the oldest slot down, so that a value is copied before it is overwritten. With
    // three slots, 5, 7, 9 become 5, 5, 7; the 9 drops out and slot 0 is then cleared.
    for (uint32_t i = XX_STAT_WINDOWS - 1; i > 0; --i) {
        pstStat->aulRecv[i].store(pstStat->aulRecv[i - 1].load(std::memory_order_relaxed), std::memory_order_relaxed);
        pstStat->aulLost[i].store(pstStat->aulLost[i - 1].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    pstStat->aulRecv[0].store(0, std::memory_order_relaxed);
    pstStat->aulLost[0].store(0, std::memory_order_relaxed);
    pstStat->stPacketStart = *pstNow;
}

void XXNET_StatPacket(XXSTAT_S *pstStat)
{
    XX_TIME_S stNow = XX_GetTime();
    XXNET_StatPacketAt(pstStat, &stNow);
}

void XXNET_StatLostPacket(XXSTAT_S *pstStat)
{
    // Counts into the current window; the loss appears in lLossSum when XXNET_StatPacketAt next
    // closes one.
    pstStat->aulLost[0].fetch_add(1, std::memory_order_relaxed);
}

// Loops until ulRunning is no longer 1 or the TCP connection ends. The port must outlive the
// thread, which uses its buffers, queue and counters throughout.
void *__XXNetRecvThreadEntry(void *pArg)
{
    auto *pstPort = static_cast<XXPLAYER_PORT_S *>(pArg);
    if (pstPort == nullptr) {
        XX_LOG(XX_LOG_ERROR, "Port not exist");
        return reinterpret_cast<void *>((uintptr_t)XX_ERR_PORT);
    }
    const uint32_t ulPort = pstPort->ulPort;
    XX_LOG(XX_LOG_INFO, "Port %03d Start __XXNetRecvThreadEntry thread succeed", (int)ulPort);
    pthread_setname_np(pthread_self(), kRecvThreadName);
    XXNET_INFO_S *pstNet = &pstPort->stNet;

    while (pstPort->ulRunning.load(std::memory_order_acquire) == 1) {
        // The exchange takes the request and clears it in one step, so one arming sends one
        // packet. A failed send is logged and not repeated until the port is armed again.
        if (pstPort->stNat.ulArmed.exchange(0, std::memory_order_acquire) == 1) {
            if (XXNET_SendNatPkt(pstNet, &pstPort->stNat) != XX_OK) {
                XX_LOG(XX_LOG_ERROR, "XXNET_SendNatPkt failed");
            }
        }
        if (pstNet->ulTransport == XX_TRANSPORT_UDP) {
            uint32_t ulRet = XXNET_RecvPacket(pstNet, pstPort->pcRecvDataAddr, &pstPort->ulRecvDataLen);
            if (ulRet != XX_OK) {
                /* A datagram socket stays usable after a failed read: keep receiving. */
                XX_LOG(XX_LOG_ERROR, "Port %03d XXNET_RecvPacket failed", (int)ulPort);
                // Keeps a socket that fails at once on each read from turning the loop into a busy
                // one.
                TAVO_SDK_sleep_ms(XX_RECV_ERROR_BACKOFF_MS);
                continue;
            }
        } else if (pstNet->ulTransport == XX_TRANSPORT_TCP || pstNet->ulTransport == XX_TRANSPORT_TCP_CONVERT) {
            uint32_t ulRet = XXPlayer_RecvTcpPacket(pstNet, pstPort);
            // No complete packet yet; going round checks the run flag and a pending NAT request
            // before the next step.
            if (ulRet == XX_ERR_TCP_MORE) {
                continue;
            }
            if (ulRet != XX_OK) {
                /* The connection is gone. A stop the caller asked for ends it as planned; any other
                 * end goes through the exception path. Either way the thread stops reading. */
                if (pstPort->ulEndExpected.load(std::memory_order_acquire) == 1) {
                    XX_LOG(XX_LOG_INFO, "Port %03d stream ended by a stop, code(%d)", (int)ulPort, (int)ulRet);
                } else {
                    XX_LOG(XX_LOG_ERROR, "Port %03d XXNET_RecvPacket failed, error(%d)", (int)ulPort, (int)ulRet);
                    XX_ReportException(ulPort, ulRet);
                }
                break;
            }
            uint32_t ulPkt = pstPort->ulRecvDataLen - XX_INTERLEAVED_HEAD_LEN;
            // Removes the interleaved head, so that the queue and the callback see the same form
            // as with UDP. The ranges overlap, hence memmove.
            std::memmove(pstPort->pcRecvDataAddr, pstPort->pcRecvDataAddr + XX_INTERLEAVED_HEAD_LEN, ulPkt);
            pstPort->ulRecvDataLen = ulPkt;
        } else {
            /* No socket for this transport: nothing to read. */
            TAVO_SDK_sleep_ms(g_ulRecvWaitMs.load());
            continue;
        }

        if (pstPort->ulRecvDataLen > 0) {
            XXNET_StatBitRate(pstPort->ulRecvDataLen, &pstPort->stStat);
            // A packet the queue refuses is counted as dropped, yet the source callback still
            // receives it.
            uint32_t ulRet = XXQUEUE_AddPacket(pstPort->pcRecvDataAddr, pstPort->ulRecvDataLen, &pstPort->stQueue);
            if (ulRet != XX_OK) {
                pstPort->stStat.ulQueueDrops.fetch_add(1, std::memory_order_relaxed);
                XX_LOG(XX_LOG_WARN, "Port %03d XXQUEUE_AddPacket failed, error(%d)", (int)ulPort, (int)ulRet);
            }
            XXPlayer_ReportSourceData(pstPort->pcRecvDataAddr, pstPort->ulRecvDataLen, pstPort);
            // Marks the buffer as consumed. XXNET_TcpFrame depends on this: with no bytes left
            // over, it would otherwise take the delivered packet for the start of new data.
            pstPort->ulRecvDataLen = 0;
        }
    }
    return nullptr;
}
