// Request builders: SDK records to element values.
#include "vmp/sdk_fill_msg_data.h"

#include "sdk_text.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace {

// Handed to the log sink as the source file argument of each line logged here.
constexpr const char *kFillSourceFile = "vmp/sdk_fill_msg_data";

// Tells whether the caller picked one stream. Types 1 to 3 do; with 0 or a larger value the query
// and open builders leave the stream index element out of the request.
bool IsStreamType(uint32_t ulStreamType)
{
    return ulStreamType >= 1 && ulStreamType <= 3;
}

// The shared steps of every builder: create, flag, encode, count, header, session, values.
template <typename SetFlags, typename WriteValues>
uint32_t Build(const VMP_FILL_USER_S *pstUser, uint16_t usOpCode, uint32_t ulNoObjectCode, SetFlags setFlags,
               WriteValues writeValues, VMP_MSG_CLS_S **ppstMsg)
{
    // Build runs in a fixed order, because each step needs the one before: the slot counts decide
    // which elements VMP_EncodeReq adds, and only after encoding do the slots point at elements
    // that can be filled. The output pointer is cleared before the other checks, so a failure from
    // here on leaves the caller with null and not with an old message.
    if (ppstMsg == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    *ppstMsg = nullptr;
    // The callbacks read pstUser without testing it again. They may do so because they run only
    // after this check.
    if (pstUser == nullptr || pstUser->pstSession == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    // The smart pointer owns the object until the end, so each early return below frees it
    // together with its messages.
    VmpMsgPtr msg(VMP_CreateMsgCls(usOpCode, nullptr));
    if (!msg) {
        // A null object means either that the operation has no class or that memory ran out. The
        // two can't be told apart here, so the caller of Build picks the one code that stands for
        // both.
        return ulNoObjectCode;
    }
    // Must come before encoding: a slot count changed afterwards would no longer match the
    // elements in the message.
    setFlags(msg.get());
    const uint32_t ulRet = VMP_EncodeReq(msg.get());
    if (ulRet != VMP_OK) {
        return ulRet;
    }
    VMP_USER_SESSION_S &stSession = *pstUser->pstSession;
    // Counted up only once encoding has worked, so a failed build uses up no sequence number. With
    // a counter of 0 the first request carries 1. The header keeps the low 28 bits, so a counter
    // of 0x10000001 is sent as sequence 1 under class 0.
    ++stSession.ulReqCounter;
    VMP_FillReqMsgHeader(usOpCode, stSession.ulReqCounter, VMP_REQ_CLASS_VALUE, VMP_REQ_WORD16, VMP_REQ_WORD20,
                         msg.get());
    // The stored session's value goes into element 2; its head stays the one the class wrote.
    BP_IE_S *pstSessionIE = VMP_GetReqIE(msg.get(), VMP_TAG_SESSION);
    // A request without a session element, because its class has none or its optional slot was
    // left at 0, skips the copy.
    if (pstSessionIE != nullptr) {
        // The stored login data begins with an element head of its own. The source offset skips it
        // so that only the value is copied.
        memcpy(BP_IEValue(pstSessionIE), stSession.aucLoginData + BP_IE_HEAD_LEN, VMP_LEN_SESSION);
    }
    writeValues(msg.get());
    *ppstMsg = msg.release();
    // Ownership has passed to the caller, who has to free the object with VMP_FreeMsg.
    return VMP_OK;
}

// Leaves the slot counts as they were created. They start zeroed, so optional and repeated
// elements stay out of the request.
void NoFlags(VMP_MSG_CLS_S *) {}
// For requests that need nothing beyond the header and the session value that Build fills in
// itself.
void NoValues(VMP_MSG_CLS_S *) {}

// Valid only for classes whose request has the plain channel element; the capability query uses
// the extended one and fills it on its own.
void WriteChannelID(VMP_MSG_CLS_S *pstMsg, const VMP_FILL_USER_S *pstUser, uint32_t ulChannel)
{
    VMP_CHANNEL_ID_S stId{};
    SDK_FillChannelID(ulChannel, pstUser->ucLocalChlCnt, &stId);
    VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_CHANNEL_ID), stId);
}

