#include "media/PLSoundSystemLog.h"

#include "foundation/TOBRLogger.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr size_t kSoundLineMax = 1024;
constexpr const char *kOpenAlLogVariable = "ALSOFT_LOGFILE";

// One ALSA message, in the words of ALSA's own printer ("file:line:(function) text: error").
void alsaMessage(const char *file, int line, const char *function, int err, const char *format, ...)
{
    char text[kSoundLineMax];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string message = text;
    if (err != 0) {
        message += ": ";
        message += snd_strerror(err);
    }
    appLog().info("alsa {}:{}:({}) {}", file ? file : "", line, function ? function : "", message);
}

// OpenAL's log: the library opens the file its environment names and writes its lines through a
// buffered stream that it never flushes, so they come in blocks or when the process exits. The
// file is a pipe whose reader puts each line into the application log; at exit every stream is
// flushed first and the reader takes what is left before the process ends.
class OpenAlLog {
public:
    bool start()
    {
        int log[2];
        if (pipe2(log, O_CLOEXEC) != 0) {
            return false;
        }
        if (pipe2(stop_, O_CLOEXEC) != 0) {
            close(log[0]);
            close(log[1]);
            return false;
        }
        readEnd_ = log[0];
        // The library opens the file itself, in this process: the pipe's write end by its name
        // here. The write end stays open for the process's life (the library may be loaded late).
        const std::string path = "/proc/self/fd/" + std::to_string(log[1]);
        setenv(kOpenAlLogVariable, path.c_str(), 1);
        reader_ = std::thread([this] { read(); });
        return true;
    }

    // The library's stream flushed into the pipe, then the reader drains it and ends.
    void finish()
    {
        if (!reader_.joinable()) {
            return;
        }
        std::fflush(nullptr);
        const char one = 1;
        while (write(stop_[1], &one, 1) < 0 && errno == EINTR) {
        }
        reader_.join();
    }

private:
    void read()
    {
        pollfd watched[2] = {{readEnd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        for (;;) {
            if (poll(watched, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (watched[1].revents != 0) {
                // Whatever the flush put into the pipe is there now: read it to its end.
                fcntl(readEnd_, F_SETFL, fcntl(readEnd_, F_GETFL) | O_NONBLOCK);
                while (take()) {
                }
                break;
            }
            if (watched[0].revents != 0 && !take()) {
                break;
            }
        }
        if (!pending_.empty()) {
            appLog().info("openal {}", pending_);
        }
    }

    // One read into the lines; false when nothing more can come now.
    bool take()
    {
        char chunk[kSoundLineMax];
        ssize_t got = 0;
        do {
            got = ::read(readEnd_, chunk, sizeof chunk);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            return false;
        }
        pending_.append(chunk, static_cast<size_t>(got));
        for (size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            if (end > 0) {
                appLog().info("openal {}", pending_.substr(0, end));
            }
            pending_.erase(0, end + 1);
        }
        return true;
    }

    int readEnd_ = -1;
    int stop_[2] = {-1, -1};
    std::string pending_;
    std::thread reader_;
};

// Never destroyed: the reader is ended at exit, before the streams are closed.
OpenAlLog *openAlLog = nullptr;
std::mutex openAlLogLock;

void routeOpenAlLog()
{
    const char *own = std::getenv(kOpenAlLogVariable);
    if (own != nullptr && *own != '\0') {
        return; // the user's own log file
    }
    auto *route = new OpenAlLog;
    if (!route->start()) {
        appLog().warn("OpenAL's log stays on the terminal: no pipe ({})", std::strerror(errno));
        delete route;
        return;
    }
    std::lock_guard<std::mutex> guard(openAlLogLock);
    openAlLog = route;
    std::atexit(PLSoundSystemLog::finish);
}

} // namespace

void PLSoundSystemLog::install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(&alsaMessage);
        routeOpenAlLog();
    });
}

void PLSoundSystemLog::finish()
{
    std::lock_guard<std::mutex> guard(openAlLogLock);
    if (openAlLog != nullptr) {
        openAlLog->finish();
    }
}
