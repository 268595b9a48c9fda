// VMP media operations: live start and stop, recording search, playback, voice-talk stop.
#include "vmp/vmp_media.h"

#include <cstring>
#include <iterator>

#include "player_sdk_func.h"
#include "sdk_convert.h"
#include "sdk_ctx.h"
#include "sdk_err_table.h"

namespace {

// Gives the unsigned seconds used in the requests. The result starts at 0, so a conversion that
// writes nothing yields 0 and not an indeterminate value.
uint32_t Seconds(const tagVOLDEXTime &stTime)
{
    int32_t sec = 0;
    SDK_TimeToSeconds(&stTime, &sec, 0);
    return static_cast<uint32_t>(sec);
}

// Live and playback answers carry the stream's number in the same element, so one reader serves
// both kinds of open.
uint32_t StreamIDOf(const VMP_MSG_CLS_S *pstRsp)
{
    return VMP_ReadIEU32(VMP_GetRspIE(pstRsp, VMP_TAG_HANDLE));
}

// The player half shared by live views and playbacks: open the port towards the recorder, arm the
// NAT packet with the answer's NAT value.
struct XpOpen {
    // The two texts let the shared helper log a failure in the wording of the live or the playback
    // path.
    uint32_t ulPlayerPort;
    uint16_t usLocalMediaPort;
    uint32_t ulTransport;
    const char *pcOpenFailed;
    const char *pcNatFailed;
};

uint32_t OpenPlayerHalf(const SDK_USER_CB_S *pstUser, const XpOpen &stOpen, const VMP_MSG_CLS_S *pstRsp,
                        const char *pcDevIP, uint16_t usMediaPort)
{
    char localIP[SDK_ADDR_LEN] = {};
    SDK_IPIntToStr(pstUser->ulLocalIP, localIP);
    uint32_t rc = XPlayer_OpenNetStream(stOpen.ulPlayerPort, localIP, stOpen.usLocalMediaPort, pcDevIP, usMediaPort,
                                        stOpen.ulTransport);
    // A port that did not open leaves nothing to close here; the recorder's half is undone by
    // OpenStreamHalves.
    if (rc != 0) {
        SDK_LOG(rc, "%s", stOpen.pcOpenFailed);
        return SDK_PlayerErrToSdk(rc);
    }
    // The NAT value is 16 opaque bytes; the player takes it as a text of at most 16 characters.
    const auto nat = VMP_ReadIE<VMP_IE_NAT_PARAM_S>(VMP_GetRspIE(pstRsp, VMP_TAG_NAT_PARAM));
    // The array is one byte longer than the 16 data bytes and starts zeroed, so byte 17 stays the
    // terminator after the copy. A zero byte within the data ends the text earlier for a reader of
    // C strings.
    char natText[VMP_NAT_TEXT_LEN] = {};
    static_assert(sizeof nat.aucData < sizeof natText, "NAT text terminator");
    std::memcpy(natText, nat.aucData, sizeof nat.aucData);
    rc = XPlayer_SetNatParam(stOpen.ulPlayerPort, 1, natText);
    if (rc != 0) {
        // The stream opened above has to be closed here: OpenStreamHalves reacts to a failure by
        // closing the recorder's half only.
        XPlayer_CloseNetStream(stOpen.ulPlayerPort);
        SDK_LOG(rc, "%s", stOpen.pcNatFailed);
        return SDK_PlayerErrToSdk(rc);
    }
    return 0;
}

// How a live view or playback opens its stream: the recorder's half, whose answer names the
// stream, then the player's half on that answer; closing the recorder's half again.
template <typename Node>
struct StreamHalves {
    // The code conventions differ between these pointers: pfnOpenDev returns an untranslated code,
    // pfnOpenXp an already translated one, and the result of pfnCloseDev is not looked at. A new
    // pair of halves must follow the same rules.
    uint32_t (*pfnOpenDev)(SDK_USER_CB_S *, Node *, SDK_MSG_CONN_S **);
    uint32_t (*pfnOpenXp)(SDK_USER_CB_S *, Node *, const VMP_MSG_CLS_S *, const char *, uint16_t);
    uint32_t (*pfnCloseDev)(SDK_USER_CB_S *, uint32_t);
    const char *pcDevFailed;
    const char *pcXpFailed;
};

// Opens both halves: 0 and the stream's number, else the failing half's code (the recorder's
// translated). A player half that fails closes the recorder's again. The recorder's connection
// stays open until the player half stands.
template <typename Node>
uint32_t OpenStreamHalves(const StreamHalves<Node> &stHalves, SDK_USER_CB_S *pstUser, Node *pstNode,
                          const char *pcDevIP, uint16_t usMediaPort, uint32_t *pulStreamID)
{
    SDK_MSG_CONN_S *entry = nullptr;
    if (const uint32_t rc = stHalves.pfnOpenDev(pstUser, pstNode, &entry); rc != 0) {
        const uint32_t code = SDK_VmpErrToSdk(rc);
        SDK_LOG(code, "%s", stHalves.pcDevFailed);
        return code;
    }
    // Read while the entry still exists, since the answer is reached through it and it is removed
    // below. The number is needed before the player half runs, to close the recorder's half if
    // that fails.
    const uint32_t streamID = StreamIDOf(entry->pstMsg);
    const uint32_t rc = stHalves.pfnOpenXp(pstUser, pstNode, entry->pstMsg, pcDevIP, usMediaPort);
    if (rc != 0) {
        SDK_LOG(rc, "%s", stHalves.pcXpFailed);
        // The result of this close is dropped on purpose of reporting: the caller gets the player
        // half's code, the one that made the open fail.
        stHalves.pfnCloseDev(pstUser, streamID);
    }
    // Both outcomes of the player half come through here, so the entry is removed exactly once. It
    // cannot go earlier, because the player half reads the NAT value from its message.
    SDK_DelMsg(entry, pstUser);
    *pulStreamID = streamID;
    // The stream number is written even when the player half failed; both callers use it only on
    // 0.
    return rc;
}

// The newest search of the user's channel gives the recording type of a playback; false when the
// channel was never searched.
bool RecordTypeOfChannel(uint32_t ulUserID, uint32_t ulChannel, uint32_t *pulType)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    bool found = false;
    // The list lock is held for the whole walk, so that a search does not leave the list while it
    // is being examined.
    SDK_ReadLock(&ctx->stFindLock);
    // Searches are inserted at the head: the walk meets the newest first.
    for (SDK_LIST_S *it = ctx->stFindList.pstNext; it != &ctx->stFindList; it = it->pstNext) {
        // The cast is valid only while the list link is the first member of SDK_VOD_FIND_S.
        auto *find = reinterpret_cast<SDK_VOD_FIND_S *>(it);
        // Both the channel and the user must match: two users may have searched the same channel
        // number with different recording types.
        if (find->ulChannel == ulChannel && find->ulUserID.load() == ulUserID) {
            // The file lock is taken inside the list lock. Code that needs both must keep this
            // order, or two threads could wait for each other.
            SDK_ReadLock(&find->stFileLock);
            *pulType = find->ulRecordType;
            SDK_Unlock(&find->stFileLock);
            found = true;
            break;
        }
    }
    SDK_Unlock(&ctx->stFindLock);
    return found;
}

} // namespace

