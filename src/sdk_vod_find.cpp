// Recording searches and found files.
#include "sdk_vod_find.h"

#include <cstdio>
#include <cstring>

#include "sdk_alloc.h"
#include "sdk_convert.h"
#include "sdk_ctx.h"
#include "sdk_user.h"

namespace {

// Empties the found-file list under the file lock, unlinking each node before its record is
// deleted, so the loop test reads a valid head on each round. An empty list only gets its cursor
// reset.
void FreeFiles(SDK_VOD_FIND_S *find)
{
    SDK_WriteLock(&find->stFileLock);
    while (!SDK_ListEmpty(&find->stFileList)) {
        // The cast from link to file record works because stLinks is the first member of
        // SDK_VOD_FILE_S; it has to stay first.
        auto *file = reinterpret_cast<SDK_VOD_FILE_S *>(find->stFileList.pstNext);
        SDK_ListUnlink(&file->stLinks);
        SDK_DeleteRecord(file);
    }
    // The cursor may have pointed at a record deleted above, so it goes back to the list head,
    // which means nothing is left.
    find->pstCursor = &find->stFileList;
    SDK_Unlock(&find->stFileLock);
}

} // namespace

uint32_t SDK_NewVodFind(SDK_VOD_FIND_S **ppstFind, uint32_t ulChannel)
{
    uint32_t ctxErr = 0;
    SDK_CTX_S *ctx = SDK_ListCtx(ppstFind != nullptr, &ctxErr);
    if (ctx == nullptr) {
        return ctxErr;
    }
    auto *find = SDK_NewRecord<SDK_VOD_FIND_S>();
    if (find == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESOURCE, "pstVodFindNode is null, malloc failed");
        return VOLDEX_ERR_RESOURCE;
    }
    // The lock is set up before anything else in the record, so a failure here has only the bare
    // record to delete and uses up no find handle.
    if (SDK_LockInit(&find->stFileLock) != 0) {
        SDK_LOG(VOLDEX_ERR_LOCK_INIT, "mutex init err");
        SDK_DeleteRecord(find);
        return VOLDEX_ERR_LOCK_INIT;
    }
    find->ulFindHandle = SDK_DrawFindHandle();
    find->ulChannel = ulChannel;
    SDK_ListInit(&find->stFileList);
    // With the cursor on the head, SDK_GetNextVodFileNode reports nothing until SDK_RewindVodFind
    // has run on the filled list.
    find->pstCursor = &find->stFileList;
    *ppstFind = find;
    return 0;
}

bool SDK_PublishVodFind(SDK_VOD_FIND_S *pstFind, const SDK_USER_CB_S *pstUser)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (pstFind == nullptr || ctx == nullptr) {
        return false;
    }
    // Checked under the list lock that a logout's last clean-up of its searches takes after marking
    // the user: a search listed now is either seen by that clean-up or refused here.
    SDK_WriteLock(&ctx->stFindLock);
    const bool open = pstUser == nullptr || !SDK_UserMarkedForLogout(pstUser);
    if (open) {
        if (pstUser != nullptr) {
            // The user ID is stored before the search is linked, so whoever meets it in the list
            // under the lock also sees its user.
            pstFind->ulUserID.store(pstUser->ulUserID);
        }
        SDK_ListInsertHead(&ctx->stFindList, &pstFind->stLinks);
        ++ctx->ulFindCount;
    }
    SDK_Unlock(&ctx->stFindLock);
    return open;
}

// Does not unlink the search, so it fits only one that was never listed. A listed search goes
// through SDK_DelVodFind; otherwise the list would keep a pointer to a deleted record.
void SDK_FreeVodFind(SDK_VOD_FIND_S *pstFind)
{
    if (pstFind == nullptr) {
        return;
    }
    SDK_ClearVodFind(pstFind);
    SDK_DeleteRecord(pstFind);
}

uint32_t SDK_AddVodFind(SDK_VOD_FIND_S **ppstFind, uint32_t ulChannel)
{
    const uint32_t rc = SDK_NewVodFind(ppstFind, ulChannel);
    if (rc == 0) {
        SDK_PublishVodFind(*ppstFind, nullptr);
    }
    return rc;
}

uint32_t SDK_FindVodFind(int32_t lFindHandle, SDK_VOD_FIND_S **ppstFind)
{
    uint32_t ctxErr = 0;
    SDK_CTX_S *ctx = SDK_ListCtx(ppstFind != nullptr, &ctxErr);
    if (ctx == nullptr) {
        return ctxErr;
    }
    uint32_t result = VOLDEX_ERR_NO_FIND;
    SDK_ReadLock(&ctx->stFindLock);
    for (SDK_LIST_S *it = ctx->stFindList.pstNext; it != &ctx->stFindList; it = it->pstNext) {
        auto *find = reinterpret_cast<SDK_VOD_FIND_S *>(it);
        // The signed handle is compared as its unsigned bit pattern, so -1 would match 4294967295.
        if (find->ulFindHandle == static_cast<uint32_t>(lFindHandle)) {
            *ppstFind = find;
            result = 0;
            break;
        }
    }
    SDK_Unlock(&ctx->stFindLock);
    return result;
}

