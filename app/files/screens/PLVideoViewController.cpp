/*
 * Plays one stored clip on a screen of its own, with a picture area on top, a slider row and
 * buttons below. A PLClipPlayerModel made from the file holds the playback: pictures come back
 * through a frame sink, play state and position through signals, while clicks and slider moves are
 * passed to it. The play and pause buttons are redrawn from the model's state signal, not by the
 * click handlers. Share, export and delete are only posted as requests through the model. The
 * model must exist before the views are built, because the slider's range is read from it.
 */
#include "files/screens/PLVideoViewController.h"

#include "files/screens/PLConfirmAlert.h"
#include "files/screens/PLFilesNavigation.h"
#include "foundation/widgets/PLShareTargets.h"
#include "foundation/PLDateUtil.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLLocalization.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/UIApplicationIdleTimer.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/PLPopupMenus.h"
#include "media/PLAirPlayerView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

PLVideoViewController::PLVideoViewController(QWidget *parent) : PLBaseViewController(parent)
{
    navigationTitleLabel()->setText(title());
}

QString PLVideoViewController::title()
{
    return PLLocalizedString("视频");
}

PLVideoViewController::~PLVideoViewController()
{
    // The observers and the model's frame sink hold a bare this. Unregistering comes first so that
    // no background or foreground notice reaches a deleted model, and the model is deleted here,
    // before QWidget's destructor destroys the child view the sink draws into.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The idle timer switch is static and outlives this screen, so it is released here too in case
    // the screen is destroyed without viewWillDisappear.
    UIApplicationIdleTimer::setIdleTimerDisabled(false);
    // The model stops the companion, pauses and closes the clip, and stops both timers.
    delete model_;
}

QString PLVideoViewController::lengthText(int seconds)
{
    // The second addition and remainder bring a negative count into 0..86399, since % keeps the
    // sign in C++: -1 becomes 86399, shown as 23:59:59. Lengths wrap at a day, so 90061 gives
    // 3661, shown as 01:01:01.
    const int inDay = ((seconds % 86400) + 86400) % 86400;
    return QString::asprintf("%02d:%02d:%02d", inDay / 3600, inDay / 60 % 60, inDay % 60);
}

QString PLVideoViewController::dayTimeText(double creationTimestamp)
{
    // Rounding down drops the fraction of a second on both sides of the epoch: 1.9 becomes 1 and
    // -0.5 becomes -1, where a plain cast would give 0.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(creationTimestamp)));
    const pldate::LocalFields f =
        pldate::fieldsOf(date, SystemEnvironment::currentCalendar(), SystemEnvironment::timeZone());
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

void PLVideoViewController::initData()
{
    // The model gets no parent, so this class owns it and deletes it in the destructor. initViews
    // reads the clip's length from it and initListener connects to it, so both must run later.
    model_ = new PLClipPlayerModel(fileBean_); // opens the clip; a clip that cannot be opened shows no picture
}

void PLVideoViewController::initViews()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *pictureArea = new QWidget(this);
    pictureArea_ = pictureArea;
    pictureArea->setStyleSheet(QStringLiteral("background: black;"));
    pictureArea->setMinimumHeight(120);
    // Sends the area's resize events through eventFilter, which refits the picture; no layout does
    // this for the player view.
    pictureArea->installEventFilter(this);
    auto *pictureLayout = new QGridLayout(pictureArea);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    // Placed by fitPicture, outside the layout.
    playerView_ = new PLAirPlayerView(pictureArea);
    // Created after the player view, so it is stacked above it; siblings made later lie on top in
    // Qt.
    playerButton_ = new QPushButton(QStringLiteral("▶"), pictureArea);
    playerButton_->setObjectName(QStringLiteral("play_narmal_big"));
    playerButton_->setFixedSize(64, 64);
    playerButton_->setStyleSheet(QStringLiteral("font-size: 32px; color: white; background: rgba(0,0,0,100);"
                                                "border-radius: 32px;"));
    pictureLayout->addWidget(playerButton_, 0, 0, Qt::AlignCenter);
    root->addWidget(pictureArea, 1);

    auto *control = new QWidget(this);
    auto *controlLayout = new QVBoxLayout(control);
    auto *sliderRow = new QHBoxLayout;
    startTimeLabel_ = new QLabel(QStringLiteral("00:00:00"), control);
    slider_ = new QSlider(Qt::Horizontal, control);
    const double length = model_->sliderMaximum();
    // The slider counts in thousandths of a second, so a 12.5 second clip gets the range 0 to
    // 12500. The end label below drops the fraction and shows 00:00:12.
    slider_->setRange(0, static_cast<int>(length * kSliderUnitsPerSecond));
    slider_->setValue(0);
    endTimeLabel_ = new QLabel(lengthText(static_cast<int>(length)), control);
    sliderRow->addWidget(startTimeLabel_);
    sliderRow->addWidget(slider_, 1);
    sliderRow->addWidget(endTimeLabel_);
    controlLayout->addLayout(sliderRow);
    auto *buttons = new QHBoxLayout;
    slowButton_ = new QPushButton(QStringLiteral("◀◀"), control);
    pauseButton_ = new QPushButton(control);
    pauseButton_->setCheckable(true);
    pastButton_ = new QPushButton(QStringLiteral("▶▶"), control);
    singleButton_ = new QPushButton(QStringLiteral("▶|"), control);
    singleButton_->hide();
    for (QPushButton *button : {slowButton_, pauseButton_, pastButton_, singleButton_}) {
        // Without a focus policy the buttons take no keyboard focus on a click or Tab, so key
        // presses stay with the widget that had it.
        button->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(button);
    }
    controlLayout->addLayout(buttons);
    // The buttons show glyphs: a screen reader says these words (the pause button's follow its state).
    playerButton_->setAccessibleName(PLLocalizedString("播放"));
    slowButton_->setAccessibleName(PLLocalizedString("慢放"));
    pastButton_->setAccessibleName(PLLocalizedString("快放"));
    singleButton_->setAccessibleName(PLLocalizedString("单帧播放"));
    slider_->setAccessibleName(PLLocalizedString("播放进度"));
    dayTimeLabel_ = new QLabel(fileBean_ ? dayTimeText(fileBean_->creationTimestamp) : QString(), control);
    dayTimeLabel_->setAlignment(Qt::AlignCenter);
    controlLayout->addWidget(dayTimeLabel_);
    root->addWidget(control);

    auto *bottom = new QWidget(this);
    bottom->setFixedHeight(49);
    auto *bottomLayout = new QHBoxLayout(bottom);
    shareButton_ = new QPushButton(PLLocalizedString("分享"), bottom);
    exportButton_ = new QPushButton(PLLocalizedString("导出"), bottom);
    deleteButton_ = new QPushButton(PLLocalizedString("删除"), bottom);
    for (QPushButton *button : {shareButton_, exportButton_, deleteButton_}) {
        button->setFocusPolicy(Qt::NoFocus);
        bottomLayout->addWidget(button);
    }
    root->addWidget(bottom);
    // Sets the first state by hand, as no state signal is connected yet; the pause button has no
    // text or accessible name until this runs.
    refreshPlayButton(false);
}

