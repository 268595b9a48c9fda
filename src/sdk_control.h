/*
 * sdk_control.h - the SDK core's side of the public device control functions (presets, PTZ,
 * channel list, alarm binding, alarm log, stream capability and settings): the commands it takes,
 * and the IP-camera alarm subscription it calls.
 */
#ifndef SDK_CONTROL_H
#define SDK_CONTROL_H

#include <cstdint>

struct SDK_USER_CB_S;

/* True for the PTZ commands a device takes: the movements of VOLDEX_PTZ_CMD (pan, tilt, diagonals,
 * zoom, focus, iris), their stop forms (low byte 1 or 3), stop all (0x0901) and the auxiliary
 * switches 0x0A01 to 0x0D02. Preset commands (0x06xx) and anything else are not PTZ commands. */
bool SDK_IsKnownPtzCommand(uint32_t ulCommand);

/* The IP-camera side's alarm subscription (SOAP_SubscribeAlarm, SOAP_UnsubscribeAlarm): 0, or a
 * code kept untranslated as the last error. A null entry is a part not built in yet: a camera's
 * bind and unbind then fail with 8. Tests replace the table. */
typedef struct SDK_CONTROL_OPS_S {
    uint32_t (*pfnIpcSubscribeAlarm)(SDK_USER_CB_S *pstUser);
    uint32_t (*pfnIpcUnsubscribeAlarm)(SDK_USER_CB_S *pstUser);
} SDK_CONTROL_OPS_S;

SDK_CONTROL_OPS_S SDK_DefaultControlOps(void);
void SDK_SetControlOps(const SDK_CONTROL_OPS_S *pstOps); /* null restores the defaults */
SDK_CONTROL_OPS_S SDK_GetControlOps(void);

#endif /* SDK_CONTROL_H */
