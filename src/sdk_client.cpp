// Local media ports, threads and sleeps; device logins, logout and the keep-alive thread.
#include "sdk_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "SOAP_IF.h"
#include "sdk_alloc.h"
#include "sdk_cloud.h"
#include "sdk_ctx.h"
#include "sdk_media.h"
#include "sdk_err_table.h"
#include "sdk_hook_slot.h"
#include "sdk_live_list.h"
#include "sdk_md5.h"
#include "sdk_talk_list.h"
#include "sdk_user.h"
#include "sdk_vod_find.h"
#include "sdk_vod_list.h"
#include "t2u/sdk_t2u.h"
#include "vmp/VMP_IF.h"
#include "vmp/sdk_msg_recv.h"

uint32_t SDK_BindFreePort(uint32_t ulKind, uint16_t usFirstPort, uint16_t usLimit, uint16_t *pusPort, int *plSocket)
{
    if (pusPort == nullptr || plSocket == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    int type;
    if (ulKind == SDK_PORT_KIND_UDP) {
        type = SOCK_DGRAM;
    } else if (ulKind == SDK_PORT_KIND_TCP) {
        type = SOCK_STREAM;
    } else {
        SDK_LOG(VOLDEX_ERR_SOCKET, "create socket failed");
        return VOLDEX_ERR_SOCKET;
    }
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SDK_LOG(VOLDEX_ERR_SOCKET, "create socket failed");
        return VOLDEX_ERR_SOCKET;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        SDK_LOG(VOLDEX_ERR_SOCKET, "Set SO_EXCLUSIVEADDRUSE : ON fail");
    }
    for (uint32_t port = usFirstPort; port < usLimit; port += SDK_PORT_STEP) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0) {
            *pusPort = static_cast<uint16_t>(port);
            *plSocket = fd;
            return 0;
        }
    }
    close(fd);
    return VOLDEX_ERR_SOCKET;
}

