/*
 * module_rtp.h - RTP reassembly: one RTP packet at a time into complete frames, per stream kind:
 * H.264 (RFC 6184 single units, STAP-A, FU-A), H.265 (RFC 7798 single units, aggregation and
 * fragmentation units), JPEG (RFC 2435, headers rebuilt) and one-packet frames for the rest.
 * Pure functions over bytes: no sockets, clocks or globals.
 */
#ifndef XX_MODULE_RTP_H
#define XX_MODULE_RTP_H

#include <stdint.h>

/* Stream kinds. Video kinds are 3, 4 and 8; audio kinds 0, 1, 2, 5 and 7; kind 6 is neither. */
enum XX_STREAM_KIND_E : uint32_t {
    XX_KIND_G711U = 0,     /* G.711 mu-law */
    XX_KIND_TS_AUDIO1 = 1, /* audio without decoder (only from the TS demultiplexer) */
    XX_KIND_AUDIO2 = 2,    /* audio without decoder */
    XX_KIND_H264 = 3,
    XX_KIND_JPEG = 4,
    XX_KIND_G711A = 5,     /* G.711 A-law */
    XX_KIND_PRIVATE = 6,   /* no decoder, no delivery */
    XX_KIND_AUDIO_RAW = 7, /* audio passed through undecoded */
    XX_KIND_H265 = 8,
    XX_KIND_COUNT = 9,
};

static inline bool XX_IsVideoKind(uint64_t ullKind)
{
    return ullKind == XX_KIND_H264 || ullKind == XX_KIND_JPEG || ullKind == XX_KIND_H265;
}
static inline bool XX_IsAudioKind(uint64_t ullKind)
{
    return ullKind == XX_KIND_G711U || ullKind == XX_KIND_TS_AUDIO1 || ullKind == XX_KIND_AUDIO2 ||
           ullKind == XX_KIND_G711A || ullKind == XX_KIND_AUDIO_RAW;
}

#define XX_RTP_HEADER_LEN 12u
#define XX_RTP_VERSION_MASK 0xC0u
#define XX_RTP_VERSION_2 0x80u
#define XX_RTP_MIN_DYNAMIC_PT 19u  /* payload types below this must be in the kind table */
#define XX_START_CODE_LEN 4u       /* 00 00 00 01 in front of each H.264/H.265 unit */
#define XX_JPEG_MAIN_HEADER_LEN 8u /* RFC 2435 main JPEG header */
#define XX_JPEG_RESTART_HEADER_LEN 4u
#define XX_JPEG_QTABLE_HEADER_LEN 4u
#define XX_JPEG_QTABLE_LEN 64u       /* one 8-bit quantisation table */
#define XX_JPEG_MAX_HEADER_LEN 1024u /* MakeHeaders writes at most this many bytes */
#define XX_JPEG_EOI_LEN 2u

/* Packetisation modes. */
enum XX_RTP_MODE_E : uint8_t {
    XX_MODE_SINGLE = 0,
    XX_MODE_H264_STAP_A = 24,
    XX_MODE_H264_FU_A = 28,
    XX_MODE_H265_AP = 48,
    XX_MODE_H265_FU = 49,
};

/* The parse result of one RTP packet (zero-filled per packet). */
typedef struct XXRTP_PACKET_INFO_S {
    uint16_t usSeq;
    uint8_t ucMarker;
    uint8_t ucPayloadType;
    uint32_t ulStreamKind;
    uint64_t ullTimeStamp;
    uint8_t ucMode;    /* XX_RTP_MODE_E */
    uint8_t ucNalType; /* the unit's type; for a fragment, the fragmented unit's type */
    uint8_t ucFuStart;
    uint8_t ucFuEnd;
    uint8_t ucH264Header;     /* rebuilt unit header of an FU-A */
    uint32_t ucESOffset;      /* offset of the RTP payload (CSRCs and extension skipped) */
    uint32_t ulDataOffset;    /* where the bytes to copy start */
    uint32_t ulPayloadEnd;    /* end of the payload: the packet length less any RTP padding */
    uint64_t ullJpegFragment; /* type-specific byte and 24-bit fragment offset */
    uint16_t usJpegWidth;
    uint16_t usJpegHeight;
    int64_t llJpegQ; /* byte 5 of the main header, as a signed 8-bit value */
    uint8_t ucJpegType;
    uint16_t usJpegRestart;   /* restart interval from the restart marker header, 0 without */
    uint8_t aucH265Header[2]; /* rebuilt payload header of a fragmentation unit */
} XXRTP_PACKET_INFO_S;

