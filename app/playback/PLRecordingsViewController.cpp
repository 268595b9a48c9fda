/*
 * Builds the page that plays recordings, with the picture, a time ruler and date and time labels,
 * and ties it to a controller that runs the playback. The constructor makes the ruler and the
 * controller, initViews lays out the widgets and connects the controller's output to them, and
 * initListener passes application notifications and the user's answers back to it. Loading,
 * appearing and disappearing are handed on after the base class has had its turn. Frames go from
 * the controller through a sink to the player view.
 */
#include "playback/PLRecordingsViewController.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/UIApplicationIdleTimer.h"
#include "media/PLAirPlayerView.h"
#include "playback/PLRecordModel.h"
#include "shell/PLApplication.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

PLRecordingsViewController::PLRecordingsViewController(QWidget *parent, PLTimerSource *timers)
    : PLBaseHomeViewController(parent)
{
    // The ruler comes first because the controller is given a pointer to it. With no timer source
    // passed, the ruler keeps its own.
    ruler_ = new PLTimeLineView(this);
    if (timers) {
        ruler_->setTimerSource(timers);
    }
    controller_ = new PLRecordingsController(ruler_, timers, this);
}

PLRecordingsViewController::~PLRecordingsViewController()
{
    // Observers go first, so that no new notification is handed to a controller about to be
    // deleted.
    NotificationCenter::defaultCenter().removeObserver(this);
    // Covers a page destroyed while still showing, when viewWillDisappear has not switched the
    // idle timer back on.
    UIApplicationIdleTimer::setIdleTimerDisabled(false);
    // The frame sink also draws into playerView_, a child widget that is still alive here. Left to
    // Qt's clean-up of children, the controller could outlive the widgets it uses.
    delete controller_; // stops the playback while the ruler still exists
    controller_ = nullptr;
}

void PLRecordingsViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(4);

    channelLabel_ = new QLabel(this);
    channelLabel_->setAlignment(Qt::AlignCenter);
    root->addWidget(channelLabel_);

    auto *pictureArea = new QWidget(this);
    pictureArea->setStyleSheet(QStringLiteral("background: black;"));
    auto *pictureLayout = new QGridLayout(pictureArea);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    playerView_ = new PLAirPlayerView(pictureArea);
    playerView_->setMinimumHeight(160);
    pictureLayout->addWidget(playerView_, 0, 0);
    buttonBgView_ = new QWidget(pictureArea);
    auto *promptLayout = new QVBoxLayout(buttonBgView_);
    auto *prompt = new QLabel(PLLocalizedString("请添加设备！"), buttonBgView_);
    prompt->setStyleSheet(QStringLiteral("color: white;"));
    prompt->setAlignment(Qt::AlignCenter);
    promptLayout->addWidget(prompt);
    // Shares cell 0, 0 with the player view, so the prompt lies centred over the picture until the
    // controller signals addPromptHidden.
    pictureLayout->addWidget(buttonBgView_, 0, 0, Qt::AlignCenter);
    // The only stretched row of the page: extra height goes to the picture, while the ruler keeps
    // its fixed height.
    root->addWidget(pictureArea, 1);

    ruler_->setFixedHeight(kRulerHeight);
    root->addWidget(ruler_);

    auto *labels = new QHBoxLayout;
    dateLabel_ = new QLabel(this);
    timeLabel_ = new QLabel(this);
    labels->addStretch(1);
    labels->addWidget(dateLabel_);
    labels->addWidget(timeLabel_);
    labels->addStretch(1);
    root->addLayout(labels);

    // The signals are connected before initTime() at the end, so that any label text it sends out
    // is shown.
    connect(controller_, &PLRecordingsController::labelsChanged, this,
            [this](const QString &date, const QString &time) {
                dateLabel_->setText(date);
                timeLabel_->setText(time);
            });
    connect(controller_, &PLRecordingsController::channelNameChanged, channelLabel_, &QLabel::setText);
    connect(controller_, &PLRecordingsController::addPromptHidden, buttonBgView_, &QWidget::hide);
    // The sink keeps a bare `this`, so the controller must not outlive this page; the destructor
    // deletes it explicitly.
    controller_->setFrameSink([this](const uint8_t *i420, int width, int height, size_t length) {
        playerView_->displayYUV420pData(i420, width, height, length);
    });
    // The tick width depends on the ruler's width, so it is worked out again at each change, and
    // once now for the starting width.
    connect(ruler_, &PLTimeLineView::widthChanged, this, [this] { fitRuler(); });
    fitRuler();
    controller_->initTime();
}

