// The recorder's driver: the VMP operations as the SDK core dispatches to them (sdk_driver.h).
#include <cstring>

#include "sdk_ctx.h"
#include "sdk_err_table.h"
#include "sdk_md5.h"
#include "sdk_cloud.h"
#include "sdk_talk_list.h"
#include "vmp/VMP_IF.h"
#include "vmp/sdk_msg_recv.h"
#include "vmp/vmp_control.h"
#include "vmp/vmp_media.h"

namespace {

// The receive threads: the main one, then the alarm one (the main one stops again when the alarm
// one cannot start).
uint32_t Start()
{
    // Nothing is running yet when this start fails, so its code goes straight back without a stop.
    if (const uint32_t rc = SDK_StartMsgRecv(); rc != 0) {
        return rc;
    }
    if (const uint32_t rc = SDK_StartMsgRecvAlarm(); rc != 0) {
        SDK_LOG(rc, "sdk start recevice alarm msg error");
        SDK_StopMsgRecv();
        return rc;
    }
    return 0;
}

void Stop()
{
    // Stops in the reverse order of Start, the alarm thread before the main one.
    SDK_StopMsgRecvAlarm();
    SDK_StopMsgRecv();
}

// A password the user typed goes as its MD5 text, with its transformed form when the recorder
// asks for one; a cloud record's password goes as it stands.
int32_t Login(const SDK_LOGIN_ARGS_S *pstArgs, SDK_USER_CB_S *pstUser, tagVOLDEXDeviceInfo *pstOut, bool *pbRefused)
{
    // A missing password is treated as an empty one, because strlen and the digest below both need
    // a real string.
    const char *password = pstArgs->pcPassword != nullptr ? pstArgs->pcPassword : "";
    // A recorded password goes out with flag 0 and no transformed words, and the digest step is
    // skipped altogether.
    if (pstArgs->bRecordPassword) {
        return VMP_Login(pstArgs->pcDevIP, pstArgs->usPort, pstArgs->pcUserName, password, 0, nullptr, pstUser, pstOut,
                         pbRefused);
    }
    char digest[MD5_HEX_LEN];
    MD5_HexDigest(password, std::strlen(password), digest);
    // The words start at zero and are handed over whatever the flag turns out to be, so VMP_Login
    // is never pointed at indeterminate memory.
    uint32_t transformed[VMP_TRANSFORM_WORDS] = {};
    // The transformation takes the typed password itself, not the digest made from it, so both
    // forms have to be derived here while the plain text is at hand.
    const uint32_t flag = VMP_GetTransformedPassword(pstUser, password, transformed);
    return VMP_Login(pstArgs->pcDevIP, pstArgs->usPort, pstArgs->pcUserName, digest, flag, transformed, pstUser, pstOut,
                     pbRefused);
}

uint32_t Logout(SDK_USER_CB_S *pstUser)
{
    // The log keeps the untranslated code, while the caller gets the SDK's number for it.
    const uint32_t rc = VMP_Logout(pstUser);
    if (rc != 0) {
        SDK_LOG(rc, "VMP_Logout failed");
    }
    return SDK_VmpErrToSdk(rc);
}

uint32_t RealPlay(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive, int32_t *plLiveHandle)
{
    // Live media is reached at the user record's own address and media port. VMP_RealPlay already
    // returns translated codes, so nothing is converted here.
    return VMP_RealPlay(pstUser, pstLive, pstUser->szDevIP, pstUser->usMediaPort, plLiveHandle);
}

uint32_t StopLiveLocal(SDK_LIVE_CB_S *pstLive)
{
    // Closes the player's stream only and sends the recorder no request, unlike VMP_StopRealPlay.
    // The close returns the player's raw code, hence the translation.
    return SDK_PlayerErrToSdk(SDK_StopRealPlayXp(pstLive));
}

uint32_t StopTalk(SDK_USER_CB_S *pstUser, SDK_TALK_CB_S *pstTalk)
{
    // Without a talk record there is no device value to stop, and this counts as success.
    // VMP_StopVoiceCom translates the recorder's code itself.
    return pstTalk == nullptr ? 0 : VMP_StopVoiceCom(pstUser, pstTalk->ulDevTalkValue);
}

int32_t FindNextFile(tagVOLDEXFindData *pstOut, SDK_VOD_FIND_S *pstFind)
{
    // Narrows the result to exactly 1 or 0, so any value other than 1 reads as "no file".
    return VMP_FindNextFile(pstOut, pstFind) == 1 ? 1 : 0;
}

uint32_t PlayBackByTime(SDK_USER_CB_S *pstUser, SDK_VOD_CB_S *pstVod, const tagVOLDEXPlayBackCond *pstCond,
                        int32_t *plVodHandle)
{
    return VMP_PlayBackByTime(pstUser, pstVod, pstCond, pstUser->szDevIP, pstUser->usMediaPort, plVodHandle);
}

uint32_t StopVodLocal(SDK_VOD_CB_S *pstVod)
{
    return SDK_PlayerErrToSdk(SDK_CloseVodXp(pstVod));
}

uint32_t PtzPreset(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t ulCommand, uint32_t ulIndex)
{
    // The driver's operations take the user first while the VMP call takes it last; the adapter
    // reorders the arguments as well as translating the code.
    return SDK_VmpErrToSdk(VMP_PTZPreset(ulChannel, ulCommand, ulIndex, pstUser));
}

uint32_t PtzControl(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t ulCommand, uint32_t ulStop, uint32_t ulSpeed)
{
    return SDK_VmpErrToSdk(VMP_PTZCommand(ulChannel, ulCommand, ulStop, ulSpeed, pstUser));
}

uint32_t QueryChannels(SDK_USER_CB_S *pstUser, tagVOLDEXVideoChlList *pstList)
{
    return SDK_VmpErrToSdk(VMP_QueryVideoChlDetailList(pstUser, pstList));
}

uint32_t FindAlarmLog(SDK_USER_CB_S *pstUser, const tagVOLDEXAlarmLogCond *pstCond, const uint32_t aulPage[2],
                      uint32_t aulOut[2], tagVOLDEXAlarmLogInfo *pstInfo)
{
    return SDK_VmpErrToSdk(VMP_FindLog(pstUser, pstCond, aulPage, aulOut, pstInfo));
}

uint32_t GetStreamCap(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t *pulCap)
{
    return SDK_VmpErrToSdk(VMP_GetStreamCap(pstUser, ulChannel, pulCap));
}

uint32_t GetStreamCfg(SDK_USER_CB_S *pstUser, uint32_t ulChannel, tagVOLDEXVideoCfg *pstCfg)
{
    return SDK_VmpErrToSdk(VMP_GetStreamCfg(pstUser, ulChannel, pstCfg));
}

uint32_t SetStreamCfg(SDK_USER_CB_S *pstUser, uint32_t ulChannel, const tagVOLDEXVideoCfg *pstCfg)
{
    return SDK_VmpErrToSdk(VMP_SetStreamCfg(pstUser, ulChannel, pstCfg));
}

SDK_DRIVER_S MakeDriver()
{
    // The braces give each field a defined starting value, so an operation left unassigned below
    // does not hold an indeterminate pointer.
    SDK_DRIVER_S d{};
    d.pcName = "NVR";
    d.ulMediaPortIndex = SDK_CLOUD_PORT_LIVE;
    d.ulLossAction = SDK_LOSS_CLEAN_LOCALLY;
    d.bLocalMediaPort = true;
    d.pfnStart = Start;
    d.pfnStop = Stop;
    d.pfnLogin = Login;
    d.pfnLogout = Logout;
    // Functions entered directly, such as this one, already have the signature of their slot. The
    // others go through the adapters above, which supply the address, reorder arguments or
    // translate codes.
    d.pfnKeepAlive = VMP_KeepAlive;
    d.pfnRealPlay = RealPlay;
    d.pfnStopLive = VMP_StopRealPlay;
    d.pfnStopLiveLocal = StopLiveLocal;
    d.pfnStopTalk = StopTalk;
    d.pfnFindFile = VMP_FindFile;
    d.pfnFindNextFile = FindNextFile;
    d.pfnPlayBackByTime = PlayBackByTime;
    d.pfnPlayBackControl = VMP_PlayBackControl;
    d.pfnStopVod = VMP_StopPlayBack;
    d.pfnStopVodLocal = StopVodLocal;
    d.pfnPtzPreset = PtzPreset;
    d.pfnPtzControl = PtzControl;
    d.pfnBindAlarm = VMP_BindAlarm;
    d.pfnUnbindAlarm = VMP_UnbindAlarm;
    d.pfnQueryChannels = QueryChannels;
    d.pfnFindAlarmLog = FindAlarmLog;
    d.pfnGetStreamCap = GetStreamCap;
    d.pfnGetStreamCfg = GetStreamCfg;
    d.pfnSetStreamCfg = SetStreamCfg;
    return d;
}

// Filled by a function call that is not constexpr, so it may happen only during static
// initialisation. Code that runs in another source file's static initialiser must not count on the
// table being complete.
const SDK_DRIVER_S kDriver = MakeDriver();

} // namespace

const SDK_DRIVER_S &VMP_Driver(void)
{
    return kDriver;
}

void VMP_RegisterDriver(void)
{
    // The core receives the table's address. The table has static storage, so the pointer stays
    // good until the program's static objects are destroyed.
    SDK_RegisterDriver(SDK_PROTOCOL_VMP, &kDriver);
}
