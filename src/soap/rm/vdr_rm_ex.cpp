/*
 * vdr_rm_ex.cpp - blocking start and stop over the RTSP core, and the pushed-JPEG listener.
 *
 * A start or stop waits on its record until the core reports the session's outcome. The wait
 * and the report meet under the record's own mutex, so a report either reaches the waiting call
 * or, once the call gave up, goes the way of a report nobody waits for (the state callback);
 * it never lingers for the next call on the same record.
 *
 * The pushed-stream thread owns the listener and connection sockets; the reassembly buffer is
 * shared with the record so that a stop may release the record while a frame is being parsed.
 */
#include "vdr_rm_ex.h"
#include "sdk_clock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "tavo_sdk_os.h"

namespace {

constexpr const char *kRmExSource = "vdr_rm_ex";
// Stands for "no report arrived": WaitReport hands it out after a time-out, and it has its own row
// in kStartFailures, so it must differ from every code the core reports.
constexpr uint32_t kNoReport = 0xFFFFFFFFu;

/* A start the core reported as failed: the code it returns and the line it logs. */
struct StartFailure {
    uint32_t ulReport;
    uint32_t ulResult;
    const char *pcLog;
};
// StartStream scans this table with the code it waited for. RM_SESSION_ERROR, for example, yields
// RM_ERR_SHAKE_ERROR. A code that is neither listed nor RM_SESSION_PLAY_OK ends as RM_ERR_FAILED.
constexpr StartFailure kStartFailures[] = {
    {RM_STREAMNUM_FULL, RM_ERR_STREAMNUM_FULL, "VDR_COMMON_STREAMNUM_FULL TAVO_RM_StartStream"},
    {RM_SENDMSG_FAILED, RM_ERR_NET_FAILED, "VDR_COMMON_NET_FAILED TAVO_RM_StartStream"},
    {RM_SESSION_TIMEOUT, RM_ERR_NET_TIMEOUT, "VDR_COMMON_NET_TIMEOUT TAVO_RM_StartStream"},
    {RM_SESSION_ERROR, RM_ERR_SHAKE_ERROR, "VDR_COMMON_SHAKE_ERROR TAVO_RM_StartStream"},
    {RM_SESSION_AUTH_FAILED, RM_ERR_AUTH_FAILED, "VDR_COMMON_AUTH_FAILED TAVO_RM_StartStream"},
    /* the session keeps setting up; it is torn down should it still come up */
    {kNoReport, RM_ERR_NET_TIMEOUT, "VDR_COMMON_NET_TIMEOUT TAVO_RM_StartStream [no report]"},
};

// Guards the three globals below. Time-outs set before TAVO_RM_Init are kept in the two structures
// and passed to the RmEx it builds.
std::mutex g_exLock;
RmEx *g_pstEx = nullptr; /* the process-wide interface: started once, never freed */
RM_TIMINGS_S g_stCoreTimings = kRmDefaultTimings;
RM_EX_TIMINGS_S g_stExTimings = kRmExDefaultTimings;

} // namespace

// Reassembly buffer of one pushed stream. The record and a running ServeSocket each hold a
// shared_ptr to it, so the memory lives until the later of the two lets go.
struct RmEx::PushBuf {
    std::unique_ptr<uint8_t[]> pucBuf;
    // Bytes at the front of pucBuf that the parser has not consumed yet. Only the pushed-stream
    // thread touches it, partly without m_pushLock, so no other thread may read or change it.
    size_t ulFrameLen = 0;
    // Set when the record drops the buffer. It is atomic because the frame callback reads it
    // without holding m_pushLock.
    std::atomic<bool> bReleased{false};
};

