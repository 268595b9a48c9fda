#pragma once
// Named colours from the resource "colors.plist" (a dictionary: name -> colour text such as
// "#1E90FF"): the navigation bar and the side menu take theirs from it. A missing name gives a clear
// colour.

#include <QColor>
#include <QImage>
#include <QMap>
#include <QString>

class PLThemeManager {
public:
    static PLThemeManager &sharedInstance();

    // Reads the resource "colors" of type "plist"; a missing or unreadable file leaves the table empty.
    void loadColorDataFromFile();
    // Parses a property-list dictionary of texts (XML or binary); anything else gives an empty map.
    static QMap<QString, QString> parseColorDictionary(const QByteArray &data);

    QColor themeColorWithName(const QString &name) const;
    QImage themeImageWithName(const QString &name) const;

    const QMap<QString, QString> &defaultColorDictionary() const { return defaultColorDictionary_; }
    const QMap<QString, QString> &themeColorDictionary() const { return themeColorDictionary_; }

private:
    PLThemeManager() = default;

    QMap<QString, QString> defaultColorDictionary_;
    QMap<QString, QString> themeColorDictionary_;
};
