/*
 * Runs the live preview: a paged grid of panes, the bars around it, and the clicks, drags and
 * timers that act on them. The model holds the cells; changes go to it first, and reloadData()
 * then binds pane views to the cells of the pages in sight, keyed by item number (page times panes
 * per page, plus position). Starting and stopping a page runs on a serial queue and comes back to
 * the main thread to set up or drop the timers. The redraw tick takes waiting pictures from the
 * cells under their locks and hands them to the views. The layout depends on the orientation and
 * on which bars show, so those are settled before the grid is measured.
 */
#include "live/screens/PLLiveViewController.h"

#include "devices/model/PLChannelDetailInfoBean.h"
#include "devices/model/PLDeviceInfoBean.h"
#include "devices/model/PLDeviceInfoManager.h"
#include "devices/model/PLPreviewInfoBean.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLSettings.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/NewVersionNotice.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/SerialDispatchQueue.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/UIApplicationIdleTimer.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/PLToolIcons.h"
#include "foundation/widgets/TOBRToast.h"
#include "media/PLAirPlayerView.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

// The grid's viewport: clips the content (pages side by side) and turns the wheel into pages.
class PLLiveGridView : public QWidget {
public:
    explicit PLLiveGridView(PLLiveViewController *screen, QWidget *parent) : QWidget(parent), screen_(screen) {}

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // The vertical turn wins; the horizontal one counts when there is no vertical turn, so
        // tilting wheels and sideways swipes page as well.
        const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        // An ignored event goes on to the parent widget, which leaves Ctrl with the wheel free for
        // other uses.
        if (delta == 0 || (event->modifiers() & Qt::ControlModifier)) {
            event->ignore();
            return;
        }
        event->accept();
        // The size of the turn does not matter: -120 and -15 both ask for one page forward, and a
        // positive turn for one page back.
        screen_->wheelPage(delta < 0 ? 1 : -1);
    }

private:
    PLLiveViewController *screen_;
};

// Page indicator: a dot per page, the current one filled.
class PLLivePageControl : public QWidget {
public:
    using QWidget::QWidget;
    // Plain fields: whoever changes them calls update() for the dots to follow. Zero pages draws
    // nothing, which the screen also uses for a single page.
    int numberOfPages = 0;
    int currentPage = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (numberOfPages <= 0) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double d = 8;
        const double gap = 10;
        // Centres the row of dots: three pages take 3 * 8 + 2 * 10 = 44, so on a width of 320 the
        // dots start at 138, 156 and 174.
        const double total = numberOfPages * d + (numberOfPages - 1) * gap;
        double x = (width() - total) / 2;
        for (int i = 0; i < numberOfPages; ++i) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(i == currentPage ? QStringLiteral("#4a96e5") : QStringLiteral("#c8c8c8")));
            painter.drawEllipse(QRectF(x, (height() - d) / 2, d, d));
            x += d + gap;
        }
    }
};

// Landscape: the pointer's movements over the screen wherever they land (the panes follow the
// pointer only while a button is down), for the head bar.
class PLLivePointerWatch : public QObject {
public:
    explicit PLLivePointerWatch(PLLiveViewController *screen) : screen_(screen) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sits on the whole application, so it also sees objects that are not widgets,
        // such as window handles; the widget test has to come before the cast. Moves in other
        // windows, such as dialogs, are passed over.
        if (event->type() != QEvent::MouseMove || !watched->isWidgetType() || !screen_->isLandSreen() ||
            !screen_->isVisible() || static_cast<QWidget *>(watched)->window() != screen_->window()) {
            return false;
        }
        // The event's own position is relative to the widget that received it, so the global one
        // is mapped to the screen.
        const QPoint at = screen_->mapFromGlobal(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        if (screen_->rect().contains(at)) {
            screen_->pointerMovedAt(at.y());
        }
        // The move still goes to the widget it was meant for; returning true would take it away
        // from the whole application.
        return false;
    }

private:
    PLLiveViewController *screen_;
};

namespace {

// Shared by the screens of this process: the notice is asked for by the first live screen that
// loads its data and not by later ones.
bool shownNewVersionAlert = false;
// The head bar's full-screen button in landscape.
constexpr int kFullScreenButtonWidth = 130;

// Checkable unless told otherwise. Qt flips such a button before clicked is emitted, so a handler
// that wants the mark to follow the screen's state has to restore or recompute it first.
QPushButton *barButton(const QString &text, QWidget *parent, bool checkable = true)
{
    auto *button = new QPushButton(text, parent);
    button->setCheckable(checkable);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A missing cell, channel or detail gives an empty name, so callers need no checks of their own.
QString channelNameOf(const PLLiveModel::CellPtr &cell)
{
    const auto channel = cell ? cell->channelInfo() : nullptr;
    const auto detail = channel ? channel->channelDetailInfo() : nullptr;
    return detail ? detail->channelName() : QString();
}

} // namespace

QString PLLiveViewController::streamWord(int32_t liveStreamTypePlaying)
{
    return PLCodeManager::streamTypeStringByCode(liveStreamTypePlaying);
}

// An empty result means that there is no stream word to show, for want of a channel, a preview or
// a known type; callers take it as a sign to leave the label alone or to use the bare name.
QString PLLiveViewController::captionOf(const PLLiveModel::CellPtr &cell)
{
    const auto channel = cell ? cell->channelInfo() : nullptr;
    const auto preview = channel ? channel->previewInfoBean() : nullptr;
    const QString word =
        preview
            ? streamWord(PLLiveModel::captionStreamType(preview->liveStreamTypePlaying(), preview->liveStreamType()))
            : QString();
    // Both values go in by one arg() call, which replaces them in a single pass: a channel name
    // that itself contains %2 is left as it is.
    return word.isEmpty() ? QString() : QStringLiteral("%1(%2)").arg(channelNameOf(cell), word);
}

QString PLLiveViewController::quietCaptionOf(const PLLiveModel::CellPtr &cell)
{
    const QString caption = captionOf(cell);
    return caption.isEmpty() ? channelNameOf(cell) : caption;
}

// Creation ---------------------------------------------------------------------------------------

PLLiveViewController::PLLiveViewController(QWidget *parent, PLTimerSource *timers,
                                           std::optional<PLLiveModel::Services> services)
    : PLBaseHomeViewController(parent), timers_(timers ? *timers : PLTimerSource::eventLoop()),
      services_(std::move(services)), pageQueue_(std::make_shared<SerialDispatchQueue>("livePage"))
{
    setObjectName(QLatin1String(kIdentifier));
}

// The order counts. Observers, timers and the pointer watch go first, since their callbacks use
// this object; then what the user holds down is let go; then the page queue is emptied, and the
// streams are stopped last, when no start can follow.
PLLiveViewController::~PLLiveViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    playTimer_.reset();
    lostRestartTimer_.reset();
    rateTimer_.reset();
    loadingTimer_.reset();
    remindHideTimer_.reset();
    hideBottomTabBarTimer_.reset();
    hideHeadViewTimer_.reset();
    pointerWatch_.reset();
    if (ptzPanel_) {
        ptzPanel_->stopIfHeld();
    }
    for (auto &[item, cell] : visibleCells_) {
        cell->cancelPress();
    }
    pageQueue_.reset(); // runs what is queued: a start still queued has happened before the stop below
    // exchange() makes the stop happen once: if stopCurrentPage() has already cleared the flag,
    // its queued stop has done the work and this branch is skipped.
    if (liveModel_ && isPlaying_->exchange(false)) {
        liveModel_->stopCurrentPageCell();
        UIApplicationIdleTimer::setIdleTimerDisabled(false);
    }
    PLLiveModel::waitForWorkerThreads(); // the stops use the device stores, which may go next
}

void PLLiveViewController::initData()
{
    PLBaseHomeViewController::initData();
    PLAppStorage::sharedInstance().writePlayStyle(0);
    oldNumberState_ = PLLiveModel::kDefaultScreenModel;
    // -1 stands for no pane under the dragged one; cellForItem() finds no view for it.
    oldLocalCellIndex_ = -1;
}

void PLLiveViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    initMainView();
    remenberButton_->setChecked(true);
    // resizeEvent() does nothing until headView_ exists, so a screen that is already wider than
    // high gets its orientation here and not from a rotation.
    if (width() > height() && shouldAutorotate()) {
        isLandSreen_ = true;
        setLandFrame();
        startHideBottomTabBarTimer(); // as after a rotation, the tool bar hides itself a while later
    } else {
        setFrame();
    }
}

