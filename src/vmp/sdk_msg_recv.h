/*
 * sdk_msg_recv.h - the VMP transport's receiving half: the receive callbacks of request and alarm
 * connections, the user's alarm connection, and the two receive threads.
 *
 * __MsgRecvProc reads every request connection that still waits for its response (never waiting
 * in poll) and sleeps 5 ms between cycles; while no request waits for its response it waits for
 * one to be added (SDK_WakeMsgRecv), so an idle SDK costs it nothing. __MsgRecvAlarmProc waits for all alarm connections at
 * once, without holding any SDK lock while it waits, then reads the ready ones under the locks; the
 * device reports it finds reach the exception and alarm callbacks after the locks are released, in
 * the order they arrived.
 */
#ifndef SDK_MSG_RECV_H
#define SDK_MSG_RECV_H

#include <cstdint>

#include "sdk_user.h"
#include "vmp/sdk_msg_send.h"

constexpr uint32_t SDK_MSG_RECV_SLEEP_MS = 5;    /* __MsgRecvProc between cycles */
constexpr uint32_t SDK_MSG_RECV_IDLE_MS = 1000;  /* its longest wait while no request waits */
constexpr uint32_t SDK_ALARM_RECV_SLEEP_MS = 20; /* __MsgRecvAlarmProc between cycles */
constexpr uint32_t SDK_ALARM_POLL_MS = 200;      /* longest wait for the alarm connections */
constexpr uint32_t SDK_ALARM_INFO_LEN = 16;      /* the alarm record handed to the alarm callback */

/* The user's alarm connection: its socket and the carry-over of its stream. */
typedef struct SDK_ALARM_CONN_S {
    SDK_ALARM_LINK_S stLink;
    int32_t lSocket;
    SdkFrameAssembler stFramer;
} SDK_ALARM_CONN_S;

/* A new alarm connection record for the socket (owned by it from now on); null without memory
 * (the socket is then closed). */
SDK_ALARM_CONN_S *SDK_NewAlarmConn(int32_t lSocket);
/* The user's alarm socket, SDK_NO_SOCKET while there is none. */
int32_t SDK_UserAlarmSocket(const SDK_USER_CB_S *pstUser);

/* Receive callback of request connections (user data: the pending entry). 0, or 12. */
uint32_t SDK_MsgRecvRsp(const uint8_t *pucData, uint32_t ulLen, TUCL_CONN_S *pstConn, void *pEntry);
/* Receive callback of the alarm connection (user data: the user record); the caller holds the
 * user-list lock and the user's connection mutex. Device reports are queued for
 * SDK_FlushDeviceReports. 0, or 7. */
uint32_t SDK_MsgRecvDispatch(const uint8_t *pucData, uint32_t ulLen, TUCL_CONN_S *pstConn, void *pUser);
/* Hands the device reports queued on this thread to the exception and alarm callbacks, in order.
 * Called without SDK locks. */
void SDK_FlushDeviceReports(void);

/* Start the receive threads with fresh stop flags; 0, 4 or 25. */
uint32_t SDK_StartMsgRecv(void);
uint32_t SDK_StartMsgRecvAlarm(void);
/* Stop them again (undoing a start-up; the SDK itself never stops them). */
void SDK_StopMsgRecv(void);
void SDK_StopMsgRecvAlarm(void);

/* How long __MsgRecvAlarmProc waits for its connections (tests shorten it); 0 restores the default. */
void SDK_SetAlarmPollMs(uint32_t ulMs);

/* A request connection was added (SDK_AddMsg): __MsgRecvProc, when it waits for one, reads at once. */
void SDK_WakeMsgRecv(void);
/* Tests: how long __MsgRecvProc waits while no request waits for its response (0 restores the
 * default), and whether it waits so now. */
void SDK_SetMsgRecvIdleMs(uint32_t ulMs);
bool SDK_MsgRecvIdle(void);

#endif /* SDK_MSG_RECV_H */