void PLVideoViewController::initListener()
{
    PLBaseViewController::initListener();
    setEscapeGoesBack();
    model_->setFrameSink([this](const uint8_t *i420, int width, int height) {
        // The byte count of an I420 picture: a full brightness plane plus two colour planes of
        // half the width and height. For 640 x 480 that is 307200 + 2 x 76800 = 460800.
        const size_t length = static_cast<size_t>(width) * height + 2 * static_cast<size_t>(width / 2) * (height / 2);
        // The view is refitted only when the picture size changes, which includes the first
        // picture, and before drawing, so the picture lands in a view of its own proportions. This
        // touches widgets, so the sink has to be called on the GUI thread.
        if (pictureSize_ != QSize(width, height)) {
            pictureSize_ = QSize(width, height);
            fitPicture();
        }
        playerView_->displayYUV420pData(i420, width, height, length);
    });
    connect(model_, &PLClipPlayerModel::playStateChanged, this, &PLVideoViewController::refreshPlayButton);
    connect(model_, &PLClipPlayerModel::sliderValueChanged, this, &PLVideoViewController::showSlider);
    // Runs for changes made on the slider itself; showSlider blocks this signal. A value of 12345
    // reaches the model as 12.345 seconds, while the label shows 00:00:12.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        const double seconds = static_cast<double>(value) / kSliderUnitsPerSecond;
        startTimeLabel_->setText(lengthText(static_cast<int>(seconds)));
        model_->onSliderValueChange(seconds);
    });
    connect(playerButton_, &QPushButton::clicked, this, [this] { onPlayButtonClick(); });
    connect(pauseButton_, &QPushButton::clicked, this, [this] { onPauseButtonClick(); });
    connect(slowButton_, &QPushButton::clicked, this, [this] { onSlowButtonClick(); });
    connect(pastButton_, &QPushButton::clicked, this, [this] { onPastButtonClick(); });
    connect(singleButton_, &QPushButton::clicked, this, [this] { onSingleButtonClick(); });
    connect(shareButton_, &QPushButton::clicked, this, [this] { onShareButtonClick(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { onExportButtonClick(); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { onDeleteButtonClick(); });

    // The application's move to the background and back (not a loss of focus).
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(
        QLatin1String(UIApplicationDidEnterBackgroundNotification), this,
        [this](const PLNotification &) { model_->enterBackground(); }, NotificationCenter::Delivery::ContextThread);
    center.addObserver(
        QLatin1String(UIApplicationWillEnterForegroundNotification), this,
        [this](const PLNotification &) { model_->enterForeground(); }, NotificationCenter::Delivery::ContextThread);
}

void PLVideoViewController::loadData()
{
    // Playback starts without a click. The sink and signals from initListener have to be in place
    // by now, or the first picture and state change could be missed.
    model_->playVideo();
}

void PLVideoViewController::viewWillAppear()
{
    PLBaseViewController::viewWillAppear();
    UIApplicationIdleTimer::setIdleTimerDisabled(true);
}

void PLVideoViewController::viewWillDisappear()
{
    PLBaseViewController::viewWillDisappear();
    UIApplicationIdleTimer::setIdleTimerDisabled(false);
    // The model is null until initData has run, so a screen that goes away before that has nothing
    // to pause.
    if (model_) {
        model_->pauseVideo();
    }
}

bool PLVideoViewController::shouldAutorotate() const
{
    return PLAppStorage::sharedInstance().setting(PLSettings::kRotateLock) == 0;
}

double PLVideoViewController::sliderSeconds() const
{
    return static_cast<double>(slider_->value()) / kSliderUnitsPerSecond;
}

void PLVideoViewController::refreshPlayButton(bool playing)
{
    playerButton_->setVisible(!playing);
    // Overrides whatever the click toggled, so the button ends up showing the model's state.
    // setChecked does not emit clicked, so this cannot call onPauseButtonClick again.
    pauseButton_->setChecked(playing);
    pauseButton_->setText(playing ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    pauseButton_->setAccessibleName(playing ? PLLocalizedString("暂停") : PLLocalizedString("播放"));
}

void PLVideoViewController::showSlider(double seconds)
{
    // Without the blocker, each position reported by the model would go straight back to it as a
    // slider move. The blocked signal would also have updated the start label, so that is set by
    // hand below.
    const QSignalBlocker quiet(slider_); // not a move by the user
    slider_->setValue(static_cast<int>(std::lround(seconds * kSliderUnitsPerSecond)));
    startTimeLabel_->setText(lengthText(static_cast<int>(seconds)));
}

bool PLVideoViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pictureArea_ && event->type() == QEvent::Resize) {
        fitPicture();
    }
    // The resize is only observed, never consumed, so the picture area still handles it and its
    // layout keeps the play button centred.
    return PLBaseViewController::eventFilter(watched, event);
}

void PLVideoViewController::fitPicture()
{
    const QRect area = pictureArea_->rect();
    // A default QSize is invalid and counts as empty, which is the state before the first picture.
    if (pictureSize_.isEmpty()) {
        playerView_->setGeometry(area);
        return;
    }
    // The largest size with the clip's proportions that fits: a 640 x 480 clip in a 1000 x 600
    // area becomes 800 x 600 with 100 points left free on each side, where the black background
    // shows.
    const QSize fitted = pictureSize_.scaled(area.size(), Qt::KeepAspectRatio);
    QRect picture(QPoint(0, 0), fitted);
    picture.moveCenter(area.center());
    playerView_->setGeometry(picture);
}

void PLVideoViewController::onPlayButtonClick()
{
    model_->playVideo();
}

// Decides by the model's state, not the button's check mark, which the click has already flipped.
void PLVideoViewController::onPauseButtonClick()
{
    // The button is toggled by the click: it shows the state asked for.
    if (model_->isPlaying()) {
        model_->pauseVideo();
    } else {
        model_->playVideo();
    }
}

void PLVideoViewController::onShareButtonClick()
{
    // The menu's callback can run after this screen is gone; the guarded pointer is null by then
    // and the choice is dropped.
    QPointer<PLVideoViewController> self(this);
    shareSheet_ = PLShareTargets::makeMenu(this, QString(), {PLShareTarget::Email}, [self](PLShareTarget target) {
        if (self && target == PLShareTarget::Email) {
            self->model_->postRequest(kNotificationShareFile);
        }
    });
    PLPopupMenus::popUpAt(shareSheet_, shareButton_, this);
}

void PLVideoViewController::onExportButtonClick()
{
    // Nothing is posted here directly: the request sits in the callback handed to the alert, and
    // playback is left as it is.
    exportAlert_ = PLConfirmAlert::open(this, PLLocalizedString("确认导出到相册？"),
                                        [this] { model_->postRequest(kNotificationExportFile); });
}

void PLVideoViewController::onDeleteButtonClick()
{
    deleteAlert_ = PLConfirmAlert::open(this, PLLocalizedString("确认删除？"), [this] {
        // The request goes out before the pop, because leaving the screen may destroy it and the
        // model with it. Nothing that uses members should be added after the pop.
        model_->postRequest(kNotificationDeleteFile);
        PLFilesNavigation::pop(this);
    });
}
