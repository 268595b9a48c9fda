#pragma once
// Lists whose rows are widgets, as screen readers and other assistive tools see them.
//
// Qt shows a QListWidget to assistive tools through its model's cells: a cell carries the item's
// own text (none for a row drawn by its item widget), a "Toggle" that only selects it (nothing in a
// list without selection), and no children, so the texts, buttons and switches of a row widget
// reach no screen reader. A list marked with exposeRows() is shown instead as a list of its row
// widgets, each a list item: its name the row widget's accessible name (the row's whole text, which
// its labels may show cut), else its item's text, else its labels' texts; its press the action set
// with setRowPress (none without one); its children the row's own widgets. Every row of such a list
// has an item widget.

#include <functional>

class QAccessibleInterface;
class QListWidget;
class QObject;
class QWidget;

namespace PLAccessibleRows {

// Installs the factory for the whole application (again is harmless).
void install();

// Shows `list`'s row widgets to assistive tools as its items (before its first rows are added).
void exposeRows(QListWidget *list);

// What an assistive tool's press of the row does (run on the GUI thread after the call returns);
// an empty function takes the press away.
void setRowPress(QWidget *row, std::function<void()> press);

// The accessible form the factory makes for `object` (nullptr when Qt's own serves it).
QAccessibleInterface *create(QObject *object);

} // namespace PLAccessibleRows
