/*
 * Builds the playback screen and binds its widgets to the controller: clicks go down as calls of
 * the controller's methods, its signals come back as texts, selected states, toasts and prompts,
 * and frames reach the picture through a sink. Two layouts, setFrame() and setLandFrame(), place
 * the same widgets; resizeEvent() picks one by the window's shape and the rotation lock. In
 * landscape, timers take the bars away, and isLandScreen_, headPinned_ and headRevealed_ decide
 * what is in sight. The widgets must exist before a layout runs, so resizeEvent() does nothing
 * until headView_ is made.
 */
#include "playback/screens/PLRecordingsViewController.h"

#include "devices/model/PLDeviceStates.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/widgets/PLLayers.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLTimerSource.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UIApplicationIdleTimer.h"
#include "foundation/widgets/PLPointerWatch.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRSoundUtil.h"
#include "foundation/widgets/TOBRToast.h"
#include "media/PLAirPlayerView.h"
#include "playback/screens/PLImageButton.h"
#include "playback/model/PLRecordModel.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The style sheet has no selector, so Qt applies the background to child widgets too unless they
// bring their own.
QWidget *coloured(QWidget *parent, const QString &colour)
{
    auto *view = new QWidget(parent);
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("background: %1;").arg(colour));
    return view;
}

QLabel *label(QWidget *parent, const QString &text, const QString &style)
{
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(style);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

// Without a timer source the screen falls back to the event loop's, the ruler keeps the one it
// has, and the controller is handed the null pointer. The ruler is made first because the
// controller's constructor takes it.
PLRecordingsViewController::PLRecordingsViewController(QWidget *parent, PLTimerSource *timers)
    : PLBaseHomeViewController(parent), timers_(timers ? timers : &PLTimerSource::eventLoop())
{
    ruler_ = new PLTimeLineView(this);
    if (timers) {
        ruler_->setTimerSource(timers);
    }
    controller_ = new PLRecordingsController(ruler_, timers, this);
    connect(controller_, &PLRecordingsController::toastAsked, this,
            [](const QString &text, PLRecordingsController::Tone tone) {
                switch (tone) {
                case PLRecordingsController::Tone::Note:
                    TOBRToast::showWithText(text);
                    break;
                case PLRecordingsController::Tone::Warning:
                    TOBRToast::showWarnWithText(text);
                    break;
                case PLRecordingsController::Tone::Error:
                    TOBRToast::showErrorWithText(text);
                    break;
                }
            });
    connect(controller_, &PLRecordingsController::busyChanged, this, [](bool busy) {
        if (busy) {
            TOBRProgressHUD::showLoading();
        } else {
            TOBRProgressHUD::dismiss();
        }
    });
    // The shutter plays, then once more; silent without the sound file.
    connect(controller_, &PLRecordingsController::snapshotTaken, this, [] {
        for (int i = 0; i < 2; ++i) {
            TOBRSoundUtil::playSound(QStringLiteral("shutter"), QStringLiteral("mp3"));
        }
    });
}

// The timers and the pointer watch hold callbacks into this object, so they go first. The idle
// timer is released here as well, for a screen destroyed without viewWillDisappear(). Deleting the
// controller by hand also takes it off the list of child objects, so the base class does not
// delete it again.
PLRecordingsViewController::~PLRecordingsViewController()
{
    hideViewTimer_.reset();
    hideHeadTimer_.reset();
    pointerWatch_.reset();
    NotificationCenter::defaultCenter().removeObserver(this);
    UIApplicationIdleTimer::setIdleTimerDisabled(false);
    delete controller_; // stops the playback while the ruler still exists
    controller_ = nullptr;
}

void PLRecordingsViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    initMainView();
    // Connected only after initMainView(), since several connections take the widget pointers as
    // they are at this moment. initTime() further down comes after the connections, so that a
    // signal it may send finds its receivers.
    connect(controller_, &PLRecordingsController::labelsChanged, this,
            [this](const QString &date, const QString &time) {
                dateLabel_->setText(date);
                timeLabel_->setText(time);
            });
    connect(controller_, &PLRecordingsController::channelNameChanged, deviceLabel_, &QLabel::setText);
    connect(controller_, &PLRecordingsController::addPromptHidden, this, [this] {
        buttonBgView_->hide();
        scrollView_->setStyleSheet(QStringLiteral("background: black;"));
        // A started channel may be zoomed.
        maxZoom_ = kMaxZoom;
        setZoomScale(1);
    });
    // The flag goes straight to setSelected(): true shows the second image, a pause sign in both
    // layouts, false the play sign.
    connect(controller_, &PLRecordingsController::playStateChanged, pauseButton_, &PLImageButton::setSelected);
    connect(controller_, &PLRecordingsController::streamLostChanged, this, [this](bool lost) {
        lostMessage_->setVisible(lost);
        if (lost) {
            lostMessage_->raise();
        }
    });
    connect(controller_, &PLRecordingsController::clipStateChanged, this, [this](bool recording) {
        videoButton_->setSelected(recording);
        recordImageView_->setSelected(recording);
        recordImageView_->setAccessibleName(PLLocalizedString(recording ? "录像中" : "未录像"));
    });
    connect(controller_, &PLRecordingsController::soundStateChanged, soundButton_, &PLImageButton::setSelected);
    connect(controller_, &PLRecordingsController::speedChanged, this,
            [this](const QString &label, bool slow, bool past) {
                speedLabel_->setText(label);
                slowButton_->setSelected(slow);
                pastButton_->setSelected(past);
            });
    connect(controller_, &PLRecordingsController::graduationChanged, this, [this] { applyBar1Images(); });
    // The sink writes into playerView_, a child widget, so the controller has to end before the
    // children do; the destructor sees to that.
    controller_->setFrameSink([this](const uint8_t *i420, int width, int height, size_t length) {
        playerView_->displayYUV420pData(i420, width, height, length);
    });
    connect(ruler_, &PLTimeLineView::widthChanged, this, [this] { fitRuler(); });
    controller_->initTime();
    // The first layout goes around rotateTo(): the controller hears of no rotation and no hide
    // timer starts. A screen opened in landscape therefore keeps its lower bars until a ruler drag
    // ends or a later turn into landscape starts the timer.
    if (width() > height() && shouldAutorotate()) {
        isLandScreen_ = true;
        setLandFrame();
    } else {
        setFrame();
    }
}

