// The SDK's tunnel glue: tunnelled logins through the cloud client, the public-address test by
// STUN and the cloud service URLs.
#include "t2u/sdk_t2u.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "liborvnubraclient.h"
#include "nubra_stun.h"
#include "sdk_bytes.h"
#include "sdk_cloud.h"
#include "sdk_log_stamped.h"
#include "sdk_ctx.h"
#include "sdk_text.h"

struct SDK_T2U_S {
    NubraClient *pClient = nullptr; /* the cloud client of this login; owned */
    int32_t lWaitSec = 0;
    void (*pfnNetLost)(void *) = nullptr; /* never filled in this system */
    std::mutex stConnMutex;               /* guards the two flags and the target record pointer */
    std::condition_variable stConnCond;
    bool bConnected = false;                   /* set by the tunnel-connected notification */
    bool bGaveUp = false;                      /* Connect stopped waiting: late notifications write nothing */
    SDK_CLOUD_DEV_INFO_S *pstTarget = nullptr; /* not owned */
};

namespace {

constexpr const char *kUrlSuffixes[SDK_T2U_URL_COUNT] = {"", "/m", "/n", "/s", "/r", "/p", "/rs"};
constexpr uint32_t kDefaultMsPerSecond = 1000;

std::mutex g_urlMutex;
char g_aszUrls[SDK_T2U_URL_COUNT][SDK_T2U_URL_LEN] = {};

std::mutex g_stunMutex;
char g_szStunHost[SDK_T2U_STUN_HOST_LEN] = SDK_T2U_DEFAULT_STUN_HOST;
uint16_t g_usStunPort = SDK_T2U_DEFAULT_STUN_PORT;
uint32_t g_ulStunWaitMs = SDK_T2U_DEFAULT_STUN_WAIT_MS;

std::atomic<uint32_t> g_ulMsPerSecond{kDefaultMsPerSecond};

/* The process-wide port counters of the tunnelled services, under one lock with the copy into
 * the record, so that each login records the ports it was given. */
struct ServiceCounter {
    const char *pcName;
    int32_t lStart; /* the counter's value before its first port */
    int32_t lValue;
};
std::mutex g_portMutex;
ServiceCounter g_astCounters[] = {
    {SDK_T2U_SERVICE_HTTP, 8080, 8080}, {SDK_T2U_SERVICE_RTSP, 5554, 5554},    {SDK_T2U_SERVICE_MEDIA, 7070, 7070},
    {SDK_T2U_SERVICE_SDK, 6060, 6060},  {SDK_T2U_SERVICE_HTTPMAP, 4443, 4443},
};

/* The glue's own lines go to the SDK's log and, when installed, to the cloud library's. */
void GlueLog(int line, const char *pcFormat, ...) __attribute__((format(printf, 2, 3)));
void GlueLog(int line, const char *pcFormat, ...)
{
    char text[NUBRA_LOG_LINE_MAX + 1];
    va_list args;
    va_start(args, pcFormat);
    std::vsnprintf(text, sizeof text, pcFormat, args);
    va_end(args);
    SDK_Log(VOLDEX_ERR_FAIL, __FILE_NAME__, line, "%s", text);
    NubraLog(3, __FILE_NAME__, line, "%s", text);
}
#define T2U_GLUE_LOG(...) GlueLog(__LINE__, __VA_ARGS__)

/* The level of a line of the tunnel (0 detail, 1 progress, 2 warning, 3 error) or of the cloud
 * library (3 error, 4 warning, 6 progress, 7 and 8 details): both hand their lines to one sink. */
uint32_t T2ULevel(int32_t lLevel)
{
    if (lLevel <= 0 || lLevel >= 7) {
        return SDK_LOG_LEVEL_DEBUG;
    }
    switch (lLevel) {
    case 2:
    case 4:
        return SDK_LOG_LEVEL_WARN;
    case 3:
        return SDK_LOG_LEVEL_ERROR;
    default:
        return SDK_LOG_LEVEL_INFO;
    }
}

/* A line to the installed log output (without its line end), else "%.4d-%.2d-%.2d %.2d:%.2d:%.2d
 * %.3u:%.3u t2u %s\n" on standard output. */
void PrintT2U(uint32_t ulLevel, uint32_t ulLine, const char *pcText)
{
    std::string_view text(pcText);
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    const std::string line(text);
    if (!SDK_LogOutput(ulLevel, 0, __FILE_NAME__, ulLine, line.c_str())) {
        SDK_PrintStamped("t2u ", line.c_str());
    }
}

/* The next port of a counter: after 65535 it starts again at its first port. */
int32_t NextPort(ServiceCounter &c)
{
    c.lValue = c.lValue >= 65535 ? c.lStart + 1 : c.lValue + 1;
    return c.lValue;
}

ServiceCounter *CounterOf(const char *pcService)
{
    for (ServiceCounter &c : g_astCounters) {
        if (pcService != nullptr && std::strcmp(c.pcName, pcService) == 0) {
            return &c;
        }
    }
    return nullptr;
}

int32_t AddRuleLocked(NubraClient *pClient, const char *pcSessionId, int32_t lMode, const char *pcService,
                      const char *pcAddr, ServiceCounter &c)
{
    const int32_t tries = 65535 - c.lStart; /* one pass over the counter's ports */
    for (int32_t i = 0; i < tries; ++i) {
        const int32_t port = NextPort(c);
        const int fd = SDK_T2U_BindTestPort(port);
        if (fd < 0) {
            continue;
        }
        close(fd);
        const int rc = LibOrvNubra_AddT2URule(LibOrvNubra_GetClientContext(pClient), pcSessionId, lMode, pcService,
                                              pcAddr, static_cast<uint16_t>(port));
        if (rc == 0) {
            return 0;
        }
        T2U_GLUE_LOG("call LibOrvNubra_AddT2URule error,service:%s,port:%d,ret:%d", pcService, port, rc);
        if (rc == -2) {
            return -2;
        }
    }
    T2U_GLUE_LOG("no free port for service %s", pcService);
    return -1;
}

} // namespace

