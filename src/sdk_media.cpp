// Public streaming functions: live views, stream callbacks and diagnosis, recording search and
// remote playback. Each finds its user, live view, playback or search by number and hands the work
// to the user's driver (sdk_driver.h).
#include <cstdint>
#include <cstring>

#include "VoldexNetSDK.h"
#include "player_sdk_func.h"
#include "sdk_ctx.h"
#include "sdk_err_table.h"
#include "sdk_held_user.h"
#include "sdk_live_list.h"
#include "sdk_media.h"
#include "sdk_text.h"
#include "sdk_user_life.h"
#include "sdk_vod_find.h"
#include "sdk_vod_list.h"

namespace {

void *UserValue(uint32_t ulUser)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(ulUser));
}

// The list a live view or playback lives in: how a handle finds its node, how a node is changed
// under the list's lock, and the text a failed find logs.
template <typename Node>
struct NodeList {
    uint32_t (*pfnFind)(int32_t lHandle, Node **ppNode);
    uint32_t (*pfnUpdate)(int32_t lHandle, void (*pfnUpdate)(Node *pNode, void *pArg), void *pArg);
    const char *pcFindFailed;
};

constexpr NodeList<SDK_LIVE_CB_S> kLiveList{SDK_FindLiveCB, SDK_UpdateLiveCB, "SDK_FindLiveCB failed"};
constexpr NodeList<SDK_VOD_CB_S> kVodList{SDK_FindVodCB, SDK_UpdateVodCB, "SDK_FindVodCB failed"};

// The player's setter for one kind of stream callback, and the text its failure logs.
template <typename XpCB>
struct PlayerSetter {
    uint32_t (*pfnSet)(uint32_t ulPort, XpCB pfnCB, uint32_t ulFlag, void *pUser);
    const char *pcFailed;
};

constexpr PlayerSetter<XP_SOURCE_DATA_CB> kSetSourceData{XPlayer_SetSourceMediaDataCB,
                                                         "XPlayer_SetSourceMediaDataCB failed"};
constexpr PlayerSetter<XP_PARSE_VIDEO_CB> kSetParseVideo{XPlayer_SetParseVideoDataCB,
                                                         "XPlayer_SetParseVideoDataCB failed"};
constexpr PlayerSetter<XP_DECODE_VIDEO_CB> kSetDecodeVideo{XPlayer_SetDecodeVideoMediaDataCB,
                                                           "XPlayer_SetDecodeVideoMediaDataCB failed"};
constexpr PlayerSetter<XP_DECODE_AUDIO_CB> kSetDecodeAudio{XPlayer_SetDecodeAudioMediaDataCB,
                                                           "XPlayer_SetDecodeAudioMediaDataCB failed"};

constexpr uint32_t kForwardFlag = 1; // frames reach the decoder after the parsed-video callback

// One callback setter: registers the forwarding callback (or null) with the node's player port,
// then keeps the application's callback in the node's slot.
template <typename AppCB, typename XpCB, typename Node>
int32_t SetCallback(const NodeList<Node> &list, const PlayerSetter<XpCB> &setter, XpCB pfnForward, AppCB Node::*pSlot,
                    int32_t lHandle, AppCB pfnApp, uint32_t ulUser)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    Node *node = nullptr;
    if (SDK_REPORT(list.pfnFind(lHandle, &node), "%s", list.pcFindFailed) != 0) {
        return 0;
    }
    const uint32_t rc =
        setter.pfnSet(node->ulPlayerPort, pfnApp != nullptr ? pfnForward : nullptr, kForwardFlag, UserValue(ulUser));
    if (rc != 0) {
        SDK_REPORT(SDK_PlayerErrToSdk(rc), "%s", setter.pcFailed);
        return 0;
    }
    struct Store {
        AppCB Node::*pSlot;
        AppCB pfnApp;
    } store{pSlot, pfnApp};
    list.pfnUpdate(
        lHandle,
        [](Node *pNode, void *pArg) {
            auto *s = static_cast<Store *>(pArg);
            pNode->*(s->pSlot) = s->pfnApp;
        },
        &store);
    return 1;
}

