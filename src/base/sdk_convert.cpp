// Byte order, time and IPv4 address conversions.
#include "sdk_convert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

// Converts between calendar time and seconds, between dotted IPv4 text and 32-bit words, and
// reports the host's byte order. The 32-bit time functions pass their work to the 64-bit ones,
// which rely on the C library's local and UTC breakdowns. Both text parsers split with
// ForEachPiece and read numbers with PieceValue, but place the bytes in opposite orders. Arguments
// are checked first and results are built in local variables, so a failing call leaves the
// caller's output untouched.
constexpr uint32_t kErrParam = 5;
constexpr uint32_t kErrBreakdown = 1;
constexpr int kMinutesPerDay = 24 * 60;
constexpr int kIPv4Bytes = 4;

// The current difference local time - UTC in whole minutes.
int64_t LocalMinusUtcMinutes()
{
    const time_t now = time(nullptr);
    struct tm lt {};
    struct tm gt {};
    localtime_r(&now, &lt);
    gmtime_r(&now, &gt);
    // Clock fields alone ignore the date, so this is off by a whole day whenever the two sides
    // stand on different dates; the block below corrects it.
    int64_t minutes = (lt.tm_hour - gt.tm_hour) * 60 + (lt.tm_min - gt.tm_min);
    if (lt.tm_year != gt.tm_year || lt.tm_yday != gt.tm_yday) {
        // Across a day boundary: the local day is later when its year is later, or the same year
        // with a later day of the year.
        const bool localLater = lt.tm_year > gt.tm_year || (lt.tm_year == gt.tm_year && lt.tm_yday > gt.tm_yday);
        // Local 01:30 on the 2nd against 23:30 UTC on the 1st gives (1 - 23) * 60 = -1320; adding
        // 1440 yields the true +120.
        minutes += localLater ? kMinutesPerDay : -kMinutesPerDay;
    }
    return minutes;
}

// Like atoi on one piece of a dotted text (leading blanks, a sign, digits; anything else 0),
// without running past the piece.
uint32_t PieceValue(std::string_view piece)
{
    // A piece is a view into the longer text and has no terminator of its own, while strtol needs
    // one; hence the copy.
    char buf[32];
    // Keeps at most 31 characters, leaving the last byte of buf for the terminator.
    const size_t n = piece.size() < sizeof buf - 1 ? piece.size() : sizeof buf - 1;
    std::memcpy(buf, piece.data(), n);
    buf[n] = '\0';
    return static_cast<uint32_t>(std::strtol(buf, nullptr, 10));
}

// Calls fn(piece) for each non-empty piece between dots, in order.
template <typename Fn>
void ForEachPiece(std::string_view text, Fn fn)
{
    size_t start = 0;
    // The test is <= because the last step sets start to size() + 1, which ends the loop. After a
    // trailing dot start equals size(), and that round finds an empty piece and skips it.
    while (start <= text.size()) {
        size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            dot = text.size();
        }
        // Empty pieces produce no call, so "1..2" gives the same two calls as "1.2".
        if (dot > start) {
            fn(text.substr(start, dot - start));
        }
        start = dot + 1;
    }
}

} // namespace

