#pragma once
// The remote playback screen (first screen of the section PLScreenNames::kRecordingsSection): under a
// title bar the played channel's picture, the time area with the ruler, the date and time under its
// centre line and the speed, and two button bars (scale, slower, pause, faster; snapshot, record,
// search, sound). In a window wider than tall the picture fills the screen but for the time area and
// the bars under it, which hide themselves 3 s after the rotation until a click on the picture (the
// picture then takes their room). A landscape window on the desktop is a maximised one, so the way
// out stays in reach: the title bar (menu, title, chooser) shows over the picture while the pointer
// is near the top, and with the bars on a click on the picture (out of sight above the screen
// otherwise, where a screen reader still has it); Esc keeps it and the bars in sight, the picture
// between them, until the window is no longer wider than tall. The logic lives in PLRecordingsController; the screen lays it out, shows
// its questions, messages, busy indicator and shutter, and hands it the shell's notifications and the
// buttons. While the pictures have stopped, a message over the picture says the connection to the
// device was lost; a click on it plays on from the last picture shown. While it is shown the screen
// saver stays off.

#include "playback/model/PLRecordingsController.h"
#include "devices/screens/PLDeviceScreenArguments.h"
#include "playback/screens/PLRecordCameraListViewController.h"
#include "playback/screens/PLTimeLineView.h"
#include "playback/screens/PLUICustomDatePickerView.h"

#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLScreenNames.h"

#include <QPointer>

#include <memory>

class PLAirPlayerView;
class PLImageButton;
class PLPointerWatch;
class QShortcut;
class PLTimer;
class PLTimerSource;
class QLabel;
class QMessageBox;
class QPushButton;

class PLRecordingsViewController : public PLBaseHomeViewController,
                                   public PLUICustomDatePickerViewDelegate,
                                   public PLRecordChooserDelegate,
                                   public PLScreenTakes<PLPlaybackArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = PLScreenNames::kRecordingsScreen;
    static constexpr const char *kSection = PLScreenNames::kRecordingsSection;
    static constexpr const char *kChooserIdentifier = PLRecordCameraListViewController::kIdentifier;
    static constexpr const char *kHideViewTimer = "playbackHideView";
    static constexpr const char *kHideHeadTimer = "playbackHideHead";
    static constexpr double kHideViewSeconds = 3.0;
    static constexpr int kHeadHeight = 64;
    static constexpr int kTimeAreaHeight = 77;
    static constexpr int kBarHeight = 49;
    static constexpr int kLandBar1Width = 196;
    static constexpr double kMaxZoom = 10;
    static constexpr const char *kTitleText = PLScreenNames::kRecordingsSectionTitle;
    static constexpr const char *kAddPromptText = "请点击添加回放视频";
    static constexpr const char *kPortraitOnlyText = "请切换成竖屏进行操作";

    // Timers from `timers` (the event loop when null).
    explicit PLRecordingsViewController(QWidget *parent = nullptr, PLTimerSource *timers = nullptr);
    ~PLRecordingsViewController() override;

    void setChannelInfoBean(std::shared_ptr<PLChannelInfoBean> channel)
    {
        controller_->setChannelInfoBean(std::move(channel));
    }
    // Plays the channel from the time "yyyy-MM-dd HH:mm:ss" (the chooser's choice and an event's
    // arguments both come here): at once while the screen is shown, else as it comes on.
    void startPlayback(std::shared_ptr<PLChannelInfoBean> channel, const QString &time) override
    {
        controller_->startPlayback(std::move(channel), time);
    }
    void takeArguments(const PLPlaybackArguments &arguments) override
    {
        startPlayback(arguments.channel, arguments.time);
    }

    PLRecordingsController *controller() const { return controller_; }
    PLTimeLineView *timeLineView() const { return ruler_; }
    PLAirPlayerView *playerView() const { return playerView_; }
    QLabel *timeLabel() const { return timeLabel_; }
    QLabel *dateLabel() const { return dateLabel_; }
    QLabel *channelLabel() const { return deviceLabel_; }
    QLabel *speedLabel() const { return speedLabel_; }
    QWidget *buttonBgView() const { return buttonBgView_; }
    QWidget *headView() const { return headView_; }
    QWidget *playerContain() const { return playerContain_; }
    QWidget *scrollView() const { return scrollView_; }
    QWidget *timeBgView() const { return timeBgView_; }
    QWidget *bottomView1() const { return bottomView1_; }
    QWidget *bottomView2() const { return bottomView2_; }
    PLUICustomDatePickerView *datePickerView() const { return datePickerView_; }
    PLImageButton *graduationButton() const { return graduationButton_; }
    PLImageButton *slowButton() const { return slowButton_; }
    PLImageButton *pauseButton() const { return pauseButton_; }
    PLImageButton *pastButton() const { return pastButton_; }
    PLImageButton *cameraButton() const { return cameraButton_; }
    PLImageButton *videoButton() const { return videoButton_; }
    PLImageButton *searchButton() const { return searchButton_; }
    PLImageButton *soundButton() const { return soundButton_; }
    PLImageButton *addButton() const { return addButton_; }
    PLImageButton *menuButton() const { return menuButton_; }
    PLImageButton *chooserButton() const { return chooserButton_; }
    PLImageButton *zoomImageView() const { return zoomImageView_; }
    // The message over the picture while its pictures have stopped.
    QPushButton *lostMessage() const { return lostMessage_; }
    PLImageButton *recordImageView() const { return recordImageView_; }
    QMessageBox *wifiAlertView() const { return wifiAlertView_.data(); }
    bool isLandScreen() const { return isLandScreen_; }
    double zoomScale() const { return zoomScale_; }
    double maximumZoomScale() const { return maxZoom_; }
    // The picture's zoom, kept within the limits; the zoom mark follows.
    void setZoomScale(double scale);

    void viewWillAppear() override;
    void viewWillDisappear() override;
    // The playback screen turns with the window unless the rotation flag is set.
    bool shouldAutorotate() const override;

    // Buttons.
    void onSearchButtonClick();
    void onAddRecordPlayerButtonOnclick();
    void onLeftNavButtonOnClick();
    void onRightNavButtonOnClick();
    // Landscape: a click on the picture shows the bars; a button renews their 3 s.
    void LandGestureRecognizer();
    void updateHideViewTimer();
    void hideLandView();
    // Landscape: the pointer moved at `y` (this screen's coordinates): near the top, the title bar
    // shows, and hides a while after the pointer left it.
    void pointerMovedAt(int y);
    // Landscape: the title bar and the bars stay in sight (Esc).
    void keepBars();
    bool barsKept() const { return headPinned_; }

    // PLUICustomDatePickerViewDelegate
    void tureDatePickerWithTime(const QString &time) override;
    void cancelDatePicker() override;

