// The SDK's media client for IP cameras (see mw_sdk_xp_client.h).
#include "mw_sdk_xp_client.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "mw_sdk_newclient_shell.h"
#include "mw_sdk_onvif_client.h"
#include "player_sdk_func.h"
#include "sdk_convert.h"
#include "sdk_ctx.h"
#include "sdk_text.h"
#include "soap_codes.h"
#include "soap_pending.h"
#include "soap_text.h"
#include "vdr_rm_ex.h"

namespace {

// Log levels of the sinks (sdk_log.h's, 5 an error too): 0 is dropped by the SOAP side's router.
constexpr uint32_t kLevelDropped = 0;
constexpr uint32_t kLevelInfo = SDK_LOG_LEVEL_INFO;
constexpr uint32_t kLevelError = SDK_LOG_LEVEL_ERROR;
constexpr uint32_t kPlayerLevelMin = SDK_LOG_LEVEL_DEBUG, kPlayerLevelMax = 5;
constexpr uint32_t kRtspLevelMin = SDK_LOG_LEVEL_DEBUG, kRtspLevelMax = SDK_LOG_LEVEL_ERROR;

void NullLog(uint32_t, uint32_t, const char *, uint32_t, const char *) {}

std::mutex g_initMutex; // serialises MW_SDK_XP_Init
uint32_t g_ulInitCount = 0;
std::atomic<MW_SDK_LOG_SINK_FN> g_pfnSink{nullptr};
std::atomic<uint32_t> g_ulLastHandle{0};
// First packets of sessions whose start has not attached them yet. Never destroyed: stream threads
// may still hold packets while the process exits.
MwPendingPackets &g_pending = *new MwPendingPackets;

MW_SDK_LOG_SINK_FN Sink()
{
    MW_SDK_LOG_SINK_FN sink = g_pfnSink.load();
    return sink != nullptr ? sink : NullLog;
}

void StateCB(uint64_t, uint32_t)
{
    // Streams that end on their own are not reported to the application.
}

void PlayerLogCB(uint32_t ulLevel, uint32_t ulCode, uint32_t, const char *pcFile, uint32_t ulLine, const char *pcText)
{
    if (pcFile == nullptr || pcFile[0] == '\0' || pcText == nullptr || pcText[0] == '\0') {
        return;
    }
    const uint32_t level = ulLevel >= kPlayerLevelMin && ulLevel <= kPlayerLevelMax ? ulLevel : kLevelDropped;
    Sink()(level, ulCode, pcFile, ulLine, pcText);
}

void RtspLogCB(uint32_t ulLevel, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
{
    if (pcFormat == nullptr) {
        return;
    }
    char text[MW_SDK_XP_LOG_TEXT_LEN];
    va_list args;
    va_start(args, pcFormat);
    std::vsnprintf(text, sizeof text, pcFormat, args);
    va_end(args);
    const uint32_t level = ulLevel >= kRtspLevelMin && ulLevel <= kRtspLevelMax ? ulLevel : kLevelDropped;
    Sink()(level, 0, pcFile != nullptr ? pcFile : "", ulLine, text);
}

// The player port and link mode of the node playing a remote-media stream, read under the live
// list's lock; the node itself may be freed as soon as the lock is released.
bool FindStreamTarget(int32_t lRmStream, uint32_t *pulPort, uint32_t *pulLinkMode)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || lRmStream < 0) {
        return false;
    }
    bool found = false;
    SDK_ReadLock(&ctx->stLiveLock);
    for (SDK_LIST_S *it = ctx->stLiveList.pstNext; it != &ctx->stLiveList; it = it->pstNext) {
        auto *live = reinterpret_cast<SDK_LIVE_CB_S *>(it);
        if (live->lRmStream == lRmStream) {
            *pulPort = live->ulPlayerPort;
            *pulLinkMode = live->ulLinkMode;
            found = true;
            break;
        }
    }
    SDK_Unlock(&ctx->stLiveLock);
    return found;
}

// The data callback reads the stream number under the live list's lock: it is written under it.
void SetRmStream(SDK_LIVE_CB_S *pstLive, int32_t lRmStream)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        pstLive->lRmStream = lRmStream;
        return;
    }
    SDK_WriteLock(&ctx->stLiveLock);
    pstLive->lRmStream = lRmStream;
    SDK_Unlock(&ctx->stLiveLock);
}

} // namespace

