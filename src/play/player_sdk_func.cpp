/*
 * Puts the C entry points of the player in front of the port manager. A call that names a port
 * goes through WithPort, which checks the number, holds that port's mutex and runs one manager
 * function as a lambda, so calls on the same port wait for each other. WithPortLogged adds an
 * error line when the manager function fails. The log and exception callbacks, start, cleanup and
 * port allocation have no port number to lock by and go straight to the layer below. XPlayer_Init
 * has to run before the first port call, since it prepares the mutexes the others take.
 */
#include "player_sdk_func.h"

#include <cstdio>

#include "player_manager.h"
#include "sdk_log.h"
#include "tavo_sdk_os.h"

namespace {

/* Runs one manager step under the port's lock; a port number above the table gives 259. */
template <typename Step>
uint32_t WithPort(uint32_t ulPort, Step step)
{
    // XX_MAX_PORT itself is a usable port, hence > and not >=. The test has to come before the
    // lock lookup, which is made with the number as it stands.
    if (ulPort > XX_MAX_PORT) {
        XX_LOG(XX_LOG_ERROR, "Get Port[%d] fail", (int)ulPort);
        return XX_ERR_PORT;
    }
    pthread_mutex_t *pstLock = XXPlayer_PortLock(ulPort);
    // The step's code is kept in ulRet so that the mutex is given back before the return. A step
    // has to end by returning, as the unlock stands right behind it.
    TAVO_SDK_mutex_lock(pstLock);
    uint32_t ulRet = step();
    TAVO_SDK_mutex_unlock(pstLock);
    return ulRet;
}

/* WithPort, and a step that fails leaves "<pcWhat>, error(n)" in the log. */
template <typename Step>
uint32_t WithPortLogged(uint32_t ulPort, const char *pcWhat, Step step)
{
    // The error line is written inside the step, while the port is still locked. A port number out
    // of range never reaches the step, so it leaves just WithPort's own line in the log.
    return WithPort(ulPort, [&] {
        uint32_t ulRet = step();
        if (ulRet != XX_OK) {
            XX_LOG(XX_LOG_ERROR, "%s, error(%d)", pcWhat, (int)ulRet);
        }
        return ulRet;
    });
}

} // namespace

uint32_t XPlayer_SetWriteLogCB(XP_LOG_CB pfnLog)
{
    XX_SetWriteLogCB(pfnLog);
    return XX_OK;
}

uint32_t XPlayer_Init(void)
{
    // The mutexes come before the manager's start, so they are ready whatever the start sets
    // going.
    XXPlayer_InitPortLocks();
    uint32_t ulRet = XXPlayer_Startup();
    if (ulRet != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "Call XXPlayer_Startup failed, error(%d)", (int)ulRet);
        // The caller gets this one code for any failed start; the manager's own code goes to the
        // log line above.
        return XX_ERR_STARTUP;
    }
    XX_LOG(XX_LOG_INFO, "Call VXPlayer_SUCCEED");
    return XX_OK;
}

uint32_t XPlayer_Cleanup(void)
{
    XXPlayer_DestroyPortLocks();
    XXPlayer_Shutdown();
    return XX_OK;
}

uint32_t XPlayer_GetPort(uint32_t *pulPort)
{
    // There is no port number yet and so no mutex to take; the null test is the one check made on
    // this side.
    if (pulPort == nullptr) {
        return XX_ERR_PARAM;
    }
    return XXPlayer_AllocPort(pulPort);
}

void XPlayer_FreePort(uint32_t ulPort)
{
    // The function returns nothing, so a port number out of range shows up in the log alone.
    WithPort(ulPort, [&] {
        XXPlayer_FreePort(ulPort);
        // WithPort stores a uint32_t from its step, so the lambda supplies a success code of its
        // own.
        return (uint32_t)XX_OK;
    });
}

uint32_t XPlayer_SetBufferParam(uint32_t ulPort, uint32_t ulQueueLen, uint32_t ulStartDelayMs)
{
    return WithPort(ulPort, [&] { return XXPlayer_SetBufferParam(ulPort, ulQueueLen, ulStartDelayMs); });
}

uint32_t XPlayer_Reserved(void *pReserved)
{
    (void)pReserved;
    return XX_OK;
}

uint32_t XPlayer_SetExceptionCB(XP_EXCEPTION_CB pfnException)
{
    // One callback serves all ports; it learns from its first argument which port failed.
    XX_SetExceptionCB(pfnException);
    return XX_OK;
}

uint32_t XPlayer_OpenNetStream(uint32_t ulPort, const char *pcLocalIP, uint16_t usLocalPort, const char *pcRemoteIP,
                               uint16_t usRemotePort, uint32_t ulTransport)
{
    return WithPortLogged(ulPort, "Call XXPlayer_OpenNetStream failed", [&] {
        return XXPlayer_OpenNetStream(ulPort, pcLocalIP, usLocalPort, pcRemoteIP, usRemotePort, ulTransport);
    });
}

uint32_t XPlayer_CloseNetStream(uint32_t ulPort)
{
    return WithPortLogged(ulPort, "Call XXPlayer_CloseNetStream failed",
                          [&] { return XXPlayer_CloseNetStream(ulPort); });
}

