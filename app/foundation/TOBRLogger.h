#pragma once
// The application's log outputs: the console and the system log (no log files).

#include <spdlog/logger.h>

#include <memory>

struct TOBRLogger {
    // Name of the application's logger in the spdlog registry.
    static constexpr const char *kLoggerName = "app";

    // initWithColorsEnabled(true); called first thing at launch.
    static void init();
    // Replaces the application logger's outputs with the console logger (colours on or off: info
    // purple, debug black, verbose blue) and the system-log logger, and makes it spdlog's default.
    static void initWithColorsEnabled(bool colorsEnabled);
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
