/*
 * Shrinks an I420 picture and converts it to 32-bit pixels (B, G, R, 0xFF in memory), two output
 * rows at a time, so only a few rows of working memory are needed. YuvShrinker::prepare builds the
 * tables for a pair of sizes and must have succeeded before shrink uses them. Each output row is
 * blended down the columns first, then shrunk along the row by RowShrink, then coloured by
 * convertYuvRow. On x86 the last two steps pick AVX2, SSSE3 or plain code at run time; all give
 * the same bytes, so a change to the arithmetic of one must be made in the others.
 */
#include "media/YuvShrink.h"

#include "media/YuvRowScale.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define YUV_SHRINK_X86 1
#endif

namespace {

constexpr int kShrinkWeightOne = 256;  // weights along the rows in 1/256ths, as down the columns
constexpr int kGroupOutputs = 8;       // outputs of one vector step along a row
constexpr int kWindowBytes = 16;       // bytes of one load of the source row
constexpr uint8_t kPickNothing = 0x80; // a shuffle index that gives 0
constexpr int kChromaCentre = 128;

// round(chroma * coefficient / 256) as the vector step computes it: (c * 128 * k + 2^14) >> 15.
inline int chromaTerm(int chroma, int coefficient)
{
    // Chroma is centred here, so times 128 it spans -16384..16256 and fits the vector step's
    // signed 16 bits. Halves round upwards: with a coefficient of 128, chroma 3 gives 65536 >> 15
    // = 2 and chroma -3 gives -32768 >> 15 = -1.
    return (chroma * 128 * coefficient + (1 << 14)) >> 15;
}

inline uint8_t clampSample(int value)
{
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

#ifdef YUV_SHRINK_X86
bool hasSsse3()
{
    // Asked once and kept, since the answer is needed again for every row.
    static const bool has = __builtin_cpu_supports("ssse3") != 0;
    return has;
}

bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

// Makes eight outputs per group. Each of the group's Windows loads supplies some of the left and
// right samples through its shuffle table, and the results are ORed together. The tables come from
// RowShrink's constructor; `to` must have room for groups * 8 bytes, also where the last group is
// partly padding.
template <int Windows>
__attribute__((target("ssse3"))) void shrinkGroupsSsse3(int groups, const int32_t *start, const uint8_t *pickLeft,
                                                        const uint8_t *pickRight, const uint16_t *weightLeft,
                                                        const uint16_t *weightRight, const uint8_t *from, uint8_t *to)
{
    const __m128i rounding = _mm_set1_epi16(kShrinkWeightOne / 2);
    for (int g = 0; g < groups; ++g) {
        __m128i left = _mm_setzero_si128();
        __m128i right = _mm_setzero_si128();
        for (int k = 0; k < Windows; ++k) {
            const int at = g * Windows + k;
            const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + start[at]));
            // An output's index is set in one window's table and gives 0 in the others, so OR
            // merges the windows without mixing samples. The odd bytes give 0 too, which widens
            // each sample to 16 bits.
            left = _mm_or_si128(left, _mm_shuffle_epi8(source, _mm_loadu_si128(reinterpret_cast<const __m128i *>(
                                                                   pickLeft + at * kWindowBytes))));
            right = _mm_or_si128(right, _mm_shuffle_epi8(source, _mm_loadu_si128(reinterpret_cast<const __m128i *>(
                                                                     pickRight + at * kWindowBytes))));
        }
        const __m128i wl = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weightLeft + g * kGroupOutputs));
        const __m128i wr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(weightRight + g * kGroupOutputs));
        // The two weights of an output add up to 256, so the sum is at most 255 * 256 + 128 =
        // 65408: it fits 16 bits, but only as an unsigned number.
        const __m128i sum =
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(left, wl), _mm_mullo_epi16(right, wr)), rounding);
        // The shift must be the logical one: sums above 32767 would count as negative in an
        // arithmetic shift.
        const __m128i shrunk = _mm_srli_epi16(sum, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(to + g * kGroupOutputs), _mm_packus_epi16(shrunk, shrunk));
    }
}

