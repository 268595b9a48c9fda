/*
 * vdr_rm.cpp - the RTSP client core: session table, message ring, receive and main threads,
 * session state machine.
 *
 * Threads and data:
 *  - callers (select, start, stop, session id) and the main thread change a session's control
 *    fields under m_lock; the blocking name lookup and connect of a start run outside it;
 *  - the receive thread owns every session's receive buffer; it takes m_lock only to check that
 *    the socket it polled is still the session's and to read from it (non-blocking), or to
 *    close it when the camera closed the connection;
 *  - replies go from the receive thread to the main thread through the message ring (one
 *    producer, one consumer, no lock); interleaved media goes straight to the data callback;
 *  - state reports are made after m_lock is released. A session that ended stays reserved
 *    until its report was delivered, so a new start cannot take the report of the old stream.
 */
#include "vdr_rm.h"
#include "sdk_clock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "tavo_sdk_os.h"

namespace {

constexpr const char *kRmSource = "vdr_rm";
constexpr size_t kLogLineLen = 1024;

bool IsStreaming(uint32_t st)
{
    return st == VDR_SESSION_KEEPALIVE || st == VDR_SESSION_OPTION_WAIT || st == VDR_SESSION_STREAMING;
}

/* Stream types whose media comes interleaved on the RTSP connection. */
bool MediaOnConnection(int32_t t)
{
    return t == RM_STREAM_RTP_TCP || t == RM_STREAM_TS_TCP;
}

std::mutex g_coreLock;
RmCore *g_pstCore = nullptr; /* the process-wide core: started once, never freed */
RM_TIMINGS_S g_stTimings = kRmDefaultTimings;

} // namespace

struct RmCore::VDR_RTSP_SESSION_S {
    uint64_t ulSessionNo = 0;
    RM_WIRE_SESSION_S stWire{};
    int32_t bKeepAlive = 0;
    int lSocket = -1;
    std::atomic<uint64_t> ulSocketGen{0}; /* changes whenever the socket opens or closes */
    bool bConnLost = false;               /* the receive thread found the connection closed */
    uint64_t ulCSeq = 0;
    uint64_t ulStateCode = 0;
    uint32_t enState = VDR_SESSION_IDLE;
    int64_t tLastActive = 0; /* ms: last request sent or reply matched */
    int64_t tKeepAlive = 0;  /* ms: last keep-alive OPTIONS; 0 forces the next one */
    std::atomic<int64_t> tLastMedia{0};
    uint64_t ulKeepAliveCount = 0;
    bool bTaken = false;    /* selected or started; cleared once its end was reported */
    bool bStarting = false; /* a start is resolving or connecting */
    bool bAuthRefused = false;
    /* receive thread only */
    std::unique_ptr<uint8_t[]> pcRcvBuf;
    size_t lCurRcvLen = 0;
    uint32_t ulRcvState = 0;
    uint64_t ulRcvGen = ~0ull;
};

RmCore::RmCore(uint64_t ulSessions, StateFn fnState, DataFn fnData, LogFn fnLog, const RM_TIMINGS_S &stTimings)
    : m_ulSessions(ulSessions), m_fnState(std::move(fnState)), m_fnData(std::move(fnData)), m_fnLog(std::move(fnLog)),
      m_stTimings(stTimings)
{}

RmCore::~RmCore()
{
    m_bRun.store(false);
    WakeMain();
    WakeRecv();
    if (m_bMainStarted)
        TAVO_SDK_thr_join(m_mainThread);
    if (m_bRecvStarted)
        TAVO_SDK_thr_join(m_recvThread);
    if (m_pstSessions) {
        for (uint64_t i = 0; i < m_ulSessions; ++i)
            if (m_pstSessions[i].lSocket >= 0)
                ::close(m_pstSessions[i].lSocket);
    }
}

void RmCore::LogV(const LogFn &fnLog, uint32_t ulLevel, const char *pcSource, uint32_t ulLine, const char *pcFormat,
                  va_list ap)
{
    if (!fnLog)
        return;
    char acText[kLogLineLen];
    std::vsnprintf(acText, sizeof(acText), pcFormat, ap);
    fnLog(ulLevel, pcSource, ulLine, acText);
}

void RmCore::Log(uint32_t ulLevel, uint32_t ulLine, const char *pcFormat, ...)
{
    va_list ap;
    va_start(ap, pcFormat);
    LogV(m_fnLog, ulLevel, kRmSource, ulLine, pcFormat, ap);
    va_end(ap);
}

#define RM_LOG(level, ...) Log((level), __LINE__, __VA_ARGS__)

int64_t RmCore::Now() const
{
    return SDK_NowMs(); // the SDK's clock: every time-out of the state machine is measured on it
}

void RmCore::SetTimings(const RM_TIMINGS_S &stTimings)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_stTimings = stTimings;
}

