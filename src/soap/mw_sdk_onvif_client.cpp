// The ONVIF media and preset calls of the IP-camera side (see mw_sdk_onvif_client.h).
#include "mw_sdk_onvif_client.h"

#include <cstdio>
#include <cstring>

#include "sdk_alloc_hook.h"
#include "soapMediaProxy.h"
#include "soapPTZProxy.h"
#include "sdk_text.h"
#include "soap_call.h"
#include "soap_codes.h"
#include "soap_text.h"
#include "wsseapi.h"

namespace {

// Runs ONVIF media and preset requests against a camera, each in a fresh gSOAP context that
// carries a WS-Security user token. SecuredCall sets up that context and the endpoint, then hands
// both to a callback that fills the request, sends it and maps the fault. Answers live in the
// context, so the callbacks copy what they need into the caller's memory before the frame ends.
// Finding a stream's address takes two such calls, first the profile list and then the URI for the
// matching profile's token, followed by a rewrite of the address. No state is kept here between
// calls.
struct OnvifFaultRow {
    const char *pcSubcode;
    uint32_t ulCode;
};

// Subcodes are matched whole, with their prefix. The rows that give SOAP_ERR_COMMON yield the same
// code as an unlisted text, so dropping one changes no result, whereas the other rows do change
// it.
constexpr OnvifFaultRow kOnvifFaults[] = {
    {"ter:InvalidArgs", SOAP_ERR_PARAM},
    {"ter:NotAuthorized", SOAP_ERR_NOT_AUTHORIZED},
    {"ter:OutofMemory", SOAP_ERR_NOMEM},
    {"ter:Serial mode don't match", SOAP_ERR_SERIAL_MODE},
    {"ter:ActionNotSupported", SOAP_ERR_COMMON},
    {"ter:InvalidArgVal", SOAP_ERR_COMMON},
    {"ter:WellFormed", SOAP_ERR_COMMON},
    {"ter:TagMismatch", SOAP_ERR_COMMON},
    {"ter:Tag", SOAP_ERR_COMMON},
    {"ter:Namespace", SOAP_ERR_COMMON},
    {"ter:MissingAttr", SOAP_ERR_COMMON},
    {"ter:ProhibAttr", SOAP_ERR_COMMON},
    {"ter:UnknownAction", SOAP_ERR_COMMON},
    {"ter:OperationProhibited", SOAP_ERR_COMMON},
    {"ter:Action", SOAP_ERR_COMMON},
    {"ter:CriticalError", SOAP_ERR_COMMON},
    {"wsrf-r:ResourceUnknownFault", SOAP_ERR_COMMON},
};

// One secured ONVIF call for a user with a login address: a fresh context with the WS-Security
// plugin and the UsernameToken, the call, the fault mapping.
template <typename Call>
uint32_t SecuredCall(const SDK_USER_CB_S *pstUser, Call call)
{
    // The test dereferences the user, so the public functions must refuse a null user before they
    // come here.
    if (!MW_SDK_ONVIF_HasLoginInfo(pstUser)) {
        return SOAP_ERR_USER_INVALID;
    }
    // The second argument asks for the WS-Security plugin, which the token step below depends on.
    MwSoapCall frame(MW_SDK_CallTimeoutS(), true);
    if (frame.Get() == nullptr) {
        return SOAP_ERR_NOMEM;
    }
    // The token goes into the context's SOAP header, so it must be added before the callback sends
    // anything. A failure here ends the operation with nothing sent.
    if (const uint32_t rc = MW_SDK_ONVIF_SetUserInfo(pstUser->pstLoginInfo, frame.Get()); rc != 0) {
        return rc;
    }
    char endpoint[MW_SDK_ENDPOINT_LEN];
    MW_SDK_FormatEndpoint(pstUser->pstLoginInfo->szServerIP, pstUser->pstLoginInfo->usServerPort, endpoint,
                          sizeof endpoint);
    // The frame ends when this returns, so the callback must not hand out pointers into the
    // answer.
    return call(frame.Get(), endpoint);
}

// A preset operation that names only the preset profile and the preset's token.
template <typename Request, typename Answer, typename Send>
uint32_t PresetCall(const SDK_USER_CB_S *pstUser, uint32_t ulPresetNo, Send send)
{
    if (pstUser == nullptr) {
        return SOAP_ERR_PARAM;
    }
    return SecuredCall(pstUser, [&](struct soap *s, const char *endpoint) -> uint32_t {
        // The request holds pointers to these local arrays, which therefore have to live until the
        // send is over.
        char profile[] = MW_SDK_ONVIF_PRESET_PROFILE;
        char token[MW_SDK_ONVIF_PRESET_TOKEN_LEN];
        MW_SDK_ONVIF_PresetToken(ulPresetNo, token, sizeof token);
        Request request{};
        request.ProfileToken = profile;
        request.PresetToken = token;
        Answer answer{};
        PTZProxy proxy(s);
        send(proxy, endpoint, &request, &answer);
        return MW_SDK_ONVIF_GetFaultCode(s);
    });
}

} // namespace

