/*
 * t2u_log.h - the tunnel's log lines.
 *
 * With a log function installed, each message becomes one line "[%y-%m-%d %H:%M:%S] [file:line] "
 * plus the message, at most T2U_LOG_LINE_MAX bytes; a line of T2U_LOG_DROP_LEN characters or more is
 * dropped, any other ends in a newline. Without a log function nothing is formatted.
 */
#ifndef T2U_LOG_H
#define T2U_LOG_H

#include <cstddef>

#include "t2u.h"

constexpr size_t T2U_LOG_LINE_MAX = 1024;
constexpr size_t T2U_LOG_DROP_LEN = 1022;

void t2u_log(int level, const char *file, int line, const char *fmt, ...) __attribute__((format(printf, 4, 5)));

/* Composes a whole line from its parts into out (T2U_LOG_LINE_MAX bytes): its length, or 0 when the
 * line is dropped for its length. */
size_t t2u_log_compose(char *out, const char *when, const char *file, int line, const char *message);

#define T2U_LOG(level, ...) t2u_log((level), __FILE_NAME__, __LINE__, __VA_ARGS__)

#endif /* T2U_LOG_H */
