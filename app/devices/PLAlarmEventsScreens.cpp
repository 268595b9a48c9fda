/*
 * Registers two section keys with the screen map, each with a factory, so a controller is built
 * only when its factory is called and every call gives a new one.
 */
#include "devices/PLAlarmEventsScreens.h"

#include "devices/PLAlarmEventsManagerViewController.h"
#include "devices/PLPushSettingViewController.h"
#include "foundation/screens/PLScreenMap.h"

void registerAlarmScreens(PLScreenMap &map)
{
    map.registerSection(QLatin1String(PLPushSettingViewController::kSection),
                        [] { return new PLPushSettingViewController; });
    map.registerSection(QLatin1String(PLAlarmEventsManagerViewController::kSection),
                        [] { return new PLAlarmEventsManagerViewController; });
}
