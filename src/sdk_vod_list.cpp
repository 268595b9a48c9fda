// The playback list.
#include "sdk_vod_list.h"

#include "sdk_alloc.h"
#include "sdk_ctx.h"
#include "sdk_media_list.h"

namespace {

// A playback that finds no free local media port fails with the probe's own code.
SdkMediaList<SDK_VOD_CB_S> VodList(SDK_CTX_S &ctx)
{
    // Ties the context's playback list, lock, count and port cursor to the port range and the
    // not-found code. The functions below reach the list through this one description, so they
    // share one lock and one result for a missing playback.
    return {ctx.stVodList,      ctx.stVodLock,      ctx.ulVodCount,         ctx.ulVodPortCursor,
            SDK_VOD_PORT_FIRST, SDK_VOD_PORT_LIMIT, VOLDEX_ERR_NO_PLAYBACK, 0};
}

// Shared look-up behind the find, claim and user functions. The match runs under the list's lock,
// and the first node it accepts ends the walk; a null out pointer is turned into an error by
// SDK_ListCtx before any walk.
template <typename Match>
uint32_t FindVod(SDK_VOD_CB_S **ppstVod, Match match)
{
    uint32_t ctxErr = 0;
    SDK_CTX_S *ctx = SDK_ListCtx(ppstVod != nullptr, &ctxErr);
    if (ctx == nullptr) {
        return ctxErr;
    }
    return SDK_MediaListWalk(VodList(*ctx), false, [&](SDK_VOD_CB_S &vod) {
        if (!match(vod)) {
            return false;
        }
        *ppstVod = &vod;
        return true;
    });
}

} // namespace

uint32_t SDK_AddVodCB(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S **ppstVod, bool bStarting)
{
    uint32_t ctxErr = 0;
    SDK_CTX_S *ctx = SDK_ListCtx(pstUser != nullptr && ppstVod != nullptr, &ctxErr);
    if (ctx == nullptr) {
        return ctxErr;
    }
    auto *vod = SDK_NewRecord<SDK_VOD_CB_S>();
    if (vod == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESOURCE, "pstVodNode is null");
        return VOLDEX_ERR_RESOURCE;
    }
    vod->bStarting = bStarting; // before the node is listed: no clean-up ever sees it otherwise
    if (const uint32_t rc = SDK_MediaListAdd(VodList(*ctx), pstUser, vod); rc != 0) {
        return rc;
    }
    *ppstVod = vod;
    return 0;
}

// Without a context or node it answers false, the same as a start that no clean-up has touched.
bool SDK_EndVodStart(SDK_VOD_CB_S *pstVod)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pstVod == nullptr) {
        return false;
    }
    return SDK_MediaListEndStart(VodList(*ctx), pstVod);
}

uint32_t SDK_FindVodCB(int32_t lVodHandle, SDK_VOD_CB_S **ppstVod)
{
    return FindVod(ppstVod, [lVodHandle](const SDK_VOD_CB_S &vod) {
        // Handle 0 is refused explicitly because playbacks still opening carry 0 and would
        // otherwise match.
        return lVodHandle != 0 && vod.ulVodHandle.load() == static_cast<uint32_t>(lVodHandle);
    });
}

uint32_t SDK_VodUserOf(int32_t lVodHandle, uint32_t *pulUserID)
{
    SDK_VOD_CB_S *found = nullptr;
    // The local pointer only satisfies FindVod's null check; the result is the user ID copied
    // inside the match, so the caller never touches the node after the lock is released.
    return FindVod(pulUserID != nullptr ? &found : nullptr, [lVodHandle, pulUserID](const SDK_VOD_CB_S &vod) {
        if (lVodHandle == 0 || vod.ulVodHandle.load() != static_cast<uint32_t>(lVodHandle)) {
            return false;
        }
        *pulUserID = vod.ulUserID;
        return true;
    });
}

uint32_t SDK_ClaimVodCB(int32_t lVodHandle, SDK_VOD_CB_S **ppstVod)
{
    return FindVod(ppstVod, [lVodHandle](SDK_VOD_CB_S &vod) {
        // The order of the tests matters: the exchange sets the claim, so it may run only on the
        // node whose handle matches. A second claimer gets true back from the exchange, matches
        // nothing and ends with the not-found code.
        return lVodHandle != 0 && vod.ulVodHandle.load() == static_cast<uint32_t>(lVodHandle) &&
               !vod.bStopClaimed.exchange(true);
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
    return SDK_MediaListRemove(VodList(*ctx), [lVodHandle](const SDK_VOD_CB_S &vod) {
        return vod.ulVodHandle.load() == static_cast<uint32_t>(lVodHandle);
    });
}

uint32_t SDK_DelVodCBNode(SDK_VOD_CB_S *pstVod)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pstVod == nullptr) {
        return 0;
    }
    // Matches by address alone, without reading through pstVod, so a node that has already left
    // the list simply matches nothing.
    return SDK_MediaListRemove(VodList(*ctx), [pstVod](const SDK_VOD_CB_S &vod) { return &vod == pstVod; });
}

uint32_t SDK_GetVodCallbacksByPort(uint32_t ulPlayerPort, SDK_VOD_CALLBACKS_S *pstOut)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pstOut == nullptr) {
        return VOLDEX_ERR_NO_PLAYBACK;
    }
    return SDK_MediaListWalk(VodList(*ctx), false, [&](const SDK_VOD_CB_S &vod) {
        if (vod.ulPlayerPort != ulPlayerPort) {
            return false;
        }
        // The values are copied out while the lock is held, so the caller can invoke the callbacks
        // later without holding the list or the node.
        pstOut->ulVodHandle = vod.ulVodHandle.load();
        pstOut->pfnParseVideo = vod.pfnParseVideo;
        pstOut->pfnDecodeVideo = vod.pfnDecodeVideo;
        pstOut->pfnDecodeAudio = vod.pfnDecodeAudio;
        return true;
    });
}

// A missing context, a null function and handle 0 all end as VOLDEX_ERR_NO_PLAYBACK, like a handle
// that is not listed.
uint32_t SDK_UpdateVodCB(int32_t lVodHandle, void (*pfnUpdate)(SDK_VOD_CB_S *pstVod, void *pArg), void *pArg)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pfnUpdate == nullptr || lVodHandle == 0) {
        return VOLDEX_ERR_NO_PLAYBACK;
    }
    return SDK_MediaListWalk(VodList(*ctx), true, [&](SDK_VOD_CB_S &vod) {
        if (vod.ulVodHandle.load() != static_cast<uint32_t>(lVodHandle)) {
            return false;
        }
        // Runs with the list's lock held, so the function must be short and must not call the
        // functions of this list, which take the same lock.
        pfnUpdate(&vod, pArg);
        return true;
    });
}
