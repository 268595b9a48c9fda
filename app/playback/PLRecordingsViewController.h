#pragma once
// The remote playback screen (first screen of the section "RecordingsNavigationController"): the
// played channel's picture, the time ruler under it, the date and time under the ruler's centre line
// and the channel's name. The logic lives in PLRecordingsController; the screen lays it out, shows
// its questions and messages, and hands it the shell's notifications. While it is shown the screen
// saver stays off.

#include "playback/PLRecordingsController.h"

#include "shell/PLBaseHomeViewController.h"

#include <QPointer>

class PLAirPlayerView;
class QLabel;
class QMessageBox;

class PLRecordingsViewController : public PLBaseHomeViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLRecordingsViewController";
    static constexpr const char *kSection = "RecordingsNavigationController";
    static constexpr int kRulerHeight = 64;

    // Timers from `timers` (the event loop when null).
    explicit PLRecordingsViewController(QWidget *parent = nullptr, PLTimerSource *timers = nullptr);
    ~PLRecordingsViewController() override;

    // Set by the alarm list before the screen is shown.
    void setIsAlram(bool alarm) { controller_->setIsAlram(alarm); }
    void setChannelInfoBean(std::shared_ptr<PLChannelInfoBean> channel)
    {
        controller_->setChannelInfoBean(std::move(channel));
    }
    void setAlarmTime(const QString &time) { controller_->setAlarmTime(time); }

    PLRecordingsController *controller() const { return controller_; }
    PLTimeLineView *timeLineView() const { return ruler_; }
    PLAirPlayerView *playerView() const { return playerView_; }
    QLabel *timeLabel() const { return timeLabel_; }
    QLabel *dateLabel() const { return dateLabel_; }
    QLabel *channelLabel() const { return channelLabel_; }
    QWidget *buttonBgView() const { return buttonBgView_; }
    QMessageBox *wifiAlertView() const { return wifiAlertView_.data(); }

    void viewWillAppear() override;
    void viewWillDisappear() override;
    // The playback screen turns with the window unless the rotation flag is set.
    bool shouldAutorotate() const override;

protected:
    void initViews() override;
    void initListener() override;
    void loadData() override;

private:
    void fitRuler();

    PLTimeLineView *ruler_ = nullptr;
    PLRecordingsController *controller_ = nullptr;
    PLAirPlayerView *playerView_ = nullptr;
    QLabel *channelLabel_ = nullptr;
    QLabel *dateLabel_ = nullptr;
    QLabel *timeLabel_ = nullptr;
    QWidget *buttonBgView_ = nullptr;
    QPointer<QMessageBox> wifiAlertView_;
};