// The callbacks of the live view or playback that holds a player port, with its handle.
uint32_t GetCallbacksByPort(uint32_t ulPort, SDK_LIVE_CALLBACKS_S *pstOut)
{
    return SDK_GetLiveCallbacksByPort(ulPort, pstOut);
}

uint32_t GetCallbacksByPort(uint32_t ulPort, SDK_VOD_CALLBACKS_S *pstOut)
{
    return SDK_GetVodCallbacksByPort(ulPort, pstOut);
}

int32_t HandleOf(const SDK_LIVE_CALLBACKS_S &cbs)
{
    return static_cast<int32_t>(cbs.ulLiveHandle);
}

int32_t HandleOf(const SDK_VOD_CALLBACKS_S &cbs)
{
    return static_cast<int32_t>(cbs.ulVodHandle);
}

// One forwarding callback: the player's port becomes the application's handle; a port no view
// holds answers the list's code, a slot left empty answers 0.
template <typename Callbacks, typename AppCB, typename... Args>
int32_t ForwardToApp(AppCB Callbacks::*pSlot, uint32_t ulPort, Args... args)
{
    Callbacks cbs{};
    if (const uint32_t rc = GetCallbacksByPort(ulPort, &cbs); rc != 0) {
        return static_cast<int32_t>(rc);
    }
    const AppCB pfnApp = cbs.*pSlot;
    return pfnApp == nullptr ? 0 : pfnApp(HandleOf(cbs), args...);
}

// The way a live view or playback is stopped: its user held, the node claimed by its handle (a
// clean-up of the user, which begins with claims of its own, either took it first or leaves it to
// this stop), the device asked, then the node removed from its list.
template <typename Node>
struct StopPath {
    uint32_t (*pfnUserOf)(int32_t lHandle, uint32_t *pulUserID);
    uint32_t (*pfnClaim)(int32_t lHandle, Node **ppNode);
    uint32_t (*pfnStop)(SDK_USER_CB_S *pstUser, Node *pNode);
    uint32_t (*pfnDel)(int32_t lHandle);
    const char *pcFindFailed;
    const char *pcUserFailed;
};

constexpr StopPath<SDK_LIVE_CB_S> kStopLive{SDK_LiveUserOf, SDK_ClaimLiveCB,         SDK_StopLiveNode,
                                            SDK_DelLiveCB,  "SDK_FindLiveCB failed", "SDK_FindUserCB failed"};
constexpr StopPath<SDK_VOD_CB_S> kStopVod{SDK_VodUserOf,
                                          SDK_ClaimVodCB,
                                          SDK_StopVodNode,
                                          SDK_DelVodCB,
                                          "SDK_FindVodCB is failed",
                                          "SDK_FindUserCB is failed"};

// 1 when the device took the stop, else 0 (the code kept as last error).
template <typename Node>
int32_t StopNode(const StopPath<Node> &path, int32_t lHandle)
{
    uint32_t userID = 0;
    if (SDK_REPORT(path.pfnUserOf(lHandle, &userID), "%s", path.pcFindFailed) != 0) {
        return 0;
    }
    int32_t result = 0;
    {
        SdkHeldUser user;
        if (user.Hold(static_cast<int32_t>(userID), path.pcUserFailed) != 0) {
            return 0;
        }
        Node *node = nullptr;
        if (SDK_REPORT(path.pfnClaim(lHandle, &node), "%s", path.pcFindFailed) != 0) {
            return 0;
        }
        result = static_cast<int32_t>(path.pfnStop(user.Get(), node));
    }
    // The node goes whether or not the device took the stop: a stop it refused leaves no stream
    // running on this side (player port and media port released) and is reported as failed.
    path.pfnDel(lHandle);
    return result;
}

