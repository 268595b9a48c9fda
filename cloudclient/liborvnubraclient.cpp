// The cloud client: device list, TryStun and TryTurn, the tunnel session after a punch and its
// keep-alive.
#include "liborvnubraclient.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include "nubra_context.h"
#include "nubra_http.h"

namespace {

constexpr size_t kSnMatch = 20; /* serial numbers match on their first 20 characters */
constexpr const char *kIdAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#";
// Leaves '!' and '#' at the end of the alphabet out of the ids: an index taken modulo 62 reaches
// at most 'Z'.
constexpr int kIdAlphabetUsed = 62;

// One device of the list. ListAllMyDevicesNoRetry fills sn and name and empties the rest; the ids
// are set by each TryStun post and lead a finished punch back to its device. An empty sn marks an
// unused slot.
struct NubraDeviceSlot {
    char sn[NUBRA_SN_LEN] = {};
    char name[NUBRA_NAME_LEN] = {};
    char sessionId[NUBRA_ID_LEN] = {};
    char udpSessionId[NUBRA_ID_LEN] = {};
    // The text handed to the tunnel-connected notification, built from the answer to the last
    // accepted request.
    char mode[NUBRA_MODE_LEN] = {};
};

/* The TryStun of the current attempt, for its re-posts. */
struct TryStunAttempt {
    // False until a TryStun without an op has been posted in this attempt; ClientTryStunTick does
    // nothing before that.
    bool active = false;
    char sn[NUBRA_SN_LEN] = {};
    // The session id of the latest post. Each re-post makes a new id, so a late failure of an
    // earlier punch no longer matches it.
    char cid[NUBRA_ID_LEN] = {};
    std::chrono::steady_clock::time_point postedAt;
    // Counted up by ClientTryStunTick before it posts and set back to 0 only by BeginNewT2UPair.
    int reposts = 0;
};

// A keep-alive thread and its stop flag. The flag is shared with the thread's own argument, so it
// lives as long as either side needs it.
struct KeepAliveRun {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop;
};

} // namespace

// The state shared by the caller's thread, the context's callbacks and the keep-alive threads.
// Each mutex guards its own group of fields and they are taken one at a time here, except that
// ClientStunOpened takes requestMutex inside ruleMutex; a new nesting has to keep that order.
struct NubraClient {
    char user[NUBRA_CRED_LEN] = {};
    char password[NUBRA_CRED_LEN] = {};

    std::mutex slotMutex; /* the slots, their count and the STUN host */
    int count = 0;
    NubraDeviceSlot devices[NUBRA_MAX_DEVICES];
    char stunHost[NUBRA_STUN_HOST_LEN] = {};

    // Guards the pointer. Whoever replaces the context takes it out under this mutex first and
    // cleans it up afterwards, so a reader that holds the mutex cannot have the context freed
    // under it.
    std::mutex ctxMutex;
    NubraContext *ctx = nullptr;

    std::mutex stunWaitMutex;
    std::condition_variable stunReady;
    // The last report of the context, or the newer copy ClientTryStunTick took. The next request
    // sends its ports and addresses.
    NubraStunInfo stun{};

    std::mutex attemptMutex;
    TryStunAttempt attempt;

    // Held from the search for a free keep-alive port until the connected notification has
    // returned, so two finished punches cannot pick the same port.
    std::mutex ruleMutex;
    std::mutex requestMutex; /* also guards the tunnel-connected notification */
    NubraTunnelConnectedFunc connectedFunc = nullptr;
    void *connectedUser = nullptr;
    std::mutex closedMutex;
    NubraTunnelClosedFunc closedFunc = nullptr;
    void *closedUser = nullptr;

    std::mutex kaMutex;
    std::condition_variable kaCond;
    std::vector<KeepAliveRun> keepAlives;
    // Set by StopKeepAlives so that a punch that finishes during a clean-up cannot start a new
    // thread on the old context.
    bool kaBlocked = false;
    std::atomic<int> keepAlivePort{0};

    // Set once by DeleteClient and not cleared again: it ends the wait in DeviceEndAnswers and
    // makes StartKeepAlive refuse.
    std::atomic<int> stop{0};
    // These two flags allow one TryTurn per accepted TryStun. BeginNewT2UPair clears both, and so
    // does a punch failure that is reported as final.
    std::atomic<int> tryStunPosted{0};
    std::atomic<int> tryTurnPosted{0};
};

