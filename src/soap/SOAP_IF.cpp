// The IP-camera side and its driver (see SOAP_IF.h).
#include "SOAP_IF.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "mw_sdk_event_client.h"
#include "mw_sdk_newclient_shell.h"
#include "mw_sdk_onvif_client.h"
#include "mw_sdk_xp_client.h"
#include "sdk_ctx.h"
#include "sdk_err_table.h"
#include "sdk_cloud.h"
#include "soap_codes.h"
#include "sdk_text.h"

namespace {

// Levels of the SOAP side's log router.
constexpr uint32_t kLevelDrop = 0;
constexpr uint32_t kLevelSecond = 1;
// Both ends count: levels 4 and 5 go to the main log, while 2, 3 and everything from 6 up fall
// through to the third.
constexpr uint32_t kLevelMainFirst = 4, kLevelMainLast = 5;

// Device record of a camera: bytes 2 to 12 (one channel).
constexpr size_t kDevInfoFixedFirst = 2;
constexpr uint8_t kDevInfoFixed[] = {1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0};

std::once_flag g_eventSyncOnce;
MW_SDK_EVENT_SYNC_S g_eventSync{};
// Written only inside the call_once body and read after it, so no further lock is needed; 0 means
// all three semaphores opened.
uint32_t g_eventSyncResult = 0;


} // namespace

// Hands out the shared set itself, not a copy. The semaphores in it are usable only once
// MW_SDK_Init has opened them.
MW_SDK_EVENT_SYNC_S *MW_SDK_GetEventSync(void)
{
    return &g_eventSync;
}

// Can be called again. The semaphores are opened once, and since the lambda returns normally even
// on failure, call_once counts it as done: a failed opening is final and later calls return the
// same SOAP_ERR_COMMON.
uint32_t MW_SDK_Init(void)
{
    // The semaphores live as long as the process, like the event server that uses them.
    std::call_once(g_eventSyncOnce, [] {
        for (TAVO_SDK_SEM_S *sem : {&g_eventSync.stExitRequest, &g_eventSync.stExitAnswer, &g_eventSync.stBindAnswer}) {
            // The first failure ends the loop, so the semaphores after it in the list stay
            // unopened; the event server is then not waited for.
            if (TAVO_SDK_sem_open(sem) != 0) {
                g_eventSyncResult = SOAP_ERR_COMMON;
                return;
            }
        }
    });
    if (g_eventSyncResult != 0) {
        return g_eventSyncResult;
    }
    // The event server starts here (once per process) and is waited for until it is bound.
    return MW_SDK_EVENT_WaitBind();
}

// The three steps run in order and the first failure ends the start with its own code. The log
// router is installed last, so it is set only when both earlier steps succeeded.
uint32_t SOAP_Init(void)
{
    if (const uint32_t rc = MW_SDK_XP_Init(); rc != 0) {
        return rc;
    }
    if (const uint32_t rc = MW_SDK_Init(); rc != 0) {
        return rc;
    }
    return MW_SDK_XP_SetLogCB(SOAP_LogRouter);
}

// Picks the log by level alone. Level 3, for example, is neither 0 nor 1 and lies below 4, so it
// ends in the third log.
SOAP_LOG_ROUTE_E SOAP_LogRouteOf(uint32_t ulLevel)
{
    if (ulLevel == kLevelDrop) {
        return SOAP_LOG_DROP;
    }
    if (ulLevel == kLevelSecond) {
        return SOAP_LOG_SECOND;
    }
    return ulLevel >= kLevelMainFirst && ulLevel <= kLevelMainLast ? SOAP_LOG_MAIN : SOAP_LOG_THIRD;
}

void SOAP_LogRouter(uint32_t ulLevel, uint32_t ulCode, const char *pcFile, uint32_t ulLine, const char *pcText)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    // The context is checked because this callback can run without one; empty texts are dropped
    // here too, so a sink gets at least one character.
    if (ctx == nullptr || pcText == nullptr || pcText[0] == '\0') {
        return;
    }
    SDK_LOG_SINK_FN sink = nullptr;
    switch (SOAP_LogRouteOf(ulLevel)) {
    case SOAP_LOG_DROP:
        return;
    case SOAP_LOG_MAIN:
        sink = ctx->pfnLog;
        break;
    case SOAP_LOG_SECOND:
        sink = ctx->pfnLog2;
        break;
    case SOAP_LOG_THIRD:
        sink = ctx->pfnLog3;
        break;
    }
    if (sink != nullptr) {
        // A sink may rely on a non-null file name: a missing one becomes an empty string.
        sink(ulLevel, ulCode, pcFile != nullptr ? pcFile : "", ulLine, pcText);
    }
}

