/*
 * sdk_live_list.h - live-view records and the live list.
 */
#ifndef SDK_LIVE_LIST_H
#define SDK_LIVE_LIST_H

#include <atomic>
#include <cstdint>

#include "VoldexNetSDK.h"
#include "sdk_list.h"
#include "sdk_user.h"

/* Room for the RTSP session identifier of a camera live view, terminator included. */
constexpr size_t SDK_RM_SESSION_TEXT_LEN = 64;

typedef struct SDK_LIVE_CB_S {
    SDK_LIST_S stLinks;
    std::atomic<uint32_t> ulLiveHandle; /* drawn before the stream starts, 0 when none */
    uint32_t ulChannel;
    uint32_t ulStreamType;
    uint32_t ulLinkMode;
    uint32_t ulLocalIP;
    uint32_t ulLocalMediaPort; /* u16 value */
    uint32_t ulDevStreamValue;
    uint32_t ulPlayerPort;
    uint32_t ulPlayWindow;
    uint32_t ulUserID;
    char szUserID[SDK_SESSION_ID_LEN]; /* login-session identifier (IP cameras) */
    char szDevIP[SDK_ADDR_LEN];
    int32_t lRmStream;                         /* remote-media stream, -1 when none */
    char szRmSession[SDK_RM_SESSION_TEXT_LEN]; /* RTSP session identifier of a camera stream */
    uint32_t ulStreamKind;                     /* 0 network stream (the only kind the SDK starts) */
    VOLDEX_SOURCE_DATA_CB pfnSourceData;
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
} SDK_LIVE_CB_S;

/* 0; 5 null argument; 12 out of memory; 400 no player port; 24 no free local media port.
 * bStarting: the node is listed as a start in flight, until SDK_EndLiveStart. */
uint32_t SDK_AddLiveCB(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S **ppstLive, bool bStarting = false);
/* Ends the start of a node added as starting: true when its user was cleaned up meanwhile (the
 * node was left to the caller, who stops and frees it). */
bool SDK_EndLiveStart(SDK_LIVE_CB_S *pstLive);
/* 0 or 153 (5 for a null out). Handle 0 (a view still starting) is never found. */
uint32_t SDK_FindLiveCB(int32_t lLiveHandle, SDK_LIVE_CB_S **ppstLive);
uint32_t SDK_FindLiveCBByPort(uint32_t ulPlayerPort, SDK_LIVE_CB_S **ppstLive);
uint32_t SDK_FindLiveCBByStream(int32_t lRmStream, SDK_LIVE_CB_S **ppstLive);
/* The user of the view with that handle, read under the list's lock: 0 or 153 (5 for a null out). */
uint32_t SDK_LiveUserOf(int32_t lLiveHandle, uint32_t *pulUserID);
/* SDK_FindLiveCB for the view's stop, its user held: the node is claimed (bStopClaimed), so that a
 * clean-up of its user leaves it to the caller, who frees it with SDK_DelLiveCB; 153 also when
 * another stop or a clean-up claimed it first. */
uint32_t SDK_ClaimLiveCB(int32_t lLiveHandle, SDK_LIVE_CB_S **ppstLive);
/* Removes the first node with the handle and releases its player port; 0, also when absent. */
uint32_t SDK_DelLiveCB(int32_t lLiveHandle);
/* Removes this node (a view whose start failed has no handle yet) and releases its player port;
 * 0, also when the node is not in the list (nothing is freed then). */
uint32_t SDK_DelLiveCBNode(SDK_LIVE_CB_S *pstLive);

/* The stream callbacks of a node and its handle, read together under the list lock. */
typedef struct SDK_LIVE_CALLBACKS_S {
    uint32_t ulLiveHandle;
    VOLDEX_SOURCE_DATA_CB pfnSourceData;
    VOLDEX_PARSE_VIDEO_CB pfnParseVideo;
    VOLDEX_DECODE_VIDEO_CB pfnDecodeVideo;
    VOLDEX_DECODE_AUDIO_CB pfnDecodeAudio;
} SDK_LIVE_CALLBACKS_S;
/* 0 and the callbacks of the node that holds the player port, or 153. */
uint32_t SDK_GetLiveCallbacksByPort(uint32_t ulPlayerPort, SDK_LIVE_CALLBACKS_S *pstOut);
/* Runs fn on the node of the handle under the list's write lock (callback slots are written this
 * way, so the player's threads read them whole); 0 or 153. */
uint32_t SDK_UpdateLiveCB(int32_t lLiveHandle, void (*pfnUpdate)(SDK_LIVE_CB_S *pstLive, void *pArg), void *pArg);

#endif /* SDK_LIVE_LIST_H */
