// The VMP transport's receiving half: receive callbacks, the alarm connection, the receive threads.
#include "vmp/sdk_msg_recv.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "sdk_alloc.h"
#include "sdk_ports.h"
#include "sdk_ctx.h"
#include "sdk_text.h"

namespace {

// A device report found on an alarm connection, handed to the callbacks once the locks are free.
struct DeviceReport {
    bool bAlarm;
    uint32_t ulType; // exception kind (exception reports)
    int32_t lUserID;
    uint32_t ulChannel;
    uint8_t aucAlarmInfo[SDK_ALARM_INFO_LEN];
};

thread_local std::vector<DeviceReport> t_reports;

std::atomic<uint32_t> g_alarmPollMs{SDK_ALARM_POLL_MS};

// The requests added so far: __MsgRecvProc waits for their count to change while no request waits
// for its response. Never destroyed: the thread may still wait on it while the process exits.
struct RequestsAdded {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t count = 0; // under mutex
    bool idle = false;  // under mutex: the thread waits on `changed`
};
RequestsAdded &Requests()
{
    static RequestsAdded *const requests = new RequestsAdded;
    return *requests;
}
std::atomic<uint32_t> g_msgRecvIdleMs{SDK_MSG_RECV_IDLE_MS};

// The stop flags of the two threads (each thread frees its own as it leaves).
std::atomic<uint32_t *> g_msgRecvStop{nullptr};
std::atomic<uint32_t *> g_alarmRecvStop{nullptr};
pthread_t g_msgRecvThread{};
pthread_t g_alarmRecvThread{};

bool Stopped(const uint32_t *pulStop)
{
    return __atomic_load_n(pulStop, __ATOMIC_ACQUIRE) != 0;
}

void CloseAlarmConn(SDK_ALARM_LINK_S *pstLink)
{
    auto *alarm = reinterpret_cast<SDK_ALARM_CONN_S *>(pstLink);
    if (alarm->lSocket != SDK_NO_SOCKET) {
        SDK_CloseConnect(alarm->lSocket);
        alarm->lSocket = SDK_NO_SOCKET;
    }
    SDK_DeleteRecord(alarm);
}

SDK_ALARM_CONN_S *AlarmOf(const SDK_USER_CB_S *pstUser)
{
    return reinterpret_cast<SDK_ALARM_CONN_S *>(pstUser->pstVmp->pstAlarm.load(std::memory_order_acquire));
}

// Runs visit(user) for every user (with bMarkedToo, those being logged out too), under the global
// lock and the user-list read lock, under which a user's connections close; false when there is
// no context (the SDK is going down).
template <typename Visit>
bool ForEachUser(bool bMarkedToo, Visit visit)
{
    SDK_GlobalLock();
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        SDK_GlobalUnlock();
        return false;
    }
    SDK_ReadLock(&ctx->stUserLock);
    for (SDK_LIST_S *it = ctx->stUserList.pstNext; it != &ctx->stUserList; it = it->pstNext) {
        auto *user = reinterpret_cast<SDK_USER_CB_S *>(it);
        if (bMarkedToo || !SDK_UserMarkedForLogout(user)) {
            visit(user);
        }
    }
    SDK_Unlock(&ctx->stUserLock);
    SDK_GlobalUnlock();
    return true;
}

// Reads what has arrived on one connection.
void HandleSocket(int32_t lSocket)
{
    TUCL_CONN_S conn{};
    conn.llSocket = lSocket;
    conn.llSocketKey = lSocket;
    TUCL_HandleMsg(0, &conn);
}

uint8_t ChannelOf(const VMP_MSG_CLS_S *pstMsg)
{
    return VMP_ReadIE<VMP_CHANNEL_ID_S>(VMP_GetReqIE(pstMsg, VMP_TAG_CHANNEL_ID)).ucChannel;
}

// Decodes a report sent by the device: the object, or null when it does not decode.
VmpMsgPtr DecodeReport(uint16_t usOp, const uint8_t *pucFrame, uint32_t ulLen)
{
    VmpMsgPtr msg(VMP_CreateMsgCls(usOp, nullptr));
    if (!msg || VMP_CopyReqMsg(msg.get(), pucFrame, ulLen) != VMP_OK || VMP_DecodeReq(msg.get()) != VMP_OK) {
        return nullptr;
    }
    return msg;
}

