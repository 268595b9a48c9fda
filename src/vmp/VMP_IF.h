/*
 * VMP_IF.h - the VMP session operations: login with the optional password transform, logout,
 * keep-alive request, alarm bind and unbind (which open and close the user's alarm connection),
 * and the recorder's driver record that the SDK core dispatches through.
 *
 * Operations return the request cycle's code (sdk_msg_send.h) or, for a failed response, the
 * recorder's result word untranslated, unless stated otherwise.
 */
#ifndef VMP_IF_H
#define VMP_IF_H

#include <cstdint>

#include <pthread.h>

#include "VoldexNetSDK.h"
#include "sdk_driver.h"
#include "sdk_user.h"

/* ---- the password transform ---- */
constexpr uint32_t VMP_TRANSFORM_WORDS = 20; /* transformed characters a login can carry */
constexpr uint32_t VMP_ERR_PASSWORD_TOO_LONG = 112;
constexpr uint32_t VMP_ERR_NOT_BOUND = 33; /* unbind of a user without an alarm connection */

/* c^e mod n (n = 0: c^e wrapping at 2^64; e = 0: 1), by square-and-multiply. */
uint64_t VMP_PowMod(uint64_t ullC, uint32_t ulE, uint32_t ulN);
/* Word i = VMP_PowMod(byte i, e, n) for every byte before the first NUL. 0, or 112 when an
 * argument is missing or the password is longer than ulCapacity (the array is then untouched). */
uint32_t VMP_TransformPassword(const uint8_t *pucPassword, uint32_t ulLen, uint32_t ulCapacity, uint32_t ulE,
                               uint32_t ulN, uint32_t *pulOut);
/* Asks the recorder for its transform numbers (operation 6). 0 with the present flag and e, n. */
uint32_t VMP_GetLoginParam(SDK_USER_CB_S *pstUser, uint32_t *pulPresent, uint32_t *pulE, uint32_t *pulN);
/* 1 when the array (VMP_TRANSFORM_WORDS words) was filled, 0 when the login goes without it. */
uint32_t VMP_GetTransformedPassword(SDK_USER_CB_S *pstUser, const char *pcPassword, uint32_t *pulOut);

/* ---- session ---- */

/* Logs the user record in at address and port with the password digest text (and the transformed
 * password when ulTransformed is 1). The new user ID, or -1 with the last error set; *pbRefused
 * (when given) tells whether the recorder itself refused the login with a failed response. */
int32_t VMP_Login(const char *pcDevIP, uint16_t usPort, const char *pcUserName, const char *pcPasswordDigest,
                  uint32_t ulTransformed, const uint32_t *pulTransformed, SDK_USER_CB_S *pstUser,
                  tagVOLDEXDeviceInfo *pstOut, bool *pbRefused = nullptr);
uint32_t VMP_Logout(SDK_USER_CB_S *pstUser);
uint32_t VMP_KeepAlive(SDK_USER_CB_S *pstUser);
/* Opens the user's alarm connection and binds alarms on it; 0 or a code (last error set). */
uint32_t VMP_BindAlarm(SDK_USER_CB_S *pstUser);
/* Unbinds and closes the alarm connection; 0 or a code. */
uint32_t VMP_UnbindAlarm(SDK_USER_CB_S *pstUser);

/* ---- the recorder's driver ---- */

/* Registers the recorder's driver record with the SDK core (sdk_driver.h). */
void VMP_RegisterDriver(void);
/* The record VMP_RegisterDriver registers. */
const SDK_DRIVER_S &VMP_Driver(void);

#endif /* VMP_IF_H */
