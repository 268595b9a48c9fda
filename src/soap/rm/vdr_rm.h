/*
 * vdr_rm.h - the RTSP client core: a fixed table of RTSP 1.0 client sessions, each pulling one
 * stream from a camera over one TCP connection (SETUP, PLAY, keep-alive, TEARDOWN). A receive
 * thread reads every connection and hands interleaved media to the data callback; a main thread
 * runs every session's state machine and reports each session's outcome to the state callback.
 *
 * The RM_ functions work on the process-wide core that RM_Init starts; RmCore is the same core
 * as an object, for callers (and tests) that want their own.
 */
#ifndef VDR_RM_H
#define VDR_RM_H

#include <stddef.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rm_codes.h"
#include "rm_wire.h"

typedef void (*RM_STATE_CB)(uint64_t ulSessionNo, uint32_t ulCode);
typedef void (*RM_DATA_CB)(uint64_t ulSessionNo, const uint8_t *pucData, uint32_t ulLen);
/* (level 1 debug .. 4 error, source name, line, printf format, arguments) */
typedef void (*RM_LOG_CB)(uint32_t ulLevel, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...);

/* Time-outs of the core, milliseconds. The defaults are the client's; tests shorten them. */
struct RM_TIMINGS_S {
    uint32_t ulSetupReplyMs;     /* SETUP and PLAY replies: the session times out after this */
    uint32_t ulTeardownReplyMs;  /* TEARDOWN reply */
    uint32_t ulKeepAliveMs;      /* between keep-alive OPTIONS while playing */
    uint32_t ulKeepAliveReplyMs; /* OPTIONS reply; after the fourth miss the session is lost */
    uint32_t ulSilenceMs;        /* no media on an interleaved stream: the session is lost */
    uint32_t ulMainWaitMs;       /* longest sleep of the main thread */
    uint32_t ulRecvWaitMs;       /* longest wait of the receive thread */
    uint32_t ulSendWaitMs;       /* a request that cannot be sent within this fails */
};
constexpr RM_TIMINGS_S kRmDefaultTimings = {11000, 2000, 10000, 6000, 20000, 200, 500, 2000};
/* Keep-alive OPTIONS that may go unanswered; the next miss ends the session. */
constexpr uint64_t kRmKeepAliveRetries = 3;
/* Sessions of the SDK's core. */
constexpr uint64_t kRmSdkSessions = 128;
/* Message-ring slots per session. */
constexpr uint64_t kRmRingSlotsPerSession = 3;

/* ---- The process-wide core ---- */

/* Starts the core with N sessions. 0, or RM_ERR_FAILED when it cannot start (or runs already). */
uint32_t RM_Init(uint64_t ulSessions, RM_STATE_CB pfnState, RM_DATA_CB pfnData, RM_LOG_CB pfnLog);
/* Makes pstCore (started, owned by the caller, never freed) the process-wide core; false when
 * there is one already. The remote-media interface hands its core over this way. */
bool RM_AdoptCore(class RmCore *pstCore);
/* Time-outs of the process-wide core; applies at once, also before RM_Init. */
void RM_SetTimings(const RM_TIMINGS_S *pstTimings);
uint32_t RM_SelectSession(uint64_t *pulSessionNo);
uint32_t RM_CreateStreamTask(uint64_t ulSessionNo, const char *pcURL, int32_t enStreamType, const char *pcLocalIP,
                             uint16_t usLocalPort, int32_t bKeepAlive);
uint32_t RM_StopStream(uint64_t ulSessionNo);
/* pcSessionID: at least kRmMaxSessionIdLen + 1 bytes. */
uint32_t RM_GetSessionID(uint64_t ulSessionNo, char *pcSessionID);

/* A pipe that wakes a thread blocked in poll() on ReadFd(): Wake() from any thread, Drain() once
 * poll reports it. */
class RmWakePipe {
public:
    RmWakePipe() = default;
    ~RmWakePipe();
    RmWakePipe(const RmWakePipe &) = delete;
    RmWakePipe &operator=(const RmWakePipe &) = delete;

    bool Open(); /* non-blocking and close-on-exec; false (errno set) when the pipe cannot be made */
    int ReadFd() const { return m_alFd[0]; }
    void Wake();
    void Drain();

private:
    int m_alFd[2] = {-1, -1};
};

/* ---- The core as an object ---- */

class RmCore {
public:
    using StateFn = std::function<void(uint64_t ulSessionNo, uint32_t ulCode)>;
    using DataFn = std::function<void(uint64_t ulSessionNo, const uint8_t *pucData, uint32_t ulLen)>;
    using LogFn = std::function<void(uint32_t ulLevel, const char *pcFile, uint32_t ulLine, const char *pcText)>;

