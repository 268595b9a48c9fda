// The bytes of a whole VMP message for tests: header in host order (little-endian flag), then the
// body. Header-only, so the SDK's network tests can use it without the codec-test helpers.
#ifndef VMP_TEST_FRAME_H
#define VMP_TEST_FRAME_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "vmp/msg/vmp_msg.h"

namespace vmp_test {

inline std::vector<uint8_t> FrameBytes(uint8_t type, uint16_t op, uint32_t seq, uint16_t result,
                                       const std::vector<uint8_t> &body)
{
    VMP_MSG_HEAD_S head{};
    head.aucMagic[0] = head.aucMagic[1] = VMP_MAGIC_BYTE;
    head.ucByte2 = VMP_HEAD_BYTE2;
    head.ucMsgType = type;
    head.usOpCode = op;
    head.usResult = result;
    head.ulSeq = seq;
    head.ulBodyLen = static_cast<uint32_t>(body.size());
    std::vector<uint8_t> out(sizeof head);
    std::memcpy(out.data(), &head, sizeof head);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace vmp_test

#endif // VMP_TEST_FRAME_H
