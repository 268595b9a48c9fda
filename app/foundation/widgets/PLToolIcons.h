#pragma once
// The icons of the tool buttons. Each tool has a freedesktop icon name, taken from the desktop's icon
// theme (Adwaita when the desktop names none), and a drawing of its own bundled under ":/icons" for
// a theme without that icon. An icon button shows only its icon; its name is its tool tip and its
// accessible name.

#include <QIcon>
#include <QString>

class QAbstractButton;

namespace PLToolIcons {

struct Tool {
    const char *themeName; // freedesktop icon name; null: always the bundled drawing
    const char *bundled;   // ":/icons/<bundled>.svg"
};

inline constexpr Tool kSnapshot{"camera-photo", "snapshot"};
inline constexpr Tool kRecord{"media-record", "record"};
inline constexpr Tool kSound{"audio-volume-high", "sound"};
inline constexpr Tool kZoom{"zoom-in", "zoom"};
inline constexpr Tool kPTZ{"transform-move", "ptz"};
inline constexpr Tool kStream{"video-display", "stream"};
inline constexpr Tool kPause{"media-playback-pause", "pause"};
inline constexpr Tool kPlay{"media-playback-start", "play"};
inline constexpr Tool kSlower{"media-seek-backward", "slower"};
inline constexpr Tool kFaster{"media-seek-forward", "faster"};
inline constexpr Tool kCalendar{"x-office-calendar", "calendar"};
inline constexpr Tool kScan{"scanner", "scan"};
inline constexpr Tool kGrid{"view-grid", "grid"};
// The show-password eye: drawn by the program on every desktop (no theme has one under one name).
inline constexpr Tool kShowPassword{nullptr, "eye"};

// The theme's icon, else (or for a tool without a theme name) the bundled one.
QIcon icon(const Tool &tool);
// The bundled drawing alone.
QIcon bundledIcon(const Tool &tool);
// Shows the tool's icon instead of a text; `name` (localised by the caller) becomes the tool tip and
// the accessible name.
void makeIconButton(QAbstractButton *button, const Tool &tool, const QString &name);
// The eye button beside a password field: checkable, named "show password" in the interface's language.
void makeShowPasswordButton(QAbstractButton *button);

} // namespace PLToolIcons
