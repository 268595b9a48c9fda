// The `voldex` program run as a process: the offscreen launch into a profile, the profile from the
// environment, refused command lines, --help and --version.

#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace shelltest {
namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The detailed log a run with these arguments writes: in the --log-dir folder, else in its profile.
QString logFileOf(const QStringList &arguments, const QProcessEnvironment &environment)
{
    const auto valueOf = [&arguments](const char *option) {
        const qsizetype at = arguments.indexOf(QLatin1String(option));
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    if (const QString folder = valueOf("--log-dir"); !folder.isEmpty()) {
        return folder + QStringLiteral("/voldex.log");
    }
    const QString profile =
        valueOf("--profile").isEmpty() ? environment.value(QStringLiteral("VOLDEX_PROFILE")) : valueOf("--profile");
    return profile.isEmpty() ? QString() : profile + QStringLiteral("/cache/voldex/logs/voldex.log");
}

ProgramRun runVoldex(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(VOLDEX_PROGRAM), arguments);
    ProgramRun run;
    if (!apptest::waitForProgram(process, 120000, logFileOf(arguments, environment))) {
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Leaks of the system's libraries (D-Bus, fontconfig) are not the program's.
    environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") +
                                                           QString::fromUtf8(VOLDEX_SOURCE_DIR) +
                                                           QStringLiteral("/cmake/lsan.supp:print_suppressions=0"));
    environment.remove(QStringLiteral("VOLDEX_PROFILE"));
    return environment;
}

