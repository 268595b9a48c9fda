/*
 * module_net.h - how packets reach a port: the receive socket of a network stream (UDP, or TCP
 * with '$' interleaving), the receive thread, the NAT opening packet, the input path, the
 * raw-data callback and the bit-rate and packet statistics.
 */
#ifndef XX_MODULE_NET_H
#define XX_MODULE_NET_H

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>

#include "com_public.h"

struct XXPLAYER_PORT_S;

#define XX_IP_TEXT_LEN 64u
#define XX_INTERLEAVED_HEAD_LEN 4u   /* '$', channel, 16-bit length */
#define XX_INTERLEAVED_MAGIC 0x24u   /* '$' */
#define XX_RECV_ERROR_BACKOFF_MS 10u /* pause after a failed UDP read before the next one */
#define XX_FOREIGN_LOG_EVERY 1000u   /* log one line per this many dropped foreign datagrams */

/* The network record of a port. */
typedef struct XXNET_INFO_S {
    char szLocalIP[XX_IP_TEXT_LEN];
    char szRemoteIP[XX_IP_TEXT_LEN];
    uint16_t usLocalPort;
    uint16_t usRemotePort;
    uint32_t ulTransport; /* XX_TRANSPORT_E */
    int32_t lSocket;      /* -1 when none */
    struct sockaddr_in stLocalAddr;
    struct sockaddr_in stRemoteAddr;
    uint32_t ulFilterSource;              /* 1: UDP datagrams only from the remote (device) address */
    std::atomic<uint32_t> ulForeignDrops; /* datagrams dropped because another host sent them */
} XXNET_INFO_S;

/* The NAT record: the identifier of the opening packet and whether one is armed. The setter
 * stores the identifier, then arms; the receive thread disarms, then reads the identifier. The
 * identifier is kept in two atomic words because a setter may store a new one while the
 * receive thread reads the old (the new arming then sends it again). */
#define XX_NAT_ID_WORDS (XX_NAT_ID_LEN / sizeof(uint64_t))
typedef struct XXNAT_S {
    std::atomic<uint64_t> aullId[XX_NAT_ID_WORDS];
    std::atomic<uint32_t> ulArmed;
} XXNAT_S;

/* Stores / loads the 16-byte identifier. */
void XXNET_SetNatId(XXNAT_S *pstNat, const uint8_t *pucId);
void XXNET_GetNatId(const XXNAT_S *pstNat, uint8_t *pucId);

/* Statistics of a port. Words read by the getters are atomics; the rest belong to one thread. */
typedef struct XXSTAT_S {
    std::atomic<int32_t> lFrameRate;     /* set by the decode thread */
    std::atomic<int32_t> lFrameInterval; /* ms, set by the decode thread */
    std::atomic<uint32_t> ulBitRate;     /* bytes per second: mean of the last two windows */
    uint32_t ulPrevWindowRate;
    XX_TIME_S stBitRateStart;
    std::atomic<int32_t> lPacketSum;
    std::atomic<int32_t> lLossSum;
    std::atomic<uint32_t> aulRecv[XX_STAT_WINDOWS]; /* index 0 is the current window */
    std::atomic<uint32_t> aulLost[XX_STAT_WINDOWS];
    XX_TIME_S stPacketStart;
    uint64_t ullPrevFrameTs;
    uint64_t ullByteCount;
    std::atomic<uint32_t> ulQueueDrops; /* packets refused by the packet queue */
} XXSTAT_S;

/* Sockets. */
uint32_t XXNET_CreateRecvSocket(const char *pcLocalIP, uint16_t usLocalPort, const char *pcRemoteIP,
                                uint16_t usRemotePort, uint32_t ulTransport, XXNET_INFO_S *pstNet);
void XXNET_CloseRecvSocket(XXNET_INFO_S *pstNet);
void XXNET_ResetInfo(XXNET_INFO_S *pstNet);
/* One UDP datagram from the device (nothing for other transports): 0 (length 0 after a
 * time-out or a datagram from another host), 5 or 6. */
uint32_t XXNET_RecvPacket(XXNET_INFO_S *pstNet, uint8_t *pucBuf, uint32_t *pulLen);
uint32_t XXNET_UdpRecvMsg(XXNET_INFO_S *pstNet, uint8_t *pucBuf, uint32_t *pulLen);
/* One wait and one read of at most ulRoom bytes: 0 (also after a time-out, with 0 bytes), 5, 6. */
uint32_t XXNET_TcpRecvMsg(int32_t lSocket, uint8_t *pucBuf, uint32_t ulRoom, uint32_t *pulLen);
uint32_t XXNET_TcpSendMsg(int32_t lSocket, const uint8_t *pucData, uint32_t ulLen);
void XXNET_BuildNatPkt(const XXNAT_S *pstNat, uint8_t *pucOut /* XX_NAT_PKT_LEN bytes */);
uint32_t XXNET_SendNatPkt(XXNET_INFO_S *pstNet, const XXNAT_S *pstNat);

/* Longest wait of the receive thread per pass; 500 ms unless a test shortens it. */
void XXNET_SetRecvWaitMs(uint32_t ulMs);
uint32_t XXNET_GetRecvWaitMs(void);

/* '$' framing over the bytes held (pure): 0 when a packet of *pulPktLen bytes sits behind its
 * 4-byte head at the start of *ppucRecv (holding exactly head + packet; the bytes after it went
 * to the carry-over buffer); 529 when more bytes are needed, with *pulReadRoom the bytes a read
 * may append now (0: run the framing again first). */
uint32_t XXNET_TcpFrame(uint8_t **ppucRecv, uint32_t *pulRecvLen, uint8_t **ppucTmp, uint32_t *pulTmpLen,
                        uint32_t *pulPktLen, uint32_t *pulReadRoom);
/* The framing with its reads on the port's socket: 0, 529, 2, 5 or 6. */
uint32_t XXPlayer_RecvTcpPacket(XXNET_INFO_S *pstNet, XXPLAYER_PORT_S *pstPort);

/* Raw-data report: kind 0 for MPEG-TS, 3 for RTP; 524 (no call) for anything else. */
uint32_t XXPlayer_ReportSourceData(uint8_t *pucData, uint32_t ulLen, XXPLAYER_PORT_S *pstPort);

/* Statistics. The ...At forms take the time, for tests. */
void XXNET_StatBitRate(uint32_t ulBytes, XXSTAT_S *pstStat);
void XXNET_StatBitRateAt(uint32_t ulBytes, XXSTAT_S *pstStat, const XX_TIME_S *pstNow);
void XXNET_StatPacket(XXSTAT_S *pstStat);
void XXNET_StatPacketAt(XXSTAT_S *pstStat, const XX_TIME_S *pstNow);
void XXNET_StatLostPacket(XXSTAT_S *pstStat);

/* The receive thread of a network stream. */
void *__XXNetRecvThreadEntry(void *pArg);

#endif /* XX_MODULE_NET_H */
