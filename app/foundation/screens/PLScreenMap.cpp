/*
 * Keeps one mutex-guarded table from identifier to factory, accepted record type and section flag,
 * and builds screens from it on demand. Opening a screen with a record goes through accepts() and
 * refusalOf() first, then make(); opening one without goes straight to make(). Lookups copy what
 * they need under the lock and do the slower work after releasing it.
 */
#include "foundation/screens/PLScreenMap.h"

#include "foundation/screens/PLBaseNavigationController.h"

#include "foundation/TOBRLogger.h"

#include <QElapsedTimer>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace {
// A type's name as the source spells it ("PLDeviceArguments").
QString typeName(const std::type_index &type)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. On failure the
    // mangled name is used instead, so a message still has some name in it.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    QString text = QString::fromLatin1(status == 0 && name ? name.get() : type.name());
    return text.remove(QStringLiteral("(anonymous namespace)::"));
}
} // namespace

PLScreenMap &PLScreenMap::shared()
{
    static PLScreenMap map;
    return map;
}

void PLScreenMap::add(const QString &identifier, Factory factory, std::type_index takes, bool section)
{
    std::lock_guard<std::mutex> guard(lock_);
    entries_.insert(identifier, Entry{std::move(factory), takes, section});
}

void PLScreenMap::unregisterScreen(const QString &identifier)
{
    std::lock_guard<std::mutex> guard(lock_);
    entries_.remove(identifier);
}

bool PLScreenMap::isRegistered(const QString &identifier) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return entries_.contains(identifier);
}

bool PLScreenMap::isSection(const QString &identifier) const
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = entries_.constFind(identifier);
    // An unknown identifier counts as not being a section.
    return found != entries_.constEnd() && found->section;
}

QStringList PLScreenMap::identifiers() const
{
    QStringList all;
    {
        std::lock_guard<std::mutex> guard(lock_);
        all = entries_.keys();
    }
    // QHash gives its keys in no fixed order, so the sort is what makes the list stable.
    all.sort();
    return all;
}

QWidget *PLScreenMap::instantiate(const QString &identifier) const
{
    return make(identifier, nullptr);
}

QWidget *PLScreenMap::make(const QString &identifier, const std::function<void(QWidget *)> &before) const
{
    // The entry is copied so that the factory runs with the lock released. std::mutex is not
    // recursive: a factory that asked this map for another screen would otherwise block on itself.
    Entry entry;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = entries_.constFind(identifier);
        if (it != entries_.constEnd()) {
            entry = *it;
            found = true;
        }
    }
    QWidget *screen = found && entry.factory ? entry.factory() : nullptr;
    // Must come before the section wrapping below: instantiateWith() casts the widget it gets to
    // PLScreenTakes, which has to be the first screen and not the navigation controller around it.
    if (screen && before) {
        before(screen);
    }
    if (found && entry.section) {
        screen = new PLBaseNavigationController(screen);
    }
    if (!screen) {
        appLog().warn("no screen registered for \"{}\"", identifier.toStdString());
    }
    return screen;
}

QString PLScreenMap::refusalOf(const QString &identifier, const std::type_info &arguments) const
{
    std::type_index takes = typeid(void);
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = entries_.constFind(identifier);
        if (found == entries_.constEnd()) {
            return QStringLiteral("no screen \"%1\" is registered").arg(identifier);
        }
        takes = found->takes;
    }
    // The record type must match exactly; a type derived from the registered one is refused too. A
    // screen registered without a record holds typeid(void), so any real record gets the "takes no
    // arguments" text.
    if (takes == std::type_index(arguments)) {
        return QString();
    }
    return QStringLiteral("screen \"%1\" takes %2, not %3")
        .arg(identifier, takes == std::type_index(typeid(void)) ? QStringLiteral("no arguments") : typeName(takes),
             typeName(arguments));
}

bool PLScreenMap::accepts(const QString &identifier, const std::type_info &arguments) const
{
    const QString refusal = refusalOf(identifier, arguments);
    if (!refusal.isEmpty()) {
        appLog().error("{}", refusal.toStdString());
    }
    return refusal.isEmpty();
}

QWidget *PLMultStoryboard::PLInstantiateViewControllerWithidentifier(const QString &identifier)
{
    QElapsedTimer timer;
    timer.start();
    QWidget *screen = PLScreenMap::shared().instantiate(identifier);
    if (screen) {
        appLog().debug("screen \"{}\" made in {} ms", identifier.toStdString(), timer.elapsed());
    }
    return screen;
}
