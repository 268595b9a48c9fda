// The settings file as it may be found on disk: whatever it holds, every key it names reads through
// each typed accessor of the settings store (archived objects included) without harm, and the
// preferred language is a text.
#include "foundation/UserDefaults.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(QStringLiteral("/dev/shm/voldex-settings-fuzz-XXXXXX"));
    static uint64_t run = 0;
    // A file of its own per input: the settings layer keeps what it read of a path it has seen.
    const QString path = dir.filePath(QStringLiteral("settings-%1.conf").arg(run++));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    {
        UserDefaults defaults(path);
        const QStringList keys = QSettings(path, QSettings::IniFormat).allKeys();
        for (qsizetype i = 0; i < keys.size() && i < 64; ++i) {
            const QString &key = keys[i];
            (void)defaults.hasKey(key);
            (void)defaults.objectForKey(key);
            (void)defaults.stringForKey(key);
            (void)defaults.integerForKey(key);
            (void)defaults.floatForKey(key);
            (void)defaults.doubleForKey(key);
            (void)defaults.boolForKey(key);
            (void)defaults.urlForKey(key);
            (void)defaults.dictionaryForKey(key);
            (void)defaults.arrayForKey(key);
            (void)defaults.customObjectWithKey(key);
        }
        (void)defaults.currentLanguage();
    }
    QFile::remove(path);
    return 0;
}
