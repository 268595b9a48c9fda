/*
 * mp4_parse.h - the MP4 reader of the file player: box tree (ISO/IEC 14496-12) with the AVC and
 * HEVC decoder configurations (ISO/IEC 14496-15), one sample index over the media data, frame
 * reads as Annex-B byte streams with 90 kHz time stamps, seeks to sync samples.
 *
 * A parser is built completely when the file opens; afterwards only the read cursor and the
 * current second change. Malformed files (box sizes of 0, below 8 or beyond their parent, tables
 * longer than their box, samples beyond the media data) are refused at open.
 */
#ifndef VOLDEX_FILEPLAYER_MP4_PARSE_H
#define VOLDEX_FILEPLAYER_MP4_PARSE_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fp_public.h"

#define MP4_NO_TRACK 0xFFFFFFFFu              /* no such track */
#define MP4_TIMESTAMP_HZ 90000u               /* clock of the time stamps */
#define MP4_DEFAULT_FRAME_RATE 25u            /* frame rate of a file without video track */
#define MP4_MAX_MOOV_SIZE (64u * 1024 * 1024) /* largest movie box read into memory */
#define MP4_MAX_INDEX_ENTRIES (1u << 23)      /* samples indexed at most (about 93 h at 25 fps) */

struct MP4_MVHD_S {
    uint32_t ulVersion = 0;
    uint64_t ullCreationTime = 0;
    uint64_t ullModificationTime = 0;
    uint32_t ulTimeScale = 0;
    uint64_t ullDuration = 0;
    uint32_t ulRate = 0;   /* 16.16 */
    uint16_t usVolume = 0; /* 8.8 */
    int32_t alMatrix[9] = {};
    uint32_t ulNextTrackId = 0;
};

struct MP4_TKHD_S {
    uint32_t ulTrackId = 0;
    uint64_t ullDuration = 0;
    int16_t sLayer = 0;
    int16_t sAlternateGroup = 0;
    uint16_t usVolume = 0;
    int32_t alMatrix[9] = {};
    uint32_t ulWidth = 0;  /* 16.16 */
    uint32_t ulHeight = 0; /* 16.16 */
};

struct MP4_MDHD_S {
    uint32_t ulTimeScale = 0;
    uint64_t ullDuration = 0;
    uint16_t usLanguage = 0;
};

/* AVC decoder configuration ("avcC"). */
struct MP4_AVCC_S {
    uint8_t ucVersion = 0;
    uint8_t ucProfile = 0;
    uint8_t ucCompatibility = 0;
    uint8_t ucLevel = 0;
    uint8_t ucNalLengthSize = 0; /* lengthSizeMinusOne + 1 */
    std::vector<std::vector<uint8_t>> sps;
    std::vector<std::vector<uint8_t>> pps;
};

/* HEVC decoder configuration ("hvcC"): the NAL units of its arrays, in order. */
struct MP4_HVCC_S {
    uint8_t ucNalLengthSize = 0;
    std::vector<std::vector<uint8_t>> nalus;
};

struct MP4_SAMPLE_DESC_S {
    uint32_t ulSize = 0;
    char szType[5] = {};
    uint16_t usDataRefIndex = 0;
    uint16_t usWidth = 0;
    uint16_t usHeight = 0;
    uint32_t ulHorizResolution = 0;
    uint32_t ulVertResolution = 0;
    uint16_t usFrameCount = 0;
    char szCompressorName[33] = {};
    uint16_t usDepth = 0;
    bool bHasAvcC = false;
    MP4_AVCC_S stAvcC;
    bool bHasHvcC = false;
    MP4_HVCC_S stHvcC;
};

struct MP4_STTS_ENTRY_S {
    uint32_t ulCount;
    uint32_t ulDelta;
};

struct MP4_STSC_ENTRY_S {
    uint32_t ulFirstChunk;
    uint32_t ulSamplesPerChunk;
    uint32_t ulDescIndex;
};

struct MP4_STBL_S {
    std::vector<MP4_SAMPLE_DESC_S> descs;
    std::vector<MP4_STTS_ENTRY_S> stts;
    bool bHasStss = false;      /* without a sync table every sample is a sync sample */
    std::vector<uint32_t> stss; /* 1-based sample numbers */
    std::vector<MP4_STSC_ENTRY_S> stsc;
    uint32_t ulSampleSize = 0; /* constant size, or 0 for the table */
    uint32_t ulSampleCount = 0;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> chunkOffsets;
};