protected:
    void initViews() override;
    void initListener() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initMainView();
    void setFrame();
    void setLandFrame();
    void layoutTimeArea(int width);
    void fitRuler();
    void rotateTo(bool landscape);
    void scheduleHideViewTimer();
    void applyBar1Images();
    void layoutPlayer();
    void pushChooser();
    void hideHeadView();
    // The title bar across the top, `w` wide: menu button left, chooser right, title centred.
    void layoutHead(int w);
    // The title bar in sight (portrait, or landscape with the bars kept or the pointer near the
    // top), else just above the screen's top: out of sight and of the pointer's reach, still in the
    // accessibility tree, so a screen reader keeps the menu without a hover.
    void placeHead();

    PLTimerSource *timers_;
    PLTimeLineView *ruler_ = nullptr;
    PLRecordingsController *controller_ = nullptr;
    QWidget *headView_ = nullptr;
    PLImageButton *menuButton_ = nullptr;
    PLImageButton *chooserButton_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QWidget *bodyView_ = nullptr;
    QWidget *playerContain_ = nullptr;
    QLabel *deviceLabel_ = nullptr;
    PLImageButton *zoomImageView_ = nullptr;
    PLImageButton *recordImageView_ = nullptr;
    QWidget *scrollView_ = nullptr;
    PLAirPlayerView *playerView_ = nullptr;
    QPushButton *lostMessage_ = nullptr;
    QWidget *buttonBgView_ = nullptr;
    PLImageButton *addButton_ = nullptr;
    QLabel *addLabel_ = nullptr;
    QWidget *timeBgView_ = nullptr;
    QLabel *leftImageView_ = nullptr;
    QLabel *rightImageView_ = nullptr;
    QLabel *speedLabel_ = nullptr;
    QWidget *middleTimeView_ = nullptr;
    QLabel *timeLabel_ = nullptr;
    QLabel *dateLabel_ = nullptr;
    QWidget *middleLineView_ = nullptr;
    QWidget *bottomView1_ = nullptr;
    PLImageButton *graduationButton_ = nullptr;
    PLImageButton *slowButton_ = nullptr;
    PLImageButton *pauseButton_ = nullptr;
    PLImageButton *pastButton_ = nullptr;
    QWidget *bottomView2_ = nullptr;
    PLImageButton *cameraButton_ = nullptr;
    PLImageButton *videoButton_ = nullptr;
    PLImageButton *searchButton_ = nullptr;
    PLImageButton *soundButton_ = nullptr;
    PLUICustomDatePickerView *datePickerView_ = nullptr;
    std::unique_ptr<PLTimer> hideViewTimer_;
    std::unique_ptr<PLTimer> hideHeadTimer_;
    std::unique_ptr<PLPointerWatch> pointerWatch_;
    QShortcut *escapeShortcut_ = nullptr;
    bool headPinned_ = false;
    bool headRevealed_ = false;
    QPointer<QMessageBox> wifiAlertView_;
    bool isLandScreen_ = false;
    double zoomScale_ = 1;
    double maxZoom_ = 1;
};
