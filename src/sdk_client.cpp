// Device logins: by address, by DDNS name and by cloud record (LAN address, NAT ports, tunnel),
// and logout. The protocol login itself is the user's driver's (sdk_driver.h).
#include "sdk_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "sdk_cloud.h"
#include "sdk_ctx.h"
#include "sdk_driver.h"
#include "sdk_http.h"
#include "sdk_log_stamped.h"
#include "sdk_text.h"
#include "sdk_user.h"
#include "sdk_user_life.h"
#include "t2u/sdk_t2u.h"

namespace {

constexpr const char *kLocalHost = "127.0.0.1";

// Guards the name below. It is copied in and out under this lock and no pointer to it is handed
// out, so a login cannot read a half-written name.
std::mutex g_ipcNameMutex;
char g_ipcCloudLoginName[SDK_IPC_LOGIN_NAME_LEN] = SDK_IPC_CLOUD_LOGIN_NAME_DEFAULT;

// Serialises "is there room for one more user" with the creation of the record, so concurrent
// logins can never pass the limit together.
std::mutex g_createUserMutex;

// Number of the next cloud login, hence the start at 1. It moves on once the account lookup has
// succeeded, so devices found offline are counted and failed lookups are not.
std::atomic<uint32_t> g_cloudLoginCount{1};

// A snapshot: the count can change as soon as the lock is released. The answer is binding only
// under g_createUserMutex; elsewhere it serves as an early refusal before network work.
bool UserLimitReached()
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    SDK_ReadLock(&ctx->stUserLock);
    const bool full = ctx->ulUserCount >= SDK_MAX_USERS;
    SDK_Unlock(&ctx->stUserLock);
    return full;
}

// SDK_CreateUserCB within the user limit: 0, 22 or the creation's code.
uint32_t CreateUserWithinLimit(SDK_USER_CB_S **ppstUser)
{
    std::lock_guard<std::mutex> lock(g_createUserMutex);
    if (UserLimitReached()) {
        return VOLDEX_ERR_MAX_COUNT;
    }
    return SDK_CreateUserCB(ppstUser);
}

// A line of the tunnel login: to the installed log output, else "%.4d-%.2d-%.2d %.2d:%.2d:%.2d
// %.3u:%.3u " and the text on standard output.
void PrintStamped(uint32_t ulLevel, uint32_t ulLine, const char *pcFormat, ...) __attribute__((format(printf, 3, 4)));
// The caller passes its own __LINE__, since one taken here would name this function for every
// message. Text beyond SDK_LOG_TEXT_MAX characters is cut.
void PrintStamped(uint32_t ulLevel, uint32_t ulLine, const char *pcFormat, ...)
{
    char text[SDK_LOG_TEXT_MAX + 1];
    va_list args;
    va_start(args, pcFormat);
    std::vsnprintf(text, sizeof text, pcFormat, args);
    va_end(args);
    if (!SDK_LogOutput(ulLevel, 0, __FILE_NAME__, ulLine, text)) {
        SDK_PrintStamped("", text);
    }
}

