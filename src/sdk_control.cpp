// Public device control functions: presets, PTZ, channel list, alarm binding, alarm log, stream
// capability and settings. Each finds its user and hands the work to the user's driver
// (sdk_driver.h); an operation the device's protocol does not have is refused with 8.
#include "sdk_ptz.h"

#include "VoldexNetSDK.h"
#include "sdk_ctx.h"
#include "sdk_held_user.h"
#include "sdk_user.h"

namespace {


const char *const kFindUserFailed = "SDK_FindUserCB failed";

// The public result: 1 for code 0, else the failure logged with its text and kept as last error.
int32_t Finish(uint32_t ulCode, const char *pcFailText)
{
    return SDK_REPORT(ulCode, "%s", pcFailText) == 0 ? 1 : 0;
}

// One control operation of the user's driver: call(entry, user) runs it on the held user. 0
// without a context; 0 with the last error set when the user is not found or its protocol does
// not have the operation.
template <typename Entry, typename Call>
int32_t Control(int32_t lUserID, Entry SDK_DRIVER_S::*pEntry, const char *pcFailText, Call call,
                const char *pcNoUserText = kFindUserFailed)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SdkHeldUser user;
    Entry entry = nullptr;
    if (user.HoldFor(lUserID, pEntry, &entry, pcNoUserText) != 0) {
        return 0;
    }
    return Finish(call(entry, user.Get()), pcFailText);
}

} // namespace


extern "C" {

int32_t VOLDEX_PTZPreset(int32_t lUserID, uint32_t ulChannel, uint32_t ulPresetCmd, uint32_t ulPresetIndex)
{
    return Control(lUserID, &SDK_DRIVER_S::pfnPtzPreset, "PTZPreset failed", [&](auto preset, SDK_USER_CB_S *user) {
        if (ulPresetCmd > VOLDEX_PRESET_GOTO) {
            // An unknown command does nothing at the device: refused, not reported as done.
            SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "unknown preset command %u", ulPresetCmd);
            return static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM);
        }
        return preset(user, ulChannel, ulPresetCmd, ulPresetIndex);
    });
}

int32_t VOLDEX_PTZControl(int32_t lUserID, uint32_t ulChannel, uint32_t ulPTZCmd, uint32_t ulOption, uint32_t ulSpeed)
{
    return Control(lUserID, &SDK_DRIVER_S::pfnPtzControl, "PTZControl failed", [&](auto ptz, SDK_USER_CB_S *user) {
        if (!SDK_IsKnownPtzCommand(ulPTZCmd)) {
            SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "unknown PTZ command 0x%x", ulPTZCmd);
            return static_cast<uint32_t>(VOLDEX_ERR_INVALID_PARAM);
        }
        return ptz(user, ulChannel, ulPTZCmd, ulOption, ulSpeed);
    });
}

int32_t VOLDEX_QueryVideoChlDetailList(int32_t lUserID, tagVOLDEXVideoChlList *pstList)
{
    return Control(lUserID, &SDK_DRIVER_S::pfnQueryChannels, "VMP_QueryVideoChlDetailList failed",
                   [&](auto query, SDK_USER_CB_S *user) { return query(user, pstList); });
}

int32_t VOLDEX_BindAlarmEvent(int32_t lUserID)
{
    return Control(lUserID, &SDK_DRIVER_S::pfnBindAlarm, "BindAlarmEvent failed",
                   [](auto bind, SDK_USER_CB_S *user) { return bind(user); });
}

int32_t VOLDEX_UnbindAlarmEvent(int32_t lUserID)
{
    return Control(lUserID, &SDK_DRIVER_S::pfnUnbindAlarm, "UnbindAlarmEvent failed",
                   [](auto unbind, SDK_USER_CB_S *user) { return unbind(user); });
}

int32_t VOLDEX_FindAlarmLog(int32_t lUserID, tagVOLDEXAlarmLogCond *pstCond, uint32_t aulPage[2], uint32_t aulOut[2],
                            tagVOLDEXAlarmLogInfo *pstInfo)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    if (pstCond == nullptr || aulPage == nullptr || aulOut == nullptr || pstInfo == nullptr) {
        SDK_REPORT(VOLDEX_ERR_NULL_PTR, "param is null");
        return 0;
    }
    return Control(lUserID, &SDK_DRIVER_S::pfnFindAlarmLog, "VMP_FindLog failed",
                   [&](auto find, SDK_USER_CB_S *user) { return find(user, pstCond, aulPage, aulOut, pstInfo); });
}

int32_t VOLDEX_GetStreamCap(int32_t lUserID, uint32_t ulChannel, int32_t *plCap)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SDK_LOG(0, "lUserID %d", lUserID);
    return Control(lUserID, &SDK_DRIVER_S::pfnGetStreamCap, "VMP_GetStreamCap failed",
                   [&](auto get, SDK_USER_CB_S *user) {
                       uint32_t cap = 0;
                       const uint32_t rc = get(user, ulChannel, plCap != nullptr ? &cap : nullptr);
                       if (rc == 0) {
                           *plCap = static_cast<int32_t>(cap);
                       }
                       return rc;
                   });
}

int32_t VOLDEX_GetStreamCfg(int32_t lUserID, uint32_t ulChannel, tagVOLDEXVideoCfg *pstCfg)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SDK_LOG(0, "lUserID %d", lUserID);
    return Control(lUserID, &SDK_DRIVER_S::pfnGetStreamCfg, "VMP_GetStreamCfg failed",
                   [&](auto get, SDK_USER_CB_S *user) { return get(user, ulChannel, pstCfg); });
}

int32_t VOLDEX_SetStreamCfg(int32_t lUserID, uint32_t ulChannel, const tagVOLDEXVideoCfg *pstCfg)
{
    return Control(
        lUserID, &SDK_DRIVER_S::pfnSetStreamCfg, "SetStreamCfg failed",
        [&](auto set, SDK_USER_CB_S *user) { return set(user, ulChannel, pstCfg); }, "UserCB is not exist");
}

} // extern "C"
