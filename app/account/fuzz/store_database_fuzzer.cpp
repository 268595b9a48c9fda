// The application's SQLite file as it may be found on disk (damaged, truncated, another version's,
// or any bytes at all) opened by the stores that keep their records in it: traffic figures,
// devices, alarm events, favourites and their channels, scanned codes. Each store reads what it can;
// a file it cannot use gives empty results and a log line, never a crash.
//
// The input is the file. With VOLDEX_STORE_FUZZ_SAVE set to a path, the file as the stores left it
// is copied there (seeds with every store's tables).
#include "account/model/PLQRCodeDao.h"
#include "devices/model/PLAlarmEventDao.h"
#include "devices/model/PLLocalDeviceInfoDao.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLDatabase.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"
#include "devices/model/PLFavoritesChannelDao.h"
#include "devices/model/PLFavoritesDao.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
QTemporaryDir &home()
{
    static QTemporaryDir dir(QStringLiteral("/dev/shm/voldex-db-fuzz-XXXXXX"));
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The stores' shared settings and secrets live in the fuzzer's own folder, never the user's.
    const QByteArray path = QFile::encodeName(home().path());
    setenv("HOME", path.constData(), 1);
    setenv("XDG_CONFIG_HOME", path.constData(), 1);
    setenv("XDG_DATA_HOME", path.constData(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static UserDefaults defaults(home().filePath(QStringLiteral("settings.conf")));
    static FileSecretStore secrets(home().filePath(QStringLiteral("secrets")));
    static PLAppStorage storage(defaults, secrets);
    const QString path = home().filePath(QStringLiteral("voldex.sqlite"));
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return 0;
        }
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    {
        PLDatabase db(path);
        PLNetworkTrafficDao traffic(db);
        (void)traffic.dayWifiByteSizeString();
        (void)traffic.mouthMobileByteSizeString();
        (void)traffic.allWifiByteSizeString();
        PLLocalDeviceInfoDao devices(db, secrets);
        (void)devices.allLocalDeviceInfoList();
        (void)devices.existLocalDeviceInfo(QStringLiteral("192.168.1.20"));
        PLAlarmEventDao alarms(db, storage);
        (void)alarms.queryAllAlarmEventList();
        (void)alarms.queryLastAlarmEventWithDeviceId(QStringLiteral("1"));
        (void)alarms.unreadCount();
        PLFavoritesDao favorites(db, storage);
        for (const PLFavoritesBean &group : favorites.queryAllFavoritesList()) {
            (void)PLFavoritesChannelDao(db).queryFavoritesChannelByFavoritesId(group.rowid);
        }
        (void)favorites.queryTempFavorites();
        PLQRCodeDao codes(db);
        (void)codes.queryAllQRCode();
        (void)codes.existQRCodeDeviceSerialNumber(QStringLiteral("SN-1"));
    }
    if (const char *save = std::getenv("VOLDEX_STORE_FUZZ_SAVE"); save != nullptr) {
        QFile::remove(QFile::decodeName(save));
        QFile::copy(path, QFile::decodeName(save));
    }
    return 0;
}
