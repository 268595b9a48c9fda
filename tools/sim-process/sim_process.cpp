// A simulator child process: fork/exec with a pipe on standard output, "ready" detection, SIGTERM.
#include "sim_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program_record.h"

namespace sim {

namespace {
constexpr const char *kReadyWord = "ready";
constexpr auto kPollStep = std::chrono::milliseconds(10);

std::string BaseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Waits up to bound for pid to end: 0 while it still runs, else pid (its status in *status).
pid_t WaitUpTo(pid_t pid, int *status, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        // Any non-zero result ends the wait, including -1 for an error other than EINTR, so a
        // caller that compares with 0 takes that as no longer running. The check precedes the
        // deadline test, so even a zero bound asks once.
        if (done != 0 && !(done < 0 && errno == EINTR)) {
            return done;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return 0;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}
} // namespace

SimProcess::~SimProcess()
{
    Stop();
}

bool SimProcess::Start(const std::string &program, const std::vector<std::string> &args,
                       std::chrono::milliseconds timeout)
{
    if (!Launch(program, args)) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // Waking on eof_ too means a program that exits early does not cost the whole time-out. With
    // neither flag set the program is silent but still holds its pipe, the one case that gets a
    // record.
    cond_.wait_for(lock, timeout, [this] { return ready_ || eof_; });
    const bool ok = ready_;
    const bool silent = !ready_ && !eof_;
    // Report() reaches Lines(), which locks mutex_ itself; calling it with this lock held would
    // deadlock.
    lock.unlock();
    if (silent) {
        Report(("no \"ready\" line within " + std::to_string(timeout.count()) + " ms").c_str());
    }
    if (!ok) {
        Stop();
    }
    return ok;
}

bool SimProcess::Spawn(const std::string &program, const std::vector<std::string> &args)
{
    return Launch(program, args);
}

int SimProcess::Run(const std::string &program, const std::vector<std::string> &args, std::chrono::milliseconds bound)
{
    return Launch(program, args, true) ? Wait(bound) : -1;
}

bool SimProcess::Launch(const std::string &program, const std::vector<std::string> &args, bool merge_stderr)
{
    // One child at a time. Stop() and Wait() reset pid_ and join reader_, which the assignment to
    // reader_ below relies on: assigning to a joinable std::thread terminates the process.
    if (pid_ > 0) {
        return false;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile; one that held the
    // write end would hold back end of file. The dup2 copies in the child do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    // argv points into argvText, so every string is in place before its address is taken. Both are
    // built before fork(), since allocating in the child of a threaded process can hang on a lock
    // another thread held.
    std::vector<std::string> argvText;
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        if (merge_stderr) {
            dup2(fds[1], STDERR_FILENO);
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit leaves the stdio buffers copied from the parent
        // unflushed; the pipe closes, so Start() sees end of file and Wait() a status of 127.
        _exit(127);
    }
    // While the parent kept a write end, ReadLoop would never see end of file and the joins would
    // hang.
    close(fds[1]);
    pid_ = pid;
    program_ = program;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        ready_ = false;
        eof_ = false;
        port_ = 0;
    }
    reader_ = std::thread([this, fd = fds[0]] { ReadLoop(fd); });
    return true;
}

void SimProcess::ReadLoop(int fd)
{
    std::string pending;
    char buf[512];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            std::lock_guard<std::mutex> lock(mutex_);
            // "ready 5000 5001" gives port_ 5000, as atoi stops at the second space. The mutex
            // stays held until the line is in lines_, so a woken Start() returns with it visible
            // to Lines().
            if (!ready_ && line.rfind(kReadyWord, 0) == 0) {
                port_ = std::atoi(line.c_str() + std::strlen(kReadyWord));
                ready_ = true;
                cond_.notify_all();
            }
            lines_.push_back(std::move(line));
        }
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    eof_ = true;
    cond_.notify_all();
}

int SimProcess::Stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    if (WaitUpTo(pid_, &status, grace) == 0) {
        Report(("not ended " + std::to_string(grace.count()) + " ms after SIGTERM").c_str());
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    // The child is reaped and its pid may be reused, so a later Stop() must not signal it. Joining
    // lets the reader drain the pipe, which makes Lines() complete on return.
    pid_ = -1;
    if (reader_.joinable()) {
        reader_.join();
    }
    return status;
}

int SimProcess::Wait(std::chrono::milliseconds bound)
{
    if (pid_ <= 0) {
        return -1;
    }
    int status = -1;
    if (WaitUpTo(pid_, &status, bound) == 0) {
        Report(("not ended within " + std::to_string(bound.count()) + " ms").c_str());
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status = -1;
    }
    pid_ = -1;
    if (reader_.joinable()) {
        reader_.join();
    }
    return status;
}

std::string SimProcess::Record() const
{
    if (pid_ <= 0) {
        return BaseName(program_) + ": not running\n";
    }
    std::string output;
    for (const std::string &line : Lines()) {
        output += line + "\n";
    }
    return voldextest::ProgramRecord(pid_, BaseName(program_), {"standard output", output});
}

void SimProcess::Report(const char *what) const
{
    std::fprintf(stderr, "%s (pid %d): %s; its record:\n%s\n", BaseName(program_).c_str(), static_cast<int>(pid_), what,
                 Record().c_str());
}

std::vector<std::string> SimProcess::Lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

} // namespace sim
