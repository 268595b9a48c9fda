// The SDK's HTTP services: request primitives over libcurl, JSON reading, the cloud lookups, the
// device page probes, the cloud base URL, the lookup settings and host-name resolution.
#include "sdk_cloud.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include "VoldexNetSDKErr.h"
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

const char *const kPortNames[SDK_CLOUD_PORT_NUM] = {"http",    "https",  "sdk",  "rtsp",       "service",
                                                    "replay",  "live",   "stun", "stun_tunnel"};

struct CurlDeleter
{
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct JsonDeleter
{
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

/* Owns a response record's data for the length of one operation. */
struct RespGuard
{
    SDK_HTTP_RESP_S resp{};
    ~RespGuard() { SDK_HTTP_FreeResp(&resp); }
};

struct FreeDeleter
{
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
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                   c == '.' || c == '_') {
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
        if (cJSON_IsString(entry) && entry->valuestring != nullptr &&
            std::strcmp(entry->valuestring, pcDevAddr) == 0) {
            *plNatFlag = 0;
            break;
        }
    }
    struct PortItem
    {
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