uint32_t RmCore::Start()
{
    if (m_ulSessions == 0)
        return RM_ERR_PARAM;
    m_pstSessions.reset(new (std::nothrow) VDR_RTSP_SESSION_S[m_ulSessions]);
    if (!m_pstSessions) {
        RM_LOG(RM_LOG_ERROR, "fail to VDR_MALLOC VDR_RTSP_SESSION_S");
        return RM_ERR_FAILED;
    }
    for (uint64_t i = 0; i < m_ulSessions; ++i) {
        m_pstSessions[i].ulSessionNo = i;
        m_pstSessions[i].pcRcvBuf.reset(new (std::nothrow) uint8_t[kRmRcvBufLen]);
        if (!m_pstSessions[i].pcRcvBuf) {
            RM_LOG(RM_LOG_ERROR, "fail to VDR_MALLOC SocketBuf");
            return RM_ERR_FAILED;
        }
    }
    m_ulRingSlots = kRmRingSlotsPerSession * m_ulSessions;
    m_pcRing.reset(new (std::nothrow) char[m_ulRingSlots * kRmMsgBufLen]);
    m_pulRingLen.reset(new (std::nothrow) uint32_t[m_ulRingSlots]);
    if (!m_pcRing || !m_pulRingLen) {
        RM_LOG(RM_LOG_ERROR, "fail to VDR_MALLOC pcRtspMsgBuf[%lu]", static_cast<unsigned long>(m_ulRingSlots));
        return RM_ERR_FAILED;
    }
    if (!m_recvWake.Open()) {
        RM_LOG(RM_LOG_ERROR, "fail to open the wake-up pipe, errno %d", errno);
        return RM_ERR_FAILED;
    }
    m_bRun.store(true);
    auto recvEntry = [](void *p) -> void * {
        static_cast<RmCore *>(p)->ClientRcvProc();
        return nullptr;
    };
    auto mainEntry = [](void *p) -> void * {
        static_cast<RmCore *>(p)->MainProc();
        return nullptr;
    };
    if (TAVO_SDK_thr_create(recvEntry, this, 0, 0, 0, &m_recvThread) != 0) {
        m_bRun.store(false);
        return RM_ERR_FAILED;
    }
    m_bRecvStarted = true;
    if (TAVO_SDK_thr_create(mainEntry, this, 0, 0, 0, &m_mainThread) != 0) {
        m_bRun.store(false);
        return RM_ERR_FAILED;
    }
    m_bMainStarted = true;
    RM_LOG(RM_LOG_INFO, "RM_Init Succeed");
    return RM_OK;
}

/* ---- wake-ups ---- */

void RmCore::WakeMain()
{
    {
        std::lock_guard<std::mutex> g(m_wakeLock);
        ++m_ulWakeCount;
    }
    m_wakeCond.notify_one();
}

void RmCore::WakeRecv()
{
    m_recvWake.Wake();
}

RmWakePipe::~RmWakePipe()
{
    for (int fd : m_alFd)
        if (fd >= 0)
            ::close(fd);
}

bool RmWakePipe::Open()
{
    return ::pipe2(m_alFd, O_NONBLOCK | O_CLOEXEC) == 0;
}

void RmWakePipe::Wake()
{
    if (m_alFd[1] >= 0) {
        char c = 1;
        ssize_t n = ::write(m_alFd[1], &c, 1);
        (void)n; /* a full pipe already wakes the thread */
    }
}

void RmWakePipe::Drain()
{
    char drain[64];
    while (::read(m_alFd[0], drain, sizeof(drain)) > 0) {
    }
}

/* ---- message ring ---- */

bool RmCore::RingPut(const uint8_t *pucMsg, size_t ulLen)
{
    if (ulLen > kRmMaxMsgLen) {
        RM_LOG(RM_LOG_ERROR, "Msg size error[%zu]", ulLen);
        return false;
    }
    uint64_t w = m_ulRingWrite.load(std::memory_order_relaxed);
    uint64_t next = (w + 1) % m_ulRingSlots;
    if (next == m_ulRingRead.load(std::memory_order_acquire)) {
        RM_LOG(RM_LOG_ERROR, "!!!Rtsp Msg Buf Full!!!");
        return false;
    }
    char *slot = m_pcRing.get() + w * kRmMsgBufLen;
    std::memcpy(slot, pucMsg, ulLen);
    slot[ulLen] = '\0';
    m_pulRingLen[w] = static_cast<uint32_t>(ulLen);
    m_ulRingWrite.store(next, std::memory_order_release);
    WakeMain();
    return true;
}

bool RmCore::RingTake(char *pcOut, size_t *pulLen)
{
    uint64_t r = m_ulRingRead.load(std::memory_order_relaxed);
    if (r == m_ulRingWrite.load(std::memory_order_acquire))
        return false;
    size_t len = m_pulRingLen[r];
    std::memcpy(pcOut, m_pcRing.get() + r * kRmMsgBufLen, len + 1);
    *pulLen = len;
    m_ulRingRead.store((r + 1) % m_ulRingSlots, std::memory_order_release);
    return true;
}

bool RmCore::RingEmpty() const
{
    return m_ulRingRead.load(std::memory_order_acquire) == m_ulRingWrite.load(std::memory_order_acquire);
}

/* ---- receive thread ---- */

void RmCore::ClientRcvProc()
{
    pthread_setname_np(pthread_self(), "RM_ClientRcvProc");
    RM_LOG(RM_LOG_DEBUG, "RM_ClientRcvProc IN");
    std::vector<pollfd> fds;
    std::vector<std::pair<uint64_t, uint64_t>> owners; /* session number, socket generation */
    fds.reserve(m_ulSessions + 1);
    owners.reserve(m_ulSessions + 1);
    while (m_bRun.load()) {
        fds.clear();
        owners.clear();
        fds.push_back({m_recvWake.ReadFd(), POLLIN, 0});
        owners.push_back({0, 0});
        uint32_t waitMs;
        {
            std::lock_guard<std::mutex> g(m_lock);
            waitMs = m_stTimings.ulRecvWaitMs;
            for (uint64_t i = 0; i < m_ulSessions; ++i) {
                VDR_RTSP_SESSION_S &s = m_pstSessions[i];
                if (s.lSocket >= 0) {
                    fds.push_back({s.lSocket, POLLIN, 0});
                    owners.push_back({i, s.ulSocketGen.load(std::memory_order_relaxed)});
                }
            }
        }
        int r = ::poll(fds.data(), fds.size(), static_cast<int>(waitMs));
        if (r < 0) {
            if (errno != EINTR)
                TAVO_SDK_sleep_ms(1000);
            continue;
        }
        if (fds[0].revents != 0)
            m_recvWake.Drain();
        for (size_t k = 1; k < fds.size(); ++k) {
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR))
                RecvRtspMsg(m_pstSessions[owners[k].first], fds[k].fd, owners[k].second);
        }
    }
    RM_LOG(RM_LOG_DEBUG, "RM_ClientRcvProc OUT");
}

