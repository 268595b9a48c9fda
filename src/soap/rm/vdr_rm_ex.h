/*
 * vdr_rm_ex.h - the remote-media interface: blocking start and stop of RTSP streams over the
 * asynchronous core, and the TCP listener and parser for cameras that push JPEG frames (stream
 * types 4 and 5 without a local address).
 *
 * The TAVO_RM_ functions work on the process-wide interface that TAVO_RM_Init starts; RmEx is
 * the same interface as an object with its own core.
 */
#ifndef VDR_RM_EX_H
#define VDR_RM_EX_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "rm_codes.h"
#include "rm_jpeg.h"
#include "vdr_rm.h"

/* (session number, RM_EVENT_E) for sessions that end while no start or stop call waits. */
typedef void (*RM_EX_STATE_CB)(uint64_t ulSessionNo, uint32_t ulEvent);

/* Time-outs of the interface, milliseconds (and a count); tests shorten them. */
struct RM_EX_TIMINGS_S {
    uint32_t ulReportWaitMs; /* a start or stop waits this long for the core's report */
    uint32_t ulBindRetryMs;  /* pause between attempts to bind a busy listener port */
    uint32_t ulBindAttempts; /* attempts to bind the listener port */
    uint32_t ulRecvWaitMs;   /* longest wait of the pushed-stream thread */
};
constexpr RM_EX_TIMINGS_S kRmExDefaultTimings = {10000, 10000, 3, 500};
constexpr int kRmListenBacklog = 10;

/* Returns 0, RM_ERR_ALREADY_INIT, RM_ERR_NOMEM or RM_ERR_FAILED. */
uint32_t TAVO_RM_Init(uint64_t ulSessions, RM_EX_STATE_CB pfnState, RM_DATA_CB pfnData, RM_DATA_CB pfnFrame,
                      RM_LOG_CB pfnLog);
/* Opens an RTSP session on pcURL and waits until it plays. pcSessionID: at least 64 bytes.
 * 0; RM_ERR_PARAM null argument; RM_ERR_FAILED no free session, listener failure or any other
 * report; the core's code when it refuses the start; RM_ERR_NET_FAILED a request failed or the
 * connection was lost; RM_ERR_NET_TIMEOUT no reply in time; RM_ERR_SHAKE_ERROR the camera
 * refused a request; RM_ERR_STREAMNUM_FULL the SETUP was refused with 503; RM_ERR_AUTH_FAILED
 * the camera refused the credentials. */
uint32_t TAVO_RM_StartStream(const char *pcURL, int32_t enStreamType, const char *szLocalIP, uint16_t usLocalPort,
                             int32_t bKeepAlive, uint64_t *pulSessionNo, char *pcSessionID);
/* Ends a session with TEARDOWN and waits for the answer. 0 also for a session that already
 * ended; RM_ERR_PARAM, RM_ERR_BUSY, RM_ERR_NET_FAILED, RM_ERR_NET_TIMEOUT, RM_ERR_SHAKE_ERROR. */
uint32_t TAVO_RM_StopStream(uint64_t ulSessionNo);
/* Time-outs of the process-wide interface and its core; null leaves one as it is. */
void TAVO_RM_SetTimings(const RM_TIMINGS_S *pstCore, const RM_EX_TIMINGS_S *pstEx);

class RmEx {
public:
    using EventFn = std::function<void(uint64_t ulSessionNo, uint32_t ulEvent)>;

    RmEx(uint64_t ulSessions, EventFn fnState, RmCore::DataFn fnData, RmCore::DataFn fnFrame, RmCore::LogFn fnLog,
         const RM_TIMINGS_S &stCoreTimings = kRmDefaultTimings, const RM_EX_TIMINGS_S &stTimings = kRmExDefaultTimings);
    ~RmEx();
    RmEx(const RmEx &) = delete;
    RmEx &operator=(const RmEx &) = delete;

    uint32_t Init();
    uint32_t StartStream(const char *pcURL, int32_t enStreamType, const char *szLocalIP, uint16_t usLocalPort,
                         int32_t bKeepAlive, uint64_t *pulSessionNo, char *pcSessionID);
    uint32_t StopStream(uint64_t ulSessionNo);
    void SetTimings(const RM_TIMINGS_S *pstCore, const RM_EX_TIMINGS_S *pstEx);
    RmCore &Core() { return *m_pCore; }

private:
    struct PushBuf;
    struct VDR_RMEX_SESSION_S;

    void StateReport(uint64_t ulSessionNo, uint32_t ulCode);
    uint32_t InitTcpRecv(uint16_t usPort, VDR_RMEX_SESSION_S &r);
    void ReleasePushed(VDR_RMEX_SESSION_S &r);
    void TcpDataRcvProc();
    void ServeSocket(uint64_t ulSessionNo, int lSocket);
    uint32_t WaitReport(VDR_RMEX_SESSION_S &r, uint32_t *pulCode);
    void Wake();
    void Log(uint32_t ulLevel, uint32_t ulLine, const char *pcFormat, ...) __attribute__((format(printf, 4, 5)));

    const uint64_t m_ulSessions;
    EventFn m_fnState;
    RmCore::DataFn m_fnData, m_fnFrame;
    RmCore::LogFn m_fnLog;
    RM_TIMINGS_S m_stCoreTimings;
    std::mutex m_timingLock;
    RM_EX_TIMINGS_S m_stTimings; /* under m_timingLock */

    std::unique_ptr<RmCore> m_pCore;
    std::unique_ptr<VDR_RMEX_SESSION_S[]> m_pstRecords;
    std::mutex m_pushLock; /* the pushed-stream side of every record */
    RmWakePipe m_wake;     /* wakes the pushed-stream thread */
    std::atomic<bool> m_bRun{false};
    pthread_t m_thread{};
    bool m_bThreadStarted = false;
};

#endif /* VDR_RM_EX_H */
