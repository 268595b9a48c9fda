#pragma once
// Popup menus (the action sheets) appear at the control that opened them: under it, or above it
// when the screen has no room below, however the control was pressed. A screen reader's press has
// no pointer near the control, so a menu placed by anything else would open far from where the
// reader is.

class QMenu;
class QWidget;

namespace PLPopupMenus {

// Pops `menu` up at `control`; without a control (a call that no control's press made), over the
// middle of `owner`.
void popUpAt(QMenu *menu, const QWidget *control, const QWidget *owner);

} // namespace PLPopupMenus
