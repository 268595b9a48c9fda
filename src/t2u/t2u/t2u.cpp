// The tunnel's public entry points, its process-wide state (runner, tunnel mutex, log function,
// clock) and its log lines.
#include "t2u.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "t2u_clock.h"
#include "t2u_context.h"
#include "t2u_log.h"
#include "t2u_rule.h"
#include "t2u_runner.h"

namespace {

// Serialises creating forwards and removing the runner, so a context is never added to a runner
// that is being deleted. Lock order: this mutex, then the runner's.
std::mutex g_tunnel_mutex;
// Null while no forward exists: create_forward makes it on demand and t2u_delete_forward removes
// it with the last context.
t2u_runner *g_runner = nullptr; // under g_tunnel_mutex

// Atomic because t2u_set_log_func may run while tunnel threads are logging; null turns logging
// off.
std::atomic<t2u_log_func> g_log_func{nullptr};

// Never destroyed: the event loop may still read the clock while the process exits.
t2u_monotonic_clock &g_monotonic_clock = *new t2u_monotonic_clock;
std::atomic<t2u_clock *> g_clock{&g_monotonic_clock};

} // namespace

/* ---- log lines ---- */

size_t t2u_log_compose(char *out, const char *when, const char *file, int line, const char *message)
{
    // snprintf returns the length the line wanted, not what fitted into out, so the test below
    // judges the full length. A line that is too long is dropped whole, with 0 returned, and not
    // cut.
    const int n = std::snprintf(out, T2U_LOG_LINE_MAX, "[%s] [%s:%d] %s", when, file, line, message);
    if (n < 0 || static_cast<size_t>(n) >= T2U_LOG_DROP_LEN) {
        return 0;
    }
    size_t len = static_cast<size_t>(n);
    // A message that brings its own newline keeps just that one. Otherwise the line grows by one:
    // 40 characters without a newline return 41.
    if (len == 0 || out[len - 1] != '\n') {
        out[len++] = '\n';
        out[len] = '\0';
    }
    return len;
}

void t2u_log(int level, const char *file, int line, const char *fmt, ...)
{
    // Loaded once, so a concurrent t2u_set_log_func(nullptr) cannot clear the pointer between the
    // test and the call. The old function may therefore still get a line shortly after it was
    // replaced.
    const t2u_log_func func = g_log_func.load();
    if (func == nullptr) {
        return;
    }
    char message[T2U_LOG_LINE_MAX];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);

    // Log times are the system's local time and do not follow the tunnel clock, so a manual clock
    // leaves them alone.
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%y-%m-%d %H:%M:%S", &local);

    char out[T2U_LOG_LINE_MAX];
    if (t2u_log_compose(out, when, file, line, message) > 0) {
        func(level, out);
    }
}

void t2u_set_log_func(t2u_log_func func)
{
    g_log_func.store(func);
}

t2u_log_func t2u_get_log_func(void)
{
    return g_log_func.load();
}

/* ---- clock ---- */

uint64_t t2u_monotonic_clock::now_ms() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds, the rest cut off: 12 s and 345,678,901 ns give 12,345.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void t2u_set_clock(t2u_clock *clock)
{
    g_clock.store(clock != nullptr ? clock : &g_monotonic_clock);
}

t2u_clock *t2u_get_clock(void)
{
    return g_clock.load();
}

void t2u_advance_clock(uint64_t ms)
{
    std::lock_guard<std::mutex> lock(g_tunnel_mutex);
    t2u_clock *clock = g_clock.load();
    const uint64_t target = clock->now_ms() + ms;
    // A live runner on this clock must make the move on its own thread, where its timers fire. The
    // mutex stays held meanwhile, so nothing run by those timers may create or delete a forward.
    if (g_runner != nullptr && g_runner->clock_ == clock) {
        t2u_runner *runner = g_runner;
        t2u_runner_run(runner, [runner, target] { t2u_runner_advance_to(runner, target); });
    } else {
        clock->set_ms(target);
    }
}

/* ---- forwards ---- */

t2u_context *create_forward(int sock)
{
    if (sock < 0) {
        return nullptr;
    }
    // Sends on the socket use MSG_NOSIGNAL; nothing to switch off on the socket itself.
    std::lock_guard<std::mutex> lock(g_tunnel_mutex);
    if (g_runner == nullptr) {
        g_runner = t2u_runner_new(g_clock.load());
        if (g_runner == nullptr) {
            return nullptr;
        }
    }
    t2u_context *context = t2u_add_context(g_runner, sock);
    // If the first context of a new runner fails, no later t2u_delete_forward would remove that
    // runner, so it goes here. A runner that still has contexts stays.
    if (context == nullptr && g_runner->contexts_->root == nullptr) {
        t2u_runner_delete(g_runner);
        g_runner = nullptr;
    }
    return context;
}

void t2u_delete_forward(t2u_context *context)
{
    if (context == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_tunnel_mutex);
    // Read before the call below, which frees the context.
    t2u_runner *runner = context->runner_;
    const bool last = t2u_delete_context(context);
    if (last && runner == g_runner) {
        t2u_runner_delete(g_runner);
        g_runner = nullptr;
    }
}

void set_context_option(t2u_context *context, int option, uint64_t value)
{
    if (context == nullptr || option < 1 || option > T2U_OPTION_COUNT) {
        return;
    }
    // Safe to call while the tunnel runs, as the slot is atomic and the next t2u_context_option
    // sees the new value. A retry interval of 5 is stored as 10.
    context->options_[option].store(t2u_clamp_option(option, value));
}

t2u_rule *t2u_add_forward_rule(t2u_context *context, int mode, const char *service, const char *addr,
                               unsigned short port)
{
    if (context == nullptr) {
        return nullptr;
    }
    return t2u_add_rule(context, mode, service, addr, port);
}

namespace {

struct DescribeArgs {
    t2u_context *context;
    std::string text;
};

// Runs on the runner thread, which changes the rule and session trees, so the text is built
// without a lock.
void DescribeStep(t2u_runner *, void *arg)
{
    auto *args = static_cast<DescribeArgs *>(arg);
    args->text = t2u_context_describe(args->context);
}

} // namespace

size_t t2u_describe_forward(t2u_context *context, char *text, size_t size)
{
    DescribeArgs args{context, {}};
    if (context != nullptr) {
        t2u_control_data step{DescribeStep, &args};
        t2u_runner_control(context->runner_, &step);
    }
    if (text != nullptr && size > 0) {
        // A text of 300 bytes with size 100 stores 99 bytes and the NUL and still returns 300, so
        // a caller can tell that it was cut.
        const size_t n = std::min(size - 1, args.text.size());
        std::memcpy(text, args.text.data(), n);
        text[n] = '\0';
    }
    return args.text.size();
}

// Reads the atomics directly without a runner step, so two counters fetched in a row may belong to
// slightly different moments.
int64_t t2u_get_forward_stat(t2u_context *context, int id)
{
    if (context == nullptr) {
        return -1;
    }
    switch (id) {
    case 1:
        return static_cast<int64_t>(context->bytes_written_.load());
    case 2:
        return static_cast<int64_t>(context->bytes_read_.load());
    case 3:
        return static_cast<int64_t>(context->refused_.load());
    case 4:
        return static_cast<int64_t>(context->packets_in_.load());
    default:
        return -1;
    }
}
