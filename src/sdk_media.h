/*
 * sdk_media.h - the SDK's side of streaming behind the public live-view, callback, search and
 * playback functions: the forwarding callbacks it registers with the player, and the recorder's
 * device and player halves of the stop paths that logout and keep-alive loss run.
 */
#ifndef SDK_MEDIA_H
#define SDK_MEDIA_H

#include <cstdint>

#include "VoldexNetSDK.h"

struct SDK_USER_CB_S;
struct SDK_LIVE_CB_S;
struct SDK_VOD_CB_S;
struct SDK_TALK_CB_S;

/* Forwarding callbacks: each finds the live or playback node of the player port and calls the
 * application's callback with the node's handle in place of the port. No node: the find code;
 * no application callback: 0. */
int32_t SDK_SourceMediaDataCB(uint32_t ulPort, uint8_t *pucData, uint32_t ulLen, uint32_t ulKind, int64_t llUser,
                              int64_t llReserved);
int32_t SDK_ParseVideoDataCB(uint32_t ulPort, tagVOLDEXParseVideoData *pstData, int64_t llUser, int64_t llReserved);
int32_t SDK_DecodeVideoDataCB(uint32_t ulPort, tagVOLDEXPictureData *pstData, int64_t llUser, int64_t llReserved);
int32_t SDK_DecodeAudioDataCB(uint32_t ulPort, tagVOLDEXAudioData *pstData, int64_t llUser, int64_t llReserved);
int32_t SDK_VodParseVideoDataCB(uint32_t ulPort, tagVOLDEXParseVideoData *pstData, int64_t llUser, int64_t llReserved);
int32_t SDK_VodDecodeVideoDataCB(uint32_t ulPort, tagVOLDEXPictureData *pstData, int64_t llUser, int64_t llReserved);
int32_t SDK_VodDecodeAudioDataCB(uint32_t ulPort, tagVOLDEXAudioData *pstData, int64_t llUser, int64_t llReserved);

/* The recorder's halves of the stop paths (SDK_DEVICE_OPS_S entries): 0 or an SDK error number. */
uint32_t SDK_VmpStopLiveNode(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive);
uint32_t SDK_VmpStopTalk(SDK_USER_CB_S *pstUser, SDK_TALK_CB_S *pstTalk);
uint32_t SDK_VmpStopVodNode(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod);
/* Player half only (local clean-up after a keep-alive loss): the player's code. */
uint32_t SDK_VmpStopRealPlayXp(SDK_LIVE_CB_S *pstLive);
uint32_t SDK_VmpCloseVodXp(SDK_VOD_CB_S *pstVod);

#endif /* SDK_MEDIA_H */
