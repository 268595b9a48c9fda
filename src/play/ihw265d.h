/*
 * ihw265d.h - the H.265 decoder kit: create a decoder for a largest picture size, feed it one
 * access unit (Annex B) at a time, take at most one picture per call. Shared by the stream
 * player and the file player through the decoder layer (module_code.h).
 *
 * On this platform the kit runs FFmpeg's HEVC decoder with frame threads. It refuses a picture
 * larger than the size given at creation: from the sequence parameter set in front of an access
 * unit, before anything is decoded, else when such a picture comes out.
 */
#ifndef XX_IHW265D_H
#define XX_IHW265D_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
#define IHW265D_OK 0u
#define IHW265D_NEED_MORE_BITS 1u                /* no picture for this input */
#define IHW265D_ERR_PARAM 0xF0401001u            /* null or invalid argument */
#define IHW265D_ERR_NOMEM 0xF0401002u            /* allocation through the callback failed */
#define IHW265D_ERR_CREATE 0xF0401003u           /* the decoder could not be opened */
#define IHW265D_ERR_WIDTH_TOO_LARGE 0xF0402001u  /* picture wider than the maximum */
#define IHW265D_ERR_HEIGHT_TOO_LARGE 0xF0402002u /* picture taller than the maximum */
#define IHW265D_ERR_DECODE 0xF0403001u           /* the stream could not be decoded */

/* Log levels of the log callback. */
#define IHW265D_LOG_ERROR 0u
#define IHW265D_LOG_WARNING 1u
#define IHW265D_LOG_INFO 2u

typedef void *(*IHW265D_MALLOC_FN)(uint32_t ulChannel, uint32_t ulSize);
typedef void (*IHW265D_FREE_FN)(uint32_t ulChannel, void *pMem);
typedef void (*IHW265D_LOG_FN)(uint32_t ulChannel, uint32_t ulLevel, const char *pcText);

typedef struct IHW265D_CREATE_PARAMS_S {
    uint32_t ulChannelId; /* labels the instance in callbacks */
    uint32_t ulMaxWidth;  /* largest picture accepted */
    uint32_t ulMaxHeight;
    uint32_t ulDisplayOrder;     /* 1: pictures in display order (the only order given out) */
    uint32_t ulThreadMode;       /* 1: frame-parallel decoding; 0: one decoding thread */
    uint32_t ulThreadCount;      /* frame threads in mode 1; 0: the kit picks from the processors */
    uint64_t ullReserved;        /* 0 */
    IHW265D_MALLOC_FN pfnMalloc; /* the kit's own record comes from here */
    IHW265D_FREE_FN pfnFree;
    IHW265D_LOG_FN pfnLog;
} IHW265D_CREATE_PARAMS_S;

typedef struct IHW265D_INPUT_S {
    const uint8_t *pucStream; /* one access unit, Annex B; length 0 drains held pictures */
    uint32_t ulStreamLen;
    uint64_t ullReserved; /* 0 */
} IHW265D_INPUT_S;

typedef struct IHW265D_OUTPUT_S {
    uint8_t *apucPlane[3]; /* Y, U, V; valid until the next call on the decoder */
    uint32_t ulYStride;
    uint32_t ulUVStride; /* both chroma planes */
    uint32_t ulWidth;
    uint32_t ulHeight;
    uint32_t ulBytesUsed;
    const void *pFrame; /* the same picture as a reference-counted AVFrame, to keep longer by reference */
} IHW265D_OUTPUT_S;

#define IHW265D_RELEASE_TIME_LEN 64u
typedef struct IHW265D_VERSION_S {
    char acReleaseTime[IHW265D_RELEASE_TIME_LEN];
    uint32_t ulVersion;
    uint8_t aucReserved[12];
} IHW265D_VERSION_S; /* 80 bytes */

typedef void *IHW265D_HANDLE;

uint32_t IHW265D_Create(IHW265D_HANDLE *phDecoder, const IHW265D_CREATE_PARAMS_S *pstParams);
uint32_t IHW265D_DecodeFrame(IHW265D_HANDLE hDecoder, const IHW265D_INPUT_S *pstIn, IHW265D_OUTPUT_S *pstOut);
uint32_t IHW265D_Delete(IHW265D_HANDLE hDecoder);
uint32_t IHW265D_GetVersion(IHW265D_VERSION_S *pstVersion);

#ifdef __cplusplus
}
#endif

#endif /* XX_IHW265D_H */
