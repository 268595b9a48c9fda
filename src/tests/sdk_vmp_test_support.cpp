/*
 * Runs the SDK's network code against peers inside the test process and keeps what the SDK reports
 * back. SetUp hooks the log, exception and alarm callbacks; these store copies in static lists
 * under one mutex, and the tests read snapshots of the lists or wait for them to fill.
 * ScriptedDevice is the low-level peer: its own thread cuts the received bytes into frames and
 * sends back what the script returns. The report builders at the end make the byte strings such a
 * script can answer with.
 */
#include "sdk_vmp_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "sdk_client.h"
#include "sdk_ctx.h"
#include "sdk_start.h"
#include "vmp/msg/vmp_msg.h"
#include "vmp/sdk_msg_frame.h"
#include "vmp/sdk_msg_send.h"
#include "vmp/tests/vmp_test_frame.h"

std::mutex VmpNetTest::mutex_;
std::condition_variable VmpNetTest::cond_;
std::vector<std::string> VmpNetTest::logs_;
std::vector<ReportSeen> VmpNetTest::reports_;

// Starts from the defaults so that the fields not set here keep their usual values; the period
// becomes 3,600,000 ms, one hour.
SDK_KEEPALIVE_TIMINGS_S VmpNetTest::Timings() const
{
    SDK_KEEPALIVE_TIMINGS_S t = SDK_KEEPALIVE_DEFAULT_TIMINGS;
    t.ulPeriodMs = 3600 * 1000;
    t.ulFreeStepMs = 10;
    return t;
}

void VmpNetTest::SetUp()
{
    {
        // The lists are static and outlive a fixture object, so what the previous test left must
        // go before new callbacks arrive.
        std::lock_guard<std::mutex> lock(mutex_);
        logs_.clear();
        reports_.clear();
    }
    const SDK_KEEPALIVE_TIMINGS_S timings = Timings();
    SDK_SetKeepAliveTimings(&timings);
    ASSERT_EQ(1, VOLDEX_Init());
    // Both log hooks feed the same list, so Logs() shows their lines mixed, in order of arrival.
    SDK_GetCtx()->pfnLog = Sink;
    SDK_GetCtx()->pfnLog3 = Sink;
    ASSERT_EQ(1, VOLDEX_SetExceptionCallBack(0, nullptr, OnException, nullptr));
    ASSERT_EQ(1, VOLDEX_SetAlarmMessCallBack(OnAlarm));
}

void VmpNetTest::TearDown()
{
    SDK_CtxResetForTest();
    SDK_SetKeepAliveTimings(nullptr);
    SDK_SetRequestWaitMs(0);
    SDK_RegisterParts(); // drivers a test replaced
}

recsim::Config VmpNetTest::SimConfig()
{
    recsim::Config config;
    config.user = kSimUser;
    config.password = kSimPassword;
    config.channels = 8;
    return config;
}

std::unique_ptr<recsim::RecorderSim> VmpNetTest::StartSim(recsim::Config config)
{
    auto sim = std::make_unique<recsim::RecorderSim>(std::move(config));
    std::string error;
    // A failed start marks the test as failed but still returns the simulator, so the caller
    // carries on with one that isn't running.
    EXPECT_TRUE(sim->Start(&error)) << error;
    return sim;
}

int32_t VmpNetTest::Login(const recsim::RecorderSim &sim, tagVOLDEXDeviceInfo *out, const char *password)
{
    tagVOLDEXDeviceInfo info{};
    // Callers that don't need the device information pass null and a local record takes it. The
    // tests treat a result above 0 as the user ID.
    return VOLDEX_Login("127.0.0.1", sim.HttpPort(), kSimUser, password, out != nullptr ? out : &info);
}

SDK_USER_CB_S *VmpNetTest::RawUser(uint16_t port)
{
    SDK_USER_CB_S *user = nullptr;
    EXPECT_EQ(0u, SDK_CreateUserCB(&user));
    std::snprintf(user->szDevIP, sizeof user->szDevIP, "127.0.0.1");
    user->usDevPort = port;
    return user;
}

std::vector<std::string> VmpNetTest::Logs()
{
    // Returns a copy, so a test can walk the lines while SDK threads go on logging.
    std::lock_guard<std::mutex> lock(mutex_);
    return logs_;
}

