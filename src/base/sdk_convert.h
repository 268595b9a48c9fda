/*
 * sdk_convert.h - small conversions shared by the SDK: host byte order, calendar time and
 * seconds since 1970, IPv4 dotted text and 32-bit addresses.
 */
#ifndef SDK_CONVERT_H
#define SDK_CONVERT_H

#include <stdint.h>

#include "VoldexNetSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Zone value that makes the time conversions work in UTC instead of local time. */
#define SDK_TIME_ZONE_UTC 1
/* Room for a dotted IPv4 text with its terminator. */
#define SDK_IP_STR_LEN 16
/* Characters of a dotted text that SDK_IPStrToHostInt reads. */
#define SDK_IP_STR_MAX_READ 63

/* 0 on a little-endian host, 1 on a big-endian host. */
uint32_t SDK_IsBigEndian(void);

/* Calendar time (local time; UTC with zone SDK_TIME_ZONE_UTC) to seconds since 1970.
 * 0, or 5 for a null argument. */
uint32_t SDK_TimeToSeconds(const tagVOLDEXTime *pstTime, int32_t *plSeconds, int32_t lZone);
/* Seconds since 1970 to calendar time (UTC with zone SDK_TIME_ZONE_UTC, else local time).
 * 0; 1 when the breakdown fails (nothing written); 5 for a null argument. */
uint32_t SDK_SecondsToTime(int32_t lSeconds, tagVOLDEXTime *pstTime, int32_t lZone);

/* The same with 64-bit seconds, right beyond 2038 (the 32-bit forms above cut to 32 bits). */
uint32_t SDK_TimeToSeconds64(const tagVOLDEXTime *pstTime, int64_t *pllSeconds, int32_t lZone);
uint32_t SDK_SecondsToTime64(int64_t llSeconds, tagVOLDEXTime *pstTime, int32_t lZone);

/* Dotted text to the address as it lies in network order read as a little-endian word: the
 * first number in the lowest byte. The text is not changed. An empty text gives 0.
 * 0, or 5 for a null argument. */
uint32_t SDK_IPStrToInt(char *pszIP, uint32_t *pulIP);
/* Dotted text (at most 63 characters read) to a host-order address: the first number in the
 * highest byte. An empty text gives 0. 0, or 5 for a null argument. */
uint32_t SDK_IPStrToHostInt(const char *pszIP, uint32_t *pulIP);
/* Host-order address to "%d.%d.%d.%d" (highest byte first); pszOut holds SDK_IP_STR_LEN bytes.
 * 0, or 5 for a null argument. */
uint32_t SDK_IPIntToStr(uint32_t ulIP, char *pszOut);

#ifdef __cplusplus
}
#endif

#endif /* SDK_CONVERT_H */
