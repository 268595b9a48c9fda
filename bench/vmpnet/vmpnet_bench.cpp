// Login latency (p50/p95) and request round trips per second of the SDK against the recorder
// simulator on 127.0.0.1, beside a bare-socket client doing the same keep-alive exchange (connect,
// send, read the answer, close): the floor of one TCP connection per request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "VoldexNetSDK.h"
#include "bench_util.h"
#include "recorder_sim.h"
#include "sdk_client.h"
#include "sdk_user_life.h"
#include "sdk_ctx.h"
#include "vmp/VMP_IF.h"
#include "vmp/sdk_fill_msg_data.h"
#include "vmp/sdk_msg_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// Enough samples for a usable p95: of 200 logins, about 10 lie above it.
constexpr int kLogins = 200;
// Length of one throughput measurement. main makes four of them, SDK and bare sockets with 1 and
// with 4 threads, so they take about 12 seconds together.
constexpr auto kRunTime = std::chrono::seconds(3);
constexpr const char *kUser = "admin";
constexpr const char *kPassword = "bench-pass";

// One keep-alive exchange on a fresh connection, as the SDK makes it, without the SDK.
bool RawKeepAlive(uint16_t port, const uint8_t session[VMP_LOGIN_DATA_LEN], uint32_t counter)
{
    // The session is rebuilt on the stack from the bytes of a login made elsewhere. It has to
    // outlive the fill call, which reaches it through fill.pstSession.
    VMP_USER_SESSION_S s{};
    std::memcpy(s.aucLoginData, session, VMP_LOGIN_DATA_LEN);
    s.ulReqCounter = counter;
    VMP_FILL_USER_S fill{};
    fill.pstSession = &s;
    VMP_MSG_CLS_S *msg = nullptr;
    if (SDK_FillKeepAliveMsg(&fill, &msg) != 0) {
        return false;
    }
    const std::vector<uint8_t> bytes = VMP_FlattenMsg(msg->pstReqMsg);
    VMP_FreeMsg(msg);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The send runs only after a successful connect, and a partial send counts as a failure.
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the benchmark.
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
              send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    SdkFrameAssembler framer;
    bool answered = false;
    uint8_t buf[4096];
    // The answer may arrive in pieces, so reading goes on until the assembler has handed over a
    // response frame. An error or the peer closing first ends the loop with answered still false.
    while (ok && !answered) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        framer.Feed(buf, static_cast<size_t>(n), [&answered](uint8_t *f, uint32_t) {
            answered = f[3] == VMP_MSG_TYPE_RSP;
            return SdkFrameAssembler::Next::kContinue;
        });
    }
    close(fd);
    return answered;
}

// Runs op in a loop on the given number of threads for kRunTime and returns the successful calls
// per second. op gets the thread index and a counter that starts at 1 in each thread; a call that
// returns false is not counted.
template <typename Op>
double RoundTripsPerSecond(int threads, Op op)
{
    std::atomic<uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    const auto start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the workers start.
        workers.emplace_back([&, t] {
            uint32_t i = 0;
            // The flag is looked at between calls, so a worker finishes the exchange it is in
            // before it ends.
            while (!stop.load()) {
                if (op(t, ++i)) {
                    ++done;
                }
            }
        });
    }
    std::this_thread::sleep_for(kRunTime);
    stop = true;
    for (auto &w : workers) {
        w.join();
    }
    // The clock is read after the joins, so calls that end after the stop are counted together
    // with their time: 6000 calls over 3.02 seconds give about 1987 per second, not 2000.
    return static_cast<double>(done.load()) / std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
    recsim::Config config;
    config.user = kUser;
    config.password = kPassword;
    recsim::RecorderSim sim(config);
    if (!sim.Start()) {
        std::fprintf(stderr, "vmpnet_bench: the simulator did not start\n");
        return 1;
    }
    if (VOLDEX_Init() != 1) {
        return 1;
    }
    SDK_GetCtx()->pfnLog = bench::QuietLog;

    std::vector<double> latencies;
    for (int i = 0; i < kLogins; ++i) {
        tagVOLDEXDeviceInfo info{};
        const auto t0 = Clock::now();
        const int32_t id = VOLDEX_Login("127.0.0.1", sim.HttpPort(), kUser, kPassword, &info);
        // The time is taken before the result is checked and before the logout, so the sample
        // holds the login alone.
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (id <= 0 || VOLDEX_Logout(id) != 1) {
            std::fprintf(stderr, "vmpnet_bench: login %d failed (%u)\n", i, VOLDEX_GetLastError());
            return 1;
        }
    }
    std::printf("vmpnet login (probe pages, login parameters, login) x%d: p50 %.2f ms  p95 %.2f ms\n", kLogins,
                bench::Percentile(latencies, 0.5), bench::Percentile(latencies, 0.95));

    tagVOLDEXDeviceInfo info{};
    const int32_t id = VOLDEX_Login("127.0.0.1", sim.HttpPort(), kUser, kPassword, &info);
    SDK_USER_CB_S *user = nullptr;
    // The held user gives access to the session bytes, which the bare-socket client needs to speak
    // under the same login. The hold is given back before the logout at the end.
    if (id <= 0 || SDK_HoldUser(id, &user) != 0) {
        return 1;
    }
    uint8_t session[VMP_LOGIN_DATA_LEN];
    std::memcpy(session, user->pstVmp->aucLoginData, sizeof session);
    for (int threads : {1, 4}) {
        const double sdk = RoundTripsPerSecond(threads, [user](int, uint32_t) { return VMP_KeepAlive(user) == 0; });
        // The thread index sits in the top 8 bits so that threads sharing the session do not send
        // the same counter: thread 3 at call 5 sends 3 * 16777216 + 5 = 50331653. This holds while
        // a thread stays below 16777216 calls.
        const double raw = RoundTripsPerSecond(
            threads, [&](int t, uint32_t i) { return RawKeepAlive(sim.SdkPort(), session, (t << 24) | i); });
        // A rate of zero means that nothing was answered, so it is reported as missing instead of
        // being printed as a result.
        if (sdk > 0 && raw > 0) {
            std::printf("vmpnet keep-alive round trips, %d thread(s): SDK %.0f/s   bare sockets %.0f/s\n", threads, sdk,
                        raw);
        } else {
            bench::Missing("vmpnet keep-alive round trips, " + std::to_string(threads) + " thread(s)",
                           sdk > 0 ? "no bare-socket round trip was answered" : "no SDK keep-alive was answered");
        }
    }
    SDK_ReleaseUser(user);
    VOLDEX_Logout(id);
    SDK_CtxResetForTest();
    sim.Stop();
    return bench::Status();
}
