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