uint32_t SDK_GetFreeXpPort(uint32_t ulKind, uint16_t usFirstPort, uint16_t usLimit, uint16_t *pusPort)
{
    if (pusPort == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    int fd = -1;
    const uint32_t rc = SDK_BindFreePort(ulKind, usFirstPort, usLimit, pusPort, &fd);
    if (rc == 0) {
        close(fd);
    }
    return rc;
}

int SDK_ThreadCreate(pthread_t *pThread, void *(*pfnStart)(void *), void *pArg)
{
    return pthread_create(pThread, nullptr, pfnStart, pArg);
}

void SDK_SleepMs(uint32_t ulMs)
{
    timespec left{};
    left.tv_sec = static_cast<time_t>(ulMs / 1000);
    left.tv_nsec = static_cast<long>(ulMs % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// ---- logins, logout, keep-alive ----------------------------------------------------------------

namespace {

constexpr int32_t kHoldDead = -1000000;    // a record being freed: no hold is taken any more
constexpr uint32_t kKeepAliveSliceMs = 50; // the keep-alive thread looks at its stop flag this often
constexpr const char *kLocalHost = "127.0.0.1";

SdkHookSlot<SDK_DEVICE_OPS_S, SDK_DefaultDeviceOps> g_deviceOps;

std::mutex g_ipcNameMutex;
char g_ipcCloudLoginName[SDK_IPC_LOGIN_NAME_LEN] = SDK_IPC_CLOUD_LOGIN_NAME_DEFAULT;

// Serialises "is there room for one more user" with the creation of the record, so concurrent
// logins can never pass the limit together.
std::mutex g_createUserMutex;

std::atomic<uint32_t> g_cloudLoginCount{1};

void CopyText(char *pcDst, size_t ulSize, const char *pcSrc)
{
    std::snprintf(pcDst, ulSize, "%s", pcSrc != nullptr ? pcSrc : "");
}

bool UserLimitReached()
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    SDK_ReadLock(&ctx->stUserLock);
    const bool full = ctx->ulUserCount >= SDK_MAX_USERS;
    SDK_Unlock(&ctx->stUserLock);
    return full;
}

// SDK_CreateUserCB within the user limit: 0, 22 or the creation's code.
uint32_t CreateUserWithinLimit(SDK_USER_CB_S **ppstUser)
{
    std::lock_guard<std::mutex> lock(g_createUserMutex);
    if (UserLimitReached()) {
        return VOLDEX_ERR_MAX_COUNT;
    }
    return SDK_CreateUserCB(ppstUser);
}

// A hold on the user: refused once the record is being freed, and (unless bMarkedToo) once it
// is being logged out.
uint32_t Hold(uint32_t ulUserID, bool bMarkedToo, SDK_USER_CB_S **ppstUser)
{
    return SDK_TakeUserCB(
        ulUserID,
        [](SDK_USER_CB_S *pstUser, void *pMarkedToo) {
            const bool markedToo = *static_cast<const bool *>(pMarkedToo);
            if ((!markedToo && SDK_UserMarkedForLogout(pstUser)) || pstUser->pstVmp->lRefCount.load() < 0) {
                return false;
            }
            pstUser->pstVmp->lRefCount.fetch_add(1);
            return true;
        },
        &bMarkedToo, ppstUser);
}

void DestroyTunnel(SDK_USER_CB_S *pstUser)
{
    void *t2u = __atomic_exchange_n(&pstUser->pstT2U, nullptr, __ATOMIC_ACQ_REL);
    if (t2u != nullptr) {
        SDK_T2U_Destroy(static_cast<SDK_T2U_S *>(t2u));
    }
    __atomic_store_n(&pstUser->lCloudLink, 0, __ATOMIC_RELAXED); // two logouts may race here
}

// "%.4d-%.2d-%.2d %.2d:%.2d:%.2d %.3u:%.3u " and the text, on standard output.
void PrintStamped(const char *pcFormat, ...) __attribute__((format(printf, 1, 2)));
void PrintStamped(const char *pcFormat, ...)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    const time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    char text[SDK_LOG_TEXT_MAX + 1];
    va_list args;
    va_start(args, pcFormat);
    std::vsnprintf(text, sizeof text, pcFormat, args);
    va_end(args);
    std::printf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d %.3u:%.3u %s\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, static_cast<unsigned>(tv.tv_usec / 1000),
                static_cast<unsigned>(tv.tv_usec % 1000), text);
    std::fflush(stdout);
}

// The protocol login of SDK_LoginByIP and SDK_LoginByDevRecord: first at the sdk port, then once
// more at the HTTP port when that differs. onePass(port, &refused) runs one protocol login. A
// device that answered with a refusal (a wrong password, say) is not asked again elsewhere: its
// answer is final, and a second try would only replace its reason by a time-out.
template <typename OnePass>
int32_t LoginLoop(SDK_USER_CB_S *pstUser, uint16_t usSdkPort, uint16_t usHttpPort, OnePass onePass)
{
    uint16_t port = usSdkPort;
    for (int pass = 0;; ++pass) {
        if (pass > 0) {
            SDK_LOG(VOLDEX_ERR_FAIL, "login sdk %d failed, try http port %d", usSdkPort, usHttpPort);
            port = usHttpPort;
        }
        pstUser->usDevPort = port;
        bool refused = false;
        const int32_t result = onePass(port, &refused);
        if (result >= 0 || port == usHttpPort || refused) {
            return result;
        }
    }
}

int32_t IpcLogin(const char *pcDevIP, uint16_t usPort, const char *pcUserName, const char *pcPassword,
                 SDK_USER_CB_S *pstUser, tagVOLDEXDeviceInfo *pstOut)
{
    const SDK_DEVICE_OPS_S ops = SDK_GetDeviceOps();
    if (ops.pfnIpcLogin == nullptr) {
        SDK_LOG(VOLDEX_ERR_NOT_SUPPORT, "the device is an IP camera: IP-camera login is not built in");
        SDK_SetLastError(VOLDEX_ERR_NOT_SUPPORT);
        return SDK_LOGIN_FAILED;
    }
    return ops.pfnIpcLogin(pcDevIP, usPort, pcUserName, pcPassword, pstUser, pstOut);
}

void *IpcKeepAliveTask(void *pUserID)
{
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pUserID));
    SDK_USER_CB_S *user = nullptr;
    if (SDK_HoldUserAny(id, &user) == 0) {
        user->pstVmp->ulCheckQueued.store(0); // the next pass may queue the next check
        SDK_ReleaseUser(user);
    }
    const SDK_DEVICE_OPS_S ops = SDK_GetDeviceOps();
    if (ops.pfnIpcKeepAliveCheck != nullptr) {
        ops.pfnIpcKeepAliveCheck(id);
    }
    return nullptr;
}

// Nodes of one list that belong to the user (under the list's lock).
template <typename Node>
std::vector<Node *> NodesOf(SDK_LIST_S *pstHead, SDK_LOCK_S *pstLock, uint32_t ulUserID)
{
    std::vector<Node *> nodes;
    SDK_ReadLock(pstLock);
    for (SDK_LIST_S *it = pstHead->pstNext; it != pstHead; it = it->pstNext) {
        auto *node = reinterpret_cast<Node *>(it);
        if (node->ulUserID == ulUserID) {
            nodes.push_back(node);
        }
    }
    SDK_Unlock(pstLock);
    return nodes;
}

// Unlinks and frees the user's nodes of one list under its lock; release(node) runs first.
template <typename Node, typename Release>
void FreeNodesOf(SDK_LIST_S *pstHead, SDK_LOCK_S *pstLock, uint32_t *pulCount, uint32_t ulUserID, Release release)
{
    SDK_WriteLock(pstLock);
    for (SDK_LIST_S *it = pstHead->pstNext; it != pstHead;) {
        auto *node = reinterpret_cast<Node *>(it);
        it = it->pstNext;
        if (node->ulUserID != ulUserID) {
            continue;
        }
        release(node);
        SDK_ListUnlink(&node->stLinks);
        --*pulCount;
        SDK_DeleteRecord(node);
    }
    SDK_Unlock(pstLock);
}

// The result of a stop's device side: 1 when it took the stop, else 0 with the code logged and
// kept as last error.
uint32_t StopResult(uint32_t ulCode, const char *pcFailText)
{
    if (ulCode != 0) {
        SDK_LOG(ulCode, "%s", pcFailText);
        SDK_SetLastError(ulCode);
        return 0;
    }
    return 1;
}