/* ---------------------------------------------------------------- tunnel objects */

SDK_T2U_S *SDK_T2U_Create(void)
{
    return new (std::nothrow) SDK_T2U_S();
}

void SDK_T2U_PrintState(SDK_T2U_S *pstT2U)
{
    if (pstT2U == nullptr || pstT2U->pClient == nullptr) {
        return;
    }
    const std::string state = LibOrvNubra_DescribeT2USessions(LibOrvNubra_GetClientContext(pstT2U->pClient));
    PrintT2U(SDK_LOG_LEVEL_INFO, __LINE__, state.empty() ? "no T2U session\n" : state.c_str());
}

void SDK_T2U_Destroy(SDK_T2U_S *pstT2U)
{
    if (pstT2U == nullptr) {
        return;
    }
    /* Deleting the client joins its threads, a tunnel-connected notification running included. */
    LibOrvNubra_DeleteClient(pstT2U->pClient);
    pstT2U->pClient = nullptr;
    pstT2U->pstTarget = nullptr;
    delete pstT2U;
}

int32_t SDK_T2U_SetWaitTime(SDK_T2U_S *pstT2U, int32_t lSeconds)
{
    if (pstT2U == nullptr || lSeconds < 0) {
        return -1;
    }
    pstT2U->lWaitSec = lSeconds;
    return 0;
}

int32_t SDK_T2U_BindTestPort(int32_t lPort)
{
    return LibOrvNubra_TestBindPort(lPort);
}

int32_t SDK_T2U_AddServiceRule(NubraClient *pClient, const char *pcSessionId, int32_t lMode, const char *pcService,
                               const char *pcAddr, int32_t *plCounter)
{
    (void)plCounter; /* the counters are the glue's own, chosen by service name */
    ServiceCounter *c = CounterOf(pcService);
    if (pClient == nullptr || c == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_portMutex);
    return AddRuleLocked(pClient, pcSessionId, lMode, pcService, pcAddr, *c);
}

