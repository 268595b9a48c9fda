/*
 * mw_sdk_onvif_client.h - the ONVIF calls of the IP-camera side: media GetProfiles and
 * GetStreamUri (with the choice of profile and the rewrite of the stream URI), PTZ SetPreset,
 * RemovePreset and GotoPreset, each carrying a WS-Security UsernameToken with password digest made
 * from the user's login record; and the mapping of ONVIF faults to result codes.
 *
 * Requests go to "http://<szServerIP>:<usServerPort>" (the private schema's port, no service
 * path) in a call frame of their own, SOAP 1.1, with the action ONVIF defines for the operation.
 */
#ifndef MW_SDK_ONVIF_CLIENT_H
#define MW_SDK_ONVIF_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#include "sdk_user.h"

struct soap;
struct _trt__GetProfilesResponse;

/* Field widths and kept lengths. */
#define MW_SDK_ONVIF_TEXT_LEN 64u   /* profile name and token fields */
#define MW_SDK_ONVIF_TOKEN_SENT 62u /* characters of a profile token sent */
#define MW_SDK_ONVIF_URI_LEN 127u   /* the caller's URI of MW_SDK_ONVIF_GetStreamUri */
#define MW_SDK_ONVIF_PRESET_NAME_LEN 72u
#define MW_SDK_ONVIF_PRESET_TOKEN_LEN 16u /* "<number>ld" */
/* The profile every preset request names (it is not looked up). */
#define MW_SDK_ONVIF_PRESET_PROFILE "media_profile1"
/* Profile names of camera streams 1, 2 and 3. */
#define MW_SDK_ONVIF_STREAM_PROFILE_FMT "media_profile%u"
#define MW_SDK_ONVIF_STREAM_MAX 3u

/* ONVIF enumerations, numbered as the schema's generated code numbers them. */
enum MW_SDK_ONVIF_STREAM_TYPE_E : uint32_t {
    MW_SDK_ONVIF_RTP_UNICAST = 0,
    MW_SDK_ONVIF_RTP_MULTICAST = 1,
};
enum MW_SDK_ONVIF_TRANSPORT_E : uint32_t {
    MW_SDK_ONVIF_UDP = 0,
    MW_SDK_ONVIF_TCP = 1,
    MW_SDK_ONVIF_RTSP = 2,
    MW_SDK_ONVIF_HTTP = 3,
};

/* VOLDEX_PRESET_CMD */
enum MW_SDK_PRESET_CMD_E : uint32_t {
    MW_SDK_PRESET_SET = 0,
    MW_SDK_PRESET_REMOVE = 1,
    MW_SDK_PRESET_GOTO = 2,
};

typedef struct MW_SDK_ONVIF_PROFILE_S {
    char szName[MW_SDK_ONVIF_TEXT_LEN];
    char szToken[MW_SDK_ONVIF_TEXT_LEN];
    int32_t lFixed;
} MW_SDK_ONVIF_PROFILE_S;

/* A profile list owned by one call: count entries, copied ones first, empty ones after them. */
typedef struct MW_SDK_ONVIF_PROFILE_LIST_S {
    int32_t lCount;
    MW_SDK_ONVIF_PROFILE_S *pstProfiles;
} MW_SDK_ONVIF_PROFILE_LIST_S;

typedef struct MW_SDK_ONVIF_PRESET_S {
    uint32_t ulPresetNo;
    char szPresetName[MW_SDK_ONVIF_PRESET_NAME_LEN];
} MW_SDK_ONVIF_PRESET_S;

/* True when the user's login record names a camera address (pstUser not null). */
bool MW_SDK_ONVIF_HasLoginInfo(const SDK_USER_CB_S *pstUser);

/* Adds the UsernameToken (identifier szUserID, user szUserName, digest of szPassword, fresh nonce
 * and creation time) to the context's next request. 0, or 357. */
uint32_t MW_SDK_ONVIF_SetUserInfo(const SDK_LOGIN_INFO_S *pstLogin, struct soap *pstSoap);

/* The result code of an ONVIF fault text, and of a context after a call. */
uint32_t MW_SDK_ONVIF_MapFaultText(const char *pcText);
uint32_t MW_SDK_ONVIF_GetFaultCode(struct soap *pstSoap);

/* Copies a GetProfiles answer into the list (allocating count entries; profiles without name,
 * token or fixed attribute are skipped). 0, 357 for an answer without profile array, 359. Pure. */
uint32_t MW_SDK_ONVIF_CopyProfiles(const struct _trt__GetProfilesResponse *pstAnswer,
                                   MW_SDK_ONVIF_PROFILE_LIST_S *pstList);
void MW_SDK_ONVIF_FreeProfiles(MW_SDK_ONVIF_PROFILE_LIST_S *pstList);

uint32_t MW_SDK_ONVIF_GetProfiles(SDK_USER_CB_S *pstUser, MW_SDK_ONVIF_PROFILE_LIST_S *pstList);
/* pcUri holds at least MW_SDK_ONVIF_URI_LEN bytes; an answer without MediaUri or Uri gives 357. */
uint32_t MW_SDK_ONVIF_GetStreamUri(SDK_USER_CB_S *pstUser, const char *pcProfileToken, uint32_t ulStreamType,
                                   uint32_t ulProtocol, char *pcUri);
/* The URI of camera stream ulStream (1..3, profile "media_profile<n>") for link mode 0 UDP or 1
 * TCP, rewritten to reach the camera at the login address and the user's RTSP port; pcUri holds
 * MW_SDK_STREAM_URI_LEN bytes. 50301 when the camera has no such profile. */
uint32_t MW_SDK_ONVIF_GetStreamUriByStream(SDK_USER_CB_S *pstUser, uint32_t ulStream, uint32_t ulStreamSetup,
                                           uint32_t ulLinkMode, char *pcUri);

/* The preset token of a number: its decimal digits followed by "ld". */
void MW_SDK_ONVIF_PresetToken(uint32_t ulPresetNo, char *pcOut, size_t ulOutSize);
uint32_t MW_SDK_ONVIF_SetPreset(SDK_USER_CB_S *pstUser, uint32_t ulChannel, const MW_SDK_ONVIF_PRESET_S *pstPreset);
uint32_t MW_SDK_ONVIF_RemovePreset(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t ulPresetNo);
uint32_t MW_SDK_ONVIF_GotoPreset(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t ulPresetNo);

#endif /* MW_SDK_ONVIF_CLIENT_H */
