// Fuzz target over the request cycle above the message decoders: a request of one operation is
// built and made pending, the recorder's answer arrives as a byte stream through the request
// connection's receive callback (in reads whose sizes the input chooses), and the cycle ends as the
// operations end it: the stored answer checked, decoded where the operation reads it, and the
// elements read that the callers read. Whatever arrives, a cycle that gives 0 hands its entry back,
// any other ends with the entry removed, and nothing stays pending.
//
// Input: byte 0 chooses the operation, byte 1 seeds the read sizes (1 to 64 bytes, or whole when
// 0); the rest is the stream. The four bytes 5E 5E 5E 5E in it stand for the request's sequence word
// in little-endian order, 5F 5F 5F 5F for it in big-endian order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk_alloc.h"
#include "vmp/sdk_msg_recv.h"
#include "vmp/sdk_msg_send.h"
#include "vmp/vmp_control_read.h"
#include "vmp/vmp_media.h"

namespace {

enum class End {
    kPlain,
    kDecoded
};

struct Op {
    uint16_t code;
    End end;
};

constexpr Op kOps[] = {
    {VMP_OP_LOGIN_PARAM, End::kDecoded}, {VMP_OP_LOGIN, End::kDecoded},        {VMP_OP_KEEPALIVE, End::kPlain},
    {VMP_OP_LOGOUT, End::kPlain},        {VMP_OP_START_LIVE, End::kDecoded},   {VMP_OP_STOP_LIVE, End::kPlain},
    {VMP_OP_VOD_QUERY, End::kDecoded},   {VMP_OP_VOD_OPEN, End::kDecoded},     {VMP_OP_VOD_CONTROL, End::kPlain},
    {VMP_OP_VOD_STATUS, End::kDecoded},  {VMP_OP_VOD_CLOSE, End::kPlain},      {VMP_OP_SET_PRESET, End::kPlain},
    {VMP_OP_PTZ, End::kPlain},           {VMP_OP_CHANNEL_LIST, End::kDecoded}, {VMP_OP_CHANNEL_CAP, End::kDecoded},
    {VMP_OP_LOG_QUERY, End::kDecoded},   {VMP_OP_BIND_ALARM, End::kPlain},     {VMP_OP_UNBIND_ALARM, End::kPlain},
};

volatile uint32_t g_sink;

void Check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

// A user record as a login leaves it, without a context or connections.
SDK_USER_CB_S *User()
{
    static SDK_USER_CB_S *user = [] {
        auto *u = SDK_NewRecord<SDK_USER_CB_S>();
        u->pstVmp = SDK_NewRecord<SDK_VMP_USER_S>();
        pthread_mutex_init(&u->pstVmp->stConnMutex, nullptr);
        SDK_ListInit(&u->pstVmp->stConnList);
        std::strcpy(u->szDevIP, "127.0.0.1");
        u->usDevPort = 6060;
        return u;
    }();
    return user;
}

VMP_MSG_CLS_S *Build(uint16_t op, const VMP_FILL_USER_S *fill)
{
    VMP_MSG_CLS_S *msg = nullptr;
    switch (op) {
    case VMP_OP_LOGIN_PARAM:
        SDK_FillGetLoginParamMsg(fill, &msg);
        break;
    case VMP_OP_LOGIN:
        SDK_FillLoginMsg(fill, "admin", "0123456789abcdef0123456789abcdef", 0x0100007F, 0, nullptr, &msg);
        break;
    case VMP_OP_KEEPALIVE:
        SDK_FillKeepAliveMsg(fill, &msg);
        break;
    case VMP_OP_LOGOUT:
        SDK_FillLogoutMsg(fill, &msg);
        break;
    case VMP_OP_START_LIVE: {
        VMP_LIVE_REQ_S req{};
        req.ulChannel = 1;
        req.ulStreamType = 1;
        req.ulLinkMode = 1;
        req.usLocalMediaPort = 7000;
        SDK_FillStartLiveMsg(fill, &req, &msg);
        break;
    }
    case VMP_OP_STOP_LIVE:
        SDK_FillStopLiveMsg(fill, 7, &msg);
        break;
    case VMP_OP_VOD_QUERY: {
        VMP_VOD_QRY_S qry{};
        qry.ulChannel = 1;
        qry.ulStart = 1700000000;
        qry.ulEnd = 1800000000;
        SDK_FillVodQryMsg(fill, &qry, &msg);
        break;
    }
    case VMP_OP_VOD_OPEN: {
        VMP_VOD_OPEN_S open{};
        open.ulChannel = 1;
        open.ulBegin = 1700000000;
        open.ulEnd = 1700000600;
        SDK_FillVodOpenMsg(fill, &open, &msg);
        break;
    }
    case VMP_OP_VOD_CONTROL:
        SDK_FillVodPlayMsg(fill, 7, VMP_PLAY_STATUS_PAUSE, VMP_PLAY_VALUE_NONE, &msg);
        break;
    case VMP_OP_VOD_STATUS:
        SDK_FillGetPlayStatusMsg(fill, 7, &msg);
        break;
    case VMP_OP_VOD_CLOSE:
        SDK_FillVodCloseMsg(fill, 7, &msg);
        break;
    case VMP_OP_SET_PRESET:
        SDK_FillSetPresetMsg(fill, 1, 2, &msg);
        break;
    case VMP_OP_PTZ:
        SDK_FillPTZCommandMsg(fill, 1, 0x504, 0, 6, &msg);
        break;
    case VMP_OP_CHANNEL_LIST:
        SDK_FillQryChlListMsg(fill, &msg);
        break;
    case VMP_OP_CHANNEL_CAP:
        SDK_FillQryChlCapMsg(fill, 1, &msg);
        break;
    case VMP_OP_LOG_QUERY: {
        VMP_LOG_QRY_S qry{};
        qry.ulMainType = 1;
        qry.ulEnd = 1800000000;
        const uint32_t page[2] = {50, 1};
        SDK_FillQryLogMsg(fill, &qry, page, &msg);
        break;
    }
    case VMP_OP_BIND_ALARM:
        SDK_FillBindNotifyMsg(fill, &msg);
        break;
    case VMP_OP_UNBIND_ALARM:
        SDK_FillUnbindNotifyMsg(fill, &msg);
        break;
    default:
        break;
    }
    return msg;
}

// Reads what the operations read from a decoded answer.
void ReadAnswer(uint16_t op, const VMP_MSG_CLS_S *rsp)
{
    switch (op) {
    case VMP_OP_LOGIN: {
        uint8_t session[SDK_VMP_LOGIN_DATA_LEN];
        const BP_IE_S *ie = VMP_GetRspIE(rsp, VMP_TAG_SESSION);
        Check(ie != nullptr && BP_IE_HEAD_LEN + BP_IELen(ie) >= sizeof session);
        std::memcpy(session, ie, sizeof session);
        g_sink = g_sink + session[sizeof session - 1] +
                 VMP_ReadIE<VMP_IE_DEVICE_INFO_S>(VMP_GetRspIE(rsp, VMP_TAG_DEVICE_INFO)).aucData[0];
        break;
    }
    case VMP_OP_LOGIN_PARAM:
        g_sink = g_sink + VMP_ReadIE<VMP_IE_PWD_PARAM_S>(VMP_GetRspIE(rsp, VMP_TAG_PWD_PARAM)).ulModulus;
        break;
    case VMP_OP_VOD_QUERY:
        for (uint32_t i = 0; i < VMP_GetRspIECnt(rsp, VMP_TAG_RECORD); ++i) {
            g_sink = g_sink + VMP_ReadIE<VMP_IE_RECORD_S>(VMP_GetRspIE(rsp, VMP_TAG_RECORD, i)).ulEnd;
        }
        break;
    case VMP_OP_VOD_STATUS:
        g_sink = g_sink + VMP_ReadIE<VMP_IE_PLAY_CONTROL_S>(VMP_GetRspIE(rsp, VMP_TAG_PLAY_CONTROL)).ulValue;
        break;
    case VMP_OP_CHANNEL_LIST:
        for (uint32_t i = 0; i < VMP_GetRspIECnt(rsp, VMP_TAG_CHANNEL_INFO); ++i) {
            tagVOLDEXVideoChlDetailInfo info{};
            VMP_ReadChannelInfo(VMP_GetRspIE(rsp, VMP_TAG_CHANNEL_INFO, i), &info);
            g_sink = g_sink + info.ulChannelID;
        }
        break;
    case VMP_OP_LOG_QUERY:
        for (uint32_t i = 0; i < VMP_GetRspIECnt(rsp, VMP_TAG_LOG_ENTRY); ++i) {
            tagVOLDEXAlarmLogInfo info{};
            VMP_ReadLogEntry(VMP_GetRspIE(rsp, VMP_TAG_LOG_ENTRY, i), &info);
            g_sink = g_sink + info.ulChannelID;
        }
        g_sink = g_sink + VMP_ReadIEU32(VMP_GetRspIE(rsp, VMP_TAG_LOG_TOTAL));
        break;
    default:
        break;
    }
}

// The stream with the sequence word put in place of its markers.
std::vector<uint8_t> WithSequence(const uint8_t *data, size_t size, uint32_t seq)
{
    std::vector<uint8_t> out(data, data + size);
    const uint32_t big = __builtin_bswap32(seq);
    for (size_t i = 0; i + 4 <= out.size(); ++i) {
        const uint8_t b = out[i];
        if ((b == 0x5E || b == 0x5F) && out[i + 1] == b && out[i + 2] == b && out[i + 3] == b) {
            std::memcpy(&out[i], b == 0x5E ? &seq : &big, 4);
            i += 3;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const Op &op = kOps[data[0] % (sizeof kOps / sizeof kOps[0])];
    SDK_USER_CB_S *user = User();
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(user, &fill);
    VMP_MSG_CLS_S *msg = Build(op.code, &fill.stFill);
    Check(msg != nullptr && msg->pstReqMsg != nullptr);
    const uint32_t seq = msg->pstReqMsg->ulSeq;

    SDK_MSG_CONN_S *entry = nullptr;
    Check(SDK_AddMsgForAlarm(msg, user, &entry) == 0);
    const std::vector<uint8_t> stream = WithSequence(data + 2, size - 2, seq);
    uint32_t seed = data[1];
    size_t pos = 0;
    while (pos < stream.size()) {
        size_t n = stream.size() - pos;
        if (data[1] != 0) {
            seed = seed * 1103515245u + 12345u;
            n = std::min<size_t>(n, 1 + (seed >> 16) % 64);
        }
        SDK_MsgRecvRsp(stream.data() + pos, static_cast<uint32_t>(n), nullptr, entry);
        pos += n;
    }

    SDK_MSG_CONN_S *handed = nullptr;
    uint32_t rc = 0;
    if (op.end == End::kDecoded) {
        rc = SDK_EndDecodedRequest(user, entry, &handed);
    } else {
        const SDK_REQUEST_RESULT_S res = SDK_EndRequest(user, entry, &handed);
        rc = res.ulCode;
        Check(!res.bFailedRsp || rc != 0);
    }
    // Success comes only with the entry; a failure leaves nothing to read or remove.
    Check((rc == 0) == (handed != nullptr));
    if (handed != nullptr) {
        Check(SDK_StoredRsp(handed) != nullptr && SDK_StoredRsp(handed)->ucMsgType == VMP_MSG_TYPE_RSP);
        if (op.end == End::kDecoded) {
            ReadAnswer(op.code, handed->pstMsg);
        }
        SDK_DelMsg(handed, user);
    }
    Check(user->pstVmp->lConnCount == 0);
    return 0;
}
