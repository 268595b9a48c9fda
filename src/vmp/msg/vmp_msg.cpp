// VMP message classes: the class table, the encode and decode engines, header fills,
// byte-order conversion and the stream-configuration helpers.
#include "vmp/msg/vmp_msg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "vmp/vmp_bytes.h"

// One table drives the whole codec: each operation code has a row with the ordered element lists
// of its request and response, and encoding, decoding and slot lookup all walk those lists. An
// object made by VMP_CreateMsgCls keeps a pointer to its row, and slot i of the object belongs to
// entry i of the list. To send, optional and array counts are set first, then encoding adds the
// elements and the caller writes values through the slots. To receive, a message is converted to
// host order, copied in and decoded, which points the slots into the copy. Byte-order conversion
// uses a separate table keyed by tag alone.
struct VMP_MSG_DESC_S {
    std::span<const VMP_IE_DESC_S> ies;
    uint8_t ucDecode; // VmpDecode
    // Returned when a required element is absent. An element that is present but too short gives
    // VMP_ERR_IE_TOO_SHORT instead.
    uint32_t ulMissingCode;
};

// Rows have static storage, so an object can hold a plain pointer to its row for its whole life
// and never frees it.
struct VMP_CLS_DESC_S {
    uint16_t usOpCode;
    uint32_t ulEncodeFailCode; // 0: the failing addition's own code
    VMP_MSG_DESC_S stReq;
    VMP_MSG_DESC_S stRsp;
};

