// The playback list.
#include "sdk_vod_list.h"

#include "sdk_alloc.h"
#include "sdk_client.h"
#include "sdk_ctx.h"

namespace {

template <typename Match>
uint32_t FindVod(SDK_VOD_CB_S **ppstVod, Match match)
{
    if (ppstVod == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return VOLDEX_ERR_NOT_INIT;
    }
    uint32_t result = VOLDEX_ERR_NO_PLAYBACK;
    SDK_ReadLock(&ctx->stVodLock);
    for (SDK_LIST_S *it = ctx->stVodList.pstNext; it != &ctx->stVodList; it = it->pstNext) {
        auto *vod = reinterpret_cast<SDK_VOD_CB_S *>(it);
        if (match(*vod)) {
            *ppstVod = vod;
            result = 0;
            break;
        }
    }
    SDK_Unlock(&ctx->stVodLock);
    return result;
}

} // namespace

uint32_t SDK_AddVodCB(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S **ppstVod)
{
    if (pstUser == nullptr || ppstVod == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return VOLDEX_ERR_NOT_INIT;
    }
    auto *vod = SDK_NewRecord<SDK_VOD_CB_S>();
    if (vod == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESOURCE, "pstVodNode is null");
        return VOLDEX_ERR_RESOURCE;
    }
    const SDK_PLAYER_OPS_S ops = SDK_GetPlayerOps();
    uint32_t port = 0;
    if (ops.pfnGetPort == nullptr || ops.pfnGetPort(&port) != 0) {
        SDK_LOG(VOLDEX_ERR_PLAYER_PORT, "XPlayer_GetPort failed");
        SDK_DeleteRecord(vod);
        return VOLDEX_ERR_PLAYER_PORT;
    }
    SDK_WriteLock(&ctx->stVodLock);
    if (SDK_IsVmpUser(pstUser)) {
        if (ctx->ulVodPortCursor >= SDK_VOD_PORT_LIMIT) {
            ctx->ulVodPortCursor = SDK_VOD_PORT_FIRST;
        }
        uint16_t mediaPort = 0;
        const uint32_t rc = SDK_GetFreeXpPort(SDK_PORT_KIND_TCP, static_cast<uint16_t>(ctx->ulVodPortCursor),
                                              static_cast<uint16_t>(SDK_VOD_PORT_LIMIT), &mediaPort);
        if (rc != 0) {
            SDK_Unlock(&ctx->stVodLock);
            SDK_LOG(rc, "SDK_GetFreeXpPort failed");
            if (ops.pfnFreePort != nullptr) {
                ops.pfnFreePort(port);
            }
            SDK_DeleteRecord(vod);
            return rc;
        }
        ctx->ulVodPortCursor = mediaPort + SDK_PORT_STEP;
        vod->ulLocalMediaPort = mediaPort;
    }
    vod->ulUserID = pstUser->ulUserID;
    vod->ulPlayerPort = port;
    SDK_ListInsertHead(&ctx->stVodList, &vod->stLinks);
    ++ctx->ulVodCount;
    SDK_Unlock(&ctx->stVodLock);
    *ppstVod = vod;
    return 0;
}

uint32_t SDK_FindVodCB(int32_t lVodHandle, SDK_VOD_CB_S **ppstVod)
{
    return FindVod(ppstVod, [lVodHandle](const SDK_VOD_CB_S &vod) {
        return lVodHandle != 0 && vod.ulVodHandle.load() == static_cast<uint32_t>(lVodHandle);
    });
}

uint32_t SDK_FindVodCBByPort(uint32_t ulPlayerPort, SDK_VOD_CB_S **ppstVod)
{
    return FindVod(ppstVod, [ulPlayerPort](const SDK_VOD_CB_S &vod) { return vod.ulPlayerPort == ulPlayerPort; });
}

