#pragma once
// Names and private folders of the application on the desktop (XDG base directories).

#include <QString>

struct AppIdentity {
    // Organisation and application name used for the settings file and the XDG folders.
    static constexpr const char *kOrganization = "voldex";
    static constexpr const char *kApplication = "voldex";

    // $XDG_DATA_HOME/voldex: everything the application keeps for itself.
    static QString dataRoot();
    // $XDG_CACHE_HOME/voldex.
    static QString cacheRoot();
    // dataRoot()/Private, created owner-only (0700): secrets that must not sit in the settings file.
    static QString privatePath();
    // Gives QCoreApplication the organisation and application names above.
    static void apply();
};
