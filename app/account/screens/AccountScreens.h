#pragma once
// What the cloud account folder gives the `voldex` program at start-up, before the launch: its cloud
// layer (PLAccountCloudLayer: the automatic sign-in and the push registration) and its screens in the
// screen map (welcome, sign-in, sign-up, password reset, the account page and the profile edits).

class PLScreenMap;

void registerAccountScreens(PLScreenMap &map);
