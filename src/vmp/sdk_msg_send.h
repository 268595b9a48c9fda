/*
 * sdk_msg_send.h - the VMP transport's sending half: TCP connections to a recorder (TUCL_), the
 * pending requests of a user (SDK_MSG_CONN_S), sending, and the request cycle that every VMP
 * operation runs (build, add, send, wait for the response with the same sequence word, remove).
 *
 * Every request opens a TCP connection of its own. While it waits, the request is a pending entry
 * in its user's connection list and the main receive thread reads its connection; the response is
 * stored in the entry's message object and the entry's wake-up event is signalled.
 *
 * Lock order: the global lock, the user-list lock, one user's connection mutex. The functions here
 * take only the user's connection mutex, and none is held while a caller waits.
 */
#ifndef SDK_MSG_SEND_H
#define SDK_MSG_SEND_H

#include <atomic>
#include <cstdint>

#include "sdk_lock.h"
#include "sdk_user.h"
#include "vmp/msg/vmp_msg.h"
#include "vmp/sdk_fill_msg_data.h"
#include "vmp/sdk_msg_frame.h"

/* ---- limits ---- */
constexpr uint32_t TUCL_RECV_CHUNK = 7168;         /* bytes read from one connection per batch */
constexpr uint32_t TUCL_SEND_TRIES = 5;            /* failed send calls before a send gives up */
constexpr uint32_t TUCL_SEND_RETRY_MS = 5;         /* pause after a failed send call */
constexpr int32_t SDK_NO_SOCKET = -1;              /* an entry or user without a connection */
constexpr uint32_t SDK_VMP_REQUEST_WAIT_MS = 5000; /* how long a request waits for its response */

/* ---- the connection layer ---- */

/* Codes of the connection layer. */
enum TUCL_ERR_E : uint32_t {
    TUCL_ERR_SOCKET = 2,     /* no socket */
    TUCL_ERR_BLOCKING = 8,   /* blocking mode could not be set */
    TUCL_ERR_CONNECT = 9,    /* connect failed or timed out */
    TUCL_ERR_POLL = 10,      /* poll failed */
    TUCL_ERR_SEND = 15,      /* TUCL_SEND_TRIES send calls failed */
    TUCL_ERR_NO_RECORD = 24, /* record missing */
    TUCL_ERR_NO_DATA = 26,   /* nothing arrived within the time-out */
};

struct TUCL_CONN_S;
/* (received bytes, byte count, connection record, user data); a count of 0 means the peer closed. */
typedef uint32_t (*TUCL_RECV_FN)(const uint8_t *pucData, uint32_t ulLen, TUCL_CONN_S *pstConn, void *pUserData);

/* One connection. The SDK fills a zeroed record before connecting. */
typedef struct TUCL_CONN_S {
    uint16_t usPort;     /* network byte order */
    uint64_t ullIP;      /* IPv4 address in network byte order, as inet_addr gives it */
    int64_t llSocket;    /* set by the connect */
    int64_t llSocketKey; /* set to the socket by the connect, cleared by the close */
    TUCL_RECV_FN pfnRecv;
    void *pUserData;
    uint32_t ulConnectTimeoutMs; /* 0: wait as long as the system lets the connect wait */
} TUCL_CONN_S;

typedef struct TUCL_SEND_S {
    int64_t llSocket;
    uint32_t ulLen; /* in: bytes to send; out after a failure: bytes sent */
    const uint8_t *pucData;
} TUCL_SEND_S;

/* 0; 2 no socket; 8 blocking mode could not be set; 9 connect failed or timed out. Registers the
 * connection (socket -> receive callback and user data) for TUCL_HandleMsg. */
uint32_t TUCL_Connect(TUCL_CONN_S *pstConn);
/* Closes the socket, clears the record's socket words and the registration; 24 record missing. */
uint32_t TUCL_CloseConnect(TUCL_CONN_S *pstConn);
/* Waits at most lTimeoutMs for data, reads one batch and hands it to the registered callback.
 * 0; 24 record missing; 26 nothing arrived; 10 poll failed. */
uint32_t TUCL_HandleMsg(int32_t lTimeoutMs, TUCL_CONN_S *pstConn);
/* Sends every byte; 0, 24 record missing, 15 after TUCL_SEND_TRIES failed send calls. */
uint32_t TUCL_SendData(TUCL_SEND_S *pstSend);
/* Connections registered now (tests). */
uint32_t TUCL_RegisteredCount(void);

/* ---- pending requests ---- */

/* One request in flight, owned by its user's connection list (it starts with the list link). */
typedef struct SDK_MSG_CONN_S {
    SDK_CONN_LINK_S stLink;
    int32_t lSocket;       /* its own request connection, SDK_NO_SOCKET for alarm entries */
    bool bOwnConn;         /* true when lSocket is this entry's own connection */
    VMP_MSG_CLS_S *pstMsg; /* the request; the response is stored into it */
    uint32_t ulSeq;        /* the request's sequence word (header offset 8) */
    SDK_SEM_S stSem;       /* signalled once the response is stored */
    std::atomic<bool> bRspStored;
    SdkFrameAssembler stFramer; /* carry-over of its connection between reads */
} SDK_MSG_CONN_S;

/* 0 and the socket; 5 "pcDevIp is null or ." for a missing address; a TUCL code. The connect is
 * bounded by the context's VMP connect time-out. */
