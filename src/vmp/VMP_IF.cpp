// VMP session operations: login, logout, keep-alive request, alarm bind and unbind.
#include "vmp/VMP_IF.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "sdk_ctx.h"
#include "sdk_err_table.h"
#include "sdk_text.h"
#include "vmp/sdk_fill_msg_data.h"
#include "vmp/sdk_msg_recv.h"
#include "vmp/sdk_msg_send.h"

namespace {

// Result words of a refused login and the SDK numbers they become.
struct LoginRefusal {
    uint16_t usDevice;
    uint32_t ulSdk;
};
constexpr LoginRefusal kLoginRefusals[] = {
    {50801, VOLDEX_ERR_USER_PASSWORD},
    {50802, VOLDEX_ERR_NO_USER},
    {50806, VOLDEX_ERR_LOGIN_LIMIT},
    {50810, VOLDEX_ERR_WEAK_PASSWORD},
};

uint32_t LoginRefusalToSdk(uint16_t usWord)
{
    if (usWord == 0) {
        return SDK_VmpRefusalCode(usWord);
    }
    for (const LoginRefusal &r : kLoginRefusals) {
        if (r.usDevice == usWord) {
            return r.ulSdk;
        }
    }
    return VOLDEX_ERR_FAIL;
}

// A builder of a session request that carries no values of the caller's.
using SessionBuilder = uint32_t (*)(const VMP_FILL_USER_S *pstUser, VMP_MSG_CLS_S **ppstMsg);

// A session request built for the user's connection: 0 with *ppstMsg, or the builder's code.
uint32_t BuildSessionRequest(SDK_USER_CB_S *pstUser, SessionBuilder pfnBuild, VMP_MSG_CLS_S **ppstMsg)
{
    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    return pfnBuild(&fill.stFill, ppstMsg);
}

// A session request whose response carries nothing to read: built, sent and waited for. 0, or
// the code; a request that cannot be built answers ulBuildFailed when given, else the builder's
// own code.
uint32_t RunSessionRequest(SDK_USER_CB_S *pstUser, SessionBuilder pfnBuild, std::optional<uint32_t> ulBuildFailed)
{
    if (pstUser == nullptr || pstUser->pstVmp == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    VMP_MSG_CLS_S *msg = nullptr;
    if (const uint32_t rc = BuildSessionRequest(pstUser, pfnBuild, &msg); rc != 0) {
        return ulBuildFailed.value_or(rc);
    }
    return SDK_RunRequest(pstUser, msg, nullptr).ulCode;
}

// The clean-up of a bind that failed after its connection was made.
void DropBind(SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S *pstEntry)
{
    SDK_CloseUserAlarm(pstUser);
    SDK_DelMsgKeepConn(pstEntry, pstUser);
}

// The clean-up of an unbind that failed: the alarm connection stays as it was.
void KeepAlarm(SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S *pstEntry)
{
    SDK_DelMsgKeepConn(pstEntry, pstUser);
}

// A bind or unbind request, built and queued for the alarm connection. Failures are logged and
// kept as last error.
uint32_t QueueAlarmRequest(SDK_USER_CB_S *pstUser, SessionBuilder pfnFill, const char *pcFillFailed,
                           VMP_MSG_CLS_S **ppstMsg, SDK_MSG_CONN_S **ppstEntry)
{
    VMP_MSG_CLS_S *msg = nullptr;
    if (const uint32_t rc = BuildSessionRequest(pstUser, pfnFill, &msg); rc != 0) {
        SDK_REPORT(rc, "%s", pcFillFailed);
        return rc;
    }
    if (const uint32_t rc = SDK_AddMsgForAlarm(msg, pstUser, ppstEntry); rc != 0) {
        VMP_FreeMsg(msg);
        SDK_REPORT(rc, "SDK_AddMsgForAlarm failed");
        return rc;
    }
    *ppstMsg = msg;
    return 0;
}

// Sends a queued bind or unbind on the alarm connection and waits for the answer: 0 for a
// response, the entry still held; else the code, logged and kept as last error, after
// drop(user, entry) has run.
uint32_t ExchangeOnAlarm(SDK_USER_CB_S *pstUser, VMP_MSG_CLS_S *pstMsg, SDK_MSG_CONN_S *pstEntry,
                         void (*pfnDrop)(SDK_USER_CB_S *, SDK_MSG_CONN_S *))
{
    if (const uint32_t rc = SDK_Send(pstUser, pstMsg, pstMsg->pstReqMsg->ulBodyLen + VMP_MSG_HEAD_LEN, pstEntry);
        rc != 0) {
        pfnDrop(pstUser, pstEntry);
        SDK_REPORT(VOLDEX_ERR_SEND, "SDK_Send err");
        return rc;
    }
    if (!SDK_WaitRsp(pstEntry, SDK_GetRequestWaitMs())) {
        pfnDrop(pstUser, pstEntry);
        SDK_REPORT(VOLDEX_ERR_TIMEOUT, "sema_timewait err");
        return VOLDEX_ERR_TIMEOUT;
    }
    const VMP_MSG_HEAD_S *rsp = SDK_StoredRsp(pstEntry);
    if (rsp == nullptr) {
        pfnDrop(pstUser, pstEntry);
        SDK_REPORT(VOLDEX_ERR_RESPONSE, "pstVmpMsgHead is null");
        return VOLDEX_ERR_RESPONSE;
    }
    if (rsp->ucMsgType == VMP_MSG_TYPE_RSP_FAILED) {
        // A refusal never passes for success, whatever its word says: the entry is gone.
        const uint32_t code = SDK_VmpRefusalCode(rsp->usResult);
        pfnDrop(pstUser, pstEntry);
        SDK_REPORT(code, "VOLDEX_E_SOCKET_RECV_ERROR");
        return code;
    }
    return 0;
}

} // namespace

// ---- the password transform ---------------------------------------------------------------------

uint64_t VMP_PowMod(uint64_t ullC, uint32_t ulE, uint32_t ulN)
{
    // Square-and-multiply: log2(e) steps, the same value as e multiplications.
    uint64_t result = 1;
    if (ulN == 0) {
        uint64_t base = ullC;
        for (uint32_t e = ulE; e != 0; e >>= 1) {
            if ((e & 1u) != 0) {
                result *= base; // wraps at 2^64
            }
            base *= base;
        }
        return result;
    }
    if (ulE == 0) {
        return 1;
    }
    const uint64_t n = ulN;
    uint64_t base = ullC % n;
    result = 1 % n;
    for (uint32_t e = ulE; e != 0; e >>= 1) {
        if ((e & 1u) != 0) {
            result = static_cast<uint64_t>((static_cast<unsigned __int128>(result) * base) % n);
        }
        base = static_cast<uint64_t>((static_cast<unsigned __int128>(base) * base) % n);
    }
    return result;
}

uint32_t VMP_TransformPassword(const uint8_t *pucPassword, uint32_t ulLen, uint32_t ulCapacity, uint32_t ulE,
                               uint32_t ulN, uint32_t *pulOut)
{
    if (pucPassword == nullptr || pulOut == nullptr || ulLen > ulCapacity) {
        return VMP_ERR_PASSWORD_TOO_LONG;
    }
    for (uint32_t i = 0; i < ulLen && pucPassword[i] != 0; ++i) {
        pulOut[i] = static_cast<uint32_t>(VMP_PowMod(pucPassword[i], ulE, ulN));
    }
    return 0;
}

uint32_t VMP_GetLoginParam(SDK_USER_CB_S *pstUser, uint32_t *pulPresent, uint32_t *pulE, uint32_t *pulN)
{
    if (pstUser == nullptr || pulPresent == nullptr || pulE == nullptr || pulN == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    *pulPresent = 0;
    VMP_MSG_CLS_S *msg = nullptr;
    if (const uint32_t rc = BuildSessionRequest(pstUser, SDK_FillGetLoginParamMsg, &msg); rc != 0) {
        return rc;
    }
    SDK_MSG_CONN_S *entry = nullptr;
    if (const uint32_t rc = SDK_RunDecodedRequest(pstUser, msg, &entry); rc != 0) {
        return rc;
    }
    if (const BP_IE_S *ie = VMP_GetRspIE(entry->pstMsg, VMP_TAG_PWD_PARAM); ie != nullptr) {
        const auto param = VMP_ReadIE<VMP_IE_PWD_PARAM_S>(ie);
        *pulPresent = 1;
        *pulE = param.ulExponent;
        *pulN = param.ulModulus;
    }
    SDK_DelMsg(entry, pstUser);
    return 0;
}

uint32_t VMP_GetTransformedPassword(SDK_USER_CB_S *pstUser, const char *pcPassword, uint32_t *pulOut)
{
    uint32_t present = 0;
    uint32_t e = 0;
    uint32_t n = 0;
    if (pcPassword == nullptr || VMP_GetLoginParam(pstUser, &present, &e, &n) != 0 || present == 0) {
        return 0;
    }
    const auto len = static_cast<uint32_t>(std::strlen(pcPassword));
    if (VMP_TransformPassword(reinterpret_cast<const uint8_t *>(pcPassword), len, VMP_TRANSFORM_WORDS, e, n, pulOut) !=
        0) {
        return 0;
    }
    return 1;
}

// ---- session ------------------------------------------------------------------------------------

int32_t VMP_Login(const char *pcDevIP, uint16_t usPort, const char *pcUserName, const char *pcPasswordDigest,
                  uint32_t ulTransformed, const uint32_t *pulTransformed, SDK_USER_CB_S *pstUser,
                  tagVOLDEXDeviceInfo *pstOut, bool *pbRefused)
{
    if (pbRefused != nullptr) {
        *pbRefused = false;
    }
    if (pstUser == nullptr || pstUser->pstVmp == nullptr) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return SDK_LOGIN_FAILED;
    }
    SDK_CopyText(pstUser->szDevIP, pcDevIP);
    pstUser->usDevPort = usPort;

    SDK_FILL_USER_S fill;
    SDK_PrepareFillUser(pstUser, &fill);
    VMP_MSG_CLS_S *msg = nullptr;
    if (SDK_FillLoginMsg(&fill.stFill, pcUserName, pcPasswordDigest, pstUser->ulLocalIP, ulTransformed, pulTransformed,
                         &msg) != 0) {
        SDK_REPORT(VOLDEX_ERR_BUILD_MSG, "SDK_FillLoginMsg err");
        return SDK_LOGIN_FAILED;
    }
    SDK_MSG_CONN_S *entry = nullptr;
    const SDK_REQUEST_RESULT_S res = SDK_RunRequest(pstUser, msg, &entry);
    if (res.bFailedRsp) {
        SDK_LOG(res.usDevResult, "receive response failed");
        if (pbRefused != nullptr) {
            *pbRefused = true;
        }
        SDK_SetLastError(LoginRefusalToSdk(res.usDevResult));
        return SDK_LOGIN_FAILED;
    }
    if (res.ulCode != 0) {
        SDK_SetLastError(res.ulCode);
        return SDK_LOGIN_FAILED;
    }
    VMP_MSG_CLS_S *rsp = entry->pstMsg;
    if (VMP_Decode_Rsp(rsp) != VMP_OK) {
        SDK_REPORT(VOLDEX_ERR_DECODE_MSG, "VMP_Decode_Rsp failed");
        SDK_DelMsg(entry, pstUser);
        return SDK_LOGIN_FAILED;
    }
    // The session element as received (head and value) goes into every later request.
    const BP_IE_S *session = VMP_GetRspIE(rsp, VMP_TAG_SESSION);
    std::memcpy(pstUser->pstVmp->aucLoginData, session, SDK_VMP_LOGIN_DATA_LEN);
    const auto info = VMP_ReadIE<VMP_IE_DEVICE_INFO_S>(VMP_GetRspIE(rsp, VMP_TAG_DEVICE_INFO));
    static_assert(sizeof info.aucData == sizeof pstUser->stDevInfo.aucData, "device record");
    std::memcpy(pstUser->stDevInfo.aucData, info.aucData, sizeof info.aucData);
    if (pstOut != nullptr) {
        std::memcpy(pstOut->aucData, info.aucData, sizeof info.aucData);
    }
    SDK_DelMsg(entry, pstUser);

    const uint32_t userID = SDK_DrawUserID();
    SDK_CTX_S *ctx = SDK_GetCtx();
    SDK_WriteLock(&ctx->stUserLock);
    pstUser->ulUserID = userID;
    pstUser->ulLogoutMark.store(0);
    SDK_Unlock(&ctx->stUserLock);
    return static_cast<int32_t>(userID);
}

uint32_t VMP_Logout(SDK_USER_CB_S *pstUser)
{
    // Whatever stopped the build, the logout reports it as a request it could not build.
    return RunSessionRequest(pstUser, SDK_FillLogoutMsg, VOLDEX_ERR_BUILD_MSG);
}

uint32_t VMP_KeepAlive(SDK_USER_CB_S *pstUser)
{
    return RunSessionRequest(pstUser, SDK_FillKeepAliveMsg, std::nullopt);
}

uint32_t VMP_BindAlarm(SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr || pstUser->pstVmp == nullptr) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    VMP_MSG_CLS_S *msg = nullptr;
    SDK_MSG_CONN_S *entry = nullptr;
    if (const uint32_t rc =
            QueueAlarmRequest(pstUser, SDK_FillBindNotifyMsg, "SDK_FillBindNotifyMsg failed", &msg, &entry);
        rc != 0) {
        return rc;
    }
    int32_t sock = SDK_NO_SOCKET;
    if (const uint32_t rc = SDK_ConnectForAlarm(pstUser->szDevIP, pstUser->usDevPort, pstUser, &sock); rc != 0) {
        SDK_DelMsg(entry, pstUser);
        SDK_REPORT(rc, "SDK_ConnectForAlarm failed");
        return rc;
    }
    SDK_ALARM_CONN_S *alarm = SDK_NewAlarmConn(sock);
    if (alarm == nullptr) {
        SDK_DelMsg(entry, pstUser);
        SDK_REPORT(VOLDEX_ERR_MALLOC, "SDK_ConnectForAlarm failed");
        return VOLDEX_ERR_MALLOC;
    }
    entry->lSocket = sock;
    // Recorded only now that the connection and its carry-over exist. A connection of an earlier
    // bind is closed rather than left open and unread.
    SDK_CTX_S *ctx = SDK_GetCtx();
    SDK_WriteLock(&ctx->stUserLock);
    SDK_ALARM_LINK_S *previous = pstUser->pstVmp->pstAlarm.exchange(&alarm->stLink);
    SDK_Unlock(&ctx->stUserLock);
    if (previous != nullptr) {
        previous->pfnClose(previous);
    }
    if (const uint32_t rc = ExchangeOnAlarm(pstUser, msg, entry, DropBind); rc != 0) {
        return rc;
    }
    SDK_DelMsgKeepConn(entry, pstUser);
    return 0;
}

uint32_t VMP_UnbindAlarm(SDK_USER_CB_S *pstUser)
{
    const int32_t sock = SDK_UserAlarmSocket(pstUser);
    if (sock == SDK_NO_SOCKET) {
        SDK_REPORT(VMP_ERR_NOT_BOUND, "user not bind alarm");
        return VMP_ERR_NOT_BOUND;
    }
    VMP_MSG_CLS_S *msg = nullptr;
    SDK_MSG_CONN_S *entry = nullptr;
    if (const uint32_t rc =
            QueueAlarmRequest(pstUser, SDK_FillUnbindNotifyMsg, "SDK_FillUnbindNotifyMsg failed", &msg, &entry);
        rc != 0) {
        return rc;
    }
    entry->lSocket = sock;
    if (const uint32_t rc = ExchangeOnAlarm(pstUser, msg, entry, KeepAlarm); rc != 0) {
        return rc;
    }
    SDK_CloseUserAlarm(pstUser);
    SDK_DelMsgKeepConn(entry, pstUser);
    return 0;
}
