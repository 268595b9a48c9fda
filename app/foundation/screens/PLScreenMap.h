#pragma once
// The screen map: every screen of the application is made by its identifier (the screen's kIdentifier,
// or its name in PLScreenNames.h when another folder opens it). Each app folder registers the screens
// it builds; the side menu, the screens and the start-up ask the map for a new instance by identifier.
//
// Registering screens of an app folder:
//   1. Write a function `void register<Folder>Screens(PLScreenMap &map)` in the folder's library, e.g.
//        map.registerScreen(QLatin1String(PLVideoViewController::kIdentifier),
//                           [] { return new PLVideoViewController; });
//        map.registerSection(QLatin1String(PLScreenNames::kFilesSection),
//                            [] { return new PLFilesManagerViewController; });
//   2. In the folder's CMakeLists.txt:
//        voldex_register_app_screens(TARGET app_files FUNCTION registerFilesScreens HEADER files/screens/FilesScreens.h)
//      The `voldex` program then calls the function at start-up, before its first screen is made.
// Tests register what they need on PLScreenMap::shared() (or on a map of their own) and unregister it.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <mutex>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

// The one way into a screen: a screen that is opened with data derives from PLScreenTakes<Arguments>
// for one record (declared by the lowest folder that the screen and its openers stand on) and gets
// takeArguments() before it loads - from the screen map (instantiateWith) or, for a screen of the
// opener's own folder made by its class, from PLMultStoryboard::makeWith; nothing else calls it, and
// no setter or property hands a screen its data. It answers its opener through a delegate named in
// that record or a signal of its own. The screen map learns at registration which record a screen
// takes and refuses to open it with any other.
template <typename Arguments>
class PLScreenTakes {
public:
    using TakenArguments = Arguments;
    virtual ~PLScreenTakes() = default;
    virtual void takeArguments(const Arguments &arguments) = 0;
};

class PLScreenMap {
public:
    using Factory = std::function<QWidget *()>;

    static PLScreenMap &shared();

    // A screen; a later registration of the same identifier replaces the earlier one. The screen's
    // class is the one the factory returns (`[] { return new PLAddDeviceViewController; }`), whose
    // PLScreenTakes record the map keeps.
    template <typename Make>
    void registerScreen(const QString &identifier, Make make)
    {
        add(identifier, Factory(std::move(make)), takenBy<std::invoke_result_t<Make &>>(), false);
    }
    // A menu section: a PLBaseNavigationController whose first screen the factory makes; the section
    // takes what its first screen takes and hands it on.
    template <typename Make>
    void registerSection(const QString &identifier, Make firstScreen)
    {
        add(identifier, Factory(std::move(firstScreen)), takenBy<std::invoke_result_t<Make &>>(), true);
    }
    void unregisterScreen(const QString &identifier);
    bool isRegistered(const QString &identifier) const;
    bool isSection(const QString &identifier) const;
    // Every registered identifier, sorted.
    QStringList identifiers() const;

    // A new screen without parent (the caller owns it), or null with a log line when the identifier
    // has no registered screen.
    QWidget *instantiate(const QString &identifier) const;
    // The same, with the arguments handed over before the screen loads; null with a log line naming
    // the screen when it does not take that record (refusalOf says why).
    template <typename Arguments>
    QWidget *instantiateWith(const QString &identifier, const Arguments &arguments) const
    {
        if (!accepts(identifier, typeid(Arguments))) {
            return nullptr;
        }
        return make(identifier, [&arguments](QWidget *screen) {
            if (auto *taker = dynamic_cast<PLScreenTakes<Arguments> *>(screen)) {
                taker->takeArguments(arguments);
            }
        });
    }
    // Why the screen of an identifier cannot be opened with a record of that type ("" when it can).
    QString refusalOf(const QString &identifier, const std::type_info &arguments) const;

private:
    struct Entry {
        Factory factory;
        std::type_index takes = typeid(void);
        bool section = false;
    };

    template <typename Pointer>
    static std::type_index takenBy()
    {
        using Screen = std::remove_cv_t<std::remove_pointer_t<Pointer>>;
        if constexpr (requires { typename Screen::TakenArguments; }) {
            return typeid(typename Screen::TakenArguments);
        } else {
            return typeid(void);
        }
    }
    // The screen of an identifier (a section over its first screen), `before` called on the screen -
    // a section's first screen - before anything loads it.
    QWidget *make(const QString &identifier, const std::function<void(QWidget *)> &before) const;
    void add(const QString &identifier, Factory factory, std::type_index takes, bool section);
    bool accepts(const QString &identifier, const std::type_info &arguments) const;

    mutable std::mutex lock_;
    QHash<QString, Entry> entries_;
};

struct PLMultStoryboard {
    // PLScreenMap::shared().instantiate(identifier); logs the lookup and the time it took.
    static QWidget *PLInstantiateViewControllerWithidentifier(const QString &identifier);
    template <typename T>
    static T *instantiate(const QString &identifier)
    {
        QWidget *widget = PLInstantiateViewControllerWithidentifier(identifier);
        T *typed = qobject_cast<T *>(widget);
        if (widget && !typed) {
            delete widget;
        }
        return typed;
    }
    // PLScreenMap::shared().instantiateWith(identifier, arguments).
    template <typename Arguments>
    static QWidget *instantiateWith(const QString &identifier, const Arguments &arguments)
    {
        return PLScreenMap::shared().instantiateWith(identifier, arguments);
    }
    // A screen of the opener's own folder made by its class (`parts` go to its constructor: a parent,
    // the services a test gives), its record handed over as the map hands it, before anything loads
    // it. A screen that does not take that record does not compile.
    template <typename Screen, typename Arguments, typename... Parts>
    static Screen *makeWith(const Arguments &arguments, Parts &&...parts)
    {
        static_assert(std::is_base_of_v<PLScreenTakes<Arguments>, Screen>, "the screen does not take that record");
        auto *screen = new Screen(std::forward<Parts>(parts)...);
        static_cast<PLScreenTakes<Arguments> *>(screen)->takeArguments(arguments);
        return screen;
    }
};
