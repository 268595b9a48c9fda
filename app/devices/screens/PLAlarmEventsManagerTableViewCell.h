#pragma once
// One row of the event list: time, unread marker, event type and origin; in normal mode an alarm row
// has its live, playback and delete buttons (exception rows have none); in edit mode a tick.

#include "devices/model/PLAlarmEventBean.h"

#include <QWidget>

class QLabel;
class QPushButton;
class PLTickBox;

class PLAlarmEventsManagerTableViewCellDelegate {
public:
    virtual ~PLAlarmEventsManagerTableViewCellDelegate() = default;
    virtual void selectedCellWithIndexPath(int row, bool isSelected) = 0;
    virtual void deleteCellWithIndexPath(int row) = 0;
    virtual void startLiveWithIndexPath(int row) = 0;
    virtual void playbackWithIndexPath(int row) = 0;
    virtual void tapSelectedWithIndexPath(int row) { Q_UNUSED(row); }
};

class PLAlarmEventsManagerTableViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLAlarmEventsManagerTableViewCell";
    // The least height of a row; one whose texts wrap is as tall as they need (heightForWidth).
    static constexpr int kHeight = 72;

    explicit PLAlarmEventsManagerTableViewCell(QWidget *parent = nullptr);

    void setCellWithDelegate(PLAlarmEventsManagerTableViewCellDelegate *delegate, int row, bool isEdit,
                             const PLAlarmEventBean &bean, bool isChecked);

    // "yyyy/MM/dd HH:mm:ss" of the event time: shown in the user's calendar, read back as Gregorian.
    static QString timeText(int32_t timestamp);
    // Where the event came from ("来自 <device> <channel> 设备" in Chinese).
    static QString originText(const PLAlarmEventBean &bean);

    QLabel *timeLabel() const { return timeLabel_; }
    QLabel *alarmImageView() const { return alarmImageView_; }
    QLabel *alarmLabel() const { return alarmLabel_; }
    QLabel *alarmFromLabel() const { return alarmFromLabel_; }
    PLTickBox *selectedButton() const { return selectedButton_; }
    QWidget *btnBgView() const { return btnBgView_; }
    QPushButton *liveButton() const { return liveButton_; }
    QPushButton *playbackButton() const { return playbackButton_; }
    QPushButton *deleteButton() const { return deleteButton_; }
    int indexPath() const { return row_; }

private:
    QLabel *timeLabel_ = nullptr;
    QLabel *alarmImageView_ = nullptr;
    QLabel *alarmLabel_ = nullptr;
    QLabel *alarmFromLabel_ = nullptr;
    PLTickBox *selectedButton_ = nullptr;
    QWidget *btnBgView_ = nullptr;
    QPushButton *liveButton_ = nullptr;
    QPushButton *playbackButton_ = nullptr;
    QPushButton *deleteButton_ = nullptr;
    PLAlarmEventsManagerTableViewCellDelegate *delegate_ = nullptr;
    int row_ = -1;
};
