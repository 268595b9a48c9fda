#pragma once
// Where the application keeps secrets (the cloud user's password digest), away from the plain
// settings file. The interface fits a desktop keyring; the store built here is an owner-only file
// (mode 0600, in a 0700 folder) in the application's private data folder.

#include <QString>

#include <map>
#include <mutex>
#include <optional>

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<QString> readSecret(const QString &key) = 0;
    virtual bool writeSecret(const QString &key, const QString &value) = 0;
    virtual bool removeSecret(const QString &key) = 0;

    // The application's store: the owner-only file under AppIdentity::privatePath().
    static SecretStore &standard();
};

class FileSecretStore : public SecretStore {
public:
    static constexpr const char *kFileName = "secrets.json";

    // Keeps its file in that folder, which it creates owner-only when missing.
    explicit FileSecretStore(QString directory);

    std::optional<QString> readSecret(const QString &key) override;
    bool writeSecret(const QString &key, const QString &value) override;
    bool removeSecret(const QString &key) override;

    QString filePath() const;

private:
    std::map<QString, QString> load() const;
    bool save(const std::map<QString, QString> &secrets) const;

    QString directory_;
    std::mutex lock_;
};