// The protocol login of SDK_LoginByIP and SDK_LoginByDevRecord through the user's driver: first
// at the sdk port, then once more at the HTTP port when that differs. A device that answered
// with a refusal (a wrong password, say) is not asked again elsewhere: its answer is final, and a
// second try would only replace its reason by a time-out. The media port is the entry of the
// device's port list that the driver names.
int32_t LoginLoop(SDK_USER_CB_S *pstUser, const uint32_t *pulPorts, uint16_t usHttpPort, SDK_LOGIN_ARGS_S stArgs,
                  tagVOLDEXDeviceInfo *pstOut)
{
    // The driver is chosen by protocol, so this has to come before SDK_DriverOf. Whatever is not a
    // camera protocol is treated as VMP.
    if (pstUser->ulProtocol != SDK_PROTOCOL_IPC) {
        pstUser->ulProtocol = SDK_PROTOCOL_VMP;
    }
    const SDK_DRIVER_S *driver = SDK_DriverOf(pstUser);
    if (driver == nullptr || driver->pfnLogin == nullptr) {
        SDK_REPORT(VOLDEX_ERR_NOT_SUPPORT, "no login for device protocol %u", pstUser->ulProtocol);
        return SDK_LOGIN_FAILED;
    }
    // Set once for both passes: a retry at the HTTP port changes the login port but not the media
    // port.
    pstUser->usMediaPort = static_cast<uint16_t>(pulPorts[driver->ulMediaPortIndex]);
    const auto sdkPort = static_cast<uint16_t>(pulPorts[SDK_CLOUD_PORT_SDK]);
    uint16_t port = sdkPort;
    // Runs at most twice, because the second pass uses the HTTP port and the test below then
    // returns whatever came back. With sdk port 6000 and HTTP port 80, the driver is asked at 6000
    // and then at 80; with both at 80 it is asked once.
    for (int pass = 0;; ++pass) {
        if (pass > 0) {
            SDK_LOG(VOLDEX_ERR_FAIL, "login sdk %d failed, try http port %d", sdkPort, usHttpPort);
            port = usHttpPort;
        }
        // Rewritten in each pass, so after a successful login the record holds the port that
        // answered.
        pstUser->usDevPort = port;
        stArgs.usPort = port;
        bool refused = false;
        const int32_t result = driver->pfnLogin(&stArgs, pstUser, pstOut, &refused);
        if (result >= 0 || port == usHttpPort || refused) {
            return result;
        }
    }
}

// A new user record within the user limit, with the local address that reaches the device at
// the port; null, the last error set, when either fails.
SDK_USER_CB_S *NewLoginUser(const char *pcDevIP, uint16_t usPort)
{
    // The record belongs to the caller, who must give it to SDK_FreeUserCB if a later step of the
    // login fails.
    SDK_USER_CB_S *user = nullptr;
    if (const uint32_t rc = CreateUserWithinLimit(&user); rc != 0) {
        SDK_REPORT(rc, "sdk add user CB err");
        return nullptr;
    }
    uint32_t failure = 0;
    // This opens a real TCP connection, so a device that cannot be reached fails here, with the
    // connection's own error code, before any protocol exchange.
    const int64_t localIP = SDK_GetLocalIP(pcDevIP, usPort, &failure);
    if (localIP < 0) {
        // Freed before the error is reported, so that the reported code is the one that remains as
        // last error.
        SDK_FreeUserCB(user);
        SDK_REPORT(failure, "get local ip err");
        return nullptr;
    }
    user->ulLocalIP = static_cast<uint32_t>(localIP);
    return user;
}

// 1 when the device's public address is this host's own (the device is on our LAN and its LAN
// address is tried first), 0 when not, -1 when ours could not be learnt (last error ulFailCode).
int BehindOurNat(const SDK_CLOUD_DEV_INFO_S &stRecord, uint32_t ulFailCode)
{
    char publicAddr[SDK_T2U_PUBLIC_ADDR_LEN] = {};
    int32_t publicPort = 0;
    if (const int32_t rc = SDK_T2U_GetPublicAddr(publicAddr, &publicPort); rc != 0) {
        SDK_REPORT(ulFailCode, "get nat info failed, %d", rc);
        return -1;
    }
    // The addresses are compared as text, so both must be written the same way; the size of szIP
    // bounds the comparison.
    return std::strncmp(publicAddr, stRecord.szIP, sizeof stRecord.szIP) == 0 ? 1 : 0;
}

} // namespace

// A name that does not fit with its terminator is refused, not shortened, and after a refusal the
// previous name stays in force. An empty name cannot be set.
uint32_t SDK_SetIpcCloudLoginName(const char *pcName)
{
    if (pcName == nullptr || pcName[0] == '\0' || std::strlen(pcName) >= SDK_IPC_LOGIN_NAME_LEN) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_ipcNameMutex);
    SDK_CopyText(g_ipcCloudLoginName, pcName);
    return 0;
}

