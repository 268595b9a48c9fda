/*
 * Resamples a plane down its columns: rowBlendFor picks two neighbouring source rows and a weight
 * for an output row, which is then copied or blended by blendRows. No state is kept between calls,
 * so a plane can be done in strips.
 */
#include "media/YuvRowScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kWeightOne = 256; // the weights' unit: 8 bits, so a blended sample fits 16 bits

} // namespace

#if defined(__x86_64__) && defined(__GNUC__)
// Where the processor has AVX2 its version runs, twice as wide.
__attribute__((target_clones("avx2", "default")))
#endif
void blendRows(const uint8_t *a, const uint8_t *b, uint8_t *to, int width, int weight)
{
    // Written for the compiler to vectorise.
    const auto wa = static_cast<uint16_t>(kWeightOne - weight);
    const auto wb = static_cast<uint16_t>(weight);
    for (int x = 0; x < width; ++x) {
        // At most 255 * 256 + 128 = 65408, so the sum stays within 16 bits.
        const auto sum = static_cast<uint16_t>(a[x] * wa + b[x] * wb + kWeightOne / 2);
        to[x] = static_cast<uint8_t>(sum >> 8);
    }
}

RowBlend rowBlendFor(int row, int fromRows, double ratio)
{
    // Centres are matched, hence the halves: row 0 at ratio 2 lands on 0.5 * 2 - 0.5 = 0.5, so
    // rows 0 and 1 get weight 128.
    const double at = std::clamp((row + 0.5) * ratio - 0.5, 0.0, static_cast<double>(fromRows - 1));
    RowBlend blend;
    blend.top = std::min(static_cast<int>(at), fromRows - 1);
    blend.bottom = std::min(blend.top + 1, fromRows - 1);
    blend.weight = static_cast<int>(std::lround((at - blend.top) * kWeightOne));
    if (blend.top == blend.bottom) {
        blend.weight = 0;
    } else if (blend.weight == kWeightOne) {
        // A fraction just under 1 rounds to 256; naming the lower row alone keeps weights within
        // 0..255 and lets the caller copy.
        blend.top = blend.bottom;
        blend.weight = 0;
    }
    return blend;
}

void scalePlaneRows(const uint8_t *from, size_t fromStride, int fromRows, uint8_t *to, size_t toStride, int firstRow,
                    int rows, int width, double ratio)
{
    if (fromRows <= 0 || rows <= 0 || width <= 0) {
        return;
    }
    for (int j = 0; j < rows; ++j) {
        const RowBlend blend = rowBlendFor(firstRow + j, fromRows, ratio);
        uint8_t *row = to + static_cast<size_t>(j) * toStride;
        const uint8_t *upper = from + static_cast<size_t>(blend.top) * fromStride;
        if (blend.weight == 0) {
            std::memcpy(row, upper, static_cast<size_t>(width));
        } else {
            blendRows(upper, from + static_cast<size_t>(blend.bottom) * fromStride, row, width, blend.weight);
        }
    }
}
