// The recorder simulator: VMP session operations, alarm reports, HTTP pages, fault knobs.
#include "recorder_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <random>

#include "recorder_net.h"
#include "sdk_md5.h"
#include "vmp/sdk_msg_frame.h"

namespace recsim {

namespace {

// Answers VMP requests as a recorder would and pushes reports to clients that bound for alarms.
// AcceptLoop gives each connection a worker running ServeConn, which cuts the bytes into frames
// for HandleFrame; that picks a result from the fault settings, the built-in operations or an
// added handler and sends it through Reply and SendOn. Reports skip that path and go from
// SendReport through SendRawOnAlarm to the bound connections. mutex_ guards sessions, handlers,
// counters and the connection list and is not recursive, so it is released before Event, handlers
// or socket writes run.
constexpr uint16_t kResultBadRequest = 50020; // a request that does not decode, or an unknown operation
constexpr int kLoginBacklog = 128;
constexpr uint32_t kReadChunk = 8192;
constexpr uint32_t kSplitMaxPiece = 7;
constexpr uint32_t kSplitPauseUs = 300;
constexpr uint8_t kJunkByte = 0x5A;
constexpr uint8_t kDeviceTypeRecorder = 1;
constexpr uint32_t kLivePort = 7070;
constexpr uint32_t kRtspPort = 554;

// MD5 of the text in hex; the char array becomes a string up to its terminating null, so
// MD5_HEX_LEN has to leave room for one.
std::string Hex(const std::string &text)
{
    char digest[MD5_HEX_LEN];
    MD5_HexDigest(text.data(), text.size(), digest);
    return digest;
}

// c^e mod n the long way: the check of what the client computed.
uint32_t PlainPowMod(uint32_t c, uint32_t e, uint32_t n)
{
    // 64 bits wide because r and c can each fill 32 bits. For c = 7, e = 3, n = 10 it goes 7, then
    // 49 % 10 = 9, then 63 % 10 = 3.
    uint64_t r = 1;
    for (uint32_t i = 0; i < e; ++i) {
        r *= c;
        // A modulus of 0 skips the reduction, which would otherwise divide by zero; the product
        // then wraps and the low 32 bits are returned.
        if (n != 0) {
            r %= n;
        }
    }
    return static_cast<uint32_t>(r);
}

std::string Field(const char *text, size_t width)
{
    // strnlen stops at the field width, so a name that fills the field without a terminator is not
    // read past its end.
    return std::string(text, strnlen(text, width));
}

// The channel element of a device report about local channel `channel`.
VMP_CHANNEL_ID_S LocalChannel(uint8_t channel)
{
    VMP_CHANNEL_ID_S id{};
    id.ucKind = VMP_CHANNEL_KIND_LOCAL;
    id.ucIndex = channel;
    id.ucOne = 1;
    id.ucChannel = channel;
    return id;
}

void SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// One client connection, shared by its worker, conns_ and reports being sent. ServeConn alone
// closes the descriptor; other code calls shutdown or sets a flag, so the number cannot be reused
// while the worker still polls it.
struct RecorderSim::Conn {
    int fd = -1;
    // Held for a whole message, so a report from another thread cannot land in the middle of a
    // reply sent in pieces.
    std::mutex writeMutex;
    std::atomic<bool> alarm{false}; // a bound alarm connection
    std::atomic<bool> closed{false};
};

// Reads "op=code" in decimal, for example "102=404" as operation 102 with code 404. Both numbers
// must fit 16 bits, and the outputs stay untouched on failure.
bool ParseResultCode(const std::string &text, uint16_t *op, uint16_t *code)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        return false;
    }
    try {
        const unsigned long o = std::stoul(text.substr(0, eq));
        const unsigned long c = std::stoul(text.substr(eq + 1));
        if (o > 0xFFFF || c > 0xFFFF) {
            return false;
        }
        *op = static_cast<uint16_t>(o);
        *code = static_cast<uint16_t>(c);
        return true;
    } catch (...) {
        // stoul throws on text without a number, such as the empty half of "102=", and on values
        // too large for its type.
        return false;
    }
}

