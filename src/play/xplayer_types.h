/*
 * xplayer_types.h - what the stream player hands to its callbacks: the SDK's public delivery
 * records (tagVOLDEXPictureData, tagVOLDEXParseVideoData, tagVOLDEXAudioData, defined once in
 * VoldexNetSDK.h), which the SDK passes on to the application unchanged, and their format codes.
 */
#ifndef XPLAYER_TYPES_H
#define XPLAYER_TYPES_H

#include <stdint.h>

#include "VoldexNetSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Video formats of tagVOLDEXParseVideoData. */
#define VOLDEX_VIDEO_FORMAT_H264 2u
#define VOLDEX_VIDEO_FORMAT_MJPEG 3u
#define VOLDEX_VIDEO_FORMAT_H265 4u

/* Wave formats of tagVOLDEXAudioData. */
#define VOLDEX_WAVE_FORMAT_PCM 0u
#define VOLDEX_WAVE_FORMAT_RAW 3u


#ifdef __cplusplus
}
#endif

#endif /* XPLAYER_TYPES_H */