// The same two groups at a time, one in each 128-bit lane.
template <int Windows>
__attribute__((target("avx2"))) void shrinkGroupsAvx2(int groups, const int32_t *start, const uint8_t *pickLeft,
                                                      const uint8_t *pickRight, const uint16_t *weightLeft,
                                                      const uint16_t *weightRight, const uint8_t *from, uint8_t *to)
{
    const __m256i rounding = _mm256_set1_epi16(kShrinkWeightOne / 2);
    int g = 0;
    for (; g + 2 <= groups; g += 2) {
        __m256i left = _mm256_setzero_si256();
        __m256i right = _mm256_setzero_si256();
        for (int k = 0; k < Windows; ++k) {
            const int first = g * Windows + k;
            // The same window of the next group. It goes into the high lane, because the byte
            // shuffle below picks only within its own lane: each group needs its own 16 source
            // bytes there.
            const int second = first + Windows;
            const __m256i source = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(from + start[second]),
                                                       reinterpret_cast<const __m128i *>(from + start[first]));
            const __m256i pickL =
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(pickLeft + second * kWindowBytes),
                                    reinterpret_cast<const __m128i *>(pickLeft + first * kWindowBytes));
            const __m256i pickR =
                _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(pickRight + second * kWindowBytes),
                                    reinterpret_cast<const __m128i *>(pickRight + first * kWindowBytes));
            left = _mm256_or_si256(left, _mm256_shuffle_epi8(source, pickL));
            right = _mm256_or_si256(right, _mm256_shuffle_epi8(source, pickR));
        }
        const __m256i wl = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weightLeft + g * kGroupOutputs));
        const __m256i wr = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(weightRight + g * kGroupOutputs));
        const __m256i sum =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(left, wl), _mm256_mullo_epi16(right, wr)), rounding);
        const __m256i shrunk = _mm256_srli_epi16(sum, 8);
        // Each lane's eight outputs in its low eight bytes: both together.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(shrunk, shrunk), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + g * kGroupOutputs), _mm256_castsi256_si128(packed));
    }
    // An odd group count leaves one group; the tables are moved on to it, while `from` stays, as
    // the starts count from the row's first byte.
    if (g < groups) {
        shrinkGroupsSsse3<Windows>(groups - g, start + g * Windows, pickLeft + g * Windows * kWindowBytes,
                                   pickRight + g * Windows * kWindowBytes, weightLeft + g * kGroupOutputs,
                                   weightRight + g * kGroupOutputs, from, to + g * kGroupOutputs);
    }
}

