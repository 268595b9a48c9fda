#pragma once
// The application's log outputs: the console and the system log at the user's level (warnings and
// errors), and every line, details included (information, debug, verbose), in the rotating log
// files under the cache folder (logs/voldex.log and its older copies) or the folder the program was
// told. Qt's own messages and the device SDK's lines (PLSDK installs its callback) go the same way.

#include <QString>

#include <spdlog/logger.h>

#include <memory>
#include <vector>

#include <memory>

struct TOBRLogger {
    // Name of the application's logger in the spdlog registry.
    static constexpr const char *kLoggerName = "app";
    // The log files: this size each, this many older copies kept.
    static constexpr size_t kFileBytes = 5 * 1024 * 1024;
    static constexpr size_t kOlderFiles = 3;

    // The least level the console and the system log show.
    static constexpr spdlog::level::level_enum kUserLevel = spdlog::level::warn;

    // Hands Qt's messages to the application logger (init does it too): called before Qt starts,
    // so that its first warnings reach the console as log lines.
    static void routeQtMessages();
    // initWithColorsEnabled(true); called first thing at launch.
    static void init();
    // Replaces the application logger's outputs with the console logger (colours on or off: info
    // purple, debug black, verbose blue), the system-log logger and the log file, makes it
    // spdlog's default and hands Qt's messages to it.
    static void initWithColorsEnabled(bool colorsEnabled);
    // The folder of the log files from the next init on; empty: the cache folder's "logs".
    static void setLogFolder(const QString &folder);
    // The folder of the log files (the one set, else AppIdentity::cacheRoot()/logs).
    static QString logFolder();
    // The current log file (logFolder()/voldex.log).
    static QString logFilePath();
    // The application logger; before init it writes to the console only, at the user's level.
    static std::shared_ptr<spdlog::logger> logger();
    // The logger's outputs (after init: the console, the system log, the file). They are changed
    // only through these, under the lock every line takes, so they can change while other threads
    // log (the logger's own sink list cannot).
    static std::vector<std::shared_ptr<spdlog::sinks::sink>> outputs();
    static void addOutput(const std::shared_ptr<spdlog::sinks::sink> &output);
    static void removeOutput(const std::shared_ptr<spdlog::sinks::sink> &output);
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
