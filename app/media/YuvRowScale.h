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