// Sixteen pixels from x (even) on.
__attribute__((target("ssse3"))) inline void convertBlockSsse3(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                                               uint8_t *pixels, int x)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i centre = _mm_set1_epi16(kChromaCentre);
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x));
    const __m128i yl = _mm_unpacklo_epi8(luma, zero);
    const __m128i yh = _mm_unpackhi_epi8(luma, zero);
    // Centred chroma times 128, the form _mm_mulhrs_epi16 needs to give (c * 128 * k + 2^14) >>
    // 15, the same as chromaTerm. Eight chroma samples are loaded for sixteen pixels, so nothing
    // is read past x / 2 + 7.
    const __m128i cb = _mm_slli_epi16(
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + x / 2)), zero), centre),
        7);
    const __m128i cr = _mm_slli_epi16(
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + x / 2)), zero), centre),
        7);
    // One term per chroma sample, then each for its two pixels.
    const __m128i tr = _mm_mulhrs_epi16(cr, _mm_set1_epi16(YuvColourFormula::kRv));
    // Both green terms are rounded before they are added, as in convertYuvRowPlain; rounding their
    // sum instead could differ by one.
    const __m128i tg = _mm_add_epi16(_mm_mulhrs_epi16(cb, _mm_set1_epi16(YuvColourFormula::kGu)),
                                     _mm_mulhrs_epi16(cr, _mm_set1_epi16(YuvColourFormula::kGv)));
    const __m128i tb = _mm_mulhrs_epi16(cb, _mm_set1_epi16(YuvColourFormula::kBu));
    // Unpacking the terms with themselves doubles each one for its two neighbouring pixels, which
    // is why x has to be even. The saturating pack then clamps to 0..255 as clampSample does.
    const __m128i r =
        _mm_packus_epi16(_mm_add_epi16(yl, _mm_unpacklo_epi16(tr, tr)), _mm_add_epi16(yh, _mm_unpackhi_epi16(tr, tr)));
    const __m128i g =
        _mm_packus_epi16(_mm_sub_epi16(yl, _mm_unpacklo_epi16(tg, tg)), _mm_sub_epi16(yh, _mm_unpackhi_epi16(tg, tg)));
    const __m128i b =
        _mm_packus_epi16(_mm_add_epi16(yl, _mm_unpacklo_epi16(tb, tb)), _mm_add_epi16(yh, _mm_unpackhi_epi16(tb, tb)));
    // Pairs B with G and R with 0xFF as bytes, then interleaves those pairs as 16-bit units, which
    // leaves B, G, R, 0xFF for each pixel.
    const __m128i bgLow = _mm_unpacklo_epi8(b, g);
    const __m128i bgHigh = _mm_unpackhi_epi8(b, g);
    const __m128i raLow = _mm_unpacklo_epi8(r, opaque);
    const __m128i raHigh = _mm_unpackhi_epi8(r, opaque);
    auto *out = reinterpret_cast<__m128i *>(pixels + static_cast<ptrdiff_t>(x) * 4);
    _mm_storeu_si128(out, _mm_unpacklo_epi16(bgLow, raLow));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bgLow, raLow));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
}

// Thirty-two pixels from x (even) on: as convertBlockSsse3, each 128-bit lane sixteen of them.
__attribute__((target("avx2"))) inline void convertBlockAvx2(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                                             uint8_t *pixels, int x)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i centre = _mm256_set1_epi16(kChromaCentre);
    const __m256i opaque = _mm256_set1_epi8(static_cast<char>(0xFF));
    // Lane 0: pixels x .. x + 15 and their chroma; lane 1: the next sixteen.
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + x));
    const __m256i yl = _mm256_unpacklo_epi8(luma, zero);
    const __m256i yh = _mm256_unpackhi_epi8(luma, zero);
    // The widening load puts chroma samples 0-7 in lane 0 and 8-15 in lane 1. The unpacks below
    // work per lane, so each term meets the luma of its own pixels, such as sample 8 with pixels
    // 16 and 17.
    const __m256i cb = _mm256_slli_epi16(
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(u + x / 2))), centre),
        7);
    const __m256i cr = _mm256_slli_epi16(
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x / 2))), centre),
        7);
    const __m256i tr = _mm256_mulhrs_epi16(cr, _mm256_set1_epi16(YuvColourFormula::kRv));
    const __m256i tg = _mm256_add_epi16(_mm256_mulhrs_epi16(cb, _mm256_set1_epi16(YuvColourFormula::kGu)),
                                        _mm256_mulhrs_epi16(cr, _mm256_set1_epi16(YuvColourFormula::kGv)));
    const __m256i tb = _mm256_mulhrs_epi16(cb, _mm256_set1_epi16(YuvColourFormula::kBu));
    const __m256i r = _mm256_packus_epi16(_mm256_add_epi16(yl, _mm256_unpacklo_epi16(tr, tr)),
                                          _mm256_add_epi16(yh, _mm256_unpackhi_epi16(tr, tr)));
    const __m256i g = _mm256_packus_epi16(_mm256_sub_epi16(yl, _mm256_unpacklo_epi16(tg, tg)),
                                          _mm256_sub_epi16(yh, _mm256_unpackhi_epi16(tg, tg)));
    const __m256i b = _mm256_packus_epi16(_mm256_add_epi16(yl, _mm256_unpacklo_epi16(tb, tb)),
                                          _mm256_add_epi16(yh, _mm256_unpackhi_epi16(tb, tb)));
    const __m256i bgLow = _mm256_unpacklo_epi8(b, g);
    const __m256i bgHigh = _mm256_unpackhi_epi8(b, g);
    const __m256i raLow = _mm256_unpacklo_epi8(r, opaque);
    const __m256i raHigh = _mm256_unpackhi_epi8(r, opaque);
    // Per lane: pixels 0-3, 4-7 (low halves), 8-11, 12-15 (high halves); put back in order.
    const __m256i p0 = _mm256_unpacklo_epi16(bgLow, raLow);
    const __m256i p1 = _mm256_unpackhi_epi16(bgLow, raLow);
    const __m256i p2 = _mm256_unpacklo_epi16(bgHigh, raHigh);
    const __m256i p3 = _mm256_unpackhi_epi16(bgHigh, raHigh);
    auto *out = reinterpret_cast<__m256i *>(pixels + static_cast<ptrdiff_t>(x) * 4);
    // 0x20 joins the low lanes of two registers and 0x31 their high lanes: first pixels 0-7 and
    // 8-15, then 16-23 and 24-31.
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
}

