/*
 * sdk_media_list.h - what the live list and the playback list do alike. Both keep records that
 * start with their links and carry a player port and, for a recorder, a local media port drawn
 * from the list's own range; each list names its context fields once in an SdkMediaList and runs
 * these templates over it.
 */
#ifndef SDK_MEDIA_LIST_H
#define SDK_MEDIA_LIST_H

#include <atomic>
#include <cstdint>

#include "sdk_alloc.h"
#include "sdk_ctx.h"
#include "sdk_driver.h"
#include "sdk_ports.h"
#include "sdk_user.h"

template <typename Node>
struct SdkMediaList {
    SDK_LIST_S &stHead;
    SDK_LOCK_S &stLock; /* the list, its count and its port cursor */
    uint32_t &ulCount;
    uint32_t &ulPortCursor;
    uint32_t ulPortFirst;
    uint32_t ulPortLimit;
    uint32_t ulMissing;    /* the code for "no such record" */
    uint32_t ulNoFreePort; /* the code when no local media port is free; 0: the probe's own */
};

/* Walks the list under its lock (the write lock when bWrite) until fn(node) returns true: 0, or
 * the list's missing code when fn took no node. */
template <typename Node, typename Fn>
uint32_t SDK_MediaListWalk(const SdkMediaList<Node> &list, bool bWrite, Fn fn)
{
    uint32_t result = list.ulMissing;
    if (bWrite) {
        SDK_WriteLock(&list.stLock);
    } else {
        SDK_ReadLock(&list.stLock);
    }
    for (SDK_LIST_S *it = list.stHead.pstNext; it != &list.stHead; it = it->pstNext) {
        if (fn(*reinterpret_cast<Node *>(it))) {
            result = 0;
            break;
        }
    }
    SDK_Unlock(&list.stLock);
    return result;
}

/* Gives the new record pstNode a player port and, when the user's driver asks for one, a local
 * media port, then puts it at the head of the list. On failure the record is deleted. */
template <typename Node>
uint32_t SDK_MediaListAdd(const SdkMediaList<Node> &list, const SDK_USER_CB_S *pstUser, Node *pstNode)
{
    const SDK_PLAYER_S &player = SDK_Player();
    uint32_t port = 0;
    if (player.pfnGetPort == nullptr || player.pfnGetPort(&port) != 0) {
        SDK_LOG(VOLDEX_ERR_PLAYER_PORT, "XPlayer_GetPort failed");
        SDK_DeleteRecord(pstNode);
        return VOLDEX_ERR_PLAYER_PORT;
    }
    SDK_WriteLock(&list.stLock);
    if (const SDK_DRIVER_S *driver = SDK_DriverOf(pstUser); driver != nullptr && driver->bLocalMediaPort) {
        if (list.ulPortCursor >= list.ulPortLimit) {
            list.ulPortCursor = list.ulPortFirst;
        }
        uint16_t mediaPort = 0;
        const uint32_t rc = SDK_GetFreeXpPort(SDK_PORT_KIND_TCP, static_cast<uint16_t>(list.ulPortCursor),
                                              static_cast<uint16_t>(list.ulPortLimit), &mediaPort);
        if (rc != 0) {
            SDK_Unlock(&list.stLock);
            const uint32_t code = list.ulNoFreePort != 0 ? list.ulNoFreePort : rc;
            SDK_LOG(code, "SDK_GetFreeXpPort failed");
            if (player.pfnFreePort != nullptr) {
                player.pfnFreePort(port);
            }
            SDK_DeleteRecord(pstNode);
            return code;
        }
        list.ulPortCursor = mediaPort + SDK_PORT_STEP;
        pstNode->ulLocalMediaPort = mediaPort;
    }
    pstNode->ulUserID = pstUser->ulUserID;
    pstNode->ulPlayerPort = port;
    SDK_ListInsertHead(&list.stHead, &pstNode->stLinks);
    ++list.ulCount;
    SDK_Unlock(&list.stLock);
    return 0;
}

/* Ends the start of a record listed as one in flight (bStarting): true when a clean-up of its user
 * left it to its starter meanwhile (bAbandoned), who then stops and frees it. */
template <typename Node>
bool SDK_MediaListEndStart(const SdkMediaList<Node> &list, Node *pstNode)
{
    SDK_WriteLock(&list.stLock);
    pstNode->bStarting = false;
    const bool abandoned = pstNode->bAbandoned.load();
    SDK_Unlock(&list.stLock);
    return abandoned;
}

/* Unlinks the first record match takes, then releases its player port and deletes it; 0, also
 * when no record matched. The port is released outside the list lock: the player's threads look
 * records up by port under that lock while the port shuts down. */
template <typename Node, typename Match>
uint32_t SDK_MediaListRemove(const SdkMediaList<Node> &list, Match match)
{
    Node *found = nullptr;
    SDK_MediaListWalk(list, true, [&](Node &node) {
        if (!match(node)) {
            return false;
        }
        SDK_ListUnlink(&node.stLinks);
        --list.ulCount;
        found = &node;
        return true;
    });
    if (found != nullptr) {
        if (const auto free = SDK_Player().pfnFreePort; free != nullptr) {
            free(found->ulPlayerPort);
        }
        SDK_DeleteRecord(found);
    }
    return 0;
}

#endif /* SDK_MEDIA_LIST_H */
