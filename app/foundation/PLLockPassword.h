#pragma once
// The application lock's stored state. The lock type (PLSettings::kLockType: 9000 none, 9001 digits,
// 9002 gesture) stays in the settings; the check value of the password is PBKDF2-HMAC-SHA256 over the
// password text with a random 16-byte salt, kept with its iteration count in the secret store as
// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>". The password itself is never stored.
//
// Settings of earlier versions kept an unsalted MD5 of the text under kLockLegacyDigest. Such a
// value is accepted once: a matching answer writes the new check value and removes the old key.

#include <QString>

#include <cstdint>

class SecretStore;
class UserDefaults;

class PLLockPassword {
public:
    static constexpr int kPasswordTypeNone = 9000;
    static constexpr int kPasswordTypeText = 9001;
    static constexpr int kPasswordTypeGesture = 9002;
    // Iterations of new check values: a check takes a noticeable fraction of a second, so guessing
    // the up to six digits from a copied secret file is slow.
    static constexpr int kIterations = 600000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kKeyBytes = 32;

    // What a check screen compares against, read once when it loads.
    struct Stored {
        QString checkValue; // the PBKDF2 form, empty when none is stored
        QString legacyMd5;  // an old MD5 value, used only when checkValue is empty
        bool isEmpty() const { return checkValue.isEmpty() && legacyMd5.isEmpty(); }
    };

    // The application's settings and secret store.
    static PLLockPassword &standard();
    PLLockPassword(UserDefaults &defaults, SecretStore &secrets, int iterations = kIterations);

    int passwordType() const;
    Stored stored() const;
    // Sets the protection: the type and the check value of the text; an old MD5 key goes. False
    // (and nothing changed) when the secret store cannot write.
    bool setPassword(int type, const QString &text);
    // No protection: type 9000, check value and old key removed.
    void removePassword();
    // Whether the text answers the stored value; a matching old MD5 value is replaced by a check
    // value and its key removed.
    bool verify(const Stored &stored, const QString &text);
    // At start: a type outside 9000..9002, or 9001/9002 with nothing to check against, becomes
    // 9000. Returns whether it changed anything.
    bool repairPasswordType();

    // The check value of a text with that salt and iteration count; empty on a failure.
    static QString makeCheckValue(const QString &text, const QByteArray &salt, int iterations);
    // Whether the text matches a check value (constant-time comparison of the keys).
    static bool matchesCheckValue(const QString &checkValue, const QString &text);

private:
    UserDefaults &defaults_;
    SecretStore &secrets_;
    int iterations_;
};
