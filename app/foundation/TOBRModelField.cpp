/*
 * Turns loosely typed JSON values into the text or integer a model property needs. The readers
 * look the key up once, test the value's type and pass numbers and texts to the matching
 * converter; int32 is int64 followed by a clamp. Nothing here reports an error: unusable input
 * gives a null text, 0 or false, and integers out of range stop at the nearest limit. The
 * functions share no state.
 */
#include "foundation/TOBRModelField.h"

#include <cmath>
#include <limits>

namespace {
// Larger integral doubles are written in the exponent form.
constexpr double kLargestPlainInteger = 9.0e15;
} // namespace

QString TOBRModelField::text(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        return textOfNumber(value.toDouble());
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    // A missing key, a JSON null, an array and an object all end here.
    return {};
}

int64_t TOBRModelField::int64(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isDouble()) {
        return integerValueOfNumber(value.toDouble());
    }
    if (value.isString()) {
        // A number sent as text never passes through a double, so it keeps all its digits up to
        // the 64-bit limits.
        return integerValueOfText(value.toString());
    }
    if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    }
    return 0;
}

int32_t TOBRModelField::int32(const QJsonObject &object, const char *key)
{
    // Reading 64 bits first lets 3000000000 become 2147483647 instead of wrapping.
    return clampToInt32(int64(object, key));
}

int64_t TOBRModelField::integerValueOfText(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    bool negative = false;
    // One sign at most: "+-5" stops at the second sign and gives 0.
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Accumulated as a negative number, whose range holds the minimum too.
    int64_t value = 0;
    bool saturated = false;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9'; ++i) {
        const int digit = text.at(i).unicode() - '0';
        // Tests whether value * 10 - digit would pass the minimum, without overflowing. At
        // -922337203685477580 the digit 8 still fits, as the bound is the same number; for 9 the
        // bound is -922337203685477579, so the value saturates.
        if (value < (kMin + digit) / 10) {
            saturated = true;
            break;
        }
        value = value * 10 - digit;
    }
    if (saturated) {
        return negative ? kMin : std::numeric_limits<int64_t>::max();
    }
    if (negative) {
        return value;
    }
    // The minimum has no positive counterpart, so negating it would overflow; unsigned
    // "9223372036854775808" gives the maximum.
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

int32_t TOBRModelField::clampToInt32(int64_t value)
{
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

int64_t TOBRModelField::integerValueOfNumber(double value)
{
    // NaN fails both limit tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    const double truncated = std::trunc(value);
    // 2^63 is exactly representable; everything at or beyond it is held at the limits.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (truncated >= kTwo63) {
        return std::numeric_limits<int64_t>::max();
    }
    if (truncated <= -kTwo63) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(truncated);
}

bool TOBRModelField::boolValueOfText(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        ++i;
    }
    while (i < text.size() && text.at(i) == QLatin1Char('0')) {
        ++i;
    }
    // Reached by an empty or blank text, a lone sign, and zeros only, such as "-000".
    if (i >= text.size()) {
        return false;
    }
    const char16_t c = text.at(i).unicode();
    // One character decides: "007" is true through its 7, while "0.5" is false because the point
    // follows the zero.
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

QString TOBRModelField::textOfNumber(double value)
{
    // The size limit also keeps infinities and huge values away from the cast. So 3.0 becomes "3"
    // and -0.0 becomes "0".
    if (std::trunc(value) == value && std::fabs(value) < kLargestPlainInteger) {
        return QString::number(static_cast<qint64>(value));
    }
    // Seventeen significant digits let the text be read back as the same double; 0.1 becomes
    // "0.10000000000000001".
    return QString::number(value, 'g', 17);
}
