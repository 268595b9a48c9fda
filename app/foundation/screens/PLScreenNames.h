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

// The sections' titles (translation keys): the menu's rows and the title of each section's first screen.
inline constexpr char kLiveSectionTitle[] = "实况";
inline constexpr char kRecordingsSectionTitle[] = "回放";
inline constexpr char kDevicesSectionTitle[] = "设备管理";
inline constexpr char kFilesSectionTitle[] = "文件管理";
inline constexpr char kFavoritesSectionTitle[] = "收藏夹";
inline constexpr char kPushSettingSectionTitle[] = "告警推送";
inline constexpr char kEventsSectionTitle[] = "事件列表";
inline constexpr char kOptionSectionTitle[] = "本地配置";
inline constexpr char kHelpSectionTitle[] = "帮助";
inline constexpr char kLoginSectionTitle[] = "登录";
// The cloud account's: its menu row (signed out) and the account page; the sign-in section shows it too.
inline constexpr char kCloudAccountSectionTitle[] = "云账号";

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
