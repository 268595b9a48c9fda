// The live list.
#include "sdk_live_list.h"

#include "sdk_alloc.h"
#include "sdk_client.h"
#include "sdk_ctx.h"

namespace {

// Walks the live list under its lock for the first node that matches.
template <typename Match>
uint32_t FindLive(SDK_LIVE_CB_S **ppstLive, Match match)
{
    if (ppstLive == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return VOLDEX_ERR_NOT_INIT;
    }
    uint32_t result = VOLDEX_ERR_NO_LIVE;
    SDK_ReadLock(&ctx->stLiveLock);
    for (SDK_LIST_S *it = ctx->stLiveList.pstNext; it != &ctx->stLiveList; it = it->pstNext) {
        auto *live = reinterpret_cast<SDK_LIVE_CB_S *>(it);
        if (match(*live)) {
            *ppstLive = live;
            result = 0;
            break;
        }
    }
    SDK_Unlock(&ctx->stLiveLock);
    return result;
}

} // namespace

uint32_t SDK_AddLiveCB(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S **ppstLive)
{
    if (pstUser == nullptr || ppstLive == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return VOLDEX_ERR_NOT_INIT;
    }
    auto *live = SDK_NewRecord<SDK_LIVE_CB_S>();
    if (live == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESOURCE, "pstLiveNode is null");
        return VOLDEX_ERR_RESOURCE;
    }
    live->lRmStream = -1;
    const SDK_PLAYER_OPS_S ops = SDK_GetPlayerOps();
    uint32_t port = 0;
    if (ops.pfnGetPort == nullptr || ops.pfnGetPort(&port) != 0) {
        SDK_LOG(VOLDEX_ERR_PLAYER_PORT, "XPlayer_GetPort failed");
        SDK_DeleteRecord(live);
        return VOLDEX_ERR_PLAYER_PORT;
    }
    SDK_WriteLock(&ctx->stLiveLock);
    if (SDK_IsVmpUser(pstUser)) {
        if (ctx->ulLivePortCursor >= SDK_LIVE_PORT_LIMIT) {
            ctx->ulLivePortCursor = SDK_LIVE_PORT_FIRST;
        }
        uint16_t mediaPort = 0;
        if (SDK_GetFreeXpPort(SDK_PORT_KIND_TCP, static_cast<uint16_t>(ctx->ulLivePortCursor),
                              static_cast<uint16_t>(SDK_LIVE_PORT_LIMIT), &mediaPort) != 0) {
            SDK_Unlock(&ctx->stLiveLock);
            SDK_LOG(VOLDEX_ERR_NO_FREE_PORT, "SDK_GetFreeXpPort failed");
            if (ops.pfnFreePort != nullptr) {
                ops.pfnFreePort(port);
            }
            SDK_DeleteRecord(live);
            return VOLDEX_ERR_NO_FREE_PORT;
        }
        ctx->ulLivePortCursor = mediaPort + SDK_PORT_STEP;
        live->ulLocalMediaPort = mediaPort;
    }
    live->ulUserID = pstUser->ulUserID;
    live->ulPlayerPort = port;
    SDK_ListInsertHead(&ctx->stLiveList, &live->stLinks);
    ++ctx->ulLiveCount;
    SDK_Unlock(&ctx->stLiveLock);
    *ppstLive = live;
    return 0;
}

uint32_t SDK_FindLiveCB(int32_t lLiveHandle, SDK_LIVE_CB_S **ppstLive)
{
    return FindLive(ppstLive, [lLiveHandle](const SDK_LIVE_CB_S &live) {
        return lLiveHandle != 0 && live.ulLiveHandle.load() == static_cast<uint32_t>(lLiveHandle);
    });
}

uint32_t SDK_FindLiveCBByPort(uint32_t ulPlayerPort, SDK_LIVE_CB_S **ppstLive)
{
    return FindLive(ppstLive, [ulPlayerPort](const SDK_LIVE_CB_S &live) { return live.ulPlayerPort == ulPlayerPort; });
}

uint32_t SDK_FindLiveCBByStream(int32_t lRmStream, SDK_LIVE_CB_S **ppstLive)
{
    return FindLive(ppstLive, [lRmStream](const SDK_LIVE_CB_S &live) { return live.lRmStream == lRmStream; });
}

