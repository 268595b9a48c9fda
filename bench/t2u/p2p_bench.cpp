// p2p_bench: the cloud P2P path across two masquerading NATs (tools/p2p-device/p2p_lab.h), the
// phone's side in this process (the phone namespace), against the same recorder-sim reached
// through a port forward on nat-b:
//  1. TryStun to connected: from posting TryStun until the tunnel-connected notification, over R
//     attempts, each on a new cloud client (p50/p95; the list and the STUN mappings come before).
//  2. Logins and first pictures: VOLDEX_LoginCloudDevice through the tunnel (the public-address
//     test, the refused NAT ports and the tunnel included) beside VOLDEX_Login at the forward, and
//     VOLDEX_RealPlay (TCP) to the first decoded picture on each, over R runs. Then R tunnelled
//     logins each the first of a fresh process (this program started again for each one, in the
//     phone namespace): from the process start to the login's answer, split into the process's
//     own start (exec, loading and static set-up until main; the entry into the namespace) and
//     the SDK's start (its settings and VOLDEX_Init) to the answer, beside the later logins of
//     row 2. The goal (the first's p50 within 2x the later one's) is judged from the SDK's start:
//     the program starts the SDK once at its own launch (the device layer's initSDK) and its first
//     login comes after that, while what comes before the SDK's start here is this bench program's
//     own launch and its entry into the namespace, which no login of the program pays. The
//     figure from the process's start is shown beside it, not judged; the bench says so.
//  3. Goodput of one bulk transfer (S seconds, counted at a sink in the device namespace) through
//     the tunnel's HttpMapPort listener beside plain TCP to the same sink through the forward.
//  4. A live view through an open tunnel with 3 % of the packets lost on the phone's link (last, as
//     the loss stays): pictures in each second of 30 s after the first, the fewest and the median.
//
// Usage: p2p_bench [runs] [seconds]. Needs root (namespaces); without it every figure is missing,
// with why. (p2p_bench --first-login NAMESPACE FD is the fresh process of row 2's first logins.)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VoldexNetSDK.h"
#include "bench_server.h"
#include "bench_util.h"
#include "liborvnubra.h"
#include "liborvnubraclient.h"
#include "p2p_lab.h"
#include "sdk_ctx.h"
#include "t2u/sdk_t2u.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr uint16_t kSinkPort = 5001;
constexpr auto kEventWait = std::chrono::seconds(30);
constexpr int kLivePercentLoss = 3;
constexpr int kLiveSeconds = 30;

struct Connected {
    std::mutex mutex;
    std::condition_variable cond;
    bool up = false;
    Clock::time_point at;
};

int OnConnected(void *user, const char *, const char *)
{
    auto *c = static_cast<Connected *>(user);
    std::lock_guard<std::mutex> lock(c->mutex);
    c->up = true;
    c->at = Clock::now();
    c->cond.notify_all();
    return 0;
}

// The device's second mapping as cloud-sim last registered it ("p2p device SN at ADDR:P1;P2"), 0
// before any.
int DevicePort2(const p2plab::Lab &lab)
{
    int port2 = 0;
    for (const std::string &l : lab.cloud.Lines()) {
        const size_t semi = l.rfind(';');
        if (l.rfind("p2p device ", 0) == 0 && semi != std::string::npos) {
            port2 = std::atoi(l.c_str() + semi + 1);
        }
    }
    return port2;
}

