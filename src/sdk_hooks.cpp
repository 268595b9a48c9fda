// The SDK's hook tables (see sdk_hooks.h).
#include "sdk_hooks.h"

#include "SOAP_IF.h"
#include "player_sdk_func.h"
#include "sdk_client.h"
#include "sdk_hook_slot.h"
#include "vmp/sdk_msg_recv.h"

namespace {

// Hands the SDK core its two function tables, one for start-up and one for the player's ports.
// Each table has a slot with its own lock, and the getters return a copy: the table last set, or
// the defaults, built anew on each call. A caller that already holds a copy therefore keeps the
// old functions after a replacement.
SdkHookSlot<SDK_INIT_HOOKS_S, SDK_DefaultInitHooks> g_initHooks;
SdkHookSlot<SDK_PLAYER_OPS_S, SDK_DefaultPlayerOps> g_playerOps;

} // namespace

SDK_INIT_HOOKS_S SDK_DefaultInitHooks(void)
{
    // Zeroed first, so an entry not assigned below, here pfnSoapCleanup, is null.
    SDK_INIT_HOOKS_S hooks{};
    hooks.pfnPlayerInit = XPlayer_Init;
    hooks.pfnPlayerCleanup = XPlayer_Cleanup;
    hooks.pfnPlayerSetExceptionCB = XPlayer_SetExceptionCB;
    hooks.pfnPlayerSetWriteLogCB = XPlayer_SetWriteLogCB;
    hooks.pfnStartMsgRecv = SDK_StartMsgRecv;
    hooks.pfnStopMsgRecv = SDK_StopMsgRecv;
    hooks.pfnStartAlarmRecv = SDK_StartMsgRecvAlarm;
    hooks.pfnStopAlarmRecv = SDK_StopMsgRecvAlarm;
    hooks.pfnKeepAliveProc = VOLDEX_KeepAlive;
    hooks.pfnSoapInit = SOAP_Init; // the SOAP side lives as long as the process: no clean-up
    return hooks;
}

SDK_PLAYER_OPS_S SDK_DefaultPlayerOps(void)
{
    SDK_PLAYER_OPS_S ops{};
    ops.pfnGetPort = XPlayer_GetPort;
    ops.pfnFreePort = XPlayer_FreePort;
    ops.pfnStopVoiceSvc = XPlayer_StopVoiceSvc;
    ops.pfnCloseVoiceSvc = XPlayer_CloseVoiceSvc;
    return ops;
}

void SDK_SetInitHooks(const SDK_INIT_HOOKS_S *pstHooks)
{
    g_initHooks.Set(pstHooks);
}

void SDK_SetPlayerOps(const SDK_PLAYER_OPS_S *pstOps)
{
    g_playerOps.Set(pstOps);
}

SDK_INIT_HOOKS_S SDK_GetInitHooks(void)
{
    return g_initHooks.Get();
}

SDK_PLAYER_OPS_S SDK_GetPlayerOps(void)
{
    return g_playerOps.Get();
}
