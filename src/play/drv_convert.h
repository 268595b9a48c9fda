/*
 * drv_convert.h - the packet-format converter: one object with a source format, a target
 * format and the routines the pair selects (TS, TS in RTP, RTP elementary streams, PS in RTP,
 * and the SDK's frame format). The stream player creates one per port opened with transport 4,
 * with the pair 10 -> 6, which selects no routine; creating and freeing are what it uses.
 */
#ifndef XX_DRV_CONVERT_H
#define XX_DRV_CONVERT_H

#include <stdint.h>

/* Format codes. */
#define DRV_FMT_TS 0u
#define DRV_FMT_TS_RTP 1u
#define DRV_FMT_RTP 2u
#define DRV_FMT_PS_RTP 3u
#define DRV_FMT_FRAME 6u
#define DRV_FMT_NONE 10u
#define DRV_FMT_MAX 10u

#define DRV_CONVERT_PACK_HEADER_LEN 10u

struct DRV_CONVERT_S;

/* (converter, input, input length, in/out output pointer, in/out output length) -> code */
typedef uint32_t (*DRV_CONVERT_FN)(struct DRV_CONVERT_S *pstConv, const uint8_t *pucIn, uint32_t ulInLen,
                                   uint8_t **ppucOut, uint32_t *pulOutLen);
/* (converter, out pointer, out length) -> code */
typedef uint32_t (*DRV_FLUSH_FN)(struct DRV_CONVERT_S *pstConv, uint8_t **ppucOut, uint32_t *pulOutLen);

typedef struct DRV_CONVERT_S
{
    uint32_t ulSrcFormat;
    uint32_t ulDstFormat;
    DRV_CONVERT_FN pfnConvert;         /* null when the pair has no conversion */
    DRV_FLUSH_FN pfnFlush;
    void *pInner;                      /* TS multiplexer, TS demultiplexer or packetiser state */
    uint32_t ulMarkerMode;             /* 1 at creation */
    uint32_t ulResync;                 /* 1 at creation: wait for a key frame */
    uint16_t usLastSeq;
    uint8_t *pucFrameBuf;
    uint32_t ulFrameLen;
    uint8_t *pucSideBuf;
    uint32_t ulHeldLen;
    uint32_t ulNewFrame;
    uint8_t aucLastPackHeader[DRV_CONVERT_PACK_HEADER_LEN];
    uint8_t *pucAudioBuf;
    uint8_t *pucOutBuf;
    uint32_t ulTimeStamp;              /* running, 90 kHz */
    uint32_t ulFrameCount;
} DRV_CONVERT_S;

/* 0 and a new converter (also for a pair without routines), or 1 when the out pointer is null
 * or a format is above 10. */
uint32_t DRV_ConvertPktInit(DRV_CONVERT_S **ppstConv, uint32_t ulSrcFormat, uint32_t ulDstFormat);
/* 0, or 1 for null: frees the conversion's inner object and buffers, then the converter. */
uint32_t DRV_ConvertPktFree(DRV_CONVERT_S *pstConv);

#endif /* XX_DRV_CONVERT_H */