extern "C" {

uint32_t SDK_IsBigEndian(void)
{
    const uint32_t one = 1;
    uint8_t first;
    // Copies the byte at the lowest address: it holds the 1 on a little-endian host and 0 on a
    // big-endian one.
    std::memcpy(&first, &one, 1);
    return first == 1 ? 0 : 1;
}

uint32_t SDK_TimeToSeconds(const tagVOLDEXTime *pstTime, int32_t *plSeconds, int32_t lZone)
{
    if (plSeconds == nullptr) {
        return kErrParam;
    }
    int64_t seconds = 0;
    // pstTime is checked in the 64-bit form; only the output pointer differs here and needs its
    // own check.
    const uint32_t rc = SDK_TimeToSeconds64(pstTime, &seconds, lZone);
    if (rc == 0) {
        *plSeconds = static_cast<int32_t>(seconds);
    }
    return rc;
}

uint32_t SDK_TimeToSeconds64(const tagVOLDEXTime *pstTime, int64_t *pllSeconds, int32_t lZone)
{
    if (pstTime == nullptr || pllSeconds == nullptr) {
        return kErrParam;
    }
    struct tm t {};
    // struct tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2.
    t.tm_year = static_cast<int>(pstTime->dwYear) - 1900;
    t.tm_mon = static_cast<int>(pstTime->dwMonth) - 1;
    t.tm_mday = static_cast<int>(pstTime->dwDay);
    t.tm_hour = static_cast<int>(pstTime->dwHour);
    t.tm_min = static_cast<int>(pstTime->dwMinute);
    t.tm_sec = static_cast<int>(pstTime->dwSecond);
    t.tm_isdst = -1; // daylight saving decided by the system
    // mktime reads the fields as local time and normalises those out of range: 32 January counts
    // as 1 February. It changes only the local copy t, not the caller's record.
    int64_t seconds = static_cast<int64_t>(mktime(&t));
    if (lZone == SDK_TIME_ZONE_UTC) {
        seconds += LocalMinusUtcMinutes() * 60;
    }
    *pllSeconds = seconds;
    return 0;
}

uint32_t SDK_SecondsToTime(int32_t lSeconds, tagVOLDEXTime *pstTime, int32_t lZone)
{
    return SDK_SecondsToTime64(lSeconds, pstTime, lZone);
}

uint32_t SDK_SecondsToTime64(int64_t llSeconds, tagVOLDEXTime *pstTime, int32_t lZone)
{
    if (pstTime == nullptr) {
        return kErrParam;
    }
    static_assert(sizeof(time_t) == sizeof(int64_t), "64-bit time inside");
    const time_t secs = llSeconds;
    struct tm t {};
    const struct tm *res = lZone == SDK_TIME_ZONE_UTC ? gmtime_r(&secs, &t) : localtime_r(&secs, &t);
    // The breakdown fails when the year does not fit struct tm's int; testing before the first
    // assignment keeps pstTime as it was.
    if (res == nullptr) {
        return kErrBreakdown;
    }
    pstTime->dwYear = static_cast<uint32_t>(t.tm_year + 1900);
    pstTime->dwMonth = static_cast<uint32_t>(t.tm_mon + 1);
    pstTime->dwDay = static_cast<uint32_t>(t.tm_mday);
    pstTime->dwHour = static_cast<uint32_t>(t.tm_hour);
    pstTime->dwMinute = static_cast<uint32_t>(t.tm_min);
    pstTime->dwSecond = static_cast<uint32_t>(t.tm_sec);
    return 0;
}

uint32_t SDK_IPStrToInt(char *pszIP, uint32_t *pulIP)
{
    if (pszIP == nullptr || pulIP == nullptr) {
        return kErrParam;
    }
    uint32_t value = 0;
    // Counts the non-empty pieces seen, which decides the byte each one goes to.
    int position = 0;
    ForEachPiece(std::string_view(pszIP), [&](std::string_view piece) {
        // Numbers past the fourth would be shifted out of the 32-bit word.
        if (position < kIPv4Bytes) {
            value += PieceValue(piece) << (8 * position);
        }
        ++position;
    });
    *pulIP = value;
    return 0;
}

uint32_t SDK_IPStrToHostInt(const char *pszIP, uint32_t *pulIP)
{
    if (pszIP == nullptr || pulIP == nullptr) {
        return kErrParam;
    }
    // Bounds the scan, so a longer text is cut at this length before it is split.
    const size_t len = strnlen(pszIP, SDK_IP_STR_MAX_READ);
    uint32_t value = 0;
    ForEachPiece(std::string_view(pszIP, len),
                 [&](std::string_view piece) { value = value * 256 + PieceValue(piece); });
    *pulIP = value;
    return 0;
}

uint32_t SDK_IPIntToStr(uint32_t ulIP, char *pszOut)
{
    if (pszOut == nullptr) {
        return kErrParam;
    }
    // The masks keep each number within 0..255, so the longest text is 15 characters and fits with
    // its terminator. The word must be in SDK_IPStrToHostInt's order; one from SDK_IPStrToInt
    // would print its numbers reversed.
    std::snprintf(pszOut, SDK_IP_STR_LEN, "%d.%d.%d.%d", static_cast<int>((ulIP >> 24) & 0xff),
                  static_cast<int>((ulIP >> 16) & 0xff), static_cast<int>((ulIP >> 8) & 0xff),
                  static_cast<int>(ulIP & 0xff));
    return 0;
}

} // extern "C"
