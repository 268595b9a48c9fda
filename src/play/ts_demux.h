/*
 * ts_demux.h - the MPEG-TS demultiplexer shared by the stream player and the file player.
 *
 * It reads the devices' TS dialect: the PAT and the PMT each fit one packet (pointer_field 0);
 * the first packet of a frame has payload_unit_start set, opens a PES packet and carries the
 * PCR; the last packet of a frame has transport_priority set (that bit, not the next
 * payload_unit_start, ends a frame); a PAT is sent inside every video key frame.
 * Pure functions over bytes; the caller owns the frame buffer.
 */
#ifndef XX_TS_DEMUX_H
#define XX_TS_DEMUX_H

#include <stdint.h>
#include <stdio.h>

#define TS_PACKET_LEN 188u
#define TS_SYNC_BYTE 0x47u
#define TS_PES_HEADER_LEN 9u      /* start code, stream id, length, flags, header data length */
#define TS_UNKNOWN_PID_LOG_MAX 10 /* "unknown elementary_PID" lines per process */

/* Roles of a packet's PID; also the index of its continuity entry. */
enum TS_ROLE_E : int32_t {
    TS_ROLE_PAT = 0,
    TS_ROLE_PMT = 1,
    TS_ROLE_VIDEO = 2,
    TS_ROLE_AUDIO = 3,
    TS_ROLE_THIRD = 4,
    TS_ROLE_COUNT = 5,
    TS_ROLE_NONE = -1,
};

/* Frame types of a finished frame. */
#define TS_FRAME_KEY 0
#define TS_FRAME_OTHER 1
#define TS_FRAME_THIRD (-1)

typedef struct TS_CONTINUITY_S {
    uint16_t usLost; /* packets found missing */
    uint8_t ucSeen;  /* 1 when ucLastCc holds a counter to check the next one against */
    uint8_t ucLastCc;
} TS_CONTINUITY_S;

/* Demultiplexer state; zero-filled before first use. */
typedef struct TS_DEMUX_S {
    uint16_t usPmtPid;
    uint16_t usVideoPid;
    uint16_t usAudioPid;
    uint16_t usThirdPid;
    int32_t lAssembling; /* 1 while a frame is being gathered */
    TS_CONTINUITY_S astCc[TS_ROLE_COUNT];
    int32_t lVideoKind;
    int32_t lAudioKind;
    int32_t lThirdKind;
    uint8_t *pucFrameBuf; /* set by the caller */
    uint32_t ulFrameLen;  /* 0 while no frame is complete; reset by the caller */
    int32_t lFrameKind;
    int32_t lFrameType;        /* TS_FRAME_KEY, TS_FRAME_OTHER or TS_FRAME_THIRD */
    uint64_t ullLastPcr;       /* 90 kHz */
    uint32_t ulFrameBufSize;   /* capacity of pucFrameBuf, set by the caller */
    uint32_t ulOversizeFrames; /* frames dropped because they outgrew the buffer */
} TS_DEMUX_S;

/* Values of one packet header. */
typedef struct TS_HEADER_S {
    uint8_t ucPayloadUnitStart;
    uint8_t ucTransportPriority;
    uint16_t usPid;
    int32_t lRole;            /* TS_ROLE_E */
    uint32_t ulPayloadOffset; /* where the elementary-stream bytes start */
} TS_HEADER_S;

/* Processes ulLen / 188 whole packets: 0 a frame is complete in the frame buffer; 526 the frame
 * goes on in the next call; 525 no frame started, continuity break, or a packet whose offsets
 * lie outside it; 524 a PID without role, or a frame ended by a packet of no media role;
 * 2 a frame larger than the frame buffer (dropped and counted) or no frame buffer. */
uint32_t TS_SpellFrame(const uint8_t *pucPackets, uint32_t ulLen, TS_DEMUX_S *pstState);
uint32_t TS_ParsePacketHeader(const uint8_t *pucPacket, TS_HEADER_S *pstHeader, TS_DEMUX_S *pstState);
uint32_t TS_AppendPayload(const uint8_t *pucPacket, const TS_HEADER_S *pstHeader, TS_DEMUX_S *pstState);
uint32_t TS_FinishFrame(int32_t lRole, TS_DEMUX_S *pstState);
uint32_t TS_ParsePat(const uint8_t *pucPacket, TS_DEMUX_S *pstState);
uint32_t TS_ParsePmt(const uint8_t *pucPacket, TS_DEMUX_S *pstState);

/* Helpers of the file player; each packet argument holds 188 bytes. */
uint32_t TS_IsSyncByte(const uint8_t *pucPacket);
uint32_t TS_IsFrameEnd(const uint8_t *pucPacket);
uint32_t TS_IsPat(const uint8_t *pucPacket);
/* 0 with the 33-bit PCR base of a payload_unit_start packet whose adaptation field carries a PCR
 * (PID 0 or null: any PID; else it must match), 1 otherwise. */
uint32_t TS_GetPcr(const uint8_t *pucPacket, uint16_t *pusPid, uint64_t *pullPcr);
/* 0 with the first i < ulLen where bytes i and i + 188 are both 0x47, else 1. The buffer must
 * hold ulLen + 188 bytes. */
uint32_t TS_FindSync(const uint8_t *pucBuf, uint32_t ulLen, uint32_t *pulOffset);
/* 1 when the file's bytes at offsets 0 and 188 are both 0x47; the position is rewound. */
uint32_t TS_IsTsFile(FILE *pFile);

#endif /* XX_TS_DEMUX_H */
