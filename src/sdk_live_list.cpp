// The live list.
#include "sdk_live_list.h"

#include "sdk_alloc.h"
#include "sdk_ctx.h"
#include "sdk_media_list.h"

namespace {

// Binds the live list's head, lock, count, port cursor, port range and two error codes into the
// form the shared media-list routines take, so every operation below works on the same set.
SdkMediaList<SDK_LIVE_CB_S> LiveList(SDK_CTX_S &ctx)
{
    return {ctx.stLiveList,      ctx.stLiveLock,      ctx.ulLiveCount,    ctx.ulLivePortCursor,
            SDK_LIVE_PORT_FIRST, SDK_LIVE_PORT_LIMIT, VOLDEX_ERR_NO_LIVE, VOLDEX_ERR_NO_FREE_PORT};
}

// The first node that matches, under the list's read lock.
template <typename Match>
uint32_t FindLive(SDK_LIVE_CB_S **ppstLive, Match match)
{
    uint32_t ctxErr = 0;
    // The out pointer is checked here together with the context, because the walk below writes
    // through it without a check of its own.
    SDK_CTX_S *ctx = SDK_ListCtx(ppstLive != nullptr, &ctxErr);
    if (ctx == nullptr) {
        return ctxErr;
    }
    return SDK_MediaListWalk(LiveList(*ctx), false, [&](SDK_LIVE_CB_S &live) {
        // Returning false passes on to the next node. The out pointer is written only on a match,
        // so a failed search leaves the caller's variable as it was.
        if (!match(live)) {
            return false;
        }
        *ppstLive = &live;
        return true;
    });
}

} // namespace

uint32_t SDK_AddLiveCB(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S **ppstLive, bool bStarting)
{
    uint32_t ctxErr = 0;
    SDK_CTX_S *ctx = SDK_ListCtx(pstUser != nullptr && ppstLive != nullptr, &ctxErr);
    if (ctx == nullptr) {
        return ctxErr;
    }
    auto *live = SDK_NewRecord<SDK_LIVE_CB_S>();
    if (live == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESOURCE, "pstLiveNode is null");
        return VOLDEX_ERR_RESOURCE;
    }
    // With -1 stored, SDK_FindLiveCBByStream passes over this node for stream numbers from 0 up
    // until another value is set.
    live->lRmStream = -1;
    live->bStarting = bStarting; // before the node is listed: no clean-up ever sees it otherwise
    if (const uint32_t rc = SDK_MediaListAdd(LiveList(*ctx), pstUser, live); rc != 0) {
        return rc;
    }
    *ppstLive = live;
    return 0;
}

bool SDK_EndLiveStart(SDK_LIVE_CB_S *pstLive)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    // A missing context or null node gives the same false as the list routine can.
    if (ctx == nullptr || pstLive == nullptr) {
        return false;
    }
    return SDK_MediaListEndStart(LiveList(*ctx), pstLive);
}

uint32_t SDK_FindLiveCB(int32_t lLiveHandle, SDK_LIVE_CB_S **ppstLive)
{
    return FindLive(ppstLive, [lLiveHandle](const SDK_LIVE_CB_S &live) {
        // Handle 0 is refused before the comparison, so a node whose handle is still 0 cannot be
        // found by it. The cast compares bit patterns: -2 matches a stored 4294967294.
        return lLiveHandle != 0 && live.ulLiveHandle.load() == static_cast<uint32_t>(lLiveHandle);
    });
}

uint32_t SDK_LiveUserOf(int32_t lLiveHandle, uint32_t *pulUserID)
{
    SDK_LIVE_CB_S *found = nullptr;
    // The node pointer only satisfies FindLive; a null pulUserID is turned into a null out pointer
    // so that its argument check fails. The ID is copied during the walk, under the read lock, so
    // the caller never touches the node.
    return FindLive(pulUserID != nullptr ? &found : nullptr, [lLiveHandle, pulUserID](const SDK_LIVE_CB_S &live) {
        if (lLiveHandle == 0 || live.ulLiveHandle.load() != static_cast<uint32_t>(lLiveHandle)) {
            return false;
        }
        *pulUserID = live.ulUserID;
        return true;
    });
}

uint32_t SDK_ClaimLiveCB(int32_t lLiveHandle, SDK_LIVE_CB_S **ppstLive)
{
    return FindLive(ppstLive, [lLiveHandle](SDK_LIVE_CB_S &live) {
        // The handle is tested first, so the exchange marks no other live. Of two threads claiming
        // one handle, the first reads false and gets the node; the second reads true and finds no
        // match.
        return lLiveHandle != 0 && live.ulLiveHandle.load() == static_cast<uint32_t>(lLiveHandle) &&
               !live.bStopClaimed.exchange(true);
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
    // With no context or handle 0 there is nothing to remove, which counts as success.
    if (ctx == nullptr || lLiveHandle == 0) {
        return 0;
    }
    return SDK_MediaListRemove(LiveList(*ctx), [lLiveHandle](const SDK_LIVE_CB_S &live) {
        return live.ulLiveHandle.load() == static_cast<uint32_t>(lLiveHandle);
    });
}

uint32_t SDK_DelLiveCBNode(SDK_LIVE_CB_S *pstLive)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pstLive == nullptr) {
        return 0;
    }
    // Matching by address works whatever handle the node has, and pstLive itself is not
    // dereferenced in the comparison.
    return SDK_MediaListRemove(LiveList(*ctx), [pstLive](const SDK_LIVE_CB_S &live) { return &live == pstLive; });
}

uint32_t SDK_GetLiveCallbacksByPort(uint32_t ulPlayerPort, SDK_LIVE_CALLBACKS_S *pstOut)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pstOut == nullptr) {
        return VOLDEX_ERR_NO_LIVE;
    }
    return SDK_MediaListWalk(LiveList(*ctx), false, [&](const SDK_LIVE_CB_S &live) {
        if (live.ulPlayerPort != ulPlayerPort) {
            return false;
        }
        // The handle and callbacks are copied together within the walk, so the caller can use them
        // afterwards without keeping a pointer to the node.
        pstOut->ulLiveHandle = live.ulLiveHandle.load();
        pstOut->pfnSourceData = live.pfnSourceData;
        pstOut->pfnParseVideo = live.pfnParseVideo;
        pstOut->pfnDecodeVideo = live.pfnDecodeVideo;
        pstOut->pfnDecodeAudio = live.pfnDecodeAudio;
        return true;
    });
}

uint32_t SDK_UpdateLiveCB(int32_t lLiveHandle, void (*pfnUpdate)(SDK_LIVE_CB_S *pstLive, void *pArg), void *pArg)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr || pfnUpdate == nullptr || lLiveHandle == 0) {
        return VOLDEX_ERR_NO_LIVE;
    }
    return SDK_MediaListWalk(LiveList(*ctx), true, [&](SDK_LIVE_CB_S &live) {
        if (live.ulLiveHandle.load() != static_cast<uint32_t>(lLiveHandle)) {
            return false;
        }
        // The update runs inside the walk, so pfnUpdate should be brief and not call functions
        // here that walk the same list.
        pfnUpdate(&live, pArg);
        return true;
    });
}