/* The RTP reassembly state of a port (zero at allocation). */
typedef struct XXRTP_STREAM_INFO_S {
    uint16_t ausLastSeq[XX_KIND_COUNT];
    uint8_t aucSeqSeen[XX_KIND_COUNT]; /* 1 once a sequence number of the kind was taken */
    uint64_t ullFrameTimeStamp;
    uint64_t ullFrameStreamKind; /* kind of the last completed frame */
    uint64_t ullNotKey;          /* 0 key frame, 1 other; of the last completed frame */
    uint8_t *pucFrameBuf;        /* the port's frame buffer while RTP owns it */
    uint64_t ulFrameLen;         /* bytes assembled so far */
    uint32_t ulFrameBufSize;     /* capacity of pucFrameBuf */
    uint8_t ucDropFrame;         /* 1: the frame outgrew the buffer; skip to the next one */
    uint32_t ulOversizeFrames;   /* frames dropped because they outgrew the buffer */
    uint32_t ulJpegHeaderLen;    /* JPEG headers at the start of the frame, 0 before them */
    uint32_t ulJpegQTableLen;    /* bytes of in-band tables kept, 0 none */
    uint8_t aucJpegQTables[2 * XX_JPEG_QTABLE_LEN];
} XXRTP_STREAM_INFO_S;

/* Stream kind of an RTP payload type: 0, or 524 for a type below 19 outside the table. */
uint32_t XXRTP_GetStreamType(uint8_t ucPayloadType, uint32_t *pulKind);
/* Parses one packet and checks its sequence number: 0, 524, 525 or 526. */
uint32_t XXRTP_ParseRtpPacket(const uint8_t *pucPkt, uint32_t ulLen, XXRTP_PACKET_INFO_S *pstInfo,
                              XXRTP_STREAM_INFO_S *pstStream);
/* Adds one packet to the frame under construction: 0 when a frame is complete (ulFrameLen
 * bytes in the frame buffer, kind, key flag and time stamp in the stream info); 526 more
 * packets needed or nothing usable; 524 refused payload type or packetisation; 525 a loss;
 * 1 a malformed aggregation, JPEG header or short unit; 2 a frame that outgrew its buffer. */
uint32_t XXRTP_SpellFrame(const uint8_t *pucPkt, uint32_t ulLen, XXRTP_STREAM_INFO_S *pstStream);

uint32_t XXRTP_SpellFrameH264(const uint8_t *pucPkt, uint32_t ulLen, const XXRTP_PACKET_INFO_S *pstInfo,
                              XXRTP_STREAM_INFO_S *pstStream);
uint32_t XXRTP_SpellFrameH265(const uint8_t *pucPkt, uint32_t ulLen, const XXRTP_PACKET_INFO_S *pstInfo,
                              XXRTP_STREAM_INFO_S *pstStream);
uint32_t XXRTP_SpellFrameJPEG(const uint8_t *pucPkt, uint32_t ulLen, const XXRTP_PACKET_INFO_S *pstInfo,
                              XXRTP_STREAM_INFO_S *pstStream);
uint32_t XXRTP_SpellFrameNotH264(const uint8_t *pucPkt, uint32_t ulLen, const XXRTP_PACKET_INFO_S *pstInfo,
                                 XXRTP_STREAM_INFO_S *pstStream);

/* RFC 2435 quantisation tables (zig-zag order) for a Q factor. */
void XXRTP_MakeQTables(int32_t lQ, uint8_t *pucLuma, uint8_t *pucChroma);
/* Writes SOI, APP0 (JFIF), DQT, DRI (when the interval is not 0), SOF0, DHT and SOS; returns
 * the header length (at most XX_JPEG_MAX_HEADER_LEN). Type 0 is 4:2:2, any other 4:2:0. */
int32_t MakeHeaders(uint8_t *pucOut, int32_t lType, int32_t lWidth, int32_t lHeight, const uint8_t *pucLumaQ,
                    const uint8_t *pucChromaQ, int32_t lDri);

#endif /* XX_MODULE_RTP_H */
