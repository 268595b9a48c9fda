// The transport of the SDK's HTTP services: request primitives over libcurl, JSON reading and
// host-name resolution (see sdk_http.h).
#include "sdk_http.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include "VoldexNetSDKErr.h"
#include "sdk_ctx.h"
#include "sdk_text.h"

namespace {

// Performs blocking GET, POST and PUT requests over libcurl, each on a handle of its own, and
// gathers the reply in a growing buffer that the caller releases with SDK_HTTP_FreeResp. A request
// runs the one-time libcurl set-up, applies the common options and then its own, and ends in
// Perform. Timeouts and the extra CA file are shared under one mutex and read at the start of a
// request, so a change reaches later requests only. The JSON readers serve the parsed replies; the
// host-name lookup is independent of libcurl.
constexpr const char *kUserAgent = "libcurl-agent/1.0";
// Without this list libcurl would also accept other schemes it was built with, such as file or
// ftp.
constexpr const char *kAllowedProtocols = "http,https";

std::once_flag g_curlInitOnce;
// Read without a lock: call_once makes the write visible to every thread that returns from it.
int32_t g_lCurlInitResult = 0; /* written once, inside call_once */

std::mutex g_timeoutMutex;
std::string &g_extraCaFile = *new std::string; /* under g_timeoutMutex; never destroyed, as requests may run at exit */
/* Where Debian keeps the system's certificate authorities, one hashed file each. */
constexpr const char *kSystemCaPath = "/etc/ssl/certs";
SDK_HTTP_TIMEOUTS_S g_stTimeouts = SDK_HTTP_DEFAULT_TIMEOUTS;

// Cleaning up the handle also closes its connection, so no connection is reused between requests.
struct CurlDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Returns a copy, so one request works with a consistent set even if the timeouts are replaced
// meanwhile.
SDK_HTTP_TIMEOUTS_S CurrentTimeouts()
{
    std::lock_guard<std::mutex> lock(g_timeoutMutex);
    return g_stTimeouts;
}

/* Options common to the three requests. */
void SetCommonOptions(CURL *h, const char *pcUrl, const char *pcUserPwd, SDK_HTTP_RESP_S *pstResp)
{
    curl_easy_setopt(h, CURLOPT_URL, pcUrl);
    // Keeps libcurl from using signals for its timeouts, which would disturb a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A redirect is handed back as its own status, such as 302, which HasReply does not accept.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    // Covers URLs without a scheme, such as the "host:port/page" ones of the device probes;
    // otherwise libcurl would guess the scheme from the host name.
    curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, SDK_HTTP_WriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, pstResp);
    {
        // The lock is needed only while the path is handed over, as libcurl copies string options.
        std::lock_guard<std::mutex> lock(g_timeoutMutex);
        if (!g_extraCaFile.empty()) {
            /* The extra file, and the system's authorities from their folder. */
            curl_easy_setopt(h, CURLOPT_CAINFO, g_extraCaFile.c_str());
            curl_easy_setopt(h, CURLOPT_CAPATH, kSystemCaPath);
        }
    }
    if (pcUserPwd != nullptr) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERPWD, pcUserPwd);
    }
}

/* Performs the transfer; true with the status of the last reply, false after logging. */
bool Perform(CURL *h, long *plStatus)
{
    // Only a transfer failure counts here: a 404 still gives true with status 404. A write
    // callback that refuses data makes the transfer fail.
    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        SDK_LOG(static_cast<uint32_t>(rc), "curl_easy_perform() failed: %d, str: %s\n", static_cast<int>(rc),
                curl_easy_strerror(rc));
        return false;
    }
    *plStatus = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, plStatus);
    return true;
}