// One record per core session; the session number is the index into m_pstRecords. The two halves
// have separate locks, and where both are needed mWait is taken before m_pushLock.
struct RmEx::VDR_RMEX_SESSION_S {
    /* waiting start or stop, under mWait */
    std::mutex mWait;
    std::condition_variable cvWait;
    // Decides where a report goes: true hands it to the blocked call, false sends it down the
    // callback path in StateReport.
    bool bWaiting = false;
    bool bReported = false;
    uint32_t ulReportCode = kNoReport;
    /* a start or stop begins to wait for the core's report */
    void ArmWait()
    {
        // Clearing the old outcome in the same step as setting bWaiting keeps an earlier report on
        // this record from being taken for the new one.
        std::lock_guard<std::mutex> g(mWait);
        bWaiting = true;
        bReported = false;
        ulReportCode = kNoReport;
    }
    /* pushed stream, under m_pushLock */
    int lSocket = -1;
    // Tells what lSocket is: the listener while true, the camera's accepted connection once false.
    bool bListening = false;
    bool bArmed = false; /* the camera's address is known: connections may be accepted */
    // The camera's address as text, compared with the peer of each incoming connection. It stays
    // empty until StartStream learns it from the core.
    char szPeerIP[kRmMaxIpLen + 1] = {};
    std::shared_ptr<PushBuf> pPush;
};

RmEx::RmEx(uint64_t ulSessions, EventFn fnState, RmCore::DataFn fnData, RmCore::DataFn fnFrame, RmCore::LogFn fnLog,
           const RM_TIMINGS_S &stCoreTimings, const RM_EX_TIMINGS_S &stTimings)
    : m_ulSessions(ulSessions), m_fnState(std::move(fnState)), m_fnData(std::move(fnData)),
      m_fnFrame(std::move(fnFrame)), m_fnLog(std::move(fnLog)), m_stCoreTimings(stCoreTimings), m_stTimings(stTimings)
{}

// The pushed-stream thread goes first because it uses both the core and the records. The sockets
// are closed last, when no thread is left that could use them.
RmEx::~RmEx()
{
    m_bRun.store(false);
    Wake();
    // Init can fail before the thread exists, and then there is nothing to join.
    if (m_bThreadStarted)
        TAVO_SDK_thr_join(m_thread);
    m_pCore.reset(); /* its threads end before the records they report to */
    if (m_pstRecords)
        for (uint64_t i = 0; i < m_ulSessions; ++i)
            if (m_pstRecords[i].lSocket >= 0)
                ::close(m_pstRecords[i].lSocket);
}

void RmEx::Log(uint32_t ulLevel, uint32_t ulLine, const char *pcFormat, ...)
{
    va_list ap;
    va_start(ap, pcFormat);
    RmCore::LogV(m_fnLog, ulLevel, kRmExSource, ulLine, pcFormat, ap);
    va_end(ap);
}

// A macro rather than a function, so that __LINE__ is the line of the caller.
#define RMEX_LOG(level, ...) Log((level), __LINE__, __VA_ARGS__)

void RmEx::Wake()
{
    m_wake.Wake();
}

// A wait already in progress keeps the values it copied at its start; new values count from the
// next wait on.
void RmEx::SetTimings(const RM_TIMINGS_S *pstCore, const RM_EX_TIMINGS_S *pstEx)
{
    if (pstCore != nullptr && m_pCore)
        m_pCore->SetTimings(*pstCore);
    if (pstEx != nullptr) {
        std::lock_guard<std::mutex> g(m_timingLock);
        m_stTimings = *pstEx;
    }
}

// Builds the parts in order of dependence: records first, since the core's reports index them,
// then the core, the wake pipe and last the thread that uses all three. After a failure the parts
// already built stay for the destructor to take down.
uint32_t RmEx::Init()
{
    m_pstRecords.reset(new (std::nothrow) VDR_RMEX_SESSION_S[m_ulSessions]);
    if (!m_pstRecords)
        return RM_ERR_NOMEM;
    m_pCore.reset(new (std::nothrow) RmCore(
        m_ulSessions, [this](uint64_t n, uint32_t c) { StateReport(n, c); },
        [this](uint64_t n, const uint8_t *p, uint32_t l) {
            if (m_fnData)
                m_fnData(n, p, l);
        },
        m_fnLog, m_stCoreTimings));
    if (!m_pCore || m_pCore->Start() != RM_OK)
        return RM_ERR_FAILED;
    if (!m_wake.Open())
        return RM_ERR_FAILED;
    // Must be set before the thread is created, because its loop ends as soon as it reads false.
    m_bRun.store(true);
    auto entry = [](void *p) -> void * {
        static_cast<RmEx *>(p)->TcpDataRcvProc();
        return nullptr;
    };
    if (TAVO_SDK_thr_create(entry, this, 0, 0, 0, &m_thread) != 0) {
        m_bRun.store(false);
        return RM_ERR_FAILED;
    }
    m_bThreadStarted = true;
    RMEX_LOG(RM_LOG_INFO, "TAVO_RM_Init Succeed");
    return RM_OK;
}

