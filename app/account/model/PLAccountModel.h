#pragma once
// The remembered cloud accounts of the sign-in screen: "AccountInfomationList.plist" in Documents, an
// array of one-pair dictionaries {account name: password}, oldest first, newest last, at most one
// entry per name. The file never holds a digest: the value is "" (password cleared) or a marker,
// and the digest of a marked entry lives in the secret store under a key of its own per account.
// Digests found in the file (or in the older "AccountInfoList.plist", migrated once) move there.
// A file that cannot be read as such an array is set aside (renamed) with a log line, so a later
// save never overwrites it. Main thread only; every caller makes its own instance.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class SecretStore;
class UserDefaults;

class PLAccountModel {
public:
    static constexpr const char *kPlistName = "AccountInfomationList.plist";
    static constexpr const char *kOldPlistName = "AccountInfoList.plist";
    // Written in place of a digest kept in the secret store.
    static constexpr const char *kSecretMarker = "secret-store";

    // Over the application's Documents folder, settings and secret store; runs the migration.
    PLAccountModel();
    PLAccountModel(QString directory, UserDefaults &defaults, SecretStore &secrets);

    // Remembers the pair as the newest entry (an earlier entry of the name goes). An empty digest
    // remembers the name without a password.
    void saveAccount(const QString &account, const QString &password);
    void deleteAccount(const QString &account);
    // Keeps the account; its password becomes "".
    void deletePasswordWithAccount(const QString &account);
    // Newest first; none when the file does not exist.
    std::optional<QStringList> readAccounts();
    // The remembered digest ("" after clearing); none when the account is not remembered.
    std::optional<QString> readPasswordWithAccount(const QString &account);
    bool existAccount(const QString &account);
    // Every remembered name among `accounts` that holds a digest takes the new one (after a
    // password change).
    void replacePasswordOfAccounts(const QStringList &accounts, const QString &password);

    QString getPlistPath() const;
    QString oldPlistPath() const;
    void readAccountInfoFromOldPlist();

private:
    using Entry = std::pair<QString, QString>; // account, value as written in the file
    // The file's entries; none when it does not exist or was set aside.
    std::optional<std::vector<Entry>> readEntries();
    bool writeEntries(const std::vector<Entry> &entries);
    // The value the file keeps for a password; the digest goes to the secret store.
    QString storedValue(const QString &account, const QString &password);
    QString secretKey(const QString &account) const;

    QString directory_;
    UserDefaults &defaults_;
    SecretStore &secrets_;
};