// The same in blocks of thirty-two, then of sixteen.
__attribute__((target("avx2"))) int convertRowAvx2(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                                   uint8_t *pixels, int width)
{
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        convertBlockAvx2(y, u, v, pixels, x);
    }
    for (; x + 16 <= width; x += 16) {
        convertBlockSsse3(y, u, v, pixels, x);
    }
    if (x == width) {
        return width;
    }
    // The rest is done by one block that overlaps pixels already written. Width 37: a block of 32,
    // then last = 21 & ~1 = 20 covers pixels 20-35, and 36 is returned, leaving one pixel to the
    // caller. A width below 16 would make this start negative.
    const int last = (width - 16) & ~1;
    convertBlockSsse3(y, u, v, pixels, last);
    return last + 16;
}

// A row of at least 16 pixels: blocks of sixteen, the last one reaching back from the row's end (its
// pixels already written get the same values again; it starts on an even pixel, so an odd row's
// last pixel is left); answers the pixels done, from the first.
__attribute__((target("ssse3"))) int convertRowSsse3(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                                     uint8_t *pixels, int width)
{
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        convertBlockSsse3(y, u, v, pixels, x);
    }
    if (x == width) {
        return width;
    }
    const int last = (width - 16) & ~1;
    convertBlockSsse3(y, u, v, pixels, last);
    return last + 16;
}
#endif

} // namespace

// Reference form of the conversion, with no minimum width; a width of 0 writes nothing. Two
// neighbouring pixels share the chroma sample x / 2, so y must point at an even pixel of the row.
void convertYuvRowPlain(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *pixels, int width)
{
    for (int x = 0; x < width; ++x) {
        const int cb = u[x / 2] - kChromaCentre;
        const int cr = v[x / 2] - kChromaCentre;
        const int luma = y[x];
        uint8_t *pixel = pixels + static_cast<ptrdiff_t>(x) * 4;
        pixel[0] = clampSample(luma + chromaTerm(cb, YuvColourFormula::kBu));
        pixel[1] = clampSample(luma - (chromaTerm(cb, YuvColourFormula::kGu) + chromaTerm(cr, YuvColourFormula::kGv)));
        pixel[2] = clampSample(luma + chromaTerm(cr, YuvColourFormula::kRv));
        pixel[3] = 0xFF;
    }
}

