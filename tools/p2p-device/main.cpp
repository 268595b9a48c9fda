// p2p-device: the device end of the cloud P2P path, on the project's cloud library.
//
// Usage: p2p-device --cloud URL --stun ADDR[:PORT] --sn SN --service NAME=ADDR:PORT... [--control-port P]
//   --cloud    cloud-sim's base URL; the device registers its two STUN mappings there
//              (POST /sim/device) each time they change
//   --stun     the STUN server of its cloud context (cloud-sim's)
//   --sn       the serial number it registers
//   --service  a tunnel service: connections the phone opens for NAME are carried to ADDR:PORT
//   --control-port  a TCP port on 127.0.0.1 taking lines "probes off|on" (off: TryStun commands are
//              dropped, so no hole punch answers) and "keepalive off|on" (off: the NubraKeepAlive
//              service closes each connection without a word), each answered with "ok", and
//              "state", answered with the state of each tunnel session (see
//              LibOrvNubra_DescribeT2USessions)
// The NubraKeepAlive service, its own, writes one line per connection. Prints "ready <control
// port>" once both mappings are registered, "tunnel <session id> <peer>:<port>" per tunnel and
// "punch failed <session id>" per failed punch, and the library's lines up to level 6; stops on
// SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "liborvnubra.h"
#include "liborvnubraclient.h"
#include "loopback_sockets.h"

namespace {

// One --service value, split by ParseArgs(); Opened() turns each into a rule of every new tunnel
// session.
struct Service {
    std::string name;
    std::string addr;
    int port = 0;
};

struct Options {
    std::string cloud;
    std::string stun;
    std::string sn;
    std::vector<Service> services;
    int controlPort = 0;
};

// Held for a whole line by both Print() and LogLine(), so that output from different threads does
// not mix on stdout.
std::mutex g_printMutex;
std::atomic<bool> g_keepAliveOn{true};

// The attribute has the compiler check the arguments against the format, as it does for printf:
// parameter 1 is the format and the values start at 2.
void Print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char *format, ...)
{
    std::lock_guard<std::mutex> lock(g_printMutex);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    // stdout is fully buffered when it is a pipe, so without the flush a program waiting for the
    // "ready" line would not see it in time.
    std::fflush(stdout);
}

// The library's log function, set in main(). The text is written as it comes, since fputs adds no
// newline; lines with a level above 6 are dropped.
void LogLine(int level, const char *text)
{
    if (level <= 6) {
        std::lock_guard<std::mutex> lock(g_printMutex);
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

// Exits with 2, where a failed start exits with 1. Being noreturn, it lets ParseArgs() go on after
// a check as if the check had passed.
[[noreturn]] void Usage(const std::string &why)
{
    std::fprintf(stderr, "p2p-device: %s\n", why.c_str());
    std::fprintf(stderr, "usage: p2p-device --cloud URL --stun ADDR[:PORT] --sn SN --service NAME=ADDR:PORT... "
                         "[--control-port P]\n");
    std::exit(2);
}

Options ParseArgs(int argc, char **argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves the loop's own i onto it, so the loop continues
        // behind the value: with "--sn" at i = 3 it returns argv[4] and the next option read is
        // argv[5].
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage("missing value after " + a);
            }
            return argv[++i];
        };
        if (a == "--cloud") {
            opt.cloud = next();
        } else if (a == "--stun") {
            opt.stun = next();
        } else if (a == "--sn") {
            opt.sn = next();
        } else if (a == "--control-port") {
            opt.controlPort = std::atoi(next().c_str());
        } else if (a == "--service") {
            const std::string v = next();
            const auto eq = v.find('=');
            const auto colon = v.rfind(':');
            if (eq == std::string::npos || colon == std::string::npos || colon < eq) {
                Usage("--service takes NAME=ADDR:PORT");
            }
            opt.services.push_back(
                {v.substr(0, eq), v.substr(eq + 1, colon - eq - 1), std::atoi(v.c_str() + colon + 1)});
        } else {
            Usage("unknown option " + a);
        }
    }
    if (opt.cloud.empty() || opt.stun.empty() || opt.sn.empty()) {
        Usage("--cloud, --stun and --sn are required");
    }
    return opt;
}

