/*
 * soap_scramble.h - the login password's scrambled form. SDK-Login carries the password in a
 * 64-byte field as printable text: each password byte becomes two letters ('A'..'P' then
 * 'a'..'p', the high and low half of the byte mixed with a one-byte key that changes from one
 * byte to the next), and an empty password is sent as a placeholder word of twelve lower-case
 * letters instead. The camera reverses the transform with MW_SDK_UnscramblePassword.
 *
 * The key and the placeholder are settings (MW_SDK_SetScrambleSettings); the camera must use the
 * same values. The functions taking a settings record are pure.
 */
#ifndef SOAP_SCRAMBLE_H
#define SOAP_SCRAMBLE_H

#include <stddef.h>
#include <stdint.h>

/* Length of the placeholder word of an empty password. */
#define MW_SDK_EMPTY_WORD_LEN 12u
/* Default settings. */
#define MW_SDK_SCRAMBLE_KEY_DEFAULT 0x6Bu
#define MW_SDK_EMPTY_WORD_DEFAULT "blankpasswrd"
/* Characters per password byte in the scrambled form. */
#define MW_SDK_SCRAMBLE_CHARS_PER_BYTE 2u

typedef struct MW_SDK_SCRAMBLE_SETTINGS_S {
    uint8_t ucKey;                               /* starting key */
    char szEmptyWord[MW_SDK_EMPTY_WORD_LEN + 1]; /* twelve lower-case letters */
} MW_SDK_SCRAMBLE_SETTINGS_S;

/* The default settings. */
MW_SDK_SCRAMBLE_SETTINGS_S MW_SDK_DefaultScrambleSettings(void);
/* 1 when the placeholder is exactly twelve lower-case letters. */
int MW_SDK_ScrambleSettingsValid(const MW_SDK_SCRAMBLE_SETTINGS_S *pstSettings);

/* The process's settings (used by MW_SDK_EncryptPassword). Set: 0, or 358 for settings that are
 * not valid (nothing changes); null restores the defaults. */
uint32_t MW_SDK_SetScrambleSettings(const MW_SDK_SCRAMBLE_SETTINGS_S *pstSettings);
void MW_SDK_GetScrambleSettings(MW_SDK_SCRAMBLE_SETTINGS_S *pstOut);

/* Scrambles ulLen password bytes into pcOut (NUL-terminated). It needs 2 x ulLen + 1 bytes, or
 * more than 12 for an empty password (the placeholder). 0, or 357 when the output is too small or
 * an argument is null. */
uint32_t MW_SDK_ScramblePassword(const MW_SDK_SCRAMBLE_SETTINGS_S *pstSettings, const char *pcPassword, size_t ulLen,
                                 size_t ulOutSize, char *pcOut);
/* The same with the process's settings. */
uint32_t MW_SDK_EncryptPassword(const char *pcPassword, size_t ulLen, size_t ulOutSize, char *pcOut);

/* Reverses the transform on ulLen characters of pcText (no terminator needed): the placeholder
 * gives an empty password. 0 and the password (NUL-terminated) in pcOut of ulOutSize bytes, or
 * 358 for a text that is not a scrambled form (odd length, letters outside the ranges) or an
 * output too small. */
uint32_t MW_SDK_UnscramblePassword(const MW_SDK_SCRAMBLE_SETTINGS_S *pstSettings, const char *pcText, size_t ulLen,
                                   size_t ulOutSize, char *pcOut);

#endif /* SOAP_SCRAMBLE_H */