// Waits until the device has registered a second mapping other than `before`: a punch uses up
// the device's second STUN socket, and the next TryStun must name the new one.
void WaitNewMapping(const p2plab::Lab &lab, int before)
{
    const auto end = Clock::now() + kEventWait;
    while ((DevicePort2(lab) == before || DevicePort2(lab) == 0) && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// One TryStun on a fresh client: milliseconds to connected, -1 when it did not connect.
double TryStunToConnected(const p2plab::Lab &lab)
{
    NubraClient *client = LibOrvNubra_CreateClient(p2plab::kUser, p2plab::kPassword);
    Connected c;
    LibOrvNubra_SetClientTunnelConnectedCallBack(client, &c, OnConnected);
    double ms = -1;
    if (LibOrvNubra_ListAllMyDevices(client) == 200) {
        LibOrvNubra_ClientTryConnectDeviceViaTennel2_BeginNewT2UPair(client);
        const int before = DevicePort2(lab);
        const auto start = Clock::now();
        LibOrvNubra_ClientPostTryStun(client, p2plab::kSerial, "");
        std::unique_lock<std::mutex> lock(c.mutex);
        if (c.cond.wait_for(lock, kEventWait, [&] { return c.up; })) {
            ms = Ms(c.at - start).count();
        }
        lock.unlock();
        WaitNewMapping(lab, before);
    }
    LibOrvNubra_DeleteClient(client);
    return ms;
}

std::atomic<int64_t> g_firstPictureUs{-1};
Clock::time_point g_playStart;
std::atomic<int64_t> g_pictureSeconds[64]; // pictures per second after the first, while counted

int32_t OnPicture(int32_t, tagVOLDEXPictureData *, int64_t, int64_t)
{
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - g_playStart).count();
    int64_t none = -1;
    if (!g_firstPictureUs.compare_exchange_strong(none, us)) {
        const int64_t second = (us - none) / 1000000;
        if (second < 64) {
            ++g_pictureSeconds[second];
        }
    }
    return 0;
}

// A TCP live view of channel 1 on a logged-in user, counted by OnPicture from now on, waited on
// until its first picture: the live handle (-1 when it did not start) and whether a picture came.
int32_t StartLive(int32_t user, bool *pictured)
{
    tagVOLDEXPreviewInfo info{};
    info.ulChannel = 1;
    info.ulStreamType = 1;
    info.ulLinkMode = 1;
    info.ulStartDelayMs = 300;
    info.ulPacketQueue = 500;
    for (std::atomic<int64_t> &n : g_pictureSeconds) {
        n.store(0);
    }
    g_pictureSeconds[0].store(1); // the first picture
    g_firstPictureUs.store(-1);
    g_playStart = Clock::now();
    const int32_t live = VOLDEX_RealPlay(user, &info, nullptr, 0);
    *pictured = false;
    if (live < 0) {
        return -1;
    }
    VOLDEX_SetDecodeVideoMediaDataCallBack(live, OnPicture, 0);
    const auto end = Clock::now() + kEventWait;
    while (g_firstPictureUs.load() < 0 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    *pictured = g_firstPictureUs.load() >= 0;
    return live;
}

// RealPlay over TCP to the first picture on a logged-in user: milliseconds, -1 without a picture.
double FirstPicture(int32_t user)
{
    bool pictured = false;
    const int32_t live = StartLive(user, &pictured);
    if (live >= 0) {
        VOLDEX_StopRealPlay(live);
    }
    return pictured ? static_cast<double>(g_firstPictureUs.load()) / 1000.0 : -1;
}

// Pictures in each of the first `seconds` seconds after the first picture of a TCP live view; empty
// without a picture.
std::vector<double> PicturesPerSecond(int32_t user, int seconds)
{
    bool pictured = false;
    const int32_t live = StartLive(user, &pictured);
    std::vector<double> perSecond;
    if (pictured) {
        std::this_thread::sleep_for(std::chrono::microseconds(g_firstPictureUs.load()) + std::chrono::seconds(seconds) -
                                    (Clock::now() - g_playStart));
        for (int i = 0; i < seconds; ++i) {
            perSecond.push_back(static_cast<double>(g_pictureSeconds[i].load()));
        }
    }
    if (live >= 0) {
        VOLDEX_StopRealPlay(live);
    }
    return perSecond;
}

struct Timings {
    std::vector<double> login;
    std::vector<double> picture;
    int failed = 0;
    uint32_t lastError = 0; // of the last failed login or live start
};

// One login and first picture; the user stays logged in (the caller logs out), -1 on failure.
int32_t LoginAndPicture(bool tunnel, Timings *t)
{
    const auto start = Clock::now();
    int32_t user = -1;
    tagVOLDEXDeviceInfo dev{};
    if (tunnel) {
        tagVOLDEXCloudLoginInfo login{};
        std::snprintf(login.szUserName, sizeof login.szUserName, "%s", p2plab::kUser);
        std::snprintf(login.szPassword, sizeof login.szPassword, "%s", p2plab::kPassword);
        std::snprintf(login.szDevName, sizeof login.szDevName, "%s", p2plab::kDevice);
        login.ulTunnelWait = 30;
        user = VOLDEX_LoginCloudDevice(&login, &dev);
    } else {
        user = VOLDEX_Login(p2plab::kNatB, p2plab::kHttpPort, p2plab::kDevUser, p2plab::kDevPassword, &dev);
    }
    if (user < 0) {
        ++t->failed;
        t->lastError = VOLDEX_GetLastError();
        return -1;
    }
    t->login.push_back(Ms(Clock::now() - start).count());
    const double pic = FirstPicture(user);
    if (pic < 0) {
        ++t->failed;
    } else {
        t->picture.push_back(pic);
    }
    return user;
}

void PrintSkipped(const std::string &why)
{
    for (const char *row :
         {"trystun_to_connected", "login", "first_picture", "login_first_process", "goodput", "live_3pct_loss"}) {
        bench::Missing(row, "not run: " + why);
    }
}

// Nanoseconds of the steady clock, which is the same for every process of the machine.
int64_t ClockNs(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The fresh process of a first login (main entered at `entered`): enters the phone namespace, starts
// the SDK as the phone's program does and logs in to the device through the tunnel; writes
// "<SDK's start to answer ms> <user> <last error> <main entered ns> <SDK's start ns>" to fd, logs
// out and ends.
int FirstLoginProcess(const char *phoneNamespace, int fd, Clock::time_point entered)
{
    netns::ScopedNetns phone(phoneNamespace);
    if (!phone.Ok()) {
        return 2;
    }
    const bench::QuietStdout quiet;
    const auto start = Clock::now();
    LibOrvNubra_SetDDNSUrl(p2plab::kCloudUrl);
    SDK_T2U_SetStunServer(p2plab::kCloud, 3478);
    VOLDEX_SetCloudServerURL(p2plab::kCloudUrl);
    VOLDEX_Init();
    SDK_GetCtx()->pfnLog = bench::QuietLog;
    tagVOLDEXCloudLoginInfo login{};
    std::snprintf(login.szUserName, sizeof login.szUserName, "%s", p2plab::kUser);
    std::snprintf(login.szPassword, sizeof login.szPassword, "%s", p2plab::kPassword);
    std::snprintf(login.szDevName, sizeof login.szDevName, "%s", p2plab::kDevice);
    login.ulTunnelWait = 30;
    tagVOLDEXDeviceInfo dev{};
    const int32_t user = VOLDEX_LoginCloudDevice(&login, &dev);
    const double ms = Ms(Clock::now() - start).count();
    const std::string line = std::to_string(ms) + " " + std::to_string(user) + " " +
                             std::to_string(user < 0 ? VOLDEX_GetLastError() : 0) + " " +
                             std::to_string(ClockNs(entered)) + " " + std::to_string(ClockNs(start)) + "\n";
    (void)!write(fd, line.data(), line.size());
    close(fd);
    if (user >= 0) {
        VOLDEX_Logout(user);
    }
    return 0;
}

struct FirstLogins {
    std::vector<double> fromStart; // process start (fork) to the login's answer
    std::vector<double> toMain;    // of which the fork to main (exec, loading, static set-up)
    std::vector<double> toSdk;     // main to the SDK's start (the entry into the namespace)
    std::vector<double> fromInit;  // the SDK's start (its settings, VOLDEX_Init) to the answer
    int failed = 0;
    std::string lastFailure;
};

// One first login in a fresh process: this program again, in the phone namespace.
void FirstLoginInFreshProcess(const std::string &phoneNamespace, FirstLogins *out)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ++out->failed;
        out->lastFailure = "no pipe";
        return;
    }
    const std::string fd = std::to_string(fds[1]); // made before the fork: the child only execs
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl("/proc/self/exe", "p2p_bench", "--first-login", phoneNamespace.c_str(), fd.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        ++out->failed;
        out->lastFailure = "fork failed";
        return;
    }
    std::string line;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    const double fromStart = Ms(Clock::now() - start).count();
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double fromInit = -1;
    int user = -1;
    unsigned error = 0;
    long long enteredNs = 0;
    long long sdkNs = 0;
    if (std::sscanf(line.c_str(), "%lf %d %u %lld %lld", &fromInit, &user, &error, &enteredNs, &sdkNs) != 5 ||
        user < 0) {
        ++out->failed;
        out->lastFailure = line.empty() ? "the process gave no answer (exit status " + std::to_string(status) + ")"
                                        : "login failed, last error " + std::to_string(error);
        return;
    }
    out->fromStart.push_back(fromStart);
    out->toMain.push_back(static_cast<double>(enteredNs - ClockNs(start)) / 1e6);
    out->toSdk.push_back(static_cast<double>(sdkNs - enteredNs) / 1e6);
    out->fromInit.push_back(fromInit);
}

void PrintPair(const char *row, const std::vector<double> &tunnel, const std::vector<double> &tcp, int runs)
{
    std::printf("%-22s %-16s p50 %8.1f ms  p95 %8.1f ms  (%zu of %d)\n", row, "tunnel", bench::Percentile(tunnel, 0.5),
                bench::Percentile(tunnel, 0.95), tunnel.size(), runs);
    std::printf("%-22s %-16s p50 %8.1f ms  p95 %8.1f ms  (%zu of %d)\n", row, "tcp-forward",
                bench::Percentile(tcp, 0.5), bench::Percentile(tcp, 0.95), tcp.size(), runs);
}

} // namespace