void PLLiveViewController::initMainView()
{
    setDrawsOwnNavigationBar(true);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("PLLiveViewController { background: #f0f0f0; }"));

    headView_ = new QWidget(this);
    headView_->setStyleSheet(QStringLiteral("background: #4a96e5;"));
    leftBarButton_ = barButton(QStringLiteral("☰"), headView_, false);
    rightBarButton_ = barButton(QStringLiteral("▦"), headView_, false);
    for (QPushButton *b : {leftBarButton_, rightBarButton_}) {
        b->setStyleSheet(QStringLiteral("color: white; font-size: 20px;"));
    }
    // This bar stands in for the navigation bar: its menu button goes by the same name. Glyphs: the
    // words a screen reader says.
    leftBarButton_->setAccessibleName(PLLocalizedString("菜单"));
    leftBarButton_->setToolTip(leftBarButton_->accessibleName());
    rightBarButton_->setAccessibleName(PLLocalizedString("通道列表"));
    rightBarButton_->setToolTip(rightBarButton_->accessibleName());
    fullScreenButton_ = barButton(PLLocalizedString(kLeaveFullScreenText), headView_, false);
    fullScreenButton_->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    fullScreenButton_->hide();
    titleLabel_ = new QLabel(PLLocalizedString(PLScreenNames::kLiveSectionTitle), headView_);
    titleLabel_->setAlignment(Qt::AlignCenter);
    titleLabel_->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 14pt;"));

    bgCollectionView_ = new QWidget(this);
    bgCollectionView_->setStyleSheet(QStringLiteral("background: #f0f0f0;"));
    collectionView_ = new PLLiveGridView(this, this);
    // The content holds the pages side by side and is moved left by contentOffset_ inside the grid
    // view, which clips it. The pane views are its children, so their frames are in content
    // coordinates.
    contentView_ = new QWidget(collectionView_);

    deleteView_ = new QLabel(PLLocalizedString("删除"), this);
    deleteView_->setAlignment(Qt::AlignCenter);
    deleteView_->setAutoFillBackground(true);
    // Gives the bin its first colour, by the palette; the background fill set above is what makes
    // that colour show.
    setDustbinOpen(false);
    deleteView_->hide();

    pageControl_ = new PLLivePageControl(this);

    bottomView_ = new QWidget(this);
    bottomView_->setStyleSheet(QStringLiteral("background: #f5f5f5;"));
    auto *splitRow = new QHBoxLayout(bottomView_);
    splitRow->setContentsMargins(0, 0, 0, 0);
    splitRow->setSpacing(0);
    screenButton_4_ = barButton(QStringLiteral("▦ 4"), bottomView_);
    screenButton_9_ = barButton(QStringLiteral("▦ 9"), bottomView_);
    screenButton_16_ = barButton(QStringLiteral("▦ 16"), bottomView_);
    // The buttons' texts are a glyph and a number, so the accessible name and the tool tip carry
    // the words.
    for (const auto &[button, panes] : {std::pair{screenButton_4_, 4}, {screenButton_9_, 9}, {screenButton_16_, 16}}) {
        button->setAccessibleName(PLLocalizedString("%1画面").arg(panes));
        button->setToolTip(button->accessibleName());
    }
    remenberButton_ = barButton(PLLocalizedString("记忆"), bottomView_);
    collectionButton_ = barButton(PLLocalizedString("收藏"), bottomView_);
    for (QPushButton *b : {screenButton_4_, screenButton_9_, screenButton_16_, remenberButton_, collectionButton_}) {
        b->setStyleSheet(QStringLiteral("QPushButton { color: #666666; } QPushButton:checked { color: #4a96e5; }"));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        splitRow->addWidget(b, 1);
    }

    bottomTabBar_ = new QWidget(this);
    bottomTabBar_->setAutoFillBackground(true);
    bottomTabBar_->setStyleSheet(QStringLiteral("background: #4a4a4a;"));
    auto *tabRow = new QHBoxLayout(bottomTabBar_);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(0);
    // The order is fixed by two other places: initListener() pairs the buttons with their actions
    // by index, and updateBarStatus() sets the marks of indexes 1 to 4.
    const std::pair<const char *, PLToolIcons::Tool> tools[] = {{"抓拍", PLToolIcons::kSnapshot},
                                                                {"录像", PLToolIcons::kRecord},
                                                                {"声音", PLToolIcons::kSound},
                                                                {"云台", PLToolIcons::kPTZ},
                                                                {"码流", PLToolIcons::kStream}};
    for (const auto &[text, tool] : tools) {
        QPushButton *b = barButton(QString(), bottomTabBar_);
        PLToolIcons::makeIconButton(b, tool, PLLocalizedString(text));
        b->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 14px; } "
                                        "QPushButton:checked { color: #4a96e5; background: #6a6a6a; }"));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        tabRow->addWidget(b, 1);
        tabButtons_.push_back(b);
    }

    favoritesBar_ = new PLLiveFavoritesBar(this, *this);
    // The collect button's click handler puts its mark back, so a saved or dropped group shows on
    // the button when the bar reports it, and a cancelled save changes nothing.
    connect(favoritesBar_, &PLLiveFavoritesBar::groupSaved, this, [this] { collectionButton_->setChecked(true); });
    connect(favoritesBar_, &PLLiveFavoritesBar::groupDropped, this, [this] { collectionButton_->setChecked(false); });
    // Made while the screen is being shown: shown explicitly.
    for (QWidget *view : {headView_, bgCollectionView_, static_cast<QWidget *>(collectionView_), contentView_,
                          static_cast<QWidget *>(pageControl_), bottomView_, bottomTabBar_}) {
        view->show();
    }
    initToolViews();
}

void PLLiveViewController::initListener()
{
    PLBaseHomeViewController::initListener();
    // A drag on the live screen moves pages and panes: it never pulls the side menu out.
    if (QWidget *edge = menuGestureArea()) {
        edge->hide();
    }
    connect(leftBarButton_, &QPushButton::clicked, this, [this] { onLeftBarButtonClick(); });
    connect(rightBarButton_, &QPushButton::clicked, this, [this] { onRightBarButtonClick(); });
    connect(fullScreenButton_, &QPushButton::clicked, this, [this] { setBarsPinned(!barsPinned_); });
    pointerWatch_ = std::make_unique<PLLivePointerWatch>(this);
    // Mouse moves go to whichever widget lies under the pointer, so a filter on this screen alone
    // would miss those over its children. Destroying the watch removes the filter.
    qApp->installEventFilter(pointerWatch_.get());
    escapeShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escapeShortcut_->setContext(Qt::WindowShortcut);
    // Escape is taken in landscape while the bars are not pinned. rotateTo() and setBarsPinned()
    // keep it so, and otherwise the key is left to whoever else wants it.
    escapeShortcut_->setEnabled(isLandSreen_);
    connect(escapeShortcut_, &QShortcut::activated, this, [this] { setBarsPinned(true); });
    // Split and favourites buttons keep their marks under the screen's control.
    for (auto [button, split] : {std::pair{screenButton_4_, 4}, {screenButton_9_, 9}, {screenButton_16_, 16}}) {
        connect(button, &QPushButton::clicked, this, [this, button = button, split = split] {
            // Recomputed from the split in force, since the click has already flipped the button:
            // a click on the current split leaves it marked, and a click on another marks that one
            // when the split has really changed.
            button->setChecked(screenNumbersState() == static_cast<uint64_t>(split));
            // False while a pane is being dragged: changing the split or the cells then would pull
            // the grid from under the drag.
            if (userInteractionEnabled_) {
                screenButtonClick(static_cast<uint64_t>(split));
            }
        });
    }
    connect(remenberButton_, &QPushButton::clicked, this, [this] {
        remenberButton_->setChecked(!remenberButton_->isChecked());
        if (userInteractionEnabled_) {
            onRememberButtonClick();
        }
    });
    connect(collectionButton_, &QPushButton::clicked, this, [this] {
        collectionButton_->setChecked(!collectionButton_->isChecked());
        if (userInteractionEnabled_) {
            onCollectButtonClick();
        }
    });
    // The tool bar's marks follow the screen's state, never the click itself.
    const std::array<void (PLLiveViewController::*)(), 5> actions = {
        &PLLiveViewController::onCameraButtonClick, &PLLiveViewController::onVideoButtonClickWithButton,
        &PLLiveViewController::onSoundButtonClickWithButton, &PLLiveViewController::onPTZButtonClick,
        &PLLiveViewController::onStreamButtonClick};
    for (size_t i = 0; i < tabButtons_.size() && i < actions.size(); ++i) {
        QPushButton *b = tabButtons_[i];
        // The action is captured by value as a member pointer and called on this screen after the
        // mark has been put back; the action itself then decides what the bar shows.
        connect(b, &QPushButton::clicked, this, [this, b, action = actions[i]] {
            b->setChecked(!b->isChecked());
            (this->*action)();
            // Using the bar restarts its countdown, so in landscape it does not vanish between two
            // clicks.
            startHideBottomTabBarTimer();
        });
    }
}

void PLLiveViewController::loadData()
{
    PLBaseHomeViewController::loadData();
    const PLLiveModel::Services services = services_ ? *services_ : PLLiveModel::Services::shared();
    // The sources are tried in order: a list handed to the screen, then the channel of an alarm in
    // a single pane, then the arrangement stored at the last leaving.
    if (!initialList_.empty()) {
        liveModel_ = PLLiveModel::initWithScreenModel(static_cast<int32_t>(screenNumbersState()), services);
        liveModel_->addLiveCellListWithChannelInfoList(initialList_);
    } else if (alarmEventChannel_) {
        liveModel_ = PLLiveModel::initWithScreenModel(1, services);
        liveModel_->addLiveCellListWithChannelInfoList({alarmEventChannel_});
    } else {
        liveModel_ = PLLiveModel::initWithScreenModel(PLLiveModel::kDefaultScreenModel, services);
        liveModel_->reloadHistoryCellList4AutoFavorites(); // its panes per page when a group is stored
    }
    // The first picture stored while the redraw rests brings the full rate back and is drawn at once.
    QPointer<PLLiveViewController> self(this);
    // The wake-up is passed on to the main thread and the screen is looked up there through the
    // guarded pointer, so a call that arrives after the screen has gone does nothing.
    liveModel_->pictureBell().setWake([self] {
        NSObjectThreadExtendsMethod::postMainThread([self] {
            if (self) {
                self->wakeRedraw();
            }
        });
    });
    reloadAllView();
    if (!shownNewVersionAlert) {
        shownNewVersionAlert = true;
        NewVersionNotice::showIfAny(this);
    }
}

bool PLLiveViewController::shouldAutorotate() const
{
    // With the lock set the portrait layout is kept even when the window is wider than high,
    // because both places that choose the orientation ask here.
    return PLAppStorage::sharedInstance().setting(PLSettings::kRotateLock) == 0;
}

// Appearing and playing --------------------------------------------------------------------------

