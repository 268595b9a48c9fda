/*
 * Enters two sections in the screen map, each keyed by its controller's kSection with a factory,
 * so no controller is built until the map runs that factory.
 */
#include "devices/screens/PLAlarmEventsScreens.h"

#include "devices/screens/PLAlarmEventsManagerViewController.h"
#include "devices/screens/PLPushSettingViewController.h"
#include "foundation/screens/PLScreenMap.h"

void registerAlarmScreens(PLScreenMap &map)
{
    map.registerSection(QLatin1String(PLPushSettingViewController::kSection),
                        [] { return new PLPushSettingViewController; });
    map.registerSection(QLatin1String(PLAlarmEventsManagerViewController::kSection),
                        [] { return new PLAlarmEventsManagerViewController; });
}
