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
            if (focus && pressed && pressed->isWindow() == false && isTextField(focus) && pressed != focus &&
                !focus->isAncestorOf(pressed) && !isTextField(pressed)) {
                focus->clearFocus();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

class CollectionViewsLeftToRight : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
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
} // namespace

void PLKeyboardManager::enable()
{
    if (keyboardFilter() || !qApp) {
        return;
    }
    auto *filter = new TouchOutsideEndsEditing;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
    keyboardFilter() = filter;
}

bool PLKeyboardManager::isEnabled()
{
    return !keyboardFilter().isNull();
}

void PLKeyboardManager::disable()
{
    delete keyboardFilter().data();
}

void PLCollectionViewAppearance::forceLeftToRight()
{
    if (collectionFilter() || !qApp) {
        return;
    }
    auto *filter = new CollectionViewsLeftToRight;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
    collectionFilter() = filter;
}

bool PLCollectionViewAppearance::isForced()
{
    return !collectionFilter().isNull();
}