int32_t SDK_T2U_PeekServicePort(const char *pcService)
{
    std::lock_guard<std::mutex> lock(g_portMutex);
    ServiceCounter *c = CounterOf(pcService);
    return c != nullptr ? c->lValue : -1;
}

int32_t SDK_T2U_SetServicePort(const char *pcService, int32_t lValue)
{
    std::lock_guard<std::mutex> lock(g_portMutex);
    ServiceCounter *c = CounterOf(pcService);
    if (c == nullptr || lValue < c->lStart || lValue > 65535) {
        return -1;
    }
    c->lValue = lValue;
    return 0;
}

void SDK_T2U_LogSink(int32_t lLevel, const char *pcText)
{
    PrintT2U(T2ULevel(lLevel), __LINE__, pcText != nullptr ? pcText : "");
}

int SDK_T2U_OnTunnelConnected(void *pUser, const char *pcSessionId, const char *pcTunnelMode)
{
    (void)pcTunnelMode;
    auto *t2u = static_cast<SDK_T2U_S *>(pUser);
    T2U_GLUE_LOG("NetLostCallBackFunc is NULL");
    std::lock_guard<std::mutex> conn(t2u->stConnMutex);
    if (t2u->bGaveUp || t2u->pClient == nullptr) {
        T2U_GLUE_LOG("tunnel %s came up after the wait ended", pcSessionId);
        return -1;
    }
    if (LibOrvNubra_FindSessionSlot(t2u->pClient, pcSessionId) < 0) {
        return -1;
    }
    int32_t rc = 0;
    std::lock_guard<std::mutex> ports(g_portMutex);
    for (ServiceCounter &c : g_astCounters) {
        rc = AddRuleLocked(t2u->pClient, pcSessionId, 0, c.pcName, SDK_T2U_LISTEN_ADDR, c);
    }
    if (t2u->pstTarget != nullptr) {
        uint32_t *nat = t2u->pstTarget->stPorts.aulNat;
        nat[SDK_CLOUD_PORT_HTTP] = static_cast<uint32_t>(CounterOf(SDK_T2U_SERVICE_HTTP)->lValue);
        nat[SDK_CLOUD_PORT_SDK] = static_cast<uint32_t>(CounterOf(SDK_T2U_SERVICE_SDK)->lValue);
        nat[SDK_CLOUD_PORT_RTSP] = static_cast<uint32_t>(CounterOf(SDK_T2U_SERVICE_RTSP)->lValue);
        nat[SDK_CLOUD_PORT_LIVE] = static_cast<uint32_t>(CounterOf(SDK_T2U_SERVICE_MEDIA)->lValue);
    }
    t2u->bConnected = true;
    t2u->stConnCond.notify_all();
    return rc;
}

