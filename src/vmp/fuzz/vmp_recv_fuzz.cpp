// Fuzz target over what a recorder can send: byte-order conversion, the element search and walk,
// and the decoders of every message class on both sides. The first input byte chooses options
// (bit 0: make the header's body length agree with the input, so that decoders are reached);
// the rest is the message.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vmp/msg/vmp_msg.h"

namespace {

constexpr uint16_t kOps[] = {0,   1,   2,   3,   4,   5,   6,   7,   100, 102, 105, 201,
                             202, 204, 205, 206, 400, 407, 501, 506, 706, 707, 1602};

volatile uint32_t g_sink;

void Touch(const BP_IE_S *ie)
{
    uint32_t sum = BP_IETag(ie);
    const uint8_t *value = BP_IEValue(ie);
    for (uint16_t i = 0; i < BP_IELen(ie); ++i) {
        sum += value[i];
    }
    g_sink = g_sink + sum;
}

// Reads every element a decoder left in the object.
void ReadDecoded(const VMP_MSG_CLS_S *msg, uint16_t op, bool rsp)
{
    uint32_t cnt = 0;
    const VMP_IE_DESC_S *list = rsp ? VMP_GetRspIEList(op, &cnt) : VMP_GetReqIEList(op, &cnt);
    for (uint32_t k = 0; k < cnt; ++k) {
        const uint16_t tag = list[k].usTag;
        const uint32_t n = rsp ? VMP_GetRspIECnt(msg, tag) : VMP_GetReqIECnt(msg, tag);
        for (uint32_t i = 0; i < n; ++i) {
            Touch(rsp ? VMP_GetRspIE(msg, tag, i) : VMP_GetReqIE(msg, tag, i));
        }
    }
}

void SearchAndWalk(const std::vector<uint8_t> &bytes)
{
    VMP_MSG_HEAD_S *head = nullptr;
    if (BP_AllocRecvMsg(static_cast<uint32_t>(bytes.size()), &head) != VMP_OK) {
        return;
    }
    memcpy(head, bytes.data(), bytes.size());
    g_sink = g_sink + BP_CheckMsgBody(head);
    BP_IE_S *ie = nullptr;
    while (BP_NextIE(head, ie, &ie) == VMP_OK) {
        Touch(ie);
        BP_IE_S *found = nullptr;
        uint16_t n = 0;
        if (BP_FindIEArray(head, BP_IETag(ie), &found, &n) == VMP_OK) {
            Touch(found);
        }
    }
    BP_FreeMsgData(head);
}

void DecodeAll(const std::vector<uint8_t> &bytes)
{
    const auto len = static_cast<uint32_t>(bytes.size());
    for (const uint16_t op : kOps) {
        VmpMsgPtr msg(VMP_CreateMsgCls(op, nullptr));
        if (!msg) {
            continue;
        }
        if (VMP_CopyRspMsg(msg.get(), bytes.data(), len) == VMP_OK && VMP_Decode_Rsp(msg.get()) == VMP_OK) {
            ReadDecoded(msg.get(), op, true);
            if (op == VMP_OP_CHANNEL_CAP_V2) {
                VMP_VIDEO_CFG_S cfg{};
                VMP_GetStreamCfgFromRsp(msg.get(), bytes[VMP_MSG_HEAD_LEN - 1], 16, &cfg, nullptr);
            }
        }
        if (VMP_CopyReqMsg(msg.get(), bytes.data(), len) == VMP_OK && VMP_DecodeReq(msg.get()) == VMP_OK) {
            ReadDecoded(msg.get(), op, false);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size - 1 > VMP_MAX_MSG_LEN) {
        return 0;
    }
    const uint8_t options = data[0];
    std::vector<uint8_t> msg(data + 1, data + size);
    if ((options & 1) != 0 && msg.size() >= VMP_MSG_HEAD_LEN) {
        const auto body = static_cast<uint32_t>(msg.size() - VMP_MSG_HEAD_LEN);
        const bool big = msg[offsetof(VMP_MSG_HEAD_S, ucByteOrder)] != VMP_BYTE_ORDER_LITTLE;
        for (int i = 0; i < 4; ++i) {
            msg[offsetof(VMP_MSG_HEAD_S, ulBodyLen) + i] = static_cast<uint8_t>(body >> (big ? 24 - 8 * i : 8 * i));
        }
    }

    // Conversion in both directions on copies, then the receive path's conversion in place.
    for (const uint8_t from : {VMP_BYTE_ORDER_LITTLE, VMP_BYTE_ORDER_BIG}) {
        std::vector<uint8_t> copy = msg;
        VMP_ConvertMsgOrder(copy.data(), static_cast<uint32_t>(copy.size()), from);
    }
    if (!msg.empty()) {
        VMP_ConvertRecvMsg(msg.data(), static_cast<uint32_t>(msg.size()));
    }

    SearchAndWalk(msg);
    if (msg.size() >= VMP_MSG_HEAD_LEN) {
        DecodeAll(msg);
    }
    return 0;
}