RecorderSim::RecorderSim(Config config) : config_(std::move(config)) {}

RecorderSim::~RecorderSim()
{
    // The threads capture this, so they have to be joined before the members go away.
    Stop();
}

// Binds both ports on the calling thread, so a port in use is reported here and not lost in a
// thread. The SDK port comes first because the port page has to name it. If the HTTP port fails,
// the SDK socket stays open until Stop().
bool RecorderSim::Start(std::string *error)
{
    if (!ListenTcp(config_.bindAddr, config_.sdkPort, kLoginBacklog, "bind", "SDK", &listenFd_, &sdkPort_, error)) {
        return false;
    }

    if (config_.serveHttp) {
        http_ = std::make_unique<httplib::Server>();
        // Added routes are registered ahead of the built-in pages, and cpp-httplib tries its
        // handlers in registration order. A route added after this point is not mounted.
        for (auto &mount : httpRoutes_) {
            mount(*http_);
        }
        pages_.Mount(*http_);
        int port = config_.httpPort;
        if (port == 0) {
            port = http_->bind_to_any_port(config_.bindAddr);
        } else if (!http_->bind_to_port(config_.bindAddr, port)) {
            port = -1;
        }
        if (port <= 0) {
            return StartFailed(error, "cannot listen on the HTTP port " + std::to_string(config_.httpPort));
        }
        httpPort_ = static_cast<uint16_t>(port);
        // The port numbers are known only after both binds, so they are filled in now, on a copy
        // that keeps the other page settings.
        device_http::PagesConfig pages = pages_.Get();
        pages.ports.ipAddrs = {config_.bindAddr};
        pages.ports.httpPort = httpPort_;
        pages.ports.appPort = sdkPort_;
        // A default that would overwrite a live port set earlier, which is why the media side
        // starts after this call.
        pages.ports.livePort = kLivePort;
        pages.ports.rtspPort = kRtspPort;
        pages.ports.natHttpPort = httpPort_; // dialled on its own address: the NAT ports are its own
        pages.ports.natAppPort = sdkPort_;
        pages.ports.natLivePort = kLivePort;
        pages.ports.natRtspPort = kRtspPort;
        pages_.Set(pages);
        httpThread_ = std::thread([this] {
            http_->listen_after_bind();
            // Tells Stop() that the loop is over, so its wait for is_running() ends even if the
            // server gave up at once.
            httpLoopEnded_.store(true);
        });
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    if (config_.alarmIntervalMs > 0) {
        reportThread_ = std::thread([this] { ReportLoop(); });
    }
    return true;
}

// Ends the threads in dependency order: the accept thread first, so no worker can be added after
// the list is taken, and the workers last. The flag is never cleared here, so a second call
// returns at once.
void RecorderSim::Stop()
{
    if (stopping_.exchange(true)) {
        return;
    }
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    if (reportThread_.joinable()) {
        reportThread_.join();
    }
    if (http_) {
        // A stop asked before the server's loop has started is lost and the loop would run on:
        // wait until it runs (or has ended on its own).
        while (httpThread_.joinable() && !http_->is_running() && !httpLoopEnded_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        http_->stop();
    }
    if (httpThread_.joinable()) {
        httpThread_.join();
    }
    // Workers are moved out and joined without the lock, because ServeConn takes mutex_ on its way
    // out and joining under it would deadlock.
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
        for (auto &c : conns_) {
            // Wakes a worker blocked in a send. The descriptor is still open here, as ServeConn
            // removes a connection from conns_ and closes it under this same lock.
            shutdown(c->fd, SHUT_RDWR);
        }
    }
    for (auto &w : workers) {
        w.thread.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
}

// Applies from the next frame on; a frame already being handled keeps the copy it took.
void RecorderSim::SetFaults(const Faults &faults)
{
    std::lock_guard<std::mutex> lock(mutex_);
    config_.faults = faults;
}

Faults RecorderSim::GetFaults() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return config_.faults;
}

void RecorderSim::SetTransform(std::optional<std::pair<uint32_t, uint32_t>> transform)
{
    std::lock_guard<std::mutex> lock(mutex_);
    config_.transform = transform;
}

Stats RecorderSim::GetStats() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

void RecorderSim::SetEventSink(std::function<void(const std::string &)> sink)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sink_ = std::move(sink);
}

