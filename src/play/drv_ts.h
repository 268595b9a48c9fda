/*
 * drv_ts.h - the converter's MPEG-TS packetiser: a small multiplexer that turns frames in the
 * SDK's frame format (a 20-byte DRV_FRAME_HEAD_S and the frame's bytes) into 188-byte packets
 * with PAT, PMT, PCR and PES headers, and a demultiplexer that turns such packets back into
 * frames. Its TS dialect is the devices' own: transport_priority marks the last packet of a
 * frame, and a one-byte transport private data field in the adaptation field carries two small
 * values of the frame header.
 *
 * Also the one place where the codes of the converter layer (drv_ts, drv_convert) are defined.
 */
#ifndef XX_DRV_TS_H
#define XX_DRV_TS_H

#include <stdint.h>

/* ---------------------------------------------------------------------------------------------
 * Codes of the converter layer (unsigned, 0 is success).
 * ------------------------------------------------------------------------------------------- */
enum DRV_ERR_E : uint32_t {
    DRV_OK = 0,
    DRV_ERR_INVALID = 1,       /* invalid argument, unsupported payload or NAL type, waiting for a
                                   key frame, full buffer on the H.264 path */
    DRV_ERR_PARAM = 2,         /* null argument, length not a multiple of 188, oversized input */
    DRV_ERR_TOO_LARGE = 3,     /* out of memory, or a frame or piece larger than its buffer */
    DRV_ERR_START_CODE = 4,    /* unexpected start code after a pack header */
    DRV_ERR_NO_MAP = 5,        /* no program stream map while resynchronising, short PES */
    DRV_ERR_SHORT_HEADERS = 7, /* a payload that ends within the pack headers */
    DRV_ERR_TS_FORMAT = 6912,  /* outside the TS dialect */
    DRV_ERR_TS_SYNC = 6913,    /* the multiplexer lost its frame synchronisation */
    DRV_ERR_TS_CONTINUITY = 6915,
    DRV_ERR_TS_AUDIO_SIZE = 6916,
};

/* ---------------------------------------------------------------------------------------------
 * Frame format
 * ------------------------------------------------------------------------------------------- */
#define DRV_FRAME_HEAD_LEN 20u

/* Flag bits of DRV_FRAME_HEAD_S. */
#define DRV_FLAG_AUDIO 0x0001u
#define DRV_FLAG_FIRST 0x0002u /* first piece of a frame */
#define DRV_FLAG_KIND_SHIFT 2u /* bits 2-3: 0 key frame (I), 1 other frame (P) */
#define DRV_FLAG_KIND_MASK 0x000Cu
#define DRV_FLAG_PRIV_A_SHIFT 4u /* bits 4-6: first small value */
#define DRV_FLAG_PRIV_A_MASK 0x0070u
#define DRV_FLAG_LAST 0x0080u    /* last piece of a frame */
#define DRV_FLAG_PRIV_B_SHIFT 8u /* bits 8-12: second small value */
#define DRV_FLAG_PRIV_B_MASK 0x1F00u

#define DRV_KIND_KEY 0u
#define DRV_KIND_OTHER 1u

/* Codec codes: below 16 video (or, for audio frames, the audio codec), 16 and above private. */
#define DRV_CODEC_MPEG4 13u
#define DRV_CODEC_H264 14u
#define DRV_CODEC_PRIVATE_MIN 16u

/* The frame header, kept little-endian ahead of the frame's bytes. */
typedef struct DRV_FRAME_HEAD_S {
    uint32_t ulDts;   /* decoding time stamp / 2 (90 kHz) */
    uint32_t ulPts;   /* presentation time stamp / 2 */
    uint16_t usFlags; /* DRV_FLAG_* */
    uint16_t usPiece; /* piece index within the frame, 0 for the first */
    uint8_t ucReserved;
    uint8_t ucCodec;
    uint16_t usLen; /* frame bytes that follow the header */
    uint32_t ulSeq; /* frame sequence number */
} DRV_FRAME_HEAD_S;

void DRV_ReadFrameHead(const uint8_t *pucIn, DRV_FRAME_HEAD_S *pstHead);
void DRV_WriteFrameHead(const DRV_FRAME_HEAD_S *pstHead, uint8_t *pucOut);