// A new user record within the user limit, with the local address that reaches the device at
// the port; null, the last error set, when either fails.
SDK_USER_CB_S *NewLoginUser(const char *pcDevIP, uint16_t usPort)
{
    SDK_USER_CB_S *user = nullptr;
    if (const uint32_t rc = CreateUserWithinLimit(&user); rc != 0) {
        SDK_LOG(rc, "sdk add user CB err");
        SDK_SetLastError(rc);
        return nullptr;
    }
    const int64_t localIP = SDK_GetLocalIP(pcDevIP, usPort);
    if (localIP < 0) {
        SDK_FreeUserCB(user);
        SDK_LOG(VOLDEX_ERR_LOCAL_IP, "get local ip err");
        SDK_SetLastError(VOLDEX_ERR_LOCAL_IP);
        return nullptr;
    }
    user->ulLocalIP = static_cast<uint32_t>(localIP);
    return user;
}

// 1 when the device's public address is this host's own (the device is on our LAN and its LAN
// address is tried first), 0 when not, -1 when ours could not be learnt (last error ulFailCode).
int BehindOurNat(const SDK_CLOUD_DEV_INFO_S &stRecord, uint32_t ulFailCode)
{
    char publicAddr[SDK_T2U_PUBLIC_ADDR_LEN] = {};
    int32_t publicPort = 0;
    if (const int32_t rc = SDK_T2U_GetPublicAddr(publicAddr, &publicPort); rc != 0) {
        SDK_LOG(VOLDEX_ERR_FAIL, "get nat info failed, %d", rc);
        SDK_SetLastError(ulFailCode);
        return -1;
    }
    return std::strncmp(publicAddr, stRecord.szIP, sizeof stRecord.szIP) == 0 ? 1 : 0;
}

} // namespace

uint32_t SDK_SetIpcCloudLoginName(const char *pcName)
{
    if (pcName == nullptr || pcName[0] == '\0' || std::strlen(pcName) >= SDK_IPC_LOGIN_NAME_LEN) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_ipcNameMutex);
    CopyText(g_ipcCloudLoginName, sizeof g_ipcCloudLoginName, pcName);
    return 0;
}

void SDK_GetIpcCloudLoginName(char *pcOut, size_t ulSize)
{
    if (pcOut != nullptr && ulSize != 0) {
        std::lock_guard<std::mutex> lock(g_ipcNameMutex);
        CopyText(pcOut, ulSize, g_ipcCloudLoginName);
    }
}

// The device side of a stop, by protocol; recorder media operations join here.
static uint32_t StopLiveNodeDevice(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive)
{
    return pstUser->ulProtocol == SDK_PROTOCOL_IPC ? SOAP_StopLiveNodeSdk(pstUser, pstLive)
                                                   : SDK_VmpStopLiveNode(pstUser, pstLive);
}

static uint32_t StopTalkDevice(SDK_USER_CB_S *pstUser, SDK_TALK_CB_S *pstTalk)
{
    return pstUser->ulProtocol == SDK_PROTOCOL_IPC ? SOAP_StopTalkSdk(pstUser, pstTalk)
                                                   : SDK_VmpStopTalk(pstUser, pstTalk);
}

SDK_DEVICE_OPS_S SDK_DefaultDeviceOps(void)
{
    // Filled in here as the IP-camera side and the media operations join the SDK library.
    SDK_DEVICE_OPS_S ops{};
    ops.pfnIpcLogin = SOAP_Login;
    ops.pfnIpcLogout = SOAP_Logout;
    ops.pfnIpcKeepAliveCheck = SOAP_KeepAliveCheck;
    ops.pfnStopLiveNode = StopLiveNodeDevice;
    ops.pfnStopTalkDevice = StopTalkDevice;
    ops.pfnStopVodNode = SDK_VmpStopVodNode; // playbacks exist only for recorders
    ops.pfnStopRealPlayXp = SDK_VmpStopRealPlayXp;
    ops.pfnCloseVodXp = SDK_VmpCloseVodXp;
    return ops;
}

void SDK_SetDeviceOps(const SDK_DEVICE_OPS_S *pstOps)
{
    g_deviceOps.Set(pstOps);
}

SDK_DEVICE_OPS_S SDK_GetDeviceOps(void)
{
    return g_deviceOps.Get();
}

uint32_t SDK_HoldUser(int32_t lUserID, SDK_USER_CB_S **ppstUser)
{
    return Hold(static_cast<uint32_t>(lUserID), false, ppstUser);
}

uint32_t SDK_HoldUserAny(uint32_t ulUserID, SDK_USER_CB_S **ppstUser)
{
    return Hold(ulUserID, true, ppstUser);
}

