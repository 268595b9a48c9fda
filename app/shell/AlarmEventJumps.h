#pragma once
// The event list's jumps to the live and playback screens. The event list sits in the device folder,
// below the live and playback folders, so the program wires the two screen makers at start-up.

class PLScreenMap;

void installAlarmEventJumps(PLScreenMap &map);