void RmCore::RecvRtspMsg(VDR_RTSP_SESSION_S &s, int lSocket, uint64_t ulGen)
{
    uint8_t *buf = s.pcRcvBuf.get();
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (s.lSocket != lSocket || s.ulSocketGen.load(std::memory_order_relaxed) != ulGen)
            return; /* closed or replaced since the poll */
        if (s.ulRcvGen != ulGen) {
            s.lCurRcvLen = 0;
            s.ulRcvState = 0;
            s.ulRcvGen = ulGen;
        }
        while (s.lCurRcvLen + kRmRcvChunk > kRmRcvBufLen) {
            RM_LOG(RM_LOG_WARN, "Unkwon Pack Cause Buffer Full:CorrectBufError");
            size_t drop = RM_CorrectBufError(buf, s.lCurRcvLen);
            std::memmove(buf, buf + drop, s.lCurRcvLen - drop);
            s.lCurRcvLen -= drop;
        }
        ssize_t n = ::recv(lSocket, buf + s.lCurRcvLen, kRmRcvChunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        if (n <= 0) {
            RM_LOG(RM_LOG_WARN, "Session[%lu] connection closed by the camera (%s)",
                   static_cast<unsigned long>(s.ulSessionNo), n == 0 ? "end of stream" : std::strerror(errno));
            CloseSocket(s);
            s.bConnLost = true;
            WakeMain();
            return;
        }
        s.lCurRcvLen += static_cast<size_t>(n);
    }

    struct Ctx {
        RmCore *self;
        VDR_RTSP_SESSION_S *s;
        uint64_t gen;
        size_t held;
    } ctx{this, &s, ulGen, s.lCurRcvLen};
    auto onUnit = [](void *p, const RM_UNIT_S *u, const uint8_t *unit) {
        Ctx &c = *static_cast<Ctx *>(p);
        RmCore &self = *c.self;
        if (u->enKind == RM_UNIT_INTERLEAVED) {
            if (u->ucChannel == 1)
                self.Log(RM_LOG_INFO, __LINE__, "---------->RTCP MSG<------------");
            else if (c.s->ulSocketGen.load(std::memory_order_relaxed) == c.gen) {
                c.s->tLastMedia.store(self.Now(), std::memory_order_relaxed);
                if (self.m_fnData)
                    self.m_fnData(c.s->ulSessionNo, unit + kRmInterleavedHeadLen,
                                  static_cast<uint32_t>(u->ulPayloadLen));
            }
        } else if (u->enKind == RM_UNIT_RTSP)
            self.RingPut(unit, u->ulTake);
        else {
            if (u->ulPayloadLen > 0)
                self.Log(RM_LOG_ERROR, __LINE__, "Error Pack Len[%zu]", u->ulPayloadLen);
            else
                self.Log(RM_LOG_WARN, __LINE__, "%s:CorrectBufError", u->pcWhy ? u->pcWhy : "Unkwon Pack Received");
            self.Log(RM_LOG_DEBUG, __LINE__, "lCurRcvLen[%zu], lRemoveStartPos[%zu].", c.held, u->ulTake);
        }
        c.held -= u->ulTake;
    };
    s.lCurRcvLen = RM_ConsumeUnits(buf, s.lCurRcvLen, onUnit, &ctx, &s.ulRcvState);
}

/* ---- main thread ---- */

void RmCore::MainProc()
{
    pthread_setname_np(pthread_self(), "RM_MainProc");
    RM_LOG(RM_LOG_DEBUG, "RM_MainProc IN");
    std::vector<Report> reports;
    reports.reserve(m_ulSessions + 1);
    std::unique_ptr<char[]> msg(new char[kRmMsgBufLen]);
    auto deliver = [&] {
        if (reports.empty())
            return;
        for (const Report &r : reports)
            if (m_fnState)
                m_fnState(r.ulSessionNo, r.ulCode);
        std::lock_guard<std::mutex> g(m_lock);
        for (const Report &r : reports) {
            VDR_RTSP_SESSION_S &s = m_pstSessions[r.ulSessionNo];
            if (r.ulCode != RM_SESSION_PLAY_OK && s.enState == VDR_SESSION_IDLE && !s.bStarting)
                s.bTaken = false;
        }
        m_releaseCond.notify_all();
        reports.clear();
    };
    while (m_bRun.load()) {
        uint32_t waitMs;
        {
            std::lock_guard<std::mutex> g(m_lock);
            waitMs = m_stTimings.ulMainWaitMs;
        }
        {
            // A polling interval in real time; the state machine's time-outs are measured on the
            // SDK's clock (Now()) at every look.
            std::unique_lock<std::mutex> wl(m_wakeLock);
            m_wakeCond.wait_for(wl, std::chrono::milliseconds(waitMs),
                                [&] { return m_ulWakeCount > 0 || !m_bRun.load(); });
            m_ulWakeCount = 0;
        }
        if (!m_bRun.load())
            break;
        size_t len = 0;
        while (RingTake(msg.get(), &len)) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                HandleReply(msg.get(), len);
            }
            deliver();
        }
        {
            std::lock_guard<std::mutex> g(m_lock);
            int64_t now = Now();
            bool ringEmpty = RingEmpty();
            for (uint64_t i = 0; i < m_ulSessions; ++i)
                ProcessSession(m_pstSessions[i], now, ringEmpty, reports);
        }
        deliver();
    }
    RM_LOG(RM_LOG_DEBUG, "RM_MainProc OUT");
}

