/*
 * sdk_err_table.h - translation of the player's, the recorder's and the SOAP side's codes into
 * the SDK's error numbers (VoldexNetSDKErr.h).
 */
#ifndef SDK_ERR_TABLE_H
#define SDK_ERR_TABLE_H

#include <cstdint>

/* Codes of a recorder's failed response at or below this pass unchanged. */
constexpr uint32_t SDK_VMP_ERR_TRANSLATE_ABOVE = 50000u;

uint32_t SDK_PlayerErrToSdk(uint32_t ulPlayerCode);
uint32_t SDK_VmpErrToSdk(uint32_t ulDeviceCode);
uint32_t SDK_SoapErrToSdk(uint32_t ulSoapCode);
/* The code a recorder's refusal (a failed response) ends a request with, before SDK_VmpErrToSdk:
 * its result word, or VOLDEX_ERR_DEVICE_REFUSED for a word of 0. Never 0: a refusal is a failure
 * whatever its word says. */
uint32_t SDK_VmpRefusalCode(uint32_t ulDeviceWord);

#endif /* SDK_ERR_TABLE_H */