// A second handler for the same operation replaces the first. The built-in operations are matched
// before handlers are looked at, so a handler for login, for example, is never called.
void RecorderSim::AddHandler(uint16_t op, Handler handler, bool sessionRequired)
{
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[op] = std::move(handler);
    sessionFree_[op] = !sessionRequired;
}

bool RecorderSim::HasSession(uint32_t session, std::string *user) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(session);
    if (it == sessions_.end()) {
        return false;
    }
    if (user != nullptr) {
        *user = it->second;
    }
    return true;
}

// Leaves the connections open: a client finds out at its next request that needs a session, which
// is answered with kResultNoSession.
size_t RecorderSim::ForgetSessions()
{
    size_t forgotten = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forgotten = sessions_.size();
        sessions_.clear();
    }
    Event("forgot " + std::to_string(forgotten) + " sessions");
    return forgotten;
}

void RecorderSim::AddHttpRoutes(std::function<void(httplib::Server &)> mount)
{
    std::lock_guard<std::mutex> lock(mutex_);
    httpRoutes_.push_back(std::move(mount));
}

void RecorderSim::Event(const std::string &line)
{
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Copied so that the sink runs without the lock and may call back into the simulator.
        // Several threads can be in the sink at once.
        sink = sink_;
    }
    if (sink) {
        sink(line);
    }
}

// Takes the counter as a member pointer, as in Count(&Stats::keepAlives), so callers need not hold
// the lock; calling it with mutex_ held would deadlock.
void RecorderSim::Count(uint32_t Stats::*field)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++(stats_.*field);
}

void RecorderSim::AcceptLoop()
{
    while (!stopping_.load()) {
        pollfd pfd{listenFd_, POLLIN, 0};
        // The timeout lets the loop see the stop flag within kPollStepMs even when nobody
        // connects.
        if (poll(&pfd, 1, kPollStepMs) <= 0) {
            continue;
        }
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        // Finished workers are collected when a new connection comes, which keeps the list from
        // growing with every connection served; the rest wait for Stop().
        for (auto it = workers_.begin(); it != workers_.end();) {
            // done is set after ServeConn has returned and no longer needs mutex_, so joining with
            // the lock held cannot deadlock.
            if (it->done->load()) {
                it->thread.join(); // already ended: returns at once
                it = workers_.erase(it);
            } else {
                ++it;
            }
        }
        ++stats_.connections;
        conns_.push_back(conn);
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back(Worker{std::thread([this, conn, done] {
                                      ServeConn(conn);
                                      done->store(true);
                                  }),
                                  done});
    }
}

void RecorderSim::ServeConn(std::shared_ptr<Conn> conn)
{
    // Lives as long as the connection, since a frame may be spread over several reads.
    SdkFrameAssembler framer;
    std::vector<uint8_t> buf(kReadChunk);
    while (!stopping_.load() && !conn->closed.load()) {
        pollfd pfd{conn->fd, POLLIN, 0};
        const int n = poll(&pfd, 1, kPollStepMs);
        if (n <= 0) {
            continue;
        }
        const ssize_t got = recv(conn->fd, buf.data(), buf.size(), 0);
        if (got <= 0) {
            break;
        }
        // One read can hold several frames. They are copied out first and handled in order after
        // Feed returns, so handlers and delayed answers do not run inside its callback.
        std::vector<std::vector<uint8_t>> frames;
        framer.Feed(buf.data(), static_cast<size_t>(got), [&frames](uint8_t *frame, uint32_t len) {
            frames.emplace_back(frame, frame + len);
            return SdkFrameAssembler::Next::kContinue;
        });
        for (auto &frame : frames) {
            HandleFrame(conn, std::move(frame));
        }
    }
    // Leaving the list and closing happen under one lock; otherwise Stop() could shut down a
    // descriptor number already given to another socket.
    std::lock_guard<std::mutex> lock(mutex_);
    conn->closed.store(true);
    conn->alarm.store(false);
    for (auto it = conns_.begin(); it != conns_.end(); ++it) {
        if (it->get() == conn.get()) {
            conns_.erase(it);
            break;
        }
    }
    close(conn->fd);
}

