// Rows shrunk before the horizontal scaler: each output row blends the two source rows around its
// centre, weighted by the distance, edges clamped; a row that lands on a source row is that row; a
// strip from a later row is the same rows as a whole run would give.
#include "media/YuvRowScale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A plane of rows of `width` bytes in lines of `stride` bytes, every byte of row r rowValue[r], the
// padding 0xEE (read as a sample, it would show).
std::vector<uint8_t> Plane(int rows, int width, size_t stride, const std::vector<int> &rowValue)
{
    std::vector<uint8_t> plane(static_cast<size_t>(rows) * stride, 0xEE);
    for (int r = 0; r < rows; ++r) {
        for (int x = 0; x < width; ++x) {
            plane[static_cast<size_t>(r) * stride + static_cast<size_t>(x)] =
                static_cast<uint8_t>(rowValue[static_cast<size_t>(r)]);
        }
    }
    return plane;
}

TEST(YuvRowScale, EachRowBlendsTheTwoSourceRowsAroundItsCentre)
{
    const struct {
        const char *name;
        std::vector<int> source; // each source row's value
        int firstRow;
        int rows;
        double ratio;
        std::vector<int> expected; // each output row's value
    } cases[] = {
        // Row j's centre is at (j + 0.5) * ratio - 0.5 in source rows.
        {"HalvingAveragesPairs", {0, 100, 40, 60, 200, 0}, 0, 3, 2.0, {50, 50, 100}},
        {"AStripFromALaterRow", {0, 100, 40, 60, 200, 0}, 1, 2, 2.0, {50, 100}},
        {"SameCountCopies", {7, 9, 11}, 0, 3, 1.0, {7, 9, 11}},
        {"ThirdsWeighTheNearerRowMore", {0, 90, 180}, 0, 2, 1.5, {23, 158}},
        {"ClampedAtTheTopAndBottom", {10, 250}, 0, 4, 0.5, {10, 70, 190, 250}},
        {"LastStripClampedAtTheBottom", {10, 250}, 3, 1, 0.5, {250}},
        {"OneSourceRowFillsAll", {42}, 0, 3, 1.0 / 3, {42, 42, 42}},
        {"ExtremesDoNotOverflow", {255, 255, 0, 0}, 0, 2, 2.0, {255, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kWidth = 5; // odd: a vectorised loop's tail is checked too
        constexpr size_t kStride = 8;
        const int sourceRows = static_cast<int>(c.source.size());
        const std::vector<uint8_t> from = Plane(sourceRows, kWidth, kStride, c.source);
        constexpr size_t kOutStride = 6;
        std::vector<uint8_t> to(static_cast<size_t>(c.rows) * kOutStride, 0xAB);
        scalePlaneRows(from.data(), kStride, sourceRows, to.data(), kOutStride, c.firstRow, c.rows, kWidth, c.ratio);
        for (int j = 0; j < c.rows; ++j) {
            for (int x = 0; x < kWidth; ++x) {
                EXPECT_EQ(to[static_cast<size_t>(j) * kOutStride + static_cast<size_t>(x)],
                          c.expected[static_cast<size_t>(j)])
                    << "row " << j << " column " << x;
            }
            EXPECT_EQ(to[static_cast<size_t>(j) * kOutStride + kWidth], 0xAB) << "padding of row " << j << " kept";
        }
    }
}

} // namespace
