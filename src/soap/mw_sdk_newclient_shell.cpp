// The camera's private configuration operations, the fault table and the port scopes.
#include "mw_sdk_newclient_shell.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "sdk_convert.h"
#include "sdk_text.h"
#include "soapCameraProxy.h"
#include "soap_call.h"
#include "soap_codes.h"
#include "soap_scramble.h"

// Sends the camera's private requests over gSOAP, turns the faults they end in into result codes,
// and hands out local ports from fixed ranges. Login has to come first: it stores the session
// identifier from the answer in the user's login record, and the later operations send that
// identifier back. Those that read nothing back share SessionCall, while the capability query
// builds its own frame because it returns data. The proxies' return values are dropped, and the
// outcome is read from the context's error after the call. The port half is separate and keeps
// process-wide cursors, paired by index with this table.
const uint16_t g_ausMwSdkScopeFirst[MW_SDK_PORT_SCOPE_COUNT] = {50000, 51000, 52000, 53000, 54000};

namespace {

// Every row carries the fault code "SOAP-ENV:Receiver"; the subcode decides.
constexpr MW_SDK_FAULT_ROW_S kFaultTable[] = {
    {"SOAP-ENC:InputParamInvalid", SOAP_ERR_PARAM},
    {"SOAP-ENC:CommonFail", SOAP_ERR_COMMON},
    {"SOAP-ENC:Server not init", SOAP_ERR_SERVER_NOT_INIT},
    {"SOAP-ENC:sdk user full", SOAP_ERR_USER_FULL},
    {"SOAP-ENC:user password invalid", SOAP_ERR_PASSWORD},
    {"SOAP-ENC:sdk user invalid", SOAP_ERR_USER_INVALID},
    {"SOAP-ENC:sys memory out", SOAP_ERR_NOMEM},
    {"SOAP-ENC:sys commond fail", SOAP_ERR_SYS_COMMAND},
    {"SOAP-ENC:No enough buffer", SOAP_ERR_BUF_SMALL},
    {"SOAP-ENC:Get file stat fail", SOAP_ERR_FILE_STAT},
    {"SOAP-ENC:File not exist", SOAP_ERR_FILE_NONE},
    {"SOAP-ENC:This cruise track in use", SOAP_ERR_TRACK_IN_USE},
    {"SOAP-ENC:This cruise track not exist", SOAP_ERR_TRACK_NONE},
    {"SOAP-ENC:Serial mode don't match", SOAP_ERR_SERIAL_MODE},
    {"SOAP-ENC:Mode cruise piont full", SOAP_ERR_CRUISE_FULL},
    {"SOAP-ENC:Device stream non exist", SOAP_ERR_DEV_STREAM_NONE},
    {"SOAP-ENC:Biaudio or roadcast full", SOAP_ERR_VOICE_FULL},
    {"SOAP-ENC:Stor resource not init", SOAP_ERR_STORAGE},
    {"SOAP-ENC:Remote user with weak passwd", SOAP_ERR_WEAK_PASSWORD},
};

// Copies a NUL-terminated text of at most ulKeep characters into a fixed field of ulField bytes,
// zero-filled after the text.
void CopyToField(char *pcField, size_t ulField, const char *pcText, size_t ulKeep)
{
    // Clearing first gives the zero fill and the terminator. A text that fills the field leaves no
    // terminator: 64 characters in a 64-byte field occupy it whole, so readers of such a field
    // must bound their reads by its width.
    std::memset(pcField, 0, ulField);
    if (pcText != nullptr) {
        std::memcpy(pcField, pcText, strnlen(pcText, ulKeep < ulField ? ulKeep : ulField));
    }
}

// Copies a fixed field that may lack a terminator into a text of ulCap bytes, at most ulKeep
// characters.
void CopyFromField(char *pcText, size_t ulCap, const char *pcField, size_t ulField, size_t ulKeep)
{
    // The smaller of the two limits bounds the read, so a field without a terminator is not read
    // past its end.
    SDK_CopyText(pcText, ulCap, pcField, ulKeep < ulField ? ulKeep : ulField);
}

// Wraps the array in a struct because C++ cannot return a plain array by value; callers then own
// the text without any allocation.
struct Endpoint {
    char acText[MW_SDK_ENDPOINT_LEN];
};

// Builds the address afresh from the login record for each call, so a port that login filled in is
// picked up by the operations that follow.
Endpoint EndpointOf(const SDK_LOGIN_INFO_S &info)
{
    Endpoint e{};
    MW_SDK_FormatEndpoint(info.szServerIP, info.usServerPort, e.acText, sizeof e.acText);
    return e;
}

// The frame of an operation that sends the user's session identifier and reads nothing back.
template <typename Send>
uint32_t SessionCall(SDK_USER_CB_S *pstUser, int32_t lTimeoutS, Send send)
{
    // Both pointers are tested here, so the session operations can pass their user straight
    // through without a check of their own.
    if (pstUser == nullptr || pstUser->pstLoginInfo == nullptr) {
        return SOAP_ERR_PARAM;
    }
    // Declared before the proxy, so it is destroyed after it and the context outlives the object
    // that works on it.
    MwSoapCall call(lTimeoutS);
    if (call.Get() == nullptr) {
        return SOAP_ERR_NOMEM;
    }
    const Endpoint endpoint = EndpointOf(*pstUser->pstLoginInfo);
    CameraProxy proxy(call.Get());
    // The callback returns nothing; success or failure is left in the context's error, which the
    // next step maps. The identifier is the one stored by the last successful login.
    send(proxy, endpoint.acText, pstUser->pstLoginInfo->szUserID);
    return MW_SDK_GetFaultCode(call.Get());
}

// The scope cursors: one lock each, held across a whole search so that two searches of one scope
// never start from the same port.
struct Scope {
    // Guards usCursor, which is read at the start of a search and written at its end.
    std::mutex mutex;
    uint16_t usCursor;
};
// The rows must stand in the same order as g_ausMwSdkScopeFirst: a scope is found by its index in
// that table, and the same index picks the cursor here.
Scope g_scopes[MW_SDK_PORT_SCOPE_COUNT] = {{{}, 50000}, {{}, 51000}, {{}, 52000}, {{}, 53000}, {{}, 54000}};

// The port test given to MW_SDK_SearchScope. pCtx points to the socket's descriptor; a refused
// bind leaves that socket unbound, so the search can offer it the next port. On success the socket
// stays bound and the port is held, not merely probed.
bool TryBind(uint16_t usPort, void *pCtx)
{
    const int fd = *static_cast<int *>(pCtx);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(usPort);
    return bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
}

} // namespace

