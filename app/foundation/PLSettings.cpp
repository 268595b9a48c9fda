/*
 * Defines the constant entries that tie each stored key to its kind and default, and the functions
 * that read and write the settings among them. A settings read goes through knownStoredValue,
 * which accepts a stored value only if the entry allows it; value() and read() then fall back to
 * the entry's default, and read() may also store that default. The other stored values are only
 * described here: their entries carry key, store, kind and default, and no function here fetches
 * them. The entries are compile-time constants, so both tables are ready before any dynamic
 * initialization runs.
 */
#include "foundation/PLSettings.h"

#include "foundation/PLLanguage.h"
#include "foundation/PLStreamType.h"
#include "foundation/UserDefaults.h"

#include <QString>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// A PLSetting holds only a span over its choices, so these arrays need static storage. With a
// single choice, any other stored number, such as 3, counts as unknown and reads as the default 1.
constexpr PLSettingChoice kCaptureCountChoices[] = {{1, "1x"}};
constexpr PLSettingChoice kInstantPlaybackChoices[] = {{15, "15s"}};
// Values and positions differ by one: speed 6 sits at index 5. Code that needs a row position has
// to go through choiceIndex rather than use the value.
constexpr PLSettingChoice kPTZSpeedChoices[] = {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"},
                                                {6, "6"}, {7, "7"}, {8, "8"}, {9, "9"}};
// The languages' own names, the same in either interface; in PLLanguageChoice's order.
constexpr PLSettingChoice kLanguageChoices[] = {{static_cast<int32_t>(PLLanguageChoice::System), "跟随系统"},
                                                {static_cast<int32_t>(PLLanguageChoice::Chinese), "中文"},
                                                {static_cast<int32_t>(PLLanguageChoice::English), "English"}};

// The screens took their texts when they were made: a language other than the one installed shows
// from the next start.
bool languageWaitsForNextStart(int32_t value)
{
    // Compares the resolved languages, not the choices. If the system's language resolves to the
    // one already installed, picking System gives false even when the stored choice was an
    // explicit language.
    return PLLanguage::resolve(static_cast<PLLanguageChoice>(value), PLLanguage::systemLanguage()) !=
           PLLanguage::current();
}

// The key's bytes are read as Latin-1, one character per byte, so storage keys must stay plain
// ASCII to match what is in the store.
QString settingKey(const PLSetting &setting)
{
    return QLatin1String(setting.storageKey);
}

// The stored value when it is one the setting takes: any flag, a choice's value.
std::optional<int32_t> knownStoredValue(const UserDefaults &defaults, const PLSetting &setting)
{
    const QString key = settingKey(setting);
    // Tested before the typed getters so that a missing key stays distinct from a stored false or
    // 0, which are valid values for a switch.
    if (!defaults.hasKey(key)) {
        return std::nullopt;
    }
    if (setting.kind == PLSetting::Kind::Switch) {
        // A switch accepts whatever its key holds: the boolean becomes exactly 0 or 1, so a
        // present key never counts as unknown.
        return int32_t{defaults.boolForKey(key)};
    }
    // Kept at 64 bits for the comparison. Narrowing first could wrap a large stored number onto a
    // valid choice: 4294967302 would become 6 and pass as a PTZ speed.
    const qint64 stored = defaults.integerForKey(key);
    for (const PLSettingChoice &choice : setting.choices) {
        if (choice.value == stored) {
            return choice.value;
        }
    }
    return std::nullopt;
}

} // namespace

