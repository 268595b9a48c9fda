/*
 * sdk_md5.h - MD5 (RFC 1321) and its lower-case hexadecimal text form.
 */
#ifndef SDK_MD5_H
#define SDK_MD5_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MD5_DIGEST_LEN 16
#define MD5_HEX_LEN 33 /* 32 digits and the terminator */

typedef struct SDK_MD5_CTX_S {
    uint32_t aulState[4];
    uint32_t aulCount[2]; /* bits processed, low word first */
    uint8_t aucBuffer[64];
} SDK_MD5_CTX_S;

void MD5Init(SDK_MD5_CTX_S *pstCtx);
void MD5Update(SDK_MD5_CTX_S *pstCtx, const void *pData, size_t ulLen);
/* Writes the digest, then clears the whole context. */
void MD5Final(SDK_MD5_CTX_S *pstCtx, uint8_t aucDigest[MD5_DIGEST_LEN]);

void MD5_Digest(const void *pData, size_t ulLen, uint8_t aucDigest[MD5_DIGEST_LEN]);
/* 32 lower-case hexadecimal digits and a terminator; pszOut holds MD5_HEX_LEN bytes. */
void MD5_HexDigest(const void *pData, size_t ulLen, char *pszOut);

#ifdef __cplusplus
}
#endif

#endif /* SDK_MD5_H */