uint32_t SDK_FindUserCBBySubRef(const char *pcRef, SDK_USER_CB_S **ppstUser)
{
    uint32_t ctxErr = 0;
    SDK_CTX_S *ctx = SDK_ListCtx(pcRef != nullptr && ppstUser != nullptr, &ctxErr);
    if (ctx == nullptr) {
        return ctxErr;
    }
    uint32_t rc = VOLDEX_ERR_NO_USER;
    if (pcRef[0] == '\0') {
        return rc; // users that never subscribed hold an empty reference
    }
    SDK_ReadLock(&ctx->stUserLock);
    for (SDK_LIST_S *it = ctx->stUserList.pstNext; it != &ctx->stUserList; it = it->pstNext) {
        auto *user = reinterpret_cast<SDK_USER_CB_S *>(it);
        if (user->pstLoginInfo == nullptr || SDK_UserMarkedForLogout(user) || user->pstVmp->lRefCount.load() < 0) {
            continue;
        }
        bool same;
        {
            std::lock_guard<std::mutex> sub(SDK_SubscriptionLock());
            same = std::strncmp(user->pstLoginInfo->szSubscribeRef, pcRef, SDK_SUB_REF_LEN - 1) == 0;
        }
        if (same) {
            user->pstVmp->lRefCount.fetch_add(1);
            *ppstUser = user;
            rc = 0;
            break;
        }
    }
    SDK_Unlock(&ctx->stUserLock);
    return rc;
}

void SDK_ReleaseUser(SDK_USER_CB_S *pstUser)
{
    if (pstUser != nullptr) {
        pstUser->pstVmp->lRefCount.fetch_sub(1);
    }
}

bool SDK_FreeUserWhenIdle(SDK_USER_CB_S *pstUser, uint32_t ulStepMs)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (pstUser == nullptr || ctx == nullptr) {
        return false;
    }
    SDK_VMP_USER_S *vmp = pstUser->pstVmp;
    if (vmp->ulFreeClaim.exchange(1) != 0) {
        SDK_ReleaseUser(pstUser); // another check frees it
        return false;
    }
    for (;;) {
        // Decided under the user-list lock, under which every hold is taken: once the count is
        // dead nobody can take a new one.
        SDK_WriteLock(&ctx->stUserLock);
        pthread_mutex_lock(&vmp->stConnMutex);
        const bool drained = SDK_ListEmpty(&vmp->stConnList) != 0;
        pthread_mutex_unlock(&vmp->stConnMutex);
        int32_t expected = 1;
        const bool idle = drained && vmp->lRefCount.compare_exchange_strong(expected, kHoldDead);
        SDK_Unlock(&ctx->stUserLock);
        if (idle) {
            break;
        }
        SDK_SleepMs(ulStepMs);
    }
    SDK_CloseUserAlarm(pstUser);
    DestroyTunnel(pstUser);
    SDK_FreeUserCB(pstUser);
    return true;
}

uint32_t SDK_StopLiveNode(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive)
{
    const SDK_DEVICE_OPS_S ops = SDK_GetDeviceOps();
    return StopResult(ops.pfnStopLiveNode != nullptr ? ops.pfnStopLiveNode(pstUser, pstLive) : 0,
                      "Stop RealPlay failed");
}

uint32_t SDK_StopTalkNode(SDK_USER_CB_S *pstUser, SDK_TALK_CB_S *pstTalk)
{
    if (const uint32_t rc = SDK_StopTalkXp(pstTalk); rc != 0) {
        SDK_LOG(SDK_PlayerErrToSdk(rc), "SDK_StopTalkXp failed");
        SDK_SetLastError(SDK_PlayerErrToSdk(rc));
    }
    const SDK_DEVICE_OPS_S ops = SDK_GetDeviceOps();
    return StopResult(ops.pfnStopTalkDevice != nullptr ? ops.pfnStopTalkDevice(pstUser, pstTalk) : 0,
                      "VMP_StopVoiceCom failed");
}

uint32_t SDK_StopVodNode(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod)
{
    if (pstUser->ulProtocol == SDK_PROTOCOL_IPC) {
        SDK_SetLastError(VOLDEX_ERR_NOT_SUPPORT);
        return 0;
    }
    const SDK_DEVICE_OPS_S ops = SDK_GetDeviceOps();
    return StopResult(ops.pfnStopVodNode != nullptr ? ops.pfnStopVodNode(pstUser, pstVod) : 0,
                      "VMP_StopPlayBack is failed");
}

