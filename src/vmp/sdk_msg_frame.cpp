// Finding VMP frames in a TCP byte stream.
#include "vmp/sdk_msg_frame.h"

#include <cstring>

namespace {

// 0 on a little-endian host, 1 on a big-endian host.
uint8_t HostOrder()
{
    const uint32_t one = 1;
    uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1 ? VMP_BYTE_ORDER_LITTLE : VMP_BYTE_ORDER_BIG;
}

// The body length at header offset 28, as stored when the frame's flag is the host's, else swapped.
uint32_t BodyLen(const uint8_t *pucHead)
{
    uint32_t len;
    std::memcpy(&len, pucHead + offsetof(VMP_MSG_HEAD_S, ulBodyLen), sizeof len);
    if (pucHead[offsetof(VMP_MSG_HEAD_S, ucByteOrder)] != HostOrder()) {
        len = __builtin_bswap32(len);
    }
    return len;
}

} // namespace

uint32_t SDK_MsgRecvParse(const uint8_t *pucData, uint32_t ulLen, uint32_t *pulStart, uint32_t *pulFrameLen,
                          uint32_t *pulSkip)
{
    uint32_t dummyStart = 0;
    uint32_t dummyLen = 0;
    uint32_t dummySkip = 0;
    uint32_t &start = pulStart != nullptr ? *pulStart : dummyStart;
    uint32_t &frameLen = pulFrameLen != nullptr ? *pulFrameLen : dummyLen;
    uint32_t &skip = pulSkip != nullptr ? *pulSkip : dummySkip;
    start = 0;
    frameLen = 0;
    skip = 0;
    if (pucData == nullptr) {
        return SDK_MSG_PARSE_NOT_YET;
    }

    // The first pair: a byte other than 0xBC restarts the count; the scan stops at the second.
    uint32_t run = 0;
    uint32_t pair = ulLen;
    for (uint32_t i = 0; i < ulLen; ++i) {
        if (pucData[i] != VMP_MAGIC_BYTE) {
            run = 0;
            continue;
        }
        if (++run == 2) {
            pair = i - 1;
            break;
        }
    }
    if (pair == ulLen) {
        // Junk. A last lone 0xBC may be the first half of a pair split between two reads.
        skip = (ulLen != 0 && pucData[ulLen - 1] == VMP_MAGIC_BYTE) ? ulLen - 1 : ulLen;
        return SDK_MSG_PARSE_NOT_YET;
    }

    start = pair;
    skip = pair;
    const uint64_t have = static_cast<uint64_t>(ulLen) - pair;
    if (have < VMP_MSG_HEAD_LEN) {
        return SDK_MSG_PARSE_NOT_YET;
    }
    const uint64_t total = static_cast<uint64_t>(BodyLen(pucData + pair)) + VMP_MSG_HEAD_LEN;
    if (total > VMP_MAX_MSG_LEN) {
        skip = pair + 1;
        return SDK_MSG_PARSE_TOO_LONG;
    }
    if (have < total) {
        return SDK_MSG_PARSE_NOT_YET;
    }
    frameLen = static_cast<uint32_t>(total);
    return SDK_MSG_PARSE_FOUND;
}

void SdkFrameAssembler::Consume(size_t ulCount)
{
    if (ulCount >= buf_.size()) {
        buf_.clear();
    } else if (ulCount != 0) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(ulCount));
    }
    // A long-lived connection keeps no more than one frame's worth of memory between reads.
    if (buf_.capacity() > SDK_MSG_RECV_BUF_LEN + SDK_MSG_RECV_BUF_LEN / 8 && buf_.size() < SDK_MSG_RECV_BUF_LEN) {
        buf_.shrink_to_fit();
    }
}
