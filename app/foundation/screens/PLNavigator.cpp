/*
 * Finds the navigator a widget sits under by climbing from the widget through its parents.
 */
#include "foundation/screens/PLNavigator.h"

#include <QWidget>

PLNavigator *PLNavigator::of(const QWidget *widget)
{
    for (QWidget *at = const_cast<QWidget *>(widget); at; at = at->parentWidget()) {
        if (auto *navigator = dynamic_cast<PLNavigator *>(at)) {
            return navigator;
        }
    }
    return nullptr;
}