void SDK_ReleaseUserSessions(SDK_USER_CB_S *pstUser, bool bDeviceStop)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (pstUser == nullptr || ctx == nullptr) {
        return;
    }
    const uint32_t id = pstUser->ulUserID;
    const SDK_DEVICE_OPS_S ops = SDK_GetDeviceOps();
    const SDK_PLAYER_OPS_S player = SDK_GetPlayerOps();
    auto freePort = [&player](uint32_t ulPort) {
        if (player.pfnFreePort != nullptr) {
            player.pfnFreePort(ulPort);
        }
    };

    // Live views: stop each (no list lock held while the device or player is asked), then free.
    for (SDK_LIVE_CB_S *live : NodesOf<SDK_LIVE_CB_S>(&ctx->stLiveList, &ctx->stLiveLock, id)) {
        if (bDeviceStop) {
            SDK_StopLiveNode(pstUser, live);
        } else if (ops.pfnStopRealPlayXp != nullptr) {
            ops.pfnStopRealPlayXp(live);
        }
    }
    FreeNodesOf<SDK_LIVE_CB_S>(&ctx->stLiveList, &ctx->stLiveLock, &ctx->ulLiveCount, id,
                               [&](SDK_LIVE_CB_S *live) { freePort(live->ulPlayerPort); });

    for (SDK_TALK_CB_S *talk : NodesOf<SDK_TALK_CB_S>(&ctx->stTalkList, &ctx->stTalkLock, id)) {
        if (bDeviceStop) {
            SDK_StopTalkNode(pstUser, talk);
        } else {
            SDK_StopTalkXp(talk);
        }
    }
    FreeNodesOf<SDK_TALK_CB_S>(&ctx->stTalkList, &ctx->stTalkLock, &ctx->ulTalkCount, id, [](SDK_TALK_CB_S *) {});

    for (SDK_VOD_CB_S *vod : NodesOf<SDK_VOD_CB_S>(&ctx->stVodList, &ctx->stVodLock, id)) {
        if (bDeviceStop) {
            SDK_StopVodNode(pstUser, vod);
        } else if (ops.pfnCloseVodXp != nullptr) {
            ops.pfnCloseVodXp(vod);
        }
    }
    FreeNodesOf<SDK_VOD_CB_S>(&ctx->stVodList, &ctx->stVodLock, &ctx->ulVodCount, id,
                              [&](SDK_VOD_CB_S *vod) { freePort(vod->ulPlayerPort); });

    FreeNodesOf<SDK_VOD_FIND_S>(&ctx->stFindList, &ctx->stFindLock, &ctx->ulFindCount, id, [](SDK_VOD_FIND_S *find) {
        SDK_WriteLock(&find->stFileLock);
        while (!SDK_ListEmpty(&find->stFileList)) {
            auto *file = reinterpret_cast<SDK_VOD_FILE_S *>(find->stFileList.pstNext);
            SDK_ListUnlink(&file->stLinks);
            SDK_DeleteRecord(file);
        }
        SDK_Unlock(&find->stFileLock);
        SDK_LockDestroy(&find->stFileLock);
    });
}

