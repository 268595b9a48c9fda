#pragma once
// Layers over a screen: the side menu's backdrop, a sheet, a panel, a guide. A layer holds what lies
// under it as a modal dialog holds its window, for assistive tools as for the pointer:
//
// - what it covers is out of the accessibility tree: a child widget of its parent stacked under it
//   and wholly inside its rectangle is not among the parent's accessible children (the parent's
//   accessible form lists only the others), and a button, switch, list row or other control of the
//   kit's accessible forms that lies wholly under it, however deep, says it is not showing;
// - a press through an assistive tool of a control under it does nothing (held());
// - a layer with a close closes by Esc: the layer of the window with the keyboard shown last and
//   not itself under another (a modal dialog takes its own keys).
//
// What a layer shows and takes from the pointer is its own drawing (a backdrop, a panel laid over
// the controls it stands in for). A control only partly under a layer stays: the pointer reaches
// the rest of it.

#include <functional>

class QWidget;

namespace PLLayers {

// Installs the accessible forms and the Esc watch for the whole application (again is harmless):
// before the first window is shown.
void install();

// Makes `layer` (a child widget, shown or hidden) a layer over its parent's other children; `close`
// is what Esc does while it is the top layer (none: Esc passes it by). Again replaces the close.
void setLayer(QWidget *layer, std::function<void()> close = {});

// Whether a shown layer lies over the whole of `widget`'s visible part.
bool covered(const QWidget *widget);

// Whether an assistive tool's press of `widget` must do nothing: it is under a shown layer or held
// by a modal dialog.
bool held(const QWidget *widget);

// An assistive tool's press of `widget`, run after the call returns as a click is delivered (a press
// that opens a dialog or replaces the widget does not hold the caller), and only while the widget
// is there, on and not held.
void pressLater(QWidget *widget, std::function<void()> press);

} // namespace PLLayers