// Returns the HTTP status, -1 when the transfer fails and 0 when no handle could be made;
// SDK_HTTP_GetMs answers 0 for both failures.
int32_t PostOrPut(const char *pcUrl, const char *pcUserPwd, const char *pcBody, SDK_HTTP_RESP_S *pstResp, bool bPut)
{
    (void)SDK_HTTP_GlobalInit();
    CurlHandle h(curl_easy_init());
    if (!h) {
        return 0;
    }
    const char *body = pcBody != nullptr ? pcBody : "";
    SDK_HTTP_TIMEOUTS_S t = CurrentTimeouts();
    SetCommonOptions(h.get(), pcUrl, pcUserPwd, pstResp);
    // The cursor and the body must outlive Perform: libcurl keeps pointers to them and does not
    // copy the bytes.
    SDK_HTTP_READ_CURSOR_S cursor{body, std::strlen(body)};
    if (bPut) {
        // This changes only the method word; the body is sent the way libcurl sends a POST, from
        // the POSTFIELDS buffer.
        curl_easy_setopt(h.get(), CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body);
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(cursor.ulLeft));
    } else {
        curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
        // With no POSTFIELDS set, libcurl pulls the body through this callback. The size below
        // gives it the content length in advance.
        curl_easy_setopt(h.get(), CURLOPT_READFUNCTION, SDK_HTTP_ReadCallback);
        curl_easy_setopt(h.get(), CURLOPT_READDATA, &cursor);
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(cursor.ulLeft));
    }
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.ulPostConnectMs));
    curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(t.ulPostTotalMs));
    long status = 0;
    if (!Perform(h.get(), &status)) {
        return -1;
    }
    return static_cast<int32_t>(status);
}

} // namespace

