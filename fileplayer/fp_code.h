/*
 * fp_code.h - the file player's decoder layer: the stream player's H.264 wrapper, H.265 decoder
 * kit and G.711 expander behind the decoder records of module_code.h, created per stream kind.
 * Differences from the stream player's layer: H.264 always asks for 2 threads; an H.265 decoder
 * is created for the picture size of the frame's sequence parameter set (3840 x 2160 when it
 * cannot be read) and recreated for 4000 x 3000 when a larger picture comes; an empty record
 * holds kind 9 (or -1 after a failed creation); kind 7 has no decoder.
 */
#ifndef VOLDEX_FILEPLAYER_FP_CODE_H
#define VOLDEX_FILEPLAYER_FP_CODE_H

#include <stdint.h>

#include "module_code.h"

#define FP_CODE_KIND_EMPTY 9 /* a record without decoder */
#define FP_CODE_H264_THREADS 2u
#define FP_CODE_H265_DEFAULT_WIDTH 3840u /* when the frame's SPS cannot be read */
#define FP_CODE_H265_DEFAULT_HEIGHT 2160u
#define FP_CODE_H265_LARGE_WIDTH 4000u /* after a picture larger than the decoder's */
#define FP_CODE_H265_LARGE_HEIGHT 3000u
#define FP_CODE_H265_THREADED_PIXELS 3800000u /* from this picture size the kit decodes in threads */
#define FP_CODE_PCM_BUF_SIZE 3000u            /* G.711: PCM bytes at creation; grows for longer frames */
#define FP_CODE_G711_MAX_FRAME 1048576u       /* longest G.711 frame expanded */

/* (mode 1, stream kind, parameter: the frame for kind 8, else null, record) -> 0, 1 (H.265
 * creation), 2 (mode or kind outside the table), 3 (memory), 7 (kind without decoder), 527. */
uint32_t CODE_CreateCode(uint32_t ulMode, int32_t lStreamKind, const XXCODE_FRAME_S *pstParam, XXCODE_S *pstCode);
/* (record, frame, flag 0, output) -> 0 with a picture or sound block (valid until the next call),
 * 1 H.265 failure (also when it was recreated for a larger picture: that frame is lost),
 * 2 without decoder, 7 kind without decoder, 528 (decode failure), 526 (no H.264 picture from this
 * frame yet), 534 (no H.265 picture from this frame). A video frame of length 0 hands out a picture
 * the decoder still holds; 526 / 534 once it holds none. Neither 526 nor 534 is a failure. */
uint32_t CODE_Decoder(XXCODE_S *pstCode, XXCODE_FRAME_S *pstFrame, uint32_t ulFlag, XXCODE_OUT_S *pstOut);
/* Releases the decoder; the record is empty again (kind 9). */
void CODE_DestroyCode(XXCODE_S *pstCode);

/* H.265 decoders created so far by the file player (the channel numbers of the kit). */
uint32_t CODE_H265ChannelCount(void);

#endif /* VOLDEX_FILEPLAYER_FP_CODE_H */
