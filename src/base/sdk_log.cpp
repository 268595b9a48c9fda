// The one log output of the SDK and its parts.
#include "sdk_log.h"
#include "sdk_log_stamped.h"

#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// Routes log lines to one installable callback, held in an atomic pointer so it can be exchanged
// while other threads log. SDK_Trace formats a text and offers it to SDK_LogOutput, whose false
// result makes it print the text itself. SDK_PrintStamped does not look at the callback; choosing
// it is up to the caller.
std::atomic<SDK_LOG_OUTPUT_FN> g_pfnLogOutput{nullptr};
} // namespace

void SDK_SetLogOutput(SDK_LOG_OUTPUT_FN pfnOutput)
{
    g_pfnLogOutput.store(pfnOutput);
}

const char *SDK_SourceName(const char *pcPath)
{
    if (pcPath == nullptr) {
        return "";
    }
    const char *slash = std::strrchr(pcPath, '/');
    // The result points into pcPath and lives only as long as it does.
    return slash != nullptr ? slash + 1 : pcPath;
}

bool SDK_LogOutput(uint32_t ulLevel, uint32_t ulCode, const char *pcFile, uint32_t ulLine, const char *pcText)
{
    // Loaded once, so the null test and the call use the same pointer even if SDK_SetLogOutput
    // runs in between.
    SDK_LOG_OUTPUT_FN output = g_pfnLogOutput.load();
    if (output == nullptr) {
        return false;
    }
    // Level 0 becomes debug and 9 becomes error.
    const uint32_t level = ulLevel < SDK_LOG_LEVEL_DEBUG   ? SDK_LOG_LEVEL_DEBUG
                           : ulLevel > SDK_LOG_LEVEL_ERROR ? SDK_LOG_LEVEL_ERROR
                                                           : ulLevel;
    output(level, ulCode, SDK_SourceName(pcFile), ulLine, pcText != nullptr ? pcText : "");
    return true;
}

void SDK_PrintStamped(const char *pcPrefix, const char *pcText)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    const time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    // The microseconds are split in two groups of three digits: 123456 prints as 123:456.
    std::printf("%.4d-%.2d-%.2d %.2d:%.2d:%.2d %.3u:%.3u %s%s\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec, static_cast<unsigned>(tv.tv_usec / 1000),
                static_cast<unsigned>(tv.tv_usec % 1000), pcPrefix != nullptr ? pcPrefix : "",
                pcText != nullptr ? pcText : "");
    // Output to a file or pipe is normally held back in a buffer; flushing makes the line appear
    // at once.
    std::fflush(stdout);
}

void SDK_Trace(uint32_t ulLevel, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
{
    char text[SDK_TRACE_TEXT_MAX + 1];
    va_list args;
    va_start(args, pcFormat);
    std::vsnprintf(text, sizeof text, pcFormat, args);
    va_end(args);
    if (!SDK_LogOutput(ulLevel, 0, pcFile, ulLine, text)) {
        std::printf("%s\n", text);
    }
}
