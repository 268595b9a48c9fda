// The cloud core: settings, contexts, the STUN keep-alive loop with the cloud's commands, the
// NAT-check thread and the clean-up.
#include "liborvnubra.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include <pthread.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "nubra_context.h"
#include "nubra_stun.h"
#include "t2u.h"

namespace {

/* Binding requests of one socket whose answers still count: a first one and its resends. */
constexpr size_t kSentIds = NUBRA_BINDING_RESENDS + 2;

// Guards the three URL texts below, so that a reader cannot copy one while LibOrvNubra_SetDDNSUrl
// is half way through writing it.
std::mutex g_urlMutex;
char g_baseUrl[NUBRA_URL_LEN] = NUBRA_DEFAULT_BASE_URL;
char g_listUrl[NUBRA_URL_LEN] = NUBRA_DEFAULT_BASE_URL "/n";
char g_reqUrl[NUBRA_URL_LEN] = NUBRA_DEFAULT_BASE_URL "/rs";
// Read by the loops of running contexts without a lock; a new value applies from the next time
// they work out a wait.
std::atomic<int> g_sleepSeconds{NUBRA_DEFAULT_SLEEP_S};

// url is one of the shared buffers, passed by address, and its text is read only under the lock. A
// text longer than cap - 1 is cut, and the result is terminated.
void CopyUrl(char *out, size_t cap, const char *url)
{
    if (out == nullptr || cap == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_urlMutex);
    std::snprintf(out, cap, "%s", url);
}

/* The last classification of this host's NAT and the STUN server it was made against: a context
 * that starts within NUBRA_NAT_RECHECK_S of it takes it. Otherwise a context reports its public
 * ports as soon as they are known, with the NAT type StunTypeUnknown, and classifies beside them
 * (about a second for the tests whose answers a NAT never lets through), reporting the type when
 * it has it. */
struct NatMemo {
    std::mutex mutex;
    char server[NUBRA_STUN_HOST_LEN + 8] = {};
    // -1 means that nothing is remembered, whatever server and at still hold.
    int type = -1;
    std::chrono::steady_clock::time_point at;
};
NatMemo g_natMemo;

/* The classification against server made within NUBRA_NAT_RECHECK_S, or -1 when there is none. */
int RecentNat(const char *server)
{
    // The length of a second comes from LibOrvNubra_MsPerSecond, so this period shrinks or grows
    // with the other waits. The 64-bit factor keeps the product from overflowing an int.
    const auto valid = std::chrono::milliseconds(int64_t{NUBRA_NAT_RECHECK_S} * LibOrvNubra_MsPerSecond());
    std::lock_guard<std::mutex> lock(g_natMemo.mutex);
    // Servers are compared as text, so the same host written in another way counts as a different
    // one.
    if (g_natMemo.type != -1 && std::strcmp(g_natMemo.server, server) == 0 &&
        std::chrono::steady_clock::now() - g_natMemo.at < valid) {
        return g_natMemo.type;
    }
    return -1;
}

/* Classifies the NAT against server (blocking) and remembers the result. */
int ClassifyNat(const char *server)
{
    // Runs before the lock is taken, so other contexts can look at the memo during the blocking
    // tests.
    const int type = NubraStun_GetNatType(server);
    std::lock_guard<std::mutex> lock(g_natMemo.mutex);
    // Only an answered classification is kept: a server that did not answer is asked again.
    const bool answered = type != -1 && type != StunTypeFailure && type != StunTypeBlocked;
    // A failed run also wipes an older good result, so the next start classifies again. The caller
    // still gets the raw type, failures included.
    g_natMemo.type = answered ? type : -1;
    std::snprintf(g_natMemo.server, sizeof g_natMemo.server, "%s", server);
    g_natMemo.at = std::chrono::steady_clock::now();
    return type;
}

int SleepMs()
{
    return g_sleepSeconds.load() * static_cast<int>(LibOrvNubra_MsPerSecond());
}

/* One STUN socket of the keep-alive loop and the ids of the requests it sent. */
struct StunSocket {
    UdpSocket sock;
    int port = 0;
    // A ring of transaction ids. An answer counts only if its id is in here, so late answers to an
    // earlier send of the same binding are still accepted.
    uint8_t ids[kSentIds][STUN_TRANSACTION_ID_SIZE] = {};
    // Slot for the next id; once the ring is full this is the oldest one.
    size_t next = 0;
    size_t used = 0;
    /* Until its first answer a socket's binding is sent again, the gap doubling each time. */
    bool answered = false;
    int resends = 0;
    // Gap before the next resend, in milliseconds of a normal second; Send scales it.
    uint32_t gapMs = STUN_FIRST_RESEND_MS;
    std::chrono::steady_clock::time_point resendAt;

