/*
 * rm_jpeg.h - framing of the JPEG pictures that a camera pushes over its own TCP connection.
 *
 * A frame, big-endian words at offsets from its head marker:
 *   0 head marker 0x77AA77AA | 4 not interpreted | 8 L, distance from offset 8 to the tail marker
 *   12 not interpreted | 16 kind, must be 2 | 20 the picture (L - 12 bytes)
 *   8 + L tail marker 0x77AB77AB | 12 + L not interpreted
 * A frame is L + 16 bytes long. The scanner is a pure function over the held bytes.
 */
#ifndef RM_JPEG_H
#define RM_JPEG_H

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kRmJpegHeadMarker = 0x77AA77AAu;
constexpr uint32_t kRmJpegTailMarker = 0x77AB77ABu;
constexpr uint32_t kRmJpegKind = 2;
constexpr size_t kRmJpegHeadLen = 20;                /* bytes up to the picture */
constexpr size_t kRmJpegTrailLen = 8;                /* tail marker and the word after it */
constexpr uint64_t kRmJpegMinL = 12;                 /* L of an empty picture: the tail right after the kind */
constexpr size_t kRmJpegBufLen = 5u * 1024u * 1024u; /* reassembly buffer of one pushed stream */

enum RM_JPEG_ACTION_E {
    RM_JPEG_NEED_MORE, /* drop ulDrop bytes of junk in front, keep the rest, read more */
    RM_JPEG_DELIVER,   /* deliver ulFrameLen bytes at ulFrameOff, then drop ulFrameOff + ulFrameLen */
    RM_JPEG_DROP,      /* drop ulDrop bytes (junk or a bad frame head) and scan again */
};

struct RM_JPEG_STEP_S {
    RM_JPEG_ACTION_E enAction;
    size_t ulDrop;
    size_t ulFrameOff;
    size_t ulFrameLen;
    uint32_t ulKind;   /* kind word of a refused frame */
    uint32_t ulL;      /* length word of a refused frame */
    const char *pcWhy; /* for the log: what was dropped and why */
};

/* Looks at the held bytes (at most ulCapacity can ever be held) and says what to do next. */
RM_JPEG_STEP_S RM_ScanJpegFrame(const uint8_t *pucBuf, size_t ulLen, size_t ulCapacity);

/* The frame step over a reassembly buffer: delivers every complete frame (pointer into the
 * buffer, valid during the call), reports every drop, moves the bytes still needed to the front
 * and returns how many are held now. */
typedef void (*RM_JPEG_FRAME_FN)(void *pCtx, const uint8_t *pucFrame, size_t ulLen);
typedef void (*RM_JPEG_DROP_FN)(void *pCtx, const RM_JPEG_STEP_S *pstStep);
size_t RM_ParseJpegTcpData(uint8_t *pucBuf, size_t ulLen, size_t ulCapacity, RM_JPEG_FRAME_FN pfnFrame,
                           RM_JPEG_DROP_FN pfnDrop, void *pCtx);

#endif /* RM_JPEG_H */
