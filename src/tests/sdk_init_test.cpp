// SDK start-up, last error, callback registration, log sinks and the player's callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VoldexNetSDK.h"
#include "com_public.h"
#include "sdk_alloc_hook.h"
#include "sdk_ctx.h"
#include "sdk_keepalive.h"
#include "sdk_start.h"
#include "vmp/VMP_IF.h"
#include "sdk_live_list.h"
#include "sdk_test_support.h"
#include "sdk_vod_list.h"

namespace {

// Stand-ins for the parts that start with the SDK: the stream player and the two protocol drivers.
// Each records its calls and can be told to fail.
struct FakeParts {
    // The lambdas below capture nothing, so the call record and the results have to be static for
    // them to reach.
    static std::vector<std::string> calls;
    // Zero lets a step succeed; a test sets another value to make that one step fail.
    static uint32_t playerInitResult, setLogResult, recorderResult, cameraResult;

    // Static state outlives a test, so the fixture clears it before each one. The registrations
    // are not touched, which lets a test reset the fakes and start again.
    static void Reset()
    {
        calls.clear();
        playerInitResult = setLogResult = recorderResult = cameraResult = 0;
    }

    // Built once from a copy of FakePlayer's table, so the entries not replaced here keep that
    // player's behaviour.
    static const SDK_PLAYER_S &Player()
    {
        static const SDK_PLAYER_S player = [] {
            SDK_PLAYER_S p = FakePlayer::Player();
            p.pfnInit = []() -> uint32_t {
                calls.emplace_back("PlayerInit");
                return playerInitResult;
            };
            p.pfnCleanup = []() -> uint32_t {
                calls.emplace_back("PlayerCleanup");
                return 0;
            };
            p.pfnSetExceptionCB = [](SDK_XP_EXCEPTION_CB cb) -> uint32_t {
                // Records whether the SDK handed over its own callback; a different function
                // leaves "(other)" in the list and fails the comparison of calls.
                calls.emplace_back(cb == SDK_PlayerExceptionCB ? "SetExceptionCB" : "SetExceptionCB(other)");
                return 0;
            };
            p.pfnSetWriteLogCB = [](SDK_XP_LOG_CB cb) -> uint32_t {
                calls.emplace_back(cb == SDK_PlayerLogToFile ? "SetWriteLogCB" : "SetWriteLogCB(other)");
                return setLogResult;
            };
            return p;
        }();
        return player;
    }

    static const SDK_DRIVER_S &Recorder()
    {
        static const SDK_DRIVER_S driver = [] {
            SDK_DRIVER_S d{};
            // Value-initialized, so the entries not set here are null.
            d.pcName = "NVR";
            d.pfnStart = []() -> uint32_t {
                calls.emplace_back("RecorderStart");
                return recorderResult;
            };
            d.pfnStop = [] { calls.emplace_back("RecorderStop"); };
            return d;
        }();
        return driver;
    }

    // Sets no stop function, so no expected call list has a stop entry for the camera.
    static const SDK_DRIVER_S &Camera()
    {
        static const SDK_DRIVER_S driver = [] {
            SDK_DRIVER_S d{};
            d.pcName = "IPC";
            d.pfnStart = []() -> uint32_t {
                calls.emplace_back("CameraStart");
                return cameraResult;
            };
            return d;
        }();
        return driver;
    }

