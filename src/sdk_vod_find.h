/*
 * sdk_vod_find.h - recording searches and their found-file lists.
 */
#ifndef SDK_VOD_FIND_H
#define SDK_VOD_FIND_H

#include <atomic>
#include <cstdint>

#include "VoldexNetSDK.h"
#include "sdk_list.h"
#include "sdk_lock.h"

constexpr size_t SDK_VOD_FILE_NAME_LEN = 64;

/* One found recording. */
typedef struct SDK_VOD_FILE_S {
    SDK_LIST_S stLinks;
    char szName[SDK_VOD_FILE_NAME_LEN];
    uint32_t ulRecordType;
    tagVOLDEXTime stBeginTime;
    tagVOLDEXTime stEndTime;
} SDK_VOD_FILE_S;

typedef struct SDK_VOD_FIND_S {
    SDK_LIST_S stLinks;
    uint32_t ulFindHandle;
    SDK_LIST_S stFileList; /* in the order found */
    SDK_LOCK_S stFileLock; /* guards stFileList, pstCursor and ulRecordType */
    SDK_LIST_S *pstCursor; /* next file to hand out; &stFileList while nothing is left */
    std::atomic<uint32_t> ulUserID;
    uint32_t ulChannel;
    uint32_t ulRecordType; /* type of the latest file added */
} SDK_VOD_FIND_S;

/* 0; 5 null out; 12 out of memory. Draws the find handle. */
uint32_t SDK_AddVodFind(SDK_VOD_FIND_S **ppstFind, uint32_t ulChannel);
/* A search being filled: made like SDK_AddVodFind but not yet listed, so nothing else (a logout's
 * clean-up, a look-up by handle) can reach it until SDK_PublishVodFind lists it for its user;
 * that refuses (false) once the user is marked for logout, and the caller frees it with
 * SDK_FreeVodFind, as one that was never listed. */
struct SDK_USER_CB_S;
uint32_t SDK_NewVodFind(SDK_VOD_FIND_S **ppstFind, uint32_t ulChannel);
bool SDK_PublishVodFind(SDK_VOD_FIND_S *pstFind, const SDK_USER_CB_S *pstUser);
void SDK_FreeVodFind(SDK_VOD_FIND_S *pstFind);
/* 0 or 253 (5 for a null out). */
uint32_t SDK_FindVodFind(int32_t lFindHandle, SDK_VOD_FIND_S **ppstFind);
/* Removes the first search with the handle and frees its files; 0, also when absent. */
uint32_t SDK_DelVodFind(int32_t lFindHandle);
/* Frees the search's files and its lock (the search record itself stays to the caller). */
void SDK_ClearVodFind(SDK_VOD_FIND_S *pstFind);

/* Appends a found recording, named "%dB%dE%d" (channel, begin, end seconds); the name is also
 * written into pcName (SDK_VOD_FILE_NAME_LEN bytes). 0; 5 null argument; 12 out of memory. */
uint32_t SDK_AddVodFileNode(SDK_VOD_FIND_S *pstFind, uint32_t ulRecordType, uint32_t ulBeginSec, uint32_t ulEndSec,
                            char *pcName, SDK_VOD_FILE_S **ppstFile);
/* 0 and the file at the cursor (the cursor moves on); 4 when nothing is left; 5 null argument. */
uint32_t SDK_GetNextVodFileNode(SDK_VOD_FIND_S *pstFind, SDK_VOD_FILE_S **ppstFile);
/* Puts the cursor on the first found file (after the search has filled the list). */
void SDK_RewindVodFind(SDK_VOD_FIND_S *pstFind);

#endif /* SDK_VOD_FIND_H */
