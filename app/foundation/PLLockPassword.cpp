/*
 * Sets, checks, repairs and removes the application lock, whose state is split between two stores:
 * the lock type in the settings and the salted check value in the secret store. A check screen
 * takes a snapshot with stored() and hands it back to verify() with each answer. A snapshot that
 * holds only an old digest leads verify() back through setPassword(), which moves the lock to the
 * new form. Writers touch the secret store before the settings.
 */
#include "foundation/PLLockPassword.h"

#include "foundation/PLStringUtil.h"
#include "foundation/PLSettings.h"
#include "foundation/SecretStore.h"
#include "foundation/TOBRLogger.h"
#include "foundation/UserDefaults.h"

#include <nettle/pbkdf2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QStringList>

namespace {

// Written as the first field of a check value and compared on reading; changing it makes every
// stored value unreadable.
constexpr const char *kScheme = "pbkdf2-sha256";
// Bounds of a stored iteration count that is accepted (a damaged value must not stall the check).
constexpr int kMinIterations = 1000;
// The count passed to the constructor has to lie within these bounds too, or matchesCheckValue
// refuses the values setPassword has written.
constexpr int kMaxIterations = 10000000;

QString typeKey()
{
    return QLatin1String(PLSettings::kLockType.storageKey);
}

QString legacyKey()
{
    return QLatin1String(PLSettings::kLockLegacyDigest.storageKey);
}

QString secretKey()
{
    return QLatin1String(PLSettings::kLockCheckValue.storageKey);
}

// Nettle's PBKDF2 keeps its HMAC states on the stack; OpenSSL's allocates a context copy every
// round, which makes a check take about twice as long, and ten times as long in a checked build.
QByteArray deriveKey(const QString &text, const QByteArray &salt, int iterations)
{
    // A count of zero or less yields an empty key, which makeCheckValue turns into an empty check
    // value.
    if (iterations <= 0) {
        return {};
    }
    const QByteArray password = text.toUtf8();
    QByteArray key(PLLockPassword::kKeyBytes, '\0');
    pbkdf2_hmac_sha256(static_cast<size_t>(password.size()), reinterpret_cast<const uint8_t *>(password.constData()),
                       static_cast<unsigned>(iterations), static_cast<size_t>(salt.size()),
                       reinterpret_cast<const uint8_t *>(salt.constData()), static_cast<size_t>(key.size()),
                       reinterpret_cast<uint8_t *>(key.data()));
    return key;
}

} // namespace

PLLockPassword &PLLockPassword::standard()
{
    static PLLockPassword lock(UserDefaults::standardUserDefaults(), SecretStore::standard());
    return lock;
}

PLLockPassword::PLLockPassword(UserDefaults &defaults, SecretStore &secrets, int iterations)
    : defaults_(defaults), secrets_(secrets), iterations_(iterations)
{}

int PLLockPassword::passwordType() const
{
    return static_cast<int>(defaults_.integerForKey(typeKey()));
}

// The old digest is looked up only when no check value is found, so a leftover digest cannot
// answer beside a new value. It is lower-cased because verify compares it as plain text.
PLLockPassword::Stored PLLockPassword::stored() const
{
    Stored value;
    value.checkValue = secrets_.readSecret(secretKey()).value_or(QString());
    if (value.checkValue.isEmpty()) {
        value.legacyMd5 = defaults_.stringForKey(legacyKey()).toLower();
    }
    return value;
}

QString PLLockPassword::makeCheckValue(const QString &text, const QByteArray &salt, int iterations)
{
    const QByteArray key = deriveKey(text, salt, iterations);
    if (key.isEmpty()) {
        return {};
    }
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(kScheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

// Base64 contains no "$", so a well-formed value splits into exactly four parts. Anything
// malformed counts as no match.
bool PLLockPassword::matchesCheckValue(const QString &checkValue, const QString &text)
{
    const QStringList parts = checkValue.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String(kScheme)) {
        return false;
    }
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < kMinIterations || iterations > kMaxIterations) {
        return false;
    }
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // The key length is fixed, so a truncated key is refused before the slow derivation starts.
    if (salt.isEmpty() || expected.size() != kKeyBytes) {
        return false;
    }
    const QByteArray key = deriveKey(text, salt, iterations);
    return key.size() == expected.size() && CRYPTO_memcmp(key.constData(), expected.constData(), key.size()) == 0;
}

bool PLLockPassword::setPassword(int type, const QString &text)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), kSaltBytes) != 1) {
        appLog().error("lock password: no random salt");
        return false;
    }
    // The secret is written before any setting changes. If that fails, the type and the old digest
    // still stand and the previous lock keeps working.
    const QString value = makeCheckValue(text, salt, iterations_);
    if (value.isEmpty() || !secrets_.writeSecret(secretKey(), value)) {
        appLog().error("lock password: the check value could not be stored");
        return false;
    }
    defaults_.removeObjectForKey(legacyKey());
    defaults_.setInteger(type, typeKey());
    defaults_.synchronize();
    return true;
}

void PLLockPassword::removePassword()
{
    secrets_.removeSecret(secretKey());
    defaults_.removeObjectForKey(legacyKey());
    defaults_.setInteger(kPasswordTypeNone, typeKey());
    defaults_.synchronize();
}

// Works on the caller's snapshot, not on the store, so the snapshot has to be read again after the
// password changes. Once a check value exists, the digest is not consulted.
bool PLLockPassword::verify(const Stored &stored, const QString &text)
{
    if (!stored.checkValue.isEmpty()) {
        return matchesCheckValue(stored.checkValue, text);
    }
    if (stored.legacyMd5.isEmpty() || Coding::md5String32(text) != stored.legacyMd5) {
        return false;
    }
    // The old value answered: replace it by a check value (the type stays).
    const int type = passwordType();
    // The answer was right either way, so a failed replacement is only logged and the next correct
    // answer tries again.
    if (!setPassword(type, text)) {
        appLog().warn("lock password: the old value stays until a check value can be stored");
    } else {
        appLog().info("lock password: the old value was replaced");
    }
    return true;
}

bool PLLockPassword::repairPasswordType()
{
    const qint64 type = defaults_.integerForKey(typeKey());
    bool repair = type < kPasswordTypeNone || type > kPasswordTypeGesture;
    // The secret store is read only for types 9001 and 9002. Without this step such a type would
    // show a lock that no answer can open.
    if (!repair && type != kPasswordTypeNone && stored().isEmpty()) {
        appLog().warn("lock setting {} has no check value", type);
        repair = true;
    }
    if (!repair) {
        return false;
    }
    appLog().info("lock setting {} repaired to {}", type, kPasswordTypeNone);
    defaults_.setInteger(kPasswordTypeNone, typeKey());
    defaults_.synchronize();
    return true;
}