// Returns the new user ID, or SDK_LOGIN_FAILED. The login record is filled first, then the camera
// login and the capability query run, and the ID is given out only after both succeed.
int32_t SOAP_Login(const char *pcDevIP, uint16_t usPort, const char *pcUserName, const char *pcPassword,
                   SDK_USER_CB_S *pstUser, tagVOLDEXDeviceInfo *pstOut)
{
    if (pcDevIP == nullptr || pcUserName == nullptr || pcPassword == nullptr || pstUser == nullptr ||
        pstUser->pstLoginInfo == nullptr || pstOut == nullptr) {
        SDK_SetLastError(VOLDEX_ERR_INVALID_PARAM);
        return SDK_LOGIN_FAILED;
    }
    // The scrambled password travels in a 64-byte field: a longer one would arrive cut, which the
    // camera takes for a wrong password.
    if (const size_t len = std::strlen(pcPassword); len > MW_SDK_PASSWORD_MAX_BYTES) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "password of %zu bytes is longer than the %u bytes a camera login carries",
                   len, MW_SDK_PASSWORD_MAX_BYTES);
        return SDK_LOGIN_FAILED;
    }
    SDK_LOGIN_INFO_S &info = *pstUser->pstLoginInfo;
    // The login data must be in the record before MW_SDK_Login, which receives nothing but the
    // user.
    SDK_CopyText(info.szUserName, pcUserName, SOAP_LOGIN_TEXT_KEEP);
    SDK_CopyText(info.szPassword, pcPassword, SOAP_LOGIN_TEXT_KEEP);
    SDK_CopyText(info.szServerIP, pcDevIP, SOAP_LOGIN_TEXT_KEEP);
    // Clears an ID that an earlier login may have left in this record.
    std::memset(info.szUserID, 0, sizeof info.szUserID);
    info.usServerPort = usPort;

    if (const uint32_t rc = MW_SDK_Login(pstUser); rc != 0) {
        SDK_REPORT(SDK_SoapErrToSdk(rc), "MW_SDK_Login failed, %u", rc);
        return SDK_LOGIN_FAILED;
    }
    char capability[SOAP_LOGIN_CAP_BUF_LEN];
    // Goes in as the size of the buffer. The capability text is not used afterwards; only the
    // success of the query counts.
    uint32_t capLen = sizeof capability;
    if (const uint32_t rc = MW_SDK_GetCapability(pstUser, SOAP_LOGIN_CAP_TYPE, &capLen, capability); rc != 0) {
        // The camera's login session stays; the keep-alive never sees this user.
        SDK_REPORT(VOLDEX_ERR_CAPABILITY, "MW_SDK_GetCapability failed, %u", rc);
        return SDK_LOGIN_FAILED;
    }
    // Eleven bytes from offset 2 fill bytes 2 to 12; bytes 0 and 1 and those from 13 on keep what
    // the caller had there.
    std::memcpy(pstOut->aucData + kDevInfoFixedFirst, kDevInfoFixed, sizeof kDevInfoFixed);

    const uint32_t userID = SDK_DrawUserID();
    SDK_CTX_S *ctx = SDK_GetCtx();
    // The ID is stored under the user lock and after the last step that can fail, so a failed
    // login leaves ulUserID as it was.
    SDK_WriteLock(&ctx->stUserLock);
    pstUser->ulUserID = userID;
    SDK_Unlock(&ctx->stUserLock);
    return static_cast<int32_t>(userID);
}

uint32_t SOAP_Logout(SDK_USER_CB_S *pstUser)
{
    return MW_SDK_Logout(pstUser);
}

