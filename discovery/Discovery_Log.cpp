/*
 * Formats messages into time-stamped lines and appends them to a log file kept in bounds by
 * rotation. Discovery_Log formats on its own stack, then takes the mutex in State(), creates the
 * FileRotator when there is none and hands it the line. Discovery_SetLogPath changes the path
 * under the same mutex and drops the open file. A rotation renames the full file to a numbered
 * backup and starts an empty one under the old path.
 */
#include "Discovery_Log.h"

#include "JThread.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t kLogFileMode = 0600;

// The number of decimal digits of n (at least one).
int DecimalDigits(int32_t n)
{
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Process-wide state: the file object, the mutex that guards its creation and every write, and
// the configured path.
struct LogState {
    ThreadMutex mutex;
    std::unique_ptr<FileRotator> rotator;
    std::string configuredPath;
};

LogState &State()
{
    // Locking a ThreadMutex before Init locks nothing, so the one-time Init has to finish before
    // any caller gets the reference.
    static LogState state;
    static std::once_flag once;
    std::call_once(once, [] { state.mutex.Init(); });
    return state;
}
} // namespace

FileRotator::FileRotator(int32_t maxBytes, std::string path, int32_t maxBackups)
    : maxBytes_(maxBytes), path_(std::move(path)), maxBackups_(maxBackups)
{
    // The extension is split off the file name only, never at a dot of a folder.
    const size_t slash = path_.rfind('/');
    const size_t dot = path_.rfind('.');
    // In "/data/v1.2/common" the last dot (index 8) lies before the last slash (index 10), so the
    // whole path becomes the base and the extension stays empty.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        base_ = path_.substr(0, dot);
        extension_ = path_.substr(dot);
    } else {
        base_ = path_;
    }
    // "%s%0<digits>d%s": base, zero-padded number, extension.
    snprintf(nameFormat_, sizeof nameFormat_, "%s0%dd%s", "%s%", DecimalDigits(maxBackups_), "%s");
}

FileRotator::~FileRotator()
{
    Close();
}

bool FileRotator::OpenWith(int flags)
{
    const int fd = ::open(path_.c_str(), flags | O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLogFileMode);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    // Only a regular file is accepted; a device or pipe under this name could be neither measured
    // nor rotated.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    file_ = fdopen(fd, (flags & O_APPEND) ? "a" : "w");
    if (file_ == nullptr) {
        ::close(fd);
        return false;
    }
    // When appending, what earlier runs left in the file counts towards the limit; after O_TRUNC
    // this is 0.
    size_ = st.st_size;
    return true;
}

bool FileRotator::Open()
{
    Close();
    return OpenWith(O_APPEND);
}

void FileRotator::Close()
{
    if (file_ != nullptr) {
        fclose(file_);
        file_ = nullptr;
    }
    size_ = 0;
}

std::string FileRotator::BackupName(int32_t n) const
{
    char name[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // With a highest number of 5 the format is "%s%01d%s", so "common", 3 and ".log" give
    // "common3.log"; with 10 it is "%s%02d%s" and gives "common03.log".
    snprintf(name, sizeof name, nameFormat_, base_.c_str(), n, extension_.c_str());
#pragma GCC diagnostic pop
    return name;
}

void FileRotator::Rotate()
{
    // Opening read-only is the existence test: the first number that cannot be opened counts as
    // free and takes the current file.
    for (int32_t i = nextBackup_; i <= maxBackups_; ++i) {
        const std::string name = BackupName(i);
        const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ::rename(path_.c_str(), name.c_str());
            // The next rotation searches on from here; after backup 5 this is 6, so the loop is
            // skipped and the wrap below takes over.
            nextBackup_ = i + 1;
            return;
        }
        ::close(fd);
    }
    // Once no number is free, backups are replaced in the order 0, 1, up to 5, then 0 again; a new
    // FileRotator starts at 0.
    const std::string name = BackupName(wrapBackup_);
    wrapBackup_ = wrapBackup_ == maxBackups_ ? 0 : wrapBackup_ + 1;
    ::unlink(name.c_str());
    ::rename(path_.c_str(), name.c_str());
}

int FileRotator::WriteLine(int moduleId, const char *file, int line, const char *message)
{
    // The size is tested before the write, so the file can pass the limit by one line, and the
    // next line triggers the rotation.
    if (file_ != nullptr && size_ > maxBytes_) {
        Close();
        Rotate();
        OpenWith(O_TRUNC);
    }
    if (file_ == nullptr) {
        return -1;
    }
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    const int n = snprintf(line_, sizeof line_, "[%4d-%02d-%02d %02d:%02d:%02d] [id:%d] [thr:%d][%s:%d] %s\n",
                           local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec, moduleId, static_cast<int>(getpid()), file, line, message);
    // snprintf returns the length it wanted, which may exceed the buffer; at most the 1023
    // characters really stored are written.
    const size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof line_ - 1);
    const size_t written = fwrite(line_, 1, length, file_);
    fflush(file_);
    size_ += static_cast<int64_t>(written);
    return 0;
}

int Discovery_Log(int level, const char *file, int line, int moduleId, const char *format, ...)
{
    (void)level;
    char message[kDiscoveryLogMessageBytes] = {};
    va_list args;
    va_start(args, format);
    vsnprintf(message, kDiscoveryLogMessageLimit, format, args);
    va_end(args);

    LogState &state = State();
    ThreadMutexLock guard(state.mutex);
    if (state.rotator && !state.rotator->IsOpen()) {
        state.rotator.reset(); // reopening after a rotation failed: try afresh
    }
    if (!state.rotator) {
        const std::string path =
            state.configuredPath.empty() ? std::string(kDiscoveryLogDefaultPath) : state.configuredPath;
        auto rotator = std::make_unique<FileRotator>(kDiscoveryLogMaxBytes, path, kDiscoveryLogMaxBackups);
        if (!rotator->Open()) {
            return -1;
        }
        state.rotator = std::move(rotator);
    }
    return state.rotator->WriteLine(moduleId, file, line, message) == 0 ? 0 : -1;
}

void Discovery_SetLogPath(const char *path)
{
    LogState &state = State();
    ThreadMutexLock guard(state.mutex);
    const std::string wanted = path != nullptr ? path : "";
    // Setting the same path again keeps the open file and its backup counters.
    if (wanted == state.configuredPath) {
        return;
    }
    state.configuredPath = wanted;
    state.rotator.reset();
}
