/*
 * player_sdk_func.h - the stream player's interface (XPlayer_). A stream is bound to a port
 * (0 to 128): take a free port, set its buffer parameters and callbacks, open a network stream
 * (the player owns the socket) or an input stream (the caller pushes packets), close, free.
 *
 * Every function returns a player code, 0 for success (see com_public.h for the list).
 */
#ifndef XPLAYER_SDK_FUNC_H
#define XPLAYER_SDK_FUNC_H

#include <stdint.h>

#include "xplayer_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The longest packet a port accepts, from a TCP '$' head or from XPlayer_InputMediaData: what
 * one packet-queue slot holds. Anything that frames '$' packets for the player uses this limit. */
#define XPLAYER_MAX_PACKET_LEN 10236u

/* Transports of XPlayer_OpenNetStream. */
#define XPLAYER_TRANSPORT_UDP 0u
#define XPLAYER_TRANSPORT_TCP 1u
#define XPLAYER_TRANSPORT_TCP_CONVERT 4u

/* Kinds of packets handed to XP_SOURCE_DATA_CB. */
#define XPLAYER_SOURCE_KIND_TS 0u
#define XPLAYER_SOURCE_KIND_RTP 3u

/* (level 1 debug .. 4 error, code, 0, source file, line, text) */
typedef void (*XP_LOG_CB)(uint32_t ulLevel, uint32_t ulCode, uint32_t ulReserved, const char *pcFile, uint32_t ulLine,
                          const char *pcText);
/* (port, player code of the failure, null): a stream stopped delivering, e.g. its TCP peer closed
 * the connection. Called on the stream's receive thread. */
typedef void (*XP_EXCEPTION_CB)(uint32_t ulPort, uint32_t ulCode, void *pReserved);

/* Stream callbacks: the port first, the user value (low 32 bits of what the setter was given,
 * widened with sign) and a last argument 0. Records are valid only during the call. */
typedef int32_t (*XP_SOURCE_DATA_CB)(uint32_t ulPort, uint8_t *pucData, uint32_t ulLen, uint32_t ulKind, int64_t llUser,
                                     int64_t llReserved);
typedef int32_t (*XP_PARSE_VIDEO_CB)(uint32_t ulPort, tagVOLDEXParseVideoData *pstData, int64_t llUser,
                                     int64_t llReserved);
typedef int32_t (*XP_DECODE_VIDEO_CB)(uint32_t ulPort, tagVOLDEXPictureData *pstData, int64_t llUser,
                                      int64_t llReserved);
typedef int32_t (*XP_DECODE_AUDIO_CB)(uint32_t ulPort, tagVOLDEXAudioData *pstData, int64_t llUser, int64_t llReserved);

uint32_t XPlayer_SetWriteLogCB(XP_LOG_CB pfnLog);
uint32_t XPlayer_Init(void);
uint32_t XPlayer_Cleanup(void);
uint32_t XPlayer_GetPort(uint32_t *pulPort);
void XPlayer_FreePort(uint32_t ulPort);
/* Packet-queue slots (clamped to 500..5000) and start delay (at most 10000 ms); both take effect
 * at the next open. */
uint32_t XPlayer_SetBufferParam(uint32_t ulPort, uint32_t ulQueueLen, uint32_t ulStartDelayMs);
uint32_t XPlayer_Reserved(void *pReserved);
uint32_t XPlayer_SetExceptionCB(XP_EXCEPTION_CB pfnException);

uint32_t XPlayer_OpenNetStream(uint32_t ulPort, const char *pcLocalIP, uint16_t usLocalPort, const char *pcRemoteIP,
                               uint16_t usRemotePort, uint32_t ulTransport);
uint32_t XPlayer_CloseNetStream(uint32_t ulPort);
/* The caller is about to end the port's stream (the device's side first, then the port): the
 * connection closing meanwhile is reported as no exception. Cleared by the next open. */
uint32_t XPlayer_ExpectStreamEnd(uint32_t ulPort);
uint32_t XPlayer_OpenInputStream(uint32_t ulPort, const uint8_t *pucData, uint32_t ulLen);
uint32_t XPlayer_InputMediaData(uint32_t ulPort, const uint8_t *pucData, uint32_t ulLen);
uint32_t XPlayer_CloseInputStream(uint32_t ulPort);

/* A null callback switches the delivery off. Flags: parse-video 0 = frames handed to the callback
 * are not decoded afterwards; source-data 0 = XPlayer_InputMediaData reports success whatever
 * the queue said; the decoded-data flags change nothing. */
uint32_t XPlayer_SetSourceMediaDataCB(uint32_t ulPort, XP_SOURCE_DATA_CB pfnCB, uint32_t ulFlag, void *pUser);
uint32_t XPlayer_SetParseVideoDataCB(uint32_t ulPort, XP_PARSE_VIDEO_CB pfnCB, uint32_t ulFlag, void *pUser);
uint32_t XPlayer_SetDecodeVideoMediaDataCB(uint32_t ulPort, XP_DECODE_VIDEO_CB pfnCB, uint32_t ulFlag, void *pUser);
uint32_t XPlayer_SetDecodeAudioMediaDataCB(uint32_t ulPort, XP_DECODE_AUDIO_CB pfnCB, uint32_t ulFlag, void *pUser);

uint32_t XPlayer_StopVoiceSvc(uint32_t ulPort);
uint32_t XPlayer_CloseVoiceSvc(uint32_t ulPort);

/* Stores up to 16 characters of the identifier; enable 1 arms one NAT opening packet, sent just
 * before the receive thread's next read. */
uint32_t XPlayer_SetNatParam(uint32_t ulPort, uint32_t ulEnable, const char *pcIdentifier);
/* Bits per second: the mean of the last two 2.5-second windows. */
uint32_t XPlayer_GetBitRate(uint32_t ulPort, uint32_t *pulBitRate);
/* Packets taken and losses over the last five one-second windows. */
uint32_t XPlayer_GetLostPacketRate(uint32_t ulPort, int32_t *plReceived, int32_t *plLost);

#ifdef __cplusplus
}
#endif

#endif /* XPLAYER_SDK_FUNC_H */