// Converts exactly `width` pixels, reading `width` luma and (width + 1) / 2 chroma bytes. Rows
// under 16 pixels go wholly through the plain code, since the vector rows need one full block.
void convertYuvRow(const uint8_t *y, const uint8_t *u, const uint8_t *v, uint8_t *pixels, int width)
{
    // Stays even whatever path is taken, so done / 2 below is the chroma sample of the next pixel.
    int done = 0;
#ifdef YUV_SHRINK_X86
    if (width >= 16 && hasAvx2()) {
        done = convertRowAvx2(y, u, v, pixels, width);
    } else if (width >= 16 && hasSsse3()) {
        done = convertRowSsse3(y, u, v, pixels, width);
    }
#endif
    // Every pixel without the vector step, else an odd row's last one (its chroma sample is whole).
    convertYuvRowPlain(y + done, u + done / 2, v + done / 2, pixels + static_cast<ptrdiff_t>(done) * 4, width - done);
}

// Works out once, for each output, its left sample and the weight of the sample to its right, then
// lays the same choices out as shuffle and weight tables for the vector step. The plain tables are
// filled in either case, as runPlain and the table building both read them.
RowShrink::RowShrink(int from, int to, double ratio) : from_(from), to_(to)
{
    left_.resize(static_cast<size_t>(to));
    weight_.resize(static_cast<size_t>(to));
    for (int x = 0; x < to; ++x) {
        // Placed as the rows are placed down the columns.
        const RowBlend blend = rowBlendFor(x, from, ratio);
        left_[static_cast<size_t>(x)] = blend.top;
        weight_[static_cast<size_t>(x)] = static_cast<uint16_t>(blend.weight);
    }
#ifdef YUV_SHRINK_X86
    // A row shorter than one 16-byte load has to stay plain. This is decided per row kind: for a
    // picture 30 wide the luma row can use vectors while its chroma row of 15 cannot.
    if (!hasSsse3() || from < kWindowBytes || to <= 0) {
        return;
    }
    // The last sample has no right neighbour and stands in for it; without the limit a load could
    // need a byte past the row.
    const auto rightOf = [&](int x) { return std::min(left_[static_cast<size_t>(x)] + 1, from - 1); };
    // The fewest loads per eight outputs that hold each output's two samples.
    for (int windows = 1; windows <= kGroupOutputs && windows_ == 0; windows *= 2) {
        // At ratio 2 eight outputs use samples 0 to 15, so one load does. At ratio 3 they use 1 to
        // 23, too many for one load, but four use 1 to 11, so two loads do.
        const int per = kGroupOutputs / windows;
        bool fits = true;
        for (int first = 0; first < to && fits; first += per) {
            const int last = std::min(first + per, to) - 1;
            fits = rightOf(last) - left_[static_cast<size_t>(first)] < kWindowBytes;
        }
        // Eight windows hold one output each, whose two samples are at most one byte apart, so the
        // loop ends with a fit and the division by windows_ below is not by zero.
        windows_ = fits ? windows : 0;
    }
    const int groups = paddedOutputs() / kGroupOutputs;
    const int per = kGroupOutputs / windows_;
    start_.assign(static_cast<size_t>(groups * windows_), 0);
    // Slots past the last output keep this value and zero weights, so padding comes out as (0 +
    // 128) >> 8 = 0, whatever was loaded.
    pickLeft_.assign(start_.size() * kWindowBytes, kPickNothing);
    pickRight_.assign(start_.size() * kWindowBytes, kPickNothing);
    weightLeft_.assign(static_cast<size_t>(paddedOutputs()), 0);
    weightRight_.assign(static_cast<size_t>(paddedOutputs()), 0);
    for (int g = 0; g < groups; ++g) {
        for (int k = 0; k < windows_; ++k) {
            const int first = g * kGroupOutputs + k * per;
            const size_t at = static_cast<size_t>(g * windows_ + k);
            // A load never reaches past the row: near its end it starts 16 bytes before the end.
            const int start = first < to ? std::min(left_[static_cast<size_t>(first)], from - kWindowBytes) : 0;
            start_[at] = start;
            for (int x = first; x < std::min(first + per, to); ++x) {
                // Two bytes per output, counted from the start of the group and not of the window:
                // each window's outputs land in their own 16-bit places, ready for the OR.
                const size_t pick = at * kWindowBytes + static_cast<size_t>(x - g * kGroupOutputs) * 2;
                // Relative to the load and within 0..15: either the fit test held the span below
                // 16, or the load was moved back to end at the row's last byte.
                pickLeft_[pick] = static_cast<uint8_t>(left_[static_cast<size_t>(x)] - start);
                pickRight_[pick] = static_cast<uint8_t>(rightOf(x) - start);
                const int weight = weight_[static_cast<size_t>(x)];
                weightLeft_[static_cast<size_t>(x)] = static_cast<uint16_t>(kShrinkWeightOne - weight);
                weightRight_[static_cast<size_t>(x)] = static_cast<uint16_t>(weight);
            }
        }
    }
#endif
}

