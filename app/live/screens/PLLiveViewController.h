#pragma once
// The live screen (first screen of the section PLScreenNames::kLiveSection): a grid of live panes,
// 1, 4, 9 or 16 to a page, pages side by side and moved by a drag or the wheel; below the grid (in
// portrait) the page indicator, the split row (4, 9, 16, remember, collect) and the tool bar. The
// live model holds the panes and plays them; the screen decides which page shows, what is selected
// and how the panes are arranged, and redraws the newest picture of every pane of the current page
// 30 times a second, 6 while no picture comes (kRestingTicks). In landscape the grid takes the
// whole screen but the tool bar, with the PTZ panel or the stream strip above it, which hides itself
// a while after its last use. On the desktop a landscape window is a maximised one, so the way out
// stays in sight: the head bar (menu, title, channel list and a full-screen button) shows over the
// grid while the pointer moves near the top and hides a while after its last movement there (out of
// sight above the screen, where a screen reader still has it); Esc or the bar's "退出全屏" (leave
// full screen) pins both bars with the grid between them, and its "全屏" (full screen) lets them hide
// again. In landscape the grid ends above the tool bar and the mode's panel while they show: nothing
// but the head bar the pointer brings is drawn over a pane.
//
// Modes: live, PTZ (the PTZ panel, the selected pane's PTZ area, an application-wide filter whose
// tap outside the controls leaves a PTZ sub-mode) and stream (the stream-type strip). The title and
// what each mode shows follow one variable (applyMode); every way out of a mode - its own button
// again, the camera-list button, leaving the screen, rotation, the background, another pane -
// goes through exitMode().
//
// Threads: everything here runs on the GUI thread; page starts and stops go to the screen's own
// serial queue (so a stop never overtakes the start before it) and come back for the views.

#include "devices/screens/PLDeviceScreenArguments.h"
#include "live/screens/PLLiveCollectionViewCell.h"
#include "live/screens/PLLiveFavoritesBar.h"
#include "live/screens/PLLiveGridGeometry.h"
#include "live/screens/PLLivePtzPanel.h"
#include "live/screens/PLLiveStreamSheet.h"
#include "live/screens/PLLiveStreamStrip.h"
#include "live/screens/PLSingleCameraViewController.h"
#include "live/screens/PLVideoCameraListViewController.h"
#include "live/model/PLLiveModel.h"
#include "live/model/PLStreamHealthCheck.h"

#include "foundation/PLTimerSource.h"
#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/screens/PLScreenMap.h"

#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class PLLiveGridView;
class PLLivePageControl;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QShortcut;
class SerialDispatchQueue;

// Posted when a PTZ command fails; "lastErrorCode" holds the code.
inline constexpr char EVENT_PTZ_CONTROL_ERROR[] = "EVENT_PTZ_CONTROL_ERROR";