void SDK_GetIpcCloudLoginName(char *pcOut, size_t ulSize)
{
    if (pcOut != nullptr && ulSize != 0) {
        std::lock_guard<std::mutex> lock(g_ipcNameMutex);
        SDK_CopyText(pcOut, ulSize, g_ipcCloudLoginName);
    }
}

// Changes ASCII letters in place, whatever the locale: "Ab1" becomes "ab1", and bytes outside A to
// Z, such as those of UTF-8 sequences, stay as they are.
void SDK_StrToLower(char *pcText)
{
    if (pcText == nullptr) {
        return;
    }
    for (char *p = pcText; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
}

int64_t SDK_GetLocalIP(const char *pcDevIP, uint16_t usPort, uint32_t *pulErr)
{
    uint32_t ignored = 0;
    uint32_t &failure = pulErr != nullptr ? *pulErr : ignored;
    // Preset for the exits that set no code of their own; the connection failure replaces it and
    // success clears it.
    failure = VOLDEX_ERR_LOCAL_IP;
    sockaddr_in dev{};
    dev.sin_family = AF_INET;
    dev.sin_port = htons(usPort);
    // inet_pton takes dotted IPv4 text only, so a host name must have been resolved before, as
    // VOLDEX_Login does with SDK_GetHostIP.
    if (pcDevIP == nullptr || inet_pton(AF_INET, pcDevIP, &dev.sin_addr) != 1) {
        SDK_LOG(VOLDEX_ERR_LOCAL_IP, "connect failed");
        return -1;
    }
    // Non-blocking, so that the connection attempt is limited by the poll below and not by the
    // system's much longer TCP time-out.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        SDK_LOG(VOLDEX_ERR_SOCKET, "create socket failed");
        return -1;
    }
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        SDK_LOG(VOLDEX_ERR_SOCKET, "setsockopt failed");
        close(fd);
        return -1;
    }
    // errno is taken at once, before another call can change it. EINPROGRESS is the usual answer
    // of a non-blocking connect and not yet a failure.
    int err = connect(fd, reinterpret_cast<const sockaddr *>(&dev), sizeof dev) == 0 ? 0 : errno;
    if (err == EINPROGRESS) {
        pollfd pfd{fd, POLLOUT, 0};
        socklen_t len = sizeof err;
        const int ready = poll(&pfd, 1, static_cast<int>(SDK_LOCAL_IP_WAIT_MS));
        // A poll that runs out of time sets no errno, so the code is supplied here;
        // SDK_ConnectFailure turns it into VOLDEX_ERR_CONN_TIMEOUT.
        if (ready == 0) {
            err = ETIMEDOUT;
        } else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
            err = errno;
        }
    }
    if (err != 0) {
        failure = SDK_ConnectFailure(err);
        SDK_LOG(failure, "connect %s:%u failed: %s", pcDevIP, static_cast<unsigned>(usPort), std::strerror(err));
        close(fd);
        return -1;
    }
    // Read after the connection stands, because an unbound socket has no definite local address
    // before that.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len) != 0) {
        SDK_LOG(VOLDEX_ERR_LOCAL_IP, "getsockname failed");
        close(fd);
        return -1;
    }
    // The connection served only to learn the address; the driver's login opens its own.
    close(fd);
    failure = 0;
    return static_cast<int64_t>(ntohl(local.sin_addr.s_addr));
}

uint32_t SDK_ConnectFailure(int err)
{
    switch (err) {
    case ECONNREFUSED:
        return VOLDEX_ERR_CONN_REFUSED;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
        return VOLDEX_ERR_UNREACHABLE;
    case ETIMEDOUT:
        return VOLDEX_ERR_CONN_TIMEOUT;
    // Any other errno ends as the general local address error, so callers need no case for unknown
    // values.
    default:
        return VOLDEX_ERR_LOCAL_IP;
    }
}

// Gives the number the next counted login will get: 1 at the start, 3 after two of them.
uint32_t SDK_GetCloudLoginCount(void)
{
    return g_cloudLoginCount.load();
}