// Live, voice and playback requests all carry their handle under this one tag, so the operation
// code alone tells the device which kind of handle it is.
void WriteHandle(VMP_MSG_CLS_S *pstMsg, uint32_t ulHandle)
{
    VMP_WriteIEU32(VMP_GetReqIE(pstMsg, VMP_TAG_HANDLE), ulHandle);
}

void WriteMediaAddr(VMP_MSG_CLS_S *pstMsg, uint16_t usPort, uint32_t ulLocalIP)
{
    // Starts zeroed so that fields not set below go out as 0 and not as stack contents.
    VMP_IE_MEDIA_ADDR_S stAddr{};
    stAddr.ucKind = VMP_MEDIA_ADDR_KIND;
    stAddr.usPort = usPort;
    stAddr.usFamily = VMP_ADDR_FAMILY_IPV4;
    // The address arrives as a host-order number, while the element holds it as four bytes in
    // network order.
    VMP_HostIPToNet(ulLocalIP, stAddr.aucIPv4);
    VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_MEDIA_ADDR), stAddr);
}

// What the two parameters mean depends on the command: preset commands put the preset number in
// the first and 0 in the second, movement commands put the speed in both.
void WritePtz(VMP_MSG_CLS_S *pstMsg, uint16_t usCommand, uint8_t ucParam1, uint8_t ucParam2)
{
    VMP_IE_PTZ_S stPtz{};
    stPtz.usCommand = usCommand;
    stPtz.ucParam1 = ucParam1;
    stPtz.ucParam2 = ucParam2;
    VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_PTZ), stPtz);
}

void Log(const VMP_FILL_USER_S *pstUser, uint32_t ulLine, const char *pcText)
{
    // The sink is optional; without one the text is dropped. The code passed is VMP_OK, as these
    // lines report progress and not errors.
    if (pstUser->pfnLog != nullptr) {
        pstUser->pfnLog(VMP_OK, kFillSourceFile, ulLine, pcText);
    }
}

// Deleting and going to a preset travel as PTZ commands and differ only in the command word.
// Setting a preset has an operation and an element of its own, see SDK_FillSetPresetMsg.
uint32_t BuildPreset(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, uint16_t usCommand, uint32_t ulPreset,
                     VMP_MSG_CLS_S **ppstMsg)
{
    // The lambda captures by reference, which holds because Build calls it before returning and
    // doesn't keep it.
    return Build(
        pstUser, VMP_OP_PTZ, VMP_ERR_NO_MEMORY, NoFlags,
        [&](VMP_MSG_CLS_S *pstMsg) {
            WriteChannelID(pstMsg, pstUser, ulChannel);
            // The element has one byte for the preset, so only the low 8 bits are sent: 300 would
            // go out as 44.
            WritePtz(pstMsg, usCommand, static_cast<uint8_t>(ulPreset), 0);
        },
        ppstMsg);
}

} // namespace

void SDK_FillChannelID(uint32_t ulChannel, uint8_t ucLocalChlCnt, VMP_CHANNEL_ID_S *pstId)
{
    if (pstId == nullptr) {
        return;
    }
    // The channel number is cut to one byte before the comparison, so both the kind and the index
    // follow from the cut value: 260 is treated as channel 4.
    const auto ucChannel = static_cast<uint8_t>(ulChannel);
    *pstId = {};
    pstId->ucChannel = ucChannel;
    pstId->ucOne = 1;
    // Local channels come first and IP channels are numbered on after them. With 4 local channels,
    // channel 4 is local with index 4, and channel 6 is an IP channel with index 2. With no local
    // channels, channel 1 is already an IP channel with index 1.
    if (ucChannel > ucLocalChlCnt) {
        pstId->ucKind = VMP_CHANNEL_KIND_IP;
        // Stays within 1 to 255, since this branch is taken only when the channel is above the
        // local count.
        pstId->ucIndex = static_cast<uint8_t>(ucChannel - ucLocalChlCnt);
    } else {
        pstId->ucKind = VMP_CHANNEL_KIND_LOCAL;
        pstId->ucIndex = ucChannel;
    }
}