uint32_t MW_SDK_XP_Init(void)
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    if (g_ulInitCount != 0) {
        return 0;
    }
    MW_SDK_LOG_SINK_FN none = nullptr;
    g_pfnSink.compare_exchange_strong(none, NullLog);
    const uint32_t rc = TAVO_RM_Init(MW_SDK_XP_RM_SESSIONS, StateCB, MW_SDK_XP_DataCB, MW_SDK_XP_DataCB, RtspLogCB);
    if (rc != 0) {
        MW_SDK_XP_Log(kLevelError, rc, __LINE__, "TAVO_RM_Init failed");
        XPlayer_Cleanup();
        return SOAP_ERR_RM_INIT;
    }
    XPlayer_Reserved(nullptr);
    ++g_ulInitCount;
    return 0;
}

uint32_t MW_SDK_XP_SetLogCB(MW_SDK_LOG_SINK_FN pfnSink)
{
    if (pfnSink == nullptr) {
        return SOAP_ERR_PARAM;
    }
    g_pfnSink.store(pfnSink);
    if (XPlayer_SetWriteLogCB(PlayerLogCB) != 0) {
        MW_SDK_XP_Log(kLevelError, SOAP_ERR_PARAM, __LINE__, "XPlayer_SetWriteLogCB failed");
        return SOAP_ERR_PARAM;
    }
    return 0;
}

void MW_SDK_XP_Log(uint32_t ulLevel, uint32_t ulCode, uint32_t ulLine, const char *pcFormat, ...)
{
    if (pcFormat == nullptr || pcFormat[0] == '\0') {
        return;
    }
    char text[MW_SDK_XP_LOG_TEXT_LEN];
    va_list args;
    va_start(args, pcFormat);
    std::vsnprintf(text, sizeof text, pcFormat, args);
    va_end(args);
    Sink()(ulLevel, ulCode, MW_SDK_XP_SOURCE, ulLine, text);
}

uint32_t MW_SDK_XP_NextLiveHandle(void)
{
    uint32_t current = g_ulLastHandle.load();
    uint32_t next;
    do {
        next = current >= UINT32_MAX - 1 ? 1 : current + 1;
    } while (!g_ulLastHandle.compare_exchange_weak(current, next));
    return next;
}

void MW_SDK_XP_ReturnLiveHandle(uint32_t ulHandle)
{
    if (ulHandle == 0) {
        return;
    }
    uint32_t expected = ulHandle;
    g_ulLastHandle.compare_exchange_strong(expected, ulHandle - 1);
}

void MW_SDK_XP_ResetLiveHandles(void)
{
    g_ulLastHandle.store(0);
}

uint32_t MW_SDK_XP_StartStream(const char *pcUri, const char *pcLocalIP, uint16_t usLocalPort, const char *pcDevIP,
                               int32_t bKeepAlive, SDK_LIVE_CB_S *pstLive)
{
    (void)pcDevIP;
    if (pcUri == nullptr || pcLocalIP == nullptr || pstLive == nullptr) {
        return SOAP_ERR_PARAM;
    }
    const int32_t type = pstLive->ulLinkMode == MW_SDK_LINK_TCP ? RM_STREAM_RTP_TCP : RM_STREAM_RTP_UDP;
    MW_SDK_XP_Log(kLevelInfo, 0, __LINE__,
                  "begin TAVO_RM_StartStream, enStreamType[%d] szLocalIP[%s] usLocalPort[%hu] bKeepAlive[%d]", type,
                  pcLocalIP, usLocalPort, bKeepAlive);
    uint64_t session = 0;
    char sessionText[SDK_RM_SESSION_TEXT_LEN] = "";
    // The handle is the view's before its stream runs: the first packets reach the application
    // with it. A start that fails gives it back.
    const uint32_t handle = MW_SDK_XP_NextLiveHandle();
    pstLive->ulLiveHandle.store(handle);
    g_pending.BeginStart();
    const uint32_t rc = TAVO_RM_StartStream(pcUri, type, pcLocalIP, usLocalPort, bKeepAlive, &session, sessionText);
    if (rc != 0) {
        g_pending.EndStart();
        pstLive->ulLiveHandle.store(0);
        MW_SDK_XP_ReturnLiveHandle(handle);
        MW_SDK_XP_Log(kLevelError, rc, __LINE__, "TAVO_RM_StartStream failed");
        return rc == RM_ERR_STREAMNUM_FULL ? SOAP_ERR_RM_NO_SLOT : SOAP_ERR_OPEN_STREAM;
    }
    pstLive->ulStreamKind = MW_SDK_STREAM_KIND_NET;
    SDK_CopyText(pstLive->szRmSession, sizeof pstLive->szRmSession, sessionText);
    // The packets that arrived before the session number was known go first, then the node is
    // found by its stream number.
    const uint32_t port = pstLive->ulPlayerPort;
    const bool input = pstLive->ulLinkMode == MW_SDK_LINK_TCP;
    g_pending.Attach(
        session,
        [port, input](const uint8_t *pucData, uint32_t ulLen) {
            if (input) {
                XPlayer_InputMediaData(port, pucData, ulLen);
            }
        },
        [&] { SetRmStream(pstLive, static_cast<int32_t>(session)); });
    g_pending.EndStart();
    return 0;
}

