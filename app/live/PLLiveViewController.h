#pragma once
// The live screen (first screen of the section "LiveNavigationController"): a grid of live panes,
// 1, 4, 9 or 16 to a page, pages side by side and moved by a drag or the wheel; below the grid (in
// portrait) the page indicator, the split row (4, 9, 16, remember, collect) and the tool bar. The
// live model holds the panes and plays them; the screen decides which page shows, what is selected
// and how the panes are arranged, and redraws the newest picture of every pane of the current page
// 30 times a second. In landscape the grid takes the whole screen and the tool bar hides itself a
// while after its last use.
//
// Threads: everything here runs on the GUI thread; page starts and stops go to the screen's own
// serial queue (so a stop never overtakes the start before it) and come back for the views.

#include "live/PLLiveCollectionViewCell.h"
#include "live/PLLiveModel.h"

#include "foundation/PLTimerSource.h"
#include "shell/PLBaseHomeViewController.h"

#include <QPointer>
#include <QRectF>

#include <atomic>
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
class SerialDispatchQueue;

// Posted when a PTZ command fails; "lastErrorCode" holds the code.
inline constexpr char EVENT_PTZ_CONTROL_ERROR[] = "EVENT_PTZ_CONTROL_ERROR";

class PLLiveViewController : public PLBaseHomeViewController, public PLLiveCollectionViewCellDelegate {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLLiveViewController";
    static constexpr const char *kSection = "LiveNavigationController";
    static constexpr const char *kPlayTimer = "livePlayTimer";
    static constexpr double kPlayInterval = 1.0 / 30;
    static constexpr const char *kHideBottomTabBarTimer = "liveHideBottomTabBar";
    static constexpr double kHideBottomTabBarSeconds = 3;
    // Redraw ticks after a start before a stream's error shows.
    static constexpr int32_t kErrorTicks = 90;
    // The display buffer's first size: a 2560 x 1600 picture; it grows once for a larger one.
    static constexpr size_t kDisplayBytes = 6240000;
    static constexpr int kHeadHeight = 64;
    static constexpr int kBarHeight = 70;
    static constexpr int kSmallBarHeight = 49;
    static constexpr int kDustbinHeight = 40;
    // A dragged pane whose centre is this close to the grid's top is over the dustbin.
    static constexpr double kDustbinReach = 10;
    static constexpr int kNameLength = 32;
    static constexpr const char *kLandscapeToast = "请切换成竖屏进行操作";
    static constexpr const char *kSelectToast = "请选中通道";
    static constexpr const char *kLoadingToast = "正在加载中，请稍后";

    // Pane arithmetic of the grid (points = device-independent pixels).
    struct Geometry {
        static int columns(uint64_t panesPerPage);
        static double heightFactor(uint64_t panesPerPage);
        // Every pane's size in a grid of width w and height h.
        static QSizeF itemSize(double w, double h, uint64_t panesPerPage, bool landscape);
        // The grid's height in portrait for a screen v wide.
        static double portraitGridHeight(double v, uint64_t panesPerPage);
        // Item `item`'s frame in the grid's content (pages side by side, columns filled first).
        static QRectF itemFrame(double w, double h, uint64_t panesPerPage, bool landscape, int64_t item);
    };
    // Whether the naming field takes an edit that starts at that character.
    static bool namingFieldAcceptsEdit(int start) { return start < kNameLength; }
    // The stream word of a playing stream type ("清晰", "均衡", "流畅"), empty for others.
    static QString streamWord(int32_t liveStreamTypePlaying);

    // Timers from `timers` (the event loop when null); the model over `services` (the shared
    // stores when not given).
    explicit PLLiveViewController(QWidget *parent = nullptr, PLTimerSource *timers = nullptr,
                                  std::optional<PLLiveModel::Services> services = std::nullopt);
    ~PLLiveViewController() override;

    // Set by the opening screen before the screen loads.
    void setInitialList(PLLiveModel::ChannelList list) { initialList_ = std::move(list); }
    void setAlarmEventChannel(PLLiveModel::ChannelPtr channel) { alarmEventChannel_ = std::move(channel); }

    PLLiveModel *liveModel() const { return liveModel_.get(); }
    uint64_t screenNumbersState() const { return screenNumbersState_; }
    uint64_t oldNumberState() const { return oldNumberState_; }
    bool isPlaying() const { return isPlaying_->load(); }
    bool isLandSreen() const { return isLandSreen_; }
    int32_t playStyle() const { return playStyle_; }
    bool userInteractionEnabled() const { return userInteractionEnabled_; }
    const uint8_t *displayData() const { return displayData_.data(); }
    size_t displayDataSize() const { return displayData_.size(); }

