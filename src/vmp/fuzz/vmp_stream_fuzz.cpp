// Fuzz target over the framing of a recorder's TCP stream, as the receive callbacks run it: the
// stream arrives in reads whose sizes the input chooses, frames are cut out of the carry-over,
// converted to host order and copied into a message object. The first input byte is the seed of
// the read sizes (1 to 64 bytes, or 7168 when it is 0); the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vmp/msg/vmp_msg.h"
#include "vmp/sdk_msg_frame.h"

namespace {

constexpr size_t kMaxRead = 7168;

void Check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

uint32_t AnnouncedBody(const uint8_t *frame)
{
    uint32_t len;
    std::memcpy(&len, frame + offsetof(VMP_MSG_HEAD_S, ulBodyLen), sizeof len);
    return frame[offsetof(VMP_MSG_HEAD_S, ucByteOrder)] == VMP_BYTE_ORDER_LITTLE ? len : __builtin_bswap32(len);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    uint32_t seed = data[0];
    const uint8_t *stream = data + 1;
    const size_t len = size - 1;

    SdkFrameAssembler framer;
    VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_KEEPALIVE, nullptr));
    size_t pos = 0;
    while (pos < len) {
        size_t n = kMaxRead;
        if (data[0] != 0) {
            seed = seed * 1103515245u + 12345u;
            n = 1 + (seed >> 16) % 64;
        }
        n = n < len - pos ? n : len - pos;
        framer.Feed(stream + pos, n, [&msg](uint8_t *frame, uint32_t frameLen) {
            Check(frameLen >= VMP_MSG_HEAD_LEN && frameLen <= VMP_MAX_MSG_LEN);
            Check(frame[0] == VMP_MAGIC_BYTE && frame[1] == VMP_MAGIC_BYTE);
            Check(static_cast<uint64_t>(AnnouncedBody(frame)) + VMP_MSG_HEAD_LEN == frameLen);
            VMP_ConvertRecvMsg(frame, frameLen);
            if (VMP_CopyRspMsg(msg.get(), frame, frameLen) == VMP_OK) {
                VMP_Decode_Rsp(msg.get());
            }
            return (frame[3] & 1) != 0 ? SdkFrameAssembler::Next::kDropRest : SdkFrameAssembler::Next::kContinue;
        });
        Check(framer.Pending() <= SDK_MSG_RECV_BUF_LEN);
        pos += n;
    }
    return 0;
}
