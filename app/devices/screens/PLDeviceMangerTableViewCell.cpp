/*
 * Holds two widgets. The row builds three groups of action buttons and shows one at a time; a
 * click runs the member function bound to that button, which hands the button itself to the
 * delegate. A new row shows the local group and has no delegate until setCellWithDelegate, and one
 * of the show calls picks another group. The second widget is a button that paints a picture, or
 * an arc in its place, with a title that shrinks to fit.
 */
#include "devices/screens/PLDeviceMangerTableViewCell.h"

#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLBaseWidgets.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>

PLDeviceMangerTableViewCell::PLDeviceMangerTableViewCell(QWidget *parent) : TOBRTableViewCell(parent)
{
    setObjectName(QLatin1String(kReuseIdentifier));
    setFixedHeight(kHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Gives a group its own row layout, which addButton later reaches through the group, so a
    // group needs a layout before it gets buttons.
    auto group = [&] {
        auto *view = new QWidget(this);
        auto *row = new QHBoxLayout(view);
        row->setContentsMargins(8, 4, 8, 4);
        layout->addWidget(view);
        return view;
    };
    dmCloudView_ = group();
    dmDeleteButtonInCloud_ = addButton(dmCloudView_, "删除", &PLDeviceMangerTableViewCell::onDeleteButton);
    dmShareButton_ = addButton(dmCloudView_, "分享", &PLDeviceMangerTableViewCell::onShareButtonClick);
    dmEditButtonInCloud_ = addButton(dmCloudView_, "编辑", &PLDeviceMangerTableViewCell::onEditButton);
    // The upgrade button lives in the "not supported" view, which every row shows.
    notSupportUpgradeView_ = new QWidget(dmCloudView_);
    auto *upgradeRow = new QHBoxLayout(notSupportUpgradeView_);
    upgradeRow->setContentsMargins(0, 0, 0, 0);
    dmCloudView_->layout()->addWidget(notSupportUpgradeView_);
    dmUpgradeButtonInCloud_ =
        addButton(notSupportUpgradeView_, "云升级", &PLDeviceMangerTableViewCell::onUpgradeButtonClick);
    // Gets no content here; setCellWithDelegate hides it, and a hidden widget takes no room in the
    // row.
    supportUpgradeView_ = new QWidget(dmCloudView_);
    dmCloudView_->layout()->addWidget(supportUpgradeView_);
    dmNetworkTestButtonInCloud_ =
        addButton(dmCloudView_, "网络测试", &PLDeviceMangerTableViewCell::onNetworkTestButtonClick);

    dmShareView_ = group();
    dmEditButtonInShare_ = addButton(dmShareView_, "编辑", &PLDeviceMangerTableViewCell::onEditButton);
    dmDeleteButtonInShare_ = addButton(dmShareView_, "删除", &PLDeviceMangerTableViewCell::onDeleteButton);
    dmNetworkTestInShare_ = addButton(dmShareView_, "网络测试", &PLDeviceMangerTableViewCell::onNetworkTestButtonClick);

    dmLocalView_ = group();
    dmEditButtonInLocal_ = addButton(dmLocalView_, "编辑", &PLDeviceMangerTableViewCell::onEditButton);
    dmDeleteButtonInLocal_ = addButton(dmLocalView_, "删除", &PLDeviceMangerTableViewCell::onDeleteButton);
    // Without this the three groups would stand side by side until the first show call.
    showLocalView();
}

QPushButton *PLDeviceMangerTableViewCell::addButton(QWidget *group, const char *text,
                                                    void (PLDeviceMangerTableViewCell::*action)(QPushButton *))
{
    auto *button = new QPushButton(group);
    // A row's buttons share the list's width, however many the device's kind shows: a text wider
    // than its share (five buttons of a cloud device in English) takes two lines.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    PLFittedButtonText::apply(button, PLLocalizedString(text));
    group->layout()->addWidget(button);
    // The button is captured along with its action, so one function can serve the delete buttons
    // of three groups and the delegate still learns which was clicked.
    connect(button, &QPushButton::clicked, this, [this, button, action] { (this->*action)(button); });
    return button;
}

void PLDeviceMangerTableViewCell::showCloudView()
{
    dmCloudView_->show();
    dmShareView_->hide();
    dmLocalView_->hide();
}

void PLDeviceMangerTableViewCell::showShareView()
{
    dmCloudView_->hide();
    dmShareView_->show();
    dmLocalView_->hide();
}

void PLDeviceMangerTableViewCell::showLocalView()
{
    dmCloudView_->hide();
    dmShareView_->hide();
    dmLocalView_->show();
}

void PLDeviceMangerTableViewCell::setCellWithDelegate(PLDeviceMangerTableViewCellDelegate *delegate)
{
    // Kept as a plain pointer: the delegate must outlive the row or be replaced, by null if need
    // be, before it goes.
    delegate_ = delegate;
    supportUpgradeView_->hide();
    notSupportUpgradeView_->show();
}

void PLDeviceMangerTableViewCell::onEditButton(QPushButton *button)
{
    if (delegate_) {
        delegate_->onEditClickWithButton(button);
    }
}

void PLDeviceMangerTableViewCell::onDeleteButton(QPushButton *button)
{
    if (delegate_) {
        delegate_->onDeleteClickWithButton(button);
    }
}

void PLDeviceMangerTableViewCell::onShareButtonClick(QPushButton *button)
{
    if (delegate_) {
        delegate_->onShareClickWithButton(button);
    }
}

void PLDeviceMangerTableViewCell::onUpgradeButtonClick(QPushButton *button)
{
    if (delegate_) {
        delegate_->onUpgradeClickWithButton(button);
    }
}

void PLDeviceMangerTableViewCell::onNetworkTestButtonClick(QPushButton *button)
{
    if (delegate_) {
        delegate_->onNetworkTestClickWithButton(button);
    }
}

// PLNetworkTestButton ----------------------------------------------------------------------------

PLNetworkTestButton::PLNetworkTestButton(const QRect &frame, const QString &imageName, const QString &title,
                                         const QColor &titleColor, int fontSize, QWidget *parent)
    : QPushButton(parent), imageName_(imageName), title_(title), titleColor_(titleColor)
{
    setGeometry(frame);
    // The title is painted by hand and is not set as the button's text, so a screen reader gets it
    // from here.
    setAccessibleName(title);
    QFont f = font();
    f.setPointSize(fontSize);
    setFont(f);
    setFlat(true);
}

QRect PLNetworkTestButton::titleRect() const
{
    // The lower 40 points, the button's width: a longer title (English) wraps there.
    const QRect content = contentsRect();
    // bottom() is the last row inside, hence the + 1: content 120 high from row 0 has bottom 119,
    // and the strip covers rows 80 to 119.
    return {content.left(), content.bottom() - 40 + 1, content.width(), 40};
}

QFont PLNetworkTestButton::titleFont() const
{
    // The given size, made smaller until the title fits its place (wrapped at spaces).
    QFont f = font();
    const QRect place = titleRect();
    // Goes down one point at a time and stops at 6 even if the title is still too big; a given
    // size of 6 or less is returned as it is.
    while (f.pointSize() > 6) {
        const QRect needed = QFontMetrics(f).boundingRect(place, Qt::AlignCenter | Qt::TextWordWrap, title_);
        if (needed.width() <= place.width() && needed.height() <= place.height()) {
            break;
        }
        f.setPointSize(f.pointSize() - 1);
    }
    return f;
}

// The base paint is not called, so no button face or pressed look is drawn.
void PLNetworkTestButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect content = contentsRect();
    const QIcon icon = QIcon::fromTheme(imageName_);
    if (!icon.isNull()) {
        icon.paint(&painter, content);
    } else {
        // No picture bundled: a speedometer-like ring stands in for it.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(titleColor_, 4));
        // The 40 keeps the arc above the title strip. For content of 120 by 120, side is min(120,
        // 80) - 8 = 72, which leaves 4 above the arc's square and 4 below it.
        const int side = qMin(content.width(), content.height() - 40) - 8;
        // Angles count in sixteenths of a degree, counterclockwise from three o'clock, so 180 * 16
        // draws the upper half.
        painter.drawArc(QRect(content.center().x() - side / 2, content.top() + 4, side, side), 0, 180 * 16);
    }
    painter.setPen(titleColor_);
    painter.setFont(titleFont());
    // Uses the place and flags titleFont measured with, so the lines break where it expected.
    painter.drawText(titleRect(), Qt::AlignCenter | Qt::TextWordWrap, title_);
}
