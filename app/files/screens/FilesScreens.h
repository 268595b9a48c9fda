#pragma once
// The files screens in the application: the menu section PLScreenNames::kFilesSection (its first
// screen the files screen) and the clip player and the picture pager (their kIdentifier) in the
// screen map; the player and the pager pushed on and popped off the section's navigation stack;
// the share sheets offering the sharing client's targets it does not hide.

class PLScreenMap;

void registerFilesScreens(PLScreenMap &map);