void PLLiveViewController::viewWillAppear()
{
    PLBaseHomeViewController::viewWillAppear();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Appearing again without a disappearance in between would otherwise register the handlers a
    // second time and run them twice for one notification.
    center.removeObserver(this);
    watchDeviceStates();
    const auto onGui = NotificationCenter::Delivery::ContextThread;
    // The background task is posted on another thread: handled here on the GUI thread.
    center.addObserver(
        QLatin1String(EVENT_PTZ_CONTROL_ERROR), this,
        [this](const PLNotification &n) {
            onPtzControlError(n.userInfo.value(QStringLiteral("lastErrorCode")).toInt());
        },
        onGui);
    center.addObserver(
        QLatin1String(BEGIN_BACKGROUND_TASK_EVENT), this,
        [this](const PLNotification &) {
            exitMode();
            updateBarStatus();
            stopCurrentPage();
        },
        onGui);
    center.addObserver(
        QLatin1String(UIApplicationWillEnterForegroundNotification), this,
        [this](const PLNotification &) { playCurrentPage(); }, onGui);

    if (!liveModel_) {
        return;
    }
    const auto page = liveModel_->getCurrentPageCellList();
    // A page without a bound pane has nothing to play, so the user is not troubled with a network
    // message for it.
    const bool anyBound = std::any_of(page.begin(), page.end(), [](const PLLiveModel::CellPtr &c) {
        return c->cellStatus() == PLLiveCellBean::kBoundCell;
    });
    if (!anyBound) {
        return;
    }
    playWhenTheNetworkAllows();
}

// Ends in one of three ways: without a network it shows the alert and waits for a change; on a
// network that calls for a question it plays if the user has agreed before and asks otherwise; on
// other networks it plays at once. The waiting handler calls it again, so the choice is made anew
// for the network that came.
void PLLiveViewController::playWhenTheNetworkAllows()
{
    // Drops the wait of an earlier call, which keeps a single handler connected however often the
    // screen asks.
    disconnect(networkConnection_);
    if (!TOBRNetworkUtil::isConnected()) {
        // The page plays once a network comes, which the screen waits for; its panes say why
        // they do not play meanwhile.
        showNoNetworkAlertView();
        waitingForNetwork_ = true;
        sayNoNetworkOnPanes();
        networkConnection_ = connect(TOBRNetworkUtil::reachability(), &TOBRReachability::statusChanged, this, [this] {
            // The signal also comes when a network is lost, and it may come after the page has
            // started by another way; both cases are passed over.
            if (TOBRNetworkUtil::isConnected() && waitingForNetwork_ && !isPlaying()) {
                appLog().info("live: the network came; the page plays");
                if (QMessageBox *alert = noNetworkAlertView()) {
                    alert->close();
                }
                playWhenTheNetworkAllows();
            }
        });
        return;
    }
    // From here on sayNoNetworkOnPanes() writes nothing, so panes configured later do not get the
    // message back.
    waitingForNetwork_ = false;
    if (TOBRNetworkUtil::isShowAlertIfNotWifi()) {
        PLAppStorage &storage = PLAppStorage::sharedInstance();
        if (storage.isAgreePlayIn3G()) {
            playCurrentPage();
        } else if (!wifiAlertView_) {
            // The open alert is remembered, so a second call does not stack another on top.
            // Answering no has no handler: the page stays stopped and the question comes again
            // next time.
            wifiAlertView_ =
                new QMessageBox(QMessageBox::NoIcon, QString(), PLLocalizedString(TOBRNetworkUtil::kMobileNetworkText),
                                QMessageBox::NoButton, this);
            wifiAlertView_->setAttribute(Qt::WA_DeleteOnClose);
            wifiAlertView_->addButton(PLLocalizedString("否"), QMessageBox::RejectRole);
            QPushButton *yes = wifiAlertView_->addButton(PLLocalizedString("是"), QMessageBox::AcceptRole);
            connect(yes, &QPushButton::clicked, this, [this] {
                // The agreement is stored before playing, and later calls on such a network skip
                // the question.
                PLAppStorage::sharedInstance().setIsAgreePlayIn3G(true);
                playCurrentPage();
            });
            wifiAlertView_->open();
        }
    } else {
        playCurrentPage();
    }
}

// Does nothing unless the screen is waiting. reloadData() ends with a call to it, so panes that
// come into view or are configured again during the wait also carry the message.
void PLLiveViewController::sayNoNetworkOnPanes()
{
    if (!waitingForNetwork_ || !liveModel_) {
        return;
    }
    const auto cells = liveModel_->getLiveCellList();
    for (const auto &[item, view] : visibleCells_) {
        // A view may briefly stand for an item past the end of the list, so the index is checked
        // before the cell is read. Empty panes get no message, having nothing to play.
        const bool bound = item < static_cast<int64_t>(cells.size()) &&
                           cells[static_cast<size_t>(item)]->cellStatus() == PLLiveCellBean::kBoundCell;
        if (bound) {
            view->errorLabel()->setText(PLLocalizedString(kNoNetworkText));
            view->errorOverlay()->show();
        }
    }
}

void PLLiveViewController::viewWillDisappear()
{
    PLBaseHomeViewController::viewWillDisappear();
    // The wait ends with the screen out of sight; otherwise a network coming later would start the
    // page behind another screen.
    disconnect(networkConnection_);
    waitingForNetwork_ = false;
    // The panes are kept as the user's arrangement, which the next live screen restores; an alarm's
    // one pane is a look at that channel, not an arrangement, and leaves the user's as it was.
    if (liveModel_ && !alarmEventChannel_) {
        liveModel_->favoritesCurrentCellList2AutoFavorites();
    }
    NotificationCenter::defaultCenter().removeObserver(this);
    unwatchDeviceStates();
    exitMode(); // a zoom or focus held while the screen goes stops with it
    updateBarStatus();
    stopCurrentPage();
}

void PLLiveViewController::playCurrentPage()
{
    if (!liveModel_) {
        return;
    }
    // Set at once on the calling thread, before the queued start, so that the machine does not go
    // idle while the streams are being opened.
    UIApplicationIdleTimer::setIdleTimerDisabled(true);
    QPointer<PLLiveViewController> self(this);
    // The start runs on the serial queue, so the interface does not wait for it and it cannot
    // overlap a stop. The task holds the model and the playing flag themselves, and reaches the
    // screen through the guarded pointer on the main thread.
    pageQueue_->async([self, model = liveModel_, playing = isPlaying_] {
        model->startCurrentPageCell();
        playing->store(true);
        NSObjectThreadExtendsMethod::postMainThread([self] {
            TOBRProgressHUD::dismiss();
            // A stop may have come between the start and this call, hence the flag is asked again.
            // Timers that already run are kept, so a second play neither doubles them nor changes
            // the redraw's rate.
            if (self && self->isPlaying() && !self->playTimer_) {
                self->scheduleRedraw(false);
            }
            if (self && self->isPlaying() && !self->rateTimer_) {
                // The plain pointer in the callback is enough because the screen owns the timer
                // and drops it in its destructor.
                self->rateTimer_ =
                    self->timers_.schedule(QLatin1String(kRateTimer), 1, true, [s = self.data()] { s->updateRate(); });
            }
            if (self && self->isPlaying() && !self->lostRestartTimer_) {
                self->lostRestartTimer_ = self->timers_.schedule(QLatin1String(kLostRestartTimer), 1, true,
                                                                 [s = self.data()] { s->restartLostPanes(); });
            }
        });
    });
}

void PLLiveViewController::stopCurrentPage()
{
    UIApplicationIdleTimer::setIdleTimerDisabled(false);
    // exchange() lets one caller through: when the background task and the disappearing screen
    // both ask for a stop, the second finds the flag false and queues nothing.
    if (!liveModel_ || !isPlaying_->exchange(false)) {
        return;
    }
    QPointer<PLLiveViewController> self(this);
    pageQueue_->async([self, model = liveModel_] {
        model->stopCurrentPageCell();
        NSObjectThreadExtendsMethod::postMainThread([self] {
            // If a start queued behind this stop has already set the flag, the timers belong to
            // the new run and have to stay.
            if (!self || self->isPlaying()) {
                return;
            }
            self->stopRedraw();
            self->lostRestartTimer_.reset();
            self->rateTimer_.reset();
            self->reloadData();
            self->updateBarStatus();
        });
    });
}

// The redraw -------------------------------------------------------------------------------------

void PLLiveViewController::scheduleRedraw(bool resting)
{
    // The redraw has two rates: one tick per kPlayInterval while pictures come, and a tick
    // kRestingTicks times as long while none do. The bell is armed for the slow rate, so a picture
    // does not have to wait for the next slow tick.
    redrawResting_ = resting;
    if (liveModel_) {
        if (resting) {
            liveModel_->pictureBell().arm();
        } else {
            liveModel_->pictureBell().disarm();
        }
    }
    // The new timer takes the place of the old one, so there is one redraw timer at either rate.
    playTimer_ = timers_.schedule(QLatin1String(kPlayTimer), resting ? kRestingTicks * kPlayInterval : kPlayInterval,
                                  true, [this] { updatePlayer(); });
    // A resting redraw turns the loading animation itself, at the same rate: one wake-up for both.
    if (resting) {
        loadingTimer_.reset();
    } else if (!loadingTimer_ && !visibleCells_.empty()) {
        scheduleLoading();
    }
}

void PLLiveViewController::stopRedraw()
{
    playTimer_.reset();
    redrawResting_ = false;
    if (liveModel_) {
        liveModel_->pictureBell().disarm();
    }
    // Without a redraw nobody else turns the loading animation, so panes still in view get their
    // own timer back.
    if (!loadingTimer_ && !visibleCells_.empty()) {
        scheduleLoading();
    }
}

void PLLiveViewController::wakeRedraw()
{
    // The bell's call is posted and may arrive late; by then the redraw may run at full rate again
    // or have stopped, and there is nothing left to wake.
    if (!redrawResting_ || !isPlaying() || !playTimer_) {
        return;
    }
    scheduleRedraw(false);
    updatePlayer();
}