int32_t SDK_LoginByIP(const char *pcDevIP, uint16_t usHttpPort, const char *pcUserName, const char *pcPassword,
                      tagVOLDEXDeviceInfo *pstOut)
{
    // The device's sdk port is not known before the port list is fetched, so the local address is
    // learnt through the HTTP port.
    SDK_USER_CB_S *user = NewLoginUser(pcDevIP, usHttpPort);
    if (user == nullptr) {
        return SDK_LOGIN_FAILED;
    }

    int32_t natFlag = 0;
    SDK_CLOUD_PORT_LIST_S ports{};
    // Must precede LoginLoop: besides the ports it fills in the protocol by which the driver is
    // chosen, and the flag that decides between mapped and local ports.
    if (const uint32_t rc = SDK_CLOUD_GetPortList(pcDevIP, usHttpPort, &user->ulProtocol, &natFlag, &ports); rc != 0) {
        SDK_REPORT(rc, "SDK_CLOUD_GetPortList failed");
        SDK_FreeUserCB(user);
        return SDK_LOGIN_FAILED;
    }
    const uint32_t *chosen = natFlag == 1 ? ports.aulNat : ports.aulLocal;
    user->usHttpPort = usHttpPort;
    SDK_CopyText(user->szDevIP, pcDevIP);
    // The port 0 is filled in by LoginLoop for each pass. A null password is passed on as an empty
    // one.
    const SDK_LOGIN_ARGS_S args{pcDevIP, 0, pcUserName, pcPassword != nullptr ? pcPassword : "", false};
    const int32_t result = LoginLoop(user, chosen, usHttpPort, args, pstOut);
    if (result == SDK_LOGIN_FAILED) {
        SDK_FreeUserCB(user);
    }
    return result;
}

int32_t SDK_LoginByDDNS(const char *pcBaseUrl, const char *pcDevName, const char *pcUserName, const char *pcPassword,
                        tagVOLDEXDeviceInfo *pstOut)
{
    SDK_CLOUD_DEV_INFO_S record{};
    if (const uint32_t rc = SDK_CLOUD_GetDDNSDevInfo(pcBaseUrl, pcDevName, &record); rc != 0) {
        SDK_REPORT(rc, "get VoldexDDNS info failed with %d", static_cast<int>(rc));
        return SDK_LOGIN_FAILED;
    }
    const int sameNat = BehindOurNat(record, VOLDEX_ERR_FAIL);
    if (sameNat < 0) {
        return SDK_LOGIN_FAILED;
    }
    // Many routers do not lead their own public address back inside, so a device behind the same
    // one is tried by its LAN address first. A failure there is not final; the public address
    // follows.
    if (sameNat == 1) {
        const int32_t id =
            SDK_LoginByIP(record.szLanIP, static_cast<uint16_t>(record.stPorts.aulLocal[SDK_CLOUD_PORT_HTTP]),
                          pcUserName, pcPassword, pstOut);
        if (id > 0) {
            return id;
        }
        SDK_LOG(VOLDEX_ERR_FAIL, "login local failed");
    }
    const int32_t id = SDK_LoginByIP(record.szIP, static_cast<uint16_t>(record.stPorts.aulNat[SDK_CLOUD_PORT_HTTP]),
                                     pcUserName, pcPassword, pstOut);
    if (id > 0) {
        return id;
    }
    SDK_LOG(VOLDEX_ERR_FAIL, "login nat failed");
    return SDK_LOGIN_FAILED;
}

