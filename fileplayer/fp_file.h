/*
 * fp_file.h - file sources of the file player: an open MP4 or MPEG-TS clip, probed by its bytes,
 * with its duration and frame rate, read one frame at a time and repositioned for seeks. MP4
 * files go through the MP4 reader; MPEG-TS files, in the devices' dialect (a PAT and PMT in
 * front of every key frame, a PCR in every frame's first packet, transport_priority on every
 * frame's last packet), through the stream player's TS demultiplexer, with duration and seek
 * positions from their PCRs.
 */
#ifndef VOLDEX_FILEPLAYER_FP_FILE_H
#define VOLDEX_FILEPLAYER_FP_FILE_H

#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "fp_public.h"
#include "mp4_parse.h"
#include "ts_demux.h"

#define FP_TS_PACKET_LEN 188u
#define FP_PACKET_BUF_SIZE 2097152u /* TS packets gathered for one frame (2 MiB) */
#define FP_PCR_HZ 90000u
#define FP_SEEK_WINDOW 180000u       /* a seek accepts a PCR this close below the target */
#define FP_SEEK_DEPTH_MAX 1000u      /* bisection steps of a seek at most */
#define FP_RATE_MEASURE_MAX_MS 1000u /* PCR steps above this give no frame rate */

/* One open clip; zero-filled when the port is allocated and again when the file closes. */
typedef struct FP_FILE_S {
    FILE *pFile;
    uint64_t ullFirstPcr;             /* 90 kHz; 0 for MP4 */
    std::atomic<uint32_t> ulDuration; /* whole seconds */
    uint16_t usPcrPid;
    uint64_t ullFileSize;              /* MPEG-TS: bytes of whole packets */
    std::atomic<uint32_t> ulFrameRate; /* frames per second used for pacing */
    MP4_PARSER_S *pstMp4;              /* null for MPEG-TS */
    uint8_t *pucFrameBuf;              /* FP_FRAME_BUF_SIZE: one frame */
    uint32_t ulPacketBytes;            /* bytes of TS packets gathered for the frame being read */
    uint8_t *pucPacketBuf;             /* FP_PACKET_BUF_SIZE */
    TS_DEMUX_S stDemux;                /* its frame buffer is pucFrameBuf */
    std::atomic<uint64_t> ullCurPcr;   /* PCR of the last frame read (MPEG-TS position) */
} FP_FILE_S;

/* Opens and probes the file and fills the source: 0, 262 (cannot open), 3 (memory), 2 (MP4
 * reader refused the file), 7 (neither MP4 nor MPEG-TS), or the property codes below. On failure
 * everything is released again. */
uint32_t File_CreateFileParser(const char *pcPath, FP_FILE_S *pstFile);
/* The same over a stream that is already open (the source then owns and closes it). */
uint32_t File_CreateFromStream(FILE *pFile, FP_FILE_S *pstFile);
void File_DestroyFileParser(FP_FILE_S *pstFile);
/* Duration, frame rate and, for MPEG-TS, first PCR, PCR PID and file size. */
uint32_t File_GetFileProperty(FP_FILE_S *pstFile);
/* The next frame into the frame buffer: 0, 263 at the end of the file, or the reader's code. */
uint32_t File_ReadOneFrame(FP_FILE_S *pstFile, FP_FRAME_S *pstFrame);
uint32_t File_SetPlayTime(FP_FILE_S *pstFile, uint32_t ulSeconds);
uint32_t File_GetPlayTime(FP_FILE_S *pstFile, int32_t *plSeconds);
uint32_t File_GetFileTime(FP_FILE_S *pstFile, uint32_t *pulSeconds);
/* The next packet with a PCR (on *pusPid; 0 takes the first PCR's PID) forwards from the current
 * position, or backwards from the last whole packet of a file of ullWholeSize bytes (0: measure). */
uint32_t File_GetPCR(FILE *pFile, uint32_t ulFromEnd, uint64_t ullWholeSize, uint16_t *pusPid, uint64_t *pullPcr);
/* Positions the file at the PAT that starts the key frame after a PCR just below the target. */
uint32_t File_SeekByPcr(FP_FILE_S *pstFile, uint64_t ullTarget);
uint32_t File_SearchPcrOffset(FILE *pFile, uint32_t ulDepth, uint64_t ullLow, uint64_t ullHigh, uint8_t *pucBuf,
                              uint64_t ullTarget, uint64_t *pullOffset);

/* fopen with the player's error codes: 2 empty path, 13 cannot open. */
FILE *ZOR_FileOpen(const char *pcPath, const char *pcMode, uint32_t *pulError);
/* One read of up to *pulLen bytes, the count written back: 0, 2 (bad argument), 263 (nothing). */
uint32_t ZOR_FileRead(FILE *pFile, void *pBuf, uint32_t *pulLen);

#endif /* VOLDEX_FILEPLAYER_FP_FILE_H */