// The user held for one entry of its driver, for a request with the caller's condition record:
// false (the code kept as last error) without an SDK, a condition, the user or the entry.
template <typename Cond, typename Entry>
bool HoldForCond(SdkHeldUser &user, int32_t lUserID, const Cond *pstCond, Entry SDK_DRIVER_S::*pEntry, Entry *pfnOut)
{
    if (SDK_GetCtx() == nullptr) {
        return false;
    }
    if (pstCond == nullptr) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return false;
    }
    return user.HoldFor(lUserID, pEntry, pfnOut, "SDK_FindUserCB failed") == 0;
}

// A request the user's driver answers from the caller's condition record: the driver's handle,
// or -1 (the code kept as last error).
template <typename Cond>
int32_t RunUserRequest(int32_t lUserID, const Cond *pstCond,
                       int32_t (*SDK_DRIVER_S::*pEntry)(SDK_USER_CB_S *pstUser, const Cond *pstCond))
{
    SdkHeldUser user;
    int32_t (*request)(SDK_USER_CB_S *, const Cond *) = nullptr;
    if (!HoldForCond(user, lUserID, pstCond, pEntry, &request)) {
        return -1;
    }
    return request(user.Get(), pstCond);
}

// The end of a live view's or playback's start, whose record the starter listed marked as a start
// in flight. The record of a start that failed, or of one whose user was lost while it started
// (the keep-alive's clean-up left it to its starter), is stopped on this side and freed here, and
// the start fails with the code kept as last error: false. A start that failed stays marked until
// its record is freed, so that no clean-up takes it between the two.
template <typename Node>
bool KeptAfterStart(const SDK_USER_CB_S *pstUser, Node *pstNode, uint32_t ulDriverCode, bool (*pfnEndStart)(Node *),
                    void (*pfnStopLocally)(const SDK_USER_CB_S *, Node *), uint32_t (*pfnFree)(Node *))
{
    const bool abandoned = ulDriverCode == 0 && pfnEndStart(pstNode);
    if (ulDriverCode == 0 && !abandoned) {
        return true;
    }
    if (ulDriverCode == 0) {
        pfnStopLocally(pstUser, pstNode);
    }
    pfnFree(pstNode);
    SDK_SetLastError(ulDriverCode != 0 ? ulDriverCode : static_cast<uint32_t>(VOLDEX_ERR_USER_OFFLINE));
    return false;
}

// The record a handle names, with its user held for one entry of the user's driver: 0, or the
// code (logged, kept as last error).
template <typename Node, typename Entry>
uint32_t HoldNodeFor(SdkHeldUser &user, uint32_t (*pfnFind)(int32_t lHandle, Node **ppNode), const char *pcFindFailed,
                     int32_t lHandle, Entry SDK_DRIVER_S::*pEntry, Node **ppNode, Entry *pfnOut)
{
    if (const uint32_t rc = SDK_REPORT(pfnFind(lHandle, ppNode), "%s", pcFindFailed); rc != 0) {
        return rc;
    }
    return user.HoldFor(static_cast<int32_t>((*ppNode)->ulUserID), pEntry, pfnOut, "SDK_FindUserCB failed");
}

} // namespace

// ---- forwarding callbacks -----------------------------------------------------------------------

int32_t SDK_SourceMediaDataCB(uint32_t ulPort, uint8_t *pucData, uint32_t ulLen, uint32_t ulKind, int64_t llUser,
                              int64_t llReserved)
{
    return ForwardToApp(&SDK_LIVE_CALLBACKS_S::pfnSourceData, ulPort, pucData, ulLen, ulKind, llUser, llReserved);
}

int32_t SDK_ParseVideoDataCB(uint32_t ulPort, tagVOLDEXParseVideoData *pstData, int64_t llUser, int64_t llReserved)
{
    return ForwardToApp(&SDK_LIVE_CALLBACKS_S::pfnParseVideo, ulPort, pstData, llUser, llReserved);
}

