/*
 * Expands G.711 bytes to 16-bit samples by arithmetic instead of tables; the buffer routine checks
 * its arguments, then runs one of the two per-sample functions.
 */
#include "g711.h"

#include <cstdint>

namespace {

constexpr uint8_t kSignBit = 0x80;
constexpr uint8_t kSegmentMask = 0x70;
constexpr int kSegmentShift = 4;
constexpr uint8_t kQuantMask = 0x0F;
constexpr int kUlawBias = 0x84;
constexpr uint8_t kAlawToggle = 0x55;

} // namespace

int16_t G711_UlawToLinear(uint8_t ucCode)
{
    // Mu-law is sent inverted. Code 0x00 becomes 0xFF: (15 << 3) + 132 = 252, shifted by 7 is
    // 32256, and with the sign bit set the result is 132 - 32256 = -32124.
    uint8_t u = (uint8_t)~ucCode;
    int t = ((u & kQuantMask) << 3) + kUlawBias;
    t <<= (u & kSegmentMask) >> kSegmentShift;
    return (int16_t)((u & kSignBit) != 0 ? (kUlawBias - t) : (t - kUlawBias));
}

int16_t G711_AlawToLinear(uint8_t ucCode)
{
    uint8_t a = (uint8_t)(ucCode ^ kAlawToggle);
    int t = (a & kQuantMask) << 4;
    int seg = (a & kSegmentMask) >> kSegmentShift;
    switch (seg) {
    case 0:
        t += 8;
        break;
    case 1:
        t += 0x108;
        break;
    default:
        // Code 0x2A toggles to 0x7F: (240 + 0x108) << 6 = 32256, negated because the sign bit is
        // clear.
        t += 0x108;
        t <<= seg - 1;
        break;
    }
    return (int16_t)((a & kSignBit) != 0 ? t : -t);
}

int32_t G711Decoder(const uint8_t *pucIn, int32_t lInLen, int16_t *psOut, int32_t *plOutBytes, int32_t lLaw)
{
    if (pucIn == nullptr || psOut == nullptr || plOutBytes == nullptr) {
        return G711_ERR_NULL;
    }
    // The upper bound keeps the byte count, twice the length, within int32_t.
    if (lInLen < 0 || lInLen > INT32_MAX / 2) {
        return G711_ERR_LENGTH;
    }
    if (lLaw == G711_LAW_ULAW) {
        for (int32_t i = 0; i < lInLen; ++i) {
            psOut[i] = G711_UlawToLinear(pucIn[i]);
        }
    } else if (lLaw == G711_LAW_ALAW) {
        for (int32_t i = 0; i < lInLen; ++i) {
            psOut[i] = G711_AlawToLinear(pucIn[i]);
        }
    } else {
        return G711_ERR_LAW;
    }
    *plOutBytes = lInLen * 2;
    return 0;
}