// Needs a non-null user. An empty address text counts as no login information, because no endpoint
// could be built from it.
bool MW_SDK_ONVIF_HasLoginInfo(const SDK_USER_CB_S *pstUser)
{
    return pstUser->pstLoginInfo != nullptr && pstUser->pstLoginInfo->szServerIP[0] != '\0';
}

uint32_t MW_SDK_ONVIF_SetUserInfo(const SDK_LOGIN_INFO_S *pstLogin, struct soap *pstSoap)
{
    if (pstLogin == nullptr || pstSoap == nullptr) {
        return SOAP_ERR_COMMON;
    }
    // The digest form sends a hash made with a nonce and a creation time instead of the password
    // text. szUserID serves as the token's identifier and szUserName as the name that is checked.
    // Any gSOAP error is reduced to SOAP_ERR_COMMON.
    return soap_wsse_add_UsernameTokenDigest(pstSoap, pstLogin->szUserID, pstLogin->szUserName, pstLogin->szPassword) ==
                   SOAP_OK
               ? 0u
               : static_cast<uint32_t>(SOAP_ERR_COMMON);
}

// Works like the private operations' mapping but on the ONVIF table, so the two are not
// interchangeable: a subcode known to one falls back to SOAP_ERR_COMMON in the other, unless it is
// the time-out text.
uint32_t MW_SDK_ONVIF_MapFaultText(const char *pcText)
{
    if (pcText == nullptr || pcText[0] == '\0') {
        return SOAP_ERR_COMMON;
    }
    for (const OnvifFaultRow &row : kOnvifFaults) {
        if (std::strcmp(pcText, row.pcSubcode) == 0) {
            return row.ulCode;
        }
    }
    return std::strcmp(pcText, MW_SDK_TIMEOUT_TEXT) == 0 ? SOAP_ERR_TIMEOUT : SOAP_ERR_COMMON;
}

// Call this inside the callback, while the context still holds the error and its text.
uint32_t MW_SDK_ONVIF_GetFaultCode(struct soap *pstSoap)
{
    if (pstSoap == nullptr) {
        return SOAP_ERR_COMMON;
    }
    if (pstSoap->error == SOAP_OK) {
        return 0;
    }
    return MW_SDK_ONVIF_MapFaultText(MW_SDK_FaultText(pstSoap));
}

