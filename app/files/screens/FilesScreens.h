#pragma once
// The files screens in the application: the menu section "FilesManagerNavigationController" (its first
// screen the files screen) and the screens "PLVideoViewController" and "PLPictureViewController" in
// the screen map; the player and the pager pushed on and popped off the section's navigation stack;
// the share sheets offering the sharing client's targets it does not hide.

class PLScreenMap;

void registerFilesScreens(PLScreenMap &map);
