// The login password's scrambled form (see soap_scramble.h).
#include "soap_scramble.h"

#include <cstring>
#include <mutex>

#include "soap_codes.h"

namespace {

// Turns a password into letter pairs and back, with a running key that both directions recompute
// from the plain bytes, so decoding has to start at the first pair. MW_SDK_EncryptPassword copies
// the process's settings under the mutex and passes the copy to MW_SDK_ScramblePassword. The
// transforms work on the record they are given and do not validate it; that happens in
// MW_SDK_SetScrambleSettings.
constexpr char kHighFirst = 'A'; // 'A'..'P' carry the high half of a byte
constexpr char kLowFirst = 'a';  // 'a'..'p' the low half
constexpr unsigned kHalfValues = 16;

// The key of the next byte: mixes the current key with the plain byte, so that repeated bytes do
// not repeat in the scrambled text.
uint8_t NextKey(uint8_t ucKey, uint8_t ucPlain)
{
    // The cast keeps the sum modulo 256: key 0x6B and plain 0x61 give 535 + 97 + 1 = 633, which
    // becomes 0x79.
    return static_cast<uint8_t>(ucKey * 5u + ucPlain + 1u);
}

std::mutex g_settingsMutex;
MW_SDK_SCRAMBLE_SETTINGS_S g_settings = MW_SDK_DefaultScrambleSettings();

} // namespace

MW_SDK_SCRAMBLE_SETTINGS_S MW_SDK_DefaultScrambleSettings(void)
{
    MW_SDK_SCRAMBLE_SETTINGS_S settings{};
    settings.ucKey = MW_SDK_SCRAMBLE_KEY_DEFAULT;
    // Copies the twelve letters without their terminator, which the zeroed record already
    // supplies.
    std::memcpy(settings.szEmptyWord, MW_SDK_EMPTY_WORD_DEFAULT, MW_SDK_EMPTY_WORD_LEN);
    return settings;
}

int MW_SDK_ScrambleSettingsValid(const MW_SDK_SCRAMBLE_SETTINGS_S *pstSettings)
{
    if (pstSettings == nullptr ||
        strnlen(pstSettings->szEmptyWord, sizeof pstSettings->szEmptyWord) != MW_SDK_EMPTY_WORD_LEN) {
        return 0;
    }
    for (size_t i = 0; i < MW_SDK_EMPTY_WORD_LEN; ++i) {
        if (pstSettings->szEmptyWord[i] < 'a' || pstSettings->szEmptyWord[i] > 'z') {
            return 0;
        }
    }
    return 1;
}