uint16_t RecorderSim::HandleLogin(const Request &req, VMP_MSG_CLS_S *msg, bool *sessionEnds)
{
    (void)sessionEnds;
    const auto login = VMP_ReadIE<VMP_IE_USER_LOGIN_S>(VMP_GetReqIE(msg, VMP_TAG_USER_LOGIN));
    const std::string name = Field(login.szUserName, sizeof login.szUserName);
    const std::string text = Field(login.szPassword, sizeof login.szPassword);
    std::optional<std::pair<uint32_t, uint32_t>> transform;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        transform = config_.transform;
    }
    // The digest of the password, or the password itself as a cloud record holds it.
    bool ok = name == config_.user && (text == Hex(config_.password) || text == config_.password);
    bool transformed = false;
    // The transform is checked only when the client sent the element; a login without it passes on
    // the password alone.
    if (ok && transform && VMP_GetReqIECnt(msg, VMP_TAG_PWD_TRANSFORM) > 0) {
        const auto words = VMP_ReadIE<VMP_IE_PWD_TRANSFORM_S>(VMP_GetReqIE(msg, VMP_TAG_PWD_TRANSFORM));
        // Each word must be one password byte raised to the exponent, modulo the modulus, and
        // words past the end must be 0. With exponent 3 and modulus 1000, "ab" (97, 98) needs 673,
        // 192, 0 and so on. The byte is taken as unsigned, so characters above 127 do not become
        // huge values.
        for (uint32_t i = 0; i < VMP_PWD_TRANSFORM_WORDS; ++i) {
            const uint32_t expected =
                i < config_.password.size()
                    ? PlainPowMod(static_cast<uint8_t>(config_.password[i]), transform->first, transform->second)
                    : 0;
            ok = ok && words.aulWord[i] == expected;
        }
        transformed = true;
    }
    // Returns before the response is encoded; HandleFrame turns the result into a failed response.
    if (!ok) {
        Count(&Stats::refusedLogins);
        Event("login " + name + " refused");
        return kResultWrongPassword;
    }
    uint32_t session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        session = nextSession_++;
        sessions_[session] = name;
        ++stats_.logins;
        if (transformed) {
            ++stats_.transformedLogins;
        }
    }
    (void)req;
    VMP_EncodeRsp(msg);
    BP_IE_S *sessionIE = VMP_GetRspIE(msg, VMP_TAG_SESSION);
    uint8_t value[VMP_LEN_SESSION] = {};
    // The bytes behind the user name hold their own index and are not read back: HandleFrame takes
    // the session number from the start of the element, which matches only while
    // kSessionHandleOffset is 0.
    for (size_t i = kSessionUserOffset + kSessionUserLen; i < sizeof value; ++i) {
        value[i] = static_cast<uint8_t>(i);
    }
    std::memcpy(value + kSessionHandleOffset, &session, sizeof session);
    // Cut to one byte less than the field, so the zeroed buffer leaves a terminator after a long
    // name.
    std::memcpy(value + kSessionUserOffset, name.data(), std::min(name.size(), kSessionUserLen - 1));
    std::memcpy(BP_IEValue(sessionIE), value, sizeof value);
    VMP_IE_DEVICE_INFO_S info{};
    info.aucData[0] = kDeviceTypeRecorder;
    info.aucData[VMP_DEVICE_INFO_LOCAL_CHL_BYTE] = static_cast<uint8_t>(config_.channels);
    VMP_WriteIE(VMP_GetRspIE(msg, VMP_TAG_DEVICE_INFO), info);
    Event("login " + name + (transformed ? " ok transformed" : " ok"));
    return 0;
}