    /* Forgets the requests sent: a new socket starts its ring afresh. */
    void Forget()
    {
        // The old id bytes stay in the array, but with used at 0 Sent no longer looks at them.
        next = 0;
        used = 0;
        answered = false;
        resends = 0;
        gapMs = STUN_FIRST_RESEND_MS;
    }
    // After NUBRA_BINDING_RESENDS resends the socket stops asking for short waits and is left to
    // the regular refresh.
    bool Awaiting() const { return sock.Valid() && !answered && resends < NUBRA_BINDING_RESENDS; }
    /* Milliseconds until the next resend is due (0 when it is), for an awaiting socket. */
    int ResendInMs() const
    {
        const auto left = resendAt - std::chrono::steady_clock::now();
        // Rounded up, so 0.4 ms left gives 1 and not 0: a poll with 0 would return at once, before
        // the resend is due, and the loop would spin.
        return static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    /* Sends the binding again when its answer is overdue. */
    void ResendIfDue(NubraContext *ctx)
    {
        if (!Awaiting() || ResendInMs() > 0) {
            return;
        }
        // Counted before the send and whether or not it works. A failed Send leaves resendAt in
        // the past, so the socket is due again at once, and this count is what ends those
        // attempts.
        ++resends;
        gapMs = std::min(gapMs * 2, STUN_MAX_RESEND_MS);
        NUBRA_LOG(7, "STUN binding from port %d unanswered, sent again (%d)", port, resends);
        (void)Send(ctx);
    }
    bool Sent(const uint8_t *id) const
    {
        for (size_t i = 0; i < used; ++i) {
            if (std::memcmp(ids[i], id, STUN_TRANSACTION_ID_SIZE) == 0) {
                return true;
            }
        }
        return false;
    }
    /* Sends a binding request to the context's server: true when it went out. */
    bool Send(NubraContext *ctx)
    {
        if (!ctx->stunResolved || !sock.Valid()) {
            return false;
        }
        uint8_t id[STUN_TRANSACTION_ID_SIZE];
        if (NubraStun_SendBinding(sock.Get(), ctx->stunServer, id) != 0) {
            return false;
        }
        // The id is stored only once the request has gone out, so a failed send does not push a
        // useful id out of the ring.
        std::memcpy(ids[next], id, sizeof id);
        next = (next + 1) % kSentIds;
        used = std::min(used + 1, kSentIds);
        // Scaled by the length of a second: at 1000 ms a gap of 500 stays 500, at 100 ms it
        // becomes 50.
        resendAt = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(uint64_t{gapMs} * LibOrvNubra_MsPerSecond() / 1000);
        return true;
    }
    // Publishes 0 so that LibOrvNubra_GetStunSocketPorts no longer shows a port that is closed.
    // The port member keeps its old value.
    void Close(std::atomic<int> &published)
    {
        sock.Reset();
        Forget();
        published.store(0);
    }
};

/* Opens a STUN socket at start, moving up by step; after 65535 the search goes on at the first
 * random port and ends after one pass. The port, or 0. */
int OpenSearch(StunSocket &s, int start, int step)
{
    const int first = STUN_RANDOM_PORT_BASE;
    // The number of ports one pass visits. With a base of 60000 and a step of 2 that would be 5535
    // / 2 + 1 = 2768.
    const int tries = (65535 - first) / step + 1;
    // A start below the range is raised to its first port; this also covers a start worked out
    // from a failed search, whose port is 0.
    int port = std::max(start, first);
    for (int i = 0; i < tries; ++i) {
        if (port > 65535) {
            // Carries the overshoot over, so the stride goes on past the end: with a step of 2,
            // 65536 becomes first and 65537 becomes first + 1.
            port = first + (port - 65536) % step;
        }
        const int fd = NubraStun_OpenPort(port);
        if (fd >= 0) {
            s.sock.Reset(fd);
            s.port = port;
            s.Forget();
            return port;
        }
        port += step;
    }
    return 0;
}

// Copies the callback, its user pointer and the info under infoMutex and calls after releasing it.
// The callback may therefore call LibOrvNubra_GetStunInfo, which takes the same non-recursive
// mutex and would otherwise deadlock.
void NotifyStunInfo(NubraContext *ctx, const char *why, int level)
{
    NubraStunInfoChangedFunc func;
    void *user;
    NubraStunInfo copy;
    {
        std::lock_guard<std::mutex> lock(ctx->infoMutex);
        if (!ctx->classified) {
            return; // the ports found before the start has settled the NAT type go out with it
        }
        func = ctx->stunInfoFunc;
        user = ctx->stunInfoUser;
        copy = ctx->info;
    }
    if (func != nullptr) {
        NUBRA_LOG(level, "%s", why);
        func(user, &copy);
    }
}

// True when the datagram came from the very address and port the server name resolved to. The loop
// drops other datagrams, so neither answers nor commands are taken from another sender. The
// address is turned to host order to match stunAddr.
bool FromServer(const NubraContext *ctx, const char *src, int srcPort)
{
    in_addr a{};
    if (!ctx->stunResolved || inet_pton(AF_INET, src, &a) != 1) {
        return false;
    }
    return ntohl(a.s_addr) == ctx->stunAddr.addr && srcPort == ctx->stunAddr.port;
}

// Starts the punch thread for one TryStun in a free slot of ctx->pending. A full table, a failed
// allocation or a failed thread start is logged and the command dropped; there is no queue.
void StartPunch(NubraContext *ctx, const NubraTryStun &cmd, int localPort)
{
    NubraMarkPunch(ctx, cmd.sessionId, NUBRA_PUNCH_STARTED);
    std::lock_guard<std::mutex> lock(ctx->pendingMutex);
    NubraPending *slot = nullptr;
    for (NubraPending &p : ctx->pending) {
        // Both conditions are needed: assigning to a std::thread that is still joinable ends the
        // process, so a slot with an empty id but an unjoined thread is not free yet.
        if (p.sessionId[0] == '\0' && !p.thread.joinable()) {
            slot = &p;
            break;
        }
    }
    if (slot == nullptr) {
        NUBRA_LOG(3, "All %zu hole punches busy, TryStun %s dropped", NUBRA_PENDING, cmd.sessionId);
        return;
    }
    // On the heap because the thread goes on after this call returns. It is deleted here only when
    // the thread could not be started.
    auto *arg = new (std::nothrow) NubraPunchArg{};
    if (arg == nullptr) {
        NUBRA_LOG(3, "Start OrvConnectToTunnelPeerThread Failed");
        return;
    }
    std::snprintf(arg->sessionId, sizeof arg->sessionId, "%s", cmd.sessionId);
    std::snprintf(arg->peerAddr, sizeof arg->peerAddr, "%s", cmd.peerAddr);
    std::snprintf(arg->op, sizeof arg->op, "%s", cmd.op);
    arg->peerPort = cmd.peerPort;
    std::snprintf(arg->localAddr, sizeof arg->localAddr, "0.0.0.0");
    arg->localPort = localPort;
    arg->ctx = ctx;
    // Set before the thread starts, so the slot already carries its session when the thread runs.
    // The catch clears it again, which frees the slot.
    std::snprintf(slot->sessionId, sizeof slot->sessionId, "%s", cmd.sessionId);
    try {
        slot->thread = std::thread(OrvConnectToTunnelPeerThread, arg);
        NUBRA_LOG(7, "OrvConnectToTunnelPeerThread created (pthread_create rt:%d;id:%d)", 0,
                  static_cast<int>(slot - ctx->pending));
    } catch (const std::system_error &) {
        slot->sessionId[0] = '\0';
        delete arg;
        NUBRA_LOG(3, "Start OrvConnectToTunnelPeerThread Failed");
    }
}

// Receives what the server sent to the first socket that did not parse as a STUN answer. A TryStun
// uses up the second socket, and the keep-alive loop opens a new one on its next pass.
void HandleCommand(NubraContext *ctx, const uint8_t *buf, size_t len, StunSocket &second, std::atomic<int> &port2)
{
    NubraCommand cmd;
    bool incomplete = false;
    switch (LibOrvNubra_ParseCommand(buf, len, &cmd, &incomplete)) {
    case NUBRA_CMD_TRY_STUN: {
        NUBRA_LOG(7, "Get TryStun UDP msg from server");
        if (!ctx->punchEnabled.load()) {
            NUBRA_LOG(6, "TryStun %s ignored: hole punching is off", cmd.stun.sessionId);
            break;
        }
        if (!second.sock.Valid()) {
            NUBRA_LOG(3, "TryStun %s dropped: no second socket to punch from", cmd.stun.sessionId);
            break;
        }
        const int localPort = second.port;
        // Closed before the punch starts, because the punch is given this local port number and
        // could not bind it while the socket still held it.
        second.Close(port2);
        {
            // The punch takes this mapping: none is known until the next socket's is answered.
            std::lock_guard<std::mutex> lock(ctx->infoMutex);
            // A zero here also makes the next answer on the new second socket differ from the
            // stored port, so it is reported even if the public port turns out the same.
            ctx->info.port2 = 0;
        }
        StartPunch(ctx, cmd.stun, localPort);
        break;
    }
    case NUBRA_CMD_TRY_DETECT: {
        const NubraTryDetect &d = cmd.detect;
        LibOrvNubra_StartUdpForward(nullptr, d.srcAddr, d.srcPort, d.dstAddr, d.dstPort, d.length, d.count,
                                    d.intervalMs);
        break;
    }
    default:
        // Tells a TryStun that lacks a needed item from a datagram that holds no known command;
        // both are just logged.
        if (incomplete) {
            NUBRA_LOG(3, "TryStun command without peer address, port or session id ignored");
        } else {
            NUBRA_LOG(3, "No Try Stun Info");
        }
        break;
    }
}

// Runs on one thread, which alone opens, uses and closes both sockets. Other threads see the
// atomic local ports and the public addresses in ctx->info. A pass waits in poll and then does one
// of three things: resend an overdue binding, count a quiet wait, or read what has arrived.
void StunKeepAliveLoop(NubraContext *ctx)
{
    StunSocket first;
    StunSocket second;
    OpenSearch(first, stunPickRandomPort(), 2);
    // The search starts two above the first port: if the first socket got 61000, the second tries
    // 61002, 61003 and so on.
    OpenSearch(second, first.port + 2, 1);
    ctx->stunPort1.store(first.port);
    ctx->stunPort2.store(second.port);
    if (!first.Send(ctx)) {
        NUBRA_LOG(3, "First Fd Send Stun Package Failed, StunServerIP is %s", ctx->stunServer);
    }
    if (!second.Send(ctx)) {
        NUBRA_LOG(3, "Sencond Fd Send Stun Package Failed, StunServerIP is %s", ctx->stunServer);
    }
    // Counts waits that ran their full length without a datagram. Traffic does not reset it; the
    // refresh does.
    int idle = 0;
    // Counts passes that read something since the last report or complete refresh. It decides when
    // an unchanged second address is reported once more.
    int rounds = 0;
    int lastSecondPort = second.port;
    uint8_t buf[NUBRA_STUN_RECV_MAX + 2];
    while (ctx->quit.load() == 0) {
        if (!second.sock.Valid()) {
            // Starts two above the last second port, since that one has been handed to a punch:
            // after 61002 the search begins at 61004.
            OpenSearch(second, lastSecondPort + 2, 2);
            lastSecondPort = second.port;
            ctx->stunPort2.store(second.port);
            if (!second.Send(ctx)) {
                NUBRA_LOG(3, "Sencond Fd Send Stun Package Failed, StunServerIP is %s", ctx->stunServer);
            }
        }
        // A binding still unanswered shortens the wait to its resend.
        int waitMs = SleepMs();
        for (const StunSocket *s : {&first, &second}) {
            if (s->Awaiting()) {
                waitMs = std::min(waitMs, s->ResendInMs());
            }
        }
        // Remembers why the wait is short, so that a timeout for a resend is not counted as a
        // quiet wait below.
        const bool shortWait = waitMs < SleepMs();
        // The third descriptor is the wake-up that LibOrvNubra_CleanUpOrvNubra writes to, so
        // quitting does not have to wait for the timeout.
        pollfd pfd[3] = {{first.sock.Get(), POLLIN, 0}, {second.sock.Get(), POLLIN, 0}, {ctx->wakeFd, POLLIN, 0}};
        const int rc = poll(pfd, 3, waitMs);
        if (ctx->quit.load() != 0) {
            break;
        }
        if (rc < 0) {
            NUBRA_LOG(3, "Connect Stun Sockets Error Code is %d", errno);
            continue;
        }
        if (rc == 0 && shortWait) {
            first.ResendIfDue(ctx);
            second.ResendIfDue(ctx);
            continue;
        }
        if (rc == 0) {
            // With a sleep of 5 seconds and a refresh of 20, the fourth quiet wait gives (3 + 1) *
            // 5 = 20 and sends the bindings again, which keeps the NAT mappings open.
            if ((idle + 1) * g_sleepSeconds.load() >= NUBRA_STUN_REFRESH_S) {
                const bool sent1 = first.Send(ctx);
                if (!sent1) {
                    NUBRA_LOG(3, "First Fd Send Stun Package Failed, StunServerIP is %s", ctx->stunServer);
                }
                // Starts as true so that a missing second socket does not make the refresh count
                // as failed.
                bool sent2 = true;
                if (second.sock.Valid() && !(sent2 = second.Send(ctx))) {
                    NUBRA_LOG(3, "Sencond Fd Send Stun Package Failed,, StunServerIP is %s", ctx->stunServer);
                }
                idle = 0;
                if (sent1 && sent2) {
                    rounds = 0;
                }
            } else {
                ++idle;
            }
            continue;
        }
        if ((pfd[0].revents & POLLIN) != 0) {
            char src[NUBRA_ADDR_LEN];
            int srcPort = 0;
            const int n = NubraStun_RecvFrom(first.sock.Get(), buf, src, &srcPort);
            if (n < 0) {
                // A short pause, so that a socket which stays readable but keeps failing does not
                // turn the loop into a busy one.
                usleep(1000);
                NUBRA_LOG(3, "Get Stun Response Message Failed");
            } else if (!FromServer(ctx, src, srcPort)) {
                NUBRA_LOG(4, "Datagram from %s:%d is not the STUN server's, dropped", src, srcPort);
            } else {
                char addr[NUBRA_ADDR_LEN];
                int port = 0;
                uint8_t id[STUN_TRANSACTION_ID_SIZE];
                if (NubraStun_ParseResponse(buf, n, addr, &port, id) != 0) {
                    // An answer from the right address still has to carry an id this socket sent,
                    // or it is dropped as stale or foreign.
                    if (!first.Sent(id)) {
                        NUBRA_LOG(4, "STUN answer to no request of ours, dropped");
                    } else {
                        first.answered = true;
                        bool changed;
                        {
                            std::lock_guard<std::mutex> lock(ctx->infoMutex);
                            // Port 0 stands for an answer without a usable address and counts as a
                            // change even when repeated, so the failure is reported each time.
                            // Otherwise a port of 4000 seen twice with the same address stays
                            // silent.
                            changed =
                                !(port != 0 && port == ctx->info.port1 && std::strcmp(addr, ctx->info.addr1) == 0);
                            if (changed) {
                                std::snprintf(ctx->info.addr1, sizeof ctx->info.addr1, "%s", addr);
                                ctx->info.port1 = port;
                            }
                        }
                        if (changed) {
                            char why[96];
                            std::snprintf(why, sizeof why,
                                          port != 0 ? "My Stun Info:ProbedIP is %s,ProbedPort is %d."
                                                    : "Get My Stun Info failed:ProbedIP is %s,ProbedPort is %d.",
                                          addr, port);
                            NotifyStunInfo(ctx, why, 8);
                            rounds = 0;
                        }
                    }
                } else {
                    HandleCommand(ctx, buf, static_cast<size_t>(n), second, ctx->stunPort2);
                }
            }
        }
        // Validity is checked again because a TryStun handled just above may have closed the
        // second socket after poll filled in this entry.
        if ((pfd[1].revents & POLLIN) != 0 && second.sock.Valid()) {
            char src[NUBRA_ADDR_LEN];
            int srcPort = 0;
            const int n = NubraStun_RecvFrom(second.sock.Get(), buf, src, &srcPort);
            char addr[NUBRA_ADDR_LEN];
            int port = 0;
            uint8_t id[STUN_TRANSACTION_ID_SIZE];
            if (n < 0) {
                usleep(1000);
                NUBRA_LOG(3, "Get Stun2nd Response Message Failed");
            } else if (FromServer(ctx, src, srcPort) && NubraStun_ParseResponse(buf, n, addr, &port, id) != 0 &&
                       second.Sent(id)) {
                second.answered = true;
                // Unlike on the first socket, an answer without a port is not stored or reported.
                if (port != 0) {
                    bool report;
                    {
                        std::lock_guard<std::mutex> lock(ctx->infoMutex);
                        report = port != ctx->info.port2 || std::strcmp(addr, ctx->info.addr2) != 0 ||
                                 rounds >= NUBRA_STUN_REPEAT_ROUNDS;
                        if (report) {
                            std::snprintf(ctx->info.addr2, sizeof ctx->info.addr2, "%s", addr);
                            ctx->info.port2 = port;
                        }
                    }
                    if (report) {
                        NotifyStunInfo(ctx, "My second Stun Info changed", 8);
                        rounds = 0;
                    }
                }
            } else {
                NUBRA_LOG(6, "Sencond Stun GetOtherPackage");
            }
        }
        // Reached only on passes where poll reported something; timeouts and errors go back to the
        // top before this.
        ++rounds;
    }
    first.Close(ctx->stunPort1);
    second.Close(ctx->stunPort2);
}

/* The first classification of a context that found none recent: beside the public ports, which
 * have gone out with StunTypeUnknown. */
void ClassifyBeside(NubraContext *ctx)
{
    const int type = ClassifyNat(ctx->stunServer);
    // The classification blocks, so the context may have begun to quit meanwhile; nothing is
    // stored or reported then.
    if (ctx->quit.load() != 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(ctx->infoMutex);
        ctx->info.natType = type;
    }
    char why[64];
    std::snprintf(why, sizeof why, "My Stun Info:NATType is %d.", type);
    NotifyStunInfo(ctx, why, 8);
}

// Wakes once per sleep period to report forwarded traffic, and at longer intervals classifies the
// NAT again. The first classification runs here, not in StartOrvNubra, so the start does not block
// on it.
void NatTypeLoop(NubraContext *ctx, bool classifyFirst)
{
    if (classifyFirst) {
        ClassifyBeside(ctx);
    }
    int rounds = 0;
    for (;;) {
        if (ctx->quit.load() != 0) {
            NUBRA_LOG(6, "OrvStunNATTypeThread Quit");
            return;
        }
        if (!NubraSleep(ctx, SleepMs())) {
            // The sleep was cut short by quitting; going back to the top lets the check there log
            // and return.
            continue;
        }
        int64_t sum = 0;
        {
            std::lock_guard<std::mutex> lock(ctx->sessionMutex);
            for (const T2UInfoCB &s : ctx->sessions) {
                if (s.sessionId[0] != '\0' && s.forward != nullptr) {
                    // A negative statistic counts as 0, so one failing forward does not lower the
                    // total of the others.
                    sum += std::max<int64_t>(0, t2u_get_forward_stat(s.forward, 2));
                }
            }
        }
        NubraTrafficFunc traffic;
        void *user;
        {
            std::lock_guard<std::mutex> lock(ctx->infoMutex);
            traffic = ctx->trafficFunc;
            user = ctx->trafficUser;
        }
        // Reports growth only. From 5000 to 8000 the callback gets 3000; if a session closes and
        // the sum falls to 2000, nothing is reported and 2000 becomes the new base.
        if (sum > ctx->lastTraffic && traffic != nullptr) {
            traffic(user, 2, sum - ctx->lastTraffic, "");
        }
        ctx->lastTraffic = sum;
        ++rounds;
        // With a sleep of 5 seconds and a recheck of 60, the 12th round gives 60 and classifies.
        // The count then starts over, so the product stays small.
        if ((rounds * g_sleepSeconds.load()) % NUBRA_NAT_RECHECK_S == 0) {
            const int type = ClassifyNat(ctx->stunServer);
            rounds = 0;
            bool changed = false;
            {
                std::lock_guard<std::mutex> lock(ctx->infoMutex);
                // A result of -1 leaves the last known type in place; other types replace it and
                // are reported when they differ.
                if (type != -1 && type != ctx->info.natType) {
                    ctx->info.natType = type;
                    changed = true;
                }
            }
            if (changed) {
                char why[64];
                std::snprintf(why, sizeof why, "My Stun Nat Info:NATType is %d.", type);
                NotifyStunInfo(ctx, why, 8);
            }
        }
    }
}

} // namespace

/* ---------------------------------------------------------------- settings */

int LibOrvNubra_SetDDNSUrl(const char *base)
{
    if (base == nullptr) {
        NUBRA_LOG(3, "DDNS_URL is NULL");
        return -1;
    }
    // "/rs" is the longer of the two suffixes, so a base that passes fits all three buffers with
    // its terminator.
    if (std::strlen(base) + std::strlen("/rs") >= NUBRA_URL_LEN) {
        NUBRA_LOG(3, "DDNS_URL of %zu characters is too long", std::strlen(base));
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_urlMutex);
    std::snprintf(g_baseUrl, sizeof g_baseUrl, "%s", base);
    std::snprintf(g_listUrl, sizeof g_listUrl, "%s/n", base);
    std::snprintf(g_reqUrl, sizeof g_reqUrl, "%s/rs", base);
    return 0;
}

void LibOrvNubra_GetListUrl(char *out, size_t cap)
{
    CopyUrl(out, cap, g_listUrl);
}

void LibOrvNubra_GetStunReqUrl(char *out, size_t cap)
{
    CopyUrl(out, cap, g_reqUrl);
}

void LibOrvNubra_GetBaseUrl(char *out, size_t cap)
{
    CopyUrl(out, cap, g_baseUrl);
}

int LibOrvNubra_SetSleepTime(int seconds)
{
    // Zero has to be refused: the waits in both loops would return at once and the threads would
    // spin.
    if (seconds <= 0) {
        NUBRA_LOG(3, "Nubra Set SleepTime failed,settime is %d", seconds);
        return -1;
    }
    g_sleepSeconds.store(seconds);
    return 0;
}

int LibOrvNubra_GetSleepTime()
{
    return g_sleepSeconds.load();
}

/* ---------------------------------------------------------------- contexts */

int NubraWaitReadable(NubraContext *ctx, int fd, int ms)
{
    // The wake-up comes first so that a negative fd can be left out by polling one entry. The
    // result is -2 on quitting, -1 when poll fails, 1 when fd is readable or in error, and 0
    // otherwise; an error counts as readable so that the caller's read meets it.
    pollfd pfd[2] = {{ctx->wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
    const int rc = poll(pfd, fd >= 0 ? 2 : 1, ms);
    if (ctx->quit.load() != 0) {
        return -2;
    }
    if (rc < 0) {
        return -1;
    }
    return rc > 0 && (pfd[1].revents & (POLLIN | POLLERR)) != 0 ? 1 : 0;
}

bool NubraSleep(NubraContext *ctx, int ms)
{
    std::unique_lock<std::mutex> lock(ctx->quitMutex);
    // True after the full time, false when the context is quitting. The condition is tested before
    // waiting, so a call made after the quit returns at once, and a spurious wake-up does not end
    // the sleep early.
    return !ctx->quitCond.wait_for(lock, std::chrono::milliseconds(ms), [ctx] { return ctx->quit.load() != 0; });
}

NubraContext *LibOrvNubra_NewContext(void)
{
    auto *ctx = new (std::nothrow) NubraContext();
    if (ctx == nullptr) {
        NUBRA_LOG(3, "Nubra Fatal Error, alloc mem %d failed", static_cast<int>(sizeof(NubraContext)));
        return nullptr;
    }
    ctx->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ctx->wakeFd < 0) {
        NUBRA_LOG(3, "Nubra Fatal Error, no event descriptor (%d)", errno);
        // Only the memory has to be given back here, since no thread has been started yet.
        delete ctx;
        return nullptr;
    }
    NUBRA_LOG(6, "Voldex cloud library %s", NUBRA_VERSION);
    return ctx;
}

int LibOrvNubra_SetStunInfoChangedCallBack(NubraContext *ctx, void *user, NubraStunInfoChangedFunc func)
{
    // The lock NotifyStunInfo copies under, so a function is not paired with the user pointer of
    // another.
    std::lock_guard<std::mutex> lock(ctx->infoMutex);
    ctx->stunInfoFunc = func;
    ctx->stunInfoUser = user;
    return 0;
}

int LibOrvNubra_SetStunOpenedCallBack(NubraContext *ctx, void *user, NubraStunOpenedFunc func)
{
    std::lock_guard<std::mutex> lock(ctx->infoMutex);
    ctx->openedFunc = func;
    ctx->openedUser = user;
    return 0;
}

int LibOrvNubra_SetTrafficCallBack(NubraContext *ctx, void *user, NubraTrafficFunc func)
{
    std::lock_guard<std::mutex> lock(ctx->infoMutex);
    ctx->trafficFunc = func;
    ctx->trafficUser = user;
    return 0;
}

void LibOrvNubra_ForgetNatClassification(void)
{
    std::lock_guard<std::mutex> lock(g_natMemo.mutex);
    // Clearing the type is enough, as RecentNat tests it before it looks at the server or the
    // time.
    g_natMemo.type = -1;
}

int StartOrvNubra(NubraContext *ctx, const char *stunServer)
{
    // A null server becomes an empty text, which counts as unresolved: both threads still start,
    // but Send refuses to send.
    std::snprintf(ctx->stunServer, sizeof ctx->stunServer, "%s", stunServer != nullptr ? stunServer : "");
    ctx->stunResolved = ctx->stunServer[0] != '\0' && stunParseServerName(ctx->stunServer, ctx->stunAddr);
    // A recent classification is taken at once; without one the NAT type is StunTypeUnknown until
    // the NAT thread has classified, and the public ports the keep-alive loop finds go out at once.
    int type = -1;
    bool classifyBeside = false;
    if (ctx->stunResolved) {
        type = RecentNat(ctx->stunServer);
        classifyBeside = type == -1;
        type = classifyBeside ? StunTypeUnknown : type;
    }
    {
        std::lock_guard<std::mutex> lock(ctx->infoMutex);
        // Set before the threads start. NotifyStunInfo stays silent until classified is true, so
        // the keep-alive loop's first report already carries a settled or unknown type.
        ctx->info.natType = type;
        ctx->classified = true;
    }
    try {
        ctx->keepAliveThread = std::thread([ctx] {
            // Linux allows thread names of 15 characters plus the terminator, and this one fills
            // that limit; a longer name would be refused.
            pthread_setname_np(pthread_self(), "OrvStunKeepAliv");
            StunKeepAliveLoop(ctx);
            NUBRA_LOG(6, "OrvStunKeepalive Quit");
        });
        NUBRA_LOG(7, "OrvStunKeepAliveThread created (pthread_create %d)", 0);
    } catch (const std::system_error &) {
        NUBRA_LOG(3, "Start OrvStunKeepAliveThread Failed");
    }
    // Here the type is already settled, from the memo or as -1 for an unresolved server, so it
    // goes out now. Otherwise the NAT thread reports it when it is done.
    if (!classifyBeside) {
        char why[64];
        std::snprintf(why, sizeof why, "My Stun Info:NATType is %d.", type);
        NotifyStunInfo(ctx, why, 8);
    }
    try {
        ctx->natThread = std::thread([ctx, classifyBeside] {
            pthread_setname_np(pthread_self(), "OrvStunNATType");
            NatTypeLoop(ctx, classifyBeside);
        });
        NUBRA_LOG(7, "OrvStunNATTypeThread created (pthread_create %d)", 0);
    } catch (const std::system_error &) {
        NUBRA_LOG(3, "Start OrvStunNATTypeThread Failed");
        // The keep-alive thread may already be running at this point, so a context that failed to
        // start still has to go through LibOrvNubra_CleanUpOrvNubra.
        return -2;
    }
    return 0;
}

void LibOrvNubra_SetPunchEnabled(NubraContext *ctx, bool enabled)
{
    // Checked when a TryStun arrives; punches already running are not stopped.
    ctx->punchEnabled.store(enabled);
}

void LibOrvNubra_GetStunInfo(NubraContext *ctx, NubraStunInfo *out)
{
    // Copied under the lock, so addresses, ports and type belong together.
    std::lock_guard<std::mutex> lock(ctx->infoMutex);
    *out = ctx->info;
}

void LibOrvNubra_GetStunSocketPorts(NubraContext *ctx, int *port1, int *port2)
{
    if (port1 != nullptr) {
        *port1 = ctx->stunPort1.load();
    }
    if (port2 != nullptr) {
        *port2 = ctx->stunPort2.load();
    }
}

// Stops the threads in order of dependence, then frees the context, so ctx must not be used
// afterwards. The call blocks until the threads have ended. A null context is accepted and does
// nothing.
int LibOrvNubra_CleanUpOrvNubra(NubraContext *ctx)
{
    if (ctx == nullptr) {
        return 0;
    }
    NUBRA_LOG(7, "LibOrvNubra_CleanUpOrvNubra");
    {
        std::lock_guard<std::mutex> lock(ctx->quitMutex);
        // Stored under quitMutex: otherwise NubraSleep could test the flag, miss the notify that
        // follows and sleep its full time.
        ctx->quit.store(1);
    }
    ctx->quitCond.notify_all();
    const uint64_t one = 1;
    (void)!write(ctx->wakeFd, &one, sizeof one);
    {
        std::lock_guard<std::mutex> lock(ctx->infoMutex);
        // Cleared early so that threads still finishing find no callback when they next look.
        ctx->stunInfoFunc = nullptr;
        ctx->stunInfoUser = nullptr;
        ctx->openedFunc = nullptr;
        ctx->openedUser = nullptr;
    }
    if (ctx->keepAliveThread.joinable()) {
        NUBRA_LOG(7, "Waiting for OrvStunKeepAliveThread to Quit(pthread_join) %d ...", 0);
        // Joined before the punches because this thread is the one that starts them; after this
        // the pending table gets no new entries from it.
        ctx->keepAliveThread.join();
    }
    /* Punches first: one that finishes now may still open a session, which the next step closes. */
    std::vector<std::thread> punches;
    {
        std::lock_guard<std::mutex> lock(ctx->pendingMutex);
        for (NubraPending &p : ctx->pending) {
            if (p.sessionId[0] != '\0' && p.thread.joinable()) {
                p.sessionId[0] = '\0';
                // The threads are moved out under the lock and joined after it is released, so a
                // punch that needs pendingMutex on its way out can still finish.
                punches.push_back(std::move(p.thread));
            }
        }
    }
    for (std::thread &t : punches) {
        NUBRA_LOG(7, "Waiting for OrvConnectToTunnelPeerThread to Quit(pthread_join) %d ...", 0);
        t.join();
        NUBRA_LOG(7, "Waiting for OrvConnectToTunnelPeerThread to Quit(pthread_join) %d ... OK", 0);
    }
    {
        std::lock_guard<std::mutex> lock(ctx->sessionMutex);
        for (T2UInfoCB &s : ctx->sessions) {
            if (s.sessionId[0] == '\0') {
                continue;
            }
            NUBRA_LOG(7, "Close T2U Session %s(%d)", s.sessionId, s.sock);
            // Emptied under sessionMutex, so the NAT thread, which is still running here, skips
            // this session in its next traffic sum.
            s.sessionId[0] = '\0';
            if (s.forward != nullptr) {
                // The forward goes before the socket is closed, so that a forward working on it
                // cannot meet a closed or reused descriptor number.
                t2u_delete_forward(s.forward);
            }
            NUBRA_LOG(7, "Close socket (%d)", s.sock);
            if (s.sock >= 0) {
                close(s.sock);
            }
            s.forward = nullptr;
            s.sock = -1;
        }
    }
    if (ctx->natThread.joinable()) {
        NUBRA_LOG(7, "Waiting for OrvStunNATTypeThread to Quit(pthread_join) %d ...", 0);
        // Joined last among the threads; a classification in progress has to run out first, as the
        // wait can be as long as its tests.
        ctx->natThread.join();
    }
    // Closed only after the joins, because the keep-alive loop polls this descriptor, and so does
    // whoever waits in NubraWaitReadable.
    close(ctx->wakeFd);
    delete ctx;
    return 0;
}
