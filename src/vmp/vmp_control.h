/*
 * vmp_control.h - the VMP device control operations: presets, PTZ commands, the channel list, the
 * alarm and operation log, a channel's stream capability and stream configuration, and writing a
 * channel's stream settings.
 *
 * Every operation runs one request cycle (sdk_msg_send.h) and returns 0, a code of the cycle, 5
 * for a missing or invalid argument (nothing is sent), 7 when the channel list's array cannot be
 * allocated, 20 when the answer does not decode, or the recorder's result word of a failed
 * response, untranslated. None sets the last error: the public functions do.
 */
#ifndef VMP_CONTROL_H
#define VMP_CONTROL_H

#include <cstdint>

#include "VoldexNetSDK.h"
#include "sdk_user.h"

/* Preset command of VOLDEX_PRESET_CMD with a 1-based index (index 0 stays 0): set, delete or go to. */
uint32_t VMP_PTZPreset(uint32_t ulChannel, uint32_t ulCommand, uint32_t ulPresetIndex, SDK_USER_CB_S *pstUser);
/* The three preset requests with the recorder's 0-based preset number. */
uint32_t SDK_SetPreset(uint32_t ulChannel, uint32_t ulPreset, SDK_USER_CB_S *pstUser);
uint32_t SDK_DelPreset(uint32_t ulChannel, uint32_t ulPreset, SDK_USER_CB_S *pstUser);
uint32_t SDK_GotoPreset(uint32_t ulChannel, uint32_t ulPreset, SDK_USER_CB_S *pstUser);
/* A PTZ command (SDK_IsKnownPtzCommand; any other is refused with 5). The option word is not sent;
 * the speed goes out in its low 8 bits. */
uint32_t VMP_PTZCommand(uint32_t ulChannel, uint32_t ulCommand, uint32_t ulOption, uint32_t ulSpeed,
                        SDK_USER_CB_S *pstUser);

/* The recorder's channels. On success the count and an array the caller frees with free() (none
 * for no channel); on any failure count 0 and no array. */
uint32_t VMP_QueryVideoChlDetailList(SDK_USER_CB_S *pstUser, tagVOLDEXVideoChlList *pstList);

/* One page of the alarm and operation log: aulPage holds the page size (the entries pstInfo has
 * room for) and the page number. aulOut[0] = the entries written (never more than the page size),
 * aulOut[1] = the recorder's element 637. */
uint32_t VMP_FindLog(SDK_USER_CB_S *pstUser, const tagVOLDEXAlarmLogCond *pstCond, const uint32_t aulPage[2],
                     uint32_t aulOut[2], tagVOLDEXAlarmLogInfo *pstInfo);

/* The channel's stream capability value (element 593, first word). */
uint32_t VMP_GetStreamCap(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t *pulCap);
/* The channel's stream configuration: at most VOLDEX_MAX_STREAMS streams; fields the answer lacks
 * keep the caller's values. */
uint32_t VMP_GetStreamCfg(SDK_USER_CB_S *pstUser, uint32_t ulChannel, tagVOLDEXVideoCfg *pstCfg);
/* Writes the channel's streams: iStreamCnt from 0 to VOLDEX_MAX_STREAMS, else 5 and nothing sent. */
uint32_t VMP_SetStreamCfg(SDK_USER_CB_S *pstUser, uint32_t ulChannel, const tagVOLDEXVideoCfg *pstCfg);

#endif /* VMP_CONTROL_H */
