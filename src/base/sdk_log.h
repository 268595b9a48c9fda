/*
 * sdk_log.h - the one log output of the SDK, its players, decoders and the cloud client.
 *
 * Every line they write (the SDK's sinks, the stream player's and the file player's lines, the
 * decoders', the tunnel's and the cloud client's) ends here with its level, code, the source's
 * own file name and line. A program installs its output (VOLDEX_SetLogCallBack) and decides where
 * each level goes; without one each part keeps its plain line on standard output.
 */
#ifndef SDK_LOG_H
#define SDK_LOG_H

#include <stdint.h>

/* Levels of a line, lowest first. */
enum SDK_LOG_LEVEL_E : uint32_t {
    SDK_LOG_LEVEL_DEBUG = 1,
    SDK_LOG_LEVEL_INFO = 2,
    SDK_LOG_LEVEL_WARN = 3,
    SDK_LOG_LEVEL_ERROR = 4,
};

/* (level, code (0 when the line has none), source file name, line, text) */
typedef void (*SDK_LOG_OUTPUT_FN)(uint32_t ulLevel, uint32_t ulCode, const char *pcFile, uint32_t ulLine,
                                  const char *pcText);

/* Longest text SDK_Trace formats; longer texts are cut. */
constexpr unsigned SDK_TRACE_TEXT_MAX = 1023;

/* Installs the output every line goes to from now on; null takes it away. */
void SDK_SetLogOutput(SDK_LOG_OUTPUT_FN pfnOutput);

/* Hands one line to the installed output: the level clamped into debug .. error, the file cut to
 * its own name. False, with nothing done, while no output is installed. */
bool SDK_LogOutput(uint32_t ulLevel, uint32_t ulCode, const char *pcFile, uint32_t ulLine, const char *pcText);

/* The part of a path after its last '/': the source's own name ("" for null). */
const char *SDK_SourceName(const char *pcPath);

/* Formats one line and hands it to the installed output; without one the text alone is printed
 * as a line on standard output. */
void SDK_Trace(uint32_t ulLevel, const char *pcFile, uint32_t ulLine, const char *pcFormat, ...)
    __attribute__((format(printf, 4, 5)));
#define SDK_TRACE(level, ...) SDK_Trace((level), __FILE_NAME__, __LINE__, __VA_ARGS__)

#endif /* SDK_LOG_H */