class PLLiveViewController : public PLBaseHomeViewController,
                             public PLLiveCollectionViewCellDelegate,
                             public PLLivePtzPanelDelegate,
                             public PLLiveFavoritesBarDelegate,
                             public PLSingleCameraViewControllerDelegate,
                             public PLVideoCameraListViewControllerDelegate,
                             public PLScreenTakes<PLLiveChannelsArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = PLScreenNames::kLiveScreen;
    static constexpr const char *kSection = PLScreenNames::kLiveSection;
    static constexpr const char *kPlayTimer = "livePlayTimer";
    static constexpr const char *kLostRestartTimer = "liveLostRestartTimer";
    static constexpr double kPlayInterval = 1.0 / 30;
    // While no pane of the page has received a picture for kRestAfterMs, the redraw rests: it runs
    // once every kRestingTicks ticks' time, each run counting as that many ticks in the panes'
    // timings (their overlays, the lost panes' restarts), and goes back to kPlayInterval on the
    // first tick that finds a picture or at once when a pane stores one (the model's picture bell).
    static constexpr int32_t kRestingTicks = 5;
    static constexpr qint64 kRestAfterMs = 1000;
    static constexpr const char *kHideBottomTabBarTimer = "liveHideBottomTabBar";
    static constexpr double kHideBottomTabBarSeconds = 3;
    // Landscape: the head bar hides this long after the pointer last moved near the top.
    static constexpr const char *kHideHeadViewTimer = "liveHideHeadView";
    static constexpr double kHideHeadViewSeconds = 3;
    static constexpr const char *kFullScreenText = "全屏";
    static constexpr const char *kLeaveFullScreenText = "退出全屏";
    static constexpr int kHeadHeight = 64;
    static constexpr int kBarHeight = 70;
    static constexpr int kSmallBarHeight = 49;
    static constexpr int kDustbinHeight = 40;
    // A dragged pane whose centre is this close to the grid's top is over the dustbin.
    static constexpr double kDustbinReach = 10;
    static constexpr const char *kLandscapeToast = "请切换成竖屏进行操作";
    static constexpr const char *kSelectToast = "请选中通道";
    static constexpr const char *kLoadingToast = "正在加载中，请稍后";
    // What each pane says while the page waits for a network to play (a localisation key).
    static constexpr const char *kNoNetworkText = "当前网络不可用";
    // The tools' timers and texts.
    static constexpr const char *kRateTimer = "liveRateTimer";
    // Steps the loading animation of every pane shown kRestingTicks ticks apart (the resting
    // redraw steps it instead).
    static constexpr const char *kLoadingTimer = "livePaneLoading";
    static constexpr const char *kRemindHideTimer = "liveRemindHide";
    static constexpr const char *kRecordStartText = "开始录像";
    static constexpr const char *kRecordSavedText = "录像保存成功";
    static constexpr const char *kRecordOpenFailedText = "录像文件创建失败";
    static constexpr const char *kRecordSaveFailedText = "录像保存失败";
    static constexpr const char *kSnapshotFailedText = "截图保存失败";
    static constexpr const char *kSnapshotSavedText = "截图保存成功";
    static constexpr const char *kInvalidParamText = "无效参数";
    static constexpr const char *kSetFailedText = "设置失败";
    static constexpr const char *kSuccessText = "成功";

    // The stream word of a playing stream type ("清晰", "均衡", "流畅"), empty for others.
    static QString streamWord(int32_t liveStreamTypePlaying);
    // A pane's caption: "<channel name>(<stream word>)", the word of the stream playing or, while
    // none plays, of the one asked for; empty for a pane without a channel.
    static QString captionOf(const PLLiveModel::CellPtr &cell);
    // The caption of a pane that shows no figures: its caption, else its channel's name.
    static QString quietCaptionOf(const PLLiveModel::CellPtr &cell);

    // Timers from `timers` (the event loop when null); the model over `services` (the shared
    // stores when not given).
    explicit PLLiveViewController(QWidget *parent = nullptr, PLTimerSource *timers = nullptr,
                                  std::optional<PLLiveModel::Services> services = std::nullopt);
    ~PLLiveViewController() override;

    // The channels of a device just added, or an event's channel.
    void takeArguments(const PLLiveChannelsArguments &arguments) override
    {
        initialList_ = arguments.channels;
        alarmEventChannel_ = arguments.alarmEventChannel;
    }

    PLLiveModel *liveModel() const { return liveModel_.get(); }
    // Panes per page: the live model's (its default before the model is made).
    uint64_t screenNumbersState() const
    {
        return static_cast<uint64_t>(liveModel_ ? liveModel_->screenModel() : PLLiveModel::kDefaultScreenModel);
    }
    uint64_t oldNumberState() const { return oldNumberState_; }
    bool isPlaying() const { return isPlaying_->load(); }
    bool isLandSreen() const { return isLandSreen_; }
    // The redraw rests (kRestingTicks) while no picture comes.
    bool redrawResting() const { return redrawResting_; }
    enum class Mode {
        Live,
        Ptz,
        Stream,
    };
    Mode mode() const { return mode_; }
    // The stored play style of the mode: 0 live, 1 PTZ, 3 stream.
    int32_t playStyle() const;
    bool userInteractionEnabled() const { return userInteractionEnabled_; }

    // Views.
    QWidget *collectionView() const;
    QWidget *headView() const { return headView_; }
    QPushButton *menuButton() const { return leftBarButton_; }
    // Landscape: the head bar's button that pins the bars or lets them hide.
    QPushButton *fullScreenButton() const { return fullScreenButton_; }
    bool barsPinned() const { return barsPinned_; }
    QWidget *bottomView() const { return bottomView_; }
    QWidget *bottomTabBar() const { return bottomTabBar_; }
    QLabel *deleteView() const { return deleteView_; }
    // The naming panel of the collect button and its question before a drop.
    PLLiveFavoritesBar *favoritesBar() const { return favoritesBar_; }
    QPushButton *screenButton(uint64_t split) const;
    QPushButton *remenberButton() const { return remenberButton_; }
    QPushButton *collectionButton() const { return collectionButton_; }
    int pageCount() const;
    int currentPageShown() const;
    QMessageBox *wifiAlertView() const { return wifiAlertView_.data(); }
    // The pane view of a grid item, null when it is not on screen.
    PLLiveCollectionViewCell *cellForItem(int64_t item) const;
    // The grid's content offset (pages of the grid's width).
    double contentOffsetX() const;

    // The tool bar (snapshot, record, sound, PTZ, stream) and what sits behind it.
    QPushButton *cameraButton() const { return tabButtons_[0]; }
    QPushButton *videoButton() const { return tabButtons_[1]; }
    QPushButton *soundButton() const { return tabButtons_[2]; }
    QPushButton *ptzButton() const { return tabButtons_[3]; }
    QPushButton *streamButton() const { return tabButtons_[4]; }
    QString titleText() const;
    bool isShowPTZDirectionView() const { return isShowPTZDirectionView_; }
    // PTZ mode's panel (null before the screen loads).
    PLLivePtzPanel *ptzPanel() const { return ptzPanel_.get(); }
    QWidget *highView() const { return highView_; }
    // The one way out of PTZ or stream mode back to live mode.
    void exitMode();

    void onCameraButtonClick();
    void onVideoButtonClickWithButton();
    void onSoundButtonClickWithButton();
    void onPTZButtonClick();
    void showSuperPTZView();
    void hideSuperPTZView();
    // The PTZ panel's requests.
    std::pair<PLLiveModel::ChannelPtr, PLLiveModel::DevicePtr> ptzTarget() const override;
    PLLiveCollectionViewCell *ptzPane() const override;
    void onDimmingButtonClickWithSelected(bool selected);

    // Stream types, the stall hint and the user-defined stream.
    // Stream mode's strip of stream types (null before the screen loads).
    PLLiveStreamStrip *streamStrip() const { return streamStrip_; }
    QWidget *remindView() const { return remindView_; }
    QLabel *remindLabel() const { return remindLabel_; }
    QPushButton *changeButton() const { return changeButton_; }
    QPushButton *closeButton() const { return closeButton_; }
    PLStreamHealthCheck &healthCheck() { return health_; }
    // The user-defined stream's sheet (null before the screen loads).
    PLLiveStreamSheet *streamSheet() const { return streamSheet_.get(); }

    void onStreamButtonClick();
    void showStreamView();
    void hideStreamView();
    void updateStreamStatus();
    void actionStreamButton(int64_t streamType);
    void onstreamButton4Click();
    void updateRate();
    void showRemindView();
    void hideRemindView();
    void resetRemindView();
    void changeStreamViewShow();
    void closeViewAction();
    void updateRemindViewFrameWithOriginY(double y);

    // Operations of the screen.
    void updatePlayer();
    void playCurrentPage();
    void stopCurrentPage();
    void reloadAllView();
    void refreshCollectionViewSize();
    // Landscape: the grid laid out again between the bars in sight when one came or went, each pane
    // keeping what it shows.
    void fitGridToBars();
    void refreshPageControlWithScreenNumberState();
    void refreshPlayerViewWithCurrentPage(int64_t page);
    void updateScreenButtonSelectedWithScreenNumberState();
    void updateBarStatus();
    void startHideBottomTabBarTimer();
    void hideBottomTabBar();
    // Landscape: the pointer moved at `y` (the screen's coordinates): near the top, the head bar shows.
    void pointerMovedAt(int y);
    void hideHeadView();
    // Landscape: both bars stay, the grid between them (pinned), or they hide again (full screen).
    void setBarsPinned(bool pinned);
    void setFrame();
    void setLandFrame();
    PLLiveCollectionViewCell *selectCell() const;
    bool checkSelectCellEmpty();
    bool checkLiveSelectCell();
    // The grid settled at its content offset: a new page plays, the old one stops.
    void scrollViewDidEndDecelerating();

    void onLeftBarButtonClick();
    void onRightBarButtonClick();
    void onScreen4ButtonClick() { screenButtonClick(4); }
    void onScreen9ButtonClick() { screenButtonClick(9); }
    void onScreen16ButtonClick() { screenButtonClick(16); }
    void onRememberButtonClick();
    void onCollectButtonClick();
    void pushVideoCameraControllerWithClickIndex(int32_t index);

    // The pickers' hand-overs (the live screen opens each picker as its delegate).
    void bindChannelInfo(const PLLiveModel::ChannelPtr &channel, int32_t index) override;
    void addChannelInfoList(const PLLiveModel::ChannelList &list) override;
    void addFavoritesBean(const PLFavoritesBean &group) override;

    // The panes' gestures.
    void didSelectedCellWithIndexPath(int64_t item) override;
    void refreshCellWithIndexPath(int64_t item) override;
    void screenNumberTo1FromNumber(uint64_t split, int64_t item) override;
    void dragCell(PLLiveCollectionViewCell *cell, DragState state, const QPointF &location) override;
    void panGrid(DragState state, double globalX) override;

    // The favourites bar's requests.
    bool favoritesBarHasPanes() const override;
    bool saveFavoritesNamed(const QString &name) override;
    void dropCurrentFavorites() override;

    void viewWillAppear() override;
    void viewWillDisappear() override;
    bool shouldAutorotate() const override;
    void panGestureRecognized(Qt::GestureState, int) {}

