/*
 * sdk_user_life.h - the life of a user record, the same for every protocol: holds while a call
 * or a keep-alive check uses it, the logout mark, the release of its sessions, logout and the
 * local clean-up after a loss, and the free once nothing uses it any more.
 *
 * A user is freed only by a keep-alive check (SDK_FreeUserWhenIdle), never by the call that
 * marks it: a call that still holds the record keeps it alive until it releases it.
 */
#ifndef SDK_USER_LIFE_H
#define SDK_USER_LIFE_H

#include <cstdint>

struct SDK_USER_CB_S;
struct SDK_LIVE_CB_S;
struct SDK_TALK_CB_S;
struct SDK_VOD_CB_S;

/* Holds on a user record. SDK_HoldUser finds users that are not logging out (0, 104, 5, 2);
 * SDK_HoldUserAny marked ones too (the keep-alive check). A record being freed is never handed
 * out. Every hold is released with SDK_ReleaseUser. */
uint32_t SDK_HoldUser(int32_t lUserID, SDK_USER_CB_S **ppstUser);
uint32_t SDK_HoldUserAny(uint32_t ulUserID, SDK_USER_CB_S **ppstUser);
void SDK_ReleaseUser(SDK_USER_CB_S *pstUser);
/* Holds the camera user whose stored subscription reference address equals pcRef (up to
 * SDK_SUB_REF_LEN - 1 characters), skipping users being logged out; an empty reference matches
 * nobody. 0 and the held record, 104 when none, 5 for a null argument. */
uint32_t SDK_FindUserCBBySubRef(const char *pcRef, SDK_USER_CB_S **ppstUser);

/* Sets the logout mark: the user is no longer found by ID, and its next keep-alive check frees
 * it. */
void SDK_MarkLogout(SDK_USER_CB_S *pstUser);
/* Destroys the user's tunnel, if it has one. */
void SDK_DestroyUserTunnel(SDK_USER_CB_S *pstUser);

/* Waits (in steps of ulStepMs) until the marked user's requests have ended and only the caller
 * holds it, then closes its alarm connection and tunnel and frees the record. false when another
 * caller already frees it (nothing done then; the caller's hold is released). */
bool SDK_FreeUserWhenIdle(SDK_USER_CB_S *pstUser, uint32_t ulStepMs);

/* The stop of one session: the device half through the user's driver (its player half
 * included), and when the device refuses, the player half alone. 1 when the device took the
 * stop, else 0 with the failure logged and kept as last error. */
uint32_t SDK_StopLiveNode(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive);
/* The player half of a live view's stop alone (nothing is sent to the device). */
void SDK_StopLiveLocally(const SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive);
uint32_t SDK_StopTalkNode(SDK_USER_CB_S *pstUser, SDK_TALK_CB_S *pstTalk);
uint32_t SDK_StopVodNode(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod);
/* The player half of a playback's stop alone (nothing is sent to the device). */
void SDK_StopVodLocally(const SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod);

/* Releases the user's live views, talks, playbacks and searches. bDeviceStop: stop each at the
 * device first (logout); otherwise only the player side (local clean-up after a loss). */
void SDK_ReleaseUserSessions(SDK_USER_CB_S *pstUser, bool bDeviceStop);

/* Logout of a held user: its sessions stopped at the device, the driver's logout, the mark and
 * the tunnel. 1, or 0 with the driver's code as last error (the user is marked either way). */
int32_t SDK_LogoutUser(SDK_USER_CB_S *pstUser);
/* Local clean-up of a lost user (nothing is sent): its sessions released on this side, its alarm
 * connection closed and the user marked. 1, or 0 (last error set) when no usable user has the ID. */
uint32_t SDK_CleanUser(int32_t lUserID);

#endif /* SDK_USER_LIFE_H */
