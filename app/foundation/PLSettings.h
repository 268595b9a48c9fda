#pragma once
// The user's settings, each declared once (PLSettings.cpp): the key it is stored under, its kind, its
// choices with the texts shown for them, its default and the title of its row. The settings screen
// makes one row for each entry of table(), in its order, and every reader reads a setting through its
// entry (PLAppStorage::setting, or read() over a store of its own), so a new setting is one entry.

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
} // namespace PLSettings
