// The property-list files of the Documents folder as they may be found there (damaged, hand-edited,
// another version's, XML or binary): the remembered accounts (this version's file and the older one
// it migrates) and the Wi-Fi passwords of an earlier version. Any bytes leave the stores working:
// the accounts read as a list or as none, and an account saved afterwards reads back.
//
// Input: byte 0 chooses the file (0 the account list, 1 the older account list, 2 the Wi-Fi list);
// the rest is its content.
#include "account/model/PLAccountModel.h"
#include "devices/model/PLWiFiPasswordStore.h"
#include "foundation/SecretStore.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

namespace {
void check(bool ok)
{
    if (!ok) {
        std::abort();
    }
}

// Secrets kept in memory: the fuzzer measures the files, not the secret store.
class MemorySecrets : public SecretStore {
public:
    std::optional<QString> readSecret(const QString &key) override
    {
        auto it = secrets_.find(key);
        return it == secrets_.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    bool writeSecret(const QString &key, const QString &value) override
    {
        secrets_[key] = value;
        return true;
    }
    bool removeSecret(const QString &key) override
    {
        secrets_.erase(key);
        return true;
    }

private:
    std::map<QString, QString> secrets_;
};

bool writeFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) == static_cast<qint64>(size);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    static QTemporaryDir dir(QStringLiteral("/dev/shm/voldex-plist-fuzz-XXXXXX"));
    static UserDefaults defaults(dir.filePath(QStringLiteral("settings.conf")));
    // Each input starts from an empty folder and settings.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
        if (name != QLatin1String("settings.conf")) {
            QFile::remove(dir.filePath(name));
        }
    }
    defaults.clear();
    MemorySecrets secrets;
    const uint8_t which = data[0] % 3;
    if (which == 2) {
        if (!writeFile(dir.filePath(QLatin1String(PLWiFiPasswordStore::kPlistName)), data + 1, size - 1)) {
            return 0;
        }
        PLWiFiPasswordStore store(dir.path(), secrets);
        (void)store.readPassword(QStringLiteral("home"));
        check(store.savePassword(QStringLiteral("home"), QStringLiteral("pass-1")));
        check(store.readPassword(QStringLiteral("home")) == QStringLiteral("pass-1"));
        return 0;
    }
    const char *name = which == 0 ? PLAccountModel::kPlistName : PLAccountModel::kOldPlistName;
    if (!writeFile(dir.filePath(QLatin1String(name)), data + 1, size - 1)) {
        return 0;
    }
    PLAccountModel model(dir.path(), defaults, secrets);
    (void)model.readAccounts();
    (void)model.readPasswordWithAccount(QStringLiteral("alice"));
    (void)model.existAccount(QStringLiteral("alice"));
    const QString digest = QStringLiteral("0123456789abcdef0123456789abcdef");
    model.saveAccount(QStringLiteral("fuzz-user"), digest);
    check(model.readPasswordWithAccount(QStringLiteral("fuzz-user")) == digest);
    const std::optional<QStringList> accounts = model.readAccounts();
    check(accounts && !accounts->isEmpty() && accounts->first() == QStringLiteral("fuzz-user"));
    return 0;
}
