/*
 * Hands the screen map one factory for the menu section and one for each screen identifier. The
 * recordings screen is reachable both ways, and each factory call builds a new screen with its
 * default arguments.
 */
#include "playback/PlaybackScreens.h"

#include "playback/PLRecordCameraListViewController.h"
#include "playback/PLRecordingsViewController.h"

#include "foundation/screens/PLScreenMap.h"

void registerPlaybackScreens(PLScreenMap &map)
{
    map.registerSection(QLatin1String(PLRecordingsViewController::kSection),
                        [] { return new PLRecordingsViewController; });
    map.registerScreen(QLatin1String(PLRecordingsViewController::kIdentifier),
                       [] { return new PLRecordingsViewController; });
    map.registerScreen(QLatin1String(PLRecordCameraListViewController::kIdentifier),
                       [] { return new PLRecordCameraListViewController; });
}
