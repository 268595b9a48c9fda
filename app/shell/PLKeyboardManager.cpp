/*
 * Installs two event filters on the application object, where they see events before the target
 * widgets do. One ends text editing on a mouse press elsewhere, the other fixes the direction of
 * icon-mode lists. Each filter is tracked by a static QPointer that installOnce fills and the
 * state queries test. The pointer turns null when its filter is deleted, so the keyboard filter
 * can be enabled again after disable.
 */
#include "shell/PLKeyboardManager.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {
// Spin boxes count as well: their inner line edit passes its focus to the spin box, so that is the
// widget reported as focused.
bool isTextField(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

class TouchOutsideEndsEditing : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            QWidget *focus = QApplication::focusWidget();
            auto *pressed = qobject_cast<QWidget *>(watched);
            // A press inside the field, such as on the viewport of a text edit, keeps the focus.
            // So does a press on another text field, which takes the focus by itself. Objects that
            // aren't widgets are passed over.
            if (focus && pressed && isTextField(focus) && pressed != focus && !focus->isAncestorOf(pressed) &&
                !isTextField(pressed)) {
                focus->clearFocus();
            }
        }
        // The base filter returns false, so the press still reaches the widget under the pointer.
        return QObject::eventFilter(watched, event);
    }
};

class CollectionViewsLeftToRight : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends Polish before a widget is first shown, so the direction is in place for the
        // first display. A view has to be in icon mode by then to be caught.
        if (event->type() == QEvent::Polish) {
            if (auto *list = qobject_cast<QListView *>(watched); list && list->viewMode() == QListView::IconMode) {
                list->setLayoutDirection(Qt::LeftToRight);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QPointer<QObject> &keyboardFilter()
{
    static QPointer<QObject> filter;
    return filter;
}

QPointer<QObject> &collectionFilter()
{
    static QPointer<QObject> filter;
    return filter;
}

// Installs a filter of the whole application once; it lives as long as the application.
void installOnce(QPointer<QObject> &slot, QObject *(*make)())
{
    // A second call changes nothing while the filter lives. Before the application object exists
    // the call has no effect and has to be repeated later.
    if (slot || !qApp) {
        return;
    }
    QObject *filter = make();
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
    slot = filter;
}
} // namespace

void PLKeyboardManager::enable()
{
    installOnce(keyboardFilter(), []() -> QObject * { return new TouchOutsideEndsEditing; });
}

bool PLKeyboardManager::isEnabled()
{
    return !keyboardFilter().isNull();
}

void PLKeyboardManager::disable()
{
    // Destroying a QObject also takes it off the objects it filters. If the filter isn't
    // installed, this deletes null, which does nothing.
    delete keyboardFilter().data();
}

void PLCollectionViewAppearance::forceLeftToRight()
{
    installOnce(collectionFilter(), []() -> QObject * { return new CollectionViewsLeftToRight; });
}

bool PLCollectionViewAppearance::isForced()
{
    return !collectionFilter().isNull();
}
