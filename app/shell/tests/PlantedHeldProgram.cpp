// Planted failures for program_record_check.py, never run as tests of their own: a program a test
// waits for is held by SIGSTOP, so the wait runs out and the test fails. Its output must then say
// where the held program waits (its threads' stacks), and hold its standard error and its log.

#include "foundation/testing/AppTestSupport.h"

#include "program_wait.h"
#include "sim_process.h"
#include "voldex_test_paths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace shelltest {
namespace {

// A wait for a program that is stopped ends only by its bound.
constexpr int kHeldWaitMs = 3000;

TEST(PlantedHeldProgram, VoldexStoppedWhileTheTestWaitsForItsEnd)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    const QString log = profile.path() + QStringLiteral("/cache/voldex/logs/voldex.log");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("VOLDEX_PROFILE"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QString::fromUtf8(VOLDEX_PROGRAM),
                  {QStringLiteral("--profile"), profile.path(), QStringLiteral("--quit-after"), QStringLiteral("600")});
    // Held once its launch is logged: the record then has a log to show.
    ASSERT_TRUE(apptest::waitUntil(
        [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("launch step 22/22");
        },
        apptest::kEventWaitMs));
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGSTOP), 0);
    EXPECT_TRUE(voldextest::WaitForProgram(program, kHeldWaitMs, log));
}

TEST(PlantedHeldProgram, SimulatorStoppedWhileTheTestStopsIt)
{
    sim::SimProcess recorder;
    ASSERT_TRUE(recorder.Start(VOLDEX_RECORDER_SIM, {"--sdk-port", "0", "--http-port", "0", "--user", "admin",
                                                     "--password", "Pk4vZ8pQ", "--channels", "1"}));
    ASSERT_EQ(::kill(recorder.Pid(), SIGSTOP), 0);
    const int status = recorder.Stop(std::chrono::milliseconds(kHeldWaitMs));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "recorder-sim ended by SIGKILL";
}

} // namespace
} // namespace shelltest
