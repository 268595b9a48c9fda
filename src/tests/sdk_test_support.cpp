#include "sdk_test_support.h"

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

SDK_PLAYER_OPS_S FakePlayer::Ops()
{
    SDK_PLAYER_OPS_S ops{};
    ops.pfnGetPort = [](uint32_t *port) -> uint32_t {
        std::lock_guard<std::mutex> lock(mutex);
        if (refuseGetPort) {
            return 259;
        }
        *port = nextPort++;
        allocated.insert(*port);
        return 0;
    };
    ops.pfnFreePort = [](uint32_t port) {
        std::lock_guard<std::mutex> lock(mutex);
        allocated.erase(port);
        freed.push_back(port);
    };
    ops.pfnStopVoiceSvc = [](uint32_t) -> uint32_t {
        std::lock_guard<std::mutex> lock(mutex);
        ++stopVoiceCalls;
        return stopVoiceResult;
    };
    ops.pfnCloseVoiceSvc = [](uint32_t) -> uint32_t {
        std::lock_guard<std::mutex> lock(mutex);
        ++closeVoiceCalls;
        return closeVoiceResult;
    };
    return ops;
}

void SdkTest::SetUp()
{
    FakePlayer::Reset();
    const SDK_PLAYER_OPS_S ops = FakePlayer::Ops();
    SDK_SetPlayerOps(&ops);
    ASSERT_EQ(1, VOLDEX_Init());
}

void SdkTest::TearDown()
{
    SDK_CtxResetForTest();
    SDK_SetPlayerOps(nullptr);
    SDK_SetInitHooks(nullptr);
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
