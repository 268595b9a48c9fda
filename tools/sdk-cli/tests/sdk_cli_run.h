// sdk_cli_run.h - what the sdk-cli tests share: running sdk-cli as a program (VOLDEX_SDK_CLI),
// starting recorder-sim (VOLDEX_RECORDER_SIM) and reading the lines it printed.
#ifndef SDK_CLI_RUN_H
#define SDK_CLI_RUN_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim_process.h"

namespace clitest {

struct CliRun {
    int status = -1; // as pclose() reports it
    std::string out; // standard output and standard error together
};

inline CliRun RunCli(const std::string &args)
{
    CliRun run;
    const std::string cmd = std::string(VOLDEX_SDK_CLI) + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr) {
        run.out += buf;
    }
    run.status = p != nullptr ? pclose(p) : -1;
    return run;
}

inline bool HasLine(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Starts recorder-sim with the arguments; the HTTP port it listens on (the last number of its
// "ready <sdk-port> <http-port>" line), or "" when it did not start.
inline std::string StartRecorder(sim::SimProcess &recorder, const std::vector<std::string> &args)
{
    if (!recorder.Start(VOLDEX_RECORDER_SIM, args)) {
        return "";
    }
    for (const std::string &l : recorder.Lines()) {
        if (l.rfind("ready ", 0) == 0) {
            return l.substr(l.rfind(' ') + 1);
        }
    }
    return "";
}

} // namespace clitest

#endif // SDK_CLI_RUN_H