protected:
    void initData() override;
    void initViews() override;
    void initListener() override;
    void loadData() override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void initToolViews();
    // The redraw timer at its full rate or resting.
    void scheduleRedraw(bool resting);
    void stopRedraw();
    // A picture came while the redraw rested: the full rate again, and the picture drawn now.
    void wakeRedraw();
    // The loading animation's own timer, which turns it while the redraw runs at its full rate.
    void scheduleLoading();
    void stepLoading();
    void layoutToolViews();
    void setMode(Mode mode);
    // Title, panels, the pane's PTZ area, the tap filter and the stored play style follow mode_.
    void applyMode();
    // The stall hint follows the health check.
    void applyRemind();
    // Writes the user-defined stream confirmed on the sheet to the selected pane's device.
    void writeUserDefinedStream(const PLLiveStreamSheet::Stream &stream);
    PLLiveModel::DevicePtr selectedDevice() const;
    friend class PLLiveGridView;
    void initMainView();
    void screenButtonClick(uint64_t split);
    // Lays the visible pages' panes out; `all` configures every pane again (a reload), otherwise
    // only the panes that came into view.
    void reloadData(bool all = true);
    void reloadItem(int64_t item);
    void layoutCells();
    void rotateTo(bool landscape);
    void setContentOffsetX(double x);
    void wheelPage(int direction);
    // The grid as it is laid out now.
    PLLiveGridGeometry gridGeometry() const;
    int64_t indexOfPoint(const QPointF &center, const PLLiveCollectionViewCell *dragged) const;
    void dropDraggedCell(int64_t item, QPointF center);
    void setDustbinOpen(bool open);
    void unmarkCell(int64_t item);
    // The device states while the screen is shown: a device online restarts its panes of the page,
    // a lost device's panes that failed to start say why it is lost.
    void watchDeviceStates();
    void unwatchDeviceStates();
    // The model's lost panes start again after their back-off (PLLiveModel::restartLostStreams)
    // while the page plays.
    void restartLostPanes();
    // Plays the page, unless there is no network: then the no-network alert, each pane says so, and
    // the page plays once the network comes (the mobile-network question first, as ever).
    void playWhenTheNetworkAllows();
    void sayNoNetworkOnPanes();
    void onDeviceState(const QString &deviceId, PLDeviceState state);
    void onPtzControlError(int32_t code);
    void toggleLandscapeTabBar();
    void layoutHeadView();
    // The head bar in sight (portrait, or landscape with the bars pinned or the pointer near the
    // top), else just above the screen's top: out of sight and of the pointer's reach, still in the
    // accessibility tree, so a screen reader keeps the way out (the menu, leave full screen).
    void placeHeadView();
    // Landscape: the top of the lowest bars in sight (the tool bar, the mode's panel), where the grid
    // ends; the screen's foot when none shows. The grid's frame between the bars in sight.
    int landscapeGridBottom() const;
    QRect landscapeGridFrame() const;
    int bottomBarsHeight() const;

    PLTimerSource &timers_;
    std::optional<PLLiveModel::Services> services_;
    QMetaObject::Connection deviceStateConnection_;
    QMetaObject::Connection reloginPassConnection_;
    QMetaObject::Connection networkConnection_;
    bool waitingForNetwork_ = false;
    std::shared_ptr<PLLiveModel> liveModel_;
    std::shared_ptr<std::atomic<bool>> isPlaying_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SerialDispatchQueue> pageQueue_;
    std::unique_ptr<PLTimer> playTimer_;
    bool redrawResting_ = false;
    // Every second while the page plays: its lost panes start again after their back-off.
    std::unique_ptr<PLTimer> lostRestartTimer_;
    std::unique_ptr<PLTimer> hideBottomTabBarTimer_;

    PLLiveModel::ChannelList initialList_;
    PLLiveModel::ChannelPtr alarmEventChannel_;
    PLLiveModel::ChannelList oldCameraList_;
    // The last split the buttons chose (a double click returns to it from one pane).
    uint64_t oldNumberState_ = PLLiveModel::kDefaultScreenModel;
    bool isLandSreen_ = false;
    bool isShowPTZDirectionView_ = false;
    Mode mode_ = Mode::Live;
    // Landscape: the tool bar and the mode's panels hidden until the next tap.
    bool barsAutoHidden_ = false;
    // Landscape: the bars stay (left full screen), and the head bar shown by the pointer.
    bool barsPinned_ = false;
    bool headRevealed_ = false;
    std::unique_ptr<PLTimer> hideHeadViewTimer_;
    std::unique_ptr<QObject> pointerWatch_;
    QShortcut *escapeShortcut_ = nullptr;
    bool userInteractionEnabled_ = true;
    QPointF startPoint_;
    QPointF originPoint_;
    QRect draggedOrigin_;
    int64_t oldLocalCellIndex_ = -1;
    bool dropPending_ = false;

    // Views.
    QWidget *headView_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QPushButton *leftBarButton_ = nullptr;
    QPushButton *rightBarButton_ = nullptr;
    QPushButton *fullScreenButton_ = nullptr;
    QWidget *bgCollectionView_ = nullptr;
    PLLiveGridView *collectionView_ = nullptr;
    QWidget *contentView_ = nullptr;
    QLabel *deleteView_ = nullptr;
    PLLivePageControl *pageControl_ = nullptr;
    QWidget *bottomView_ = nullptr;
    QPushButton *screenButton_4_ = nullptr;
    QPushButton *screenButton_9_ = nullptr;
    QPushButton *screenButton_16_ = nullptr;
    QPushButton *remenberButton_ = nullptr;
    QPushButton *collectionButton_ = nullptr;
    QWidget *bottomTabBar_ = nullptr;
    std::vector<QPushButton *> tabButtons_;
    PLLiveFavoritesBar *favoritesBar_ = nullptr;
    QPointer<QMessageBox> wifiAlertView_;

    // PTZ mode's panel: its views are the screen's children, it goes before them.
    std::unique_ptr<PLLivePtzPanel> ptzPanel_;
    QWidget *highView_ = nullptr;
    // Stream types, the stall hint, the user-defined sheet.
    std::unique_ptr<PLTimer> rateTimer_;
    std::unique_ptr<PLTimer> loadingTimer_;
    std::unique_ptr<PLTimer> remindHideTimer_;
    PLStreamHealthCheck health_;
    PLLiveStreamStrip *streamStrip_ = nullptr;
    bool streamReadBusy_ = false;
    QWidget *remindView_ = nullptr;
    QLabel *remindLabel_ = nullptr;
    QPushButton *changeButton_ = nullptr;
    QPushButton *closeButton_ = nullptr;
    std::unique_ptr<PLLiveStreamSheet> streamSheet_;

    // Pane views by item; views no item needs wait in the pool.
    std::map<int64_t, PLLiveCollectionViewCell *> visibleCells_;
    std::vector<PLLiveCollectionViewCell *> cellPool_;
    // The grid's paging.
    double contentOffset_ = 0;
    double panStartOffset_ = 0;
    double panStartX_ = 0;
};

class PLScreenMap;
// The section PLScreenNames::kLiveSection (its first screen the live screen) and the screen
// kLiveScreen in the screen map.
void registerLiveScreens(PLScreenMap &map);