uint32_t MW_SDK_SetScrambleSettings(const MW_SDK_SCRAMBLE_SETTINGS_S *pstSettings)
{
    const MW_SDK_SCRAMBLE_SETTINGS_S next = pstSettings != nullptr ? *pstSettings : MW_SDK_DefaultScrambleSettings();
    // The private copy is what gets checked and then stored, so a refused record leaves the
    // current settings untouched.
    if (MW_SDK_ScrambleSettingsValid(&next) == 0) {
        return SOAP_ERR_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings = next;
    return 0;
}

void MW_SDK_GetScrambleSettings(MW_SDK_SCRAMBLE_SETTINGS_S *pstOut)
{
    if (pstOut == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    *pstOut = g_settings;
}

uint32_t MW_SDK_ScramblePassword(const MW_SDK_SCRAMBLE_SETTINGS_S *pstSettings, const char *pcPassword, size_t ulLen,
                                 size_t ulOutSize, char *pcOut)
{
    if (pstSettings == nullptr || pcOut == nullptr || (pcPassword == nullptr && ulLen != 0)) {
        return SOAP_ERR_COMMON;
    }
    if (ulLen == 0) {
        if (ulOutSize <= MW_SDK_EMPTY_WORD_LEN) {
            return SOAP_ERR_COMMON;
        }
        std::memcpy(pcOut, pstSettings->szEmptyWord, MW_SDK_EMPTY_WORD_LEN);
        pcOut[MW_SDK_EMPTY_WORD_LEN] = '\0';
        return 0;
    }
    // Dividing avoids the overflow that 2 * ulLen + 1 could suffer, and the zero test keeps
    // ulOutSize - 1 from wrapping. A 64-byte field takes 63 / 2 = 31 password bytes at most.
    if (ulOutSize == 0 || ulLen > (ulOutSize - 1) / MW_SDK_SCRAMBLE_CHARS_PER_BYTE) {
        return SOAP_ERR_COMMON;
    }
    uint8_t key = pstSettings->ucKey;
    for (size_t i = 0; i < ulLen; ++i) {
        const auto plain = static_cast<uint8_t>(pcPassword[i]);
        // With starting key 0x6B, "aa" becomes "AkBi": 0x61 ^ 0x6B = 0x0A gives "Ak", then 0x61 ^
        // 0x79 = 0x18 gives "Bi".
        const auto mixed = static_cast<uint8_t>(plain ^ key);
        pcOut[MW_SDK_SCRAMBLE_CHARS_PER_BYTE * i] = static_cast<char>(kHighFirst + (mixed >> 4));
        pcOut[MW_SDK_SCRAMBLE_CHARS_PER_BYTE * i + 1] = static_cast<char>(kLowFirst + (mixed & 0x0F));
        key = NextKey(key, plain);
    }
    pcOut[MW_SDK_SCRAMBLE_CHARS_PER_BYTE * ulLen] = '\0';
    return 0;
}

uint32_t MW_SDK_EncryptPassword(const char *pcPassword, size_t ulLen, size_t ulOutSize, char *pcOut)
{
    MW_SDK_SCRAMBLE_SETTINGS_S settings;
    // Working on a snapshot keeps the mutex free during the transform and the key and word
    // consistent with each other.
    MW_SDK_GetScrambleSettings(&settings);
    return MW_SDK_ScramblePassword(&settings, pcPassword, ulLen, ulOutSize, pcOut);
}

uint32_t MW_SDK_UnscramblePassword(const MW_SDK_SCRAMBLE_SETTINGS_S *pstSettings, const char *pcText, size_t ulLen,
                                   size_t ulOutSize, char *pcOut)
{
    if (pstSettings == nullptr || pcText == nullptr || pcOut == nullptr || ulOutSize == 0) {
        return SOAP_ERR_PARAM;
    }
    // A six-byte password also yields twelve characters, but its first is an upper-case letter, so
    // it cannot be mistaken for a valid lower-case placeholder.
    if (ulLen == MW_SDK_EMPTY_WORD_LEN && std::memcmp(pcText, pstSettings->szEmptyWord, MW_SDK_EMPTY_WORD_LEN) == 0) {
        pcOut[0] = '\0';
        return 0;
    }
    const size_t plainLen = ulLen / MW_SDK_SCRAMBLE_CHARS_PER_BYTE;
    if (ulLen == 0 || ulLen % MW_SDK_SCRAMBLE_CHARS_PER_BYTE != 0 || plainLen >= ulOutSize) {
        return SOAP_ERR_PARAM;
    }
    uint8_t key = pstSettings->ucKey;
    for (size_t i = 0; i < plainLen; ++i) {
        // A character below the range gives a negative difference that wraps to a huge unsigned
        // value, so the one upper-bound test below catches both sides.
        const unsigned high = static_cast<unsigned char>(pcText[MW_SDK_SCRAMBLE_CHARS_PER_BYTE * i]) - kHighFirst;
        const unsigned low = static_cast<unsigned char>(pcText[MW_SDK_SCRAMBLE_CHARS_PER_BYTE * i + 1]) - kLowFirst;
        if (high >= kHalfValues || low >= kHalfValues) {
            // Earlier bytes may already be in pcOut without a terminator, so the output counts
            // only when 0 is returned.
            return SOAP_ERR_PARAM;
        }
        const auto plain = static_cast<uint8_t>(((high << 4) | low) ^ key);
        pcOut[i] = static_cast<char>(plain);
        // The key advances from the recovered plain byte, exactly as it did when scrambling.
        key = NextKey(key, plain);
    }
    pcOut[plainLen] = '\0';
    return 0;
}