uint32_t SDK_FillLoginMsg(const VMP_FILL_USER_S *pstUser, const char *pcUserName, const char *pcPassword,
                          uint32_t ulLocalIP, uint32_t ulTransformed, const uint32_t *pulTransformed,
                          VMP_MSG_CLS_S **ppstMsg)
{
    // Needs both the flag and the words. The same result sets the slot count before encoding and
    // guards the write after it, so the element is present exactly when there is something to put
    // in it.
    const bool bTransformed = ulTransformed != 0 && pulTransformed != nullptr;
    return Build(
        pstUser, VMP_OP_LOGIN, VMP_ERR_NO_MEMORY,
        [&](VMP_MSG_CLS_S *pstMsg) { VMP_SetReqIECnt(pstMsg, VMP_TAG_PWD_TRANSFORM, bTransformed ? 1 : 0); },
        [&](VMP_MSG_CLS_S *pstMsg) {
            VMP_IE_USER_LOGIN_S stLogin{};
            SDK_CopyText(stLogin.szUserName, pcUserName, VMP_LOGIN_USER_MAX);
            SDK_CopyText(stLogin.szPassword, pcPassword, VMP_LOGIN_PWD_MAX);
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_USER_LOGIN), stLogin);

            // Only family and address are set for the client; its port stays 0.
            VMP_IE_SOCK_ADDR_S stClient{};
            stClient.usFamily = VMP_ADDR_FAMILY_IPV4;
            VMP_HostIPToNet(ulLocalIP, stClient.aucIPv4);
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_CLIENT_ADDR), stClient);

            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_CLIENT_KIND), VMP_IE_CLIENT_KIND_S{VMP_CLIENT_KIND_PHONE, {}});

            if (bTransformed) {
                VMP_IE_PWD_TRANSFORM_S stWords{};
                // Copies as many words as the element holds, so the caller's array must be at
                // least that long.
                memcpy(stWords.aulWord, pulTransformed, sizeof stWords.aulWord);
                VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_PWD_TRANSFORM), stWords);
            }

            VMP_IE_SOCK_ADDR_S stDevice{};
            stDevice.usFamily = VMP_ADDR_FAMILY_IPV4;
            if (pstUser->pcDevIP != nullptr) {
                // inet_pton already writes network byte order, so no conversion follows as it does
                // for the client address. A null device address also leaves 0.0.0.0.
                inet_pton(AF_INET, pstUser->pcDevIP, stDevice.aucIPv4); // not dotted IPv4: 0.0.0.0
            }
            stDevice.usPort = pstUser->usDevPort;
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_DEVICE_ADDR), stDevice);
        },
        ppstMsg);
}

uint32_t SDK_FillLogoutMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(
        pstUser, VMP_OP_LOGOUT, VMP_ERR_NO_MEMORY, NoFlags,
        [](VMP_MSG_CLS_S *pstMsg) {
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_CLIENT_KIND), VMP_IE_CLIENT_KIND_S{VMP_CLIENT_KIND_PHONE, {}});
        },
        ppstMsg);
}

uint32_t SDK_FillKeepAliveMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(pstUser, VMP_OP_KEEPALIVE, VMP_ERR_NO_MEMORY, NoFlags, NoValues, ppstMsg);
}

uint32_t SDK_FillBindNotifyMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(pstUser, VMP_OP_BIND_ALARM, VMP_ERR_NO_MEMORY, NoFlags, NoValues, ppstMsg);
}

uint32_t SDK_FillUnbindNotifyMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(pstUser, VMP_OP_UNBIND_ALARM, VMP_ERR_NO_MEMORY, NoFlags, NoValues, ppstMsg);
}

uint32_t SDK_FillGetLoginParamMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg)
{
    // This operation reports a missing object with a code of its own instead of the general
    // out-of-memory code.
    return Build(pstUser, VMP_OP_LOGIN_PARAM, VMP_ERR_LOGIN_PARAM_NO_OBJ, NoFlags, NoValues, ppstMsg);
}