// Compares whole texts, case and prefix included. The time-out text is tried after the table, and
// a missing, empty or unknown text gives SOAP_ERR_COMMON, so a failed call cannot come out as 0
// here.
uint32_t MW_SDK_MapFaultText(const char *pcText)
{
    if (pcText == nullptr || pcText[0] == '\0') {
        return SOAP_ERR_COMMON;
    }
    for (const MW_SDK_FAULT_ROW_S &row : kFaultTable) {
        if (std::strcmp(pcText, row.pcSubcode) == 0) {
            return row.ulCode;
        }
    }
    return std::strcmp(pcText, MW_SDK_TIMEOUT_TEXT) == 0 ? SOAP_ERR_TIMEOUT : SOAP_ERR_COMMON;
}

// Has to run while the call's context still exists, since both the error and the fault text are
// read from it. A null context counts as a failure, not as success.
uint32_t MW_SDK_GetFaultCode(struct soap *pstSoap)
{
    if (pstSoap == nullptr) {
        return SOAP_ERR_COMMON;
    }
    if (pstSoap->error == SOAP_OK) {
        return 0;
    }
    return MW_SDK_MapFaultText(MW_SDK_FaultText(pstSoap));
}

// Checks address and password before any traffic, sends the login, and on success writes the
// session identifier, device address and local address into the user's records. After a fault
// those stay as they were, but a port filled in below remains.
uint32_t MW_SDK_Login(SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr || pstUser->pstLoginInfo == nullptr) {
        return SOAP_ERR_PARAM;
    }
    SDK_LOGIN_INFO_S &info = *pstUser->pstLoginInfo;

    // A dotted IPv4 address only: host names, 0.0.0.0 and 255.255.255.255 are refused.
    char ipText[SDK_ADDR_LEN];
    CopyFromField(ipText, sizeof ipText, info.szServerIP, sizeof info.szServerIP, sizeof ipText - 1);
    in_addr parsed{};
    // Starts at zero, which the test below refuses, so an address that yields no value is turned
    // down.
    uint32_t ip = 0;
    SDK_IPStrToInt(ipText, &ip); // splits its own copy
    if (inet_pton(AF_INET, info.szServerIP, &parsed) != 1 || ip == 0 || ip == 0xFFFFFFFFu) {
        return SOAP_ERR_COMMON;
    }

    // The scrambled password must fit the 64-byte field whole: a cut one is a wrong password.
    const size_t passwordLen = strnlen(info.szPassword, sizeof info.szPassword);
    // Refused rather than shortened: the limit is 64 / 2 = 32 bytes, so 32 bytes pass and 33 give
    // SOAP_ERR_PARAM before anything is scrambled or sent.
    if (passwordLen > MW_SDK_PASSWORD_MAX_BYTES) {
        return SOAP_ERR_PARAM;
    }
    char scrambled[MW_SDK_SCRAMBLE_OUT_LEN];
    if (MW_SDK_EncryptPassword(info.szPassword, passwordLen, sizeof scrambled, scrambled) != 0) {
        return SOAP_ERR_COMMON;
    }
    // The default goes into the record itself, not into a local, because the request, the endpoint
    // and the later operations all read the port from there.
    if (info.usServerPort == 0) {
        info.usServerPort = MW_SDK_DEFAULT_SOAP_PORT;
    }

    MwSoapCall call(MW_SDK_CallTimeoutS());
    if (call.Get() == nullptr) {
        return SOAP_ERR_NOMEM;
    }
    sdk__MW_SDK_USER_LOGIN_INFO_S request{};
    CopyToField(request.szUserName, sizeof request.szUserName, info.szUserName, MW_SDK_LOGIN_TEXT_LEN);
    CopyToField(request.szPassword, sizeof request.szPassword, scrambled, MW_SDK_LOGIN_TEXT_LEN);
    // This sends whatever identifier the record holds before login; the camera's answer replaces
    // it further down.
    CopyToField(request.szUserID, sizeof request.szUserID, info.szUserID, MW_SDK_SESSION_ID_LEN);
    CopyToField(request.szServerIP, sizeof request.szServerIP, info.szServerIP, MW_SDK_LOGIN_TEXT_LEN);
    request.usServerPort = info.usServerPort;
    sdk__MW_SDK_USER_LOGIN_INFO_S_ answer{};
    const Endpoint endpoint = EndpointOf(info);
    CameraProxy proxy(call.Get());
    proxy.SDK_Login(endpoint.acText, "", &request, answer);
    std::memset(scrambled, 0, sizeof scrambled);
    std::memset(request.szPassword, 0, sizeof request.szPassword);
    if (const uint32_t rc = MW_SDK_GetFaultCode(call.Get()); rc != 0) {
        return rc;
    }

    // From here on the record carries the camera's identifier, which is what SessionCall and the
    // capability query send.
    CopyFromField(info.szUserID, sizeof info.szUserID, answer.szUserID, sizeof answer.szUserID, MW_SDK_SESSION_ID_KEEP);
    CopyFromField(pstUser->szDevIP, sizeof pstUser->szDevIP, info.szServerIP, sizeof info.szServerIP,
                  sizeof pstUser->szDevIP - 1);
    pstUser->usDevPort = info.usServerPort;
    CopyFromField(info.szReportedAddr, sizeof info.szReportedAddr, answer.szServerIP, sizeof answer.szServerIP,
                  MW_SDK_REPORTED_ADDR_KEEP);
    // ulLocalIP is derived from the address text in the camera's answer, not from a local
    // interface. The zero start gives it a defined value should the conversion write nothing.
    uint32_t local = 0;
    SDK_IPStrToHostInt(info.szReportedAddr, &local);
    pstUser->ulLocalIP = local;
    return 0;
}

