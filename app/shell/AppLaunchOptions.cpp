/*
 * Separates the program's own command-line options from those meant for Qt, describes them for the
 * help text, and redirects the XDG folders into a profile folder. Parsing only fills in a result
 * and shortens the argument list; printing help, reporting the error and applying the profile are
 * left to the caller.
 */
#include "shell/AppLaunchOptions.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>

// Works through argv once, from left to right, and stops at the first error. The program's options
// are dropped and everything else is moved down in place. With "app --profile /tmp/p -platform
// xcb", argc goes from 5 to 3 and argv becomes app, -platform, xcb, null.
AppLaunchOptions AppLaunchOptions::parse(int &argc, char **argv, const QString &profileFromEnvironment)
{
    AppLaunchOptions options;
    // Next free slot in argv; slot 0, the program name, stays. It never overtakes i, so no
    // argument is overwritten before it has been read.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        auto value = [&](const char *name) -> QString {
            if (i + 1 >= argc) {
                options.error = QStringLiteral("%1 needs a value").arg(QLatin1String(name));
                return {};
            }
            // Advances the loop's own index, so the value is not looked at again as an option.
            // Whatever comes next is taken, even if it starts with dashes.
            return QString::fromLocal8Bit(argv[++i]);
        };
        if (std::strcmp(arg, "--profile") == 0) {
            options.profile = value("--profile");
        } else if (std::strcmp(arg, "--screenshot") == 0) {
            options.screenshot = value("--screenshot");
        } else if (std::strcmp(arg, "--quit-after") == 0) {
            const QString text = value("--quit-after");
            bool ok = false;
            options.quitAfterSeconds = text.toDouble(&ok);
            // The earlier error is checked first so that "needs a value" is not replaced by the
            // message about numbers. Zero is accepted; negatives are refused because a negative
            // number stands for "not given" in the screenshot check below.
            if (options.error.isEmpty() && (!ok || options.quitAfterSeconds < 0)) {
                options.error = QStringLiteral("--quit-after needs a number of seconds");
            }
        } else if (std::strcmp(arg, "--network-status") == 0) {
            options.networkStatusFile = value("--network-status");
            if (options.error.isEmpty() && options.networkStatusFile.isEmpty()) {
                options.error = QStringLiteral("--network-status needs a file");
            }
        } else if (std::strcmp(arg, "--log-dir") == 0) {
            options.logFolder = value("--log-dir");
        } else if (std::strcmp(arg, "--open-menu") == 0) {
            options.openMenu = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
                   std::strcmp(arg, "--help-all") == 0) {
            options.showHelp = true;
        } else if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            options.showVersion = true;
        } else if (std::strncmp(arg, "--", 2) == 0) {
            options.error = QStringLiteral("unknown option %1").arg(QString::fromLocal8Bit(arg));
        } else {
            // Single-dash words such as -platform, and plain words such as its value, end up here
            // and are kept for Qt.
            argv[kept++] = argv[i];
        }
        if (!options.error.isEmpty()) {
            break;
        }
    }
    // After an error argc keeps its old value, though some entries may already have moved, so argv
    // should not be parsed again. On success the list is closed with a null, as argv must be.
    if (options.error.isEmpty()) {
        argc = kept;
        argv[argc] = nullptr;
    }
    // The command line wins; the environment's profile counts only when no profile, or an empty
    // one, was given.
    if (options.profile.isEmpty()) {
        options.profile = profileFromEnvironment;
    }
    // Checked after the loop so that the two options may come in either order.
    if (options.error.isEmpty() && !options.screenshot.isEmpty() && options.quitAfterSeconds < 0) {
        options.error = QStringLiteral("--screenshot needs --quit-after");
    }
    return options;
}

// Only describes the options. parse() does not read these definitions, so an option added or
// renamed here has to be changed there as well.
void AppLaunchOptions::describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("A desktop client for IP cameras and network video recorders: live video, playback,\n"
                       "snapshots and clips, alarms, devices reached through the cloud.\n\n"
                       "VOLDEX_PROFILE=DIR in the environment does what --profile DIR does. Qt's own options\n"
                       "(-platform NAME, -display DISPLAY, ...) are passed to Qt."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("profile"),
                      QStringLiteral("Keep settings, data and caches under <dir>/config, <dir>/data and <dir>/cache "
                                     "(made owner-only) instead of the user's XDG folders."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("log-dir"),
                      QStringLiteral("Keep the detailed log files in <dir> instead of the cache folder's \"logs\"."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("open-menu"), QStringLiteral("Open the side menu once the window shows.")});
    parser.addOption({QStringLiteral("screenshot"),
                      QStringLiteral("Save a picture of the window to <file> just before quitting "
                                     "(needs --quit-after)."),
                      QStringLiteral("file")});
    parser.addOption(
        {QStringLiteral("quit-after"), QStringLiteral("Quit after <seconds>."), QStringLiteral("seconds")});
    parser.addOption({QStringLiteral("network-status"),
                      QStringLiteral("Take the network status from <file> (0 not reachable, 1 mobile network, "
                                     "2 Wi-Fi) and follow it as it changes, instead of the system's network "
                                     "information."),
                      QStringLiteral("file")});
}

// Changes the process environment, so call it before other threads start and before anything looks
// up the XDG folders. On failure it returns false at once, and variables set for earlier folders
// stay set: if "cache" fails, config and data already point into the profile.
bool AppLaunchOptions::applyProfile(const QString &profile, QString *error)
{
    // XDG paths have to be absolute. A profile "p" given in /home/u sets XDG_CONFIG_HOME to
    // /home/u/p/config.
    const QString root = QFileInfo(profile).absoluteFilePath();
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    struct Folder {
        const char *variable;
        const char *name;
    };
    for (const Folder &folder :
         {Folder{"XDG_CONFIG_HOME", "config"}, Folder{"XDG_DATA_HOME", "data"}, Folder{"XDG_CACHE_HOME", "cache"}}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(folder.name);
        // mkpath also succeeds for a folder that already exists, so its permissions are set again
        // on every start; a folder whose permissions cannot be changed counts as a failure.
        if (!QDir().mkpath(path) || !QFile::setPermissions(path, ownerOnly)) {
            if (error) {
                *error = QStringLiteral("cannot make %1").arg(path);
            }
            return false;
        }
        qputenv(folder.variable, QFile::encodeName(path));
    }
    return true;
}