    RmCore(uint64_t ulSessions, StateFn fnState, DataFn fnData, LogFn fnLog,
           const RM_TIMINGS_S &stTimings = kRmDefaultTimings);
    ~RmCore(); /* stops the threads and closes every connection without TEARDOWN */
    RmCore(const RmCore &) = delete;
    RmCore &operator=(const RmCore &) = delete;

    /* Allocates the table and the ring and starts the receive and main threads. */
    uint32_t Start();
    void SetTimings(const RM_TIMINGS_S &stTimings);
    uint64_t SessionCount() const { return m_ulSessions; }

    /* Rotating search for a free session; the session found is held for the caller until it
     * starts a stream on it or gives it back with ReleaseSession. */
    uint32_t SelectSession(uint64_t *pulSessionNo);
    void ReleaseSession(uint64_t ulSessionNo);
    uint32_t CreateStreamTask(uint64_t ulSessionNo, const char *pcURL, int32_t enStreamType, const char *pcLocalIP,
                              uint16_t usLocalPort, int32_t bKeepAlive);
    /* *pbReportFollows (optional): true when a TEARDOWN went out or the session is being closed,
     * so that its end will be reported; false when there was nothing to stop. */
    uint32_t StopStream(uint64_t ulSessionNo, bool *pbReportFollows = nullptr);
    /* After a session's end was reported: waits (at most ulMaxMs) until the main thread has given
     * the session back to the table, so that a start right after the stop finds it free. */
    void WaitSessionReleased(uint64_t ulSessionNo, uint32_t ulMaxMs);
    uint32_t GetSessionID(uint64_t ulSessionNo, char *pcSessionID);
    /* State of a session (VDR_SESSION_IDLE for a number outside the table). */
    uint32_t GetSessionState(uint64_t ulSessionNo);
    /* Address of the camera a session is connected to; false when none. */
    bool GetServerIP(uint64_t ulSessionNo, char *pcIP, size_t ulCap);

    void Log(uint32_t ulLevel, uint32_t ulLine, const char *pcFormat, ...) __attribute__((format(printf, 4, 5)));
    /* One formatted line to fnLog (nothing when it is empty), as from the source file pcSource. */
    static void LogV(const LogFn &fnLog, uint32_t ulLevel, const char *pcSource, uint32_t ulLine, const char *pcFormat,
                     va_list ap);

private:
    struct VDR_RTSP_SESSION_S;
    struct Report {
        uint64_t ulSessionNo;
        uint32_t ulCode;
    };

    void ClientRcvProc();
    void MainProc();
    void RecvRtspMsg(VDR_RTSP_SESSION_S &s, int lSocket, uint64_t ulGen);
    void HandleReply(const char *pcText, size_t ulLen);
    void ProcessSession(VDR_RTSP_SESSION_S &s, int64_t llNow, bool bRingEmpty, std::vector<Report> &reports);
    uint32_t SendRequest(VDR_RTSP_SESSION_S &s, RM_METHOD_E enMethod, const char *pcLogName);
    void CloseSocket(VDR_RTSP_SESSION_S &s);
    void EndSession(VDR_RTSP_SESSION_S &s, uint32_t ulReport, std::vector<Report> &reports);
    bool RingPut(const uint8_t *pucMsg, size_t ulLen);
    bool RingTake(char *pcOut, size_t *pulLen);
    bool RingEmpty() const;
    void WakeMain();
    void WakeRecv();
    int64_t Now() const;

    const uint64_t m_ulSessions;
    StateFn m_fnState;
    DataFn m_fnData;
    LogFn m_fnLog;

    std::mutex m_lock;                     /* the session table's control fields (not the receive buffers) */
    std::condition_variable m_releaseCond; /* under m_lock: a session was given back to the table */
    char m_acLogMsg[kRmMsgBufLen + 64];    /* a request as logged, secrets masked; under m_lock */
    std::unique_ptr<VDR_RTSP_SESSION_S[]> m_pstSessions;
    uint64_t m_ulCursor = 0;
    std::atomic<uint64_t> m_ulCSeq{0};

    RM_TIMINGS_S m_stTimings; /* under m_lock */

    /* message ring: single producer (receive thread), single consumer (main thread) */
    std::unique_ptr<char[]> m_pcRing;
    std::unique_ptr<uint32_t[]> m_pulRingLen;
    uint64_t m_ulRingSlots = 0;
    std::atomic<uint64_t> m_ulRingWrite{0}, m_ulRingRead{0};

    std::mutex m_wakeLock;
    std::condition_variable m_wakeCond;
    uint64_t m_ulWakeCount = 0;
    RmWakePipe m_recvWake; /* wakes the receive thread */

    std::atomic<bool> m_bRun{false};
    pthread_t m_recvThread{}, m_mainThread{};
    bool m_bRecvStarted = false, m_bMainStarted = false;
};

#endif /* VDR_RM_H */
