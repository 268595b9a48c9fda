#pragma once
// The JSON-to-object mapper's view of a reply model: its name and how one JSON object becomes a
// model value (held in a QVariant). A model type T gives `static T fromJson(const QJsonObject &)`.

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>

struct TOBRModelClass {
    QString name;
    std::function<QVariant(const QJsonObject &)> fromJson;

    template <typename T>
    static TOBRModelClass of(const char *name)
    {
        return TOBRModelClass{QString::fromLatin1(name),
                              [](const QJsonObject &object) { return QVariant::fromValue(T::fromJson(object)); }};
    }
};
