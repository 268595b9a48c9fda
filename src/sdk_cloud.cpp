// The SDK's HTTP services: request primitives over libcurl, JSON reading, the cloud lookups, the
// device page probes, the cloud base URL, the lookup settings and host-name resolution.
#include "sdk_cloud.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>

#include "VoldexNetSDKErr.h"
#include "sdk_client.h"
#include "sdk_ctx.h"
#include "sdk_md5.h"
#include "sdk_user.h"
#include "t2u/sdk_t2u.h"

namespace {

constexpr const char *kUserAgent = "libcurl-agent/1.0";
constexpr const char *kAllowedProtocols = "http,https";
constexpr int32_t kDdnsNoDevice = 23; /* "result" of the lookup service: no device of that name */
constexpr size_t kMinReplyBytes = 3;  /* replies of 2 bytes or less ("{}") count as none */

/* ---- process-wide state ---- */
std::once_flag g_curlInitOnce;
int32_t g_lCurlInitResult = 0; /* written once, inside call_once */

std::mutex g_stateMutex; /* base URL, settings, time-outs */
char g_szBaseUrl[SDK_CLOUD_BASE_URL_LEN] = SDK_CLOUD_DEFAULT_BASE_URL;
SDK_CLOUD_SETTINGS_S g_stSettings = {SDK_CLOUD_DEFAULT_DDNS_USER, SDK_CLOUD_DEFAULT_DDNS_WORD};
SDK_HTTP_TIMEOUTS_S g_stTimeouts = SDK_HTTP_DEFAULT_TIMEOUTS;

const char *const kPortNames[SDK_CLOUD_PORT_NUM] = {"http",   "https", "sdk",  "rtsp",       "service",
                                                    "replay", "live",  "stun", "stun_tunnel"};

struct CurlDeleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct JsonDeleter {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

/* Owns a response record's data for the length of one operation. */
struct RespGuard {
    SDK_HTTP_RESP_S resp{};
    ~RespGuard() { SDK_HTTP_FreeResp(&resp); }
};

struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

SDK_HTTP_TIMEOUTS_S CurrentTimeouts()
{
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return g_stTimeouts;
}

/* Formats into a fixed buffer; a longer text is cut (URLs, credentials and bodies have limits). */
__attribute__((format(printf, 3, 4))) void FormatCut(char *pcOut, size_t ulSize, const char *pcFormat, ...)
{
    va_list args;
    va_start(args, pcFormat);
    std::vsnprintf(pcOut, ulSize, pcFormat, args);
    va_end(args);
}

/* Copies at most ulSize - 1 characters and always terminates. */
void CopyText(char *pcOut, size_t ulSize, const char *pcIn)
{
    if (ulSize == 0) {
        return;
    }
    std::snprintf(pcOut, ulSize, "%s", pcIn != nullptr ? pcIn : "");
}

/* The standard text-to-integer reading, kept within int32 (leading number, 0 when none). */
int32_t TextToInt(const char *pcText)
{
    errno = 0;
    long value = std::strtol(pcText, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

/* Options common to the three requests. */
void SetCommonOptions(CURL *h, const char *pcUrl, const char *pcUserPwd, SDK_HTTP_RESP_S *pstResp)
{
    curl_easy_setopt(h, CURLOPT_URL, pcUrl);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(h, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, SDK_HTTP_WriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, pstResp);
    if (pcUserPwd != nullptr) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERPWD, pcUserPwd);
    }
}

/* Performs the transfer; true with the status of the last reply, false after logging. */
bool Perform(CURL *h, long *plStatus)
{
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
    SDK_HTTP_READ_CURSOR_S cursor{body, std::strlen(body)};
    if (bPut) {
        curl_easy_setopt(h.get(), CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body);
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(cursor.ulLeft));
    } else {
        curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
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

bool HasReply(int32_t lStatus, const SDK_HTTP_RESP_S &resp)
{
    return lStatus == 200 && resp.data != nullptr && resp.size >= kMinReplyBytes;
}

/* Parses a reply; on failure logs 602 with the reply's length and the error offset, never the
 * reply itself (lookup replies carry device credentials). */
JsonPtr ParseReply(const char *pcReply, size_t ulLen)
{
    if (pcReply == nullptr) {
        SDK_LOG(VOLDEX_ERR_JSON_PARSE, "parse [%s] failed, err %s\n", "null reply", "no data");
        return nullptr;
    }
    const char *end = nullptr;
    JsonPtr root(cJSON_ParseWithLengthOpts(pcReply, ulLen, &end, 0));
    if (!root) {
        char what[48];
        char where[48];
        std::snprintf(what, sizeof what, "reply of %zu bytes", ulLen);
        ptrdiff_t offset = end != nullptr ? end - pcReply : -1;
        std::snprintf(where, sizeof where, "at offset %td", offset);
        SDK_LOG(VOLDEX_ERR_JSON_PARSE, "parse [%s] failed, err %s\n", what, where);
    }
    return root;
}

/* Steps shared by both lookups: the three port lists must exist; a list that does not decode is
 * only logged. 0 or 603. */
uint32_t ReadPortLists(const cJSON *pstObj, SDK_CLOUD_PORT_LIST_S *pstPorts)
{
    const cJSON *pl = cJSON_GetObjectItem(pstObj, "pl");
    const cJSON *lp = cJSON_GetObjectItem(pstObj, "lp");
    const cJSON *np = cJSON_GetObjectItem(pstObj, "np");
    if (pl == nullptr || lp == nullptr || np == nullptr) {
        SDK_LOG(VOLDEX_ERR_JSON_ITEM, "item not exist, ports name %p, local %p, nat %p\n",
                static_cast<const void *>(pl), static_cast<const void *>(lp), static_cast<const void *>(np));
        return VOLDEX_ERR_JSON_ITEM;
    }
    auto text = [](const cJSON *item) -> std::string {
        return cJSON_IsString(item) && item->valuestring != nullptr ? std::string(item->valuestring) : std::string();
    };
    bool allTexts = cJSON_IsString(pl) && pl->valuestring != nullptr && cJSON_IsString(lp) &&
                    lp->valuestring != nullptr && cJSON_IsString(np) && np->valuestring != nullptr;
    std::string names = text(pl);
    std::string local = text(lp);
    std::string nat = text(np);
    uint32_t rc = allTexts ? SDK_CLOUD_DecodePortList(names.data(), local.data(), nat.data(), pstPorts)
                           : static_cast<uint32_t>(VOLDEX_ERR_NULL_PTR);
    if (rc != 0) {
        SDK_LOG(rc, "port decode failed, %s, %s, %s\n", text(pl).c_str(), text(lp).c_str(), text(np).c_str());
    }
    return 0;
}

int32_t GuessProtocolFromPort(uint16_t usPort)
{
    if (usPort == SDK_HTTP_IPC_SDK_PORT) {
        return SDK_PROTOCOL_IPC;
    }
    if (usPort == SDK_HTTP_NVR_SDK_PORT) {
        return SDK_PROTOCOL_VMP;
    }
    return SDK_PROTOCOL_UNKNOWN;
}

uint32_t SetSetting(char *pcField, const char *pcValue)
{
    if (pcValue == nullptr || pcValue[0] == '\0' || std::strlen(pcValue) >= SDK_CLOUD_SETTING_LEN) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_stateMutex);
    CopyText(pcField, SDK_CLOUD_SETTING_LEN, pcValue);
    return 0;
}

} // namespace

/* ---------------------------------------------------------------- settings and time-outs */

void SDK_HTTP_GetTimeouts(SDK_HTTP_TIMEOUTS_S *pstOut)
{
    if (pstOut != nullptr) {
        *pstOut = CurrentTimeouts();
    }
}

void SDK_HTTP_SetTimeouts(const SDK_HTTP_TIMEOUTS_S *pstIn)
{
    std::lock_guard<std::mutex> lock(g_stateMutex);
    g_stTimeouts = pstIn != nullptr ? *pstIn : SDK_HTTP_DEFAULT_TIMEOUTS;
}

void SDK_CLOUD_GetSettings(SDK_CLOUD_SETTINGS_S *pstOut)
{
    if (pstOut != nullptr) {
        std::lock_guard<std::mutex> lock(g_stateMutex);
        *pstOut = g_stSettings;
    }
}

uint32_t SDK_CLOUD_SetDdnsUser(const char *pcUser)
{
    return SetSetting(g_stSettings.szDdnsUser, pcUser);
}

uint32_t SDK_CLOUD_SetDdnsWord(const char *pcWord)
{
    return SetSetting(g_stSettings.szDdnsWord, pcWord);
}

void SDK_CLOUD_ResetSettings(void)
{
    std::lock_guard<std::mutex> lock(g_stateMutex);
    g_stSettings = SDK_CLOUD_SETTINGS_S{SDK_CLOUD_DEFAULT_DDNS_USER, SDK_CLOUD_DEFAULT_DDNS_WORD};
    g_stTimeouts = SDK_HTTP_DEFAULT_TIMEOUTS;
}

/* ---------------------------------------------------------------- request primitives */

int32_t SDK_HTTP_GlobalInit(void)
{
    std::call_once(g_curlInitOnce, [] {
        CURLcode rc = curl_global_init(CURL_GLOBAL_ALL);
        if (rc != CURLE_OK) {
            std::fprintf(stderr, "curl_global_init failed: %s\n", curl_easy_strerror(rc));
            g_lCurlInitResult = -1;
        }
    });
    return g_lCurlInitResult;
}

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
    if (n > SDK_HTTP_RESP_MAX_BYTES || resp->size > SDK_HTTP_RESP_MAX_BYTES - n) {
        SDK_LOG(VOLDEX_ERR_MALLOC, "reply longer than %zu bytes, transfer stopped", SDK_HTTP_RESP_MAX_BYTES);
        return 0;
    }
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

size_t SDK_HTTP_ReadCallback(char *pcDest, size_t ulSize, size_t ulCount, void *pCursor)
{
    auto *cursor = static_cast<SDK_HTTP_READ_CURSOR_S *>(pCursor);
    if (cursor == nullptr || pcDest == nullptr || cursor->ulLeft == 0) {
        return 0;
    }
    size_t room = (ulSize != 0 && ulCount > SIZE_MAX / ulSize) ? SIZE_MAX : ulSize * ulCount;
    size_t n = std::min(room, cursor->ulLeft);
    std::memcpy(pcDest, cursor->pcData, n);
    cursor->pcData += n;
    cursor->ulLeft -= n;
    return n;
}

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

char *SDK_HTTP_UrlEncode(const char *pcText, int32_t lMaxBytes, int32_t *plOutLen)
{
    static const char kHex[] = "0123456789ABCDEF";
    size_t max = lMaxBytes > 0 ? static_cast<size_t>(lMaxBytes) : 0;
    auto *out = static_cast<char *>(std::malloc(3 * max + 1));
    if (out == nullptr) {
        return nullptr;
    }
    size_t o = 0;
    for (size_t i = 0; pcText != nullptr && i < max && pcText[i] != '\0'; ++i) {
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
        CopyText(pcOut, static_cast<size_t>(lSize), item->valuestring);
        return 0;
    }
    if (cJSON_IsNull(item)) {
        pcOut[0] = '\0';
        return 0;
    }
    SDK_LOG(VOLDEX_ERR_JSON_PARSE, "unknown json type %d", item->type & 0xFF);
    return VOLDEX_ERR_JSON_PARSE;
}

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

uint32_t SDK_CLOUD_GetPortIndex(const char *pcName)
{
    if (pcName == nullptr) {
        return SDK_CLOUD_PORT_NUM;
    }
    for (uint32_t i = 0; i < SDK_CLOUD_PORT_NUM; ++i) {
        if (strcasecmp(pcName, kPortNames[i]) == 0) {
            return i;
        }
    }
    return SDK_CLOUD_PORT_NUM;
}

uint32_t SDK_CLOUD_DecodePortList(char *pcNames, char *pcLocal, char *pcNat, SDK_CLOUD_PORT_LIST_S *pstOut)
{
    if (pcNames == nullptr || pcLocal == nullptr || pcNat == nullptr || pstOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    SDK_CLOUD_PORT_LIST_S list{};
    char *saveNames = nullptr;
    char *saveLocal = nullptr;
    char *saveNat = nullptr;
    char *name = strtok_r(pcNames, ";", &saveNames);
    char *local = strtok_r(pcLocal, ";", &saveLocal);
    char *nat = strtok_r(pcNat, ";", &saveNat);
    while (name != nullptr && local != nullptr && nat != nullptr) {
        uint32_t index = SDK_CLOUD_GetPortIndex(name);
        if (index >= SDK_CLOUD_PORT_NUM) {
            SDK_LOG(0, "unknown port[%s], ignore", name);
        } else {
            list.aulLocal[index] = static_cast<uint32_t>(TextToInt(local));
            list.aulNat[index] = static_cast<uint32_t>(TextToInt(nat));
        }
        name = strtok_r(nullptr, ";", &saveNames);
        local = strtok_r(nullptr, ";", &saveLocal);
        nat = strtok_r(nullptr, ";", &saveNat);
    }
    if (name != nullptr) {
        return VOLDEX_ERR_PORT_LIST; /* a name whose ports ran out */
    }
    *pstOut = list;
    return 0;
}

/* ---------------------------------------------------------------- cloud lookups */

uint32_t SDK_CLOUD_ParseDDNSReply(const char *pcReply, size_t ulLen, SDK_CLOUD_DEV_INFO_S *pstOut)
{
    if (pstOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    JsonPtr root = ParseReply(pcReply, ulLen);
    if (!root) {
        return VOLDEX_ERR_JSON_PARSE;
    }
    int32_t result = -1;
    if (SDK_JSON_GetInt(root.get(), "result", &result) != 0) {
        result = -1;
    }
    if (result == kDdnsNoDevice) {
        return VOLDEX_ERR_NO_DOMAIN;
    }
    if (result != 0) {
        SDK_LOG(VOLDEX_ERR_FAIL, "lookup refused, result %d", result);
        return VOLDEX_ERR_FAIL;
    }
    const cJSON *data = cJSON_GetObjectItem(root.get(), "data");
    if (data == nullptr) {
        SDK_LOG(VOLDEX_ERR_FAIL, "get item data failed");
        return VOLDEX_ERR_FAIL;
    }
    uint32_t rc = ReadPortLists(data, &pstOut->stPorts);
    if (rc != 0) {
        return rc;
    }
    (void)SDK_JSON_GetString(data, "ip", sizeof pstOut->szIP, pstOut->szIP);
    (void)SDK_JSON_GetString(data, "li", sizeof pstOut->szLanIP, pstOut->szLanIP);
    (void)SDK_JSON_GetString(data, "sn", sizeof pstOut->szSerial, pstOut->szSerial);
    return 0;
}

uint32_t SDK_CLOUD_ParseAccountReply(const char *pcReply, size_t ulLen, SDK_CLOUD_DEV_INFO_S *pstOut)
{
    if (pstOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    JsonPtr root = ParseReply(pcReply, ulLen);
    if (!root) {
        return VOLDEX_ERR_JSON_PARSE;
    }
    uint32_t rc = ReadPortLists(root.get(), &pstOut->stPorts);
    if (rc != 0) {
        return rc;
    }
    const cJSON *obj = root.get();
    (void)SDK_JSON_GetString(obj, "ip", sizeof pstOut->szIP, pstOut->szIP);
    (void)SDK_JSON_GetString(obj, "li", sizeof pstOut->szLanIP, pstOut->szLanIP);
    (void)SDK_JSON_GetString(obj, "du", sizeof pstOut->szDevUser, pstOut->szDevUser);
    (void)SDK_JSON_GetString(obj, "dp", sizeof pstOut->szDevPass, pstOut->szDevPass);
    (void)SDK_JSON_GetString(obj, "sn", sizeof pstOut->szSerial, pstOut->szSerial);
    (void)SDK_JSON_GetString(obj, "sip", sizeof pstOut->szServerIP, pstOut->szServerIP);
    (void)SDK_JSON_GetString(obj, "os", sizeof pstOut->szOnline, pstOut->szOnline);
    return 0;
}

uint32_t SDK_CLOUD_GetDDNSDevInfo(const char *pcBaseUrl, const char *pcDevName, SDK_CLOUD_DEV_INFO_S *pstOut)
{
    if (pcBaseUrl == nullptr || pcDevName == nullptr || pstOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    HeapText name(SDK_HTTP_UrlEncode(pcDevName, SDK_CLOUD_NAME_ENCODE_MAX, nullptr));
    if (!name) {
        SDK_LOG(VOLDEX_ERR_MALLOC, "url encode failed, dev name %s", pcDevName);
        return VOLDEX_ERR_MALLOC;
    }
    char url[SDK_HTTP_URL_MAX + 1];
    FormatCut(url, sizeof url, "%s/v3/s", pcBaseUrl);

    SDK_CLOUD_SETTINGS_S settings;
    SDK_CLOUD_GetSettings(&settings);
    char digestInput[SDK_CLOUD_DIGEST_INPUT_MAX + 1];
    FormatCut(digestInput, sizeof digestInput, "%s%s", settings.szDdnsWord, name.get());
    char digest[MD5_HEX_LEN];
    MD5_HexDigest(digestInput, std::strlen(digestInput), digest);

    char body[SDK_CLOUD_BODY_MAX + 1] = "";
    {
        JsonPtr req(cJSON_CreateObject());
        if (!req || cJSON_AddStringToObject(req.get(), "t", "GetDevInfo") == nullptr ||
            cJSON_AddStringToObject(req.get(), "n", name.get()) == nullptr ||
            cJSON_AddStringToObject(req.get(), "u", settings.szDdnsUser) == nullptr ||
            cJSON_AddStringToObject(req.get(), "p", digest) == nullptr) {
            SDK_LOG(VOLDEX_ERR_MALLOC, "build lookup request failed, dev name %s", pcDevName);
            return VOLDEX_ERR_MALLOC;
        }
        HeapText printed(cJSON_PrintUnformatted(req.get()));
        if (!printed) {
            SDK_LOG(VOLDEX_ERR_MALLOC, "build lookup request failed, dev name %s", pcDevName);
            return VOLDEX_ERR_MALLOC;
        }
        CopyText(body, sizeof body, printed.get());
    }
    name.reset();

    RespGuard guard;
    int32_t status = SDK_HTTP_Post(url, nullptr, body, &guard.resp);
    if (!HasReply(status, guard.resp)) {
        SDK_LOG(VOLDEX_ERR_HTTP_REQUEST, "get nat info failed, respone %d, data %p, len %d, url %s\n", status,
                static_cast<void *>(guard.resp.data), static_cast<int>(guard.resp.size), url);
        return VOLDEX_ERR_HTTP_REQUEST;
    }
    return SDK_CLOUD_ParseDDNSReply(guard.resp.data, guard.resp.size, pstOut);
}

uint32_t SDK_CLOUD_GetAccountDevInfo(const char *pcUser, const char *pcPassword, const char *pcDevName,
                                     SDK_CLOUD_DEV_INFO_S *pstOut)
{
    if (pcUser == nullptr || pcPassword == nullptr || pcDevName == nullptr || pstOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    HeapText name(SDK_HTTP_UrlEncode(pcDevName, SDK_CLOUD_NAME_ENCODE_MAX, nullptr));
    if (!name) {
        SDK_LOG(VOLDEX_ERR_MALLOC, "url encode failed, dev name %s", pcDevName);
        return VOLDEX_ERR_MALLOC;
    }
    char base[SDK_CLOUD_BASE_URL_LEN];
    SDK_CLOUD_GetServerUrl(base, sizeof base);
    char url[SDK_HTTP_URL_MAX + 1];
    FormatCut(url, sizeof url, "%s/m/%s", base, name.get());
    char userPwd[SDK_HTTP_USERPWD_MAX + 1];
    FormatCut(userPwd, sizeof userPwd, "%s:%s", pcUser, pcPassword);

    RespGuard guard;
    int32_t status = SDK_HTTP_GetMs(url, userPwd, CurrentTimeouts().ulAccountLookupMs, &guard.resp);
    explicit_bzero(userPwd, sizeof userPwd);
    if (!HasReply(status, guard.resp)) {
        SDK_LOG(VOLDEX_ERR_HTTP_REQUEST, "get nat info failed, respone %d, data %p, len %d, url %s\n", status,
                static_cast<void *>(guard.resp.data), static_cast<int>(guard.resp.size), url);
        return VOLDEX_ERR_HTTP_REQUEST;
    }
    uint32_t rc = SDK_CLOUD_ParseAccountReply(guard.resp.data, guard.resp.size, pstOut);
    explicit_bzero(guard.resp.data, guard.resp.size);
    return rc;
}

int32_t SDK_CLOUD_SetServerUrl(const char *pcUrl)
{
    if (SDK_T2U_SetCloudUrl(pcUrl) != 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_stateMutex);
    CopyText(g_szBaseUrl, sizeof g_szBaseUrl, pcUrl);
    return 0;
}

void SDK_CLOUD_GetServerUrl(char *pcOut, size_t ulSize)
{
    if (pcOut == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_stateMutex);
    CopyText(pcOut, ulSize, g_szBaseUrl);
}

/* ---------------------------------------------------------------- device pages */

uint32_t SDK_HTTP_ParseVersionPage(const char *pcPage, size_t ulLen, uint32_t *pulProtocol, char *pcUrl)
{
    if (pulProtocol == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    JsonPtr root = ParseReply(pcPage, ulLen);
    if (!root) {
        return VOLDEX_ERR_JSON_PARSE;
    }
    char type[SDK_HTTP_DEV_TYPE_LEN] = "";
    if (SDK_JSON_GetString(root.get(), "DeviceType", sizeof type, type) != 0) {
        SDK_LOG(0, "get item[DeviceType] failed, assume VMP protocol\n");
        *pulProtocol = SDK_PROTOCOL_VMP;
    } else if (std::strcmp(type, "IPC") == 0) {
        *pulProtocol = SDK_PROTOCOL_IPC;
    } else if (std::strstr(type, "NVR") != nullptr) {
        *pulProtocol = SDK_PROTOCOL_VMP;
    } else {
        SDK_LOG(0, "unknown dev type %s, assume VMP protocol\n", type);
        *pulProtocol = SDK_PROTOCOL_VMP;
    }
    if (pcUrl != nullptr && SDK_JSON_GetString(root.get(), "URL", SDK_HTTP_DEV_URL_LEN, pcUrl) != 0) {
        SDK_LOG(VOLDEX_ERR_FAIL, "get item[URL] failed\n");
    }
    return 0;
}

uint32_t SDK_CLOUD_ParsePortPage(const char *pcPage, size_t ulLen, const char *pcDevAddr, int32_t *plNatFlag,
                                 SDK_CLOUD_PORT_LIST_S *pstPorts)
{
    if (pcDevAddr == nullptr || plNatFlag == nullptr || pstPorts == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    JsonPtr root = ParseReply(pcPage, ulLen);
    if (!root) {
        return VOLDEX_ERR_JSON_PARSE;
    }
    const cJSON *addrs = cJSON_GetObjectItem(root.get(), "IPAddr");
    if (addrs == nullptr) {
        SDK_LOG(VOLDEX_ERR_JSON_ITEM, "get item IPAddr failed, err %s\n", "missing");
        return VOLDEX_ERR_JSON_ITEM;
    }
    /* 0 when any text entry is the dialled address (one pass: indexed access would be quadratic). */
    *plNatFlag = 1;
    const cJSON *entry = nullptr;
    cJSON_ArrayForEach(entry, addrs)
    {
        if (cJSON_IsString(entry) && entry->valuestring != nullptr && std::strcmp(entry->valuestring, pcDevAddr) == 0) {
            *plNatFlag = 0;
            break;
        }
    }
    struct PortItem {
        const char *key;
        uint32_t *slot;
    };
    const PortItem items[] = {
        {"HTTPPort", &pstPorts->aulLocal[SDK_CLOUD_PORT_HTTP]},
        {"APPPort", &pstPorts->aulLocal[SDK_CLOUD_PORT_SDK]},
        {"LivePort", &pstPorts->aulLocal[SDK_CLOUD_PORT_LIVE]},
        {"RTSPPort", &pstPorts->aulLocal[SDK_CLOUD_PORT_RTSP]},
        {"NATHTTPPort", &pstPorts->aulNat[SDK_CLOUD_PORT_HTTP]},
        {"NATAPPPort", &pstPorts->aulNat[SDK_CLOUD_PORT_SDK]},
        {"NATLivePort", &pstPorts->aulNat[SDK_CLOUD_PORT_LIVE]},
        {"NATRTSPPort", &pstPorts->aulNat[SDK_CLOUD_PORT_RTSP]},
    };
    uint32_t failed = 0;
    for (const PortItem &item : items) {
        int32_t value = 0;
        uint32_t rc = SDK_JSON_GetInt(root.get(), item.key, &value);
        if (rc == 0) {
            *item.slot = static_cast<uint32_t>(value);
        }
        failed |= rc;
    }
    if (failed != 0) {
        const SDK_CLOUD_PORT_LIST_S &p = *pstPorts;
        SDK_LOG(failed,
                "get item failed, port list[HTTPPort %d, NATHTTPPort %d, APPPort %d, NATAPPPort %d, LivePort %d, "
                "NATLivePort %d, RTSPPort %d, NATRTSPPort %d]",
                static_cast<int>(p.aulLocal[SDK_CLOUD_PORT_HTTP]), static_cast<int>(p.aulNat[SDK_CLOUD_PORT_HTTP]),
                static_cast<int>(p.aulLocal[SDK_CLOUD_PORT_SDK]), static_cast<int>(p.aulNat[SDK_CLOUD_PORT_SDK]),
                static_cast<int>(p.aulLocal[SDK_CLOUD_PORT_LIVE]), static_cast<int>(p.aulNat[SDK_CLOUD_PORT_LIVE]),
                static_cast<int>(p.aulLocal[SDK_CLOUD_PORT_RTSP]), static_cast<int>(p.aulNat[SDK_CLOUD_PORT_RTSP]));
    }
    return 0;
}

uint32_t SDK_HTTP_GetDevType(const char *pcDevAddr, uint16_t usPort, uint32_t *pulProtocol, char *pcUrl)
{
    if (pcDevAddr == nullptr || pulProtocol == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    char url[SDK_HTTP_URL_MAX + 1];
    FormatCut(url, sizeof url, "%s:%d/Version.html", pcDevAddr, static_cast<int>(usPort));
    RespGuard guard;
    int32_t status = SDK_HTTP_GetMs(url, nullptr, CurrentTimeouts().ulDevicePageMs, &guard.resp);
    if (HasReply(status, guard.resp)) {
        return SDK_HTTP_ParseVersionPage(guard.resp.data, guard.resp.size, pulProtocol, pcUrl);
    }
    SDK_LOG(0, "port %lu get http msg failed, try as sdk port\n", static_cast<unsigned long>(usPort));
    *pulProtocol = static_cast<uint32_t>(GuessProtocolFromPort(usPort));
    return 0;
}

uint32_t SDK_CLOUD_GetPortList(const char *pcDevAddr, uint16_t usPort, uint32_t *pulProtocol, int32_t *plNatFlag,
                               SDK_CLOUD_PORT_LIST_S *pstPorts)
{
    if (pcDevAddr == nullptr || pulProtocol == nullptr || plNatFlag == nullptr || pstPorts == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    char pageUrl[SDK_HTTP_DEV_URL_LEN] = "";
    uint32_t rc = SDK_HTTP_GetDevType(pcDevAddr, usPort, pulProtocol, pageUrl);
    if (rc != 0) {
        SDK_LOG(rc, "get version failed");
        return rc;
    }
    if (pageUrl[0] == '\0') {
        SDK_LOG(0, "port %lu get http msg failed, guess sdk port from protocol %lu", static_cast<unsigned long>(usPort),
                static_cast<unsigned long>(*pulProtocol));
        *plNatFlag = 0;
        pstPorts->aulLocal[SDK_CLOUD_PORT_RTSP] = SDK_HTTP_DEFAULT_RTSP_PORT;
        pstPorts->aulLocal[SDK_CLOUD_PORT_LIVE] = SDK_HTTP_DEFAULT_LIVE_PORT;
        pstPorts->aulLocal[SDK_CLOUD_PORT_SDK] = *pulProtocol == SDK_PROTOCOL_IPC   ? SDK_HTTP_IPC_SDK_PORT
                                                 : *pulProtocol == SDK_PROTOCOL_VMP ? SDK_HTTP_NVR_SDK_PORT
                                                                                    : usPort;
        return 0;
    }
    char url[SDK_HTTP_URL_MAX + 1];
    FormatCut(url, sizeof url, "%s:%d/%s", pcDevAddr, static_cast<int>(usPort), pageUrl);
    RespGuard guard;
    int32_t status = SDK_HTTP_GetMs(url, nullptr, CurrentTimeouts().ulDevicePageMs, &guard.resp);
    if (!HasReply(status, guard.resp)) {
        SDK_LOG(0, "port %lu get http msg failed, try as sdk port\n", static_cast<unsigned long>(usPort));
        pstPorts->aulLocal[SDK_CLOUD_PORT_SDK] = usPort;
        *pulProtocol = static_cast<uint32_t>(GuessProtocolFromPort(usPort));
        return 0;
    }
    return SDK_CLOUD_ParsePortPage(guard.resp.data, guard.resp.size, pcDevAddr, plNatFlag, pstPorts);
}

/* ---------------------------------------------------------------- host names */

uint32_t SDK_GetHostIP(const char *pcHost, char *pcOut)
{
    if (pcHost == nullptr || pcOut == nullptr) {
        return VOLDEX_ERR_CONNECT;
    }
    in_addr addr{};
    if (inet_pton(AF_INET, pcHost, &addr) == 1) {
        CopyText(pcOut, SDK_IPV4_TEXT_LEN, pcHost);
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    int rc = getaddrinfo(pcHost, nullptr, &hints, &found);
    std::unique_ptr<addrinfo, void (*)(addrinfo *)> guard(found, freeaddrinfo);
    if (rc != 0 || found == nullptr) {
        SDK_LOG(VOLDEX_ERR_CONNECT, "gethostbyname %s, phost %p\n", pcHost, static_cast<void *>(found));
        return VOLDEX_ERR_CONNECT;
    }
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

/* ================================================================ recorder web commands */

namespace {

constexpr const char *kNvrCmdPath = "/cgi-bin/main-cgi";
constexpr const char *kDiagCameraPath = "/DREX/System/NetworkTomography";
constexpr const char *kNvrBodyPrefix = "json=";
constexpr const char *kDiagCameraPrefix = "Json=\n";
constexpr const char *kKeyCmd = "cmd";
constexpr const char *kKeyUserName = "szUserName";
constexpr const char *kKeyLoginHandle = "u32UserLoginHandle";
constexpr const char *kKeyCode = "code";
constexpr const char *kMasked = "***"; /* what the logs show for the user name and session handle */
constexpr const char *kNotShown = "(not shown)";
constexpr int32_t kHttpOk = 200;
constexpr int32_t kHttpBadRequest = 400;     /* the device has no such diagnosis */
constexpr int32_t kHttpNotSupported = 599;   /* the same */
constexpr int32_t kUpdateStatusChecking = 1; /* "u32UpdateStatus" while the recorder still checks */

/* The upgrade state of one recorder (address and HTTP port): the firmware path of the download
 * this process last started there, and whether an upgrade thread runs for it. */
struct RecorderUpgrade {
    std::string firmwarePath = SDK_HTTP_NVR_FIRMWARE_PATH_DEFAULT;
    bool running = false;
};

std::mutex g_upgradeMutex; /* the timings and the recorders' upgrade state */
SDK_HTTP_UPGRADE_TIMINGS_S g_stUpgradeTimings = SDK_HTTP_DEFAULT_UPGRADE_TIMINGS;
std::map<std::string, RecorderUpgrade> g_recorders;
std::atomic<uint32_t> g_ulUpgradeThreads{0};

SDK_HTTP_UPGRADE_TIMINGS_S UpgradeTimings()
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    return g_stUpgradeTimings;
}

std::string RecorderKey(const SDK_HTTP_NVR_CTX_S &ctx)
{
    return std::string(ctx.szDevIP, strnlen(ctx.szDevIP, sizeof ctx.szDevIP)) + ":" + std::to_string(ctx.ulHttpPort);
}

/* Marks the recorder's upgrade as running; false when one runs already. */
bool ClaimRecorder(const SDK_HTTP_NVR_CTX_S &ctx)
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    RecorderUpgrade &state = g_recorders[RecorderKey(ctx)];
    if (state.running) {
        return false;
    }
    state.running = true;
    return true;
}

void ReleaseRecorder(const SDK_HTTP_NVR_CTX_S &ctx)
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    g_recorders[RecorderKey(ctx)].running = false;
}

bool RecorderRunning(const SDK_HTTP_NVR_CTX_S &ctx)
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    auto it = g_recorders.find(RecorderKey(ctx));
    return it != g_recorders.end() && it->second.running;
}

/* Parses a reply without logging; on failure the offset where parsing stopped. */
JsonPtr ParseQuiet(const char *pcReply, size_t ulLen, ptrdiff_t *plErrOffset)
{
    *plErrOffset = -1;
    if (pcReply == nullptr) {
        return nullptr;
    }
    const char *end = nullptr;
    JsonPtr root(cJSON_ParseWithLengthOpts(pcReply, ulLen, &end, 0));
    if (!root && end != nullptr) {
        *plErrOffset = end - pcReply;
    }
    return root;
}

/* Logs a reply that is no JSON object (its length and the error offset, never the text). */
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

/* A reply that must be a JSON object; null after logging 602. */
JsonPtr ParseObject(const char *pcReply, size_t ulLen)
{
    ptrdiff_t offset = -1;
    JsonPtr root = ParseQuiet(pcReply, ulLen, &offset);
    if (!cJSON_IsObject(root.get())) {
        LogNotObject(ulLen, offset);
        return nullptr;
    }
    return root;
}

bool IsSecretKey(const char *pcKey)
{
    return pcKey != nullptr && (strcasecmp(pcKey, kKeyUserName) == 0 || strcasecmp(pcKey, kKeyLoginHandle) == 0);
}

/* A copy of an item in which every user name and session handle, at any depth, is masked. */
JsonPtr MaskedCopy(const cJSON *pstItem)
{
    const bool object = cJSON_IsObject(pstItem);
    if (!object && !cJSON_IsArray(pstItem)) {
        return JsonPtr(cJSON_Duplicate(pstItem, 0));
    }
    JsonPtr out(object ? cJSON_CreateObject() : cJSON_CreateArray());
    for (const cJSON *child = out ? pstItem->child : nullptr; child != nullptr; child = child->next) {
        JsonPtr copy(object && IsSecretKey(child->string) ? cJSON_CreateString(kMasked) : MaskedCopy(child).release());
        if (!copy) {
            return nullptr;
        }
        const bool added = object ? cJSON_AddItemToObject(out.get(), child->string, copy.get())
                                  : cJSON_AddItemToArray(out.get(), copy.get());
        if (!added) {
            return nullptr;
        }
        (void)copy.release(); /* now owned by out */
    }
    return out;
}

/* The unformatted text of an object for a log line, with the secrets masked. */
std::string LogText(const cJSON *pstObj)
{
    JsonPtr copy = MaskedCopy(pstObj);
    HeapText text(copy ? cJSON_PrintUnformatted(copy.get()) : nullptr);
    return text ? std::string(text.get()) : std::string(kNotShown);
}

/* A reply for a log line: masked when it is JSON, else as it came, carriage returns as spaces. */
std::string ReplyLogText(const char *pcData, size_t ulSize)
{
    if (pcData == nullptr) {
        return std::string();
    }
    ptrdiff_t offset = -1;
    JsonPtr root = ParseQuiet(pcData, ulSize, &offset);
    std::string text = root ? LogText(root.get()) : std::string(pcData, ulSize);
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

/* The command's three common items ("cmd", "szUserName", "u32UserLoginHandle"), after whatever
 * the object already holds. false when memory runs out. */
bool AddCommonItems(cJSON *pstObj, const SDK_HTTP_NVR_CTX_S &ctx, uint32_t ulCmd)
{
    const std::string name(ctx.szUserName, strnlen(ctx.szUserName, sizeof ctx.szUserName - 1));
    return cJSON_AddNumberToObject(pstObj, kKeyCmd, ulCmd) != nullptr &&
           cJSON_AddStringToObject(pstObj, kKeyUserName, name.c_str()) != nullptr &&
           cJSON_AddNumberToObject(pstObj, kKeyLoginHandle, ctx.ulLoginHandle) != nullptr;
}

/* The "code" of a reply when it has a readable one (no log). */
bool QuietCode(const cJSON *pstRoot, int32_t *plCode)
{
    const cJSON *item = cJSON_IsObject(pstRoot) ? cJSON_GetObjectItem(pstRoot, kKeyCode) : nullptr;
    if (cJSON_IsNumber(item)) {
        *plCode = item->valueint;
        return true;
    }
    if (cJSON_IsString(item) && item->valuestring != nullptr) {
        *plCode = TextToInt(item->valuestring);
        return true;
    }
    return false;
}

/* The diagnosis object: camera {"size","num","duration","url"}, recorder with the command first. */
JsonPtr DiagObject(uint32_t ulProtocol, const SDK_HTTP_NVR_CTX_S *pstCtx, const tagVOLDEXNetworkDiag &diag)
{
    JsonPtr obj(cJSON_CreateObject());
    if (!obj) {
        return nullptr;
    }
    if (ulProtocol == SDK_PROTOCOL_VMP &&
        (pstCtx == nullptr || !AddCommonItems(obj.get(), *pstCtx, SDK_HTTP_NVR_CMD_NETWORK_DIAG))) {
        return nullptr;
    }
    const std::string url(diag.szUrl, strnlen(diag.szUrl, sizeof diag.szUrl - 1));
    if (cJSON_AddNumberToObject(obj.get(), "size", diag.ulPacketSize) == nullptr ||
        cJSON_AddNumberToObject(obj.get(), "num", diag.ulPacketNum) == nullptr ||
        cJSON_AddNumberToObject(obj.get(), "duration", diag.ulDuration) == nullptr ||
        cJSON_AddStringToObject(obj.get(), "url", url.c_str()) == nullptr) {
        return nullptr;
    }
    return obj;
}

/* One detached upgrade: the version status, the download (started, or taken up when one already
 * runs), waiting for its end, the start of the upgrade. */
class UpgradeRun {
public:
    explicit UpgradeRun(const SDK_HTTP_NVR_CTX_S &ctx) : ctx_(ctx), timings_(UpgradeTimings()) {}

    void Run()
    {
        Step step = Step::QueryVersion;
        while (step != Step::End) {
            switch (step) {
            case Step::QueryVersion:
                step = QueryVersion();
                break;
            case Step::Download:
                step = Download();
                break;
            case Step::WaitDownload:
                step = WaitDownload();
                break;
            case Step::Install:
                step = Install();
                break;
            case Step::End:
                break;
            }
        }
    }

private:
    enum class Step {
        QueryVersion, /* a new version with its firmware record */
        Download,     /* take up the running download, or start one */
        WaitDownload, /* poll the rate every two rate intervals until 100 */
        Install,      /* send the start of the upgrade */
        End,
    };

    Step QueryVersion()
    {
        uint32_t status = 0;
        if (const uint32_t rc = HTTP_NVR_GetVersionStatus(&ctx_, &status, &info_); rc != 0) {
            SDK_LOG(rc, "HTTP_NVR_GetVersionStatus failed");
            return Step::End;
        }
        if (status != SDK_HTTP_VERSION_NEW) {
            SDK_LOG(0, "No new version! status %u", status);
            return Step::End;
        }
        return Step::Download;
    }

    Step Download()
    {
        const bool rateKnown = HTTP_NVR_GetDownloadRate(&ctx_, &rate_) == 0;
        bool takenUp = false;
        {
            std::lock_guard<std::mutex> lock(g_upgradeMutex);
            std::string &remembered = g_recorders[RecorderKey(ctx_)].firmwarePath;
            if (rateKnown && rate_ >= 1 && !remembered.empty()) {
                CopyText(info_.szFileNamePath, sizeof info_.szFileNamePath, remembered.c_str());
                remembered.clear();
                takenUp = true;
            }
        }
        if (takenUp) {
            SDK_LOG(0, "detected downloadrate %d, assume file path %s", rate_, info_.szFileNamePath);
            return Step::WaitDownload;
        }
        if (const uint32_t rc = HTTP_NVR_StartDownload(&ctx_, &info_); rc != 0) {
            SDK_LOG(rc, "HTTP_NVR_StartDownload failed");
            return Step::End;
        }
        {
            std::lock_guard<std::mutex> lock(g_upgradeMutex);
            g_recorders[RecorderKey(ctx_)].firmwarePath =
                std::string(info_.szFileNamePath, strnlen(info_.szFileNamePath, sizeof info_.szFileNamePath));
        }
        rate_ = 0; /* the rate read before belongs to an earlier download */
        return Step::WaitDownload;
    }

    Step WaitDownload()
    {
        if (rate_ >= SDK_HTTP_DOWNLOAD_COMPLETE) {
            return Step::Install;
        }
        SDK_SleepMs(timings_.ulRateIntervalMs);
        if (const uint32_t rc = HTTP_NVR_GetDownloadRate(&ctx_, &rate_); rc != 0) {
            ++errCount_;
            SDK_LOG(rc, "HTTP_NVR_GetDownloadRate failed, lErrCount %d", errCount_);
            if (errCount_ >= SDK_HTTP_RATE_ERR_MAX) {
                SDK_LOG(rc, "Continued ErrCount >= %d, break", SDK_HTTP_RATE_ERR_MAX);
                return Step::End;
            }
        } else {
            errCount_ = 0;
        }
        SDK_SleepMs(timings_.ulRateIntervalMs);
        return Step::WaitDownload;
    }

    Step Install()
    {
        SDK_LOG(0, "Download succeed, start upgrade");
        if (const uint32_t rc = HTTP_NVR_StartUpgrade(&ctx_, &info_); rc != 0) {
            SDK_LOG(rc, "HTTP_NVR_StartUpgrade failed");
        } else {
            SDK_LOG(0, "NVR start upgrade succeed!");
        }
        return Step::End;
    }

    SDK_HTTP_NVR_CTX_S ctx_;
    SDK_HTTP_UPGRADE_TIMINGS_S timings_;
    SDK_HTTP_NVR_UPGRADE_S info_{};
    int32_t rate_ = 0;
    int32_t errCount_ = 0;
};

/* Starts the thread when no upgrade of the recorder runs; *pbStarted says whether it did. */
uint32_t StartUpgradeThread(const SDK_HTTP_NVR_CTX_S &ctx, bool *pbStarted)
{
    *pbStarted = false;
    if (!ClaimRecorder(ctx)) {
        SDK_LOG(0, "device is upgrading...");
        return 0;
    }
    auto *copy = static_cast<SDK_HTTP_NVR_CTX_S *>(std::malloc(sizeof(SDK_HTTP_NVR_CTX_S)));
    if (copy == nullptr) {
        ReleaseRecorder(ctx);
        return VOLDEX_ERR_MALLOC;
    }
    *copy = ctx;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        std::free(copy);
        ReleaseRecorder(ctx);
        return VOLDEX_ERR_FAIL;
    }
    pthread_t thread;
    g_ulUpgradeThreads.fetch_add(1);
    const bool started = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
                         pthread_create(&thread, &attr, HTTP_NVR_UpgradeThread, copy) == 0;
    pthread_attr_destroy(&attr);
    if (!started) {
        g_ulUpgradeThreads.fetch_sub(1);
        std::free(copy);
        ReleaseRecorder(ctx);
        return VOLDEX_ERR_FAIL;
    }
    *pbStarted = true;
    return 0;
}

} // namespace

void SDK_HTTP_GetUpgradeTimings(SDK_HTTP_UPGRADE_TIMINGS_S *pstOut)
{
    if (pstOut != nullptr) {
        *pstOut = UpgradeTimings();
    }
}

void SDK_HTTP_SetUpgradeTimings(const SDK_HTTP_UPGRADE_TIMINGS_S *pstIn)
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    g_stUpgradeTimings = pstIn != nullptr ? *pstIn : SDK_HTTP_DEFAULT_UPGRADE_TIMINGS;
}

uint32_t SDK_HTTP_NvrCtxFromUser(const SDK_USER_CB_S *pstUser, SDK_HTTP_NVR_CTX_S *pstCtx)
{
    if (pstUser == nullptr || pstCtx == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    if (pstUser->pstVmp == nullptr) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_HTTP_NVR_CTX_S ctx{};
    CopyText(ctx.szDevIP, sizeof ctx.szDevIP,
             std::string(pstUser->szDevIP, strnlen(pstUser->szDevIP, sizeof pstUser->szDevIP)).c_str());
    ctx.ulHttpPort = pstUser->usHttpPort;
    ctx.ulUserID = pstUser->ulUserID;
    const uint8_t *session = pstUser->pstVmp->aucLoginData;
    static_assert(SDK_VMP_SESSION_USER_OFFSET + SDK_HTTP_NVR_USER_LEN <= SDK_VMP_LOGIN_DATA_LEN);
    std::memcpy(&ctx.ulLoginHandle, session + SDK_VMP_SESSION_HANDLE_OFFSET, sizeof ctx.ulLoginHandle);
    const auto *name = reinterpret_cast<const char *>(session + SDK_VMP_SESSION_USER_OFFSET);
    const size_t nameLen = strnlen(name, SDK_HTTP_NVR_USER_LEN - 1);
    std::memcpy(ctx.szUserName, name, nameLen);
    ctx.szUserName[nameLen] = '\0';
    *pstCtx = ctx;
    return 0;
}

/* ---------------------------------------------------------------- reply readers */

std::string SDK_HTTP_ReplyLogText(const char *pcReply, size_t ulLen)
{
    return ReplyLogText(pcReply, ulLen);
}

uint32_t SDK_HTTP_ParseNvrCode(const char *pcReply, size_t ulLen, int32_t *plCode)
{
    return SDK_HTTP_ParseNvrInt(pcReply, ulLen, kKeyCode, plCode);
}

uint32_t SDK_HTTP_ParseNvrInt(const char *pcReply, size_t ulLen, const char *pcKey, int32_t *plOut)
{
    if (pcReply == nullptr || pcKey == nullptr || plOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    JsonPtr root = ParseObject(pcReply, ulLen);
    if (!root) {
        return VOLDEX_ERR_JSON_PARSE;
    }
    return SDK_JSON_GetInt(root.get(), pcKey, plOut);
}

uint32_t SDK_HTTP_ParseNvrString(const char *pcReply, size_t ulLen, const char *pcKey, int32_t lSize, char *pcOut)
{
    if (pcReply == nullptr || pcKey == nullptr || pcOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    JsonPtr root = ParseObject(pcReply, ulLen);
    if (!root) {
        return VOLDEX_ERR_JSON_PARSE;
    }
    return SDK_JSON_GetString(root.get(), pcKey, lSize, pcOut);
}

uint32_t SDK_HTTP_ParseVersionStatus(const char *pcReply, size_t ulLen, uint32_t *pulStatus,
                                     SDK_HTTP_NVR_UPGRADE_S *pstInfo)
{
    if (pcReply == nullptr || pulStatus == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    JsonPtr root = ParseObject(pcReply, ulLen);
    if (!root) {
        return VOLDEX_ERR_JSON_PARSE;
    }
    int32_t update = 0;
    if (const uint32_t rc = SDK_JSON_GetInt(root.get(), "u32UpdateStatus", &update); rc != 0) {
        SDK_LOG(rc, "get item u32UpdateStatus failed");
        return rc;
    }
    if (update == kUpdateStatusChecking) {
        *pulStatus = SDK_HTTP_VERSION_CHECKING;
        return 0;
    }
    if (update != 0) {
        *pulStatus = SDK_HTTP_VERSION_OTHER;
        return 0;
    }
    int32_t version = 0;
    if (cJSON_GetObjectItem(root.get(), "u32SoftWareVerNum") != nullptr) {
        (void)SDK_JSON_GetInt(root.get(), "u32SoftWareVerNum", &version); /* unreadable counts as 0 */
    }
    if (version == 0) {
        *pulStatus = SDK_HTTP_VERSION_NEWEST;
        return 0;
    }
    *pulStatus = SDK_HTTP_VERSION_NEW;
    if (pstInfo == nullptr) {
        return 0;
    }
    /* A new version without its firmware record cannot be downloaded: the reply is incomplete. */
    const cJSON *list = cJSON_GetObjectItem(root.get(), "astCloudUpList");
    if (list == nullptr || (cJSON_IsArray(list) && cJSON_GetArraySize(list) == 0)) {
        SDK_LOG(VOLDEX_ERR_JSON_ITEM, "new version without astCloudUpList");
        return VOLDEX_ERR_JSON_ITEM;
    }
    const cJSON *first = cJSON_IsArray(list) ? cJSON_GetArrayItem(list, 0) : nullptr;
    if (!cJSON_IsObject(first)) {
        SDK_LOG(VOLDEX_ERR_JSON_PARSE, "astCloudUpList holds no object");
        return VOLDEX_ERR_JSON_PARSE;
    }
    SDK_HTTP_NVR_UPGRADE_S info = *pstInfo;
    (void)SDK_JSON_GetString(first, "szUpgradeCmd", sizeof info.szUpgradeCmd, info.szUpgradeCmd);
    (void)SDK_JSON_GetString(first, "szURL", sizeof info.szURL, info.szURL);
    int32_t size = static_cast<int32_t>(info.ulSoftSize);
    const uint32_t rc = SDK_JSON_GetInt(first, "u32SoftSize", &size);
    info.ulSoftSize = static_cast<uint32_t>(size);
    SDK_LOG(rc, "get version info: %s, %s, %d", info.szUpgradeCmd, info.szURL, size);
    *pstInfo = info;
    return rc;
}

/* ---------------------------------------------------------------- commands */

uint32_t SDK_HTTP_PostNvrCmd(const SDK_HTTP_NVR_CTX_S *pstCtx, uint32_t ulCmd, cJSON *pstItems, char **ppcReply,
                             int32_t *plReplyLen)
{
    if (pstCtx == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    char url[SDK_HTTP_URL_MAX + 1];
    FormatCut(url, sizeof url, "%s:%u%s", pstCtx->szDevIP, pstCtx->ulHttpPort, kNvrCmdPath);
    JsonPtr own;
    cJSON *items = pstItems;
    if (items == nullptr) {
        own.reset(cJSON_CreateObject());
        items = own.get();
    }
    if (items == nullptr || !AddCommonItems(items, *pstCtx, ulCmd)) {
        return SDK_HTTP_NVR_REFUSED;
    }
    HeapText text(cJSON_PrintUnformatted(items));
    if (!text) {
        return SDK_HTTP_NVR_REFUSED;
    }
    const std::string body = std::string(kNvrBodyPrefix) + text.get();
    SDK_LOG(0, "post msg: url %s, data %s%s", url, kNvrBodyPrefix, LogText(items).c_str());

    RespGuard guard;
    const int32_t status = SDK_HTTP_Post(url, nullptr, body.c_str(), &guard.resp);
    const int32_t size = static_cast<int32_t>(guard.resp.size);
    if (!HasReply(status, guard.resp)) {
        SDK_LOG(VOLDEX_ERR_SEND, "post msg failed with %d, data size %d", status, size);
        if (guard.resp.data != nullptr) {
            SDK_LOG(VOLDEX_ERR_SEND, "data %s, size %d", ReplyLogText(guard.resp.data, guard.resp.size).c_str(), size);
        }
        return VOLDEX_ERR_SEND;
    }
    ptrdiff_t errOffset = -1;
    JsonPtr root = ParseQuiet(guard.resp.data, guard.resp.size, &errOffset);
    SDK_LOG(0, "ret %d, size %d, data %s", status, size,
            root ? LogText(root.get()).c_str() : ReplyLogText(guard.resp.data, guard.resp.size).c_str());
    if (!cJSON_IsObject(root.get())) {
        LogNotObject(guard.resp.size, errOffset);
        return VOLDEX_ERR_JSON_PARSE;
    }
    int32_t code = 0;
    if (const uint32_t rc = SDK_JSON_GetInt(root.get(), kKeyCode, &code); rc != 0) {
        SDK_LOG(rc, "get item code failed");
        return rc;
    }
    if (code != 0) {
        SDK_LOG(SDK_HTTP_NVR_REFUSED, "failed with code %d", code);
        return SDK_HTTP_NVR_REFUSED;
    }
    if (ppcReply != nullptr && plReplyLen != nullptr) {
        auto *copy = static_cast<char *>(std::malloc(guard.resp.size + 1));
        if (copy == nullptr) {
            return VOLDEX_ERR_MALLOC;
        }
        std::memcpy(copy, guard.resp.data, guard.resp.size + 1);
        *ppcReply = copy;
        *plReplyLen = size;
    }
    return 0;
}

uint32_t SDK_HTTP_SendNvrCmd(const SDK_HTTP_NVR_CTX_S *pstCtx, uint32_t ulCmd, char **ppcReply, int32_t *plReplyLen)
{
    return SDK_HTTP_PostNvrCmd(pstCtx, ulCmd, nullptr, ppcReply, plReplyLen);
}

uint32_t HTTP_NVR_GetVersionStatus(const SDK_HTTP_NVR_CTX_S *pstCtx, uint32_t *pulStatus,
                                   SDK_HTTP_NVR_UPGRADE_S *pstOut)
{
    if (pulStatus == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    char *reply = nullptr;
    int32_t len = 0;
    if (const uint32_t rc = SDK_HTTP_SendNvrCmd(pstCtx, SDK_HTTP_NVR_CMD_VERSION_STATUS, &reply, &len); rc != 0) {
        SDK_LOG(rc, "post cmd to nvr failed");
        return rc;
    }
    HeapText owned(reply);
    return SDK_HTTP_ParseVersionStatus(reply, static_cast<size_t>(len), pulStatus, pstOut);
}

uint32_t HTTP_NVR_StartDownload(const SDK_HTTP_NVR_CTX_S *pstCtx, SDK_HTTP_NVR_UPGRADE_S *pstInfo)
{
    if (pstInfo == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    const std::string firmwareUrl(pstInfo->szURL, strnlen(pstInfo->szURL, sizeof pstInfo->szURL));
    if (firmwareUrl.empty()) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "no firmware URL, download not started");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    JsonPtr items(cJSON_CreateObject());
    if (!items || cJSON_AddStringToObject(items.get(), "szURL", firmwareUrl.c_str()) == nullptr ||
        cJSON_AddNumberToObject(items.get(), "u32SoftwareSize", pstInfo->ulSoftSize) == nullptr) {
        return SDK_HTTP_NVR_REFUSED;
    }
    char *reply = nullptr;
    int32_t len = 0;
    if (const uint32_t rc = SDK_HTTP_PostNvrCmd(pstCtx, SDK_HTTP_NVR_CMD_START_DOWNLOAD, items.get(), &reply, &len);
        rc != 0) {
        SDK_LOG(rc, "start download failed");
        return rc;
    }
    HeapText owned(reply);
    const uint32_t rc = SDK_HTTP_ParseNvrString(reply, static_cast<size_t>(len), "szFileNamePath",
                                                sizeof pstInfo->szFileNamePath, pstInfo->szFileNamePath);
    if (rc != 0) {
        SDK_LOG(rc, "get item szFileNamePath failed");
    }
    return rc;
}

uint32_t HTTP_NVR_GetDownloadRate(const SDK_HTTP_NVR_CTX_S *pstCtx, int32_t *plRate)
{
    if (plRate == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    char *reply = nullptr;
    int32_t len = 0;
    if (const uint32_t rc = SDK_HTTP_SendNvrCmd(pstCtx, SDK_HTTP_NVR_CMD_DOWNLOAD_RATE, &reply, &len); rc != 0) {
        SDK_LOG(rc, "post cmd to nvr failed");
        return rc;
    }
    HeapText owned(reply);
    const uint32_t rc = SDK_HTTP_ParseNvrInt(reply, static_cast<size_t>(len), "u8DownloadRate", plRate);
    if (rc != 0) {
        SDK_LOG(rc, "get item u8DownloadRate failed");
    }
    return rc;
}

uint32_t HTTP_NVR_StartUpgrade(const SDK_HTTP_NVR_CTX_S *pstCtx, const SDK_HTTP_NVR_UPGRADE_S *pstInfo)
{
    if (pstInfo == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    const std::string cmd(pstInfo->szUpgradeCmd, strnlen(pstInfo->szUpgradeCmd, sizeof pstInfo->szUpgradeCmd));
    const std::string path(pstInfo->szFileNamePath, strnlen(pstInfo->szFileNamePath, sizeof pstInfo->szFileNamePath));
    JsonPtr items(cJSON_CreateObject());
    if (!items || cJSON_AddStringToObject(items.get(), "szUpgradeCmd", cmd.c_str()) == nullptr ||
        cJSON_AddStringToObject(items.get(), "szFileNamePath", path.c_str()) == nullptr) {
        return SDK_HTTP_NVR_REFUSED;
    }
    const uint32_t rc = SDK_HTTP_PostNvrCmd(pstCtx, SDK_HTTP_NVR_CMD_START_UPGRADE, items.get(), nullptr, nullptr);
    if (rc != 0) {
        SDK_LOG(rc, "start upgrade failed");
    }
    return rc;
}

/* ---------------------------------------------------------------- online upgrade */

uint32_t SDK_HTTP_StartNvrUpgradeThread(const SDK_HTTP_NVR_CTX_S *pstCtx)
{
    if (pstCtx == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    bool started = false;
    return StartUpgradeThread(*pstCtx, &started);
}

void *HTTP_NVR_UpgradeThread(void *pCtx)
{
    auto *ctx = static_cast<SDK_HTTP_NVR_CTX_S *>(pCtx);
    SDK_LOG(0, "HTTP_NVR_UpgradeThread created");
    UpgradeRun(*ctx).Run();
    SDK_USER_CB_S *user = nullptr;
    if (SDK_HoldUser(static_cast<int32_t>(ctx->ulUserID), &user) == 0) {
        user->lUpgrading.store(0);
        SDK_ReleaseUser(user);
    }
    ReleaseRecorder(*ctx);
    std::free(ctx);
    g_ulUpgradeThreads.fetch_sub(1);
    return nullptr;
}

uint32_t SDK_HTTP_UpgradeDevice(SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    if (pstUser->lUpgrading.load() == 1) {
        SDK_LOG(0, "device is upgrading...");
        return 0;
    }
    if (pstUser->ulProtocol == SDK_PROTOCOL_IPC) {
        SDK_LOG(VOLDEX_ERR_NOT_SUPPORT, "ipc not support");
        return VOLDEX_ERR_NOT_SUPPORT;
    }
    SDK_HTTP_NVR_CTX_S ctx{};
    if (const uint32_t rc = SDK_HTTP_NvrCtxFromUser(pstUser, &ctx); rc != 0) {
        SDK_LOG(rc, "pstUserCB->pstVMPUserCB is NULL");
        return rc;
    }
    if (RecorderRunning(ctx)) { /* another login of the same recorder started it */
        SDK_LOG(0, "device is upgrading...");
        return 0;
    }
    if (SDK_HTTP_SendNvrCmd(&ctx, SDK_HTTP_NVR_CMD_START_CHECK, nullptr, nullptr) != 0) {
        SDK_LOG(VOLDEX_ERR_UPGRADE_NO_VERSION, "send start version check msg failed");
        return VOLDEX_ERR_UPGRADE_NO_VERSION;
    }
    const SDK_HTTP_UPGRADE_TIMINGS_S timings = UpgradeTimings();
    for (uint32_t pass = 1; pass <= SDK_HTTP_UPGRADE_CHECK_PASSES; ++pass) {
        SDK_SleepMs(timings.ulCheckIntervalMs);
        uint32_t status = 0;
        if (HTTP_NVR_GetVersionStatus(&ctx, &status, nullptr) != 0) {
            SDK_LOG(VOLDEX_ERR_UPGRADE_NO_VERSION, "send version check msg failed");
            return VOLDEX_ERR_UPGRADE_NO_VERSION;
        }
        switch (status) {
        case SDK_HTTP_VERSION_CHECKING:
            SDK_LOG(0, "Still checking... Count %u", pass);
            continue;
        case SDK_HTTP_VERSION_NEW: {
            SDK_LOG(0, "New version detected! Start upgrade process...");
            pstUser->lUpgrading.store(1); /* before the thread can end and clear it */
            bool started = false;
            const uint32_t rc = StartUpgradeThread(ctx, &started);
            if (!started) {
                pstUser->lUpgrading.store(0);
            }
            if (rc != 0) {
                SDK_LOG(rc, "Start upgrade process failed");
            }
            return rc;
        }
        case SDK_HTTP_VERSION_NEWEST:
            SDK_LOG(VOLDEX_ERR_UPGRADE_NEWEST, "Already newest!");
            return VOLDEX_ERR_UPGRADE_NEWEST;
        default:
            SDK_LOG(VOLDEX_ERR_UPGRADE_NO_VERSION, "unknown status %u", status);
            return VOLDEX_ERR_UPGRADE_NO_VERSION;
        }
    }
    SDK_LOG(VOLDEX_ERR_UPGRADE_NO_VERSION, "checking too many times, abort");
    return VOLDEX_ERR_UPGRADE_NO_VERSION;
}

uint32_t SDK_HTTP_NvrUpgradeThreads(void)
{
    return g_ulUpgradeThreads.load();
}

void SDK_HTTP_GetNvrFirmwarePath(const char *pcDevIP, uint32_t ulHttpPort, char *pcOut, size_t ulSize)
{
    if (pcOut == nullptr || ulSize == 0) {
        return;
    }
    SDK_HTTP_NVR_CTX_S ctx{};
    CopyText(ctx.szDevIP, sizeof ctx.szDevIP, pcDevIP);
    ctx.ulHttpPort = ulHttpPort;
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    auto it = g_recorders.find(RecorderKey(ctx));
    CopyText(pcOut, ulSize,
             it != g_recorders.end() ? it->second.firmwarePath.c_str() : SDK_HTTP_NVR_FIRMWARE_PATH_DEFAULT);
}

void SDK_HTTP_ResetNvrUpgradeState(void)
{
    std::lock_guard<std::mutex> lock(g_upgradeMutex);
    g_recorders.clear();
}

/* ---------------------------------------------------------------- network diagnosis */

bool SDK_CLOUD_BuildDiagBody(uint32_t ulProtocol, const SDK_HTTP_NVR_CTX_S *pstCtx, const tagVOLDEXNetworkDiag *pstDiag,
                             std::string *pstrBody)
{
    if (pstDiag == nullptr || pstrBody == nullptr) {
        return false;
    }
    JsonPtr obj = DiagObject(ulProtocol, pstCtx, *pstDiag);
    if (!obj) {
        return false;
    }
    const bool camera = ulProtocol == SDK_PROTOCOL_IPC;
    HeapText text(camera ? cJSON_Print(obj.get()) : cJSON_PrintUnformatted(obj.get()));
    if (!text) {
        return false;
    }
    *pstrBody = std::string(camera ? kDiagCameraPrefix : kNvrBodyPrefix) + text.get();
    return true;
}

uint32_t SDK_CLOUD_SetNetworkDiag(SDK_USER_CB_S *pstUser, const tagVOLDEXNetworkDiag *pstDiag)
{
    if (pstUser == nullptr || pstDiag == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    SDK_HTTP_NVR_CTX_S ctx{};
    const char *path = nullptr;
    int32_t method = SDK_HTTP_DIAG_METHOD_POST;
    switch (pstUser->ulProtocol) {
    case SDK_PROTOCOL_IPC:
        CopyText(ctx.szDevIP, sizeof ctx.szDevIP,
                 std::string(pstUser->szDevIP, strnlen(pstUser->szDevIP, sizeof pstUser->szDevIP)).c_str());
        ctx.ulHttpPort = pstUser->usHttpPort;
        path = kDiagCameraPath;
        method = SDK_HTTP_DIAG_METHOD_PUT;
        break;
    case SDK_PROTOCOL_VMP:
        if (const uint32_t rc = SDK_HTTP_NvrCtxFromUser(pstUser, &ctx); rc != 0) {
            SDK_LOG(rc, "pstUserCB->pstVMPUserCB is NULL");
            return rc;
        }
        path = kNvrCmdPath;
        break;
    default:
        SDK_LOG(VOLDEX_ERR_FAIL, "unknown protocol type %u", pstUser->ulProtocol);
        return VOLDEX_ERR_FAIL;
    }
    std::string body;
    JsonPtr logObj = DiagObject(pstUser->ulProtocol, &ctx, *pstDiag);
    if (!logObj || !SDK_CLOUD_BuildDiagBody(pstUser->ulProtocol, &ctx, pstDiag, &body)) {
        SDK_LOG(VOLDEX_ERR_MALLOC, "diagnosis request not built");
        return VOLDEX_ERR_MALLOC;
    }
    char url[SDK_HTTP_URL_MAX + 1];
    FormatCut(url, sizeof url, "%s:%u%s", ctx.szDevIP, ctx.ulHttpPort, path);
    SDK_LOG(0, "post msg: url %s, data %s%s", url,
            method == SDK_HTTP_DIAG_METHOD_PUT ? kDiagCameraPrefix : kNvrBodyPrefix, LogText(logObj.get()).c_str());

    RespGuard guard;
    const int32_t status = method == SDK_HTTP_DIAG_METHOD_PUT ? SDK_HTTP_Put(url, nullptr, body.c_str(), &guard.resp)
                                                              : SDK_HTTP_Post(url, nullptr, body.c_str(), &guard.resp);
    if (status != kHttpOk) {
        const uint32_t rc =
            status == kHttpBadRequest || status == kHttpNotSupported ? VOLDEX_ERR_NOT_SUPPORT : VOLDEX_ERR_SEND;
        SDK_LOG(VOLDEX_ERR_SEND, "post msg failed with %d", status);
        return rc;
    }
    if (guard.resp.data == nullptr || guard.resp.size == 0) {
        SDK_LOG(0, "post msg, ret %d, no data", status);
        return 0;
    }
    SDK_LOG(0, "method %d, ret %d, size %d, data %s", method, status, static_cast<int32_t>(guard.resp.size),
            ReplyLogText(guard.resp.data, guard.resp.size).c_str());
    /* A reply that names a failure is one: the device did not run the diagnosis. */
    ptrdiff_t offset = -1;
    JsonPtr root = ParseQuiet(guard.resp.data, guard.resp.size, &offset);
    int32_t code = 0;
    if (QuietCode(root.get(), &code) && code != 0) {
        SDK_LOG(VOLDEX_ERR_DEVICE_FAIL, "failed with code %d", code);
        return VOLDEX_ERR_DEVICE_FAIL;
    }
    return 0;
}

/* ---------------------------------------------------------------- public functions */

namespace {

/* The user held for the length of one public call; 0, or the code kept as last error. */
uint32_t HoldForCall(int32_t lUserID, SDK_USER_CB_S **ppstUser)
{
    const uint32_t rc = SDK_HoldUser(lUserID, ppstUser);
    if (rc != 0) {
        SDK_LOG(rc, "SDK_FindUserCB failed");
        SDK_SetLastError(rc);
    }
    return rc;
}

} // namespace

int32_t VOLDEX_UpgradeDevice(int32_t lUserID)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SDK_LOG(0, "lUserID %d", lUserID);
    SDK_USER_CB_S *user = nullptr;
    if (HoldForCall(lUserID, &user) != 0) {
        return 0;
    }
    const uint32_t rc = SDK_HTTP_UpgradeDevice(user);
    SDK_ReleaseUser(user);
    if (rc != 0) {
        SDK_LOG(rc, "SDK_HTTP_UpgradeDevice failed");
        SDK_SetLastError(rc);
        return 0;
    }
    return 1;
}

int32_t VOLDEX_SetNetworkDiagnosis(int32_t lUserID, tagVOLDEXNetworkDiag *pstDiag)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    if (pstDiag == nullptr) {
        SDK_LOG(VOLDEX_ERR_NULL_PTR, "param is null");
        SDK_SetLastError(VOLDEX_ERR_NULL_PTR);
        return 0;
    }
    SDK_LOG(0, "lUserID %d, diag[%u, %u, %u, %.*s]", lUserID, pstDiag->ulPacketSize, pstDiag->ulPacketNum,
            pstDiag->ulDuration, static_cast<int>(strnlen(pstDiag->szUrl, sizeof pstDiag->szUrl - 1)), pstDiag->szUrl);
    SDK_USER_CB_S *user = nullptr;
    if (HoldForCall(lUserID, &user) != 0) {
        return 0;
    }
    const uint32_t rc = SDK_CLOUD_SetNetworkDiag(user, pstDiag);
    SDK_ReleaseUser(user);
    if (rc != 0) {
        SDK_LOG(rc, "SDK_CLOUD_SetNetworkDiag failed");
        SDK_SetLastError(rc);
        return 0;
    }
    return 1;
}
