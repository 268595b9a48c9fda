// The SDK in this process, on the phone's side of the two-NAT lab (p2p_lab.h): a tunnelled user's
// logout leaves none of its listeners or threads behind, a live view through the tunnel keeps its
// pictures coming with one lossy link on the path, and logins go through when the cloud's UDP
// command or anything else of the punch is lost.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VoldexNetSDK.h"
#include "liborvnubra.h"
#include "p2p_lab.h"
#include "t2u/sdk_t2u.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *kServices[] = {SDK_T2U_SERVICE_HTTP, SDK_T2U_SERVICE_RTSP, SDK_T2U_SERVICE_MEDIA,
                                     SDK_T2U_SERVICE_SDK, SDK_T2U_SERVICE_HTTPMAP};
// The threads a tunnelled login starts: the tunnel's event loop and the cloud client's.
constexpr const char *kTunnelThreads[] = {"t2u_runner_loop", "OrvStunKeepAliv", "OrvStunNATType", "KeepAliveClient"};

// This process's threads: id -> name. Keyed by id, since a thread may name itself a while after
// it started (the SDK's pool workers do).
using ThreadNames = std::map<std::string, std::string>;
ThreadNames Threads()
{
    ThreadNames threads;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return threads;
    }
    while (const dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::string name;
        std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), name);
        threads[e->d_name] = name;
    }
    closedir(dir);
    return threads;
}

int TunnelThreads(const ThreadNames &threads)
{
    int n = 0;
    for (const auto &[id, name] : threads) {
        n += static_cast<int>(std::count(std::begin(kTunnelThreads), std::end(kTunnelThreads), name));
    }
    return n;
}

// The threads of now that were not there before.
ThreadNames Added(const ThreadNames &before, const ThreadNames &now)
{
    ThreadNames added;
    for (const auto &[id, name] : now) {
        if (before.count(id) == 0) {
            added[id] = name;
        }
    }
    return added;
}

std::string Describe(const ThreadNames &threads)
{
    std::string text;
    for (const auto &[id, name] : threads) {
        text += name + " (" + id + "); ";
    }
    return text;
}

// True when a TCP connection to 127.0.0.1:port is accepted.
bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Waits for done() for up to limit, looking every 10 ms.
template <typename F>
bool WaitFor(F &&done, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// When each decoded picture of the live view came.
struct Pictures {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<Clock::time_point> at;
};
Pictures g_pictures;

int32_t OnPicture(int32_t, tagVOLDEXPictureData *, int64_t, int64_t)
{
    std::lock_guard<std::mutex> lock(g_pictures.mutex);
    g_pictures.at.push_back(Clock::now());
    g_pictures.cond.notify_all();
    return 0;
}

// One lab for the suite: the SDK starts once per process, its threads in the phone namespace.
class SdkNatPath : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!netns::Unavailable().empty()) {
            return;
        }
        mediafix::ClipSpec spec;
        spec.seconds = 4;
        spec.bitrate = "2M"; // about 250 KB/s through the tunnel
        phone_ =
            new p2plab::PhoneProcess("p2ps", {VOLDEX_CLOUD_SIM, VOLDEX_RECORDER_SIM, VOLDEX_P2P_DEVICE}, "/tmp", spec);
        ASSERT_EQ("", phone_->Error());
        lab_ = &phone_->Net();
        LibOrvNubra_SetDDNSUrl(p2plab::kCloudUrl);
        SDK_T2U_SetStunServer(p2plab::kCloud, 3478);
        VOLDEX_SetCloudServerURL(p2plab::kCloudUrl);
        ASSERT_EQ(1, VOLDEX_Init());
    }
    static void TearDownTestSuite()
    {
        delete phone_;
        phone_ = nullptr;
        lab_ = nullptr;
    }
    void SetUp() override
    {
        NETNS_SKIP_WITHOUT_NAMESPACES();
        ASSERT_NE(nullptr, lab_);
    }
    // A failure's record beside this process's own log (the SDK's and its tunnel's lines, and the
    // tunnel's state when a login through it failed): the simulators' lines, p2p-device's tunnel
    // sessions as they stand, and every packet the phone's link dropped.
    void TearDown() override
    {
        if (HasFailure() && lab_ != nullptr) {
            for (const std::string &l : lab_->Lines()) {
                std::fprintf(stderr, "%s\n", l.c_str());
            }
            std::fprintf(stderr, "p2p-device's tunnels now:\n%s", lab_->DeviceTunnels().c_str());
            std::fprintf(stderr, "dropped on the phone's link:\n");
            for (const std::string &l : lab_->Dropped()) {
                std::fprintf(stderr, "  %s\n", l.c_str());
            }
        }
    }

    static int32_t CloudLogin()
    {
        tagVOLDEXCloudLoginInfo login{};
        std::snprintf(login.szUserName, sizeof login.szUserName, "%s", p2plab::kUser);
        std::snprintf(login.szPassword, sizeof login.szPassword, "%s", p2plab::kPassword);
        std::snprintf(login.szDevName, sizeof login.szDevName, "%s", p2plab::kDevice);
        login.ulTunnelWait = 30;
        tagVOLDEXDeviceInfo dev{};
        return VOLDEX_LoginCloudDevice(&login, &dev);
    }

    static int TryStunPosted() { return lab_->P2P().value("trystun", -1); }
    // Loss on the phone's link while it lives.
    struct LinkLoss {
        explicit LinkLoss(int percent) : set(lab_->SetPhoneLinkLoss(percent)) {}
        ~LinkLoss() { lab_->SetPhoneLinkLoss(0); }
        const bool set;
    };

    static inline p2plab::PhoneProcess *phone_ = nullptr;
    static inline p2plab::Lab *lab_ = nullptr;
};

