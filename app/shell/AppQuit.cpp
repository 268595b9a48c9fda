/*
 * Bounds how long the quit may take. begin() starts a detached thread that sleeps on a condition
 * variable until end() reports success or kBound has passed; in the second case it logs the
 * current step and ends the process. One QuitWatch, guarded by its mutex, is shared by the calls
 * and the thread.
 */
#include "shell/AppQuit.h"

#include "foundation/TOBRLogger.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Kept for the whole process: the watch outlives main() and the static objects destroyed after it.
struct QuitWatch {
    std::mutex lock;
    std::condition_variable wake;
    bool begun = false;
    bool ended = false;
    std::string step = "the start of the quit";
    QDeadlineTimer deadline{QDeadlineTimer::Forever};
};

QuitWatch &watch()
{
    static auto *shared = new QuitWatch;
    return *shared;
}

void watchUntilTheBound(int status, std::chrono::steady_clock::time_point bound)
{
    QuitWatch &w = watch();
    std::unique_lock<std::mutex> guard(w.lock);
    // The predicate is tested under the lock before the first sleep, so an end() that came earlier
    // still counts.
    if (w.wake.wait_until(guard, bound, [&w] { return w.ended; })) {
        return;
    }
    appLog().warn("quit: still in {} {} s after the event loop ended: the process ends without it", w.step,
                  static_cast<long long>(AppQuit::kBound.count()));
    // _exit() runs no destructors or exit handlers, so the log is written out by hand first.
    TOBRLogger::logger()->flush();
    _exit(status);
}

} // namespace

namespace AppQuit {

void begin(int status)
{
    QuitWatch &w = watch();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        // A second call keeps the first status and deadline and starts no second thread.
        if (w.begun) {
            return;
        }
        w.begun = true;
        w.deadline = QDeadlineTimer(kBound);
    }
    appLog().info("quit: begun, status {}; the process ends within {} s", status,
                  static_cast<long long>(kBound.count()));
    std::thread(watchUntilTheBound, status, std::chrono::steady_clock::now() + kBound).detach();
}

void step(const char *what)
{
    QuitWatch &w = watch();
    {
        std::lock_guard<std::mutex> guard(w.lock);
        w.step = what;
    }
    appLog().info("quit: {}", what);
}

QDeadlineTimer deadline()
{
    QuitWatch &w = watch();
    std::lock_guard<std::mutex> guard(w.lock);
    return w.deadline;
}

void end()
{
    QuitWatch &w = watch();
    qint64 left = 0;
    {
        std::lock_guard<std::mutex> guard(w.lock);
        // Without begin() there is no watch to stop.
        if (!w.begun || w.ended) {
            return;
        }
        w.ended = true;
        left = w.deadline.remainingTime();
    }
    w.wake.notify_all();
    appLog().info("quit: the application ended, {} ms within the bound", static_cast<long long>(left));
}

} // namespace AppQuit
