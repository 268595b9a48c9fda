/*
 * Paints the pictograms and the tick box of the camera lists by hand and lays out the header row
 * that carries them. PLNamedImageView derives its shape from the start of the image name and its
 * colour from the end, while PLTickBox draws from its enabled and checked states. The header row
 * places these over a background button that resizeEvent keeps as large as the row. Its passive
 * views let the mouse through, so a click on the name or an icon lands on that button, while the
 * tick box and the switch keep their own clicks.
 */
#include "devices/screens/PLVideoListTableViewCell.h"

#include "foundation/widgets/PLBaseSwitch.h"
#include "foundation/widgets/PLBaseWidgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

PLNamedImageView::PLNamedImageView(QWidget *parent) : QLabel(parent)
{
    setFixedSize(22, 22);
}

void PLNamedImageView::setImageName(const QString &name)
{
    // An unchanged name causes no repaint, so screens may set it again freely on each refresh.
    if (name != imageName_) {
        imageName_ = name;
        update();
    }
}

// QLabel's own painting is not called, so a text or pixmap set on this label would not appear.
void PLNamedImageView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    // Without a name nothing is drawn, but the view keeps its 22 by 22 place in the layout.
    if (imageName_.isEmpty()) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor online(QStringLiteral("#4a96e5"));
    const QColor offline(QStringLiteral("#9a9a9a"));
    // Blue is the default: a name without the "_2" ending counts as online.
    const QColor color = imageName_.endsWith(QLatin1String("_2")) ? offline : online;
    // The margin leaves room for the pen. From 22 by 22 this gives a 16 by 16 square from (3, 3)
    // to (19, 19).
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(QPen(color, 2));
    if (imageName_.startsWith(QLatin1String("fold")) || imageName_.startsWith(QLatin1String("unfold")) ||
        imageName_.startsWith(QLatin1String("arrow"))) {
        // A chevron: right when folded, down when unfolded.
        QPainterPath path;
        // For the 16 by 16 square the open chevron runs (3, 8.3), (11, 13.7), (19, 8.3). The other
        // one, also used for "arrow" names, runs (8.3, 3), (13.7, 11), (8.3, 19).
        if (imageName_.startsWith(QLatin1String("unfold"))) {
            path.moveTo(r.left(), r.top() + r.height() / 3);
            path.lineTo(r.center().x(), r.bottom() - r.height() / 3);
            path.lineTo(r.right(), r.top() + r.height() / 3);
        } else {
            path.moveTo(r.left() + r.width() / 3, r.top());
            path.lineTo(r.right() - r.width() / 3, r.center().y());
            path.lineTo(r.left() + r.width() / 3, r.bottom());
        }
        // Replaces the pen set above, so chevrons are grey whatever the name ends in.
        p.setPen(QPen(offline, 2));
        p.drawPath(path);
    } else if (imageName_.startsWith(QLatin1String("camera"))) {
        p.setBrush(color);
        // The body takes 70 percent of the width, from 3 to 14.2, and the lens fills the rest,
        // with its tip touching the body at mid height.
        p.drawRoundedRect(QRectF(r.left(), r.top() + 3, r.width() * 0.7, r.height() - 6), 2, 2);
        QPolygonF lens;
        lens << QPointF(r.left() + r.width() * 0.7, r.center().y()) << QPointF(r.right(), r.top() + 3)
             << QPointF(r.right(), r.bottom() - 3);
        p.drawPolygon(lens);
    } else if (imageName_.startsWith(QLatin1String("favorites"))) {
        p.setBrush(QColor(QStringLiteral("#f5a623")));
        p.setPen(Qt::NoPen);
        QPolygonF star;
        // Ten points, 36 degrees apart, alternate between the outer radius of 8 and the inner one
        // of 3.6. The first angle is -90 degrees, which points up because y grows downwards, so
        // the star starts at (11, 3).
        for (int i = 0; i < 10; ++i) {
            const double radius = (i % 2 == 0 ? r.width() : r.width() * 0.45) / 2;
            const double angle = -M_PI / 2 + i * M_PI / 5;
            star << r.center() + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        }
        p.drawPolygon(star);
    } else {
        // Recorders, local and cloud devices: a box with a lit line.
        p.setBrush(color);
        // Names that match no earlier prefix end up here too, so an unknown name still shows a
        // box.
        p.drawRoundedRect(QRectF(r.left(), r.top() + 2, r.width(), r.height() - 4), 3, 3);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(r.left() + 3, r.center().y()), QPointF(r.right() - 3, r.center().y()));
    }
}

