// VXPlayer_: the file player's public operations. Each holds its port's lock around the manager
// operation, logs its steps and keeps a failure's code for the calling thread.
#include "vxplayer_sdk_func.h"

#include <mutex>

#include "fp_manager.h"

namespace {

// Thin C wrappers that turn the file player manager's result codes into 1 or 0. A call first has
// its port number checked, then runs one Player_ function under that port's mutex, usually through
// the shared template Call. A failure passes through Fail, which stores the code in a thread-local
// word for VXPlayer_GetLastError. Calls on one port therefore run one after another, while calls
// on different ports may overlap.
constexpr const char *kApiSource = "src/player_sdk_func";
// __LINE__ expands where the macro is used, so lines logged inside Call or PortInRange carry the
// helper's line number, not that of the public function.
#define API_LOG(level, ...) Player_WriteLog((level), kApiSource, __LINE__, __VA_ARGS__)

// One copy per thread: a failure on one thread can't be read from another. No success resets it,
// so it tells something only right after a call returned 0.
thread_local uint32_t t_ulLastError = 0;

std::mutex &PortLock(uint32_t ulPort)
{
    // Built on the first call, which C++ makes thread-safe. The index isn't checked here, so the
    // port must have passed PortInRange first.
    static std::mutex locks[FP_PORT_COUNT];
    return locks[ulPort];
}

int32_t Fail(uint32_t ulCode)
{
    t_ulLastError = ulCode;
    // The 0 is the public failure result, which lets callers store the code and leave in one
    // statement.
    return 0;
}

bool PortInRange(uint32_t ulPort)
{
    // The port is unsigned, so this one test also refuses a caller's -1, which arrives as
    // 4294967295. The highest port accepted is FP_PORT_COUNT - 1.
    if (ulPort < FP_PORT_COUNT)
        return true;
    API_LOG(FP_LOG_ERROR, "Get Port[%u] fail", ulPort);
    return false;
}

// Runs one manager operation under the port's lock with the usual three log lines.
template <typename Op>
int32_t Call(uint32_t ulPort, const char *pcName, const char *pcManager, Op op)
{
    if (!PortInRange(ulPort))
        return Fail(FP_ERR_PORT);
    uint32_t ret = 0;
    {
        // The mutex isn't recursive: op must not call a locking VXPlayer_ function for the same
        // port on this thread. The lock ends with the block, so the log lines below are written
        // without it.
        std::lock_guard<std::mutex> lock(PortLock(ulPort));
        ret = op();
    }
    if (ret != FP_OK) {
        // For example, port 7 with result 13 logs Port[007] and error(0xd), keeps 13 as the last
        // error and returns 0.
        API_LOG(FP_LOG_ERROR, "Call Port[%03u] %s fail, %s fail, error(0x%x)", ulPort, pcName, pcManager, ret);
        return Fail(ret);
    }
    API_LOG(FP_LOG_INFO, "Call Port[%03u] %s Success", ulPort, pcName);
    return 1;
}

} // namespace

uint32_t VXPlayer_GetLastError(void)
{
    return t_ulLastError;
}

int32_t VXPlayer_AllocPort(uint32_t *pulPort)
{
    API_LOG(FP_LOG_INFO, "Call VXPlayer_AllocPort");
    if (pulPort == nullptr) {
        API_LOG(FP_LOG_ERROR, "Call VXPlayer_AllocPort fail, invalid param");
        return Fail(FP_ERR_PARAM);
    }
    // No port is known yet, so no port lock is held here. *pulPort is read for the log only after
    // FP_OK.
    uint32_t ret = Player_AllocPort(pulPort);
    if (ret != FP_OK) {
        API_LOG(FP_LOG_ERROR, "Call VXPlayer_AllocPort fail, Player_AllocPort failed, error(0x%x)", ret);
        return Fail(ret);
    }
    API_LOG(FP_LOG_INFO, "Call VXPlayer_AllocPort Success, GetPort[%03u]", *pulPort);
    return 1;
}

int32_t VXPlayer_OpenMediaFile(uint32_t ulPort, const char *pcPath)
{
    // Call checks the port again; checking it here too keeps a bad port out of the entry line and
    // lets the port error win over a null path.
    if (!PortInRange(ulPort))
        return Fail(FP_ERR_PORT);
    // Logged before the null test, hence the substitute text: a null pointer for %s is undefined
    // behaviour.
    API_LOG(FP_LOG_INFO, "Call Port[%03u] VXPlayer_OpenMediaFile, filename:%s", ulPort, pcPath ? pcPath : "(null)");
    if (pcPath == nullptr) {
        API_LOG(FP_LOG_ERROR, "Call Port[%03u] VXPlayer_OpenMediaFile fail, invalid param", ulPort);
        return Fail(FP_ERR_PARAM);
    }
    return Call(ulPort, "VXPlayer_OpenMediaFile", "Player_OpenMediaFile",
                [&] { return Player_OpenMediaFile(ulPort, pcPath); });
}