int main(int argc, char **argv)
{
    const auto entered = Clock::now();
    if (argc == 4 && std::string(argv[1]) == "--first-login") {
        return FirstLoginProcess(argv[2], std::atoi(argv[3]), entered);
    }
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const std::string why = netns::Unavailable();
    if (!why.empty()) {
        PrintSkipped(why);
        return bench::Status();
    }
    const std::string folder = "/tmp/p2p-bench-" + std::to_string(getpid());
    if (std::system(("mkdir -p " + folder).c_str()) != 0) {
        PrintSkipped("no folder");
        return bench::Status(1);
    }
    mediafix::ClipSpec spec;
    spec.seconds = 4;
    mediafix::Clip clip;
    std::string error;
    if (!mediafix::MakeClip(VOLDEX_FFMPEG, folder, spec, &clip, &error)) {
        PrintSkipped("no clip: " + error);
        return bench::Status(1);
    }
    p2plab::Lab lab("p2pb");
    benchsrv::Server sink;
    if (!lab.Up({VOLDEX_CLOUD_SIM, VOLDEX_RECORDER_SIM, VOLDEX_P2P_DEVICE}, folder, clip, kSinkPort, &error) ||
        !sink.Start(lab.Net().Name("device"), kSinkPort)) {
        PrintSkipped(error.empty() ? "the sink did not start" : error);
        return bench::Status(1);
    }
    std::printf("p2p_bench: phone behind nat-a, recorder-sim and p2p-device behind nat-b (masquerade), cloud-sim on "
                "the wan; %d runs, bulk %d s\n",
                runs, seconds);
    std::vector<double> tryStun;
    Timings tunnel;
    Timings tcp;
    FirstLogins firstLogin;
    double viaTunnel = -1;
    double viaForward = -1;
    std::vector<double> lossyLive;
    nlohmann::json p2p;
    {
        netns::ScopedNetns phone(lab.Net().Name("phone")); // the SDK's threads start here too
        const bench::QuietStdout quiet;                    // the tunnel glue prints its steps
        LibOrvNubra_SetDDNSUrl(p2plab::kCloudUrl);
        SDK_T2U_SetStunServer(p2plab::kCloud, 3478);
        VOLDEX_SetCloudServerURL(p2plab::kCloudUrl);
        VOLDEX_Init();
        SDK_GetCtx()->pfnLog = bench::QuietLog;

        for (int i = 0; i < runs; ++i) {
            const double ms = TryStunToConnected(lab);
            if (ms >= 0) {
                tryStun.push_back(ms);
            }
        }
        int32_t lastTunnel = -1; // kept for the goodput row
        for (int i = 0; i < runs; ++i) {
            const int before = DevicePort2(lab);
            const int32_t user = LoginAndPicture(true, &tunnel);
            if (user >= 0) {
                if (lastTunnel >= 0) {
                    VOLDEX_Logout(lastTunnel);
                }
                lastTunnel = user;
                WaitNewMapping(lab, before);
            }
            const int32_t direct = LoginAndPicture(false, &tcp);
            if (direct >= 0) {
                VOLDEX_Logout(direct);
            }
        }
        if (lastTunnel >= 0) {
            const auto mapPort = static_cast<uint16_t>(SDK_T2U_PeekServicePort(SDK_T2U_SERVICE_HTTPMAP));
            viaTunnel =
                benchsrv::Bulk(lab.Net().Name("phone"), "127.0.0.1", mapPort, sink, std::chrono::seconds(seconds));
            VOLDEX_Logout(lastTunnel);
        }
        viaForward =
            benchsrv::Bulk(lab.Net().Name("phone"), p2plab::kNatB, kSinkPort, sink, std::chrono::seconds(seconds));
        // After the goodput rows: each login starts a new cloud context, which ends the previous tunnel.
        for (int i = 0; i < runs; ++i) { // each the first tunnelled login of a fresh process
            const int before = DevicePort2(lab);
            const size_t done = firstLogin.fromStart.size();
            FirstLoginInFreshProcess(lab.Net().Name("phone"), &firstLogin);
            if (firstLogin.fromStart.size() > done) {
                WaitNewMapping(lab, before);
            }
        }
        p2p = lab.P2P();
        Timings lossy;
        const int32_t user = LoginAndPicture(true, &lossy);
        if (user >= 0) {
            if (lab.SetPhoneLinkLoss(kLivePercentLoss)) { // the tunnel is open: the live view is measured
                lossyLive = PicturesPerSecond(user, kLiveSeconds);
            }
            VOLDEX_Logout(user);
        }
    }
    std::printf("%-22s %-16s p50 %8.1f ms  p95 %8.1f ms  (%zu of %d)\n", "trystun_to_connected", "tunnel",
                bench::Percentile(tryStun, 0.5), bench::Percentile(tryStun, 0.95), tryStun.size(), runs);
    PrintPair("login", tunnel.login, tcp.login, runs);
    if (tunnel.failed + tcp.failed > 0) {
        std::printf("failures: tunnel %d (last error %u), tcp-forward %d (last error %u)\n", tunnel.failed,
                    tunnel.lastError, tcp.failed, tcp.lastError);
    }
    PrintPair("first_picture", tunnel.picture, tcp.picture, runs);
    // The first login of a fresh process beside a later one in the same process (row "login").
    const double laterP50 = bench::Percentile(tunnel.login, 0.5);
    std::printf("%-22s %-16s p50 %8.1f ms  p95 %8.1f ms  (%zu of %d)  process start to the login's answer\n",
                "login_first_process", "tunnel", bench::Percentile(firstLogin.fromStart, 0.5),
                bench::Percentile(firstLogin.fromStart, 0.95), firstLogin.fromStart.size(), runs);
    std::printf("%-22s %-16s p50 %8.1f ms  p95 %8.1f ms  (%zu of %d)    of which the process's start to main (exec, "
                "loading, static set-up)\n",
                "login_first_process", "tunnel", bench::Percentile(firstLogin.toMain, 0.5),
                bench::Percentile(firstLogin.toMain, 0.95), firstLogin.toMain.size(), runs);
    std::printf("%-22s %-16s p50 %8.1f ms  p95 %8.1f ms  (%zu of %d)    of which main to the SDK's start (the entry "
                "into the phone namespace)\n",
                "login_first_process", "tunnel", bench::Percentile(firstLogin.toSdk, 0.5),
                bench::Percentile(firstLogin.toSdk, 0.95), firstLogin.toSdk.size(), runs);
    std::printf("%-22s %-16s p50 %8.1f ms  p95 %8.1f ms  (%zu of %d)    of which the SDK's start (its settings, "
                "VOLDEX_Init) to the login's answer\n",
                "login_first_process", "tunnel", bench::Percentile(firstLogin.fromInit, 0.5),
                bench::Percentile(firstLogin.fromInit, 0.95), firstLogin.fromInit.size(), runs);
    std::printf("%-22s %-16s p50 %8.1f ms  p95 %8.1f ms  (%zu of %d)  a later login in the same process\n",
                "login_later", "tunnel", laterP50, bench::Percentile(tunnel.login, 0.95), tunnel.login.size(), runs);
    if (firstLogin.failed > 0) {
        bench::Missing("login_first_process", std::to_string(firstLogin.failed) + " of " + std::to_string(runs) +
                                                  " fresh processes did not log in (last: " + firstLogin.lastFailure +
                                                  ")");
    } else if (laterP50 > 0) {
        const double fromInitP50 = bench::Percentile(firstLogin.fromInit, 0.5);
        const double fromStartP50 = bench::Percentile(firstLogin.fromStart, 0.5);
        std::printf("%-22s %-16s judged from the SDK's start: the program starts the SDK once at its launch and "
                    "logs in after it; the process's start to main and the namespace entry above are this bench "
                    "program's own launch, which no login of the program pays (shown, not judged)\n",
                    "login_first_process", "tunnel");
        std::printf("%-22s %-16s first (SDK's start to answer) / later, p50: %.2f  %s;  first (process start) / later, "
                    "not judged: %.2f\n",
                    "login_first_process", "tunnel", fromInitP50 / laterP50,
                    bench::Goal("first tunnelled login of a fresh process (the SDK's start to the answer) p50 / a "
                                "later login's p50",
                                bench::Figure(fromInitP50 / laterP50, 2) + " (" + bench::Figure(fromInitP50, 1, "ms") +
                                    " / " + bench::Figure(laterP50, 1, "ms") + ")",
                                fromInitP50 <= 2 * laterP50, "at most 2.0")
                        .c_str(),
                    fromStartP50 / laterP50);
    }
    std::printf("%-22s %-16s %10.0f KB/s\n", "goodput", "tunnel", viaTunnel);
    std::printf("%-22s %-16s %10.0f KB/s  (tunnel/tcp %.2f)\n", "goodput", "tcp-forward", viaForward,
                viaForward > 0 ? viaTunnel / viaForward : 0.0);
    if (lossyLive.empty()) {
        bench::Missing("live_3pct_loss", "no pictures through the tunnel");
    } else {
        const double fewest = *std::min_element(lossyLive.begin(), lossyLive.end());
        std::printf("%-22s %-16s pictures/s over %d s: fewest %.0f  median %.0f  %s\n", "live_3pct_loss", "tunnel",
                    kLiveSeconds, fewest, bench::Percentile(lossyLive, 0.5),
                    bench::Goal("live view through the tunnel at 3 % loss: fewest pictures in a second",
                                bench::Figure(fewest, 0), fewest >= 15, "at least 15")
                        .c_str());
    }
    std::printf("cloud-sim: %d TryStun, %d TryTurn\n", p2p.value("trystun", -1), p2p.value("tryturn", -1));
    sink.Stop();
    lab.Down();
    (void)!std::system(("rm -rf " + folder).c_str());
    if (tryStun.size() != static_cast<size_t>(runs)) {
        bench::Missing("trystun_to_connected", std::to_string(runs - tryStun.size()) + " of " + std::to_string(runs) +
                                                   " attempts did not connect");
    }
    if (tunnel.failed > 0 || tcp.failed > 0) {
        bench::Missing("login and first_picture", "failures: tunnel " + std::to_string(tunnel.failed) +
                                                      ", tcp-forward " + std::to_string(tcp.failed));
    }
    if (viaTunnel <= 0 || viaForward <= 0) {
        bench::Missing("goodput", viaTunnel <= 0 ? "nothing through the tunnel" : "nothing through the forward");
    }
    return bench::Status();
}