void RmCore::HandleReply(const char *pcText, size_t ulLen)
{
    RM_REPLY_S r;
    const char *why = nullptr;
    if (RM_ParseRTSPMsg(pcText, ulLen, &r, &why) != RM_OK) {
        RM_LOG(RM_LOG_ERROR, "RM_ParseRTSPMsg ERR: %s", why ? why : "");
        return;
    }
    VDR_RTSP_SESSION_S *ps = nullptr;
    for (uint64_t i = 0; i < m_ulSessions; ++i) {
        VDR_RTSP_SESSION_S &s = m_pstSessions[i];
        if (s.enState != VDR_SESSION_IDLE && s.ulCSeq == r.ulCSeq) {
            ps = &s;
            break;
        }
    }
    if (ps == nullptr) {
        RM_LOG(RM_LOG_DEBUG, "No session waits for CSeq[%lu]", static_cast<unsigned long>(r.ulCSeq));
        return;
    }
    VDR_RTSP_SESSION_S &s = *ps;
    unsigned long no = static_cast<unsigned long>(s.ulSessionNo);
    uint64_t status = r.ulStateCode;
    s.tLastActive = Now();
    /* Any answer but 200 keeps its code and fails the step it answered. */
    auto refused = [&](uint32_t ulErrorState, const char *pcStep) {
        s.ulStateCode = status;
        s.enState = ulErrorState;
        RM_LOG(RM_LOG_ERROR, "%s Reply State[%lu]", pcStep, static_cast<unsigned long>(status));
    };
    switch (s.enState) {
    case VDR_SESSION_SETUP_WAIT:
        if (status == 200) {
            if (r.bSessionIdTooLong) {
                RM_LOG(RM_LOG_ERROR, "SETUP VIDEO Reply: session identifier longer than %zu characters",
                       kRmMaxSessionIdLen);
                s.ulStateCode = status;
                s.enState = VDR_SESSION_SETUP_ERROR;
                break;
            }
            std::memcpy(s.stWire.szSessionID, r.szSessionID, sizeof(s.stWire.szSessionID));
            s.enState = VDR_SESSION_SETUP_OK;
        } else if (status == 401) {
            s.ulStateCode = 401;
            if (s.stWire.bNeedAuth) {
                /* the credentials went with this SETUP and were refused: no endless loop */
                RM_LOG(RM_LOG_ERROR, "SETUP VIDEO Reply State[%lu], Credentials Refused",
                       static_cast<unsigned long>(status));
                s.bAuthRefused = true;
                s.enState = VDR_SESSION_SETUP_ERROR;
                break;
            }
            const char *whyAuth = nullptr;
            uint32_t ret = GetAuthenticateInfo(pcText, ulLen, &s.stWire, &whyAuth);
            if (ret != RM_OK) {
                RM_LOG(RM_LOG_ERROR, "GetAuthenticateInfo fail, error(%u): %s", ret, whyAuth ? whyAuth : "");
                s.bAuthRefused = true;
                s.enState = VDR_SESSION_SETUP_ERROR;
                break;
            }
            s.stWire.bNeedAuth = 1;
            s.enState = VDR_SESSION_SETUP;
            RM_LOG(RM_LOG_INFO, "SETUP VIDEO Reply State[%lu], Need Authenticate", static_cast<unsigned long>(status));
        } else
            refused(VDR_SESSION_SETUP_ERROR, "SETUP VIDEO");
        break;
    case VDR_SESSION_PLAY_WAIT:
        if (status == 200)
            s.enState = VDR_SESSION_PLAY_OK;
        else
            refused(VDR_SESSION_PLAY_ERROR, "PLAY");
        break;
    case VDR_SESSION_OPTION_WAIT:
        if (status == 200) {
            s.enState = VDR_SESSION_KEEPALIVE;
            s.ulKeepAliveCount = 0;
        } else
            refused(VDR_SESSION_OPTION_ERROR, "OPTION");
        break;
    case VDR_SESSION_TEARDOWN:
        if (status == 200)
            s.enState = VDR_SESSION_TEARDOWN_OK;
        else
            refused(VDR_SESSION_TEARDOWN_ERROR, "TEARDOWN");
        break;
    case VDR_SESSION_STREAMING:
        RM_LOG(RM_LOG_WARN, "Shouldn't Be Any Replay Msg For NoKeepAlive Session[%lu]", no);
        break;
    default:
        RM_LOG(RM_LOG_WARN, "Un-process Session[%lu] State=0x%x", no, s.enState);
        break;
    }
}

void RmCore::CloseSocket(VDR_RTSP_SESSION_S &s)
{
    if (s.lSocket >= 0) {
        ::shutdown(s.lSocket, SHUT_RDWR);
        ::close(s.lSocket);
        s.lSocket = -1;
        s.ulSocketGen.fetch_add(1, std::memory_order_relaxed);
    }
}

void RmCore::EndSession(VDR_RTSP_SESSION_S &s, uint32_t ulReport, std::vector<Report> &reports)
{
    CloseSocket(s);
    s.enState = VDR_SESSION_IDLE;
    s.bConnLost = false;
    reports.push_back({s.ulSessionNo, ulReport});
}

