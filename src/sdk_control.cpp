// Public device control functions: presets, PTZ, channel list, alarm binding, alarm log, stream
// capability and settings. Each finds its user, branches on the user's protocol and hands the work
// to the recorder's control operations or the IP-camera side.
#include "sdk_control.h"

#include <algorithm>
#include <iterator>

#include "SOAP_IF.h"
#include "mw_sdk_event_client.h"
#include "VoldexNetSDK.h"
#include "sdk_client.h"
#include "sdk_ctx.h"
#include "sdk_err_table.h"
#include "sdk_hook_slot.h"
#include "sdk_held_user.h"
#include "sdk_user.h"
#include "vmp/VMP_IF.h"
#include "vmp/vmp_control.h"

namespace {

// The PTZ commands a device takes, in ascending order.
constexpr uint32_t kPtzCommands[] = {
    0x0101, 0x0102, 0x0103, 0x0104,                                 // iris: stop forms, close, open
    0x0201, 0x0202, 0x0203, 0x0204,                                 // focus: far, near
    0x0301, 0x0302, 0x0303, 0x0304,                                 // zoom: in, out
    0x0401, 0x0402, 0x0403, 0x0404,                                 // tilt: up, down
    0x0501, 0x0502, 0x0503, 0x0504,                                 // pan: right, left
    0x0701, 0x0702, 0x0703, 0x0704,                                 // up-left, down-left
    0x0801, 0x0802, 0x0803, 0x0804,                                 // up-right, down-right
    0x0901,                                                         // stop all movement
    0x0A01, 0x0A02, 0x0B01, 0x0B02, 0x0C01, 0x0C02, 0x0D01, 0x0D02, // auxiliary switches
};
static_assert(std::is_sorted(std::begin(kPtzCommands), std::end(kPtzCommands)));

SdkHookSlot<SDK_CONTROL_OPS_S, SDK_DefaultControlOps> g_ops;

const char *const kFindUserFailed = "SDK_FindUserCB failed";

// The public result: 1 for code 0, else the failure logged with its text and kept as last error.
int32_t Finish(uint32_t ulCode, const char *pcFailText)
{
    if (ulCode == 0) {
        return 1;
    }
    SDK_LOG(ulCode, "%s", pcFailText);
    SDK_SetLastError(ulCode);
    return 0;
}

// Camera alarm subscription through the control table: 0, the side's code, or 8 when not built in.
uint32_t CameraAlarm(uint32_t (*SDK_CONTROL_OPS_S::*pEntry)(SDK_USER_CB_S *), SDK_USER_CB_S *pstUser)
{
    const SDK_CONTROL_OPS_S ops = SDK_GetControlOps();
    if (ops.*pEntry == nullptr) {
        SDK_LOG(VOLDEX_ERR_NOT_SUPPORT, "IP-camera alarm subscription is not built in");
        return VOLDEX_ERR_NOT_SUPPORT;
    }
    return (ops.*pEntry)(pstUser);
}

// An alarm bind or unbind: the camera's entry of the control table, or the recorder's operation.
int32_t AlarmEvent(int32_t lUserID, uint32_t (*SDK_CONTROL_OPS_S::*pCameraEntry)(SDK_USER_CB_S *),
                   uint32_t (*pfnRecorder)(SDK_USER_CB_S *))
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SdkHeldUser user;
    if (user.Hold(lUserID, kFindUserFailed) != 0) {
        return 0;
    }
    const uint32_t rc = user.IsCamera() ? CameraAlarm(pCameraEntry, user.Get()) : pfnRecorder(user.Get());
    if (rc != 0) {
        SDK_SetLastError(rc);
        return 0;
    }
    return 1;
}

} // namespace

bool SDK_IsKnownPtzCommand(uint32_t ulCommand)
{
    return std::binary_search(std::begin(kPtzCommands), std::end(kPtzCommands), ulCommand);
}

SDK_CONTROL_OPS_S SDK_DefaultControlOps(void)
{
    SDK_CONTROL_OPS_S ops{};
    ops.pfnIpcSubscribeAlarm = SOAP_SubscribeAlarm;
    ops.pfnIpcUnsubscribeAlarm = SOAP_UnsubscribeAlarm;
    return ops;
}

void SDK_SetControlOps(const SDK_CONTROL_OPS_S *pstOps)
{
    g_ops.Set(pstOps);
}

SDK_CONTROL_OPS_S SDK_GetControlOps(void)
{
    return g_ops.Get();
}

extern "C" {

int32_t VOLDEX_PTZPreset(int32_t lUserID, uint32_t ulChannel, uint32_t ulPresetCmd, uint32_t ulPresetIndex)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SdkHeldUser user;
    if (user.Hold(lUserID, kFindUserFailed) != 0) {
        return 0;
    }
    uint32_t rc;
    if (ulPresetCmd > VOLDEX_PRESET_GOTO) {
        // An unknown command does nothing at the device: refused, not reported as done.
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "unknown preset command %u", ulPresetCmd);
        rc = VOLDEX_ERR_INVALID_PARAM;
    } else if (user.IsCamera()) {
        rc = SDK_SoapErrToSdk(SOAP_PTZPreset(ulChannel, ulPresetCmd, ulPresetIndex, user.Get()));
    } else {
        rc = SDK_VmpErrToSdk(VMP_PTZPreset(ulChannel, ulPresetCmd, ulPresetIndex, user.Get()));
    }
    return Finish(rc, "PTZPreset failed");
}