TEST_F(SdkNatPath, LogoutOfATunnelledUserClosesItsListenersAndEndsItsThreads)
{
    const ThreadNames before = Threads();
    std::map<std::string, int> portsBefore;
    for (const char *service : kServices) {
        portsBefore[service] = SDK_T2U_PeekServicePort(service);
    }
    const int32_t user = CloudLogin();
    ASSERT_GT(user, 0) << "last error " << VOLDEX_GetLastError();
    std::vector<int> listeners; // the ports this login was given
    for (const char *service : kServices) {
        const int port = SDK_T2U_PeekServicePort(service);
        if (port != portsBefore[service]) {
            listeners.push_back(port);
            EXPECT_TRUE(Accepts(port)) << service << " at " << port;
        }
    }
    EXPECT_GE(listeners.size(), 3u) << "HTTP, SDK and media through the tunnel";
    EXPECT_GT(TunnelThreads(Threads()), 0) << Describe(Threads());

    EXPECT_EQ(1, VOLDEX_Logout(user));
    for (const int port : listeners) {
        EXPECT_FALSE(Accepts(port)) << "listener at " << port << " after the logout";
    }
    ThreadNames after;
    EXPECT_TRUE(WaitFor(
        [&] {
            after = Threads();
            return Added(before, after).empty();
        },
        std::chrono::seconds(10)))
        << "threads the login left: " << Describe(Added(before, after));
    EXPECT_EQ(0, TunnelThreads(after));
}

// A recorder's live view through an open tunnel with 3 % of the packets lost on the phone's link:
// after the first picture, every second of half a minute brings at least 15 of the clip's 25.
TEST_F(SdkNatPath, LiveViewKeepsItsPictureRateWithLossOnOneLink)
{
    const int32_t user = CloudLogin();
    ASSERT_GT(user, 0) << "last error " << VOLDEX_GetLastError();
    // From here on: the cloud's one UDP command of the punch is not part of what is measured.
    const LinkLoss loss(3);
    ASSERT_TRUE(loss.set);
    {
        std::lock_guard<std::mutex> lock(g_pictures.mutex);
        g_pictures.at.clear();
    }
    tagVOLDEXPreviewInfo info{};
    info.ulChannel = 1;
    info.ulStreamType = 1;
    info.ulLinkMode = 1;
    info.ulStartDelayMs = 300;
    info.ulPacketQueue = 500;
    const int32_t live = VOLDEX_RealPlay(user, &info, nullptr, 0);
    ASSERT_GE(live, 0) << "last error " << VOLDEX_GetLastError();
    VOLDEX_SetDecodeVideoMediaDataCallBack(live, OnPicture, 0);
    constexpr int kSeconds = 30;
    std::vector<int> perSecond(kSeconds, 0);
    {
        std::unique_lock<std::mutex> lock(g_pictures.mutex);
        ASSERT_TRUE(g_pictures.cond.wait_for(lock, std::chrono::seconds(30), [] { return !g_pictures.at.empty(); }))
            << "no picture";
        const Clock::time_point first = g_pictures.at.front();
        const Clock::time_point end = first + std::chrono::seconds(kSeconds);
        // Pictures keep coming or the deadline passes: nothing here waits for a fixed time.
        g_pictures.cond.wait_until(lock, end + std::chrono::seconds(1), [&] { return g_pictures.at.back() >= end; });
        for (const Clock::time_point t : g_pictures.at) {
            const auto s = std::chrono::duration_cast<std::chrono::seconds>(t - first).count();
            if (s < kSeconds) {
                ++perSecond[static_cast<size_t>(s)];
            }
        }
    }
    VOLDEX_StopRealPlay(live);
    EXPECT_EQ(1, VOLDEX_Logout(user));
    std::string counts;
    for (const int n : perSecond) {
        counts += std::to_string(n) + " ";
    }
    std::printf("pictures per second: %s\n", counts.c_str());
    EXPECT_GE(*std::min_element(perSecond.begin(), perSecond.end()), 15) << "pictures per second: " << counts;
}

