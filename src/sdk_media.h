/*
 * sdk_media.h - the SDK's side of streaming behind the public live-view, callback, search and
 * playback functions: the forwarding callbacks it registers with the player.
 */
#ifndef SDK_MEDIA_H
#define SDK_MEDIA_H

#include <cstdint>

#include "VoldexNetSDK.h"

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

#endif /* SDK_MEDIA_H */