// Stores the frame as the entry's response (once) and wakes the caller.
void StoreResponse(SDK_MSG_CONN_S *pstEntry, const uint8_t *pucFrame, uint32_t ulLen)
{
    if (pstEntry->bRspStored.load(std::memory_order_acquire)) {
        return;
    }
    if (VMP_CopyRspMsg(pstEntry->pstMsg, pucFrame, ulLen) != VMP_OK) {
        return;
    }
    pstEntry->bRspStored.store(true, std::memory_order_release);
    SDK_SemPost(&pstEntry->stSem);
}

bool IsResponse(uint8_t ucType)
{
    return ucType == VMP_MSG_TYPE_RSP || ucType == VMP_MSG_TYPE_RSP_FAILED;
}

uint32_t SeqOf(const uint8_t *pucFrame)
{
    uint32_t seq;
    std::memcpy(&seq, pucFrame + offsetof(VMP_MSG_HEAD_S, ulSeq), sizeof seq);
    return seq;
}

uint16_t OpOf(const uint8_t *pucFrame)
{
    uint16_t op;
    std::memcpy(&op, pucFrame + offsetof(VMP_MSG_HEAD_S, usOpCode), sizeof op);
    return op;
}

void NameThread(const char *pcName)
{
    char name[16];
    SDK_CopyText(name, pcName); // the system keeps 15 characters
    pthread_setname_np(pthread_self(), name);
}

void *MsgRecvProc(void *pArg)
{
    auto *stop = static_cast<uint32_t *>(pArg);
    NameThread("__MsgRecvProc");
    while (!Stopped(stop)) {
        RequestsAdded &requests = Requests();
        uint64_t added = 0;
        {
            std::lock_guard<std::mutex> lock(requests.mutex);
            added = requests.count;
        }
        bool waiting = false; // a request waits for its response
        // A user being logged out gets the answers of its requests still under way too (its stops,
        // a request that met the end of its session): they end now, not at their wait's end.
        const bool live = ForEachUser(true, [&waiting](SDK_USER_CB_S *user) {
            SDK_VMP_USER_S *vmp = user->pstVmp;
            pthread_mutex_lock(&vmp->stConnMutex);
            const int32_t alarmSock = SDK_UserAlarmSocket(user);
            for (SDK_LIST_S *e = vmp->stConnList.pstNext; e != &vmp->stConnList; e = e->pstNext) {
                auto *entry = reinterpret_cast<SDK_MSG_CONN_S *>(e);
                if (!entry->bOwnConn || entry->lSocket == SDK_NO_SOCKET || entry->lSocket == alarmSock ||
                    entry->bRspStored.load(std::memory_order_acquire)) {
                    continue;
                }
                waiting = true;
                HandleSocket(entry->lSocket);
            }
            pthread_mutex_unlock(&vmp->stConnMutex);
        });
        if (!live) {
            return nullptr;
        }
        if (waiting) {
            SDK_SleepMs(SDK_MSG_RECV_SLEEP_MS);
            continue;
        }
        // Nothing to read until a request is added (one added since the count was taken ends the wait
        // at once); the wait's bound only keeps the thread looking now and then.
        std::unique_lock<std::mutex> lock(requests.mutex);
        requests.idle = true;
        requests.changed.wait_for(lock, std::chrono::milliseconds(g_msgRecvIdleMs.load()),
                                  [&] { return requests.count != added || Stopped(stop); });
        requests.idle = false;
    }
    std::free(stop);
    return nullptr;
}

// The alarm sockets of the users that may receive reports now.
bool CollectAlarmSockets(std::vector<pollfd> &fds)
{
    fds.clear();
    return ForEachUser(false, [&fds](SDK_USER_CB_S *user) {
        if (const int32_t sock = SDK_UserAlarmSocket(user); sock != SDK_NO_SOCKET) {
            fds.push_back(pollfd{sock, POLLIN, 0});
        }
    });
}

// Reads the ready alarm connections under the locks; the user must still own the socket.
void ReadReadyAlarms(const std::vector<int> &ready)
{
    ForEachUser(false, [&ready](SDK_USER_CB_S *user) {
        const int32_t sock = SDK_UserAlarmSocket(user);
        if (sock == SDK_NO_SOCKET || std::find(ready.begin(), ready.end(), sock) == ready.end()) {
            return;
        }
        pthread_mutex_lock(&user->pstVmp->stConnMutex);
        HandleSocket(sock);
        pthread_mutex_unlock(&user->pstVmp->stConnMutex);
    });
}