// Copies the answer into one allocated array that the caller releases with
// MW_SDK_ONVIF_FreeProfiles. The texts are cut to the fixed fields, so nothing in the list points
// back into the answer.
uint32_t MW_SDK_ONVIF_CopyProfiles(const struct _trt__GetProfilesResponse *pstAnswer,
                                   MW_SDK_ONVIF_PROFILE_LIST_S *pstList)
{
    if (pstAnswer == nullptr || pstList == nullptr) {
        return SOAP_ERR_PARAM;
    }
    // The list is emptied first, so the failures below leave one that can be freed. An array it
    // already held is not released here; free it before reusing the list.
    pstList->lCount = 0;
    pstList->pstProfiles = nullptr;
    // Testing for a positive size also makes the cast to size_t below sound, as a negative number
    // would become a huge count.
    if (pstAnswer->Profiles == nullptr || pstAnswer->__sizeProfiles <= 0) {
        return SOAP_ERR_COMMON;
    }
    const auto count = static_cast<size_t>(pstAnswer->__sizeProfiles);
    auto *profiles = static_cast<MW_SDK_ONVIF_PROFILE_S *>(SDK_Calloc(count, sizeof(MW_SDK_ONVIF_PROFILE_S)));
    if (profiles == nullptr) {
        return SOAP_ERR_NOMEM;
    }
    size_t copied = 0;
    for (size_t i = 0; i < count; ++i) {
        const tt__Profile &p = pstAnswer->Profiles[i];
        // These members are optional pointers, so an incomplete profile is skipped. The separate
        // index keeps the copied rows together at the front: if the second of three lacks a name,
        // the first and third land in rows 0 and 1.
        if (p.Name == nullptr || p.token == nullptr || p.fixed == nullptr) {
            continue;
        }
        MW_SDK_ONVIF_PROFILE_S &out = profiles[copied++];
        SDK_CopyText(out.szName, sizeof out.szName, p.Name, MW_SDK_ONVIF_TEXT_LEN - 1);
        SDK_CopyText(out.szToken, sizeof out.szToken, p.token, MW_SDK_ONVIF_TEXT_LEN - 1);
        out.lFixed = *p.fixed == xsd__boolean__true_ ? 1 : 0;
    }
    // This is the number of profiles in the answer, not of rows filled, so readers must pass over
    // rows with an empty name.
    pstList->lCount = static_cast<int32_t>(count);
    pstList->pstProfiles = profiles;
    return 0;
}

// Resetting the pointer and the count makes a second call on the same list harmless, as freeing
// null does nothing.
void MW_SDK_ONVIF_FreeProfiles(MW_SDK_ONVIF_PROFILE_LIST_S *pstList)
{
    if (pstList != nullptr) {
        std::free(pstList->pstProfiles);
        pstList->pstProfiles = nullptr;
        pstList->lCount = 0;
    }
}

// When the call fails before the copy, the list is left untouched, so pass one that starts out
// empty.
uint32_t MW_SDK_ONVIF_GetProfiles(SDK_USER_CB_S *pstUser, MW_SDK_ONVIF_PROFILE_LIST_S *pstList)
{
    if (pstUser == nullptr || pstList == nullptr) {
        return SOAP_ERR_PARAM;
    }
    return SecuredCall(pstUser, [&](struct soap *s, const char *endpoint) -> uint32_t {
        _trt__GetProfiles request{};
        _trt__GetProfilesResponse answer{};
        MediaProxy(s).GetProfiles(endpoint, nullptr, &request, &answer);
        if (const uint32_t rc = MW_SDK_ONVIF_GetFaultCode(s); rc != 0) {
            return rc;
        }
        // Done inside the callback because the profiles belong to the context, which ends with the
        // frame.
        return MW_SDK_ONVIF_CopyProfiles(&answer, pstList);
    });
}