// Turns an SDK command into the camera's form; false means the command is unknown. The output is
// zeroed first, so parameters a command does not use are 0. Command 0x0402 at speed 5, for
// example, gives parameter 1 = 0 and parameter 2 = 5, while 0x0702 gives 5 in both.
bool SOAP_BuildPtzCommand(uint32_t ulCommand, uint32_t ulStop, uint32_t ulSpeed, MW_SDK_PTZ_COMMAND_S *pstOut)
{
    *pstOut = MW_SDK_PTZ_COMMAND_S{};
    const auto speed = static_cast<int32_t>(ulSpeed);
    // The stop flag wins before the command is looked at, so even an unknown command then yields a
    // stop and true.
    if (ulStop != 0) {
        pstOut->ulPTZCmdID = SOAP_PTZ_STOP_ALL;
        return true;
    }
    switch (ulCommand) {
    // The stop form of every movement, and stop itself.
    case 0x0101:
    case 0x0103:
    case 0x0201:
    case 0x0203:
    case 0x0301:
    case 0x0303:
    case 0x0401:
    case 0x0403:
    case 0x0501:
    case 0x0503:
    case 0x0701:
    case 0x0703:
    case 0x0801:
    case 0x0803:
    case 0x0901:
        pstOut->ulPTZCmdID = SOAP_PTZ_STOP_ALL;
        return true;
    // Iris, focus, zoom and the commands without parameter.
    case 0x0102:
    case 0x0104:
    case 0x0202:
    case 0x0204:
    case 0x0302:
    case 0x0304:
    case 0x0A01:
    case 0x0A02:
    case 0x0B01:
    case 0x0B02:
    case 0x0C01:
    case 0x0C02:
    case 0x0D01:
    case 0x0D02:
        pstOut->ulPTZCmdID = ulCommand;
        return true;
    // Tilt.
    case 0x0402:
    case 0x0404:
        pstOut->ulPTZCmdID = ulCommand;
        pstOut->lPTZCmdPara2 = speed;
        return true;
    // Pan.
    case 0x0502:
    case 0x0504:
        pstOut->ulPTZCmdID = ulCommand;
        pstOut->lPTZCmdPara1 = speed;
        return true;
    // Diagonals.
    case 0x0702:
    case 0x0704:
    case 0x0802:
    case 0x0804:
        pstOut->ulPTZCmdID = ulCommand;
        pstOut->lPTZCmdPara1 = speed;
        pstOut->lPTZCmdPara2 = speed;
        return true;
    default:
        return false;
    }
}

uint32_t SOAP_PTZControl(uint32_t ulChannel, uint32_t ulCommand, uint32_t ulStop, uint32_t ulSpeed,
                         SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr) {
        return SOAP_ERR_PARAM;
    }
    MW_SDK_PTZ_COMMAND_S command;
    // An unknown command counts as done: nothing is sent and the caller gets 0.
    if (!SOAP_BuildPtzCommand(ulCommand, ulStop, ulSpeed, &command)) {
        return 0;
    }
    const uint32_t rc = MW_SDK_PtzCommand(pstUser, ulChannel, &command);
    if (rc != 0) {
        // The camera side's own code is kept as last error; the driver's PtzControl translates
        // only the returned one.
        SDK_SetLastError(rc);
    }
    return rc;
}

uint32_t SOAP_PTZPreset(uint32_t ulChannel, uint32_t ulCommand, uint32_t ulPresetNo, SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr) {
        return SOAP_ERR_PARAM;
    }
    switch (ulCommand) {
    case MW_SDK_PRESET_SET: {
        // Zeroed, so the preset carries its number and nothing else.
        MW_SDK_ONVIF_PRESET_S preset{};
        preset.ulPresetNo = ulPresetNo;
        return MW_SDK_ONVIF_SetPreset(pstUser, ulChannel, &preset);
    }
    case MW_SDK_PRESET_REMOVE:
        return MW_SDK_ONVIF_RemovePreset(pstUser, ulChannel, ulPresetNo);
    case MW_SDK_PRESET_GOTO:
        return MW_SDK_ONVIF_GotoPreset(pstUser, ulChannel, ulPresetNo);
    default:
        return 0;
    }
}

uint32_t SOAP_StopVoiceTalk(SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr) {
        return SOAP_ERR_PARAM;
    }
    // Takes no user and runs before the camera is told; the result returned comes from
    // MW_SDK_StopVoiceTalk alone.
    MW_SDK_XP_StopVoice();
    return MW_SDK_StopVoiceTalk(pstUser);
}

