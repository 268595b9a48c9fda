#pragma once
// The stream a device is asked to send: 1 clear (the main stream), 2 balanced, 3 fluent. A device
// has one for live view and one for recordings (PLDeviceInfoBean, kept per local device and per cloud
// device in the settings); a saved pane keeps its channel's (PLFavoritesChannelBean); a playing pane
// has the one asked for and the one really started (PLPreviewInfoBean).

#include <QStringList>

#include <cstdint>

namespace PLStreamType {
inline constexpr int32_t kClear = 1;
inline constexpr int32_t kBalanced = 2;
inline constexpr int32_t kFluent = 3;
// What a new device, a saved pane without one and a new pane ask for until the user chooses.
inline constexpr int32_t kDefault = kFluent;

// The choice sheets' rows, clear first: row i chooses type i + 1.
QStringList choiceNames();
} // namespace PLStreamType
