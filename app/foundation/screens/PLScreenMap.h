#pragma once
// The screen map: every screen of the application is made by its identifier ("LiveNavigationController",
// "PLAddDeviceViewController", ...). Each app folder registers the screens it builds; the side menu,
// the screens and the start-up ask the map for a new instance by identifier.
//
// Registering screens of an app folder:
//   1. Write a function `void register<Folder>Screens(PLScreenMap &map)` in the folder's library, e.g.
//        map.registerScreen("PLPictureViewController", [] { return new PLPictureViewController; });
//        map.registerSection("FilesManagerNavigationController",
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

class PLScreenMap {
public:
    using Factory = std::function<QWidget *()>;

    static PLScreenMap &shared();

    // A screen; a later registration of the same identifier replaces the earlier one.
    void registerScreen(const QString &identifier, Factory factory);
    // A menu section: a PLBaseNavigationController whose first screen the factory makes.
    void registerSection(const QString &identifier, Factory firstScreen);
    void unregisterScreen(const QString &identifier);
    bool isRegistered(const QString &identifier) const;
    // Every registered identifier, sorted.
    QStringList identifiers() const;

    // A new screen without parent (the caller owns it), or null with a log line when the identifier
    // has no registered screen.
    QWidget *instantiate(const QString &identifier) const;

    // The storyboard file that holds an identifier ("Main" for identifiers of no listed file); kept
    // for the log lines, which name where a screen comes from.
    static QString storyboardNameForIdentifier(const QString &identifier);

private:
    mutable std::mutex lock_;
    QHash<QString, Factory> factories_;
};

// A screen that another folder opens by its identifier with typed arguments: it implements
// PLScreenTakes<Arguments> for the arguments' record (declared by the lowest folder that both stand on)
// and receives them before it loads.
template <typename Arguments>
class PLScreenTakes {
public:
    virtual ~PLScreenTakes() = default;
    virtual void takeArguments(const Arguments &arguments) = 0;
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
    // The screen of an identifier with its arguments handed over; a screen registered there that does
    // not take them is still returned, with a log line.
    template <typename Arguments>
    static QWidget *instantiateWith(const QString &identifier, const Arguments &arguments)
    {
        QWidget *widget = PLInstantiateViewControllerWithidentifier(identifier);
        if (auto *taker = dynamic_cast<PLScreenTakes<Arguments> *>(widget)) {
            taker->takeArguments(arguments);
        } else if (widget) {
            logArgumentsNotTaken(identifier);
        }
        return widget;
    }
    static void logArgumentsNotTaken(const QString &identifier);
};