namespace {

// The length of one "second" in milliseconds, by which most waits here are scaled. With 100
// instead of 1000, a wait given as 2500 ms lasts 250 ms.
int MsPerSecond()
{
    return static_cast<int>(LibOrvNubra_MsPerSecond());
}

/* The first slot whose serial number matches sn on kSnMatch characters; -1. Under slotMutex. */
int FindSlotBySn(const NubraClient *c, const char *sn)
{
    if (sn == nullptr || sn[0] == '\0') {
        return -1;
    }
    for (size_t i = 0; i < NUBRA_MAX_DEVICES; ++i) {
        if (c->devices[i].sn[0] != '\0' && std::strncmp(c->devices[i].sn, sn, kSnMatch) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The slot that holds a session id, or -1; with udpToo the id of a TryStun with an op matches as
// well. The caller holds slotMutex. An empty id is refused first, since it would equal the empty
// ids of unused slots.
int FindSlotById(const NubraClient *c, const char *id, bool udpToo)
{
    if (id == nullptr || id[0] == '\0') {
        return -1;
    }
    for (size_t i = 0; i < NUBRA_MAX_DEVICES; ++i) {
        if (std::strncmp(c->devices[i].sessionId, id, NUBRA_ID_LEN) == 0 ||
            (udpToo && std::strncmp(c->devices[i].udpSessionId, id, NUBRA_ID_LEN) == 0)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Tells the user that a session has ended. The function pointer is copied under closedMutex and
// called without it, so the user's code may set the callback again without blocking itself.
void TunnelClosed(NubraClient *c, const char *sessionId)
{
    NubraTunnelClosedFunc func;
    void *user;
    {
        std::lock_guard<std::mutex> lock(c->closedMutex);
        func = c->closedFunc;
        user = c->closedUser;
    }
    if (func != nullptr) {
        func(user, sessionId);
    } else {
        NUBRA_LOG(7, "No user code to handle T2U close event");
    }
}

/* Stops and joins every keep-alive thread; new ones are refused until UnblockKeepAlives. */
void StopKeepAlives(NubraClient *c)
{
    std::vector<KeepAliveRun> runs;
    {
        std::lock_guard<std::mutex> lock(c->kaMutex);
        c->kaBlocked = true;
        // The flags are set under kaMutex, which KeepAliveWait holds while it tests them. A thread
        // therefore either sees its flag or is already waiting when notify_all comes.
        for (KeepAliveRun &r : c->keepAlives) {
            r.stop->store(true);
        }
        // The list is taken over and joined outside the lock: a thread must get kaMutex back to
        // leave KeepAliveWait, so a join under the mutex would never end.
        runs.swap(c->keepAlives);
    }
    c->kaCond.notify_all();
    for (KeepAliveRun &r : runs) {
        NUBRA_LOG(7, "pthread_join (hKeepAliveClientThread) %d ...", 0);
        r.thread.join();
        NUBRA_LOG(7, "pthread_join (hKeepAliveClientThread) %d OK", 0);
    }
}

void UnblockKeepAlives(NubraClient *c)
{
    std::lock_guard<std::mutex> lock(c->kaMutex);
    c->kaBlocked = false;
}

/* Waits ms unless stop is set first; false when it was set. */
bool KeepAliveWait(NubraClient *c, const std::atomic<bool> &stop, int ms)
{
    std::unique_lock<std::mutex> lock(c->kaMutex);
    return !c->kaCond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop.load(); });
}

// Handed to the thread by value, so the session id does not depend on the caller's string. The
// context is a plain pointer, which is why the threads have to be joined before it is cleaned up.
struct KeepAliveArg {
    NubraClient *client;
    NubraContext *ctx;
    char sessionId[NUBRA_ID_LEN];
    int port;
    std::shared_ptr<std::atomic<bool>> stop;
};

/* One probe through the tunnel: 1 the device answered, 0 it did not, -1 stopped meanwhile. */
int KeepAliveProbe(const KeepAliveArg &a)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(a.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection, silence, a closed connection and a read error all leave the result at
    // 0, so they count the same for the budget.
    int result = 0;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        NUBRA_LOG(3, "Connect to T2U tennel failed (%s),which should not happened", a.sessionId);
    } else {
        // One byte more than is read, so the text can be terminated even when the read fills the
        // buffer.
        char buf[NUBRA_KEEPALIVE_READ + 1];
        ssize_t n = -1;
        // The wait is cut into steps of one second so that a stop is noticed within a step, not
        // only after all NUBRA_KEEPALIVE_RECV_S of them.
        for (int step = 0; step < NUBRA_KEEPALIVE_RECV_S && n < 0; ++step) {
            pollfd pfd{fd, POLLIN, 0};
            const int rc = poll(&pfd, 1, MsPerSecond());
            if (a.stop->load()) {
                close(fd);
                return -1;
            }
            if (rc > 0) {
                n = recv(fd, buf, NUBRA_KEEPALIVE_READ, 0);
                break;
            }
        }
        if (n > 0) {
            buf[n] = '\0';
            // Cuts the line ends off for the log. Testing n first keeps an answer made only of
            // line breaks from running below the buffer.
            while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\r')) {
                buf[--n] = '\0';
            }
            NUBRA_LOG(7, "Recive T2U Keepalive Message OK (%s) - %s", a.sessionId, buf);
            result = 1;
        } else {
            NUBRA_LOG(4, "Recive T2U Keepalive ERROR(%s)", a.sessionId);
        }
    }
    close(fd);
    return result;
}

// Probes the session once per period and closes it when the budget is used up. The budget B goes
// to 0 before the first probe; if that fails, the loop still runs once more, with -B, and a second
// failure ends it. One success in between restores B, so two failures in a row are needed.
void KeepAliveClientThread(KeepAliveArg a)
{
    pthread_setname_np(pthread_self(), "KeepAliveClient");
    int budget = NUBRA_KEEPALIVE_BUDGET;
    while (budget >= 0) {
        // The period is waited in steps of one second; a stop wakes the current step at once
        // through kaCond.
        for (int s = 0; s < NUBRA_KEEPALIVE_PERIOD_S; ++s) {
            if (!KeepAliveWait(a.client, *a.stop, MsPerSecond())) {
                return; /* stopped: the context's clean-up closes the session */
            }
        }
        budget -= NUBRA_KEEPALIVE_BUDGET;
        const int rc = KeepAliveProbe(a);
        if (rc < 0) {
            return;
        }
        if (rc > 0) {
            budget = NUBRA_KEEPALIVE_BUDGET;
        }
    }
    NUBRA_LOG(7, "T2U Keepalive failed, quiting thread and close session (%s)", a.sessionId);
    // Reached only after failed probes. The session is closed before the user hears of it, so the
    // user's code does not find it still open.
    LibOrvNubra_CloseT2USession(a.ctx, a.sessionId);
    TunnelClosed(a.client, a.sessionId);
}

// Starts the keep-alive thread of a new session unless the client is cleaning up. The test and the
// entry in the list happen under one lock, so StopKeepAlives either finds the thread in the list
// or has already blocked it. When the thread cannot start, the session stays open without probes.
void StartKeepAlive(NubraClient *c, NubraContext *ctx, const char *sessionId, int port)
{
    std::lock_guard<std::mutex> lock(c->kaMutex);
    if (c->kaBlocked || c->stop.load() != 0) {
        return;
    }
    KeepAliveArg arg{c, ctx, {}, port, std::make_shared<std::atomic<bool>>(false)};
    std::snprintf(arg.sessionId, sizeof arg.sessionId, "%s", sessionId);
    try {
        KeepAliveRun run{std::thread(KeepAliveClientThread, arg), arg.stop};
        c->keepAlives.push_back(std::move(run));
        NUBRA_LOG(7, "KeepAliveClientThread pthread_create %d", 0);
    } catch (const std::system_error &e) {
        NUBRA_LOG(3, "Start hKeepAliveClientThread Failed, return %d", e.code().value());
    }
}

/* True once the device's end of a new tunnel answers: a connection to the keep-alive listener makes
 * the tunnel ask the device for its keep-alive service, and any tunnel packet from the device (the
 * answer to that request at the latest) shows that it holds the tunnel too. False after
 * NUBRA_PEER_ANSWER_WAIT_MS without one, or when the client is being deleted. */
bool DeviceEndAnswers(NubraClient *c, NubraContext *ctx, const char *sessionId, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
        NUBRA_LOG(3, "Connect to T2U tennel failed (%s),which should not happened", sessionId);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    // The limit is scaled like the other waits, in 64 bits so the product cannot overflow. The
    // steady clock keeps changes of the system time out of it.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(int64_t{NUBRA_PEER_ANSWER_WAIT_MS} * MsPerSecond() / 1000);
    bool answered = false;
    // The counter is read before the time is checked, so a packet that is already there counts
    // even at the deadline. The connection stays open until the loop ends.
    while (!(answered = LibOrvNubra_T2UPacketsFromPeer(ctx, sessionId) > 0) && c->stop.load() == 0 &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(NUBRA_PEER_ANSWER_POLL_MS));
    }
    close(fd);
    return answered;
}

} // namespace

/* ---------------------------------------------------------------- life */

void LibOrvNubra_SetCaFile(const char *path)
{
    NubraHttpSetCaFile(path);
}

// A client with its credentials and no devices or context yet, or null without memory. Null
// credentials become empty strings and longer ones are cut to the size of the fields.
// LibOrvNubra_DeleteClient frees it.
NubraClient *LibOrvNubra_CreateClient(const char *user, const char *password)
{
    auto *c = new (std::nothrow) NubraClient();
    if (c == nullptr) {
        return nullptr;
    }
    std::snprintf(c->user, sizeof c->user, "%s", user != nullptr ? user : "");
    std::snprintf(c->password, sizeof c->password, "%s", password != nullptr ? password : "");
    return c;
}

// Ends everything that could still use the client, then frees it. The order matters: the stop flag
// ends running waits, the callbacks are cleared so that no user code is called later, the
// keep-alive threads are joined while their context still exists, and the context, whose callbacks
// get the client as their user pointer, goes before the client itself. No other call may use the
// client meanwhile.
int LibOrvNubra_DeleteClient(NubraClient *client)
{
    if (client == nullptr) {
        NUBRA_LOG(7, "ClientHandle is NULL");
        return -1;
    }
    NUBRA_LOG(7, "LibOrvNubra_DeleteClient");
    client->stop.store(1);
    {
        std::lock_guard<std::mutex> lock(client->requestMutex); /* waits for a notification running */
        client->connectedFunc = nullptr;
        client->connectedUser = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(client->closedMutex);
        client->closedFunc = nullptr;
        client->closedUser = nullptr;
    }
    StopKeepAlives(client);
    NubraContext *ctx;
    {
        std::lock_guard<std::mutex> lock(client->ctxMutex);
        ctx = client->ctx;
        client->ctx = nullptr;
    }
    LibOrvNubra_CleanUpOrvNubra(ctx);
    StopKeepAlives(client);
    delete client;
    return 0;
}

// Blocks while a cloud request or a connected notification is running, because both hold
// requestMutex. Null removes the callback.
int LibOrvNubra_SetClientTunnelConnectedCallBack(NubraClient *client, void *user, NubraTunnelConnectedFunc func)
{
    std::lock_guard<std::mutex> lock(client->requestMutex);
    client->connectedFunc = func;
    client->connectedUser = user;
    return 0;
}

int LibOrvNubra_SetClientTunnelClosedCallBack(NubraClient *client, void *user, NubraTunnelClosedFunc func)
{
    std::lock_guard<std::mutex> lock(client->closedMutex);
    client->closedFunc = func;
    client->closedUser = user;
    return 0;
}

/* ---------------------------------------------------------------- device list */

int LibOrvNubra_ListAllMyDevicesNoRetry(NubraClient *client)
{
    NUBRA_LOG(6, "LibOrvNubra_ListAllMyDevices");
    char userPass[256];
    std::snprintf(userPass, sizeof userPass, "%s:%s", client->user, client->password);
    char url[NUBRA_URL_LEN];
    LibOrvNubra_GetListUrl(url, sizeof url);
    std::string body;
    const int status = NubraHttpGet(url, userPass, &body);
    // Wipes the password from the stack as soon as the request is done; explicit_bzero is not
    // optimised away as a plain memset may be.
    explicit_bzero(userPass, sizeof userPass);
    NUBRA_LOG(6, "HTTP return %d", status);
    if (status != 200) {
        return -1;
    }
    auto list = std::make_unique<NubraDeviceList>();
    LibOrvNubra_ParseDeviceList(body.data(), body.size(), list.get());
    std::lock_guard<std::mutex> lock(client->slotMutex);
    for (size_t i = 0; i < NUBRA_MAX_DEVICES; ++i) {
        // A refresh also drops the session ids and modes. A punch still running for an old id then
        // finds no slot in ClientStunOpened, which returns -1 without opening a tunnel.
        client->devices[i] = NubraDeviceSlot{};
        std::snprintf(client->devices[i].sn, sizeof client->devices[i].sn, "%s", list->devices[i].sn);
        std::snprintf(client->devices[i].name, sizeof client->devices[i].name, "%s", list->devices[i].name);
    }
    client->count = list->count;
    NUBRA_LOG(6, "Total %d device listed", client->count);
    for (int i = 0; i < client->count; ++i) {
        NUBRA_LOG(6, " Name=%s,SN=%s,SID=%s", client->devices[i].name, client->devices[i].sn,
                  client->devices[i].sessionId);
    }
    if (client->count == 0) {
        return -1;
    }
    std::snprintf(client->stunHost, sizeof client->stunHost, "%s", list->stunHost);
    NUBRA_LOG(6, "STUN ip is %s", client->stunHost);
    return 200;
}

// Repeats the list request up to NUBRA_LIST_TRIES times, with a pause between tries but none
// before the first or after the last. An empty list counts as a failure and is tried again. The
// call blocks for the whole time.
int LibOrvNubra_ListAllMyDevices(NubraClient *client)
{
    int rc = -1;
    for (int i = 0; i < NUBRA_LIST_TRIES; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(NUBRA_LIST_PAUSE_MS));
        }
        rc = LibOrvNubra_ListAllMyDevicesNoRetry(client);
        if (rc == 200) {
            break;
        }
    }
    return rc;
}