int32_t SDK_T2U_Connect(SDK_T2U_S *pstT2U, const char *pcUser, const char *pcPassword, const char *pcSerial,
                        const char *pcStunServer, SDK_CLOUD_DEV_INFO_S *pstDevInfo)
{
    (void)pcStunServer; /* the cloud client takes the STUN server from the device list */
    if (pstT2U == nullptr) {
        return -1;
    }
    LibOrvNubra_DeleteClient(pstT2U->pClient); /* joins a notification of the earlier client */
    pstT2U->pClient = nullptr;
    {
        std::lock_guard<std::mutex> lock(pstT2U->stConnMutex);
        pstT2U->pstTarget = pstDevInfo;
        pstT2U->bConnected = false;
        pstT2U->bGaveUp = false;
    }
    const char *serial = pcSerial != nullptr ? pcSerial : "";
    NubraClient *client = LibOrvNubra_CreateClient(pcUser, pcPassword);
    if (client == nullptr) {
        T2U_GLUE_LOG("LibOrvNubra_CreateClient fail.deviceSN is %s.", serial);
        return -1;
    }
    pstT2U->pClient = client;
    LibOrvNubra_SetLogFunc(SDK_T2U_LogSink);
    LibOrvNubra_SetClientTunnelConnectedCallBack(client, pstT2U, SDK_T2U_OnTunnelConnected);

    const int http = LibOrvNubra_ListAllMyDevices(client);
    char line[96];
    std::snprintf(line, sizeof line, "List All MyDevices OK. httpret is %d.", http);
    PrintT2U(SDK_LOG_LEVEL_DEBUG, __LINE__, line);
    if (http != 200) {
        T2U_GLUE_LOG("List All MyDevices fail. httpret is %d.", http);
        return -1;
    }
    LibOrvNubra_ClientTryConnectDevice(client, serial);

    const auto wait = std::chrono::milliseconds(static_cast<int64_t>(pstT2U->lWaitSec) * g_ulMsPerSecond.load());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> lock(pstT2U->stConnMutex);
    /* Until the tunnel is up or the wait ends, TryStun is posted again when its command or the
     * device's probes seem lost (the client's schedule says when). */
    bool connected = pstT2U->bConnected;
    while (!connected && std::chrono::steady_clock::now() < deadline) {
        lock.unlock();
        const int nextMs = LibOrvNubra_ClientTryStunTick(client); /* may post: no lock of ours held */
        lock.lock();
        const auto until =
            nextMs < 0 ? deadline
                       : std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(nextMs));
        connected = pstT2U->stConnCond.wait_until(lock, until, [pstT2U] { return pstT2U->bConnected; });
    }
    if (!connected) {
        pstT2U->bGaveUp = true;
        lock.unlock();
        T2U_GLUE_LOG("TryT2UConnect time out");
        return -1;
    }
    return 0;
}

void SDK_T2U_SetWaitScaleMs(uint32_t ulMsPerSecond)
{
    g_ulMsPerSecond.store(ulMsPerSecond != 0 ? ulMsPerSecond : kDefaultMsPerSecond);
}

/* ---------------------------------------------------------------- cloud URLs */

int32_t SDK_T2U_SetCloudUrl(const char *pcUrl)
{
    if (pcUrl == nullptr || LibOrvNubra_SetDDNSUrl(pcUrl) != 0) {
        return -1; /* null, or too long for the request URL: nothing changes */
    }
    std::lock_guard<std::mutex> lock(g_urlMutex);
    for (size_t i = 0; i < SDK_T2U_URL_COUNT; ++i) {
        std::snprintf(g_aszUrls[i], SDK_T2U_URL_LEN, "%s%s", pcUrl, kUrlSuffixes[i]);
    }
    return 0;
}

void SDK_T2U_SetCloudCaFile(const char *pcPath)
{
    LibOrvNubra_SetCaFile(pcPath);
}

int32_t SDK_T2U_GetCloudUrl(uint32_t ulIndex, char *pcOut, size_t ulSize)
{
    if (ulIndex >= SDK_T2U_URL_COUNT || pcOut == nullptr || ulSize == 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_urlMutex);
    SDK_CopyText(pcOut, ulSize, g_aszUrls[ulIndex]);
    return 0;
}

/* ---------------------------------------------------------------- public address (STUN) */

int32_t SDK_T2U_SetStunServer(const char *pcHost, uint16_t usPort)
{
    if (pcHost == nullptr || pcHost[0] == '\0' || std::strlen(pcHost) >= SDK_T2U_STUN_HOST_LEN) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_stunMutex);
    SDK_CopyText(g_szStunHost, pcHost);
    g_usStunPort = usPort != 0 ? usPort : SDK_T2U_DEFAULT_STUN_PORT;
    return 0;
}

