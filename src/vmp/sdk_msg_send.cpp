// The VMP transport's sending half: connections, pending requests, sending, the request cycle.
#include "vmp/sdk_msg_send.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "sdk_alloc.h"
#include "sdk_ports.h"
#include "sdk_ctx.h"
#include "sdk_err_table.h"
#include "sdk_keepalive.h"
#include "vmp/sdk_msg_recv.h"

// Carries VMP requests to a device over TCP and ties each one to the response that answers it. A
// request becomes an entry with its own socket, semaphore and message; the entry is listed at the
// user, its socket is registered with a receive callback, the message is sent, and the calling
// thread sleeps until the response is marked as stored. Reading happens through TUCL_HandleMsg,
// which looks a socket up in the shared registry and passes its bytes to the registered callback.
// The entry list and its count are changed under the user's connection mutex, the registry under
// its own mutex. Once an entry is linked it owns its message, so deleting the entry also frees the
// request and its response.
static_assert(SDK_VMP_LOGIN_DATA_LEN == VMP_LOGIN_DATA_LEN, "stored login session");

namespace {

// The registered connections: socket -> connection record (receive callback and user data). It
// has no fixed number of slots, so long-lived alarm connections never crowd requests out.
std::mutex g_connMutex;
// Never destroyed: receive threads may still look their connections up while the process exits.
std::unordered_map<int64_t, TUCL_CONN_S> &g_conns = *new std::unordered_map<int64_t, TUCL_CONN_S>;

// Atomic because it can be set while requests run; a wait that has already begun keeps the value
// it read.
std::atomic<uint32_t> g_requestWaitMs{SDK_VMP_REQUEST_WAIT_MS};

// FIONBIO takes 1 for non-blocking, so the flag is inverted here. Returns the ioctl result, 0 on
// success.
int SetBlocking(int fd, bool blocking)
{
    int nonBlocking = blocking ? 0 : 1;
    return ioctl(fd, FIONBIO, &nonBlocking);
}

// A connect bounded by ulTimeoutMs (0: as long as the system lets it wait). 0 or -1.
int BoundedConnect(int fd, const sockaddr_in &addr, uint32_t ulTimeoutMs)
{
    // With a timeout the socket is left non-blocking on success, so the caller has to switch it
    // back.
    const auto *sa = reinterpret_cast<const sockaddr *>(&addr);
    if (ulTimeoutMs == 0) {
        int rc;
        do {
            rc = connect(fd, sa, sizeof addr);
        } while (rc != 0 && errno == EINTR);
        return rc == 0 ? 0 : -1;
    }
    if (SetBlocking(fd, false) != 0) {
        return -1;
    }
    if (connect(fd, sa, sizeof addr) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; after EINTR the attempt also
        // goes on in the background, so both are awaited with poll.
        if (errno != EINPROGRESS && errno != EINTR) {
            return -1;
        }
        // A fixed deadline keeps signals from stretching the wait: with 3000 ms allowed and an
        // interruption after 1200 ms, the next poll gets about 1800 ms. A remainder under one
        // millisecond rounds down to 0 and counts as expired.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ulTimeoutMs);
        pollfd pfd{fd, POLLOUT, 0};
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) {
                return -1;
            }
            const int n = poll(&pfd, 1, static_cast<int>(left));
            if (n > 0) {
                break;
            }
            if (n < 0 && errno != EINTR) {
                return -1;
            }
        }
        // Writability only says that the attempt has ended. SO_ERROR tells how: 0 means connected,
        // anything else is the reason it failed.
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            return -1;
        }
    }
    return 0;
}

// Frees an entry: its own connection, its event, its request (and the response in it).
void FreeEntry(SDK_MSG_CONN_S *pstEntry, bool bCloseConn)
{
    // The connection goes first, because its registration still holds this entry as the callback's
    // user data. An entry that does not own its socket, or has none, closes nothing.
    if (bCloseConn && pstEntry->bOwnConn && pstEntry->lSocket != SDK_NO_SOCKET) {
        SDK_CloseConnect(pstEntry->lSocket);
    }
    pstEntry->lSocket = SDK_NO_SOCKET;
    SDK_SemDestroy(&pstEntry->stSem);
    VMP_FreeMsg(pstEntry->pstMsg);
    pstEntry->pstMsg = nullptr;
    SDK_DeleteRecord(pstEntry);
}