/* ---------------------------------------------------------------- attempts */

int ClientStunInfoChanged(void *user, const NubraStunInfo *info)
{
    auto *c = static_cast<NubraClient *>(user);
    std::lock_guard<std::mutex> lock(c->stunWaitMutex);
    c->stun = *info;
    if (c->stun.port1 != 0 && c->stun.port2 != 0) {
        c->stunReady.notify_all();
        NUBRA_LOG(6, "pthread_cond_signal");
        NUBRA_LOG(6, "Two clinet stun port ready (%d,%d)", c->stun.port1, c->stun.port2);
    }
    return 0;
}

// Replaces the client's context by a fresh one and waits until its two public ports are known. It
// returns 0 in every case: the caller sees a missing context through LibOrvNubra_GetClientContext,
// and after a timeout the ports may still be 0.
int LibOrvNubra_ClientTryConnectDeviceViaTennel2_BeginNewT2UPair(NubraClient *client)
{
    StopKeepAlives(client);
    NubraContext *old;
    {
        std::lock_guard<std::mutex> lock(client->ctxMutex);
        old = client->ctx;
        client->ctx = nullptr;
    }
    if (old != nullptr) {
        LibOrvNubra_CleanUpOrvNubra(old);
        StopKeepAlives(client); /* those a finishing punch of the old context started */
    }
    {
        std::lock_guard<std::mutex> lock(client->stunWaitMutex);
        // Cleared only after the old context is gone: a late report from it could otherwise put
        // its ports back, and the wait below would end on them.
        client->stun = NubraStunInfo{};
    }
    client->tryStunPosted.store(0);
    client->tryTurnPosted.store(0);
    {
        std::lock_guard<std::mutex> lock(client->attemptMutex);
        client->attempt = TryStunAttempt{};
    }
    UnblockKeepAlives(client);

    NubraContext *ctx = LibOrvNubra_NewContext();
    if (ctx == nullptr) {
        return 0;
    }
    LibOrvNubra_SetSleepTime(NUBRA_CLIENT_SLEEP_S);
    // Both callbacks are set before the start so that the first report, which may come at once, is
    // not lost.
    LibOrvNubra_SetStunInfoChangedCallBack(ctx, client, ClientStunInfoChanged);
    LibOrvNubra_SetStunOpenedCallBack(ctx, client, ClientStunOpened);
    char host[NUBRA_STUN_HOST_LEN];
    LibOrvNubra_GetClientStunHost(client, host, sizeof host);
    StartOrvNubra(ctx, host);
    {
        std::lock_guard<std::mutex> lock(client->ctxMutex);
        client->ctx = ctx;
    }
    NUBRA_LOG(6, "StartOrvNubra");
    std::unique_lock<std::mutex> lock(client->stunWaitMutex);
    // The report can arrive before this lock is taken, and its notify would then find no waiter.
    // The ports are therefore looked at first, and the wait tests them again on each wake-up.
    if (client->stun.port1 != 0 && client->stun.port2 != 0) {
        NUBRA_LOG(6, "Port is ready");
    } else {
        NUBRA_LOG(6, "pthread_cond_timedwait begin");
        client->stunReady.wait_for(lock, std::chrono::milliseconds(NUBRA_STUN_READY_WAIT_S * MsPerSecond()),
                                   [client] { return client->stun.port1 != 0 && client->stun.port2 != 0; });
        NUBRA_LOG(6, "pthread_cond_timedwait end");
    }
    return 0;
}