int32_t SDK_DecodeVideoDataCB(uint32_t ulPort, tagVOLDEXPictureData *pstData, int64_t llUser, int64_t llReserved)
{
    return ForwardToApp(&SDK_LIVE_CALLBACKS_S::pfnDecodeVideo, ulPort, pstData, llUser, llReserved);
}

int32_t SDK_DecodeAudioDataCB(uint32_t ulPort, tagVOLDEXAudioData *pstData, int64_t llUser, int64_t llReserved)
{
    return ForwardToApp(&SDK_LIVE_CALLBACKS_S::pfnDecodeAudio, ulPort, pstData, llUser, llReserved);
}

int32_t SDK_VodParseVideoDataCB(uint32_t ulPort, tagVOLDEXParseVideoData *pstData, int64_t llUser, int64_t llReserved)
{
    return ForwardToApp(&SDK_VOD_CALLBACKS_S::pfnParseVideo, ulPort, pstData, llUser, llReserved);
}

int32_t SDK_VodDecodeVideoDataCB(uint32_t ulPort, tagVOLDEXPictureData *pstData, int64_t llUser, int64_t llReserved)
{
    return ForwardToApp(&SDK_VOD_CALLBACKS_S::pfnDecodeVideo, ulPort, pstData, llUser, llReserved);
}

int32_t SDK_VodDecodeAudioDataCB(uint32_t ulPort, tagVOLDEXAudioData *pstData, int64_t llUser, int64_t llReserved)
{
    return ForwardToApp(&SDK_VOD_CALLBACKS_S::pfnDecodeAudio, ulPort, pstData, llUser, llReserved);
}

extern "C" {

// ---- live views ---------------------------------------------------------------------------------

int32_t VOLDEX_RealPlay(int32_t lUserID, tagVOLDEXPreviewInfo *pstInfo, VOLDEX_SOURCE_DATA_CB pfnSource,
                        uint32_t ulUser)
{
    if (SDK_GetCtx() == nullptr) {
        return -1;
    }
    SDK_LOG(0, "VOLDEX_RealPlay start, user[%d]", lUserID);
    if (pstInfo == nullptr) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return -1;
    }
    int32_t handle = -1;
    {
        SdkHeldUser user;
        decltype(SDK_DRIVER_S::pfnRealPlay) realPlay = nullptr;
        if (user.HoldFor(lUserID, &SDK_DRIVER_S::pfnRealPlay, &realPlay, "SDK_FindUserCB failed") != 0) {
            return -1;
        }
        SDK_LIVE_CB_S *live = nullptr;
        if (SDK_REPORT(SDK_AddLiveCB(user.Get(), &live, true), "SDK_AddLiveCB failed") != 0) {
            return -1;
        }
        if (const SDK_LOGIN_INFO_S *login = user.Get()->pstLoginInfo; login != nullptr) {
            SDK_CopyText(live->szUserID, login->szUserID);
            SDK_CopyText(live->szDevIP, login->szServerIP);
        }
        live->ulLocalIP = user.Get()->ulLocalIP;
        live->ulLinkMode = pstInfo->ulLinkMode;
        live->ulPlayWindow = static_cast<uint32_t>(pstInfo->ullPlayWindow);
        live->ulChannel = pstInfo->ulChannel;
        live->ulStreamType = pstInfo->ulStreamType;
        XPlayer_SetBufferParam(live->ulPlayerPort, pstInfo->ulPacketQueue, pstInfo->ulStartDelayMs);
        if (pfnSource != nullptr) {
            // Before the stream starts: its first packets reach the application too.
            live->pfnSourceData = pfnSource;
            XPlayer_SetSourceMediaDataCB(live->ulPlayerPort, SDK_SourceMediaDataCB, kForwardFlag, UserValue(ulUser));
        }

        const uint32_t rc = realPlay(user.Get(), live, &handle);
        if (!KeptAfterStart(user.Get(), live, rc, SDK_EndLiveStart, SDK_StopLiveLocally, SDK_DelLiveCBNode)) {
            return -1;
        }
    }
    if (pfnSource != nullptr && VOLDEX_SetSourceMediaDataCallBack(handle, pfnSource, ulUser) == 0) {
        VOLDEX_StopRealPlay(handle);
        return -1;
    }
    SDK_LOG(0, "VOLDEX_RealPlay Done");
    return handle;
}