// Uses its own time-out, read from the timings at each call, so a changed setting applies from the
// next keep-alive on.
uint32_t MW_SDK_UserKeepAlive(SDK_USER_CB_S *pstUser)
{
    MW_SDK_SOAP_TIMINGS_S t;
    MW_SDK_GetSoapTimings(&t);
    return SessionCall(pstUser, t.lKeepAliveTimeoutS, [](CameraProxy &proxy, const char *endpoint, char *session) {
        sdk__SDK_UserKeepAliveResponse answer{};
        proxy.SDK_UserKeepAlive(endpoint, "", session, answer);
    });
}

uint32_t MW_SDK_Logout(SDK_USER_CB_S *pstUser)
{
    return SessionCall(pstUser, MW_SDK_CallTimeoutS(), [](CameraProxy &proxy, const char *endpoint, char *session) {
        sdk__SDK_LogoutResponse answer{};
        proxy.SDK_Logout(endpoint, "", session, answer);
    });
}

uint32_t MW_SDK_StopVoiceTalk(SDK_USER_CB_S *pstUser)
{
    return SessionCall(pstUser, MW_SDK_CallTimeoutS(), [](CameraProxy &proxy, const char *endpoint, char *session) {
        sdk__SDK_StopVoiceTalkResponse answer{};
        proxy.SDK_StopVoiceTalk(endpoint, "", session, answer);
    });
}

