// Fuzzes the framing of pushed JPEG pictures: bytes arrive in reads of the given size into a
// small reassembly buffer, and every frame delivered must be whole and well formed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rm_jpeg.h"

namespace {

constexpr size_t kCapacity = 4096; /* small, so that "buffer full" and "too long" are reached */

uint32_t Word(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void OnFrame(void *, const uint8_t *f, size_t len)
{
    if (len < 28 || Word(f) != kRmJpegHeadMarker || Word(f + 16) != kRmJpegKind || Word(f + 8) + 16u != len ||
        Word(f + len - 8) != kRmJpegTailMarker)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t chunk = static_cast<size_t>(data[0]) * 4 + 1;
    data += 1;
    size -= 1;
    static std::vector<uint8_t> buf(kCapacity);
    size_t held = 0, pos = 0;
    while (pos < size) {
        if (held == kCapacity)
            held = 0; /* "Buffer For Tcp Data Full;Drop All Data" */
        size_t n = std::min({chunk, size - pos, kCapacity - held});
        std::memcpy(buf.data() + held, data + pos, n);
        held += n;
        pos += n;
        held = RM_ParseJpegTcpData(buf.data(), held, kCapacity, OnFrame, nullptr, nullptr);
    }
    return 0;
}
