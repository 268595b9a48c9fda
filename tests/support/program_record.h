// program_record.h - the record of a program a test waited for in vain, for the failure's output:
// every thread's state and stack of the program and of the processes below it, the last lines of
// its output and of its detailed log, and where its main thread waits (tests/support/
// program_state.py, which the journeys use too). Taken while the program still runs, before the
// test ends it; the program is only read.
#pragma once

#include <sys/types.h>

#include <string>

namespace voldextest {

struct ProgramOutput {
    std::string name; // "standard error", "standard output"
    std::string text; // what the test has read of it
};

// The record of the running process pid, named label in it. logFile: the program's detailed log,
// "" when it has none.
std::string ProgramRecord(pid_t pid, const std::string &label, const ProgramOutput &output = {},
                          const std::string &logFile = {});

} // namespace voldextest
