#pragma once
// The interface language, Chinese or English, chosen once at start. The user's choice is kept in the
// settings (follow the system, Chinese, English); following the system means Chinese when the locale
// the environment names for messages (the first set of LANGUAGE, LC_ALL, LC_MESSAGES, LANG) is a "zh"
// one, English for every other. The translations ("Localizable") are compiled from app/translations;
// an installed program reads them from its prefix (<prefix>/share/voldex/translations, found from
// the program's own folder), a program of the build folder from the copy embedded in it. The
// language's translator serves every PLLocalizedString lookup.

#include <QByteArray>
#include <QString>

#include <functional>

class UserDefaults;

enum class PLLanguageChoice {
    System = 0,
    Chinese = 1,
    English = 2
};
enum class PLInterfaceLanguage {
    Chinese,
    English
};

namespace PLLanguage {
using Environment = std::function<QByteArray(const char *name)>;

// The language the environment asks for (Chinese for zh*, English otherwise, "C" included).
PLInterfaceLanguage systemLanguage(const Environment &environment);
PLInterfaceLanguage systemLanguage();
PLInterfaceLanguage resolve(PLLanguageChoice choice, PLInterfaceLanguage system);

// The stored choice (PLSettings::kInterfaceLanguage); an absent or unknown value reads as System.
PLLanguageChoice storedChoice(const UserDefaults &defaults);

// Installs the language's translator for the process, replacing one installed before. False when
// its translations cannot be loaded (the keys then show as they stand, in Chinese).
bool install(PLInterfaceLanguage language);
// The start-up step: the stored choice of the standard settings and the environment.
PLInterfaceLanguage installFromSettings();
// The language installed at start; the one the settings and environment give before that.
PLInterfaceLanguage current();
// Resource path of a language's compiled translations (the embedded copy).
QString translationsPath(PLInterfaceLanguage language);
// Where an installed program keeps them, beside its own folder; read first when it exists. Empty
// before the application object exists.
QString installedTranslationsPath(PLInterfaceLanguage language);
// Language tag of the interface, "zh-Hans" or "en".
QString tag(PLInterfaceLanguage language);
} // namespace PLLanguage
