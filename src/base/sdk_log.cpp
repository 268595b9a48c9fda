// The one log output of the SDK and its parts.
#include "sdk_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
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
    return slash != nullptr ? slash + 1 : pcPath;
}

bool SDK_LogOutput(uint32_t ulLevel, uint32_t ulCode, const char *pcFile, uint32_t ulLine, const char *pcText)
{
    SDK_LOG_OUTPUT_FN output = g_pfnLogOutput.load();
    if (output == nullptr) {
        return false;
    }
    const uint32_t level = ulLevel < SDK_LOG_LEVEL_DEBUG   ? SDK_LOG_LEVEL_DEBUG
                           : ulLevel > SDK_LOG_LEVEL_ERROR ? SDK_LOG_LEVEL_ERROR
                                                           : ulLevel;
    output(level, ulCode, SDK_SourceName(pcFile), ulLine, pcText != nullptr ? pcText : "");
    return true;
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
