/*
 * Looks texts up in Qt's installed translators and appends bracketed counts.
 */
#include "foundation/PLLocalization.h"

#include <QCoreApplication>

QString PLLocalizedString(const char *key)
{
    return QCoreApplication::translate("Localizable", key);
}

QString PLLocalizedString(const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    return QCoreApplication::translate("Localizable", utf8.constData());
}

QString PLTextWithCount(const QString &text, int count)
{
    // Only the last character decides, so a text ending in a Latin letter gets ASCII brackets.
    const bool chinese = !text.isEmpty() && text.back().script() == QChar::Script_Han;
    return (chinese ? QStringLiteral("%1（%2）") : QStringLiteral("%1 (%2)")).arg(text).arg(count);
}
