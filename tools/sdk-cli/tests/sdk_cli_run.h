// sdk_cli_run.h - what the sdk-cli tests share: running sdk-cli as a program (VOLDEX_SDK_CLI),
// starting recorder-sim (VOLDEX_RECORDER_SIM) and reading the lines it printed.
#ifndef SDK_CLI_RUN_H
#define SDK_CLI_RUN_H

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "sim_process.h"

namespace clitest {

struct CliRun {
    int status = -1; // as waitpid() reports it
    std::string out; // standard output and standard error together, line by line
};

// sdk-cli with the words of args (split at spaces); one that does not end is recorded and killed.
inline CliRun RunCli(const std::string &args)
{
    std::vector<std::string> words;
    std::istringstream in(args);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    sim::SimProcess cli;
    CliRun run;
    run.status = cli.Run(VOLDEX_SDK_CLI, words);
    for (const std::string &line : cli.Lines()) {
        run.out += line + "\n";
    }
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
