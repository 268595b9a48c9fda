// User records and the user list.
#include "sdk_user.h"

#include "sdk_alloc.h"
#include "sdk_ctx.h"

// Builds user records, links them into the context's user list, looks them up there by ID and
// tears them down. The user-list lock guards the list and its count, and when a user's connection
// mutex is held as well, it is taken second. Freeing unlinks a record under that lock and deletes
// it afterwards, while the alarm connection is detached and closed by a separate call.
uint32_t SDK_CreateUserCB(SDK_USER_CB_S **ppstUser)
{
    uint32_t ctxErr = 0;
    SDK_CTX_S *ctx = SDK_ListCtx(ppstUser != nullptr, &ctxErr);
    if (ctx == nullptr) {
        return ctxErr;
    }
    auto *user = SDK_NewRecord<SDK_USER_CB_S>();
    if (user == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESOURCE, "pstUserCB malloc memory err");
        return VOLDEX_ERR_RESOURCE;
    }
    user->pstVmp = SDK_NewRecord<SDK_VMP_USER_S>();
    if (user->pstVmp == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESOURCE, "pstVMPUserCB malloc memory err");
        SDK_DeleteRecord(user);
        return VOLDEX_ERR_RESOURCE;
    }
    user->pstLoginInfo = SDK_NewRecord<SDK_LOGIN_INFO_S>();
    if (user->pstLoginInfo == nullptr) {
        SDK_DeleteRecord(user->pstVmp);
        SDK_DeleteRecord(user);
        return VOLDEX_ERR_RESOURCE;
    }
    // Until this succeeds, failures undo the allocations by hand: SDK_DeleteUserRecord would lock
    // and destroy a mutex that was never initialised.
    if (pthread_mutex_init(&user->pstVmp->stConnMutex, nullptr) != 0) {
        SDK_LOG(VOLDEX_ERR_LOCK_INIT, "mutex init err");
        SDK_DeleteRecord(user->pstLoginInfo);
        SDK_DeleteRecord(user->pstVmp);
        SDK_DeleteRecord(user);
        return VOLDEX_ERR_SYSTEM_CALL;
    }
    SDK_ListInit(&user->pstVmp->stConnList);
    user->pstVmp->lConnCount = 0;
    SDK_ListInit(&user->stLinks);

    // Linked in last, since other threads can reach the record as soon as the lock is released.
    SDK_WriteLock(&ctx->stUserLock);
    SDK_ListInsertHead(&ctx->stUserList, &user->stLinks);
    ++ctx->ulUserCount;
    SDK_Unlock(&ctx->stUserLock);
    *ppstUser = user;
    return 0;
}

uint32_t SDK_TakeUserCB(uint32_t ulUserID, bool (*pfnTake)(SDK_USER_CB_S *pstUser, void *pArg), void *pArg,
                        SDK_USER_CB_S **ppstUser)
{
    uint32_t ctxErr = 0;
    SDK_CTX_S *ctx = SDK_ListCtx(ppstUser != nullptr, &ctxErr);
    if (ctx == nullptr) {
        return ctxErr;
    }
    uint32_t result = VOLDEX_ERR_NO_USER;
    // ID 0 belongs to logins still under way: never handed out by number.
    if (ulUserID == 0) {
        return result;
    }
    SDK_ReadLock(&ctx->stUserLock);
    for (SDK_LIST_S *it = ctx->stUserList.pstNext; it != &ctx->stUserList; it = it->pstNext) {
        auto *user = reinterpret_cast<SDK_USER_CB_S *>(it);
        if (user->ulUserID != ulUserID) {
            continue;
        }
        // Runs under the read lock, so a hold taken here counts before SDK_FreeUserWhenIdle, which
        // needs the write lock, can declare the record dead. A refusal ends the search with the
        // same code as an unknown ID.
        if (pfnTake(user, pArg)) {
            *ppstUser = user;
            result = 0;
        }
        break;
    }
    SDK_Unlock(&ctx->stUserLock);
    return result;
}

