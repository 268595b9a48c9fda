/*
 * module_code.h - the decoder layer: one decoder record per port and direction (video, audio)
 * turning a reassembled frame of a stream kind into a YUV 4:2:0 picture or 16-bit PCM. H.264
 * through FFmpeg, H.265 through the H.265 decoder kit, G.711 expanded directly.
 */
#ifndef XX_MODULE_CODE_H
#define XX_MODULE_CODE_H

#include <stdint.h>

#define XX_CODE_KIND_NONE (-1)
#define XX_CODE_MODE_DECODE 1u

/* One decoder record; empty (kind -1) until created and again after it is destroyed. */
typedef struct XXCODE_S
{
    uint64_t ullMode;
    int64_t llStreamKind;
    void *pHandle;          /* H.264 wrapper handle or H.265 kit handle */
    void *pWorkBuf;         /* H.264 decode information record, or the G.711 PCM buffer */
    uint64_t ullWorkBufSize;
    uint64_t ullWidthHint;
    uint64_t ullHeightHint;
    uint32_t ulSizeClass;   /* H.265: picks the kit's maximum picture size without hints */
} XXCODE_S;

/* The decoder output: the last decoded picture or sound block of a port. */
typedef struct XXCODE_OUT_S
{
    uint8_t *apucPlane[4];
    uint64_t aullLineSize[4];
    uint64_t ullWidth;
    uint64_t ullHeight;
    uint64_t ullWaveFormat;
    uint64_t ullChannels;
    uint64_t ullBitsPerSample;
} XXCODE_OUT_S;

/* A frame handed to the decoder. */
typedef struct XXCODE_FRAME_S
{
    uint8_t *pucData;
    uint64_t ullLen;
    uint64_t ullReserved;
} XXCODE_FRAME_S;

void XXCODE_Init(void);
void XXCODE_Cleanup(void);
uint32_t XXCODE_CreateCode(uint64_t ullMode, uint64_t ullStreamKind, XXCODE_S *pstCode);
void XXCODE_DestroyCode(XXCODE_S *pstCode);
uint32_t XXCODE_Decoder(XXCODE_S *pstCode, XXCODE_FRAME_S *pstFrame, XXCODE_OUT_S *pstOut);

#endif /* XX_MODULE_CODE_H */