namespace PLSettings {

// The header's extern declaration gives these constants external linkage; without it a
// namespace-scope constexpr would be private to this source file and other users would fail to
// link. Designated initializers must follow the member order of the struct.
constexpr PLSetting kCaptureCount{.storageKey = "STORAGE_CAPTURE_NUM",
                                  .kind = PLSetting::Kind::Choice,
                                  .title = "抓拍张数",
                                  .rowName = "captureModeButton",
                                  .defaultValue = 1,
                                  .choices = kCaptureCountChoices,
                                  .storesDefaultWhenUnknown = true};

constexpr PLSetting kInstantPlaybackTime{.storageKey = "STORAGE_INSTANT_PLAYBACK_TIME",
                                         .kind = PLSetting::Kind::Choice,
                                         .title = "即时回放时间",
                                         .rowName = "instantPlaybackTimeButton",
                                         .defaultValue = 15,
                                         .choices = kInstantPlaybackChoices,
                                         .storesDefaultWhenUnknown = true};

// The default must be one of the choices. If it were not, read() would store it, find it unknown
// again at the next call and write it once more on every read.
constexpr PLSetting kPTZSpeed{.storageKey = "STORAGE_PTZ_REVOLUTION",
                              .kind = PLSetting::Kind::Choice,
                              .title = "云台转速",
                              .rowName = "PTZRevolutionsButton",
                              .defaultValue = 6,
                              .choices = kPTZSpeedChoices,
                              .storesDefaultWhenUnknown = true};

// The first launch turns it on (PLAppDelegate).
constexpr PLSetting kRotateLock{.storageKey = "STORAGE_ROTATE_FLAG",
                                .kind = PLSetting::Kind::Switch,
                                .title = "锁定屏幕方向",
                                .rowName = "rotateSwitch",
                                .defaultValue = 0};

// An unknown stored number reads as System but is left in the store, since this entry does not ask
// for its default to be written.
constexpr PLSetting kInterfaceLanguage{.storageKey = "STORAGE_INTERFACE_LANGUAGE",
                                       .kind = PLSetting::Kind::Choice,
                                       .title = "语言",
                                       .rowName = "languageButton",
                                       .defaultValue = static_cast<int32_t>(PLLanguageChoice::System),
                                       .choices = kLanguageChoices,
                                       .nextStartNote = "新的语言在程序下次启动时生效",
                                       .waitsForNextStart = languageWaitsForNextStart};

namespace {
// The order here is the order of the rows. The size is explicit: a sixth entry without raising it
// fails to compile, while a size larger than the list would leave null pointers for callers to
// dereference.
constexpr std::array<const PLSetting *, 5> kTable{&kCaptureCount, &kInstantPlaybackTime, &kPTZSpeed, &kRotateLock,
                                                  &kInterfaceLanguage};
} // namespace

using Store = PLStoredValue::Store;
using Kind = PLStoredValue::Kind;

// From here on the unqualified Kind means PLStoredValue::Kind, so code in this namespace must
// write PLSetting::Kind in full for a setting. A missing flag reads as 0, which makes a fresh
// store count as not yet launched.
constexpr PLStoredValue kLaunchFlag{.storageKey = "STORAGE_LAUNCH_FLAG", .kind = Kind::Flag};
constexpr PLStoredValue kAlarmBadge{.storageKey = "STORAGE_ALARM_BADGE", .kind = Kind::Integer};
constexpr PLStoredValue kHasAlarmEvent{.storageKey = "STORAGE_HAS_ALARM_EVENT", .kind = Kind::Flag};
constexpr PLStoredValue kLastSmsCodeTime{.storageKey = "APP_STORAGE_SMSCODETIME", .kind = Kind::Value};
constexpr PLStoredValue kPushToken{.storageKey = "STORAGE_PUSH_TOKEN", .kind = Kind::Text};
constexpr PLStoredValue kPushRegistrationId{.storageKey = "STORAGE_PUSH_REGISTRATION_ID", .kind = Kind::Text};
constexpr PLStoredValue kPushAppName{
    .storageKey = "STORAGE_PUSH_APP_NAME", .kind = Kind::Text, .defaultText = "Warden Optic Store"};

constexpr PLStoredValue kUserInfo{.storageKey = "STORAGE_USER_INFO", .kind = Kind::JsonText};
// The key extends that of the user record, but the digest lives in the secret store, so removing
// the record from the settings does not by itself remove it.
constexpr PLStoredValue kUserPasswordDigest{
    .storageKey = "STORAGE_USER_INFO.password", .kind = Kind::Text, .store = Store::Secrets};
// The default stays 0, which is neither 1 nor 3, so a missing model can be told from a chosen one.
constexpr PLStoredValue kAppModel{.storageKey = "STORAGE_APP_MODEL", .kind = Kind::Integer};

constexpr PLStoredValue kCloudHostMainland{
    .storageKey = "STORAGE_CLOUD_HOST_MAINLAND", .kind = Kind::Text, .defaultText = "https://cn.cloud.voldex.example"};
constexpr PLStoredValue kCloudHostInternational{.storageKey = "STORAGE_CLOUD_HOST_INTERNATIONAL",
                                                .kind = Kind::Text,
                                                .defaultText = "https://cloud.voldex.example"};
constexpr PLStoredValue kCloudCaFile{.storageKey = "STORAGE_CLOUD_CA_FILE", .kind = Kind::Text};
constexpr PLStoredValue kCloudStunServer{.storageKey = "STORAGE_CLOUD_STUN_SERVER", .kind = Kind::Text};

constexpr PLStoredValue kLivePlayStyle{.storageKey = "STORAGE_LIVE_PTZ_PLAY_STYLE", .kind = Kind::Real};
constexpr PLStoredValue kLiveTabBarImages{.storageKey = "STORAGE_LIVE_TAB_BAR_IMAGES", .kind = Kind::List};
constexpr PLStoredValue kLiveDeleteGuideFlag{.storageKey = "STORAGE_LIVE_DELETE_GUIDE_FLAG", .kind = Kind::Flag};
constexpr PLStoredValue kLivePTZGuideFlag{.storageKey = "STORAGE_LIVE_PTZ_GUIDE_FLAG", .kind = Kind::Flag};
constexpr PLStoredValue kLoginServiceGuideFlag{.storageKey = "STORAGE_LOGIN_SERVICE_GUIDE_FLAG", .kind = Kind::Flag};
constexpr PLStoredValue kPushSwitches{.storageKey = "STORAGE_PUSH_DICTIONARY", .kind = Kind::Map};
// For a map the default applies to each name looked up, not to the map as a whole: a serial number
// without an entry reads as PLStreamType::kDefault.
constexpr PLStoredValue kCloudLiveStreams{
    .storageKey = "STORAGE_CLOUD_LIVE_STREAM", .kind = Kind::Map, .defaultValue = PLStreamType::kDefault};
constexpr PLStoredValue kCloudRecordStreams{
    .storageKey = "STORAGE_CLOUD_RECORD_STREAM", .kind = Kind::Map, .defaultValue = PLStreamType::kDefault};

// A missing type reads as 0, outside 9000 to 9002, so it differs from a stored 9000.
constexpr PLStoredValue kLockType{.storageKey = "kPasswordType", .kind = Kind::Integer};
constexpr PLStoredValue kLockCheckValue{
    .storageKey = "kPasswordType.checkValue", .kind = Kind::Text, .store = Store::Secrets};
// Unlike the check value above, this digest is looked up in the settings store, where the earlier
// version left it.
constexpr PLStoredValue kLockLegacyDigest{.storageKey = "kPasswordMD5String", .kind = Kind::Text};
constexpr PLStoredValue kPreferredLanguages{.storageKey = "AppleLanguages", .kind = Kind::List};

constexpr PLStoredValue kDeviceFormUserName{
    .storageKey = "deviceFormDefaultUserName", .kind = Kind::Text, .defaultText = "admin"};
constexpr PLStoredValue kDeviceFormPassword{
    .storageKey = "deviceFormDefaultPassword", .kind = Kind::Text, .defaultText = "907135"};
constexpr PLStoredValue kDDNSMainlandServer{
    .storageKey = "ddnsMainlandServer", .kind = Kind::Text, .defaultText = "https://ddns-cn.voldex.com"};
constexpr PLStoredValue kDDNSInternationalServer{
    .storageKey = "ddnsInternationalServer", .kind = Kind::Text, .defaultText = "https://ddns.voldex.com"};
// A key pattern, not a usable key: pass it through itemKey first. Row "7" gives
// "PLLocalDeviceInfo.7.password".
constexpr PLStoredValue kLocalDevicePassword{
    .storageKey = "PLLocalDeviceInfo.%1.password", .kind = Kind::Text, .store = Store::Secrets};
constexpr PLStoredValue kWiFiPassword{.storageKey = "wifiPassword/%1", .kind = Kind::Text, .store = Store::Secrets};

// The spelling of the key is part of the stored data; respelling it would leave the digests
// already saved out of reach.
constexpr PLStoredValue kRememberedAccountPassword{
    .storageKey = "AccountInfomationList/%1", .kind = Kind::Text, .store = Store::Secrets};
constexpr PLStoredValue kAccountListMigrated{.storageKey = "STORAGE_ACCOUNT_LIST_MIGRATED", .kind = Kind::Flag};

// Kept without a trailing slash, because "/lookup" follows it.
constexpr PLStoredValue kStoreLookupPrefix{
    .storageKey = "STORAGE_STORE_LOOKUP_PREFIX", .kind = Kind::Text, .defaultText = "https://store.voldex.example"};
constexpr PLStoredValue kStoreId{.storageKey = "STORAGE_APP_STORE_ID", .kind = Kind::Text};

constexpr PLStoredValue kShareAppKey{
    .storageKey = "STORAGE_SHARE_APP_KEY", .kind = Kind::Text, .defaultText = "b78a9ded4e385760e524c3e5"};
constexpr PLStoredValue kShareWeChatAppId{
    .storageKey = "STORAGE_SHARE_WECHAT_APP_ID", .kind = Kind::Text, .defaultText = "wx3d92e7b1c05f48ea"};
constexpr PLStoredValue kShareQQAppId{
    .storageKey = "STORAGE_SHARE_QQ_APP_ID", .kind = Kind::Text, .defaultText = "7392068517"};
constexpr PLStoredValue kShareLink{
    .storageKey = "STORAGE_SHARE_LINK", .kind = Kind::Text, .defaultText = "https://store.voldex.example/app/voldex"};
constexpr PLStoredValue kShareSinaRedirectUrl{.storageKey = "STORAGE_SHARE_SINA_REDIRECT_URL",
                                              .kind = Kind::Text,
                                              .defaultText = "https://share.voldex.example/sina/callback"};
constexpr PLStoredValue kShareWeChatSecret{.storageKey = "share.wechat.appSecret",
                                           .kind = Kind::Text,
                                           .store = Store::Secrets,
                                           .defaultText = "9a0c6e2b8d41f57309e6b2c8d4a17f05"};
constexpr PLStoredValue kShareQQKey{
    .storageKey = "share.qq.appKey", .kind = Kind::Text, .store = Store::Secrets, .defaultText = "TqO6gLjy0KsHy0Ot"};

namespace {
// An entry defined above but left out of this list still compiles and works through its own name,
// yet storedValues() does not report it. Add new entries in both places, in the header's order.
constexpr const PLStoredValue *kStoredValues[] = {
    &kLaunchFlag,
    &kAlarmBadge,
    &kHasAlarmEvent,
    &kLastSmsCodeTime,
    &kPushToken,
    &kPushRegistrationId,
    &kPushAppName,
    &kUserInfo,
    &kUserPasswordDigest,
    &kAppModel,
    &kCloudHostMainland,
    &kCloudHostInternational,
    &kCloudCaFile,
    &kCloudStunServer,
    &kLivePlayStyle,
    &kLiveTabBarImages,
    &kLiveDeleteGuideFlag,
    &kLivePTZGuideFlag,
    &kLoginServiceGuideFlag,
    &kPushSwitches,
    &kCloudLiveStreams,
    &kCloudRecordStreams,
    &kLockType,
    &kLockCheckValue,
    &kLockLegacyDigest,
    &kPreferredLanguages,
    &kDeviceFormUserName,
    &kDeviceFormPassword,
    &kDDNSMainlandServer,
    &kDDNSInternationalServer,
    &kLocalDevicePassword,
    &kWiFiPassword,
    &kRememberedAccountPassword,
    &kAccountListMigrated,
    &kStoreLookupPrefix,
    &kStoreId,
    &kShareAppKey,
    &kShareWeChatAppId,
    &kShareQQAppId,
    &kShareLink,
    &kShareSinaRedirectUrl,
    &kShareWeChatSecret,
    &kShareQQKey,
};
} // namespace

// The span views a static array, so it stays valid for the whole run and callers own nothing.
std::span<const PLStoredValue *const> storedValues()
{
    return kStoredValues;
}

QString itemKey(const PLStoredValue &value, const QString &item)
{
    // A single arg() call fills the marker, so a "%1" inside the item's own name is kept
    // literally. For an entry without "%1" Qt logs a warning and returns the key unchanged, which
    // would make all items share one key.
    return QString::fromLatin1(value.storageKey).arg(item);
}

std::span<const PLSetting *const> table()
{
    return kTable;
}

// The position is zero-based: 6 in kPTZSpeed gives 5, and 12 gives -1. A switch has no choices, so
// it gives -1 for any value.
int choiceIndex(const PLSetting &setting, int32_t value)
{
    const auto found = std::find_if(setting.choices.begin(), setting.choices.end(),
                                    [value](const PLSettingChoice &choice) { return choice.value == value; });
    return found == setting.choices.end() ? -1 : static_cast<int>(found - setting.choices.begin());
}

// Works on a const store, so looking never changes it: with a PTZ speed of 12 stored, this returns
// 6 and the 12 remains.
int32_t value(const UserDefaults &defaults, const PLSetting &setting)
{
    return knownStoredValue(defaults, setting).value_or(setting.defaultValue);
}

int32_t read(UserDefaults &defaults, const PLSetting &setting)
{
    // The stored value is captured before the write below, so the result is the default in either
    // case and the store is not read again. A stored speed of 12 returns 6 and is replaced by 6.
    const std::optional<int32_t> stored = knownStoredValue(defaults, setting);
    if (!stored && setting.storesDefaultWhenUnknown) {
        write(defaults, setting, setting.defaultValue);
    }
    return stored.value_or(setting.defaultValue);
}

// The value is not checked against the choices. A number outside them is stored as given, and the
// next read treats it as unknown and falls back to the default.
void write(UserDefaults &defaults, const PLSetting &setting, int32_t value)
{
    // The branch must match the one in knownStoredValue, so that a value is read back with the
    // type it was saved as. Any nonzero value turns a switch on and reads back as 1.
    if (setting.kind == PLSetting::Kind::Switch) {
        defaults.saveBool(value != 0, settingKey(setting));
    } else {
        defaults.saveInteger(value, settingKey(setting));
    }
}

} // namespace PLSettings
