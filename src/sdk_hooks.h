/*
 * sdk_hooks.h - where the SDK core meets the parts that start with it: the stream player, the
 * VMP receive threads, the SOAP side and the keep-alive thread.
 *
 * VOLDEX_Init runs its steps through SDK_INIT_HOOKS_S and the session lists reach the player's
 * ports through SDK_PLAYER_OPS_S. SDK_DefaultInitHooks and SDK_DefaultPlayerOps (sdk_hooks.cpp)
 * name the real functions; an entry that is null is a part that is not built in yet: its init
 * step is skipped, and a missing GetPort refuses to open a live view or playback (400).
 * Tests replace the tables with SDK_SetInitHooks / SDK_SetPlayerOps before VOLDEX_Init.
 */
#ifndef SDK_HOOKS_H
#define SDK_HOOKS_H

#include <stdint.h>

/* The player's callback types, as the player declares them. */
typedef void (*SDK_XP_LOG_CB)(uint32_t ulLevel, uint32_t ulCode, uint32_t ulReserved, const char *pcFile,
                              uint32_t ulLine, const char *pcText);
typedef void (*SDK_XP_EXCEPTION_CB)(uint32_t ulPort, uint32_t ulCode, void *pReserved);

typedef struct SDK_INIT_HOOKS_S {
    /* Stream player: XPlayer_Init, XPlayer_Cleanup, XPlayer_SetExceptionCB, XPlayer_SetWriteLogCB. */
    uint32_t (*pfnPlayerInit)(void);
    uint32_t (*pfnPlayerCleanup)(void);
    uint32_t (*pfnPlayerSetExceptionCB)(SDK_XP_EXCEPTION_CB pfnCB);
    uint32_t (*pfnPlayerSetWriteLogCB)(SDK_XP_LOG_CB pfnCB);
    /* VMP receive threads: start returns 0 or an SDK error number; stop ends the thread again
     * (used only when a later start-up step fails). */
    uint32_t (*pfnStartMsgRecv)(void);
    void (*pfnStopMsgRecv)(void);
    uint32_t (*pfnStartAlarmRecv)(void);
    void (*pfnStopAlarmRecv)(void);
    /* SOAP side: SOAP_Init returns 0 or a SOAP-side code. */
    uint32_t (*pfnSoapInit)(void);
    void (*pfnSoapCleanup)(void);
    /* VOLDEX_KeepAlive: the thread routine, given the keep-alive stop flag (uint32_t*). */
    void *(*pfnKeepAliveProc)(void *pStopFlag);
} SDK_INIT_HOOKS_S;

typedef struct SDK_PLAYER_OPS_S {
    uint32_t (*pfnGetPort)(uint32_t *pulPort);     /* XPlayer_GetPort */
    void (*pfnFreePort)(uint32_t ulPort);          /* XPlayer_FreePort */
    uint32_t (*pfnStopVoiceSvc)(uint32_t ulPort);  /* XPlayer_StopVoiceSvc */
    uint32_t (*pfnCloseVoiceSvc)(uint32_t ulPort); /* XPlayer_CloseVoiceSvc */
} SDK_PLAYER_OPS_S;

SDK_INIT_HOOKS_S SDK_DefaultInitHooks(void);
SDK_PLAYER_OPS_S SDK_DefaultPlayerOps(void);

/* Replace the tables (null restores the defaults). Init hooks take effect at the next
 * VOLDEX_Init; player operations at once. */
void SDK_SetInitHooks(const SDK_INIT_HOOKS_S *pstHooks);
void SDK_SetPlayerOps(const SDK_PLAYER_OPS_S *pstOps);

SDK_INIT_HOOKS_S SDK_GetInitHooks(void);
SDK_PLAYER_OPS_S SDK_GetPlayerOps(void);

#endif /* SDK_HOOKS_H */