// Makes the widgets and their connections; the layouts give most of them their place later.
// Parents matter here: what lies in bodyView_ moves with it, while the title bar and the date
// picker belong to the screen itself, so that they can be raised over the body.
void PLRecordingsViewController::initMainView()
{
    setDrawsOwnNavigationBar(true);
    headView_ = coloured(this, QStringLiteral("rgb(74, 150, 225)"));
    menuButton_ = new PLImageButton(QStringLiteral("≡"), headView_);
    menuButton_->setImages(QStringLiteral("btn_navigation_menu"), QString());
    menuButton_->setLight(true);
    // This bar stands in for the navigation bar: its menu button goes by the same name.
    menuButton_->setAccessibleName(PLLocalizedString("菜单"));
    menuButton_->setToolTip(menuButton_->accessibleName());
    chooserButton_ = new PLImageButton(QStringLiteral("+"), headView_);
    chooserButton_->setImages(QStringLiteral("live_videoBarButton"), QString());
    chooserButton_->setLight(true);
    titleLabel_ = label(headView_, PLLocalizedString(kTitleText),
                        QStringLiteral("color: white; font-weight: bold; font-size: 14px;"));
    connect(menuButton_, &QPushButton::clicked, this, &PLRecordingsViewController::onLeftNavButtonOnClick);
    connect(chooserButton_, &QPushButton::clicked, this, &PLRecordingsViewController::onRightNavButtonOnClick);

    bodyView_ = coloured(this, QStringLiteral("#f5f5f5"));
    playerContain_ = coloured(bodyView_, QStringLiteral("#6ba9e8"));
    deviceLabel_ = label(playerContain_, QString(), QStringLiteral("color: white; font-size: 10px;"));
    deviceLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    zoomImageView_ = new PLImageButton(QString(), playerContain_);
    zoomImageView_->setImages(QStringLiteral("zoom_state_norm"), QStringLiteral("zoom_state_highlight"));
    recordImageView_ = new PLImageButton(QString(), playerContain_);
    recordImageView_->setImages(QStringLiteral("live_video"), QStringLiteral("live_video_highlighted"));
    // The picture's two marks at its bottom right, named by what they show.
    zoomImageView_->setAccessibleName(PLLocalizedString("未放大"));
    recordImageView_->setAccessibleName(PLLocalizedString("未录像"));
    for (PLImageButton *mark : {zoomImageView_, recordImageView_}) {
        mark->setLight(true);
        // The marks only display a state; presses pass through them to the widget beneath.
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    scrollView_ = coloured(playerContain_, QStringLiteral("#E3E3E3"));
    playerView_ = new PLAirPlayerView(scrollView_);
    // Both are watched for zoom and double clicks, but only a release on playerView_ brings the
    // landscape bars back.
    scrollView_->installEventFilter(this);
    playerView_->installEventFilter(this);

    // Over the picture while its pictures have stopped; a click plays on from the last picture shown.
    lostMessage_ = new QPushButton(PLLocalizedString(PLDeviceStates::kStreamLostText), playerContain_);
    lostMessage_->setFlat(true);
    lostMessage_->setFocusPolicy(Qt::NoFocus);
    lostMessage_->setCursor(Qt::PointingHandCursor);
    lostMessage_->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(0, 0, 0, 140); color: white; font-size: 13px; border: none; }"));
    lostMessage_->hide();
    connect(lostMessage_, &QPushButton::clicked, controller_, &PLRecordingsController::playOnFromLastPicture);

    buttonBgView_ = new QWidget(playerContain_);
    auto *prompt = new QVBoxLayout(buttonBgView_);
    addButton_ = new PLImageButton(QStringLiteral("+"), buttonBgView_);
    addButton_->setImages(QStringLiteral("live_addMovie"), QString());
    addButton_->setLight(true);
    addButton_->setMinimumSize(80, 80);
    addLabel_ =
        label(buttonBgView_, PLLocalizedString(kAddPromptText), QStringLiteral("color: white; font-size: 12px;"));
    addLabel_->setWordWrap(true);
    prompt->addWidget(addButton_, 1, Qt::AlignCenter);
    prompt->addWidget(addLabel_);
    connect(addButton_, &QPushButton::clicked, this, &PLRecordingsViewController::onAddRecordPlayerButtonOnclick);

    timeBgView_ = coloured(bodyView_, QStringLiteral("rgb(219, 219, 219)"));
    // The ruler was made in the constructor as a child of the screen. setParent() hides a widget
    // in Qt, hence the show() after it.
    ruler_->setParent(timeBgView_);
    ruler_->show();
    leftImageView_ = label(timeBgView_, QStringLiteral("‹"), QStringLiteral("color: #4a4a4a;"));
    leftImageView_->setObjectName(QStringLiteral("record_jian_left"));
    rightImageView_ = label(timeBgView_, QStringLiteral("›"), QStringLiteral("color: #4a4a4a;"));
    rightImageView_->setObjectName(QStringLiteral("record_jian_right"));
    speedLabel_ = label(timeBgView_, QStringLiteral("1X"), QStringLiteral("color: #4a4a4a; font-size: 10px;"));
    middleTimeView_ = new QWidget(timeBgView_);
    timeLabel_ = label(middleTimeView_, QStringLiteral("10:15:13"), QStringLiteral("color: #4a4a4a; font-size: 9px;"));
    dateLabel_ = label(timeBgView_, QStringLiteral("2015-02-11"), QStringLiteral("color: #4a4a4a; font-size: 10px;"));
    middleLineView_ = coloured(timeBgView_, QStringLiteral("rgba(255, 0, 0, 128)"));
    // The line lies over the ruler's centre; without this a drag begun exactly on it would not
    // reach the ruler.
    middleLineView_->setAttribute(Qt::WA_TransparentForMouseEvents);

    bottomView1_ = coloured(bodyView_, QStringLiteral("#f5f5f5"));
    graduationButton_ = new PLImageButton(QStringLiteral("60"), bottomView1_);
    slowButton_ = new PLImageButton(QStringLiteral("«"), bottomView1_);
    pauseButton_ = new PLImageButton(QStringLiteral("❚❚"), bottomView1_);
    pastButton_ = new PLImageButton(QStringLiteral("»"), bottomView1_);
    bottomView2_ = coloured(bodyView_, QStringLiteral("rgb(74, 74, 74)"));
    cameraButton_ = new PLImageButton(QStringLiteral("◉"), bottomView2_);
    cameraButton_->setImages(QStringLiteral("live_tabBar_0"), QStringLiteral("live_tabBar_0_selected"));
    videoButton_ = new PLImageButton(QStringLiteral("REC"), bottomView2_);
    videoButton_->setImages(QStringLiteral("live_tabBar_1"), QStringLiteral("live_tabBar_1_selected"));
    searchButton_ = new PLImageButton(QStringLiteral("⌕"), bottomView2_);
    searchButton_->setImages(QStringLiteral("record_tabBar_search"), QStringLiteral("record_tabBar_search_selected"));
    soundButton_ = new PLImageButton(QStringLiteral("♪"), bottomView2_);
    soundButton_->setImages(QStringLiteral("live_tabBar_2"), QStringLiteral("live_tabBar_2_selected"));
    for (PLImageButton *b : {cameraButton_, videoButton_, searchButton_, soundButton_}) {
        b->setLight(true);
    }
    applyBar1Images();
    // The buttons show glyphs or pictures: a screen reader says these words.
    const std::pair<QWidget *, const char *> names[] = {
        {menuButton_, "菜单"},       {chooserButton_, "添加回放"}, {addButton_, kAddPromptText},
        {graduationButton_, "刻度"}, {slowButton_, "慢放"},        {pauseButton_, "暂停"},
        {pastButton_, "快放"},       {cameraButton_, "截图"},      {videoButton_, "录像"},
        {searchButton_, "搜索"},     {soundButton_, "声音"},       {ruler_, "时间轴"},
        {playerView_, "回放画面"},
    };
    for (const auto &[widget, name] : names) {
        widget->setAccessibleName(PLLocalizedString(name));
    }

    PLRecordingsController *c = controller_;
    // This and the other tool buttons first renew a running hide timer, then act, so the landscape
    // bars do not vanish while they are in use.
    connect(graduationButton_, &QPushButton::clicked, this, [this, c] {
        updateHideViewTimer();
        c->onGraduationButtonClick();
    });
    const std::pair<PLImageButton *, void (PLRecordingsController::*)()> actions[] = {
        {slowButton_, &PLRecordingsController::onPlayBackButtonClick},
        {pastButton_, &PLRecordingsController::onSlowButtonClick},
        {pauseButton_, &PLRecordingsController::onPauseButtonClick},
        {cameraButton_, &PLRecordingsController::onCameraButtonClick},
        {videoButton_, &PLRecordingsController::onVideoButtonClick},
        {soundButton_, &PLRecordingsController::onSoundButtonClick},
    };
    for (const auto &[button, action] : actions) {
        connect(button, &QPushButton::clicked, this, [this, c, action] {
            updateHideViewTimer();
            (c->*action)();
        });
    }
    connect(searchButton_, &QPushButton::clicked, this, [this] {
        updateHideViewTimer();
        onSearchButtonClick();
    });

    datePickerView_ = PLUICustomDatePickerView::instanceDatePickerView(this);
    datePickerView_->setDelegate(this);
    datePickerView_->hide();
    PLLayers::setLayer(datePickerView_, [this] { cancelDatePicker(); });
    ruler_->installEventFilter(this);
    // Made while the screen is being shown: shown with it.
    headView_->show();
    bodyView_->show();
}

