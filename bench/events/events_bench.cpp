// Notify messages per second the SDK's notification server takes, with its default timings: a
// client posts pre-built wsnt:Notify requests from the subscribed camera's address (127.0.0.1) and
// waits for each answer, for a fixed time, on one kept-alive connection (reconnecting whenever the
// server ends it) and with a new connection per Notify (each then waits for the server's pause
// after the accept); a connection carries at most 100 requests, so a kept-alive client also meets
// the pause every 100 Notify messages. The same with the pause set to 0 shows the server's own
// processing. Beside it, a bare HTTP server (cpp-httplib, answering 202 to every POST) takes
// the same requests from the same client: the floor of HTTP on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "SOAP_IF.h"
#include "VoldexNetSDK.h"
#include "bench_util.h"
#include "mw_sdk_event_client.h"
#include "sdk_ctx.h"
#include "sdk_start.h"
#include "sdk_user.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRun = std::chrono::seconds(3);
constexpr const char *kReference = "http://127.0.0.1:81/onvif/Subscription?Idx=1";

std::atomic<uint64_t> g_alarms{0};

void OnAlarm(int32_t, uint32_t, void *, uint32_t)
{
    g_alarms.fetch_add(1);
}

std::string Message(int i)
{
    return "<wsnt:NotificationMessage><wsnt:SubscriptionReference><wsa5:Address>" + std::string(kReference) +
           "</wsa5:Address></wsnt:SubscriptionReference>"
           "<wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">"
           "tns1:VideoSource/MotionAlarm</wsnt:Topic><wsnt:Message><tt:Message UtcTime=\"2025-06-01T12:00:0" +
           std::to_string(i % 10) +
           "Z\" PropertyOperation=\"Changed\"><tt:Source><tt:SimpleItem Name=\"VideoSourceToken\" Value=\"1\"/>"
           "</tt:Source><tt:Data><tt:SimpleItem Name=\"State\" Value=\"1\"/></tt:Data></tt:Message></wsnt:Message>"
           "</wsnt:NotificationMessage>";
}

std::string Request(int messages, bool keepAlive)
{
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" "
        "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" xmlns:tt=\"http://www.onvif.org/ver10/schema\">"
        "<SOAP-ENV:Header><wsa5:Action>http://docs.oasis-open.org/wsn/bw-2/NotificationConsumer/Notify</wsa5:Action>"
        "</SOAP-ENV:Header><SOAP-ENV:Body><wsnt:Notify>";
    for (int i = 0; i < messages; ++i)
        body += Message(i);
    body += "</wsnt:Notify></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml; charset=utf-8\r\nConnection: " +
           std::string(keepAlive ? "keep-alive" : "close") + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

int Connect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Sends one request and reads its answer: the HTTP status, or -1 when the connection ended.
int Exchange(int fd, const std::string &request)
{
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return -1;
    std::string in;
    char buf[4096];
    size_t headEnd = std::string::npos;
    size_t need = 0;
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return -1;
        in.append(buf, static_cast<size_t>(n));
        if (headEnd == std::string::npos) {
            headEnd = in.find("\r\n\r\n");
            if (headEnd == std::string::npos)
                continue;
            const size_t cl = in.find("Content-Length:");
            need = cl != std::string::npos && cl < headEnd ? std::strtoul(in.c_str() + cl + 15, nullptr, 10) : 0;
        }
        if (in.size() >= headEnd + 4 + need)
            return std::atoi(in.c_str() + 9);
    }
}

struct Result {
    double notifiesPerS;
    double alarmsPerS;
    uint64_t refused;
};

Result Run(uint16_t port, int messages, bool keepAlive)
{
    const std::string request = Request(messages, keepAlive);
    const uint64_t alarmsBefore = g_alarms.load();
    uint64_t taken = 0, refused = 0;
    int fd = -1;
    const auto start = Clock::now();
    while (Clock::now() - start < kRun) {
        if (fd < 0)
            fd = Connect(port);
        if (fd < 0)
            break;
        const int status = Exchange(fd, request);
        if (status == 200 || status == 202) {
            ++taken;
        } else if (status > 0) {
            ++refused;
        }
        if (!keepAlive || status < 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd >= 0)
        close(fd);
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    return {static_cast<double>(taken) / s, static_cast<double>(g_alarms.load() - alarmsBefore) / s, refused};
}

} // namespace

