/*
 * nubra_log.h - the cloud library's process-wide settings that every part of it reads: the log
 * function and level, and the length of a "second" for its waits (tests shorten it).
 *
 * Log lines are "[file:line] " plus the message, with a newline appended when the message has
 * none; a line of more than NUBRA_LOG_LINE_MAX characters is dropped. Levels: 3 errors,
 * 4 warnings, 6 progress, 7 details, 8 verbose details. Secrets never go into a line.
 */
#ifndef CLOUDCLIENT_NUBRA_LOG_H
#define CLOUDCLIENT_NUBRA_LOG_H

#include <cstddef>
#include <cstdint>

typedef void (*LibOrvNubra_LogFunc)(int level, const char *text);

constexpr int NUBRA_LOG_LEVEL = 8;             /* lines up to this level are handed out */
constexpr size_t NUBRA_LOG_LINE_MAX = 1021;    /* longer lines are dropped */
constexpr uint32_t NUBRA_MS_PER_SECOND = 1000; /* default length of a "second" */

/* Stores the library's log function (null removes it) and hands the same function to the
 * tunnel. 0. */
int LibOrvNubra_SetLogFunc(LibOrvNubra_LogFunc func);
/* The log function when one is installed and level is at most NUBRA_LOG_LEVEL, else null. */
LibOrvNubra_LogFunc LibOrvNubra_GetLogFunc(int level);

/* Every wait the library counts in seconds (sleep time, hole-punch rounds, the STUN-ready wait,
 * the tunnel keep-alive) lasts ulMs per second; 0 restores NUBRA_MS_PER_SECOND. */
void LibOrvNubra_SetTimeScaleMs(uint32_t ulMs);
uint32_t LibOrvNubra_MsPerSecond();

void NubraLog(int level, const char *file, int line, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
#define NUBRA_LOG(level, ...) NubraLog((level), __FILE_NAME__, __LINE__, __VA_ARGS__)

#endif /* CLOUDCLIENT_NUBRA_LOG_H */