// Chooses the first bar's pictures by scale and layout, so it has to run after isLandScreen_ is
// set, as both layouts do. The 5 and 30 scales use one picture for both states. The default
// depends on the layout: in landscape it is rooler_60_w normally and rooler_60_s while selected,
// in portrait the normal one is rooler_60_n.
void PLRecordingsViewController::applyBar1Images()
{
    const QString land = isLandScreen_ ? QStringLiteral("_w") : QStringLiteral("_n");
    // The scale button shows the scale in use.
    switch (ruler_->gradutionState()) {
    case 5:
        graduationButton_->setImages(QStringLiteral("rooler_5_s"), QStringLiteral("rooler_5_s"));
        break;
    case 30:
        graduationButton_->setImages(QStringLiteral("rooler_30_s"), QStringLiteral("rooler_30_s"));
        break;
    default:
        graduationButton_->setImages(QStringLiteral("rooler_60") + land, QStringLiteral("rooler_60_s"));
        break;
    }
    graduationButton_->setSelected(controller_->graduationSelected());
    if (isLandScreen_) {
        slowButton_->setImages(QStringLiteral("slow_n"), QStringLiteral("record_slow_selected"));
        pauseButton_->setImages(QStringLiteral("replay_play_white"), QStringLiteral("replay_pause_n"));
        pastButton_->setImages(QStringLiteral("replay_past_n"), QStringLiteral("replay_past_s"));
    } else {
        slowButton_->setImages(QStringLiteral("record_slow"), QStringLiteral("record_slow_selected"));
        pauseButton_->setImages(QStringLiteral("replay_play_black"), QStringLiteral("record_pause"));
        pastButton_->setImages(QStringLiteral("record_playback"), QStringLiteral("record_playback_selected"));
    }
    for (PLImageButton *b : {graduationButton_, slowButton_, pauseButton_, pastButton_}) {
        b->setLight(isLandScreen_);
    }
}