// The stream type and protocol are cast straight to the gSOAP enumerations, so callers must pass
// their values. pcUri needs room for MW_SDK_ONVIF_URI_LEN bytes and is written on success alone.
uint32_t MW_SDK_ONVIF_GetStreamUri(SDK_USER_CB_S *pstUser, const char *pcProfileToken, uint32_t ulStreamType,
                                   uint32_t ulProtocol, char *pcUri)
{
    if (pstUser == nullptr || pcProfileToken == nullptr || pcUri == nullptr) {
        return SOAP_ERR_PARAM;
    }
    return SecuredCall(pstUser, [&](struct soap *s, const char *endpoint) -> uint32_t {
        char token[MW_SDK_ONVIF_TOKEN_SENT + 1];
        // A longer token is cut to MW_SDK_ONVIF_TOKEN_SENT characters before it is sent.
        SDK_CopyText(token, sizeof token, pcProfileToken, MW_SDK_ONVIF_TOKEN_SENT);
        tt__Transport transport{};
        transport.Protocol = static_cast<tt__TransportProtocol>(ulProtocol);
        tt__StreamSetup setup{};
        setup.Stream = static_cast<tt__StreamType>(ulStreamType);
        setup.Transport = &transport;
        _trt__GetStreamUri request{};
        request.StreamSetup = &setup;
        request.ProfileToken = token;
        _trt__GetStreamUriResponse answer{};
        MediaProxy(s).GetStreamUri(endpoint, nullptr, &request, &answer);
        if (const uint32_t rc = MW_SDK_ONVIF_GetFaultCode(s); rc != 0) {
            return rc;
        }
        // An answer without a fault can still lack the address, so success of the call alone is
        // not enough.
        if (answer.MediaUri == nullptr || answer.MediaUri->Uri == nullptr) {
            return SOAP_ERR_COMMON;
        }
        SDK_CopyText(pcUri, MW_SDK_ONVIF_URI_LEN, answer.MediaUri->Uri, MW_SDK_ONVIF_URI_LEN - 1);
        return 0;
    });
}

// Looks up the profile by its name, asks for that profile's address and rewrites it. The stream
// setup argument has no effect; unicast is what is requested.
uint32_t MW_SDK_ONVIF_GetStreamUriByStream(SDK_USER_CB_S *pstUser, uint32_t ulStream, uint32_t ulStreamSetup,
                                           uint32_t ulLinkMode, char *pcUri)
{
    (void)ulStreamSetup;
    if (pstUser == nullptr || pcUri == nullptr) {
        return SOAP_ERR_PARAM;
    }
    char name[MW_SDK_ONVIF_TEXT_LEN] = "";
    // Outside 1 to MW_SDK_ONVIF_STREAM_MAX the name stays empty. The profiles are still fetched,
    // and the result is then SOAP_ERR_NO_PROFILE.
    if (ulStream >= 1 && ulStream <= MW_SDK_ONVIF_STREAM_MAX) {
        std::snprintf(name, sizeof name, MW_SDK_ONVIF_STREAM_PROFILE_FMT, ulStream);
    }
    MW_SDK_ONVIF_PROFILE_LIST_S list{};
    if (const uint32_t rc = MW_SDK_ONVIF_GetProfiles(pstUser, &list); rc != 0) {
        return rc;
    }
    char token[MW_SDK_ONVIF_TEXT_LEN] = "";
    bool found = false;
    for (int32_t i = 0; i < list.lCount && !found; ++i) {
        // The empty-name test matters twice: it passes over unfilled rows, and it keeps an empty
        // wanted name from matching one of them.
        if (list.pstProfiles[i].szName[0] != '\0' && std::strcmp(list.pstProfiles[i].szName, name) == 0) {
            std::memcpy(token, list.pstProfiles[i].szToken, sizeof token);
            found = true;
        }
    }
    // Released before the result is tested, so both outcomes free the list; the token was copied
    // out for this reason.
    MW_SDK_ONVIF_FreeProfiles(&list);
    if (!found) {
        return SOAP_ERR_NO_PROFILE;
    }
    // MW_SDK_ONVIF_GetStreamUri may write up to MW_SDK_ONVIF_URI_LEN bytes here, so this buffer
    // must not be made smaller than that.
    char uri[MW_SDK_STREAM_URI_LEN] = "";
    // Link mode 1 selects TCP; any other value means UDP.
    const uint32_t protocol = ulLinkMode == 1 ? MW_SDK_ONVIF_TCP : MW_SDK_ONVIF_UDP;
    if (const uint32_t rc = MW_SDK_ONVIF_GetStreamUri(pstUser, token, MW_SDK_ONVIF_RTP_UNICAST, protocol, uri);
        rc != 0) {
        return rc;
    }
    // The login record can be dereferenced here because the profile call has already succeeded,
    // which requires one with an address.
    if (const uint32_t rc =
            MW_SDK_ONVIF_RewriteStreamUri(uri, sizeof uri, pstUser->pstLoginInfo->szServerIP, pstUser->usMediaPort);
        rc != 0) {
        return rc;
    }
    // Copies the whole array, not just the text, so pcUri must have room for MW_SDK_STREAM_URI_LEN
    // bytes. It comes last so that a failure leaves the caller's buffer unchanged.
    std::memcpy(pcUri, uri, sizeof uri);
    return 0;
}

