/*
 * Decides between Chinese and English for the interface and keeps the matching translator
 * installed in the application. The stored choice wins; when it follows the system, the locale
 * variables of the environment decide. install replaces the translator and records the language,
 * which current then reports; before any install, current works it out from the settings. One
 * mutex guards that shared state.
 */
#include "foundation/PLLanguage.h"

#include "foundation/PLSettings.h"
#include "foundation/TOBRLogger.h"
#include "foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QTranslator>

#include <memory>
#include <optional>

namespace {

QMutex installLock;
// The application keeps only a plain pointer to an installed translator, so this owner must keep
// it alive until it is removed.
std::unique_ptr<QTranslator> installedTranslator;
std::optional<PLInterfaceLanguage> installedLanguage;

// The locale name that decides the messages' language: the first entry of LANGUAGE's list, else
// LC_ALL, LC_MESSAGES, LANG, the first one set and not empty.
QByteArray messagesLocale(const PLLanguage::Environment &environment)
{
    // Empty entries are skipped, so ":zh_CN:en" yields zh_CN. An unset variable splits into one
    // empty entry and falls through to the names below.
    for (const QByteArray &entry : environment("LANGUAGE").split(':')) {
        if (!entry.trimmed().isEmpty()) {
            return entry.trimmed();
        }
    }
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = environment(name).trimmed();
        if (!value.isEmpty()) {
            return value;
        }
    }
    return {};
}

} // namespace

namespace PLLanguage {

// Only the deciding locale counts: "fr:zh_CN" gives English. The separator after zh keeps longer
// language codes that begin with the same letters from matching.
PLInterfaceLanguage systemLanguage(const Environment &environment)
{
    const QByteArray locale = messagesLocale(environment).toLower();
    const bool chinese = locale == "zh" || locale.startsWith("zh_") || locale.startsWith("zh-") ||
                         locale.startsWith("zh.") || locale.startsWith("zh@");
    return chinese ? PLInterfaceLanguage::Chinese : PLInterfaceLanguage::English;
}

PLInterfaceLanguage systemLanguage()
{
    return systemLanguage([](const char *name) { return qgetenv(name); });
}

PLInterfaceLanguage resolve(PLLanguageChoice choice, PLInterfaceLanguage system)
{
    switch (choice) {
    case PLLanguageChoice::Chinese:
        return PLInterfaceLanguage::Chinese;
    case PLLanguageChoice::English:
        return PLInterfaceLanguage::English;
    case PLLanguageChoice::System:
        break;
    }
    // Reached for System and also for a stored number that matches no choice, since storedChoice
    // casts without a check.
    return system;
}

PLLanguageChoice storedChoice(const UserDefaults &defaults)
{
    return static_cast<PLLanguageChoice>(PLSettings::value(defaults, PLSettings::kInterfaceLanguage));
}

QString translationsPath(PLInterfaceLanguage language)
{
    return language == PLInterfaceLanguage::Chinese ? QStringLiteral(":/i18n/voldex_zh_CN.qm")
                                                    : QStringLiteral(":/i18n/voldex_en.qm");
}

QString installedTranslationsPath(PLInterfaceLanguage language)
{
    // The application directory is known only once the application object exists; the empty result
    // makes install use the embedded resource.
    if (QCoreApplication::instance() == nullptr) {
        return {};
    }
    const QString name = QFileInfo(translationsPath(language)).fileName();
    return QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/" VOLDEX_INSTALLED_TRANSLATIONS "/") +
                     name)
        .absoluteFilePath();
}

QString tag(PLInterfaceLanguage language)
{
    return language == PLInterfaceLanguage::Chinese ? QStringLiteral("zh-Hans") : QStringLiteral("en");
}

bool install(PLInterfaceLanguage language)
{
    auto translator = std::make_unique<QTranslator>();
    const QString installed = installedTranslationsPath(language);
    // A translation file on disk takes precedence over the one embedded in the program.
    const QString path = !installed.isEmpty() && QFileInfo::exists(installed) ? installed : translationsPath(language);
    const bool loaded = translator->load(path);
    appLog().info("interface language {}: translations {}{}", tag(language).toStdString(), path.toStdString(),
                  loaded ? "" : " cannot be read");
    QMutexLocker guard(&installLock);
    // The old translator goes even if loading failed, so texts never stay in the previous
    // language.
    if (installedTranslator) {
        QCoreApplication::removeTranslator(installedTranslator.get());
        installedTranslator.reset();
    }
    if (loaded) {
        QCoreApplication::installTranslator(translator.get());
        // Moving the owner leaves the object at the same address, so the pointer just registered
        // stays valid.
        installedTranslator = std::move(translator);
    }
    // Recorded even after a failed load, so current reports the language asked for, not whether
    // its texts are available.
    installedLanguage = language;
    return loaded;
}

PLInterfaceLanguage installFromSettings()
{
    const PLInterfaceLanguage language = resolve(storedChoice(UserDefaults::standardUserDefaults()), systemLanguage());
    install(language);
    return language;
}

PLInterfaceLanguage current()
{
    {
        // The inner block releases the lock before the settings and environment are read.
        QMutexLocker guard(&installLock);
        if (installedLanguage) {
            return *installedLanguage;
        }
    }
    return resolve(storedChoice(UserDefaults::standardUserDefaults()), systemLanguage());
}

} // namespace PLLanguage