void PLLiveViewController::scheduleLoading()
{
    loadingTimer_ =
        timers_.schedule(QLatin1String(kLoadingTimer), kRestingTicks * kPlayInterval, true, [this] { stepLoading(); });
}

void PLLiveViewController::stepLoading()
{
    for (auto &[shown, pane] : visibleCells_) {
        pane->stepLoading();
    }
}

// One tick of the redraw. It chooses the tick rate, then for each pane of the current page updates
// the time-out counts, the message and the caption, and last hands over a waiting picture. Counts
// and messages come before the picture test, since a pane that receives nothing is the one that
// needs them.
void PLLiveViewController::updatePlayer()
{
    if (!isPlaying() || !liveModel_) {
        return;
    }
    const int64_t page = liveModel_->getCurrentPageNum();
    const auto cells = liveModel_->getCachePageCellList();
    const auto n = static_cast<int64_t>(screenNumbersState());
    // The loop below indexes the cached page by pane, so a cache that does not match the split, as
    // can happen around a change of split, skips the tick.
    if (cells.empty() || static_cast<int64_t>(cells.size()) != n) {
        return;
    }
    const int64_t selected = liveModel_->getSelectIndex();
    const qint64 now = SystemEnvironment::now().toMSecsSinceEpoch();
    // This tick stands for the redraw ticks of its interval in the panes' timings.
    const int32_t step = redrawResting_ ? kRestingTicks : 1;
    const bool arriving = std::any_of(cells.begin(), cells.end(), [now](const PLLiveModel::CellPtr &cell) {
        return cell->hasVideoData() || cell->pictureWithin(now, kRestAfterMs);
    });
    // Equal values mean that the rate is wrong: pictures arriving while resting, or none arriving
    // at the full rate. step was taken before this switch, so the tick still counts for the
    // interval that has just passed.
    if (arriving == redrawResting_) {
        scheduleRedraw(!arriving);
    }
    // Asked after the switch on purpose: scheduleRedraw() has just dropped the loading timer if
    // the redraw went to rest, and this tick takes over the animation at once.
    if (redrawResting_) {
        stepLoading();
    }
    for (int64_t i = 0; i < n; ++i) {
        const auto &cell = cells[static_cast<size_t>(i)];
        if (!cell->lock().try_lock()) {
            continue; // the frame writer holds it: this pane waits for the next tick
        }
        // Takes over the lock that try_lock() has gained, so it is released on the way out of the
        // loop body, by continue and by return alike.
        std::unique_lock<PLPaneLock> held(cell->lock(), std::adopt_lock);
        // The views are keyed over all pages, the cache by position in the page: with four panes,
        // position 1 of page 2 is item 2 * 4 + 1 = 9.
        const int64_t item = page * n + i;
        PLLiveCollectionViewCell *view = cellForItem(item);
        const auto channel = cell->channelInfo();
        const auto preview = channel ? channel->previewInfoBean() : nullptr;
        if (preview) {
            // Judges the pane by the last tick that this one stands for, then stores one more.
            // From a count of 5, a step of 1 judges 5 and stores 6; a step of 10 would judge 14
            // and store 15.
            const int32_t ticks = preview->loadingTimeOutCnt() + step - 1;
            preview->setLoadingTimeOutCnt(ticks + 1);
            // Counts the ticks since a picture last waited here: a waiting picture sets it to
            // zero, and a resting tick adds its whole step, so the time-out comes at the same
            // moment at both rates.
            const int32_t quiet = cell->hasVideoData() ? 0 : cell->quietTicks() + step;
            cell->setQuietTicks(quiet);
            if (view) {
                QWidget *overlay = view->errorOverlay();
                QLabel *label = view->errorLabel();
                if (overlay && label) {
                    const auto trouble =
                        PLLiveModel::paneTrouble(ticks, quiet, cell->startFailed(), cell->streamLost());
                    // Stored for the next tick, when paneTrouble() is given the earlier verdict
                    // together with the new counts.
                    cell->setStreamLost(trouble == PLLiveModel::PaneTrouble::StreamLost);
                    QString text;
                    switch (trouble) {
                    case PLLiveModel::PaneTrouble::StreamLost:
                        text = PLLocalizedString(PLLiveModel::kStreamLostText);
                        break;
                    case PLLiveModel::PaneTrouble::StartFailed:
                        // A reason known from the device's state goes before the text for the
                        // failure code.
                        if (const char *word = cell->lostDeviceWord()) {
                            text = PLLocalizedString(word);
                        } else {
                            text = PLCodeManager::errorStringByCode(cell->startFailureCode());
                        }
                        break;
                    case PLLiveModel::PaneTrouble::None:
                        break;
                    }
                    if (!text.isEmpty()) {
                        // The text is set when it differs, which spares the label an update on
                        // each tick while a message stands.
                        if (label->text() != text) {
                            label->setText(text);
                        }
                        if (overlay->isHidden()) {
                            overlay->show();
                        }
                    } else if (!overlay->isHidden()) {
                        // The trouble is over: the overlay goes and its text with it, so that the
                        // old message cannot flash up with the next one.
                        overlay->hide();
                        label->clear();
                    }
                }
            }
            // The selected pane's caption gives its stream's figures (updateRate) only while pictures
            // come: one that receives nothing names its stream at once, as the others do, before its
            // message shows.
            const bool figures = item == selected && cell->receivesPictures(now);
            const QString text = item == selected ? quietCaptionOf(cell) : captionOf(cell);
            if (view && !text.isEmpty() && !figures && view->infoLabel()->text() != text) {
                view->infoLabel()->setText(text);
            }
        }
        // Past this point it is about drawing; a pane without a waiting picture keeps the one it
        // shows.
        if (cell->cellStatus() != PLLiveCellBean::kBoundCell || !cell->hasVideoData()) {
            continue;
        }
        if (!view || !view->isVisible() || !view->playerView()) {
            return; // the remaining panes are drawn on a later tick
        }
        view->coverView()->hide();
        view->loadImageView()->hide();
        const int32_t w = cell->picWith();
        const int32_t h = cell->picHeight();
        const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
        // A picture of w by h needs w * h bytes of luma and a quarter of that for each chroma
        // plane: 704 by 576 needs 405504 and 101376. A size that is not positive or does not fit
        // the planes is dropped, and clearing the flag keeps it from being tried again on the next
        // tick.
        if (w <= 0 || h <= 0 || luma > cell->lumaCapacity() || luma / 4 > cell->chromaCapacity()) {
            cell->setHasVideoData(false);
            continue;
        }
        // The pane's planes (held under its lock) go to the view, which leaves its previous set to the
        // pane for the next picture: no copy.
        view->playerView()->tradeYUV420pPlanes(cell->planes(), w, h);
        // Marks the picture as taken while the lock is still held, so the same planes are not
        // handed over twice.
        cell->setHasVideoData(false);
    }
}

// Views ------------------------------------------------------------------------------------------

QWidget *PLLiveViewController::collectionView() const
{
    // Has to stand in this file: the grid view's class is defined here, and the conversion to
    // QWidget needs the whole type.
    return collectionView_;
}

QPushButton *PLLiveViewController::screenButton(uint64_t split) const
{
    switch (split) {
    case 4:
        return screenButton_4_;
    case 9:
        return screenButton_9_;
    case 16:
        return screenButton_16_;
    default:
        // A split without a button of its own, such as the single pane, gives null.
        return nullptr;
    }
}

int PLLiveViewController::pageCount() const
{
    return pageControl_->numberOfPages;
}

int PLLiveViewController::currentPageShown() const
{
    return pageControl_->currentPage;
}

double PLLiveViewController::contentOffsetX() const
{
    return contentOffset_;
}

int PLLiveViewController::bottomBarsHeight() const
{
    // Follows the same height test as setFrame() and setLandFrame(); if they differed, the
    // portrait grid would be centred between edges that are not there.
    return height() == 480 ? 2 * kSmallBarHeight : 2 * kBarHeight;
}

void PLLiveViewController::setFrame()
{
    const int w = width();
    const int h = height();
    const int bar = height() == 480 ? kSmallBarHeight : kBarHeight;
    layoutHeadView();
    headView_->show();
    // On a very low window the bars leave no room, and the height is held at zero so that it does
    // not turn negative.
    bgCollectionView_->setGeometry(0, kHeadHeight + 27, w, std::max(0, h - kHeadHeight - 27 - 25 - 2 * bar));
    deleteView_->setGeometry(0, kHeadHeight, w, kDustbinHeight);
    bottomTabBar_->setGeometry(0, h - bar, w, bar);
    bottomTabBar_->show();
    bottomView_->setGeometry(0, h - 2 * bar, w, bar);
    bottomView_->show();
    // Comes before the page dots are placed, because their position is worked out from the grid's
    // new frame.
    refreshCollectionViewSize();
    const QRect grid = collectionView_->geometry();
    if (h == 667 || h == 736) {
        // At these two heights the dots are centred in the gap under the grid: with the grid
        // ending at 400 and the split row at 455 the gap is 55, so the dots start at 400 + (55 -
        // 15) / 2 = 420. At other heights they sit directly on the split row.
        const int gap = bottomView_->y() - grid.bottom();
        pageControl_->setGeometry(0, grid.bottom() + (gap - 15) / 2, w, 15);
    } else {
        pageControl_->setGeometry(0, h - 2 * bar - 15, w, 15);
    }
    pageControl_->show();
    favoritesBar_->setGeometry(QRect(10, pageControl_->y() - bar - 150, w - 20, 150));
    bottomTabBar_->raise();
    layoutToolViews();
}

