/*
 * VMP_IF.h - the VMP session operations: login with the optional password transform, logout,
 * keep-alive request and the per-user keep-alive check that decides when a recorder is lost, the
 * local clean-up of a lost user, and alarm bind and unbind (which open and close the user's alarm
 * connection).
 *
 * Operations return the request cycle's code (sdk_msg_send.h) or, for a failed response, the
 * recorder's result word untranslated, unless stated otherwise.
 */
#ifndef VMP_IF_H
#define VMP_IF_H

#include <cstdint>

#include <pthread.h>

#include "VoldexNetSDK.h"
#include "sdk_user.h"

/* ---- the password transform ---- */
constexpr uint32_t VMP_TRANSFORM_WORDS = 20; /* transformed characters a login can carry */
constexpr uint32_t VMP_ERR_PASSWORD_TOO_LONG = 112;
constexpr uint32_t VMP_ERR_NOT_BOUND = 33; /* unbind of a user without an alarm connection */

/* c^e mod n (n = 0: c^e wrapping at 2^64; e = 0: 1), by square-and-multiply. */
uint64_t VMP_PowMod(uint64_t ullC, uint32_t ulE, uint32_t ulN);
/* Word i = VMP_PowMod(byte i, e, n) for every byte before the first NUL. 0, or 112 when an
 * argument is missing or the password is longer than ulCapacity (the array is then untouched). */
uint32_t VMP_TransformPassword(const uint8_t *pucPassword, uint32_t ulLen, uint32_t ulCapacity, uint32_t ulE,
                               uint32_t ulN, uint32_t *pulOut);
/* Asks the recorder for its transform numbers (operation 6). 0 with the present flag and e, n. */
uint32_t VMP_GetLoginParam(SDK_USER_CB_S *pstUser, uint32_t *pulPresent, uint32_t *pulE, uint32_t *pulN);
/* 1 when the array (VMP_TRANSFORM_WORDS words) was filled, 0 when the login goes without it. */
uint32_t VMP_GetTransformedPassword(SDK_USER_CB_S *pstUser, const char *pcPassword, uint32_t *pulOut);

/* ---- session ---- */

/* Logs the user record in at address and port with the password digest text (and the transformed
 * password when ulTransformed is 1). The new user ID, or -1 with the last error set; *pbRefused
 * (when given) tells whether the recorder itself refused the login with a failed response. */
int32_t VMP_Login(const char *pcDevIP, uint16_t usPort, const char *pcUserName, const char *pcPasswordDigest,
                  uint32_t ulTransformed, const uint32_t *pulTransformed, SDK_USER_CB_S *pstUser,
                  tagVOLDEXDeviceInfo *pstOut, bool *pbRefused = nullptr);
uint32_t VMP_Logout(SDK_USER_CB_S *pstUser);
uint32_t VMP_KeepAlive(SDK_USER_CB_S *pstUser);
/* Local clean-up of a lost user (nothing is sent): releases its live views, talks, playbacks and
 * searches and marks it as logging out. 1, or 0 when the user was not found. */
uint32_t VMP_CleanUser(int32_t lUserID);
/* Opens the user's alarm connection and binds alarms on it; 0 or a code (last error set). */
uint32_t VMP_BindAlarm(SDK_USER_CB_S *pstUser);
/* Unbinds and closes the alarm connection; 0 or a code. */
uint32_t VMP_UnbindAlarm(SDK_USER_CB_S *pstUser);

/* ---- keep-alive ---- */

/* Keep-alive timings; tests shorten them. */
typedef struct SDK_KEEPALIVE_TIMINGS_S {
    uint32_t ulPeriodMs;   /* the keep-alive thread queues one check per user this often (15 s) */
    uint32_t ulLossMs;     /* a check that starts this long after the previous one treats the
                                device as lost: more than 45 whole seconds, 46 s */
    uint32_t ulTries;      /* keep-alive requests per check before it counts as failed (3) */
    uint32_t ulFailLimit;  /* failed checks in a row that count as a loss (3) */
    uint32_t ulFreeStepMs; /* step of the wait before a marked user is freed (100 ms) */
} SDK_KEEPALIVE_TIMINGS_S;

constexpr SDK_KEEPALIVE_TIMINGS_S SDK_KEEPALIVE_DEFAULT_TIMINGS = {15000, 46000, 3, 3, 100};

void SDK_GetKeepAliveTimings(SDK_KEEPALIVE_TIMINGS_S *pstOut);
void SDK_SetKeepAliveTimings(const SDK_KEEPALIVE_TIMINGS_S *pstIn); /* null restores the defaults */

/* Microseconds on the monotonic clock (a system time change cannot fake a loss). */
int64_t SDK_MonotonicUs();

/* What one keep-alive check of a user found. */
enum class SdkKeepAliveResult {
    Alive,
    Silent, /* the check started ulLossMs or more after the previous one */
    Failed, /* ulFailLimit checks in a row had every request fail */
};

/* One keep-alive check under the rules recorders and cameras share: a check that starts ulLossMs
 * or more after the previous one finds the device silent; otherwise pfnProbe is tried up to
 * ulTries times, and ulFailLimit failed checks in a row count as failed. The previous-check time
 * and failCount are shared by overlapping checks of the same user: they are read and written
 * under the user's connection mutex. *pulRc: the last request's code. */
template <typename Count>
SdkKeepAliveResult SDK_KeepAliveRound(SDK_USER_CB_S *pstUser, const SDK_KEEPALIVE_TIMINGS_S &timings, Count &failCount,
                                      uint32_t (*pfnProbe)(SDK_USER_CB_S *), uint32_t *pulRc)
{
    pthread_mutex_t *mutex = &pstUser->pstVmp->stConnMutex;
    const int64_t now = SDK_MonotonicUs();
    *pulRc = 0;
    pthread_mutex_lock(mutex);
    int64_t previous = pstUser->llLastKeepAliveSec * 1000000 + pstUser->llLastKeepAliveUsec;
    if (previous == 0) {
        previous = now;
    }
    if (now - previous >= static_cast<int64_t>(timings.ulLossMs) * 1000) {
        failCount = 0;
        pthread_mutex_unlock(mutex);
        return SdkKeepAliveResult::Silent;
    }
    pstUser->llLastKeepAliveSec = now / 1000000;
    pstUser->llLastKeepAliveUsec = now % 1000000;
    pthread_mutex_unlock(mutex);

    uint32_t rc = 0;
    for (uint32_t i = 0; i < timings.ulTries; ++i) {
        rc = pfnProbe(pstUser);
        if (rc == 0) {
            break;
        }
    }
    *pulRc = rc;
    bool failed = false;
    pthread_mutex_lock(mutex);
    if (rc == 0) {
        failCount = 0;
    } else if (++failCount >= timings.ulFailLimit) {
        failCount = 0;
        failed = true;
    }
    pthread_mutex_unlock(mutex);
    return failed ? SdkKeepAliveResult::Failed : SdkKeepAliveResult::Alive;
}

/* One keep-alive check of a recorder user (a task of the pool; the argument is the user ID).
 * Frees a user marked as logging out once nothing uses it any more. */
void VMP_KeepAliveCheck(uint32_t ulUserID);
void *VMP_KeepAliveCheckTask(void *pUserID);

#endif /* VMP_IF_H */