void SDK_StrToLower(char *pcText)
{
    if (pcText == nullptr) {
        return;
    }
    for (char *p = pcText; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
}

int64_t SDK_GetLocalIP(const char *pcDevIP, uint16_t usPort)
{
    sockaddr_in dev{};
    dev.sin_family = AF_INET;
    dev.sin_port = htons(usPort);
    if (pcDevIP == nullptr || inet_pton(AF_INET, pcDevIP, &dev.sin_addr) != 1) {
        SDK_LOG(VOLDEX_ERR_LOCAL_IP, "connect failed");
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        SDK_LOG(VOLDEX_ERR_SOCKET, "create socket failed");
        return -1;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        SDK_LOG(VOLDEX_ERR_SOCKET, "setsockopt failed");
        close(fd);
        return -1;
    }
    bool connected = connect(fd, reinterpret_cast<const sockaddr *>(&dev), sizeof dev) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd pfd{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        connected = poll(&pfd, 1, static_cast<int>(SDK_LOCAL_IP_WAIT_MS)) == 1 &&
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    if (!connected) {
        SDK_LOG(VOLDEX_ERR_LOCAL_IP, "connect failed");
        close(fd);
        return -1;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) != 0) {
        SDK_LOG(VOLDEX_ERR_LOCAL_IP, "getsockname failed");
        close(fd);
        return -1;
    }
    close(fd);
    return static_cast<int64_t>(ntohl(local.sin_addr.s_addr));
}

uint32_t SDK_GetCloudLoginCount(void)
{
    return g_cloudLoginCount.load();
}

int32_t SDK_LoginByIP(const char *pcDevIP, uint16_t usHttpPort, const char *pcUserName, const char *pcPassword,
                      tagVOLDEXDeviceInfo *pstOut)
{
    SDK_USER_CB_S *user = NewLoginUser(pcDevIP, usHttpPort);
    if (user == nullptr) {
        return SDK_LOGIN_FAILED;
    }

    int32_t natFlag = 0;
    SDK_CLOUD_PORT_LIST_S ports{};
    if (const uint32_t rc = SDK_CLOUD_GetPortList(pcDevIP, usHttpPort, &user->ulProtocol, &natFlag, &ports); rc != 0) {
        SDK_LOG(rc, "SDK_CLOUD_GetPortList failed");
        SDK_FreeUserCB(user);
        SDK_SetLastError(rc);
        return SDK_LOGIN_FAILED;
    }
    const uint32_t *chosen = natFlag == 1 ? ports.aulNat : ports.aulLocal;
    const auto sdkPort = static_cast<uint16_t>(chosen[SDK_CLOUD_PORT_SDK]);
    const auto rtspPort = static_cast<uint16_t>(chosen[SDK_CLOUD_PORT_RTSP]);
    const auto livePort = static_cast<uint16_t>(chosen[SDK_CLOUD_PORT_LIVE]);
    user->usHttpPort = usHttpPort;
    CopyText(user->szDevIP, sizeof user->szDevIP, pcDevIP);
    const char *password = pcPassword != nullptr ? pcPassword : "";

    const int32_t result = LoginLoop(user, sdkPort, usHttpPort, [&](uint16_t port, bool *refused) {
        if (user->ulProtocol == SDK_PROTOCOL_IPC) {
            user->usMediaPort = rtspPort;
            return IpcLogin(pcDevIP, port, pcUserName, password, user, pstOut);
        }
        user->ulProtocol = SDK_PROTOCOL_VMP;
        user->usMediaPort = livePort;
        char digest[MD5_HEX_LEN];
        MD5_HexDigest(password, std::strlen(password), digest);
        uint32_t transformed[VMP_TRANSFORM_WORDS] = {};
        const uint32_t flag = VMP_GetTransformedPassword(user, password, transformed);
        return VMP_Login(pcDevIP, port, pcUserName, digest, flag, transformed, user, pstOut, refused);
    });
    if (result == SDK_LOGIN_FAILED) {
        SDK_FreeUserCB(user);
    }
    return result;
}

int32_t SDK_LoginByDDNS(const char *pcBaseUrl, const char *pcDevName, const char *pcUserName, const char *pcPassword,
                        tagVOLDEXDeviceInfo *pstOut)
{
    SDK_CLOUD_DEV_INFO_S record{};
    if (const uint32_t rc = SDK_CLOUD_GetDDNSDevInfo(pcBaseUrl, pcDevName, &record); rc != 0) {
        SDK_LOG(rc, "get VoldexDDNS info failed with %d", static_cast<int>(rc));
        SDK_SetLastError(rc);
        return SDK_LOGIN_FAILED;
    }
    const int sameNat = BehindOurNat(record, VOLDEX_ERR_FAIL);
    if (sameNat < 0) {
        return SDK_LOGIN_FAILED;
    }
    if (sameNat == 1) {
        const int32_t id =
            SDK_LoginByIP(record.szLanIP, static_cast<uint16_t>(record.stPorts.aulLocal[SDK_CLOUD_PORT_HTTP]),
                          pcUserName, pcPassword, pstOut);
        if (id > 0) {
            return id;
        }
        SDK_LOG(VOLDEX_ERR_FAIL, "login local failed");
    }
    const int32_t id = SDK_LoginByIP(record.szIP, static_cast<uint16_t>(record.stPorts.aulNat[SDK_CLOUD_PORT_HTTP]),
                                     pcUserName, pcPassword, pstOut);
    if (id > 0) {
        return id;
    }
    SDK_LOG(VOLDEX_ERR_FAIL, "login nat failed");
    return SDK_LOGIN_FAILED;
}

int32_t SDK_LoginByDevRecord(SDK_CLOUD_DEV_INFO_S *pstRecord, uint32_t ulMode, SDK_T2U_S *pstT2U,
                             tagVOLDEXDeviceInfo *pstOut)
{
    if (SDK_GetCtx() == nullptr || pstRecord == nullptr) {
        return SDK_LOGIN_FAILED;
    }
    const bool lan = ulMode == SDK_LOGIN_MODE_LAN;
    const char *addr = lan ? pstRecord->szLanIP : pstRecord->szIP;
    const uint32_t *ports = lan ? pstRecord->stPorts.aulLocal : pstRecord->stPorts.aulNat;
    const auto httpPort = static_cast<uint16_t>(ports[SDK_CLOUD_PORT_HTTP]);
    const auto sdkPort = static_cast<uint16_t>(ports[SDK_CLOUD_PORT_SDK]);
    const auto rtspPort = static_cast<uint16_t>(ports[SDK_CLOUD_PORT_RTSP]);
    const auto livePort = static_cast<uint16_t>(ports[SDK_CLOUD_PORT_LIVE]);
    if (addr[0] == '\0') {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "invalid param!");
        SDK_SetLastError(VOLDEX_ERR_INVALID_PARAM);
        return SDK_LOGIN_FAILED;
    }
    if (UserLimitReached()) {
        SDK_LOG(VOLDEX_ERR_MAX_COUNT, "user number max");
        SDK_SetLastError(VOLDEX_ERR_MAX_COUNT);
        return SDK_LOGIN_FAILED;
    }
    SDK_USER_CB_S *user = NewLoginUser(addr, sdkPort);
    if (user == nullptr) {
        return SDK_LOGIN_FAILED;
    }
    user->usHttpPort = httpPort;
    if (const uint32_t rc = SDK_HTTP_GetDevType(addr, httpPort, &user->ulProtocol, nullptr); rc != 0) {
        SDK_LOG(VOLDEX_ERR_FAIL, "get protocal type failed");
        SDK_FreeUserCB(user);
        SDK_SetLastError(rc);
        return SDK_LOGIN_FAILED;
    }
    CopyText(user->szDevIP, sizeof user->szDevIP, addr);

    const int32_t result = LoginLoop(user, sdkPort, httpPort, [&](uint16_t port, bool *refused) {
        if (user->ulProtocol == SDK_PROTOCOL_IPC) {
            user->usMediaPort = rtspPort;
            char name[SDK_IPC_LOGIN_NAME_LEN];
            SDK_GetIpcCloudLoginName(name, sizeof name);
            return IpcLogin(addr, port, name, pstRecord->szDevPass, user, pstOut);
        }
        user->ulProtocol = SDK_PROTOCOL_VMP;
        user->usMediaPort = livePort;
        // The record's password goes to the device as it stands, without digest or transform.
        return VMP_Login(addr, port, pstRecord->szDevUser, pstRecord->szDevPass, 0, nullptr, user, pstOut, refused);
    });
    if (result <= 0) {
        SDK_FreeUserCB(user);
        return SDK_LOGIN_FAILED;
    }
    if (!lan) {
        user->lCloudLink = 1;
        __atomic_store_n(&user->pstT2U, static_cast<void *>(pstT2U), __ATOMIC_RELEASE);
    }
    return result;
}

