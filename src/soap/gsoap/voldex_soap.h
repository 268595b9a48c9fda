/*
 * voldex_soap.h - the gSOAP interface of the IP-camera side: exactly the operations the SDK calls
 * and the camera simulator serves. soapcpp2 (-j) turns it into the serializers and, per service,
 * a client proxy class and a service class (CameraProxy / CameraService for the private
 * operations, Media..., PTZ...) in the build tree (generated/soap); nothing generated is kept in
 * the source tree. Service operations are pure virtual (WITH_PURE_VIRTUAL): a server subclasses
 * the service classes it serves, so the SDK and a simulator can share one generated set.
 *
 * Three parts:
 *  - the camera's private configuration operations (SDK-Login ... SDK-StopMediaStream). Their
 *    elements travel unqualified. gSOAP gives a top-level element and a response structure only
 *    to names with a namespace prefix, so they carry the prefix "sdk" here (bound to no
 *    namespace) and the build strips "sdk:" from the generated element names
 *    (strip_private_prefix.cmake);
 *  - the ONVIF subset: media GetProfiles and GetStreamUri (media WSDL 1.0), PTZ SetPreset,
 *    RemovePreset and GotoPreset (PTZ WSDL 2.0), with the ONVIF error namespace for fault
 *    subcodes;
 *  - WS-Security (UsernameToken with password digest) through gSOAP's wsse import, without SAML.
 *
 * Further operations (the ONVIF events of the alarm subscription) join by importing their own
 * header below this one's imports; the generated set stays one set.
 */

#import "wsse.h"
#import "voldex_events.h"

/* ------------------------------------------------------------------------------------------ */
/* Namespaces                                                                                  */
/* ------------------------------------------------------------------------------------------ */

//gsoap sdk  schema namespace:
//gsoap sdk  schema elementForm: unqualified
//gsoap sdk  schema attributeForm: unqualified

//gsoap tt   schema namespace: http://www.onvif.org/ver10/schema
//gsoap tt   schema elementForm: qualified
//gsoap tt   schema attributeForm: unqualified

//gsoap ter  schema namespace: http://www.onvif.org/ver10/error

//gsoap trt  schema namespace: http://www.onvif.org/ver10/media/wsdl
//gsoap trt  schema elementForm: qualified
//gsoap trt  schema attributeForm: unqualified

//gsoap tptz schema namespace: http://www.onvif.org/ver20/ptz/wsdl
//gsoap tptz schema elementForm: qualified
//gsoap tptz schema attributeForm: unqualified

//gsoap sdk  service name: Camera
//gsoap trt  service name: Media
//gsoap trt  service method-action: GetProfiles http://www.onvif.org/ver10/media/wsdl/GetProfiles
//gsoap trt  service method-action: GetStreamUri http://www.onvif.org/ver10/media/wsdl/GetStreamUri
//gsoap tptz service name: PTZ
//gsoap tptz service method-action: SetPreset http://www.onvif.org/ver20/ptz/wsdl/SetPreset
//gsoap tptz service method-action: RemovePreset http://www.onvif.org/ver20/ptz/wsdl/RemovePreset
//gsoap tptz service method-action: GotoPreset http://www.onvif.org/ver20/ptz/wsdl/GotoPreset

/* ------------------------------------------------------------------------------------------ */
/* Private configuration operations                                                           */
/* ------------------------------------------------------------------------------------------ */

/* The byte type of the fixed text fields: each field travels as an array "CHAR[n]" of n "item"
 * children, one signed decimal byte each. */
typedef char CHAR;

/* The login record as the request carries it (element pstUserLoginInfo of SDK-Login). */
struct sdk__MW_SDK_USER_LOGIN_INFO_S {
    CHAR szUserName[64];
    CHAR szPassword[64];
    CHAR szUserID[48];
    CHAR szServerIP[64];
    unsigned short usServerPort;
};

/* The same record as the login answer (element MW-SDK-USER-LOGIN-INFO-S); the trailing
 * underscore keeps the C name apart and is not part of the element name. */
struct sdk__MW_SDK_USER_LOGIN_INFO_S_ {
    CHAR szUserName[64];
    CHAR szPassword[64];
    CHAR szUserID[48];
    CHAR szServerIP[64];
    unsigned short usServerPort;
};

/* The capability answer. */
struct sdk__MW_SDK_GET_DATA_S {
    unsigned long ulDataLen;
    char *pcData;
};

/* One PTZ command (element pstPtzCommand of SDK-PtzCommand). */
struct sdk__MW_SDK_PTZ_COMMAND_S {
    unsigned long ulPTZCmdID;
    long lPTZCmdPara1;
    long lPTZCmdPara2;
    long lPTZCmdPara3;
};

struct sdk__SDK_UserKeepAliveResponse {
    int plResult;
};
struct sdk__SDK_LogoutResponse {
    int plResult;
};
struct sdk__SDK_PtzCommandResponse {
    int plResult;
};
struct sdk__SDK_StopVoiceTalkResponse {
    int plResult;
};
struct sdk__SDK_StopMediaStreamResponse {
    unsigned long pulResult;
};