uint32_t MW_SDK_XP_StartPlay(SDK_LIVE_CB_S *pstLive)
{
    if (pstLive == nullptr) {
        return SOAP_ERR_PARAM;
    }
    if (pstLive->ulStreamKind == MW_SDK_STREAM_KIND_NET && pstLive->ulLinkMode == MW_SDK_LINK_TCP) {
        // The packets reach the input port from the RTSP client's data callback.
        MW_SDK_XP_Log(kLevelInfo, 0, __LINE__, "XPlayer_OpenInputStream start , ulXpPort[%lu]",
                      static_cast<unsigned long>(pstLive->ulPlayerPort));
        return 0;
    }
    XPlayer_SetPlayWindow(pstLive->ulPlayerPort, pstLive->ulPlayWindow);
    return XPlayer_StartPlay() == 0 ? 0u : static_cast<uint32_t>(SOAP_ERR_START_PLAY);
}

uint32_t MW_SDK_XP_StopPlay(SDK_LIVE_CB_S *pstLive)
{
    if (pstLive == nullptr || pstLive->ulStreamKind != MW_SDK_STREAM_KIND_NET) {
        return 0;
    }
    if (pstLive->ulLinkMode == MW_SDK_LINK_UDP) {
        XPlayer_CloseNetStream(pstLive->ulPlayerPort);
    } else if (pstLive->ulLinkMode == MW_SDK_LINK_TCP) {
        XPlayer_CloseInputStream(pstLive->ulPlayerPort);
    }
    return 0;
}

uint32_t MW_SDK_XP_StopStream(SDK_LIVE_CB_S *pstLive)
{
    if (pstLive == nullptr) {
        return SOAP_ERR_PARAM;
    }
    const int32_t stream = pstLive->lRmStream;
    if (stream < 0) {
        return 0;
    }
    const uint32_t rc = TAVO_RM_StopStream(static_cast<uint64_t>(stream));
    if (rc == 0) {
        SetRmStream(pstLive, -1); // a record kept after a failed stop can still be torn down
    }
    switch (rc) {
    case 0:
        return 0;
    case RM_ERR_NET_FAILED:
        return SOAP_ERR_RM_STOP;
    case RM_ERR_NET_TIMEOUT:
        return SOAP_ERR_TIMEOUT;
    default:
        return SOAP_ERR_COMMON;
    }
}

uint32_t MW_SDK_XP_StopVoice(void)
{
    return 0;
}

void MW_SDK_XP_DataCB(uint64_t ulSessionNo, const uint8_t *pucData, uint32_t ulLen)
{
    if (pucData == nullptr) {
        MW_SDK_XP_Log(kLevelError, SOAP_ERR_PARAM, __LINE__, "input param invalid, pcStreamBuf[%p]",
                      static_cast<const void *>(pucData));
        return;
    }
    uint32_t port = 0;
    uint32_t linkMode = 0;
    if (ulSessionNo > INT32_MAX) {
        return;
    }
    const auto stream = static_cast<int32_t>(ulSessionNo);
    if (!FindStreamTarget(stream, &port, &linkMode)) {
        // A stream without a node: held while a start may still attach it, else dropped.
        bool found = false;
        g_pending.HoldUnlessFound(ulSessionNo, pucData, ulLen,
                                  [&] { return found = FindStreamTarget(stream, &port, &linkMode); });
        if (!found) {
            return;
        }
    }
    if (linkMode == MW_SDK_LINK_TCP) {
        XPlayer_InputMediaData(port, pucData, ulLen); // a refused packet is not reported
    }
}

