/*
 * Gives tests a context whose log lines can be searched and a loopback HTTP server run by the
 * test. SetUp installs a sink that appends lines under a mutex, and searches work on a copy taken
 * under the same mutex. The server binds first, serves on its own thread, and is ended and joined
 * by Stop.
 */
#include "sdk_cloud_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Static because Sink is a plain callback that gets no fixture object.
std::mutex CloudTest::logMutex_;
std::vector<LoggedLine> CloudTest::logs_;

void CloudTest::SetUp()
{
    SdkTest::SetUp();
    ClearLogs();
    Ctx()->pfnLog = Sink;
    SDK_CLOUD_ResetSettings();
}

void CloudTest::TearDown()
{
    SDK_CLOUD_ResetSettings();
    SdkTest::TearDown();
}

void CloudTest::Sink(uint32_t, uint32_t code, const char *, uint32_t, const char *text)
{
    std::lock_guard<std::mutex> lock(logMutex_);
    logs_.push_back({code, text != nullptr ? text : ""});
}

std::vector<LoggedLine> CloudTest::Logs()
{
    std::lock_guard<std::mutex> lock(logMutex_);
    return logs_;
}

void CloudTest::ClearLogs()
{
    std::lock_guard<std::mutex> lock(logMutex_);
    logs_.clear();
}

bool CloudTest::Logged(const std::string &text)
{
    for (const LoggedLine &l : Logs()) {
        if (l.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void CloudTest::UseShortTimeouts(uint32_t ms)
{
    SDK_HTTP_TIMEOUTS_S t{ms, ms, ms, ms};
    SDK_HTTP_SetTimeouts(&t);
}

bool StubServer::Start()
{
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        return false;
    }
    // The socket listens already: connections wait in its backlog until the loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only reaches a loop that runs: wait for it.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return server_.is_running();
}

void StubServer::Stop()
{
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

int ClosedTcpPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    // Port 0 from the zeroed address lets the system choose, and getsockname reads the choice
    // back. On failure 0 is returned.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}
