/*
 * fp_public.h - what the modules of the file player share: its result codes (the one place they
 * are defined; the numbering is the stream player's), its limits, the frame record the file
 * sources fill, and its log sink.
 */
#ifndef VOLDEX_FILEPLAYER_FP_PUBLIC_H
#define VOLDEX_FILEPLAYER_FP_PUBLIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes (unsigned, 0 is success). */
enum FP_ERR_E {
    FP_OK = 0,
    FP_ERR_FAILED = 1,        /* general failure: seek beyond the last sample, malformed sample, ... */
    FP_ERR_PARAM = 2,         /* null pointer, empty file name, no MP4 parser, frame too long */
    FP_ERR_NOMEM = 3,         /* out of memory */
    FP_ERR_NOT_POSSIBLE = 7,  /* no open file, stream kind without decoder, unknown file type */
    FP_ERR_CREATE_THREAD = 8, /* creating the play thread failed */
    FP_ERR_FILE_OPEN = 13,    /* opening the file for reading failed */
    FP_ERR_PORT = 259,        /* port number too large, not allocated, or none free */
    FP_ERR_OPEN_MEDIA = 262,  /* opening the media file failed */
    FP_ERR_END_OF_FILE = 263, /* end of file */
    FP_ERR_TS_PACKET = 265,   /* short or unsynchronised 188-byte packet */
    FP_ERR_UNKNOWN_STREAM = 524,
    FP_ERR_PACKET_LOST = 525,
    FP_ERR_NEED_MORE = 526,
    FP_ERR_H264_CREATE = 527,
    FP_ERR_DECODE = 528,
    FP_ERR_H265_NO_PICTURE = 534
};

/* Stream kinds of a frame (numbering of the stream player's reassembly). */
enum FP_STREAM_KIND_E {
    FP_KIND_G711U = 0,
    FP_KIND_AUDIO = 1, /* samples of an MP4 track other than the video track */
    FP_KIND_H264 = 3,
    FP_KIND_JPEG = 4,
    FP_KIND_G711A = 5,
    FP_KIND_H265 = 8
};

/* Frame types. */
enum {
    FP_FRAME_KEY = 0,
    FP_FRAME_OTHER = 1
};

#define FP_FRAME_BUF_SIZE 2097152u /* bytes of a file source's frame buffer (2 MiB) */
#define FP_LOG_TEXT_MAX 1024u      /* bytes of one formatted log message, end included */
#define FP_LOG_CODE 358u           /* the code every file-player log line carries */

/* One frame read from a file. pucData and ulBufSize are the caller's buffer; the reader fills the
 * rest. */
typedef struct FP_FRAME_S {
    uint8_t *pucData;
    uint32_t ulDataLen;
    int32_t lStreamKind;   /* FP_STREAM_KIND_E */
    int32_t lFrameType;    /* FP_FRAME_KEY or FP_FRAME_OTHER */
    uint64_t ullTimeStamp; /* 90 kHz ticks */
    uint32_t ulBufSize;    /* bytes available at pucData */
} FP_FRAME_S;

/* Log levels. */
enum FP_LOG_LEVEL_E {
    FP_LOG_DEBUG = 1,
    FP_LOG_INFO = 2,
    FP_LOG_WARN = 3,
    FP_LOG_ERROR = 4
};

/* The player log callback: (level, FP_LOG_CODE, 0, source file, line, text). */
typedef void (*FP_LOG_CB)(uint32_t ulLevel, uint32_t ulCode, uint32_t ulReserved, const char *pcFile, uint32_t ulLine,
                          const char *pcText);

/* Sets the process-wide callback the file player's lines go to; null drops them. */
void Player_SetWriteLogCB(FP_LOG_CB pfnLog);

/* Formats one line (cut to FP_LOG_TEXT_MAX - 1 characters) and hands it to the callback. */
void Player_WriteLog(uint32_t ulLevel, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
    __attribute__((format(printf, 4, 5)));

#ifdef __cplusplus
}
#endif

#endif /* VOLDEX_FILEPLAYER_FP_PUBLIC_H */
