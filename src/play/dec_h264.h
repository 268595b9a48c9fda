/*
 * dec_h264.h - the H.264 wrapper over FFmpeg's H.264 decoder, with frame threads. Shared by the
 * stream player and the file player through the decoder layer (module_code.h).
 */
#ifndef XX_DEC_H264_H
#define XX_DEC_H264_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEC_H264_ERR_PARAM (-2)  /* null handle, record or out picture */
#define DEC_H264_ERR_DECODE (-3) /* the decoder refused the access unit */
#define DEC_H264_PIC_NONE (-1)
#define DEC_H264_PIC_READY 1
#define DEC_H264_THREADS_DEFAULT 2u /* thread hint used when the caller asks for 0 */

/* The decode information record: the input, then what the call found. */
typedef struct DEC_H264_INFO_S {
    const uint8_t *pucInData;
    uint32_t ulInLen; /* 0 drains: each call hands out one picture still held */
    uint32_t ulPicWidth;
    uint32_t ulPicHeight;
    int32_t lPicFlag; /* DEC_H264_PIC_NONE or DEC_H264_PIC_READY */
    int32_t lGotFlag; /* 1 when this call returned a picture */
} DEC_H264_INFO_S;

/* The decoded picture: planes and strides, valid until the next call on the handle, and the same
 * picture as the library's reference-counted frame (an AVFrame), which a caller may keep longer by
 * taking a reference of its own. */
typedef struct DEC_H264_PICTURE_S {
    uint8_t *apucPlane[3]; /* Y, U, V */
    int32_t alStride[3];
    const void *pFrame;
} DEC_H264_PICTURE_S;

/* ulThreads is the caller's thread hint (0 means 2) and becomes the number of frame threads
 * unless XXCODE_SetDecodeThreads fixed one for the process. Null on failure. */
void *dec_h264_init(uint32_t ulThreads);
/* Bytes taken (the input length) or 0 when draining, DEC_H264_ERR_PARAM or DEC_H264_ERR_DECODE. */
int32_t dec_h264_main(void *pHandle, DEC_H264_INFO_S *pstInfo, DEC_H264_PICTURE_S *pstPic);
/* 0, or DEC_H264_ERR_PARAM for a null handle. */
int32_t dec_h264_close(void *pHandle);

#ifdef __cplusplus
}
#endif

#endif /* XX_DEC_H264_H */
