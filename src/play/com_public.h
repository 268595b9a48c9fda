/*
 * com_public.h - what every module of the stream player shares: its error codes (the one place
 * they are defined), its size limits, its log lines and its wall-clock time.
 */
#ifndef XX_COM_PUBLIC_H
#define XX_COM_PUBLIC_H

#include <stdint.h>

#include "player_sdk_func.h"
#include "sdk_log.h"

/* ---------------------------------------------------------------------------------------------
 * Player codes (unsigned, 0 is success). Every module of the player returns these.
 * ------------------------------------------------------------------------------------------- */
enum XX_ERR_E : uint32_t {
    XX_OK = 0,
    XX_ERR_FAILED = 1,           /* H.265 kit failure, malformed aggregation, JPEG header, short unit */
    XX_ERR_PARAM = 2,            /* null argument, missing buffers, packet or frame too long, ... */
    XX_ERR_NOMEM = 3,            /* out of memory */
    XX_ERR_SOCKET = 4,           /* creating, binding, sizing or connecting the socket failed */
    XX_ERR_RECV = 5,             /* receive failed */
    XX_ERR_PEER_CLOSED = 6,      /* the peer closed the connection, or an empty datagram */
    XX_ERR_NOT_SUPPORTED = 7,    /* stream kind without decoder, voice operations */
    XX_ERR_CREATE = 8,           /* creating the packet queue or a thread failed */
    XX_ERR_SEND = 11,            /* send failed */
    XX_ERR_STARTUP = 257,        /* player start-up failed */
    XX_ERR_PORT = 259,           /* no free port, port number above the table, port not allocated */
    XX_ERR_QUEUE_FULL = 260,     /* packet or YUV queue full, picture larger than a YUV slot */
    XX_ERR_QUEUE_EMPTY = 261,    /* queue empty */
    XX_ERR_UNKNOWN_STREAM = 524, /* neither RTP nor MPEG-TS, refused payload type or packetisation */
    XX_ERR_PACKET_LOST = 525,    /* sequence gap, fragment without its start, broken continuity */
    XX_ERR_NEED_MORE = 526,      /* frame not complete yet, a packet without usable payload, or no
                                    H.264 picture from this frame yet */
    XX_ERR_H264_CREATE = 527,    /* H.264 decoder creation failed */
    XX_ERR_DECODE = 528,         /* decoding failed */
    XX_ERR_TCP_MORE = 529,       /* more TCP data needed before a packet is complete */
    XX_ERR_H265_NO_PICTURE = 534,
    XX_ERR_H265_TOO_LARGE = 544,
};

/* ---------------------------------------------------------------------------------------------
 * Limits
 * ------------------------------------------------------------------------------------------- */
#define XX_PORT_COUNT 129u /* ports 0 to 128 */
#define XX_MAX_PORT (XX_PORT_COUNT - 1u)
#define XX_FRAME_BUF_SIZE 2097152u                    /* bytes a reassembled frame may take (2 MiB) */
#define XX_UDP_RECV_BUF_SIZE 10240u                   /* receive buffer of a UDP stream: one datagram */
#define XX_TCP_RECV_BUF_SIZE 20480u                   /* receive and carry-over buffers of a TCP stream */
#define XX_TCP_READ_MAX 10240u                        /* bytes one TCP read asks for at most */
#define XX_QUEUE_SLOT_SIZE 10240u                     /* one packet-queue slot: u32 length + packet */
#define XX_QUEUE_MAX_PACKET XPLAYER_MAX_PACKET_LEN    /* packet bytes a slot takes */
#define XX_INTERLEAVED_MAX_LEN XPLAYER_MAX_PACKET_LEN /* longest '$' packet accepted */
#define XX_SOCKET_RCVBUF 2097152u                     /* UDP socket receive buffer asked for (2 MiB) */
#define XX_RECV_WAIT_MS 500u                          /* longest wait of the receive thread per pass */
/* Longest wait of the decode and render threads on an empty queue: an item put there or the port's
 * stop wakes them at once, so the time-out only bounds a wake-up that never came. */