    // Views.
    QWidget *collectionView() const;
    QWidget *headView() const { return headView_; }
    QWidget *bottomView() const { return bottomView_; }
    QWidget *bottomTabBar() const { return bottomTabBar_; }
    QLabel *deleteView() const { return deleteView_; }
    QWidget *favortiesView() const { return favortiesView_; }
    QLineEdit *favortiesTextField() const { return favortiesTextField_; }
    QPushButton *screenButton(uint64_t split) const;
    QPushButton *remenberButton() const { return remenberButton_; }
    QPushButton *collectionButton() const { return collectionButton_; }
    int pageCount() const;
    int currentPageShown() const;
    QMessageBox *wifiAlertView() const { return wifiAlertView_.data(); }
    QMessageBox *deleteCollectAlertView() const { return deleteCollectAlertView_.data(); }
    // The pane view of a grid item, null when it is not on screen.
    PLLiveCollectionViewCell *cellForItem(int64_t item) const;
    // The grid's content offset (pages of the grid's width).
    double contentOffsetX() const;

    // Operations of the screen.
    void updatePlayer();
    void playCurrentPage();
    void stopCurrentPage();
    void reloadAllView();
    void refreshCollectionViewSize();
    void refreshPageControlWithScreenNumberState();
    void refreshPlayerViewWithCurrentPage(int64_t page);
    void updateScreenButtonSelectedWithScreenNumberState();
    void updateBarStatus();
    void startHideBottomTabBarTimer();
    void hideBottomTabBar();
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

    // The pickers' hand-overs.
    void bindChannelInfo(const PLLiveModel::ChannelPtr &channel, int32_t index);
    void addChannelInfoList(const PLLiveModel::ChannelList &list);
    void addFavoritesBean(const PLFavoritesBean &group);

    // The panes' gestures.
    void didSelectedCellWithIndexPath(int64_t item) override;
    void refreshCellWithIndexPath(int64_t item) override;
    void screenNumberTo1FromNumber(uint64_t split, int64_t item) override;
    void dragCell(PLLiveCollectionViewCell *cell, DragState state, const QPointF &location) override;
    void panGrid(DragState state, double globalX) override;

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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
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
    int64_t indexOfPoint(const QPointF &center, const PLLiveCollectionViewCell *dragged) const;
    void dropDraggedCell(int64_t item, QPointF center);
    void setDustbinOpen(bool open);
    void unmarkCell(int64_t item);
    void onDeviceLogin(const QString &deviceId);
    void onPtzControlError(int32_t code);
    void toggleLandscapeTabBar();
    int bottomBarsHeight() const;
    void namingEdited(const QString &text);

    PLTimerSource &timers_;
    std::optional<PLLiveModel::Services> services_;
    std::shared_ptr<PLLiveModel> liveModel_;
    std::shared_ptr<std::atomic<bool>> isPlaying_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SerialDispatchQueue> pageQueue_;
    std::unique_ptr<PLTimer> playTimer_;
    std::unique_ptr<PLTimer> hideBottomTabBarTimer_;
    std::vector<uint8_t> displayData_;

    PLLiveModel::ChannelList initialList_;
    PLLiveModel::ChannelPtr alarmEventChannel_;
    PLLiveModel::ChannelList oldCameraList_;
    uint64_t screenNumbersState_ = 4;
    uint64_t oldNumberState_ = 4;
    bool isLandSreen_ = false;
    bool isShowPTZDirectionView_ = false;
    int32_t playStyle_ = 0;
    int32_t PTZControlStyle_ = 3;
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
    QWidget *favortiesView_ = nullptr;
    QWidget *favBgView_ = nullptr;
    QLineEdit *favortiesTextField_ = nullptr;
    QString favortiesAccepted_;
    QPointer<QMessageBox> wifiAlertView_;
    QPointer<QMessageBox> deleteCollectAlertView_;

    // Pane views by item; views no item needs wait in the pool.
    std::map<int64_t, PLLiveCollectionViewCell *> visibleCells_;
    std::vector<PLLiveCollectionViewCell *> cellPool_;
    // The grid's paging.
    double contentOffset_ = 0;
    double panStartOffset_ = 0;
    double panStartX_ = 0;
};

class PLScreenMap;
// The section "LiveNavigationController" (its first screen the live screen) and the screen
// "PLLiveViewController" in the screen map.
void registerLiveScreens(PLScreenMap &map);