void PLLiveViewController::layoutHeadView()
{
    const int w = width();
    headView_->setGeometry(0, 0, w, kHeadHeight);
    leftBarButton_->setGeometry(0, kHeadHeight - 44, 44, 44);
    rightBarButton_->setGeometry(w - 44, kHeadHeight - 44, 44, 44);
    titleLabel_->setGeometry((w - 180) / 2, kHeadHeight - 44, 180, 44);
    // The text names what a click will do, not the present state: with the bars pinned it offers
    // full screen, otherwise leaving it.
    fullScreenButton_->setText(PLLocalizedString(barsPinned_ ? kFullScreenText : kLeaveFullScreenText));
    fullScreenButton_->setGeometry(w - 44 - kFullScreenButtonWidth, kHeadHeight - 44, kFullScreenButtonWidth, 44);
    fullScreenButton_->setVisible(isLandSreen_);
}

void PLLiveViewController::placeHeadView()
{
    const bool inSight = !isLandSreen_ || barsPinned_ || headRevealed_;
    // Out of sight means moved above the top edge, not hidden, so revealing the bar is a move back
    // to 0.
    headView_->move(0, inSight ? 0 : -kHeadHeight);
    headView_->show();
}

QRect PLLiveViewController::landscapeGridFrame() const
{
    // Between the bars in sight: nothing is drawn over a pane.
    const int top = barsPinned_ ? kHeadHeight : 0;
    // The height is at least 1, even where the bars leave no room between them.
    return {0, top, width(), std::max(1, landscapeGridBottom() - top)};
}

void PLLiveViewController::fitGridToBars()
{
    // Asking for the frame in force costs nothing, so this can be called whenever a bar may have
    // changed.
    if (!isLandSreen_ || !collectionView_ || collectionView_->geometry() == landscapeGridFrame()) {
        return;
    }
    collectionView_->setGeometry(landscapeGridFrame());
    // The panes keep what they show (configured again, they would wait for a picture anew): only
    // their frames change.
    reloadData(false);
    const PLLiveGridGeometry grid = gridGeometry();
    for (auto &[item, cell] : visibleCells_) {
        cell->setGeometry(grid.itemFrame(item).toRect());
    }
}

int PLLiveViewController::landscapeGridBottom() const
{
    // The grid ends at the highest top edge of the bars that show: on a screen 800 high, with the
    // tool bar at 750 and a panel at 690, it is 690, and with none shown it is 800.
    int bottom = height();
    for (const QWidget *bar :
         {bottomTabBar_, ptzPanel_ ? ptzPanel_->toolView() : nullptr, ptzPanel_ ? ptzPanel_->zoomView() : nullptr,
          ptzPanel_ ? static_cast<QWidget *>(ptzPanel_->presetView()) : nullptr,
          streamStrip_ ? streamStrip_->view() : nullptr}) {
        // isHidden() tells whether the bar itself was hidden. isVisible() would be false for the
        // bars of a screen that is not yet shown, and the grid would run under them.
        if (bar && !bar->isHidden()) {
            bottom = std::min(bottom, bar->y());
        }
    }
    return bottom;
}

void PLLiveViewController::setLandFrame()
{
    layoutHeadView();
    placeHeadView();
    headView_->raise();
    pageControl_->hide();
    bottomView_->hide();
    deleteView_->hide();
    const int bar = height() == 480 ? kSmallBarHeight : kBarHeight;
    bottomTabBar_->setGeometry(0, height() - bar, width(), bar);
    bottomTabBar_->raise();
    // The panels get their places before the grid is sized, since its bottom edge is read from
    // them.
    layoutToolViews();
    refreshCollectionViewSize(); // where the bars now begin
}

void PLLiveViewController::refreshCollectionViewSize()
{
    if (isLandSreen_) {
        collectionView_->setGeometry(landscapeGridFrame());
    } else {
        const double v = width();
        const double gridHeight = PLLiveGridGeometry::portraitHeight(v, screenNumbersState());
        // Centres the grid between the head bar and the bottom bars. For example, a height of 700
        // with a head of 64, bars of 100 and a grid of 320 leaves 216 over, so the grid starts at
        // 64 + 108 = 172.
        const double y = kHeadHeight + (height() - bottomBarsHeight() - kHeadHeight - gridHeight) / 2;
        collectionView_->setGeometry(QRectF(0, y, v, gridHeight).toRect());
    }
    layoutCells();
}

void PLLiveViewController::resizeEvent(QResizeEvent *event)
{
    PLBaseHomeViewController::resizeEvent(event);
    // A resize can arrive before initViews() has made the views, and then there is nothing to lay
    // out.
    if (!headView_) {
        return;
    }
    const bool landscape = width() > height() && shouldAutorotate();
    // A real change of orientation also ends the mode and resets the bars; a resize within the
    // same orientation just lays out again and keeps them as they are.
    if (landscape != isLandSreen_) {
        rotateTo(landscape);
    } else if (isLandSreen_) {
        setLandFrame();
    } else {
        setFrame();
    }
}

void PLLiveViewController::rotateTo(bool landscape)
{
    // The panes are about to move from under the pointer, so a press in progress is given up
    // before that.
    for (auto &[item, cell] : visibleCells_) {
        cell->cancelPress();
    }
    exitMode();
    // The bars' state belongs to one stay in landscape: the next one begins unpinned, with nothing
    // revealed.
    barsAutoHidden_ = false;
    barsPinned_ = false;
    headRevealed_ = false;
    hideHeadViewTimer_.reset();
    // Set before the layout below, because the frames, the grid's geometry and the head bar's
    // place all read it.
    isLandSreen_ = landscape;
    // Still null when the rotation comes before initListener(), which then takes the state from
    // isLandSreen_ itself.
    if (escapeShortcut_) {
        escapeShortcut_->setEnabled(landscape);
    }
    if (landscape) {
        setLandFrame();
    } else {
        setFrame();
    }
    reloadData();
    if (liveModel_) {
        refreshPlayerViewWithCurrentPage(liveModel_->getCurrentPageNum());
    }
    updateBarStatus();
}

void PLLiveViewController::startHideBottomTabBarTimer()
{
    if (!isLandSreen_ || barsPinned_) {
        return;
    }
    // Called again before it fires, the countdown starts over, so the time runs from the last use
    // of the bar.
    hideBottomTabBarTimer_ =
        timers_.schedule(QLatin1String(kHideBottomTabBarTimer), kHideBottomTabBarSeconds, false, [this] {
            hideBottomTabBarTimer_.reset();
            if (bottomTabBar_->isVisible() &&
                bottomTabBar_->rect().contains(bottomTabBar_->mapFromGlobal(QCursor::pos()))) {
                startHideBottomTabBarTimer(); // the pointer rests on the bar: it stays
                return;
            }
            hideBottomTabBar();
        });
}

void PLLiveViewController::hideBottomTabBar()
{
    if (isLandSreen_ && !barsPinned_) {
        // Records that the bar went by itself, so that the mode and the panels can be kept apart
        // from it; showing the bar again clears it.
        barsAutoHidden_ = true;
        bottomTabBar_->hide();
        applyMode(); // the mode's panels go with the bar
    }
}

void PLLiveViewController::toggleLandscapeTabBar()
{
    if (barsPinned_) {
        return; // the bars stay until the user goes full screen again
    }
    if (bottomTabBar_->isHidden()) {
        barsAutoHidden_ = false;
        bottomTabBar_->show();
        applyMode();
        startHideBottomTabBarTimer();
    } else {
        hideBottomTabBar();
        // The bar has just gone, so a countdown still running has nothing left to hide.
        hideBottomTabBarTimer_.reset();
    }
}

void PLLiveViewController::pointerMovedAt(int y)
{
    // y is in the screen's coordinates. Moves below the head bar's strip are passed over: they
    // neither reveal the bar nor prolong its stay.
    if (!isLandSreen_ || barsPinned_ || y >= kHeadHeight) {
        return;
    }
    if (!headRevealed_) {
        headRevealed_ = true;
        placeHeadView();
        headView_->raise();
    }
    // Each move within the strip starts the countdown anew, so the bar leaves a while after the
    // last of them.
    hideHeadViewTimer_ = timers_.schedule(QLatin1String(kHideHeadViewTimer), kHideHeadViewSeconds, false, [this] {
        hideHeadViewTimer_.reset();
        hideHeadView();
    });
}

void PLLiveViewController::hideHeadView()
{
    if (!isLandSreen_ || barsPinned_ || !headRevealed_) {
        return;
    }
    if (headView_->rect().contains(headView_->mapFromGlobal(QCursor::pos()))) {
        // 0 lies inside the strip, so this passes the test there and starts another countdown; the
        // bar itself is already revealed and is not moved.
        pointerMovedAt(0); // the pointer rests on the bar: it stays
        return;
    }
    headRevealed_ = false;
    placeHeadView();
}

void PLLiveViewController::setBarsPinned(bool pinned)
{
    // Outside landscape there is no full screen to leave or to enter, and pinning twice would lay
    // everything out for nothing.
    if (!isLandSreen_ || pinned == barsPinned_) {
        return;
    }
    barsPinned_ = pinned;
    headRevealed_ = false;
    hideHeadViewTimer_.reset();
    // Escape pins the bars, so it is given up while they are pinned already.
    escapeShortcut_->setEnabled(!pinned);
    // The tool bar has to be shown before setLandFrame(), which measures the grid by the bars that
    // show.
    if (pinned) {
        hideBottomTabBarTimer_.reset();
        barsAutoHidden_ = false;
        bottomTabBar_->show();
    }
    setLandFrame();
    if (liveModel_) {
        refreshPlayerViewWithCurrentPage(liveModel_->getCurrentPageNum());
    }
    applyMode();
    // Has an effect after unpinning alone: with the bars pinned it returns at once.
    startHideBottomTabBarTimer();
}

void PLLiveViewController::refreshPageControlWithScreenNumberState()
{
    const int pages = liveModel_ ? liveModel_->getPageCount() : 0;
    // A single page needs no indicator: 0 makes the dots disappear, while two pages or more show
    // one dot each.
    pageControl_->numberOfPages = pages <= 1 ? 0 : pages;
    pageControl_->currentPage = liveModel_ ? liveModel_->getCurrentPageNum() : 0;
    pageControl_->update();
}

