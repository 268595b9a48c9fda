#pragma once
// Every user-visible text is a localisation key (the Chinese text itself). The lookup goes through
// Qt's translators of the context "Localizable"; a key without a translation stays as it stands.

#include <QString>

QString PLLocalizedString(const char *key);
QString PLLocalizedString(const QString &key);

// A translated text with a count after it in brackets: "开始实况（4）" after a Chinese text, with
// the full-width brackets Chinese takes; "Start live view (4)" after any other.
QString PLTextWithCount(const QString &text, int count);
