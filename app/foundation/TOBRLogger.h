#pragma once
// The application's log outputs: the console and the system log at the user's level (information,
// warnings and errors), and every line, details included (debug, verbose), in the rotating log
// files under the cache folder (logs/voldex.log and its older copies).

#include <QString>

#include <spdlog/logger.h>

#include <memory>

struct TOBRLogger {
    // Name of the application's logger in the spdlog registry.
    static constexpr const char *kLoggerName = "app";
    // The log files: this size each, this many older copies kept.
    static constexpr size_t kFileBytes = 5 * 1024 * 1024;
    static constexpr size_t kOlderFiles = 3;

    // initWithColorsEnabled(true); called first thing at launch.
    static void init();
    // Replaces the application logger's outputs with the console logger (colours on or off: info
    // purple, debug black, verbose blue), the system-log logger and the log file, and makes it
    // spdlog's default.
    static void initWithColorsEnabled(bool colorsEnabled);
    // The current log file (AppIdentity::cacheRoot()/logs/voldex.log).
    static QString logFilePath();
    // The application logger; before init it writes to the console only.
    static std::shared_ptr<spdlog::logger> logger();
};

// Shorthand for the application logger.
inline spdlog::logger &appLog()
{
    static thread_local std::shared_ptr<spdlog::logger> cached;
    if (!cached) {
        cached = TOBRLogger::logger();
    }
    return *cached;
}
