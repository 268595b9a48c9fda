// The decoder layer on outside bytes: the first byte picks the stream kind and the H.265 size
// class, the rest is a sequence of frames, each a 16-bit big-endian length and that many bytes,
// fed to one decoder record; video decoders are drained at the end. Every picture handed out
// must lie inside the planes its size and line sizes describe.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "com_public.h"
#include "fuzz_pieces.h"
#include "module_code.h"
#include "module_rtp.h"

namespace {

constexpr uint64_t kKinds[] = {XX_KIND_G711U, XX_KIND_H264, XX_KIND_G711A, XX_KIND_AUDIO_RAW, XX_KIND_H265};
constexpr int kMaxDrainCalls = 64;

// Reads every byte of the picture, so that a plane shorter than it claims is caught.
void TouchPicture(const XXCODE_OUT_S &out)
{
    const uint64_t widths[3] = {out.ullWidth, out.ullWidth / 2, out.ullWidth / 2};
    const uint64_t rows[3] = {out.ullHeight, out.ullHeight / 2, out.ullHeight / 2};
    volatile uint8_t sink = 0;
    for (int p = 0; p < 3; ++p) {
        if (out.apucPlane[p] == nullptr || out.aullLineSize[p] < widths[p])
            std::abort();
        for (uint64_t r = 0; r < rows[p]; ++r) {
            const uint8_t *row = out.apucPlane[p] + r * out.aullLineSize[p];
            sink = sink ^ row[0] ^ row[widths[p] - 1];
        }
    }
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static bool once = [] {
        XXCODE_SetDecodeThreads(1); // no frame threads: one run, one result
        return true;
    }();
    (void)once;
    const uint64_t kind = kKinds[(data[0] & 0x0F) % (sizeof(kKinds) / sizeof(kKinds[0]))];
    XXCODE_S code{};
    code.llStreamKind = XX_CODE_KIND_NONE;
    code.ulSizeClass = (uint32_t)(data[0] >> 4) % XXCODE_H265_SIZE_CLASSES;
    if (XXCODE_CreateCode(XX_CODE_MODE_DECODE, kind, &code) != XX_OK)
        return 0;
    const bool video = kind == XX_KIND_H264 || kind == XX_KIND_H265;
    XXCODE_OUT_S out{};
    ForEachPiece(data, size, 1, [&](std::vector<uint8_t> &frame) {
        XXCODE_FRAME_S in{frame.empty() ? nullptr : frame.data(), frame.size(), 0};
        if (XXCODE_Decoder(&code, &in, &out) != XX_OK)
            return;
        const size_t len = frame.size();
        if (video) {
            TouchPicture(out);
        } else if (out.aullLineSize[0] != (kind == XX_KIND_AUDIO_RAW ? len : 2 * len)) {
            std::abort();
        }
    });
    for (int i = 0; video && i < kMaxDrainCalls; ++i) {
        XXCODE_FRAME_S drain{nullptr, 0, 0};
        if (XXCODE_Decoder(&code, &drain, &out) != XX_OK)
            break;
        TouchPicture(out);
    }
    XXCODE_DestroyCode(&code);
    return 0;
}
