/*
 * sdk_vod_list.h - playback records and the playback list.
 */
#ifndef SDK_VOD_LIST_H
#define SDK_VOD_LIST_H

#include <atomic>
#include <cstdint>

#include "VoldexNetSDK.h"
#include "sdk_list.h"
#include "sdk_user.h"

typedef struct SDK_VOD_CB_S {
    SDK_LIST_S stLinks;
    std::atomic<uint32_t> ulVodHandle; /* 0 until the playback has opened */
    uint32_t ulChannel;
    uint32_t ulStreamType;
    uint32_t ulOpen;
    uint32_t ulLocalMediaPort; /* u16 value */
    uint32_t ulDevStreamValue;
    uint32_t ulPlayerPort;
    uint32_t ulPlayWindow;
    uint32_t ulUserID;
    uint32_t ulRecordType;
    tagVOLDEXTime stBeginTime;
    tagVOLDEXTime stEndTime;
    VOLDEX_PARSE_VIDEO_CB pfnParseVideo;
    VOLDEX_DECODE_VIDEO_CB pfnDecodeVideo;
    VOLDEX_DECODE_AUDIO_CB pfnDecodeAudio;
    /* Its start is in flight (the driver still fills it in): a clean-up of its user meanwhile
     * leaves it alone and marks it abandoned, and the starter stops and frees it. Both change
     * only under the list's lock. */
    std::atomic<bool> bStarting;
    std::atomic<bool> bAbandoned;
    /* Its stop is under way (its user's stop, or a clean-up of its user): whoever claimed it stops
     * and frees it, the other leaves it alone. Claimed with an exchange under the list's lock. */
    std::atomic<bool> bStopClaimed;
} SDK_VOD_CB_S;

/* 0; 5 null argument; 12 out of memory; 400 no player port; the probe's code (9) when no local
 * media port is free. bStarting: the node is listed as a start in flight, until SDK_EndVodStart. */
uint32_t SDK_AddVodCB(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S **ppstVod, bool bStarting = false);
/* Ends the node's start; true when a clean-up of its user left it to the starter meanwhile (the
 * starter then stops and frees it). */
bool SDK_EndVodStart(SDK_VOD_CB_S *pstVod);
/* 0 or 251 (5 for a null out). Handle 0 (a playback still opening) is never found. */
uint32_t SDK_FindVodCB(int32_t lVodHandle, SDK_VOD_CB_S **ppstVod);
uint32_t SDK_FindVodCBByPort(uint32_t ulPlayerPort, SDK_VOD_CB_S **ppstVod);
/* The user of the playback with that handle, read under the list's lock: 0 or 251 (5 for a null
 * out). */
uint32_t SDK_VodUserOf(int32_t lVodHandle, uint32_t *pulUserID);
/* SDK_FindVodCB for the playback's stop, its user held: the node is claimed (bStopClaimed), so
 * that a clean-up of its user leaves it to the caller, who frees it with SDK_DelVodCB; 251 also
 * when another stop or a clean-up claimed it first. */
uint32_t SDK_ClaimVodCB(int32_t lVodHandle, SDK_VOD_CB_S **ppstVod);
/* Removes the first node with the handle and releases its player port; 0, also when absent. */
uint32_t SDK_DelVodCB(int32_t lVodHandle);
/* Removes this node (a playback whose open failed has no handle yet) and releases its player
 * port; 0, also when the node is not in the list (nothing is freed then). */
uint32_t SDK_DelVodCBNode(SDK_VOD_CB_S *pstVod);

/* The stream callbacks of a node and its handle, read together under the list lock. */
typedef struct SDK_VOD_CALLBACKS_S {
    uint32_t ulVodHandle;
    VOLDEX_PARSE_VIDEO_CB pfnParseVideo;
    VOLDEX_DECODE_VIDEO_CB pfnDecodeVideo;
    VOLDEX_DECODE_AUDIO_CB pfnDecodeAudio;
} SDK_VOD_CALLBACKS_S;
/* 0 and the callbacks of the node that holds the player port, or 251. */
uint32_t SDK_GetVodCallbacksByPort(uint32_t ulPlayerPort, SDK_VOD_CALLBACKS_S *pstOut);
/* Runs fn on the node of the handle under the list's write lock; 0 or 251. */
uint32_t SDK_UpdateVodCB(int32_t lVodHandle, void (*pfnUpdate)(SDK_VOD_CB_S *pstVod, void *pArg), void *pArg);

#endif /* SDK_VOD_LIST_H */
