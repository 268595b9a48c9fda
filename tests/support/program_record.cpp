// The record of a program a test waited for in vain (see program_record.h).
#include "program_record.h"

#include "voldex_test_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace voldextest {

namespace {

constexpr const char *kPython = "/usr/bin/python3";

// Runs argv and returns what it printed (standard output and standard error); its own bound
// (program_state.py gives each attach a minute) ends it.
std::string Output(const std::vector<std::string> &argvText)
{
    int fds[2];
    // The close-on-exec flag does not pass to the dup2 copies, so the child keeps just its
    // standard output and error as ways into the pipe.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return "no pipe for the record\n";
    }
    std::vector<char *> argv;
    for (const std::string &a : argvText) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    // execv finds the end of the list by this null. The other pointers lead into argvText, which
    // outlives the call.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "no process for the record\n";
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        // _exit leaves the test's exit handlers and unflushed stdio buffers, copied by fork,
        // alone.
        _exit(127);
    }
    // The parent's own write end must go first, or the read below would never see end of file.
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal counts as a failure too. The number is the raw wait status, so exit code 1
    // reads as 256.
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        text += "(" + argvText[1] + " ended with status " + std::to_string(status) + ")\n";
    }
    return text;
}

} // namespace

std::string ProgramRecord(pid_t pid, const std::string &label, const ProgramOutput &output, const std::string &logFile)
{
    std::vector<std::string> argv = {kPython, std::string(SourceDir()) + "/tests/support/program_state.py",
                                     std::to_string(pid), label};
    std::string outputFile;
    if (!output.name.empty()) {
        char path[] = "/tmp/voldex-program-output-XXXXXX";
        const int fd = mkstemp(path);
        // Without a temporary file the record is still made, just without the output section.
        if (fd >= 0) {
            close(fd);
            outputFile = path;
            // The unnamed stream is closed at the end of this statement, so the text is on file
            // before the script starts.
            std::ofstream(outputFile, std::ios::binary) << output.text;
            argv.insert(argv.end(), {"--output", output.name, outputFile});
        }
    }
    if (!logFile.empty()) {
        argv.insert(argv.end(), {"--log", logFile});
    }
    std::string text = Output(argv);
    if (!outputFile.empty()) {
        unlink(outputFile.c_str());
    }
    return text;
}

} // namespace voldextest
