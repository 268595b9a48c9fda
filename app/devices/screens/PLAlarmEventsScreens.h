#pragma once
// The alarm sections in the screen map: the push settings and the event list.

class PLScreenMap;

void registerAlarmScreens(PLScreenMap &map);