// Unlinks under the list lock but frees after releasing it: once unlinked, no look-up can reach
// the search, and the list lock is not held while the files are freed.
uint32_t SDK_DelVodFind(int32_t lFindHandle)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return 0;
    }
    SDK_VOD_FIND_S *found = nullptr;
    SDK_WriteLock(&ctx->stFindLock);
    for (SDK_LIST_S *it = ctx->stFindList.pstNext; it != &ctx->stFindList; it = it->pstNext) {
        auto *find = reinterpret_cast<SDK_VOD_FIND_S *>(it);
        if (find->ulFindHandle == static_cast<uint32_t>(lFindHandle)) {
            SDK_ListUnlink(&find->stLinks);
            --ctx->ulFindCount;
            found = find;
            break;
        }
    }
    SDK_Unlock(&ctx->stFindLock);
    if (found != nullptr) {
        SDK_ClearVodFind(found);
        SDK_DeleteRecord(found);
    }
    return 0;
}

uint32_t SDK_AddVodFileNode(SDK_VOD_FIND_S *pstFind, uint32_t ulRecordType, uint32_t ulBeginSec, uint32_t ulEndSec,
                            char *pcName, SDK_VOD_FILE_S **ppstFile)
{
    if (pstFind == nullptr || pcName == nullptr || ppstFile == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    auto *file = SDK_NewRecord<SDK_VOD_FILE_S>();
    if (file == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESOURCE, "pstVodFileNode is null, malloc failed");
        return VOLDEX_ERR_RESOURCE;
    }
    // Channel 3 from second 1000 to 1060 gives "3B1000E1060". Three ints of at most 11 characters
    // plus the two letters and the terminator need 36 bytes, so the 64-byte name is not cut.
    std::snprintf(file->szName, sizeof file->szName, "%dB%dE%d", static_cast<int>(pstFind->ulChannel),
                  static_cast<int>(ulBeginSec), static_cast<int>(ulEndSec));
    // Copies the whole fixed length, not just the text, so pcName must have room for
    // SDK_VOD_FILE_NAME_LEN bytes however short the name is.
    std::memcpy(pcName, file->szName, SDK_VOD_FILE_NAME_LEN);
    SDK_SecondsToTime(static_cast<int32_t>(ulBeginSec), &file->stBeginTime, 0);
    SDK_SecondsToTime(static_cast<int32_t>(ulEndSec), &file->stEndTime, 0);
    file->ulRecordType = ulRecordType;

    SDK_WriteLock(&pstFind->stFileLock);
    pstFind->ulRecordType = ulRecordType;
    SDK_ListInsertTail(&pstFind->stFileList, &file->stLinks);
    SDK_Unlock(&pstFind->stFileLock);
    *ppstFile = file;
    return 0;
}

// With two files, a rewind and three calls give the first, the second, then VOLDEX_ERR_NULL_PTR. A
// file appended after that end is not handed out until another rewind, because the cursor rests on
// the head.
uint32_t SDK_GetNextVodFileNode(SDK_VOD_FIND_S *pstFind, SDK_VOD_FILE_S **ppstFile)
{
    if (pstFind == nullptr || ppstFile == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    uint32_t result = VOLDEX_ERR_NULL_PTR;
    // Takes the write lock although it looks like a read, because handing out a file moves the
    // shared cursor.
    SDK_WriteLock(&pstFind->stFileLock);
    if (pstFind->pstCursor != &pstFind->stFileList) {
        *ppstFile = reinterpret_cast<SDK_VOD_FILE_S *>(pstFind->pstCursor);
        pstFind->pstCursor = pstFind->pstCursor->pstNext;
        result = 0;
    }
    SDK_Unlock(&pstFind->stFileLock);
    return result;
}

void SDK_RewindVodFind(SDK_VOD_FIND_S *pstFind)
{
    if (pstFind == nullptr) {
        return;
    }
    SDK_WriteLock(&pstFind->stFileLock);
    // On an empty list the head's next link is the head itself, so the cursor then correctly says
    // that nothing is left.
    pstFind->pstCursor = pstFind->stFileList.pstNext;
    SDK_Unlock(&pstFind->stFileLock);
}

// Expects a non-null search. The file lock is gone afterwards, so the record can only be deleted,
// as both callers here do.
void SDK_ClearVodFind(SDK_VOD_FIND_S *pstFind)
{
    FreeFiles(pstFind);
    SDK_LockDestroy(&pstFind->stFileLock);
}
