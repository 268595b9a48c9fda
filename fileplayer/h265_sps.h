/*
 * h265_sps.h - the coded picture size of an H.265 stream, read from the sequence parameter set at
 * the front of a frame (ITU-T H.265 7.3.2.2 with profile_tier_level of 7.3.3, as far as
 * bit_depth_chroma_minus8), so that a decoder can be created for the right size.
 */
#ifndef VOLDEX_FILEPLAYER_H265_SPS_H
#define VOLDEX_FILEPLAYER_H265_SPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define H265_MIN_FRAME_LEN 20u            /* shorter frames are not searched */
#define H265_MAX_SUB_LAYERS 7u            /* sps_max_sub_layers_minus1 must stay below it */
#define H265_MAX_SPS_ID 16u               /* sps_seq_parameter_set_id must stay below it */
#define H265_MAX_CHROMA_FORMAT 3u         /* chroma_format_idc 0..3 */
#define H265_MAX_PICTURE_DIMENSION 16888u /* widest or tallest picture of any level (8 x MaxLumaPs) */

/* Bit reader over the SPS payload, and what it read. Zero-fill it before the call. */
typedef struct H265_SPS_READER_S {
    const uint8_t *pucData; /* first byte after the SPS's 2-byte NAL unit header */
    uint32_t ulSize;        /* bytes from there to the end of the frame */
    uint32_t ulPos;         /* index of the next byte to load */
    int32_t lZeroRun;       /* consecutive 0x00 bytes just loaded */
    uint32_t ulCurByte;     /* the byte being consumed */
    int32_t lBitsLeft;      /* bits of the current byte not yet consumed */
    uint32_t ulWidth;       /* pic_width_in_luma_samples */
    uint32_t ulHeight;      /* pic_height_in_luma_samples */
    uint32_t ulProfile;     /* general_profile_idc */
    uint32_t ulLevel;       /* general_level_idc */
} H265_SPS_READER_S;

/* 1 when the frame's SPS gave a picture size (the coded size, before conformance cropping),
 * else 0: no SPS before the first slice, a malformed SPS, or a size of 0 or beyond any level. */
int32_t H265_GetPictureSize(const uint8_t *pucFrame, uint32_t ulLength, H265_SPS_READER_S *pstReader);

/* Next payload byte with emulation prevention (00 00 03) removed; 0 past the end. */
uint32_t H265_ReadByte(H265_SPS_READER_S *pstReader);
uint32_t H265_ReadBit(H265_SPS_READER_S *pstReader);
/* n bits, most significant first; the low 32 bits of the value are returned. */
uint32_t H265_ReadBits(H265_SPS_READER_S *pstReader, uint32_t ulBits);
/* Exp-Golomb ue(v); 0xFFFFFFFF for a code longer than 32 bits. */
uint32_t H265_ReadUe(H265_SPS_READER_S *pstReader);

#ifdef __cplusplus
}
#endif

#endif /* VOLDEX_FILEPLAYER_H265_SPS_H */
