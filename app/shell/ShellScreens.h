#pragma once
// The shell's own screens in the screen map: the side menu (PLMenuViewController::kIdentifier), the
// help section (PLScreenNames::kHelpSection), the about screen, and the kit's choice list and web page
// (PLScreenNames::kSelectScreen, kWebScreen).

class PLScreenMap;

void registerShellScreens(PLScreenMap &map);