// The top 14 pixels hold arrows, date, time and speed, the rest is the ruler. With w = 400 the
// time box spans 180 to 220 and the red line stands at 200, which is also the ruler's centre: four
// ticks of 50 pixels. fitRuler() comes last because it reads the ruler's new width.
void PLRecordingsViewController::layoutTimeArea(int w)
{
    timeBgView_->resize(w, kTimeAreaHeight);
    ruler_->setGeometry(0, 14, w, kTimeAreaHeight - 14);
    leftImageView_->setGeometry(0, 0, 24, 14);
    rightImageView_->setGeometry(w - 24, 0, 24, 14);
    speedLabel_->setGeometry(w - 24 - 25, 0, 25, 14);
    middleTimeView_->setGeometry((w - 40) / 2, 0, 40, 14);
    timeLabel_->setGeometry(1, 0, 38, 14);
    dateLabel_->setGeometry(24, 0, 70, 14);
    middleLineView_->setGeometry(w / 2, 14, 1, kTimeAreaHeight - 14);
    fitRuler();
}

// Grows the picture about the centre of its area. A 300 x 200 area at scale 2 gives a 600 x 400
// picture at (-150, -100); what sticks out is clipped by scrollView_, its parent.
void PLRecordingsViewController::layoutPlayer()
{
    const QRect area = scrollView_->rect();
    const QSizeF size = QSizeF(area.size()) * zoomScale_;
    playerView_->setGeometry(
        QRectF(QPointF((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size).toRect());
}

// Portrait layout: title bar, picture, ruler area and the two button bars stacked from top to
// bottom. It also ends the landscape state, dropping the pin, the revealed title bar and both
// timers, so it can follow setLandFrame() at any moment.
void PLRecordingsViewController::setFrame()
{
    const int w = width();
    const int h = height();
    headPinned_ = false;
    headRevealed_ = false;
    hideHeadTimer_.reset();
    layoutHead(w);
    headView_->show();
    const int bodyHeight = std::max(0, h - kHeadHeight);
    bodyView_->setGeometry(0, kHeadHeight, w, bodyHeight);
    const int room = std::max(0, bodyHeight - 2 * kBarHeight - kTimeAreaHeight);
    // The wished height follows the width, plus 12 pixels for the status strip: w = 320 gives 290.
    // Spare room is split above and below, too little room caps the height, and a screen height of
    // exactly 480 takes all the room.
    const int pictureHeight = h == 480 ? room : std::min(room, static_cast<int>(w / 1.149 + 12));
    playerContain_->setGeometry(0, (room - pictureHeight) / 2, w, pictureHeight);
    // Leaves one pixel of the container's colour at the left, top and right and the 12 pixel strip
    // below: a container 290 high holds a picture area of 277.
    scrollView_->setGeometry(1, 1, std::max(0, w - 2), std::max(0, pictureHeight - 1 - 12));
    lostMessage_->setGeometry(scrollView_->geometry());
    deviceLabel_->setGeometry(4, pictureHeight - 12, std::max(0, w - 40), 12);
    zoomImageView_->setGeometry(w - 26, pictureHeight - 11, 10, 10);
    recordImageView_->setGeometry(w - 13, pictureHeight - 11, 10, 10);
    buttonBgView_->setGeometry((w - 180) / 2, (pictureHeight - 180) / 2, 180, 180);
    layoutTimeArea(w);
    timeBgView_->move(0, room);
    bottomView1_->setGeometry(0, bodyHeight - 2 * kBarHeight, w, kBarHeight);
    bottomView1_->setStyleSheet(QStringLiteral("background: white;"));
    bottomView2_->setGeometry(0, bodyHeight - kBarHeight, w, kBarHeight);
    bottomView2_->setStyleSheet(QStringLiteral("background: rgb(74, 74, 74);"));
    PLImageButton *bar1[] = {graduationButton_, slowButton_, pauseButton_, pastButton_};
    PLImageButton *bar2[] = {cameraButton_, videoButton_, searchButton_, soundButton_};
    for (int i = 0; i < 4; ++i) {
        // Multiplying before dividing keeps rounding from adding up: w = 322 puts the buttons at
        // 0, 80, 161 and 241.
        bar1[i]->setGeometry(i * w / 4, 0, w / 4, kBarHeight);
        bar2[i]->setGeometry(i * w / 4, 0, w / 4, kBarHeight);
    }
    datePickerView_->setGeometry((w - PLUICustomDatePickerView::kWidth) / 2, 79, PLUICustomDatePickerView::kWidth,
                                 PLUICustomDatePickerView::kHeight);
    // hideLandView() hides the bars without asking for the orientation, so a timer left running
    // would take them away in portrait too.
    hideViewTimer_.reset();
    timeBgView_->show();
    bottomView1_->show();
    bottomView2_->show();
    isLandScreen_ = false;
    applyBar1Images();
    layoutPlayer();
    datePickerView_->raise();
}

// Out of sight means moved above the top edge, not hidden. In portrait the bar is always in place;
// in landscape it needs the pin or a reveal.
void PLRecordingsViewController::placeHead()
{
    const bool inSight = !isLandScreen_ || headPinned_ || headRevealed_;
    headView_->move(0, inSight ? 0 : -kHeadHeight);
    headView_->show();
}

void PLRecordingsViewController::layoutHead(int w)
{
    headView_->setGeometry(0, 0, w, kHeadHeight);
    menuButton_->setGeometry(0, kHeadHeight - 44, 44, 44);
    chooserButton_->setGeometry(w - 44, kHeadHeight - 44, 44, 44);
    titleLabel_->setGeometry((w - 120) / 2, kHeadHeight - 44, 120, 44);
}

// Landscape layout, run again whenever bars come or go. It works from the current state alone:
// headPinned_ gives the picture's top, the hidden state of timeBgView_ its bottom. Callers
// therefore change those before they call it.
void PLRecordingsViewController::setLandFrame()
{
    const int w = width();
    const int h = height();
    layoutHead(w);
    isLandScreen_ = true;
    placeHead();
    bodyView_->setGeometry(0, 0, w, h);
    // The picture, with its status strip at its foot, between the bars in sight: nothing is drawn
    // over it but the title bar the pointer brings.
    const int top = headPinned_ ? kHeadHeight : 0;
    // isHidden() reports the widget's own state, so the result is right even while the whole
    // screen is not shown yet. A title bar that is only revealed takes no room from the picture.
    const int pictureHeight = std::max(0, (timeBgView_->isHidden() ? h : h - kBarHeight - kTimeAreaHeight) - top);
    playerContain_->setGeometry(0, top, w, pictureHeight);
    scrollView_->setGeometry(1, 1, std::max(0, w - 2), std::max(0, pictureHeight - 1 - 12));
    lostMessage_->setGeometry(scrollView_->geometry());
    deviceLabel_->setGeometry(4, pictureHeight - 12, std::max(0, w - 40), 12);
    zoomImageView_->setGeometry(w - 26, pictureHeight - 11, 10, 10);
    recordImageView_->setGeometry(w - 13, pictureHeight - 11, 10, 10);
    buttonBgView_->setGeometry((w - 180) / 2, (pictureHeight - 180) / 2, 180, 180);
    layoutTimeArea(w);
    timeBgView_->move(0, h - kBarHeight - kTimeAreaHeight);
    bottomView1_->setGeometry(0, h - kBarHeight, kLandBar1Width, kBarHeight);
    bottomView1_->setStyleSheet(QStringLiteral("background: rgba(74, 74, 74, 204);"));
    bottomView2_->setGeometry(kLandBar1Width, h - kBarHeight, std::max(0, w - kLandBar1Width), kBarHeight);
    bottomView2_->setStyleSheet(QStringLiteral("background: rgba(74, 74, 74, 204);"));
    const int right = bottomView2_->width();
    PLImageButton *bar1[] = {graduationButton_, slowButton_, pauseButton_, pastButton_};
    PLImageButton *bar2[] = {cameraButton_, videoButton_, searchButton_, soundButton_};
    for (int i = 0; i < 4; ++i) {
        bar1[i]->setGeometry(i * kBarHeight, 0, kBarHeight, kBarHeight);
        // Aligned to the right end: the last button, i = 3, starts one button's width before the
        // edge, the first one four widths before it.
        bar2[i]->setGeometry(right - (4 - i) * kBarHeight, 0, kBarHeight, kBarHeight);
    }
    datePickerView_->setGeometry((w - PLUICustomDatePickerView::kWidth) / 2, 0, PLUICustomDatePickerView::kWidth,
                                 PLUICustomDatePickerView::kHeight);
    applyBar1Images();
    layoutPlayer();
    // The order of these calls is the stacking order: the title bar ends above the lower bars, the
    // date picker above everything.
    timeBgView_->raise();
    bottomView1_->raise();
    bottomView2_->raise();
    headView_->raise();
    datePickerView_->raise();
}

void PLRecordingsViewController::fitRuler()
{
    // The ruler is eight ticks wide: its centre line at four.
    const int rulerWidth = ruler_->width();
    // A width of 0 is passed over so that the ruler is never given a scale of 0 from here. A ruler
    // 400 pixels wide gets 50 per tick.
    if (rulerWidth > 0) {
        ruler_->setHalfHourWidth(rulerWidth / 8.0);
        controller_->stepLength();
        ruler_->update();
    }
}

void PLRecordingsViewController::resizeEvent(QResizeEvent *event)
{
    PLBaseHomeViewController::resizeEvent(event);
    if (!headView_) {
        return;
    }
    // A square window counts as portrait, and so does any window while rotation is locked: 800 x
    // 600 with the lock on still gets setFrame(). Only a change of layout goes through rotateTo();
    // a plain resize keeps the zoom.
    const bool landscape = width() > height() && shouldAutorotate();
    if (landscape != isLandScreen_) {
        rotateTo(landscape);
    } else if (isLandScreen_) {
        setLandFrame();
    } else {
        setFrame();
    }
}

// willRotate() and didRotate() enclose the whole change, because the layout between them gives the
// ruler a new width and with it a new scale. The zoom returns to 1 on each rotation.
void PLRecordingsViewController::rotateTo(bool landscape)
{
    controller_->willRotate();
    setZoomScale(1);
    if (landscape) {
        setLandFrame();
        // Coming from portrait: the bars hide 3 s after the rotation.
        scheduleHideViewTimer();
    } else {
        setFrame();
    }
    controller_->didRotate();
}

// ---- landscape bars -----------------------------------------------------------------------------

void PLRecordingsViewController::scheduleHideViewTimer()
{
    // Assigning replaces the earlier timer, so each call starts the wait from the beginning.
    hideViewTimer_ =
        timers_->schedule(QLatin1String(kHideViewTimer), kHideViewSeconds, true, [this] { hideLandView(); });
}

void PLRecordingsViewController::hideLandView()
{
    if (headPinned_) {
        return;
    }
    // The bars are hidden before the layout runs, since setLandFrame() reads that state to decide
    // how tall the picture may be.
    timeBgView_->hide();
    bottomView1_->hide();
    bottomView2_->hide();
    hideHeadView();
    if (isLandScreen_) {
        setLandFrame(); // the picture takes the room the bars leave
    }
}

void PLRecordingsViewController::LandGestureRecognizer()
{
    // The reverse of hideLandView(), reached by a click on the picture and from keepBars().
    // Showing the bars and setting headRevealed_ come first because setLandFrame() and placeHead()
    // read them. The last call only prolongs a timer that is still valid.
    timeBgView_->show();
    bottomView1_->show();
    bottomView2_->show();
    if (isLandScreen_) {
        headRevealed_ = true;
        setLandFrame(); // the picture ends above the bars again
    }
    updateHideViewTimer();
}

// Brings the title bar in while the pointer is within its height at the top of a landscape screen.
// Only the bar moves, the picture keeps its place. Each further move there starts the wait anew.
void PLRecordingsViewController::pointerMovedAt(int y)
{
    if (!isLandScreen_ || headPinned_ || y >= kHeadHeight) {
        return;
    }
    if (!headRevealed_) {
        headRevealed_ = true;
        placeHead();
        headView_->raise();
    }
    hideHeadTimer_ = timers_->schedule(QLatin1String(kHideHeadTimer), kHideViewSeconds, false, [this] {
        // Dropped before the call, not after: hideHeadView() may schedule a new timer while the
        // pointer rests on the bar, and a later reset would throw that one away.
        hideHeadTimer_.reset();
        hideHeadView();
    });
}

void PLRecordingsViewController::hideHeadView()
{
    if (!isLandScreen_ || headPinned_ || !headRevealed_) {
        return;
    }
    // The pointer is asked for its present position because a resting one sends no moves. The 0
    // passed on is simply a height inside the bar; with headRevealed_ already set, the call does
    // no more than renew the wait.
    if (headView_->rect().contains(headView_->mapFromGlobal(QCursor::pos()))) {
        pointerMovedAt(0); // the pointer rests on the bar: it stays
        return;
    }
    headRevealed_ = false;
    placeHead();
}

void PLRecordingsViewController::keepBars()
{
    if (!isLandScreen_) {
        return;
    }
    // The pin is set first so that the layout run by LandGestureRecognizer() puts the picture
    // below the title bar. With the timers gone there is nothing to renew, and if a ruler drag
    // starts one again, hideLandView() returns at once. setFrame() removes the pin.
    headPinned_ = true;
    hideViewTimer_.reset();
    hideHeadTimer_.reset();
    LandGestureRecognizer();
}

void PLRecordingsViewController::updateHideViewTimer()
{
    // Renews but never starts: in portrait, after keepBars() or during a ruler drag no timer is
    // running, and none is wanted.
    if (isLandScreen_ && hideViewTimer_ && hideViewTimer_->isValid()) {
        scheduleHideViewTimer();
    }
}

// ---- zoom, clicks and drags ---------------------------------------------------------------------

void PLRecordingsViewController::setZoomScale(double scale)
{
    // Scale 1 is the picture fitted to its area, so zooming out ends there. The clamp returns
    // exactly 1.0 at that end, which makes the plain comparisons below dependable.
    zoomScale_ = std::clamp(scale, 1.0, maxZoom_);
    zoomImageView_->setSelected(zoomScale_ != 1.0);
    zoomImageView_->setAccessibleName(PLLocalizedString(zoomScale_ != 1.0 ? "已放大" : "未放大"));
    layoutPlayer();
}

bool PLRecordingsViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ruler_) {
        // A drag keeps the landscape bars: stopped while it runs, 3 s again after it.
        if (isLandScreen_ && event->type() == QEvent::MouseButtonPress) {
            hideViewTimer_.reset();
        } else if (isLandScreen_ && event->type() == QEvent::MouseButtonRelease) {
            // Scheduled outright, because the press has dropped the timer and
            // updateHideViewTimer() would find none to renew.
            scheduleHideViewTimer();
        }
        // The filter only watches: the ruler still receives the event and runs the drag itself.
        return false;
    }
    if (watched != playerView_ && watched != scrollView_) {
        return PLBaseHomeViewController::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Wheel: {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            // One wheel notch is 120 units and multiplies the scale by 1.1, two give 1.21. A notch
            // back divides by the same factor, so inside the limits the zoom returns to where it
            // was.
            setZoomScale(zoomScale_ * std::pow(1.1, wheel->angleDelta().y() / 120.0));
            return true;
        }
        break;
    }
    case QEvent::NativeGesture: {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a relative change: 0.05 turns a scale of 2 into 2.1.
            setZoomScale(zoomScale_ * (1 + gesture->value()));
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        setZoomScale(1);
        return true;
    case QEvent::MouseButtonRelease:
        if (isLandScreen_ && watched == playerView_) {
            LandGestureRecognizer();
        }
        break;
    default:
        break;
    }
    return PLBaseHomeViewController::eventFilter(watched, event);
}