// pfnClose of the list link: used when a user record is freed with entries still listed.
void CloseEntryLink(SDK_CONN_LINK_S *pstLink)
{
    // The cast works only while stLink is the first member of SDK_MSG_CONN_S.
    FreeEntry(reinterpret_cast<SDK_MSG_CONN_S *>(pstLink), true);
}

// The caller holds the user's connection mutex, or otherwise has the list to itself. Unlinking and
// counting come before the free, so nobody walking the list under the mutex meets a freed entry.
uint32_t DelMsgLocked(SDK_MSG_CONN_S *pstEntry, SDK_USER_CB_S *pstUser, bool bCloseConn)
{
    SDK_ListUnlink(&pstEntry->stLink.stLinks);
    --pstUser->pstVmp->lConnCount;
    FreeEntry(pstEntry, bCloseConn);
    return 0;
}

// Creates an entry that is not yet listed, has no socket and does not hold pstMsg; only the
// sequence number is copied from it. The two error codes are parameters because the request and
// alarm paths report the same failures differently.
uint32_t NewEntry(VMP_MSG_CLS_S *pstMsg, SDK_MSG_CONN_S **ppstEntry, uint32_t ulNoMemCode, uint32_t ulSemCode)
{
    auto *entry = SDK_NewRecord<SDK_MSG_CONN_S>();
    if (entry == nullptr) {
        SDK_LOG(ulNoMemCode, "pstMsg malloc err");
        return ulNoMemCode;
    }
    if (SDK_SemInit(&entry->stSem) != 0) {
        SDK_LOG(ulSemCode, "sema init err");
        // The semaphore was not initialised, so the record is deleted directly; FreeEntry would
        // destroy that semaphore.
        SDK_DeleteRecord(entry);
        return ulSemCode;
    }
    SDK_ListInit(&entry->stLink.stLinks);
    entry->stLink.pfnClose = CloseEntryLink;
    entry->lSocket = SDK_NO_SOCKET;
    // A message without a request part gets sequence number 0.
    entry->ulSeq = pstMsg->pstReqMsg != nullptr ? pstMsg->pstReqMsg->ulSeq : 0;
    *ppstEntry = entry;
    return 0;
}

// Here the message changes hands: from now on freeing the entry frees pstMsg. Before this call it
// still belongs to the caller.
void LinkEntry(SDK_MSG_CONN_S *pstEntry, VMP_MSG_CLS_S *pstMsg, SDK_USER_CB_S *pstUser)
{
    // Set before the entry is listed, so a thread that finds it under the mutex sees its message.
    pstEntry->pstMsg = pstMsg;
    SDK_VMP_USER_S *vmp = pstUser->pstVmp;
    pthread_mutex_lock(&vmp->stConnMutex);
    SDK_ListInsertTail(&vmp->stConnList, &pstEntry->stLink.stLinks);
    ++vmp->lConnCount;
    pthread_mutex_unlock(&vmp->stConnMutex);
}

