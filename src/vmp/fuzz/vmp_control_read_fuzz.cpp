// Fuzz target over a recorder's control answers as the SDK reads them into the public records: the
// first input byte chooses the answer (even: channel list, odd: log query), the rest is its body.
// The decoded elements go through the channel and log-entry readers; the body's first bytes also
// go through the channel-text reader directly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vmp/msg/vmp_msg.h"
#include "vmp/vmp_control_read.h"

namespace {

volatile uint32_t g_sink;

std::vector<uint8_t> Frame(uint16_t op, const uint8_t *body, size_t len)
{
    VMP_MSG_HEAD_S head{};
    head.aucMagic[0] = 0xBC;
    head.aucMagic[1] = 0xBC;
    head.ucMsgType = VMP_MSG_TYPE_RSP;
    head.usOpCode = op;
    head.ulBodyLen = static_cast<uint32_t>(len);
    head.ucByteOrder = VMP_BYTE_ORDER_LITTLE;
    std::vector<uint8_t> frame(sizeof head + len);
    std::memcpy(frame.data(), &head, sizeof head);
    if (len != 0) {
        std::memcpy(frame.data() + sizeof head, body, len);
    }
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size - 1 > VMP_MAX_MSG_LEN - VMP_MSG_HEAD_LEN) {
        return 0;
    }
    const bool log = (data[0] & 1) != 0;
    const uint8_t *body = data + 1;
    const size_t len = size - 1;
    g_sink = g_sink + VMP_LogChannelNumber(reinterpret_cast<const char *>(body), len);

    const uint16_t op = log ? VMP_OP_LOG_QUERY : VMP_OP_CHANNEL_LIST;
    const std::vector<uint8_t> frame = Frame(op, body, len);
    VmpMsgPtr msg(VMP_CreateMsgCls(op, nullptr));
    if (!msg || VMP_CopyRspMsg(msg.get(), frame.data(), static_cast<uint32_t>(frame.size())) != VMP_OK ||
        VMP_Decode_Rsp(msg.get()) != VMP_OK) {
        return 0;
    }
    const uint16_t tag = log ? VMP_TAG_LOG_ENTRY : VMP_TAG_CHANNEL_INFO;
    const uint32_t n = VMP_GetRspIECnt(msg.get(), tag);
    for (uint32_t i = 0; i < n; ++i) {
        if (log) {
            tagVOLDEXAlarmLogInfo entry;
            VMP_ReadLogEntry(VMP_GetRspIE(msg.get(), tag, i), &entry);
            g_sink = g_sink + entry.ulChannelID + entry.stTime.dwYear +
                     static_cast<uint32_t>(strlen(entry.szUserAddr)) + static_cast<uint32_t>(strlen(entry.szUserName));
        } else {
            tagVOLDEXVideoChlDetailInfo channel;
            VMP_ReadChannelInfo(VMP_GetRspIE(msg.get(), tag, i), &channel);
            g_sink = g_sink + channel.ulChannelID + static_cast<uint32_t>(strlen(channel.szName)) +
                     static_cast<uint32_t>(strlen(channel.szAddress));
        }
    }
    return 0;
}