uint32_t SDK_DelLiveCB(int32_t lLiveHandle)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || lLiveHandle == 0) {
        return 0;
    }
    SDK_LIVE_CB_S *found = nullptr;
    SDK_WriteLock(&ctx->stLiveLock);
    for (SDK_LIST_S *it = ctx->stLiveList.pstNext; it != &ctx->stLiveList; it = it->pstNext) {
        auto *live = reinterpret_cast<SDK_LIVE_CB_S *>(it);
        if (live->ulLiveHandle.load() == static_cast<uint32_t>(lLiveHandle)) {
            SDK_ListUnlink(&live->stLinks);
            --ctx->ulLiveCount;
            found = live;
            break;
        }
    }
    SDK_Unlock(&ctx->stLiveLock);
    if (found != nullptr) {
        // The port is released outside the list lock: the player's threads look nodes up by port
        // under that lock while the port shuts down.
        const SDK_PLAYER_OPS_S ops = SDK_GetPlayerOps();
        if (ops.pfnFreePort != nullptr) {
            ops.pfnFreePort(found->ulPlayerPort);
        }
        SDK_DeleteRecord(found);
    }
    return 0;
}

uint32_t SDK_DelLiveCBNode(SDK_LIVE_CB_S *pstLive)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pstLive == nullptr) {
        return 0;
    }
    bool found = false;
    SDK_WriteLock(&ctx->stLiveLock);
    for (SDK_LIST_S *it = ctx->stLiveList.pstNext; it != &ctx->stLiveList; it = it->pstNext) {
        if (it == &pstLive->stLinks) {
            SDK_ListUnlink(it);
            --ctx->ulLiveCount;
            found = true;
            break;
        }
    }
    SDK_Unlock(&ctx->stLiveLock);
    if (found) {
        const SDK_PLAYER_OPS_S ops = SDK_GetPlayerOps();
        if (ops.pfnFreePort != nullptr) {
            ops.pfnFreePort(pstLive->ulPlayerPort);
        }
        SDK_DeleteRecord(pstLive);
    }
    return 0;
}

uint32_t SDK_GetLiveCallbacksByPort(uint32_t ulPlayerPort, SDK_LIVE_CALLBACKS_S *pstOut)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pstOut == nullptr) {
        return VOLDEX_ERR_NO_LIVE;
    }
    uint32_t result = VOLDEX_ERR_NO_LIVE;
    SDK_ReadLock(&ctx->stLiveLock);
    for (SDK_LIST_S *it = ctx->stLiveList.pstNext; it != &ctx->stLiveList; it = it->pstNext) {
        const auto *live = reinterpret_cast<const SDK_LIVE_CB_S *>(it);
        if (live->ulPlayerPort == ulPlayerPort) {
            pstOut->ulLiveHandle = live->ulLiveHandle.load();
            pstOut->pfnSourceData = live->pfnSourceData;
            pstOut->pfnParseVideo = live->pfnParseVideo;
            pstOut->pfnDecodeVideo = live->pfnDecodeVideo;
            pstOut->pfnDecodeAudio = live->pfnDecodeAudio;
            result = 0;
            break;
        }
    }
    SDK_Unlock(&ctx->stLiveLock);
    return result;
}

uint32_t SDK_UpdateLiveCB(int32_t lLiveHandle, void (*pfnUpdate)(SDK_LIVE_CB_S *pstLive, void *pArg), void *pArg)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pfnUpdate == nullptr || lLiveHandle == 0) {
        return VOLDEX_ERR_NO_LIVE;
    }
    uint32_t result = VOLDEX_ERR_NO_LIVE;
    SDK_WriteLock(&ctx->stLiveLock);
    for (SDK_LIST_S *it = ctx->stLiveList.pstNext; it != &ctx->stLiveList; it = it->pstNext) {
        auto *live = reinterpret_cast<SDK_LIVE_CB_S *>(it);
        if (live->ulLiveHandle.load() == static_cast<uint32_t>(lLiveHandle)) {
            pfnUpdate(live, pArg);
            result = 0;
            break;
        }
    }
    SDK_Unlock(&ctx->stLiveLock);
    return result;
}