void RecorderSim::HandleFrame(const std::shared_ptr<Conn> &conn, std::vector<uint8_t> frame)
{
    // Must come before the header is read, because the frame may arrive in the other byte order.
    VMP_ConvertRecvMsg(frame.data(), static_cast<uint32_t>(frame.size()));
    VMP_MSG_HEAD_S head;
    std::memcpy(&head, frame.data(), sizeof head);
    if (head.ucMsgType != VMP_MSG_TYPE_REQ) {
        return;
    }
    // One copy serves the whole frame, so a SetFaults() in between cannot mix two settings in one
    // answer.
    const Faults faults = GetFaults();
    if (faults.noAnswer) {
        return;
    }
    if (faults.closeBeforeReply) {
        // Only marks and shuts down the connection; ServeConn sees the flag, leaves its loop and
        // does the close.
        conn->closed.store(true);
        shutdown(conn->fd, SHUT_RDWR);
        return;
    }
    Request req;
    req.op = head.usOpCode;
    VmpMsgPtr msg(VMP_CreateMsgCls(req.op, nullptr));
    uint16_t result = 0;
    if (!msg || VMP_CopyReqMsg(msg.get(), frame.data(), static_cast<uint32_t>(frame.size())) != VMP_OK) {
        // No class for the operation: answer with the bare failed header.
        VMP_MSG_HEAD_S rsp = head;
        rsp.ucMsgType = VMP_MSG_TYPE_RSP_FAILED;
        rsp.usResult = kResultBadRequest;
        rsp.ulBodyLen = 0;
        rsp.ucByteOrder = VMP_BYTE_ORDER_LITTLE;
        std::vector<uint8_t> bytes(sizeof rsp);
        std::memcpy(bytes.data(), &rsp, sizeof rsp);
        Reply(conn, bytes, faults);
        return;
    }
    // A request that does not decode still goes on to the choice below: a configured refusal
    // overrides this result, but neither a handler nor a built-in operation runs.
    if (VMP_DecodeReq(msg.get()) != VMP_OK) {
        result = kResultBadRequest;
    }
    if (const BP_IE_S *s = VMP_GetReqIE(msg.get(), VMP_TAG_SESSION); s != nullptr) {
        std::memcpy(&req.session, BP_IEValue(s), sizeof req.session);
    }
    // Moved only now, as the steps above still read from frame.
    req.frame = std::move(frame);

    // Looks up the request's session and, when it is unknown, counts and reports that. The inner
    // block drops the lock before Event takes it again.
    auto known = [this, &req](std::string *name) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = sessions_.find(req.session);
            if (it != sessions_.end()) {
                if (name != nullptr) {
                    *name = it->second;
                }
                return true;
            }
            ++stats_.unknownSessions;
        }
        Event("no session op " + std::to_string(req.op));
        return false;
    };
    // Copied out under the lock and called without it, so a handler may use HasSession() or
    // Event() and a slow one does not hold up other connections.
    Handler handler;
    bool sessionFree = false;
    std::optional<std::pair<uint32_t, uint32_t>> transform;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto it = handlers_.find(req.op); it != handlers_.end()) {
            handler = it->second;
            sessionFree = sessionFree_[req.op];
        }
        transform = config_.transform;
    }
    // A refusal is a failed response whatever its word, also one of 0 (resultCodes answer 0 with a
    // response).
    const auto refusal = faults.refusals.find(req.op);
    // Kept apart from result because a refusal word of 0 would otherwise look like success when
    // the header is filled.
    const bool refused = refusal != faults.refusals.end();
    if (refused) {
        result = refusal->second;
    } else if (auto it = faults.resultCodes.find(req.op); result == 0 && it != faults.resultCodes.end()) {
        // Answers without running the operation: a keep-alive given code 0 succeeds, yet its
        // session is not checked and nothing is counted.
        result = it->second;
    } else if (result == 0) {
        std::string name;
        bool sessionEnds = false;
        switch (req.op) {
        case VMP_OP_LOGIN:
            result = HandleLogin(req, msg.get(), &sessionEnds);
            break;
        case VMP_OP_LOGIN_PARAM:
            Count(&Stats::loginParams);
            // The element count is set before encoding and the values are written after it;
            // without a transform the answer carries no parameter element.
            VMP_SetRspIECnt(msg.get(), VMP_TAG_PWD_PARAM, transform ? 1 : 0);
            VMP_EncodeRsp(msg.get());
            if (transform) {
                VMP_IE_PWD_PARAM_S param{};
                param.ulExponent = transform->first;
                param.ulModulus = transform->second;
                VMP_WriteIE(VMP_GetRspIE(msg.get(), VMP_TAG_PWD_PARAM), param);
            }
            break;
        case VMP_OP_LOGOUT:
            if (!known(&name)) {
                result = kResultNoSession;
                break;
            }
            {
                // Only the session goes; the connection stays open and keeps its alarm binding.
                std::lock_guard<std::mutex> lock(mutex_);
                sessions_.erase(req.session);
                ++stats_.logouts;
            }
            Event("logout " + name);
            break;
        case VMP_OP_KEEPALIVE:
            if (!known(nullptr)) {
                result = kResultNoSession;
                break;
            }
            Count(&Stats::keepAlives);
            Event("keep-alive");
            break;
        case VMP_OP_BIND_ALARM:
        case VMP_OP_UNBIND_ALARM: {
            if (!known(&name)) {
                result = kResultNoSession;
                break;
            }
            const bool binding = req.op == VMP_OP_BIND_ALARM;
            // The binding belongs to this connection, not to the session, and lasts until an
            // unbind or the close. It is set before the answer is sent, so a report can reach the
            // client ahead of the bind response.
            conn->alarm.store(binding);
            Count(binding ? &Stats::binds : &Stats::unbinds);
            Event((binding ? "bind " : "unbind ") + name);
            break;
        }
        default:
            if (handler) {
                if (!sessionFree && !known(nullptr)) {
                    result = kResultNoSession;
                    break;
                }
                result = handler(req, msg.get());
            } else {
                // The operation has a message class but neither a built-in case nor a handler.
                result = kResultBadRequest;
            }
            break;
        }
    }
    VMP_FillRspMsgHeader(msg.get(), result == 0 && !refused ? VMP_MSG_TYPE_RSP : VMP_MSG_TYPE_RSP_FAILED, result);
    Reply(conn, VMP_FlattenMsg(msg->pstRspMsg), faults);
}

