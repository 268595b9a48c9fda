/*
 * mw_sdk_newclient_shell.h - the camera's private configuration operations (SDK-Login,
 * SDK-UserKeepAlive, SDK-Logout, SDK-GetCapability, SDK-PtzCommand, SDK-StopVoiceTalk,
 * SDK-StopMediaStream), the mapping of the camera's faults to result codes, and the local port
 * scopes of the IP-camera side.
 *
 * Every operation posts to "http://<szServerIP>:<usServerPort>" of the user's login record in a
 * call frame of its own (soap_call.h) and returns a SOAP-side result code (soap_codes.h). Success
 * is the absence of a fault; the numeric results of the answers are read and not used. The client
 * keeps no log: its failures show only in its result codes.
 */
#ifndef MW_SDK_NEWCLIENT_SHELL_H
#define MW_SDK_NEWCLIENT_SHELL_H

#include <stddef.h>
#include <stdint.h>

#include "sdk_live_list.h"
#include "sdk_user.h"

struct soap;

/* The camera's SOAP port when the login record names none. */
#define MW_SDK_DEFAULT_SOAP_PORT 81u
/* Field widths of the login record on the wire. */
#define MW_SDK_LOGIN_TEXT_LEN 64u /* szUserName, szPassword, szServerIP */
#define MW_SDK_SESSION_ID_LEN 48u /* szUserID */
/* Characters of the answer's texts that are kept. */
#define MW_SDK_SESSION_ID_KEEP 47u
#define MW_SDK_REPORTED_ADDR_KEEP 47u
/* Output of the scrambling for the login: passwords longer than the field can carry whole
 * (MW_SDK_LOGIN_TEXT_LEN / 2 bytes) are refused before anything is sent. */
#define MW_SDK_SCRAMBLE_OUT_LEN 81u
#define MW_SDK_PASSWORD_MAX_BYTES (MW_SDK_LOGIN_TEXT_LEN / 2u)

/* The PTZ command record of SDK-PtzCommand. */
typedef struct MW_SDK_PTZ_COMMAND_S {
    uint32_t ulPTZCmdID;
    int32_t lPTZCmdPara1;
    int32_t lPTZCmdPara2;
    int32_t lPTZCmdPara3;
} MW_SDK_PTZ_COMMAND_S;

/* ---- fault mapping ---- */

/* One row of the camera's fault table: the subcode text and its result code. */
typedef struct MW_SDK_FAULT_ROW_S {
    const char *pcSubcode;
    uint32_t ulCode;
} MW_SDK_FAULT_ROW_S;

/* The result code of a fault text (first matching row, else 472 for "Timeout", else 357). */
uint32_t MW_SDK_MapFaultText(const char *pcText);
/* 0 when the call of the context succeeded, else the mapped code of its fault text. */
uint32_t MW_SDK_GetFaultCode(struct soap *pstSoap);

/* ---- private operations ---- */

uint32_t MW_SDK_Login(SDK_USER_CB_S *pstUser);
uint32_t MW_SDK_UserKeepAlive(SDK_USER_CB_S *pstUser);
uint32_t MW_SDK_Logout(SDK_USER_CB_S *pstUser);
/* Capability query: on success with n data bytes, a length below n + 1 becomes n + 1 and gives
 * 467; else the data and a terminator are copied and the length becomes n + 1. A null user or
 * length gives 358, a null buffer (with room) 358. */
uint32_t MW_SDK_GetCapability(SDK_USER_CB_S *pstUser, uint32_t ulCapType, uint32_t *pulLen, char *pcBuf);
uint32_t MW_SDK_PtzCommand(SDK_USER_CB_S *pstUser, uint32_t ulChannel, const MW_SDK_PTZ_COMMAND_S *pstCmd);
uint32_t MW_SDK_StopVoiceTalk(SDK_USER_CB_S *pstUser);
/* Asks the camera to stop sending the live node's stream (its RTSP session text). */
uint32_t MW_SDK_StopMediaStream(SDK_USER_CB_S *pstUser, SDK_LIVE_CB_S *pstLive);

/* ---- port scopes ---- */

/* Socket kinds of the port scopes. */
#define MW_SDK_SOCK_UDP 0u
#define MW_SDK_SOCK_TCP 1u
/* The scopes, named by their first port; each has its own cursor, starting at its first port. */
#define MW_SDK_PORT_SCOPE_COUNT 5u
extern const uint16_t g_ausMwSdkScopeFirst[MW_SDK_PORT_SCOPE_COUNT]; /* 50000 ... 54000 */
#define MW_SDK_EVENT_PORT_FIRST 52000u
#define MW_SDK_EVENT_PORT_LAST 52999u
#define MW_SDK_MEDIA_PORT_FIRST 53000u
#define MW_SDK_MEDIA_PORT_LAST 53999u
#define MW_SDK_PORT_SCOPE_STEP 2u

/* The search of a scope, pure: from the cursor in steps of 2, wrapping once to the first port
 * when the port reaches the last one, until pfnTry accepts a port. 0 with the port and the cursor
 * advanced past it (back to the first port when that passes the last), or 468 (cursor kept). */
typedef bool (*MW_SDK_TRY_PORT_FN)(uint16_t usPort, void *pCtx);
uint32_t MW_SDK_SearchScope(uint16_t usFirst, uint16_t usLast, uint16_t *pusCursor, MW_SDK_TRY_PORT_FN pfnTry,
                            void *pCtx, uint16_t *pusPort);

/* Binds a new socket (kind 0 UDP, 1 TCP) to the next free port of the scope that starts at
 * usFirst. 0 with the port and the open socket; 468 no socket or no free port; 358 a first port
 * that names no scope. */
uint32_t MW_SDK_BindPortInScope(uint32_t ulKind, uint16_t usFirst, uint16_t usLast, uint16_t *pusPort, int *plSocket);
/* The same, closing the socket again: a port that was free a moment ago. 358 for a null out. */
uint32_t MW_SDK_GetUsablePort(uint32_t ulKind, uint16_t usFirst, uint16_t usLast, uint16_t *pusPort);
/* Puts every scope cursor back at its first port (tests). */
void MW_SDK_ResetPortScopes(void);

#endif /* MW_SDK_NEWCLIENT_SHELL_H */