// The command is checked here because SessionCall knows nothing of it. Capturing by reference is
// sound since the callback runs before SessionCall returns.
uint32_t MW_SDK_PtzCommand(SDK_USER_CB_S *pstUser, uint32_t ulChannel, const MW_SDK_PTZ_COMMAND_S *pstCmd)
{
    if (pstCmd == nullptr) {
        return SOAP_ERR_PARAM;
    }
    return SessionCall(pstUser, MW_SDK_CallTimeoutS(), [&](CameraProxy &proxy, const char *endpoint, char *session) {
        sdk__MW_SDK_PTZ_COMMAND_S command{};
        command.ulPTZCmdID = pstCmd->ulPTZCmdID;
        command.lPTZCmdPara1 = pstCmd->lPTZCmdPara1;
        command.lPTZCmdPara2 = pstCmd->lPTZCmdPara2;
        command.lPTZCmdPara3 = pstCmd->lPTZCmdPara3;
        sdk__SDK_PtzCommandResponse answer{};
        proxy.SDK_PtzCommand(endpoint, "", session, ulChannel, &command, answer);
    });
}

uint32_t MW_SDK_StopMediaStream(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive)
{
    if (pstLive == nullptr) {
        return SOAP_ERR_PARAM;
    }
    return SessionCall(pstUser, MW_SDK_CallTimeoutS(), [&](CameraProxy &proxy, const char *endpoint, char *session) {
        // The proxy needs a terminated text, and the live node's field may lack a terminator, so a
        // bounded local copy is sent.
        char stream[SDK_RM_SESSION_TEXT_LEN];
        CopyFromField(stream, sizeof stream, pstLive->szRmSession, sizeof pstLive->szRmSession, sizeof stream - 1);
        sdk__SDK_StopMediaStreamResponse answer{};
        proxy.SDK_StopMediaStream(endpoint, "", session, stream, answer);
    });
}

// Tells the camera the caller's buffer size, then judges the fit by the text that arrived. On
// entry *pulLen is the room in pcBuf, terminator included.
uint32_t MW_SDK_GetCapability(SDK_USER_CB_S *pstUser, uint32_t ulCapType, uint32_t *pulLen, char *pcBuf)
{
    if (pstUser == nullptr || pstUser->pstLoginInfo == nullptr || pulLen == nullptr) {
        return SOAP_ERR_PARAM;
    }
    MwSoapCall call(MW_SDK_CallTimeoutS());
    if (call.Get() == nullptr) {
        return SOAP_ERR_NOMEM;
    }
    const Endpoint endpoint = EndpointOf(*pstUser->pstLoginInfo);
    sdk__MW_SDK_GET_DATA_S answer{};
    CameraProxy proxy(call.Get());
    proxy.SDK_GetCapability(endpoint.acText, "", pstUser->pstLoginInfo->szUserID, ulCapType, *pulLen, answer);
    if (const uint32_t rc = MW_SDK_GetFaultCode(call.Get()); rc != 0) {
        return rc;
    }
    // The stated length is the camera's word; never read past the text it really sent.
    const size_t sent = answer.pcData != nullptr ? std::strlen(answer.pcData) : 0;
    // The smaller length wins: a stated 100 with 10 characters sent gives 10, and a stated 5 with
    // 10 sent gives 5.
    const size_t n = answer.ulDataLen < sent ? answer.ulDataLen : sent;
    // Room is tested before the buffer, so a caller may pass a null buffer with length 0 to learn
    // the size. With n = 10, a length of 10 is too small and becomes 11. The UINT32_MAX guard
    // keeps n + 1 from wrapping to 0 in the 32-bit length.
    if (n >= UINT32_MAX || *pulLen < n + 1) {
        *pulLen = n >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n + 1);
        return SOAP_ERR_BUF_SMALL;
    }
    if (pcBuf == nullptr) {
        return SOAP_ERR_PARAM;
    }
    // The answer's text belongs to the gSOAP context, so it is copied out while the call frame is
    // still alive.
    std::memcpy(pcBuf, answer.pcData != nullptr ? answer.pcData : "", n);
    pcBuf[n] = '\0';
    *pulLen = static_cast<uint32_t>(n + 1);
    return 0;
}