void RecorderSim::Reply(const std::shared_ptr<Conn> &conn, const std::vector<uint8_t> &bytes, const Faults &faults)
{
    // Sleeps on the connection's own worker, so later requests on this connection wait too while
    // other connections go on.
    if (faults.lateAnswerMs > 0) {
        SleepMs(faults.lateAnswerMs);
    }
    std::vector<uint8_t> out(faults.junkBytes, kJunkByte);
    out.insert(out.end(), bytes.begin(), bytes.end());
    Faults sendFaults = faults;
    // Junk and byte order are dealt with here, so both are cleared for SendOn; leaving bigEndian
    // set would convert the message a second time, starting at the junk.
    sendFaults.junkBytes = 0;
    if (faults.bigEndian) {
        // The message begins behind the junk: with 3 junk bytes its header is at out[3].
        uint8_t *msg = out.data() + faults.junkBytes;
        VMP_ConvertMsgOrder(msg, static_cast<uint32_t>(bytes.size()), VMP_BYTE_ORDER_LITTLE);
        msg[offsetof(VMP_MSG_HEAD_S, ucByteOrder)] = VMP_BYTE_ORDER_BIG;
        sendFaults.bigEndian = false;
    }
    SendOn(*conn, out, sendFaults);
}

void RecorderSim::SendOn(Conn &conn, const std::vector<uint8_t> &bytes, const Faults &faults)
{
    std::vector<uint8_t> out = bytes;
    if (faults.bigEndian) {
        VMP_ConvertMsgOrder(out.data(), static_cast<uint32_t>(out.size()), VMP_BYTE_ORDER_LITTLE);
        out[offsetof(VMP_MSG_HEAD_S, ucByteOrder)] = VMP_BYTE_ORDER_BIG;
    }
    std::lock_guard<std::mutex> lock(conn.writeMutex);
    size_t pos = 0;
    // Seeded with the length, so a message of the same size is cut the same way in each run.
    std::minstd_rand rng(static_cast<uint32_t>(out.size()));
    while (pos < out.size() && !conn.closed.load()) {
        size_t piece = out.size() - pos;
        if (faults.splitReplies) {
            // Gives pieces of 1 to 7 bytes, the last one cut to what is left.
            piece = std::min<size_t>(piece, 1 + rng() % kSplitMaxPiece);
        }
        // MSG_NOSIGNAL makes a vanished client an error return instead of a SIGPIPE that would end
        // the process. A short send is fine, since pos moves on by what was taken.
        const ssize_t n = send(conn.fd, out.data() + pos, piece, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        pos += static_cast<size_t>(n);
        if (faults.splitReplies) {
            std::this_thread::sleep_for(std::chrono::microseconds(kSplitPauseUs));
        }
    }
}

int RecorderSim::SendReport(VMP_MSG_CLS_S *msg)
{
    uint32_t seq;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The number is used up even when no connection is bound, so a client that binds later can
        // see a gap.
        seq = ++reportSeq_;
    }
    VMP_FillReportMsgHeader(msg, seq);
    const std::vector<uint8_t> bytes = VMP_FlattenMsg(msg->pstReqMsg);
    return SendRawOnAlarm(bytes);
}