int32_t SDK_LoginByDevRecord(SDK_CLOUD_DEV_INFO_S *pstRecord, uint32_t ulMode, SDK_T2U_S *pstT2U,
                             tagVOLDEXDeviceInfo *pstOut)
{
    if (SDK_GetCtx() == nullptr || pstRecord == nullptr) {
        return SDK_LOGIN_FAILED;
    }
    // The tunnel mode shares the NAT branch: it too reads szIP and aulNat, and
    // VOLDEX_LoginCloudDevice has put the local host into szIP by then.
    const bool lan = ulMode == SDK_LOGIN_MODE_LAN;
    const char *addr = lan ? pstRecord->szLanIP : pstRecord->szIP;
    const uint32_t *ports = lan ? pstRecord->stPorts.aulLocal : pstRecord->stPorts.aulNat;
    const auto httpPort = static_cast<uint16_t>(ports[SDK_CLOUD_PORT_HTTP]);
    const auto sdkPort = static_cast<uint16_t>(ports[SDK_CLOUD_PORT_SDK]);
    if (addr[0] == '\0') {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "invalid param!");
        return SDK_LOGIN_FAILED;
    }
    // An early answer only; NewLoginUser tests the limit again under the creation lock, and that
    // test decides.
    if (UserLimitReached()) {
        SDK_REPORT(VOLDEX_ERR_MAX_COUNT, "user number max");
        return SDK_LOGIN_FAILED;
    }
    SDK_USER_CB_S *user = NewLoginUser(addr, sdkPort);
    if (user == nullptr) {
        return SDK_LOGIN_FAILED;
    }
    user->usHttpPort = httpPort;
    // Needed before the next steps: the protocol found here selects both the login name and the
    // driver.
    if (const uint32_t rc = SDK_HTTP_GetDevType(addr, httpPort, &user->ulProtocol, nullptr); rc != 0) {
        SDK_REPORT(rc, "get protocal type failed");
        SDK_FreeUserCB(user);
        return SDK_LOGIN_FAILED;
    }
    SDK_CopyText(user->szDevIP, addr);
    // A camera logs in under the configured cloud login name; a recorder under the record's user.
    // Either way the record's password goes to the device as it stands.
    char ipcName[SDK_IPC_LOGIN_NAME_LEN];
    SDK_GetIpcCloudLoginName(ipcName, sizeof ipcName);
    const char *name = user->ulProtocol == SDK_PROTOCOL_IPC ? ipcName : pstRecord->szDevUser;
    // The arguments only borrow their texts. ipcName lives on this stack frame, so its pointer is
    // no longer valid once the function returns.
    const SDK_LOGIN_ARGS_S args{addr, 0, name, pstRecord->szDevPass, true};
    const int32_t result = LoginLoop(user, ports, httpPort, args, pstOut);
    // Here the record goes for 0 as well as for negative results, and the caller sees one failure
    // value. The tunnel is not touched, so it still belongs to the caller.
    if (result <= 0) {
        SDK_FreeUserCB(user);
        return SDK_LOGIN_FAILED;
    }
    if (!lan) {
        user->lCloudLink = 1;
        // From here the user carries the tunnel, which is why it is stored only after a successful
        // login. The NAT mode stores null: a cloud user without a tunnel. The release order lets a
        // thread that reads the pointer with acquire see what was written before it.
        __atomic_store_n(&user->pstT2U, static_cast<void *>(pstT2U), __ATOMIC_RELEASE);
    }
    return result;
}

extern "C" {

int32_t VOLDEX_Login(const char *pcAddress, uint16_t usHttpPort, const char *pcUserName, const char *pcPassword,
                     tagVOLDEXDeviceInfo *pstDevInfo)
{
    if (SDK_GetCtx() == nullptr) {
        return SDK_LOGIN_FAILED;
    }
    SDK_LOG(0, "start VOLDEX_Login");
    if (pcAddress == nullptr || pcAddress[0] == '\0') {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "invalid param!");
        return SDK_LOGIN_FAILED;
    }
    if (UserLimitReached()) {
        SDK_REPORT(VOLDEX_ERR_MAX_COUNT, "user number max");
        return SDK_LOGIN_FAILED;
    }
    // A local copy, because the split below writes a terminator into the text and the caller's is
    // const.
    char address[SDK_LOGIN_ADDR_MAX + 1];
    SDK_CopyText(address, pcAddress);
    // Splits at the first slash, so later slashes stay in the URL: "cam1/U" with port 0 looks up
    // device "cam1" at U. With a port given, the whole text goes to the host lookup.
    if (char *slash = std::strchr(address, '/'); slash != nullptr && usHttpPort == 0) {
        // "<device name>/<lookup server URL>": a device of the cloud lookup service.
        *slash = '\0';
        return SDK_LoginByDDNS(slash + 1, address, pcUserName, pcPassword, pstDevInfo);
    }
    char dotted[SDK_IPV4_TEXT_LEN] = {};
    if (const uint32_t rc = SDK_GetHostIP(address, dotted); rc != 0) {
        SDK_REPORT(rc, "get ip address failed");
        return SDK_LOGIN_FAILED;
    }
    return SDK_LoginByIP(dotted, usHttpPort, pcUserName, pcPassword, pstDevInfo);
}

