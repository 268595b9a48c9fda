#pragma once
// The playback screens in the application: the menu section "RecordingsNavigationController" (its
// first screen the remote playback screen), the screen "PLRecordingsViewController" and its channel
// chooser "PLRecordCameraListViewController".

class PLScreenMap;

void registerPlaybackScreens(PLScreenMap &map);
