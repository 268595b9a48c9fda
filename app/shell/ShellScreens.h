#pragma once
// The shell's own screens in the screen map: "MenuViewController", "HelpNavigationController",
// "PLAboutViewController", "BaseSelectViewController", "PLBaseWebViewController" and
// "BaseWebViewController".

class PLScreenMap;

void registerShellScreens(PLScreenMap &map);
