#include "foundation/PLSettings.h"

#include "foundation/PLLanguage.h"
#include "foundation/UserDefaults.h"

#include <QString>

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr PLSettingChoice kCaptureCountChoices[] = {{1, "1x"}};
constexpr PLSettingChoice kInstantPlaybackChoices[] = {{15, "15s"}};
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
    return PLLanguage::resolve(static_cast<PLLanguageChoice>(value), PLLanguage::systemLanguage()) !=
           PLLanguage::current();
}

QString settingKey(const PLSetting &setting)
{
    return QLatin1String(setting.storageKey);
}

// The stored value when it is one the setting takes: any flag, a choice's value.
std::optional<int32_t> knownStoredValue(const UserDefaults &defaults, const PLSetting &setting)
{
    const QString key = settingKey(setting);
    if (!defaults.hasKey(key)) {
        return std::nullopt;
    }
    if (setting.kind == PLSetting::Kind::Switch) {
        return int32_t{defaults.boolForKey(key)};
    }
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

constexpr PLSetting kInterfaceLanguage{.storageKey = "STORAGE_INTERFACE_LANGUAGE",
                                       .kind = PLSetting::Kind::Choice,
                                       .title = "语言",
                                       .rowName = "languageButton",
                                       .defaultValue = static_cast<int32_t>(PLLanguageChoice::System),
                                       .choices = kLanguageChoices,
                                       .nextStartNote = "新的语言在程序下次启动时生效",
                                       .waitsForNextStart = languageWaitsForNextStart};

namespace {
constexpr std::array<const PLSetting *, 5> kTable{&kCaptureCount, &kInstantPlaybackTime, &kPTZSpeed, &kRotateLock,
                                                  &kInterfaceLanguage};
} // namespace

std::span<const PLSetting *const> table()
{
    return kTable;
}

int choiceIndex(const PLSetting &setting, int32_t value)
{
    const auto found = std::find_if(setting.choices.begin(), setting.choices.end(),
                                    [value](const PLSettingChoice &choice) { return choice.value == value; });
    return found == setting.choices.end() ? -1 : static_cast<int>(found - setting.choices.begin());
}

int32_t value(const UserDefaults &defaults, const PLSetting &setting)
{
    return knownStoredValue(defaults, setting).value_or(setting.defaultValue);
}

int32_t read(UserDefaults &defaults, const PLSetting &setting)
{
    const std::optional<int32_t> stored = knownStoredValue(defaults, setting);
    if (!stored && setting.storesDefaultWhenUnknown) {
        write(defaults, setting, setting.defaultValue);
    }
    return stored.value_or(setting.defaultValue);
}

void write(UserDefaults &defaults, const PLSetting &setting, int32_t value)
{
    if (setting.kind == PLSetting::Kind::Switch) {
        defaults.saveBool(value != 0, settingKey(setting));
    } else {
        defaults.saveInteger(value, settingKey(setting));
    }
}

} // namespace PLSettings
