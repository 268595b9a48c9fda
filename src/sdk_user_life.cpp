// The life of a user record (see sdk_user_life.h).
#include "sdk_user_life.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "sdk_alloc.h"
#include "sdk_ctx.h"
#include "sdk_driver.h"
#include "sdk_err_table.h"
#include "sdk_live_list.h"
#include "sdk_ports.h"
#include "sdk_talk_list.h"
#include "sdk_user.h"
#include "sdk_vod_find.h"
#include "sdk_vod_list.h"
#include "t2u/sdk_t2u.h"

namespace {

constexpr int32_t kHoldDead = -1000000; // a record being freed: no hold is taken any more

// A hold on the user: refused once the record is being freed, and (unless bMarkedToo) once it
// is being logged out.
uint32_t Hold(uint32_t ulUserID, bool bMarkedToo, SDK_USER_CB_S **ppstUser)
{
    return SDK_TakeUserCB(
        ulUserID,
        [](SDK_USER_CB_S *pstUser, void *pMarkedToo) {
            const bool markedToo = *static_cast<const bool *>(pMarkedToo);
            if ((!markedToo && SDK_UserMarkedForLogout(pstUser)) || pstUser->lRefCount.load() < 0) {
                return false;
            }
            pstUser->lRefCount.fetch_add(1);
            return true;
        },
        &bMarkedToo, ppstUser);
}

// Whether a clean-up leaves the node to its starter (under the list's lock): a live view or
// playback whose start is in flight is marked abandoned, and its starter stops and frees it once
// the driver returns (stopped or freed here, the driver would go on writing into it).
template <typename Node>
bool LeftToStarter(Node *node)
{
    if constexpr (std::is_same_v<Node, SDK_LIVE_CB_S> || std::is_same_v<Node, SDK_VOD_CB_S>) {
        if (node->bStarting.load()) {
            node->bAbandoned = true;
        }
        return node->bAbandoned.load();
    }
    return false;
}

// Whether a clean-up takes the node's stop (under the list's lock): false for a live view or
// playback whose own stop claimed it first, which frees it.
template <typename Node>
bool ClaimedForCleanUp(Node *node)
{
    if constexpr (std::is_same_v<Node, SDK_LIVE_CB_S> || std::is_same_v<Node, SDK_VOD_CB_S>) {
        return !node->bStopClaimed.exchange(true);
    }
    return true;
}

// Nodes of one list that belong to the user (under the list's lock), claimed for the clean-up, but
// those left to their starter or to their own stop.
template <typename Node>
std::vector<Node *> NodesOf(SDK_LIST_S *pstHead, SDK_LOCK_S *pstLock, uint32_t ulUserID)
{
    std::vector<Node *> nodes;
    SDK_ReadLock(pstLock);
    for (SDK_LIST_S *it = pstHead->pstNext; it != pstHead; it = it->pstNext) {
        auto *node = reinterpret_cast<Node *>(it);
        if (node->ulUserID == ulUserID && !LeftToStarter(node) && ClaimedForCleanUp(node)) {
            nodes.push_back(node);
        }
    }
    SDK_Unlock(pstLock);
    return nodes;
}

// Unlinks and frees the user's nodes of one list under its lock; release(node) runs first. With
// ONLY, just those of its nodes still listed: the nodes a clean-up stopped, never one that
// started while it stopped them.
template <typename Node, typename Release>
void FreeNodesOf(SDK_LIST_S *pstHead, SDK_LOCK_S *pstLock, uint32_t *pulCount, uint32_t ulUserID, Release release,
                 const std::vector<Node *> *only = nullptr)
{
    SDK_WriteLock(pstLock);
    for (SDK_LIST_S *it = pstHead->pstNext; it != pstHead;) {
        auto *node = reinterpret_cast<Node *>(it);
        it = it->pstNext;
        if (node->ulUserID != ulUserID) {
            continue;
        }
        if (only != nullptr && std::find(only->begin(), only->end(), node) == only->end()) {
            continue;
        }
        release(node);
        SDK_ListUnlink(&node->stLinks);
        --*pulCount;
        SDK_DeleteRecord(node);
    }
    SDK_Unlock(pstLock);
}

// The driver entry for a user, or null when the user's protocol has none.
template <typename Entry>
Entry DriverEntry(const SDK_USER_CB_S *pstUser, Entry SDK_DRIVER_S::*pEntry)
{
    const SDK_DRIVER_S *driver = SDK_DriverOf(pstUser);
    return driver != nullptr ? driver->*pEntry : nullptr;
}

} // namespace

// The player half of a stop, which also runs when the device half failed: nothing of the
// stream is left running on this side.
void SDK_StopLiveLocally(const SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive)
{
    if (auto stop = DriverEntry(pstUser, &SDK_DRIVER_S::pfnStopLiveLocal); stop != nullptr) {
        stop(pstLive);
    }
}

