/*
 * SOAP_IF.h - the IP-camera side: start-up, the log router, camera login, logout, PTZ, presets
 * and voice-talk stop, and the camera's driver record that the SDK core dispatches through. The
 * live view is in mw_sdk_xp_client.h (SOAP_RealPlay, SOAP_StopRealPlay).
 *
 * Every SOAP_ operation returns a SOAP-side result code (soap_codes.h, 0 success) unless stated
 * otherwise; the driver translates it with SDK_SoapErrToSdk.
 */
#ifndef SOAP_IF_H
#define SOAP_IF_H

#include <stddef.h>
#include <stdint.h>

#include "VoldexNetSDK.h"
#include "sdk_driver.h"
#include "sdk_user.h"
#include "tavo_sdk_os.h"

/* The capability query of a camera login: type and buffer. */
#define SOAP_LOGIN_CAP_TYPE 2u
#define SOAP_LOGIN_CAP_BUF_LEN 4096u
/* Characters of the login texts kept in the login record. */
#define SOAP_LOGIN_TEXT_KEEP 63u

/* VOLDEX_PTZ_CMD codes and the command that stops every movement. */
#define SOAP_PTZ_STOP_ALL 0x0901u

/* The event server's start-up handshake: bind answer, exit request, exit answer (created empty by
 * MW_SDK_Init once per process; the event client posts and waits on them). */
typedef struct MW_SDK_EVENT_SYNC_S {
    TAVO_SDK_SEM_S stBindAnswer;
    TAVO_SDK_SEM_S stExitRequest;
    TAVO_SDK_SEM_S stExitAnswer;
} MW_SDK_EVENT_SYNC_S;
MW_SDK_EVENT_SYNC_S *MW_SDK_GetEventSync(void);

/* Step 2 of SOAP_Init: the event server's semaphores (357 when one cannot be made), then the
 * event server's start and bind wait, which the event client adds here. */
uint32_t MW_SDK_Init(void);

/* The camera side's start-up (the driver's pfnStart, once per SDK start): media client, event
 * side, log router. 0 or the first failing step's code. */
uint32_t SOAP_Init(void);

/* The SOAP side's log sink: level 0 dropped; 1 to the context's second sink; 2, 3 and above 5 to
 * the third; 4 and 5 to the main sink. Empty texts are dropped. */
void SOAP_LogRouter(uint32_t ulLevel, uint32_t ulCode, const char *pcFile, uint32_t ulLine, const char *pcText);
/* The sink of a level: none, the main, the second or the third sink of the context. */
enum SOAP_LOG_ROUTE_E {
    SOAP_LOG_DROP,
    SOAP_LOG_MAIN,
    SOAP_LOG_SECOND,
    SOAP_LOG_THIRD,
};
SOAP_LOG_ROUTE_E SOAP_LogRouteOf(uint32_t ulLevel);

/* Camera login on the user record: the user ID, or -1 with the context's last error set (5 for a
 * missing argument or a password the login field cannot carry whole, the translated code of a
 * refused login, 32 for a failed capability query). */
int32_t SOAP_Login(const char *pcDevIP, uint16_t usPort, const char *pcUserName, const char *pcPassword,
                   SDK_USER_CB_S *pstUser, tagVOLDEXDeviceInfo *pstOut);
uint32_t SOAP_Logout(SDK_USER_CB_S *pstUser);
/* PTZ: the command as the camera takes it (stop flag or a stop command: 0x0901; moves with their
 * speed parameters; other commands send nothing and give 0). A failure code is also kept as the
 * context's last error (untranslated). 358 for a null user. */
uint32_t SOAP_PTZControl(uint32_t ulChannel, uint32_t ulCommand, uint32_t ulStop, uint32_t ulSpeed,
                         SDK_USER_CB_S *pstUser);
/* Presets (VOLDEX_PRESET_CMD 0 set, 1 remove, 2 go to); other commands give 0. */
uint32_t SOAP_PTZPreset(uint32_t ulChannel, uint32_t ulCommand, uint32_t ulPresetNo, SDK_USER_CB_S *pstUser);
/* 0 or code; 358 for a null user. */
uint32_t SOAP_StopVoiceTalk(SDK_USER_CB_S *pstUser);

/* Registers the camera's driver record with the SDK core (sdk_driver.h). */
void SOAP_RegisterDriver(void);
/* The record SOAP_RegisterDriver registers. */
const SDK_DRIVER_S &SOAP_Driver(void);

/* The PTZ command record sent for a command (pure): false when nothing is to be sent. */
struct MW_SDK_PTZ_COMMAND_S;
bool SOAP_BuildPtzCommand(uint32_t ulCommand, uint32_t ulStop, uint32_t ulSpeed, MW_SDK_PTZ_COMMAND_S *pstOut);

#endif /* SOAP_IF_H */