void RmCore::ProcessSession(VDR_RTSP_SESSION_S &s, int64_t llNow, bool bRingEmpty, std::vector<Report> &reports)
{
    unsigned long no = static_cast<unsigned long>(s.ulSessionNo);
    uint32_t st = s.enState;
    const RM_TIMINGS_S &t = m_stTimings;

    /* A connection the camera closed ends a set-up or a stream at once (after the replies that
     * came before the close were handled). */
    if (s.bConnLost && bRingEmpty && (IsStreaming(st) || st == VDR_SESSION_SETUP_WAIT || st == VDR_SESSION_PLAY_WAIT)) {
        RM_LOG(RM_LOG_ERROR, "RTSP Session[%u] Connection Lost No.%lu", st, no);
        EndSession(s, RM_SENDMSG_FAILED, reports);
        return;
    }
    /* A stream whose media stopped is lost. */
    if (IsStreaming(st) && MediaOnConnection(s.stWire.enStreamType) &&
        llNow - s.tLastMedia.load(std::memory_order_relaxed) >= static_cast<int64_t>(t.ulSilenceMs)) {
        RM_LOG(RM_LOG_ERROR, "RTSP Session[%u] Stream Silent No.%lu", st, no);
        EndSession(s, RM_SESSION_TIMEOUT, reports);
        return;
    }

    switch (st) {
    case VDR_SESSION_IDLE:
    case VDR_SESSION_STREAMING:
        break;
    case VDR_SESSION_MSG_ERROR:
        RM_LOG(RM_LOG_ERROR, "MSG ERROR No.%lu", no);
        EndSession(s, RM_SENDMSG_FAILED, reports);
        break;
    case VDR_SESSION_TEARDOWN:
        if (llNow - s.tLastActive >= static_cast<int64_t>(t.ulTeardownReplyMs)) {
            RM_LOG(RM_LOG_ERROR, "TEARDOWN Timeout No.%lu", no);
            EndSession(s, RM_SESSION_TIMEOUT, reports);
        }
        break;
    case VDR_SESSION_TEARDOWN_ERROR:
        RM_LOG(RM_LOG_ERROR, "TEARDOWN ERROR No.%lu", no);
        EndSession(s, RM_SESSION_ERROR, reports);
        break;
    case VDR_SESSION_TEARDOWN_OK:
        RM_LOG(RM_LOG_INFO, "VDR_SESSION_TEARDOWN_OK No.%lu", no);
        EndSession(s, RM_SESSION_TEARDOWN_OK, reports);
        break;
    case VDR_SESSION_SETUP:
        if (s.stWire.szVideoURL[0] == '\0') {
            std::memcpy(s.stWire.szVideoURL, s.stWire.szURL, sizeof(s.stWire.szVideoURL));
            RM_LOG(RM_LOG_DEBUG, "Use Passed-In URL For Stream Setup");
        }
        s.enState =
            SendRequest(s, RM_METHOD_SETUP, "MsgSetup") == RM_OK ? VDR_SESSION_SETUP_WAIT : VDR_SESSION_MSG_ERROR;
        break;
    case VDR_SESSION_SETUP_WAIT:
    case VDR_SESSION_PLAY_WAIT:
        if (llNow - s.tLastActive >= static_cast<int64_t>(t.ulSetupReplyMs)) {
            RM_LOG(RM_LOG_ERROR, "RTSP Session[%u] Timeout No.%lu", st, no);
            EndSession(s, RM_SESSION_TIMEOUT, reports);
        }
        break;
    case VDR_SESSION_SETUP_ERROR:
        RM_LOG(RM_LOG_ERROR, "SESSION SETUP_VIDEO ERROR, No.%lu", no);
        EndSession(s,
                   s.ulStateCode == 503 ? RM_STREAMNUM_FULL
                   : s.bAuthRefused     ? RM_SESSION_AUTH_FAILED
                                        : RM_SESSION_ERROR,
                   reports);
        break;
    case VDR_SESSION_SETUP_OK:
        RM_LOG(RM_LOG_DEBUG, "Audio Stream Skip, Setup OK >> Play");
        s.enState = SendRequest(s, RM_METHOD_PLAY, "MsgPlay") == RM_OK ? VDR_SESSION_PLAY_WAIT : VDR_SESSION_MSG_ERROR;
        break;
    case VDR_SESSION_PLAY_ERROR:
    case VDR_SESSION_OPTION_ERROR:
        RM_LOG(RM_LOG_ERROR, "SESSION[%u] ERROR No.%lu", st, no);
        s.enState = SendRequest(s, RM_METHOD_TEARDOWN, "RM_MsgTeardown") == RM_OK ? VDR_SESSION_TEARDOWN
                                                                                  : VDR_SESSION_MSG_ERROR;
        break;
    case VDR_SESSION_PLAY_OK:
        RM_LOG(RM_LOG_INFO, "VDR_SESSION_PLAY_OK No.%lu", no);
        s.tLastMedia.store(llNow, std::memory_order_relaxed);
        if (s.bKeepAlive == 1) {
            s.enState = VDR_SESSION_KEEPALIVE;
            s.tKeepAlive = llNow;
            reports.push_back({s.ulSessionNo, RM_SESSION_PLAY_OK});
        } else if (SendRequest(s, RM_METHOD_ANNOUNCE, "MsgKeepStream") == RM_OK) {
            s.enState = VDR_SESSION_STREAMING;
            reports.push_back({s.ulSessionNo, RM_SESSION_PLAY_OK});
        } else
            s.enState = VDR_SESSION_MSG_ERROR;
        break;
    case VDR_SESSION_OPTION_WAIT:
        if (llNow - s.tLastActive >= static_cast<int64_t>(t.ulKeepAliveReplyMs)) {
            s.ulKeepAliveCount += 1;
            if (s.ulKeepAliveCount <= kRmKeepAliveRetries) {
                s.enState = VDR_SESSION_KEEPALIVE;
                s.tKeepAlive = 0;
                RM_LOG(RM_LOG_WARN, "RTSP Session[%d] PRE-Timeout No.%lu Count%lu", VDR_SESSION_KEEPALIVE, no,
                       static_cast<unsigned long>(s.ulKeepAliveCount));
            } else {
                RM_LOG(RM_LOG_ERROR, "RTSP Session[%d] Timeout No.%lu", VDR_SESSION_OPTION_WAIT, no);
                EndSession(s, RM_SESSION_TIMEOUT, reports);
            }
        }
        break;
    case VDR_SESSION_KEEPALIVE:
        if (s.tKeepAlive == 0 || llNow - s.tKeepAlive >= static_cast<int64_t>(t.ulKeepAliveMs)) {
            if (SendRequest(s, RM_METHOD_OPTIONS, "MsgOption") == RM_OK) {
                s.enState = VDR_SESSION_OPTION_WAIT;
                s.tKeepAlive = Now();
            } else
                s.enState = VDR_SESSION_MSG_ERROR;
        }
        break;
    default:
        RM_LOG(RM_LOG_DEBUG, "Unknown Session State[%u]!!!No.%lu", st, no);
        break;
    }
}