// Does the steps of Call by hand, with its own log wording. A null callback is passed on to the
// manager, not refused.
int32_t VXPlayer_SetDecodeVideoMediaDataCB(uint32_t ulPort, VXP_DECODE_VIDEO_CB pfnCB, int32_t lFlag, void *pUser)
{
    if (!PortInRange(ulPort))
        return Fail(FP_ERR_PORT);
    API_LOG(FP_LOG_INFO, "Call Port[%03u] Player_SetDecodeVideoMediaDataCB", ulPort);
    uint32_t ret = 0;
    {
        std::lock_guard<std::mutex> lock(PortLock(ulPort));
        ret = Player_SetDecodeVideoMediaDataCB(ulPort, pfnCB, lFlag, pUser);
    }
    if (ret != FP_OK) {
        API_LOG(FP_LOG_ERROR, "Call Player_SetDecodeVideoMediaDataCB, error(0x%x)", ret);
        return Fail(ret);
    }
    API_LOG(FP_LOG_INFO, "Call Port[%03u] Player_SetDecodeVideoMediaDataCB Success", ulPort);
    return 1;
}

int32_t VXPlayer_StartPlay(uint32_t ulPort, void *pWindow)
{
    if (!PortInRange(ulPort))
        return Fail(FP_ERR_PORT);
    API_LOG(FP_LOG_INFO, "Call Port[%03u] VXPlayer_StartPlay Wnd[%p]", ulPort, pWindow);
    return Call(ulPort, "VXPlayer_StartPlay", "Player_StartPlay", [&] { return Player_StartPlay(ulPort, pWindow); });
}

int32_t VXPlayer_PausePlay(uint32_t ulPort, int32_t lPause)
{
    if (!PortInRange(ulPort))
        return Fail(FP_ERR_PORT);
    API_LOG(FP_LOG_INFO, "Call Port[%03u] VXPlayer_PausePlay", ulPort);
    // lPause goes on unread and unlogged, so pausing and resuming leave the same log lines.
    return Call(ulPort, "VXPlayer_PausePlay", "Player_PausePlay", [&] { return Player_PausePlay(ulPort, lPause); });
}

int32_t VXPlayer_GetFileTime(uint32_t ulPort, int32_t *plSeconds)
{
    if (!PortInRange(ulPort))
        return Fail(FP_ERR_PORT);
    API_LOG(FP_LOG_INFO, "Call Port[%03u] VXPlayer_GetFileTime", ulPort);
    if (plSeconds == nullptr)
        return Fail(FP_ERR_PARAM);
    return Call(ulPort, "VXPlayer_GetFileTime", "Player_GetFileTime",
                [&] { return Player_GetFileTime(ulPort, plSeconds); });
}

// Logs failures of the manager but no entry or success line, so frequent position queries don't
// fill the log.
int32_t VXPlayer_GetPlayTime(uint32_t ulPort, int32_t *plSeconds)
{
    if (!PortInRange(ulPort))
        return Fail(FP_ERR_PORT);
    if (plSeconds == nullptr)
        return Fail(FP_ERR_PARAM);
    uint32_t ret = 0;
    {
        std::lock_guard<std::mutex> lock(PortLock(ulPort));
        ret = Player_CurPlayTime(ulPort, plSeconds);
    }
    if (ret != FP_OK) {
        API_LOG(FP_LOG_ERROR, "Call Port[%03u] VXPlayer_GetPlayTime fail, Player_CurPlayTime fail, error(0x%x)", ulPort,
                ret);
        return Fail(ret);
    }
    return 1;
}

int32_t VXPlayer_SetPlayedTime(uint32_t ulPort, int32_t lSeconds)
{
    if (!PortInRange(ulPort))
        return Fail(FP_ERR_PORT);
    API_LOG(FP_LOG_INFO, "Call Port[%03u] VXPlayer_SetPlayedTime", ulPort);
    // The second is handed on as given; no range is checked at this level.
    return Call(ulPort, "VXPlayer_SetPlayedTime", "Player_SetPlayedTime",
                [&] { return Player_SetPlayedTime(ulPort, lSeconds); });
}

int32_t VXPlayer_StopPlay(uint32_t ulPort, void *pWindow)
{
    if (!PortInRange(ulPort))
        return Fail(FP_ERR_PORT);
    API_LOG(FP_LOG_INFO, "Call Port[%03u] VXPlayer_StopPlay Wnd[%p]", ulPort, pWindow);
    return Call(ulPort, "VXPlayer_StopPlay", "Player_StopPlay", [&] { return Player_StopPlay(ulPort, pWindow); });
}

int32_t VXPlayer_CloseMediaFile(uint32_t ulPort)
{
    if (!PortInRange(ulPort))
        return Fail(FP_ERR_PORT);
    API_LOG(FP_LOG_INFO, "Call Port[%03u] VXPlayer_CloseMediaFile", ulPort);
    return Call(ulPort, "VXPlayer_CloseMediaFile", "Player_CloseMediaFile",
                [&] { return Player_CloseMediaFile(ulPort); });
}

// Without a return value, it leaves the last error untouched, and a bad port shows only in the
// log. Closing and freeing take the lock separately, so another thread's call on the port can run
// between them.
void VXPlayer_FreePort(uint32_t ulPort)
{
    if (!PortInRange(ulPort))
        return;
    API_LOG(FP_LOG_INFO, "Call Port[%03u] VXPlayer_FreePort", ulPort);
    {
        std::lock_guard<std::mutex> lock(PortLock(ulPort));
        Player_FreePort(ulPort);
    }
    API_LOG(FP_LOG_INFO, "Call Port[%03u] VXPlayer_FreePort Success", ulPort);
}
