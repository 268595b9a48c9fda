// The image path's one-pass shrink: a row shrunk eight outputs at a time (one to eight loads of the
// source row per eight) gives what one output at a time gives, for ratios from 1 to 20 and rows
// too short for a load; rows converted sixteen pixels at a time give what one pixel at a time
// gives, and that is the program's formula; a whole shrink writes each output row's pixels and
// nothing beside them.
#include "media/YuvShrink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t &b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

TEST(YuvShrink, RowsShrunkEightAtATimeEqualOneAtATime)
{
    const struct {
        const char *name;
        int from, to;
        int windows; // loads per eight outputs where the processor has the vector step
    } cases[] = {
        {"SameWidth", 640, 640, 1},        {"FourPanesOfD1", 720, 638, 1},    {"OnePaneOf1080p", 1920, 1278, 1},
        {"HalfOfAnOddWidth", 719, 360, 1}, {"SixteenPanesOfD1", 720, 318, 2}, {"SixteenPanesOf1080p", 1920, 318, 4},
        {"TwentyToOne", 2000, 100, 8},     {"ShorterThanALoad", 12, 7, 0},    {"OneOutput", 600, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RowShrink shrink(c.from, c.to, static_cast<double>(c.from) / c.to);
        const std::vector<uint8_t> row = RandomBytes(static_cast<size_t>(c.from), static_cast<uint32_t>(c.from * c.to));
        std::vector<uint8_t> fast(static_cast<size_t>(shrink.paddedOutputs()), 0xAB);
        std::vector<uint8_t> plain(static_cast<size_t>(c.to), 0xCD);
        shrink.run(row.data(), fast.data());
        shrink.runPlain(row.data(), plain.data());
        EXPECT_EQ(std::vector<uint8_t>(fast.begin(), fast.begin() + c.to), plain);
#if defined(__x86_64__) || defined(__i386__)
        if (__builtin_cpu_supports("ssse3")) {
            EXPECT_EQ(shrink.windows(), c.windows);
        }
#endif
    }
}

// Along a row as down the columns: output x blends the two samples around (x + 0.5) * ratio - 0.5.
TEST(YuvShrink, EachOutputBlendsTheTwoSamplesAroundItsCentre)
{
    // Long enough for the vector step: 16 samples of 0, 100, 40, 60, ... halved.
    std::vector<uint8_t> row;
    for (int i = 0; i < 16; ++i) {
        row.push_back(static_cast<uint8_t>(i % 2 == 0 ? 40 * (i % 3) : 100 + i));
    }
    const RowShrink halve(16, 8, 2.0);
    std::vector<uint8_t> out(static_cast<size_t>(halve.paddedOutputs()));
    halve.run(row.data(), out.data());
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(out[static_cast<size_t>(x)], (row[2 * x] + row[2 * x + 1] + 1) / 2) << "output " << x;
    }
}

TEST(YuvShrink, RowsConvertedSixteenAtATimeFollowTheFormula)
{
    for (int width : {1, 15, 16, 17, 33, 638, 1279}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const std::vector<uint8_t> y = RandomBytes(static_cast<size_t>(width), 1u + width);
        const std::vector<uint8_t> u = RandomBytes(static_cast<size_t>(width + 1) / 2, 2u + width);
        const std::vector<uint8_t> v = RandomBytes(static_cast<size_t>(width + 1) / 2, 3u + width);
        std::vector<uint8_t> fast(static_cast<size_t>(width) * 4 + 4, 0xAB);
        std::vector<uint8_t> plain(static_cast<size_t>(width) * 4, 0xCD);
        convertYuvRow(y.data(), u.data(), v.data(), fast.data(), width);
        convertYuvRowPlain(y.data(), u.data(), v.data(), plain.data(), width);
        EXPECT_EQ(std::vector<uint8_t>(fast.begin(), fast.begin() + width * 4), plain);
        EXPECT_EQ(fast[static_cast<size_t>(width) * 4], 0xAB) << "nothing written past the row";
        for (int x = 0; x < width; ++x) {
            const double luma = y[static_cast<size_t>(x)];
            const double cb = u[static_cast<size_t>(x / 2)] - 128.0;
            const double cr = v[static_cast<size_t>(x / 2)] - 128.0;
            const double want[3] = {luma + 2.03211 * cb, luma - 0.39465 * cb - 0.58060 * cr, luma + 1.13983 * cr};
            for (int channel = 0; channel < 3; ++channel) {
                const double exact = std::clamp(want[channel], 0.0, 255.0);
                ASSERT_NEAR(plain[static_cast<size_t>(x) * 4 + static_cast<size_t>(channel)], exact, 1.5)
                    << "pixel " << x << " channel " << channel;
            }
            ASSERT_EQ(plain[static_cast<size_t>(x) * 4 + 3], 0xFF) << "opaque";
        }
    }
}

TEST(YuvShrink, WritesEachOutputRowAndNothingBesideIt)
{
    constexpr int kWidth = 96, kHeight = 64, kToWidth = 45, kToHeight = 27;
    constexpr ptrdiff_t kStride = 64 * 4;
    const std::vector<uint8_t> y = RandomBytes(kWidth * kHeight, 7);
    const std::vector<uint8_t> u = RandomBytes(kWidth / 2 * kHeight / 2, 8);
    const std::vector<uint8_t> v = RandomBytes(kWidth / 2 * kHeight / 2, 9);
    YuvShrinker shrinker;
    EXPECT_FALSE(shrinker.prepare(kWidth, kHeight, kWidth + 2, kHeight)) << "an enlargement";
    EXPECT_FALSE(shrinker.prepare(kWidth - 1, kHeight, 10, 10)) << "an odd side";
    ASSERT_TRUE(shrinker.prepare(kWidth, kHeight, kToWidth, kToHeight));
    std::vector<uint8_t> pixels(static_cast<size_t>(kStride) * (kToHeight + 1), 0xAB);
    shrinker.shrink({y.data(), kWidth, kWidth, kHeight}, {u.data(), kWidth / 2, kWidth / 2, kHeight / 2},
                    {v.data(), kWidth / 2, kWidth / 2, kHeight / 2}, pixels.data(), kStride);
    for (int j = 0; j <= kToHeight; ++j) {
        for (ptrdiff_t at = 0; at < kStride; ++at) {
            const bool written = j < kToHeight && at < kToWidth * 4;
            const uint8_t byte = pixels[static_cast<size_t>(j * kStride + at)];
            if (!written) {
                ASSERT_EQ(byte, 0xAB) << "row " << j << " byte " << at;
            } else if (at % 4 == 3) {
                ASSERT_EQ(byte, 0xFF) << "row " << j << " pixel " << at / 4;
            }
        }
    }
}

} // namespace