uint32_t SDK_FillStartLiveMsg(const VMP_FILL_USER_S *pstUser, const VMP_LIVE_REQ_S *pstLive, VMP_MSG_CLS_S **ppstMsg)
{
    // Returns before Build is reached, so *ppstMsg is not cleared in this case. Callers should go
    // by the return code. The other builders that take a record check it the same way.
    if (pstLive == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    return Build(
        pstUser, VMP_OP_START_LIVE, VMP_ERR_NO_MEMORY, NoFlags,
        [&](VMP_MSG_CLS_S *pstMsg) {
            WriteChannelID(pstMsg, pstUser, pstLive->ulChannel);
            // Gives the device the local address and port for the media, taken from the user
            // record and the live request.
            WriteMediaAddr(pstMsg, pstLive->usLocalMediaPort, pstUser->ulLocalIP);
            VMP_WriteIEU32(VMP_GetReqIE(pstMsg, VMP_TAG_LINK_MODE), pstLive->ulLinkMode);
            VMP_WriteIEU32(VMP_GetReqIE(pstMsg, VMP_TAG_STREAM_TYPE), pstLive->ulStreamType);
        },
        ppstMsg);
}

uint32_t SDK_FillStopLiveMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulStreamHandle, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(
        pstUser, VMP_OP_STOP_LIVE, VMP_ERR_NO_MEMORY,
        [](VMP_MSG_CLS_S *pstMsg) { VMP_SetReqIECnt(pstMsg, VMP_TAG_SESSION, 1); },
        [&](VMP_MSG_CLS_S *pstMsg) { WriteHandle(pstMsg, ulStreamHandle); }, ppstMsg);
}

uint32_t SDK_FillStopVoiceMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulTalkHandle, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(
        pstUser, VMP_OP_STOP_VOICE, VMP_ERR_NO_MEMORY, NoFlags,
        [&](VMP_MSG_CLS_S *pstMsg) { WriteHandle(pstMsg, ulTalkHandle); }, ppstMsg);
}

uint32_t SDK_FillVodQryMsg(const VMP_FILL_USER_S *pstUser, const VMP_VOD_QRY_S *pstQry, VMP_MSG_CLS_S **ppstMsg)
{
    if (pstQry == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    return Build(
        pstUser, VMP_OP_VOD_QUERY, VMP_ERR_NO_MEMORY,
        [&](VMP_MSG_CLS_S *pstMsg) {
            // The two optional elements act as filters: each is added only when the caller narrows
            // the query. A query for all record types on no particular stream carries neither.
            VMP_SetReqIECnt(pstMsg, VMP_TAG_STREAM_INDEX, IsStreamType(pstQry->ulStreamType) ? 1 : 0);
            VMP_SetReqIECnt(pstMsg, VMP_TAG_RECORD_TYPE, pstQry->ulRecordType != VMP_RECORD_TYPE_ALL ? 1 : 0);
        },
        [&](VMP_MSG_CLS_S *pstMsg) {
            WriteChannelID(pstMsg, pstUser, pstQry->ulChannel);
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_TIME_RANGE), VMP_IE_TIME_RANGE_S{pstQry->ulStart, pstQry->ulEnd});
            VMP_WriteIEU32(VMP_GetReqIE(pstMsg, VMP_TAG_RECORD_TYPE), pstQry->ulRecordType);
            // The caller counts streams from 1 and the element from 0, so types 1 to 3 become 0 to
            // 2. For type 0 the subtraction wraps to 0xFFFFFFFF, but the request then has no such
            // element.
            VMP_WriteIEU32(VMP_GetReqIE(pstMsg, VMP_TAG_STREAM_INDEX), pstQry->ulStreamType - 1);
        },
        ppstMsg);
}

uint32_t SDK_FillVodOpenMsg(const VMP_FILL_USER_S *pstUser, const VMP_VOD_OPEN_S *pstVod, VMP_MSG_CLS_S **ppstMsg)
{
    if (pstVod == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    return Build(
        pstUser, VMP_OP_VOD_OPEN, VMP_ERR_NO_MEMORY,
        [&](VMP_MSG_CLS_S *pstMsg) {
            VMP_SetReqIECnt(pstMsg, VMP_TAG_STREAM_INDEX, IsStreamType(pstVod->ulStreamType) ? 1 : 0);
        },
        [&](VMP_MSG_CLS_S *pstMsg) {
            WriteChannelID(pstMsg, pstUser, pstVod->ulChannel);
            WriteMediaAddr(pstMsg, pstVod->usLocalMediaPort, pstUser->ulLocalIP);
            VMP_IE_RECORD_S stRecord{};
            // Unlike in the query, the record type is part of a larger record here, so it is sent
            // whatever its value, all types included.
            stRecord.ulType = pstVod->ulRecordType;
            stRecord.ulStart = pstVod->ulBegin;
            stRecord.ulEnd = pstVod->ulEnd;
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_RECORD), stRecord);
            VMP_WriteIEU32(VMP_GetReqIE(pstMsg, VMP_TAG_STREAM_INDEX), pstVod->ulStreamType - 1);
        },
        ppstMsg);
}