uint32_t XPlayer_ExpectStreamEnd(uint32_t ulPort)
{
    return WithPortLogged(ulPort, "Call XXPlayer_ExpectStreamEnd failed",
                          [&] { return XXPlayer_ExpectStreamEnd(ulPort); });
}

uint32_t XPlayer_OpenInputStream(uint32_t ulPort, const uint8_t *pucData, uint32_t ulLen)
{
    // Traced before the port check, so the line appears for a port number out of range as well.
    SDK_TRACE(XX_LOG_DEBUG, "open input");
    return WithPort(ulPort, [&] {
        uint32_t ulRet = XXPlayer_OpenInputStream(ulPort, pucData, ulLen);
        if (ulRet != XX_OK) {
            XX_LOG(XX_LOG_ERROR, "Call XXPlayer_OpenInputStream failed, error(%d)", (int)ulRet);
        }
        SDK_TRACE(XX_LOG_DEBUG, "open input success");
        return ulRet;
    });
}

uint32_t XPlayer_InputMediaData(uint32_t ulPort, const uint8_t *pucData, uint32_t ulLen)
{
    return WithPortLogged(ulPort, "Call XXPlayer_InputMediaData failed",
                          [&] { return XXPlayer_InputMediaData(ulPort, pucData, ulLen); });
}

uint32_t XPlayer_CloseInputStream(uint32_t ulPort)
{
    return WithPortLogged(ulPort, "Call XXPlayer_CloseInputStream failed",
                          [&] { return XXPlayer_CloseInputStream(ulPort); });
}

uint32_t XPlayer_SetSourceMediaDataCB(uint32_t ulPort, XP_SOURCE_DATA_CB pfnCB, uint32_t ulFlag, void *pUser)
{
    return WithPortLogged(ulPort, "Call XXPlayer_SetSourceMediaDataCB",
                          [&] { return XXPlayer_SetSourceMediaDataCB(ulPort, pfnCB, ulFlag, pUser); });
}

uint32_t XPlayer_SetParseVideoDataCB(uint32_t ulPort, XP_PARSE_VIDEO_CB pfnCB, uint32_t ulFlag, void *pUser)
{
    return WithPortLogged(ulPort, "Call XXPlayer_SetParseVideoDataCB",
                          [&] { return XXPlayer_SetParseVideoDataCB(ulPort, pfnCB, ulFlag, pUser); });
}

uint32_t XPlayer_SetDecodeVideoMediaDataCB(uint32_t ulPort, XP_DECODE_VIDEO_CB pfnCB, uint32_t ulFlag, void *pUser)
{
    return WithPortLogged(ulPort, "Call XXPlayer_SetDecodeVideoMediaDataCB", [&] {
        // Inside the step, so this trace is written only once the port number has passed and the
        // lock is held.
        SDK_TRACE(XX_LOG_DEBUG, "set decode call back");
        return XXPlayer_SetDecodeVideoMediaDataCB(ulPort, pfnCB, ulFlag, pUser);
    });
}

uint32_t XPlayer_SetDecodeAudioMediaDataCB(uint32_t ulPort, XP_DECODE_AUDIO_CB pfnCB, uint32_t ulFlag, void *pUser)
{
    return WithPortLogged(ulPort, "Call XXPlayer_SetDecodeAudioMediaDataCB",
                          [&] { return XXPlayer_SetDecodeAudioMediaDataCB(ulPort, pfnCB, ulFlag, pUser); });
}

uint32_t XPlayer_StopVoiceSvc(uint32_t ulPort)
{
    // Still goes through WithPort, so a port number out of range answers XX_ERR_PORT and a valid
    // one XX_ERR_NOT_SUPPORTED.
    return WithPort(ulPort, [] { return (uint32_t)XX_ERR_NOT_SUPPORTED; });
}

uint32_t XPlayer_CloseVoiceSvc(uint32_t ulPort)
{
    return WithPort(ulPort, [] { return (uint32_t)XX_ERR_NOT_SUPPORTED; });
}

uint32_t XPlayer_SetNatParam(uint32_t ulPort, uint32_t ulEnable, const char *pcIdentifier)
{
    return WithPortLogged(ulPort, "Call XXPlayer_SetNatParam failed",
                          [&] { return XXPlayer_SetNatParam(ulPort, ulEnable, pcIdentifier); });
}

uint32_t XPlayer_GetBitRate(uint32_t ulPort, uint32_t *pulBitRate)
{
    uint32_t ulRet = WithPort(ulPort, [&] { return XXPlayer_GetBitRate(ulPort, pulBitRate); });
    // Logged after WithPort has returned, so with the port unlocked. Unlike WithPortLogged, this
    // also logs a port number out of range, which then leaves two lines.
    if (ulRet != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "Call XXPlayer_GetBitRate failed, error(%d)", (int)ulRet);
    }
    return ulRet;
}

uint32_t XPlayer_GetLostPacketRate(uint32_t ulPort, int32_t *plReceived, int32_t *plLost)
{
    uint32_t ulRet = WithPort(ulPort, [&] { return XXPlayer_GetLostPacketRate(ulPort, plReceived, plLost); });
    if (ulRet != XX_OK) {
        XX_LOG(XX_LOG_ERROR, "Call XXPlayer_GetLostPacketRate failed, error(%d)", (int)ulRet);
    }
    return ulRet;
}