void SDK_StopVodLocally(const SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod)
{
    if (auto stop = DriverEntry(pstUser, &SDK_DRIVER_S::pfnStopVodLocal); stop != nullptr) {
        stop(pstVod);
    }
}

namespace {

// 1 when the stop's device side took it, else 0 with the failure reported.
uint32_t StopResult(uint32_t ulCode, const char *pcFailText)
{
    return SDK_REPORT(ulCode, "%s", pcFailText) == 0 ? 1 : 0;
}

void FreePlayerPort(uint32_t ulPort)
{
    if (const auto free = SDK_Player().pfnFreePort; free != nullptr) {
        free(ulPort);
    }
}

} // namespace

uint32_t SDK_HoldUser(int32_t lUserID, SDK_USER_CB_S **ppstUser)
{
    return Hold(static_cast<uint32_t>(lUserID), false, ppstUser);
}

uint32_t SDK_HoldUserAny(uint32_t ulUserID, SDK_USER_CB_S **ppstUser)
{
    return Hold(ulUserID, true, ppstUser);
}

void SDK_ReleaseUser(SDK_USER_CB_S *pstUser)
{
    if (pstUser != nullptr) {
        pstUser->lRefCount.fetch_sub(1);
    }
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
        if (user->pstLoginInfo == nullptr || SDK_UserMarkedForLogout(user) || user->lRefCount.load() < 0) {
            continue;
        }
        bool same;
        {
            std::lock_guard<std::mutex> sub(SDK_SubscriptionLock());
            same = std::strncmp(user->pstLoginInfo->szSubscribeRef, pcRef, SDK_SUB_REF_LEN - 1) == 0;
        }
        if (same) {
            user->lRefCount.fetch_add(1);
            *ppstUser = user;
            rc = 0;
            break;
        }
    }
    SDK_Unlock(&ctx->stUserLock);
    return rc;
}

void SDK_MarkLogout(SDK_USER_CB_S *pstUser)
{
    pstUser->ulLogoutMark.store(1);
}

void SDK_DestroyUserTunnel(SDK_USER_CB_S *pstUser)
{
    void *t2u = __atomic_exchange_n(&pstUser->pstT2U, nullptr, __ATOMIC_ACQ_REL);
    if (t2u != nullptr) {
        SDK_T2U_Destroy(static_cast<SDK_T2U_S *>(t2u));
    }
    __atomic_store_n(&pstUser->lCloudLink, 0, __ATOMIC_RELAXED); // two logouts may race here
}

bool SDK_FreeUserWhenIdle(SDK_USER_CB_S *pstUser, uint32_t ulStepMs)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (pstUser == nullptr || ctx == nullptr) {
        return false;
    }
    if (pstUser->ulFreeClaim.exchange(1) != 0) {
        SDK_ReleaseUser(pstUser); // another check frees it
        return false;
    }
    SDK_VMP_USER_S *vmp = pstUser->pstVmp;
    for (;;) {
        // Decided under the user-list lock, under which every hold is taken: once the count is
        // dead nobody can take a new one.
        SDK_WriteLock(&ctx->stUserLock);
        pthread_mutex_lock(&vmp->stConnMutex);
        const bool drained = SDK_ListEmpty(&vmp->stConnList) != 0;
        pthread_mutex_unlock(&vmp->stConnMutex);
        int32_t expected = 1;
        const bool idle = drained && pstUser->lRefCount.compare_exchange_strong(expected, kHoldDead);
        SDK_Unlock(&ctx->stUserLock);
        if (idle) {
            break;
        }
        SDK_SleepMs(ulStepMs);
    }
    SDK_CloseUserAlarm(pstUser);
    SDK_DestroyUserTunnel(pstUser);
    SDK_FreeUserCB(pstUser);
    return true;
}

uint32_t SDK_StopLiveNode(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive)
{
    const auto stop = DriverEntry(pstUser, &SDK_DRIVER_S::pfnStopLive);
    const uint32_t rc = stop != nullptr ? stop(pstUser, pstLive) : 0;
    if (rc != 0) {
        SDK_StopLiveLocally(pstUser, pstLive);
    }
    return StopResult(rc, "Stop RealPlay failed");
}

uint32_t SDK_StopTalkNode(SDK_USER_CB_S *pstUser, SDK_TALK_CB_S *pstTalk)
{
    if (const uint32_t rc = SDK_StopTalkXp(pstTalk); rc != 0) {
        SDK_REPORT(SDK_PlayerErrToSdk(rc), "SDK_StopTalkXp failed");
    }
    const auto stop = DriverEntry(pstUser, &SDK_DRIVER_S::pfnStopTalk);
    return StopResult(stop != nullptr ? stop(pstUser, pstTalk) : 0, "VMP_StopVoiceCom failed");
}

