/*
 * sdk_start.h - what VOLDEX_Init puts together: the stream player and the two protocol drivers,
 * registered with the core before it starts (sdk_driver.h, SDK_Start in sdk_ctx.h).
 */
#ifndef SDK_START_H
#define SDK_START_H

#include "sdk_driver.h"

/* The stream player (XPlayer) as the core uses it. */
const SDK_PLAYER_S &SDK_StreamPlayer(void);

/* Registers the stream player, the recorder's driver and the IP camera's driver. VOLDEX_Init is
 * this and SDK_Start; a test that starts the SDK with a stand-in registers it after this. */
void SDK_RegisterParts(void);

#endif /* SDK_START_H */
