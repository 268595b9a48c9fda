// Bounded text copies (see sdk_text.h).
#include "sdk_text.h"

#include <cstring>

// Copies text into fixed fields in two ways, one cutting the text to fit and one refusing it
// whole; memmove lets source and field overlap.
size_t SDK_CopyText(char *pcDst, size_t ulCap, const char *pcSrc, size_t ulKeep)
{
    if (pcDst == nullptr || ulCap == 0) {
        return 0;
    }
    size_t n = 0;
    if (pcSrc != nullptr) {
        // One byte is kept for the terminator: ulCap 8 gives at most 7 characters.
        const size_t limit = ulKeep < ulCap - 1 ? ulKeep : ulCap - 1;
        n = strnlen(pcSrc, limit);
        std::memmove(pcDst, pcSrc, n);
    }
    pcDst[n] = '\0';
    return n;
}

bool SDK_CopyWhole(char *pcDst, size_t ulCap, std::string_view text)
{
    // A text of exactly ulCap characters is refused too, as its terminator would not fit.
    if (pcDst == nullptr || text.size() >= ulCap) {
        return false;
    }
    if (!text.empty()) {
        std::memmove(pcDst, text.data(), text.size());
    }
    pcDst[text.size()] = '\0';
    return true;
}