uint32_t SDK_FillVodPlayMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulVodHandle, uint32_t ulCommand, uint32_t ulParam,
                            VMP_MSG_CLS_S **ppstMsg)
{
    return Build(
        pstUser, VMP_OP_VOD_CONTROL, VMP_ERR_NO_MEMORY, NoFlags,
        [&](VMP_MSG_CLS_S *pstMsg) {
            WriteHandle(pstMsg, ulVodHandle);
            // The element holds the parameter first and the command second, the reverse of this
            // function's arguments. Swapping them would still compile, as both are 32-bit numbers.
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_PLAY_CONTROL), VMP_IE_PLAY_CONTROL_S{ulParam, ulCommand});
        },
        ppstMsg);
}

uint32_t SDK_FillVodCloseMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulVodHandle, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(
        pstUser, VMP_OP_VOD_CLOSE, VMP_ERR_NO_MEMORY, NoFlags,
        [&](VMP_MSG_CLS_S *pstMsg) { WriteHandle(pstMsg, ulVodHandle); }, ppstMsg);
}

uint32_t SDK_FillGetPlayStatusMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulVodHandle, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(
        pstUser, VMP_OP_VOD_STATUS, VMP_ERR_NO_MEMORY, NoFlags,
        [&](VMP_MSG_CLS_S *pstMsg) { WriteHandle(pstMsg, ulVodHandle); }, ppstMsg);
}

uint32_t SDK_FillSetPresetMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, uint32_t ulPreset,
                              VMP_MSG_CLS_S **ppstMsg)
{
    return Build(
        pstUser, VMP_OP_SET_PRESET, VMP_ERR_NO_MEMORY, NoFlags,
        [&](VMP_MSG_CLS_S *pstMsg) {
            WriteChannelID(pstMsg, pstUser, ulChannel);
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_PRESET), VMP_IE_PRESET_S{static_cast<uint8_t>(ulPreset), {}});
        },
        ppstMsg);
}

uint32_t SDK_FillDelPresetMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, uint32_t ulPreset,
                              VMP_MSG_CLS_S **ppstMsg)
{
    return BuildPreset(pstUser, ulChannel, VMP_PTZ_DEL_PRESET, ulPreset, ppstMsg);
}

uint32_t SDK_FillGotoPresetMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, uint32_t ulPreset,
                               VMP_MSG_CLS_S **ppstMsg)
{
    return BuildPreset(pstUser, ulChannel, VMP_PTZ_GOTO_PRESET, ulPreset, ppstMsg);
}

uint32_t SDK_FillPTZCommandMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, uint32_t ulCommand, uint32_t ulStop,
                               uint32_t ulSpeed, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(
        pstUser, VMP_OP_PTZ, VMP_ERR_NO_MEMORY, NoFlags,
        [&](VMP_MSG_CLS_S *pstMsg) {
            WriteChannelID(pstMsg, pstUser, ulChannel);
            const auto ucSpeed = static_cast<uint8_t>(ulSpeed);
            // The command is cut to 16 bits, and one speed byte serves as both parameters.
            WritePtz(pstMsg, static_cast<uint16_t>(ulCommand), ucSpeed, ucSpeed);
        },
        ppstMsg);
}

uint32_t SDK_FillQryChlListMsg(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(pstUser, VMP_OP_CHANNEL_LIST, VMP_ERR_NO_MEMORY, NoFlags, NoValues, ppstMsg);
}

uint32_t SDK_FillQryChlCapMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(
        pstUser, VMP_OP_CHANNEL_CAP, VMP_ERR_NO_MEMORY, NoFlags,
        [&](VMP_MSG_CLS_S *pstMsg) {
            // The extended element wraps the ordinary channel record, so SDK_FillChannelID fills
            // the inner part and the rest stays zero.
            VMP_IE_CHANNEL_ID_EX_S stChannel{};
            SDK_FillChannelID(ulChannel, pstUser->ucLocalChlCnt, &stChannel.stChannelId);
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_CHANNEL_ID_EX), stChannel);
            VMP_WriteIEU32(VMP_GetReqIE(pstMsg, VMP_TAG_CAP_MASK), VMP_CAP_MASK_STREAM);
        },
        ppstMsg);
}