/* ---------------------------------------------------------------------------------------------
 * Limits
 * ------------------------------------------------------------------------------------------- */
#define DRV_TS_PACKET_LEN 188u
#define DRV_TS_MAX_TYPE 4u            /* video and audio types 1 to 4 (0 = none) */
#define DRV_TS_VIDEO_OUT_PACKETS 400u /* output area of one video piece */
#define DRV_TS_AUDIO_OUT_PACKETS 54u  /* output area of one audio frame */
#define DRV_TS_PRIV_OUT_PACKETS 54u   /* output area of one private data piece */
#define DRV_TS_BODY_LEN 182u          /* data bytes of a continuation packet */
#define DRV_TS_FRAME_DATA_MAX 8192u   /* data bytes of a demultiplexed frame under construction */
#define DRV_TS_FRAME_BUF_LEN (DRV_FRAME_HEAD_LEN + DRV_TS_FRAME_DATA_MAX) /* 8212 */
#define DRV_TS_BUILD_LEN (DRV_FRAME_HEAD_LEN + 0xFFFFu)                   /* the largest frame or piece */
#define DRV_TS_AUDIO_PSI_EVERY 25u /* audio-only: PAT and PMT before every 25th frame */
#define DRV_TS_PRIV_PID 0x0A4u
#define DRV_TS_PRIV_STREAM_TYPE 0xA4u

/* ---------------------------------------------------------------------------------------------
 * Multiplexer
 * ------------------------------------------------------------------------------------------- */
enum DRV_TS_CC_E {
    DRV_TS_CC_PAT = 0,
    DRV_TS_CC_PMT = 1,
    DRV_TS_CC_VIDEO = 2,
    DRV_TS_CC_AUDIO = 3,
    DRV_TS_CC_PRIV = 4,
    DRV_TS_CC_COUNT = 5,
};

/* A stream that continues across pieces (video or private data). */
typedef struct DRV_TS_CARRY_S {
    uint8_t aucData[DRV_TS_BODY_LEN];
    uint32_t ulLen;     /* fewer than 182 bytes wait for the next piece */
    uint32_t ulInFrame; /* 1 between a first piece and its last */
    uint8_t ucCodec;    /* of the frame in progress */
    uint8_t ucKind;
    uint16_t usNextPiece;
    uint32_t ulSeq;
    uint8_t ucPrivByte;
} DRV_TS_CARRY_S;

typedef struct DRV_TS_MUX_S {
    uint32_t ulVideoType; /* 0 to 4 */
    uint32_t ulAudioType;
    uint32_t ulTimeFromFrame;       /* 1: PCR, PTS and DTS from the frame header, else the clock */
    uint32_t ulKeySeen;             /* a key frame has been multiplexed */
    uint32_t ulNextSeq;             /* sequence number the next video frame must carry */
    uint8_t ucKeyCodec;             /* codec code of the last key frame */
    uint8_t aucCc[DRV_TS_CC_COUNT]; /* 4-bit continuity counters */
    uint32_t ulAudioFrames;
    uint16_t usVideoPid, usAudioPid, usPmtPid, usPcrPid;
    uint8_t ucVideoStreamType, ucAudioStreamType;
    uint8_t aucPatSection[DRV_TS_PACKET_LEN]; /* sections with their CRC, built once */
    uint32_t ulPatSectionLen;
    uint8_t aucPmtSection[DRV_TS_PACKET_LEN];
    uint32_t ulPmtSectionLen;
    DRV_TS_CARRY_S stVideo;
    DRV_TS_CARRY_S stPriv;
    uint8_t aucVideoOut[DRV_TS_VIDEO_OUT_PACKETS * DRV_TS_PACKET_LEN];
    uint8_t aucAudioOut[DRV_TS_AUDIO_OUT_PACKETS * DRV_TS_PACKET_LEN];
    uint8_t aucPrivOut[DRV_TS_PRIV_OUT_PACKETS * DRV_TS_PACKET_LEN];
} DRV_TS_MUX_S;

/* Types (index of the code table, 0 = none): 1 PID 0x045/0x044 (video 0x02, audio 0x81),
 * 2 0x100/0x101 (0x10, 0x80), 3 0x065/0x064 (0x1B, 0x82), 4 0x085/0x084 (0x90, 0x03).
 * 0, or 2 for a type above 4, both 0 or a null handle pointer, 3 without memory. */
