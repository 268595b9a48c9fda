#pragma once
// The user-defaults store: small typed values under keys, kept in the application's settings file
// (QSettings, INI format under $XDG_CONFIG_HOME). Safe to use from any thread. The "save"
// operations write and then synchronise the file at once.

#include <QMutex>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

class UserDefaults {
public:
    // The application's store ($XDG_CONFIG_HOME/voldex/voldex.conf).
    static UserDefaults &standardUserDefaults();
    // A store in its own file.
    explicit UserDefaults(const QString &filePath);

    QString fileName() const;

    // Plain access; a missing key reads as null, 0, false or empty.
    QVariant objectForKey(const QString &key) const;
    bool hasKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    float floatForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    QUrl urlForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;

    // A null value removes the key.
    void setObject(const QVariant &value, const QString &key);
    void setInteger(qint64 value, const QString &key);
    void setBool(bool value, const QString &key);
    void removeObjectForKey(const QString &key);
    bool synchronize();

    // Write, then synchronise.
    void saveObject(const QVariant &value, const QString &key);
    void saveInteger(qint64 value, const QString &key);
    void saveFloat(float value, const QString &key);
    void saveDouble(double value, const QString &key);
    void saveBool(bool value, const QString &key);
    void saveURL(const QUrl &value, const QString &key);
    // Any value Qt can stream (QDataStream), archived as bytes. Read back are plain values only
    // (numbers, flags, dates and times); any other archive reads as null, with a log line.
    void saveCustomObject(const QVariant &value, const QString &key);
    QVariant customObjectWithKey(const QString &key) const;
    // The first preferred language: element 0 of "AppleLanguages", else the interface language
    // ("zh-Hans" or "en", see PLLanguage.h).
    QString currentLanguage() const;

    // Removes every key (tests and a reset of the application).
    void clear();

private:
    mutable QMutex lock_;
    std::unique_ptr<QSettings> settings_;
};