void *VOLDEX_KeepAlive(void *pStopFlag)
{
    auto *stop = static_cast<uint32_t *>(pStopFlag);
    pthread_setname_np(pthread_self(), "VOLDEX_KeepAliv"); // the system keeps 15 characters
    auto stopped = [stop] { return stop == nullptr || __atomic_load_n(stop, __ATOMIC_ACQUIRE) != 0; };
    while (!stopped()) {
        // One period first: the users of the process are logged in after start-up.
        SDK_KEEPALIVE_TIMINGS_S timings;
        SDK_GetKeepAliveTimings(&timings);
        for (uint32_t slept = 0; slept < timings.ulPeriodMs && !stopped(); slept += kKeepAliveSliceMs) {
            SDK_SleepMs(std::min(kKeepAliveSliceMs, timings.ulPeriodMs - slept));
        }
        if (stopped()) {
            break;
        }
        SDK_GlobalLock();
        SDK_CTX_S *ctx = SDK_GetCtx();
        if (ctx == nullptr || ctx->pstThreadPool == nullptr ||
            __atomic_load_n(&ctx->pstThreadPool->ulStop, __ATOMIC_ACQUIRE) != 0) {
            SDK_GlobalUnlock();
            break;
        }
        SDK_ReadLock(&ctx->stUserLock);
        for (SDK_LIST_S *it = ctx->stUserList.pstNext; it != &ctx->stUserList; it = it->pstNext) {
            auto *user = reinterpret_cast<SDK_USER_CB_S *>(it);
            if (user->ulUserID == 0 || user->pstVmp->ulCheckQueued.exchange(1) != 0) {
                continue; // a login still running, or a check of this user still waits for a worker
            }
            void *arg = reinterpret_cast<void *>(static_cast<uintptr_t>(user->ulUserID));
            const SDK_POOL_TASK_FN task =
                user->ulProtocol == SDK_PROTOCOL_IPC ? IpcKeepAliveTask : VMP_KeepAliveCheckTask;
            if (SDK_ThreadPoolAddTask(ctx->pstThreadPool, task, arg) != 0) {
                user->pstVmp->ulCheckQueued.store(0);
            }
        }
        SDK_Unlock(&ctx->stUserLock);
        SDK_GlobalUnlock();
    }
    return nullptr;
}

extern "C" {

int32_t VOLDEX_Login(const char *pcAddress, uint16_t usHttpPort, const char *pcUserName, const char *pcPassword,
                     tagVOLDEXDeviceInfo *pstDevInfo)
{
    if (SDK_GetCtx() == nullptr) {
        return SDK_LOGIN_FAILED;
    }
    SDK_LOG(0, "start VOLDEX_Login");
    if (pcAddress == nullptr || pcAddress[0] == '\0') {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "invalid param!");
        SDK_SetLastError(VOLDEX_ERR_INVALID_PARAM);
        return SDK_LOGIN_FAILED;
    }
    if (UserLimitReached()) {
        SDK_LOG(VOLDEX_ERR_MAX_COUNT, "user number max");
        SDK_SetLastError(VOLDEX_ERR_MAX_COUNT);
        return SDK_LOGIN_FAILED;
    }
    char address[SDK_LOGIN_ADDR_MAX + 1];
    CopyText(address, sizeof address, pcAddress);
    if (char *slash = std::strchr(address, '/'); slash != nullptr && usHttpPort == 0) {
        // "<device name>/<lookup server URL>": a device of the cloud lookup service.
        *slash = '\0';
        return SDK_LoginByDDNS(slash + 1, address, pcUserName, pcPassword, pstDevInfo);
    }
    char dotted[SDK_IPV4_TEXT_LEN] = {};
    if (const uint32_t rc = SDK_GetHostIP(address, dotted); rc != 0) {
        SDK_LOG(rc, "get ip address failed");
        SDK_SetLastError(rc);
        return SDK_LOGIN_FAILED;
    }
    return SDK_LoginByIP(dotted, usHttpPort, pcUserName, pcPassword, pstDevInfo);
}