uint32_t SDK_StopVodNode(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod)
{
    const auto stop = DriverEntry(pstUser, &SDK_DRIVER_S::pfnStopVod);
    if (stop == nullptr) {
        SDK_SetLastError(VOLDEX_ERR_NOT_SUPPORT);
        return 0;
    }
    const uint32_t rc = stop(pstUser, pstVod);
    if (rc != 0) {
        SDK_StopVodLocally(pstUser, pstVod);
    }
    return StopResult(rc, "VMP_StopPlayBack is failed");
}

namespace {
void FreeSearchesOf(SDK_CTX_S *ctx, uint32_t id)
{
    FreeNodesOf<SDK_VOD_FIND_S>(&ctx->stFindList, &ctx->stFindLock, &ctx->ulFindCount, id,
                                [](SDK_VOD_FIND_S *find) { SDK_ClearVodFind(find); });
}
} // namespace

void SDK_ReleaseUserSessions(SDK_USER_CB_S *pstUser, bool bDeviceStop)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (pstUser == nullptr || ctx == nullptr) {
        return;
    }
    const uint32_t id = pstUser->ulUserID;

    // Live views: stop each (no list lock held while the device or player is asked), then free.
    const auto lives = NodesOf<SDK_LIVE_CB_S>(&ctx->stLiveList, &ctx->stLiveLock, id);
    for (SDK_LIVE_CB_S *live : lives) {
        if (bDeviceStop) {
            SDK_StopLiveNode(pstUser, live);
        } else {
            SDK_StopLiveLocally(pstUser, live);
        }
    }
    FreeNodesOf<SDK_LIVE_CB_S>(
        &ctx->stLiveList, &ctx->stLiveLock, &ctx->ulLiveCount, id,
        [](SDK_LIVE_CB_S *live) { FreePlayerPort(live->ulPlayerPort); }, &lives);

    for (SDK_TALK_CB_S *talk : NodesOf<SDK_TALK_CB_S>(&ctx->stTalkList, &ctx->stTalkLock, id)) {
        if (bDeviceStop) {
            SDK_StopTalkNode(pstUser, talk);
        } else {
            SDK_StopTalkXp(talk);
        }
    }
    FreeNodesOf<SDK_TALK_CB_S>(&ctx->stTalkList, &ctx->stTalkLock, &ctx->ulTalkCount, id, [](SDK_TALK_CB_S *) {});

    const auto vods = NodesOf<SDK_VOD_CB_S>(&ctx->stVodList, &ctx->stVodLock, id);
    for (SDK_VOD_CB_S *vod : vods) {
        if (bDeviceStop) {
            SDK_StopVodNode(pstUser, vod);
        } else {
            SDK_StopVodLocally(pstUser, vod);
        }
    }
    FreeNodesOf<SDK_VOD_CB_S>(
        &ctx->stVodList, &ctx->stVodLock, &ctx->ulVodCount, id,
        [](SDK_VOD_CB_S *vod) { FreePlayerPort(vod->ulPlayerPort); }, &vods);

    FreeSearchesOf(ctx, id);
}

int32_t SDK_LogoutUser(SDK_USER_CB_S *pstUser)
{
    // The stops and the logout below may meet a device that no longer knows the session: that is
    // the end asked for, not a loss to report.
    pstUser->ulSessionGone.store(1);
    SDK_ReleaseUserSessions(pstUser, true);
    const auto logout = DriverEntry(pstUser, &SDK_DRIVER_S::pfnLogout);
    const uint32_t rc = logout != nullptr ? logout(pstUser) : 0;
    SDK_MarkLogout(pstUser);
    // A search that ended after the clean-up above was listed before the mark: it goes now (one
    // ending later is refused by the mark).
    if (SDK_CTX_S *ctx = SDK_GetCtx()) {
        FreeSearchesOf(ctx, pstUser->ulUserID);
    }
    // The user is marked either way: its tunnel is not used any more.
    SDK_DestroyUserTunnel(pstUser);
    return SDK_REPORT(rc, "logout failed") == 0 ? 1 : 0;
}

uint32_t SDK_CleanUser(int32_t lUserID)
{
    SDK_USER_CB_S *user = nullptr;
    if (const uint32_t rc = SDK_HoldUser(lUserID, &user); rc != 0) {
        SDK_REPORT(rc, "SDK_FindUserCB failed");
        return 0;
    }
    SDK_ReleaseUserSessions(user, false);
    SDK_MarkLogout(user);
    // The device holds the alarm binding of this session until the connection goes: closed now, so
    // that the next login's binding is the only one the device serves (the record itself waits for
    // its requests to drain).
    SDK_CloseUserAlarm(user);
    SDK_ReleaseUser(user);
    return 1;
}
