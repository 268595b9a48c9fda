#include "shell/ShellScreens.h"

#include "shell/PLBaseSelectViewController.h"
#include "shell/PLBaseWebViewController.h"
#include "shell/PLHelpViewController.h"
#include "shell/PLMenuViewController.h"
#include "shell/PLScreenMap.h"

void registerShellScreens(PLScreenMap &map)
{
    map.registerScreen(QStringLiteral("MenuViewController"), [] { return new PLMenuViewController; });
    map.registerSection(QStringLiteral("HelpNavigationController"), [] { return new PLHelpViewController; });
    map.registerScreen(QStringLiteral("PLAboutViewController"), [] { return new PLAboutViewController; });
    map.registerScreen(QStringLiteral("BaseSelectViewController"), [] { return new PLBaseSelectViewController; });
    map.registerScreen(QStringLiteral("PLBaseWebViewController"), [] { return new PLBaseWebViewController; });
    map.registerScreen(QStringLiteral("BaseWebViewController"), [] { return new PLBaseWebViewController; });
}
