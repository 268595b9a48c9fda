// Hole punching towards a device, the context's tunnel sessions, and the TryDetect burst.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "liborvnubra.h"
#include "nubra_context.h"
#include "t2u.h"

namespace {

// Opens a direct UDP path to a device, keeps the tunnel sessions, and sends TryDetect bursts. A
// punch thread trades probes in LibOrvNubra_ConnectToTunnelPeer until one shows that the peer
// hears this side, then reports both addresses through the context's opened callback. A session is
// made by a separate call, which binds a socket, connects it to the peer and hands it to a t2u
// forward. pendingMutex guards the punch threads' entries and progress marks, sessionMutex the
// session slots, infoMutex the callback. Bursts run detached and use no context; g_runningBursts
// counts them.
std::atomic<int> g_runningBursts{0};

bool ToSockaddr(const char *addr, int port, sockaddr_in *out)
{
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    const char *text = (addr == nullptr || addr[0] == '\0') ? "0.0.0.0" : addr;
    return port >= 0 && port <= 65535 && inet_pton(AF_INET, text, &out->sin_addr) == 1;
}

// Returns the descriptor, -1 when no socket could be made, or -2 when the address is malformed or
// the bind fails. Callers log errno only for -1, where nothing has run since socket() set it. Port
// 0 lets the system choose one.
int OpenBoundUdp(const char *addr, int port)
{
    sockaddr_in local{};
    if (!ToSockaddr(addr, port, &local)) {
        return -2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        close(fd);
        return -2;
    }
    return fd;
}

// The result is ignored because a probe that fails to leave is no different from one lost on the
// way; the caller's next round sends another.
void SendProbe(int fd, const char *probe, size_t len, const sockaddr_in &to)
{
    (void)sendto(fd, probe, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

void NotifyOpened(NubraContext *ctx, const char *id, const char *localAddr, int localPort, const char *peerAddr,
                  int peerPort, const char *op)
{
    NubraStunOpenedFunc func;
    void *user;
    {
        // Copies the pair under the lock and calls after releasing it, so a callback may itself
        // use functions that take infoMutex, which is not recursive.
        std::lock_guard<std::mutex> lock(ctx->infoMutex);
        func = ctx->openedFunc;
        user = ctx->openedUser;
    }
    if (func == nullptr) {
        return;
    }
    if (user == nullptr) {
        NUBRA_LOG(7, "InfoTryStun h->pStunTunnelOpenedCallInfo is null");
        return;
    }
    func(user, ctx, id, localAddr, localPort, peerAddr, peerPort, op);
}

// The caller must hold sessionMutex, and the pointer is good only while it does. An empty id marks
// a free slot, so it is never looked up.
T2UInfoCB *FindSession(NubraContext *ctx, const char *id)
{
    if (id == nullptr || id[0] == '\0') {
        return nullptr;
    }
    for (T2UInfoCB &s : ctx->sessions) {
        if (s.sessionId[0] != '\0' && std::strncmp(s.sessionId, id, NUBRA_ID_LEN) == 0) {
            return &s;
        }
    }
    return nullptr;
}

// Owns a copy of its argument, since it outlives the call that started it. Each outcome runs on to
// the end of the function instead of returning early, because the place in g_runningBursts has to
// be given back there.
void OrvUdpForwardThread(NubraTryDetect arg)
{
    const int fd = OpenBoundUdp(arg.srcAddr, arg.srcPort);
    sockaddr_in to{};
    if (fd == -1) {
        NUBRA_LOG(3, "Creat sock_s failed,Error Code is %d", errno);
    } else if (fd < 0) {
        NUBRA_LOG(3, "bind sock_s addr_s failed,This IP:%s,ThisPort:%d", arg.srcAddr, arg.srcPort);
    } else if (!ToSockaddr(arg.dstAddr, arg.dstPort, &to)) {
        NUBRA_LOG(3, "TryDetect target %s:%d is not an address", arg.dstAddr, arg.dstPort);
    } else {
        char buf[NUBRA_DETECT_MAX_LENGTH];
        for (int i = 0; i < arg.count; ++i) {
            const size_t len = LibOrvNubra_FormatBurstDatagram(i, arg.length, buf, sizeof buf);
            const ssize_t sent = sendto(fd, buf, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&to), sizeof to);
            // A failed send is logged and the burst goes on; the index in each datagram lets a
            // receiver see which are missing.
            if (sent != static_cast<ssize_t>(len)) {
                NUBRA_LOG(3, "sendto datasize is not right");
            }
            // No pause after the last datagram: 5 datagrams at 20 ms take about 80 ms, not 100.
            if (i + 1 < arg.count) {
                std::this_thread::sleep_for(std::chrono::milliseconds(arg.intervalMs));
            }
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    g_runningBursts.fetch_sub(1);
}

} // namespace

/* ---------------------------------------------------------------- hole punch */

void InfoTryStunFailed(NubraContext *ctx, const char *sessionId, const char *op)
{
    NUBRA_LOG(7, "InfoTryStunFailed");
    // The mark is set before the callback runs, so a callback that asks LibOrvNubra_PunchProgress
    // finds the failure already recorded. Null addresses and zero ports are what tell the callback
    // that the punch failed.
    NubraMarkPunch(ctx, sessionId, NUBRA_PUNCH_FAILED);
    NotifyOpened(ctx, sessionId, nullptr, 0, nullptr, 0, op);
}

// Waits a short while for one datagram and discards it, returning its size. A timeout, an error
// and an empty datagram all give 0, and further queued datagrams stay unread.
int LibOrvNubra_DrainSocket(int fd)
{
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, NUBRA_DRAIN_WAIT_US / 1000) <= 0) {
        return 0;
    }
    char buf[NUBRA_DRAIN_MAX];
    // MSG_DONTWAIT because a socket reported readable may still have nothing to deliver, for
    // example after a bad checksum; a plain recv could then block.
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? static_cast<int>(n) : 0;
}

int LibOrvNubra_ConnectToTunnelPeer(NubraContext *ctx, const char *sessionId, const char *localAddr, int localPort,
                                    const char *peerAddr, int peerPort, const char *op)
{
    const int fd = OpenBoundUdp(localAddr, localPort);
    if (fd == -1) {
        NUBRA_LOG(3, "Creat sock_s failed,Error Code is %d", errno);
        return -1;
    }
    if (fd < 0) {
        NUBRA_LOG(3, "bind sock_s addr_s failed,This IP:%s,ThisPort:%d", localAddr, localPort);
        return -1;
    }
    sockaddr_in peer{};
    if (!ToSockaddr(peerAddr, peerPort, &peer)) {
        close(fd);
        NUBRA_LOG(3, "Nat Tunnel peer %s:%d is not an address", peerAddr, peerPort);
        InfoTryStunFailed(ctx, sessionId, op);
        return -1;
    }
    char probe[NUBRA_PROBE_MAX + 1];
    size_t probeLen = LibOrvNubra_FormatProbe(sessionId, "", 0, probe, sizeof probe);
    const ssize_t first =
        sendto(fd, probe, probeLen, MSG_NOSIGNAL, reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
    NUBRA_LOG(7, "NAT PROBE %s:%d -> %s:%d (ret=%d)", localAddr, localPort, peerAddr, peerPort,
              static_cast<int>(first));

    char why[160];
    // why must be filled in before this is called. The socket is closed first, so the local port
    // is free by the time the callback learns of the failure.
    auto fail = [&]() {
        close(fd);
        NUBRA_LOG(3, "%s", why);
        InfoTryStunFailed(ctx, sessionId, op);
        return -1;
    };
    // Counts resends; the first probe above is not included. With a limit of 3, three silent
    // rounds each send a probe and the fourth gives up.
    int rounds = 0;
    int quietRounds = -1; /* silent rounds since the peer was last heard; -1 until it was */
    const int roundMs = static_cast<int>(LibOrvNubra_MsPerSecond());
    while (ctx->quit.load() == 0) {
        const int w = NubraWaitReadable(ctx, fd, roundMs);
        // Leaves the loop as a quit does: the socket is closed and 0 returned, with no callback.
        if (w == -2) {
            break;
        }
        if (w < 0) {
            NUBRA_LOG(3, "Connect Nat Tunnel Sockets Error Code is %d", errno);
            continue;
        }
        if (w == 0) {
            // Applies only once the peer has been heard. Each matching probe sets the count back
            // to 0, so only silent rounds since the last one add up; datagrams with another id
            // leave it unchanged.
            if (quietRounds >= 0 && ++quietRounds >= NUBRA_PUNCH_QUIET_ROUNDS) {
                std::snprintf(why, sizeof why, "Nat Tunnel Peer stopped probing,PeerIP is %s,PeerPort is %d", peerAddr,
                              peerPort);
                return fail();
            }
            if (rounds >= NUBRA_PUNCH_ROUNDS) {
                std::snprintf(why, sizeof why, "Nat Tunnel Connected Require Time Out,PeerIP is %s,PeerPort is %d",
                              peerAddr, peerPort);
                return fail();
            }
            ++rounds;
            SendProbe(fd, probe, probeLen, peer);
            NUBRA_LOG(7, "A NAT PROBE resend %d times", rounds);
            continue;
        }
        uint8_t buf[NUBRA_PROBE_RECV_MAX];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (n < 0) {
            if (rounds >= NUBRA_PUNCH_ROUNDS) {
                std::snprintf(why, sizeof why, "Nat Tunnel Recv Peer Message Failed ");
                return fail();
            }
            NUBRA_LOG(7, "Rec Probe rec error %d", errno);
            continue;
        }
        NubraProbe got;
        LibOrvNubra_ParsePeerProbe(buf, static_cast<size_t>(n), &got);
        // A datagram of another session, or one that is no probe, uses up a round like silence
        // does. The answer goes to the known peer and not to the sender, so strangers cannot
        // redirect the punch.
        if (got.id[0] == '\0' || std::strncmp(got.id, sessionId, NUBRA_ID_LEN) != 0) {
            if (rounds >= NUBRA_PUNCH_ROUNDS) {
                std::snprintf(why, sizeof why, "Nat Tunnel Connected Fail,Session ID:%s is Unexpected", got.id);
                return fail();
            }
            ++rounds;
            SendProbe(fd, probe, probeLen, peer);
            NUBRA_LOG(7, "B NAT PROBE resend %d times", rounds);
            continue;
        }
        NubraMarkPunch(ctx, sessionId, NUBRA_PUNCH_HEARD);
        quietRounds = 0;
        char srcAddr[NUBRA_ADDR_LEN];
        inet_ntop(AF_INET, &from.sin_addr, srcAddr, sizeof srcAddr);
        const int srcPort = ntohs(from.sin_port);
        // A NAT may give the device another port towards this host than the one the cloud saw. If
        // the command named port 4000 and the probe came from 4100, probes go to 4100 from now on,
        // and the callback gets 4100 too.
        if (from.sin_addr.s_addr != peer.sin_addr.s_addr || from.sin_port != peer.sin_port) {
            NUBRA_LOG(6, "Peer IP or Port Changed,PeerIP is %s,PeerPort is %d", srcAddr, srcPort);
            peer = from;
        }
        // Rebuilt for every matching probe, because the address it reports back is the one just
        // seen. From here on, probes tell the peer that it is heard.
        probeLen = LibOrvNubra_FormatProbe(sessionId, srcAddr, srcPort, probe, sizeof probe);
        // The peer fills these in only after receiving a probe from here, so both directions are
        // now proven.
        if (got.addr[0] != '\0' && got.port != 0) {
            // The peer can finish only when it gets a probe with its address in it. This side
            // stops listening after this, so several are sent in case some are lost.
            for (int i = 0; i < NUBRA_LAST_PROBES; ++i) {
                SendProbe(fd, probe, probeLen, peer);
            }
            if (LibOrvNubra_DrainSocket(fd) > 0) {
                NUBRA_LOG(3, "Drop data");
            }
            // Closed before the callback, which may want to open a session on the same local
            // address and port. With this socket still bound there, incoming datagrams could end
            // up in the wrong one.
            close(fd);
            NUBRA_LOG(6, "Nat Tunnel Connected OK,PeerID is %s,PeerIP is %s,PeerPort is %d", sessionId, srcAddr,
                      srcPort);
            NotifyOpened(ctx, sessionId, localAddr, localPort, srcAddr, srcPort, op);
            return 0;
        }
        // The peer is heard but keeps sending empty addresses, so nothing sent from here has
        // reached it.
        if (rounds >= NUBRA_PUNCH_ROUNDS) {
            close(fd);
            NUBRA_LOG(6, "Nat Tunnel Connected Fail,Peer can't recv my msg,PeerID is %s,PeerIP is %s,PeerPort is %d",
                      sessionId, srcAddr, srcPort);
            InfoTryStunFailed(ctx, sessionId, op);
            return -1;
        }
        ++rounds;
        SendProbe(fd, probe, probeLen, peer);
        NUBRA_LOG(7, "B NAT PROBE resend %d times", rounds);
    }
    close(fd);
    return 0;
}

// Takes ownership of arg and deletes it at the end. The thread removes its own entry from the
// pending list, so nobody has to join a punch that ended by itself.
void OrvConnectToTunnelPeerThread(NubraPunchArg *arg)
{
    NUBRA_LOG(7, "OrvConnectToTunnelPeerThread started");
    NubraContext *ctx = arg->ctx;
    if (LibOrvNubra_ConnectToTunnelPeer(ctx, arg->sessionId, arg->localAddr, arg->localPort, arg->peerAddr,
                                        arg->peerPort, arg->op) != 0) {
        NUBRA_LOG(3, "LibOrvNubra_ConnectToTunnelPeer Return Fail");
    }
    {
        std::lock_guard<std::mutex> lock(ctx->pendingMutex);
        for (NubraPending &p : ctx->pending) {
            // Only an entry that still holds this very thread is cleared. Detaching is needed
            // before the slot is reused, because assigning over a joinable std::thread ends the
            // program.
            if (p.sessionId[0] != '\0' && p.thread.joinable() && p.thread.get_id() == std::this_thread::get_id()) {
                p.sessionId[0] = '\0';
                p.thread.detach();
                NUBRA_LOG(7, "OrvConnectTunnelCB Clean OK");
            }
        }
    }
    /* From here on the context may be gone. */
    delete arg;
    NUBRA_LOG(7, "OrvConnectToTunnelPeerThread ended");
}

// Takes pendingMutex, so it must not be called with that mutex held. An empty id is ignored, since
// it marks an unused entry.
void NubraMarkPunch(NubraContext *ctx, const char *sessionId, int progress)
{
    if (sessionId == nullptr || sessionId[0] == '\0') {
        return;
    }
    std::lock_guard<std::mutex> lock(ctx->pendingMutex);
    for (NubraPunchMark &m : ctx->marks) {
        if (m.sessionId[0] != '\0' && std::strncmp(m.sessionId, sessionId, NUBRA_ID_LEN) == 0) {
            // Progress only rises: a late report with a lower value leaves the higher one in
            // place.
            m.progress = std::max(m.progress, progress);
            return;
        }
    }
    // An unknown id takes the next place in the ring. Once all places are used, the oldest mark is
    // overwritten, and its session then reads as NUBRA_PUNCH_NONE.
    NubraPunchMark &m = ctx->marks[ctx->nextMark];
    ctx->nextMark = (ctx->nextMark + 1) % NUBRA_PENDING;
    std::snprintf(m.sessionId, sizeof m.sessionId, "%s", sessionId);
    m.progress = progress;
}

int LibOrvNubra_PunchProgress(NubraContext *ctx, const char *sessionId)
{
    if (ctx == nullptr || sessionId == nullptr || sessionId[0] == '\0') {
        return NUBRA_PUNCH_NONE;
    }
    std::lock_guard<std::mutex> lock(ctx->pendingMutex);
    for (const NubraPunchMark &m : ctx->marks) {
        if (m.sessionId[0] != '\0' && std::strncmp(m.sessionId, sessionId, NUBRA_ID_LEN) == 0) {
            return m.progress;
        }
    }
    return NUBRA_PUNCH_NONE;
}

/* ---------------------------------------------------------------- tunnel sessions */

int LibOrvNubra_CreateT2USession(NubraContext *ctx, const char *sessionId, const char *localAddr, int localPort,
                                 const char *peerAddr, int peerPort)
{
    // Held for the whole creation, so two calls can neither take the same slot nor create the same
    // id twice.
    std::lock_guard<std::mutex> lock(ctx->sessionMutex);
    // An existing session counts as success as it stands; the addresses given now are not compared
    // with those it uses.
    if (FindSession(ctx, sessionId) != nullptr) {
        NUBRA_LOG(6, "t2u session existed.sessionClsid is %s.", sessionId);
        return 0;
    }
    T2UInfoCB *slot = nullptr;
    for (T2UInfoCB &s : ctx->sessions) {
        if (s.sessionId[0] == '\0') {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        NUBRA_LOG(3, "t2u session creat fail,T2UInfoCB is full.sessionClsid is %s.", sessionId);
        return -1;
    }
    const int fd = OpenBoundUdp(localAddr, localPort);
    if (fd == -1) {
        NUBRA_LOG(3, "t2u session socket fail.sessionClsid is %s.", sessionId);
        return -2;
    }
    if (fd < 0) {
        NUBRA_LOG(3, "t2u session socket bind fail.sessionClsid is %s.", sessionId);
        return -3;
    }
    NUBRA_LOG(6, "connect will");
    sockaddr_in peer{};
    // Connecting a UDP socket sends nothing, so success does not show that the peer is there. It
    // fixes the destination and makes the kernel drop datagrams from other addresses.
    if (!ToSockaddr(peerAddr, peerPort, &peer) ||
        connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0) {
        close(fd);
        NUBRA_LOG(3, "t2u session socket connected fail.sessionClsid is %s.", sessionId);
        return -4;
    }
    NUBRA_LOG(6, "create_forward will");
    // The kernel may cap these sizes. Smaller buffers still work, so the results are not checked.
    const int size = NUBRA_SESSION_BUFFER;
    (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    t2u_context *forward = create_forward(fd);
    // Until the slot is filled in, the socket belongs to this function, so each failing return
    // must close it.
    if (forward == nullptr) {
        close(fd);
        NUBRA_LOG(3, "create_forward fail");
        return -5;
    }
    NUBRA_LOG(6, "create_forward OK");
    NUBRA_LOG(6, "set_context_option will");
    set_context_option(forward, T2U_OPTION_RETRY_MS, NUBRA_RETRY_MS);
    set_context_option(forward, T2U_OPTION_CONNECT_ATTEMPTS, NUBRA_CONNECT_RETRIES);
    set_context_option(forward, T2U_OPTION_WINDOW, NUBRA_WINDOW);
    NUBRA_LOG(6, "set_context_option OK");
    slot->forward = forward;
    slot->sock = fd;
    // The id is what makes the slot count as taken. The failing returns above never touch the
    // slot, and sessionId must not be empty here.
    std::snprintf(slot->sessionId, sizeof slot->sessionId, "%s", sessionId);
    NUBRA_LOG(6, "t2u session creat successfully.sessionClsid is %s.", sessionId);
    return 0;
}

int LibOrvNubra_AddT2URule(NubraContext *ctx, const char *sessionId, int mode, const char *service, const char *addr,
                           uint16_t port)
{
    if (ctx == nullptr) {
        return -2;
    }
    // Held until the rule is added, so LibOrvNubra_CloseT2USession cannot delete the forward while
    // it is in use.
    std::lock_guard<std::mutex> lock(ctx->sessionMutex);
    T2UInfoCB *s = FindSession(ctx, sessionId);
    if (s == nullptr) {
        NUBRA_LOG(3, "t2u session id not exited.expect sessionClsid is %s.", sessionId != nullptr ? sessionId : "");
        return -2;
    }
    if (t2u_add_forward_rule(s->forward, mode, service, addr, port) == nullptr) {
        NUBRA_LOG(3, "t2u session add rule  failed.mode:%d,service:%s,addr:%s,port:%d", mode, service,
                  addr != nullptr ? addr : "", port);
        return -1;
    }
    NUBRA_LOG(6, "t2u session add rule successfully.sessionClsid is %s.", sessionId);
    return 0;
}

int LibOrvNubra_CloseT2USession(NubraContext *ctx, const char *sessionId)
{
    if (ctx == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(ctx->sessionMutex);
    T2UInfoCB *s = FindSession(ctx, sessionId);
    if (s == nullptr) {
        NUBRA_LOG(7, "Close T2U Session %s is not exited", sessionId != nullptr ? sessionId : "");
        return -1;
    }
    NUBRA_LOG(7, "Close T2U Session %s", sessionId);
    s->sessionId[0] = '\0';
    // The forward goes before its socket. In the other order it could go on using a descriptor
    // number that the system has already given to another file.
    t2u_delete_forward(s->forward);
    NUBRA_LOG(7, "Try close socket %d", s->sock);
    const int rc = close(s->sock);
    NUBRA_LOG(7, "LibOrvNubra_CloseT2USession Close socket %d,ret %d", s->sock, rc);
    // A failing close is only logged. Linux releases the descriptor even then, and a second
    // attempt could close one that another thread has just opened.
    if (rc != 0) {
        NUBRA_LOG(3, "LibOrvNubra_CloseT2USession Close socket errno:%d", errno);
    }
    s->forward = nullptr;
    s->sock = -1;
    return 0;
}

int LibOrvNubra_SessionCount(NubraContext *ctx)
{
    std::lock_guard<std::mutex> lock(ctx->sessionMutex);
    return static_cast<int>(std::count_if(std::begin(ctx->sessions), std::end(ctx->sessions),
                                          [](const T2UInfoCB &s) { return s.sessionId[0] != '\0'; }));
}

int64_t LibOrvNubra_T2UPacketsFromPeer(NubraContext *ctx, const char *sessionId)
{
    if (ctx == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(ctx->sessionMutex);
    const T2UInfoCB *s = FindSession(ctx, sessionId);
    // -1 means there is no such session, which keeps it apart from a session whose counter is
    // still 0.
    return s != nullptr ? t2u_get_forward_stat(s->forward, 4) : -1;
}

std::string LibOrvNubra_DescribeT2USessions(NubraContext *ctx)
{
    std::string text;
    if (ctx == nullptr) {
        return text;
    }
    std::lock_guard<std::mutex> lock(ctx->sessionMutex);
    for (const T2UInfoCB &s : ctx->sessions) {
        if (s.sessionId[0] == '\0') {
            continue;
        }
        text += "T2U session " + std::string(s.sessionId) + ": ";
        // The first call, without a buffer, only asks for the length; the extra byte leaves room
        // for the NUL, and the resize cuts it off again. A text of 40 characters gets 41 bytes and
        // ends as 40.
        std::string state(t2u_describe_forward(s.forward, nullptr, 0) + 1, '\0');
        state.resize(t2u_describe_forward(s.forward, state.data(), state.size()));
        text += state;
    }
    return text;
}

/* ---------------------------------------------------------------- TryDetect burst */

size_t LibOrvNubra_FormatBurstDatagram(int index, int length, char *out, size_t cap)
{
    char filler[NUBRA_DETECT_FILLER + 1];
    for (size_t i = 0; i < NUBRA_DETECT_FILLER; ++i) {
        filler[i] = static_cast<char>('0' + i % 10);
    }
    filler[NUBRA_DETECT_FILLER] = '\0';
    // Zeroed because the datagram may be longer than its text; the remaining bytes then go out as
    // zeros and not as leftovers of the stack.
    std::memset(out, 0, cap);
    std::snprintf(out, cap, "%d,%d,%s", index, length, filler);
    // The size sent is the length asked for, not that of the text. Index 3 with length 8 sends
    // "3,8,0123", given at least four filler digits. A negative length gives 0, and cap is the
    // upper bound.
    return std::min(static_cast<size_t>(std::max(length, 0)), cap);
}

// 0 means that the burst thread was started, not that anything was sent: a bad address or a failed
// bind shows up only in the thread's log lines.
int LibOrvNubra_StartUdpForward(void *unused, const char *srcAddr, int srcPort, const char *dstAddr, int dstPort,
                                int length, int count, int intervalMs)
{
    (void)unused;
    // A count of 0 is accepted and sends nothing. The upper bound on length matches the size of
    // the thread's buffer.
    if (count < 0 || count > NUBRA_DETECT_MAX_COUNT || intervalMs < NUBRA_DETECT_MIN_INTERVAL_MS || length < 1 ||
        length > NUBRA_DETECT_MAX_LENGTH) {
        NUBRA_LOG(3, "TryDetect refused: %d datagrams of %d bytes every %d ms pass the limits (%d, %d bytes, %d ms)",
                  count, length, intervalMs, NUBRA_DETECT_MAX_COUNT, NUBRA_DETECT_MAX_LENGTH,
                  NUBRA_DETECT_MIN_INTERVAL_MS);
        return -1;
    }
    // Adds first and looks at the previous value, so two calls at once cannot both take the last
    // place. With a limit of 4, a previous value of 3 gets in, while 4 is refused and taken back.
    if (g_runningBursts.fetch_add(1) >= NUBRA_DETECT_MAX_RUNNING) {
        g_runningBursts.fetch_sub(1);
        NUBRA_LOG(3, "TryDetect refused: %d bursts already running", NUBRA_DETECT_MAX_RUNNING);
        return -1;
    }
    NubraTryDetect arg{};
    // Copied, as the caller's strings may be gone before the thread reads them.
    std::snprintf(arg.srcAddr, sizeof arg.srcAddr, "%s", srcAddr != nullptr ? srcAddr : "");
    std::snprintf(arg.dstAddr, sizeof arg.dstAddr, "%s", dstAddr != nullptr ? dstAddr : "");
    arg.srcPort = srcPort;
    arg.dstPort = dstPort;
    arg.length = length;
    arg.count = count;
    arg.intervalMs = intervalMs;
    try {
        std::thread(OrvUdpForwardThread, arg).detach();
    } catch (const std::system_error &) {
        // No thread exists to give the place back, so it is done here; otherwise each failed start
        // would lower the number of bursts allowed for good.
        g_runningBursts.fetch_sub(1);
        NUBRA_LOG(3, "Start OrvUdpForwardThread Failed");
        return -1;
    }
    return 0;
}
