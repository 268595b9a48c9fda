/*
 * Lays out six buttons on a strip wider than the upright bar and turns mouse events into a tap or
 * a drag. The event filter starts a hold timer on press; once it fires, moves and the release go
 * to buttonLongPressed(), while an earlier release leaves the button to emit clicked, which leads
 * through btnClick() to the delegate. Tags stay with their buttons while positions change, so taps
 * are told apart by tag, and itemArray_ carries the dragged order into refreshWithFrame().
 * setIsLandScreen() only stores its flag, so it must come before the refreshWithFrame() that
 * should use it.
 */
#include "live/screens/PLAnimationTabBarView.h"

#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLToolIcons.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace {

// Which sign the first button's tilt takes flips on every start, for the whole process.
bool gTiltFirstPositive = true;

// Index i here, in kButtonTools and in the tag kFirstTag + i must mean the same button: entry 3
// gets tag 10003, which is kEnlargeTag. Moving an entry in one table alone would give a button
// another one's action.
const char *const kButtonTitles[PLAnimationTabBarView::kButtons] = {"抓拍", "录像", "声音", "放大", "云台", "码流"};
const PLToolIcons::Tool kButtonTools[PLAnimationTabBarView::kButtons] = {PLToolIcons::kSnapshot, PLToolIcons::kRecord,
                                                                         PLToolIcons::kSound,    PLToolIcons::kZoom,
                                                                         PLToolIcons::kPTZ,      PLToolIcons::kStream};

} // namespace

void PLTabBarButton::paintEvent(QPaintEvent *event)
{
    // With no tilt and no enlargement the stock painting is enough; the transformed path below
    // draws the same control through its style option.
    if (rotation == 0 && scale == 1) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // The origin goes to the centre and back so that the turn and the scaling keep the button's
    // middle in place; without it they would pivot on the top left corner. QPainter wants degrees,
    // so 0.1745 radians becomes 10.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(rotation * 180 / M_PI);
    painter.scale(scale, scale);
    painter.translate(-width() / 2.0, -height() / 2.0);
    QStyleOptionButton option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}

PLAnimationTabBarView::PLAnimationTabBarView(const QRect &frame, QWidget *parent, PLTimerSource *timers)
    : QWidget(parent), timers_(timers ? *timers : PLTimerSource::eventLoop())
{
    setGeometry(frame);
    initViewWithFrame(frame);
}

void PLAnimationTabBarView::initViewWithFrame(const QRect &frame)
{
    const double w = frame.width();
    const double h = frame.height();
    // The flag is still false when the constructor calls this, so the first layout is upright: a
    // bar 375 wide gives buttons of 75 and a strip of 450, with the sixth button beyond the right
    // edge.
    const double d = isLandScreen_ ? w / kButtons : w / 5;
    scrollView_ = new QWidget(this);
    scrollView_->setGeometry(0, 0, frame.width(), frame.height());
    content_ = new QWidget(scrollView_);
    content_->setGeometry(0, 0, static_cast<int>(std::lround(kButtons * d)), frame.height());
    for (int i = 0; i < kButtons; ++i) {
        auto *button = new PLTabBarButton(content_);
        PLToolIcons::makeIconButton(button, kButtonTools[i], PLLocalizedString(kButtonTitles[i]));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("tag", kFirstTag + i);
        button->setGeometry(QRectF(d * i, 0, d, h).toRect());
        // Selection belongs to the bar: a click never toggles the button by itself.
        connect(button, &QPushButton::clicked, this, [this, button] {
            // A checkable button has already flipped itself when clicked arrives. Flipping it back
            // lets btnClick() see the state from before the tap and decide on the new one.
            button->setChecked(!button->isChecked());
            if (suppressClick_) {
                suppressClick_ = false;
                return;
            }
            btnClick(button);
        });
        button->installEventFilter(this);
        itemArray_.push_back(button);
    }
}

PLTabBarButton *PLAnimationTabBarView::buttonWithTag(int tag) const
{
    for (PLTabBarButton *b : itemArray_) {
        if (b->property("tag").toInt() == tag) {
            return b;
        }
    }
    return nullptr;
}

void PLAnimationTabBarView::refreshWithFrame(const QRect &frame)
{
    const double w = frame.width();
    const double per = isLandScreen_ ? kButtons : 5;
    setGeometry(frame);
    scrollView_->setGeometry(0, 0, frame.width(), frame.height());
    const double contentWidth = isLandScreen_ ? w : w / 5 * kButtons;
    content_->setGeometry(content_->x(), 0, static_cast<int>(std::lround(contentWidth)), kBarHeight);
    // Keeps the scroll position but not past the strip's end: upright at width 375 the limit is
    // 450 - 375 = 75, in landscape it is 0, so turning to landscape scrolls back to the start.
    setContentOffsetX(std::min(contentOffsetX(), std::max(0.0, contentWidth - w)));
    // In the bar's order: a rotation keeps the order the user made.
    for (size_t i = 0; i < itemArray_.size(); ++i) {
        QPushButton *b = itemArray_[i];
        const QRect old = b->geometry();
        b->setGeometry(QRectF(static_cast<double>(i) * w / per, old.y(), w / per, old.height()).toRect());
    }
}

