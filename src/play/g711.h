/*
 * g711.h - ITU-T G.711 expansion (mu-law and A-law) into 16-bit linear PCM, native byte order.
 */
#ifndef XX_G711_H
#define XX_G711_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define G711_LAW_ALAW 0
#define G711_LAW_ULAW 1

#define G711_ERR_NULL (-1)   /* a null pointer */
#define G711_ERR_LAW (-2)    /* neither law */
#define G711_ERR_LENGTH (-4) /* negative input length */

/* Expands lInLen bytes into lInLen samples at psOut (which must hold them) and sets *plOutBytes
 * to 2 x lInLen: 0, or one of the G711_ERR_ codes. */
int32_t G711Decoder(const uint8_t *pucIn, int32_t lInLen, int16_t *psOut, int32_t *plOutBytes, int32_t lLaw);

/* One sample. */
int16_t G711_UlawToLinear(uint8_t ucCode);
int16_t G711_AlawToLinear(uint8_t ucCode);

#ifdef __cplusplus
}
#endif

#endif /* XX_G711_H */