/* Waits for the record's report; kNoReport when none came in time. Leaves bWaiting cleared. */
uint32_t RmEx::WaitReport(VDR_RMEX_SESSION_S &r, uint32_t *pulCode)
{
    uint32_t waitMs;
    {
        // The time-out is copied out first so that m_timingLock is not held during the wait, which
        // would block SetTimings.
        std::lock_guard<std::mutex> g(m_timingLock);
        waitMs = m_stTimings.ulReportWaitMs;
    }
    std::unique_lock<std::mutex> lk(r.mWait);
    // The predicate covers a report that came before the wait began: bReported is then already
    // true and the call returns at once.
    SDK_WaitForMs(lk, r.cvWait, waitMs, [&] { return r.bReported; });
    *pulCode = r.bReported ? r.ulReportCode : kNoReport;
    // Cleared under the same lock that read the outcome. A report arriving a moment later finds
    // bWaiting false and is treated as one nobody waits for.
    r.bWaiting = false;
    r.bReported = false;
    return *pulCode;
}

// Runs on the caller's thread: take a session, arm the record, open the listener if needed, start
// the core's task, then block for its report. Each failure exit has to clear bWaiting again, or a
// later report would be stored for a call that has gone.
uint32_t RmEx::StartStream(const char *pcURL, int32_t enStreamType, const char *szLocalIP, uint16_t usLocalPort,
                           int32_t bKeepAlive, uint64_t *pulSessionNo, char *pcSessionID)
{
    if (pcURL == nullptr || szLocalIP == nullptr || pulSessionNo == nullptr || pcSessionID == nullptr)
        return RM_ERR_PARAM;
    uint64_t n = 0;
    if (m_pCore->SelectSession(&n) != RM_OK) {
        RMEX_LOG(RM_LOG_ERROR, "RTSP Session Full!");
        return RM_ERR_FAILED;
    }
    VDR_RMEX_SESSION_S &r = m_pstRecords[n];
    // Armed before CreateStreamTask because the core's threads may report before that call
    // returns. Unarmed, a quick PLAY_OK would be handled in StateReport as an abandoned start and
    // torn down.
    r.ArmWait();
    auto stopWaiting = [&] {
        std::lock_guard<std::mutex> g(r.mWait);
        r.bWaiting = false;
    };
    // An empty local address with one of the two private TCP types means that the camera connects
    // to us and pushes frames. With any non-empty address no listener is opened.
    bool listener =
        (enStreamType == RM_STREAM_PRIVATE1_TCP || enStreamType == RM_STREAM_PRIVATE2_TCP) && szLocalIP[0] == '\0';
    if (listener && InitTcpRecv(usLocalPort, r) != RM_OK) {
        RMEX_LOG(RM_LOG_ERROR, "RM_InitTcpRecv error!");
        // SelectSession holds the session for this call; without giving it back here, no later
        // search would find it free.
        m_pCore->ReleaseSession(n);
        stopWaiting();
        return RM_ERR_FAILED;
    }
    *pulSessionNo = n;
    uint32_t ret = m_pCore->CreateStreamTask(n, pcURL, enStreamType, szLocalIP, usLocalPort, bKeepAlive);
    if (ret != RM_OK) {
        RMEX_LOG(RM_LOG_ERROR, "RM_CreateStreamTask error!");
        if (listener)
            ReleasePushed(r);
        stopWaiting();
        return ret;
    }
    if (listener) {
        /* only the camera this session talks to may deliver pushed frames */
        std::lock_guard<std::mutex> g(m_pushLock);
        // If the core knows no address, the listener stays unarmed and is left out of the poll
        // set, so no connection is accepted.
        if (m_pCore->GetServerIP(n, r.szPeerIP, sizeof(r.szPeerIP)))
            r.bArmed = true;
        // The thread may be blocked in poll on a set built without this listener; waking it makes
        // it rebuild the set now rather than at the end of its wait.
        Wake();
    }
    uint32_t code = 0;
    WaitReport(r, &code);
    uint32_t result = RM_ERR_FAILED;
    const StartFailure *failure = nullptr;
    for (const StartFailure &f : kStartFailures)
        if (f.ulReport == code)
            failure = &f;
    if (code == RM_SESSION_PLAY_OK) {
        *pulSessionNo = n;
        result = RM_OK;
        // A missing session ID does not fail a stream that plays; the caller gets an empty string
        // instead.
        if (m_pCore->GetSessionID(n, pcSessionID) != RM_OK)
            pcSessionID[0] = '\0';
    } else if (failure != nullptr) {
        result = failure->ulResult;
        RMEX_LOG(RM_LOG_ERROR, "%s", failure->pcLog);
    } else
        RMEX_LOG(RM_LOG_ERROR, "VDR_COMMON_FAILED TAVO_RM_StartStream[%u]", code);
    // Also done after a time-out, when the session may still come up. StateReport then sees its
    // PLAY_OK with nobody waiting and stops it.
    if (result != RM_OK && listener)
        ReleasePushed(r);
    char acUrl[kRmMaxUrlLen + 16];
    // The URL may carry a user name and password, so the log gets the copy made by RM_MaskUrl and
    // not pcURL itself.
    RM_MaskUrl(pcURL, acUrl, sizeof(acUrl));
    RMEX_LOG(RM_LOG_INFO, "TAVO_RM_StartStream Done=%u SessionNo:%lu/%s Type=%d Dest:%s:%d \r\n", result,
             static_cast<unsigned long>(n), acUrl, enStreamType, szLocalIP, usLocalPort);
    return result;
}

