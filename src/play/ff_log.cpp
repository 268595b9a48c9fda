// FFmpeg's messages handed to the SDK's log output.
#include "ff_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "sdk_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr size_t kCodecLineMax = 1024;
// The source name the library's lines carry: they come from no file of ours.
constexpr const char *kCodecSource = "ffmpeg";

void CodecLogLine(void *pClass, int lLevel, const char *pcFormat, va_list args)
{
    if (lLevel > av_log_get_level()) {
        return;
    }
    // The library may write one line in several calls: the prefix ("[h264 @ 0x...] ") only at the
    // start of a line, as its own printer does.
    thread_local int lPrintPrefix = 1;
    char text[kCodecLineMax];
    av_log_format_line2(pClass, lLevel, pcFormat, args, text, sizeof text, &lPrintPrefix);
    size_t len = std::strlen(text);
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) {
        text[--len] = '\0';
    }
    if (len == 0) {
        return;
    }
    if (!SDK_LogOutput(XX_CodecLogLevel(lLevel), 0, kCodecSource, 0, text)) {
        std::fprintf(stderr, "%s\n", text);
    }
}

} // namespace

uint32_t XX_CodecLogLevel(int lLibLevel)
{
    if (lLibLevel <= AV_LOG_ERROR) {
        return SDK_LOG_LEVEL_ERROR;
    }
    if (lLibLevel <= AV_LOG_WARNING) {
        return SDK_LOG_LEVEL_WARN;
    }
    return lLibLevel <= AV_LOG_INFO ? SDK_LOG_LEVEL_INFO : SDK_LOG_LEVEL_DEBUG;
}

void XX_RouteCodecLog(void)
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(CodecLogLine); });
}
