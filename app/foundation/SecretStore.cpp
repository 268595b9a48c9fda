/*
 * Keeps a map of text secrets in one JSON file, inside a folder set to owner-only access. No copy
 * stays in memory between calls: a read loads the file, and a change loads it, edits the map and
 * saves it whole. readSecret, writeSecret and removeSecret hold lock_ for that entire round, so
 * two threads using one store cannot lose each other's change. load and save do not lock and rely
 * on their caller for it.
 */
#include "foundation/SecretStore.h"

#include "foundation/AppIdentity.h"
#include "foundation/TOBRLogger.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr mode_t kOwnerOnlyFile = 0600;
constexpr mode_t kOwnerOnlyFolder = 0700;
constexpr qint64 kMaxSecretsFileBytes = 1 << 20; // far above what a few digests take

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take only part of the bytes, say 100 of 300; the pointer and the count then
        // move on and the next round sends the other 200. EINTR means a signal came before any
        // byte was written, so the same call is repeated.
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}
} // namespace

SecretStore &SecretStore::standard()
{
    static FileSecretStore store(AppIdentity::privatePath());
    return store;
}

FileSecretStore::FileSecretStore(QString directory) : directory_(std::move(directory))
{
    // mkpath leaves the mode of an existing folder alone, so the mode is set separately
    // afterwards, for old and new folders alike.
    QDir().mkpath(directory_);
    ::chmod(QFile::encodeName(directory_).constData(), kOwnerOnlyFolder);
}

QString FileSecretStore::filePath() const
{
    return directory_ + QLatin1Char('/') + QLatin1String(kFileName);
}

std::map<QString, QString> FileSecretStore::load() const
{
    std::map<QString, QString> secrets;
    QFile file(filePath());
    // Before the first save there is no file, and the map is then empty.
    if (!file.open(QIODevice::ReadOnly)) {
        return secrets;
    }
    if (file.size() > kMaxSecretsFileBytes) {
        appLog().error("secret store file too large, ignored");
        return secrets;
    }
    // Text that does not parse gives a null document, whose object() is empty, so the loop adds
    // nothing.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) {
            secrets.emplace(it.key(), it.value().toString());
        }
    }
    return secrets;
}

bool FileSecretStore::save(const std::map<QString, QString> &secrets) const
{
    QJsonObject object;
    for (const auto &item : secrets) {
        object.insert(item.first, item.second);
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);

    // Written to a new owner-only file, then renamed over the old one: the secret never sits in a
    // file that others may read, and a crash leaves either the old or the new content.
    const QByteArray finalPath = QFile::encodeName(filePath());
    // Placed in the same folder because rename can replace a file in one step only within one file
    // system.
    const QByteArray tempPath = finalPath + ".tmp";
    ::unlink(tempPath.constData());
    // The mode applies only to a file this call creates. O_EXCL insists on that, which is why a
    // leftover from an interrupted save is unlinked first.
    const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnlyFile);
    if (fd < 0) {
        appLog().error("secret store: cannot create its file ({})", errno);
        return false;
    }
    // The data is flushed before the rename; in the other order a power loss could leave the final
    // name on incomplete content.
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    // After a failed write the rename is not tried, so the previous file stays in place.
    if (!written || ::rename(tempPath.constData(), finalPath.constData()) != 0) {
        ::unlink(tempPath.constData());
        appLog().error("secret store: cannot write its file");
        return false;
    }
    return true;
}

std::optional<QString> FileSecretStore::readSecret(const QString &key)
{
    std::lock_guard<std::mutex> guard(lock_);
    const std::map<QString, QString> secrets = load();
    auto it = secrets.find(key);
    if (it == secrets.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool FileSecretStore::writeSecret(const QString &key, const QString &value)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::map<QString, QString> secrets = load();
    secrets[key] = value;
    return save(secrets);
}

bool FileSecretStore::removeSecret(const QString &key)
{
    std::lock_guard<std::mutex> guard(lock_);
    std::map<QString, QString> secrets = load();
    // An unknown key counts as removed, and the file is not rewritten.
    if (secrets.erase(key) == 0) {
        return true;
    }
    return save(secrets);
}
