// main() of the application's GoogleTest programs. Listing the tests needs no display and no
// application object; a run gets a private folder for HOME and the XDG folders (nothing touches the
// real user's files), a fixed time zone, the offscreen platform and a QApplication.

#include "foundation/AppIdentity.h"
#include "foundation/widgets/PLAccessibleButtons.h"
#include "foundation/widgets/PLAccessibleRows.h"
#include "foundation/widgets/PLLayers.h"
#include "foundation/widgets/PLModalDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>

namespace apptest {
void setTempRoot(const QString &path);
}

namespace {
// UTC+8 without daylight saving: local midnight is never UTC midnight.
constexpr const char *kTestTimeZone = "Asia/Shanghai";

void pointInto(const QString &root, const char *variable, const char *folder)
{
    const QString path = root + QLatin1Char('/') + QLatin1String(folder);
    QDir().mkpath(path);
    qputenv(variable, QFile::encodeName(path));
}
} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }

    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/voldex-app-test-XXXXXX"));
    if (!root.isValid()) {
        return 2;
    }
    apptest::setTempRoot(root.path());
    pointInto(root.path(), "HOME", "home");
    pointInto(root.path(), "XDG_CONFIG_HOME", "config");
    pointInto(root.path(), "XDG_DATA_HOME", "data");
    pointInto(root.path(), "XDG_CACHE_HOME", "cache");
    pointInto(root.path(), "XDG_RUNTIME_DIR", "runtime");
    QFile::setPermissions(root.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("TZ", kTestTimeZone);
    tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication app(argc, argv);
    AppIdentity::apply();
    PLAccessibleButtons::install();
    PLAccessibleRows::install();
    PLModalDialogs::install();
    PLLayers::install();
    // Stub servers listen on 127.0.0.1: a proxy of the machine must not stand in between.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    return RUN_ALL_TESTS();
}