int RecorderSim::SendRawOnAlarm(const std::vector<uint8_t> &bytes)
{
    // Collected under the lock and sent to without it, so a slow client does not block the
    // simulator; the shared pointers keep each Conn alive meanwhile.
    std::vector<std::shared_ptr<Conn>> targets;
    Faults faults;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto &c : conns_) {
            if (c->alarm.load()) {
                targets.push_back(c);
            }
        }
        faults = config_.faults;
        // Counts the connections chosen, not the sends that succeeded.
        stats_.reportsSent += static_cast<uint32_t>(targets.size());
    }
    faults.junkBytes = 0;
    for (auto &c : targets) {
        SendOn(*c, bytes, faults);
    }
    return static_cast<int>(targets.size());
}

int RecorderSim::SendExceptionReport(uint32_t type, uint8_t channel)
{
    VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_EXCEPTION_REPORT, nullptr));
    VMP_EncodeReq(msg.get());
    VMP_WriteIE(VMP_GetReqIE(msg.get(), VMP_TAG_CHANNEL_ID), LocalChannel(channel));
    VMP_IE_EXCEPTION_S exception{};
    exception.ulType = type;
    VMP_WriteIE(VMP_GetReqIE(msg.get(), VMP_TAG_EXCEPTION), exception);
    return SendReport(msg.get());
}

int RecorderSim::SendAlarmReport(uint16_t type, uint8_t channel, uint64_t time)
{
    VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_ALARM_REPORT, nullptr));
    VMP_EncodeReq(msg.get());
    VMP_WriteIE(VMP_GetReqIE(msg.get(), VMP_TAG_CHANNEL_ID), LocalChannel(channel));
    VMP_IE_ALARM_S alarm{};
    alarm.usType = type;
    // Copies the time in host byte order; aucTime must not be longer than the eight bytes of time.
    std::memcpy(alarm.aucTime, &time, sizeof alarm.aucTime);
    VMP_WriteIE(VMP_GetReqIE(msg.get(), VMP_TAG_ALARM), alarm);
    return SendReport(msg.get());
}

int RecorderSim::AlarmConnections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (auto &c : conns_) {
        n += c->alarm.load() ? 1 : 0;
    }
    return n;
}

// Sends one exception and one alarm report per interval, both for channel 1.
void RecorderSim::ReportLoop()
{
    uint32_t waited = 0;
    uint16_t alarmType = 1;
    while (!stopping_.load()) {
        SleepMs(kPollStepMs);
        waited += kPollStepMs;
        // Sleeping in short steps keeps Stop() quick and rounds the interval up to a multiple of
        // 50 ms: 120 ms fires at 150.
        if (waited < config_.alarmIntervalMs) {
            continue;
        }
        waited = 0;
        SendExceptionReport(1, 1);
        SendAlarmReport(alarmType, 1, static_cast<uint64_t>(time(nullptr)));
        // Cycles through 1 to 8: 7 becomes 8, and 8 % 8 + 1 goes back to 1.
        alarmType = static_cast<uint16_t>(alarmType % 8 + 1);
    }
}

} // namespace recsim
