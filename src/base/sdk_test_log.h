/*
 * sdk_test_log.h - for tests: the lines at error level that reach the SDK's log output while a
 * SdkErrorLines lives (it installs itself as the output, and takes it away again). A line at error
 * level means something failed for the user: a test of a path that must not fail expects none.
 */
#ifndef SDK_TEST_LOG_H
#define SDK_TEST_LOG_H

#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "sdk_log.h"

class SdkErrorLines {
public:
    SdkErrorLines()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            lines_.clear();
        }
        SDK_SetLogOutput(&Take);
    }
    ~SdkErrorLines() { SDK_SetLogOutput(nullptr); }
    SdkErrorLines(const SdkErrorLines &) = delete;
    SdkErrorLines &operator=(const SdkErrorLines &) = delete;

    // "file: text" of each line at error level so far.
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }

private:
    static void Take(uint32_t level, uint32_t, const char *file, uint32_t, const char *text)
    {
        if (level < SDK_LOG_LEVEL_ERROR) {
            return;
        }
        std::lock_guard<std::mutex> hold(lock_);
        lines_.push_back(std::string(file != nullptr ? file : "") + ": " + (text != nullptr ? text : ""));
    }
    static inline std::mutex lock_;
    static inline std::vector<std::string> lines_;
};

#endif /* SDK_TEST_LOG_H */