namespace {

// The strategy is chosen per message, not per class, so a class can decode its request by tag and
// skip its response altogether.
enum VmpDecode : uint8_t {
    kDecodeNone,       // nothing is decoded
    kDecodeByTag,      // found by tag, order does not matter
    kDecodeByPosition, // each element must follow the previous one
    kDecodeCapability, // by tag, every part optional, at least one present
};

constexpr uint8_t R = VMP_IE_REQUIRED;
constexpr uint8_t O = VMP_IE_OPTIONAL;
constexpr uint8_t A = VMP_IE_ARRAY;
constexpr uint8_t AR = VMP_IE_ARRAY_REQUIRED;
// An entry with this value never sets a bit in the capability mask, even when its element is
// found.
constexpr uint8_t N = VMP_NO_CAP_BIT;

// Element lists, in the order encode adds them. Lengths are those of the element values.
constexpr VMP_IE_DESC_S kLoginReq[] = {{0, 84, R, N}, {1, 24, R, N}, {581, 4, R, N}, {697, 80, O, N}, {820, 24, R, N}};
constexpr VMP_IE_DESC_S kLoginRsp[] = {{2, 44, R, N},  {500, 8, R, N}, {11, 44, R, N}, {692, 4, O, N},
                                       {693, 4, O, N}, {818, 4, O, N}, {819, 4, O, N}};
constexpr VMP_IE_DESC_S kSessionLogoutReq[] = {{2, 44, R, N}, {581, 4, R, N}};
constexpr VMP_IE_DESC_S kSessionOnly[] = {{2, 44, R, N}};
constexpr VMP_IE_DESC_S kExceptionReport[] = {{5, 8, R, N}, {505, 8, R, N}};
constexpr VMP_IE_DESC_S kLoginParamRsp[] = {{617, 4, R, N},  {619, 32, R, N}, {621, 32, R, N}, {622, 32, R, N},
                                            {620, 32, R, N}, {618, 4, A, N},  {689, 4, A, N},  {690, 4, A, N},
                                            {691, 32, O, N}, {8, 4, O, N},    {698, 12, O, N}};
constexpr VMP_IE_DESC_S kAlarmReport[] = {{5, 8, R, N}, {644, 20, R, N}};
constexpr VMP_IE_DESC_S kStartLiveReq[] = {
    {2, 44, R, N}, {5, 8, R, N}, {501, 24, R, N}, {502, 4, R, N}, {503, 4, R, N}};
// An absent element here is reported as VMP_ERR_LIVE_IE_MISSING, which the class row passes in;
// the other by-tag lists use the default code.
constexpr VMP_IE_DESC_S kStartLiveRsp[] = {{501, 24, R, N}, {3, 4, R, N}, {573, 16, R, N}};
// The session is optional here, so encoding leaves it out unless the caller first gives tag 2 a
// count through VMP_SetReqIECnt.
constexpr VMP_IE_DESC_S kStopLiveReq[] = {{2, 44, O, N}, {3, 4, R, N}};
constexpr VMP_IE_DESC_S kSessionHandle[] = {{2, 44, R, N}, {3, 4, R, N}};
constexpr VMP_IE_DESC_S kVodQueryReq[] = {{2, 44, R, N}, {5, 8, R, N}, {507, 4, O, N}, {4, 8, R, N}, {629, 4, O, N}};
// The array may be absent: a response without recordings decodes to VMP_OK with a count of 0, not
// to an error.
constexpr VMP_IE_DESC_S kVodQueryRsp[] = {{510, 76, A, N}};
constexpr VMP_IE_DESC_S kVodOpenReq[] = {{2, 44, R, N}, {5, 8, R, N}, {501, 24, R, N}, {510, 76, R, N}, {629, 4, O, N}};
constexpr VMP_IE_DESC_S kVodOpenRsp[] = {{3, 4, R, N}, {501, 24, R, N}, {573, 16, R, N}};
constexpr VMP_IE_DESC_S kVodControlReq[] = {{2, 44, R, N}, {3, 4, R, N}, {511, 8, R, N}};
constexpr VMP_IE_DESC_S kVodStatusRsp[] = {{3, 4, R, N}, {511, 8, R, N}};
constexpr VMP_IE_DESC_S kSetPresetReq[] = {{2, 44, R, N}, {5, 8, R, N}, {555, 4, R, N}};
constexpr VMP_IE_DESC_S kPtzReq[] = {{2, 44, R, N}, {5, 8, R, N}, {560, 12, R, N}};
constexpr VMP_IE_DESC_S kChannelListRsp[] = {{575, 96, A, N}};
constexpr VMP_IE_DESC_S kChannelCapReq[] = {{2, 44, R, N}, {6, 72, R, N}, {592, 4, R, N}};
// Order matters for decoding: 632 must stay behind the parts, because reaching it with an empty
// mask ends the decode. Each part with a bit needs its own number, as the mask is built from 1 <<
// bit. 633 and 635 fill their slots but do not count as a part.
constexpr VMP_IE_DESC_S kChannelCapRsp[] = {{593, 24, O, 0},  {633, 244, A, N}, {635, 8, A, N},  {594, 24, O, 1},
                                            {595, 4, O, 2},   {596, 8, O, 3},   {597, 14, O, 4}, {598, 12, A, 5},
                                            {599, 4, O, 6},   {600, 20, O, 7},  {680, 32, O, 8}, {717, 248, O, 9},
                                            {797, 20, O, 10}, {632, 4, O, N}};
constexpr VMP_IE_DESC_S kChannelCapV2Req[] = {{2, 44, O, N}, {5, 8, R, N}};
// At least one 523 is demanded, while 669 may be missing; VMP_GetStreamCfgFromRsp relies on
// neither count being equal to the other.
constexpr VMP_IE_DESC_S kChannelCapV2Rsp[] = {
    {6, 72, R, N}, {523, 24, AR, N}, {635, 8, O, N}, {629, 4, O, N}, {669, 36, A, N}};
// The arrays start with a count of 0 in a new object, so a stream record is sent only after
// VMP_SetReqIECnt has been called for its tag.
constexpr VMP_IE_DESC_S kSetStreamReq[] = {{2, 44, R, N}, {5, 8, R, N},    {523, 24, A, N}, {669, 36, A, N},
                                           {7, 8, A, N},  {522, 20, A, N}, {635, 8, O, N},  {629, 4, O, N}};
constexpr VMP_IE_DESC_S kLogQueryReq[] = {{2, 44, O, N}, {553, 4, R, N}, {4, 8, R, N}, {636, 8, R, N}, {638, 4, O, N}};
// The total is required even when no entry comes with it, so an empty log page still decodes.
constexpr VMP_IE_DESC_S kLogQueryRsp[] = {{554, 100, A, N}, {637, 4, R, N}};

// This differs from ByTag with an empty list: None succeeds without looking at the message, while
// an empty by-tag list still needs a received message whose body passes the check.
constexpr VMP_MSG_DESC_S None()
{
    return {{}, kDecodeNone, VMP_OK};
}
constexpr VMP_MSG_DESC_S ByTag(std::span<const VMP_IE_DESC_S> ies, uint32_t ulMissing = VMP_ERR_IE_NOT_FOUND)
{
    return {ies, kDecodeByTag, ulMissing};
}
// No list passed here may hold an array, since the positional decoder matches one element per
// entry and stores a count of 1.
constexpr VMP_MSG_DESC_S ByPosition(std::span<const VMP_IE_DESC_S> ies)
{
    return {ies, kDecodeByPosition, VMP_ERR_IE_NOT_FOUND};
}
// The missing code stands for "no part at all", because single parts are optional.
constexpr VMP_MSG_DESC_S Capability(std::span<const VMP_IE_DESC_S> ies)
{
    return {ies, kDecodeCapability, VMP_ERR_CAP_NONE};
}
// Marks a class that reports the failing call's own code. Any other value in the row replaces
// every encode error of that class.
constexpr uint32_t kOwnCode = 0;

// The first row with a matching operation code wins, so a code must appear once. A new operation
// needs a row here before VMP_CreateMsgCls will make an object for it.
constexpr VMP_CLS_DESC_S kClasses[] = {
    {VMP_OP_LOGIN, kOwnCode, ByTag(kLoginReq), ByTag(kLoginRsp)},
    {VMP_OP_LOGOUT, kOwnCode, ByTag(kSessionLogoutReq), None()},
    {VMP_OP_KEEPALIVE, kOwnCode, ByTag(kSessionOnly), None()},
    {VMP_OP_BIND_ALARM, VMP_ERR_ENCODE, ByTag(kSessionOnly), None()},
    {VMP_OP_UNBIND_ALARM, VMP_ERR_ENCODE, ByTag(kSessionOnly), None()},
    {VMP_OP_EXCEPTION_REPORT, VMP_ERR_ENCODE, ByTag(kExceptionReport), None()},
    {VMP_OP_LOGIN_PARAM, kOwnCode, ByTag({}), ByTag(kLoginParamRsp)},
    {VMP_OP_ALARM_REPORT, VMP_ERR_ENCODE, ByTag(kAlarmReport), None()},
    {VMP_OP_START_LIVE, kOwnCode, ByTag(kStartLiveReq), ByTag(kStartLiveRsp, VMP_ERR_LIVE_IE_MISSING)},
    {VMP_OP_STOP_LIVE, kOwnCode, ByTag(kStopLiveReq), None()},
    {VMP_OP_STOP_VOICE, kOwnCode, ByPosition(kSessionHandle), None()},
    {VMP_OP_VOD_QUERY, VMP_ERR_ENCODE, ByTag(kVodQueryReq), ByTag(kVodQueryRsp)},
    {VMP_OP_VOD_OPEN, VMP_ERR_ENCODE, ByPosition(kVodOpenReq), ByPosition(kVodOpenRsp)},
    {VMP_OP_VOD_CONTROL, VMP_ERR_ENCODE, ByPosition(kVodControlReq), None()},
    {VMP_OP_VOD_CLOSE, VMP_ERR_ENCODE, ByPosition(kSessionHandle), None()},
    {VMP_OP_VOD_STATUS, VMP_ERR_ENCODE, ByPosition(kSessionHandle), ByPosition(kVodStatusRsp)},
    {VMP_OP_SET_PRESET, kOwnCode, ByPosition(kSetPresetReq), None()},
    {VMP_OP_PTZ, kOwnCode, ByPosition(kPtzReq), None()},
    {VMP_OP_CHANNEL_LIST, kOwnCode, ByTag(kSessionOnly), ByTag(kChannelListRsp)},
    {VMP_OP_CHANNEL_CAP, kOwnCode, ByTag(kChannelCapReq), Capability(kChannelCapRsp)},
    {VMP_OP_CHANNEL_CAP_V2, kOwnCode, ByTag(kChannelCapV2Req), ByTag(kChannelCapV2Rsp)},
    {VMP_OP_SET_STREAM_INFO, kOwnCode, ByTag(kSetStreamReq), None()},
    {VMP_OP_LOG_QUERY, kOwnCode, ByTag(kLogQueryReq), ByTag(kLogQueryRsp)},
};

// Every list fits the object's slots.
constexpr bool ListsFit()
{
    for (const VMP_CLS_DESC_S &cls : kClasses) {
        if (cls.stReq.ies.size() > VMP_CLS_MAX_IE || cls.stRsp.ies.size() > VMP_CLS_MAX_IE) {
            return false;
        }
    }
    return true;
}

const VMP_CLS_DESC_S *FindClass(uint16_t usOpCode)
{
    for (const VMP_CLS_DESC_S &cls : kClasses) {
        if (cls.usOpCode == usOpCode) {
            return &cls;
        }
    }
    return nullptr;
}

// Turns a tag into the index shared by the list and the slot array. The first match is taken, so a
// tag listed twice would leave its second slot out of reach. Returns -1 for a tag the message does
// not list.
int SlotIndex(const VMP_MSG_DESC_S &desc, uint16_t usTag)
{
    for (size_t i = 0; i < desc.ies.size(); ++i) {
        if (desc.ies[i].usTag == usTag) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool IsArray(uint8_t ucUse)
{
    return ucUse == VMP_IE_ARRAY || ucUse == VMP_IE_ARRAY_REQUIRED;
}

// ---- encoding ----------------------------------------------------------------------------------

uint32_t EncodeList(const VMP_CLS_DESC_S &cls, const VMP_MSG_DESC_S &desc, VMP_MSG_HEAD_S *pstHead,
                    VMP_IE_SLOT_S *astSlot)
{
    for (size_t i = 0; i < desc.ies.size(); ++i) {
        const VMP_IE_DESC_S &ie = desc.ies[i];
        VMP_IE_SLOT_S &slot = astSlot[i];
        uint32_t ulCnt = slot.ulCnt;
        if (ie.ucUse == VMP_IE_REQUIRED) {
            // Whatever count the slot held is ignored: a required element is added exactly once.
            ulCnt = 1;
        } else if (ie.ucUse == VMP_IE_OPTIONAL) {
            // Any nonzero count means present, so 3 becomes 1. Array entries skip both branches
            // and keep the caller's count.
            ulCnt = ulCnt != 0 ? 1 : 0;
        }
        // The slot drops its old pointer before the addition, so this entry does not carry one
        // over from an earlier encode or decode.
        slot.pstIE = nullptr;
        slot.ulCnt = ulCnt;
        const uint32_t ulRet = BP_AddIEArray(pstHead, ie.usTag, ie.usLen, ulCnt, &slot.pstIE);
        if (ulRet != VMP_OK) {
            // Encoding stops at the first failure, with the elements already added left in the
            // message. The caller must not send it.
            return cls.ulEncodeFailCode != kOwnCode ? cls.ulEncodeFailCode : ulRet;
        }
    }
    return VMP_OK;
}

// Adds elements to the request message that was created with the object. Unlike the response side
// it does not start a new message, so it is meant to run once per object.
uint32_t EncodeReqOp(VMP_MSG_CLS_S *pstMsg)
{
    const VMP_CLS_DESC_S &cls = *pstMsg->pstDesc;
    // A received copy is one flat block and cannot take further elements, so an object filled by
    // VMP_CopyReqMsg is refused here.
    if (pstMsg->pstReqMsg == nullptr || BP_IsFlatMsg(pstMsg->pstReqMsg)) {
        return cls.ulEncodeFailCode != kOwnCode ? cls.ulEncodeFailCode : VMP_ERR_IE_NOT_FOUND;
    }
    return EncodeList(cls, cls.stReq, pstMsg->pstReqMsg, pstMsg->astReqIE);
}

// Builds the response from a fresh message each time. Header fields written before this call are
// lost with the old message, so VMP_FillRspMsgHeader has to come after it.
uint32_t EncodeRspOp(VMP_MSG_CLS_S *pstMsg)
{
    const VMP_CLS_DESC_S &cls = *pstMsg->pstDesc;
    BP_FreeMsgData(pstMsg->pstRspMsg);
    // Cleared before the creation so that, if that fails, VMP_FreeMsg does not free the old
    // message a second time.
    pstMsg->pstRspMsg = nullptr;
    const uint32_t ulRet = BP_CreateMsg(&pstMsg->pstRspMsg);
    if (ulRet != VMP_OK) {
        return cls.ulEncodeFailCode != kOwnCode ? cls.ulEncodeFailCode : ulRet;
    }
    return EncodeList(cls, cls.stRsp, pstMsg->pstRspMsg, pstMsg->astRspIE);
}

// ---- decoding ----------------------------------------------------------------------------------

// A found element must hold its whole record.
uint32_t CheckLength(const BP_IE_S *pstIE, const VMP_IE_DESC_S &ie)
{
    // Longer elements pass, so a sender may append fields to a record; readers use only the part
    // they know.
    return BP_IELen(pstIE) >= ie.usLen ? VMP_OK : VMP_ERR_IE_TOO_SHORT;
}

// Every element of a run keeps the first one's length, so that index arithmetic stays inside.
uint32_t CheckRun(BP_IE_S *pstFirst, uint16_t usCnt)
{
    // The first element sets the stride. With a length of 24 each step is BP_IE_HEAD_LEN + 24
    // bytes, and an element of length 20 in the run gives VMP_ERR_MALFORMED before the walk could
    // step to a wrong place. Slot lookup by index depends on this equal spacing.
    const uint16_t usLen = BP_IELen(pstFirst);
    auto *pucIE = reinterpret_cast<uint8_t *>(pstFirst);
    for (uint16_t i = 0; i < usCnt; ++i) {
        if (BP_IELen(reinterpret_cast<BP_IE_S *>(pucIE)) != usLen) {
            return VMP_ERR_MALFORMED;
        }
        pucIE += BP_IE_HEAD_LEN + usLen;
    }
    return VMP_OK;
}

// Finds one listed element by tag into its slot: 0 found, 5 absent, or a length error.
uint32_t FindIntoSlot(const VMP_MSG_HEAD_S *pstHead, const VMP_IE_DESC_S &ie, VMP_IE_SLOT_S &slot)
{
    // Emptied first, so an absent or rejected element leaves a count of 0 and no pointer.
    slot = {};
    if (IsArray(ie.ucUse)) {
        BP_IE_S *pstFirst = nullptr;
        uint16_t usCnt = 0;
        if (BP_FindIEArray(pstHead, ie.usTag, &pstFirst, &usCnt) != VMP_OK) {
            return VMP_ERR_IE_NOT_FOUND;
        }
        // The run is checked before the record length: once all lengths are equal, testing the
        // first element covers the whole run.
        uint32_t ulRet = CheckRun(pstFirst, usCnt);
        if (ulRet == VMP_OK) {
            ulRet = CheckLength(pstFirst, ie);
        }
        if (ulRet != VMP_OK) {
            return ulRet;
        }
        slot = {pstFirst, usCnt};
        return VMP_OK;
    }
    BP_IE_S *pstIE = nullptr;
    if (BP_FindIE(pstHead, ie.usTag, &pstIE) != VMP_OK) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    const uint32_t ulRet = CheckLength(pstIE, ie);
    if (ulRet != VMP_OK) {
        return ulRet;
    }
    slot = {pstIE, 1};
    return VMP_OK;
}

bool IsRequired(uint8_t ucUse)
{
    return ucUse == VMP_IE_REQUIRED || ucUse == VMP_IE_ARRAY_REQUIRED;
}

// Order and unlisted elements are ignored. An optional element may be absent, but if it is present
// and malformed the whole decode fails. Slots found before a failure stay filled, so callers must
// look at the result first.
uint32_t DecodeByTag(const VMP_MSG_DESC_S &desc, const VMP_MSG_HEAD_S *pstHead, VMP_IE_SLOT_S *astSlot)
{
    for (size_t i = 0; i < desc.ies.size(); ++i) {
        const uint32_t ulRet = FindIntoSlot(pstHead, desc.ies[i], astSlot[i]);
        if (ulRet == VMP_ERR_IE_NOT_FOUND) {
            if (IsRequired(desc.ies[i].ucUse)) {
                return desc.ulMissingCode;
            }
        } else if (ulRet != VMP_OK) {
            return ulRet;
        }
    }
    return VMP_OK;
}

// Walks message and list side by side. The message position moves only on a match; elements behind
// the last listed one are not looked at.
uint32_t DecodeByPosition(const VMP_MSG_DESC_S &desc, const VMP_MSG_HEAD_S *pstHead, VMP_IE_SLOT_S *astSlot)
{
    const BP_IE_S *pstPrev = nullptr;
    for (size_t i = 0; i < desc.ies.size(); ++i) {
        const VMP_IE_DESC_S &ie = desc.ies[i];
        BP_IE_S *pstIE = nullptr;
        // The tag is read only if a next element exists, as the output pointer is not set
        // otherwise.
        const bool bMatch = BP_NextIE(pstHead, pstPrev, &pstIE) == VMP_OK && BP_IETag(pstIE) == ie.usTag;
        if (!bMatch) {
            if (ie.ucUse == VMP_IE_OPTIONAL) {
                // The previous-element pointer stays put, so the same element is tried against the
                // next entry. With 629 missing from a playback-open request, the last round ends
                // here and the decode succeeds.
                continue; // absent: the next listed element may stand here
            }
            return desc.ulMissingCode;
        }
        const uint32_t ulRet = CheckLength(pstIE, ie);
        if (ulRet != VMP_OK) {
            return ulRet;
        }
        astSlot[i] = {pstIE, 1};
        pstPrev = pstIE;
    }
    return VMP_OK;
}

// Collects the parts that are present into a bit mask. Finding 593 (bit 0) and 598 (bit 5) gives
// 0x21. A malformed part fails the decode even if others were good.
uint32_t DecodeCapability(const VMP_MSG_DESC_S &desc, const VMP_MSG_HEAD_S *pstHead, VMP_IE_SLOT_S *astSlot,
                          uint32_t *pulMask)
{
    *pulMask = 0;
    for (size_t i = 0; i < desc.ies.size(); ++i) {
        const VMP_IE_DESC_S &ie = desc.ies[i];
        if (ie.usTag == VMP_TAG_CHANNEL_CAP_END && *pulMask == 0) {
            return desc.ulMissingCode; // 632 is looked at only once a part was found
        }
        const uint32_t ulRet = FindIntoSlot(pstHead, ie, astSlot[i]);
        if (ulRet == VMP_OK && ie.ucCapBit != VMP_NO_CAP_BIT) {
            *pulMask |= 1u << ie.ucCapBit;
        } else if (ulRet != VMP_OK && ulRet != VMP_ERR_IE_NOT_FOUND) {
            return ulRet;
        }
    }
    // Lists that contain 632 have already returned above when the mask is empty; this keeps the
    // rule for a list without it.
    return *pulMask != 0 ? VMP_OK : desc.ulMissingCode;
}

// Shared entry of both directions. The slots are meaningful only after it returns VMP_OK.
uint32_t DecodeList(const VMP_MSG_DESC_S &desc, const VMP_MSG_HEAD_S *pstHead, VMP_IE_SLOT_S *astSlot,
                    uint32_t *pulMask)
{
    // Every slot is cleared, not just the listed ones, so nothing still points into a message that
    // a later copy has replaced. Counts set for encoding are lost here too.
    for (uint32_t i = 0; i < VMP_CLS_MAX_IE; ++i) {
        astSlot[i] = {};
    }
    // Tested before the message pointer, so a response that carries only a result decodes even if
    // no copy was stored.
    if (desc.ucDecode == kDecodeNone) {
        return VMP_OK;
    }
    // Only a received copy is contiguous and can be searched; a message still being built is
    // refused.
    if (pstHead == nullptr || !BP_IsFlatMsg(pstHead)) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    // The element chain is checked before any search, since the finders and CheckRun follow
    // lengths taken from the message itself.
    const uint32_t ulRet = BP_CheckMsgBody(pstHead);
    if (ulRet != VMP_OK) {
        return ulRet;
    }
    switch (desc.ucDecode) {
    case kDecodeByTag:
        return DecodeByTag(desc, pstHead, astSlot);
    case kDecodeByPosition:
        return DecodeByPosition(desc, pstHead, astSlot);
    case kDecodeCapability:
        return DecodeCapability(desc, pstHead, astSlot, pulMask);
    default:
        return VMP_OK;
    }
}

uint32_t DecodeReqOp(VMP_MSG_CLS_S *pstMsg)
{
    return DecodeList(pstMsg->pstDesc->stReq, pstMsg->pstReqMsg, pstMsg->astReqIE, &pstMsg->ulCapMask);
}

uint32_t DecodeRspOp(VMP_MSG_CLS_S *pstMsg)
{
    return DecodeList(pstMsg->pstDesc->stRsp, pstMsg->pstRspMsg, pstMsg->astRspIE, &pstMsg->ulCapMask);
}

// ---- received copies ---------------------------------------------------------------------------

uint32_t CopyFlat(const uint8_t *pucMsg, uint32_t ulLen, VMP_MSG_HEAD_S **ppstOut)
{
    // Must come first: the body length is read from the header, which a shorter buffer would not
    // contain.
    if (ulLen < VMP_MSG_HEAD_LEN || ulLen > VMP_MAX_MSG_LEN) {
        return VMP_ERR_MALFORMED;
    }
    // Read in host order, so VMP_ConvertRecvMsg has to run before the copy. A message still in the
    // other order fails the comparison below.
    const uint32_t ulBodyLen = vmp_bytes::LoadHost32(pucMsg + offsetof(VMP_MSG_HEAD_S, ulBodyLen));
    // The sum is formed in 64 bits because a body length near 2^32 would wrap to a small number in
    // 32 bits and could match a short message.
    if (static_cast<uint64_t>(ulBodyLen) + VMP_MSG_HEAD_LEN != ulLen) {
        return VMP_ERR_MALFORMED;
    }
    VMP_MSG_HEAD_S *pstHead = nullptr;
    if (BP_AllocRecvMsg(ulLen, &pstHead) != VMP_OK) {
        return VMP_ERR_ENCODE; // no memory
    }
    memcpy(pstHead, pucMsg, ulLen);
    *ppstOut = pstHead;
    return VMP_OK;
}

// The member pointer selects the request or response, so both copies follow the same rules. Slots
// are not touched: the matching decode must run before elements are fetched again.
uint32_t CopyInto(VMP_MSG_CLS_S *pstMsg, const uint8_t *pucMsg, uint32_t ulLen, VMP_MSG_HEAD_S *VMP_MSG_CLS_S::*pMember)
{
    if (pstMsg == nullptr || pucMsg == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    VMP_MSG_HEAD_S *pstCopy = nullptr;
    // The new copy is complete before the old message is freed, so a failure leaves the object's
    // message as it was.
    const uint32_t ulRet = CopyFlat(pucMsg, ulLen, &pstCopy);
    if (ulRet != VMP_OK) {
        return ulRet;
    }
    BP_FreeMsgData(pstMsg->*pMember);
    pstMsg->*pMember = pstCopy;
    return VMP_OK;
}

// ---- slots -------------------------------------------------------------------------------------

BP_IE_S *SlotIE(const VMP_MSG_DESC_S &desc, const VMP_IE_SLOT_S *astSlot, uint16_t usTag, uint32_t ulIndex)
{
    const int idx = SlotIndex(desc, usTag);
    // An unlisted tag, an absent element and an index past the run all give null, which VMP_ReadIE
    // turns into a zeroed record.
    if (idx < 0 || ulIndex >= astSlot[idx].ulCnt) {
        return nullptr;
    }
    return BP_IEAt(astSlot[idx].pstIE, ulIndex);
}

uint32_t SlotCnt(const VMP_MSG_DESC_S &desc, const VMP_IE_SLOT_S *astSlot, uint16_t usTag)
{
    const int idx = SlotIndex(desc, usTag);
    return idx < 0 ? 0 : astSlot[idx].ulCnt;
}

// Stores the count that a following encode reads from the slot; it adds nothing to the message
// itself.
uint32_t SetSlotCnt(const VMP_MSG_DESC_S &desc, VMP_IE_SLOT_S *astSlot, uint16_t usTag, uint32_t ulCnt)
{
    const int idx = SlotIndex(desc, usTag);
    // The count of a required element is fixed at 1, so an attempt to set it is answered like an
    // unknown tag.
    if (idx < 0 || desc.ies[idx].ucUse == VMP_IE_REQUIRED) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    // For an optional element any nonzero count is stored as 1; an array keeps the number given.
    astSlot[idx].ulCnt = desc.ies[idx].ucUse == VMP_IE_OPTIONAL ? (ulCnt != 0 ? 1 : 0) : ulCnt;
    return VMP_OK;
}

// ---- byte order --------------------------------------------------------------------------------

struct ConvertRule {
    // Offsets in a rule count from the start of the value, not from the element head. Being bytes,
    // they reach fields starting at offset 255 at most.
    uint16_t usTag;
    std::span<const uint8_t> u16;
    std::span<const uint8_t> u32;
};

// The rules hold spans that only refer to these arrays, so the arrays need static storage. Each
// name spells out its offsets, and rules with the same layout share one.
constexpr uint8_t kAt0[] = {0};
constexpr uint8_t kAt0_2[] = {0, 2};
constexpr uint8_t kAt0_4[] = {0, 4};
constexpr uint8_t kAt0_20[] = {0, 20};
constexpr uint8_t kAt0_2_4[] = {0, 2, 4};
constexpr uint8_t kAt2[] = {2};
constexpr uint8_t kAt2_4[] = {2, 4};
constexpr uint8_t kAt0_4_8[] = {0, 4, 8};
constexpr uint8_t kAt0_4_8_12[] = {0, 4, 8, 12};
constexpr uint8_t kAt0_4_8_12_16[] = {0, 4, 8, 12, 16};
constexpr uint8_t kAt0_20_22[] = {0, 20, 22};
constexpr uint8_t kAt0_56[] = {0, 56};
constexpr uint8_t kAt0_24[] = {0, 24};
constexpr uint8_t kAt4_6_80[] = {4, 6, 80};
constexpr uint8_t kAt4_8_12[] = {4, 8, 12};
constexpr uint8_t kAt4_8_12_16[] = {4, 8, 12, 16};
constexpr uint8_t kAt4_28[] = {4, 28};
constexpr uint8_t kAt8[] = {8};
constexpr uint8_t kAt8_10_12_32[] = {8, 10, 12, 32};
constexpr uint8_t kAt8_12[] = {8, 12};
constexpr uint8_t kAt8_12_16[] = {8, 12, 16};
constexpr uint8_t kAt8_12_80_84_88[] = {8, 12, 80, 84, 88};
constexpr uint8_t kAt12[] = {12};
constexpr uint8_t kAt20[] = {20};
constexpr uint8_t kAt24[] = {24};
constexpr uint8_t kAt28_36[] = {28, 36};
constexpr uint8_t kAt64_66[] = {64, 66};
constexpr uint8_t kAt64_68_72[] = {64, 68, 72};
constexpr uint8_t kAt66[] = {66};
constexpr uint8_t kAt68[] = {68};
constexpr uint8_t kAt72[] = {72};
constexpr uint8_t kAt74[] = {74};
constexpr uint8_t kAt76[] = {76};
constexpr uint8_t kAt80[] = {80};
constexpr uint8_t kAt0_2_4_6_8[] = {0, 2, 4, 6, 8};
// Offsets 0 and 2, then one field every 6 bytes from 6 to 96: 18 swaps for a full value.
constexpr uint8_t kAt559[] = {0, 2, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96};
constexpr std::span<const uint8_t> kNone{};

// The value fields swapped for each tag; any other tag has only its tag and length swapped.
constexpr ConvertRule kConvertRules[] = {
    {1, kAt0_20, kNone},
    {2, kAt24, kAt20},
    {3, kNone, kAt0},
    {4, kNone, kAt0_4},
    {8, kNone, kAt0},
    {10, kNone, kAt0},
    {500, kAt0_2_4, kNone},
    {501, kAt2_4, kNone},
    {502, kNone, kAt0},
    {503, kNone, kAt0},
    {504, kNone, kAt0_4},
    {505, kNone, kAt0},
    {507, kNone, kAt0},
    {508, kAt0_2, kNone},
    {510, kNone, kAt64_68_72},
    {511, kNone, kAt0_4},
    {514, kNone, kAt0},
    {516, kAt0_20_22, kNone},
    {517, kNone, kAt0},
    {518, kNone, kAt0_4_8_12},
    {519, kNone, kAt0_4_8},
    {520, kNone, kAt0},
    {522, kNone, kAt4_8_12_16},
    {523, kAt8, kNone},
    {524, kAt0_2, kNone},
    {525, kNone, kAt0},
    {526, kNone, kAt4_8_12_16},
    {527, kAt0_2, kAt4_8_12},
    {528, kNone, kAt8_12_16},
    {529, kNone, kAt0},
    {533, kNone, kAt4_8_12_16},
    {534, kAt66, kNone},
    {535, kNone, kAt72},
    {537, kAt4_28, kAt24},
    {538, kAt4_28, kAt24},
    {539, kNone, kAt8},
    {540, kAt0_20, kNone},
    {543, kNone, kAt0},
    {545, kAt2, kNone},
    {546, kAt8_10_12_32, kAt0},
    {547, kAt64_66, kNone},
    {548, kAt0_2, kNone},
    {551, kAt0_2_4_6_8, kNone},
    {553, kAt0_2, kNone},
    {554, kAt4_6_80, kAt0},
    {558, kNone, kAt0},
    {559, kAt559, kNone},
    {560, kAt0, kNone},
    {562, kNone, kAt12},
    {565, kNone, kAt8_12},
    {567, kAt0, kNone},
    {569, kAt8, kAt28_36},
    {571, kAt0_20, kNone},
    {572, kAt0_56, kAt68},
    {575, kAt76, kNone},
    {577, kAt0_24, kAt20},
    {578, kAt74, kNone},
    {579, kNone, kAt80},
    {580, kNone, kAt0_4_8_12_16},
    {586, kNone, kAt0_4_8},
    {587, kNone, kAt0},
    {588, kNone, kAt0_4},
    {589, kNone, kAt0},
    {590, kNone, kAt8_12_80_84_88},
};

// A null result is normal: it means the tag has no value fields to swap, not that the element is
// invalid.
const ConvertRule *FindRule(uint16_t usTag)
{
    for (const ConvertRule &rule : kConvertRules) {
        if (rule.usTag == usTag) {
            return &rule;
        }
    }
    return nullptr;
}

// Reads by the stated order whatever the host is. Any value other than VMP_BYTE_ORDER_BIG is taken
// as little-endian.
uint16_t LoadOrder16(const uint8_t *p, uint8_t ucOrder)
{
    return ucOrder == VMP_BYTE_ORDER_BIG ? SDK_LoadBE16(p) : vmp_bytes::LoadLE16(p);
}

uint32_t LoadOrder32(const uint8_t *p, uint8_t ucOrder)
{
    return ucOrder == VMP_BYTE_ORDER_BIG ? SDK_LoadBE32(p) : vmp_bytes::LoadLE32(p);
}

// ---- stream configuration ----------------------------------------------------------------------

constexpr const char *kSourceFile = "vmp/msg/vmp_msg";

} // namespace

// Slots are indexed by list position, so a longer list would write past the object's slot arrays.
// This stops such a list at compile time.
static_assert(ListsFit(), "a class lists more elements than an object has slots");

// ---- public: objects ---------------------------------------------------------------------------

VMP_MSG_CLS_S *VMP_CreateMsgCls(uint16_t usOpCode, void *pUserData)
{
    // Looked up before anything is allocated, so an unknown operation code costs nothing and
    // returns null.
    const VMP_CLS_DESC_S *pstDesc = FindClass(usOpCode);
    if (pstDesc == nullptr) {
        return nullptr;
    }
    // Zeroed memory gives empty slots and a null response. The response message appears later,
    // through encoding, a header fill or a received copy.
    auto *pstMsg = static_cast<VMP_MSG_CLS_S *>(BP_Calloc(1, sizeof(VMP_MSG_CLS_S)));
    if (pstMsg == nullptr) {
        return nullptr;
    }
    pstMsg->pfnDecodeReq = DecodeReqOp;
    pstMsg->pfnDecodeRsp = DecodeRspOp;
    // Stored as given; VMP_FreeMsg does not free it, so the caller keeps ownership.
    pstMsg->pUserData = pUserData;
    pstMsg->pfnEncodeReq = EncodeReqOp;
    pstMsg->pfnEncodeRsp = EncodeRspOp;
    pstMsg->pstDesc = pstDesc;
    if (BP_CreateMsg(&pstMsg->pstReqMsg) != VMP_OK) {
        free(pstMsg);
        return nullptr;
    }
    return pstMsg;
}

// Ends the life of both messages, and with them every element pointer obtained from the getters.
void VMP_FreeMsg(VMP_MSG_CLS_S *pstMsg)
{
    if (pstMsg == nullptr) {
        return;
    }
    BP_FreeMsgData(pstMsg->pstReqMsg);
    BP_FreeMsgData(pstMsg->pstRspMsg);
    free(pstMsg);
}

// Set optional and array counts before this call and write values after it, since the elements do
// not exist until it returns VMP_OK.
uint32_t VMP_EncodeReq(VMP_MSG_CLS_S *pstMsg)
{
    return pstMsg != nullptr ? pstMsg->pfnEncodeReq(pstMsg) : VMP_ERR_IE_NOT_FOUND;
}

// Needs a response stored by VMP_CopyRspMsg, except in classes whose response has nothing to
// decode.
uint32_t VMP_Decode_Rsp(VMP_MSG_CLS_S *pstMsg)
{
    return pstMsg != nullptr ? pstMsg->pfnDecodeRsp(pstMsg) : VMP_ERR_IE_NOT_FOUND;
}

uint32_t VMP_DecodeReq(VMP_MSG_CLS_S *pstMsg)
{
    return pstMsg != nullptr ? pstMsg->pfnDecodeReq(pstMsg) : VMP_ERR_IE_NOT_FOUND;
}

uint32_t VMP_EncodeRsp(VMP_MSG_CLS_S *pstMsg)
{
    return pstMsg != nullptr ? pstMsg->pfnEncodeRsp(pstMsg) : VMP_ERR_IE_NOT_FOUND;
}

// Takes a copy, so the receive buffer can be reused at once. The length must be exactly header
// plus announced body.
uint32_t VMP_CopyRspMsg(VMP_MSG_CLS_S *pstMsg, const uint8_t *pucMsg, uint32_t ulLen)
{
    return CopyInto(pstMsg, pucMsg, ulLen, &VMP_MSG_CLS_S::pstRspMsg);
}

// Replaces the empty request made with the object. After that the object is for decoding and
// answering the request, not for encoding it.
uint32_t VMP_CopyReqMsg(VMP_MSG_CLS_S *pstMsg, const uint8_t *pucMsg, uint32_t ulLen)
{
    return CopyInto(pstMsg, pucMsg, ulLen, &VMP_MSG_CLS_S::pstReqMsg);
}

uint32_t VMP_FillReqMsgHeader(uint16_t usOpCode, uint32_t ulSeqCounter, uint32_t ulClass, uint32_t ulWord16,
                              uint32_t ulWord20, VMP_MSG_CLS_S *pstMsg)
{
    if (pstMsg == nullptr || pstMsg->pstReqMsg == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    VMP_MSG_HEAD_S &stHead = *pstMsg->pstReqMsg;
    stHead.ucMsgType = VMP_MSG_TYPE_REQ;
    stHead.usOpCode = usOpCode;
    // The class sits in the high bits and the counter is masked to the low ones, so a counter that
    // outgrows its field wraps instead of changing the class.
    stHead.ulSeq = (ulClass << VMP_SEQ_CLASS_SHIFT) | (ulSeqCounter & VMP_SEQ_COUNTER_MASK);
    stHead.ulClass = ulClass;
    stHead.ulWord16 = ulWord16;
    stHead.ulWord20 = ulWord20;
    return VMP_OK;
}

// Answers the stored request: operation code, sequence number and class are taken over from it, so
// the peer can match the response. Works without a prior encode for responses that carry only a
// result.
uint32_t VMP_FillRspMsgHeader(VMP_MSG_CLS_S *pstMsg, uint8_t ucMsgType, uint16_t usResult)
{
    if (pstMsg == nullptr || pstMsg->pstReqMsg == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    if (pstMsg->pstRspMsg == nullptr) {
        const uint32_t ulRet = BP_CreateMsg(&pstMsg->pstRspMsg);
        if (ulRet != VMP_OK) {
            return ulRet;
        }
    }
    const VMP_MSG_HEAD_S &stReq = *pstMsg->pstReqMsg;
    VMP_MSG_HEAD_S &stRsp = *pstMsg->pstRspMsg;
    stRsp.ucMsgType = ucMsgType;
    stRsp.usOpCode = stReq.usOpCode;
    stRsp.usResult = usResult;
    stRsp.ulSeq = stReq.ulSeq;
    stRsp.ulClass = stReq.ulClass;
    return VMP_OK;
}

// Reports travel in the request message of the object. The operation code comes from the class
// row, so it cannot disagree with the elements encoded.
uint32_t VMP_FillReportMsgHeader(VMP_MSG_CLS_S *pstMsg, uint32_t ulSeq)
{
    if (pstMsg == nullptr || pstMsg->pstReqMsg == nullptr) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    VMP_MSG_HEAD_S &stHead = *pstMsg->pstReqMsg;
    stHead.ucMsgType = pstMsg->pstDesc->usOpCode == VMP_OP_ALARM_REPORT ? VMP_MSG_TYPE_NOTIFY : VMP_MSG_TYPE_REQ;
    stHead.usOpCode = pstMsg->pstDesc->usOpCode;
    stHead.ulSeq = ulSeq;
    return VMP_OK;
}

// The pointer leads into the object's request message and is not to be freed by the caller.
BP_IE_S *VMP_GetReqIE(const VMP_MSG_CLS_S *pstMsg, uint16_t usTag, uint32_t ulIndex)
{
    return pstMsg != nullptr ? SlotIE(pstMsg->pstDesc->stReq, pstMsg->astReqIE, usTag, ulIndex) : nullptr;
}

BP_IE_S *VMP_GetRspIE(const VMP_MSG_CLS_S *pstMsg, uint16_t usTag, uint32_t ulIndex)
{
    return pstMsg != nullptr ? SlotIE(pstMsg->pstDesc->stRsp, pstMsg->astRspIE, usTag, ulIndex) : nullptr;
}

uint32_t VMP_GetReqIECnt(const VMP_MSG_CLS_S *pstMsg, uint16_t usTag)
{
    return pstMsg != nullptr ? SlotCnt(pstMsg->pstDesc->stReq, pstMsg->astReqIE, usTag) : 0;
}

uint32_t VMP_GetRspIECnt(const VMP_MSG_CLS_S *pstMsg, uint16_t usTag)
{
    return pstMsg != nullptr ? SlotCnt(pstMsg->pstDesc->stRsp, pstMsg->astRspIE, usTag) : 0;
}

uint32_t VMP_SetReqIECnt(VMP_MSG_CLS_S *pstMsg, uint16_t usTag, uint32_t ulCnt)
{
    return pstMsg != nullptr ? SetSlotCnt(pstMsg->pstDesc->stReq, pstMsg->astReqIE, usTag, ulCnt)
                             : VMP_ERR_IE_NOT_FOUND;
}

uint32_t VMP_SetRspIECnt(VMP_MSG_CLS_S *pstMsg, uint16_t usTag, uint32_t ulCnt)
{
    return pstMsg != nullptr ? SetSlotCnt(pstMsg->pstDesc->stRsp, pstMsg->astRspIE, usTag, ulCnt)
                             : VMP_ERR_IE_NOT_FOUND;
}

// The list belongs to the static table. A count of 0 can mean an unknown operation code or a
// request that has no elements.
const VMP_IE_DESC_S *VMP_GetReqIEList(uint16_t usOpCode, uint32_t *pulCnt)
{
    const VMP_CLS_DESC_S *pstDesc = FindClass(usOpCode);
    if (pulCnt != nullptr) {
        *pulCnt = pstDesc != nullptr ? static_cast<uint32_t>(pstDesc->stReq.ies.size()) : 0;
    }
    return pstDesc != nullptr ? pstDesc->stReq.ies.data() : nullptr;
}

const VMP_IE_DESC_S *VMP_GetRspIEList(uint16_t usOpCode, uint32_t *pulCnt)
{
    const VMP_CLS_DESC_S *pstDesc = FindClass(usOpCode);
    if (pulCnt != nullptr) {
        *pulCnt = pstDesc != nullptr ? static_cast<uint32_t>(pstDesc->stRsp.ies.size()) : 0;
    }
    return pstDesc != nullptr ? pstDesc->stRsp.ies.data() : nullptr;
}

// Gives the contiguous bytes for sending, in the order they have in memory; VMP_ConvertSendMsg
// still has to run on them. An empty vector means the flat copy could not be built.
std::vector<uint8_t> VMP_FlattenMsg(const VMP_MSG_HEAD_S *pstHead)
{
    std::vector<uint8_t> out;
    uint8_t *pucFlat = BP_BuildFlatMsg(pstHead);
    if (pucFlat != nullptr) {
        out.assign(pucFlat, pucFlat + VMP_MSG_HEAD_LEN + pstHead->ulBodyLen);
        free(pucFlat);
    }
    return out;
}

// ---- public: byte order ------------------------------------------------------------------------

void VMP_ConvertMsgHead(uint8_t *pucHead)
{
    using vmp_bytes::Swap16At;
    using vmp_bytes::Swap32At;
    Swap16At(pucHead + offsetof(VMP_MSG_HEAD_S, usOpCode));
    Swap16At(pucHead + offsetof(VMP_MSG_HEAD_S, usResult));
    // The 32-bit words from ulSeq through ulBodyLen lie next to each other, so the bound is
    // inclusive: the body length is the last one swapped.
    for (size_t off = offsetof(VMP_MSG_HEAD_S, ulSeq); off <= offsetof(VMP_MSG_HEAD_S, ulBodyLen); off += 4) {
        Swap32At(pucHead + off);
    }
    // On a little-endian host the marker now equals the host order, so a second VMP_ConvertRecvMsg
    // returns early and does not swap the message back.
    pucHead[offsetof(VMP_MSG_HEAD_S, ucByteOrder)] = VMP_BYTE_ORDER_LITTLE;
}

void VMP_ConvertIE(uint16_t usTag, uint16_t usLen, uint8_t *pucIE)
{
    // Tag and length in memory are swapped here, which is why the caller passes both as numbers it
    // read beforehand.
    vmp_bytes::Swap16At(pucIE);
    vmp_bytes::Swap16At(pucIE + 2);
    const ConvertRule *pstRule = FindRule(usTag);
    if (pstRule == nullptr) {
        return;
    }
    uint8_t *pucValue = pucIE + BP_IE_HEAD_LEN;
    for (const uint8_t off : pstRule->u16) {
        // A field that does not fit wholly into the value is left alone. For tag 510 with a length
        // of 72, the words at 64 and 68 are swapped, while the one at 72 would need 76 bytes and
        // is skipped.
        if (off + 2u <= usLen) {
            vmp_bytes::Swap16At(pucValue + off);
        }
    }
    for (const uint8_t off : pstRule->u32) {
        if (off + 4u <= usLen) {
            vmp_bytes::Swap32At(pucValue + off);
        }
    }
}

// Converts in place and cannot be undone by a retry: after an error the header and the elements
// before the bad one are already swapped. The caller has to drop the message.
uint32_t VMP_ConvertMsgOrder(uint8_t *pucMsg, uint32_t ulLen, uint8_t ucFromOrder)
{
    if (pucMsg == nullptr || ulLen < VMP_MSG_HEAD_LEN) {
        return VMP_ERR_MALFORMED;
    }
    uint32_t ulRet = VMP_OK;
    // Must be read before the header is converted below, while it is still in the source order.
    uint32_t ulBodyLen = LoadOrder32(pucMsg + offsetof(VMP_MSG_HEAD_S, ulBodyLen), ucFromOrder);
    const uint32_t ulRoom = ulLen - VMP_MSG_HEAD_LEN;
    if (ulBodyLen != ulRoom) {
        ulRet = VMP_ERR_MALFORMED;
        // The smaller length bounds the walk. With 100 bytes of room and 120 announced, 100 are
        // converted and the result is still VMP_ERR_MALFORMED.
        ulBodyLen = ulBodyLen < ulRoom ? ulBodyLen : ulRoom;
    }
    VMP_ConvertMsgHead(pucMsg);

    uint8_t *pucBody = pucMsg + VMP_MSG_HEAD_LEN;
    // 64 bits wide, so adding a head and a length cannot wrap past the bound. An empty value still
    // advances by the head, so the loop ends.
    uint64_t ulOff = 0;
    while (ulOff < ulBodyLen) {
        if (ulOff + BP_IE_HEAD_LEN > ulBodyLen) {
            return VMP_ERR_MALFORMED;
        }
        const uint16_t usTag = LoadOrder16(pucBody + ulOff, ucFromOrder);
        const uint16_t usLen = LoadOrder16(pucBody + ulOff + 2, ucFromOrder);
        if (ulOff + BP_IE_HEAD_LEN + usLen > ulBodyLen) {
            return VMP_ERR_MALFORMED;
        }
        VMP_ConvertIE(usTag, usLen, pucBody + ulOff);
        ulOff += BP_IE_HEAD_LEN + usLen;
    }
    return ulRet;
}

uint32_t VMP_ConvertSendMsg(uint8_t *pucMsg, uint32_t ulLen)
{
    // Messages go out little-endian, so on such a host the bytes are left as they are and the
    // arguments are not examined.
    if (vmp_bytes::HostByteOrder() == VMP_BYTE_ORDER_LITTLE) {
        return VMP_OK;
    }
    return VMP_ConvertMsgOrder(pucMsg, ulLen, VMP_BYTE_ORDER_BIG);
}

uint32_t VMP_ConvertRecvMsg(uint8_t *pucMsg, uint32_t ulLen)
{
    if (pucMsg == nullptr || ulLen < VMP_MSG_HEAD_LEN) {
        return VMP_ERR_MALFORMED;
    }
    const uint8_t ucHost = vmp_bytes::HostByteOrder();
    // The marker is a single byte, so it can be read before the order is known.
    if (pucMsg[offsetof(VMP_MSG_HEAD_S, ucByteOrder)] == ucHost) {
        return VMP_OK;
    }
    // Any marker other than the host's own is treated as the opposite order; there is no separate
    // error for an unknown value.
    return VMP_ConvertMsgOrder(pucMsg, ulLen,
                               ucHost == VMP_BYTE_ORDER_LITTLE ? VMP_BYTE_ORDER_BIG : VMP_BYTE_ORDER_LITTLE);
}

// ---- public: stream configuration --------------------------------------------------------------

namespace {

// The fields both stream records carry at the same width: index, switches, sizes, input rate.
template <typename IE>
void SharedFromIE(const IE &stIE, VMP_STREAM_CFG_S *pstCfg)
{
    // Copied field by field because the two records place the code mode at different offsets, so a
    // block copy would not serve both.
    pstCfg->byIndex = stIE.ucIndex;
    pstCfg->byEnable = stIE.ucEnable;
    pstCfg->byCodeType = stIE.ucCodec;
    pstCfg->byCodeMode = stIE.ucCodeMode;
    pstCfg->iWidth = stIE.usWidth;
    pstCfg->iHeight = stIE.usHeight;
    pstCfg->iVinWidth = stIE.usVinWidth;
    pstCfg->iVinHeight = stIE.usVinHeight;
    pstCfg->iVinFrameRate = stIE.ucVinFrameRate;
}

template <typename IE>
void SharedToIE(const VMP_STREAM_CFG_S &stCfg, IE *pstIE)
{
    pstIE->ucIndex = stCfg.byIndex;
    pstIE->ucEnable = stCfg.byEnable;
    pstIE->ucCodec = stCfg.byCodeType;
    pstIE->ucCodeMode = stCfg.byCodeMode;
    // Sizes are 16 bits wide in both records, so only the low 16 bits of the configuration's value
    // are sent, even in version 2.
    pstIE->usHeight = static_cast<uint16_t>(stCfg.iHeight);
    pstIE->usWidth = static_cast<uint16_t>(stCfg.iWidth);
    pstIE->usVinWidth = static_cast<uint16_t>(stCfg.iVinWidth);
    pstIE->usVinHeight = static_cast<uint16_t>(stCfg.iVinHeight);
    pstIE->ucVinFrameRate = static_cast<uint8_t>(stCfg.iVinFrameRate);
}

} // namespace

// Widens the narrow version 1 fields; every record value fits the configuration without loss.
VMP_STREAM_CFG_S VMP_StreamCfgFromV1(const VMP_IE_STREAM_V1_S &stIE)
{
    VMP_STREAM_CFG_S stCfg{};
    SharedFromIE(stIE, &stCfg);
    stCfg.iImageQuality = stIE.ucImageQuality;
    stCfg.iSmoothLevel = stIE.ucSmoothLevel;
    stCfg.iFrameRate = stIE.ucFrameRate;
    stCfg.iBitRate = stIE.usBitRate;
    stCfg.iGopSize = stIE.ucGopSize;
    return stCfg;
}

// The five settings are 32 bits wide in this version. A value above 2^31 - 1 turns negative in the
// signed configuration field.
VMP_STREAM_CFG_S VMP_StreamCfgFromV2(const VMP_IE_STREAM_V2_S &stIE)
{
    VMP_STREAM_CFG_S stCfg{};
    SharedFromIE(stIE, &stCfg);
    stCfg.iImageQuality = static_cast<int32_t>(stIE.ulImageQuality);
    stCfg.iSmoothLevel = static_cast<int32_t>(stIE.ulSmoothLevel);
    stCfg.iFrameRate = static_cast<int32_t>(stIE.ulFrameRate);
    stCfg.iBitRate = static_cast<int32_t>(stIE.ulBitRate);
    stCfg.iGopSize = static_cast<int32_t>(stIE.ulGopSize);
    return stCfg;
}

// Version 1 holds most settings in one byte and the bit rate in two, and the casts keep only the
// low bits: a GOP size of 300 is sent as 44, a bit rate of 70000 as 4464. Callers need values that
// fit.
VMP_IE_STREAM_V1_S VMP_StreamCfgToV1(const VMP_STREAM_CFG_S &stCfg)
{
    VMP_IE_STREAM_V1_S stIE{};
    SharedToIE(stCfg, &stIE);
    stIE.ucImageQuality = static_cast<uint8_t>(stCfg.iImageQuality);
    stIE.ucSmoothLevel = static_cast<uint8_t>(stCfg.iSmoothLevel);
    stIE.ucFrameRate = static_cast<uint8_t>(stCfg.iFrameRate);
    stIE.usBitRate = static_cast<uint16_t>(stCfg.iBitRate);
    stIE.ucGopSize = static_cast<uint8_t>(stCfg.iGopSize);
    return stIE;
}

// Carries the five settings in full 32 bits, so this version suits values that exceed the version
// 1 fields.
VMP_IE_STREAM_V2_S VMP_StreamCfgToV2(const VMP_STREAM_CFG_S &stCfg)
{
    VMP_IE_STREAM_V2_S stIE{};
    SharedToIE(stCfg, &stIE);
    stIE.ulImageQuality = static_cast<uint32_t>(stCfg.iImageQuality);
    stIE.ulSmoothLevel = static_cast<uint32_t>(stCfg.iSmoothLevel);
    stIE.ulFrameRate = static_cast<uint32_t>(stCfg.iFrameRate);
    stIE.ulBitRate = static_cast<uint32_t>(stCfg.iBitRate);
    stIE.ulGopSize = static_cast<uint32_t>(stCfg.iGopSize);
    return stIE;
}

uint32_t VMP_GetStreamCfgFromRsp(const VMP_MSG_CLS_S *pstMsg, uint32_t ulChannel, uint8_t ucLocalChlCnt,
                                 VMP_VIDEO_CFG_S *pstCfg, VMP_LOG_FN pfnLog)
{
    // Only the version 2 capability class lists the elements read below. The response must have
    // been decoded, as counts and records come from its slots.
    if (pstMsg == nullptr || pstCfg == nullptr || pstMsg->pstDesc->usOpCode != VMP_OP_CHANNEL_CAP_V2) {
        return VMP_ERR_IE_NOT_FOUND;
    }
    const uint32_t ulV1Cnt = VMP_GetRspIECnt(pstMsg, VMP_TAG_STREAM_V1);
    const uint32_t ulV2Cnt = VMP_GetRspIECnt(pstMsg, VMP_TAG_STREAM_V2);
    // The version 2 count takes precedence and later also limits version 1 reading: with three 523
    // and two 669 elements, a local channel gets two entries.
    uint32_t ulCnt = ulV2Cnt != 0 ? ulV2Cnt : ulV1Cnt;
    if (ulCnt > VMP_MAX_STREAMS) {
        if (pfnLog != nullptr) {
            char szText[64];
            snprintf(szText, sizeof szText, "limit stream cnt %u to %u", ulCnt, VMP_MAX_STREAMS);
            pfnLog(VMP_OK, kSourceFile, __LINE__, szText);
        }
        // Keeps the loops within the stream entries of the configuration. Seven 669 elements are
        // cut to five.
        ulCnt = VMP_MAX_STREAMS;
    }

    // A channel the channel ID counts as local reads version 1; any other reads version 2.
    if (ulChannel <= ucLocalChlCnt) {
        // The count may stem from version 2, so it is cut again to the 523 elements that exist.
        // With 16 local channels, channel 16 comes here and channel 17 does not.
        ulCnt = ulCnt < ulV1Cnt ? ulCnt : ulV1Cnt;
        for (uint32_t i = 0; i < ulCnt; ++i) {
            pstCfg->astStreamInfo[i] =
                VMP_StreamCfgFromV1(VMP_ReadIE<VMP_IE_STREAM_V1_S>(VMP_GetRspIE(pstMsg, VMP_TAG_STREAM_V1, i)));
        }
    } else if (ulV2Cnt != 0) {
        ulCnt = ulCnt < ulV2Cnt ? ulCnt : ulV2Cnt;
        for (uint32_t i = 0; i < ulCnt; ++i) {
            pstCfg->astStreamInfo[i] =
                VMP_StreamCfgFromV2(VMP_ReadIE<VMP_IE_STREAM_V2_S>(VMP_GetRspIE(pstMsg, VMP_TAG_STREAM_V2, i)));
        }
    } else {
        // A higher channel without 669 elements gets no streams, although 523 elements are there;
        // the call still returns VMP_OK.
        ulCnt = 0;
    }
    // Entries from this index on keep what the caller had in them, so readers must stop at the
    // count.
    pstCfg->iStreamCnt = static_cast<int32_t>(ulCnt);

    // The element is optional: without it the three input fields keep the caller's values, so they
    // should be initialised beforehand.
    const BP_IE_S *pstVin = VMP_GetRspIE(pstMsg, VMP_TAG_VIDEO_INPUT);
    if (pstVin != nullptr) {
        const auto stVin = VMP_ReadIE<VMP_IE_VIDEO_INPUT_S>(pstVin);
        pstCfg->iVinWidth = stVin.usWidth;
        pstCfg->iVinHeight = stVin.usHeight;
        pstCfg->iVinFrameRate = stVin.ucFrameRate;
    }
    return VMP_OK;
}

// ---- public: addresses -------------------------------------------------------------------------

void VMP_HostIPToNet(uint32_t ulIP, uint8_t aucOut[4])
{
    // Works the same on any host: 0x01020304 becomes the bytes 1, 2, 3, 4.
    SDK_StoreBE32(aucOut, ulIP);
}

uint32_t VMP_NetIPToHost(const uint8_t aucIP[4])
{
    return SDK_LoadBE32(aucIP);
}