int sdk__SDK_Login(struct sdk__MW_SDK_USER_LOGIN_INFO_S *pstUserLoginInfo,
                   struct sdk__MW_SDK_USER_LOGIN_INFO_S_ &result);
int sdk__SDK_UserKeepAlive(char *pcUserID, struct sdk__SDK_UserKeepAliveResponse &result);
int sdk__SDK_Logout(char *pcUserID, struct sdk__SDK_LogoutResponse &result);
int sdk__SDK_GetCapability(char *pcUserID, unsigned long ulCapType, unsigned long ulLen,
                           struct sdk__MW_SDK_GET_DATA_S &result);
int sdk__SDK_PtzCommand(char *pcUserID, unsigned long ulChannel, struct sdk__MW_SDK_PTZ_COMMAND_S *pstPtzCommand,
                        struct sdk__SDK_PtzCommandResponse &result);
int sdk__SDK_StopVoiceTalk(char *pcUserID, struct sdk__SDK_StopVoiceTalkResponse &result);
int sdk__SDK_StopMediaStream(char *pcUserID, char *pcDevStream, struct sdk__SDK_StopMediaStreamResponse &result);

/* ------------------------------------------------------------------------------------------ */
/* ONVIF subset                                                                                */
/* ------------------------------------------------------------------------------------------ */

/* Fault subcodes of the ONVIF error namespace are QNames; this type only binds the prefix. */
typedef char *ter__Subcode;

typedef char *tt__ReferenceToken;
typedef char *tt__Name;

enum xsd__boolean {
    xsd__boolean__false_,
    xsd__boolean__true_
};

/* Numbered as the ONVIF schema's generated code numbers them. */
enum tt__StreamType {
    tt__StreamType__RTP_Unicast = 0,
    tt__StreamType__RTP_Multicast = 1
};
enum tt__TransportProtocol {
    tt__TransportProtocol__UDP = 0,
    tt__TransportProtocol__TCP = 1,
    tt__TransportProtocol__RTSP = 2,
    tt__TransportProtocol__HTTP = 3
};

struct tt__Transport {
    enum tt__TransportProtocol Protocol 1;
    struct tt__Transport *Tunnel 0;
};

struct tt__StreamSetup {
    enum tt__StreamType Stream 1;
    struct tt__Transport *Transport 1;
};

struct tt__MediaUri {
    char *Uri 1;
    enum xsd__boolean InvalidAfterConnect 1;
    enum xsd__boolean InvalidAfterReboot 1;
    char *Timeout 1; /* xs:duration */
};

/* A media profile: only its name, token and fixed flag are read; the configurations it carries
 * are skipped. */
struct tt__Profile {
    tt__Name Name 1;
    @tt__ReferenceToken token 1;
    @ enum xsd__boolean *fixed 0;
};

struct _trt__GetProfiles {};
struct _trt__GetProfilesResponse {
    int __sizeProfiles;
    struct tt__Profile *Profiles 0;
};

struct _trt__GetStreamUri {
    struct tt__StreamSetup *StreamSetup 1;
    tt__ReferenceToken ProfileToken 1;
};
struct _trt__GetStreamUriResponse {
    struct tt__MediaUri *MediaUri 1;
};

struct _tptz__SetPreset {
    tt__ReferenceToken ProfileToken 1;
    char *PresetName 0;
    tt__ReferenceToken PresetToken 0;
};
struct _tptz__SetPresetResponse {
    tt__ReferenceToken PresetToken 1;
};

struct _tptz__RemovePreset {
    tt__ReferenceToken ProfileToken 1;
    tt__ReferenceToken PresetToken 1;
};
struct _tptz__RemovePresetResponse {};

struct _tptz__GotoPreset {
    tt__ReferenceToken ProfileToken 1;
    tt__ReferenceToken PresetToken 1;
};
struct _tptz__GotoPresetResponse {};

int __trt__GetProfiles(struct _trt__GetProfiles *trt__GetProfiles,
                       struct _trt__GetProfilesResponse *trt__GetProfilesResponse);
int __trt__GetStreamUri(struct _trt__GetStreamUri *trt__GetStreamUri,
                        struct _trt__GetStreamUriResponse *trt__GetStreamUriResponse);
int __tptz__SetPreset(struct _tptz__SetPreset *tptz__SetPreset,
                      struct _tptz__SetPresetResponse *tptz__SetPresetResponse);
int __tptz__RemovePreset(struct _tptz__RemovePreset *tptz__RemovePreset,
                         struct _tptz__RemovePresetResponse *tptz__RemovePresetResponse);
int __tptz__GotoPreset(struct _tptz__GotoPreset *tptz__GotoPreset,
                       struct _tptz__GotoPresetResponse *tptz__GotoPresetResponse);
