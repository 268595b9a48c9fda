#pragma once
// Application-wide input helpers switched on at launch: a click outside the text field being edited
// ends the editing (the field loses focus); with a right-to-left interface, icon-mode list views
// (the collection views) still lay out left to right.

class QObject;

struct PLKeyboardManager {
    static void enable();
    static bool isEnabled();
    static void disable();
};

struct PLCollectionViewAppearance {
    // Every icon-mode list view polished from now on lays out left to right.
    static void forceLeftToRight();
    static bool isForced();
};