namespace sdk_http {

// Cuts the text silently to fit and always terminates it when ulSize is not 0: size 5 turns
// "abcdef" into "abcd".
void FormatCut(char *pcOut, size_t ulSize, const char *pcFormat, ...)
{
    va_list args;
    va_start(args, pcFormat);
    std::vsnprintf(pcOut, ulSize, pcFormat, args);
    va_end(args);
}

// Reads the leading number and ignores the rest: "12ab" gives 12, "abc" gives 0, and "3000000000"
// is held at 2147483647.
int32_t TextToInt(const char *pcText)
{
    errno = 0;
    long value = std::strtol(pcText, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

// Only status 200 counts, so a 204 or a body shorter than the minimum is treated as no reply.
bool HasReply(int32_t lStatus, const SDK_HTTP_RESP_S &resp)
{
    return lStatus == 200 && resp.data != nullptr && resp.size >= SDK_HTTP_MIN_REPLY_BYTES;
}

// Parses without logging. *plErrOffset is the place where parsing stopped, or -1 when there was no
// text or no error.
JsonPtr ParseQuiet(const char *pcReply, size_t ulLen, ptrdiff_t *plErrOffset)
{
    *plErrOffset = -1;
    if (pcReply == nullptr) {
        return nullptr;
    }
    const char *end = nullptr;
    // The length bounds the read, so no terminator is needed; the final 0 lets bytes after the
    // first JSON value pass.
    JsonPtr root(cJSON_ParseWithLengthOpts(pcReply, ulLen, &end, 0));
    if (!root && end != nullptr) {
        *plErrOffset = end - pcReply;
    }
    return root;
}

// Logs the reply's size and the error position, not its text. The longest size text, 9 + 20 digits
// + 6 characters, fits the 48 bytes.
void LogNotObject(size_t ulLen, ptrdiff_t lErrOffset)
{
    char what[48];
    char where[48];
    std::snprintf(what, sizeof what, "reply of %zu bytes", ulLen);
    if (lErrOffset >= 0) {
        std::snprintf(where, sizeof where, "at offset %td", lErrOffset);
    } else {
        std::snprintf(where, sizeof where, "not an object");
    }
    SDK_LOG(VOLDEX_ERR_JSON_PARSE, "parse [%s] failed, err %s\n", what, where);
}

// A failure is logged here, so callers only have to turn a null result into their error code.
JsonPtr ParseReply(const char *pcReply, size_t ulLen)
{
    if (pcReply == nullptr) {
        SDK_LOG(VOLDEX_ERR_JSON_PARSE, "parse [%s] failed, err %s\n", "null reply", "no data");
        return nullptr;
    }
    ptrdiff_t offset = -1;
    JsonPtr root = ParseQuiet(pcReply, ulLen, &offset);
    if (!root) {
        LogNotObject(ulLen, offset);
    }
    return root;
}


} // namespace sdk_http

using namespace sdk_http;

void SDK_HTTP_GetTimeouts(SDK_HTTP_TIMEOUTS_S *pstOut)
{
    if (pstOut != nullptr) {
        *pstOut = CurrentTimeouts();
    }
}

void SDK_HTTP_SetTimeouts(const SDK_HTTP_TIMEOUTS_S *pstIn)
{
    std::lock_guard<std::mutex> lock(g_timeoutMutex);
    g_stTimeouts = pstIn != nullptr ? *pstIn : SDK_HTTP_DEFAULT_TIMEOUTS;
}

// The path is only stored. A file that cannot be read shows up later, as a failed https transfer;
// null or an empty path goes back to libcurl's own CA settings.
void SDK_HTTP_SetExtraCaFile(const char *pcPath)
{
    std::lock_guard<std::mutex> lock(g_timeoutMutex);
    g_extraCaFile = pcPath != nullptr ? pcPath : "";
}

int32_t SDK_HTTP_GlobalInit(void)
{
    // A failure is remembered and not retried. The request functions ignore the result and check
    // only whether they get a handle.
    std::call_once(g_curlInitOnce, [] {
        CURLcode rc = curl_global_init(CURL_GLOBAL_ALL);
        if (rc != CURLE_OK) {
            SDK_TRACE(SDK_LOG_LEVEL_ERROR, "curl_global_init failed: %s", curl_easy_strerror(rc));
            g_lCurlInitResult = -1;
        }
    });
    return g_lCurlInitResult;
}

// libcurl's write callback: returning anything but the byte count offered aborts the transfer,
// which is how the refusals below stop it.
size_t SDK_HTTP_WriteCallback(void *pData, size_t ulSize, size_t ulCount, void *pResp)
{
    auto *resp = static_cast<SDK_HTTP_RESP_S *>(pResp);
    if (pData == nullptr || resp == nullptr) {
        return 0;
    }
    if (ulSize != 0 && ulCount > SIZE_MAX / ulSize) {
        return 0;
    }
    size_t n = ulSize * ulCount;
    // Compared by subtraction so the sum cannot overflow; the first test keeps the subtraction
    // from wrapping. With a limit of 100 and 90 bytes held, 20 more are refused because 90 > 80.
    if (n > SDK_HTTP_RESP_MAX_BYTES || resp->size > SDK_HTTP_RESP_MAX_BYTES - n) {
        SDK_LOG(VOLDEX_ERR_MALLOC, "reply longer than %zu bytes, transfer stopped", SDK_HTTP_RESP_MAX_BYTES);
        return 0;
    }
    // Kept apart from resp->data because a failed realloc leaves the old block allocated, still to
    // be freed by SDK_HTTP_FreeResp. The extra byte holds the terminator, which size does not
    // count. The record must start zeroed: realloc of null acts as malloc.
    auto *grown = static_cast<char *>(std::realloc(resp->data, resp->size + n + 1));
    if (grown == nullptr) {
        SDK_LOG(VOLDEX_ERR_MALLOC, "not enough memory (realloc returned NULL)");
        return 0;
    }
    resp->data = grown;
    std::memcpy(resp->data + resp->size, pData, n);
    resp->size += n;
    resp->data[resp->size] = '\0';
    return n;
}

// libcurl's read callback, where 0 means the end of the body. With 10 bytes left and room for 4,
// the calls give 4, 4, 2 and then 0.
size_t SDK_HTTP_ReadCallback(char *pcDest, size_t ulSize, size_t ulCount, void *pCursor)
{
    auto *cursor = static_cast<SDK_HTTP_READ_CURSOR_S *>(pCursor);
    if (cursor == nullptr || pcDest == nullptr || cursor->ulLeft == 0) {
        return 0;
    }
    // A product that would overflow is taken as unlimited room; the minimum below then picks the
    // bytes left.
    size_t room = (ulSize != 0 && ulCount > SIZE_MAX / ulSize) ? SIZE_MAX : ulSize * ulCount;
    size_t n = std::min(room, cursor->ulLeft);
    std::memcpy(pcDest, cursor->pcData, n);
    cursor->pcData += n;
    cursor->ulLeft -= n;
    return n;
}

// Resetting the fields makes a second call harmless and lets the record take another reply.
void SDK_HTTP_FreeResp(SDK_HTTP_RESP_S *pstResp)
{
    if (pstResp != nullptr) {
        std::free(pstResp->data);
        pstResp->data = nullptr;
        pstResp->size = 0;
    }
}

int32_t SDK_HTTP_GetMs(const char *pcUrl, const char *pcUserPwd, uint32_t ulTimeoutMs, SDK_HTTP_RESP_S *pstResp)
{
    (void)SDK_HTTP_GlobalInit();
    CurlHandle h(curl_easy_init());
    if (!h) {
        return 0;
    }
    SetCommonOptions(h.get(), pcUrl, pcUserPwd, pstResp);
    curl_easy_setopt(h.get(), CURLOPT_USERAGENT, kUserAgent);
    // A timeout of 0 sets neither limit and leaves libcurl's defaults, which put no bound on the
    // whole transfer.
    if (ulTimeoutMs != 0) {
        curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(std::min(ulTimeoutMs, SDK_HTTP_GET_CONNECT_CAP_MS)));
        curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(ulTimeoutMs));
    }
    long status = 0;
    if (!Perform(h.get(), &status)) {
        return 0;
    }
    return static_cast<int32_t>(status);
}