uint32_t RmCore::SendRequest(VDR_RTSP_SESSION_S &s, RM_METHOD_E enMethod, const char *pcLogName)
{
    unsigned long no = static_cast<unsigned long>(s.ulSessionNo);
    RM_REQ_BUF_S req;
    uint64_t cseq = m_ulCSeq.load(std::memory_order_relaxed);
    uint64_t next;
    do
        next = RM_NextCSeq(cseq);
    while (!m_ulCSeq.compare_exchange_weak(cseq, next, std::memory_order_relaxed));
    uint32_t failed = enMethod == RM_METHOD_PLAY ? RM_ERR_NET_FAILED : RM_ERR_FAILED;
    if (RM_BuildRequest(enMethod, &s.stWire, next, &req) != RM_OK) {
        if (enMethod == RM_METHOD_SETUP)
            RM_LOG(RM_LOG_ERROR, "Un-Support Stream Type[%d]", s.stWire.enStreamType);
        else
            RM_LOG(RM_LOG_ERROR, "Request too long for Session[%lu]", no);
        return failed;
    }
    s.ulCSeq = next;
    if (s.stWire.bNeedAuth == 1) {
        uint32_t ret = RM_OK;
        if (s.stWire.enAuthType == kRmAuthDigest)
            ret = RM_AddDigestAuth(RM_MethodName(enMethod), &s.stWire, &req);
        else if (s.stWire.enAuthType == kRmAuthBasic)
            ret = RM_AddBasicAuth(&s.stWire, &req);
        else
            RM_LOG(RM_LOG_ERROR, "Unknown Authenticate type:%d", s.stWire.enAuthType);
        if (ret != RM_OK)
            RM_LOG(RM_LOG_ERROR, "Authorization not added, error(%u)", ret);
    }
    RM_MaskMessage(req.acText, m_acLogMsg, sizeof(m_acLogMsg));
    RM_LOG(RM_LOG_DEBUG, "[SessionNo:%lu]Send %s: %s", no, pcLogName, m_acLogMsg);
    if (s.lSocket < 0) {
        RM_LOG(RM_LOG_ERROR, "Invalid Socket!!! Init Msg First ");
        RM_LOG(RM_LOG_ERROR, "Send Error Msg:%s [SessionNo:%lu]", pcLogName, no);
        return failed;
    }
    size_t off = 0;
    int64_t deadline = Now() + m_stTimings.ulSendWaitMs;
    while (off < req.ulLen) {
        ssize_t n = ::send(s.lSocket, req.acText + off, req.ulLen - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        int64_t left = deadline - Now();
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left > 0) {
            pollfd p{s.lSocket, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(left));
            continue;
        }
        RM_LOG(RM_LOG_ERROR, "Send Error Msg:%s [SessionNo:%lu] (%s)", pcLogName, no, std::strerror(errno));
        CloseSocket(s);
        return failed;
    }
    s.tLastActive = Now();
    return RM_OK;
}

/* ---- caller-side operations ---- */

uint32_t RmCore::SelectSession(uint64_t *pulSessionNo)
{
    if (pulSessionNo == nullptr)
        return RM_ERR_PARAM;
    std::lock_guard<std::mutex> g(m_lock);
    for (uint64_t i = 0; i < m_ulSessions; ++i) {
        VDR_RTSP_SESSION_S &s = m_pstSessions[(m_ulCursor + i) % m_ulSessions];
        if (s.enState == VDR_SESSION_IDLE && !s.bTaken && !s.bStarting) {
            s.bTaken = true;
            *pulSessionNo = s.ulSessionNo;
            m_ulCursor += 1;
            RM_LOG(RM_LOG_DEBUG, "Session[%lu] Select For New", static_cast<unsigned long>(s.ulSessionNo));
            return RM_OK;
        }
    }
    RM_LOG(RM_LOG_ERROR, "Can't Find A Spare Session For New Rtsp");
    return RM_ERR_FAILED;
}

void RmCore::ReleaseSession(uint64_t ulSessionNo)
{
    if (ulSessionNo >= m_ulSessions)
        return;
    std::lock_guard<std::mutex> g(m_lock);
    VDR_RTSP_SESSION_S &s = m_pstSessions[ulSessionNo];
    if (s.enState == VDR_SESSION_IDLE && !s.bStarting)
        s.bTaken = false;
    m_releaseCond.notify_all();
}

void RmCore::WaitSessionReleased(uint64_t ulSessionNo, uint32_t ulMaxMs)
{
    if (ulSessionNo >= m_ulSessions)
        return;
    std::unique_lock<std::mutex> g(m_lock);
    VDR_RTSP_SESSION_S &s = m_pstSessions[ulSessionNo];
    /* Ended but still held: its report is being delivered, and the slot is given back after it. */
    SDK_WaitForMs(g, m_releaseCond, ulMaxMs,
                  [&] { return !(s.enState == VDR_SESSION_IDLE && s.bTaken && !s.bStarting); });
}