uint32_t MW_SDK_SearchScope(uint16_t usFirst, uint16_t usLast, uint16_t *pusCursor, MW_SDK_TRY_PORT_FN pfnTry,
                            void *pCtx, uint16_t *pusPort)
{
    if (pusCursor == nullptr || pfnTry == nullptr || pusPort == nullptr || usFirst >= usLast) {
        return SOAP_ERR_PARAM;
    }
    const uint32_t cursor = *pusCursor;
    // Held in 32 bits so that adding the step near 65535 cannot wrap round to a low port.
    uint32_t port = cursor;
    bool wrapped = false;
    for (;;) {
        // Reaching usLast ends the pass, so usLast itself is not offered: in 52000 to 52999 the
        // pass tries 52998, steps to 53000 and wraps. A second arrival here ends the search, which
        // covers a cursor that lies beyond the range.
        if (port >= usLast) {
            if (wrapped) {
                return SOAP_ERR_NO_PORT;
            }
            port = usFirst;
            wrapped = true;
        }
        // After the wrap the search stops where it began: from cursor 52010 the second pass tries
        // 52000 to 52008 and gives up at 52010.
        if (wrapped && port >= cursor) {
            return SOAP_ERR_NO_PORT;
        }
        if (pfnTry(static_cast<uint16_t>(port), pCtx)) {
            break;
        }
        port += MW_SDK_PORT_SCOPE_STEP;
    }
    // Moving on even after success spreads successive requests over the range: port 52000 leaves
    // 52002, while 52998 would leave 53000 and so goes back to 52000.
    const uint32_t next = port + MW_SDK_PORT_SCOPE_STEP;
    *pusCursor = static_cast<uint16_t>(next > usLast ? usFirst : next);
    *pusPort = static_cast<uint16_t>(port);
    return 0;
}

// On success the caller owns the open, bound socket and must close it; on failure the socket is
// closed here and *plSocket is not written.
uint32_t MW_SDK_BindPortInScope(uint32_t ulKind, uint16_t usFirst, uint16_t usLast, uint16_t *pusPort, int *plSocket)
{
    if (pusPort == nullptr || plSocket == nullptr) {
        return SOAP_ERR_PARAM;
    }
    if (ulKind != MW_SDK_SOCK_UDP && ulKind != MW_SDK_SOCK_TCP) {
        return SOAP_ERR_NO_PORT;
    }
    int fd = socket(AF_INET, ulKind == MW_SDK_SOCK_UDP ? SOCK_DGRAM : SOCK_STREAM, 0);
    if (fd < 0) {
        return SOAP_ERR_NO_PORT;
    }
    Scope *scope = nullptr;
    // The scope is chosen by usFirst alone; usLast limits the search but plays no part in the
    // choice of cursor.
    for (size_t i = 0; i < MW_SDK_PORT_SCOPE_COUNT; ++i) {
        if (g_ausMwSdkScopeFirst[i] == usFirst) {
            scope = &g_scopes[i];
        }
    }
    if (scope == nullptr) {
        close(fd);
        return SOAP_ERR_PARAM;
    }
    uint32_t rc;
    {
        // The lock covers the cursor's read, the bind attempts and the cursor's update, so
        // parallel callers of one scope take turns while other scopes go on.
        std::lock_guard<std::mutex> lock(scope->mutex);
        rc = MW_SDK_SearchScope(usFirst, usLast, &scope->usCursor, TryBind, &fd, pusPort);
    }
    if (rc != 0) {
        close(fd);
        return rc;
    }
    *plSocket = fd;
    return 0;
}

// Another process may take the port once the socket is closed. The cursor has already moved on, so
// the next call starts its search at a later port or at the start of the range.
uint32_t MW_SDK_GetUsablePort(uint32_t ulKind, uint16_t usFirst, uint16_t usLast, uint16_t *pusPort)
{
    if (pusPort == nullptr) {
        return SOAP_ERR_PARAM;
    }
    int fd = -1;
    const uint32_t rc = MW_SDK_BindPortInScope(ulKind, usFirst, usLast, pusPort, &fd);
    if (rc == 0) {
        close(fd);
    }
    return rc;
}

// Takes the locks one at a time, so each cursor is reset between searches, not during one. Ports
// still in use are passed over afterwards because their bind fails.
void MW_SDK_ResetPortScopes(void)
{
    for (size_t i = 0; i < MW_SDK_PORT_SCOPE_COUNT; ++i) {
        std::lock_guard<std::mutex> lock(g_scopes[i].mutex);
        g_scopes[i].usCursor = g_ausMwSdkScopeFirst[i];
    }
}