void PLLiveViewController::refreshPlayerViewWithCurrentPage(int64_t page)
{
    // Turns a page into an offset, which is then held within the content: page 2 on a screen 400
    // wide gives 800.
    setContentOffsetX(static_cast<double>(page) * width());
}

void PLLiveViewController::updateScreenButtonSelectedWithScreenNumberState()
{
    screenButton_4_->setChecked(screenNumbersState() == 4);
    screenButton_9_->setChecked(screenNumbersState() == 9);
    screenButton_16_->setChecked(screenNumbersState() == 16);
    // A changed arrangement is no longer taken for a saved group. reloadAllView() passes through
    // here too, so whoever loads a group has to set the mark after it.
    collectionButton_->setChecked(false);
}

void PLLiveViewController::updateBarStatus()
{
    const auto selected = liveModel_ ? liveModel_->selectLiveCell() : nullptr;
    // Index 0, the snapshot, has no lasting state and is left out. The test on the size covers a
    // call made before the tool bar has been filled.
    if (tabButtons_.size() == 5) {
        tabButtons_[1]->setChecked(selected && selected->isRecording());
        tabButtons_[2]->setChecked(selected && selected->isPlayAudio());
        tabButtons_[3]->setChecked(mode_ == Mode::Ptz);
        tabButtons_[4]->setChecked(mode_ == Mode::Stream);
    }
    // Bringing the marks up to date counts as a use of the bar; in portrait or with the bars
    // pinned this does nothing.
    startHideBottomTabBarTimer();
}

void PLLiveViewController::reloadAllView()
{
    // The frame comes first, since the panes are placed by it and the page offset depends on its
    // width.
    refreshCollectionViewSize();
    reloadData();
    refreshPageControlWithScreenNumberState();
    updateScreenButtonSelectedWithScreenNumberState();
    if (liveModel_) {
        // The redraw reads the page's cells from this cache, which may still hold those from
        // before the change.
        liveModel_->clearCachePageCellList();
        // Unmarked in one case: no pane is bound while the temporary group still has channels that
        // a click could bring back.
        remenberButton_->setChecked(liveModel_->getStuffCellNum() > 0 || liveModel_->tempFavoritesChannelNum() == 0);
    }
}

// The grid ---------------------------------------------------------------------------------------

PLLiveCollectionViewCell *PLLiveViewController::cellForItem(int64_t item) const
{
    // Holds just the panes of the pages in sight, so null is an ordinary answer for other items
    // and for -1; callers have to allow for it.
    const auto it = visibleCells_.find(item);
    return it == visibleCells_.end() ? nullptr : it->second;
}

void PLLiveViewController::setContentOffsetX(double x)
{
    contentOffset_ = gridGeometry().clampedOffset(x, liveModel_ ? liveModel_->getPageCount() : 1);
    // A changed offset brings other panes into sight but leaves the ones already shown as they
    // are, hence not a full reload.
    reloadData(false);
}

// Works in three steps: views still in sight move from visibleCells_ to keep, the rest go to the
// pool, and then the gaps in keep are filled from the pool or with new views. With all set, the
// kept views are configured again too; otherwise only those that are new or stand for another
// cell.
void PLLiveViewController::reloadData(bool all)
{
    if (!liveModel_ || !contentView_) {
        return;
    }
    const auto cells = liveModel_->getLiveCellList();
    const double w = collectionView_->width();
    const double h = collectionView_->height();
    const uint64_t n = screenNumbersState();
    const PLLiveGridGeometry grid = gridGeometry();
    contentView_->setGeometry(
        QRectF(-contentOffset_, 0, std::max<double>(1, liveModel_->getPageCount()) * w, h).toRect());
    // Items of the pages the viewport shows.
    const auto [firstPage, lastPage] = grid.pagesShown(contentOffset_);
    // Item to view, with null where a view has still to be found; the map's order makes the panes
    // come out by item number.
    std::map<int64_t, PLLiveCollectionViewCell *> keep;
    std::set<int64_t> unchanged; // shown already: only moved
    const int64_t selected = liveModel_->getSelectIndex();
    // With nine panes and page 1 alone in sight this covers items 9 to 17; halfway through a swipe
    // it covers two pages. The list's end cuts a last page short.
    for (int64_t item = firstPage * static_cast<int64_t>(n);
         item < (lastPage + 1) * static_cast<int64_t>(n) && item < static_cast<int64_t>(cells.size()); ++item) {
        PLLiveCollectionViewCell *cell = nullptr;
        if (auto it = visibleCells_.find(item); it != visibleCells_.end()) {
            cell = it->second;
            // What is taken out here stays in use, so the views left in the map afterwards are
            // those that went out of sight.
            visibleCells_.erase(it);
        }
        keep[item] = cell;
        // An item number alone is not enough: after panes have been exchanged or bound anew the
        // same item can stand for another cell, and the view then has to be configured again.
        if (cell && !all && cell->liveCellBean() == cells[static_cast<size_t>(item)]) {
            unchanged.insert(item);
        }
    }
    for (auto &[item, cell] : visibleCells_) {
        // The view may be used for another cell next, so a press begun on the old one must not
        // carry over.
        cell->cancelPress();
        cell->hide();
        cellPool_.push_back(cell);
    }
    visibleCells_.clear();

    const PLLiveModel::Services services = services_ ? *services_ : PLLiveModel::Services::shared();
    for (auto &[item, cell] : keep) {
        if (!cell) {
            if (!cellPool_.empty()) {
                cell = cellPool_.back();
                cellPool_.pop_back();
            } else {
                cell = new PLLiveCollectionViewCell(contentView_, &timers_, &services.devices);
            }
            // The first view to appear starts the loading animation, unless a resting redraw
            // already turns it.
            if (!loadingTimer_ && !redrawResting_) {
                scheduleLoading();
            }
        }
        visibleCells_[item] = cell;
        if (unchanged.count(item) != 0) {
            continue;
        }
        const auto &bean = cells[static_cast<size_t>(item)];
        cell->setFrameColor(QLatin1String(item == selected ? PLLiveCollectionViewCell::kSelectedColor
                                                           : PLLiveCollectionViewCell::kNormalColor));
        cell->cellSetDelegate(this, oldNumberState_, item, bean, isShowPTZDirectionView_, screenNumbersState());
        cell->setGeometry(grid.itemFrame(item).toRect());
        cell->show();
    }
    // Each pooled view holds a GL context, its surface, shaders and textures (some 5 MiB). While a
    // swipe shows two pages the pool keeps up to a page for the way back; once one page shows, it
    // keeps none: 16 panes back to 4 would otherwise hold the views of a page for good.
    const size_t pooled = firstPage == lastPage ? 0 : n;
    if (cellPool_.size() > pooled) {
        PLLiveModel::handBackFreeHeapSoon();
    }
    while (cellPool_.size() > pooled) {
        // Deleted when control is back in the event loop, since this may be running inside a call
        // made by one of the panes.
        cellPool_.back()->deleteLater();
        cellPool_.pop_back();
    }
    sayNoNetworkOnPanes();
}

void PLLiveViewController::reloadItem(int64_t item)
{
    // An item out of sight needs nothing here: it is configured from the model when it comes into
    // view.
    if (PLLiveCollectionViewCell *cell = cellForItem(item)) {
        const auto cells = liveModel_->getLiveCellList();
        if (item < static_cast<int64_t>(cells.size())) {
            cell->setFrameColor(QLatin1String(item == liveModel_->getSelectIndex()
                                                  ? PLLiveCollectionViewCell::kSelectedColor
                                                  : PLLiveCollectionViewCell::kNormalColor));
            cell->cellSetDelegate(this, oldNumberState_, item, cells[static_cast<size_t>(item)],
                                  isShowPTZDirectionView_, screenNumbersState());
            cell->setGeometry(gridGeometry().itemFrame(item).toRect());
        }
    }
}

void PLLiveViewController::layoutCells()
{
    if (liveModel_ && liveModel_->getPageCount() > 0) {
        // The offset is in pixels and depends on the width: on page 1, a grid that grows from 400
        // to 800 moves the offset from 400 to 800; kept at 400 it would show halves of two pages.
        contentOffset_ = static_cast<double>(liveModel_->getCurrentPageNum()) * collectionView_->width();
    }
    reloadData();
}

void PLLiveViewController::wheelPage(int direction)
{
    // In the PTZ mode the selected pane has to stay where it is, and during a drag of a pane the
    // pages must not change under it.
    if (!liveModel_ || mode_ == Mode::Ptz || !userInteractionEnabled_) {
        return;
    }
    const int64_t page = liveModel_->getCurrentPageNum() + direction;
    if (page < 0 || page >= liveModel_->getPageCount()) {
        return;
    }
    // Moves the content first; the call after it reads the page back from the offset and takes the
    // model there, the same way as at the end of a swipe.
    setContentOffsetX(static_cast<double>(page) * collectionView_->width());
    scrollViewDidEndDecelerating();
}

void PLLiveViewController::panGrid(DragState state, double globalX)
{
    if (!liveModel_ || mode_ == Mode::Ptz) {
        return;
    }
    const double w = collectionView_->width();
    switch (state) {
    case DragState::Began:
        // The offset and the pointer are both remembered, so later moves are measured from the
        // start and rounding does not add up.
        panStartOffset_ = contentOffset_;
        panStartX_ = globalX;
        break;
    case DragState::Changed:
        // The content follows the pointer: from an offset of 800, a pointer going from 300 to 250
        // gives 850, which uncovers the next page.
        setContentOffsetX(panStartOffset_ - (globalX - panStartX_));
        break;
    case DragState::Ended:
    case DragState::Cancelled: {
        // Settles on the nearest whole page.
        setContentOffsetX(static_cast<double>(gridGeometry().nearestPage(contentOffset_)) * w);
        scrollViewDidEndDecelerating();
        break;
    }
    }
}