#define XX_IDLE_WAIT_MS 2000u
#define XX_QUEUE_LEN_DEFAULT 500u /* packet-queue slots */
#define XX_QUEUE_LEN_MIN 500u
#define XX_QUEUE_LEN_MAX 5000u
#define XX_START_DELAY_MAX_MS 10000u
#define XX_LOG_TEXT_MAX 1024u     /* bytes of one formatted log message */
#define XX_NAT_ID_LEN 16u         /* identifier bytes of the NAT opening packet */
#define XX_NAT_PKT_LEN 28u        /* bytes of the NAT opening packet */
#define XX_BITRATE_WINDOW_MS 2500 /* a bit-rate window closes after this */
#define XX_PACKET_WINDOW_MS 1000  /* a packet window closes after this */
#define XX_STAT_WINDOWS 5u        /* packet windows summed by the loss getter */

/* Open types of a port. */
enum XX_OPEN_TYPE_E : uint32_t {
    XX_OPEN_NONE = 0,
    XX_OPEN_INPUT = 1,
    XX_OPEN_NET = 2,
};

/* Transports of a network stream. */
enum XX_TRANSPORT_E : uint32_t {
    XX_TRANSPORT_UDP = 0,
    XX_TRANSPORT_TCP = 1,
    XX_TRANSPORT_TCP_CONVERT = 4,
};

/* ---------------------------------------------------------------------------------------------
 * Log lines: level 1 debug, 2 information, 3 warning, 4 error (sdk_log.h's). The stream player's
 * lines go to the installed log output, else to standard output; XP_LOG_CB is the process-wide
 * callback used by the file player.
 * ------------------------------------------------------------------------------------------- */
enum XX_LOG_LEVEL_E : uint32_t {
    XX_LOG_DEBUG = SDK_LOG_LEVEL_DEBUG,
    XX_LOG_INFO = SDK_LOG_LEVEL_INFO,
    XX_LOG_WARN = SDK_LOG_LEVEL_WARN,
    XX_LOG_ERROR = SDK_LOG_LEVEL_ERROR,
};

void XX_Log(uint32_t ulLevel, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
    __attribute__((format(printf, 4, 5)));
#define XX_LOG(level, ...) XX_Log((level), __FILE_NAME__, __LINE__, __VA_ARGS__)

void XX_SetWriteLogCB(XP_LOG_CB pfnLog);
XP_LOG_CB XX_GetWriteLogCB(void);
void XX_SetExceptionCB(XP_EXCEPTION_CB pfnException);
/* Reports a stream failure of a port through the process-wide exception callback, if any. */
void XX_ReportException(uint32_t ulPort, uint32_t ulCode);

/* A debug line: to the installed log output, else one "%.4d-%.2d-%.2d %.2d:%.2d:%.2d %.3u:%.3u
 * <text>\n" line (local time) on standard output. */
void XX_PrintTimed(const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
    __attribute__((format(printf, 3, 4)));
#define XX_PRINT_TIMED(...) XX_PrintTimed(__FILE_NAME__, __LINE__, __VA_ARGS__)

/* ---------------------------------------------------------------------------------------------
 * Time on the SDK's clock (sdk_clock.h: monotonic, replaceable by tests) as whole seconds and
 * milliseconds: the pacing and the reception figures measure with it.
 * ------------------------------------------------------------------------------------------- */
typedef struct XX_TIME_S {
    uint64_t ullSec;
    uint32_t ulMsec;
} XX_TIME_S;

XX_TIME_S XX_GetTime(void);
/* (a - b) in milliseconds as a signed 32-bit value. */
int32_t XX_DiffMs(const XX_TIME_S *pstA, const XX_TIME_S *pstB);
/* t + ms (ms may be negative). */
XX_TIME_S XX_AddMs(const XX_TIME_S *pstT, int32_t lMs);


#endif /* XX_COM_PUBLIC_H */