// Shared by request and alarm connections, which differ only in callback and user data. The port
// comes in host byte order. TUCL codes are returned unchanged, and plSocket is written only on
// success.
uint32_t ConnectWith(const char *pcDevIP, uint16_t usPort, TUCL_RECV_FN pfnRecv, void *pUserData, int32_t *plSocket)
{
    if (pcDevIP == nullptr || pcDevIP[0] == '\0') {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "pcDevIp is null or .");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_CTX_S *ctx = SDK_GetCtx();
    // A local record is enough, since TUCL_Connect stores a copy of it in the registry.
    TUCL_CONN_S conn{};
    conn.ullIP = inet_addr(pcDevIP);
    conn.usPort = htons(usPort);
    conn.pfnRecv = pfnRecv;
    conn.pUserData = pUserData;
    // Without an SDK context the built-in connect timeout applies.
    conn.ulConnectTimeoutMs = ctx != nullptr ? ctx->ulVmpConnectTimeoutMs : SDK_VMP_CONNECT_TIMEOUT_MS;
    const uint32_t rc = TUCL_Connect(&conn);
    if (rc != 0) {
        SDK_LOG(rc, "TUCL_Connect failed");
        return rc;
    }
    if (plSocket != nullptr) {
        *plSocket = static_cast<int32_t>(conn.llSocket);
    }
    return 0;
}

// The decode step of a request cycle that ended with res: 0 with the entry handed on, else the
// cycle's code or VOLDEX_ERR_DECODE_MSG. Only an entry the cycle handed back is ever read.
uint32_t DecodeHanded(SDK_USER_CB_S *pstUser, const SDK_REQUEST_RESULT_S &res, SDK_MSG_CONN_S *pstEntry,
                      SDK_MSG_CONN_S **ppstEntry)
{
    if (res.ulCode != 0) {
        return res.ulCode;
    }
    if (pstEntry == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESPONSE, "request ended without its response");
        return VOLDEX_ERR_RESPONSE;
    }
    // Decoding works on the message inside the entry. If it fails, the entry is deleted here and
    // the caller's pointer stays untouched, so the caller has nothing to release on an error code.
    if (VMP_Decode_Rsp(pstEntry->pstMsg) != VMP_OK) {
        SDK_LOG(VOLDEX_ERR_DECODE_MSG, "VMP_Decode_Rsp failed");
        SDK_DelMsg(pstEntry, pstUser);
        return VOLDEX_ERR_DECODE_MSG;
    }
    *ppstEntry = pstEntry;
    return 0;
}

} // namespace

// ---- connection layer ---------------------------------------------------------------------------