// ---- the camera's driver ---------------------------------------------------------------------------

namespace {

// Like most driver entries below, a thin adapter: it fits the driver's signature and turns the
// camera side's code into an SDK code.
uint32_t Start()
{
    return SDK_SoapErrToSdk(SOAP_Init());
}

// A camera takes the password as it is given, from a cloud record or typed.
int32_t Login(const SDK_LOGIN_ARGS_S *pstArgs, SDK_USER_CB_S *pstUser, tagVOLDEXDeviceInfo *pstOut, bool *pbRefused)
{
    *pbRefused = false;
    // No translation is needed, as SOAP_Login already returns a user ID or SDK_LOGIN_FAILED. The
    // refusal flag stays false even when the login fails.
    return SOAP_Login(pstArgs->pcDevIP, pstArgs->usPort, pstArgs->pcUserName, pstArgs->pcPassword, pstUser, pstOut);
}

uint32_t Logout(SDK_USER_CB_S *pstUser)
{
    return SDK_SoapErrToSdk(SOAP_Logout(pstUser));
}

uint32_t RealPlay(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, int32_t *plLiveHandle)
{
    const uint32_t rc = SOAP_RealPlay(pstUser, pstLive, plLiveHandle);
    // Logged before the translation, so the line shows the camera side's own code.
    SDK_LOG(rc, "SOAP_RealPlay Done ");
    return SDK_SoapErrToSdk(rc);
}

uint32_t StopLive(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive)
{
    return SDK_SoapErrToSdk(SOAP_StopRealPlay(pstUser, pstLive));
}

uint32_t StopLiveLocal(SDK_LIVE_CB_S *pstLive)
{
    // Gets no user and passes the code on untranslated, unlike StopLive.
    return MW_SDK_XP_StopPlay(pstLive);
}

// The talk block is ignored, since the camera side ends the talk by user.
uint32_t StopTalk(SDK_USER_CB_S *pstUser, SDK_TALK_CB_S *)
{
    return SDK_SoapErrToSdk(SOAP_StopVoiceTalk(pstUser));
}

uint32_t PtzPreset(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t ulCommand, uint32_t ulIndex)
{
    return SDK_SoapErrToSdk(SOAP_PTZPreset(ulChannel, ulCommand, ulIndex, pstUser));
}

uint32_t PtzControl(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t ulCommand, uint32_t ulStop, uint32_t ulSpeed)
{
    return SDK_SoapErrToSdk(SOAP_PTZControl(ulChannel, ulCommand, ulStop, ulSpeed, pstUser));
}

SDK_DRIVER_S MakeDriver()
{
    // Zeroed first, so a driver entry not set below stays null.
    SDK_DRIVER_S d{};
    d.pcName = "IPC";
    d.ulMediaPortIndex = SDK_CLOUD_PORT_RTSP;
    d.ulLossAction = SDK_LOSS_LOG_OUT;
    d.bLocalMediaPort = false;
    d.pfnStart = Start; // the camera side lives as long as the process: nothing to stop
    d.pfnLogin = Login;
    d.pfnLogout = Logout;
    d.pfnKeepAlive = MW_SDK_UserKeepAlive;
    d.pfnRealPlay = RealPlay;
    d.pfnStopLive = StopLive;
    d.pfnStopLiveLocal = StopLiveLocal;
    d.pfnStopTalk = StopTalk;
    d.pfnPtzPreset = PtzPreset;
    d.pfnPtzControl = PtzControl;
    // The alarm subscription's code is kept as last error as the camera side gives it.
    d.pfnBindAlarm = SOAP_SubscribeAlarm;
    d.pfnUnbindAlarm = SOAP_UnsubscribeAlarm;
    return d;
}

// Filled during static initialisation, so other static initialisers must not count on its entries
// being set yet.
const SDK_DRIVER_S kDriver = MakeDriver();

} // namespace

const SDK_DRIVER_S &SOAP_Driver(void)
{
    return kDriver;
}

void SOAP_RegisterDriver(void)
{
    // The address stays valid until the process ends, because the table is a static object.
    SDK_RegisterDriver(SDK_PROTOCOL_IPC, &kDriver);
}