int32_t VOLDEX_LoginCloudDevice(tagVOLDEXCloudLoginInfo *pstInfo, tagVOLDEXDeviceInfo *pstDevInfo)
{
    if (SDK_GetCtx() == nullptr) {
        return SDK_LOGIN_FAILED;
    }
    if (pstInfo == nullptr) {
        SDK_REPORT(VOLDEX_ERR_INVALID_PARAM, "invalid param!");
        return SDK_LOGIN_FAILED;
    }
    // The caller's own record is terminated here, and its password lower-cased below, so both
    // changes are visible to the caller afterwards.
    pstInfo->szUserName[sizeof pstInfo->szUserName - 1] = '\0';
    pstInfo->szPassword[sizeof pstInfo->szPassword - 1] = '\0';
    pstInfo->szDevName[sizeof pstInfo->szDevName - 1] = '\0';
    SDK_StrToLower(pstInfo->szPassword);

    SDK_CLOUD_DEV_INFO_S record{};
    if (const uint32_t rc =
            SDK_CLOUD_GetAccountDevInfo(pstInfo->szUserName, pstInfo->szPassword, pstInfo->szDevName, &record);
        rc != 0) {
        SDK_REPORT(VOLDEX_ERR_LOCAL_IP, "get device info failed, %u", rc);
        return SDK_LOGIN_FAILED;
    }
    const uint32_t count = g_cloudLoginCount.fetch_add(1);
    // Only the text "false" counts as offline; any other value, an empty one included, lets the
    // login go on.
    if (std::strncmp(record.szOnline, "false", sizeof record.szOnline) == 0) {
        SDK_REPORT(VOLDEX_ERR_LOCAL_IP, "cloud login %u, device %s is offline", count, pstInfo->szDevName);
        return SDK_LOGIN_FAILED;
    }
    SDK_LOG(0, "cloud login %u, device %s is online", count, pstInfo->szDevName);

    const int sameNat = BehindOurNat(record, VOLDEX_ERR_LOCAL_IP);
    if (sameNat < 0) {
        return SDK_LOGIN_FAILED;
    }
    // The ways are tried in order: LAN address, mapped ports, tunnel. The first user id above 0
    // ends the search, and a failure leads on to the next way.
    if (sameNat == 1) {
        const int32_t id = SDK_LoginByDevRecord(&record, SDK_LOGIN_MODE_LAN, nullptr, pstDevInfo);
        if (id > 0) {
            return id;
        }
        SDK_LOG(VOLDEX_ERR_FAIL, "login local failed");
    }
    // A mapped sdk port of 0 leaves nothing to connect to, so the direct attempt is skipped and
    // the tunnel comes next.
    if (record.stPorts.aulNat[SDK_CLOUD_PORT_SDK] != 0) {
        const int32_t id = SDK_LoginByDevRecord(&record, SDK_LOGIN_MODE_NAT, nullptr, pstDevInfo);
        if (id > 0) {
            return id;
        }
        SDK_LOG(0, "login upnp failed");
    }

    // The tunnel. A failure here leaves a last error that says why the login failed: the earlier
    // attempts' reason, or "connection failed" when there was none.
    SDK_T2U_S *t2u = SDK_T2U_Create();
    if (t2u == nullptr) {
        SDK_REPORT(VOLDEX_ERR_CONNECT, "t2u init failed");
        return SDK_LOGIN_FAILED;
    }
    PrintStamped(SDK_LOG_LEVEL_DEBUG, __LINE__, "sdk try t2u connect start");
    const uint32_t wait = pstInfo->ulTunnelWait != 0 ? pstInfo->ulTunnelWait : SDK_T2U_DEFAULT_WAIT_S;
    // Limited before the cast so that it cannot turn negative: 4000000000 becomes 2147483647. A
    // wait of 0 has already been replaced by the default.
    SDK_T2U_SetWaitTime(t2u, static_cast<int32_t>(std::min<uint32_t>(wait, INT32_MAX)));
    if (const int32_t rc =
            SDK_T2U_Connect(t2u, pstInfo->szUserName, pstInfo->szPassword, record.szSerial, record.szServerIP, &record);
        rc != 0) {
        PrintStamped(SDK_LOG_LEVEL_WARN, __LINE__, "sdk try t2u connect failed, %d", rc);
        SDK_T2U_Destroy(t2u);
        // Set after the tunnel is destroyed, so that this code is the one the application reads.
        SDK_SetLastError(VOLDEX_ERR_CONNECT);
        return SDK_LOGIN_FAILED;
    }
    PrintStamped(SDK_LOG_LEVEL_DEBUG, __LINE__, "sdk try t2u connect succeed");
    if (pstInfo->szDevName[0] != '\0') {
        SDK_CLOUD_DEV_INFO_S again{};
        // Only the password is taken from the second lookup; the rest of the record, which
        // SDK_T2U_Connect was given, stays in use. If the lookup fails, the first password is
        // kept.
        if (SDK_CLOUD_GetAccountDevInfo(pstInfo->szUserName, pstInfo->szPassword, pstInfo->szDevName, &again) == 0) {
            SDK_CopyText(record.szDevPass, again.szDevPass);
        }
    }
    SDK_CopyText(record.szIP, kLocalHost);
    const int32_t id = SDK_LoginByDevRecord(&record, SDK_LOGIN_MODE_TUNNEL, t2u, pstDevInfo);
    // No user has taken over the tunnel in this case, so it is destroyed here, after its state has
    // been printed. On success it stays alive with the user.
    if (id < 1) {
        SDK_LOG(VOLDEX_ERR_FAIL, "login nat failed");
        SDK_T2U_PrintState(t2u);
        SDK_T2U_Destroy(t2u);
        return SDK_LOGIN_FAILED;
    }
    return id;
}

