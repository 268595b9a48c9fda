/*
 * Keeps the remembered accounts in a property list, an array of one-pair dictionaries, and their
 * password digests in the secret store. The list holds a marker where a password is stored and an
 * empty text where none is. Every change reads the whole list, alters it and writes it back, with
 * the newest account last. Constructing a model first brings over the older list, and reading
 * moves digests still found in the file into the secret store.
 */
#include "account/model/PLAccountModel.h"

#include "foundation/PLSettings.h"
#include "foundation/PlistText.h"
#include "foundation/SecretStore.h"
#include "foundation/TOBRFileUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/UserDefaults.h"

#include <plist/plist.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdlib>
#include <memory>

namespace {
using PlistPtr = std::unique_ptr<void, void (*)(plist_t)>;

// Gives a null pointer for empty or unparsable data, so callers test the root before asking for
// its type. plist_free runs only for a root that exists.
PlistPtr parsePlist(const QByteArray &data)
{
    plist_t root = nullptr;
    if (!data.isEmpty()) {
        plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &root);
    }
    return PlistPtr(root, plist_free);
}


// The pairs of a dictionary in the file's order; none when a key or value is not a text.
std::optional<std::vector<std::pair<QString, QString>>> pairsOf(plist_t dict)
{
    std::vector<std::pair<QString, QString>> pairs;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        // A null key marks the end of the dictionary. Each key is a copy to be freed here, while
        // the value still belongs to the dictionary.
        if (!key) {
            break;
        }
        const QString name = QString::fromUtf8(key);
        std::free(key);
        const std::optional<QString> text = plistText(value);
        if (!text) {
            // The iterator is freed on this early way out as well as after the loop.
            std::free(iter);
            return std::nullopt;
        }
        pairs.emplace_back(name, *text);
    }
    std::free(iter);
    return pairs;
}

// Tells a digest from other text: 32 hexadecimal digits in either case pass, while 31 digits or a
// letter "g" do not.
bool looksLikeDigest(const QString &value)
{
    static const QRegularExpression digest(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return digest.match(value).hasMatch();
}
} // namespace

PLAccountModel::PLAccountModel()
    : PLAccountModel(TOBRFileUtil::documentsPath(), UserDefaults::standardUserDefaults(), SecretStore::standard())
{}

PLAccountModel::PLAccountModel(QString directory, UserDefaults &defaults, SecretStore &secrets)
    : directory_(std::move(directory)), defaults_(defaults), secrets_(secrets)
{
    // Runs last, because the migration saves accounts through the directory, defaults and secrets
    // set above. The model keeps references to the last two, so both must outlive it.
    readAccountInfoFromOldPlist();
}

QString PLAccountModel::getPlistPath() const
{
    return QDir(directory_).filePath(QLatin1String(kPlistName));
}

QString PLAccountModel::oldPlistPath() const
{
    return QDir(directory_).filePath(QLatin1String(kOldPlistName));
}

QString PLAccountModel::secretKey(const QString &account) const
{
    return PLSettings::itemKey(PLSettings::kRememberedAccountPassword, account);
}

// Updates the secret store and returns the text to put in the list, so the two stay in step: the
// marker after a successful write, an empty text when the password is empty or could not be kept.
QString PLAccountModel::storedValue(const QString &account, const QString &password)
{
    if (password.isEmpty()) {
        secrets_.removeSecret(secretKey(account));
        return QString(QLatin1String(""));
    }
    if (!secrets_.writeSecret(secretKey(account), password)) {
        appLog().error("remembered account {}: its password could not be kept", account.toStdString());
        return QString(QLatin1String(""));
    }
    return QLatin1String(kSecretMarker);
}

// Gives nothing when the file is missing or unreadable, and an empty vector for a valid list
// without accounts. This is not a pure read: it may rename the file or rewrite it.
std::optional<std::vector<PLAccountModel::Entry>> PLAccountModel::readEntries()
{
    const QString path = getPlistPath();
    QFile file(path);
    if (!file.exists()) {
        return std::nullopt;
    }
    bool readable = file.open(QIODevice::ReadOnly);
    const PlistPtr root = parsePlist(readable ? file.readAll() : QByteArray());
    file.close();
    std::vector<Entry> entries;
    bool digestsFound = false;
    readable = readable && root && plist_get_node_type(root.get()) == PLIST_ARRAY;
    const uint32_t count = readable ? plist_array_get_size(root.get()) : 0;
    for (uint32_t i = 0; readable && i < count; ++i) {
        plist_t item = plist_array_get_item(root.get(), i);
        const auto pairs = item && plist_get_node_type(item) == PLIST_DICT ? pairsOf(item) : std::nullopt;
        // One bad item makes the whole file unreadable. An item must be a dictionary with exactly
        // one pair, the account and its stored value.
        if (!pairs || pairs->size() != 1) {
            readable = false;
            break;
        }
        Entry entry = pairs->front();
        if (entry.second != QLatin1String(kSecretMarker) && !entry.second.isEmpty()) {
            // A digest written by an earlier version: into the secret store.
            digestsFound = true;
            entry.second = storedValue(entry.first, entry.second);
        }
        entries.push_back(entry);
    }
    if (!readable) {
        // The damaged file is renamed, not deleted, so the next save starts a new list without
        // overwriting it. The time in milliseconds keeps the names of successive copies apart.
        const QString aside =
            path + QStringLiteral(".unreadable-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        const bool moved = QFile::rename(path, aside);
        appLog().warn("remembered accounts: {} cannot be read; {}", path.toStdString(),
                      moved ? "set aside as " + aside.toStdString() : std::string("setting it aside failed"));
        return std::nullopt;
    }
    // Rewritten once, after all items have been read, so that the digests in the file are replaced
    // by what storedValue returned.
    if (digestsFound) {
        writeEntries(entries);
    }
    return entries;
}

bool PLAccountModel::writeEntries(const std::vector<Entry> &entries)
{
    const QString path = getPlistPath();
    // A folder or other non-file under this name is left alone.
    if (QFile::exists(path) && !QFileInfo(path).isFile()) {
        appLog().warn("remembered accounts: {} is not a file; not written", path.toStdString());
        return false;
    }
    PlistPtr root(plist_new_array(), plist_free);
    for (const Entry &entry : entries) {
        plist_t dict = plist_new_dict();
        // The dictionary takes over the new string and the array takes over the dictionary, so
        // freeing the root frees them all.
        plist_dict_set_item(dict, entry.first.toUtf8().constData(),
                            plist_new_string(entry.second.toUtf8().constData()));
        plist_array_append_item(root.get(), dict);
    }
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    const QByteArray data(xml ? xml : "", static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    QDir().mkpath(directory_);
    // QSaveFile writes to a temporary file and replaces the list on commit, so a failed write
    // leaves the previous list in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        appLog().error("remembered accounts: {} could not be written", path.toStdString());
        return false;
    }
    return true;
}

void PLAccountModel::saveAccount(const QString &account, const QString &password)
{
    // A missing or unreadable list counts as empty here, so saving also creates the file.
    std::vector<Entry> entries = readEntries().value_or(std::vector<Entry>{});
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.first == account; });
    if (it != entries.end()) {
        entries.erase(it);
    }
    // Appending makes the account the newest even if it was known before: saving a into a, b, c
    // gives b, c, a.
    entries.emplace_back(account, storedValue(account, password));
    writeEntries(entries);
}

