// sdk-cli and recorder-sim as programs: a login prints the user and the device record and exits 0,
// a refused one prints the last error and exits 1; the simulator sees the logout and stops cleanly
// on SIGTERM.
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

TEST(SdkCliAgainstRecorderSim, LoginPrintsTheUserAndRefusalPrintsTheLastError)
{
    sim::SimProcess recorder;
    const std::string httpPort =
        clitest::StartRecorder(recorder, {"--sdk-port", "0", "--http-port", "0", "--user", "admin", "--password",
                                          "pw-123", "--channels", "12", "--big-endian"});
    ASSERT_FALSE(httpPort.empty());

    const CliRun ok = RunCli("login 127.0.0.1 " + httpPort + " admin pw-123");
    EXPECT_EQ(WEXITSTATUS(ok.status), 0) << ok.out;
    EXPECT_NE(ok.out.find("user 100000001\n"), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("device type 1 channels 12\n"), std::string::npos) << ok.out;
    EXPECT_EQ(ok.out.find("pw-123"), std::string::npos) << "the password is never printed";

    const CliRun refused = RunCli("login 127.0.0.1 " + httpPort + " admin nope");
    EXPECT_EQ(WEXITSTATUS(refused.status), 1);
    EXPECT_NE(refused.out.find("error 101\n"), std::string::npos) << refused.out;

    const CliRun usage = RunCli("login 127.0.0.1");
    EXPECT_EQ(WEXITSTATUS(usage.status), 2);

    const int status = recorder.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "stops cleanly on SIGTERM";
    const auto lines = recorder.Lines();
    EXPECT_TRUE(HasLine(lines, "login admin ok"));
    EXPECT_TRUE(HasLine(lines, "logout admin"));
    EXPECT_TRUE(HasLine(lines, "login admin refused"));
}

} // namespace