bool SDK_UserMarkedForLogout(const SDK_USER_CB_S *pstUser)
{
    return pstUser->ulLogoutMark.load() == 1;
}

uint32_t SDK_FindUserCB(int32_t lUserID, SDK_USER_CB_S **ppstUser)
{
    // A user being logged out is no longer usable.
    auto usable = [](SDK_USER_CB_S *pstUser, void *) { return !SDK_UserMarkedForLogout(pstUser); };
    // Raises no hold, unlike SDK_HoldUser. A negative ID is not rejected: -1 is looked up as
    // 4294967295.
    return SDK_TakeUserCB(static_cast<uint32_t>(lUserID), usable, nullptr, ppstUser);
}

namespace {

// Closes the user's VMP connections (each record closes and frees itself).
void CloseConns(SDK_VMP_USER_S *pstVmp)
{
    pthread_mutex_lock(&pstVmp->stConnMutex);
    while (!SDK_ListEmpty(&pstVmp->stConnList)) {
        auto *conn = reinterpret_cast<SDK_CONN_LINK_S *>(pstVmp->stConnList.pstNext);
        // Unlinked and counted off first, because pfnClose frees the record, links included. It
        // runs with stConnMutex held, so it must not lock that mutex itself.
        SDK_ListUnlink(&conn->stLinks);
        --pstVmp->lConnCount;
        if (conn->pfnClose != nullptr) {
            conn->pfnClose(conn);
        }
    }
    pthread_mutex_unlock(&pstVmp->stConnMutex);
}

} // namespace

uint32_t SDK_FreeUserCB(SDK_USER_CB_S *pstUser)
{
    uint32_t ctxErr = 0;
    SDK_CTX_S *ctx = SDK_ListCtx(pstUser != nullptr, &ctxErr);
    if (ctx == nullptr) {
        return ctxErr;
    }
    // The connections close under the user-list lock, under which the receive threads walk them.
    SDK_WriteLock(&ctx->stUserLock);
    if (pstUser->pstVmp != nullptr) {
        CloseConns(pstUser->pstVmp);
    }
    SDK_ListUnlink(&pstUser->stLinks);
    --ctx->ulUserCount;
    SDK_Unlock(&ctx->stUserLock);
    // No list walk can reach the record any more, so it is deleted outside the lock; the second
    // CloseConns in there finds an empty list.
    SDK_DeleteUserRecord(pstUser);
    return 0;
}

void SDK_DeleteUserRecord(SDK_USER_CB_S *pstUser)
{
    if (SDK_VMP_USER_S *vmp = pstUser->pstVmp; vmp != nullptr) {
        CloseConns(vmp);
        pthread_mutex_destroy(&vmp->stConnMutex);
        SDK_DeleteRecord(vmp);
    }
    SDK_DeleteRecord(pstUser->pstLoginInfo);
    SDK_DeleteRecord(pstUser);
}

void SDK_CloseUserAlarm(SDK_USER_CB_S *pstUser)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (pstUser == nullptr || pstUser->pstVmp == nullptr || ctx == nullptr) {
        return;
    }
    // Detached under the user-list lock, the lock the alarm thread reads it under, before the
    // connection is closed and its carry-over freed.
    SDK_WriteLock(&ctx->stUserLock);
    // The exchange gives the link to one caller only, so overlapping calls cannot close it twice.
    SDK_ALARM_LINK_S *link = pstUser->pstVmp->pstAlarm.exchange(nullptr);
    SDK_Unlock(&ctx->stUserLock);
    if (link != nullptr) {
        link->pfnClose(link);
    }
}

std::mutex &SDK_SubscriptionLock(void)
{
    // Created on the first call, which C++ makes thread-safe, and shared by all users.
    static std::mutex lock;
    return lock;
}
