// The SDK's device page probes: the device's "Version.html" and port pages (see sdk_cloud.h).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "VoldexNetSDKErr.h"
#include "sdk_cloud.h"
#include "sdk_ctx.h"
#include "sdk_user.h"

using namespace sdk_http;

namespace {

// Asks a device over HTTP which protocol it speaks and which ports it serves.
// SDK_CLOUD_GetPortList first has SDK_HTTP_GetDevType fetch Version.html, which yields the
// protocol and the path of the port page, then fetches that page and hands it to
// SDK_CLOUD_ParsePortPage. A page that does not answer is not an error: the protocol is then
// guessed from the port number and the call still returns 0. A page that answers but is not JSON
// does fail the call. An empty page path tells the second step that there is no port page to
// fetch.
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

// A port value of a device's page, as a JSON number or a decimal text: true with the port when it
// is an integer of 1-65535.
bool PortOf(const cJSON *pstItem, uint32_t *pulPort)
{
    double value = 0;
    if (cJSON_IsNumber(pstItem)) {
        value = pstItem->valuedouble;
    } else if (cJSON_IsString(pstItem) && pstItem->valuestring != nullptr) {
        const char *text = pstItem->valuestring;
        const size_t len = std::strlen(text);
        // Digits only, so signs, blanks and exponents that strtod would accept are refused first.
        // "08000" passes as 8000; "65536" passes here and falls to the range check below.
        if (len == 0 || len > 5 || std::strspn(text, "0123456789") != len) {
            return false;
        }
        value = std::strtod(text, nullptr);
    } else {
        return false;
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused too; 80.5
    // is refused because its floor is 80.
    if (!(value >= 1 && value <= 65535) || value != std::floor(value)) {
        return false;
    }
    *pulPort = static_cast<uint32_t>(value);
    return true;
}

uint32_t DevicePageMs()
{
    SDK_HTTP_TIMEOUTS_S t;
    SDK_HTTP_GetTimeouts(&t);
    return t.ulDevicePageMs;
}

} // namespace

// Fails only on a null pulProtocol or an unparsable page; any parsed page yields a protocol. pcUrl
// may be null, otherwise it must hold SDK_HTTP_DEV_URL_LEN bytes.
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
    // A JSON null counts as read and leaves the type empty, so it ends in the last branch, as VMP.
    // "IPC" must match exactly while "NVR" may stand anywhere: "XNVR4" is a recorder, "IPC2" is an
    // unknown type.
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
    // The URL is optional. A missing item leaves pcUrl as the caller set it, so the caller must
    // empty the buffer beforehand to notice.
    if (pcUrl != nullptr && SDK_JSON_GetString(root.get(), "URL", SDK_HTTP_DEV_URL_LEN, pcUrl) != 0) {
        SDK_LOG(VOLDEX_ERR_FAIL, "get item[URL] failed\n");
    }
    return 0;
}