void *MsgRecvAlarmProc(void *pArg)
{
    auto *stop = static_cast<uint32_t *>(pArg);
    NameThread("__MsgRecvAlarmProc");
    std::vector<pollfd> fds;
    std::vector<int> ready;
    while (!Stopped(stop)) {
        if (!CollectAlarmSockets(fds)) {
            return nullptr;
        }
        if (!fds.empty()) {
            // Waits for every alarm connection at once and without any SDK lock, so requests,
            // logins and lookups go on meanwhile however many recorders are bound.
            const int n = poll(fds.data(), fds.size(), static_cast<int>(g_alarmPollMs.load()));
            if (n > 0) {
                ready.clear();
                for (const pollfd &p : fds) {
                    if ((p.revents & POLLIN) != 0) {
                        ready.push_back(p.fd);
                    }
                }
                if (!ready.empty()) {
                    ReadReadyAlarms(ready);
                    SDK_FlushDeviceReports();
                }
            }
        }
        SDK_SleepMs(SDK_ALARM_RECV_SLEEP_MS);
    }
    std::free(stop);
    return nullptr;
}

uint32_t StartThread(void *(*pfnProc)(void *), std::atomic<uint32_t *> &stopSlot, pthread_t *pThread)
{
    if (SDK_GetCtx() == nullptr) {
        return VOLDEX_ERR_NULL_PTR;
    }
    auto *stop = static_cast<uint32_t *>(SDK_Calloc(1, sizeof(uint32_t)));
    if (stop == nullptr) {
        SDK_LOG(VOLDEX_ERR_THREAD, "thread_create failed");
        return VOLDEX_ERR_THREAD;
    }
    if (SDK_ThreadCreate(pThread, pfnProc, stop) != 0) {
        std::free(stop);
        SDK_LOG(VOLDEX_ERR_THREAD, "thread_create failed");
        return VOLDEX_ERR_THREAD;
    }
    stopSlot.store(stop);
    return 0;
}

void StopThread(std::atomic<uint32_t *> &stopSlot, pthread_t thread)
{
    uint32_t *stop = stopSlot.exchange(nullptr);
    if (stop == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(Requests().mutex); // a thread waiting for requests sees it
        __atomic_store_n(stop, 1u, __ATOMIC_RELEASE);
    }
    Requests().changed.notify_all();
    pthread_join(thread, nullptr);
}

} // namespace

SDK_ALARM_CONN_S *SDK_NewAlarmConn(int32_t lSocket)
{
    auto *alarm = SDK_NewRecord<SDK_ALARM_CONN_S>();
    if (alarm == nullptr) {
        SDK_CloseConnect(lSocket);
        return nullptr;
    }
    alarm->stLink.pfnClose = CloseAlarmConn;
    alarm->lSocket = lSocket;
    return alarm;
}

int32_t SDK_UserAlarmSocket(const SDK_USER_CB_S *pstUser)
{
    const SDK_ALARM_CONN_S *alarm = pstUser != nullptr && pstUser->pstVmp != nullptr ? AlarmOf(pstUser) : nullptr;
    return alarm != nullptr ? alarm->lSocket : SDK_NO_SOCKET;
}

uint32_t SDK_MsgRecvRsp(const uint8_t *pucData, uint32_t ulLen, TUCL_CONN_S *pstConn, void *pEntry)
{
    (void)pstConn;
    if (pucData == nullptr || ulLen == 0 || pEntry == nullptr) {
        return 0; // the device closed: the request notices through its time-out
    }
    auto *entry = static_cast<SDK_MSG_CONN_S *>(pEntry);
    entry->stFramer.Feed(pucData, ulLen, [entry](uint8_t *frame, uint32_t len) {
        VMP_ConvertRecvMsg(frame, len);
        const uint8_t type = frame[offsetof(VMP_MSG_HEAD_S, ucMsgType)];
        if (IsResponse(type) && SeqOf(frame) == entry->ulSeq) {
            StoreResponse(entry, frame, len);
        }
        return SdkFrameAssembler::Next::kContinue;
    });
    return 0;
}