    // Hands over addresses of function-local statics, which stay valid until the program exits.
    static void Register()
    {
        SDK_RegisterPlayer(&Player());
        SDK_RegisterDriver(SDK_PROTOCOL_VMP, &Recorder());
        SDK_RegisterDriver(SDK_PROTOCOL_IPC, &Camera());
    }
};

std::vector<std::string> FakeParts::calls;
uint32_t FakeParts::playerInitResult, FakeParts::setLogResult, FakeParts::recorderResult, FakeParts::cameraResult;

class SdkStartUp : public ::testing::Test {
protected:
    // Only registers the fakes. Each test calls SDK_Start itself, so it can look at the state
    // before the start or set a failure first.
    void SetUp() override
    {
        FakeParts::Reset();
        FakeParts::Register();
    }
    // Runs after a failed ASSERT as well, so neither a context nor a calloc hook left by a broken
    // test reaches the next one.
    void TearDown() override
    {
        SDK_CtxResetForTest();
        SDK_RegisterParts();
        SDK_SetCallocHook(nullptr);
    }
};

TEST_F(SdkStartUp, LastErrorIs13BeforeInitAnd0After)
{
    EXPECT_EQ(13u, VOLDEX_GetLastError());
    ASSERT_EQ(1, SDK_Start());
    EXPECT_EQ(0u, VOLDEX_GetLastError());
}

TEST_F(SdkStartUp, StartsThePartsInOrderAndBuildsTheContext)
{
    ASSERT_EQ(1, SDK_Start());
    // Comparing the whole list checks the order and also that no step ran twice.
    EXPECT_EQ(
        (std::vector<std::string>{"PlayerInit", "SetExceptionCB", "SetWriteLogCB", "RecorderStart", "CameraStart"}),
        FakeParts::calls);
    EXPECT_TRUE(SDK_KeepAliveRunning());

    SDK_CTX_S *ctx = SDK_GetCtx();
    ASSERT_NE(nullptr, ctx);
    ASSERT_NE(nullptr, ctx->pstThreadPool);
    EXPECT_EQ(SDK_THREAD_POOL_WORKERS, ctx->pstThreadPool->ulWorkers);
    EXPECT_EQ(5u, ctx->pstThreadPool->ulLive);
    EXPECT_EQ(3000u, ctx->ulVmpConnectTimeoutMs);
    EXPECT_EQ(10000u, ctx->ulLivePortCursor);
    EXPECT_EQ(20000u, ctx->ulVodPortCursor);
    // The counters start at their bases and a draw advances first, so the first user is 100000001.
    EXPECT_EQ(100000000u, ctx->ulUserIDCounter.load());
    EXPECT_EQ(200000000u, ctx->ulLiveHandleCounter.load());
    EXPECT_EQ(300000000u, ctx->ulVodHandleCounter.load());
    EXPECT_EQ(400000000u, ctx->ulTalkHandleCounter.load());
    EXPECT_EQ(500000000u, ctx->ulFindHandleCounter.load());
    EXPECT_EQ(nullptr, ctx->pstLogFile);
    // The three log entries are separate pointers that start out with the same sink, so each has
    // to be checked.
    EXPECT_TRUE(ctx->pfnLog == SDK_PrintLog && ctx->pfnLog2 == SDK_PrintLog && ctx->pfnLog3 == SDK_PrintLog);
}

TEST_F(SdkStartUp, SecondInitFailsWith14AndKeepsTheFirstContext)
{
    ASSERT_EQ(1, SDK_Start());
    SDK_CTX_S *first = SDK_GetCtx();
    EXPECT_EQ(0, SDK_Start());
    EXPECT_EQ(14u, VOLDEX_GetLastError());
    // The refused call must not replace or free the running context, since the first start still
    // owns it.
    EXPECT_EQ(first, SDK_GetCtx());
}

// The four numbers after the name are what the fakes return. The expected error is what the SDK
// makes of them: the player's 257 is translated to 407 and a refused log callback becomes 15,
// while driver codes such as 25 and 19 come through unchanged.
struct InitFailureCase {
    const char *name;
    uint32_t playerInit, setLog, recorder, camera;
    uint32_t expectedError;
    std::vector<std::string> expectedCalls;
};

void PrintTo(const InitFailureCase &c, std::ostream *os)
{
    *os << c.name;
}

// Clean-up covers only the steps that succeeded. A failed player init is not cleaned up, a failed
// recorder is not stopped, and a camera failure stops the recorder before the player is cleaned
// up, the reverse of the start order.
const InitFailureCase kInitFailures[] = {
    {"PlayerInitFails", 257, 0, 0, 0, 407, {"PlayerInit"}},
    {"PlayerLogCallbackRefused", 0, 1, 0, 0, 15, {"PlayerInit", "SetExceptionCB", "SetWriteLogCB", "PlayerCleanup"}},
    {"RecorderDriverFails",
     0,
     0,
     25,
     0,
     25,
     {"PlayerInit", "SetExceptionCB", "SetWriteLogCB", "RecorderStart", "PlayerCleanup"}},
    {"CameraDriverFailsAndTheRecorderStops",
     0,
     0,
     0,
     19,
     19,
     {"PlayerInit", "SetExceptionCB", "SetWriteLogCB", "RecorderStart", "CameraStart", "RecorderStop",
      "PlayerCleanup"}},
};

class SdkStartUpFailure : public SdkStartUp, public ::testing::WithParamInterface<InitFailureCase> {};

// A failed start-up reports its reason, leaves no context and no running thread behind, and a
// later start-up can succeed.
TEST_P(SdkStartUpFailure, LeavesNothingRunningAndReportsTheReason)
{
    const InitFailureCase &c = GetParam();
    FakeParts::playerInitResult = c.playerInit;
    FakeParts::setLogResult = c.setLog;
    FakeParts::recorderResult = c.recorder;
    FakeParts::cameraResult = c.camera;
    // A sanitizer runtime may start a helper thread along with the process's first thread: let
    // that happen before the count is taken.
    std::thread([] {}).join();
    const int threadsBefore = SdkThreadCount();

    testing::internal::CaptureStdout();
    EXPECT_EQ(0, SDK_Start());
    const std::string out = testing::internal::GetCapturedStdout();

    // The reason has to stay readable although the context is already gone.
    EXPECT_EQ(c.expectedError, VOLDEX_GetLastError());
    EXPECT_EQ(nullptr, SDK_GetCtx());
    EXPECT_EQ(c.expectedCalls, FakeParts::calls);
    EXPECT_FALSE(SDK_KeepAliveRunning());
    // The predicate accepts a count at or below the starting one; the comparison then demands the
    // exact number.
    EXPECT_EQ(threadsBefore, SdkThreadCountWhen([&](int n) { return n <= threadsBefore; }));

    // Sets the fakes back to success and empties the call list; they are still registered, so the
    // second start runs the same parts.
    FakeParts::Reset();
    EXPECT_EQ(1, SDK_Start());
    EXPECT_EQ(0u, VOLDEX_GetLastError());
}

INSTANTIATE_TEST_SUITE_P(Steps, SdkStartUpFailure, ::testing::ValuesIn(kInitFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// The recorder's start-up: when the alarm receive thread cannot start (its stop flag is the
// second allocation), the main one stops again and nothing of the recorder keeps running.
TEST_F(SdkStartUp, RecorderStopsItsMainThreadWhenTheAlarmThreadCannotStart)
{
    // Starts the SDK with the fake recorder, so the threads counted below come only from the
    // direct calls to the VMP driver.
    ASSERT_EQ(1, SDK_Start());
    std::thread([] {}).join();
    const int threadsBefore = SdkThreadCount();
    // Static so that the hook, which captures nothing, can use it; set to 0 again because the
    // value survives a repeated run.
    static std::atomic<int> calls{0};
    calls = 0;
    // Only the second allocation fails; the others go through to calloc.
    SDK_SetCallocHook([](size_t n, size_t size) { return ++calls == 2 ? nullptr : calloc(n, size); });
    testing::internal::CaptureStdout();
    EXPECT_EQ(25u, VMP_Driver().pfnStart());
    const std::string out = testing::internal::GetCapturedStdout();
    SDK_SetCallocHook(nullptr);
    EXPECT_NE(std::string::npos, out.find("sdk start recevice alarm msg error"));
    EXPECT_EQ(threadsBefore, SdkThreadCountWhen([&](int n) { return n <= threadsBefore; }));
    // With the hook gone the same start succeeds, which shows that the failed attempt left nothing
    // in its way. The main and alarm threads make the count two higher.
    ASSERT_EQ(0u, VMP_Driver().pfnStart());
    EXPECT_EQ(threadsBefore + 2, SdkThreadCountWhen([&](int n) { return n <= threadsBefore + 2; }));
    // Has to be called directly: the registered recorder is the fake, whose stop only records the
    // call and would leave both threads running.
    VMP_Driver().pfnStop();
    EXPECT_EQ(threadsBefore, SdkThreadCountWhen([&](int n) { return n <= threadsBefore; }));
}

// Allocation number n fails: the context is the first allocation, the task pool the second.
std::atomic<int> g_allocCalls{0};
// Counts from 1. The call counter is raised before the comparison, so 0 fails no allocation.
std::atomic<int> g_failAlloc{0};
void *CountingCalloc(size_t count, size_t size)
{
    return ++g_allocCalls == g_failAlloc ? nullptr : calloc(count, size);
}

TEST_F(SdkStartUp, TaskPoolFailureReports25AndContextFailureLeaves13)
{
    struct {
        int failAt;
        // The pool's failure is reported as 25. When the context itself cannot be allocated the
        // answer is 13, the same as before any start. Running that case second also shows that the
        // 25 of the first round does not linger.
        uint32_t expected;
    } cases[] = {{2, 25}, {1, 13}};
    for (const auto &c : cases) {
        g_allocCalls = 0;
        g_failAlloc = c.failAt;
        SDK_SetCallocHook(CountingCalloc);
        EXPECT_EQ(0, SDK_Start()) << c.failAt;
        SDK_SetCallocHook(nullptr);
        EXPECT_EQ(c.expected, VOLDEX_GetLastError()) << c.failAt;
        EXPECT_EQ(nullptr, SDK_GetCtx());
    }
}

// Uses no fixture and so depends on earlier tests having removed their context.
TEST(SdkWithoutContext, CallbackRegistrationRefusedAndNothingLogged)
{
    EXPECT_EQ(0, VOLDEX_SetExceptionCallBack(
                     0, nullptr, [](uint32_t, int32_t, int32_t, void *) {}, nullptr));
    EXPECT_EQ(0, VOLDEX_SetAlarmMessCallBack([](int32_t, uint32_t, void *, uint32_t) {}));
    testing::internal::CaptureStdout();
    SDK_LOG(5, "no context");
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(13u, VOLDEX_GetLastError());
}

struct ExceptionRecord {
    int calls = 0;
    uint32_t type = 0;
    int32_t user = 0;
    int32_t value = 0;
    void *data = nullptr;
};
// Global because the callbacks capture nothing. Each test clears the records it uses, as they keep
// their values between tests.
ExceptionRecord g_first, g_second;

class SdkCallbacks : public SdkTest {};

TEST_F(SdkCallbacks, NullExceptionCallbackRefusedWith5AndPreviousKept)
{
    g_first = {};
    int tag = 0;
    ASSERT_EQ(1, VOLDEX_SetExceptionCallBack(
                     7, &tag,
                     [](uint32_t t, int32_t u, int32_t v, void *d) {
                         ++g_first.calls;
                         // Replaces the whole record, so the count raised just before is passed
                         // back in; otherwise it would fall to zero.
                         g_first = {g_first.calls, t, u, v, d};
                     },
                     &tag));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, VOLDEX_SetExceptionCallBack(0, nullptr, nullptr, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(5u, VOLDEX_GetLastError());
    // The space after the 5 keeps a longer code such as 50 from matching.
    EXPECT_NE(std::string::npos, out.find("VoldexNetSDK:ulRet:5 ")) << out;
    EXPECT_NE(std::string::npos, out.find("parameter is null"));

    // Raised after the refused registration, so the call arriving with the first tag proves that
    // the earlier pair is still in place.
    SDK_RaiseException(VOLDEX_EXCEPTION_KEEPALIVE, 100000001, 0);
    EXPECT_EQ(1, g_first.calls);
    EXPECT_EQ(0x8000u, g_first.type);
    EXPECT_EQ(100000001, g_first.user);
    EXPECT_EQ(&tag, g_first.data);
}

TEST_F(SdkCallbacks, LaterRegistrationReplacesTheEarlierPair)
{
    g_first = {};
    g_second = {};
    int a = 0, b = 0;
    ASSERT_EQ(1, VOLDEX_SetExceptionCallBack(
                     0, nullptr, [](uint32_t, int32_t, int32_t, void *) { ++g_first.calls; }, &a));
    ASSERT_EQ(1, VOLDEX_SetExceptionCallBack(
                     0, nullptr,
                     [](uint32_t, int32_t, int32_t, void *d) {
                         ++g_second.calls;
                         g_second.data = d;
                     },
                     &b));
    SDK_RaiseException(1234, 1, 2);
    EXPECT_EQ(0, g_first.calls);
    EXPECT_EQ(1, g_second.calls);
    // The function and its user pointer must change together; a new function with the old pointer
    // would get &a here.
    EXPECT_EQ(&b, g_second.data);
}

TEST_F(SdkCallbacks, AlarmCallbackRegistrationFollowsTheSameRules)
{
    static int alarms = 0;
    static uint32_t len = 0;
    alarms = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, VOLDEX_SetAlarmMessCallBack(nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(5u, VOLDEX_GetLastError());
    ASSERT_EQ(1, VOLDEX_SetAlarmMessCallBack([](int32_t, uint32_t, void *, uint32_t l) {
                  ++alarms;
                  len = l;
              }));
    uint8_t record[16] = {};
    // The length is handed on as given, so the callback must see 16, the size of the record.
    SDK_RaiseAlarm(100000001, 3, record, sizeof record);
    EXPECT_EQ(1, alarms);
    EXPECT_EQ(16u, len);
}

// The player reports an exception on a port: the application hears kind 400 with the owner
// and the live or playback handle of that port; an unknown port is ignored.
TEST_F(SdkCallbacks, PlayerExceptionReachesTheApplicationWithTheHandle)
{
    g_first = {};
    ASSERT_EQ(1, VOLDEX_SetExceptionCallBack(
                     0, nullptr,
                     [](uint32_t t, int32_t u, int32_t v, void *d) {
                         g_first = {g_first.calls + 1, t, u, v, d};
                     },
                     nullptr));
    SDK_USER_CB_S *user = AddUser(SDK_PROTOCOL_IPC, 100000007);
    SDK_LIVE_CB_S *live = nullptr;
    ASSERT_EQ(0u, SDK_AddLiveCB(user, &live));
    // Handles are set by hand, so the expected values below don't depend on how many numbers were
    // drawn before.
    live->ulLiveHandle = 200000003;
    SDK_VOD_CB_S *vod = nullptr;
    ASSERT_EQ(0u, SDK_AddVodCB(user, &vod));
    vod->ulVodHandle = 300000009;

    // The player knows only its port, so the callback has to find the live view or playback that
    // holds it and take the owner and handle from there.
    SDK_PlayerExceptionCB(live->ulPlayerPort, 0, nullptr);
    EXPECT_EQ(1, g_first.calls);
    EXPECT_EQ(400u, g_first.type);
    EXPECT_EQ(100000007, g_first.user);
    EXPECT_EQ(200000003, g_first.value);

    SDK_PlayerExceptionCB(vod->ulPlayerPort, 0, nullptr);
    EXPECT_EQ(2, g_first.calls);
    EXPECT_EQ(300000009, g_first.value);

    // No entry holds port 128, so the count stays at 2.
    SDK_PlayerExceptionCB(128, 0, nullptr);
    EXPECT_EQ(2, g_first.calls);
}

class SdkLogging : public SdkTest {};

TEST_F(SdkLogging, SinkWritesOneLineInTheSdkFormat)
{
    testing::internal::CaptureStdout();
    SDK_Log(104, "sdk_user.cpp", 57, "user %d not found", 42);
    EXPECT_EQ("VoldexNetSDK:ulRet:104 sdk_user.cpp 57 user 42 not found \n", testing::internal::GetCapturedStdout());
}

TEST_F(SdkLogging, LongTextIsCutTo511Characters)
{
    const std::string text(600, 'x');
    testing::internal::CaptureStdout();
    SDK_Log(1, "f.cpp", 1, "%s", text.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    // The limit applies to the message alone: the prefix, the space and the line end are still
    // written in full.
    EXPECT_EQ("VoldexNetSDK:ulRet:1 f.cpp 1 " + std::string(511, 'x') + " \n", out);
}

// Holds copies of the strings, so the checks don't depend on how long the pointers given to the
// callback stay valid.
struct LoggedByCallback {
    uint32_t level;
    uint32_t code;
    std::string file;
    std::string text;
};
std::vector<LoggedByCallback> g_logged;

// The line number is left unnamed and not kept, as it would change with each edit above the cases.
void KeepLogged(uint32_t ulLevel, uint32_t ulCode, const char *pcFile, uint32_t, const char *pcText)
{
    g_logged.push_back({ulLevel, ulCode, pcFile, pcText});
}

struct CallbackCase {
    const char *name;
    std::function<void(SDK_CTX_S *)> emit;
    LoggedByCallback expected;
};

TEST_F(SdkLogging, WithACallbackEveryPartsLineReachesItAtItsLevelAndNothingIsPrinted)
{
    // Expected names carry no directory, so a full path is cut to its last part: "src/module_file"
    // arrives as "module_file". Cases that log from here expect this file's own name and fail if
    // it is renamed.
    const CallbackCase cases[] = {
        {"StepDetail",
         [](SDK_CTX_S *) { SDK_LOG(0, "login %s", "ok"); },
         {VOLDEX_LOG_DEBUG, 0, "sdk_init_test.cpp", "login ok"}},
        {"FailedStep",
         [](SDK_CTX_S *) { SDK_REPORT(5, "parameter is null"); },
         {VOLDEX_LOG_INFO, 5, "sdk_init_test.cpp", "parameter is null"}},
        {"SoapSideErrorThroughAnotherSink",
         [](SDK_CTX_S *ctx) { ctx->pfnLog3(4, 657, "/home/builder/src/soap/mw_sdk_xp_client.cpp", 3, "failed"); },
         {VOLDEX_LOG_ERROR, 657, "mw_sdk_xp_client.cpp", "failed"}},
        {"StreamPlayerLine",
         [](SDK_CTX_S *) { XX_LOG(XX_LOG_INFO, "need i frame"); },
         {VOLDEX_LOG_INFO, 0, "sdk_init_test.cpp", "need i frame"}},
        {"StreamPlayerTimedLine",
         [](SDK_CTX_S *) { XX_PRINT_TIMED("Tcp Recv Msg TimeOuted"); },
         {VOLDEX_LOG_DEBUG, 0, "sdk_init_test.cpp", "Tcp Recv Msg TimeOuted"}},
        {"FilePlayerLineWithoutALogFile",
         [](SDK_CTX_S *) { SDK_PlayerLogToFile(3, 358, 0, "src/module_file", 10, "no such clip"); },
         {VOLDEX_LOG_WARN, 358, "module_file", "no such clip"}},
        {"PortabilityLayerLine",
         [](SDK_CTX_S *) { SDK_TRACE(SDK_LOG_LEVEL_DEBUG, "close ThreadID %d", 3); },
         {VOLDEX_LOG_DEBUG, 0, "sdk_init_test.cpp", "close ThreadID 3"}},
    };
    ASSERT_EQ(1, VOLDEX_SetLogCallBack(KeepLogged));
    for (const CallbackCase &c : cases) {
        g_logged.clear();
        testing::internal::CaptureStdout();
        c.emit(Ctx());
        EXPECT_EQ("", testing::internal::GetCapturedStdout()) << c.name;
        // Stops the test on a wrong count, because the checks below read the first entry and an
        // empty list has none.
        ASSERT_EQ(1u, g_logged.size()) << c.name;
        EXPECT_EQ(c.expected.level, g_logged[0].level) << c.name;
        EXPECT_EQ(c.expected.code, g_logged[0].code) << c.name;
        EXPECT_EQ(c.expected.file, g_logged[0].file) << c.name;
        EXPECT_EQ(c.expected.text, g_logged[0].text) << c.name;
    }
    // Null is accepted here and brings standard output back, unlike the exception and alarm
    // registrations, which refuse it with 5.
    ASSERT_EQ(1, VOLDEX_SetLogCallBack(nullptr));
    testing::internal::CaptureStdout();
    // Must stay directly above the check, which expects the line number __LINE__ - 1. Anything put
    // between the two, even a comment, makes the test fail.
    SDK_LOG(0, "back on standard output");
    EXPECT_EQ("VoldexNetSDK:ulRet:0 sdk_init_test.cpp " + std::to_string(__LINE__ - 1) + " back on standard output \n",
              testing::internal::GetCapturedStdout());
}

TEST_F(SdkLogging, PlayerLinesReachTheLogFileOnlyAboveLevelOne)
{
    // Without a log file (the SDK opens none) the lines are dropped.
    SDK_PlayerLogToFile(4, 358, 0, "module_file.cpp", 10, "dropped");
    FILE *file = tmpfile();
    ASSERT_NE(nullptr, file);
    Ctx()->pstLogFile = file;
    // Level 1 is the highest level that is dropped and level 2 the lowest that is written, so
    // these two calls pin the limit.
    SDK_PlayerLogToFile(1, 358, 0, "module_file.cpp", 11, "debug line");
    SDK_PlayerLogToFile(2, 358, 0, "module_file.cpp", 12, "info line");
    // Taken out of the context before the file is closed, so the context doesn't keep a pointer to
    // a closed stream.
    Ctx()->pstLogFile = nullptr;
    // Needed between writing and reading on the same stream; it also moves back to the start.
    rewind(file);
    char buf[256] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, file);
    fclose(file);
    // Compares the whole content, so the line sent before the file was set and the level 1 line
    // would both show up here.
    EXPECT_EQ("Errcode:358. file[module_file.cpp]:12, info line\n", std::string(buf, n));
}

} // namespace