// Starts a new attempt for a device and gives a missing context one second chance. The result is 0
// even when nothing could be posted; success or failure of the tunnel comes through the callbacks.
int LibOrvNubra_ClientTryConnectDevice(NubraClient *client, const char *sn)
{
    LibOrvNubra_ClientTryConnectDeviceViaTennel2_BeginNewT2UPair(client);
    if (LibOrvNubra_GetClientContext(client) == nullptr) {
        LibOrvNubra_ClientTryConnectDeviceViaTennel2_BeginNewT2UPair(client);
    }
    LibOrvNubra_ClientPostTryStun(client, sn, "");
    return 0;
}

// Writes a random id of 35 characters, or returns -1 when out is null or too small or the kernel
// gives no bytes; in that last case out is left empty. Each byte picks an alphabet character whose
// code is printed in hex: 75 % 62 is 13, the character 'd', printed as "64".
int LibOrvNubra_NewRandomId(char *out, size_t cap)
{
    if (out == nullptr || cap < NUBRA_ID_LEN) {
        return -1;
    }
    out[0] = '\0';
    uint8_t raw[NUBRA_ID_RANDOM_BYTES];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so it is
    // called until the array is full.
    while (got < sizeof raw) {
        const ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            NUBRA_LOG(3, "Fake random refused: no random bytes from the kernel (%d)", errno);
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    unsigned char c[NUBRA_ID_RANDOM_BYTES];
    for (size_t i = 0; i < sizeof raw; ++i) {
        c[i] = static_cast<unsigned char>(kIdAlphabet[raw[i] % kIdAlphabetUsed]);
    }
    std::snprintf(out, cap, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X%02X%02X", c[0], c[1], c[2],
                  c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13], c[14], c[15]);
    NUBRA_LOG(8, "Random is %s", out);
    return 0;
}