void PLLiveViewController::scrollViewDidEndDecelerating()
{
    const auto page = static_cast<int32_t>(gridGeometry().pageAt(contentOffset_));
    // A swipe that falls back to its own page leaves the streams alone; the model is told of a
    // real change of page alone.
    if (page != liveModel_->getCurrentPageNum()) {
        liveModel_->jumpNextPage(page);
        reloadData();
        refreshPageControlWithScreenNumberState();
        updateBarStatus();
    }
}

// Split changes ----------------------------------------------------------------------------------

void PLLiveViewController::screenButtonClick(uint64_t split)
{
    if (!liveModel_ || split == screenNumbersState()) {
        return;
    }
    // Panes get this number with their delegate. It is set by the split buttons and not by the
    // switch to a single pane, so it still names the split to go back to.
    oldNumberState_ = split;
    liveModel_->updateScreenWithNewModel(static_cast<int32_t>(split));
    updateScreenButtonSelectedWithScreenNumberState();
    liveModel_->clearCachePageCellList();
    refreshCollectionViewSize();
    refreshPlayerViewWithCurrentPage(liveModel_->getCurrentPageNum());
    refreshPageControlWithScreenNumberState();
}

void PLLiveViewController::screenNumberTo1FromNumber(uint64_t split, int64_t item)
{
    if (!liveModel_ || !userInteractionEnabled_) {
        return;
    }
    collectionButton_->setChecked(false);
    // Switches to and fro: from nine panes to one, and from one back to the split passed in.
    const uint64_t next = screenNumbersState() != 1 ? 1 : split;
    liveModel_->selectLiveCellWithIndex(item);
    liveModel_->updateScreenWithNewModel(static_cast<int32_t>(next));
    reloadAllView();
    refreshPlayerViewWithCurrentPage(liveModel_->getCurrentPageNum());
    refreshPageControlWithScreenNumberState();
    updateBarStatus();
}

// Selection --------------------------------------------------------------------------------------

void PLLiveViewController::unmarkCell(int64_t item)
{
    // An old pane on another page has no view and needs no unmarking; it gets its colour when it
    // is next configured.
    if (PLLiveCollectionViewCell *old = cellForItem(item)) {
        old->setFrameColor(QLatin1String(PLLiveCollectionViewCell::kNormalColor));
        old->setIsSelected(false);
        // The selected pane's label may show its stream's figures, so it goes back to the bare
        // name; the redraw adds the stream word on a later tick.
        old->infoLabel()->setText(channelNameOf(old->liveCellBean()));
    }
}

void PLLiveViewController::didSelectedCellWithIndexPath(int64_t item)
{
    if (!liveModel_ || !userInteractionEnabled_) {
        return;
    }
    if (item != liveModel_->oldIndexPath()) {
        // Left before the selection moves, so that a movement still held ends while the old pane
        // is the selected one.
        exitMode();
        resetRemindView();
        updateBarStatus();
        // Has to come before setOldIndexPath() below, which overwrites the record of the pane to
        // unmark.
        unmarkCell(liveModel_->oldIndexPath());
        if (PLLiveCollectionViewCell *cell = cellForItem(item)) {
            cell->setFrameColor(QLatin1String(PLLiveCollectionViewCell::kSelectedColor));
            cell->setIsSelected(true);
        }
        liveModel_->setOldIndexPath(static_cast<int32_t>(item));
        if (liveModel_->selectLiveCellWithIndex(item)) {
            updateBarStatus();
        }
    }
    const auto cells = liveModel_->getLiveCellList();
    const bool empty = item < 0 || item >= static_cast<int64_t>(cells.size()) ||
                       cells[static_cast<size_t>(item)]->cellStatus() != PLLiveCellBean::kBoundCell;
    // A click on an empty pane asks for a channel in portrait; in landscape it gives a hint and
    // returns, so the tool bar is not toggled as well.
    if (empty) {
        if (isLandSreen_) {
            TOBRToast::showWithText(PLLocalizedString(kLandscapeToast));
            return;
        }
        pushVideoCameraControllerWithClickIndex(static_cast<int32_t>(item));
    }
    if (isLandSreen_) {
        toggleLandscapeTabBar();
    }
}

// The item passed in plays no part: the model restarts the stream by its own record, and the tool
// bar is brought up to date if the screen is still there when that succeeds.
void PLLiveViewController::refreshCellWithIndexPath(int64_t)
{
    if (!liveModel_) {
        return;
    }
    QPointer<PLLiveViewController> self(this);
    liveModel_->restartLiveWithSuccess([self] {
        if (self) {
            self->updateBarStatus();
        }
    });
}

PLLiveCollectionViewCell *PLLiveViewController::selectCell() const
{
    // Null when the selected pane lies on a page that is out of sight, or when there is no model
    // yet.
    return liveModel_ ? cellForItem(liveModel_->getSelectIndex()) : nullptr;
}

// True means that there is nothing to act on, and the user has then been told so already; callers
// just return.
bool PLLiveViewController::checkSelectCellEmpty()
{
    const auto selected = liveModel_ ? liveModel_->selectLiveCell() : nullptr;
    if (!selected || selected->cellStatus() != PLLiveCellBean::kBoundCell) {
        TOBRToast::showWarnWithText(PLLocalizedString(kSelectToast));
        return true;
    }
    return false;
}

// The other way round from checkSelectCellEmpty(): true means go ahead. False comes with a
// message, for an empty pane or for one still covered by its loading picture or by an error.
bool PLLiveViewController::checkLiveSelectCell()
{
    if (checkSelectCellEmpty()) {
        return false;
    }
    PLLiveCollectionViewCell *cell = selectCell();
    if (cell && (cell->coverView()->isVisible() || cell->errorOverlay()->isVisible())) {
        TOBRToast::showWarnWithText(PLLocalizedString(kLoadingToast));
        return false;
    }
    return true;
}

// Drag and drop ----------------------------------------------------------------------------------

void PLLiveViewController::setDustbinOpen(bool open)
{
    QPalette palette = deleteView_->palette();
    palette.setColor(QPalette::Window, open ? QColor(Qt::red) : QColor(QStringLiteral("#4a96e5")));
    deleteView_->setPalette(palette);
    deleteView_->setProperty("open", open);
}

PLLiveGridGeometry PLLiveViewController::gridGeometry() const
{
    // Made anew from the current sizes on each call, so there is no copy to go stale after a
    // resize or a change of split.
    return {static_cast<double>(collectionView_->width()), static_cast<double>(collectionView_->height()),
            screenNumbersState(), isLandSreen_};
}

int64_t PLLiveViewController::indexOfPoint(const QPointF &center, const PLLiveCollectionViewCell *dragged) const
{
    const std::optional<int64_t> item = gridGeometry().itemAt(center);
    const PLLiveCollectionViewCell *cell = item ? cellForItem(*item) : nullptr;
    // -1 for a point between or outside the panes, for a pane without a view and for the dragged
    // pane itself, which can lie under its own centre.
    return cell && cell != dragged ? *item : -1;
}

void PLLiveViewController::dragCell(PLLiveCollectionViewCell *cell, DragState state, const QPointF &location)
{
    if (!liveModel_) {
        return;
    }
    switch (state) {
    case DragState::Began: {
        // Held until the drag ends or is cancelled: paging by the wheel, the split buttons and
        // selection are refused meanwhile, as they would renumber or replace the dragged pane.
        userInteractionEnabled_ = false;
        if (!isLandSreen_) {
            deleteView_->show();
            deleteView_->raise();
        }
        liveModel_->selectLiveCellWithIndex(cell->index());
        const auto bean = cell->liveCellBean();
        if (!bean || bean->cellStatus() != PLLiveCellBean::kBoundCell) {
            // An empty pane has nothing to delete, so the bin is taken away again.
            deleteView_->hide();
        }
        if (liveModel_->oldIndexPath() != cell->index()) {
            unmarkCell(liveModel_->oldIndexPath());
        }
        cell->setFrameColor(QLatin1String(PLLiveCollectionViewCell::kSelectedColor));
        cell->setIsSelected(true);
        cell->raise();
        startPoint_ = location;
        // Taken from the grid and not from the view, so a cancelled drag returns the pane to its
        // exact cell.
        draggedOrigin_ = gridGeometry().itemFrame(cell->index()).toRect();
        originPoint_ = QRectF(draggedOrigin_).center();
        oldLocalCellIndex_ = -1;
        // The lifted pane grows by a twentieth about its centre: 200 by 100 becomes 210 by 105.
        const QSizeF grown = QSizeF(draggedOrigin_.size()) * 1.05;
        QRectF frame(QPointF(), grown);
        frame.moveCenter(originPoint_);
        cell->setGeometry(frame.toRect());
        liveModel_->setOldIndexPath(static_cast<int32_t>(cell->index()));
        break;
    }
    case DragState::Changed: {
        QRectF frame = cell->geometry();
        // startPoint_ is not moved along, so location has to be in the pane's own coordinates,
        // which travel with it: the difference is then what the pane still lags behind the
        // pointer.
        frame.translate(location - startPoint_);
        cell->setGeometry(frame.toRect());
        const QPointF center = frame.center();
        // The pane's centre decides, not the pointer, and dropDraggedCell() uses the same limit,
        // so an open bin is a promise that the drop deletes.
        setDustbinOpen(center.y() <= kDustbinReach);
        const int64_t target = indexOfPoint(center, cell);
        // The frames change colour when the target changes and not on each move; a target of -1
        // clears the old one and marks none.
        if (target != oldLocalCellIndex_) {
            if (PLLiveCollectionViewCell *old = cellForItem(oldLocalCellIndex_)) {
                old->setFrameColor(QLatin1String(PLLiveCollectionViewCell::kNormalColor));
            }
            if (PLLiveCollectionViewCell *now = cellForItem(target)) {
                now->setFrameColor(QLatin1String(PLLiveCollectionViewCell::kSelectedColor));
            }
            oldLocalCellIndex_ = target;
        }
        break;
    }
    case DragState::Ended: {
        userInteractionEnabled_ = true;
        const QPointF center = QRectF(cell->geometry()).center();
        // The item number and the centre are copied for the later call, which looks the view up
        // again, as the views may have been dealt out anew by then.
        const int64_t item = cell->index();
        // The drop is applied after this gesture returns; the temporary group then holds what the
        // screen shows.
        QPointer<PLLiveViewController> self(this);
        NSObjectThreadExtendsMethod::postMainThread([self, item, center] {
            if (self) {
                self->dropDraggedCell(item, center);
            }
        });
        break;
    }
    case DragState::Cancelled:
        userInteractionEnabled_ = true;
        deleteView_->hide();
        setDustbinOpen(false);
        if (PLLiveCollectionViewCell *old = cellForItem(oldLocalCellIndex_)) {
            old->setFrameColor(QLatin1String(PLLiveCollectionViewCell::kNormalColor));
        }
        oldLocalCellIndex_ = -1;
        cell->setGeometry(draggedOrigin_);
        break;
    }
}

