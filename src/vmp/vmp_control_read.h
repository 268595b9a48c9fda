/*
 * vmp_control_read.h - the values of a recorder's control answers as the public records hold
 * them: one channel of the channel list (element 575), one entry of the alarm and operation log
 * (element 554), and the conversion between the codec's and the public stream configuration.
 *
 * Pure functions over decoded elements: no sockets, no SDK context. An element shorter than its
 * layout reads as zeros beyond its length.
 */
#ifndef VMP_CONTROL_READ_H
#define VMP_CONTROL_READ_H

#include <cstddef>
#include <cstdint>

#include "VoldexNetSDK.h"
#include "vmp/msg/vmp_msg.h"

/* Characters of a log entry's channel text that are read (element 554, offset 8). */
constexpr size_t VMP_LOG_CHANNEL_TEXT_LEN = 8;

/* One channel from element 575: channel ID byte 7, IPC flag (byte 0 is 17), name (at most 63
 * characters), status, stream count, camera type, address (u32 at 80, first octet highest) as
 * dotted text. Zeros for a null element. */
void VMP_ReadChannelInfo(const BP_IE_S *pstIE, tagVOLDEXVideoChlDetailInfo *pstOut);

/* The first decimal number within the first ulLen (at most VMP_LOG_CHANNEL_TEXT_LEN) characters:
 * leading non-digits are skipped, the number ends at the first non-digit, a NUL or the end of the
 * text; 0 when there is none. */
uint32_t VMP_LogChannelNumber(const char *pcText, size_t ulLen);

/* One log entry from element 554: time (u32 seconds at 0, as local calendar time, right beyond
 * 2038), main and sub type, channel number from its text, user name (at most 19 characters), user
 * address (u32 at 84) as dotted text. Zeros for a null element. */
void VMP_ReadLogEntry(const BP_IE_S *pstIE, tagVOLDEXAlarmLogInfo *pstOut);

/* The codec's stream configuration and the public one hold the same fields in the same layout. */
void VMP_VideoCfgToPublic(const VMP_VIDEO_CFG_S &stIn, tagVOLDEXVideoCfg *pstOut);
VMP_VIDEO_CFG_S VMP_VideoCfgFromPublic(const tagVOLDEXVideoCfg &stIn);

#endif /* VMP_CONTROL_READ_H */