bool VmpNetTest::Logged(const std::string &text)
{
    for (const std::string &line : Logs()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<ReportSeen> VmpNetTest::Reports()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
}

bool VmpNetTest::WaitReports(size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts the reports since SetUp, not since this call, so it returns at once when n are
    // already there.
    return cond_.wait_for(lock, timeout, [n] { return reports_.size() >= n; });
}

bool VmpNetTest::WaitFor(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    // The predicate is tested before the deadline, so it runs at least once even with a zero
    // timeout, and a change during the last sleep is still seen.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void VmpNetTest::Sink(uint32_t, uint32_t code, const char *file, uint32_t line, const char *text)
{
    (void)file;
    (void)line;
    std::lock_guard<std::mutex> lock(mutex_);
    // A line is the code, a space and the text: code 12 with text "busy" gives "12 busy". Null
    // text leaves just "12 ".
    logs_.push_back(std::to_string(code) + " " + (text != nullptr ? text : ""));
}

void VmpNetTest::OnException(uint32_t type, int32_t userID, int32_t handle, void *user)
{
    (void)user;
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(ReportSeen{false, type, userID, handle, {}});
    cond_.notify_all();
}

void VmpNetTest::OnAlarm(int32_t userID, uint32_t channel, void *info, uint32_t len)
{
    const auto *bytes = static_cast<const uint8_t *>(info);
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies the record's bytes, so the stored report doesn't depend on how long the caller keeps
    // its buffer. The exception kind has no meaning for an alarm and is set to 0.
    reports_.push_back(
        ReportSeen{true, 0, userID, static_cast<int32_t>(channel), std::vector<uint8_t>(bytes, bytes + len)});
    cond_.notify_all();
}

int ListenOnLoopback(int backlog, uint16_t *port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays 0 in the address, which lets the system pick a free one; getsockname then
    // reads it back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    listen(fd, backlog);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

// ---- scripted device -------------------------------------------------------------------------------

ScriptedDevice::ScriptedDevice(Script script) : script_(std::move(script))
{
    // Listening starts before the thread, so Port() is valid once the constructor returns, and
    // early connections queue until Serve accepts them.
    listenFd_ = ListenOnLoopback(16, &port_);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedDevice::~ScriptedDevice()
{
    stop_.store(true);
    // Serve notices the flag after at most one 20 ms poll when idle. The join comes before the
    // close because the thread still polls the listening socket.
    thread_.join();
    close(listenFd_);
}

void ScriptedDevice::Serve()
{
    std::vector<int> conns;
    // Runs parallel to conns: the connection at fds[i] has its assembler at framers[i - 1], since
    // fds[0] is the listening socket. Adding or removing in one list alone would mix up the
    // streams.
    std::vector<SdkFrameAssembler> framers;
    while (!stop_.load()) {
        std::vector<pollfd> fds{{listenFd_, POLLIN, 0}};
        for (int fd : conns) {
            fds.push_back({fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), 20) <= 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            conns.push_back(accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
            framers.emplace_back();
        }
        // The bound is the size of fds, built before the accept, so a connection accepted in this
        // round is first read in the next one.
        for (size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            uint8_t buf[4096];
            const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
            if (n <= 0) {
                continue;
            }
            std::vector<std::vector<uint8_t>> replies;
            // One read may hold part of a frame or several frames. The assembler keeps the
            // connection's state between reads, and the script runs once per frame handed over.
            framers[i - 1].Feed(buf, static_cast<size_t>(n), [&](uint8_t *f, uint32_t len) {
                VMP_MSG_HEAD_S head;
                // Copied out because the frame bytes need not be aligned for the header type.
                std::memcpy(&head, f, sizeof head);
                (void)len;
                replies.push_back(script_(head.usOpCode, head.ulSeq));
                return SdkFrameAssembler::Next::kContinue;
            });
            for (const auto &r : replies) {
                // An empty script result means no answer, which lets a test play a silent device.
                if (!r.empty()) {
                    // MSG_NOSIGNAL keeps a peer that has already closed from ending the test
                    // process with SIGPIPE.
                    send(fds[i].fd, r.data(), r.size(), MSG_NOSIGNAL);
                }
            }
        }
    }
    for (int fd : conns) {
        close(fd);
    }
}

std::vector<uint8_t> RawFrame(uint8_t type, uint16_t op, uint32_t seq, uint16_t result,
                              const std::vector<uint8_t> &body)
{
    return vmp_test::FrameBytes(type, op, seq, result, body);
}

namespace {

VMP_CHANNEL_ID_S Channel(uint8_t channel)
{
    VMP_CHANNEL_ID_S id{};
    id.ucKind = VMP_CHANNEL_KIND_LOCAL;
    id.ucIndex = channel;
    id.ucOne = 1;
    // The channel number goes into both the index and the channel field.
    id.ucChannel = channel;
    return id;
}

} // namespace

std::vector<uint8_t> ExceptionReportBytes(uint32_t type, uint8_t channel, uint32_t seq)
{
    // A report is built as the request side of its message class, and its elements are looked up
    // by tag. The pointer owns the message; the returned bytes are a separate vector.
    VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_EXCEPTION_REPORT, nullptr));
    VMP_EncodeReq(msg.get());
    VMP_WriteIE(VMP_GetReqIE(msg.get(), VMP_TAG_CHANNEL_ID), Channel(channel));
    VMP_IE_EXCEPTION_S e{};
    e.ulType = type;
    VMP_WriteIE(VMP_GetReqIE(msg.get(), VMP_TAG_EXCEPTION), e);
    VMP_FillReportMsgHeader(msg.get(), seq);
    return VMP_FlattenMsg(msg->pstReqMsg);
}

std::vector<uint8_t> AlarmReportBytes(uint16_t type, uint8_t channel, uint64_t time, uint32_t seq)
{
    VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_ALARM_REPORT, nullptr));
    VMP_EncodeReq(msg.get());
    VMP_WriteIE(VMP_GetReqIE(msg.get(), VMP_TAG_CHANNEL_ID), Channel(channel));
    VMP_IE_ALARM_S a{};
    a.usType = type;
    // Copies the time in the host's byte order, as many bytes as aucTime holds.
    std::memcpy(a.aucTime, &time, sizeof a.aucTime);
    VMP_WriteIE(VMP_GetReqIE(msg.get(), VMP_TAG_ALARM), a);
    VMP_FillReportMsgHeader(msg.get(), seq);
    return VMP_FlattenMsg(msg->pstReqMsg);
}
