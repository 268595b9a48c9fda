#pragma once
// The command line of the `voldex` program, read before Qt starts:
//   --profile DIR       keep everything under DIR: XDG config, data and cache at DIR/config,
//                       DIR/data and DIR/cache (made owner-only, 0700); VOLDEX_PROFILE does the same
//   --screenshot FILE   save a picture of the window just before quitting (with --quit-after)
//   --quit-after S      quit after S seconds
//   --open-menu         open the side menu once the window shows
//   --network-status FILE  the network status is what FILE says (0 not reachable, 1 mobile, 2 Wi-Fi),
//                       followed as it changes, in place of the system's network information
//   --log-dir DIR       keep the detailed log files (and the LAN search's) in DIR instead of the
//                       cache folder's "logs"
//   --help, -h          print the options and end; --version, -v: print the version and end
// Anything else is left to Qt (its own options such as -platform).

#include <QString>
#include <QStringList>

class QCommandLineParser;

struct AppLaunchOptions {
    static constexpr const char *kProfileVariable = "VOLDEX_PROFILE";

    QString profile;
    QString screenshot;
    QString logFolder;            // empty: the cache folder's
    double quitAfterSeconds = -1; // below 0: run until the window closes
    bool openMenu = false;
    QString networkStatusFile;
    bool showHelp = false;
    bool showVersion = false;
    QString error; // not empty: the command line is refused

    // Reads and removes the program's own options from argv; the environment's profile counts when
    // the command line names none.
    static AppLaunchOptions parse(int &argc, char **argv, const QString &profileFromEnvironment);
    // The options above (and --help, --version) for QCommandLineParser's help text.
    static void describe(QCommandLineParser &parser);
    // Points XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME into the profile, creating the folders
    // owner-only; false (with the reason) when a folder cannot be made.
    static bool applyProfile(const QString &profile, QString *error);
};
