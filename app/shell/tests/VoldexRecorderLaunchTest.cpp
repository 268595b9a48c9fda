// The `voldex` program launched offscreen on a profile that holds one recorder of recorder-sim: every
// launch step in order, the folders made in the profile, and the recorder logged in before the
// program ends.

#include "devices/model/PLLocalDeviceInfoDao.h"

#include "foundation/PLDatabase.h"
#include "foundation/SecretStore.h"
#include "foundation/testing/AppTestSupport.h"

#include "program_wait.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

namespace shelltest {
namespace {

constexpr const char *kRecorderPassword = "Rk4vZ8pQ";

std::string httpPortOf(const sim::SimProcess &recorder)
{
    for (const std::string &line : recorder.Lines()) {
        if (line.rfind("ready ", 0) == 0) {
            return line.substr(line.rfind(' ') + 1);
        }
    }
    return {};
}

int recorderLinesStartingWith(const sim::SimProcess &recorder, const std::string &prefix)
{
    const std::vector<std::string> lines = recorder.Lines();
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string &line) { return line.rfind(prefix, 0) == 0; }));
}

TEST(VoldexWithARecorder, OffscreenLaunchLogsTheStepsAndLogsTheRecorderIn)
{
    sim::SimProcess recorder;
    ASSERT_TRUE(recorder.Start(VOLDEX_RECORDER_SIM, {"--sdk-port", "0", "--http-port", "0", "--user", "admin",
                                                     "--password", kRecorderPassword, "--channels", "1"}));
    const std::string httpPort = httpPortOf(recorder);
    ASSERT_FALSE(httpPort.empty());

    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    {
        // Where the program keeps its database and its secrets inside a profile.
        PLDatabase db(profile.path() + QStringLiteral("/data/voldex/Documents/db/voldex.sqlite"));
        FileSecretStore secrets(profile.path() + QStringLiteral("/data/voldex/Private"));
        PLLocalDeviceInfoDao devices(db, secrets);
        PLLocalDeviceInfoBean stored;
        stored.setDeviceName(QStringLiteral("Recorder"));
        stored.setIp(QStringLiteral("127.0.0.1"));
        stored.setPort(std::stoi(httpPort));
        stored.setDeviceUserName(QStringLiteral("admin"));
        stored.setPassword(QLatin1String(kRecorderPassword));
        ASSERT_TRUE(devices.insertLocalDeviceInfo(stored));
    }

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") +
                                                           QString::fromUtf8(VOLDEX_SOURCE_DIR) +
                                                           QStringLiteral("/cmake/lsan.supp:print_suppressions=0"));
    environment.remove(QStringLiteral("VOLDEX_PROFILE"));
    program.setProcessEnvironment(environment);
    // The program lets the logins it started end before it exits.
    program.start(QString::fromUtf8(VOLDEX_PROGRAM),
                  {QStringLiteral("--profile"), profile.path(), QStringLiteral("--quit-after"), QStringLiteral("0")});
    ASSERT_TRUE(
        voldextest::WaitForProgram(program, 120000, profile.path() + QStringLiteral("/cache/voldex/logs/voldex.log")));
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    QFile logFile(profile.path() + QStringLiteral("/cache/voldex/logs/voldex.log"));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(logFile.readAll());

    qsizetype at = -1;
    for (int step = 1; step <= 22; ++step) {
        const qsizetype found = log.indexOf(QStringLiteral("launch step %1/22: ").arg(step));
        ASSERT_GT(found, at) << "step " << step << " missing or out of order\n" << log.toStdString();
        at = found;
    }
    for (const char *made : {"data/voldex/Documents/Save", "data/voldex/Documents/QRCodeImage", "cache/voldex/Thumb"}) {
        EXPECT_TRUE(QDir(profile.path() + QLatin1Char('/') + QLatin1String(made)).exists()) << made;
    }
    // The simulator's reader may still be on its way to the line.
    EXPECT_TRUE(apptest::waitUntil([&] { return recorderLinesStartingWith(recorder, "login admin ok") == 1; }, 20000));
    EXPECT_FALSE(out.contains(QLatin1String(kRecorderPassword)));
    EXPECT_FALSE(log.contains(QLatin1String(kRecorderPassword)));
    EXPECT_EQ(recorder.Stop(), 0);
}

} // namespace
} // namespace shelltest