// The NAT flag is written as soon as IPAddr is found, before the ports are checked, so it can
// change even when the ports are then refused.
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
        // The match is by text: a device dialled by host name is not found among numeric addresses
        // and keeps the flag at 1.
        if (cJSON_IsString(entry) && entry->valuestring != nullptr && std::strcmp(entry->valuestring, pcDevAddr) == 0) {
            *plNatFlag = 0;
            break;
        }
    }
    struct PortItem {
        const char *key;
        uint32_t *slot;
    };
    // A missing or null item leaves its slot; any other value must be a port, or the whole page is
    // refused and no slot changes.
    SDK_CLOUD_PORT_LIST_S ports = *pstPorts;
    // The slots point into the local copy, which reaches the caller only after the loop; this is
    // what makes a refused page leave the list as it was.
    const PortItem items[] = {
        {"HTTPPort", &ports.aulLocal[SDK_CLOUD_PORT_HTTP]},  {"APPPort", &ports.aulLocal[SDK_CLOUD_PORT_SDK]},
        {"LivePort", &ports.aulLocal[SDK_CLOUD_PORT_LIVE]},  {"RTSPPort", &ports.aulLocal[SDK_CLOUD_PORT_RTSP]},
        {"NATHTTPPort", &ports.aulNat[SDK_CLOUD_PORT_HTTP]}, {"NATAPPPort", &ports.aulNat[SDK_CLOUD_PORT_SDK]},
        {"NATLivePort", &ports.aulNat[SDK_CLOUD_PORT_LIVE]}, {"NATRTSPPort", &ports.aulNat[SDK_CLOUD_PORT_RTSP]},
    };
    // Collects codes by OR for the log line only. Missing ports do not fail the call, so the mixed
    // value is not returned.
    uint32_t failed = 0;
    for (const PortItem &item : items) {
        const cJSON *value = cJSON_GetObjectItem(root.get(), item.key);
        if (value == nullptr) {
            failed |= VOLDEX_ERR_JSON_ITEM;
        } else if (cJSON_IsNull(value)) {
            failed |= VOLDEX_ERR_JSON_PARSE;
        } else if (!PortOf(value, item.slot)) {
            SDK_LOG(VOLDEX_ERR_PORT_LIST, "port page refused: %s is not a port of 1-65535", item.key);
            return VOLDEX_ERR_PORT_LIST;
        }
    }
    *pstPorts = ports;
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

// Returns 0 both for a parsed page and for a guess. On a guess pcUrl is not touched, which
// SDK_CLOUD_GetPortList relies on.
uint32_t SDK_HTTP_GetDevType(const char *pcDevAddr, uint16_t usPort, uint32_t *pulProtocol, char *pcUrl)
{
    if (pcDevAddr == nullptr || pulProtocol == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    char url[SDK_HTTP_URL_MAX + 1];
    FormatCut(url, sizeof url, "%s:%d/Version.html", pcDevAddr, static_cast<int>(usPort));
    RespGuard guard;
    int32_t status = SDK_HTTP_GetMs(url, nullptr, DevicePageMs(), &guard.resp);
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
    // Must start empty: it stays so when the device did not answer and when its page has no URL,
    // and both cases take the default ports below.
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
        // Only these three local ports are filled in; the local HTTP port and the NAT ports keep
        // the caller's values.
        pstPorts->aulLocal[SDK_CLOUD_PORT_RTSP] = SDK_HTTP_DEFAULT_RTSP_PORT;
        pstPorts->aulLocal[SDK_CLOUD_PORT_LIVE] = SDK_HTTP_DEFAULT_LIVE_PORT;
        // With an unknown protocol the dialled port itself is taken as the SDK port.
        pstPorts->aulLocal[SDK_CLOUD_PORT_SDK] = *pulProtocol == SDK_PROTOCOL_IPC   ? SDK_HTTP_IPC_SDK_PORT
                                                 : *pulProtocol == SDK_PROTOCOL_VMP ? SDK_HTTP_NVR_SDK_PORT
                                                                                    : usPort;
        return 0;
    }
    char url[SDK_HTTP_URL_MAX + 1];
    FormatCut(url, sizeof url, "%s:%d/%s", pcDevAddr, static_cast<int>(usPort), pageUrl);
    RespGuard guard;
    int32_t status = SDK_HTTP_GetMs(url, nullptr, DevicePageMs(), &guard.resp);
    // The version page answered but the port page did not: the dialled port is taken as the SDK
    // port, and the guess replaces the protocol read earlier. The NAT flag and the other ports are
    // not written.
    if (!HasReply(status, guard.resp)) {
        SDK_LOG(0, "port %lu get http msg failed, try as sdk port\n", static_cast<unsigned long>(usPort));
        pstPorts->aulLocal[SDK_CLOUD_PORT_SDK] = usPort;
        *pulProtocol = static_cast<uint32_t>(GuessProtocolFromPort(usPort));
        return 0;
    }
    return SDK_CLOUD_ParsePortPage(guard.resp.data, guard.resp.size, pcDevAddr, plNatFlag, pstPorts);
}
