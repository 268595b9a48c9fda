// The SDK's cloud lookups: the lookup service by DDNS name and by cloud account, its settings and
// the process-wide base URL (see sdk_cloud.h).
#include "sdk_cloud.h"

#include <cstring>
#include <mutex>
#include <string>

#include <strings.h>

#include "VoldexNetSDKErr.h"
#include "sdk_ctx.h"
#include "sdk_md5.h"
#include "sdk_text.h"
#include "t2u/sdk_t2u.h"

using namespace sdk_http;

namespace {

constexpr int32_t kDdnsNoDevice = 23; /* "result" of the lookup service: no device of that name */

// Guards g_szBaseUrl and g_stSettings. It is not recursive, so code that holds it must not call
// another function here that locks it; the lookups take copies through the getters and run their
// HTTP request without it.
std::mutex g_stateMutex; /* base URL and settings */
char g_szBaseUrl[SDK_CLOUD_BASE_URL_LEN] = SDK_CLOUD_DEFAULT_BASE_URL;
SDK_CLOUD_SETTINGS_S g_stSettings = {SDK_CLOUD_DEFAULT_DDNS_USER, SDK_CLOUD_DEFAULT_DDNS_WORD};

// The position in this table is the slot number, so the order must match SDK_CLOUD_PORT_INDEX_E:
// "sdk" stands third because SDK_CLOUD_PORT_SDK is 2.
const char *const kPortNames[SDK_CLOUD_PORT_NUM] = {"http",   "https", "sdk",  "rtsp",       "service",
                                                    "replay", "live",  "stun", "stun_tunnel"};

/* Steps shared by both lookups: the three port lists must exist; a list that does not decode is
 * only logged. 0 or 603. */
uint32_t ReadPortLists(const cJSON *pstObj, SDK_CLOUD_PORT_LIST_S *pstPorts)
{
    // A missing list ends the lookup with 603, whereas a list that is present but does not decode
    // still gives 0, so the caller goes on to read the addresses and serial number. In both cases
    // pstPorts keeps what it held.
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
    // Checked apart from text(), which turns a non-string item into an empty string: three empty
    // strings would decode successfully and overwrite pstPorts with zeros.
    bool allTexts = cJSON_IsString(pl) && pl->valuestring != nullptr && cJSON_IsString(lp) &&
                    lp->valuestring != nullptr && cJSON_IsString(np) && np->valuestring != nullptr;
    // The decoder cuts its texts up in place, so it gets copies; the cJSON items stay whole and
    // can still be printed in full by the log line below.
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

// pcField must point to a field of g_stSettings, as the lock taken here covers only this file's
// state. Length is tested before the copy, so a text of 31 characters is kept whole and one of 32
// is refused, leaving the old value in place.
uint32_t SetSetting(char *pcField, const char *pcValue)
{
    if (pcValue == nullptr || pcValue[0] == '\0' || std::strlen(pcValue) >= SDK_CLOUD_SETTING_LEN) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_stateMutex);
    SDK_CopyText(pcField, SDK_CLOUD_SETTING_LEN, pcValue);
    return 0;
}

// Read afresh for each account lookup, so a changed time-out applies from the next one.
uint32_t AccountLookupMs()
{
    SDK_HTTP_TIMEOUTS_S t;
    SDK_HTTP_GetTimeouts(&t);
    return t.ulAccountLookupMs;
}

} // namespace

void SDK_CLOUD_GetSettings(SDK_CLOUD_SETTINGS_S *pstOut)
{
    // The whole struct is copied under the lock, so a setter running at the same time cannot leave
    // a half-written text in the copy.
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
    // Runs with g_stateMutex still held, so SDK_HTTP_SetTimeouts must not call back into functions
    // that lock it. The base URL is left as it is.
    SDK_HTTP_SetTimeouts(nullptr);
}

uint32_t SDK_CLOUD_GetPortIndex(const char *pcName)
{
    if (pcName == nullptr) {
        return SDK_CLOUD_PORT_NUM;
    }
    // Callers must test for SDK_CLOUD_PORT_NUM before using the result as an index, since it is
    // one past the last slot.
    for (uint32_t i = 0; i < SDK_CLOUD_PORT_NUM; ++i) {
        if (strcasecmp(pcName, kPortNames[i]) == 0) {
            return i;
        }
    }
    return SDK_CLOUD_PORT_NUM;
}