void PLAnimationTabBarView::setContentOffsetX(double x)
{
    // Scrolling by x moves the strip left by x, so an offset of 75 puts content_ at -75;
    // contentOffsetX() reads it back with the sign turned.
    content_->move(static_cast<int>(std::lround(-x)), 0);
}

std::vector<int> PLAnimationTabBarView::visibleOrder() const
{
    // Sorts a copy by the centres on screen, so the answer comes from the real geometry and
    // itemArray_ stays untouched.
    std::vector<PLTabBarButton *> sorted = itemArray_;
    std::sort(sorted.begin(), sorted.end(), [](const QPushButton *a, const QPushButton *b) {
        return a->geometry().center().x() < b->geometry().center().x();
    });
    std::vector<int> tags;
    for (const QPushButton *b : sorted) {
        tags.push_back(b->property("tag").toInt());
    }
    return tags;
}

void PLAnimationTabBarView::btnClick(QPushButton *button)
{
    const int tag = button->property("tag").toInt();
    switch (tag) {
    case kFirstTag:
        // The first three buttons leave their checked state alone here; record and sound hand the
        // button itself to the delegate, which can set it.
        if (delegate_) {
            delegate_->onCameraButtonClickWithSelected(true);
        }
        return;
    case kFirstTag + 1:
        if (delegate_) {
            delegate_->onVideoButtonClickWithButton(button);
        }
        return;
    case kFirstTag + 2:
        if (delegate_) {
            delegate_->onSoundButtonClickWithButton(button);
        }
        return;
    case kEnlargeTag:
    case kPTZTag:
    case kStreamTag:
    case kDimmingTag: {
        bool on = false;
        // A tap on a button that is on only turns it off; a tap on one that is off turns it on and
        // the rest of its group off. The delegate hears the new state after the buttons have
        // changed.
        if (button->isChecked()) {
            button->setChecked(false);
        } else {
            bgColorBeGrayWithTag(tag);
            if (tag != kDimmingTag) {
                // The tapped button's own place is filled with 0, which
                // buttonBeDisSelectedWithTag() skips, so it stays on. A tap on 10004 passes 10003,
                // 0 and 10005.
                buttonBeDisSelectedWithTag(tag == kEnlargeTag ? 0 : kEnlargeTag, tag == kPTZTag ? 0 : kPTZTag,
                                           tag == kStreamTag ? 0 : kStreamTag);
            }
            on = true;
        }
        if (!delegate_) {
            return;
        }
        if (tag == kEnlargeTag) {
            delegate_->onEnlargeButtonClickWithSelected(on);
        } else if (tag == kPTZTag) {
            delegate_->onPTZButtonClickWithSelected(on);
        } else if (tag == kStreamTag) {
            delegate_->onStreamSwitchButtonClickWithSelected(on);
        } else {
            delegate_->onDimmingButtonClickWithSelected(on);
        }
        return;
    }
    default:
        return;
    }
}

void PLAnimationTabBarView::disSelectedButtons()
{
    buttonBeDisSelectedWithTag(kEnlargeTag, kPTZTag, kStreamTag);
}

void PLAnimationTabBarView::buttonBeDisSelectedWithTag(int tag1, int tag2, int tag3)
{
    for (PLTabBarButton *b : itemArray_) {
        const int tag = b->property("tag").toInt();
        if (tag != 0 && (tag == tag1 || tag == tag2 || tag == tag3)) {
            b->setChecked(false);
        }
    }
}

void PLAnimationTabBarView::bgColorBeGrayWithTag(int tag)
{
    if (PLTabBarButton *b = buttonWithTag(tag)) {
        b->setStyleSheet(QStringLiteral("QPushButton:checked, QPushButton:pressed { background: #bfbfbf; }"));
        // Besides the grey style this also checks the button, and btnClick() relies on that to
        // turn it on.
        b->setChecked(true);
    }
}

