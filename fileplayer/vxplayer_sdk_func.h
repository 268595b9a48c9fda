/*
 * vxplayer_sdk_func.h - the file player's interface (VXPlayer_): plays MP4 and MPEG-TS clips
 * stored on the phone. A clip is bound to a port (0 to 255): allocate a port, open the file (its
 * play thread starts paused), set the picture callback, start, pause and resume, seek, read the
 * duration and the position, close the file, free the port.
 *
 * Every function returns 1 on success and 0 on failure; the failure's code (the stream player's
 * numbering, see fp_public.h) is kept for the calling thread and read with VXPlayer_GetLastError.
 * The player's log lines go to the callback set with XPlayer_SetWriteLogCB (or
 * Player_SetWriteLogCB), each with the code 358.
 */
#ifndef VXPLAYER_SDK_FUNC_H
#define VXPLAYER_SDK_FUNC_H

#include <stdint.h>

#include "xplayer_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VXPLAYER_PORT_COUNT 256u

/* (port, picture, user data, 0) on the play thread: the picture is the decoder's own, planar
 * YUV 4:2:0 whose line sizes may exceed the width; copy it row by row during the call. */
typedef int32_t (*VXP_DECODE_VIDEO_CB)(uint32_t ulPort, tagVOLDEXPictureData *pstPicture, void *pUser,
                                       int64_t llReserved);

int32_t VXPlayer_AllocPort(uint32_t *pulPort);
/* Opens the clip (path in UTF-8) and starts its play thread, paused. A port whose file is still
 * open closes it first. */
int32_t VXPlayer_OpenMediaFile(uint32_t ulPort, const char *pcPath);
/* Flag 0: pictures are delivered as fast as they decode (no pacing). A null callback stops the
 * delivery from the next picture on. */
int32_t VXPlayer_SetDecodeVideoMediaDataCB(uint32_t ulPort, VXP_DECODE_VIDEO_CB pfnCB, int32_t lFlag, void *pUser);
/* Starts or resumes playing; the window is stored and not used. */
int32_t VXPlayer_StartPlay(uint32_t ulPort, void *pWindow);
/* 1 pauses, any other value resumes. */
int32_t VXPlayer_PausePlay(uint32_t ulPort, int32_t lPause);
/* Duration and current position in whole seconds. */
int32_t VXPlayer_GetFileTime(uint32_t ulPort, int32_t *plSeconds);
int32_t VXPlayer_GetPlayTime(uint32_t ulPort, int32_t *plSeconds);
/* Seeks to the key frame at or after the second (MP4) or near it (MPEG-TS); taken by the play
 * thread within one frame time. */
int32_t VXPlayer_SetPlayedTime(uint32_t ulPort, int32_t lSeconds);
/* Stops playing: the thread stays, paused. */
int32_t VXPlayer_StopPlay(uint32_t ulPort, void *pWindow);
int32_t VXPlayer_CloseMediaFile(uint32_t ulPort);
void VXPlayer_FreePort(uint32_t ulPort);

/* The code of the calling thread's last failed VXPlayer_ operation (0 before any failure). */
uint32_t VXPlayer_GetLastError(void);

#ifdef __cplusplus
}
#endif

#endif /* VXPLAYER_SDK_FUNC_H */
