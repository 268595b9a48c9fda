/*
 * vmp_media.h - the VMP media operations: live start and stop, recording search, playback open,
 * control and close, and the voice-talk stop.
 *
 * A stream is set up in two halves: the device half, a request that makes the recorder send the
 * stream and answers with its stream ID and NAT value, and the player half, which opens the
 * record's player port towards the recorder's media port and arms the NAT opening packet. A handle
 * is drawn only once both halves stand; every failure before that undoes what was set up.
 *
 * Operations return 0 or a code (recorder result words above 50000 already translated) unless a
 * line says otherwise.
 */
#ifndef VMP_MEDIA_H
#define VMP_MEDIA_H

#include <cstdint>

#include "VoldexNetSDK.h"
#include "sdk_live_list.h"
#include "sdk_user.h"
#include "sdk_vod_find.h"
#include "sdk_vod_list.h"
#include "vmp/sdk_fill_msg_data.h"
#include "vmp/sdk_msg_send.h"

/* Recording search: files one query page holds, and the most a search keeps. */
constexpr uint32_t VMP_VOD_PAGE_FILES = 200;
constexpr uint32_t VMP_VOD_MAX_FILES = 2000;

/* Playback status codes sent with operation 204. */
constexpr uint32_t VMP_PLAY_STATUS_START = 9;
constexpr uint32_t VMP_PLAY_STATUS_PAUSE = 100;
constexpr uint32_t VMP_PLAY_STATUS_RESUME = 101;
constexpr uint32_t VMP_PLAY_STATUS_SEEK = 104;
constexpr uint32_t VMP_PLAY_VALUE_NONE = 0xFFFFFFFFu; /* the value -1 of pause, resume and speed */

/* Room for the NAT value of a media answer handed to the player as text (16 bytes + NUL). */
constexpr size_t VMP_NAT_TEXT_LEN = 17;

/* ---- live ---- */

/* Both halves of a live view of the record (its player port and local media port are taken);
 * the new live handle is stored in the record before the stream starts (its first packets carry
 * it) and written to *plLiveHandle on success; a failed start gives it back and leaves 0. */
uint32_t VMP_RealPlay(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, const char *pcDevIP, uint16_t usMediaPort,
                      int32_t *plLiveHandle);
/* The start-live request; 0 with the pending entry (decoded answer inside, connection open) kept
 * for the caller, who removes it with SDK_DelMsg. */
uint32_t SDK_StartRealPlayDev(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, SDK_MSG_CONN_S **ppstEntry);
/* Opens the record's player port towards the recorder and arms the NAT packet with element 573 of
 * the answer. 0 or the player's code translated. */
uint32_t SDK_StartRealPlayXp(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, const VMP_MSG_CLS_S *pstRsp,
                             const char *pcDevIP, uint16_t usMediaPort);
/* Stop-live for the record's stream ID (a refusal is logged and does not stop the rest), then the
 * player half. 0, or the player half's translated code. */
uint32_t VMP_StopRealPlay(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive);
uint32_t SDK_StopRealPlayDev(SDK_USER_CB_S *pstUser, uint32_t ulStreamID);
/* The player's code of closing the port's network stream. */
uint32_t SDK_StopRealPlayXp(SDK_LIVE_CB_S *pstLive);

/* ---- recording search ---- */

/* Queries the channel's recordings page by page (at most VMP_VOD_MAX_FILES) into a new search.
 * The search handle, or -1 with the last error set. */
int32_t VMP_FindFile(SDK_USER_CB_S *pstUser, const tagVOLDEXFindCond *pstCond);
/* One query page; 0 with the pending entry (decoded answer inside) kept for the caller. */
uint32_t VMP_QueryVod(SDK_USER_CB_S *pstUser, const VMP_VOD_QRY_S *pstQry, SDK_MSG_CONN_S **ppstEntry);
/* 1 with the next file, 0 at the end (last error 4) or on failure (last error set). */
int32_t VMP_FindNextFile(tagVOLDEXFindData *pstOut, SDK_VOD_FIND_S *pstFind);

/* ---- playback ---- */

/* Opens playback of the condition's channel and time range into the listed record (a search of the
 * channel must exist: the newest one gives the recording type). 0 with the playback handle, or an
 * SDK error number; the caller frees the record of a playback that did not open. */
uint32_t VMP_PlayBackByTime(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, const tagVOLDEXPlayBackCond *pstCond,
                            const char *pcDevIP, uint16_t usMediaPort, int32_t *plVodHandle);
uint32_t SDK_OpenVodDev(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, SDK_MSG_CONN_S **ppstEntry);
uint32_t SDK_OpenVodXp(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, const VMP_MSG_CLS_S *pstRsp, const char *pcDevIP,
                       uint16_t usMediaPort);
/* Close-playback, then (only when the recorder took it) the player half. 0 when the recorder
 * closed the playback, else its translated code; a player failure is kept as the last error. */
uint32_t VMP_StopPlayBack(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod);
uint32_t SDK_CloseVodDev(SDK_USER_CB_S *pstUser, uint32_t ulStreamID);
uint32_t SDK_CloseVodXp(SDK_VOD_CB_S *pstVod);
/* One VOLDEX_PLAYBACK_CMD. ulInLen is the size of pIn; *pulOutLen, when given, holds the size of
 * pOut on entry and the bytes written on return. 1 done, 0 failed (last error set: 4 a required
 * buffer missing, 5 a buffer shorter than the command's value, the translated code of a refused
 * request); a command above 6 returns 0 and sends nothing. */
int32_t VMP_PlayBackControl(SDK_VOD_CB_S *pstVod, SDK_USER_CB_S *pstUser, uint32_t ulCommand, const void *pIn,
                            uint32_t ulInLen, void *pOut, uint32_t *pulOutLen);
uint32_t SDK_SetPlayStatus(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, uint32_t ulStatus, uint32_t ulValue);
uint32_t SDK_GetPlayStatus(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, uint32_t *pulSpeed, uint32_t *pulPlayTime);

/* ---- voice ---- */

/* Stop-voice for the talk's device value; 0 or a code (last error set on a build failure). */
uint32_t VMP_StopVoiceCom(SDK_USER_CB_S *pstUser, uint32_t ulTalkValue);

#endif /* VMP_MEDIA_H */
