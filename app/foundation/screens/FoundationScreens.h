#pragma once
// The foundation's screens in the screen map: the options section, the application lock's screens
// and the traffic statistics.

class PLScreenMap;

void registerFoundationScreens(PLScreenMap &map);