int32_t VOLDEX_StopRealPlay(int32_t lLiveHandle)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SDK_LOG(0, "VOLDEX_StopRealPlay start, handle[%d]", lLiveHandle);
    return StopNode(kStopLive, lLiveHandle);
}

int32_t VOLDEX_GetStreamDiagnosis(int32_t lLiveHandle, tagVOLDEXStreamDiag *pstDiag)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    if (pstDiag == nullptr) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return 0;
    }
    SDK_LIVE_CB_S *live = nullptr;
    if (SDK_REPORT(SDK_FindLiveCB(lLiveHandle, &live), "SDK_FindLiveCB failed") != 0) {
        return 0;
    }
    if (SDK_REPORT(XPlayer_GetBitRate(live->ulPlayerPort, &pstDiag->ulBitRate), "XPlayer_GetBitRate failed") != 0) {
        return 0;
    }
    const uint32_t rc = XPlayer_GetLostPacketRate(live->ulPlayerPort, &pstDiag->lPackets, &pstDiag->lLostPackets);
    return SDK_REPORT(rc, "XPlayer_GetLostPacketRate failed") == 0 ? 1 : 0;
}

// ---- stream callbacks ---------------------------------------------------------------------------

int32_t VOLDEX_SetSourceMediaDataCallBack(int32_t lLiveHandle, VOLDEX_SOURCE_DATA_CB pfnCallBack, uint32_t ulUser)
{
    return SetCallback(kLiveList, kSetSourceData, SDK_SourceMediaDataCB, &SDK_LIVE_CB_S::pfnSourceData, lLiveHandle,
                       pfnCallBack, ulUser);
}

int32_t VOLDEX_SetParseVideoDataCallBack(int32_t lLiveHandle, VOLDEX_PARSE_VIDEO_CB pfnCallBack, uint32_t ulUser)
{
    return SetCallback(kLiveList, kSetParseVideo, SDK_ParseVideoDataCB, &SDK_LIVE_CB_S::pfnParseVideo, lLiveHandle,
                       pfnCallBack, ulUser);
}

int32_t VOLDEX_SetDecodeVideoMediaDataCallBack(int32_t lLiveHandle, VOLDEX_DECODE_VIDEO_CB pfnCallBack, uint32_t ulUser)
{
    return SetCallback(kLiveList, kSetDecodeVideo, SDK_DecodeVideoDataCB, &SDK_LIVE_CB_S::pfnDecodeVideo, lLiveHandle,
                       pfnCallBack, ulUser);
}

int32_t VOLDEX_SetDecodeAudioMediaDataCallBack(int32_t lLiveHandle, VOLDEX_DECODE_AUDIO_CB pfnCallBack, uint32_t ulUser)
{
    return SetCallback(kLiveList, kSetDecodeAudio, SDK_DecodeAudioDataCB, &SDK_LIVE_CB_S::pfnDecodeAudio, lLiveHandle,
                       pfnCallBack, ulUser);
}

int32_t VOLDEX_SetPlayBackParseVideoDataCallBack(int32_t lVodHandle, VOLDEX_PARSE_VIDEO_CB pfnCallBack, uint32_t ulUser)
{
    return SetCallback(kVodList, kSetParseVideo, SDK_VodParseVideoDataCB, &SDK_VOD_CB_S::pfnParseVideo, lVodHandle,
                       pfnCallBack, ulUser);
}