int32_t VOLDEX_Logout(int32_t lUserID)
{
    if (SDK_GetCtx() == nullptr) {
        return 0;
    }
    SDK_USER_CB_S *user = nullptr;
    // The hold keeps the record from being freed while SDK_LogoutUser works on it, even if another
    // thread logs the same user out; it must be released on the way out. An unknown id is reported
    // and returns 0.
    if (const uint32_t rc = SDK_HoldUser(lUserID, &user); rc != 0) {
        SDK_REPORT(rc, "SDK_FindUserCB failed");
        return 0;
    }
    const int32_t result = SDK_LogoutUser(user);
    SDK_ReleaseUser(user);
    return result;
}

int32_t VOLDEX_SetCloudServerURL(const char *pcUrl)
{
    return SDK_CLOUD_SetServerUrl(pcUrl);
}

int32_t VOLDEX_SetCloudCaFile(const char *pcPath)
{
    /* One setting for every request to the cloud: the SDK's own and the tunnel's. */
    SDK_HTTP_SetExtraCaFile(pcPath);
    SDK_T2U_SetCloudCaFile(pcPath);
    return 0;
}

int32_t VOLDEX_SetCloudStunServer(const char *pcHost, uint16_t usPort)
{
    return SDK_T2U_SetStunServer(pcHost, usPort);
}

} // extern "C"