// ---- live ---------------------------------------------------------------------------------------

uint32_t VMP_RealPlay(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, const char *pcDevIP, uint16_t usMediaPort,
                      int32_t *plLiveHandle)
{
    // Checked before a handle is drawn, so this return has nothing to give back.
    if (pstUser == nullptr || pstLive == nullptr || plLiveHandle == nullptr || pcDevIP == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    static constexpr StreamHalves<SDK_LIVE_CB_S> kHalves{SDK_StartRealPlayDev, SDK_StartRealPlayXp, SDK_StopRealPlayDev,
                                                         "SDK_StartRealPlayDev failed", "SDK_StartRealPlayXp failed"};
    // The handle is the view's before its stream runs: the first packets reach the application
    // with it. A start that fails gives it back.
    const uint32_t handle = SDK_DrawLiveHandle();
    pstLive->ulLiveHandle.store(handle);
    uint32_t streamID = 0;
    if (const uint32_t rc = OpenStreamHalves(kHalves, pstUser, pstLive, pcDevIP, usMediaPort, &streamID); rc != 0) {
        // The record drops the number before it is returned; the other way round, a new view could
        // draw the same number while this record still shows it.
        pstLive->ulLiveHandle.store(0);
        SDK_ReturnLiveHandle(handle);
        return rc;
    }
    // VMP_StopRealPlay later names the stream to the recorder by this value, so it is kept only
    // once both halves stand.
    pstLive->ulDevStreamValue = streamID;
    *plLiveHandle = static_cast<int32_t>(handle);
    return 0;
}

uint32_t SDK_StartRealPlayDev(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, SDK_MSG_CONN_S **ppstEntry)
{
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_LIVE_REQ_S req{};
    req.ulChannel = pstLive->ulChannel;
    req.ulStreamType = pstLive->ulStreamType;
    // Link mode and local media port come from the same record fields that SDK_StartRealPlayXp
    // gives the player, so the recorder is asked for the transport and port on which the player
    // listens.
    req.ulLinkMode = pstLive->ulLinkMode;
    req.usLocalMediaPort = static_cast<uint16_t>(pstLive->ulLocalMediaPort);
    VMP_MSG_CLS_S *msg = nullptr;
    // The builder's own code is replaced by one SDK number, and no request is sent.
    if (SDK_FillStartLiveMsg(&fill.stFill, &req, &msg) != 0) {
        SDK_LOG(VOLDEX_ERR_BUILD_MSG, "SDK_FillStartLiveMsg failed");
        return VOLDEX_ERR_BUILD_MSG;
    }
    // The code goes back untranslated; OpenStreamHalves translates it.
    return SDK_RunDecodedRequest(pstUser, msg, ppstEntry);
}

uint32_t SDK_StartRealPlayXp(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, const VMP_MSG_CLS_S *pstRsp,
                             const char *pcDevIP, uint16_t usMediaPort)
{
    if (pstUser == nullptr || pstLive == nullptr || pstRsp == nullptr || pcDevIP == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    const XpOpen open{pstLive->ulPlayerPort, static_cast<uint16_t>(pstLive->ulLocalMediaPort), pstLive->ulLinkMode,
                      "XPlayer_OpenNetStream failed", "XPlayer_SetNatParam failed"};
    // The result is already an SDK code when it comes back, unlike that of SDK_StopRealPlayXp,
    // which returns the player's raw one.
    return OpenPlayerHalf(pstUser, open, pstRsp, pcDevIP, usMediaPort);
}

uint32_t VMP_StopRealPlay(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive)
{
    if (pstUser == nullptr || pstLive == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    // A recorder that does not take the stop still gets its player half closed; the stop is then
    // reported as failed with the recorder's code. The recorder closing the media connection on
    // the stop is no exception of the player.
    XPlayer_ExpectStreamEnd(pstLive->ulPlayerPort);
    // The code is already translated inside SDK_StopRealPlayDev, so it is logged and returned as
    // it is.
    const uint32_t devRc = SDK_StopRealPlayDev(pstUser, pstLive->ulDevStreamValue);
    if (devRc != 0) {
        SDK_LOG(devRc, "SDK_StopRealPlayDev failed");
    }
    // When both halves fail, the player's code is the one returned and the recorder's appears only
    // in the log.
    if (const uint32_t rc = SDK_StopRealPlayXp(pstLive); rc != 0) {
        const uint32_t code = SDK_PlayerErrToSdk(rc);
        SDK_LOG(code, "SDK_StopRealPlayXp failed");
        return code;
    }
    return devRc;
}

uint32_t SDK_StopRealPlayDev(SDK_USER_CB_S *pstUser, uint32_t ulStreamID)
{
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    if (SDK_FillStopLiveMsg(&fill.stFill, ulStreamID, &msg) != 0) {
        SDK_LOG(VOLDEX_ERR_BUILD_MSG, "SDK_FillStopLiveMsg failed");
        return VOLDEX_ERR_BUILD_MSG;
    }
    // Translates here, whereas its playback counterpart SDK_CloseVodDev leaves that to its caller.
    // The null argument means that no pending entry is kept, so there is none to remove.
    return SDK_VmpErrToSdk(SDK_RunRequest(pstUser, msg, nullptr).ulCode);
}

uint32_t SDK_StopRealPlayXp(SDK_LIVE_CB_S *pstLive)
{
    // No record means no port to close, which counts as success.
    if (pstLive == nullptr) {
        return 0;
    }
    return XPlayer_CloseNetStream(pstLive->ulPlayerPort);
}

// ---- recording search ---------------------------------------------------------------------------

int32_t VMP_FindFile(SDK_USER_CB_S *pstUser, const tagVOLDEXFindCond *pstCond)
{
    if (pstUser == nullptr || pstCond == nullptr) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return -1;
    }
    // Filled before it is listed: a logout meanwhile cannot free it under the search.
    SDK_VOD_FIND_S *find = nullptr;
    if (const uint32_t rc = SDK_NewVodFind(&find, pstCond->ulChannel); rc != 0) {
        SDK_REPORT(rc, "SDK_AddVodFind failed");
        return -1;
    }
    // RecordTypeOfChannel matches on this user, so it has to be set before the search is
    // published.
    find->ulUserID.store(pstUser->ulUserID);
    // Taken while the search is still private. Once it is published another thread may close it,
    // and the record must not be read for the handle any more.
    const auto handle = static_cast<int32_t>(find->ulFindHandle);

    VMP_VOD_QRY_S qry{};
    qry.ulChannel = pstCond->ulChannel;
    qry.ulStart = Seconds(pstCond->stBeginTime);
    qry.ulEnd = Seconds(pstCond->stEndTime);
    qry.ulRecordType = pstCond->ulRecordType;
    qry.ulStreamType = pstCond->ulStreamType;

    uint32_t total = 0;
    // Each round asks for one page and moves the start past the last file received. With pages of
    // 200 and a cap of 2000, ten full pages end the loop; 450 files come as 200, 200 and 50, and
    // the page of 50 ends it.
    for (;;) {
        SDK_MSG_CONN_S *entry = nullptr;
        if (const uint32_t rc = VMP_QueryVod(pstUser, &qry, &entry); rc != 0) {
            // The search is not listed yet, so it is freed directly. One failing page fails the
            // whole search, and files from earlier pages go with it.
            SDK_FreeVodFind(find);
            SDK_SetLastError(SDK_VmpErrToSdk(rc));
            return -1;
        }
        const uint32_t count = VMP_GetRspIECnt(entry->pstMsg, VMP_TAG_RECORD);
        uint32_t lastEnd = 0;
        // The cap is tested for each file as well, so a page that would pass it is cut short in
        // the middle.
        for (uint32_t i = 0; i < count && total < VMP_VOD_MAX_FILES; ++i) {
            const auto rec = VMP_ReadIE<VMP_IE_RECORD_S>(VMP_GetRspIE(entry->pstMsg, VMP_TAG_RECORD, i));
            char name[SDK_VOD_FILE_NAME_LEN] = {};
            SDK_VOD_FILE_S *file = nullptr;
            if (const uint32_t rc = SDK_AddVodFileNode(find, rec.ulType, rec.ulStart, rec.ulEnd, name, &file);
                rc != 0) {
                // Both the private search and the pending entry belong to this function at this
                // point, so both are released before the return.
                SDK_FreeVodFind(find);
                SDK_DelMsg(entry, pstUser);
                SDK_REPORT(rc, "SDK_AddVodFind failed");
                return -1;
            }
            ++total;
            lastEnd = rec.ulEnd;
        }
        // The records were read out of the answer above, so the entry can go before the next page
        // is requested.
        SDK_DelMsg(entry, pstUser);
        // A page that is not exactly full is the last one; the search keeps at most the cap.
        if (total >= VMP_VOD_MAX_FILES || count != VMP_VOD_PAGE_FILES) {
            break;
        }
        // If the last file of a full page ends at second 5000, the next page starts at 5001 and
        // does not return that file again. The end of the range stays as it was. Only a full page
        // gets here, so lastEnd has been set.
        qry.ulStart = lastEnd + 1;
    }
    // Done before publishing, while no other thread can be reading files from the search. A search
    // without any recordings also passes here and still yields a handle.
    SDK_RewindVodFind(find);
    if (!SDK_PublishVodFind(find, pstUser)) {
        SDK_FreeVodFind(find); // logged out during the search: nobody would close it
        SDK_SetLastError(VOLDEX_ERR_NO_USER);
        return -1;
    }
    return handle;
}

uint32_t VMP_QueryVod(SDK_USER_CB_S *pstUser, const VMP_VOD_QRY_S *pstQry, SDK_MSG_CONN_S **ppstEntry)
{
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    // The builder's code is returned unchanged here, where the live and playback opens replace it
    // with VOLDEX_ERR_BUILD_MSG; VMP_FindFile translates whatever comes back.
    if (const uint32_t rc = SDK_FillVodQryMsg(&fill.stFill, pstQry, &msg); rc != 0) {
        SDK_LOG(rc, "SDK_FillVodQryMsg failed");
        return rc;
    }
    return SDK_RunDecodedRequest(pstUser, msg, ppstEntry);
}

int32_t VMP_FindNextFile(tagVOLDEXFindData *pstOut, SDK_VOD_FIND_S *pstFind)
{
    if (pstOut == nullptr || pstFind == nullptr) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return 0;
    }
    SDK_VOD_FILE_S *file = nullptr;
    // Reaching the end of the list takes this path too, so a caller tells the end from a failure
    // by the last error, not by the 0.
    if (const uint32_t rc = SDK_GetNextVodFileNode(pstFind, &file); rc != 0) {
        SDK_REPORT(rc, "SDK_GetNextVodFileNode failed");
        return 0;
    }
    // The copy below takes the full size of the output field, so the two arrays must be equally
    // long; the build stops if one of them changes alone.
    static_assert(sizeof pstOut->szFileName == sizeof file->szName, "file name field");
    std::memcpy(pstOut->szFileName, file->szName, sizeof pstOut->szFileName);
    pstOut->stBeginTime = file->stBeginTime;
    pstOut->stEndTime = file->stEndTime;
    // The output field holds one byte, so only the low eight bits of the recording type reach the
    // caller.
    pstOut->ucFileType = static_cast<uint8_t>(file->ulRecordType);
    return 1;
}

// ---- playback -----------------------------------------------------------------------------------

uint32_t VMP_PlayBackByTime(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *vod, const tagVOLDEXPlayBackCond *pstCond,
                            const char *pcDevIP, uint16_t usMediaPort, int32_t *plVodHandle)
{
    if (pstUser == nullptr || vod == nullptr || pstCond == nullptr || pcDevIP == nullptr || plVodHandle == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    // The player's buffering is set before the port's stream is opened. The settings stay in place
    // when the playback then fails to open.
    XPlayer_SetBufferParam(vod->ulPlayerPort, pstCond->ulPacketQueue, pstCond->ulStartDelayMs);

    uint32_t recordType = 0;
    // Playback depends on an earlier VMP_FindFile by the same user on the same channel. The lookup
    // comes before the record is filled, so without such a search no request is sent.
    if (!RecordTypeOfChannel(pstUser->ulUserID, pstCond->ulChannel, &recordType)) {
        SDK_LOG(VOLDEX_ERR_NO_FIND, "pstVodFindNode  is null");
        return VOLDEX_ERR_NO_FIND;
    }
    // SDK_OpenVodDev and SDK_OpenVodXp take their parameters from the record, so it must be filled
    // before the halves are opened. A failed open does not reset these fields; the caller disposes
    // of the record.
    vod->ulChannel = pstCond->ulChannel;
    vod->ulStreamType = pstCond->ulStreamType;
    vod->ulOpen = 1;
    vod->ulPlayWindow = static_cast<uint32_t>(pstCond->ullPlayWindow);
    vod->stBeginTime = pstCond->stBeginTime;
    vod->stEndTime = pstCond->stEndTime;
    vod->ulRecordType = recordType;

    static constexpr StreamHalves<SDK_VOD_CB_S> kHalves{SDK_OpenVodDev, SDK_OpenVodXp, SDK_CloseVodDev,
                                                        "SDK_OpenVodDev  failed", "SDK_OpenVodXp  failed"};
    uint32_t streamID = 0;
    if (const uint32_t rc = OpenStreamHalves(kHalves, pstUser, vod, pcDevIP, usMediaPort, &streamID); rc != 0) {
        return rc;
    }
    // Drawn after both halves stand, unlike a live handle, so a failed open has no handle to give
    // back.
    const uint32_t handle = SDK_DrawVodHandle();
    // Stored before the handle: a thread that finds the record by its handle then also sees the
    // stream number that control and stop requests need.
    vod->ulDevStreamValue = streamID;
    vod->ulVodHandle.store(handle);
    *plVodHandle = static_cast<int32_t>(handle);
    return 0;
}

uint32_t SDK_OpenVodDev(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, SDK_MSG_CONN_S **ppstEntry)
{
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_VOD_OPEN_S open{};
    open.ulChannel = pstVod->ulChannel;
    open.ulStreamType = pstVod->ulStreamType;
    open.usLocalMediaPort = static_cast<uint16_t>(pstVod->ulLocalMediaPort);
    open.ulRecordType = pstVod->ulRecordType;
    // The range goes out through the same conversion that VMP_PlayBackControl uses for the start
    // and seek positions, so all of them count on one scale.
    open.ulBegin = Seconds(pstVod->stBeginTime);
    open.ulEnd = Seconds(pstVod->stEndTime);
    VMP_MSG_CLS_S *msg = nullptr;
    if (SDK_FillVodOpenMsg(&fill.stFill, &open, &msg) != 0) {
        SDK_LOG(VOLDEX_ERR_BUILD_MSG, "SDK_FillVodOpenMsg  failed");
        return VOLDEX_ERR_BUILD_MSG;
    }
    return SDK_RunDecodedRequest(pstUser, msg, ppstEntry);
}

uint32_t SDK_OpenVodXp(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, const VMP_MSG_CLS_S *pstRsp, const char *pcDevIP,
                       uint16_t usMediaPort)
{
    if (pstUser == nullptr || pstVod == nullptr || pstRsp == nullptr || pcDevIP == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    // Playback always comes over TCP through the packet converter.
    const XpOpen open{pstVod->ulPlayerPort, static_cast<uint16_t>(pstVod->ulLocalMediaPort),
                      XPLAYER_TRANSPORT_TCP_CONVERT, "XPlayer_OpenNetStream  failed", "XPlayer_SetNatParam  failed"};
    // The local port matches the one SDK_OpenVodDev put into the request, so both halves must run
    // on the same record without a change in between.
    return OpenPlayerHalf(pstUser, open, pstRsp, pcDevIP, usMediaPort);
}

uint32_t VMP_StopPlayBack(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod)
{
    if (pstUser == nullptr || pstVod == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    // Announced before the close request, since the recorder may end the media connection as soon
    // as it takes the request.
    XPlayer_ExpectStreamEnd(pstVod->ulPlayerPort);
    // A refusal returns at once and leaves the player's stream open, whereas VMP_StopRealPlay goes
    // on to its player half. The player's half alone can be closed with SDK_CloseVodXp.
    if (const uint32_t rc = SDK_CloseVodDev(pstUser, pstVod->ulDevStreamValue); rc != 0) {
        const uint32_t code = SDK_VmpErrToSdk(rc);
        SDK_REPORT(code, "SDK_CloseVodDev  failed");
        return code;
    }
    if (const uint32_t rc = SDK_CloseVodXp(pstVod); rc != 0) {
        const uint32_t code = SDK_PlayerErrToSdk(rc);
        // A player failure shows only in the last error. The recorder has already closed the
        // playback, so the result is still 0.
        SDK_REPORT(code, "SDK_CloseVodXp  failed");
    }
    return 0;
}

uint32_t SDK_CloseVodDev(SDK_USER_CB_S *pstUser, uint32_t ulStreamID)
{
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    if (SDK_FillVodCloseMsg(&fill.stFill, ulStreamID, &msg) != 0) {
        SDK_LOG(VOLDEX_ERR_BUILD_MSG, "SDK_FillVodCloseMsg failed");
        return VOLDEX_ERR_BUILD_MSG;
    }
    // Returned untranslated: VMP_StopPlayBack converts it, and OpenStreamHalves ignores it when
    // undoing a failed open.
    return SDK_RunRequest(pstUser, msg, nullptr).ulCode;
}

uint32_t SDK_CloseVodXp(SDK_VOD_CB_S *pstVod)
{
    // A missing record counts as closed, as in the live counterpart.
    if (pstVod == nullptr) {
        return 0;
    }
    return XPlayer_CloseNetStream(pstVod->ulPlayerPort);
}

namespace {

// What a playback command reads and writes: the least size of its in and out buffers (0 none).
struct PlayCommand {
    // These are minimum sizes: a larger buffer is accepted, and only the command's own value is
    // copied.
    uint32_t ulInLen;
    uint32_t ulOutLen;
};
// Indexed by the command number, so the order of the rows must follow VOLDEX_PLAYBACK_CMD. The
// number of rows is also the limit for valid commands: seven rows admit 0 to 6.
constexpr PlayCommand kPlayCommands[] = {
    {sizeof(uint32_t), 0},      // 0 start: offset in seconds
    {0, 0},                     // 1 pause
    {0, 0},                     // 2 resume
    {0, sizeof(tagVOLDEXTime)}, // 3 get progress
    {sizeof(tagVOLDEXTime), 0}, // 4 set progress
    {0, sizeof(uint32_t)},      // 5 get speed
    {sizeof(uint32_t), 0},      // 6 set speed
};

// 0, or the last error the buffers of the command earn: 4 missing, 5 shorter than its value.
uint32_t CheckBuffers(const PlayCommand &cmd, const void *pIn, uint32_t ulInLen, const void *pOut,
                      const uint32_t *pulOutLen)
{
    // Pointers are tested only where the command uses them, so pause works with no buffers at all.
    // This test must stay ahead of the next one, which reads *pulOutLen.
    if ((cmd.ulInLen != 0 && pIn == nullptr) || (cmd.ulOutLen != 0 && (pOut == nullptr || pulOutLen == nullptr))) {
        return VOLDEX_ERR_NULL_PTR;
    }
    // For get speed, which needs 4 bytes, an *pulOutLen of 2 is refused and 4 or more passes. A
    // command without input needs 0 bytes, and no unsigned length is below that.
    if (ulInLen < cmd.ulInLen || (cmd.ulOutLen != 0 && *pulOutLen < cmd.ulOutLen)) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    return 0;
}

// Turns the code convention (0 is success) into that of VMP_PlayBackControl (1 is success) and
// records the translated code as the last error.
int32_t SetStatus(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, uint32_t ulStatus, uint32_t ulValue)
{
    if (const uint32_t rc = SDK_SetPlayStatus(pstUser, pstVod, ulStatus, ulValue); rc != 0) {
        const uint32_t code = SDK_VmpErrToSdk(rc);
        SDK_REPORT(code, "SDK_SetPlayStatus  failed");
        return 0;
    }
    return 1;
}

} // namespace

int32_t VMP_PlayBackControl(SDK_VOD_CB_S *pstVod, SDK_USER_CB_S *pstUser, uint32_t ulCommand, const void *pIn,
                            uint32_t ulInLen, void *pOut, uint32_t *pulOutLen)
{
    if (pstVod == nullptr || pstUser == nullptr) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return 0;
    }
    // Must come before the table is indexed below. An unknown command returns 0 without setting a
    // last error.
    if (ulCommand >= std::size(kPlayCommands)) {
        return 0;
    }
    if (const uint32_t rc = CheckBuffers(kPlayCommands[ulCommand], pIn, ulInLen, pOut, pulOutLen); rc != 0) {
        SDK_REPORT(rc, "playback command %u: buffer missing or too short", ulCommand);
        return 0;
    }
    uint32_t u32 = 0;
    switch (static_cast<VOLDEX_PLAYBACK_CMD>(ulCommand)) {
    case VOLDEX_PLAYBACK_START: {
        // Copied bytewise because the caller's untyped buffer need not be aligned for a 32-bit
        // value.
        std::memcpy(&u32, pIn, sizeof u32);
        // The offset counts from the start of the range the playback was opened with, not from the
        // current position.
        const uint32_t begin = Seconds(pstVod->stBeginTime);
        if (SetStatus(pstUser, pstVod, VMP_PLAY_STATUS_START, begin) != 1) {
            return 0;
        }
        // An offset of 0 needs no second request. With a begin of 1000 and an offset of 30, the
        // start goes out with 1000 and then a seek with 1030. If the seek fails, the command
        // reports 0 although the start was accepted.
        return u32 == 0 ? 1 : SetStatus(pstUser, pstVod, VMP_PLAY_STATUS_SEEK, begin + u32);
    }
    case VOLDEX_PLAYBACK_PAUSE:
        return SetStatus(pstUser, pstVod, VMP_PLAY_STATUS_PAUSE, VMP_PLAY_VALUE_NONE);
    case VOLDEX_PLAYBACK_RESUME:
        return SetStatus(pstUser, pstVod, VMP_PLAY_STATUS_RESUME, VMP_PLAY_VALUE_NONE);
    case VOLDEX_PLAYBACK_SET_PROGRESS: {
        tagVOLDEXTime at{};
        std::memcpy(&at, pIn, sizeof at);
        // The time given is absolute, so the playback's begin is not added as it is for the start
        // offset.
        return SetStatus(pstUser, pstVod, VMP_PLAY_STATUS_SEEK, Seconds(at));
    }
    case VOLDEX_PLAYBACK_SET_SPEED:
        std::memcpy(&u32, pIn, sizeof u32);
        // The caller's speed travels as the status code itself, with the value field marked as
        // unused. The query below reads it back from the code field in the same way.
        return SetStatus(pstUser, pstVod, u32, VMP_PLAY_VALUE_NONE);
    case VOLDEX_PLAYBACK_GET_PROGRESS:
    case VOLDEX_PLAYBACK_GET_SPEED:
        // Both queries need the same answer, so they leave the switch and share the request below.
        break;
    }
    uint32_t speed = 0;
    uint32_t playTime = 0;
    // One answer holds both speed and position; the command only decides which of the two is
    // copied out. On failure the output buffer and its length stay untouched.
    if (const uint32_t rc = SDK_GetPlayStatus(pstUser, pstVod, &speed, &playTime); rc != 0) {
        const uint32_t code = SDK_VmpErrToSdk(rc);
        SDK_REPORT(code, "SDK_GetPlayStatus  failed");
        return 0;
    }
    if (ulCommand == VOLDEX_PLAYBACK_GET_PROGRESS) {
        tagVOLDEXTime at{};
        // The position comes as seconds and is turned back into calendar form. It is built in a
        // local and then copied, because the output buffer need not be aligned either.
        SDK_SecondsToTime(static_cast<int32_t>(playTime), &at, 0);
        std::memcpy(pOut, &at, sizeof at);
        *pulOutLen = sizeof at;
    } else {
        std::memcpy(pOut, &speed, sizeof speed);
        *pulOutLen = sizeof speed;
    }
    return 1;
}

uint32_t SDK_SetPlayStatus(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, uint32_t ulStatus, uint32_t ulValue)
{
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    // The playback is named by the recorder's stream number, not by the SDK's handle, so the
    // record must come from a successful open.
    if (SDK_FillVodPlayMsg(&fill.stFill, pstVod->ulDevStreamValue, ulStatus, ulValue, &msg) != 0) {
        SDK_LOG(VOLDEX_ERR_BUILD_MSG, "SDK_FillVodPlayMsg  failed");
        return VOLDEX_ERR_BUILD_MSG;
    }
    // No pending entry is requested, since only the result code matters; SetStatus translates it.
    return SDK_RunRequest(pstUser, msg, nullptr).ulCode;
}

uint32_t SDK_GetPlayStatus(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, uint32_t *pulSpeed, uint32_t *pulPlayTime)
{
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    if (const uint32_t rc = SDK_FillGetPlayStatusMsg(&fill.stFill, pstVod->ulDevStreamValue, &msg); rc != 0) {
        SDK_LOG(rc, "SDK_FillGetPlayStatusMsg  failed");
        return rc;
    }
    SDK_MSG_CONN_S *entry = nullptr;
    // On failure there is no entry to remove; on success it belongs to this function until
    // SDK_DelMsg below.
    if (const uint32_t rc = SDK_RunDecodedRequest(pstUser, msg, &entry); rc != 0) {
        return rc;
    }
    // Read into a local value, so both outputs are taken before the entry and its message go away.
    const auto status = VMP_ReadIE<VMP_IE_PLAY_CONTROL_S>(VMP_GetRspIE(entry->pstMsg, VMP_TAG_PLAY_CONTROL));
    *pulPlayTime = status.ulValue;
    *pulSpeed = status.ulCode;
    SDK_DelMsg(entry, pstUser);
    return 0;
}

// ---- voice --------------------------------------------------------------------------------------

uint32_t VMP_StopVoiceCom(SDK_USER_CB_S *pstUser, uint32_t ulTalkValue)
{
    // Only the user is checked; the talk value goes out as given, and the driver's StopTalk has
    // already dealt with a missing talk record.
    if (pstUser == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    // A build failure is returned with the builder's own code and also becomes the last error,
    // while a refusal by the recorder is only returned.
    if (const uint32_t rc = SDK_FillStopVoiceMsg(&fill.stFill, ulTalkValue, &msg); rc != 0) {
        SDK_REPORT(rc, "SDK_FillStopVoiceMsg failed");
        return rc;
    }
    return SDK_VmpErrToSdk(SDK_RunRequest(pstUser, msg, nullptr).ulCode);
}
