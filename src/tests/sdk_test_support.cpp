/*
 * Gives the SDK core tests a player that records port and voice calls, and a way to count this
 * process's threads. The player's callbacks are plain function pointers without a context
 * argument, so their state sits in static members under one mutex. SetUp clears that state before
 * the SDK starts with the player, and a test then sets the results it wants and reads the
 * counters.
 */
#include "sdk_test_support.h"

#include "sdk_start.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

std::mutex FakePlayer::mutex;
uint32_t FakePlayer::nextPort = 0;
bool FakePlayer::refuseGetPort = false;
std::set<uint32_t> FakePlayer::allocated;
std::vector<uint32_t> FakePlayer::freed;
uint32_t FakePlayer::stopVoiceResult = 7;
uint32_t FakePlayer::closeVoiceResult = 7;
int FakePlayer::stopVoiceCalls = 0;
int FakePlayer::closeVoiceCalls = 0;

void FakePlayer::Reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    nextPort = 0;
    refuseGetPort = false;
    allocated.clear();
    freed.clear();
    stopVoiceResult = 7;
    closeVoiceResult = 7;
    stopVoiceCalls = 0;
    closeVoiceCalls = 0;
}

const SDK_PLAYER_S &FakePlayer::Player()
{
    // Built once, on the first call, as a copy of the stream player with four callbacks swapped;
    // the reference stays valid for later tests.
    static const SDK_PLAYER_S player = [] {
        SDK_PLAYER_S p = SDK_StreamPlayer();
        p.pfnGetPort = [](uint32_t *port) -> uint32_t {
            std::lock_guard<std::mutex> lock(FakePlayer::mutex);
            // A refusal touches neither *port nor nextPort, so numbering goes on without a gap
            // afterwards.
            if (FakePlayer::refuseGetPort) {
                return 259;
            }
            *port = FakePlayer::nextPort++;
            FakePlayer::allocated.insert(*port);
            return 0;
        };
        p.pfnFreePort = [](uint32_t port) {
            std::lock_guard<std::mutex> lock(FakePlayer::mutex);
            // Erasing an unknown port does nothing, but it is still added to freed, so a port
            // released twice appears there twice.
            FakePlayer::allocated.erase(port);
            FakePlayer::freed.push_back(port);
        };
        p.pfnStopVoiceSvc = [](uint32_t) -> uint32_t {
            std::lock_guard<std::mutex> lock(FakePlayer::mutex);
            ++FakePlayer::stopVoiceCalls;
            return FakePlayer::stopVoiceResult;
        };
        p.pfnCloseVoiceSvc = [](uint32_t) -> uint32_t {
            std::lock_guard<std::mutex> lock(FakePlayer::mutex);
            ++FakePlayer::closeVoiceCalls;
            return FakePlayer::closeVoiceResult;
        };
        return p;
    }();
    return player;
}

void SdkTest::SetUp()
{
    FakePlayer::Reset();
    SDK_RegisterParts();
    SDK_RegisterPlayer(&FakePlayer::Player());
    // A failure here makes GoogleTest skip the test body; TearDown still runs.
    ASSERT_EQ(1, SDK_Start());
}

void SdkTest::TearDown()
{
    SDK_CtxResetForTest();
    SDK_RegisterParts();
}

SDK_USER_CB_S *SdkTest::AddUser(uint32_t ulProtocol, uint32_t ulUserID)
{
    SDK_USER_CB_S *user = nullptr;
    EXPECT_EQ(0u, SDK_CreateUserCB(&user));
    if (user != nullptr) {
        user->ulProtocol = ulProtocol;
        user->ulUserID = ulUserID;
    }
    return user;
}

int SdkThreadCount(std::initializer_list<const char *> prefixes)
{
    int count = 0;
    DIR *dir = opendir("/proc/self/task");
    // If the directory can't be opened, the loop body doesn't run and the count is 0.
    while (const dirent *e = dir != nullptr ? readdir(dir) : nullptr) {
        if (e->d_name[0] == '.') {
            continue;
        }
        if (prefixes.size() == 0) {
            ++count;
            continue;
        }
        // A thread that ended since readdir leaves the name empty, which matches no non-empty
        // prefix. Linux keeps at most 15 characters of a thread name, so a longer prefix can't
        // match.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        count += std::any_of(prefixes.begin(), prefixes.end(),
                             [&](const char *prefix) { return name.rfind(prefix, 0) == 0; });
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return count;
}

int SdkThreadCountWhen(const std::function<bool(int)> &done, std::initializer_list<const char *> prefixes)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int count = SdkThreadCount(prefixes);
    // On timeout the last count is returned without a failure, so the caller has to check it.
    while (!done(count) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = SdkThreadCount(prefixes);
    }
    return count;
}