uint32_t RmCore::CreateStreamTask(uint64_t ulSessionNo, const char *pcURL, int32_t enStreamType, const char *pcLocalIP,
                                  uint16_t usLocalPort, int32_t bKeepAlive)
{
    if (ulSessionNo >= m_ulSessions) {
        RM_LOG(RM_LOG_ERROR, "Session Num Invalid[%lu]", static_cast<unsigned long>(ulSessionNo));
        return RM_ERR_PARAM;
    }
    VDR_RTSP_SESSION_S &s = m_pstSessions[ulSessionNo];
    unsigned long no = static_cast<unsigned long>(ulSessionNo);
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (IsStreaming(s.enState)) {
            RM_LOG(RM_LOG_INFO, "Session[%lu] Streaming[State:%u]", no, s.enState);
            return RM_OK;
        }
        if (s.enState != VDR_SESSION_IDLE || s.bStarting) {
            RM_LOG(RM_LOG_ERROR, "Session[%lu](%u) In Process", no, s.enState);
            return RM_ERR_BUSY;
        }
        s.bStarting = true;
        s.bTaken = true;
    }
    auto fail = [&](uint32_t ulCode) {
        std::lock_guard<std::mutex> g(m_lock);
        s.bStarting = false;
        s.bTaken = false;
        return ulCode;
    };
    if (pcURL == nullptr || enStreamType < RM_STREAM_RTP_TCP || enStreamType > RM_STREAM_PRIVATE2_TCP) {
        RM_LOG(RM_LOG_ERROR, "Un-Support Stream Type[%d] or no URL", enStreamType);
        return fail(RM_ERR_PARAM);
    }
    if (pcLocalIP != nullptr && pcLocalIP[0] != '\0' && !RM_IsUsableIPv4(pcLocalIP)) {
        RM_LOG(RM_LOG_ERROR, "Invalid local address for the transport");
        return fail(RM_ERR_PARAM);
    }

    std::unique_ptr<RM_WIRE_SESSION_S> w(new (std::nothrow) RM_WIRE_SESSION_S{});
    if (!w)
        return fail(RM_ERR_NOMEM);
    const char *why = nullptr;
    uint32_t ret = RM_GetUserPassword(pcURL, w.get(), &why);
    if (ret != RM_OK) {
        RM_LOG(RM_LOG_ERROR, "URL >>>> Retrieve Username&Password Error: %s", why ? why : "");
        return fail(ret == RM_ERR_TOO_LONG ? RM_ERR_TOO_LONG : RM_ERR_FAILED);
    }
    ret = RM_GetIpPort(w.get(), &why);
    if (ret != RM_OK) {
        RM_LOG(RM_LOG_ERROR, "URL >>>> Retrieve IP&PORT Error: %s", why ? why : "");
        return fail(RM_ERR_FAILED);
    }
    if (w->szServerIP[0] == '\0') {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *res = nullptr;
        int gai = ::getaddrinfo(w->szServerHost, nullptr, &hints, &res);
        if (gai != 0 || res == nullptr) {
            RM_LOG(RM_LOG_ERROR, "URL >>>> Cannot resolve host [%s]: %s", w->szServerHost, gai_strerror(gai));
            return fail(RM_ERR_FAILED);
        }
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr, w->szServerIP,
                  sizeof(w->szServerIP));
        ::freeaddrinfo(res);
    }
    RM_LOG(RM_LOG_DEBUG, "Retrieve IP&PORT Ok [%s:%d]", w->szServerIP, w->usServerPort);

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        RM_LOG(RM_LOG_ERROR, "Create socket:ERROR[%d]", errno);
        RM_LOG(RM_LOG_ERROR, "Msg Init Error [%s:%d]", w->szServerIP, w->usServerPort);
        return fail(RM_ERR_FAILED);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(w->usServerPort);
    inet_pton(AF_INET, w->szServerIP, &addr.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        RM_LOG(RM_LOG_ERROR, " connect socket:ERROR[%d] ", errno);
        RM_LOG(RM_LOG_ERROR, "Msg Init Error [%s:%d]", w->szServerIP, w->usServerPort);
        ::close(fd);
        return fail(RM_ERR_FAILED);
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);

    if (pcLocalIP != nullptr && pcLocalIP[0] != '\0')
        std::snprintf(w->szLocalIP, sizeof(w->szLocalIP), "%s", pcLocalIP);
    else {
        sockaddr_in local{};
        socklen_t l = sizeof(local);
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &l) == 0) {
            inet_ntop(AF_INET, &local.sin_addr, w->szLocalIP, sizeof(w->szLocalIP));
            RM_LOG(RM_LOG_DEBUG, "Use Local Ip For Dest. [%s]", w->szLocalIP);
        } else
            RM_LOG(RM_LOG_WARN, "Get Local Sock Name Error[%d]", errno);
    }
    w->enStreamType = enStreamType;
    w->usClientPort = usLocalPort;
    w->usClientPort2 = static_cast<uint16_t>(usLocalPort + 1);

    {
        std::lock_guard<std::mutex> g(m_lock);
        s.stWire = *w;
        s.bKeepAlive = bKeepAlive;
        s.lSocket = fd;
        s.ulSocketGen.fetch_add(1, std::memory_order_relaxed);
        s.bConnLost = false;
        s.ulCSeq = 0;
        s.ulStateCode = 0;
        s.tLastActive = Now();
        s.tKeepAlive = 0;
        s.tLastMedia.store(s.tLastActive, std::memory_order_relaxed);
        s.ulKeepAliveCount = 0;
        s.bAuthRefused = false;
        s.enState = VDR_SESSION_SETUP;
        s.bStarting = false;
    }
    RM_LOG(RM_LOG_DEBUG, "setup1 sem_post(ghRtspMsgEvent);");
    WakeRecv();
    WakeMain();
    RM_LOG(RM_LOG_DEBUG, "start stream Done [%s:%d]", w->szServerIP, w->usServerPort);
    return RM_OK;
}