uint32_t TUCL_Connect(TUCL_CONN_S *pstConn)
{
    // Expects address and port in network byte order, as ConnectWith prepares them. Each failure
    // after the socket was created closes it again, and the connection is registered only once it
    // is established.
    if (pstConn == nullptr) {
        return TUCL_ERR_NO_RECORD;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return TUCL_ERR_SOCKET;
    }
    if (SetBlocking(fd, true) != 0) {
        close(fd);
        return TUCL_ERR_BLOCKING;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = pstConn->usPort;
    addr.sin_addr.s_addr = static_cast<in_addr_t>(pstConn->ullIP);
    if (BoundedConnect(fd, addr, pstConn->ulConnectTimeoutMs) != 0) {
        close(fd);
        return TUCL_ERR_CONNECT;
    }
    // A connect with a timeout has made the socket non-blocking; this restores blocking mode.
    if (SetBlocking(fd, true) != 0) {
        close(fd);
        return TUCL_ERR_BLOCKING;
    }
    // Both numbers are filled in before the record is copied, so the copy given to the receive
    // callback names its own socket.
    pstConn->llSocket = fd;
    pstConn->llSocketKey = fd;
    {
        std::lock_guard<std::mutex> lock(g_connMutex);
        g_conns[fd] = *pstConn;
    }
    return 0;
}

uint32_t TUCL_CloseConnect(TUCL_CONN_S *pstConn)
{
    if (pstConn == nullptr) {
        return TUCL_ERR_NO_RECORD;
    }
    // A negative socket matches no registration and is not closed, yet the call still returns 0.
    const int64_t fd = pstConn->llSocket;
    {
        // Unregistered before the descriptor is released, so its number cannot be reused and
        // registered again while the old registration is still there.
        std::lock_guard<std::mutex> lock(g_connMutex);
        g_conns.erase(fd);
    }
    if (fd >= 0) {
        close(static_cast<int>(fd));
    }
    pstConn->llSocket = 0;
    pstConn->llSocketKey = 0;
    return 0;
}

// Makes one wait and at most one read, then calls the callback once. Data beyond TUCL_RECV_CHUNK
// bytes stays in the socket and makes the next poll return at once. The socket is taken from
// llSocketKey, so the caller must have set that field. A timeout of 0 only looks, a negative one
// waits without limit.
uint32_t TUCL_HandleMsg(int32_t lTimeoutMs, TUCL_CONN_S *pstConn)
{
    if (pstConn == nullptr) {
        return TUCL_ERR_NO_RECORD;
    }
    const int fd = static_cast<int>(pstConn->llSocketKey);
    // The registration is copied so that g_connMutex is free during the wait and the callback.
    // Deleting an entry takes the connection mutex first and g_connMutex inside it; a callback run
    // under g_connMutex could meet that order in reverse and deadlock. The caller must keep the
    // user data alive until the callback returns.
    TUCL_CONN_S slot{};
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(g_connMutex);
        auto it = g_conns.find(fd);
        if (it != g_conns.end()) {
            slot = it->second;
            registered = true;
        }
    }
    pollfd pfd{fd, POLLIN, 0};
    const int n = poll(&pfd, 1, lTimeoutMs);
    if (n == 0) {
        return TUCL_ERR_NO_DATA;
    }
    if (n < 0) {
        return errno == EINTR ? TUCL_ERR_NO_DATA : TUCL_ERR_POLL;
    }
    if ((pfd.revents & POLLIN) == 0) {
        return 0;
    }
    int waiting = 0;
    // A stream socket that is readable with no bytes waiting has been ended by the peer, so this
    // counts as closed without calling recv.
    bool closed = ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0;
    uint8_t buf[TUCL_RECV_CHUNK];
    ssize_t got = 0;
    if (!closed) {
        got = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // No data after all, for example because another reader took it: nothing is reported and
        // the connection counts as open.
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        }
        closed = got <= 0;
    }
    if (!registered || slot.pfnRecv == nullptr) {
        return 0; // read and discarded
    }
    if (closed) {
        // Null data with length 0 is how the callback learns that the connection has ended.
        slot.pfnRecv(nullptr, 0, &slot, slot.pUserData);
    } else {
        slot.pfnRecv(buf, static_cast<uint32_t>(got), &slot, slot.pUserData);
    }
    return 0;
}

// Sends the whole buffer, continuing after partial writes: if 600 of 1000 bytes are accepted, the
// next send starts at offset 600 with 400 left. Null or empty data counts as sent.
uint32_t TUCL_SendData(TUCL_SEND_S *pstSend)
{
    if (pstSend == nullptr) {
        return TUCL_ERR_NO_RECORD;
    }
    if (pstSend->pucData == nullptr || pstSend->ulLen < 1) {
        return 0;
    }
    uint32_t sent = 0;
    uint32_t failures = 0;
    while (sent < pstSend->ulLen) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that could end the process. MSG_DONTWAIT keeps a full send buffer from blocking the
        // thread; that case goes through the retry below.
        const ssize_t n = send(static_cast<int>(pstSend->llSocket), pstSend->pucData + sent, pstSend->ulLen - sent,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            // Failures are counted over the whole buffer and not reset by progress, which bounds
            // the total retry time. On giving up, ulLen is set to the number of bytes that did go
            // out.
            if (++failures >= TUCL_SEND_TRIES) {
                pstSend->ulLen = sent;
                return TUCL_ERR_SEND;
            }
            SDK_SleepMs(TUCL_SEND_RETRY_MS);
            continue;
        }
        sent += static_cast<uint32_t>(n);
    }
    return 0;
}

uint32_t TUCL_RegisteredCount(void)
{
    std::lock_guard<std::mutex> lock(g_connMutex);
    return static_cast<uint32_t>(g_conns.size());
}

// ---- SDK connections and messages ---------------------------------------------------------------

