// sdk-cli ptz against recorder-sim as programs: movements and presets reach the recorder (its event
// lines name what arrived), an unknown command or a preset the recorder lacks exits 1 with the last
// error, wrong arguments exit 2.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim_process.h"

namespace {

struct CliRun
{
    int status = -1;
    std::string out;
};

CliRun RunCli(const std::string &args)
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

bool HasLine(const std::vector<std::string> &lines, const std::string &line)
{
    for (const std::string &l : lines) {
        if (l == line) {
            return true;
        }
    }
    return false;
}

TEST(SdkCliPtzAgainstRecorderSim, CommandsReachTheRecorderAndRefusalsExitWithTheLastError)
{
    sim::SimProcess recorder;
    ASSERT_TRUE(recorder.Start(VOLDEX_RECORDER_SIM, {"--sdk-port", "0", "--http-port", "0", "--user", "admin",
                                                     "--password", "pw-123", "--channels", "8", "--ip-channels", "2"}));
    std::string ready;
    for (const std::string &l : recorder.Lines()) {
        if (l.rfind("ready ", 0) == 0) {
            ready = l;
        }
    }
    const std::string login = "ptz 127.0.0.1 " + ready.substr(ready.rfind(' ') + 1) + " admin pw-123 ";

    struct Case
    {
        const char *name;
        std::string args;
        int exit;
        std::string out;      // a line sdk-cli prints
        std::string recorder; // a line the recorder prints ("" when nothing reaches it)
    };
    const Case cases[] = {
        {"named movement with its speed", "2 left --speed 5", 0, "ptz 0x504", "ptz 2 0x504 speed 5"},
        {"code on an IP channel", "10 0x302", 0, "ptz 0x302", "ptz 10 0x302 speed 6"},
        {"preset set", "3 preset set 4", 0, "preset set 4", "preset set 3 3"},
        {"preset go to", "3 preset goto 4", 0, "preset goto 4", "preset goto 3 3"},
        {"preset the recorder lacks", "3 preset goto 9", 1, "error 301 preset", ""},
        {"unknown PTZ code", "2 0x603", 1, "error 5 ptz", ""},
        {"unknown movement name", "2 sideways", 2, "", ""},
        {"unknown preset command", "2 preset rename 1", 2, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(login + c.args);
        EXPECT_EQ(WEXITSTATUS(run.status), c.exit) << run.out;
        if (!c.out.empty()) {
            EXPECT_NE(run.out.find(c.out + "\n"), std::string::npos) << run.out;
        }
        EXPECT_EQ(run.out.find("pw-123"), std::string::npos) << "the password is never printed";
    }

    const int status = recorder.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto lines = recorder.Lines();
    for (const Case &c : cases) {
        if (!c.recorder.empty()) {
            EXPECT_TRUE(HasLine(lines, c.recorder)) << c.name;
        }
    }
    EXPECT_FALSE(HasLine(lines, "ptz 2 0x603 speed 6"));
}

} // namespace
