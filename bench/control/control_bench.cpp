// Recorder alarm latency (p50/p95/max): the time from the recorder simulator's send of an alarm
// report on a bound alarm connection to the SDK's alarm callback, beside the same report sent on a
// bare loopback TCP connection and read by a thread blocked in poll (frame, decode): the floor of
// the transport. Reports go out one at a time with random gaps, as alarms come.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "VoldexNetSDK.h"
#include "bench_util.h"
#include "recorder_sim.h"
#include "sdk_ctx.h"
#include "vmp/msg/vmp_msg.h"
#include "vmp/sdk_msg_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReports = 300;
constexpr int kMaxGapMs = 40;
constexpr auto kWait = std::chrono::seconds(2);
constexpr const char *kUser = "admin";
constexpr const char *kPassword = "bench-pass";

// The arrival of report number n (its time field) at whatever reads it.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable cond;
    int64_t last = -1;
    Clock::time_point at;

    void Arrived(int64_t n)
    {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        last = n;
        at = now;
        cond.notify_all();
    }
    // The latency of report n from t0 in ms, or -1 when it did not come.
    double Wait(int64_t n, Clock::time_point t0)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!cond.wait_for(lock, kWait, [&] { return last == n; })) {
            return -1;
        }
        return std::chrono::duration<double, std::milli>(at - t0).count();
    }
};

Arrivals g_sdk;

void OnAlarm(int32_t, uint32_t, void *info, uint32_t len)
{
    tagVOLDEXAlarmInfo alarm{};
    std::memcpy(&alarm, info, std::min<size_t>(len, sizeof alarm));
    g_sdk.Arrived(alarm.llAlarmTime);
}

std::vector<uint8_t> AlarmReport(uint64_t time)
{
    VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_ALARM_REPORT, nullptr));
    VMP_EncodeReq(msg.get());
    VMP_CHANNEL_ID_S id{};
    id.ucKind = VMP_CHANNEL_KIND_LOCAL;
    id.ucIndex = 1;
    id.ucOne = 1;
    id.ucChannel = 1;
    VMP_WriteIE(VMP_GetReqIE(msg.get(), VMP_TAG_CHANNEL_ID), id);
    VMP_IE_ALARM_S alarm{};
    alarm.usType = 1;
    std::memcpy(alarm.aucTime, &time, sizeof alarm.aucTime);
    VMP_WriteIE(VMP_GetReqIE(msg.get(), VMP_TAG_ALARM), alarm);
    VMP_FillReportMsgHeader(msg.get(), static_cast<uint32_t>(time));
    return VMP_FlattenMsg(msg->pstReqMsg);
}

void Report(const char *what, const std::vector<double> &ms)
{
    std::printf("control alarm latency, %s x%zu: p50 %.3f ms  p95 %.3f ms  max %.3f ms\n", what, ms.size(),
                bench::Percentile(ms, 0.5), bench::Percentile(ms, 0.95), *std::max_element(ms.begin(), ms.end()));
}

// Sends the reports one by one with random gaps; send(n) sends report n, arrivals waits for it.
template <typename Send>
bool Measure(Send send, Arrivals &arrivals, std::vector<double> *out)
{
    std::minstd_rand rng(42);
    for (int n = 1; n <= kReports; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % (kMaxGapMs + 1)));
        const auto t0 = Clock::now();
        if (!send(n)) {
            return false;
        }
        const double ms = arrivals.Wait(n, t0);
        if (ms < 0) {
            std::fprintf(stderr, "control_bench: report %d did not arrive\n", n);
            return false;
        }
        out->push_back(ms);
    }
    return true;
}

// A loopback TCP pair: the writer end and the reader end.
bool LoopbackPair(int *writer, int *reader)
{
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(lfd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(lfd, 1) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        close(lfd);
        return false;
    }
    *writer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = connect(*writer, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    *reader = ok ? accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    close(lfd);
    return ok && *reader >= 0;
}

} // namespace

int main()
{
    // SDK: login, bind, then reports from the simulator to the alarm callback.
    recsim::Config config;
    config.user = kUser;
    config.password = kPassword;
    recsim::RecorderSim sim(config);
    if (!sim.Start() || VOLDEX_Init() != 1) {
        std::fprintf(stderr, "control_bench: the simulator or the SDK did not start\n");
        return 1;
    }
    SDK_GetCtx()->pfnLog = bench::QuietLog;
    VOLDEX_SetAlarmMessCallBack(OnAlarm);
    tagVOLDEXDeviceInfo info{};
    const int32_t user = VOLDEX_Login("127.0.0.1", sim.HttpPort(), kUser, kPassword, &info);
    if (user <= 0 || VOLDEX_BindAlarmEvent(user) != 1) {
        std::fprintf(stderr, "control_bench: login or bind failed (%u)\n", VOLDEX_GetLastError());
        return 1;
    }
    std::vector<double> sdk;
    const bool sdkOk =
        Measure([&sim](int n) { return sim.SendAlarmReport(1, 1, static_cast<uint64_t>(n)) == 1; }, g_sdk, &sdk);
    VOLDEX_UnbindAlarmEvent(user);
    VOLDEX_Logout(user);
    SDK_CtxResetForTest();
    sim.Stop();
    if (!sdkOk) {
        return 1;
    }

    // Bare sockets: the same report bytes, read by a thread blocked in poll.
    int writer = -1;
    int reader = -1;
    if (!LoopbackPair(&writer, &reader)) {
        std::fprintf(stderr, "control_bench: no loopback pair\n");
        return 1;
    }
    Arrivals bare;
    std::atomic<bool> stop{false};
    std::thread readThread([&] {
        SdkFrameAssembler framer;
        uint8_t buf[8192];
        while (!stop.load()) {
            pollfd pfd{reader, POLLIN, 0};
            if (poll(&pfd, 1, 100) <= 0) {
                continue;
            }
            const ssize_t got = recv(reader, buf, sizeof buf, 0);
            if (got <= 0) {
                return;
            }
            framer.Feed(buf, static_cast<size_t>(got), [&bare](uint8_t *frame, uint32_t len) {
                VmpMsgPtr msg(VMP_CreateMsgCls(VMP_OP_ALARM_REPORT, nullptr));
                if (msg && VMP_CopyReqMsg(msg.get(), frame, len) == VMP_OK && VMP_DecodeReq(msg.get()) == VMP_OK) {
                    const auto alarm = VMP_ReadIE<VMP_IE_ALARM_S>(VMP_GetReqIE(msg.get(), VMP_TAG_ALARM));
                    int64_t n = 0;
                    std::memcpy(&n, alarm.aucTime, sizeof n);
                    bare.Arrived(n);
                }
                return SdkFrameAssembler::Next::kContinue;
            });
        }
    });
    std::vector<double> raw;
    const bool rawOk = Measure(
        [writer](int n) {
            const std::vector<uint8_t> bytes = AlarmReport(static_cast<uint64_t>(n));
            return send(writer, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
        },
        bare, &raw);
    stop = true;
    shutdown(writer, SHUT_RDWR);
    readThread.join();
    close(writer);
    close(reader);
    if (!rawOk) {
        return 1;
    }
    Report("simulator send to SDK alarm callback", sdk);
    Report("bare socket, poll-blocked reader", raw);
    return 0;
}
