/*
 * sdk_http.h - the transport of the SDK's HTTP services: blocking GET/POST/PUT over libcurl, the
 * growing response buffer, URL encoding, the JSON reading routines and host-name resolution. The
 * cloud lookups and device page probes (sdk_cloud.h) and the recorder web commands
 * (sdk_webcmd.h) are built on it.
 *
 * Every operation runs on the calling thread and blocks until the reply arrives or its time-out
 * runs out. Results are the SDK's error numbers (VoldexNetSDKErr.h), 0 for success, unless stated.
 */
#ifndef SDK_HTTP_H
#define SDK_HTTP_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <cjson/cJSON.h>

/* ---- limits ---- */
constexpr size_t SDK_HTTP_URL_MAX = 127;     /* every request URL is cut here */
constexpr size_t SDK_HTTP_USERPWD_MAX = 191; /* "user:password" of a request */
/* Largest reply body kept; a longer reply aborts its transfer (the replies are small JSON). */
constexpr size_t SDK_HTTP_RESP_MAX_BYTES = 1024 * 1024;
/* Replies of fewer bytes ("{}") count as none. */
constexpr size_t SDK_HTTP_MIN_REPLY_BYTES = 3;

/* ---- time-outs, in milliseconds (the defaults; tests shorten them) ---- */
typedef struct SDK_HTTP_TIMEOUTS_S {
    uint32_t ulPostConnectMs;   /* POST and PUT: connect time-out (5 s) */
    uint32_t ulPostTotalMs;     /* POST and PUT: whole transfer (15 s) */
    uint32_t ulAccountLookupMs; /* account lookup GET (10 s; connect at most 10 s) */
    uint32_t ulDevicePageMs;    /* "Version.html" and the port page GET (5 s) */
} SDK_HTTP_TIMEOUTS_S;

constexpr uint32_t SDK_HTTP_GET_CONNECT_CAP_MS = 10000; /* a GET connects for at most 10 s */
constexpr SDK_HTTP_TIMEOUTS_S SDK_HTTP_DEFAULT_TIMEOUTS = {5000, 15000, 10000, 5000};

void SDK_HTTP_GetTimeouts(SDK_HTTP_TIMEOUTS_S *pstOut);
void SDK_HTTP_SetTimeouts(const SDK_HTTP_TIMEOUTS_S *pstIn); /* null restores the defaults */
/* A PEM file of certificate authorities that https requests trust besides the system's (null or ""
 * for none). */
void SDK_HTTP_SetExtraCaFile(const char *pcPath);

/* ---- records ---- */
typedef struct SDK_HTTP_RESP_S {
    char *data;  /* null before the first byte; then every byte received and one NUL */
    size_t size; /* bytes received, the NUL not counted */
} SDK_HTTP_RESP_S;

/* ---- request primitives ---- */

/* One-time global initialisation of libcurl, safe when several threads make the first requests
 * at once. 0, or -1 when it failed (never retried). Every request calls it first. */
int32_t SDK_HTTP_GlobalInit(void);

/* GET; the HTTP status of the reply, or 0 when no reply came. ulTimeout in seconds, 0 = none. */
int32_t SDK_HTTP_Get(const char *pcUrl, const char *pcUserPwd, uint32_t ulTimeout, SDK_HTTP_RESP_S *pstResp);
/* The same with the time-out in milliseconds. */
int32_t SDK_HTTP_GetMs(const char *pcUrl, const char *pcUserPwd, uint32_t ulTimeoutMs, SDK_HTTP_RESP_S *pstResp);
/* POST / PUT of a form body; the HTTP status, -1 when the transfer failed, 0 without a handle. */
int32_t SDK_HTTP_Post(const char *pcUrl, const char *pcUserPwd, const char *pcBody, SDK_HTTP_RESP_S *pstResp);
int32_t SDK_HTTP_Put(const char *pcUrl, const char *pcUserPwd, const char *pcBody, SDK_HTTP_RESP_S *pstResp);

/* The response sink and the request-body source handed to libcurl. */
typedef struct SDK_HTTP_READ_CURSOR_S {
    const char *pcData;
    size_t ulLeft;
} SDK_HTTP_READ_CURSOR_S;
size_t SDK_HTTP_WriteCallback(void *pData, size_t ulSize, size_t ulCount, void *pResp);
size_t SDK_HTTP_ReadCallback(char *pcDest, size_t ulSize, size_t ulCount, void *pCursor);

/* Frees data and zeroes the record. */
void SDK_HTTP_FreeResp(SDK_HTTP_RESP_S *pstResp);

/* Encodes at most lMaxBytes bytes of pcText: space -> "+", [0-9A-Za-z-._] kept, others "%XX".
 * A new heap string (free()), or null when memory runs out. */
char *SDK_HTTP_UrlEncode(const char *pcText, int32_t lMaxBytes, int32_t *plOutLen);

/* ---- JSON reading (keys compared without regard to letter case) ----
 * 0, 4 (string without text, or a null argument), 602 (wrong type) or 603 (missing); on failure
 * out is not written. */
uint32_t SDK_JSON_GetString(const cJSON *pstObj, const char *pcKey, int32_t lSize, char *pcOut);
uint32_t SDK_JSON_GetInt(const cJSON *pstObj, const char *pcKey, int32_t *plOut);

/* ---- JSON reading (keys compared without regard to letter case) ----
 * 0, 4 (string without text, or a null argument), 602 (wrong type) or 603 (missing); on failure
 * out is not written. */
uint32_t SDK_JSON_GetString(const cJSON *pstObj, const char *pcKey, int32_t lSize, char *pcOut);
uint32_t SDK_JSON_GetInt(const cJSON *pstObj, const char *pcKey, int32_t *plOut);

/* ---- host names ---- */
constexpr size_t SDK_IPV4_TEXT_LEN = 16; /* "255.255.255.255" and NUL */
/* A dotted IPv4 text is copied; otherwise the name is resolved (thread-safe) and its first IPv4
 * address written as dotted text into pcOut (SDK_IPV4_TEXT_LEN bytes). 0 or 17. */
uint32_t SDK_GetHostIP(const char *pcHost, char *pcOut);

/* ---- helpers of the HTTP services ---- */
namespace sdk_http {

struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

/* Owns a response record's data for the length of one operation. */
struct RespGuard {
    SDK_HTTP_RESP_S resp{};
    ~RespGuard() { SDK_HTTP_FreeResp(&resp); }
};

/* Formats into a fixed buffer; a longer text is cut (URLs, credentials and bodies have limits). */
void FormatCut(char *pcOut, size_t ulSize, const char *pcFormat, ...) __attribute__((format(printf, 3, 4)));
/* The standard text-to-integer reading, kept within int32 (leading number, 0 when none). */
int32_t TextToInt(const char *pcText);
/* A reply worth reading: status 200 with at least SDK_HTTP_MIN_REPLY_BYTES bytes. */
bool HasReply(int32_t lStatus, const SDK_HTTP_RESP_S &resp);
/* Parses a reply without logging; on failure *plErrOffset is the offset where parsing stopped
 * (-1 when there is none). */
JsonPtr ParseQuiet(const char *pcReply, size_t ulLen, ptrdiff_t *plErrOffset);
/* Logs 602 for a reply that is no JSON (object): its length and the error offset ("not an object"
 * without one), never the reply itself (replies carry device credentials). */
void LogNotObject(size_t ulLen, ptrdiff_t lErrOffset);
/* Parses a reply; on failure logs 602 as LogNotObject does. */
JsonPtr ParseReply(const char *pcReply, size_t ulLen);

} // namespace sdk_http

#endif /* SDK_HTTP_H */
