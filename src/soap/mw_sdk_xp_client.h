/*
 * mw_sdk_xp_client.h - the SDK's media client for IP cameras: the stream URI from ONVIF, the
 * camera user's credentials written into it, an RTSP session through the remote-media interface
 * (vdr_rm_ex.h) and its packets pushed into an input port of the stream player; the start-up of
 * the remote-media client and the log adapters of the player and the RTSP client.
 */
#ifndef MW_SDK_XP_CLIENT_H
#define MW_SDK_XP_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#include "sdk_live_list.h"
#include "sdk_user.h"

/* (level, code, source path, line, text): the SOAP side's log sink. */
typedef void (*MW_SDK_LOG_SINK_FN)(uint32_t ulLevel, uint32_t ulCode, const char *pcFile, uint32_t ulLine,
                                   const char *pcText);

/* RTSP sessions of the remote-media client. */
#define MW_SDK_XP_RM_SESSIONS 128u
/* Longest log text of the media client and of the RTSP client's messages. */
#define MW_SDK_XP_LOG_TEXT_LEN 1024u
/* Source path of the media client's own messages. */
#define MW_SDK_XP_SOURCE "soap/mw_sdk_xp_client"
/* Live-view link modes of a camera. */
#define MW_SDK_LINK_UDP 0u
#define MW_SDK_LINK_TCP 1u
/* Stream kinds of a live node. */
#define MW_SDK_STREAM_KIND_NET 0u
/* The user names whose RTSP user is the login-session identifier instead. */
#define MW_SDK_DDNS_USER_PREFIX "DDNS"

/* Start-up (once per process; a second call returns 0): the initialisation lock, the null log
 * sink, TAVO_RM_Init with 128 sessions. 0; 657 when the remote-media client fails (the player is
 * shut down); 359 or 357 when the lock cannot be made. */
uint32_t MW_SDK_XP_Init(void);
/* Stores the sink and routes the player's log callback through it. 0; 358 for a null sink or
 * when the player refuses the log callback. */
uint32_t MW_SDK_XP_SetLogCB(MW_SDK_LOG_SINK_FN pfnSink);
/* The media client's own log lines (format into MW_SDK_XP_LOG_TEXT_LEN bytes). */
void MW_SDK_XP_Log(uint32_t ulLevel, uint32_t ulCode, uint32_t ulLine, const char *pcFormat, ...)
    __attribute__((format(printf, 4, 5)));

/* The RTSP start of a live node: 0, 259 when no session slot is free, 660 any other failure.
 * Success sets the node's stream kind, remote-media stream and session text. The live handle is
 * set before the session starts (its first packets carry it); a failure gives it back and leaves 0. */
uint32_t MW_SDK_XP_StartStream(const char *pcUri, const char *pcLocalIP, uint16_t usLocalPort, const char *pcDevIP,
                               int32_t bKeepAlive, SDK_LIVE_CB_S *pstLive);
uint32_t MW_SDK_XP_StartPlay(SDK_LIVE_CB_S *pstLive);
/* Closes the node's player stream (network or input by link mode); the player port itself is
 * released with the live record. Always 0. */
uint32_t MW_SDK_XP_StopPlay(SDK_LIVE_CB_S *pstLive);
/* TEARDOWN of the node's RTSP session: 0; 471 (send failed), 472 (no answer), 357 other. */
uint32_t MW_SDK_XP_StopStream(SDK_LIVE_CB_S *pstLive);
uint32_t MW_SDK_XP_StopVoice(void);
/* The RTSP client's data (and frame) callback: pushes the packet into the node's player port. */
void MW_SDK_XP_DataCB(uint64_t ulSessionNo, const uint8_t *pucData, uint32_t ulLen);

/* The next camera live handle: 1, 2, 3 ... (1 again after 0xFFFFFFFF), one indivisible step. */
uint32_t MW_SDK_XP_NextLiveHandle(void);
/* Gives a handle back when none was drawn after it: the next draw hands it out again. */
void MW_SDK_XP_ReturnLiveHandle(uint32_t ulHandle);
/* Puts the camera live-handle counter back to its start (tests). */
void MW_SDK_XP_ResetLiveHandles(void);

/* The camera live view: SOAP_RealPlay and SOAP_StopRealPlay (SOAP-side result codes). */
uint32_t SOAP_RealPlay(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, int32_t *plLiveHandle);
uint32_t SOAP_StopRealPlay(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive);

#ifdef __cplusplus
extern "C" {
#endif
/* Player stubs the SDK calls: playing starts when a stream is opened. Both return 0. */
uint32_t XPlayer_StartPlay(void);
uint32_t XPlayer_SetPlayWindow(uint32_t ulPort, uint32_t ulPlayWindow);
#ifdef __cplusplus
}
#endif

#endif /* MW_SDK_XP_CLIENT_H */
