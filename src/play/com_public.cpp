/*
 * Formats log lines, holds two process-wide callbacks and calculates with times kept as seconds
 * and milliseconds. Both logging functions cut their text to a fixed buffer, offer it to
 * SDK_LogOutput and print it themselves only when that returns false. The callbacks are atomic
 * pointers, so one thread can replace them while another reads them.
 */
#include "com_public.h"

#include "sdk_clock.h"
#include "sdk_log.h"
#include "sdk_log_stamped.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<XP_LOG_CB> g_pfnWriteLog{nullptr};
std::atomic<XP_EXCEPTION_CB> g_pfnException{nullptr};
} // namespace

void XX_Log(uint32_t ulLevel, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
{
    char szText[XX_LOG_TEXT_MAX];
    va_list ap;
    va_start(ap, pcFormat);
    std::vsnprintf(szText, sizeof(szText), pcFormat, ap);
    va_end(ap);
    if (!SDK_LogOutput(ulLevel, 0, pcFile, ulLine, szText)) {
        std::printf("VoldexNetSDK:ulRet:%ld %s %ld %s \n", (long)ulLevel, SDK_SourceName(pcFile), (long)ulLine, szText);
    }
}

void XX_SetWriteLogCB(XP_LOG_CB pfnLog)
{
    g_pfnWriteLog.store(pfnLog);
}
XP_LOG_CB XX_GetWriteLogCB(void)
{
    return g_pfnWriteLog.load();
}
void XX_SetExceptionCB(XP_EXCEPTION_CB pfnException)
{
    g_pfnException.store(pfnException);
}

void XX_ReportException(uint32_t ulPort, uint32_t ulCode)
{
    // Loaded once, so the null check and the call use the same pointer even if another thread
    // changes it in between.
    XP_EXCEPTION_CB pfn = g_pfnException.load();
    if (pfn != nullptr) {
        pfn(ulPort, ulCode, nullptr);
    }
}

void XX_PrintTimed(const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
{
    char szText[XX_LOG_TEXT_MAX];
    va_list ap;
    va_start(ap, pcFormat);
    std::vsnprintf(szText, sizeof(szText), pcFormat, ap);
    va_end(ap);
    if (!SDK_LogOutput(XX_LOG_DEBUG, 0, pcFile, ulLine, szText)) {
        SDK_PrintStamped("", szText);
    }
}

XX_TIME_S XX_GetTime(void)
{
    const int64_t ms = SDK_NowMs();
    return XX_TIME_S{(uint64_t)(ms / 1000), (uint32_t)(ms % 1000)};
}

int32_t XX_DiffMs(const XX_TIME_S *pstA, const XX_TIME_S *pstB)
{
    // Signed, A minus B: 5 s 100 ms minus 4 s 900 ms is 1000 - 800 = 200. The result fits int32_t
    // for gaps up to about 24 days.
    return (int32_t)(((int64_t)pstA->ullSec - (int64_t)pstB->ullSec) * 1000 +
                     ((int64_t)pstA->ulMsec - (int64_t)pstB->ulMsec));
}

XX_TIME_S XX_AddMs(const XX_TIME_S *pstT, int32_t lMs)
{
    int64_t llMs = (int64_t)pstT->ullSec * 1000 + pstT->ulMsec + lMs;
    // The seconds field is unsigned, so a result before zero becomes zero.
    if (llMs < 0) {
        llMs = 0;
    }
    return XX_TIME_S{(uint64_t)(llMs / 1000), (uint32_t)(llMs % 1000)};
}