uint32_t SOAP_RealPlay(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, int32_t *plLiveHandle)
{
    if (pstUser == nullptr || pstLive == nullptr || plLiveHandle == nullptr || pstUser->pstLoginInfo == nullptr) {
        return SOAP_ERR_PARAM;
    }
    char localIP[SDK_IP_STR_LEN];
    SDK_IPIntToStr(pstLive->ulLocalIP, localIP);

    char uri[MW_SDK_STREAM_URI_LEN] = "";
    if (const uint32_t rc =
            MW_SDK_ONVIF_GetStreamUriByStream(pstUser, pstLive->ulStreamType, 0, pstLive->ulLinkMode, uri);
        rc != 0) {
        return rc;
    }
    if (pstLive->ulLinkMode != MW_SDK_LINK_UDP && pstLive->ulLinkMode != MW_SDK_LINK_TCP) {
        return SOAP_ERR_PARAM;
    }

    // The camera's address: the UDP socket takes media from it only.
    char devIP[SDK_ADDR_LEN];
    if (MW_SDK_GetIPFromURI(uri, devIP, sizeof devIP) != 0) {
        SDK_LOG(SOAP_ERR_PARAM, "Get device ip from URI fail, szStreamUri[%s]", uri);
        return SOAP_ERR_PARAM;
    }

    // The player side: an input port for TCP, a UDP socket on a port of the media scope.
    uint16_t localPort = static_cast<uint16_t>(pstLive->ulLocalMediaPort);
    if (pstLive->ulLinkMode == MW_SDK_LINK_TCP) {
        if (XPlayer_OpenInputStream(pstLive->ulPlayerPort, nullptr, 0) != 0) {
            return SOAP_ERR_OPEN_STREAM;
        }
    } else {
        if (const uint32_t rc =
                MW_SDK_GetUsablePort(MW_SDK_SOCK_UDP, MW_SDK_MEDIA_PORT_FIRST, MW_SDK_MEDIA_PORT_LAST, &localPort);
            rc != 0) {
            return rc;
        }
        if (XPlayer_OpenNetStream(pstLive->ulPlayerPort, localIP, localPort, devIP, 0, XPLAYER_TRANSPORT_UDP) != 0) {
            MW_SDK_XP_Log(kLevelError, SOAP_ERR_OPEN_STREAM, __LINE__, "XPlayer_OpenNetStream failed, ulXpPort[%lu]",
                          static_cast<unsigned long>(pstLive->ulPlayerPort));
            return SOAP_ERR_OPEN_STREAM;
        }
    }
    pstLive->ulStreamKind = MW_SDK_STREAM_KIND_NET;

    const SDK_LOGIN_INFO_S &info = *pstUser->pstLoginInfo;
    const bool ddns = std::strncmp(info.szUserName, MW_SDK_DDNS_USER_PREFIX, std::strlen(MW_SDK_DDNS_USER_PREFIX)) == 0;
    char bare[MW_SDK_STREAM_URI_LEN];
    std::memcpy(bare, uri, sizeof bare);
    if (MW_SDK_AddAuthToURI(uri, sizeof uri, ddns ? info.szUserID : info.szUserName, info.szPassword) != 0) {
        SDK_LOG(SOAP_ERR_PARAM, "Add auth to URI fail, szStreamUri[%s]", bare);
        MW_SDK_XP_StopPlay(pstLive);
        return SOAP_ERR_PARAM;
    }

    const uint32_t rc = MW_SDK_XP_StartStream(uri, localIP, localPort, devIP, 0, pstLive);
    std::memset(uri, 0, sizeof uri); // it carries the password
    if (rc != 0) {
        MW_SDK_XP_StopPlay(pstLive);
        return rc;
    }
    SDK_CopyText(pstLive->szUserID, sizeof pstLive->szUserID, info.szUserID);
    SDK_CopyText(pstLive->szDevIP, sizeof pstLive->szDevIP, devIP);
    pstLive->ulLocalMediaPort = localPort;
    pstLive->ulChannel = 0;

    if (const uint32_t playRc = MW_SDK_XP_StartPlay(pstLive); playRc != 0) {
        const uint32_t stopRc = MW_SDK_XP_StopStream(pstLive);
        if (stopRc != 0 && stopRc != SOAP_ERR_TIMEOUT) {
            MW_SDK_StopMediaStream(pstUser, pstLive);
        }
        MW_SDK_XP_StopPlay(pstLive);
        MW_SDK_XP_ReturnLiveHandle(pstLive->ulLiveHandle.exchange(0));
        return playRc;
    }
    *plLiveHandle = static_cast<int32_t>(pstLive->ulLiveHandle.load());
    return 0;
}

uint32_t SOAP_StopRealPlay(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive)
{
    if (pstUser == nullptr || pstLive == nullptr) {
        return SOAP_ERR_PARAM;
    }
    // The stream first: once its session is released no packet reaches the player's input, which
    // then closes with nothing more coming (packets for a closed input are refused as failures).
    const uint32_t rc = MW_SDK_XP_StopStream(pstLive);
    MW_SDK_XP_StopPlay(pstLive);
    return rc;
}

extern "C" {

uint32_t XPlayer_StartPlay(void)
{
    return 0;
}

uint32_t XPlayer_SetPlayWindow(uint32_t ulPort, uint32_t ulPlayWindow)
{
    (void)ulPort;
    (void)ulPlayWindow;
    return 0;
}

} // extern "C"
