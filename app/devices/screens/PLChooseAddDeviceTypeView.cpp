/*
 * Dims what lies behind it and offers three buttons in a small panel. A button click goes through
 * onClick to the delegate, which can hand the same pointer to screenIdentifierFor to learn which
 * screen to open. The view starts hidden, and a press beside the panel hides it; after a button
 * click it stays up until other code hides it.
 */
#include "devices/screens/PLChooseAddDeviceTypeView.h"

#include "devices/screens/PLAddDeviceViewController.h"
#include "devices/screens/PLAutoSearchDeviceViewController.h"
#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLLayers.h"
#include "foundation/screens/PLScreenNames.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

PLChooseAddDeviceTypeView *PLChooseAddDeviceTypeView::instanceView(QWidget *parent)
{
    // The parent deletes the chooser; with a null parent that falls to the caller.
    return new PLChooseAddDeviceTypeView(parent);
}

QString PLChooseAddDeviceTypeView::screenIdentifierFor(const QPushButton *sender) const
{
    if (!sender) {
        return {};
    }
    if (sender == autoAdd_) {
        return QLatin1String(PLAutoSearchDeviceViewController::kIdentifier);
    }
    if (sender == manualAdd_) {
        return QLatin1String(PLAddDeviceViewController::kIdentifier);
    }
    if (sender == scanAdd_) {
        return QLatin1String(PLScreenNames::kScanQRCodeScreen);
    }
    return {};
}

PLChooseAddDeviceTypeView::PLChooseAddDeviceTypeView(QWidget *parent) : QWidget(parent)
{
    // An explicit hide keeps the chooser out of sight when its parent is shown, which would
    // otherwise show it too.
    hide();
    PLLayers::setLayer(this, [this] { tap(); }); // what it covers waits until a choice or Esc
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("choosePanel"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(QStringLiteral("#choosePanel{background:white;border-radius:4px;}"
                                         "QPushButton{border:none;font-size:15px;color:#333333;padding:10px;"
                                         "text-align:left;}"
                                         "QPushButton:pressed{background:#e8f1fb;}"));
    auto *layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    autoAdd_ = new QPushButton(PLLocalizedString(kAutoAddText), panel_);
    manualAdd_ = new QPushButton(PLLocalizedString(kManualAddText), panel_);
    scanAdd_ = new QPushButton(PLLocalizedString(kScanAddText), panel_);
    for (QPushButton *button : {autoAdd_, manualAdd_, scanAdd_}) {
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, button] { onClick(button); });
    }
    // The width is fixed first, so adjustSize finds the height for 150 and resizeEvent can place
    // the panel by its final width.
    panel_->setFixedWidth(150);
    panel_->adjustSize();
}

void PLChooseAddDeviceTypeView::onClick(QPushButton *sender)
{
    if (delegate_) {
        delegate_->onClick(sender);
    }
}

void PLChooseAddDeviceTypeView::tap()
{
    hide();
}

void PLChooseAddDeviceTypeView::mousePressEvent(QMouseEvent *event)
{
    // Presses in the panel's 4 pixel margins arrive here too, because a plain QWidget passes them
    // to its parent; the test keeps them from closing the chooser.
    if (!panel_->geometry().contains(event->position().toPoint())) {
        tap();
    }
    event->accept();
}

void PLChooseAddDeviceTypeView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 60));
}

// A view 360 wide puts the panel at x = 360 - 150 - 6 = 204.
void PLChooseAddDeviceTypeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel hangs under the top right corner, where the add button is.
    panel_->move(width() - panel_->width() - 6, 4);
}
