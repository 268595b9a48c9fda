/*
 * sdk_keepalive.h - the keep-alive of logged-in users, the same for every protocol: the thread
 * that queues one check per user every period, the check with its loss rules, and its timings.
 *
 * A check that starts ulLossMs or more after the previous check of the user finds the device
 * silent; otherwise it sends the driver's keep-alive request up to ulTries times, and ulFailLimit
 * failed checks in a row count as failed. Either way the user is lost: the driver's loss action
 * runs (sdk_driver.h) and exception 0x8000 reports it. A device that answers a request (a check's
 * or any other) with "no such session" loses the user at once (SDK_ReportSessionGone). A user marked as logging out is freed by
 * its next check once nothing uses it. Every time is read on the SDK's clock (sdk_clock.h).
 */
#ifndef SDK_KEEPALIVE_H
#define SDK_KEEPALIVE_H

#include <cstdint>

struct SDK_USER_CB_S;

typedef struct SDK_KEEPALIVE_TIMINGS_S {
    uint32_t ulPeriodMs;   /* the keep-alive thread queues one check per user this often (15 s) */
    uint32_t ulLossMs;     /* a check that starts this long after the previous one treats the
                                device as lost: more than 45 whole seconds, 46 s */
    uint32_t ulTries;      /* keep-alive requests per check before it counts as failed (3) */
    uint32_t ulFailLimit;  /* failed checks in a row that count as a loss (3) */
    uint32_t ulFreeStepMs; /* step of the wait before a marked user is freed (100 ms, real time) */
} SDK_KEEPALIVE_TIMINGS_S;

constexpr SDK_KEEPALIVE_TIMINGS_S SDK_KEEPALIVE_DEFAULT_TIMINGS = {15000, 46000, 3, 3, 100};

void SDK_GetKeepAliveTimings(SDK_KEEPALIVE_TIMINGS_S *pstOut);
void SDK_SetKeepAliveTimings(const SDK_KEEPALIVE_TIMINGS_S *pstIn); /* null restores the defaults */

/* What one keep-alive check of a user found. */
enum class SdkKeepAliveResult {
    Alive,
    Silent, /* the check started ulLossMs or more after the previous one */
    Failed, /* ulFailLimit checks in a row had every request fail */
};

/* One check under the loss rules with pfnProbe as the keep-alive request. The previous-check
 * time and the failure count are shared by overlapping checks of the same user under its
 * keep-alive mutex. *pulRc: the last request's code. */
SdkKeepAliveResult SDK_KeepAliveRound(SDK_USER_CB_S *pstUser, const SDK_KEEPALIVE_TIMINGS_S &stTimings,
                                      uint32_t (*pfnProbe)(SDK_USER_CB_S *), uint32_t *pulRc);

/* The device refused a request of this logged-in user because it no longer knows the user's
 * session (a recorder restarted, or its session expired there): the user is lost at once, as after
 * a failed keep-alive (the driver's loss action, then exception 0x8000), by a task of the pool.
 * Reported once per user; nothing for a user still logging in (ID 0), marked, or whose logout has
 * begun (its requests' refusals are the end it asked for). Any thread, the user held. */
void SDK_ReportSessionGone(SDK_USER_CB_S *pstUser);

/* One keep-alive check of the user with this ID through its driver (a task of the pool). */
void SDK_KeepAliveCheck(uint32_t ulUserID);

/* The keep-alive thread: started by SDK_Start (0 or 25), stopped by the SDK's clean-up. */
uint32_t SDK_StartKeepAlive(void);
void SDK_StopKeepAlive(void);
bool SDK_KeepAliveRunning(void);
/* Checks queued or running now. */
uint32_t SDK_KeepAliveChecksInFlight(void);
/* Passes of the thread so far (each queues the checks of one period). */
uint32_t SDK_KeepAlivePasses(void);
/* The thread waits for its next period and no check is queued or running: what a test on a
 * clock of its own waits for before it moves the clock. */
bool SDK_KeepAliveIdle(void);

#endif /* SDK_KEEPALIVE_H */