int main()
{
    // The stream player and the camera side only: no recorder threads.
    SDK_RegisterPlayer(&SDK_StreamPlayer());
    SOAP_RegisterDriver();
    if (SDK_Start() != 1) {
        std::fprintf(stderr, "VOLDEX_Init failed: %u\n", VOLDEX_GetLastError());
        return 1;
    }
    SDK_GetCtx()->pfnLog = bench::QuietLog;
    VOLDEX_SetAlarmMessCallBack(OnAlarm);
    const uint16_t port = MW_SDK_EVENT_GetPort();
    if (port == 0) {
        std::fprintf(stderr, "the notification server is not bound\n");
        return 1;
    }
    // A camera user at 127.0.0.1 with its subscription stored, as after a subscribe.
    SDK_USER_CB_S *user = nullptr;
    SDK_CreateUserCB(&user);
    user->ulProtocol = SDK_PROTOCOL_IPC;
    user->ulUserID = SDK_DrawUserID();
    {
        std::lock_guard<std::mutex> g(SDK_SubscriptionLock());
        std::strcpy(user->pstLoginInfo->szServerIP, "127.0.0.1");
        std::strcpy(user->pstLoginInfo->szSubscribeRef, kReference);
        user->pstLoginInfo->ulSubscribeID = 1;
    }

    httplib::Server bare;
    bare.Post("/", [](const httplib::Request &, httplib::Response &res) { res.status = 202; });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareThread([&] { bare.listen_after_bind(); });
    while (!bare.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    MW_SDK_EVENT_TIMINGS_S t;
    MW_SDK_EVENT_GetTimings(&t);
    std::printf("Notify messages per second taken (%lld s each; server pause after accept %u ms, at most %d "
                "requests and %u ms per connection)\n",
                static_cast<long long>(kRun.count()), t.ulLoopSleepMs, MW_SDK_EVENT_MAX_KEEP_ALIVE, t.ulConnectionMs);
    std::printf("%-57s %12s %12s %9s\n", "case", "notifies/s", "alarms/s", "refused");
    const struct {
        const char *name;
        int messages;
        bool keepAlive;
        bool noPause;
    } cases[] = {
        {"kept-alive connection, 1 alarm per Notify", 1, true, false},
        {"kept-alive connection, 10 alarms per Notify", 10, true, false},
        {"one connection per Notify, 1 alarm", 1, false, false},
        {"kept-alive, 1 alarm, pause 0 (injected)", 1, true, true},
        {"one connection per Notify, pause 0 (injected)", 1, false, true},
    };
    for (const auto &c : cases) {
        MW_SDK_EVENT_TIMINGS_S timings = MW_SDK_EVENT_DEFAULT_TIMINGS;
        timings.ulLoopSleepMs = c.noPause ? 0 : timings.ulLoopSleepMs;
        MW_SDK_EVENT_SetTimings(&timings);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // the accept under way ends
        // A side that took nothing (or whose alarms never reached the callback) has no rate to show.
        const Result sdk = Run(port, c.messages, c.keepAlive);
        if (sdk.notifiesPerS > 0 && sdk.alarmsPerS > 0) {
            std::printf("SDK server: %-46s %12.1f %12.1f %9llu\n", c.name, sdk.notifiesPerS, sdk.alarmsPerS,
                        static_cast<unsigned long long>(sdk.refused));
        } else {
            bench::Missing(std::string("SDK server: ") + c.name,
                           sdk.notifiesPerS > 0 ? "no alarm reached the callback" : "no Notify was taken");
        }
        const Result ref = Run(static_cast<uint16_t>(barePort), c.messages, c.keepAlive);
        if (ref.notifiesPerS > 0) {
            std::printf("bare HTTP:  %-46s %12.1f %12s %9llu\n", c.name, ref.notifiesPerS, "-",
                        static_cast<unsigned long long>(ref.refused));
        } else {
            bench::Missing(std::string("bare HTTP: ") + c.name, "no Notify was taken");
        }
    }
    bare.stop();
    bareThread.join();
    return bench::Status();
}