// The drop ends in one of three ways: in the bin the cell is emptied, over no other pane it goes
// back, and over another pane the two change places. The arrangement is stored after each of them.
void PLLiveViewController::dropDraggedCell(int64_t item, QPointF center)
{
    deleteView_->hide();
    setDustbinOpen(false);
    if (PLLiveCollectionViewCell *old = cellForItem(oldLocalCellIndex_)) {
        old->setFrameColor(QLatin1String(PLLiveCollectionViewCell::kNormalColor));
    }
    oldLocalCellIndex_ = -1;
    const int64_t target = indexOfPoint(center, cellForItem(item));
    // Asked before the target, so a pane dropped within the bin's reach is deleted even if its
    // centre also lies over another pane.
    if (center.y() <= kDustbinReach) {
        liveModel_->deleteVideoCellWithIndex(item);
        const auto selected = liveModel_->selectLiveCell();
        if (!selected || selected->cellStatus() != PLLiveCellBean::kBoundCell) {
            collectionButton_->setChecked(false);
        }
        updateBarStatus();
        reloadItem(item);
    } else if (target < 0) {
        reloadItem(item); // back to its place
    } else {
        liveModel_->exchangeLiveCellAtIndex(item, target);
        // The selection follows the dragged channel to its new place: dragged from item 2 to item
        // 5, item 5 is the selected one afterwards.
        liveModel_->setOldIndexPath(static_cast<int32_t>(target));
        liveModel_->selectLiveCellWithIndex(target);
        // The two cells may be on the cached page, and without this the redraw would go on feeding
        // the old views.
        liveModel_->clearCachePageCellList();
        reloadItem(item);
        reloadItem(target);
        collectionButton_->setChecked(false);
        updateBarStatus();
    }
    liveModel_->favoritesCurrentCellList();
}

// Buttons and the pickers ------------------------------------------------------------------------

void PLLiveViewController::onLeftBarButtonClick()
{
    onNavigationMenuButtonClick();
}

void PLLiveViewController::onRightBarButtonClick()
{
    exitMode();
    updateBarStatus();
    QWidget *picker = PLMultStoryboard::instantiateWith(
        QLatin1String(PLVideoCameraListViewController::kIdentifier),
        PLVideoCameraListArguments{this, PLLiveModel::channelListFromCellList(liveModel_->getLiveCellList())});
    if (picker && navigationController()) {
        navigationController()->pushViewController(picker, true);
    } else {
        // Without a navigation controller nobody takes the picker over, so it is deleted here;
        // deleting null does nothing.
        delete picker;
    }
}

void PLLiveViewController::pushVideoCameraControllerWithClickIndex(int32_t index)
{
    QWidget *picker = PLMultStoryboard::instantiateWith(QLatin1String(PLSingleCameraViewController::kIdentifier),
                                                        PLSingleCameraArguments{index, this});
    if (picker && navigationController()) {
        navigationController()->pushViewController(picker, true);
    } else {
        delete picker;
    }
}

void PLLiveViewController::bindChannelInfo(const PLLiveModel::ChannelPtr &channel, int32_t index)
{
    // The pane is selected first, so the new channel's pane is also the one marked when the views
    // are loaded again.
    liveModel_->selectLiveCellWithIndex(index);
    liveModel_->bindLiveCellWithChannelInfo(channel, index);
    reloadAllView();
    liveModel_->favoritesCurrentCellList();
}

void PLLiveViewController::addChannelInfoList(const PLLiveModel::ChannelList &list)
{
    oldCameraList_ = list;
    liveModel_->addLiveCellListWithChannelInfoList(list);
    reloadAllView();
    liveModel_->favoritesCurrentCellList();
}

void PLLiveViewController::addFavoritesBean(const PLFavoritesBean &group)
{
    liveModel_->resetLiveCellWithFavorites(group);
    reloadAllView();
    liveModel_->setCurrentFavorites(group);
    // Set after reloadAllView(), which clears this mark on its way through the split buttons.
    collectionButton_->setChecked(true);
}

void PLLiveViewController::onRememberButtonClick()
{
    if (!liveModel_) {
        return;
    }
    // Read at the click and carried into the task, so what happens depends on what the user saw:
    // with panes bound the grid is emptied, with none the remembered ones come back.
    const int32_t bound = liveModel_->getStuffCellNum();
    TOBRProgressHUD::showLoading();
    pageControl_->currentPage = 0;
    pageControl_->update();
    QPointer<PLLiveViewController> self(this);
    // Goes through the page queue, so the cells are not exchanged in the middle of a start or a
    // stop.
    pageQueue_->async([self, model = liveModel_, bound] {
        if (bound > 0) {
            model->clearCellList();
            model->setOldIndexPath(0);
            NSObjectThreadExtendsMethod::postMainThread([self] {
                TOBRProgressHUD::dismiss();
                if (self) {
                    self->reloadAllView();
                    self->updateBarStatus();
                }
            });
        } else {
            const int32_t split = model->reloadHistoryCellList();
            NSObjectThreadExtendsMethod::postMainThread([self, split] {
                TOBRProgressHUD::dismiss();
                if (!self) {
                    return;
                }
                // Below 1 no split came back, and the views are left as they are; playing is asked
                // for in either case.
                if (split >= 1) {
                    self->reloadAllView();
                }
                self->playCurrentPage();
            });
        }
    });
}

void PLLiveViewController::onCollectButtonClick()
{
    // The click handler has already put the mark back, so this is the state before the click:
    // whether the group shown counts as collected.
    favoritesBar_->collectClicked(collectionButton_->isChecked());
}

bool PLLiveViewController::favoritesBarHasPanes() const
{
    return liveModel_ && liveModel_->getStuffCellNum() > 0;
}

bool PLLiveViewController::saveFavoritesNamed(const QString &name)
{
    return liveModel_ && liveModel_->favoritesWithName(name);
}

void PLLiveViewController::dropCurrentFavorites()
{
    if (liveModel_) {
        liveModel_->cancelCurrentFavorites();
    }
}

// Notifications ----------------------------------------------------------------------------------

void PLLiveViewController::watchDeviceStates()
{
    // Connecting twice would handle one change twice, so old connections go first.
    unwatchDeviceStates();
    const PLLiveModel::Services services = services_ ? *services_ : PLLiveModel::Services::shared();
    // Emitted on the thread that saw the change: heard here on the GUI thread.
    PLDeviceStates &states = services.devices.states();
    deviceStateConnection_ =
        connect(&states, &PLDeviceStates::stateChanged, this, &PLLiveViewController::onDeviceState);
    // A device that has logged in again has its lost panes retried at once, without waiting for
    // the next tick of the restart timer.
    reloginPassConnection_ = connect(&states, &PLDeviceStates::reloginPass, this, [this] { restartLostPanes(); });
}

void PLLiveViewController::unwatchDeviceStates()
{
    disconnect(deviceStateConnection_);
    disconnect(reloginPassConnection_);
}

void PLLiveViewController::restartLostPanes()
{
    // Comes once a second while the page plays. The flag is asked because a stop may have been
    // requested while the timer is still running.
    if (liveModel_ && isPlaying()) {
        liveModel_->restartLostStreams();
    }
}

void PLLiveViewController::onDeviceState(const QString &deviceId, PLDeviceState state)
{
    if (!liveModel_) {
        return;
    }
    // A device that is not online gets its state shown on its panes; one that came back has its
    // channels restarted, provided the store still knows it.
    if (!state.isOnline()) {
        liveModel_->showDeviceState(deviceId, state);
        return;
    }
    const PLLiveModel::Services services = services_ ? *services_ : PLLiveModel::Services::shared();
    if (const auto device = services.devices.deviceInfoByDeviceId(deviceId)) {
        liveModel_->restartOfflineChannelWithDevice(device);
    }
}

void PLLiveViewController::onPtzControlError(int32_t code)
{
    if (!liveModel_) {
        return;
    }
    // The message takes the place of the caption in the pane last selected; if that pane is out of
    // sight, nothing is shown.
    if (PLLiveCollectionViewCell *cell = cellForItem(liveModel_->oldIndexPath())) {
        const auto selected = liveModel_->selectLiveCell();
        cell->infoLabel()->setText(
            QStringLiteral("%1 - %2").arg(PLCodeManager::errorStringByCode(code), channelNameOf(selected)));
    }
}

// Makes the live screen reachable as a section and by its identifier. Each request makes a new
// screen without a parent, so whoever asked has to take it over.
void registerLiveScreens(PLScreenMap &map)
{
    map.registerSection(QLatin1String(PLLiveViewController::kSection), [] { return new PLLiveViewController; });
    map.registerScreen(QLatin1String(PLLiveViewController::kIdentifier), [] { return new PLLiveViewController; });
}