uint32_t SDK_DelVodCB(int32_t lVodHandle)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || lVodHandle == 0) {
        return 0;
    }
    SDK_VOD_CB_S *found = nullptr;
    SDK_WriteLock(&ctx->stVodLock);
    for (SDK_LIST_S *it = ctx->stVodList.pstNext; it != &ctx->stVodList; it = it->pstNext) {
        auto *vod = reinterpret_cast<SDK_VOD_CB_S *>(it);
        if (vod->ulVodHandle.load() == static_cast<uint32_t>(lVodHandle)) {
            SDK_ListUnlink(&vod->stLinks);
            --ctx->ulVodCount;
            found = vod;
            break;
        }
    }
    SDK_Unlock(&ctx->stVodLock);
    if (found != nullptr) {
        // Released outside the list lock, as for live views.
        const SDK_PLAYER_OPS_S ops = SDK_GetPlayerOps();
        if (ops.pfnFreePort != nullptr) {
            ops.pfnFreePort(found->ulPlayerPort);
        }
        SDK_DeleteRecord(found);
    }
    return 0;
}

uint32_t SDK_DelVodCBNode(SDK_VOD_CB_S *pstVod)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pstVod == nullptr) {
        return 0;
    }
    bool found = false;
    SDK_WriteLock(&ctx->stVodLock);
    for (SDK_LIST_S *it = ctx->stVodList.pstNext; it != &ctx->stVodList; it = it->pstNext) {
        if (it == &pstVod->stLinks) {
            SDK_ListUnlink(it);
            --ctx->ulVodCount;
            found = true;
            break;
        }
    }
    SDK_Unlock(&ctx->stVodLock);
    if (found) {
        const SDK_PLAYER_OPS_S ops = SDK_GetPlayerOps();
        if (ops.pfnFreePort != nullptr) {
            ops.pfnFreePort(pstVod->ulPlayerPort);
        }
        SDK_DeleteRecord(pstVod);
    }
    return 0;
}

uint32_t SDK_GetVodCallbacksByPort(uint32_t ulPlayerPort, SDK_VOD_CALLBACKS_S *pstOut)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pstOut == nullptr) {
        return VOLDEX_ERR_NO_PLAYBACK;
    }
    uint32_t result = VOLDEX_ERR_NO_PLAYBACK;
    SDK_ReadLock(&ctx->stVodLock);
    for (SDK_LIST_S *it = ctx->stVodList.pstNext; it != &ctx->stVodList; it = it->pstNext) {
        const auto *vod = reinterpret_cast<const SDK_VOD_CB_S *>(it);
        if (vod->ulPlayerPort == ulPlayerPort) {
            pstOut->ulVodHandle = vod->ulVodHandle.load();
            pstOut->pfnParseVideo = vod->pfnParseVideo;
            pstOut->pfnDecodeVideo = vod->pfnDecodeVideo;
            pstOut->pfnDecodeAudio = vod->pfnDecodeAudio;
            result = 0;
            break;
        }
    }
    SDK_Unlock(&ctx->stVodLock);
    return result;
}

uint32_t SDK_UpdateVodCB(int32_t lVodHandle, void (*pfnUpdate)(SDK_VOD_CB_S *pstVod, void *pArg), void *pArg)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pfnUpdate == nullptr || lVodHandle == 0) {
        return VOLDEX_ERR_NO_PLAYBACK;
    }
    uint32_t result = VOLDEX_ERR_NO_PLAYBACK;
    SDK_WriteLock(&ctx->stVodLock);
    for (SDK_LIST_S *it = ctx->stVodList.pstNext; it != &ctx->stVodList; it = it->pstNext) {
        auto *vod = reinterpret_cast<SDK_VOD_CB_S *>(it);
        if (vod->ulVodHandle.load() == static_cast<uint32_t>(lVodHandle)) {
            pfnUpdate(vod, pArg);
            result = 0;
            break;
        }
    }
    SDK_Unlock(&ctx->stVodLock);
    return result;
}