uint32_t DRV_TsMuxCreate(uint32_t ulVideoType, uint32_t ulAudioType, DRV_TS_MUX_S **ppstMux);
void DRV_TsMuxFree(DRV_TS_MUX_S *pstMux);
/* Recordings of H.265 cameras carry stream type 0x24 on the video PID: sets the PMT's video
 * stream type (call before the first frame). 0, or 2 without video type. */
uint32_t DRV_TsMuxSetVideoStreamType(DRV_TS_MUX_S *pstMux, uint8_t ucStreamType);
/* Multiplexes one frame piece (header and usLen bytes): 0 with the packets back to back in the
 * multiplexer's output area for the piece's stream (valid until the next call), 2 a null argument
 * or an audio or private frame larger than its output area, 6913 out of synchronisation. */
uint32_t DRV_TsMuxFrame(DRV_TS_MUX_S *pstMux, const uint8_t *pucFrame, uint8_t **ppucOut, uint32_t *pulOutLen);

/* ---------------------------------------------------------------------------------------------
 * Demultiplexer
 * ------------------------------------------------------------------------------------------- */
#define DRV_TS_CC_LOST 0xFFu

/* One frame under construction, and how far it may grow. */
typedef struct DRV_TS_BUILD_S {
    uint8_t *pucBuf; /* header, then data */
    uint32_t ulCap;  /* bytes the frame may take */
    uint32_t ulLen;  /* header included; 0 when no frame is open */
    DRV_FRAME_HEAD_S stHead;
} DRV_TS_BUILD_S;

typedef struct DRV_TS_DEMUX_S {
    uint8_t ucVideoCc; /* next expected counter, DRV_TS_CC_LOST when lost */
    uint8_t ucAudioCc;
    uint32_t ulPatSeen;       /* a PAT came since the last video frame start */
    uint8_t ucPrivA, ucPrivB; /* from the transport private data byte */
    uint8_t ucVideoCodec, ucAudioCodec;
    uint32_t ulVideoSeq, ulAudioSeq;
    uint32_t ulLastDts, ulLastPts; /* of the last video PES header, / 2 */
    uint16_t usPmtPid, usPcrPid, usVideoPid, usAudioPid;
    DRV_TS_BUILD_S stVideo;
    DRV_TS_BUILD_S stAudio;
    uint8_t aucVideoBuf[DRV_TS_BUILD_LEN];
    uint8_t aucAudioBuf[DRV_TS_FRAME_BUF_LEN];
} DRV_TS_DEMUX_S;

uint32_t DRV_TsDemuxCreate(DRV_TS_DEMUX_S **ppstDemux);
void DRV_TsDemuxFree(DRV_TS_DEMUX_S *pstDemux);
/* Demultiplexes whole packets. On input *ppucFrame / *pulFrameLen may name a caller buffer: one of
 * at least 8212 bytes lets a video frame grow to its size (else it is handed out in pieces at the
 * end of every call) and receives the finished unit. Frames are built in the demultiplexer's own
 * buffers. On output they name the finished frame or piece (header and bytes), or null and 0;
 * units in own buffers stay valid until the next call. A call carries at most 8192 bytes of
 * video payload for a frame to be gathered without loss.
 * 0, 2 (length not a multiple of 188, null argument), 3 (frame buffer full: the frame is
 * dropped), 6912 (format), 6915 (continuity), 6916 (audio frame too large). */
uint32_t DRV_TsDemux(DRV_TS_DEMUX_S *pstDemux, const uint8_t *pucPackets, uint32_t ulLen, uint8_t **ppucFrame,
                     uint32_t *pulFrameLen);
/* Hands out a video frame under construction that holds data (as the frame's last piece), else
 * null and 0. */
uint32_t DRV_TsDemuxFlush(DRV_TS_DEMUX_S *pstDemux, uint8_t **ppucFrame, uint32_t *pulFrameLen);

/* CRC-32/MPEG-2 (polynomial 0x04C11DB7, initial all ones, no reflection, no final inversion). */
uint32_t DRV_Crc32Mpeg2(const uint8_t *pucData, uint32_t ulLen);

#endif /* XX_DRV_TS_H */