int Listen(int port)
{
    return loopback::TcpListen(static_cast<uint16_t>(port));
}

// Needed because port 0 leaves the choice to the kernel: the keepalive listener always asks for
// that, the control listener unless --control-port names one.
int BoundPort(int fd)
{
    return loopback::PortOf(fd);
}

// The device's state between Start() and Stop(). The library holds a plain pointer to this object
// for its callbacks, so the object has to stay in place while the context runs. Once Start() has
// launched the server thread, Stop() must be called before destruction, even if Start() returned
// false: destroying a joinable std::thread ends the program.
class Device {
public:
    explicit Device(Options opt) : opt_(std::move(opt)) {}

    bool Start()
    {
        keepAliveFd_ = Listen(0);
        controlFd_ = Listen(opt_.controlPort);
        if (keepAliveFd_ < 0 || controlFd_ < 0 || pipe(wake_) != 0) {
            return false;
        }
        servers_ = std::thread([this] { Serve(); });
        ctx_ = LibOrvNubra_NewContext();
        if (ctx_ == nullptr) {
            return false;
        }
        LibOrvNubra_SetSleepTime(NUBRA_CLIENT_SLEEP_S);
        // Both callbacks are set before StartOrvNubra(), so the first mapping it reports already
        // finds its handler.
        LibOrvNubra_SetStunInfoChangedCallBack(ctx_, this, StunInfo);
        LibOrvNubra_SetStunOpenedCallBack(ctx_, this, Opened);
        return StartOrvNubra(ctx_, opt_.stun.c_str()) == 0;
    }

    void Stop()
    {
        LibOrvNubra_CleanUpOrvNubra(ctx_);
        ctx_ = nullptr;
        // Not joinable when Start() failed before launching the thread. The byte in the pipe wakes
        // Serve() from a poll that has no timeout; without it the join would not return.
        if (servers_.joinable()) {
            (void)!write(wake_[1], "x", 1);
            servers_.join();
        }
    }

    int ControlPort() const { return BoundPort(controlFd_); }

    void WaitRegistered()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a registration that came before this call as well as spurious
        // wakeups.
        cond_.wait(lock, [this] { return registered_; });
    }

