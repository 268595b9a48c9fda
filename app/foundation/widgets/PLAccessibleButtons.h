#pragma once
// What a screen reader's press on a checkable push button does. Qt offers such a button's only
// accessible action, "Toggle", as a bare toggle(): the mark flips, but clicked() never comes, and the
// application's buttons act on clicked() (their marks follow the screen's state, not the press).
// Installed once before any window shows, the accessible toggle clicks the button, as the pointer
// and the keyboard do.

namespace PLAccessibleButtons {

// Puts the application's accessible interface in front of Qt's for every push button.
void install();

} // namespace PLAccessibleButtons