// Gives the device a new session id and posts TryStun with it. A non-empty op marks a UDP request,
// which has its own id field and is not re-posted. The result is -1 only when the device is
// unknown or no id could be made; a failed post still gives 0.
int LibOrvNubra_ClientPostTryStun(NubraClient *client, const char *sn, const char *op)
{
    const bool udp = op != nullptr && op[0] != '\0';
    char id[NUBRA_ID_LEN];
    {
        std::lock_guard<std::mutex> lock(client->slotMutex);
        const int slot = FindSlotBySn(client, sn);
        if (slot < 0) {
            NUBRA_LOG(3, "Not find Device SN = %s ", sn != nullptr ? sn : "");
            return -1;
        }
        if (LibOrvNubra_NewRandomId(id, sizeof id) != 0) {
            return -1;
        }
        NubraDeviceSlot &d = client->devices[slot];
        // The id is stored before the post, because ClientPostStunReq2 reads it from the slot and
        // the punch may report it back before the HTTP answer is handled.
        std::snprintf(udp ? d.udpSessionId : d.sessionId, NUBRA_ID_LEN, "%s", id);
        NUBRA_LOG(6, udp ? "Find Device name = %s,SN=%s,udpCLSID(new)=%s" : "Find Device name = %s,SN=%s,SID(new)=%s",
                  d.name, d.sn, id);
    }
    const int rc = LibOrvNubra_ClientPostStunReq2(client, sn, NUBRA_REQ_TRY_STUN, op);
    NUBRA_LOG(7, "Post HTTP TryStun %s - %s (200140616a)", sn, id);
    // An unanswered or failed post is recorded too, so that the tick tries it again. After a
    // refusal by the cloud the attempt stays as it was.
    if (!udp && rc != NUBRA_POST_REFUSED) {
        std::lock_guard<std::mutex> lock(client->attemptMutex);
        TryStunAttempt &a = client->attempt;
        a.active = true;
        std::snprintf(a.sn, sizeof a.sn, "%s", sn);
        std::snprintf(a.cid, sizeof a.cid, "%s", id);
        a.postedAt = std::chrono::steady_clock::now();
    }
    return 0;
}

// Milliseconds until TryStun should be posted again: 0 for now, -1 when the re-posts are used up.
// A failed punch is due at once. With no command yet, or only silence, the rest of the matching
// wait is returned: of a 5000 ms wait, 3800 remain after 1200 and 0 after 7000.
int LibOrvNubra_TryStunRepostInMs(int progress, int64_t elapsedMs, int reposts, uint32_t msPerSecond)
{
    if (reposts >= NUBRA_TRYSTUN_REPOSTS) {
        return -1;
    }
    const auto scaled = [msPerSecond](int ms) { return int64_t{ms} * msPerSecond / 1000; };
    switch (progress) {
    case NUBRA_PUNCH_FAILED:
        return 0;
    case NUBRA_PUNCH_HEARD:
        // A punch that hears the device is left to finish and only looked at again later. The
        // lower bound of 1 keeps a strongly shortened second from rounding this to 0, which would
        // mean "post now".
        return static_cast<int>(std::max<int64_t>(1, scaled(NUBRA_TRYSTUN_RECHECK_MS)));
    default:
        break;
    }
    const int64_t wait =
        scaled(progress == NUBRA_PUNCH_NONE ? NUBRA_TRYSTUN_COMMAND_WAIT_MS : NUBRA_TRYSTUN_SILENT_WAIT_MS);
    return static_cast<int>(std::clamp<int64_t>(wait - elapsedMs, 0, wait));
}