int32_t SDK_HTTP_Get(const char *pcUrl, const char *pcUserPwd, uint32_t ulTimeout, SDK_HTTP_RESP_S *pstResp)
{
    // Seconds to milliseconds, held at the maximum: 4294968 s would otherwise wrap round to 704
    // ms.
    uint32_t ms = ulTimeout > UINT32_MAX / 1000 ? UINT32_MAX : ulTimeout * 1000;
    return SDK_HTTP_GetMs(pcUrl, pcUserPwd, ms, pstResp);
}

int32_t SDK_HTTP_Post(const char *pcUrl, const char *pcUserPwd, const char *pcBody, SDK_HTTP_RESP_S *pstResp)
{
    return PostOrPut(pcUrl, pcUserPwd, pcBody, pstResp, false);
}

int32_t SDK_HTTP_Put(const char *pcUrl, const char *pcUserPwd, const char *pcBody, SDK_HTTP_RESP_S *pstResp)
{
    return PostOrPut(pcUrl, pcUserPwd, pcBody, pstResp, true);
}

// Encodes at most lMaxBytes input bytes in form style, with a space as '+'. The caller releases
// the result with free. A null text or a limit of 0 or less gives an empty string; null means out
// of memory.
char *SDK_HTTP_UrlEncode(const char *pcText, int32_t lMaxBytes, int32_t *plOutLen)
{
    static const char kHex[] = "0123456789ABCDEF";
    size_t max = lMaxBytes > 0 ? static_cast<size_t>(lMaxBytes) : 0;
    // Worst case is three characters for each input byte plus the terminator: 4 bytes need 13.
    auto *out = static_cast<char *>(std::malloc(3 * max + 1));
    if (out == nullptr) {
        return nullptr;
    }
    size_t o = 0;
    for (size_t i = 0; pcText != nullptr && i < max && pcText[i] != '\0'; ++i) {
        // Unsigned, so a byte of 0x80 or above gives a valid index into kHex: 0xC3 becomes "%C3".
        auto c = static_cast<unsigned char>(pcText[i]);
        if (c == ' ') {
            out[o++] = '+';
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
                   c == '_') {
            out[o++] = static_cast<char>(c);
        } else {
            out[o++] = '%';
            out[o++] = kHex[c >> 4];
            out[o++] = kHex[c & 0x0F];
        }
    }
    out[o] = '\0';
    if (plOutLen != nullptr) {
        *plOutLen = static_cast<int32_t>(o);
    }
    return out;
}

/* ---------------------------------------------------------------- JSON reading */

