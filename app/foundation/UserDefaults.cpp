/*
 * Stores typed values in one QSettings object and serialises access to it with a mutex. The typed
 * getters go through objectForKey and convert the variant they get; the setters and save
 * operations end in setObject, where a value that is absent removes its key. Archived objects take
 * a longer path: they are streamed to bytes on writing, and their type number is checked on
 * reading before anything is decoded. The lock is not recursive, so a method that holds it works
 * on settings_ directly and calls no other locking method.
 */
#include "foundation/UserDefaults.h"

#include "foundation/AppIdentity.h"
#include "foundation/PLLanguage.h"
#include "foundation/PLSettings.h"
#include "foundation/TOBRLogger.h"

#include <QDataStream>
#include <QIODevice>
#include <QMutexLocker>
#include <QStandardPaths>

UserDefaults &UserDefaults::standardUserDefaults()
{
    // Built on the first call; a function-local static is initialised once even when several
    // threads arrive together.
    static UserDefaults defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                 QLatin1Char('/') + QLatin1String(AppIdentity::kOrganization) + QLatin1Char('/') +
                                 QLatin1String(AppIdentity::kApplication) + QStringLiteral(".conf"));
    return defaults;
}

UserDefaults::UserDefaults(const QString &filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{}

QString UserDefaults::fileName() const
{
    QMutexLocker guard(&lock_);
    return settings_->fileName();
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    // Readers lock as well, since one QSettings object may not be used by several threads at a
    // time; this is why lock_ is mutable.
    QMutexLocker guard(&lock_);
    return settings_->value(key);
}

bool UserDefaults::hasKey(const QString &key) const
{
    QMutexLocker guard(&lock_);
    return settings_->contains(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.isValid() ? v.toString() : QString();
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    // An INI file holds text, so a number read back from disk can be a string: "42" converts to
    // 42, and text that is no number gives 0.
    return objectForKey(key).toLongLong();
}

float UserDefaults::floatForKey(const QString &key) const
{
    return objectForKey(key).toFloat();
}

double UserDefaults::doubleForKey(const QString &key) const
{
    return objectForKey(key).toDouble();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    return objectForKey(key).toBool();
}

QUrl UserDefaults::urlForKey(const QString &key) const
{
    return objectForKey(key).toUrl();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    return objectForKey(key).toMap();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) {
        // The settings file cannot tell a one-element list of texts from a text.
        return {v};
    }
    // Each text becomes a variant of its own, so callers get the same list type whichever form the
    // settings returned.
    if (v.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString &s : v.toStringList()) {
            list.append(s);
        }
        return list;
    }
    return v.toList();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    QMutexLocker guard(&lock_);
    if (!value.isValid() || value.isNull()) {
        settings_->remove(key);
    } else {
        settings_->setValue(key, value);
    }
}

void UserDefaults::setInteger(qint64 value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}

void UserDefaults::setBool(bool value, const QString &key)
{
    setObject(QVariant(value), key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    QMutexLocker guard(&lock_);
    settings_->remove(key);
}

bool UserDefaults::synchronize()
{
    QMutexLocker guard(&lock_);
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

void UserDefaults::saveObject(const QVariant &value, const QString &key)
{
    // Both calls take the lock themselves. Holding it here around them would deadlock, so another
    // thread's write may fall between the two.
    setObject(value, key);
    synchronize();
}

void UserDefaults::saveInteger(qint64 value, const QString &key)
{
    saveObject(QVariant::fromValue(value), key);
}

void UserDefaults::saveFloat(float value, const QString &key)
{
    saveObject(QVariant(value), key);
}

void UserDefaults::saveDouble(double value, const QString &key)
{
    saveObject(QVariant(value), key);
}

void UserDefaults::saveBool(bool value, const QString &key)
{
    saveObject(QVariant(value), key);
}

void UserDefaults::saveURL(const QUrl &value, const QString &key)
{
    // An empty URL is turned into an invalid variant, which removes the key instead of storing an
    // empty text.
    saveObject(value.isEmpty() ? QVariant() : QVariant(value), key);
}

void UserDefaults::saveCustomObject(const QVariant &value, const QString &key)
{
    // An invalid value must not be archived: its bytes would be a valid entry, and the key would
    // stay.
    if (!value.isValid()) {
        saveObject(QVariant(), key);
        return;
    }
    QByteArray archive;
    {
        // The inner block ends the stream's use of the array before the bytes are saved.
        QDataStream out(&archive, QIODevice::WriteOnly);
        out << value;
    }
    saveObject(archive, key);
}

namespace {
// Types an archived object is read as: plain values whose stream holds no element count, so that a
// damaged settings file cannot make the reader reserve room for elements that are not there.
bool isPlainArchiveType(quint32 typeId)
{
    switch (typeId) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return true;
    default:
        return false;
    }
}
} // namespace

QVariant UserDefaults::customObjectWithKey(const QString &key) const
{
    const QByteArray archive = objectForKey(key).toByteArray();
    // Fewer than four bytes cannot hold the type number read below. A missing key ends here too,
    // as it gives an empty array.
    if (archive.size() < 4) {
        return {};
    }
    // The archive starts with the value's type (big-endian, as the stream writes it).
    const auto *head = reinterpret_cast<const uchar *>(archive.constData());
    // Bytes 00 00 00 02 give 2, which is QMetaType::Int. The casts come before the shifts because
    // a byte of 128 or more shifted by 24 would not fit a signed int.
    const quint32 typeId = quint32(head[0]) << 24 | quint32(head[1]) << 16 | quint32(head[2]) << 8 | head[3];
    // Checked before the stream sees the archive, so an archive of another type is never decoded.
    if (!isPlainArchiveType(typeId)) {
        appLog().warn("settings: archived object {} of type {} not read", key.toStdString(), typeId);
        return {};
    }
    QDataStream in(archive);
    QVariant value;
    in >> value;
    // A plain type with its data cut short passes the check above but leaves the stream in an
    // error state, and then reads as null.
    return in.status() == QDataStream::Ok ? value : QVariant();
}

QString UserDefaults::currentLanguage() const
{
    // A preference saved as the single text "en" comes back from arrayForKey as a one-element
    // list, so it is found here like a full list.
    const QVariantList languages = arrayForKey(QLatin1String(PLSettings::kPreferredLanguages.storageKey));
    if (!languages.isEmpty()) {
        return languages.first().toString();
    }
    return PLLanguage::tag(PLLanguage::current());
}

void UserDefaults::clear()
{
    QMutexLocker guard(&lock_);
    settings_->clear();
    // Synchronised directly, as synchronize() would wait for the lock this method already holds.
    settings_->sync();
}