uint32_t RmCore::StopStream(uint64_t ulSessionNo, bool *pbReportFollows)
{
    if (pbReportFollows != nullptr)
        *pbReportFollows = false;
    if (ulSessionNo >= m_ulSessions) {
        RM_LOG(RM_LOG_ERROR, "Session Num Invalid[%lu]", static_cast<unsigned long>(ulSessionNo));
        return RM_ERR_PARAM;
    }
    unsigned long no = static_cast<unsigned long>(ulSessionNo);
    uint32_t ret = RM_OK;
    {
        std::lock_guard<std::mutex> g(m_lock);
        VDR_RTSP_SESSION_S &s = m_pstSessions[ulSessionNo];
        RM_LOG(RM_LOG_DEBUG, "Stop stream Done [%s:%d]", s.stWire.szServerIP, s.stWire.usServerPort);
        if (s.enState == VDR_SESSION_IDLE) {
            RM_LOG(RM_LOG_DEBUG, "Session[%lu](%u) Closed", no, s.enState);
            return RM_OK;
        }
        if (IsStreaming(s.enState)) {
            if (SendRequest(s, RM_METHOD_TEARDOWN, "RM_MsgTeardown") == RM_OK)
                s.enState = VDR_SESSION_TEARDOWN;
            else {
                RM_LOG(RM_LOG_ERROR, "Msg Teardown Error>> Force Close");
                s.enState = VDR_SESSION_MSG_ERROR;
            }
            if (pbReportFollows != nullptr)
                *pbReportFollows = true;
        } else {
            RM_LOG(RM_LOG_ERROR, "Session[%lu](%u) In Process", no, s.enState);
            ret = RM_ERR_BUSY;
        }
    }
    if (ret == RM_OK)
        WakeMain();
    return ret;
}

uint32_t RmCore::GetSessionID(uint64_t ulSessionNo, char *pcSessionID)
{
    if (ulSessionNo >= m_ulSessions || pcSessionID == nullptr) {
        RM_LOG(RM_LOG_ERROR, "INVALID_PARAM:Session[%lu] pcSessionID=NULL", static_cast<unsigned long>(ulSessionNo));
        return RM_ERR_PARAM;
    }
    std::lock_guard<std::mutex> g(m_lock);
    VDR_RTSP_SESSION_S &s = m_pstSessions[ulSessionNo];
    if (s.enState == VDR_SESSION_IDLE) {
        RM_LOG(RM_LOG_ERROR, "SESSION_CLOSE[%lu] Unable Get SessionID", static_cast<unsigned long>(ulSessionNo));
        return RM_ERR_FAILED;
    }
    std::snprintf(pcSessionID, kRmMaxSessionIdLen + 1, "%s", s.stWire.szSessionID);
    RM_LOG(RM_LOG_DEBUG, "SESSION[%lu] ID:***", static_cast<unsigned long>(ulSessionNo));
    return RM_OK;
}

uint32_t RmCore::GetSessionState(uint64_t ulSessionNo)
{
    if (ulSessionNo >= m_ulSessions)
        return VDR_SESSION_IDLE;
    std::lock_guard<std::mutex> g(m_lock);
    return m_pstSessions[ulSessionNo].enState;
}

bool RmCore::GetServerIP(uint64_t ulSessionNo, char *pcIP, size_t ulCap)
{
    if (ulSessionNo >= m_ulSessions || pcIP == nullptr || ulCap == 0)
        return false;
    std::lock_guard<std::mutex> g(m_lock);
    VDR_RTSP_SESSION_S &s = m_pstSessions[ulSessionNo];
    if (s.enState == VDR_SESSION_IDLE || s.stWire.szServerIP[0] == '\0')
        return false;
    std::snprintf(pcIP, ulCap, "%s", s.stWire.szServerIP);
    return true;
}

/* ---- the process-wide core ---- */

uint32_t RM_Init(uint64_t ulSessions, RM_STATE_CB pfnState, RM_DATA_CB pfnData, RM_LOG_CB pfnLog)
{
    std::lock_guard<std::mutex> g(g_coreLock);
    if (g_pstCore != nullptr)
        return RM_ERR_FAILED;
    RmCore::LogFn log;
    if (pfnLog != nullptr)
        log = [pfnLog](uint32_t l, const char *f, uint32_t line, const char *t) { pfnLog(l, f, line, "%s", t); };
    RmCore::StateFn state;
    if (pfnState != nullptr)
        state = pfnState;
    RmCore::DataFn data;
    if (pfnData != nullptr)
        data = pfnData;
    auto *core = new (std::nothrow) RmCore(ulSessions, state, data, log, g_stTimings);
    if (core == nullptr)
        return RM_ERR_FAILED;
    if (core->Start() != RM_OK) {
        delete core;
        return RM_ERR_FAILED;
    }
    g_pstCore = core;
    return RM_OK;
}

bool RM_AdoptCore(RmCore *pstCore)
{
    std::lock_guard<std::mutex> g(g_coreLock);
    if (g_pstCore != nullptr || pstCore == nullptr)
        return false;
    g_pstCore = pstCore;
    return true;
}

void RM_SetTimings(const RM_TIMINGS_S *pstTimings)
{
    if (pstTimings == nullptr)
        return;
    std::lock_guard<std::mutex> g(g_coreLock);
    g_stTimings = *pstTimings;
    if (g_pstCore != nullptr)
        g_pstCore->SetTimings(*pstTimings);
}

static RmCore *Core()
{
    std::lock_guard<std::mutex> g(g_coreLock);
    return g_pstCore;
}

uint32_t RM_SelectSession(uint64_t *pulSessionNo)
{
    RmCore *c = Core();
    return c ? c->SelectSession(pulSessionNo) : RM_ERR_FAILED;
}

uint32_t RM_CreateStreamTask(uint64_t ulSessionNo, const char *pcURL, int32_t enStreamType, const char *pcLocalIP,
                             uint16_t usLocalPort, int32_t bKeepAlive)
{
    RmCore *c = Core();
    return c ? c->CreateStreamTask(ulSessionNo, pcURL, enStreamType, pcLocalIP, usLocalPort, bKeepAlive)
             : RM_ERR_FAILED;
}

uint32_t RM_StopStream(uint64_t ulSessionNo)
{
    RmCore *c = Core();
    return c ? c->StopStream(ulSessionNo) : RM_ERR_FAILED;
}

uint32_t RM_GetSessionID(uint64_t ulSessionNo, char *pcSessionID)
{
    RmCore *c = Core();
    return c ? c->GetSessionID(ulSessionNo, pcSessionID) : RM_ERR_FAILED;
}
