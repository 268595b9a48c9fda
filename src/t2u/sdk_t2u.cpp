// The SDK's tunnel glue: tunnel objects, the public-address test by STUN and the cloud service
// URLs. The tunnel's cloud client is not part of the SDK yet, so no tunnel ever comes up.
#include "t2u/sdk_t2u.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sdk_bytes.h"
#include "sdk_ctx.h"
#include "sdk_text.h"

struct SDK_T2U_S {
    void *pClient = nullptr; /* the cloud client of this login, when one is linked */
    int32_t lWaitSec = 0;
    std::mutex stConnMutex;
    std::condition_variable stConnCond;
    bool bConnected = false;                   /* set under stConnMutex by the tunnel-connected notification */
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

struct FdCloser {
    int fd = -1;
    ~FdCloser()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};

/* Resolves the STUN server to an IPv4 socket address; false when it cannot. */
bool ResolveStunServer(const char *pcHost, uint16_t usPort, sockaddr_in *pstOut)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(pcHost, nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo *)> guard(found, freeaddrinfo);
    for (const addrinfo *ai = found; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(pstOut, ai->ai_addr, sizeof(sockaddr_in));
            pstOut->sin_port = htons(usPort);
            return true;
        }
    }
    return false;
}

} // namespace

/* ---------------------------------------------------------------- tunnel objects */

SDK_T2U_S *SDK_T2U_Create(void)
{
    return new (std::nothrow) SDK_T2U_S();
}

void SDK_T2U_Destroy(SDK_T2U_S *pstT2U)
{
    if (pstT2U == nullptr) {
        return;
    }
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

int32_t SDK_T2U_Connect(SDK_T2U_S *pstT2U, const char *pcUser, const char *pcPassword, const char *pcSerial,
                        const char *pcStunServer, SDK_CLOUD_DEV_INFO_S *pstDevInfo)
{
    (void)pcUser;
    (void)pcPassword;
    (void)pcStunServer;
    if (pstT2U == nullptr) {
        return -1;
    }
    pstT2U->pstTarget = pstDevInfo;
    SDK_LOG(0, "t2u connect to %s, wait %d s", pcSerial != nullptr ? pcSerial : "", static_cast<int>(pstT2U->lWaitSec));

    /* No cloud client asks for the tunnel yet, so only a notification could end the wait early. */
    auto wait = std::chrono::milliseconds(static_cast<int64_t>(pstT2U->lWaitSec) * g_ulMsPerSecond.load());
    std::unique_lock<std::mutex> lock(pstT2U->stConnMutex);
    bool connected = pstT2U->stConnCond.wait_for(lock, wait, [pstT2U] { return pstT2U->bConnected; });
    if (!connected) {
        SDK_LOG(1, "TryT2UConnect time out");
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
    if (pcUrl == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_urlMutex);
    for (size_t i = 0; i < SDK_T2U_URL_COUNT; ++i) {
        std::snprintf(g_aszUrls[i], SDK_T2U_URL_LEN, "%s%s", pcUrl, kUrlSuffixes[i]);
    }
    return 0;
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
    sockaddr_in server{};
    if (!ResolveStunServer(host, port, &server)) {
        SDK_LOG(1, "stun server %s not resolved", host);
        return -2;
    }
    FdCloser sock;
    sock.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock.fd < 0) {
        return -2;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    /* Connecting the socket makes the kernel drop datagrams from any other sender. */
    if (bind(sock.fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        connect(sock.fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        return -2;
    }
    uint8_t txid[SDK_STUN_TXID_LEN];
    if (getrandom(txid, sizeof txid, 0) != static_cast<ssize_t>(sizeof txid)) {
        return -2;
    }
    uint8_t request[SDK_STUN_HEADER_LEN];
    SDK_T2U_BuildBindingRequest(txid, request);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    uint32_t retryMs = SDK_T2U_STUN_FIRST_RETRY_MS;
    Clock::time_point nextSend = Clock::now();
    uint8_t reply[SDK_STUN_MAX_MESSAGE];
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= deadline) {
            break;
        }
        if (now >= nextSend) {
            (void)send(sock.fd, request, sizeof request, MSG_NOSIGNAL);
            nextSend = now + std::chrono::milliseconds(retryMs);
            retryMs = std::min(retryMs * 2, SDK_T2U_STUN_MAX_RETRY_MS);
        }
        auto until = std::min(deadline, nextSend);
        auto waitFor = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd pfd{sock.fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(std::max<int64_t>(waitFor, 0) + 1)) <= 0) {
            continue;
        }
        ssize_t n = recv(sock.fd, reply, sizeof reply, MSG_DONTWAIT);
        if (n <= 0) {
            continue; /* an ICMP error or a spurious wake-up: keep waiting */
        }
        char text[SDK_T2U_PUBLIC_ADDR_LEN];
        uint16_t mapped = 0;
        if (SDK_T2U_ParseBindingResponse(reply, static_cast<size_t>(n), txid, text, sizeof text, &mapped) == 0) {
            SDK_CopyText(pcAddr, SDK_T2U_PUBLIC_ADDR_LEN, text);
            if (plPort != nullptr) {
                *plPort = mapped;
            }
            return 0;
        }
    }
    SDK_LOG(1, "stun binding test to %s:%u got no answer", host, static_cast<unsigned>(port));
    return -2;
}