uint32_t SDK_Connect(const char *pcDevIP, uint16_t usPort, SDK_MSG_CONN_S *pstEntry, int32_t *plSocket);
uint32_t SDK_ConnectForAlarm(const char *pcDevIP, uint16_t usPort, SDK_USER_CB_S *pstUser, int32_t *plSocket);
/* 0, or 1 when the close failed. */
uint32_t SDK_CloseConnect(int32_t lSocket);
/* Flattens the request and sends ulLen bytes on the entry's socket. 0; 5; 12; 1. */
uint32_t SDK_Send(SDK_USER_CB_S *pstUser, VMP_MSG_CLS_S *pstMsg, uint32_t ulLen, SDK_MSG_CONN_S *pstEntry);

/* A pending entry with its own request connection to the user's device, linked into the user's
 * list. 0; 5; 12; 11; 17 the connect failed. On success the entry owns pstMsg. */
uint32_t SDK_AddMsg(VMP_MSG_CLS_S *pstMsg, SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S **ppstEntry);
/* The same without a connection (alarm bind and unbind borrow the alarm connection). 0; 5; 7; 3. */
uint32_t SDK_AddMsgForAlarm(VMP_MSG_CLS_S *pstMsg, SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S **ppstEntry);
/* The first entry whose request carries the sequence word; 0, 5 or 23. The caller holds the user's
 * connection mutex. */
uint32_t SDK_FindMsgBySeq(uint32_t ulSeq, SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S **ppstEntry);
/* Removes the entry: closes its own connection, frees its request and itself. 0 or 5. */
uint32_t SDK_DelMsg(SDK_MSG_CONN_S *pstEntry, SDK_USER_CB_S *pstUser);
/* The same for a caller that already holds the user's connection mutex. */
uint32_t SDK_DelMsgUnlocked(SDK_MSG_CONN_S *pstEntry, SDK_USER_CB_S *pstUser);
/* The same without closing any connection (entries that borrow the alarm connection). */
uint32_t SDK_DelMsgKeepConn(SDK_MSG_CONN_S *pstEntry, SDK_USER_CB_S *pstUser);

/* Waits until the entry's response is stored, at most ulWaitMs; true when it is. */
bool SDK_WaitRsp(SDK_MSG_CONN_S *pstEntry, uint32_t ulWaitMs);
/* The stored response, or null. */
const VMP_MSG_HEAD_S *SDK_StoredRsp(const SDK_MSG_CONN_S *pstEntry);

/* ---- the request cycle ---- */

/* The values a request builder reads from a user record. Draws the user's next request number:
 * the builder advances the copy, so the request carries the drawn number + 1. */
struct SDK_FILL_USER_S {
    VMP_USER_SESSION_S stSession;
    VMP_FILL_USER_S stFill;
};
void SDK_PrepareFillUser(SDK_USER_CB_S *pstUser, SDK_FILL_USER_S *pstOut);

/* Outcome of SDK_RunRequest. */
struct SDK_REQUEST_RESULT_S {
    uint32_t ulCode;      /* 0 a response (type 2) came; else the cycle's code or the device's word, never 0 */
    bool bFailedRsp;      /* the device answered with a failed response (type 3) */
    uint16_t usDevResult; /* its result word */
};

/* Steps 2 to 5 of the request cycle on a built request (which it owns from now on): add, send,
 * wait, check. Only a response (type 2) gives 0: the entry is then handed back so the caller can
 * decode the response and must remove it with SDK_DelMsg (without ppstEntry it is removed here).
 * A failed response (type 3) ends with SDK_VmpRefusalCode of its word, never 0. On every failure
 * the entry is already removed and *ppstEntry is not written. Logs the cycle's texts
 * ("SDK_AddMsg err", "SDK_Send err", "sema_timewait err", ...). */
SDK_REQUEST_RESULT_S SDK_RunRequest(SDK_USER_CB_S *pstUser, VMP_MSG_CLS_S *pstMsg, SDK_MSG_CONN_S **ppstEntry);

/* SDK_RunRequest, then the response decoded: 0 with the entry handed back (the caller removes it
 * with SDK_DelMsg), else the cycle's code or VOLDEX_ERR_DECODE_MSG with the entry removed. */
uint32_t SDK_RunDecodedRequest(SDK_USER_CB_S *pstUser, VMP_MSG_CLS_S *pstMsg, SDK_MSG_CONN_S **ppstEntry);

/* Step 5 alone, for a pending entry whose wait is over (what SDK_RunRequest and
 * SDK_RunDecodedRequest end with): the same outcome and the same hand-over of the entry. */
SDK_REQUEST_RESULT_S SDK_EndRequest(SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S *pstEntry, SDK_MSG_CONN_S **ppstEntry);
uint32_t SDK_EndDecodedRequest(SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S *pstEntry, SDK_MSG_CONN_S **ppstEntry);

/* The request wait (SDK_VMP_REQUEST_WAIT_MS unless a test shortened it). */
uint32_t SDK_GetRequestWaitMs(void);
void SDK_SetRequestWaitMs(uint32_t ulMs); /* 0 restores the default */

/* Log sink for the request builders (the context's main sink). */
void SDK_VmpLogSink(uint32_t ulErr, const char *pcFile, uint32_t ulLine, const char *pcText);

#endif /* SDK_MSG_SEND_H */
