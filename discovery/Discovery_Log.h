// Discovery_Log.h - the discovery library's log: one line per message in "common.log", rotated
// above 6 MiB into the numbered backups 0 to 5.
//
// The file is created owner-only (0600) and never through a symbolic link. The application names
// the file with Discovery_SetLogPath (its private folder); without that it is "common.log" in the
// current directory.
#ifndef DISCOVERY_LOG_H
#define DISCOVERY_LOG_H

#include <cstdint>
#include <cstdio>
#include <string>

// Levels the library writes with (the level is not written and filters nothing).
enum DiscoveryLogLevel {
    DISCOVERY_LOG_TRACE = 1,
    DISCOVERY_LOG_INFO = 2,
    DISCOVERY_LOG_ERROR = 4
};

inline constexpr int kDiscoveryLogModuleId = 355;
inline constexpr int32_t kDiscoveryLogMaxBytes = 6 * 1024 * 1024;
inline constexpr int32_t kDiscoveryLogMaxBackups = 5; // backups numbered 0 to 5
inline constexpr const char *kDiscoveryLogDefaultPath = "common.log";
inline constexpr size_t kDiscoveryLogMessageBytes = 512;
inline constexpr size_t kDiscoveryLogMessageLimit = 511; // formatting limit: 510 characters remain
inline constexpr size_t kDiscoveryLogLineBytes = 1024;

// A log file of bounded size with numbered backups. Not locked: Discovery_Log serialises its use.
class FileRotator {
public:
    FileRotator(int32_t maxBytes, std::string path, int32_t maxBackups);
    virtual ~FileRotator();
    FileRotator(const FileRotator &) = delete;
    FileRotator &operator=(const FileRotator &) = delete;

    // Opens the path for appending (created 0600; a link is not followed). True when open.
    bool Open();
    // Writes one line "[date time] [id:module] [thr:pid][file:line] message", rotating first
    // when the file has grown above max bytes. 0, or -1 when no file is open.
    int WriteLine(int moduleId, const char *file, int line, const char *message);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    const std::string &Path() const { return path_; }
    const std::string &Base() const { return base_; }
    const std::string &Extension() const { return extension_; }
    // The name of backup number n: base + n + extension.
    std::string BackupName(int32_t n) const;

private:
    bool OpenWith(int flags);
    void Rotate();

    FILE *file_ = nullptr;
    int64_t size_ = 0;
    int32_t maxBytes_;
    std::string path_;
    std::string base_;
    std::string extension_;
    char line_[kDiscoveryLogLineBytes] = {};
    int32_t nextBackup_ = 0;
    int32_t wrapBackup_ = 0;
    int32_t maxBackups_;
    char nameFormat_[64] = {};
};

// printf-style: formats the message (cut to 510 characters) and writes it as one line.
// 0 when written, -1 when the log file cannot be opened (the next call tries again).
int Discovery_Log(int level, const char *file, int line, int moduleId, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

// The log file's path; null or empty for "common.log" in the current directory. A file already
// open under another path is closed; the next message opens the new one.
void Discovery_SetLogPath(const char *path);

#define DISCOVERY_LOG(level, ...) Discovery_Log((level), __FILE_NAME__, __LINE__, kDiscoveryLogModuleId, __VA_ARGS__)

#endif // DISCOVERY_LOG_H
