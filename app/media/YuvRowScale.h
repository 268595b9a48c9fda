#pragma once
// Vertical bilinear resampling of one 8-bit plane, row by row: output row j takes the two source
// rows around (j + 0.5) * ratio - 0.5 (edges clamped), weighted in 1/256ths. Shrinking a picture's
// rows first leaves the horizontal scaler only the rows that are shown; a few output rows at a time
// (from firstRow on) keep the rows shrunk small.

#include <cstddef>
#include <cstdint>

// Writes output rows firstRow .. firstRow + rows - 1, of `width` bytes, to `to` (lines of `toStride`
// bytes, the first of them firstRow's) from `fromRows` rows of `from` (lines of `fromStride` bytes);
// ratio is source rows per output row of the picture's luma (chroma planes take the luma's ratio, so
// their rows stay centred between the luma rows).
void scalePlaneRows(const uint8_t *from, size_t fromStride, int fromRows, uint8_t *to, size_t toStride, int firstRow,
                    int rows, int width, double ratio);

// The two source rows output row `row` blends (top, and bottom with `weight` in 1/256ths; weight 0
// is the top row alone) for `fromRows` source rows and that ratio.
struct RowBlend {
    int top = 0;
    int bottom = 0;
    int weight = 0;
};
RowBlend rowBlendFor(int row, int fromRows, double ratio);

// One blended row: (a * (256 - weight) + b * weight + 128) / 256, `width` bytes.
void blendRows(const uint8_t *a, const uint8_t *b, uint8_t *to, int width, int weight);
