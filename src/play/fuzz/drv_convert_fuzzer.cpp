// The packet-format converter over outside input: the first byte picks the conversion, the rest is
// cut into calls, each a 2-byte big-endian length and that many bytes. Calls alternate between a
// caller buffer and none; every conversion ends with its flush routine.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "drv_convert.h"
#include "fuzz_pieces.h"

namespace {
struct Pair {
    uint32_t src, dst;
};
constexpr Pair kPairs[] = {{DRV_FMT_TS, DRV_FMT_FRAME},     {DRV_FMT_TS_RTP, DRV_FMT_FRAME},
                           {DRV_FMT_RTP, DRV_FMT_FRAME},    {DRV_FMT_RTP, DRV_FMT_TS},
                           {DRV_FMT_PS_RTP, DRV_FMT_FRAME}, {DRV_FMT_FRAME, DRV_FMT_TS},
                           {DRV_FMT_FRAME, DRV_FMT_PS_RTP}};
constexpr uint32_t kCallerBuf = DRV_CONVERT_BUILD_LEN;

void Check(const uint8_t *out, uint32_t len, const std::vector<uint8_t> &caller)
{
    if (out == nullptr) {
        if (len != 0)
            std::abort();
        return;
    }
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < len; i += 97)
        sink = sink ^ out[i]; // the unit must be readable
    if (out == caller.data() && len > caller.size())
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const Pair &pair = kPairs[data[0] % (sizeof(kPairs) / sizeof(kPairs[0]))];
    DRV_CONVERT_S *conv = nullptr;
    if (DRV_ConvertPktInit(&conv, pair.src, pair.dst) != 0 || conv->pfnConvert == nullptr)
        std::abort();
    static std::vector<uint8_t> caller(kCallerBuf);
    bool useCaller = false;
    ForEachPiece(data, size, 1, [&](std::vector<uint8_t> &in) {
        uint8_t *out = useCaller ? caller.data() : nullptr;
        uint32_t outLen = useCaller ? kCallerBuf : 0;
        conv->pfnConvert(conv, in.data(), (uint32_t)in.size(), &out, &outLen);
        Check(out, outLen, caller);
        useCaller = !useCaller;
    });
    if (conv->pfnFlush != nullptr) {
        uint8_t *out = caller.data();
        uint32_t outLen = kCallerBuf;
        conv->pfnFlush(conv, &out, &outLen);
        Check(out, outLen, caller);
    }
    DRV_ConvertPktFree(conv);
    return 0;
}
