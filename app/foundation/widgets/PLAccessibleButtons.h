#pragma once
// How screen readers and other assistive tools press the program's buttons.
//
// Qt's own accessible form of a checkable button offers a "Toggle" action that flips the checked
// state without a click, so a handler connected to `clicked` (the tool bars, the tick boxes of the
// camera lists, whose handlers own the state, the on/off switches) never hears of it. Installed, the
// factory below gives push buttons, check boxes, switches and tool buttons (but those with a menu)
// an accessible form whose press and toggle are both the pointer's click (delivered as Qt delivers a
// press: shortly after the call returns, so a handler that opens a dialog does not hold the caller),
// and which a layer or a modal dialog over the button holds (PLLayers::held). Whether a button is
// checkable is read at each call: Qt keeps one accessible form per widget from its first query,
// which may come before setCheckable.

class QAccessibleInterface;
class QObject;

namespace PLAccessibleButtons {

// Installs the factory for the whole application (again is harmless).
void install();

// The accessible form the factory makes for `object` (nullptr when Qt's own serves it: not a push
// button, a check box, a switch nor a tool button without a menu).
QAccessibleInterface *create(QObject *object);

} // namespace PLAccessibleButtons