// Blocks for the report and then for the session's return to the table. With the default 10000 ms
// for each wait, a stop can take about 20 seconds.
uint32_t RmEx::StopStream(uint64_t ulSessionNo)
{
    if (ulSessionNo >= m_ulSessions) {
        RMEX_LOG(RM_LOG_ERROR, "Session Num Invalid[%lu]", static_cast<unsigned long>(ulSessionNo));
        return RM_ERR_PARAM;
    }
    VDR_RMEX_SESSION_S &r = m_pstRecords[ulSessionNo];
    // Armed before the core is asked, so that an answer to the TEARDOWN cannot slip past before
    // the wait begins.
    r.ArmWait();
    bool follows = false;
    uint32_t ret = m_pCore->StopStream(ulSessionNo, &follows);
    // No report will follow for this call, so waiting would only run into the time-out. If the
    // core refused the stop, the pushed stream is left running.
    if (ret != RM_OK || !follows) {
        std::lock_guard<std::mutex> g(r.mWait);
        r.bWaiting = false;
        if (ret == RM_OK)
            ReleasePushed(r); /* the session had ended already */
        return ret;
    }
    uint32_t code = 0;
    WaitReport(r, &code);
    // Without a report the session has not ended yet, and waiting for its release would just
    // double the delay.
    if (code != kNoReport) {
        uint32_t waitMs;
        {
            std::lock_guard<std::mutex> g(m_timingLock);
            waitMs = m_stTimings.ulReportWaitMs;
        }
        m_pCore->WaitSessionReleased(ulSessionNo, waitMs);
    }
    uint32_t result;
    // Only an answered TEARDOWN counts as success. Codes without a case of their own, such as
    // RM_SESSION_AUTH_FAILED, become RM_ERR_FAILED.
    switch (code) {
    case RM_SESSION_TEARDOWN_OK:
        result = RM_OK;
        break;
    case RM_SENDMSG_FAILED:
        result = RM_ERR_NET_FAILED;
        break;
    case RM_SESSION_TIMEOUT:
    case kNoReport:
        result = RM_ERR_NET_TIMEOUT;
        break;
    case RM_SESSION_ERROR:
        result = RM_ERR_SHAKE_ERROR;
        break;
    default:
        result = RM_ERR_FAILED;
        break;
    }
    // Comes after the wait, whatever its outcome, so the listener port and buffer are free when
    // the call returns.
    ReleasePushed(r);
    return result;
}

