/*
 * module_code.h - the decoder layer: one decoder record per stream direction (video, audio)
 * turning a reassembled frame of a stream kind into a YUV 4:2:0 picture or 16-bit PCM. H.264
 * through FFmpeg (dec_h264.h), H.265 through the H.265 decoder kit (ihw265d.h), G.711 expanded
 * directly (g711.h). Shared by the stream player and the file player: it knows nothing of
 * ports. Stream kinds are those of the reassembly (module_rtp.h): 0 G.711 mu-law, 3 H.264,
 * 5 G.711 A-law, 7 sound passed through, 8 H.265; 1, 2, 4 have no decoder, 6 is refused.
 *
 * Codes are the player's (com_public.h). A record belongs to one thread; the layer takes no lock.
 */
#ifndef XX_MODULE_CODE_H
#define XX_MODULE_CODE_H

#include <stdint.h>

#define XX_CODE_KIND_NONE (-1)
#define XX_CODE_MODE_DECODE 1u /* decode the kinds of the table */
#define XX_CODE_MODE_PASS 0u   /* accepts kinds 0 and 7 only, allocates nothing */

#define XXCODE_PCM_BUF_SIZE 3000u          /* PCM bytes of a G.711 decoder at creation */
#define XXCODE_G711_MAX_FRAME_LEN 2097152u /* longest G.711 frame expanded (its PCM buffer grows) */
#define XXCODE_H264_HIGHRES_PIXELS 921599u /* hinted pictures larger than this ask for 2 threads */
#define XXCODE_H264_THREADS_SMALL 1u       /* H.264 frame threads up to that size: each one delays */
#define XXCODE_H264_THREADS_LARGE 2u       /* a live picture, so few, and no automatic count */
#define XXCODE_H265_HINT_MARGIN 16u        /* added to each hinted side for the kit's maximum */
#define XXCODE_H265_SIZE_CLASSES \
    5u /* kit maximum without hints: by size class, the last
                                         * one for every class above */

/* Wave formats of a decoded sound block. */
#define XXCODE_WAVE_PCM 0u
#define XXCODE_WAVE_RAW 3u

/* One decoder record; empty (kind -1) until created and again after it is destroyed. */
typedef struct XXCODE_S {
    uint64_t ullMode;
    int64_t llStreamKind;
    void *pHandle;  /* H.264 wrapper handle or H.265 kit handle */
    void *pWorkBuf; /* H.264 decode information record, or the G.711 PCM buffer */
    uint64_t ullWorkBufSize;
    uint64_t ullWidthHint;
    uint64_t ullHeightHint;
    uint32_t ulSizeClass; /* H.265: picks the kit's maximum picture size without hints */
} XXCODE_S;

/* The decoder output: the last decoded picture or sound block of a port. A picture also comes as
 * the decoding library's reference-counted frame (an AVFrame; null for sound), which a consumer may
 * keep past the next call by a reference of its own instead of a copy. */
typedef struct XXCODE_OUT_S {
    uint8_t *apucPlane[4];
    uint64_t aullLineSize[4];
    uint64_t ullWidth;
    uint64_t ullHeight;
    uint64_t ullWaveFormat;
    uint64_t ullChannels;
    uint64_t ullBitsPerSample;
    const void *pFrame;
} XXCODE_OUT_S;

/* A frame handed to the decoder. */
typedef struct XXCODE_FRAME_S {
    uint8_t *pucData;
    uint64_t ullLen;
    uint64_t ullReserved;
} XXCODE_FRAME_S;

/* The kit's largest picture for a size class (0: 800x600, 1: 1300x800, 2: 1920x1088,
 * 3: 2600x1600, 4 and above: 4096x3072). */
void XXCODE_H265MaxSize(uint32_t ulSizeClass, uint32_t *pulWidth, uint32_t *pulHeight);

/* Frame threads of every video decoder created from now on: 0 (the default) lets H.264 use the
 * count its picture size asks for and leaves H.265's to the decoder library; benchmarks fix one
 * to compare with a reference decoder. */
void XXCODE_SetDecodeThreads(uint32_t ulThreads);
uint32_t XXCODE_GetDecodeThreads(void);

void XXCODE_Init(void);
void XXCODE_Cleanup(void);
/* 0, 1 (kit creation), 2 (mode or kind outside the tables), 3 (memory), 7 (kind without
 * decoder), 527 (H.264 creation). The record's previous decoder must be destroyed and its hints
 * and size class set first. */
uint32_t XXCODE_CreateCode(uint64_t ullMode, uint64_t ullStreamKind, XXCODE_S *pstCode);
/* Releases the decoder and its buffer; the record is zero again with kind -1. */
void XXCODE_DestroyCode(XXCODE_S *pstCode);
/* 0 with a picture or a sound block in *pstOut (pointing into the decoder, valid until the next
 * call on the record); 2 without a created decoder; 7 for a kind without decoder; 528 decode
 * failure; 526 no H.264 picture from this frame yet (a frame thread holds it, or the first field
 * of a pair came); 534 no H.265 picture from this frame; 544 the picture is larger than the H.265
 * decoder was created for; 1 other kit failure. A video frame of length 0 drains the decoder: one
 * held picture per call, then 526 / 534. Neither 526 nor 534 is a failure. */
uint32_t XXCODE_Decoder(XXCODE_S *pstCode, XXCODE_FRAME_S *pstFrame, XXCODE_OUT_S *pstOut);

#endif /* XX_MODULE_CODE_H */
