#pragma once
// Every app folder's screens in one call: the `voldex` program's build generates this function from
// the folders' voldex_register_app_screens() lines (see PLScreenMap.h).

class PLScreenMap;

void registerApplicationScreens(PLScreenMap &map);