// One step of the re-post logic, to be called again after the returned number of milliseconds; -1
// means there is nothing left to do. It works on a copy of the attempt, so attemptMutex is not
// held during the network request.
int LibOrvNubra_ClientTryStunTick(NubraClient *client)
{
    TryStunAttempt a;
    {
        std::lock_guard<std::mutex> lock(client->attemptMutex);
        a = client->attempt;
    }
    if (!a.active) {
        return -1;
    }
    int progress;
    NubraStunInfo info{};
    {
        // Held across both calls so that the context cannot be taken out and cleaned up between
        // them.
        std::lock_guard<std::mutex> lock(client->ctxMutex);
        progress = LibOrvNubra_PunchProgress(client->ctx, a.cid);
        if (client->ctx != nullptr) {
            LibOrvNubra_GetStunInfo(client->ctx, &info);
        }
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - a.postedAt);
    const int in = LibOrvNubra_TryStunRepostInMs(progress, elapsed.count(), a.reposts, LibOrvNubra_MsPerSecond());
    if (in != 0) {
        return in;
    }
    if (info.port1 == 0 || info.port2 == 0) {
        /* a punch took the second mapping: the next one is not answered yet */
        return std::max(1, NUBRA_TRYSTUN_PORT_POLL_MS * MsPerSecond() / 1000);
    }
    {
        std::lock_guard<std::mutex> lock(client->stunWaitMutex);
        // ClientPostStunReq2 reads the ports from here. Without the copy, the new request could
        // carry the mapping that the last punch used up.
        client->stun = info;
    }
    {
        std::lock_guard<std::mutex> lock(client->attemptMutex);
        // Counted before the post, so posts that fail use up the limit as well and the re-posts
        // come to an end.
        client->attempt.reposts = a.reposts + 1;
        client->attempt.postedAt = std::chrono::steady_clock::now(); /* also when the post fails */
    }
    // Indexed by the punch progress. The empty entry belongs to NUBRA_PUNCH_HEARD, for which the
    // wait is at least 1 and this point is not reached.
    static const char *const kWhy[] = {"no command came", "nothing from the device", "", "the punch failed"};
    NUBRA_LOG(6, "TryStun %s: %s, posted again (%d of %d)", a.cid, kWhy[std::clamp(progress, 0, 3)], a.reposts + 1,
              NUBRA_TRYSTUN_REPOSTS);
    (void)LibOrvNubra_ClientPostTryStun(client, a.sn, "");
    // The wait of the post just made, as if no command had come yet, or -1 when it was the last
    // one allowed.
    return LibOrvNubra_TryStunRepostInMs(NUBRA_PUNCH_NONE, 0, a.reposts + 1, LibOrvNubra_MsPerSecond());
}

// The name sent to the cloud for a NAT type. The order of the table is the numbering 0 to 8; other
// values, such as -1 for an unresolved STUN server, give "StunTypeOther".
const char *LibOrvNubra_NatTypeName(int natType)
{
    static const char *const kNames[] = {"StunTypeUnknown",           "StunTypeFailure", "StunTypeOpen",
                                         "StunTypeBlocked",           "StunTypeConeNat", "StunTypeRestrictedNat",
                                         "StunTypePortRestrictedNat", "StunTypeSymNat",  "StunTypeSymFirewall"};
    return natType >= 0 && natType < 9 ? kNames[natType] : "StunTypeOther";
}

bool LibOrvNubra_FormatStunReq(const char *kind, const char *name, const char *user, const char *password, int port1,
                               int port2, const char *cid, const char *natName, const char *addr1, const char *addr2,
                               const char *op, std::string *out)
{
    char body[NUBRA_BODY_MAX + 1];
    const int n = std::snprintf(body, sizeof body,
                                "<root><t>%s</t><n>%s</n><u>%s</u><p>%s</p><ci></ci><pl>stun;stun_tunnel</pl>"
                                "<sp>%d;%d</sp><cid>%s</cid><si>%s;%s;%s</si><op>%s</op></root>",
                                kind, name, user, password, port1, port2, cid, natName, addr1, addr2, op);
    // snprintf returns the length the whole text would need, so a longer result means it was cut.
    // A body of exactly NUBRA_BODY_MAX characters still fits, as the buffer has one byte more; a
    // cut one is not handed out.
    const bool fits = n >= 0 && static_cast<size_t>(n) <= NUBRA_BODY_MAX;
    if (fits) {
        out->assign(body, static_cast<size_t>(n));
    }
    explicit_bzero(body, sizeof body);
    return fits;
}