uint32_t SDK_Connect(const char *pcDevIP, uint16_t usPort, SDK_MSG_CONN_S *pstEntry, int32_t *plSocket)
{
    // The entry becomes the callback's user data, so it must exist before the connection and
    // outlive its registration.
    return ConnectWith(pcDevIP, usPort, SDK_MsgRecvRsp, pstEntry, plSocket);
}

uint32_t SDK_ConnectForAlarm(const char *pcDevIP, uint16_t usPort, SDK_USER_CB_S *pstUser, int32_t *plSocket)
{
    return ConnectWith(pcDevIP, usPort, SDK_MsgRecvDispatch, pstUser, plSocket);
}

uint32_t SDK_CloseConnect(int32_t lSocket)
{
    // The socket number is all that closing needs, so a temporary record stands for the registered
    // one.
    TUCL_CONN_S conn{};
    conn.llSocket = lSocket;
    conn.llSocketKey = lSocket;
    if (TUCL_CloseConnect(&conn) != 0) {
        SDK_LOG(VOLDEX_ERR_FAIL, "TUCL_CloseConnect  failed");
        return VOLDEX_ERR_FAIL;
    }
    return 0;
}

// Sends a converted flat copy, so the message in the entry keeps its host form. The caller still
// owns pstMsg and the entry afterwards, also on failure.
uint32_t SDK_Send(SDK_USER_CB_S *pstUser, VMP_MSG_CLS_S *pstMsg, uint32_t ulLen, SDK_MSG_CONN_S *pstEntry)
{
    if (pstUser == nullptr || pstMsg == nullptr || pstEntry == nullptr || pstMsg->pstReqMsg == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    uint8_t *flat = BP_BuildFlatMsg(pstMsg->pstReqMsg);
    if (flat == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESOURCE, "pstSendData is null");
        return VOLDEX_ERR_RESOURCE;
    }
    const uint32_t whole = pstMsg->pstReqMsg->ulBodyLen + VMP_MSG_HEAD_LEN;
    // The conversion changes the buffer in place and therefore has to follow the flattening and
    // precede the send.
    VMP_ConvertSendMsg(flat, whole);
    TUCL_SEND_S send{};
    send.llSocket = pstEntry->lSocket;
    // Caps the length at what was built: with a body of 100 bytes, a ulLen of 5000 still sends
    // only the head plus 100.
    send.ulLen = ulLen < whole ? ulLen : whole;
    send.pucData = flat;
    const uint32_t rc = TUCL_SendData(&send);
    std::free(flat);
    if (rc != 0) {
        SDK_LOG(VOLDEX_ERR_FAIL, "TUCL_SendData  failed");
        return VOLDEX_ERR_FAIL;
    }
    return 0;
}

