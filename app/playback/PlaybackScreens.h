#pragma once
// The playback screens in the application: the menu section "RecordingsNavigationController" (its
// first screen the remote playback screen) and the screen "PLRecordingsViewController".

class PLScreenMap;

void registerPlaybackScreens(PLScreenMap &map);