int32_t VOLDEX_SetPlayBackDecodeVideoMediaDataCallBack(int32_t lVodHandle, VOLDEX_DECODE_VIDEO_CB pfnCallBack,
                                                       uint32_t ulUser)
{
    return SetCallback(kVodList, kSetDecodeVideo, SDK_VodDecodeVideoDataCB, &SDK_VOD_CB_S::pfnDecodeVideo, lVodHandle,
                       pfnCallBack, ulUser);
}

int32_t VOLDEX_SetPlayBackDecodeAudioMediaDataCallBack(int32_t lVodHandle, VOLDEX_DECODE_AUDIO_CB pfnCallBack,
                                                       uint32_t ulUser)
{
    return SetCallback(kVodList, kSetDecodeAudio, SDK_VodDecodeAudioDataCB, &SDK_VOD_CB_S::pfnDecodeAudio, lVodHandle,
                       pfnCallBack, ulUser);
}

// ---- recordings and playback --------------------------------------------------------------------

int32_t VOLDEX_FindFile(int32_t lUserID, tagVOLDEXFindCond *pstCond)
{
    return RunUserRequest(lUserID, pstCond, &SDK_DRIVER_S::pfnFindFile);
}

int32_t VOLDEX_FindNextFile(int32_t lFindHandle, tagVOLDEXFindData *pstData)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SdkHeldUser user;
    SDK_VOD_FIND_S *find = nullptr;
    decltype(SDK_DRIVER_S::pfnFindNextFile) findNext = nullptr;
    if (HoldNodeFor(user, SDK_FindVodFind, "SDK_FindVodFind failed", lFindHandle, &SDK_DRIVER_S::pfnFindNextFile, &find,
                    &findNext) != 0) {
        return 0;
    }
    return findNext(pstData, find);
}

int32_t VOLDEX_PlayBackByTime(int32_t lUserID, tagVOLDEXPlayBackCond *pstCond)
{
    SdkHeldUser user;
    decltype(SDK_DRIVER_S::pfnPlayBackByTime) playBack = nullptr;
    if (!HoldForCond(user, lUserID, pstCond, &SDK_DRIVER_S::pfnPlayBackByTime, &playBack)) {
        return -1;
    }
    SDK_VOD_CB_S *vod = nullptr;
    if (SDK_REPORT(SDK_AddVodCB(user.Get(), &vod, true), "SDK_AddVodCB failed") != 0) {
        return -1;
    }
    int32_t handle = -1;
    const uint32_t rc = playBack(user.Get(), vod, pstCond, &handle);
    if (!KeptAfterStart(user.Get(), vod, rc, SDK_EndVodStart, SDK_StopVodLocally, SDK_DelVodCBNode)) {
        return -1;
    }
    return handle;
}

int32_t VOLDEX_StopPlayBack(int32_t lVodHandle)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    return StopNode(kStopVod, lVodHandle);
}

int32_t VOLDEX_PlayBackControl(int32_t lVodHandle, uint32_t ulCommand, const void *pInValue, uint32_t ulInLen,
                               void *pOutBuf, uint32_t *pulOutLen)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SdkHeldUser user;
    SDK_VOD_CB_S *vod = nullptr;
    decltype(SDK_DRIVER_S::pfnPlayBackControl) control = nullptr;
    if (HoldNodeFor(user, kVodList.pfnFind, kVodList.pcFindFailed, lVodHandle, &SDK_DRIVER_S::pfnPlayBackControl, &vod,
                    &control) != 0) {
        return 0;
    }
    if (control(vod, user.Get(), ulCommand, pInValue, ulInLen, pOutBuf, pulOutLen) != 1) {
        SDK_LOG(VOLDEX_ERR_FAIL, "VMP_PlayBackControl failed");
        return 0;
    }
    return 1;
}

} // extern "C"