// Called by the core with each session outcome. It either hands the code to the blocked start or
// stop, or turns it into an event for the owner.
void RmEx::StateReport(uint64_t ulSessionNo, uint32_t ulCode)
{
    if (ulSessionNo >= m_ulSessions)
        return;
    VDR_RMEX_SESSION_S &r = m_pstRecords[ulSessionNo];
    unsigned long no = static_cast<unsigned long>(ulSessionNo);
    {
        std::lock_guard<std::mutex> g(r.mWait);
        // The test and the hand-over share one hold of mWait with the time-out check in
        // WaitReport, so a report goes to exactly one of the two paths.
        if (r.bWaiting) {
            r.ulReportCode = ulCode;
            r.bReported = true;
            r.cvWait.notify_one();
            RMEX_LOG(RM_LOG_DEBUG, "RM_StateReport Channel=%lu SetEvent[%u]", no, ulCode);
            return;
        }
    }
    // A name is set only for codes that mean the session failed, and it doubles as the test below
    // for telling the owner. Refused credentials and other refusals reach the owner as the same
    // event.
    uint32_t event = 0;
    const char *name = nullptr;
    switch (ulCode) {
    case RM_SENDMSG_FAILED:
        event = RM_EVENT_NET_FAILED;
        name = "RM_SENDMSG_FAILED";
        break;
    case RM_SESSION_TIMEOUT:
        event = RM_EVENT_TIMEOUT;
        name = "RM_SESSION_TIMEOUT";
        break;
    case RM_SESSION_ERROR:
        event = RM_EVENT_SESSION_ERROR;
        name = "RM_SESSION_ERROR";
        break;
    case RM_SESSION_AUTH_FAILED:
        event = RM_EVENT_SESSION_ERROR;
        name = "RM_SESSION_AUTH_FAILED";
        break;
    case RM_STREAMNUM_FULL:
        event = RM_EVENT_STREAMNUM_FULL;
        name = "RM_STREAMNUM_FULL";
        break;
    default:
        break;
    }
    if (name != nullptr) {
        ReleasePushed(r);
        // Runs on the core's reporting thread with no lock held here. A blocking start or stop
        // made from inside this callback would hold up the very thread that has to deliver its
        // report.
        if (m_fnState)
            m_fnState(ulSessionNo, event);
        RMEX_LOG(RM_LOG_DEBUG, "%s", name);
    } else if (ulCode == RM_SESSION_PLAY_OK) {
        /* the stream came up after its start gave up waiting: nobody will stop it, so stop it */
        RMEX_LOG(RM_LOG_WARN, "[Warning] Session State[%u]: start gave up, tearing the stream down", ulCode);
        ReleasePushed(r);
        // The core is called directly, without arming the record, because waiting on this thread
        // would block the report. The RM_SESSION_TEARDOWN_OK that follows comes back into this
        // method and is only logged.
        m_pCore->StopStream(ulSessionNo);
    } else
        RMEX_LOG(RM_LOG_WARN, "[Warning] Session State[%u]", ulCode);
    RMEX_LOG(RM_LOG_DEBUG, "RM_StateReport Channel=%lu ReportSubFunction[%u]", no, ulCode);
}

/* ---- pushed JPEG stream ---- */

uint32_t RmEx::InitTcpRecv(uint16_t usPort, VDR_RMEX_SESSION_S &r)
{
    RMEX_LOG(RM_LOG_ERROR, "RM_InitTcpRecv");
    auto push = std::make_shared<PushBuf>();
    push->pucBuf.reset(new (std::nothrow) uint8_t[kRmJpegBufLen]);
    if (!push->pucBuf)
        return RM_ERR_NOMEM;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return RM_ERR_FAILED;
    // Lets the port be bound again while connections of an earlier stream on it are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(usPort);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    // A copy, so that m_timingLock is free during the pauses between attempts.
    RM_EX_TIMINGS_S t;
    {
        std::lock_guard<std::mutex> g(m_timingLock);
        t = m_stTimings;
    }
    bool bound = false;
    // With the defaults of 3 attempts and 10000 ms, a port that stays busy costs two pauses, about
    // 20 seconds, before the start fails; there is no pause after the last attempt.
    for (uint32_t attempt = 0; attempt < t.ulBindAttempts && !bound; ++attempt) {
        bound = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
        if (!bound) {
            RMEX_LOG(RM_LOG_WARN, "bind port %d failed (%s), attempt %u", usPort, std::strerror(errno), attempt + 1);
            if (attempt + 1 < t.ulBindAttempts)
                TAVO_SDK_sleep_ms(t.ulBindRetryMs);
        }
    }
    if (!bound || ::listen(fd, kRmListenBacklog) != 0) {
        ::close(fd);
        return RM_ERR_FAILED;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> g(m_pushLock);
        // A listener or buffer left on the record by an earlier stream is dropped here. Marking
        // the old buffer released stops a parse still running on it from delivering further
        // frames.
        if (r.lSocket >= 0)
            ::close(r.lSocket);
        if (r.pPush)
            r.pPush->bReleased.store(true);
        r.lSocket = fd;
        r.bListening = true;
        // The listener queues connections from here on, but none is accepted until StartStream has
        // filled in the camera's address.
        r.bArmed = false;
        r.szPeerIP[0] = '\0';
        r.pPush = std::move(push);
    }
    Wake();
    return RM_OK;
}

