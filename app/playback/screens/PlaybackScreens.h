#pragma once
// The playback screens in the application: the menu section PLScreenNames::kRecordingsSection (its
// first screen the remote playback screen), the remote playback screen (kRecordingsScreen) and its
// channel chooser (PLRecordCameraListViewController::kIdentifier).

class PLScreenMap;

void registerPlaybackScreens(PLScreenMap &map);
