// sim_process.h - a simulator child process for tests.
//
// Start() runs the program with its arguments, reads its standard output and returns once a line
// that begins with "ready" arrives (the simulators print "ready <port>"), or false when the
// program exits or stays silent past the time-out. The rest of the output is kept (Lines()).
// Stop() sends SIGTERM, waits for the exit, and SIGKILLs a program that does not stop in time;
// the destructor stops a running program. Whenever a wait for the program runs out while it still
// runs (no "ready" in time, no end after SIGTERM or within Wait's bound), its record goes to
// standard error before it is ended: every thread's stack and its last lines (program_record.h).
#ifndef SIM_PROCESS_H
#define SIM_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool Start(const std::string &program, const std::vector<std::string> &args,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Starts a program that announces nothing (a test peer such as stund): true once it runs.
    bool Spawn(const std::string &program, const std::vector<std::string> &args);
    // Runs a command (sdk-cli) with its standard error on the pipe of its standard output, so
    // that Lines() holds both, and waits for it to end: as Wait().
    int Run(const std::string &program, const std::vector<std::string> &args,
            std::chrono::milliseconds bound = kWaitBound);
    // The exit status as waitpid() reports it, or -1 when nothing was running.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // Waits until the program ends by itself (a command rather than a server); the exit status
    // as waitpid() reports it, or -1 when nothing was running or it was still running after
    // bound (recorded, then killed).
    int Wait(std::chrono::milliseconds bound = kWaitBound);
    // The program's record now (it keeps running): for a test whose own wait on it ran out.
    std::string Record() const;

    // Only a bound for a program that has already failed to end.
    static constexpr std::chrono::milliseconds kWaitBound = std::chrono::minutes(5);

    int Port() const { return port_; } // the number after "ready", 0 when none
    pid_t Pid() const { return pid_; }
    std::vector<std::string> Lines() const; // every line printed so far

private:
    bool Launch(const std::string &program, const std::vector<std::string> &args, bool merge_stderr = false);
    void ReadLoop(int fd);
    // Its record on standard error: why the test stopped waiting (what).
    void Report(const char *what) const;

    pid_t pid_ = -1;
    std::string program_;
    int port_ = 0;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    std::vector<std::string> lines_;
    bool ready_ = false;
    bool eof_ = false;
};

} // namespace sim

#endif // SIM_PROCESS_H