// May be called for any record and more than once: with neither socket nor buffer it does nothing.
// It takes m_pushLock itself, so a caller must not hold it.
void RmEx::ReleasePushed(VDR_RMEX_SESSION_S &r)
{
    std::lock_guard<std::mutex> g(m_pushLock);
    if (r.lSocket < 0 && !r.pPush)
        return;
    if (r.lSocket >= 0) {
        ::close(r.lSocket);
        r.lSocket = -1;
    }
    if (r.pPush) {
        // Set before the reference is dropped, so a parse in progress in ServeSocket sees it at
        // its next frame and delivers no more.
        r.pPush->bReleased.store(true);
        r.pPush.reset();
    }
    r.bListening = false;
    r.bArmed = false;
    RMEX_LOG(RM_LOG_INFO, "UnInit Tcp Data Recv");
}

// Each round takes a snapshot of the sockets under m_pushLock, polls it unlocked and serves what
// is ready. The lock is free during poll, so starts and stops are not held up.
void RmEx::TcpDataRcvProc()
{
    pthread_setname_np(pthread_self(), "RM_TcpDataRcvProc");
    std::vector<pollfd> fds;
    std::vector<uint64_t> owners;
    fds.reserve(m_ulSessions + 1);
    owners.reserve(m_ulSessions + 1);
    while (m_bRun.load()) {
        fds.clear();
        owners.clear();
        fds.push_back({m_wake.ReadFd(), POLLIN, 0});
        // A filler for the wake pipe, so that owners[k] belongs to fds[k]; the serving loop starts
        // at 1 and never uses it.
        owners.push_back(0);
        {
            std::lock_guard<std::mutex> g(m_pushLock);
            for (uint64_t i = 0; i < m_ulSessions; ++i) {
                VDR_RMEX_SESSION_S &r = m_pstRecords[i];
                // A connected socket is always polled, a listener only once armed.
                if (r.lSocket >= 0 && (!r.bListening || r.bArmed)) {
                    fds.push_back({r.lSocket, POLLIN, 0});
                    owners.push_back(i);
                }
            }
        }
        uint32_t waitMs;
        {
            std::lock_guard<std::mutex> g(m_timingLock);
            waitMs = m_stTimings.ulRecvWaitMs;
        }
        int n = ::poll(fds.data(), fds.size(), static_cast<int>(waitMs));
        if (n < 0) {
            // An interrupted poll is repeated at once. After other errors the pause keeps a
            // lasting failure from spinning the loop.
            if (errno != EINTR)
                TAVO_SDK_sleep_ms(1000);
            continue;
        }
        // Unread bytes in the pipe would make every following poll return immediately.
        if (fds[0].revents != 0)
            m_wake.Drain();
        for (size_t k = 1; k < fds.size(); ++k)
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR))
                ServeSocket(owners[k], fds[k].fd);
    }
}

