/*
 * Keeps one password per network name in the secret store, under a key built from that name, and
 * brings in the entries of a property list found in the documents directory. Reading and saving
 * both run this migration before they touch the store, so a listed password can be read at once
 * and a saved one replaces the imported one. The object holds a plain pointer to the store, which
 * must outlive it.
 */
#include "devices/model/PLWiFiPasswordStore.h"

#include "foundation/PLSettings.h"
#include "foundation/PlistText.h"
#include "foundation/SecretStore.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/TOBRLogger.h"

#include <plist/plist.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {
using PlistPtr = std::unique_ptr<void, void (*)(plist_t)>;

// The text pairs of the file's dictionary; none when it is not a dictionary of texts.
std::optional<std::vector<std::pair<QString, QString>>> readPairs(const QByteArray &data)
{
    plist_t root = nullptr;
    if (!data.isEmpty()) {
        plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root);
    }
    // Frees the tree on every return below; a null root is allowed, because unique_ptr skips the
    // deleter then.
    const PlistPtr owner(root, plist_free);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        return std::nullopt;
    }
    std::vector<std::pair<QString, QString>> pairs;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root, &iter);
    bool ok = true;
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iter, &key, &value);
        if (!key) {
            break;
        }
        const QString name = QString::fromUtf8(key);
        // The key is a copy that the caller must free. The value still belongs to the tree and
        // goes with it, so it is not freed here.
        std::free(key);
        const std::optional<QString> text = plistText(value);
        if (!text) {
            ok = false;
            continue;
        }
        pairs.emplace_back(name, *text);
    }
    std::free(iter);
    // One entry that is not text is skipped without losing the others. The file counts as
    // unreadable only when nothing usable is left; an empty dictionary gives an empty list, not
    // nullopt.
    if (!ok && pairs.empty()) {
        return std::nullopt;
    }
    return pairs;
}
} // namespace

PLWiFiPasswordStore PLWiFiPasswordStore::standard()
{
    return PLWiFiPasswordStore(TOBRFileUtil::documentsPath(), SecretStore::standard());
}

PLWiFiPasswordStore::PLWiFiPasswordStore(QString documentsDirectory, SecretStore &secrets)
    : directory_(std::move(documentsDirectory)), secrets_(&secrets)
{}

QString PLWiFiPasswordStore::plistPath() const
{
    return QDir(directory_).filePath(QLatin1String(kPlistName));
}

QString PLWiFiPasswordStore::secretKey(const QString &ssid)
{
    return PLSettings::itemKey(PLSettings::kWiFiPassword, ssid);
}

void PLWiFiPasswordStore::migrate()
{
    const QString path = plistPath();
    QFile file(path);
    if (!file.exists()) {
        return;
    }
    const auto pairs = file.open(QIODevice::ReadOnly) ? readPairs(file.readAll()) : std::nullopt;
    file.close();
    if (!pairs) {
        appLog().warn("remembered Wi-Fi passwords: {} cannot be read; deleted", path.toStdString());
        QFile::remove(path);
        return;
    }
    for (const auto &[ssid, password] : *pairs) {
        if (!secrets_->writeSecret(secretKey(ssid), password)) {
            appLog().error("remembered Wi-Fi passwords: the secret store refused them; {} kept", path.toStdString());
            return;
        }
    }
    // Reached only after every write succeeded. Deleting earlier would lose the passwords that a
    // refused write left in the file alone.
    QFile::remove(path);
    appLog().info("remembered Wi-Fi passwords: {} networks moved into the secret store", pairs->size());
}

std::optional<QString> PLWiFiPasswordStore::readPassword(const QString &ssid)
{
    migrate();
    return secrets_->readSecret(secretKey(ssid));
}

bool PLWiFiPasswordStore::savePassword(const QString &ssid, const QString &password)
{
    migrate();
    return secrets_->writeSecret(secretKey(ssid), password);
}
