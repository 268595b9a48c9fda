// MD5 message digest, RFC 1321.
#include "sdk_md5.h"

#include <cstdio>
#include <cstring>

namespace {

// Computes MD5 digests incrementally or in one call. MD5Init sets the starting state, MD5Update
// counts the input and feeds it to Transform in 64-byte blocks while keeping any remainder in the
// context, and MD5Final pads, writes the digest and clears the context. The calls must come in
// that order, and a finished context needs MD5Init before it is used again. MD5_Digest runs the
// whole sequence, and MD5_HexDigest turns its result into text.
constexpr uint32_t kInitState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-step shift amounts and the sine-derived constants of RFC 1321 section 3.4.
constexpr uint32_t kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                                 14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                                 4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// A power of two, which lets the code use & (kBlockLen - 1) as the remainder.
constexpr size_t kBlockLen = 64;

inline uint32_t RotateLeft(uint32_t x, uint32_t n)
{
    // n must lie in 1..31, as a shift by 32 is undefined; the values in kShift run from 4 to 23.
    return (x << n) | (x >> (32 - n));
}

void Transform(uint32_t state[4], const uint8_t block[kBlockLen])
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        // Builds each word low byte first by shifts, so the result does not depend on the host's
        // byte order: bytes 01 02 03 04 give 0x04030201.
        m[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f;
        uint32_t g;
        // Each group of 16 steps has its own mixing function f and its own order g of reading the
        // message words, and uses every word once. Step 17, for example, reads word (5 * 17 + 1) %
        // 16 = 6.
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Computed before the shuffle below, because it needs the old values of all four
        // variables. Overflow wraps at 32 bits, as the algorithm requires.
        const uint32_t next = b + RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the state it started from, which chains the blocks together.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

extern "C" {

void MD5Init(SDK_MD5_CTX_S *pstCtx)
{
    std::memcpy(pstCtx->aulState, kInitState, sizeof kInitState);
    pstCtx->aulCount[0] = 0;
    pstCtx->aulCount[1] = 0;
    std::memset(pstCtx->aucBuffer, 0, sizeof pstCtx->aucBuffer);
}

void MD5Update(SDK_MD5_CTX_S *pstCtx, const void *pData, size_t ulLen)
{
    // Returns before touching pData, so a null pointer with length 0 does no harm.
    if (ulLen == 0) {
        return;
    }
    const auto *in = static_cast<const uint8_t *>(pData);
    // Bytes waiting in the buffer, taken from the bit count before it grows: after 100 bytes it is
    // 800 bits, and 100 & 63 = 36.
    size_t used = (pstCtx->aulCount[0] >> 3) & (kBlockLen - 1);
    // The two words are joined to carry from low to high: a low word of 0xFFFFFFF8 plus one byte
    // becomes 0, with the high word one larger.
    const uint64_t bits =
        (static_cast<uint64_t>(pstCtx->aulCount[1]) << 32 | pstCtx->aulCount[0]) + (static_cast<uint64_t>(ulLen) << 3);
    pstCtx->aulCount[0] = static_cast<uint32_t>(bits);
    pstCtx->aulCount[1] = static_cast<uint32_t>(bits >> 32);
    // With 36 bytes waiting there is room for 28. An input of 20 is only appended; one of 100
    // fills the block with 28, passes 64 on directly and leaves 8 in the buffer.
    if (used != 0) {
        const size_t room = kBlockLen - used;
        if (ulLen < room) {
            std::memcpy(pstCtx->aucBuffer + used, in, ulLen);
            return;
        }
        std::memcpy(pstCtx->aucBuffer + used, in, room);
        Transform(pstCtx->aulState, pstCtx->aucBuffer);
        in += room;
        ulLen -= room;
    }
    while (ulLen >= kBlockLen) {
        Transform(pstCtx->aulState, in);
        in += kBlockLen;
        ulLen -= kBlockLen;
    }
    if (ulLen > 0) {
        // The buffer is empty here, so the rest goes to its start.
        std::memcpy(pstCtx->aucBuffer, in, ulLen);
    }
}

void MD5Final(SDK_MD5_CTX_S *pstCtx, uint8_t aucDigest[MD5_DIGEST_LEN])
{
    uint8_t lengthBytes[8];
    // The length is saved first, since the padding passes through MD5Update too and would be
    // counted.
    for (int i = 0; i < 4; ++i) {
        lengthBytes[i] = static_cast<uint8_t>(pstCtx->aulCount[0] >> (8 * i));
        lengthBytes[i + 4] = static_cast<uint8_t>(pstCtx->aulCount[1] >> (8 * i));
    }
    // Pad with 0x80 and zeros to 56 bytes mod 64, then the 64-bit bit count.
    static const uint8_t kPadding[kBlockLen] = {0x80};
    const size_t used = (pstCtx->aulCount[0] >> 3) & (kBlockLen - 1);
    // The padding is 1 to 64 bytes. With 3 bytes waiting it is 53, reaching 56; with 60 there is
    // no room left for the length, so 60 more bytes run on to position 56 of the next block.
    const size_t padLen = used < 56 ? 56 - used : 120 - used;
    MD5Update(pstCtx, kPadding, padLen);
    // These 8 bytes complete the last block, so aulState is final after this call.
    MD5Update(pstCtx, lengthBytes, sizeof lengthBytes);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Low byte first, the same order in which Transform reads its words.
            aucDigest[i * 4 + j] = static_cast<uint8_t>(pstCtx->aulState[i] >> (8 * j));
        }
    }
    std::memset(pstCtx, 0, sizeof *pstCtx);
}

void MD5_Digest(const void *pData, size_t ulLen, uint8_t aucDigest[MD5_DIGEST_LEN])
{
    SDK_MD5_CTX_S ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, pData, ulLen);
    MD5Final(&ctx, aucDigest);
}

void MD5_HexDigest(const void *pData, size_t ulLen, char *pszOut)
{
    static const char kHex[] = "0123456789abcdef";
    uint8_t digest[MD5_DIGEST_LEN];
    MD5_Digest(pData, ulLen, digest);
    for (size_t i = 0; i < MD5_DIGEST_LEN; ++i) {
        // The high half comes first: 0xa7 becomes "a7".
        pszOut[i * 2] = kHex[digest[i] >> 4];
        pszOut[i * 2 + 1] = kHex[digest[i] & 0x0f];
    }
    pszOut[MD5_DIGEST_LEN * 2] = '\0';
}

} // extern "C"