PLTickBox::PLTickBox(QWidget *parent) : QPushButton(parent)
{
    setCheckable(true);
    setFixedSize(24, 24);
    // Clicking or tabbing never moves the keyboard focus to the box.
    setFocusPolicy(Qt::NoFocus);
}

void PLTickBox::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    const QColor blue(QStringLiteral("#4a96e5"));
    const QColor grey(QStringLiteral("#c8c8c8"));
    // Disabled is tested first, so a disabled box looks the same whether it is checked or not.
    if (!isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(grey);
        p.drawRoundedRect(r, 3, 3);
    } else if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawRoundedRect(r, 3, 3);
    } else {
        p.setPen(QPen(grey, 1.5));
        p.setBrush(Qt::white);
        p.drawRoundedRect(r, 3, 3);
    }
    // A disabled box gets the tick even when unchecked. In the 24 by 24 widget it runs from (7,
    // 12) down to (10.6, 16.5) and up to (17.4, 7.5).
    if (isChecked() || !isEnabled()) {
        QPainterPath tick;
        tick.moveTo(r.left() + r.width() * 0.22, r.center().y());
        tick.lineTo(r.left() + r.width() * 0.42, r.bottom() - r.height() * 0.25);
        tick.lineTo(r.right() - r.width() * 0.2, r.top() + r.height() * 0.25);
        p.setPen(QPen(Qt::white, 2));
        // The fill brush of the box is still set and would fill the angle of the tick.
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
}

PLVideoListTableViewCell::PLVideoListTableViewCell(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(kHeight);
    // A plain QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("videoListCell"));
    // The rule selects by object name, so the name set above and the selector must stay equal, or
    // the row loses its background and border.
    setStyleSheet(QStringLiteral("#videoListCell{background:#f4f6f9;border-bottom:1px solid #e1e4e8;}"
                                 "QLabel{color:#333333;font-size:15px;}"));
    BgButton_ = new QPushButton(this);
    BgButton_->setFlat(true);
    BgButton_->setStyleSheet(QStringLiteral("border:none;background:transparent;"));
    BgButton_->setFocusPolicy(Qt::NoFocus);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 12, 0);
    layout->setSpacing(8);
    selectButton_ = new PLTickBox(this);
    logoImageView_ = new PLNamedImageView(this);
    deviceImageView_ = new PLNamedImageView(this);
    // A long name gives way: the fold arrow and the switch stay inside the row.
    deviceNameLabel_ = new PLElidedLabel(this);
    styleLabel_ = new QLabel(this);
    jianTouImageView_ = new PLNamedImageView(this);
    switchButton_ = new PLBaseSwitch(this);
    // Hidden views take no space in the layout, so the row closes up until a screen shows them.
    switchButton_->hide();
    dmLogo_ = new PLNamedImageView(this);
    dmJianTou_ = new PLNamedImageView(this);
    dmLabel_ = new QLabel(this);
    dmLogo_->hide();
    dmJianTou_->hide();
    dmLabel_->hide();
    layout->addWidget(selectButton_);
    layout->addWidget(logoImageView_);
    layout->addWidget(deviceImageView_);
    layout->addWidget(dmLogo_);
    // Only the name stretches, which pushes everything after it to the right edge.
    layout->addWidget(deviceNameLabel_, 1);
    layout->addWidget(dmLabel_);
    layout->addWidget(styleLabel_);
    layout->addWidget(switchButton_);
    layout->addWidget(jianTouImageView_);
    layout->addWidget(dmJianTou_);
    for (QWidget *view :
         std::initializer_list<QWidget *>{logoImageView_, deviceImageView_, deviceNameLabel_, styleLabel_,
                                          jianTouImageView_, dmLogo_, dmJianTou_, dmLabel_}) {
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    deviceNameLabel_->setBuddy(selectButton_); // the tick box shows no text: a screen reader names it by its row
    // The background button lies under the other views, so the tick box and switch get their
    // own clicks.
    BgButton_->lower();
}

void PLVideoListTableViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button is not in the layout, so it has to follow the row's size by hand.
    BgButton_->setGeometry(rect());
}