// Outputs rounded up to whole groups of eight, so 10 gives 16. The vector step writes this many
// bytes, and buffers handed to run must be this long, not just to_.
int RowShrink::paddedOutputs() const
{
    return (to_ + kGroupOutputs - 1) / kGroupOutputs * kGroupOutputs;
}

// Does the same sums as the vector step straight from left_ and weight_, and writes to_ bytes
// without padding.
void RowShrink::runPlain(const uint8_t *from, uint8_t *into) const
{
    for (int x = 0; x < to_; ++x) {
        const int left = left_[static_cast<size_t>(x)];
        const int weight = weight_[static_cast<size_t>(x)];
        const int right = std::min(left + 1, from_ - 1);
        into[x] = static_cast<uint8_t>(
            (from[left] * (kShrinkWeightOne - weight) + from[right] * weight + kShrinkWeightOne / 2) >> 8);
    }
}

void RowShrink::run(const uint8_t *from, uint8_t *into) const
{
#ifdef YUV_SHRINK_X86
    const int groups = paddedOutputs() / kGroupOutputs;
    const bool wide = hasAvx2();
    // Takes both versions for one window count, as the count is a template argument and has to be
    // spelled out in each case below. The tables serve both versions unchanged.
    const auto step = [&](auto groupsStep, auto wideStep) {
        (wide ? wideStep : groupsStep)(groups, start_.data(), pickLeft_.data(), pickRight_.data(), weightLeft_.data(),
                                       weightRight_.data(), from, into);
    };
    // A count other than 0 is set only after the SSSE3 test in the constructor, so the vector code
    // is not reached on a processor without it. Rows without tables fall to runPlain.
    switch (windows_) {
    case 1:
        step(shrinkGroupsSsse3<1>, shrinkGroupsAvx2<1>);
        return;
    case 2:
        step(shrinkGroupsSsse3<2>, shrinkGroupsAvx2<2>);
        return;
    case 4:
        step(shrinkGroupsSsse3<4>, shrinkGroupsAvx2<4>);
        return;
    case 8:
        step(shrinkGroupsSsse3<8>, shrinkGroupsAvx2<8>);
        return;
    default:
        break;
    }
#endif
    runPlain(from, into);
}

