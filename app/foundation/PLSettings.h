#pragma once
// Every key the application stores a value under, each declared once (PLSettings.cpp), in two kinds of
// entry. The user's settings (PLSetting): the key, its kind, its choices with the texts shown for them,
// its default and the title of its row; the settings screen makes one row for each entry of table(), in
// its order, and every reader reads a setting through its entry (PLAppStorage::setting, or read() over
// a store of its own), so a new setting is one entry. The other stored values (PLStoredValue): the
// key, the store, the kind and the default, named through the entry by their one reader and writer; a
// screen's remembered choice is one of these. The stored keys and values are those of every earlier
// version: an entry's key never changes.

#include <QString>

#include <cstdint>
#include <span>

class UserDefaults;

// One value a setting may take and the text shown for it (a translation key; a text without a
// translation shows as it stands).
struct PLSettingChoice {
    int32_t value;
    const char *text;
};

struct PLSetting {
    enum class Kind {
        // An integer, one of `choices`, picked on the single-choice screen; the row shows its text.
        Choice,
        // A flag stored as a boolean, turned by the switch of its row; its value reads 0 or 1.
        Switch,
    };

    const char *storageKey;
    Kind kind;
    // Translation key of its row's title; the row's accessible name is its translation.
    const char *title;
    // Object name of its row: the button of a choice, the switch of a flag.
    const char *rowName;
    int32_t defaultValue;
    std::span<const PLSettingChoice> choices = {};
    // A stored value that is not one of the choices (absent included) reads as the default; true: the
    // default is then stored in its place.
    bool storesDefaultWhenUnknown = false;
    // A value that shows only from the next start: the note the settings screen shows when one is
    // chosen (translation key), and the test of a value.
    const char *nextStartNote = nullptr;
    bool (*waitsForNextStart)(int32_t value) = nullptr;
};

// A value the application keeps under a key of its own, outside the settings screen's rows: the
// program's flags and counts, a screen's remembered choice, addresses an administrator may set, the
// secrets. Each is one entry below (PLSettings.cpp): its key, the store that holds it, its kind and
// what a missing value reads as; its reader and writer name the key through the entry.
struct PLStoredValue {
    enum class Store {
        Settings, // the user-defaults store (UserDefaults): the settings file
        Secrets,  // the secret store (SecretStore), never the settings file
    };
    enum class Kind {
        Flag,
        Integer,
        Real,
        Text,
        JsonText, // a JSON object as compact text
        List,
        Map,   // from a name (a device's id, a serial number) to a value, each read with the default
        Value, // a plain value as it was given (a date and time)
    };

    // The key; one per item where it holds "%1", which itemKey replaces with the item's name (an
    // account, a network, a device's row).
    const char *storageKey;
    Kind kind;
    Store store = Store::Settings;
    // What a missing value reads as: the text of a text, the number of a number or flag (0: none).
    const char *defaultText = "";
    int64_t defaultValue = 0;
};

namespace PLSettings {
// Snapshots taken by one press of the snapshot button, in live view and playback.
extern const PLSetting kCaptureCount;
// Seconds an instant playback goes back.
extern const PLSetting kInstantPlaybackTime;
// Speed of the PTZ commands, 1 to 9.
extern const PLSetting kPTZSpeed;
// The window keeps its orientation instead of following the screen's.
extern const PLSetting kRotateLock;
// The interface language (an integer of PLLanguageChoice), installed at the next start.
extern const PLSetting kInterfaceLanguage;

// Every setting, in the order of the settings screen's rows.
std::span<const PLSetting *const> table();

// The stored value (see PLSetting); read() stores the default when the entry asks for it, value()
// never writes.
int32_t read(UserDefaults &defaults, const PLSetting &setting);
int32_t value(const UserDefaults &defaults, const PLSetting &setting);
void write(UserDefaults &defaults, const PLSetting &setting, int32_t value);
// Index of a value among the choices; -1 when it is none of them.
int choiceIndex(const PLSetting &setting, int32_t value);

// The program's own state, kept across runs (PLAppStorage): the first launch done, the alarm badge and
// "an alarm came in meanwhile", the last verification code's time, the push service's registration.
extern const PLStoredValue kLaunchFlag;
extern const PLStoredValue kAlarmBadge;
extern const PLStoredValue kHasAlarmEvent;
extern const PLStoredValue kLastSmsCodeTime;
extern const PLStoredValue kPushToken;
extern const PLStoredValue kPushRegistrationId;
extern const PLStoredValue kPushAppName;
// The signed-in cloud user (its record, its password digest) and which cloud service it uses (1
// mainland, 3 international; a missing one follows the interface language).
extern const PLStoredValue kUserInfo;
extern const PLStoredValue kUserPasswordDigest;
extern const PLStoredValue kAppModel;
// Addresses of the cloud services, the extra certificate authorities and STUN server of its requests.
extern const PLStoredValue kCloudHostMainland;
extern const PLStoredValue kCloudHostInternational;
extern const PLStoredValue kCloudCaFile;
extern const PLStoredValue kCloudStunServer;
// The screens' remembered choices: the live panes' PTZ play style, the live tool bar's pictures, the
// guides already shown, each device's alarm push switch, each cloud device's live and playback stream
// types (by serial number).
extern const PLStoredValue kLivePlayStyle;
extern const PLStoredValue kLiveTabBarImages;
extern const PLStoredValue kLiveDeleteGuideFlag;
extern const PLStoredValue kLivePTZGuideFlag;
extern const PLStoredValue kLoginServiceGuideFlag;
extern const PLStoredValue kPushSwitches;
extern const PLStoredValue kCloudLiveStreams;
extern const PLStoredValue kCloudRecordStreams;
// The application lock (PLLockPassword): its type (9000 none, 9001 digits, 9002 pattern; 0 when
// missing), the check value of its password, and an earlier version's unsalted digest.
extern const PLStoredValue kLockType;
extern const PLStoredValue kLockCheckValue;
extern const PLStoredValue kLockLegacyDigest;
// The user's preferred languages (the first is the preferred one).
extern const PLStoredValue kPreferredLanguages;
// Values the device forms start from (written by an administrator or a test), the password of each
// device added by address (by its row in the device store) and of each Wi-Fi network set up.
extern const PLStoredValue kDeviceFormUserName;
extern const PLStoredValue kDeviceFormPassword;
extern const PLStoredValue kDDNSMainlandServer;
extern const PLStoredValue kDDNSInternationalServer;
extern const PLStoredValue kLocalDevicePassword;
extern const PLStoredValue kWiFiPassword;
// The sign-in screen's remembered accounts: the password digest of each, and whether an earlier
// version's list was moved (it is never read again).
extern const PLStoredValue kRememberedAccountPassword;
extern const PLStoredValue kAccountListMigrated;
// The store's lookup of a new version: the address before "/lookup" and the application's store id.
extern const PLStoredValue kStoreLookupPrefix;
extern const PLStoredValue kStoreId;
// The sharing client's application keys, its link and redirect address; its two secrets (the built-in
// value is stored at the first use).
extern const PLStoredValue kShareAppKey;
extern const PLStoredValue kShareWeChatAppId;
extern const PLStoredValue kShareQQAppId;
extern const PLStoredValue kShareLink;
extern const PLStoredValue kShareSinaRedirectUrl;
extern const PLStoredValue kShareWeChatSecret;
extern const PLStoredValue kShareQQKey;

// Every stored value besides the settings screen's rows, in the order above.
std::span<const PLStoredValue *const> storedValues();
// The key of one item of an entry kept per item ("%1" in its key).
QString itemKey(const PLStoredValue &value, const QString &item);
} // namespace PLSettings
