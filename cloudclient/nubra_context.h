/*
 * nubra_context.h - the cloud context record, shared by the core and the hole punch. Locks: the
 * info lock guards the STUN info and the notifications; the session lock the session table; the
 * pending lock the table of running hole punches. None is held while another is taken.
 */
#ifndef CLOUDCLIENT_NUBRA_CONTEXT_H
#define CLOUDCLIENT_NUBRA_CONTEXT_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "liborvnubra.h"
#include "stun.h"

struct t2u_context;

struct T2UInfoCB {
    char sessionId[NUBRA_ID_LEN] = {};
    t2u_context *forward = nullptr;
    int sock = -1;
};

struct NubraPending {
    char sessionId[NUBRA_ID_LEN] = {};
    std::thread thread;
};

struct NubraPunchMark {
    char sessionId[NUBRA_ID_LEN] = {};
    int progress = 0;
};

struct NubraContext {
    std::mutex infoMutex;
    NubraStunInfo info{};
    /* the start has set info.natType (StunTypeUnknown while the first classification runs beside):
     * until then nothing is reported */
    bool classified = false;
    NubraStunInfoChangedFunc stunInfoFunc = nullptr;
    void *stunInfoUser = nullptr;
    NubraStunOpenedFunc openedFunc = nullptr;
    void *openedUser = nullptr;
    NubraTrafficFunc trafficFunc = nullptr;
    void *trafficUser = nullptr;

    std::mutex sessionMutex;
    T2UInfoCB sessions[NUBRA_SESSIONS];
    int64_t lastTraffic = 0;

    std::mutex pendingMutex;
    NubraPending pending[NUBRA_PENDING];
    NubraPunchMark marks[NUBRA_PENDING]; /* the last punches' progress, a ring */
    size_t nextMark = 0;

    std::atomic<int> quit{0};
    std::atomic<bool> punchEnabled{true};
    int wakeFd = -1; /* readable once quit is set: ends every wait at once */
    std::mutex quitMutex;
    std::condition_variable quitCond;

    char stunServer[NUBRA_STUN_HOST_LEN + 8] = {};
    StunAddress4 stunAddr; /* where commands and answers must come from */
    bool stunResolved = false;
    std::atomic<int> stunPort1{0};
    std::atomic<int> stunPort2{0};
    std::thread keepAliveThread;
    std::thread natThread;
};

/* Waits up to ms for fd (or -1 for none) to become readable or the context to quit: 1 readable,
 * 0 time-out, -1 failed, -2 quitting. */
int NubraWaitReadable(NubraContext *ctx, int fd, int ms);
/* Sleeps ms unless the context quits first; false when it quit. */
bool NubraSleep(NubraContext *ctx, int ms);
/* Reports a failed punch through the hole-punch notification. */
void InfoTryStunFailed(NubraContext *ctx, const char *sessionId, const char *op);
/* The hole-punch thread body (runs the punch, then frees its pending entry). */
struct NubraPunchArg {
    char sessionId[NUBRA_ID_LEN];
    char peerAddr[NUBRA_ADDR_LEN];
    char op[NUBRA_OP_LEN];
    int peerPort;
    char localAddr[NUBRA_ADDR_LEN];
    int localPort;
    NubraContext *ctx;
};
void OrvConnectToTunnelPeerThread(NubraPunchArg *arg);
/* Records how far the punch of sessionId has come (NUBRA_PUNCH_*); takes the pending lock. */
void NubraMarkPunch(NubraContext *ctx, const char *sessionId, int progress);

#endif /* CLOUDCLIENT_NUBRA_CONTEXT_H */
