#include "foundation/widgets/PLModalDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>

namespace {

// Set on a dialog while its fitting waits to run.
constexpr char kFitPendingProperty[] = "plFitPending";

QWidget *ownerWindow(const QWidget *dialog)
{
    QWidget *parent = dialog->parentWidget();
    return parent ? parent->window() : nullptr;
}

// Whether `window` was opened over `owner`, directly or through other windows.
bool belongsTo(const QWidget *window, const QWidget *owner)
{
    for (const QWidget *w = ownerWindow(window); w; w = ownerWindow(w)) {
        if (w == owner) {
            return true;
        }
    }
    return false;
}

// The dialog as wide as its window at most, its texts wrapped, and inside the window: one that is
// not (made narrower, or placed elsewhere by the window manager when it was mapped) is centred over
// the window.
void fitToOwner(QDialog *dialog)
{
    dialog->setProperty(kFitPendingProperty, false);
    QWidget *owner = ownerWindow(dialog);
    if (!owner || !dialog->isVisible() || !owner->isVisible()) {
        return;
    }
    const int room = owner->width() - 2 * PLModalDialogs::kWindowMargin;
    if (room <= 0) {
        return;
    }
    const QSize decoration = dialog->frameGeometry().size() - dialog->size();
    if (dialog->width() > room) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (box) {
            for (QLabel *label : box->findChildren<QLabel *>()) {
                label->setWordWrap(true);
            }
        }
        QLayout *layout = dialog->layout();
        int width = std::max(room, dialog->minimumSizeHint().width());
        int height = dialog->height();
        if (layout) {
            layout->activate();
            width = std::max(room, layout->totalMinimumSize().width());
            height =
                layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
        }
        if (box) {
            // A message box keeps a fixed size of its own making; this one replaces it.
            box->setFixedSize(width, height);
            QCoreApplication::removePostedEvents(box, QEvent::LayoutRequest);
        } else {
            dialog->resize(width, std::max(height, dialog->minimumHeight()));
        }
    }
    const QRect frame(dialog->frameGeometry().topLeft(), dialog->size() + decoration);
    const QRect ownerFrame = owner->frameGeometry();
    if (ownerFrame.contains(frame)) {
        return;
    }
    const QPoint centre = ownerFrame.center();
    const QPoint place(centre.x() - frame.width() / 2, centre.y() - frame.height() / 2);
    if (place != frame.topLeft()) {
        dialog->move(place);
    }
}

class DialogWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::LayoutRequest:
        case QEvent::Move:
            // After the dialog's own sizing, which the first two start, and after the window
            // manager's placement, which moves it.
            if (auto *dialog = qobject_cast<QDialog *>(watched);
                dialog && dialog->isWindow() && !dialog->property(kFitPendingProperty).toBool()) {
                dialog->setProperty(kFitPendingProperty, true);
                QPointer<QDialog> guarded(dialog);
                QMetaObject::invokeMethod(
                    dialog,
                    [guarded] {
                        if (guarded) {
                            fitToOwner(guarded);
                        }
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return false;
    }
};

QPointer<DialogWatch> gWatch;

} // namespace

void PLModalDialogs::install()
{
    if (!gWatch) {
        gWatch = new DialogWatch(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(gWatch);
    }
}

bool PLModalDialogs::heldByModal(const QWidget *widget)
{
    const QWidget *window = widget ? widget->window() : nullptr;
    if (!window) {
        return false;
    }
    for (QWidget *top : QApplication::topLevelWidgets()) {
        const auto *dialog = qobject_cast<const QDialog *>(top);
        if (!dialog || dialog == window || !dialog->isVisible() || dialog->windowModality() == Qt::NonModal ||
            belongsTo(window, dialog)) {
            continue;
        }
        if (dialog->windowModality() == Qt::ApplicationModal || belongsTo(dialog, window)) {
            return true;
        }
    }
    return false;
}
