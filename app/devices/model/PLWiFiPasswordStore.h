#pragma once
// The Wi-Fi passwords the provisioning screen remembers, one per network name, in the secret
// store. A "wifiInfoList.plist" of an earlier version (a dictionary from network name to password,
// in Documents) is moved into the store at the first use and deleted; one that cannot be read is
// deleted too (it can only hold passwords in clear).
#include <QString>

#include <optional>

class SecretStore;

class PLWiFiPasswordStore {
public:
    static constexpr const char *kPlistName = "wifiInfoList.plist";

    // Over the application's Documents folder and secret store.
    static PLWiFiPasswordStore standard();
    PLWiFiPasswordStore(QString documentsDirectory, SecretStore &secrets);

    std::optional<QString> readPassword(const QString &ssid);
    // Replaces the network's password; false when the store refused it.
    bool savePassword(const QString &ssid, const QString &password);

    QString plistPath() const;
    static QString secretKey(const QString &ssid);

private:
    // Moves the old file's entries into the store; the file stays when a write failed.
    void migrate();

    QString directory_;
    SecretStore *secrets_;
};
