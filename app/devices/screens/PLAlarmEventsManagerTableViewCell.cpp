/*
 * Builds and fills one row of the alarm event list. The constructor creates the widgets and wires
 * the buttons once; setCellWithDelegate then gives the row its event, its number and its mode, and
 * may be called again to refill it. A click goes to the delegate with the row number held at that
 * moment, and the row itself changes no event. The delegate is a plain pointer the row does not
 * own, so it has to stay alive as long as the row can be clicked; until one is set, clicks do
 * nothing.
 */
#include "devices/screens/PLAlarmEventsManagerTableViewCell.h"

#include "devices/screens/PLVideoListTableViewCell.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLPublicUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PLAlarmEventsManagerTableViewCell::PLAlarmEventsManagerTableViewCell(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    selectedButton_ = new PLTickBox(this);
    selectedButton_->setObjectName(QStringLiteral("selectedButton"));
    selectedButton_->setCheckable(true);
    layout->addWidget(selectedButton_);
    alarmImageView_ = new QLabel(this);
    alarmImageView_->setObjectName(QStringLiteral("alarmImageView"));
    alarmImageView_->setFixedSize(8, 8);
    // A radius of 4 on the fixed 8 by 8 square turns the marker into a round dot; changing the
    // size means changing the radius with it.
    alarmImageView_->setStyleSheet(QStringLiteral("background-color: #e53935; border-radius: 4px;"));
    // A read row keeps the marker's column: its texts stand where the unread rows' do.
    QSizePolicy keepsPlace = alarmImageView_->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    alarmImageView_->setSizePolicy(keepsPlace);
    layout->addWidget(alarmImageView_);
    auto *texts = new QVBoxLayout;
    timeLabel_ = new QLabel(this);
    timeLabel_->setObjectName(QStringLiteral("timeLabel"));
    alarmLabel_ = new QLabel(this);
    alarmLabel_->setObjectName(QStringLiteral("alarmLabel"));
    alarmFromLabel_ = new QLabel(this);
    alarmFromLabel_->setObjectName(QStringLiteral("alarmFromLabel"));
    // The type and the origin wrap rather than run under the buttons: the channel stays readable
    // in a narrow window, and the row grows to its texts (heightForWidth).
    alarmLabel_->setWordWrap(true);
    alarmFromLabel_->setWordWrap(true);
    texts->addWidget(timeLabel_);
    texts->addWidget(alarmLabel_);
    texts->addWidget(alarmFromLabel_);
    // The stretch of 1 gives the texts all width left over by the tick box, the marker and the
    // buttons, which is the width they wrap in.
    layout->addLayout(texts, 1);
    // The three buttons share one container so that setCellWithDelegate can show or hide them with
    // a single call.
    btnBgView_ = new QWidget(this);
    btnBgView_->setObjectName(QStringLiteral("btnBgView"));
    auto *buttons = new QHBoxLayout(btnBgView_);
    buttons->setContentsMargins(0, 0, 0, 0);
    liveButton_ = new QPushButton(PLLocalizedString("实况"), btnBgView_);
    liveButton_->setObjectName(QStringLiteral("liveButton"));
    playbackButton_ = new QPushButton(PLLocalizedString("回放"), btnBgView_);
    playbackButton_->setObjectName(QStringLiteral("playbackButton"));
    deleteButton_ = new QPushButton(PLLocalizedString("删除"), btnBgView_);
    deleteButton_->setObjectName(QStringLiteral("deleteButton"));
    buttons->addWidget(liveButton_);
    buttons->addWidget(playbackButton_);
    buttons->addWidget(deleteButton_);
    layout->addWidget(btnBgView_);

    // The clicked signal fires for the user's click and for click(), but not for setChecked, so
    // filling the row with a stored tick does not report that tick back to the delegate.
    connect(selectedButton_, &QPushButton::clicked, this, [this](bool checked) {
        if (delegate_) {
            delegate_->selectedCellWithIndexPath(row_, checked);
        }
    });
    connect(deleteButton_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->deleteCellWithIndexPath(row_);
        }
    });
    connect(liveButton_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->startLiveWithIndexPath(row_);
        }
    });
    connect(playbackButton_, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->playbackWithIndexPath(row_);
        }
    });
}

// The time goes out as a string in the user's calendar and is parsed back into a date before being
// split into Gregorian fields. Fields are padded with zeros, so 5 March 2024, 7:08:09 gives
// "2024/03/05 07:08:09".
QString PLAlarmEventsManagerTableViewCell::timeText(int32_t timestamp)
{
    const QDateTime date =
        PLPublicUtil::getDateWithCurCalendarDateString(PLPublicUtil::getCurCalendarDateStringWithTimeStamp(timestamp));
    const tagVOLDEXTime t = PLPublicUtil::getGregorianTimeStructWithDate(date);
    return QString::asprintf("%04u/%02u/%02u %02u:%02u:%02u", t.dwYear, t.dwMonth, t.dwDay, t.dwHour, t.dwMinute,
                             t.dwSecond);
}

QString PLAlarmEventsManagerTableViewCell::originText(const PLAlarmEventBean &bean)
{
    return PLCodeManager::alarmEventOriginString(bean.deviceName, bean.channelName);
}

void PLAlarmEventsManagerTableViewCell::setCellWithDelegate(PLAlarmEventsManagerTableViewCellDelegate *delegate,
                                                            int row, bool isEdit, const PLAlarmEventBean &bean,
                                                            bool isChecked)
{
    delegate_ = delegate;
    row_ = row;
    if (isEdit) {
        btnBgView_->hide();
        selectedButton_->show();
    } else {
        selectedButton_->hide();
        // Outside edit mode the buttons depend on the event's main type, so this has to be set
        // again whenever the row gets another event.
        btnBgView_->setVisible(bean.mainType == PLAlarmEventBean::kMainTypeAlarm);
    }
    timeLabel_->setText(timeText(bean.timestamp));
    // The dot marks unread events, hence the negation.
    alarmImageView_->setVisible(!bean.read);
    alarmFromLabel_->setText(originText(bean));
    alarmLabel_->setText(PLCodeManager::alarmEventTypeStringByCode(bean.subType));
    selectedButton_->setChecked(isChecked);
    // The tick box shows no text: a screen reader names it by the event it marks.
    selectedButton_->setAccessibleName(timeLabel_->text() + QLatin1Char(' ') + alarmLabel_->text());
}
