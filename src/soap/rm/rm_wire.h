/*
 * rm_wire.h - the wire side of the RTSP client, as pure functions over text and bytes: taking
 * the stream URL apart, the request texts, the CSeq rule, reply parsing, the authorization
 * challenge, Digest (RFC 2617, no qop) and Basic authorization, the framing of what arrives on
 * the RTSP connection (replies and interleaved packets), and the masking of secrets for logs.
 *
 * Nothing here touches a socket, a clock or a global; the core (vdr_rm) does the I/O.
 */
#ifndef RM_WIRE_H
#define RM_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include "player_sdk_func.h"
#include "rm_codes.h"

/* Limits, in characters (terminator not counted) or bytes. */
constexpr size_t kRmMaxUrlLen = 1023;             /* a stream URL as passed in, credentials included */
constexpr size_t kRmMinUrlLen = 8;                /* "rtsp://" and at least one host character */
constexpr size_t kRmMaxCredentialLen = 255;       /* user name, password */
constexpr size_t kRmMaxRealmLen = 255;            /* realm of a challenge */
constexpr size_t kRmMaxNonceLen = 255;            /* nonce of a Digest challenge */
constexpr size_t kRmMaxHostLen = 255;             /* host name or address in the URL */
constexpr size_t kRmMaxIpLen = 63;                /* dotted IPv4 text */
constexpr size_t kRmMaxSessionIdLen = 63;         /* RTSP session identifier; callers keep 64 bytes */
constexpr size_t kRmMsgBufLen = 8000;             /* request text buffer and message-ring slot */
constexpr size_t kRmMaxMsgLen = kRmMsgBufLen - 1; /* longest RTSP message kept (plus terminator) */
constexpr uint16_t kRmDefaultPort = 554;
constexpr size_t kRmRcvBufLen = 24000;      /* receive buffer of one session */
constexpr size_t kRmRcvChunk = 8000;        /* bytes read from the connection at once */
constexpr size_t kRmInterleavedHeadLen = 4; /* '$', channel, big-endian u16 length */
/* Longest interleaved packet accepted: what the stream player's input port takes. */
constexpr size_t kRmMaxInterleavedLen = XPLAYER_MAX_PACKET_LEN;
constexpr const char *kRmUserAgent = "Orvane";
constexpr const char *kRmRange = "npt=0.000-";

static_assert(kRmRcvBufLen >= kRmInterleavedHeadLen + kRmMaxInterleavedLen + kRmRcvChunk,
              "a whole interleaved packet plus one read must fit the receive buffer");

/* The fields of one RTSP session that the wire functions read and write (the core keeps the
 * rest of the session record). */
struct RM_WIRE_SESSION_S {
    char szServerHost[kRmMaxHostLen + 1]; /* host as written in the URL */
    char szServerIP[kRmMaxIpLen + 1];     /* dotted IPv4 text the connection goes to */
    uint16_t usServerPort;                /* 554 when the URL names none */
    char szURL[kRmMaxUrlLen + 1];         /* the URL with user name and password taken out */
    char szVideoURL[kRmMaxUrlLen + 1];    /* URL of the SETUP */
    char szSessionID[kRmMaxSessionIdLen + 1];
    float fScale;                    /* scale of PLAY; 0 is sent as 1 */
    int32_t enStreamType;            /* RM_STREAM_TYPE_E */
    char szLocalIP[kRmMaxIpLen + 1]; /* transport destination */
    uint16_t usClientPort, usClientPort2;
    char szUserName[kRmMaxCredentialLen + 1];
    char szPassword[kRmMaxCredentialLen + 1];
    int32_t bNeedAuth;  /* 1 once a reply asked for authorization */
    int32_t enAuthType; /* 1 Digest, 2 Basic */
    char szRealm[kRmMaxRealmLen + 1];
    char szNonce[kRmMaxNonceLen + 1];
};

constexpr int32_t kRmAuthDigest = 1;
constexpr int32_t kRmAuthBasic = 2;

/* Request methods. */
enum RM_METHOD_E {
    RM_METHOD_SETUP,
    RM_METHOD_PLAY,
    RM_METHOD_OPTIONS,
    RM_METHOD_TEARDOWN,
    RM_METHOD_ANNOUNCE, /* the kept-stream announcement */
};
const char *RM_MethodName(RM_METHOD_E enMethod);

/* A request text being built, in a fixed buffer. */
struct RM_REQ_BUF_S {
    char acText[kRmMsgBufLen];
    size_t ulLen;
};

/* The next CSeq after ulCSeq: one more, and 1 instead of 0 when it wraps. */
uint64_t RM_NextCSeq(uint64_t ulCSeq);

/* Takes the credentials out of pcURL: fills szURL (the URL without them), szUserName and
 * szPassword. The credentials end at the last '@' before the first '/' after "rtsp://"; the
 * user name ends at the first ':' (RFC 2617 user names hold no colon). 0, RM_ERR_FAILED (not an
 * rtsp:// URL, control characters or blanks) or RM_ERR_TOO_LONG. *ppcWhy names the fault. */
uint32_t RM_GetUserPassword(const char *pcURL, RM_WIRE_SESSION_S *pstSession, const char **ppcWhy);

