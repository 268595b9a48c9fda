/*
 * Tells a click from a hold on one list row and reports either, or a delete, to the delegate with
 * the row number. A left press starts a timer; if it fires before the release, held_ sends the
 * release to longPress(), otherwise to tap(). setCellWithDelegate() must be called again when a
 * row's position changes, since the stored number is what gets reported.
 */
#include "live/screens/PLFavoritesTableViewCell.h"

#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLAccessibleRows.h"

#include <QHBoxLayout>
#include <QMouseEvent>

PLFavoritesTableViewCell::PLFavoritesTableViewCell(QWidget *parent, PLTimerSource *timers)
    : QWidget(parent), timers_(timers ? *timers : PLTimerSource::eventLoop())
{
    setFixedHeight(kHeight);
    // A QWidget subclass paints a style sheet background only with this attribute, and the object
    // name set next must match the #favoritesCell selector in setBackground().
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("favoritesCell"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 10, 0);
    nameLabel_ = new QLabel(this);
    // Presses on the text land on the cell itself, so the whole row reacts.
    nameLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    deleteButton_ = new QPushButton(PLLocalizedString("删除"), this);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    deleteButton_->setStyleSheet(QStringLiteral("color:white;background:#e5534b;border:none;padding:6px 10px;"));
    layout->addWidget(nameLabel_, 1);
    layout->addWidget(deleteButton_);
    connect(deleteButton_, &QPushButton::clicked, this, &PLFavoritesTableViewCell::onDeleteButtonClick);
    setBackground(Qt::white);
}

void PLFavoritesTableViewCell::setCellWithDelegate(PLFavoritesTableViewCellDelegate *delegate, int row, bool isChannel)
{
    delegate_ = delegate;
    // An empty function for a channel also replaces the press that an earlier use of the cell as a
    // group may have set.
    row_ = row;
    isChannel_ = isChannel;
    // A group's row opens its channels on a click: a screen reader's press does the same.
    PLAccessibleRows::setRowPress(
        this, isChannel ? std::function<void()>() : [this] { tap(); });
}

void PLFavoritesTableViewCell::setBackground(const QColor &color)
{
    // The colour is kept beside the style sheet for backgroundColor(). name() gives the hex form,
    // so the hold's (74, 150, 225) becomes #4a96e1.
    background_ = color;
    setStyleSheet(QStringLiteral("#favoritesCell{background:%1;border-bottom:1px solid #eeeeee;}"
                                 "QLabel{color:#333333;font-size:15px;}")
                      .arg(color.name()));
}

void PLFavoritesTableViewCell::tap()
{
    if (!isChannel_ && delegate_) {
        delegate_->seletedCellWithIndexPath(row_);
    }
}

void PLFavoritesTableViewCell::longPress(Qt::GestureState state)
{
    if (isChannel_) {
        return;
    }
    if (state == Qt::GestureStarted || state == Qt::GestureUpdated) {
        setBackground(QColor(74, 150, 225));
        return;
    }
    // Every state but started and updated ends up here, a cancelled gesture included, and is
    // reported as a hold.
    setBackground(Qt::white);
    if (delegate_) {
        delegate_->longPressCellWithIndexPath(row_);
    }
}

void PLFavoritesTableViewCell::onDeleteButtonClick()
{
    if (delegate_) {
        delegate_->deleteMethodsWithIndexPath(row_);
    }
}

void PLFavoritesTableViewCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Clears what an earlier press left, so that only this press's timer can make it a hold.
    held_ = false;
    holdTimer_ = timers_.schedule(QLatin1String(kLongPressTimer), kLongPressSeconds, false, [this] {
        held_ = true;
        longPress(Qt::GestureStarted);
    });
    event->accept();
}

void PLFavoritesTableViewCell::mouseMoveEvent(QMouseEvent *event)
{
    if (held_) {
        longPress(Qt::GestureUpdated);
    }
    event->accept();
}

void PLFavoritesTableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Stops the timer before deciding: a release after 0.3 s is a click and must not turn the row
    // blue later, one after 0.7 s is a hold. A hold counts wherever the pointer is let go, a click
    // only inside the row.
    holdTimer_.reset();
    if (held_) {
        held_ = false;
        longPress(Qt::GestureFinished);
    } else if (rect().contains(event->position().toPoint())) {
        tap();
    }
    event->accept();
}
