/*
 * sdk_talk_list.h - voice-talk records. Nothing starts a voice talk, so the talk list stays
 * empty; logout and keep-alive loss still walk it.
 */
#ifndef SDK_TALK_LIST_H
#define SDK_TALK_LIST_H

#include <cstdint>

#include "sdk_list.h"

typedef struct SDK_TALK_CB_S {
    SDK_LIST_S stLinks;
    uint32_t ulTalkHandle;
    uint32_t ulPlayerPort;
    uint32_t ulDevTalkValue; /* sent with the recorder's stop-voice request */
    uint32_t ulUserID;
} SDK_TALK_CB_S;

/* Stops and closes the node's voice service on its player port; 0 or the player's code. */
uint32_t SDK_StopTalkXp(SDK_TALK_CB_S *pstTalk);

#endif /* SDK_TALK_LIST_H */