// Names "http;sdk" with local "80;81" and NAT "8080;8081" fill slot 0 with 80 and 8080 and slot 2
// with 81 and 8081. strtok_r skips empty fields, so the lists stay in step only if each entry has
// text.
uint32_t SDK_CLOUD_DecodePortList(char *pcNames, char *pcLocal, char *pcNat, SDK_CLOUD_PORT_LIST_S *pstOut)
{
    if (pcNames == nullptr || pcLocal == nullptr || pcNat == nullptr || pstOut == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    // Filled apart from pstOut and copied over only on success; slots that no name mentions become
    // 0, the mark for a port not reported.
    SDK_CLOUD_PORT_LIST_S list{};
    // Three scans are interleaved, so each list needs its own strtok_r position.
    char *saveNames = nullptr;
    char *saveLocal = nullptr;
    char *saveNat = nullptr;
    char *name = strtok_r(pcNames, ";", &saveNames);
    char *local = strtok_r(pcLocal, ";", &saveLocal);
    char *nat = strtok_r(pcNat, ";", &saveNat);
    while (name != nullptr && local != nullptr && nat != nullptr) {
        uint32_t index = SDK_CLOUD_GetPortIndex(name);
        // An unknown name still uses up its two ports, which keeps the later names aligned with
        // theirs. A name listed twice keeps the last pair.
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
    // Names "http;rtsp" with the single local port "80" stop here with "rtsp" left over. Surplus
    // ports after the last name are accepted and ignored.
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
    // A reply without a readable "result" counts as a refusal, because 0 is the only value that
    // lets parsing go on.
    int32_t result = -1;
    if (SDK_JSON_GetInt(root.get(), "result", &result) != 0) {
        result = -1;
    }
    // Told apart from other refusals so the caller can distinguish an unknown name (606) from a
    // general failure (1).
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
    // Ports come first: if a list is missing, the function returns before any text field of the
    // record is touched. The texts after it are optional, hence their ignored results.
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
    // Unlike the DDNS reply, this one has no "result" code and no "data" wrapper: the fields are
    // read straight from the top-level object.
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

    // One snapshot supplies both the digest word and the user name, so a setter called meanwhile
    // cannot change them halfway through this request.
    SDK_CLOUD_SETTINGS_S settings;
    SDK_CLOUD_GetSettings(&settings);
    char digestInput[SDK_CLOUD_DIGEST_INPUT_MAX + 1];
    // The digest covers the word followed by the encoded name, the same form that is sent as "n":
    // word "abc" and name "cam1" give "abccam1". Hashing the raw name instead would give another
    // digest whenever encoding changes a character.
    FormatCut(digestInput, sizeof digestInput, "%s%s", settings.szDdnsWord, name.get());
    char digest[MD5_HEX_LEN];
    MD5_HexDigest(digestInput, std::strlen(digestInput), digest);

    char body[SDK_CLOUD_BODY_MAX + 1] = "";
    {
        JsonPtr req(cJSON_CreateObject());
        // Going through cJSON escapes quotes and backslashes in the configured user name. A null
        // from any of the calls means the object is incomplete, so nothing is sent.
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
        SDK_CopyText(body, printed.get());
    }
    name.reset();

    RespGuard guard;
    int32_t status = SDK_HTTP_Post(url, nullptr, body, &guard.resp);
    // The parser does not look at the HTTP status, so this test has to come before it.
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
    // Here the encoded name is part of the path, so characters such as "/" or "?" in a device name
    // must not reach the URL raw.
    FormatCut(url, sizeof url, "%s/m/%s", base, name.get());
    char userPwd[SDK_HTTP_USERPWD_MAX + 1];
    FormatCut(userPwd, sizeof userPwd, "%s:%s", pcUser, pcPassword);

    RespGuard guard;
    int32_t status = SDK_HTTP_GetMs(url, userPwd, AccountLookupMs(), &guard.resp);
    // Wiped before the reply is checked, so the early return below leaves no password on the stack
    // either. explicit_bzero is used because a plain memset on a buffer no longer read may be
    // optimised away.
    explicit_bzero(userPwd, sizeof userPwd);
    if (!HasReply(status, guard.resp)) {
        SDK_LOG(VOLDEX_ERR_HTTP_REQUEST, "get nat info failed, respone %d, data %p, len %d, url %s\n", status,
                static_cast<void *>(guard.resp.data), static_cast<int>(guard.resp.size), url);
        return VOLDEX_ERR_HTTP_REQUEST;
    }
    uint32_t rc = SDK_CLOUD_ParseAccountReply(guard.resp.data, guard.resp.size, pstOut);
    // The reply holds the device password ("dp"), so it is wiped once parsed, whatever the result.
    // This must follow the parse, which reads the buffer, and precede the end of guard's scope.
    explicit_bzero(guard.resp.data, guard.resp.size);
    return rc;
}

int32_t SDK_CLOUD_SetServerUrl(const char *pcUrl)
{
    // If the tunnel side refuses the URL, the base URL stays unchanged and account lookups go on
    // using the old server. The lock is taken only after this call, so it is not held while the
    // tunnel code runs.
    if (SDK_T2U_SetCloudUrl(pcUrl) != 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_stateMutex);
    SDK_CopyText(g_szBaseUrl, pcUrl);
    return 0;
}

void SDK_CLOUD_GetServerUrl(char *pcOut, size_t ulSize)
{
    if (pcOut == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_stateMutex);
    SDK_CopyText(pcOut, ulSize, g_szBaseUrl);
}