int32_t VOLDEX_PTZControl(int32_t lUserID, uint32_t ulChannel, uint32_t ulPTZCmd, uint32_t ulOption, uint32_t ulSpeed)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SdkHeldUser user;
    if (user.Hold(lUserID, kFindUserFailed) != 0) {
        return 0;
    }
    uint32_t rc;
    if (!SDK_IsKnownPtzCommand(ulPTZCmd)) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "unknown PTZ command 0x%x", ulPTZCmd);
        rc = VOLDEX_ERR_INVALID_PARAM;
    } else if (user.IsCamera()) {
        rc = SDK_SoapErrToSdk(SOAP_PTZControl(ulChannel, ulPTZCmd, ulOption, ulSpeed, user.Get()));
    } else {
        rc = SDK_VmpErrToSdk(VMP_PTZCommand(ulChannel, ulPTZCmd, ulOption, ulSpeed, user.Get()));
    }
    return Finish(rc, "PTZControl failed");
}

int32_t VOLDEX_QueryVideoChlDetailList(int32_t lUserID, tagVOLDEXVideoChlList *pstList)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SdkHeldUser user;
    if (user.HoldRecorder(lUserID, kFindUserFailed) != 0) {
        return 0;
    }
    return Finish(SDK_VmpErrToSdk(VMP_QueryVideoChlDetailList(user.Get(), pstList)),
                  "VMP_QueryVideoChlDetailList failed");
}

int32_t VOLDEX_BindAlarmEvent(int32_t lUserID)
{
    return AlarmEvent(lUserID, &SDK_CONTROL_OPS_S::pfnIpcSubscribeAlarm, VMP_BindAlarm);
}

int32_t VOLDEX_UnbindAlarmEvent(int32_t lUserID)
{
    return AlarmEvent(lUserID, &SDK_CONTROL_OPS_S::pfnIpcUnsubscribeAlarm, VMP_UnbindAlarm);
}

int32_t VOLDEX_FindAlarmLog(int32_t lUserID, tagVOLDEXAlarmLogCond *pstCond, uint32_t aulPage[2], uint32_t aulOut[2],
                            tagVOLDEXAlarmLogInfo *pstInfo)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    if (pstCond == nullptr || aulPage == nullptr || aulOut == nullptr || pstInfo == nullptr) {
        SDK_LOG(VOLDEX_ERR_NULL_PTR, "param is null");
        SDK_SetLastError(VOLDEX_ERR_NULL_PTR);
        return 0;
    }
    SdkHeldUser user;
    if (user.HoldRecorder(lUserID, kFindUserFailed) != 0) {
        return 0;
    }
    return Finish(SDK_VmpErrToSdk(VMP_FindLog(user.Get(), pstCond, aulPage, aulOut, pstInfo)), "VMP_FindLog failed");
}

int32_t VOLDEX_GetStreamCap(int32_t lUserID, uint32_t ulChannel, int32_t *plCap)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SDK_LOG(0, "lUserID %d", lUserID);
    SdkHeldUser user;
    if (user.HoldRecorder(lUserID, kFindUserFailed) != 0) {
        return 0;
    }
    uint32_t cap = 0;
    const uint32_t rc = SDK_VmpErrToSdk(VMP_GetStreamCap(user.Get(), ulChannel, plCap != nullptr ? &cap : nullptr));
    if (rc == 0) {
        *plCap = static_cast<int32_t>(cap);
    }
    return Finish(rc, "VMP_GetStreamCap failed");
}

int32_t VOLDEX_GetStreamCfg(int32_t lUserID, uint32_t ulChannel, tagVOLDEXVideoCfg *pstCfg)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SDK_LOG(0, "lUserID %d", lUserID);
    SdkHeldUser user;
    if (user.HoldRecorder(lUserID, kFindUserFailed) != 0) {
        return 0;
    }
    return Finish(SDK_VmpErrToSdk(VMP_GetStreamCfg(user.Get(), ulChannel, pstCfg)), "VMP_GetStreamCfg failed");
}

int32_t VOLDEX_SetStreamCfg(int32_t lUserID, uint32_t ulChannel, const tagVOLDEXVideoCfg *pstCfg)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SdkHeldUser user;
    if (user.HoldRecorder(lUserID, "UserCB is not exist") != 0) {
        return 0;
    }
    return Finish(SDK_VmpErrToSdk(VMP_SetStreamCfg(user.Get(), ulChannel, pstCfg)), "SetStreamCfg failed");
}

} // extern "C"