void MW_SDK_ONVIF_PresetToken(uint32_t ulPresetNo, char *pcOut, size_t ulOutSize)
{
    std::snprintf(pcOut, ulOutSize, "%uld", ulPresetNo);
}

// The channel is ignored, since the request always names the fixed preset profile.
uint32_t MW_SDK_ONVIF_SetPreset(SDK_USER_CB_S *pstUser, uint32_t ulChannel, const MW_SDK_ONVIF_PRESET_S *pstPreset)
{
    (void)ulChannel;
    if (pstUser == nullptr || pstPreset == nullptr) {
        return SOAP_ERR_PARAM;
    }
    return SecuredCall(pstUser, [&](struct soap *s, const char *endpoint) -> uint32_t {
        char profile[] = MW_SDK_ONVIF_PRESET_PROFILE;
        char name[MW_SDK_ONVIF_PRESET_NAME_LEN];
        SDK_CopyText(name, sizeof name, pstPreset->szPresetName, sizeof name - 1);
        char token[MW_SDK_ONVIF_PRESET_TOKEN_LEN];
        // The token comes from the same helper that the remove and goto calls use, so a preset
        // stored under a number is found again by that number. Changing the format would cut off
        // presets already stored in cameras.
        MW_SDK_ONVIF_PresetToken(pstPreset->ulPresetNo, token, sizeof token);
        _tptz__SetPreset request{};
        request.ProfileToken = profile;
        request.PresetName = name;
        request.PresetToken = token;
        _tptz__SetPresetResponse answer{};
        PTZProxy(s).SetPreset(endpoint, nullptr, &request, &answer);
        return MW_SDK_ONVIF_GetFaultCode(s);
    });
}

uint32_t MW_SDK_ONVIF_RemovePreset(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t ulPresetNo)
{
    (void)ulChannel;
    // The request and answer types are given explicitly because PresetCall cannot deduce them from
    // the callback. It also does the null check on the user.
    return PresetCall<_tptz__RemovePreset, _tptz__RemovePresetResponse>(
        pstUser, ulPresetNo, [](PTZProxy &proxy, const char *endpoint, auto *request, auto *answer) {
            proxy.RemovePreset(endpoint, nullptr, request, answer);
        });
}

uint32_t MW_SDK_ONVIF_GotoPreset(SDK_USER_CB_S *pstUser, uint32_t ulChannel, uint32_t ulPresetNo)
{
    (void)ulChannel;
    // Differs from removal only in its message types and the proxy method; the token must match
    // the one under which the preset was stored.
    return PresetCall<_tptz__GotoPreset, _tptz__GotoPresetResponse>(
        pstUser, ulPresetNo, [](PTZProxy &proxy, const char *endpoint, auto *request, auto *answer) {
            proxy.GotoPreset(endpoint, nullptr, request, answer);
        });
}
