/*
 * soap_text.h - pure text helpers of the IP-camera side: the stream URI that the camera reports
 * (reaching the camera the way the login did, its address, the credentials written into it) and
 * the number reader of recorder log fields. No sockets, no globals.
 */
#ifndef SOAP_TEXT_H
#define SOAP_TEXT_H

#include <stddef.h>
#include <stdint.h>

/* A stream URI text, terminator included. */
#define MW_SDK_STREAM_URI_LEN 256u
/* "rtsp://": the host starts after these characters (the scheme itself is not checked). */
#define MW_SDK_URI_SCHEME_LEN 7u
/* A host of this many characters or more is refused. */
#define MW_SDK_URI_HOST_LIMIT 64u
/* After the host's ':' this many characters (the colon included) are searched for the path. */
#define MW_SDK_URI_PORT_SPAN 7u

/* The first decimal number inside the first ulWidth characters of pcText (non-digits before it
 * are skipped; digits are read until a non-digit, the width or the end), 0 when there is none or
 * the text is null. Unsigned; wraps like a 32-bit counter on overflow. */
uint32_t SOAP_ParseNumber(const char *pcText, uint32_t ulWidth);

/* Makes a stream URI (pcUri, a text of ulCap bytes) reach the camera at pcServerIP and the RTSP
 * port the SDK knows: the host becomes pcServerIP; a URI without a port, with a port followed by
 * its path within MW_SDK_URI_PORT_SPAN characters, or with a port and nothing after it becomes
 * "rtsp://<pcServerIP>:<usRtspPort><path>" (cut to the text). A port followed by anything else
 * is kept as it stands. 0, or 358 for a null argument, an unterminated or too short text, or a
 * host of MW_SDK_URI_HOST_LIMIT characters or more. */
uint32_t MW_SDK_ONVIF_RewriteStreamUri(char *pcUri, size_t ulCap, const char *pcServerIP, uint16_t usRtspPort);

/* The camera address of a stream URI: the text after the scheme up to '/' or ':' (or the end),
 * shorter than MW_SDK_URI_HOST_LIMIT characters, a dotted IPv4 address other than 0.0.0.0 and
 * 255.255.255.255. 0 with the address in pcOut (ulOutSize bytes), or 358. */
uint32_t MW_SDK_GetIPFromURI(const char *pcUri, char *pcOut, size_t ulOutSize);

/* Percent-encodes a user-information part (RFC 3986): unreserved characters and the
 * sub-delimiters stay, every other byte (':' '@' '/' '%' blanks, controls, non-ASCII ...) becomes
 * %XX. 0 with the text in pcOut, or 358 when it does not fit ulOutSize bytes. */
uint32_t MW_SDK_PercentEncodeUserInfo(const char *pcText, char *pcOut, size_t ulOutSize);

/* Writes credentials into a stream URI (a text of ulCap bytes): "rtsp://<user>:<password>@" and
 * the URI after its scheme, both credentials percent-encoded, cut to the text. 0, or 358 for a
 * null argument or a URI shorter than the scheme. */
uint32_t MW_SDK_AddAuthToURI(char *pcUri, size_t ulCap, const char *pcUser, const char *pcPassword);

/* The URI with its password replaced by "***" (for logs); pcOut holds ulOutSize bytes. */
void MW_SDK_MaskUriPassword(const char *pcUri, char *pcOut, size_t ulOutSize);

#endif /* SOAP_TEXT_H */
