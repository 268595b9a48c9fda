/*
 * sdk_ptz.h - the PTZ commands the SDK takes, for every protocol.
 */
#ifndef SDK_PTZ_H
#define SDK_PTZ_H

#include <cstdint>

/* True for the PTZ commands a device takes: the movements of VOLDEX_PTZ_CMD (pan, tilt, diagonals,
 * zoom, focus, iris), their stop forms (low byte 1 or 3), stop all (0x0901) and the auxiliary
 * switches 0x0A01 to 0x0D02. Preset commands (0x06xx) and anything else are not PTZ commands. */
bool SDK_IsKnownPtzCommand(uint32_t ulCommand);

#endif /* SDK_PTZ_H */