// Accepts even picture sizes of at least 2 x 2 and targets no larger than the picture either way;
// a target of the same size is allowed. On false the tables of an earlier call remain, so shrink
// must not be called for the refused sizes.
bool YuvShrinker::prepare(int width, int height, int toWidth, int toHeight)
{
    if (width < 2 || height < 2 || (width & 1) != 0 || (height & 1) != 0 || toWidth < 1 || toHeight < 1 ||
        toWidth > width || toHeight > height) {
        return false;
    }
    // Building the tables costs far more than this test, so a caller can call prepare before every
    // picture.
    if (width == width_ && height == height_ && toWidth == toWidth_ && toHeight == toHeight_) {
        return true;
    }
    width_ = width;
    height_ = height;
    toWidth_ = toWidth;
    toHeight_ = toHeight;
    // Chroma takes the luma's ratio both ways, so that its samples stay centred on their pixels.
    const double columnsRatio = static_cast<double>(width) / toWidth;
    luma_ = RowShrink(width, toWidth, columnsRatio);
    // An odd width rounds the chroma up, so its own ratio would differ. From 8 to 5 pixels the
    // shared ratio is 1.6, while 4 to 3 chroma samples would give 1.33 and drift. The last sample
    // then lands at 2.5 * 1.6 - 0.5 = 3.5 and is clamped to 3.
    chroma_ = RowShrink(width / 2, (toWidth + 1) / 2, columnsRatio);
    const double rowsRatio = static_cast<double>(height) / toHeight;
    lumaRows_.resize(static_cast<size_t>(toHeight));
    for (int j = 0; j < toHeight; ++j) {
        lumaRows_[static_cast<size_t>(j)] = rowBlendFor(j, height, rowsRatio);
    }
    // One chroma row per pair of output rows, rounded up so that the last row of an odd height has
    // one as well.
    chromaRows_.resize(static_cast<size_t>((toHeight + 1) / 2));
    for (int k = 0; k < (toHeight + 1) / 2; ++k) {
        chromaRows_[static_cast<size_t>(k)] = rowBlendFor(k, height / 2, rowsRatio);
    }
    // Holds one blended source row before it is shrunk along its length. It is sized for luma, and
    // the chroma rows, half as wide, use it too.
    blend_.resize(static_cast<size_t>(width));
    // The padded length matters: for 10 outputs the vector step writes 16 bytes, six beyond the
    // pixels shown.
    lumaRow_.resize(static_cast<size_t>(luma_.paddedOutputs()));
    cbRow_.resize(static_cast<size_t>(chroma_.paddedOutputs()));
    crRow_.resize(cbRow_.size());
    return true;
}

// Gives the source row for one output row: a pointer into the plane itself when a single row is
// enough, else the blend in blend_. The next call may overwrite blend_, so the result has to be
// used before then. plane.width must not exceed the width given to prepare.
const uint8_t *YuvShrinker::sourceRow(const YuvPlaneView &plane, const RowBlend &at)
{
    const uint8_t *top = plane.data + static_cast<size_t>(at.top) * plane.stride;
    if (at.weight == 0) {
        return top;
    }
    blendRows(top, plane.data + static_cast<size_t>(at.bottom) * plane.stride, blend_.data(), plane.width, at.weight);
    return blend_.data();
}

// Writes toHeight_ rows of toWidth_ * 4 bytes, `stride` bytes apart, and leaves the bytes between
// rows alone. The planes must have the sizes last accepted by prepare; they are not checked here.
void YuvShrinker::shrink(const YuvPlaneView &y, const YuvPlaneView &u, const YuvPlaneView &v, uint8_t *pixels,
                         ptrdiff_t stride)
{
    for (int pair = 0; pair < toHeight_; pair += 2) {
        // The chroma rows of this pair of output rows, then each of its rows shrunk and converted.
        const RowBlend &chromaRow = chromaRows_[static_cast<size_t>(pair / 2)];
        // Shrunk into cbRow_ at once, because the V row on the next line may be blended into the
        // same blend_.
        chroma_.run(sourceRow(u, chromaRow), cbRow_.data());
        chroma_.run(sourceRow(v, chromaRow), crRow_.data());
        // With an odd height the last pair has one row: for 5 rows, pair 4 handles row 4 alone.
        for (int j = pair; j < std::min(pair + 2, toHeight_); ++j) {
            luma_.run(sourceRow(y, lumaRows_[static_cast<size_t>(j)]), lumaRow_.data());
            // Given toWidth_ and not the padded length, so the padding stays in the row buffers
            // and never reaches the pixels beside the picture.
            convertYuvRow(lumaRow_.data(), cbRow_.data(), crRow_.data(), pixels + stride * j, toWidth_);
        }
    }
}
