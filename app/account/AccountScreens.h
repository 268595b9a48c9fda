#pragma once
// What the cloud account folder gives the `voldex` program at start-up, before the launch: its cloud
// layer (PLAccountCloudLayer).

class PLScreenMap;

void registerAccountScreens(PLScreenMap &map);