// On success the entry is connected, listed and owns pstMsg; on failure pstMsg still belongs to
// the caller. Nothing has been sent yet.
uint32_t SDK_AddMsg(VMP_MSG_CLS_S *pstMsg, SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S **ppstEntry)
{
    if (pstMsg == nullptr || pstUser == nullptr || ppstEntry == nullptr || pstUser->pstVmp == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_MSG_CONN_S *entry = nullptr;
    if (const uint32_t rc = NewEntry(pstMsg, &entry, VOLDEX_ERR_RESOURCE, VOLDEX_ERR_SEM_INIT); rc != 0) {
        return rc;
    }
    int32_t sock = SDK_NO_SOCKET;
    if (SDK_Connect(pstUser->szDevIP, pstUser->usDevPort, entry, &sock) != 0) {
        // The entry has neither socket nor message at this point, so only its semaphore and record
        // are released.
        FreeEntry(entry, false);
        return VOLDEX_ERR_CONNECT;
    }
    // Socket and ownership are set before linking, because once listed the entry can be found by
    // the receive thread.
    entry->lSocket = sock;
    entry->bOwnConn = true;
    LinkEntry(entry, pstMsg, pstUser);
    SDK_WakeMsgRecv(); // the receive thread reads the new connection from now on
    *ppstEntry = entry;
    return 0;
}

// Lists an entry without opening a connection: its socket stays SDK_NO_SOCKET, so deleting it
// closes nothing, and the request receive thread is not woken.
uint32_t SDK_AddMsgForAlarm(VMP_MSG_CLS_S *pstMsg, SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S **ppstEntry)
{
    if (pstMsg == nullptr || pstUser == nullptr || ppstEntry == nullptr || pstUser->pstVmp == nullptr) {
        SDK_LOG(VOLDEX_ERR_INVALID_PARAM, "parameter is null");
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_MSG_CONN_S *entry = nullptr;
    if (const uint32_t rc = NewEntry(pstMsg, &entry, VOLDEX_ERR_MALLOC, VOLDEX_ERR_SYSTEM_CALL); rc != 0) {
        return rc;
    }
    LinkEntry(entry, pstMsg, pstUser);
    *ppstEntry = entry;
    return 0;
}

// Takes no lock: the caller holds the connection mutex during the search and for as long as it
// uses the entry found. With equal sequence numbers the one added first wins, since entries are
// appended at the tail.
uint32_t SDK_FindMsgBySeq(uint32_t ulSeq, SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S **ppstEntry)
{
    if (pstUser == nullptr || ppstEntry == nullptr || pstUser->pstVmp == nullptr) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    SDK_LIST_S *head = &pstUser->pstVmp->stConnList;
    for (SDK_LIST_S *it = head->pstNext; it != head; it = it->pstNext) {
        // Relies on the list node being at the very start of the entry.
        auto *entry = reinterpret_cast<SDK_MSG_CONN_S *>(it);
        if (entry->ulSeq == ulSeq) {
            *ppstEntry = entry;
            return 0;
        }
    }
    return VOLDEX_ERR_NO_MSG;
}

// Takes the connection mutex itself; a thread that already holds it uses SDK_DelMsgUnlocked. The
// entry, its request and its response are gone afterwards, so anything needed from them has to be
// copied first.
uint32_t SDK_DelMsg(SDK_MSG_CONN_S *pstEntry, SDK_USER_CB_S *pstUser)
{
    if (pstEntry == nullptr || pstUser == nullptr || pstUser->pstVmp == nullptr) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    pthread_mutex_lock(&pstUser->pstVmp->stConnMutex);
    DelMsgLocked(pstEntry, pstUser, true);
    pthread_mutex_unlock(&pstUser->pstVmp->stConnMutex);
    return 0;
}

uint32_t SDK_DelMsgUnlocked(SDK_MSG_CONN_S *pstEntry, SDK_USER_CB_S *pstUser)
{
    if (pstEntry == nullptr || pstUser == nullptr || pstUser->pstVmp == nullptr) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    return DelMsgLocked(pstEntry, pstUser, true);
}

// Leaves the socket open and registered. Whoever goes on using it must have copied lSocket
// beforehand, as the entry is freed here.
uint32_t SDK_DelMsgKeepConn(SDK_MSG_CONN_S *pstEntry, SDK_USER_CB_S *pstUser)
{
    if (pstEntry == nullptr || pstUser == nullptr || pstUser->pstVmp == nullptr) {
        return VOLDEX_ERR_INVALID_PARAM;
    }
    pthread_mutex_lock(&pstUser->pstVmp->stConnMutex);
    DelMsgLocked(pstEntry, pstUser, false);
    pthread_mutex_unlock(&pstUser->pstVmp->stConnMutex);
    return 0;
}

// The flag decides, the semaphore only shortens the wait. An early or stray wake-up therefore just
// leads to another round with the time that is left, and a wait of 0 ms is a plain check.
bool SDK_WaitRsp(SDK_MSG_CONN_S *pstEntry, uint32_t ulWaitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ulWaitMs);
    while (!pstEntry->bRspStored.load(std::memory_order_acquire)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            break;
        }
        SDK_SemTimedWait(&pstEntry->stSem, static_cast<int32_t>(left));
    }
    // Read once more so that a response stored right at the deadline still counts.
    return pstEntry->bRspStored.load(std::memory_order_acquire);
}