// Posts TryStun or TryTurn with the id already stored in the device's slot. The result is 0 when
// the cloud accepts, NUBRA_POST_REFUSED for a 200 without its Ok, NUBRA_POST_UNANSWERED for a
// negative status, otherwise the HTTP status. An unknown device or a body that is too long gives
// -1 before anything is sent.
int LibOrvNubra_ClientPostStunReq2(NubraClient *client, const char *sn, int kind, const char *op)
{
    NubraStunInfo stun;
    {
        std::lock_guard<std::mutex> lock(client->stunWaitMutex);
        stun = client->stun;
    }
    NUBRA_LOG(8, "NatType is %d", stun.natType);
    const bool udp = op != nullptr && op[0] != '\0';
    char name[NUBRA_NAME_LEN];
    char cid[NUBRA_ID_LEN];
    int slot;
    {
        std::lock_guard<std::mutex> lock(client->slotMutex);
        slot = FindSlotBySn(client, sn);
        if (slot < 0) {
            NUBRA_LOG(4, "Device SN = %s is not find, try ListAllDevice First", sn != nullptr ? sn : "");
            return -1;
        }
        // Name and id are copied so that slotMutex is free during the request, which can take
        // long.
        std::snprintf(name, sizeof name, "%s", client->devices[slot].name);
        std::snprintf(cid, sizeof cid, "%s",
                      udp ? client->devices[slot].udpSessionId : client->devices[slot].sessionId);
    }
    std::string body;
    if (!LibOrvNubra_FormatStunReq(kind == NUBRA_REQ_TRY_TURN ? "TryTurn" : "TryStun", name, client->user,
                                   client->password, stun.port1, stun.port2, cid, LibOrvNubra_NatTypeName(stun.natType),
                                   stun.addr1, stun.addr2, udp ? op : "", &body)) {
        NUBRA_LOG(3, "Connect request for %s too long", sn);
        return -1;
    }
    char url[NUBRA_URL_LEN];
    LibOrvNubra_GetStunReqUrl(url, sizeof url);
    std::string answer;
    int status;
    {
        // One request at a time, and none while a connected notification runs.
        std::lock_guard<std::mutex> lock(client->requestMutex);
        status = NubraHttpPost(url, body, &answer);
    }
    explicit_bzero(body.data(), body.size());
    if (status == 200 && answer.find("<r>Ok</r>") != std::string::npos) {
        NUBRA_LOG(7, "Post TryStun/TURN OK");
        char m[NUBRA_MODE_LEN] = {};
        NubraFindText(answer.data(), answer.size(), "<m>", m, sizeof m);
        // Larger than the slot's field, so the fixed-size copy below stays inside this buffer. A
        // mode "stun" becomes "TunnelMode":"stun", quotes included.
        char mode[NUBRA_MODE_LEN + sizeof m + 16];
        std::snprintf(mode, sizeof mode, "\"TunnelMode\":\"%s\"", m);
        {
            std::lock_guard<std::mutex> lock(client->slotMutex);
            std::memcpy(client->devices[slot].mode, mode, NUBRA_MODE_LEN - 1); /* cut to 31 characters */
            client->devices[slot].mode[NUBRA_MODE_LEN - 1] = '\0';
        }
        (kind == NUBRA_REQ_TRY_TURN ? client->tryTurnPosted : client->tryStunPosted).store(1);
        return 0;
    }
    if (status == 200) {
        return NUBRA_POST_REFUSED;
    }
    NUBRA_LOG(7, "Post TryStun/TURN Failed");
    return status < 0 ? NUBRA_POST_UNANSWERED : status;
}

/* ---------------------------------------------------------------- tunnel */

int LibOrvNubra_TestBindPort(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port < 1 || port > 65535 || bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        NUBRA_LOG(7, "Bind failed");
        return -1;
    }
    return fd;
}