uint32_t SDK_FillQryChlCapV2Msg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, VMP_MSG_CLS_S **ppstMsg)
{
    return Build(
        pstUser, VMP_OP_CHANNEL_CAP_V2, VMP_ERR_NO_MEMORY,
        [](VMP_MSG_CLS_S *pstMsg) { VMP_SetReqIECnt(pstMsg, VMP_TAG_SESSION, 1); },
        [&](VMP_MSG_CLS_S *pstMsg) { WriteChannelID(pstMsg, pstUser, ulChannel); }, ppstMsg);
}

uint32_t SDK_FillSetStreamInfoMsg(const VMP_FILL_USER_S *pstUser, uint32_t ulChannel, const VMP_VIDEO_CFG_S *pstCfg,
                                  VMP_MSG_CLS_S **ppstMsg)
{
    if (pstCfg == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    // The record holds five entries; a larger count would read past it.
    uint32_t ulCnt = pstCfg->iStreamCnt > 0 ? static_cast<uint32_t>(pstCfg->iStreamCnt) : 0;
    // A count of 7 becomes 5. A negative count was already turned into 0 above; cast directly, -1
    // would become a huge number and end up as 5 here.
    ulCnt = ulCnt < VMP_MAX_STREAMS ? ulCnt : VMP_MAX_STREAMS;
    return Build(
        pstUser, VMP_OP_SET_STREAM_INFO, VMP_ERR_NO_MEMORY,
        [&](VMP_MSG_CLS_S *pstMsg) {
            // These counts fix how many repeated elements the encoder lays out, so the write loop
            // below must use the same number.
            VMP_SetReqIECnt(pstMsg, VMP_TAG_STREAM_V1, ulCnt);
            VMP_SetReqIECnt(pstMsg, VMP_TAG_STREAM_V2, ulCnt);
        },
        [&](VMP_MSG_CLS_S *pstMsg) {
            WriteChannelID(pstMsg, pstUser, ulChannel);
            char szText[160];
            // 160 bytes are enough for both texts: the longer one, with every number at its
            // widest, takes 99 characters.
            snprintf(szText, sizeof szText, "set stream info: stream cnt %u", ulCnt);
            Log(pstUser, __LINE__, szText);
            for (uint32_t i = 0; i < ulCnt; ++i) {
                const VMP_STREAM_CFG_S &stStream = pstCfg->astStreamInfo[i];
                // Index i selects the i-th element of the run, (length + 4) * i bytes after the
                // first. The loop stops at the count set before encoding, so it stays inside the
                // run. With a count of 0 nothing is written.
                VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_STREAM_V2, i), VMP_StreamCfgToV2(stStream));
                snprintf(szText, sizeof szText, "set stream info: chl %u stream %u index %u size %dx%d bitrate %d",
                         ulChannel, i, stStream.byIndex, stStream.iWidth, stStream.iHeight, stStream.iBitRate);
                Log(pstUser, __LINE__, szText);
            }
        },
        ppstMsg);
}

uint32_t SDK_FillQryLogMsg(const VMP_FILL_USER_S *pstUser, const VMP_LOG_QRY_S *pstCond, const uint32_t aulPage[2],
                           VMP_MSG_CLS_S **ppstMsg)
{
    // The page parameter is really a pointer despite its array form, so it can be null and is
    // checked.
    if (pstCond == nullptr || aulPage == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    return Build(
        pstUser, VMP_OP_LOG_QUERY, VMP_ERR_LOG_QRY_NO_MEMORY, NoFlags,
        [&](VMP_MSG_CLS_S *pstMsg) {
            // Both log types are cut to the 16 bits the element has for them.
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_LOG_TYPE),
                        VMP_IE_LOG_TYPE_S{static_cast<uint16_t>(pstCond->ulMainType),
                                          static_cast<uint16_t>(pstCond->ulSubType)});
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_TIME_RANGE),
                        VMP_IE_TIME_RANGE_S{pstCond->ulBegin, pstCond->ulEnd});
            // The two page words are passed on in the caller's order.
            VMP_WriteIE(VMP_GetReqIE(pstMsg, VMP_TAG_PAGE), VMP_IE_PAGE_S{{aulPage[0], aulPage[1]}});
        },
        ppstMsg);
}