// The cloud sends its TryStun command to each end as one UDP datagram. When the phone's is lost no
// punch starts here; when the device's is lost ours hears nothing back. Either way the login posts
// TryStun again, with a new session id, and goes through.
TEST_F(SdkNatPath, LoginPostsTryStunAgainWhenTheCloudsCommandIsLost)
{
    for (const char *nat : {"nat-a", "nat-b"}) {
        SCOPED_TRACE(nat);
        const int before = TryStunPosted();
        ASSERT_TRUE(lab_->DropNextTryStun(nat));
        const int32_t user = CloudLogin();
        ASSERT_GT(user, 0) << "last error " << VOLDEX_GetLastError();
        const nlohmann::json p2p = lab_->P2P();
        EXPECT_GE(p2p.value("trystun", -1), before + 2) << p2p.dump();
        EXPECT_EQ(0, p2p.value("tryturn", -1)) << p2p.dump();
        EXPECT_EQ(1, VOLDEX_Logout(user));
    }
}

// The post of TryStun itself can fail (the cloud answers with an error, or its answer is lost on
// the way and the post times out): it is posted again like a lost command, and the login goes
// through.
TEST_F(SdkNatPath, LoginPostsTryStunAgainWhenItsPostFails)
{
    const int before = TryStunPosted();
    ASSERT_TRUE(lab_->SetCloudKnobs("--p2p-fail-posts 1"));
    const int32_t user = CloudLogin();
    EXPECT_TRUE(lab_->SetCloudKnobs(""));
    ASSERT_GT(user, 0) << "last error " << VOLDEX_GetLastError();
    EXPECT_GE(TryStunPosted(), before + 2) << lab_->P2P().dump();
    EXPECT_EQ(1, VOLDEX_Logout(user));
}

// The side of a hole punch that hears the other's answer first ends it with three probes of its
// own. With the device's first probe lost, ours are the first heard and we end the punch; when our
// three last probes are lost too, the device's punch ends without a tunnel while ours has one. The
// login must not go into that tunnel: it punches again and goes through.
TEST_F(SdkNatPath, LoginGoesThroughWhenTheDeviceMissesOurLastProbes)
{
    for (int login = 1; login <= 3; ++login) {
        SCOPED_TRACE(login);
        ASSERT_TRUE(lab_->DropProbes("to phone", false, 1));
        ASSERT_TRUE(lab_->DropProbes("from phone", true, 3));
        const int32_t user = CloudLogin();
        ASSERT_GT(user, 0) << "last error " << VOLDEX_GetLastError();
        EXPECT_EQ(1, VOLDEX_Logout(user));
    }
    EXPECT_TRUE(lab_->DropProbes("to phone", false, 0));
    EXPECT_TRUE(lab_->DropProbes("from phone", true, 0));
}

// Loss on the phone's link from the first packet of each login on: STUN bindings, the cloud's
// command, the punch's probes and the login's own exchanges through the tunnel may each be lost.
TEST_F(SdkNatPath, LoginsGoThroughWithLossOnOneLinkFromTheStart)
{
    const LinkLoss loss(5);
    ASSERT_TRUE(loss.set);
    for (int login = 1; login <= 5; ++login) {
        SCOPED_TRACE(login);
        const int32_t user = CloudLogin();
        ASSERT_GT(user, 0) << "last error " << VOLDEX_GetLastError();
        EXPECT_EQ(1, VOLDEX_Logout(user));
    }
}

} // namespace