const VMP_MSG_HEAD_S *SDK_StoredRsp(const SDK_MSG_CONN_S *pstEntry)
{
    // The flag is tested before the message is touched; its acquire load makes what was written
    // before the matching release store visible here. The returned head lives in the entry and
    // dies with it.
    if (pstEntry == nullptr || !pstEntry->bRspStored.load(std::memory_order_acquire) || pstEntry->pstMsg == nullptr) {
        return nullptr;
    }
    return pstEntry->pstMsg->pstRspMsg;
}

// ---- the request cycle --------------------------------------------------------------------------

void SDK_VmpLogSink(uint32_t ulErr, const char *pcFile, uint32_t ulLine, const char *pcText)
{
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it is.
    SDK_Log(ulErr, pcFile, ulLine, "%s", pcText != nullptr ? pcText : "");
}

// The result points into itself (pstSession) and into the user record (pcDevIP). It must therefore
// not be copied or moved once filled, and the user record has to outlive it.
void SDK_PrepareFillUser(SDK_USER_CB_S *pstUser, SDK_FILL_USER_S *pstOut)
{
    *pstOut = SDK_FILL_USER_S{};
    SDK_VMP_USER_S *vmp = pstUser->pstVmp;
    std::memcpy(pstOut->stSession.aucLoginData, vmp->aucLoginData, sizeof pstOut->stSession.aucLoginData);
    // fetch_add returns the old value: with the counter at 7 this request carries 7 and the next
    // one 8. Parallel requests thus get different numbers without a lock.
    pstOut->stSession.ulReqCounter = vmp->ulReqCounter.fetch_add(1);
    pstOut->stFill.pstSession = &pstOut->stSession;
    pstOut->stFill.ucLocalChlCnt = pstUser->stDevInfo.aucData[VMP_DEVICE_INFO_LOCAL_CHL_BYTE];
    pstOut->stFill.ulLocalIP = pstUser->ulLocalIP;
    pstOut->stFill.pcDevIP = pstUser->szDevIP;
    pstOut->stFill.usDevPort = pstUser->usDevPort;
    pstOut->stFill.pfnLog = SDK_VmpLogSink;
}

namespace {
// A refusal by which the device says it no longer knows the session the request carried. A
// logout's or an unbind's is the session's end anyway; a login carries none.
bool SessionForgotten(uint16_t usDevResult, uint16_t usOpCode)
{
    return usDevResult == VMP_RESULT_NO_SESSION && usOpCode != VMP_OP_LOGIN && usOpCode != VMP_OP_LOGOUT &&
           usOpCode != VMP_OP_UNBIND_ALARM;
}
} // namespace

// Turns a finished wait into a result and settles who owns the entry. It is handed to the caller
// only when the response is no refusal and ppstEntry is given; on the other paths it is deleted
// here.
SDK_REQUEST_RESULT_S SDK_EndRequest(SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S *pstEntry, SDK_MSG_CONN_S **ppstEntry)
{
    SDK_REQUEST_RESULT_S result{};
    const VMP_MSG_HEAD_S *rsp = SDK_StoredRsp(pstEntry);
    if (rsp == nullptr) {
        SDK_LOG(VOLDEX_ERR_RESPONSE, "pstVmpMsgHead is null");
        SDK_DelMsg(pstEntry, pstUser);
        result.ulCode = VOLDEX_ERR_RESPONSE;
        return result;
    }
    if (rsp->ucMsgType == VMP_MSG_TYPE_RSP_FAILED) {
        // A refusal is a failure whatever its result word says; a word of 0 names no reason.
        result.bFailedRsp = true;
        result.usDevResult = rsp->usResult;
        result.ulCode = SDK_VmpRefusalCode(rsp->usResult);
        SDK_LOG(result.ulCode, "VMP_MSG_TYPE_RESP_FAILED, result %u", static_cast<unsigned>(rsp->usResult));
        // The operation code is copied first, because rsp points into the entry that the next line
        // frees.
        const uint16_t op = rsp->usOpCode;
        SDK_DelMsg(pstEntry, pstUser);
        // Reported after the entry is deleted, when the connection mutex taken for that has been
        // released again.
        if (SessionForgotten(result.usDevResult, op)) {
            SDK_ReportSessionGone(pstUser);
        }
        return result;
    }
    if (ppstEntry != nullptr) {
        *ppstEntry = pstEntry;
    } else {
        SDK_DelMsg(pstEntry, pstUser);
    }
    return result;
}

