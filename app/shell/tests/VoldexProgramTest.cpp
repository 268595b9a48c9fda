// The `voldex` program run as a process: the offscreen launch into a profile, the profile from the
// environment, the quit within its bound while the version check cannot reach its host, refused
// command lines, --help and --version.

#include "shell/AppQuit.h"
#include "foundation/PLSettings.h"

#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"

#include "program_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
    if (!voldextest::WaitForProgram(process, 120000, logFileOf(arguments, environment))) {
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

// A TCP port on 127.0.0.1 that takes connections (the system completes them) and never answers.
class SilentHost {
public:
    SilentHost()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentHost()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int port() const { return port_; }
    // A connection came (and is taken now).
    bool reached() const
    {
        const int taken = accept(fd_, nullptr, nullptr);
        if (taken >= 0) {
            close(taken);
        }
        return taken >= 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// silent-name-server's status where no namespace can be made.
constexpr int kNoNamespace = 77;

// The version check's host out of reach: its name lookup held by a name server that never answers
// (tests/support/silent-name-server), or its connection taken and never answered. The program ends
// all the same, within its quit's bound; a lookup the resolver still holds then is cut at the bound.
TEST(VoldexProgram, EndsWithinItsQuitBoundWhileTheVersionCheckCannotReachItsHost)
{
    SilentHost host;
    ASSERT_NE(host.port(), 0);
    struct Row {
        const char *name;
        QString lookupPrefix;
        bool lookupHeld; // run inside silent-name-server
    } rows[] = {
        {"connection held", QStringLiteral("https://127.0.0.1:%1").arg(host.port()), false},
        {"name lookup held", QStringLiteral("https://store.voldex.example"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir profile;
        ASSERT_TRUE(profile.isValid());
        {
            QDir().mkpath(profile.path() + QStringLiteral("/config/voldex"));
            UserDefaults settings(profile.path() + QStringLiteral("/config/voldex/voldex.conf"));
            settings.saveObject(QStringLiteral("1"), QLatin1String(PLSettings::kStoreId.storageKey));
            settings.saveObject(row.lookupPrefix, QLatin1String(PLSettings::kStoreLookupPrefix.storageKey));
            if (!row.lookupHeld) {
                // The first start's push registration goes to the cloud hosts: here they refuse at
                // once, so that no name lookup of theirs (held for seconds by a resolver that cannot
                // be reached) keeps the application's end waiting on Qt's lookup threads.
                for (const PLStoredValue *cloudHost :
                     {&PLSettings::kCloudHostMainland, &PLSettings::kCloudHostInternational}) {
                    settings.saveObject(QStringLiteral("https://127.0.0.1:1"), QLatin1String(cloudHost->storageKey));
                }
            }
        }
        // A network the program takes as there (the check is skipped without one).
        const QString status = profile.path() + QStringLiteral("/network-status");
        {
            QFile file(status);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("2") == 1);
        }
        QProcessEnvironment environment = offscreen();
        QStringList arguments = {QStringLiteral("--profile"),        profile.path(),
                                 QStringLiteral("--network-status"), status,
                                 QStringLiteral("--quit-after"),     QStringLiteral("0")};
        if (row.lookupHeld) {
            arguments.prepend(QString::fromUtf8(VOLDEX_PROGRAM));
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(row.lookupHeld
                          ? QString::fromUtf8(VOLDEX_SOURCE_DIR) + QStringLiteral("/tests/support/silent-name-server")
                          : QString::fromUtf8(VOLDEX_PROGRAM),
                      arguments);
        const QString logFile = profile.path() + QStringLiteral("/cache/voldex/logs/voldex.log");
        ASSERT_TRUE(voldextest::WaitForProgram(process, 120000, logFile));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        if (row.lookupHeld && process.exitCode() == kNoNamespace) {
            GTEST_SKIP() << err.toStdString();
        }
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
        ASSERT_EQ(process.exitCode(), 0) << err.toStdString();
        const QString log = profileLog(profile.path());
        EXPECT_FALSE(log.contains(QLatin1String("version check skipped"))) << log.toStdString();
        EXPECT_TRUE(log.contains(
            QStringLiteral("quit: begun, status 0; the process ends within %1 s").arg(AppQuit::kBound.count())))
            << log.toStdString();
        if (row.lookupHeld) {
            // The resolver holds the store's name for minutes: the bound ended the process.
            EXPECT_TRUE(log.contains(QStringLiteral("s after the event loop ended: the process ends without it")))
                << log.toStdString();
        } else {
            // The check's own time-out ends it; the application ends before the bound.
            EXPECT_TRUE(log.contains(QLatin1String("quit: the application ended, "))) << log.toStdString();
            EXPECT_TRUE(host.reached()) << "the check never reached the store's host";
        }
    }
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
