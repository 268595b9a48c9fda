// Shared fixture of the SDK core tests: a stream player whose ports are counted and a fresh SDK
// context per test.
#ifndef SDK_TEST_SUPPORT_H
#define SDK_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <set>
#include <vector>

#include "sdk_ctx.h"
#include "sdk_driver.h"
#include "sdk_user.h"

// The stream player with its ports replaced: 0, 1, 2 ... as handed out, counted, and refused on
// request.
struct FakePlayer {
    static std::mutex mutex;
    static uint32_t nextPort;
    static bool refuseGetPort;
    static std::set<uint32_t> allocated;
    static std::vector<uint32_t> freed;
    static uint32_t stopVoiceResult;
    static uint32_t closeVoiceResult;
    static int stopVoiceCalls;
    static int closeVoiceCalls;

    static void Reset();
    static const SDK_PLAYER_S &Player();
};

class SdkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A user in the user list with the given protocol and ID (as a login would leave it).
    SDK_USER_CB_S *AddUser(uint32_t ulProtocol, uint32_t ulUserID);
    SDK_CTX_S *Ctx() { return SDK_GetCtx(); }
};

// Threads of this process whose name starts with one of the prefixes; every thread without any.
int SdkThreadCount(std::initializer_list<const char *> prefixes = {});
// Waits (in real time, at most 10 s) until that count satisfies done(count), and gives the count
// then: a joined thread leaves the process's list a moment after its join, and a thread that names
// itself shows under its name only once it ran.
int SdkThreadCountWhen(const std::function<bool(int)> &done, std::initializer_list<const char *> prefixes = {});

#endif // SDK_TEST_SUPPORT_H
