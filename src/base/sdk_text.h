/*
 * sdk_text.h - bounded copies of C texts into fixed-size fields. Every layer (SDK, players,
 * cloud client, application) copies names, addresses and identifiers into records this way: the
 * copy never writes past the field and always leaves it terminated.
 */
#ifndef SDK_TEXT_H
#define SDK_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>

/* Copies at most ulKeep characters of pcSrc (null copies nothing) into pcDst, a field of ulCap
 * bytes, cut to ulCap - 1 characters and terminated. The bytes after the terminator are left as
 * they were. The count of characters copied; nothing is written when ulCap is 0. */
size_t SDK_CopyText(char *pcDst, size_t ulCap, const char *pcSrc, size_t ulKeep = SIZE_MAX);

/* The same into a character array: the field's size is the array's. */
template <size_t N>
size_t SDK_CopyText(char (&acDst)[N], const char *pcSrc, size_t ulKeep = SIZE_MAX)
{
    return SDK_CopyText(acDst, N, pcSrc, ulKeep);
}

/* Copies the whole text and terminates it; false, with the field untouched, when the text and
 * its terminator do not fit ulCap bytes. */
bool SDK_CopyWhole(char *pcDst, size_t ulCap, std::string_view text);

#endif /* SDK_TEXT_H */