int32_t VOLDEX_LoginCloudDevice(tagVOLDEXCloudLoginInfo *pstInfo, tagVOLDEXDeviceInfo *pstDevInfo)
{
    if (SDK_GetCtx() == nullptr) {
        return SDK_LOGIN_FAILED;
    }
    if (pstInfo == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "invalid param!");
        SDK_SetLastError(VOLDEX_ERR_INVALID_PARAM);
        return SDK_LOGIN_FAILED;
    }
    pstInfo->szUserName[sizeof pstInfo->szUserName - 1] = '\0';
    pstInfo->szPassword[sizeof pstInfo->szPassword - 1] = '\0';
    pstInfo->szDevName[sizeof pstInfo->szDevName - 1] = '\0';
    SDK_StrToLower(pstInfo->szPassword);

    SDK_CLOUD_DEV_INFO_S record{};
    if (const uint32_t rc =
            SDK_CLOUD_GetAccountDevInfo(pstInfo->szUserName, pstInfo->szPassword, pstInfo->szDevName, &record);
        rc != 0) {
        SDK_LOG(rc, "get device info failed");
        SDK_SetLastError(VOLDEX_ERR_LOCAL_IP);
        return SDK_LOGIN_FAILED;
    }
    const uint32_t count = g_cloudLoginCount.fetch_add(1);
    if (std::strncmp(record.szOnline, "false", sizeof record.szOnline) == 0) {
        SDK_LOG(VOLDEX_ERR_LOCAL_IP, "cloud login %u, device %s is offline", count, pstInfo->szDevName);
        SDK_SetLastError(VOLDEX_ERR_LOCAL_IP);
        return SDK_LOGIN_FAILED;
    }
    SDK_LOG(0, "cloud login %u, device %s is online", count, pstInfo->szDevName);

    const int sameNat = BehindOurNat(record, VOLDEX_ERR_LOCAL_IP);
    if (sameNat < 0) {
        return SDK_LOGIN_FAILED;
    }
    if (sameNat == 1) {
        const int32_t id = SDK_LoginByDevRecord(&record, SDK_LOGIN_MODE_LAN, nullptr, pstDevInfo);
        if (id > 0) {
            return id;
        }
        SDK_LOG(VOLDEX_ERR_FAIL, "login local failed");
    }
    if (record.stPorts.aulNat[SDK_CLOUD_PORT_SDK] != 0) {
        const int32_t id = SDK_LoginByDevRecord(&record, SDK_LOGIN_MODE_NAT, nullptr, pstDevInfo);
        if (id > 0) {
            return id;
        }
        SDK_LOG(0, "login upnp failed");
    }

    // The tunnel. A failure here leaves a last error that says why the login failed: the earlier
    // attempts' reason, or "connection failed" when there was none.
    SDK_T2U_S *t2u = SDK_T2U_Create();
    if (t2u == nullptr) {
        SDK_LOG(VOLDEX_ERR_FAIL, "t2u init failed");
        SDK_SetLastError(VOLDEX_ERR_CONNECT);
        return SDK_LOGIN_FAILED;
    }
    PrintStamped("sdk try t2u connect start");
    const uint32_t wait = pstInfo->ulTunnelWait != 0 ? pstInfo->ulTunnelWait : SDK_T2U_DEFAULT_WAIT_S;
    SDK_T2U_SetWaitTime(t2u, static_cast<int32_t>(std::min<uint32_t>(wait, INT32_MAX)));
    if (const int32_t rc =
            SDK_T2U_Connect(t2u, pstInfo->szUserName, pstInfo->szPassword, record.szSerial, record.szServerIP, &record);
        rc != 0) {
        PrintStamped("sdk try t2u connect failed, %d", rc);
        SDK_T2U_Destroy(t2u);
        SDK_SetLastError(VOLDEX_ERR_CONNECT);
        return SDK_LOGIN_FAILED;
    }
    PrintStamped("sdk try t2u connect succeed");
    if (pstInfo->szDevName[0] != '\0') {
        SDK_CLOUD_DEV_INFO_S again{};
        if (SDK_CLOUD_GetAccountDevInfo(pstInfo->szUserName, pstInfo->szPassword, pstInfo->szDevName, &again) == 0) {
            CopyText(record.szDevPass, sizeof record.szDevPass, again.szDevPass);
        }
    }
    CopyText(record.szIP, sizeof record.szIP, kLocalHost);
    const int32_t id = SDK_LoginByDevRecord(&record, SDK_LOGIN_MODE_TUNNEL, t2u, pstDevInfo);
    if (id < 1) {
        SDK_LOG(VOLDEX_ERR_FAIL, "login nat failed");
        SDK_T2U_Destroy(t2u);
        return SDK_LOGIN_FAILED;
    }
    return id;
}

int32_t VOLDEX_Logout(int32_t lUserID)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SDK_USER_CB_S *user = nullptr;
    if (const uint32_t rc = SDK_HoldUser(lUserID, &user); rc != 0) {
        SDK_LOG(rc, "SDK_FindUserCB failed");
        SDK_SetLastError(rc);
        return 0;
    }
    SDK_ReleaseUserSessions(user, true);
    int32_t result = 1;
    if (user->ulProtocol == SDK_PROTOCOL_IPC) {
        const SDK_DEVICE_OPS_S ops = SDK_GetDeviceOps();
        const uint32_t rc = ops.pfnIpcLogout != nullptr ? ops.pfnIpcLogout(user) : 0;
        user->pstLoginInfo->ulLogoutMark.store(1);
        if (rc != 0) {
            SDK_SetLastError(SDK_SoapErrToSdk(rc));
            result = 0;
        }
    } else {
        const uint32_t rc = VMP_Logout(user);
        user->pstVmp->ulLogoutMark.store(1);
        if (rc != 0) {
            SDK_LOG(rc, "VMP_Logout failed");
            SDK_SetLastError(SDK_VmpErrToSdk(rc));
            result = 0;
        }
    }
    // The user is marked either way: its tunnel is not used any more.
    DestroyTunnel(user);
    SDK_ReleaseUser(user);
    return result;
}

int32_t VOLDEX_SetCloudServerURL(const char *pcUrl)
{
    return SDK_CLOUD_SetServerUrl(pcUrl);
}

} // extern "C"
