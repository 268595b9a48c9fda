// Helpers of the HTTP-service and tunnel-glue tests: an SDK context whose log lines are kept, and
// a small HTTP server on 127.0.0.1 run by the test itself.
#ifndef SDK_CLOUD_TEST_SUPPORT_H
#define SDK_CLOUD_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "sdk_cloud.h"
#include "sdk_test_support.h"
#include "t2u/sdk_t2u.h"

// One log line as the SDK's main sink received it.
struct LoggedLine {
    uint32_t code;
    std::string text;
};

// The SDK fixture with a log sink that keeps every line, and the HTTP settings at their defaults.
class CloudTest : public SdkTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::vector<LoggedLine> Logs();
    static void ClearLogs();
    // True when any kept line contains the text.
    static bool Logged(const std::string &text);
    // Short time-outs so that failing transfers end quickly.
    static void UseShortTimeouts(uint32_t ms);

private:
    static void Sink(uint32_t level, uint32_t code, const char *file, uint32_t line, const char *text);
    static std::mutex logMutex_;
    static std::vector<LoggedLine> logs_;
};

// A cpp-httplib server on 127.0.0.1 at a port of the system's choice, serving on its own thread.
class StubServer {
public:
    StubServer() = default;
    ~StubServer() { Stop(); }
    httplib::Server &Server() { return server_; }
    // Binds and starts serving; the routes must be set before.
    bool Start();
    void Stop();
    int Port() const { return port_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Frees a response record at the end of a scope.
struct RespGuardForTest {
    SDK_HTTP_RESP_S r{};
    ~RespGuardForTest() { SDK_HTTP_FreeResp(&r); }
};

// A TCP port on 127.0.0.1 where nothing listens (bound once by the system, then closed).
int ClosedTcpPort();

#endif // SDK_CLOUD_TEST_SUPPORT_H