// The detailed log the program keeps in a profile (every level; the console shows warnings only).
QString profileLog(const QString &profile)
{
    QFile file(profile + QStringLiteral("/cache/voldex/logs/voldex.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool ownerOnly(const QString &path)
{
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    return QFileInfo(path).isDir() && (permissions & QFileDevice::ExeOwner) &&
           !(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
}

TEST(VoldexProgram, OffscreenLaunchLogsEveryStepInOrderIntoItsProfile)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    // A lock setting left broken by an earlier version.
    {
        QDir().mkpath(profile.path() + QStringLiteral("/config/voldex"));
        UserDefaults settings(profile.path() + QStringLiteral("/config/voldex/voldex.conf"));
        settings.saveInteger(9003, QStringLiteral("kPasswordType"));
    }

    const ProgramRun first =
        runVoldex({QStringLiteral("--profile"), profile.path(), QStringLiteral("--quit-after"), QStringLiteral("0.5")},
                  offscreen());
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QString firstLog = profileLog(profile.path());
    qsizetype at = -1;
    for (int step = 1; step <= 22; ++step) {
        const QRegularExpression line(QStringLiteral("launch step %1/22: ").arg(step));
        const qsizetype found = firstLog.indexOf(line);
        ASSERT_GT(found, at) << "step " << step << " missing or out of order\n" << firstLog.toStdString();
        at = found;
    }
    EXPECT_TRUE(firstLog.contains(QStringLiteral("first section: LoginNavigationController")));
    EXPECT_FALSE(first.out.contains(QStringLiteral("launch step"))) << "details stay off the console";

    for (const char *folder : {"config", "data", "cache"}) {
        EXPECT_TRUE(ownerOnly(profile.path() + QLatin1Char('/') + QLatin1String(folder))) << folder;
    }
    for (const char *made : {"data/voldex/Documents/Save", "data/voldex/Documents/QRCodeImage", "cache/voldex/Thumb"}) {
        EXPECT_TRUE(QDir(profile.path() + QLatin1Char('/') + QLatin1String(made)).exists()) << made;
    }
    UserDefaults settings(profile.path() + QStringLiteral("/config/voldex/voldex.conf"));
    EXPECT_EQ(settings.integerForKey(QStringLiteral("kPasswordType")), 9000);
    EXPECT_TRUE(settings.boolForKey(QStringLiteral("STORAGE_LAUNCH_FLAG")));

    const ProgramRun second =
        runVoldex({QStringLiteral("--profile"), profile.path(), QStringLiteral("--quit-after"), QStringLiteral("0.5")},
                  offscreen());
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(profileLog(profile.path()).contains(QStringLiteral("first section: LiveNavigationController")));
}

TEST(VoldexProgram, ProfileFromTheEnvironment)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QProcessEnvironment environment = offscreen();
    environment.insert(QStringLiteral("VOLDEX_PROFILE"), profile.path());
    const ProgramRun run = runVoldex({QStringLiteral("--quit-after"), QStringLiteral("0")}, environment);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(profile.path() + QStringLiteral("/config/voldex/voldex.conf")));
    EXPECT_TRUE(QDir(profile.path() + QStringLiteral("/data/voldex/Documents/Save")).exists());
}

TEST(VoldexProgram, LogFolderGivenKeepsTheDetailedLogOutsideTheProfile)
{
    QTemporaryDir profile;
    QTemporaryDir logs;
    ASSERT_TRUE(profile.isValid() && logs.isValid());
    const QString folder = logs.path() + QStringLiteral("/run-1");
    const ProgramRun run = runVoldex({QStringLiteral("--profile"), profile.path(), QStringLiteral("--log-dir"), folder,
                                      QStringLiteral("--quit-after"), QStringLiteral("0")},
                                     offscreen());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QFile file(folder + QStringLiteral("/voldex.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("launch step 22/22: ")));
    EXPECT_FALSE(QFileInfo::exists(profile.path() + QStringLiteral("/cache/voldex/logs/voldex.log")));
}

TEST(VoldexProgram, RefusesABadCommandLine)
{
    struct Row {
        QStringList arguments;
        const char *message;
    } rows[] = {
        {{QStringLiteral("--profile")}, "--profile needs a value"},
        {{QStringLiteral("--log-dir")}, "--log-dir needs a value"},
        {{QStringLiteral("--quit-after"), QStringLiteral("soon")}, "--quit-after needs a number"},
        {{QStringLiteral("--quit-after"), QStringLiteral("-1")}, "--quit-after needs a number"},
        {{QStringLiteral("--quit-after"), QString()}, "--quit-after needs a number"},
        {{QStringLiteral("--screenshot"), QStringLiteral("/tmp/x.png")}, "--screenshot needs --quit-after"},
        {{QStringLiteral("--fullscreen")}, "unknown option --fullscreen"},
        {{QStringLiteral("--network-status")}, "--network-status needs a value"},
        {{QStringLiteral("--network-status"), QString()}, "--network-status needs a file"},
    };
    for (const Row &row : rows) {
        const ProgramRun run = runVoldex(row.arguments, offscreen());
        EXPECT_EQ(run.exitCode, 2) << row.message;
        EXPECT_TRUE(run.err.contains(QLatin1String(row.message))) << run.err.toStdString();
    }
}

// --help and --version answer on standard output and end at once, as Linux programs do, without a
// display (the xcb platform with no DISPLAY would stop a program that opened one).
TEST(VoldexProgram, AnswersHelpAndVersionWithoutADisplay)
{
    QProcessEnvironment environment = offscreen();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    struct Row {
        QString argument;
        QStringList printed;
    } rows[] = {
        {QStringLiteral("--help"),
         {QStringLiteral("Usage: "), QStringLiteral("--profile <dir>"), QStringLiteral("--quit-after <seconds>"),
          QStringLiteral("--screenshot <file>"), QStringLiteral("--open-menu"), QStringLiteral("--log-dir <dir>"),
          QStringLiteral("--network-status <file>"), QStringLiteral("--version"), QStringLiteral("VOLDEX_PROFILE")}},
        {QStringLiteral("-h"), {QStringLiteral("Usage: ")}},
        {QStringLiteral("--help-all"), {QStringLiteral("Usage: ")}},
        {QStringLiteral("--version"), {QStringLiteral("voldex " VOLDEX_APP_VERSION "\n")}},
        {QStringLiteral("-v"), {QStringLiteral("voldex " VOLDEX_APP_VERSION "\n")}},
    };
    for (const Row &row : rows) {
        const ProgramRun run = runVoldex({row.argument}, environment);
        EXPECT_EQ(run.exitCode, 0) << row.argument.toStdString() << ": " << run.err.toStdString();
        for (const QString &text : row.printed) {
            EXPECT_TRUE(run.out.contains(text))
                << row.argument.toStdString() << " lacks " << text.toStdString() << " in:\n"
                << run.out.toStdString();
        }
    }
}

} // namespace
} // namespace shelltest
