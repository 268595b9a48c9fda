#pragma once
// The image path's one pass from an I420 picture to a view's pixels when the view shows it at its
// size or smaller: each pair of output rows is shrunk from the picture (bilinear both ways: down
// the columns as scalePlaneRows does, and along the rows the same way, output column x taking the
// two source columns around (x + 0.5) * ratio - 0.5, weighted in 1/256ths) and converted at once by
// the program's colour formula into RGB32 (B, G, R, 0xFF in memory), each chroma sample for a
// 2 x 2 block of pixels. The rows stay in the cache between the steps; along the rows the shrink
// takes 8 outputs and the conversion 16 pixels at a time where the processor has SSSE3.

#include "media/YuvRowScale.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The program's formula for full-range samples (Cb and Cr centred on 128), its coefficients in
// 1/256ths: R = Y + 1.13983 Cr, G = Y - 0.39465 Cb - 0.58060 Cr, B = Y + 2.03211 Cb. Each chroma
// term is rounded on its own: round(c * k / 256).
struct YuvColourFormula {
    static constexpr int kRv = 292;
    static constexpr int kGu = 101;
    static constexpr int kGv = 149;
    static constexpr int kBu = 520;
};

// A row of `width` pixels (RGB32) from `width` luma samples and (width + 1) / 2 of each chroma.
void convertYuvRow(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *pixels, int width);
// The same one pixel at a time (what the vector steps must give).
void convertYuvRowPlain(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *pixels, int width);

// One row of `from` samples shrunk to `to` (to <= from), the ratio given (chroma takes the luma's).
class RowShrink {
public:
    RowShrink() = default;
    RowShrink(int from, int to, double ratio);
    // Writes `to` outputs from `from` samples; `into` has room for paddedOutputs() bytes.
    void run(const uint8_t *from, uint8_t *into) const;
    // The same one output at a time.
    void runPlain(const uint8_t *from, uint8_t *into) const;
    int paddedOutputs() const;
    // Loads of the source row per eight outputs (1, 2, 4 or 8), 0 when each output is made alone.
    int windows() const { return windows_; }

private:
    int from_ = 0;
    int to_ = 0;
    std::vector<int32_t> left_;    // each output's left sample
    std::vector<uint16_t> weight_; // the right sample's weight in 1/256ths
    // Eight outputs at a time, each picked out of one of `windows_` 16-byte loads of the row: where
    // each load starts, the byte shuffles that take each output's two samples out of it as 16-bit
    // lanes, and each lane's two weights.
    int windows_ = 0;
    std::vector<int32_t> start_;
    std::vector<uint8_t> pickLeft_, pickRight_;
    std::vector<uint16_t> weightLeft_, weightRight_;
};

// One of the picture's planes as the shrink reads it: its first sample, line length and size.
struct YuvPlaneView {
    const uint8_t *data = nullptr;
    size_t stride = 0;
    int width = 0;
    int height = 0;
};

class YuvShrinker {
public:
    // Prepares the shrink of a window of width x height luma samples (both even; chroma of half
    // each) to toWidth x toHeight pixels, neither larger than the window's side. False when the
    // sizes do not allow it. Kept while the sizes stay.
    bool prepare(int width, int height, int toWidth, int toHeight);
    // Writes the prepared window of the planes (luma, Cb, Cr) to `pixels`, lines of `stride` bytes:
    // toWidth x 4 bytes of each of toHeight lines, nothing else.
    void shrink(const YuvPlaneView &y, const YuvPlaneView &u, const YuvPlaneView &v, uint8_t *pixels, ptrdiff_t stride);

private:
    // The plane's row an output row takes: one of its rows, or two blended into blend_.
    const uint8_t *sourceRow(const YuvPlaneView &plane, const RowBlend &at);

    int width_ = 0, height_ = 0, toWidth_ = 0, toHeight_ = 0;
    RowShrink luma_, chroma_;
    std::vector<RowBlend> lumaRows_, chromaRows_; // each output row's source rows
    std::vector<uint8_t> blend_, lumaRow_, cbRow_, crRow_;
};