void PLAccountModel::deleteAccount(const QString &account)
{
    std::optional<std::vector<Entry>> entries = readEntries();
    if (!entries) {
        return;
    }
    const auto it = std::find_if(entries->begin(), entries->end(), [&](const Entry &e) { return e.first == account; });
    if (it != entries->end()) {
        entries->erase(it);
        // The secret goes together with the entry; otherwise the password would remain in the
        // store without an account in the list.
        secrets_.removeSecret(secretKey(account));
    }
    writeEntries(*entries);
}

void PLAccountModel::deletePasswordWithAccount(const QString &account)
{
    std::optional<std::vector<Entry>> entries = readEntries();
    if (!entries) {
        return;
    }
    const auto it = std::find_if(entries->begin(), entries->end(), [&](const Entry &e) { return e.first == account; });
    if (it == entries->end()) {
        return;
    }
    // An empty password removes the secret and returns an empty text, so the account stays in the
    // list, in its old place, without a password.
    it->second = storedValue(account, QString());
    writeEntries(*entries);
}

// Walks the list backwards to give the newest account first: b, c, a in the file is returned as a,
// c, b. Nothing is returned when there is no readable list, which differs from an empty one.
std::optional<QStringList> PLAccountModel::readAccounts()
{
    const std::optional<std::vector<Entry>> entries = readEntries();
    if (!entries) {
        return std::nullopt;
    }
    QStringList accounts;
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) {
        accounts << it->first;
    }
    return accounts;
}

// No value means the account is not remembered; an empty text means it is, but without a password.
// A marker whose secret cannot be read also gives the empty text.
std::optional<QString> PLAccountModel::readPasswordWithAccount(const QString &account)
{
    const std::optional<std::vector<Entry>> entries = readEntries();
    if (!entries) {
        return std::nullopt;
    }
    const auto it = std::find_if(entries->begin(), entries->end(), [&](const Entry &e) { return e.first == account; });
    if (it == entries->end()) {
        return std::nullopt;
    }
    if (it->second.isEmpty()) {
        return QString(QLatin1String(""));
    }
    return secrets_.readSecret(secretKey(account)).value_or(QString(QLatin1String("")));
}

bool PLAccountModel::existAccount(const QString &account)
{
    const std::optional<QStringList> accounts = readAccounts();
    return accounts && accounts->contains(account);
}

void PLAccountModel::replacePasswordOfAccounts(const QStringList &accounts, const QString &password)
{
    const std::optional<std::vector<Entry>> entries = readEntries();
    if (!entries || password.isEmpty()) {
        return;
    }
    for (const Entry &entry : *entries) {
        // Only accounts that already have a password get the new one. Their list entries hold just
        // the marker, so the file needs no rewriting.
        if (!entry.second.isEmpty() && accounts.contains(entry.first)) {
            secrets_.writeSecret(secretKey(entry.first), password);
        }
    }
}

// Brings the older list over once. Each early return leaves the flag unset, so a missing or
// unreadable old file is tried again when the next model is constructed.
void PLAccountModel::readAccountInfoFromOldPlist()
{
    if (defaults_.boolForKey(QLatin1String(PLSettings::kAccountListMigrated.storageKey))) {
        return;
    }
    QFile file(oldPlistPath());
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    const PlistPtr root = parsePlist(file.readAll());
    file.close();
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        return;
    }
    const auto pairs = pairsOf(root.get());
    if (!pairs) {
        return;
    }
    for (const auto &[account, value] : *pairs) {
        // A value that is not a digest is dropped and the account is kept without a password.
        // Digests are stored in lower case. saveAccount replaces an existing entry, so repeating
        // an interrupted migration adds no duplicates.
        saveAccount(account, looksLikeDigest(value) ? value.toLower() : QString());
    }
    // Set after the accounts have been passed to saveAccount and before the old file is removed,
    // so a file that cannot be deleted is not imported again over later changes.
    defaults_.saveBool(true, QLatin1String(PLSettings::kAccountListMigrated.storageKey));
    if (!QFile::remove(oldPlistPath())) {
        appLog().warn("delete fail");
    }
}
