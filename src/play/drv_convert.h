/*
 * drv_convert.h - the packet-format converter: one object with a source format, a target
 * format and the routines the pair selects (TS, TS in RTP, RTP elementary streams, PS in RTP,
 * and the SDK's frame format of drv_ts.h). The stream player creates one per port opened with
 * transport 4, with the pair 10 -> 6, which selects no routine.
 *
 * Conversions: 0 -> 6 and 1 -> 6 TS demultiplexing (1: after the RTP header), 2 -> 6 RTP
 * depacketising (H.264 per RFC 6184 single units and FU-A, and audio), 2 -> 0 the same followed
 * by TS multiplexing, 3 -> 6 PS-over-RTP depacketising, 6 -> 0 TS multiplexing, 6 -> 3 RTP/PS
 * packetising. Codes are those of drv_ts.h.
 */
#ifndef XX_DRV_CONVERT_H
#define XX_DRV_CONVERT_H

#include <stdint.h>

#include "drv_ts.h"

/* Format codes. */
#define DRV_FMT_TS 0u
#define DRV_FMT_TS_RTP 1u
#define DRV_FMT_RTP 2u
#define DRV_FMT_PS_RTP 3u
#define DRV_FMT_FRAME 6u
#define DRV_FMT_NONE 10u
#define DRV_FMT_MAX 10u

#define DRV_CONVERT_PACK_HEADER_LEN 10u /* bytes of a pack header compared to find new frames */
#define DRV_CONVERT_FRAME_BUF_LEN 8192u /* room of a frame without caller buffer; least caller buffer */
#define DRV_CONVERT_BUILD_LEN (DRV_FRAME_HEAD_LEN + 0xFFFFu) /* own buffer: the largest frame or piece */
#define DRV_CONVERT_SIDE_BUF_LEN 8192u                       /* PS data held back until the next packet */
#define DRV_CONVERT_AUDIO_BUF_LEN 2048u                      /* header and one audio frame */
#define DRV_CONVERT_RTP_AUDIO_MAX 2028u                      /* RTP audio packets must be shorter */
#define DRV_CONVERT_PIECE_ROOM 8192u                         /* a frame is handed out as a piece below this room */
#define DRV_CONVERT_FU_NO_MARKER_MAX 20u                     /* FU-A ends without marker before marker mode ends */
#define DRV_CONVERT_PS_PAYLOAD_TYPE 96u
#define DRV_CONVERT_PS_RTP_PAYLOAD 1408u                             /* payload bytes of one RTP/PS packet */
#define DRV_CONVERT_PS_RTP_PACKET (12u + DRV_CONVERT_PS_RTP_PAYLOAD) /* 1420: every packet but the last */
#define DRV_CONVERT_PS_OUT_LEN 66560u                                /* the RTP/PS packets of one piece */

struct DRV_CONVERT_S;

/* (converter, input, input length, in/out output pointer, in/out output length) -> code. On input
 * the output pointer and length may name a caller buffer: one of at least 8192 bytes lets a frame
 * grow to its size before it is handed out in pieces (else pieces stay within 8192 bytes), and
 * receives the finished unit. Frames are built in the converter's own buffer, so the caller's
 * buffer may change from call to call. On output they name the finished unit, or null and 0;
 * units in own buffers stay valid until the next call. */
typedef uint32_t (*DRV_CONVERT_FN)(struct DRV_CONVERT_S *pstConv, const uint8_t *pucIn, uint32_t ulInLen,
                                   uint8_t **ppucOut, uint32_t *pulOutLen);
/* (converter, in/out output pointer, in/out output length) -> code, as the convert routine */
typedef uint32_t (*DRV_FLUSH_FN)(struct DRV_CONVERT_S *pstConv, uint8_t **ppucOut, uint32_t *pulOutLen);

typedef struct DRV_CONVERT_S {
    uint32_t ulSrcFormat;
    uint32_t ulDstFormat;
    DRV_CONVERT_FN pfnConvert; /* null when the pair has no conversion */
    DRV_FLUSH_FN pfnFlush;
    void *pInner;          /* TS multiplexer, TS demultiplexer or RTP/PS packet buffer */
    uint32_t ulMarkerMode; /* 1 at creation */
    uint32_t ulResync;     /* 1 at creation: wait for a key frame */
    uint16_t usLastSeq;    /* last RTP sequence number received */
    uint8_t *pucFrameBuf;  /* own frame buffer */
    uint32_t ulFrameLen;   /* data bytes collected after the header */
    uint8_t *pucSideBuf;
    uint32_t ulHeldLen;  /* bytes held back in the side buffer */
    uint32_t ulNewFrame; /* 1 while a frame is open (its header below is valid) */
    uint8_t aucLastPackHeader[DRV_CONVERT_PACK_HEADER_LEN];
    uint8_t *pucAudioBuf;
    uint8_t *pucOutBuf;    /* own buffer while a frame is under construction, else null */
    uint32_t ulTimeStamp;  /* running audio time stamp, 90 kHz */
    uint32_t ulFrameCount; /* video frame sequence counter */
    /* working state of the conversions */
    uint32_t ulOutCap;       /* bytes the frame under construction may take */
    uint32_t ulHaveSeq;      /* usLastSeq holds a received number */
    uint32_t ulFuActive;     /* an FU-A unit is being gathered */
    uint32_t ulFuNoMarker;   /* FU-A ends in a row without the marker bit */
    uint32_t ulAudioCount;   /* audio frame sequence counter */
    uint16_t usOutSeq;       /* sequence number of the last RTP/PS packet sent */
    DRV_FRAME_HEAD_S stHead; /* header of the frame under construction */
} DRV_CONVERT_S;

/* 0 and a new converter (also for a pair without routines; a pair whose buffers cannot be had
 * keeps empty routines as well), or 1 when the out pointer is null or a format is above 10. */
uint32_t DRV_ConvertPktInit(DRV_CONVERT_S **ppstConv, uint32_t ulSrcFormat, uint32_t ulDstFormat);
/* 0, or 1 for null: frees the conversion's inner object and buffers, then the converter. */
uint32_t DRV_ConvertPktFree(DRV_CONVERT_S *pstConv);

#endif /* XX_DRV_CONVERT_H */
