#pragma once
// The identifiers under which the screen map holds the screens one folder opens in another: a
// screen of another folder is asked for by one of these names, never made by its class.

namespace PLScreenNames {
// The menu's sections (each a navigation controller over its first screen).
inline constexpr char kLoginSection[] = "LoginNavigationController";
inline constexpr char kLiveSection[] = "LiveNavigationController";
inline constexpr char kRecordingsSection[] = "RecordingsNavigationController";
inline constexpr char kDevicesSection[] = "DevicesManagerNavigationController";
inline constexpr char kFilesSection[] = "FilesManagerNavigationController";
inline constexpr char kFavoritesSection[] = "FavoritesNavigationController";
inline constexpr char kPushSettingSection[] = "PushSettingNavigationController";
inline constexpr char kEventsSection[] = "EventsManagerNavigationController";
inline constexpr char kOptionSection[] = "OptionNavigationController";
inline constexpr char kHelpSection[] = "HelpNavigationController";
inline constexpr char kCloudLoginSection[] = "CloudLoginNavigationController";
inline constexpr char kCloudAccountSection[] = "CloudAccountNavigationController";

// Screens opened from another folder.
inline constexpr char kLiveScreen[] = "PLLiveViewController";
inline constexpr char kRecordingsScreen[] = "PLRecordingsViewController";
inline constexpr char kAddDeviceScreen[] = "PLAddDeviceViewController";
inline constexpr char kScanQRCodeScreen[] = "PLScanQRCodeViewController";
inline constexpr char kCloudLoginScreen[] = "CloudLoginViewController";
inline constexpr char kShareDeviceScreen[] = "PLShareDeviceViewController";
inline constexpr char kModifyCloudDeviceScreen[] = "PLModifyCloudDeviceViewController";
// The kit's screens that the program registers.
inline constexpr char kWebScreen[] = "PLBaseWebViewController";
inline constexpr char kSelectScreen[] = "BaseSelectViewController";
// The application lock's check screens, which the root container's lock layer shows.
inline constexpr char kTextCheckScreen[] = "PLTextPWDCheckViewController";
inline constexpr char kGestureCheckScreen[] = "PLGeustruePWDCheckViewController";
} // namespace PLScreenNames