// ---- buttons ------------------------------------------------------------------------------------

void PLRecordingsViewController::onSearchButtonClick()
{
    if (!controller_->canSearch()) {
        return;
    }
    // The button's selected state doubles as the record that the picker is open, so each way of
    // closing it has to clear that state too.
    if (searchButton_->isSelected()) {
        searchButton_->setSelected(false);
        datePickerView_->hide();
        return;
    }
    searchButton_->setSelected(true);
    datePickerView_->show();
    datePickerView_->raise();
    datePickerView_->initDate();
}

void PLRecordingsViewController::cancelDatePicker()
{
    datePickerView_->hide();
    searchButton_->setSelected(false);
}

void PLRecordingsViewController::tureDatePickerWithTime(const QString &time)
{
    // Closed as on cancel, which also frees the search button, before the controller receives the
    // time.
    cancelDatePicker();
    controller_->tureDatePickerWithTime(time);
}

void PLRecordingsViewController::onAddRecordPlayerButtonOnclick()
{
    if (isLandScreen_) {
        TOBRToast::showWithText(PLLocalizedString(kPortraitOnlyText));
        return;
    }
    pushChooser();
}

void PLRecordingsViewController::onLeftNavButtonOnClick()
{
    if (navigationController()) {
        navigationController()->showMenu();
    }
}

