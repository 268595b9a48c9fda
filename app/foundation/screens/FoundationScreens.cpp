/*
 * Fills the given map with text keys paired with factory functions. No screen is built here: a
 * lambda runs only when it is called, and each run returns a new screen on the heap without a
 * parent, so the caller has to give it an owner. A further screen needs a line of its own here to
 * be found through this map.
 */
#include "foundation/screens/FoundationScreens.h"

#include "foundation/screens/PLLockScreens.h"
#include "foundation/screens/PLOptionViewController.h"
#include "foundation/screens/PLTrafficStatisticsViewController.h"

#include "foundation/screens/PLScreenMap.h"

void registerFoundationScreens(PLScreenMap &map)
{
    // The options screen goes in twice, as a section and as a screen; the two factories make
    // separate objects.
    map.registerSection(QLatin1String(PLOptionViewController::kSection), [] { return new PLOptionViewController; });
    map.registerScreen(QLatin1String(PLOptionViewController::kIdentifier), [] { return new PLOptionViewController; });
    map.registerScreen(QLatin1String(PLTextPWDCheckViewController::kIdentifier),
                       [] { return new PLTextPWDCheckViewController; });
    map.registerScreen(QLatin1String(PLGeustruePWDCheckViewController::kIdentifier),
                       [] { return new PLGeustruePWDCheckViewController; });
    map.registerScreen(QLatin1String(PLModifyTextPasswordViewController::kIdentifier),
                       [] { return new PLModifyTextPasswordViewController; });
    map.registerScreen(QLatin1String(PLModifyGesturePasswordViewController::kIdentifier),
                       [] { return new PLModifyGesturePasswordViewController; });
    map.registerScreen(QLatin1String(PLPasswordProtectionViewController::kIdentifier),
                       [] { return new PLPasswordProtectionViewController; });
    map.registerScreen(QLatin1String(PLTrafficStatisticsViewController::kIdentifier),
                       [] { return new PLTrafficStatisticsViewController; });
}
