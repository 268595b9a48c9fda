#include "media/YuvRowScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kWeightOne = 256; // the weights' unit: 8 bits, so a blended sample fits 16 bits

// One blended row: (a * (256 - w) + b * w + 128) / 256. Written for the compiler to vectorise.
void blendRow(const uint8_t *a, const uint8_t *b, uint8_t *to, int width, int weight)
{
    const auto wa = static_cast<uint16_t>(kWeightOne - weight);
    const auto wb = static_cast<uint16_t>(weight);
    for (int x = 0; x < width; ++x) {
        const auto sum = static_cast<uint16_t>(a[x] * wa + b[x] * wb + kWeightOne / 2);
        to[x] = static_cast<uint8_t>(sum >> 8);
    }
}

} // namespace

void scalePlaneRows(const uint8_t *from, size_t fromStride, int fromRows, uint8_t *to, size_t toStride, int firstRow,
                    int rows, int width, double ratio)
{
    if (fromRows <= 0 || rows <= 0 || width <= 0) {
        return;
    }
    for (int j = 0; j < rows; ++j) {
        const double at = std::clamp((firstRow + j + 0.5) * ratio - 0.5, 0.0, static_cast<double>(fromRows - 1));
        const int top = std::min(static_cast<int>(at), fromRows - 1);
        const int bottom = std::min(top + 1, fromRows - 1);
        const int weight = static_cast<int>(std::lround((at - top) * kWeightOne));
        uint8_t *row = to + static_cast<size_t>(j) * toStride;
        const uint8_t *upper = from + static_cast<size_t>(top) * fromStride;
        if (weight == 0 || top == bottom) {
            std::memcpy(row, upper, static_cast<size_t>(width));
        } else if (weight == kWeightOne) {
            std::memcpy(row, from + static_cast<size_t>(bottom) * fromStride, static_cast<size_t>(width));
        } else {
            blendRow(upper, from + static_cast<size_t>(bottom) * fromStride, row, width, weight);
        }
    }
}