int PLAnimationTabBarView::indexOfPoint(const QPointF &point, const QPushButton *button) const
{
    // Frames are in content_ coordinates, so the point must be too. The dragged button is left out
    // because its own frame would hold its centre at every move.
    for (size_t i = 0; i < itemArray_.size(); ++i) {
        const QPushButton *b = itemArray_[i];
        if (b != button && QRectF(b->geometry()).contains(point)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void PLAnimationTabBarView::buttonLongPressed(QPushButton *pressed, PressState state, const QPointF &location)
{
    auto *button = static_cast<PLTabBarButton *>(pressed);
    switch (state) {
    case PressState::Began:
        // startPoint_ is where the pointer grabbed the button, in the button's coordinates;
        // originPoint_ is the centre of the slot the button belongs to, in the strip's. The first
        // stays for the whole drag, the second moves on with each swap.
        startPoint_ = location;
        originPoint_ = QRectF(button->geometry()).center();
        button->scale = 1.1;
        button->raise();
        button->update();
        return;
    case PressState::Changed: {
        const QRectF frame(button->geometry());
        // The location is relative to a button that itself moves, so the difference from the grab
        // point is just the distance still to go, and it is added to the present centre rather
        // than to the starting one. The vertical part is dropped to keep the button in the bar.
        QPointF centre = frame.center() + QPointF(location.x() - startPoint_.x(), 0);
        button->move(QPointF(centre.x() - frame.width() / 2, frame.y()).toPoint());
        centre = QRectF(button->geometry()).center();
        if (!isLandScreen_) {
            const double W = width();
            const double half = frame.width() / 2;
            // Upright, the strip turns its page when the centre nears the edge. With W 375 and
            // buttons of 75, a centre from 337.5 to 375 shows the last button (offset 75), and one
            // beyond 375 up to 412.5, reached when dragging back from the sixth slot, returns to
            // offset 0. At exactly 375 the first case wins.
            if (centre.x() >= 0.9 * W && centre.x() <= 0.9 * W + half && centre.y() >= 0 &&
                centre.y() <= frame.height()) {
                setContentOffsetX(W / 5);
            } else if (centre.x() >= W && centre.x() <= W + half && centre.y() >= 0 && centre.y() <= frame.height()) {
                setContentOffsetX(0);
            }
        }
        const int g = indexOfPoint(centre, button);
        if (g < 0) {
            // Between swaps the button is out of its slot; this makes a release here send it back
            // to originPoint_.
            contain_ = false;
            return;
        }
        PLTabBarButton *other = itemArray_[static_cast<size_t>(g)];
        const QPointF otherCentre = QRectF(other->geometry()).center();
        const QSizeF otherSize = other->size();
        // The other button takes the slot the dragged one left, and the dragged one takes the
        // other's. originPoint_ then names the new slot, so a drag from slot 0 over 1 to 2 makes
        // two neighbour swaps and moves both passed buttons one place left.
        other->move((originPoint_ - QPointF(otherSize.width() / 2, otherSize.height() / 2)).toPoint());
        button->move((otherCentre - QPointF(frame.width() / 2, frame.height() / 2)).toPoint());
        originPoint_ = QRectF(button->geometry()).center();
        contain_ = true;
        // The array follows what is seen: the two swap wherever the dragged one is now.
        const auto at = std::find(itemArray_.begin(), itemArray_.end(), button) - itemArray_.begin();
        std::swap(itemArray_[static_cast<size_t>(g)], itemArray_[static_cast<size_t>(at)]);
        return;
    }
    case PressState::Ended:
        button->scale = 1;
        // After a swap in the last move the button already sits in its slot; otherwise it snaps
        // back to the last slot it owned.
        if (!contain_) {
            const QSizeF size = button->size();
            button->move((originPoint_ - QPointF(size.width() / 2, size.height() / 2)).toPoint());
        }
        button->update();
        return;
    }
}

void PLAnimationTabBarView::startAnimation()
{
    // Neighbours lean opposite ways, and each start begins with the other sign, so a button in the
    // same place leans the other way next time.
    bool positive = gTiltFirstPositive;
    gTiltFirstPositive = !gTiltFirstPositive;
    for (PLTabBarButton *b : itemArray_) {
        b->rotation = positive ? kTiltRadians : -kTiltRadians;
        positive = !positive;
        b->update();
    }
    wobbleTimer_ = timers_.schedule(QLatin1String(kWobbleTimer), kTiltSeconds, false, [this] {
        wobbleTimer_.reset();
        wobble();
    });
}

void PLAnimationTabBarView::wobble()
{
    // Ends the tilt: the timer calls this after kTiltSeconds, and zero rotation brings back the
    // stock painting.
    for (PLTabBarButton *b : itemArray_) {
        b->rotation = 0;
        b->update();
    }
}

bool PLAnimationTabBarView::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = dynamic_cast<PLTabBarButton *>(watched);
    if (!button) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        pressed_ = button;
        dragging_ = false;
        const QPointF at = static_cast<QMouseEvent *>(event)->position();
        // The press position is captured, so pointer movement during the hold is not lost: the
        // first move after the timer fires is measured from where the press began.
        holdTimer_ = timers_.schedule(QLatin1String(kHoldTimer), kHoldSeconds, false, [this, button, at] {
            holdTimer_.reset();
            if (pressed_ == button) {
                dragging_ = true;
                buttonLongPressed(button, PressState::Began, at);
            }
        });
        break;
    }
    case QEvent::MouseMove:
        if (dragging_ && pressed_ == button) {
            buttonLongPressed(button, PressState::Changed, static_cast<QMouseEvent *>(event)->position());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        // Dropping the timer first keeps a short press from becoming a drag after its release. A
        // hold that has fired counts as a drag even if the pointer never moved, so it gives no
        // tap.
        holdTimer_.reset();
        if (dragging_ && pressed_ == button) {
            dragging_ = false;
            pressed_ = nullptr;
            buttonLongPressed(button, PressState::Ended, static_cast<QMouseEvent *>(event)->position());
            suppressClick_ = true; // a drag is no tap
            QWidget::eventFilter(watched, event);
            // The button saw the press but this release is kept from it, so its pressed look has
            // to be cleared by hand.
            button->setDown(false);
            suppressClick_ = false;
            return true;
        }
        pressed_ = nullptr;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
