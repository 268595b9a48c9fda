// The public start-up, last error and callback registration of the SDK.
#include "VoldexNetSDK.h"

#include <mutex>

#include "SOAP_IF.h"
#include "player_sdk_func.h"
#include "sdk_ctx.h"
#include "sdk_driver.h"
#include "sdk_start.h"
#include "vmp/VMP_IF.h"

namespace {

// Connects the SDK core with its parts and takes the application's callbacks. The stream player's
// functions are gathered in one constant table, which VOLDEX_Init registers together with the VMP
// and SOAP drivers before it starts the SDK. The exception and alarm setters go through
// StoreCallback, which needs an existing context, while the log callback bypasses the context.
SDK_PLAYER_S MakeStreamPlayer()
{
    // The braces zero the record, so an entry not assigned below is null.
    SDK_PLAYER_S player{};
    player.pfnInit = XPlayer_Init;
    player.pfnCleanup = XPlayer_Cleanup;
    player.pfnSetExceptionCB = XPlayer_SetExceptionCB;
    player.pfnSetWriteLogCB = XPlayer_SetWriteLogCB;
    player.pfnGetPort = XPlayer_GetPort;
    player.pfnFreePort = XPlayer_FreePort;
    player.pfnStopVoiceSvc = XPlayer_StopVoiceSvc;
    player.pfnCloseVoiceSvc = XPlayer_CloseVoiceSvc;
    return player;
}

// Registered by address, so it must live as long as the program.
const SDK_PLAYER_S kStreamPlayer = MakeStreamPlayer();

// A callback setter: store(ctx) runs under the callback lock; 0 without a context, and 0 with
// last error 5 when no callback is given.
template <typename Store>
int32_t StoreCallback(bool bGiven, Store store)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return 0;
    }
    // Null is refused, so these setters can replace a callback but not clear it.
    if (!bGiven) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return 0;
    }
    std::lock_guard<std::mutex> lock(ctx->stCallbackMutex);
    store(ctx);
    return 1;
}

} // namespace

const SDK_PLAYER_S &SDK_StreamPlayer(void)
{
    return kStreamPlayer;
}

void SDK_RegisterParts(void)
{
    SDK_RegisterPlayer(&kStreamPlayer);
    VMP_RegisterDriver();
    SOAP_RegisterDriver();
}

// The application's log callback is handed to the log output as it is, with no translation of
// levels here, so both sets of numbers must agree.
static_assert(VOLDEX_LOG_DEBUG == SDK_LOG_LEVEL_DEBUG && VOLDEX_LOG_INFO == SDK_LOG_LEVEL_INFO &&
                  VOLDEX_LOG_WARN == SDK_LOG_LEVEL_WARN && VOLDEX_LOG_ERROR == SDK_LOG_LEVEL_ERROR,
              "the public log levels are the log output's");

extern "C" {

int32_t VOLDEX_SetLogCallBack(VOLDEX_LOG_CB pfnCallBack)
{
    SDK_SetLogOutput(pfnCallBack);
    return 1;
}

int32_t VOLDEX_Init(void)
{
    // Runs on every call, a repeated one included, and before SDK_Start.
    SDK_RegisterParts();
    return SDK_Start();
}

uint32_t VOLDEX_GetLastError(void)
{
    return SDK_GetLastError();
}

int32_t VOLDEX_SetExceptionCallBack(int32_t lReserved, void *pReserved, VOLDEX_EXCEPTION_CB pfnCallBack,
                                    void *pUserData)
{
    (void)lReserved;
    (void)pReserved;
    // Function and user pointer change under one hold of the lock, so a reader holding it can't
    // pair a new function with old user data. Capturing by reference is fine because the lambda
    // runs before StoreCallback returns.
    return StoreCallback(pfnCallBack != nullptr, [&](SDK_CTX_S *ctx) {
        ctx->pfnExceptionCB = pfnCallBack;
        ctx->pExceptionUserData = pUserData;
    });
}

int32_t VOLDEX_SetAlarmMessCallBack(VOLDEX_ALARM_MESS_CB pfnCallBack)
{
    return StoreCallback(pfnCallBack != nullptr, [&](SDK_CTX_S *ctx) { ctx->pfnAlarmCB = pfnCallBack; });
}

} // extern "C"
