/*
 * xplayer_types.h - the records the stream player hands to its callbacks, which the SDK passes
 * on to the application unchanged. Plain C; valid only during the callback that receives them.
 */
#ifndef XPLAYER_TYPES_H
#define XPLAYER_TYPES_H

#include <stdint.h>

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

#ifndef VOLDEX_DELIVERY_RECORDS_DEFINED
#define VOLDEX_DELIVERY_RECORDS_DEFINED

/* A decoded picture, planar YUV 4:2:0 (I420) without gaps between rows. */
typedef struct tagVOLDEXPictureData {
    uint8_t *pucData[4];    /* Y, U, V, null */
    uint32_t ulLineSize[4]; /* width, width / 2, width / 2, 0 */
    uint32_t ulPicHeight;
    uint32_t ulPicWidth;
    uint32_t ulReserved;
    uint64_t ullReserved;
} tagVOLDEXPictureData;

/* One reassembled video frame before decoding: an Annex-B byte stream (start code 00 00 00 01
 * before each unit) for H.264 and H.265, a JPEG file body for MJPEG. */
typedef struct tagVOLDEXParseVideoData {
    uint8_t *pucData;
    uint32_t ulDataLen;
    uint32_t ulFrameType;   /* 0 key frame, 1 other frame */
    uint32_t ulVideoFormat; /* VOLDEX_VIDEO_FORMAT_* */
    uint32_t ulReserved[3];
    uint64_t ullTimeStamp; /* 90 kHz ticks */
    uint32_t ulFrameRate;  /* frames per second, 0 until measured */
    uint32_t ulReserved2;
} tagVOLDEXParseVideoData;

/* A block of sound: 16-bit PCM (one channel, native byte order) from G.711, or the undecoded
 * payload of a pass-through audio stream. */
typedef struct tagVOLDEXAudioData {
    uint8_t *pucData;
    uint32_t ulDataLen;
    uint32_t ulWaveFormat; /* VOLDEX_WAVE_FORMAT_* */
} tagVOLDEXAudioData;

#endif /* VOLDEX_DELIVERY_RECORDS_DEFINED */

#ifdef __cplusplus
}
#endif

#endif /* XPLAYER_TYPES_H */