struct MP4_TRACK_S {
    MP4_TKHD_S stTkhd;
    MP4_MDHD_S stMdhd;
    char szHandlerType[5] = {};
    std::string strName;
    uint16_t usGraphicsMode = 0;
    uint16_t ausOpColor[3] = {};
    int16_t sBalance = 0;
    MP4_STBL_S stStbl;
};

struct MP4_INDEX_S {
    uint32_t ulOffset;
    int32_t lSize;
    uint32_t ulTrack;
    uint32_t ulSync;
    uint32_t ulSampleNo;
    int32_t lChunkNo;      /* chunk this sample starts, -1 when it continues one */
    uint64_t ullTimeStamp; /* 90 kHz */
};

struct MP4_PARSER_S {
    MP4_MVHD_S stMvhd;
    std::vector<MP4_TRACK_S> tracks;
    std::vector<MP4_INDEX_S> index;
    uint32_t ulVideoTrack = MP4_NO_TRACK;
    uint32_t ulMdatStart = 0;
    uint32_t ulMdatEnd = 0;
    bool bHasMoov = false;
    bool bHasMdat = false;
    uint32_t ulCurTrack = MP4_NO_TRACK;
    int32_t lReadCursor = 0;
    uint64_t ullRunningTimeStamp = 0;
    uint32_t ulFrameDuration = 0;
    std::atomic<uint32_t> ulCurSecond{0}; /* read by the caller's thread while the play thread reads */
    FILE *pTrace = nullptr;               /* where the box tree is printed */
};

struct MP4_INFO_S {
    uint32_t ulFrameRate;
    uint32_t ulDuration; /* whole seconds */
};

/* 1 when the four bytes at offset 4 are "ftyp", else 0; the file is rewound. */
int32_t MP4_IsMp4File(FILE *pFile);

/* Reads every top-level box from the file's current position to its end, then builds the index.
 * The box tree is printed to pTrace; when it is null, each of its lines is a debug line of the log.
 * Null for a refused file. */
MP4_PARSER_S *MP4_CreateMp4Parser(FILE *pFile, FILE *pTrace);

void MP4_DestroyMp4Parser(MP4_PARSER_S *pstParser);

uint32_t MP4_GetMp4Info(const MP4_PARSER_S *pstParser, MP4_INFO_S *pstInfo);

/* The sample at the read cursor into pstFrame's buffer as an Annex-B frame (parameter sets in
 * front of sync samples); FP_ERR_END_OF_FILE at the end. A sample that cannot be delivered (too
 * long for the buffer, unreadable, NAL lengths past its end) fails and is skipped. */
uint32_t MP4_GetOneFrameData(FILE *pFile, MP4_PARSER_S *pstParser, FP_FRAME_S *pstFrame);

/* Moves the read cursor to the first sync sample at or after the given second. */
uint32_t MP4_SetPlayTime(FILE *pFile, MP4_PARSER_S *pstParser, uint32_t ulSeconds);

uint32_t MP4_GetCurSampleIndex(const MP4_PARSER_S *pstParser, int32_t *plSeconds);

/* The first track with that handler type ("vide", "soun"), or null. */
const MP4_TRACK_S *MP4_FindTrackByHandler(const MP4_PARSER_S *pstParser, const char *pcHandler);

/* Reads the top-level box at ullOffset (the file holds ullFileSize bytes): *pullBoxSize is its
 * size. 0, or FP_ERR_FAILED for a malformed box. */
uint32_t MP4_ReadBoxTree(FILE *pFile, MP4_PARSER_S *pstParser, uint64_t ullOffset, uint64_t ullFileSize,
                         uint64_t *pullBoxSize);

/* Reads the payload of a "moov" box (the bytes after its header). 0 or FP_ERR_FAILED. */
uint32_t MP4_ReadMoovBox(MP4_PARSER_S *pstParser, const uint8_t *pucData, size_t ulLen);

/* Builds the sample index from the tracks' tables and the media data bounds. 0 or FP_ERR_FAILED. */
uint32_t MP4_BuildSampleIndex(MP4_PARSER_S *pstParser);

#endif /* VOLDEX_FILEPLAYER_MP4_PARSE_H */
