/*
 * Carries a drag at the left edge of a home screen to the container that holds the menu. The strip
 * reports each step with its distance from the press, and panGestureRecognized looks up the
 * navigator and forwards it. The strip exists only after initListener has run, so resizing has to
 * allow for its absence.
 */
#include "foundation/screens/PLBaseHomeViewController.h"

#include "foundation/screens/PLNavigator.h"

#include "foundation/widgets/UIKitExtensions.h"

#include <QApplication>
#include <QMouseEvent>

// A transparent strip along the left edge of a home screen that turns mouse drags into pan steps.
class PLMenuEdgePanArea : public QWidget {
public:
    explicit PLMenuEdgePanArea(PLBaseHomeViewController *home) : QWidget(home), home_(home)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        // Global coordinates keep the distance right even if the strip itself moves while the menu
        // is pulled. A press at x = 5 and a move to x = 120 report 115; a move to the left gives a
        // negative value.
        startX_ = event->globalPosition().toPoint().x();
        dragging_ = true;
        home_->panGestureRecognized(Qt::GestureStarted, 0);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (dragging_) {
            home_->panGestureRecognized(Qt::GestureUpdated, event->globalPosition().toPoint().x() - startX_);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing another button does not end the drag.
        if (dragging_ && event->button() == Qt::LeftButton) {
            dragging_ = false;
            home_->panGestureRecognized(Qt::GestureFinished, event->globalPosition().toPoint().x() - startX_);
        }
    }

private:
    PLBaseHomeViewController *home_;
    int startX_ = 0;
    bool dragging_ = false;
};

PLBaseHomeViewController::PLBaseHomeViewController(QWidget *parent) : PLBaseViewController(parent) {}

void PLBaseHomeViewController::initListener()
{
    PLBaseViewController::initListener();
    addMenuGestureRecognizer();
}

void PLBaseHomeViewController::addMenuGestureRecognizer()
{
    // A second call must not stack another strip over the first.
    if (edgeArea_) {
        return;
    }
    edgeArea_ = new PLMenuEdgePanArea(this);
    edgeArea_->setGeometry(0, 0, kEdgePanWidth, height());
    edgeArea_->raise();
    // A child made after its parent is already visible stays hidden until it is shown.
    edgeArea_->show();
}

QWidget *PLBaseHomeViewController::menuGestureArea() const
{
    return edgeArea_;
}

void PLBaseHomeViewController::panGestureRecognized(Qt::GestureState state, int translationX)
{
    PLNavigator *navigator = PLNavigator::of(this);
    // Outside a container there is no menu to move, so the step is dropped.
    if (!navigator) {
        return;
    }
    // The navigator is an interface, so its widget side is reached by a cast that may give null;
    // the focus is then left alone.
    auto *container = dynamic_cast<QWidget *>(navigator);
    if (QWidget *focus = QApplication::focusWidget(); focus && container && container->isAncestorOf(focus)) {
        focus->clearFocus();
    }
    navigator->dragMenu(state, translationX);
}

void PLBaseHomeViewController::resizeEvent(QResizeEvent *event)
{
    PLBaseViewController::resizeEvent(event);
    if (edgeArea_) {
        // No layout manages the strip, so its height is set by hand, and it is raised again above
        // siblings added since.
        edgeArea_->setGeometry(0, 0, kEdgePanWidth, height());
        edgeArea_->raise();
    }
}
