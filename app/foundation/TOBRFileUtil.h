#pragma once
// The application's Documents and Caches directories.

#include <QString>

struct TOBRFileUtil {
    // $XDG_DATA_HOME/voldex/Documents: snapshots, clips, the database, share-code images.
    static QString documentsPath();
    // $XDG_CACHE_HOME/voldex: thumbnails.
    static QString cachesPath();
};
