/*
 * Gives the screen map the factories for the playback section and its two screens, each building a
 * new controller when called.
 */
#include "playback/screens/PlaybackScreens.h"

#include "playback/screens/PLRecordCameraListViewController.h"
#include "playback/screens/PLRecordingsViewController.h"

#include "foundation/screens/PLScreenMap.h"

void registerPlaybackScreens(PLScreenMap &map)
{
    // The same controller class serves as section and as screen, through separate factories that
    // share no instance.
    map.registerSection(QLatin1String(PLRecordingsViewController::kSection),
                        [] { return new PLRecordingsViewController; });
    map.registerScreen(QLatin1String(PLRecordingsViewController::kIdentifier),
                       [] { return new PLRecordingsViewController; });
    map.registerScreen(QLatin1String(PLRecordCameraListViewController::kIdentifier),
                       [] { return new PLRecordCameraListViewController; });
}
