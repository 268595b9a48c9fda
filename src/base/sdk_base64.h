/*
 * sdk_base64.h - Base64 encoding (RFC 4648 section 4, standard alphabet, '=' padding).
 */
#ifndef SDK_BASE64_H
#define SDK_BASE64_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room SDK_Base64Encode needs for ulLen input bytes, terminator included. */
#define SDK_BASE64_OUT_LEN(ulLen) (4 * (((ulLen) + 2) / 3) + 1)

/* Encodes ulLen bytes into pszOut (SDK_BASE64_OUT_LEN(ulLen) bytes) followed by a terminator;
 * returns the characters written plus one. */
int SDK_Base64Encode(char *pszOut, const unsigned char *pucData, int lLen);

#ifdef __cplusplus
}
#endif

#endif /* SDK_BASE64_H */