void PLRecordingsViewController::onRightNavButtonOnClick()
{
    pushChooser();
}

void PLRecordingsViewController::pushChooser()
{
    // The screen hands itself over as the chooser's delegate, so it has to outlive the chooser.
    QWidget *chooser =
        PLMultStoryboard::instantiateWith(QLatin1String(kChooserIdentifier), PLRecordChooserArguments{this});
    if (!chooser) {
        return;
    }
    if (navigationController()) {
        navigationController()->pushViewController(chooser, true);
    } else {
        // Without a navigation controller nobody takes the new screen over, so it is deleted here.
        delete chooser;
    }
}

// ---- notifications and appearance ---------------------------------------------------------------

void PLRecordingsViewController::initListener()
{
    PLBaseHomeViewController::initListener();
    pointerWatch_ = std::make_unique<PLPointerWatch>(this, [this](QPoint at) { pointerMovedAt(at.y()); });
    escapeShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window scope lets Escape work whichever widget of the window has the focus.
    escapeShortcut_->setContext(Qt::WindowShortcut);
    connect(escapeShortcut_, &QShortcut::activated, this, [this] { keepBars(); });
    connect(controller_, &PLRecordingsController::noNetwork, this, [this] { showNoNetworkAlertView(); });
    connect(controller_, &PLRecordingsController::mobileConsentAsked, this, [this] {
        // A second question while the box is open is dropped. This relies on wifiAlertView_ being
        // null again once the closed box has deleted itself.
        if (wifiAlertView_) {
            return;
        }
        wifiAlertView_ =
            new QMessageBox(QMessageBox::NoIcon, QString(), PLLocalizedString(TOBRNetworkUtil::kMobileNetworkText),
                            QMessageBox::NoButton, this);
        wifiAlertView_->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton *no = wifiAlertView_->addButton(PLLocalizedString("否"), QMessageBox::RejectRole);
        QPushButton *yes = wifiAlertView_->addButton(PLLocalizedString("是"), QMessageBox::AcceptRole);
        // With controller_ as the context object both connections end when the controller is
        // deleted.
        connect(no, &QPushButton::clicked, controller_, [this] { controller_->answerMobileConsent(false); });
        connect(yes, &QPushButton::clicked, controller_, [this] { controller_->answerMobileConsent(true); });
        // open() returns at once, so the answer arrives later through the two connections above.
        wifiAlertView_->open();
    });

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The handlers call into the controller, so they are delivered on this object's thread,
    // whichever thread posts the notification.
    const auto onGui = NotificationCenter::Delivery::ContextThread;
    center.addObserver(
        QLatin1String(UIApplicationDidEnterBackgroundNotification), this,
        [this](const PLNotification &) { controller_->enterBackground(); }, onGui);
    center.addObserver(
        QLatin1String(UIApplicationWillEnterForegroundNotification), this,
        [this](const PLNotification &) { controller_->enterForeground(); }, onGui);
}

void PLRecordingsViewController::viewWillAppear()
{
    PLBaseHomeViewController::viewWillAppear();
    // Keeps the display awake while the recordings are on screen. The setting is shared by the
    // whole application, so viewWillDisappear() has to take it back.
    UIApplicationIdleTimer::setIdleTimerDisabled(true);
    controller_->viewWillAppear();
}

void PLRecordingsViewController::viewWillDisappear()
{
    PLBaseHomeViewController::viewWillDisappear();
    UIApplicationIdleTimer::setIdleTimerDisabled(false);
    controller_->viewWillDisappear();
}

bool PLRecordingsViewController::shouldAutorotate() const
{
    // Only the value 0 leaves rotation free; any other keeps the portrait layout whatever the
    // window's shape.
    return PLAppStorage::sharedInstance().setting(PLSettings::kRotateLock) == 0;
}
