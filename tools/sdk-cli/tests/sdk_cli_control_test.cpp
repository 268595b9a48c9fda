// sdk-cli ptz against recorder-sim as programs: movements and presets reach the recorder (its event
// lines name what arrived), an unknown command or a preset the recorder lacks exits 1 with the last
// error, wrong arguments exit 2.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "sdk_cli_run.h"
#include "sim_process.h"

namespace {

using clitest::CliRun;
using clitest::HasLine;
using clitest::RunCli;

TEST(SdkCliPtzAgainstRecorderSim, CommandsReachTheRecorderAndRefusalsExitWithTheLastError)
{
    sim::SimProcess recorder;
    const std::string httpPort =
        clitest::StartRecorder(recorder, {"--sdk-port", "0", "--http-port", "0", "--user", "admin", "--password",
                                          "pw-123", "--channels", "8", "--ip-channels", "2"});
    ASSERT_FALSE(httpPort.empty());
    const std::string login = "ptz 127.0.0.1 " + httpPort + " admin pw-123 ";

    struct Case {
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
