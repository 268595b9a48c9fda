#pragma once
// How the JSON-to-object mapper reads one field of a reply object into a model's property. A
// field of the other scalar type is converted (a number into its decimal text, a numeric text into
// its number, a truth value into "true"/"false" or 1/0); any other shape leaves the property empty
// (a null text, 0).

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>

struct TOBRModelField {
    static QString text(const QJsonObject &object, const char *key);
    static int64_t int64(const QJsonObject &object, const char *key);
    static int32_t int32(const QJsonObject &object, const char *key);

    // The text's integer value as the platform reads it: leading blanks, an optional sign, then the
    // leading decimal digits (0 when there are none), held at the limits of the type.
    static int64_t integerValueOfText(const QString &text);
    static int32_t clampToInt32(int64_t value);
    // A number's integer part, held at the limits of the type; NaN gives 0.
    static int64_t integerValueOfNumber(double value);
    // The text's truth value as the platform reads it: after blanks, an optional sign and leading
    // zeros, "Y", "y", "T", "t" or a digit 1-9.
    static bool boolValueOfText(const QString &text);
    // A number as the mapper writes it into a text: integral values without exponent or fraction.
    static QString textOfNumber(double value);
};
