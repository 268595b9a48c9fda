// The secret store's file as it may be found on disk (damaged, hand-edited, another version's): any
// bytes read as a set of secrets or as none, and the store keeps working over it: a secret written
// reads back and a removed one is gone.
#include "foundation/SecretStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir(QStringLiteral("/dev/shm/voldex-secret-fuzz-XXXXXX"));
    FileSecretStore store(dir.path());
    {
        QFile file(store.filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    (void)store.readSecret(QStringLiteral("cloud/password"));
    const QString key = QStringLiteral("wifiPassword/fuzz");
    if (store.writeSecret(key, QStringLiteral("value-1"))) {
        check(store.readSecret(key) == QStringLiteral("value-1"));
        check(store.removeSecret(key));
        check(!store.readSecret(key).has_value());
    }
    return 0;
}
