// Base64, RFC 4648 section 4.
#include "sdk_base64.h"

extern "C" int SDK_Base64Encode(char *pszOut, const unsigned char *pucData, int lLen)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int out = 0;
    int i = 0;
    // The bound admits a group only when all three of its bytes exist; a zero or negative length
    // skips the loop.
    for (; i + 2 < lLen; i += 3) {
        // Three bytes become four 6-bit indexes: 4D 61 6E packs to 0x4D616E, splits into 19, 22, 5
        // and 46, and yields TWFu.
        const unsigned v =
            (static_cast<unsigned>(pucData[i]) << 16) | (static_cast<unsigned>(pucData[i + 1]) << 8) | pucData[i + 2];
        pszOut[out++] = kAlphabet[(v >> 18) & 0x3f];
        pszOut[out++] = kAlphabet[(v >> 12) & 0x3f];
        pszOut[out++] = kAlphabet[(v >> 6) & 0x3f];
        pszOut[out++] = kAlphabet[v & 0x3f];
    }
    const int rest = lLen > i ? lLen - i : 0;
    if (rest == 1) {
        // The missing low bits stay zero, so a lone 0x4D gives indexes 19 and 16, written TQ==.
        const unsigned v = static_cast<unsigned>(pucData[i]) << 16;
        pszOut[out++] = kAlphabet[(v >> 18) & 0x3f];
        pszOut[out++] = kAlphabet[(v >> 12) & 0x3f];
        pszOut[out++] = '=';
        pszOut[out++] = '=';
    } else if (rest == 2) {
        const unsigned v = (static_cast<unsigned>(pucData[i]) << 16) | (static_cast<unsigned>(pucData[i + 1]) << 8);
        pszOut[out++] = kAlphabet[(v >> 18) & 0x3f];
        pszOut[out++] = kAlphabet[(v >> 12) & 0x3f];
        pszOut[out++] = kAlphabet[(v >> 6) & 0x3f];
        pszOut[out++] = '=';
    }
    pszOut[out] = '\0';
    // The count includes the terminator: three input bytes return 5, none return 1.
    return out + 1;
}