uint32_t SDK_MsgRecvDispatch(const uint8_t *pucData, uint32_t ulLen, TUCL_CONN_S *pstConn, void *pUser)
{
    (void)pstConn;
    auto *user = static_cast<SDK_USER_CB_S *>(pUser);
    if (pucData == nullptr || ulLen == 0 || user == nullptr || user->pstVmp == nullptr ||
        SDK_UserMarkedForLogout(user)) {
        return 0;
    }
    SDK_ALARM_CONN_S *alarm = AlarmOf(user);
    if (alarm == nullptr) {
        return 0;
    }
    const auto userID = static_cast<int32_t>(user->ulUserID);
    alarm->stFramer.Feed(pucData, ulLen, [user, userID](uint8_t *frame, uint32_t len) {
        // A device that declares big-endian order is read in that order here too.
        VMP_ConvertRecvMsg(frame, len);
        const uint8_t type = frame[offsetof(VMP_MSG_HEAD_S, ucMsgType)];
        const uint16_t op = OpOf(frame);
        if (IsResponse(type)) {
            SDK_MSG_CONN_S *entry = nullptr;
            if (SDK_FindMsgBySeq(SeqOf(frame), user, &entry) == 0) {
                StoreResponse(entry, frame, len);
            }
            return SdkFrameAssembler::Next::kContinue;
        }
        if (type == VMP_MSG_TYPE_REQ && op == VMP_OP_EXCEPTION_REPORT) {
            VmpMsgPtr report = DecodeReport(op, frame, len);
            if (!report) {
                return SdkFrameAssembler::Next::kDropRest;
            }
            DeviceReport r{};
            r.ulType = VMP_ReadIE<VMP_IE_EXCEPTION_S>(VMP_GetReqIE(report.get(), VMP_TAG_EXCEPTION)).ulType;
            r.lUserID = userID;
            r.ulChannel = ChannelOf(report.get());
            t_reports.push_back(r);
            return SdkFrameAssembler::Next::kContinue;
        }
        if (type == VMP_MSG_TYPE_NOTIFY && op == VMP_OP_ALARM_REPORT) {
            VmpMsgPtr report = DecodeReport(op, frame, len);
            if (!report) {
                SDK_LOG(type, "AlarmDecode failed");
                return SdkFrameAssembler::Next::kDropRest;
            }
            const auto info = VMP_ReadIE<VMP_IE_ALARM_S>(VMP_GetReqIE(report.get(), VMP_TAG_ALARM));
            DeviceReport r{};
            r.bAlarm = true;
            r.lUserID = userID;
            r.ulChannel = ChannelOf(report.get());
            // 64-bit time as received, the 16-bit alarm type, then six zero bytes.
            std::memcpy(r.aucAlarmInfo, info.aucTime, sizeof info.aucTime);
            std::memcpy(r.aucAlarmInfo + sizeof info.aucTime, &info.usType, sizeof info.usType);
            t_reports.push_back(r);
            return SdkFrameAssembler::Next::kContinue;
        }
        return SdkFrameAssembler::Next::kContinue;
    });
    return 0;
}

void SDK_FlushDeviceReports(void)
{
    std::vector<DeviceReport> reports;
    reports.swap(t_reports);
    for (DeviceReport &r : reports) {
        if (r.bAlarm) {
            SDK_RaiseAlarm(r.lUserID, r.ulChannel, r.aucAlarmInfo, SDK_ALARM_INFO_LEN);
        } else {
            SDK_RaiseException(r.ulType, r.lUserID, static_cast<int32_t>(r.ulChannel));
        }
    }
}

uint32_t SDK_StartMsgRecv(void)
{
    return StartThread(MsgRecvProc, g_msgRecvStop, &g_msgRecvThread);
}

uint32_t SDK_StartMsgRecvAlarm(void)
{
    return StartThread(MsgRecvAlarmProc, g_alarmRecvStop, &g_alarmRecvThread);
}

void SDK_StopMsgRecv(void)
{
    StopThread(g_msgRecvStop, g_msgRecvThread);
}

void SDK_StopMsgRecvAlarm(void)
{
    StopThread(g_alarmRecvStop, g_alarmRecvThread);
}

void SDK_SetAlarmPollMs(uint32_t ulMs)
{
    g_alarmPollMs.store(ulMs != 0 ? ulMs : SDK_ALARM_POLL_MS);
}

void SDK_WakeMsgRecv(void)
{
    RequestsAdded &requests = Requests();
    {
        std::lock_guard<std::mutex> lock(requests.mutex);
        ++requests.count;
    }
    requests.changed.notify_all();
}

void SDK_SetMsgRecvIdleMs(uint32_t ulMs)
{
    g_msgRecvIdleMs.store(ulMs != 0 ? ulMs : SDK_MSG_RECV_IDLE_MS);
}

bool SDK_MsgRecvIdle(void)
{
    std::lock_guard<std::mutex> lock(Requests().mutex);
    return Requests().idle;
}
