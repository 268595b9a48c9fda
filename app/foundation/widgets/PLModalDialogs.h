#pragma once
// Dialogs over the program's window, for the pointer and for assistive tools alike.
//
// A modal dialog holds what it covers: Qt keeps the pointer and the keys from the windows a modal
// dialog blocks, and heldByModal() tells the same to every other way in (a screen reader's press
// goes through the accessible forms, which ask it through PLLayers::held before they act). Only
// dialogs hold: the busy indicator, which swallows the pointer while it spins, is no dialog. A
// dialog that would be wider than the window it belongs to is made as wide as that window (its
// texts wrap) and centred over it.

class QWidget;

namespace PLModalDialogs {

// Installs the watch for the whole application (again is harmless): before the first dialog opens.
void install();

// Whether a modal dialog shown holds the window `widget` is in: an application-modal one any window
// but its own and those opened over it, a window-modal one the window it belongs to and that
// window's owners.
bool heldByModal(const QWidget *widget);

// The room a dialog keeps to its window's sides, in pixels.
inline constexpr int kWindowMargin = 12;

} // namespace PLModalDialogs