/* Takes host and port out of szURL into szServerHost and usServerPort (554 when the URL names
 * none); when the host is a dotted IPv4 address it is copied into szServerIP as well. 0,
 * RM_ERR_FAILED or RM_ERR_BAD_ADDRESS. */
uint32_t RM_GetIpPort(RM_WIRE_SESSION_S *pstSession, const char **ppcWhy);

/* 1 when pcText is a dotted IPv4 address other than 0.0.0.0 and 255.255.255.255. */
int RM_IsUsableIPv4(const char *pcText);

/* Builds the request text of enMethod for the session with the given CSeq (no authorization
 * yet). SETUP: RM_ERR_PARAM for a stream type outside 0 to 5. */
uint32_t RM_BuildRequest(RM_METHOD_E enMethod, const RM_WIRE_SESSION_S *pstSession, uint64_t ulCSeq,
                         RM_REQ_BUF_S *pstReq);

/* Inserts "Authorization: Digest ..." directly after the CSeq line. RM_ERR_NO_CSEQ without a
 * CSeq line, RM_ERR_TOO_LONG when the buffer cannot take it (request unchanged either way). */
uint32_t RM_AddDigestAuth(const char *pcMethod, const RM_WIRE_SESSION_S *pstSession, RM_REQ_BUF_S *pstReq);
/* Inserts "Authorization: Basic ..." directly before the empty line ending the header block. */
uint32_t RM_AddBasicAuth(const RM_WIRE_SESSION_S *pstSession, RM_REQ_BUF_S *pstReq);
/* The Digest response for the session's credentials, 32 lower-case hex digits + terminator. */
void RM_DigestResponse(const char *pcMethod, const RM_WIRE_SESSION_S *pstSession, char acOut[33]);

/* A parsed reply. */
struct RM_REPLY_S {
    uint16_t usKind; /* 0 a reply with a status (handled by the state machine), 2 other */
    uint64_t ulCSeq;
    char szSessionID[kRmMaxSessionIdLen + 1]; /* without ";timeout=..." */
    int32_t bHasSession;
    int32_t bSessionIdTooLong; /* the Session header's identifier was longer than the limit */
    uint64_t ulStateCode;
};

/* Parses one RTSP message (text, length). 0 or RM_ERR_FAILED with *ppcWhy. A request sent by the
 * server (no status after "RTSP/1.0") fails. */
uint32_t RM_ParseRTSPMsg(const char *pcText, size_t ulLen, RM_REPLY_S *pstReply, const char **ppcWhy);

/* Reads the challenge of a 401 reply into enAuthType, szRealm and szNonce (Digest preferred to
 * Basic). 0, RM_ERR_PARAM (a marker missing), RM_ERR_AUTH_TYPE or RM_ERR_TOO_LONG. */
uint32_t GetAuthenticateInfo(const char *pcText, size_t ulLen, RM_WIRE_SESSION_S *pstSession, const char **ppcWhy);

/* Framing of the bytes held in a session's receive buffer. */
enum RM_UNIT_KIND_E {
    RM_UNIT_NEED_MORE,   /* keep the bytes, read more */
    RM_UNIT_INTERLEAVED, /* an interleaved packet: take ulTake bytes off */
    RM_UNIT_RTSP,        /* an RTSP message of ulTake bytes */
    RM_UNIT_GARBAGE,     /* drop ulTake bytes (resynchronisation) */
};
struct RM_UNIT_S {
    RM_UNIT_KIND_E enKind;
    size_t ulTake;       /* bytes to take off the front */
    uint8_t ucChannel;   /* interleaved channel */
    size_t ulPayloadLen; /* interleaved payload (after the 4-byte head) */
    uint32_t ulRcvState; /* 0 nothing pending, 1 a message incomplete, 2 a packet incomplete */
    const char *pcWhy;   /* reason of a drop, for the log */
};
/* Looks at the front of the held bytes and says what the next unit is. */
RM_UNIT_S RM_NextUnit(const uint8_t *pucBuf, size_t ulLen);
/* Resynchronisation: how many bytes to drop so that the buffer starts at the earliest marker
 * ('$' + channel 0 to 2, "RTSP/1.0 ", "ANNOUNCE ") after position 0 (the byte at 0 is known
 * bad). Without a marker, a tail that may start one is kept. Always at least 1 when ulLen > 0. */
size_t RM_CorrectBufError(const uint8_t *pucBuf, size_t ulLen);

/* Takes every complete unit off the front of the held bytes: calls pfnUnit for each (the unit's
 * bytes start at pucUnit), moves what is left to the front and returns its length. */
typedef void (*RM_UNIT_FN)(void *pCtx, const RM_UNIT_S *pstUnit, const uint8_t *pucUnit);
size_t RM_ConsumeUnits(uint8_t *pucBuf, size_t ulLen, RM_UNIT_FN pfnUnit, void *pCtx, uint32_t *pulRcvState);

/* Log forms with the secrets masked: rtsp://user:***@host/..., and a request or reply text with
 * the values of Authorization and Session headers replaced by "***". Always terminated. */
void RM_MaskUrl(const char *pcURL, char *pcOut, size_t ulCap);
void RM_MaskMessage(const char *pcText, char *pcOut, size_t ulCap);

#endif /* RM_WIRE_H */