// The end of a punch. A failure is handled in three stages: while re-posts remain, the tick posts
// TryStun again; after that TryTurn is sent once if a TryStun was accepted; only then is the
// session reported closed. -2 means that another try follows. A success opens the tunnel, adds the
// keep-alive rule, waits for the device's end, tells the user and starts the keep-alive thread.
int ClientStunOpened(void *user, NubraContext *ctx, const char *sessionId, const char *localAddr, int localPort,
                     const char *peerAddr, int peerPort, const char *op)
{
    auto *c = static_cast<NubraClient *>(user);
    if (localAddr == nullptr || peerAddr == nullptr) {
        NUBRA_LOG(4, "Stun Open failed");
        char sn[NUBRA_SN_LEN];
        {
            std::lock_guard<std::mutex> lock(c->slotMutex);
            const int slot = FindSlotById(c, sessionId, true);
            if (slot < 0) {
                return -1;
            }
            // Copied because ClientPostStunReq2 takes slotMutex itself, and the mutex must not be
            // locked twice by one thread.
            std::snprintf(sn, sizeof sn, "%s", c->devices[slot].sn);
        }
        {
            std::lock_guard<std::mutex> lock(c->attemptMutex);
            const TryStunAttempt &a = c->attempt;
            if (a.active && a.reposts < NUBRA_TRYSTUN_REPOSTS && std::strncmp(a.cid, sessionId, NUBRA_ID_LEN) == 0) {
                NUBRA_LOG(4, "Punch %s failed: TryStun is posted again first", sessionId);
                return -2;
            }
        }
        if (c->tryStunPosted.load() != 0 && c->tryTurnPosted.load() == 0) {
            NUBRA_LOG(4, "Now we TryTURN DeviceSN:%s;PeerID:%s", sn, sessionId);
            c->tryTurnPosted.store(1); /* one TryTurn per accepted TryStun, even when it is refused */
            LibOrvNubra_ClientPostStunReq2(c, sn, NUBRA_REQ_TRY_TURN, op);
            return -2;
        }
        c->tryStunPosted.store(0);
        c->tryTurnPosted.store(0);
        TunnelClosed(c, sessionId);
        return -1;
    }
    char mode[NUBRA_MODE_LEN];
    {
        std::lock_guard<std::mutex> lock(c->slotMutex);
        const int slot = FindSlotById(c, sessionId, false);
        if (slot < 0) {
            return -1;
        }
        std::snprintf(mode, sizeof mode, "%s", c->devices[slot].mode);
    }
    (void)LibOrvNubra_CreateT2USession(ctx, sessionId, localAddr, localPort, peerAddr, peerPort);
    int port = 0;
    {
        std::lock_guard<std::mutex> rules(c->ruleMutex);
        // Takes the first free port from NUBRA_KEEPALIVE_FIRST_PORT upwards. If the tunnel refuses
        // a port that was free a moment ago, the next one is tried.
        for (int p = NUBRA_KEEPALIVE_FIRST_PORT; p <= 65535; ++p) {
            const int fd = LibOrvNubra_TestBindPort(p);
            if (fd < 0) {
                continue;
            }
            // The test socket has to be closed first, or the tunnel could not listen on the port
            // itself.
            close(fd);
            const int rc = LibOrvNubra_AddT2URule(ctx, sessionId, 0, NUBRA_KEEPALIVE_SERVICE, NUBRA_LISTEN_ADDR,
                                                  static_cast<uint16_t>(p));
            if (rc == 0) {
                port = p;
                c->keepAlivePort.store(p);
                if (!DeviceEndAnswers(c, ctx, sessionId, p)) {
                    NUBRA_LOG(4, "Tunnel %s: no answer from the device's end, punching again", sessionId);
                    LibOrvNubra_CloseT2USession(ctx, sessionId);
                    // Makes the next ClientTryStunTick see a failed punch and post again at once
                    // while re-posts remain, instead of waiting out the time for a silent one.
                    NubraMarkPunch(ctx, sessionId, NUBRA_PUNCH_FAILED);
                    return -1;
                }
                // The user's function runs with ruleMutex and requestMutex held. It must not post
                // a request or set this callback on the same client, since either would wait for
                // requestMutex on its own thread.
                std::lock_guard<std::mutex> requests(c->requestMutex);
                if (c->connectedFunc != nullptr) {
                    c->connectedFunc(c->connectedUser, sessionId, mode);
                } else {
                    NUBRA_LOG(4, "No T2U RULE");
                }
                break;
            }
            NUBRA_LOG(3, "call LibOrvNubra_AddT2URule error,port %d:ret %d", p, rc);
            // No session with this id exists, for instance because CreateT2USession failed above,
            // so no other port would help.
            if (rc == -2) {
                break;
            }
        }
    }
    StartKeepAlive(c, ctx, sessionId, port);
    return 0;
}

/* ---------------------------------------------------------------- what a client holds */

NubraContext *LibOrvNubra_GetClientContext(NubraClient *client)
{
    std::lock_guard<std::mutex> lock(client->ctxMutex);
    return client->ctx;
}

int LibOrvNubra_GetDeviceCount(NubraClient *client)
{
    std::lock_guard<std::mutex> lock(client->slotMutex);
    return client->count;
}

// Copies one slot; null outputs are skipped and long texts are cut to the given size. An index
// past the device count but below NUBRA_MAX_DEVICES still gives true, with empty strings.
bool LibOrvNubra_GetDeviceSlot(NubraClient *client, int i, char *sn, size_t snCap, char *name, size_t nameCap,
                               char *sessionId, size_t idCap)
{
    if (i < 0 || static_cast<size_t>(i) >= NUBRA_MAX_DEVICES) {
        return false;
    }
    std::lock_guard<std::mutex> lock(client->slotMutex);
    const NubraDeviceSlot &d = client->devices[i];
    if (sn != nullptr) {
        std::snprintf(sn, snCap, "%s", d.sn);
    }
    if (name != nullptr) {
        std::snprintf(name, nameCap, "%s", d.name);
    }
    if (sessionId != nullptr) {
        std::snprintf(sessionId, idCap, "%s", d.sessionId);
    }
    return true;
}

// Looks only at the ids of tunnel sessions; the id of a TryStun with an op gives -1.
int LibOrvNubra_FindSessionSlot(NubraClient *client, const char *sessionId)
{
    std::lock_guard<std::mutex> lock(client->slotMutex);
    return FindSlotById(client, sessionId, false);
}

void LibOrvNubra_GetClientStunHost(NubraClient *client, char *out, size_t cap)
{
    std::lock_guard<std::mutex> lock(client->slotMutex);
    std::snprintf(out, cap, "%s", client->stunHost);
}

// The local port of the last keep-alive rule added, 0 before the first. It keeps its value after
// the session has closed.
int LibOrvNubra_GetKeepAlivePort(NubraClient *client)
{
    return client->keepAlivePort.load();
}

// Counts the entries in the list. A thread that has ended by itself is still included until
// StopKeepAlives joins it.
int LibOrvNubra_KeepAliveThreads(NubraClient *client)
{
    std::lock_guard<std::mutex> lock(client->kaMutex);
    return static_cast<int>(client->keepAlives.size());
}
