/*
 * Fills the screen map with factories for the shell's screens and installs the hook that shows the
 * new-version alert. The factories capture nothing, and a screen is built only when its lambda is
 * called.
 */
#include "shell/ShellScreens.h"

#include "foundation/screens/PLBaseSelectViewController.h"
#include "foundation/screens/PLBaseWebViewController.h"
#include "shell/PLHelpViewController.h"
#include "shell/PLMenuViewController.h"
#include "shell/PLVersionCheckUtil.h"

#include "foundation/NewVersionNotice.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"

void registerShellScreens(PLScreenMap &map)
{
    map.registerScreen(QLatin1String(PLMenuViewController::kIdentifier), [] { return new PLMenuViewController; });
    map.registerSection(QLatin1String(PLScreenNames::kHelpSection), [] { return new PLHelpViewController; });
    map.registerScreen(QLatin1String(PLAboutViewController::kIdentifier), [] { return new PLAboutViewController; });
    map.registerScreen(QLatin1String(PLScreenNames::kSelectScreen), [] { return new PLBaseSelectViewController; });
    map.registerScreen(QLatin1String(PLScreenNames::kWebScreen), [] { return new PLBaseWebViewController; });
    // The live screen's first load shows the version check's notice when the store has a newer version.
    NewVersionNotice::install([](QWidget *parent) {
        // The first sharedInstance() call starts the check, and nothing here waits for it: while
        // it still runs, hasNewVersion() is at its initial false and this load shows no alert.
        PLVersionCheckUtil &checker = PLVersionCheckUtil::sharedInstance();
        if (checker.hasNewVersion()) {
            checker.alertNewVersionDetail(parent);
        }
    });
}