void PLRecordingsViewController::initListener()
{
    PLBaseHomeViewController::initListener();
    connect(controller_, &PLRecordingsController::noNetwork, this, [this] { showNoNetworkAlertView(); });
    connect(controller_, &PLRecordingsController::mobileConsentAsked, this, [this] {
        // One question at a time: while a box is held, a repeated request opens no second one.
        if (wifiAlertView_) {
            return;
        }
        wifiAlertView_ =
            new QMessageBox(QMessageBox::NoIcon, QString(),
                            PLLocalizedString(PLRecordingsController::kMobileNetworkText), QMessageBox::NoButton, this);
        wifiAlertView_->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton *no = wifiAlertView_->addButton(PLLocalizedString("否"), QMessageBox::RejectRole);
        QPushButton *yes = wifiAlertView_->addButton(PLLocalizedString("是"), QMessageBox::AcceptRole);
        // The controller is the context object, so a click after its deletion calls nothing.
        connect(no, &QPushButton::clicked, controller_, [this] { controller_->answerMobileConsent(false); });
        connect(yes, &QPushButton::clicked, controller_, [this] { controller_->answerMobileConsent(true); });
        // open() returns at once, without waiting for an answer; the answer reaches the controller
        // through the two click handlers.
        wifiAlertView_->open();
    });

    // Each observer is registered under `this`, the key the destructor removes them by.
    // ContextThread delivery keeps the controller calls on this widget's thread, whichever thread
    // posts.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const auto onGui = NotificationCenter::Delivery::ContextThread;
    center.addObserver(
        QLatin1String(kNotificationStartPlayback), this,
        [this](const PLNotification &n) { controller_->startPlayback(n.userInfo); }, onGui);
    center.addObserver(
        QLatin1String(UIApplicationDidEnterBackgroundNotification), this,
        [this](const PLNotification &) { controller_->enterBackground(); }, onGui);
    center.addObserver(
        QLatin1String(UIApplicationWillEnterForegroundNotification), this,
        [this](const PLNotification &) { controller_->enterForeground(); }, onGui);
    // Posted on the thread that logged in: handled here on the GUI thread.
    center.addObserver(
        QLatin1String(EVENT_SDK_DEVICE_LOGIN), this,
        [this](const PLNotification &n) { controller_->onSDKDeviceLoginNotification(n.userInfo); }, onGui);
}

void PLRecordingsViewController::loadData()
{
    PLBaseHomeViewController::loadData();
    controller_->loadData();
}

void PLRecordingsViewController::viewWillAppear()
{
    PLBaseHomeViewController::viewWillAppear();
    // Keeps the idle timer off while the page shows; viewWillDisappear turns it on again, so the
    // two calls must stay paired.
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
    // The stored flag is inverted: when it is set, the page does not rotate.
    return !PLAppStorage::sharedInstance().readRotateFlag();
}

void PLRecordingsViewController::fitRuler()
{
    // The ruler is eight ticks wide: its centre line at four.
    // Before its first layout the ruler takes the screen's width (it spans the screen).
    const int rulerWidth = ruler_->testAttribute(Qt::WA_Resized) || ruler_->isVisible() ? ruler_->width() : width();
    // A ruler 800 wide gets 100 per half hour, which puts its centre line at 400. With no width
    // yet, the ruler keeps its earlier tick width rather than getting zero.
    if (rulerWidth > 0) {
        ruler_->setHalfHourWidth(rulerWidth / 8.0);
        // Called after the new tick width is set and before the repaint; keep that order.
        controller_->stepLength();
        ruler_->update();
    }
}
