/*
 * sdk_client.h - device logins: by address, by DDNS name, by cloud record (LAN address, NAT
 * ports, tunnel), the local address towards a device, and the IP camera's cloud login name.
 * Logout, keep-alive and the other ends of a user's life are in the core (sdk_user_life.h,
 * sdk_keepalive.h).
 */
#ifndef SDK_CLIENT_H
#define SDK_CLIENT_H

#include <cstddef>
#include <cstdint>

#include "sdk_driver.h"

struct SDK_CLOUD_DEV_INFO_S;
struct SDK_T2U_S;
struct tagVOLDEXDeviceInfo;

constexpr uint32_t SDK_MAX_USERS = 288;         /* user records at once */
constexpr size_t SDK_LOGIN_ADDR_MAX = 255;      /* characters of a login address kept */
constexpr uint32_t SDK_LOCAL_IP_WAIT_MS = 3000; /* SDK_GetLocalIP's connect */
constexpr uint32_t SDK_T2U_DEFAULT_WAIT_S = 20; /* tunnel wait when the caller gives 0 */

/* Login modes of SDK_LoginByDevRecord. */
enum SDK_LOGIN_MODE_E : uint32_t {
    SDK_LOGIN_MODE_LAN = 0,    /* LAN address, local ports */
    SDK_LOGIN_MODE_NAT = 1,    /* public address, NAT ports */
    SDK_LOGIN_MODE_TUNNEL = 2, /* 127.0.0.1, the NAT ports the tunnel rewrote to its listeners */
};

/* The name the cloud-record login of an IP camera uses (a setting; this is its default). */
#define SDK_IPC_CLOUD_LOGIN_NAME_DEFAULT "HVEDthhzx"
constexpr size_t SDK_IPC_LOGIN_NAME_LEN = 64;
/* 0, or 5 for a null or empty name or one of SDK_IPC_LOGIN_NAME_LEN characters or more. */
uint32_t SDK_SetIpcCloudLoginName(const char *pcName);
void SDK_GetIpcCloudLoginName(char *pcOut, size_t ulSize);

int32_t SDK_LoginByIP(const char *pcDevIP, uint16_t usHttpPort, const char *pcUserName, const char *pcPassword,
                      tagVOLDEXDeviceInfo *pstOut);
int32_t SDK_LoginByDDNS(const char *pcBaseUrl, const char *pcDevName, const char *pcUserName, const char *pcPassword,
                        tagVOLDEXDeviceInfo *pstOut);
int32_t SDK_LoginByDevRecord(SDK_CLOUD_DEV_INFO_S *pstRecord, uint32_t ulMode, SDK_T2U_S *pstT2U,
                             tagVOLDEXDeviceInfo *pstOut);
/* This host's IPv4 address (host order) on the route to the device, or -1 when no connection to
 * it could be made within SDK_LOCAL_IP_WAIT_MS; then *pulErr (when given) says why: refused
 * (VOLDEX_ERR_CONN_REFUSED), unreachable (VOLDEX_ERR_UNREACHABLE), no answer in time
 * (VOLDEX_ERR_CONN_TIMEOUT), else VOLDEX_ERR_LOCAL_IP. */
int64_t SDK_GetLocalIP(const char *pcDevIP, uint16_t usPort, uint32_t *pulErr = nullptr);
/* The SDK's number for a failed connect's errno: refused, unreachable, timed out, else
 * VOLDEX_ERR_LOCAL_IP. */
uint32_t SDK_ConnectFailure(int err);
void SDK_StrToLower(char *pcText);
/* The count of cloud logins that got as far as the device record (1 at start). */
uint32_t SDK_GetCloudLoginCount(void);

#endif /* SDK_CLIENT_H */
