// The SDK's hook tables (see sdk_hooks.h).
#include "sdk_hooks.h"

#include <mutex>

#include "SOAP_IF.h"
#include "player_sdk_func.h"
#include "sdk_client.h"
#include "vmp/sdk_msg_recv.h"

namespace {

std::mutex g_hookMutex;
bool g_initHooksSet = false;
SDK_INIT_HOOKS_S g_initHooks{};
bool g_playerOpsSet = false;
SDK_PLAYER_OPS_S g_playerOps{};

} // namespace

SDK_INIT_HOOKS_S SDK_DefaultInitHooks(void)
{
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
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_initHooksSet = pstHooks != nullptr;
    g_initHooks = pstHooks != nullptr ? *pstHooks : SDK_INIT_HOOKS_S{};
}

void SDK_SetPlayerOps(const SDK_PLAYER_OPS_S *pstOps)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_playerOpsSet = pstOps != nullptr;
    g_playerOps = pstOps != nullptr ? *pstOps : SDK_PLAYER_OPS_S{};
}

SDK_INIT_HOOKS_S SDK_GetInitHooks(void)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_initHooksSet ? g_initHooks : SDK_DefaultInitHooks();
}

SDK_PLAYER_OPS_S SDK_GetPlayerOps(void)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    return g_playerOpsSet ? g_playerOps : SDK_DefaultPlayerOps();
}