// One step for one ready socket: accept the camera's connection, or read once and parse. Socket
// work is done under m_pushLock; the parser and the owner's callbacks run after it is released.
void RmEx::ServeSocket(uint64_t ulSessionNo, int lSocket)
{
    VDR_RMEX_SESSION_S &r = m_pstRecords[ulSessionNo];
    unsigned long no = static_cast<unsigned long>(ulSessionNo);
    std::shared_ptr<PushBuf> push;
    bool lost = false;
    {
        std::lock_guard<std::mutex> g(m_pushLock);
        if (r.lSocket != lSocket || !r.pPush)
            return; /* released or replaced since the poll */
        if (r.bListening) {
            sockaddr_in peer{};
            socklen_t l = sizeof(peer);
            // The listener is non-blocking, so a connection that vanished since the poll cannot
            // hang this call while it holds m_pushLock.
            int conn = ::accept4(lSocket, reinterpret_cast<sockaddr *>(&peer), &l, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (conn < 0) {
                // Passing conditions that leave the listener usable; any other error gives up the
                // pushed stream.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                    return;
                RMEX_LOG(RM_LOG_ERROR, "Session[%lu] accept of the pushed stream failed (%s)", no,
                         std::strerror(errno));
                lost = true;
            } else {
                char acPeer[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &peer.sin_addr, acPeer, sizeof(acPeer));
                if (std::strcmp(acPeer, r.szPeerIP) != 0) {
                    /* someone else than the camera: refuse and keep waiting for the camera */
                    RMEX_LOG(RM_LOG_WARN, "Session[%lu] pushed connection from %s refused (camera %s)", no, acPeer,
                             r.szPeerIP);
                    ::close(conn);
                    return;
                }
                ::close(lSocket);
                // The connection takes the listener's place in the record, so a session accepts
                // one camera connection and the next round polls that one for data.
                r.lSocket = conn;
                r.bListening = false;
                RMEX_LOG(RM_LOG_INFO, "Session[%lu] pushed stream connected from %s", no, acPeer);
                return;
            }
        } else {
            push = r.pPush;
            // A full buffer would make the recv below ask for 0 bytes and return 0, which reads as
            // end of stream. Dropping the unfinished data keeps the connection alive.
            if (push->ulFrameLen == kRmJpegBufLen) {
                RMEX_LOG(RM_LOG_WARN, "Buffer For Tcp Data Full;Drop All Data");
                push->ulFrameLen = 0;
            }
            ssize_t got =
                ::recv(lSocket, push->pucBuf.get() + push->ulFrameLen, kRmJpegBufLen - push->ulFrameLen, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            if (got <= 0) {
                RMEX_LOG(RM_LOG_ERROR, "Session[%lu] pushed stream closed (%s)", no,
                         got == 0 ? "end of stream" : std::strerror(errno));
                lost = true;
            } else
                push->ulFrameLen += static_cast<size_t>(got);
        }
        // Does the work of ReleasePushed in place, since calling it here would lock m_pushLock a
        // second time and deadlock.
        if (lost) {
            ::close(r.lSocket);
            r.lSocket = -1;
            r.bListening = false;
            r.bArmed = false;
            if (r.pPush)
                r.pPush->bReleased.store(true);
            r.pPush.reset();
            RMEX_LOG(RM_LOG_INFO, "UnInit Tcp Data Recv");
        }
    }
    if (lost) {
        /* the pushed stream is gone: end a session that still plays and tell the owner; after a
         * TEARDOWN the camera closing it is the normal end */
        uint32_t st = m_pCore->GetSessionState(ulSessionNo);
        // In other states the owner gets no event from here. When the camera answers the TEARDOWN
        // sent now, StateReport only logs it, so the owner hears of the loss once.
        if (st == VDR_SESSION_KEEPALIVE || st == VDR_SESSION_OPTION_WAIT || st == VDR_SESSION_STREAMING) {
            m_pCore->StopStream(ulSessionNo);
            if (m_fnState)
                m_fnState(ulSessionNo, RM_EVENT_NET_FAILED);
        }
        return;
    }

    /* frame step: only this thread parses the buffer */
    struct Ctx {
        RmEx *self;
        PushBuf *push;
        uint64_t no;
    } ctx{this, push.get(), ulSessionNo};
    auto onFrame = [](void *p, const uint8_t *frame, size_t len) {
        Ctx &c = *static_cast<Ctx *>(p);
        // Checked for each frame: if a stop comes while the buffer holds several complete frames,
        // the remaining ones are not delivered. A callback already running is not interrupted.
        if (!c.push->bReleased.load() && c.self->m_fnFrame)
            c.self->m_fnFrame(c.no, frame, static_cast<uint32_t>(len));
        c.self->Log(RM_LOG_DEBUG, __LINE__, "<<< One Jpeg Out >>> size:%zu", len);
    };
    auto onDrop = [](void *p, const RM_JPEG_STEP_S *st) {
        Ctx &c = *static_cast<Ctx *>(p);
        if (st->enAction == RM_JPEG_DROP)
            c.self->Log(RM_LOG_WARN, __LINE__, "%s [kind %u, length %u]", st->pcWhy, st->ulKind, st->ulL);
        else
            c.self->Log(RM_LOG_WARN, __LINE__, "%s", st->pcWhy);
    };
    // The result is the number of bytes still unconsumed at the front. If 300 bytes of a partial
    // frame remain, the next recv appends at offset 300.
    push->ulFrameLen = RM_ParseJpegTcpData(push->pucBuf.get(), push->ulFrameLen, kRmJpegBufLen, onFrame, onDrop, &ctx);
}

/* ---- the process-wide interface ---- */

uint32_t TAVO_RM_Init(uint64_t ulSessions, RM_EX_STATE_CB pfnState, RM_DATA_CB pfnData, RM_DATA_CB pfnFrame,
                      RM_LOG_CB pfnLog)
{
    // Held through the whole start, so two simultaneous calls cannot both build an interface.
    std::lock_guard<std::mutex> g(g_exLock);
    if (g_pstEx != nullptr)
        return RM_ERR_ALREADY_INIT;
    RmCore::LogFn log;
    // The text is already formatted. Passing it as an argument to "%s" keeps a percent sign in it
    // from being read as a conversion.
    if (pfnLog != nullptr)
        log = [pfnLog](uint32_t l, const char *f, uint32_t line, const char *t) { pfnLog(l, f, line, "%s", t); };
    RmEx::EventFn state;
    if (pfnState != nullptr)
        state = pfnState;
    RmCore::DataFn data, frame;
    if (pfnData != nullptr)
        data = pfnData;
    if (pfnFrame != nullptr)
        frame = pfnFrame;
    auto *ex = new (std::nothrow) RmEx(ulSessions, state, data, frame, log, g_stCoreTimings, g_stExTimings);
    if (ex == nullptr)
        return RM_ERR_NOMEM;
    uint32_t ret = ex->Init();
    // Adoption comes after a successful Init because RM_AdoptCore expects a started core. On
    // failure g_pstEx stays null, so a later call may try again.
    if (ret != RM_OK || !RM_AdoptCore(&ex->Core())) {
        /* a core started on its own (RM_Init) cannot serve the interface as well */
        delete ex;
        return ret != RM_OK ? ret : RM_ERR_FAILED;
    }
    g_pstEx = ex;
    return RM_OK;
}

static RmEx *Ex()
{
    // The lock covers only the reading of the pointer. The object is never freed once published,
    // so callers can block in it for seconds without holding up other calls.
    std::lock_guard<std::mutex> g(g_exLock);
    return g_pstEx;
}

uint32_t TAVO_RM_StartStream(const char *pcURL, int32_t enStreamType, const char *szLocalIP, uint16_t usLocalPort,
                             int32_t bKeepAlive, uint64_t *pulSessionNo, char *pcSessionID)
{
    RmEx *ex = Ex();
    return ex ? ex->StartStream(pcURL, enStreamType, szLocalIP, usLocalPort, bKeepAlive, pulSessionNo, pcSessionID)
              : RM_ERR_FAILED;
}

uint32_t TAVO_RM_StopStream(uint64_t ulSessionNo)
{
    RmEx *ex = Ex();
    return ex ? ex->StopStream(ulSessionNo) : RM_ERR_FAILED;
}

void TAVO_RM_SetTimings(const RM_TIMINGS_S *pstCore, const RM_EX_TIMINGS_S *pstEx)
{
    std::lock_guard<std::mutex> g(g_exLock);
    if (pstCore != nullptr)
        g_stCoreTimings = *pstCore;
    if (pstEx != nullptr)
        g_stExTimings = *pstEx;
    // The stored copies alone would not reach an interface that is already running, so it gets the
    // new values as well.
    if (g_pstEx != nullptr)
        g_pstEx->SetTimings(pstCore, pstEx);
}