uint32_t SDK_JSON_GetString(const cJSON *pstObj, const char *pcKey, int32_t lSize, char *pcOut)
{
    // Failures leave pcOut untouched, here and below, so a caller can preset a default.
    if (pstObj == nullptr || pcKey == nullptr || pcOut == nullptr || lSize < 1) {
        return VOLDEX_ERR_NULL_PTR;
    }
    const cJSON *item = cJSON_GetObjectItem(pstObj, pcKey);
    if (item == nullptr) {
        SDK_LOG(VOLDEX_ERR_JSON_ITEM, "get item %s failed", pcKey);
        return VOLDEX_ERR_JSON_ITEM;
    }
    if (cJSON_IsString(item)) {
        if (item->valuestring == nullptr) {
            SDK_LOG(VOLDEX_ERR_NULL_PTR, "item->valuestring is NULL");
            return VOLDEX_ERR_NULL_PTR;
        }
        SDK_CopyText(pcOut, static_cast<size_t>(lSize), item->valuestring);
        return 0;
    }
    // A JSON null is a success with an empty string, unlike a missing item.
    if (cJSON_IsNull(item)) {
        pcOut[0] = '\0';
        return 0;
    }
    // The mask drops cJSON's flag bits, which lie above the type bits.
    SDK_LOG(VOLDEX_ERR_JSON_PARSE, "unknown json type %d", item->type & 0xFF);
    return VOLDEX_ERR_JSON_PARSE;
}

// Takes a number or a number written as text. Unlike SDK_JSON_GetString it refuses a JSON null,
// leaving *plOut as it was.
uint32_t SDK_JSON_GetInt(const cJSON *pstObj, const char *pcKey, int32_t *plOut)
{
    if (pstObj == nullptr || pcKey == nullptr || plOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    const cJSON *item = cJSON_GetObjectItem(pstObj, pcKey);
    if (item == nullptr) {
        SDK_LOG(VOLDEX_ERR_JSON_ITEM, "get item %s fail", pcKey);
        return VOLDEX_ERR_JSON_ITEM;
    }
    // Text with no leading digits still succeeds, with 0, because TextToInt reports no error.
    if (cJSON_IsString(item)) {
        if (item->valuestring == nullptr) {
            SDK_LOG(VOLDEX_ERR_NULL_PTR, "item->valuestring is NULL");
            return VOLDEX_ERR_NULL_PTR;
        }
        *plOut = TextToInt(item->valuestring);
        return 0;
    }
    if (cJSON_IsNumber(item)) {
        *plOut = item->valueint; /* the integer part, held within int32 by the parser */
        return 0;
    }
    SDK_LOG(VOLDEX_ERR_JSON_PARSE, "unknown json type %d", item->type & 0xFF);
    return VOLDEX_ERR_JSON_PARSE;
}

/* ---------------------------------------------------------------- port lists */


/* ---------------------------------------------------------------- host names */

uint32_t SDK_GetHostIP(const char *pcHost, char *pcOut)
{
    if (pcHost == nullptr || pcOut == nullptr) {
        return VOLDEX_ERR_CONNECT;
    }
    in_addr addr{};
    // A dotted IPv4 address is copied as it stands, without a lookup. pcOut must hold
    // SDK_IPV4_TEXT_LEN bytes.
    if (inet_pton(AF_INET, pcHost, &addr) == 1) {
        SDK_CopyText(pcOut, SDK_IPV4_TEXT_LEN, pcHost);
        return 0;
    }
    addrinfo hints{};
    // IPv4 only, as the output has room for no more; the socket type keeps the resolver from
    // listing an address once per type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    int rc = getaddrinfo(pcHost, nullptr, &hints, &found);
    // Frees the list on every return below; nothing is called when found is null.
    std::unique_ptr<addrinfo, void (*)(addrinfo *)> guard(found, freeaddrinfo);
    if (rc != 0 || found == nullptr) {
        SDK_LOG(VOLDEX_ERR_CONNECT, "gethostbyname %s, phost %p\n", pcHost, static_cast<void *>(found));
        return VOLDEX_ERR_CONNECT;
    }
    // The first address that converts to text wins, in the resolver's order.
    for (const addrinfo *ai = found; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr != nullptr) {
            const auto *sin = reinterpret_cast<const sockaddr_in *>(ai->ai_addr);
            if (inet_ntop(AF_INET, &sin->sin_addr, pcOut, SDK_IPV4_TEXT_LEN) != nullptr) {
                return 0;
            }
        }
    }
    SDK_LOG(VOLDEX_ERR_CONNECT, "invalid hostinfo");
    return VOLDEX_ERR_CONNECT;
}
