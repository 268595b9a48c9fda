// voldex-profile run as a program: the demo profile read back through the application's stores, and
// the command lines it refuses without writing anything.

#include "devices/model/PLLocalDeviceInfoDao.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLDatabase.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"

#include "program_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace shelltest {
namespace {

struct ToolRun {
    int exitCode = -1;
    QString err;
};

ToolRun runProfileTool(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") +
                                                           QString::fromUtf8(VOLDEX_SOURCE_DIR) +
                                                           QStringLiteral("/cmake/lsan.supp:print_suppressions=0"));
    process.setProcessEnvironment(environment);
    process.start(QString::fromUtf8(VOLDEX_PROFILE_PROGRAM), arguments);
    process.write(input);
    process.closeWriteChannel();
    ToolRun run;
    if (voldextest::WaitForProgram(process, 120000) && process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(VoldexProfileTool, DemoProfileHoldsTheRecorderAndItsFourChannels)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString profile = work.path() + QStringLiteral("/profile");
    const ToolRun run = runProfileTool({QStringLiteral("demo"), profile, QStringLiteral("--address"),
                                        QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("8000"),
                                        QStringLiteral("--user"), QStringLiteral("admin")},
                                       "Pw9xQ2rT\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const QString settingsFile = profile + QStringLiteral("/config/voldex/voldex.conf");
    const QString databaseFile = profile + QStringLiteral("/data/voldex/Documents/db/voldex.sqlite");
    UserDefaults settings(settingsFile);
    EXPECT_TRUE(settings.boolForKey(QLatin1String(PLSettings::kLaunchFlag.storageKey)));

    PLDatabase db(databaseFile);
    FileSecretStore secrets(profile + QStringLiteral("/data/voldex/Private"));
    PLLocalDeviceInfoDao devices(db, secrets);
    const auto rows = devices.allLocalDeviceInfoList();
    ASSERT_EQ(rows.size(), 1u);
    const PLLocalDeviceInfoBean &demo = *rows[0];
    EXPECT_TRUE(demo.isDemo());
    EXPECT_EQ(demo.ip(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(demo.port(), 8000);
    EXPECT_EQ(demo.deviceUserName(), QStringLiteral("admin"));
    EXPECT_EQ(demo.password(), QStringLiteral("Pw9xQ2rT"));

    PLAppStorage storage(settings, secrets);
    PLFavoritesDao groups(db, storage);
    const std::optional<PLFavoritesBean> automatic = groups.queryAutoFavorites();
    ASSERT_TRUE(automatic);
    EXPECT_EQ(automatic->favoritesName, QLatin1String(PLFavoritesBean::kAutoName));
    EXPECT_EQ(automatic->liveScreenNumber, 4);
    PLFavoritesChannelDao channels(db);
    const std::vector<PLFavoritesChannelBean> panes = channels.queryFavoritesChannelByFavoritesId(automatic->rowid);
    ASSERT_EQ(panes.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(panes[i].cellIndex, i);
        EXPECT_EQ(panes[i].channelIndex, i + 1);
        EXPECT_EQ(panes[i].channelName, QStringLiteral("IPCamera 0%1").arg(i + 1));
        EXPECT_EQ(panes[i].deviceId, QString::number(demo.rowid()));
        EXPECT_EQ(panes[i].liveStreamType, 3);
    }
    // The password only in the secret store.
    EXPECT_FALSE(fileBytes(settingsFile).contains("Pw9xQ2rT"));
    EXPECT_FALSE(fileBytes(databaseFile).contains("Pw9xQ2rT"));
}

TEST(VoldexProfileTool, RefusesBadInputAndExistingProfilesWithoutWriting)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString existing = work.path() + QStringLiteral("/existing");
    QDir().mkpath(existing + QStringLiteral("/config"));
    const QString fresh = work.path() + QStringLiteral("/fresh");
    struct Row {
        const char *what;
        QString profile;
        QString address;
        QString port;
        QString user;
    } rows[] = {
        {"empty address", fresh, QString(), QStringLiteral("8000"), QStringLiteral("admin")},
        {"address with a space", fresh, QStringLiteral("10.0.0 1"), QStringLiteral("8000"), QStringLiteral("admin")},
        {"address with a shell character", fresh, QStringLiteral("10.0.0.1;rm"), QStringLiteral("8000"),
         QStringLiteral("admin")},
        {"address starting with a dash", fresh, QStringLiteral("-host"), QStringLiteral("8000"),
         QStringLiteral("admin")},
        {"address of 256 characters", fresh, QString(256, QLatin1Char('a')), QStringLiteral("8000"),
         QStringLiteral("admin")},
        {"port 0", fresh, QStringLiteral("127.0.0.1"), QStringLiteral("0"), QStringLiteral("admin")},
        {"port 65536", fresh, QStringLiteral("127.0.0.1"), QStringLiteral("65536"), QStringLiteral("admin")},
        {"port with letters", fresh, QStringLiteral("127.0.0.1"), QStringLiteral("80x"), QStringLiteral("admin")},
        {"negative port", fresh, QStringLiteral("127.0.0.1"), QStringLiteral("-80"), QStringLiteral("admin")},
        {"no user", fresh, QStringLiteral("127.0.0.1"), QStringLiteral("8000"), QString()},
        {"an existing profile", existing, QStringLiteral("127.0.0.1"), QStringLiteral("8000"), QStringLiteral("admin")},
    };
    for (const Row &row : rows) {
        const ToolRun run =
            runProfileTool({QStringLiteral("demo"), row.profile, QStringLiteral("--address"), row.address,
                            QStringLiteral("--port"), row.port, QStringLiteral("--user"), row.user},
                           "secret\n");
        EXPECT_EQ(run.exitCode, 2) << row.what;
        EXPECT_FALSE(run.err.isEmpty()) << row.what;
        EXPECT_FALSE(QFileInfo::exists(fresh)) << row.what;
        EXPECT_EQ(QDir(existing).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"config"}) << row.what;
        EXPECT_TRUE(QDir(existing + QStringLiteral("/config")).isEmpty()) << row.what;
    }
}

} // namespace
} // namespace shelltest