// The cycle's end plus decoding. The entry goes through a local pointer, so the caller's is
// written only after decoding succeeded; ppstEntry must not be null.
uint32_t SDK_EndDecodedRequest(SDK_USER_CB_S *pstUser, SDK_MSG_CONN_S *pstEntry, SDK_MSG_CONN_S **ppstEntry)
{
    SDK_MSG_CONN_S *entry = nullptr;
    const SDK_REQUEST_RESULT_S res = SDK_EndRequest(pstUser, pstEntry, &entry);
    return DecodeHanded(pstUser, res, entry, ppstEntry);
}

// Runs a whole request in the calling thread: add, send, wait, evaluate. It takes over pstMsg in
// every case, so the caller must not free or use it after a failure. The caller must not hold the
// connection mutex, which adding and deleting entries lock.
SDK_REQUEST_RESULT_S SDK_RunRequest(SDK_USER_CB_S *pstUser, VMP_MSG_CLS_S *pstMsg, SDK_MSG_CONN_S **ppstEntry)
{
    SDK_REQUEST_RESULT_S result{};
    SDK_MSG_CONN_S *entry = nullptr;
    if (const uint32_t rc = SDK_AddMsg(pstMsg, pstUser, &entry); rc != 0) {
        SDK_LOG(rc, "SDK_AddMsg err");
        // SDK_AddMsg fails only before linking, so no entry owns the message yet and it is freed
        // here. On the later failures SDK_DelMsg frees it together with the entry.
        VMP_FreeMsg(pstMsg);
        result.ulCode = rc;
        return result;
    }
    if (SDK_Send(pstUser, pstMsg, pstMsg->pstReqMsg->ulBodyLen + VMP_MSG_HEAD_LEN, entry) != 0) {
        SDK_LOG(VOLDEX_ERR_SEND, "SDK_Send err");
        SDK_DelMsg(entry, pstUser);
        result.ulCode = VOLDEX_ERR_SEND;
        return result;
    }
    if (!SDK_WaitRsp(entry, SDK_GetRequestWaitMs())) {
        SDK_LOG(VOLDEX_ERR_TIMEOUT, "sema_timewait err");
        // Deleting the entry also closes its connection, so a late response is no longer awaited
        // anywhere.
        SDK_DelMsg(entry, pstUser);
        result.ulCode = VOLDEX_ERR_TIMEOUT;
        return result;
    }
    return SDK_EndRequest(pstUser, entry, ppstEntry);
}

// As SDK_RunRequest, but a returned entry holds a decoded response; the caller releases it with
// SDK_DelMsg.
uint32_t SDK_RunDecodedRequest(SDK_USER_CB_S *pstUser, VMP_MSG_CLS_S *pstMsg, SDK_MSG_CONN_S **ppstEntry)
{
    SDK_MSG_CONN_S *entry = nullptr;
    const SDK_REQUEST_RESULT_S res = SDK_RunRequest(pstUser, pstMsg, &entry);
    return DecodeHanded(pstUser, res, entry, ppstEntry);
}

uint32_t SDK_GetRequestWaitMs(void)
{
    return g_requestWaitMs.load();
}

void SDK_SetRequestWaitMs(uint32_t ulMs)
{
    // 0 restores the default, so it cannot be used to ask for no waiting.
    g_requestWaitMs.store(ulMs != 0 ? ulMs : SDK_VMP_REQUEST_WAIT_MS);
}
