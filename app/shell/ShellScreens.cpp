#include "shell/ShellScreens.h"

#include "foundation/screens/PLBaseSelectViewController.h"
#include "foundation/screens/PLBaseWebViewController.h"
#include "shell/PLHelpViewController.h"
#include "shell/PLMenuViewController.h"
#include "shell/PLVersionCheckUtil.h"

#include "foundation/NewVersionNotice.h"
#include "foundation/screens/PLScreenMap.h"

void registerShellScreens(PLScreenMap &map)
{
    map.registerScreen(QStringLiteral("MenuViewController"), [] { return new PLMenuViewController; });
    map.registerSection(QStringLiteral("HelpNavigationController"), [] { return new PLHelpViewController; });
    map.registerScreen(QStringLiteral("PLAboutViewController"), [] { return new PLAboutViewController; });
    map.registerScreen(QStringLiteral("BaseSelectViewController"), [] { return new PLBaseSelectViewController; });
    map.registerScreen(QStringLiteral("PLBaseWebViewController"), [] { return new PLBaseWebViewController; });
    map.registerScreen(QStringLiteral("BaseWebViewController"), [] { return new PLBaseWebViewController; });
    // The live screen's first load shows the version check's notice when the store has a newer version.
    NewVersionNotice::install([](QWidget *parent) {
        PLVersionCheckUtil &checker = PLVersionCheckUtil::sharedInstance();
        if (checker.hasNewVersion()) {
            checker.alertNewVersionDetail(parent);
        }
    });
}
