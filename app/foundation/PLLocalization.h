#pragma once
// Every user-visible text is a localisation key (the Chinese text itself). The lookup goes through
// Qt's translators of the context "Localizable"; a key without a translation stays as it stands.

#include <QString>

QString PLLocalizedString(const char *key);
QString PLLocalizedString(const QString &key);