void SDK_T2U_SetStunWaitMs(uint32_t ulWaitMs)
{
    std::lock_guard<std::mutex> lock(g_stunMutex);
    g_ulStunWaitMs = ulWaitMs != 0 ? ulWaitMs : SDK_T2U_DEFAULT_STUN_WAIT_MS;
}

void SDK_T2U_BuildBindingRequest(const uint8_t aucTxId[SDK_STUN_TXID_LEN], uint8_t aucOut[SDK_STUN_HEADER_LEN])
{
    SDK_StoreBE16(aucOut, SDK_STUN_BINDING_REQUEST);
    SDK_StoreBE16(aucOut + 2, 0); /* no attributes */
    std::memcpy(aucOut + 4, aucTxId, SDK_STUN_TXID_LEN);
}

int32_t SDK_T2U_ParseBindingResponse(const uint8_t *pucMsg, size_t ulLen, const uint8_t aucTxId[SDK_STUN_TXID_LEN],
                                     char *pcAddr, size_t ulAddrSize, uint16_t *pusPort)
{
    if (pucMsg == nullptr || aucTxId == nullptr || pcAddr == nullptr || pusPort == nullptr ||
        ulLen < SDK_STUN_HEADER_LEN) {
        return -1;
    }
    if (SDK_LoadBE16(pucMsg) != SDK_STUN_BINDING_RESPONSE || std::memcmp(pucMsg + 4, aucTxId, SDK_STUN_TXID_LEN) != 0) {
        return -1;
    }
    size_t bodyLen = SDK_LoadBE16(pucMsg + 2);
    if (bodyLen > ulLen - SDK_STUN_HEADER_LEN) {
        return -1;
    }
    const uint8_t *p = pucMsg + SDK_STUN_HEADER_LEN;
    const uint8_t *end = p + bodyLen;
    while (end - p >= 4) {
        uint16_t type = SDK_LoadBE16(p);
        size_t len = SDK_LoadBE16(p + 2);
        p += 4;
        if (len > static_cast<size_t>(end - p)) {
            return -1;
        }
        if (type == SDK_STUN_ATTR_MAPPED_ADDRESS && len >= 8 && p[1] == 0x01) {
            in_addr addr{};
            std::memcpy(&addr.s_addr, p + 4, 4);
            char text[INET_ADDRSTRLEN];
            if (inet_ntop(AF_INET, &addr, text, sizeof text) == nullptr || !SDK_CopyWhole(pcAddr, ulAddrSize, text)) {
                return -1;
            }
            *pusPort = SDK_LoadBE16(p + 2);
            return 0;
        }
        p += len;
    }
    return -1;
}

int32_t SDK_T2U_GetPublicAddr(char *pcAddr, int32_t *plPort)
{
    if (pcAddr == nullptr) {
        return -1;
    }
    char host[SDK_T2U_STUN_HOST_LEN];
    uint16_t port;
    uint32_t waitMs;
    {
        std::lock_guard<std::mutex> lock(g_stunMutex);
        std::memcpy(host, g_szStunHost, sizeof host);
        port = g_usStunPort;
        waitMs = g_ulStunWaitMs;
    }
    char mapped[NUBRA_STUN_ADDR_LEN] = {};
    int mappedPort = 0;
    if (NubraStun_GetMappedAddress("0.0.0.0", 0, host, port, mapped, &mappedPort, waitMs) != 0) {
        SDK_LOG(1, "stun server %s not resolved", host);
        return -2;
    }
    /* No answer leaves the local values: "0.0.0.0". The caller then tries the NAT ports. */
    if (std::strcmp(mapped, "0.0.0.0") == 0) {
        SDK_LOG(1, "stun binding test to %s:%u got no answer", host, static_cast<unsigned>(port));
        mappedPort = 0;
    }
    SDK_CopyText(pcAddr, SDK_T2U_PUBLIC_ADDR_LEN, mapped);
    if (plPort != nullptr) {
        *plPort = mappedPort;
    }
    return 0;
}
