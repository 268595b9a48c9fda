// The file player's log sink: one formatted line per call, handed to the process-wide callback.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "com_public.h"
#include "fp_public.h"

namespace {
std::atomic<FP_LOG_CB> g_logCallback{nullptr};
}

extern "C" void Player_SetWriteLogCB(FP_LOG_CB pfnLog)
{
    g_logCallback.store(pfnLog);
}

extern "C" void Player_WriteLog(uint32_t ulLevel, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
{
    // A callback of the file player's own, else the process-wide player log callback.
    FP_LOG_CB cb = g_logCallback.load();
    if (!cb)
        cb = XX_GetWriteLogCB();
    if (!cb || !pcFormat)
        return;
    char text[FP_LOG_TEXT_MAX];
    va_list args;
    va_start(args, pcFormat);
    std::vsnprintf(text, sizeof(text), pcFormat, args);
    va_end(args);
    cb(ulLevel, FP_LOG_CODE, 0, pcFile, ulLine, text);
}