private:
    // Called with the current STUN mappings. Until both ports are known there is nothing to
    // register. Each later report is posted again, and a failed post leaves registered_ as it was,
    // so a later report can still complete the registration.
    static int StunInfo(void *user, const NubraStunInfo *info)
    {
        auto *self = static_cast<Device *>(user);
        if (info->port1 == 0 || info->port2 == 0) {
            return 0;
        }
        nlohmann::json j{{"sn", self->opt_.sn}, {"addr", info->addr1}, {"port1", info->port1}, {"port2", info->port2}};
        httplib::Client cloud(self->opt_.cloud);
        auto res = cloud.Post("/sim/device", j.dump(), "application/json");
        if (!res || res->status != 200) {
            Print("register failed");
            return 0;
        }
        // Taken only after the HTTP exchange, so the lock is not held while the cloud answers.
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->registered_ = true;
        self->cond_.notify_all();
        return 0;
    }

    // Called with the outcome of a hole punch; a null address on either side means it failed.
    // Otherwise the session is created first, because the rules are added under its id.
    static int Opened(void *user, NubraContext *ctx, const char *id, const char *localAddr, int localPort,
                      const char *peerAddr, int peerPort, const char *op)
    {
        (void)op;
        auto *self = static_cast<Device *>(user);
        if (localAddr == nullptr || peerAddr == nullptr) {
            Print("punch failed %s", id);
            return -1;
        }
        if (LibOrvNubra_CreateT2USession(ctx, id, localAddr, localPort, peerAddr, peerPort) != 0) {
            Print("session failed %s", id);
            return -1;
        }
        for (const Service &s : self->opt_.services) {
            LibOrvNubra_AddT2URule(ctx, id, 1, s.name.c_str(), s.addr.c_str(), static_cast<uint16_t>(s.port));
        }
        LibOrvNubra_AddT2URule(ctx, id, 1, NUBRA_KEEPALIVE_SERVICE, "127.0.0.1",
                               static_cast<uint16_t>(BoundPort(self->keepAliveFd_)));
        // Printed after the rules are added, so whoever waits for this line can expect the
        // services to have been set up.
        Print("tunnel %s %s:%d", id, peerAddr, peerPort);
        return 0;
    }

    // Serves one command per connection, read with a single recv. Commands are matched by their
    // start, so a trailing newline does not matter. This runs on the server thread, so Serve()
    // accepts nothing else until it returns.
    void Control(int fd)
    {
        char buf[128];
        // One byte is kept back for the terminating zero: at most 127 are read.
        const ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
        if (n > 0) {
            buf[n] = '\0';
            const std::string line(buf);
            if (line.rfind("probes off", 0) == 0) {
                LibOrvNubra_SetPunchEnabled(ctx_, false);
            } else if (line.rfind("probes on", 0) == 0) {
                LibOrvNubra_SetPunchEnabled(ctx_, true);
            } else if (line.rfind("keepalive off", 0) == 0) {
                g_keepAliveOn.store(false);
            } else if (line.rfind("keepalive on", 0) == 0) {
                g_keepAliveOn.store(true);
            } else if (line.rfind("state", 0) == 0) {
                const std::string state = LibOrvNubra_DescribeT2USessions(ctx_);
                const std::string text = state.empty() ? "no T2U session\n" : state;
                // write() may take only part of the text, hence the loop. The answer has no "ok"
                // behind it; closing the connection marks its end.
                for (size_t sent = 0; sent < text.size();) {
                    const ssize_t n = write(fd, text.data() + sent, text.size() - sent);
                    if (n <= 0) {
                        break;
                    }
                    sent += static_cast<size_t>(n);
                }
                close(fd);
                return;
            }
            (void)!write(fd, "ok\n", 3);
        }
        close(fd);
    }

    void Serve()
    {
        for (;;) {
            pollfd pfd[3] = {{keepAliveFd_, POLLIN, 0}, {controlFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(pfd, 3, -1) < 0) {
                continue;
            }
            // Looked at first, so a stop takes precedence over connections that are waiting.
            if ((pfd[2].revents & POLLIN) != 0) {
                return;
            }
            if ((pfd[0].revents & POLLIN) != 0) {
                const int fd = accept(keepAliveFd_, nullptr, nullptr);
                if (fd >= 0) {
                    if (g_keepAliveOn.load()) {
                        (void)!write(fd, "alive\n", 6);
                    }
                    close(fd);
                }
            }
            if ((pfd[1].revents & POLLIN) != 0) {
                const int fd = accept(controlFd_, nullptr, nullptr);
                if (fd >= 0) {
                    Control(fd);
                }
            }
        }
    }

    Options opt_;
    NubraContext *ctx_ = nullptr;
    int keepAliveFd_ = -1;
    int controlFd_ = -1;
    // A pipe: Serve() polls the read end [0], Stop() writes to [1].
    int wake_[2] = {-1, -1};
    std::thread servers_;
    std::mutex mutex_;
    std::condition_variable cond_;
    bool registered_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    const Options opt = ParseArgs(argc, argv);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Must come before any thread is started, since threads inherit the mask. If one had these
    // signals unblocked, the default action could end the process there, without sigwait()
    // returning and Stop() running.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that closes early then makes write() fail with an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    LibOrvNubra_SetLogFunc(LogLine);

    Device device(opt);
    if (!device.Start()) {
        std::fprintf(stderr, "p2p-device: cannot start\n");
        device.Stop();
        return 1;
    }
    // Waits on a thread of its own so that main() reaches sigwait() at once and can be stopped
    // even if the registration never succeeds.
    std::thread ready([&device] {
        device.WaitRegistered();
        Print("ready %d", device.ControlPort());
    });
    ready.detach();
    int sig = 0;
    sigwait(&stopSignals, &sig);
    device.Stop();
    return 0;
}
