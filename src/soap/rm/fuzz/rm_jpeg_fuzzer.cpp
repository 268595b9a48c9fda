// Fuzzes the framing of pushed JPEG pictures: bytes arrive in reads of the given size into a
// small reassembly buffer, and every frame delivered must be whole and well formed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rm_jpeg.h"
#include "sdk_bytes.h"

namespace {

constexpr size_t kCapacity = 4096; /* small, so that "buffer full" and "too long" are reached */

void OnFrame(void *, const uint8_t *f, size_t len)
{
    if (len < 28 || SDK_LoadBE32(f) != kRmJpegHeadMarker || SDK_LoadBE32(f + 16) != kRmJpegKind ||
        SDK_LoadBE32(f + 8) + 16u != len || SDK_LoadBE32(f + len - 8) != kRmJpegTailMarker)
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
