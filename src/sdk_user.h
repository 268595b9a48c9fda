/*
 * sdk_user.h - user records: one per login, from the start of the attempt until it is freed.
 */
#ifndef SDK_USER_H
#define SDK_USER_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include <pthread.h>

#include "VoldexNetSDK.h"
#include "sdk_list.h"

constexpr size_t SDK_ADDR_LEN = 64;
constexpr size_t SDK_NAME_LEN = 64;
constexpr size_t SDK_SESSION_ID_LEN = 48;
constexpr size_t SDK_VMP_LOGIN_DATA_LEN = 48;
constexpr size_t SDK_SUB_REF_LEN = 128; /* a camera's subscription reference address, terminator included */

/* The alarm subscription of a camera user (ONVIF events). */
enum SDK_SUBSCRIBE_TYPE : uint32_t {
    SDK_SUBSCRIBE_ALARM = 0,
    SDK_SUBSCRIBE_STATUS = 1,
    SDK_SUBSCRIBE_NONE = 2, /* after a successful unsubscribe */
};

/* SDK_PROTOCOL_TYPE: how a device is spoken to. */
enum SDK_PROTOCOL_TYPE : uint32_t {
    SDK_PROTOCOL_VMP = 0,     /* recorder */
    SDK_PROTOCOL_IPC = 1,     /* IP camera over SOAP */
    SDK_PROTOCOL_UNKNOWN = 2, /* port type undetermined, treated as VMP */
};

/* The head of every open VMP connection of a user. The connection record that embeds it at its
 * start sets pfnClose, which closes and frees the whole record. */
typedef struct SDK_CONN_LINK_S {
    SDK_LIST_S stLinks;
    void (*pfnClose)(struct SDK_CONN_LINK_S *pstConn);
} SDK_CONN_LINK_S;

/* The head of a user's alarm connection. The record that embeds it at its start sets pfnClose,
 * which closes the connection and frees the whole record. */
typedef struct SDK_ALARM_LINK_S {
    void (*pfnClose)(struct SDK_ALARM_LINK_S *pstAlarm);
} SDK_ALARM_LINK_S;

/* The user's VMP connections (the record exists for every user: a login learns the protocol
 * only as it goes). Freeing the user waits until no request holds a connection here. */
typedef struct SDK_VMP_USER_S {
    uint8_t aucLoginData[SDK_VMP_LOGIN_DATA_LEN]; /* sent in every request after login */
    std::atomic<uint32_t> ulReqCounter;           /* last request sequence number */
    SDK_LIST_S stConnList;                        /* SDK_CONN_LINK_S records */
    int32_t lConnCount;
    pthread_mutex_t stConnMutex;                       /* guards stConnList and lConnCount */
    std::atomic<SDK_ALARM_LINK_S *> pstAlarm{nullptr}; /* the alarm connection; set and cleared
                                                          under the user-list lock */

    ~SDK_VMP_USER_S()
    {
        SDK_ALARM_LINK_S *alarm = pstAlarm.exchange(nullptr);
        if (alarm != nullptr && alarm->pfnClose != nullptr) {
            alarm->pfnClose(alarm);
        }
    }
} SDK_VMP_USER_S;

/* Login information, owned by the IP-camera client; zero for a recorder user. */
typedef struct SDK_LOGIN_INFO_S {
    char szUserName[SDK_NAME_LEN];
    char szPassword[SDK_NAME_LEN];
    char szUserID[SDK_SESSION_ID_LEN]; /* login-session identifier */
    char szServerIP[SDK_ADDR_LEN];
    uint16_t usServerPort;
    char szReportedAddr[SDK_ADDR_LEN]; /* the address under which the camera sees this client */
    /* The alarm subscription, read and written under SDK_SubscriptionLock(). */
    uint32_t ulSubscribeType;             /* SDK_SUBSCRIBE_TYPE */
    uint32_t ulSubscribeID;               /* the number after the first '=' of the reference, 0 when none */
    char szSubscribeRef[SDK_SUB_REF_LEN]; /* the camera's SubscriptionReference address; empty when none */
} SDK_LOGIN_INFO_S;

typedef struct SDK_USER_CB_S {
    SDK_LIST_S stLinks;
    uint32_t ulUserID; /* 0 until the protocol login succeeds */
    tagVOLDEXDeviceInfo stDevInfo;
    char szDevIP[SDK_ADDR_LEN];
    uint16_t usDevPort;
    int32_t lCloudLink;
    std::atomic<int32_t> lUpgrading; /* 1 while an online upgrade of this login runs */
    void *pstT2U;                    /* SDK_T2U_S of a tunnel login, else null */
    uint16_t usMediaPort;
    uint16_t usHttpPort;
    uint32_t ulLocalIP;  /* host order */
    uint32_t ulProtocol; /* SDK_PROTOCOL_TYPE */
    SDK_VMP_USER_S *pstVmp;
    SDK_LOGIN_INFO_S *pstLoginInfo;

    /* Lifetime (sdk_user_life.h), the same for every protocol. */
    std::atomic<int32_t> lRefCount{0};      /* calls and keep-alive checks using the record now */
    std::atomic<uint32_t> ulLogoutMark{0};  /* 1 once the user is being logged out */
    std::atomic<uint32_t> ulFreeClaim{0};   /* 1 once a keep-alive check has taken on freeing it */
    std::atomic<uint32_t> ulCheckQueued{0}; /* 1 while a keep-alive check waits for a worker */
    std::atomic<uint32_t> ulSessionGone{0}; /* 1 once the end of the device's session is dealt with: a
                                               refusal naming it unknown reported, or a logout begun */
    /* Keep-alive (sdk_keepalive.h), shared by overlapping checks under the mutex. */
    std::mutex stKeepAliveMutex;
    uint32_t ulKeepAliveFail;  /* failed checks in a row */
    int64_t llLastKeepAliveUs; /* clock time the latest check started; 0 before the first */
} SDK_USER_CB_S;

/* 0; 5 null out; 12 out of memory; 3 the VMP mutex could not be initialised. Inserts the new
 * user at the head of the user list. */
uint32_t SDK_CreateUserCB(SDK_USER_CB_S **ppstUser);
/* 0 and the record; 104 when no user has the ID or the user is being logged out; 5 null out. */
uint32_t SDK_FindUserCB(int32_t lUserID, SDK_USER_CB_S **ppstUser);
/* The lookup behind SDK_FindUserCB and the holds: the user with the ID is found under the
 * user-list read lock and pfnTake(user, pArg), run there, says whether it is handed out (and may
 * take a hold). The same codes as SDK_FindUserCB, and 2 before initialisation. */
uint32_t SDK_TakeUserCB(uint32_t ulUserID, bool (*pfnTake)(SDK_USER_CB_S *pstUser, void *pArg), void *pArg,
                        SDK_USER_CB_S **ppstUser);
/* True once the user's logout mark is set. */
bool SDK_UserMarkedForLogout(const SDK_USER_CB_S *pstUser);
/* Closes the user's VMP connections, unlinks and frees the record; 0, or 5 for null. */
uint32_t SDK_FreeUserCB(SDK_USER_CB_S *pstUser);
/* Frees a record that is no longer in the user list, with its connections and parts. */
void SDK_DeleteUserRecord(SDK_USER_CB_S *pstUser);
/* Detaches the user's alarm connection and closes it (nothing without one). */
void SDK_CloseUserAlarm(SDK_USER_CB_S *pstUser);

/* The lock of every camera user's subscription fields (the event client's lock). Taken after the
 * user-list lock when both are held. */
std::mutex &SDK_SubscriptionLock(void);

#endif /* SDK_USER_H */
