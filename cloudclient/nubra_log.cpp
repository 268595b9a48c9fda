// The cloud library's log function, log lines and time scale.
#include "nubra_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "t2u.h"

namespace {

// Keeps the process-wide log function and the length of a second in atomics, so threads may read
// them while another one sets them. NubraLog asks LibOrvNubra_GetLogFunc whether a line is wanted,
// builds it in a stack buffer and hands it on; the text is valid only during that call.
std::atomic<LibOrvNubra_LogFunc> g_logFunc{nullptr};
std::atomic<uint32_t> g_msPerSecond{NUBRA_MS_PER_SECOND};

} // namespace

int LibOrvNubra_SetLogFunc(LibOrvNubra_LogFunc func)
{
    g_logFunc.store(func);
    t2u_set_log_func(func);
    return 0;
}

LibOrvNubra_LogFunc LibOrvNubra_GetLogFunc(int level)
{
    return level <= NUBRA_LOG_LEVEL ? g_logFunc.load() : nullptr;
}

void LibOrvNubra_SetTimeScaleMs(uint32_t ulMs)
{
    g_msPerSecond.store(ulMs != 0 ? ulMs : NUBRA_MS_PER_SECOND);
}

uint32_t LibOrvNubra_MsPerSecond()
{
    return g_msPerSecond.load();
}

void NubraLog(int level, const char *file, int line, const char *fmt, ...)
{
    // One load serves both the test and the call, so a function removed in between cannot become a
    // call through null.
    LibOrvNubra_LogFunc func = LibOrvNubra_GetLogFunc(level);
    if (func == nullptr) {
        return;
    }
    char text[NUBRA_LOG_LINE_MAX + 2];
    int head = std::snprintf(text, sizeof text, "[%s:%d] ", file, line);
    if (head < 0 || static_cast<size_t>(head) >= sizeof text) {
        return;
    }
    va_list ap;
    va_start(ap, fmt);
    int body = std::vsnprintf(text + head, sizeof text - static_cast<size_t>(head), fmt, ap);
    va_end(ap);
    if (body < 0) {
        return;
    }
    size_t len = static_cast<size_t>(head) + static_cast<size_t>(body);
    if (len > NUBRA_LOG_LINE_MAX) {
        return;
    }
    if (text[len - 1] != '\n') {
        // The added newline counts towards the limit: 1020 characters without one go out as 1021,
        // while 1021 without one are dropped.
        if (len + 1 > NUBRA_LOG_LINE_MAX) {
            return;
        }
        text[len] = '\n';
        text[len + 1] = '\0';
    }
    func(level, text);
}
