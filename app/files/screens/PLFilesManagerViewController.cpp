/*
 * Runs the files screen: a grid by day, and a pair of pages for clips and pictures. loadData
 * builds the model on a background thread and hands it to the main thread, where its lists are
 * stored and drawn; until then fileModel_ is null and the actions that need it return. fileStyle_
 * names the grid in front, which refreshView redraws. Selection lives in two places, each bean's
 * isSelected and fileSelectedArray_, which have to agree. The share, export and delete actions
 * work on that selection, while notifications from the opened screens act on a single file.
 */
#include "files/screens/PLFilesManagerViewController.h"

#include "files/screens/PLFileCollectionView.h"
#include "files/screens/PLConfirmAlert.h"
#include "files/screens/PLFilesNavigation.h"
#include "files/screens/PLPictureViewController.h"
#include "files/screens/PLVideoViewController.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/PLPopupMenus.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <mutex>

namespace {
// Guards gClipPlayerFactory, which is replaced and read through the static setter and the tap
// handler.
std::mutex gFactoryLock;
// While this is empty, a tapped clip opens in PLVideoViewController.
PLFilesManagerViewController::ClipPlayerFactory gClipPlayerFactory;

QLabel *makeEmptyNote(QWidget *parent)
{
    auto *label = new QLabel(PLLocalizedString("暂无文件"), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: gray;"));
    return label;
}

QPushButton *makeButton(const char *text, QWidget *parent, bool checkable = false)
{
    auto *button = new QPushButton(PLLocalizedString(text), parent);
    button->setCheckable(checkable);
    // Keeps keyboard focus where it was when a button is clicked or tabbed past.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

PLFileBeanPtr beanOf(const PLNotification &notification)
{
    // A missing key or a value of another type gives a null bean, which the three handlers taking
    // it check for.
    return notification.userInfo.value(QLatin1String(kFileBeanKey)).value<PLFileBeanPtr>();
}
} // namespace

void PLFilesManagerViewController::setClipPlayerFactory(ClipPlayerFactory factory)
{
    std::lock_guard<std::mutex> guard(gFactoryLock);
    gClipPlayerFactory = std::move(factory);
}

PLFilesManagerViewController::PLFilesManagerViewController(QWidget *parent) : PLBaseHomeViewController(parent)
{
    navigationTitleLabel()->setText(PLLocalizedString(PLScreenNames::kFilesSectionTitle));
}

PLFilesManagerViewController::~PLFilesManagerViewController()
{
    // The observers registered in initListener capture this object, so they must be gone before it
    // is.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void PLFilesManagerViewController::initData()
{
    fileSelectedArray_.clear();
    fileStyle_ = kFileStyleByDay;
}

void PLFilesManagerViewController::initViews()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    styleButton_ = makeButton("按时间", bar, true);
    sequenceStyleButton_ = makeButton("按类型", bar, true);
    editButton_ = makeButton("编辑", bar, true);
    styleButton_->setStyleSheet(QStringLiteral("text-align: center;"));
    barLayout->addWidget(styleButton_);
    barLayout->addWidget(sequenceStyleButton_);
    barLayout->addStretch();
    barLayout->addWidget(editButton_);
    root->addWidget(bar);

    contentView_ = new PLBaseContainerView(this);
    contentStack_ = new QStackedLayout(contentView_);
    root->addWidget(contentView_, 1);

    // By day.
    sequenceByTime_ = new QWidget(contentView_);
    auto *byTime = new QStackedLayout(sequenceByTime_);
    // Both children are visible at once in this mode, so refreshLabel can show or hide the note by
    // itself without switching the current page.
    byTime->setStackingMode(QStackedLayout::StackAll);
    timeColloectionView_ = new PLFileCollectionView(sequenceByTime_);
    timeColloectionView_->setAccessibleName(PLLocalizedString("文件列表"));
    labelByTime_ = makeEmptyNote(sequenceByTime_);
    byTime->addWidget(labelByTime_);
    byTime->addWidget(timeColloectionView_);
    contentStack_->addWidget(sequenceByTime_);

    // By kind: the tabs over two pages side by side, clips first.
    sequenceByStyle_ = new QWidget(contentView_);
    auto *byStyle = new QVBoxLayout(sequenceByStyle_);
    byStyle->setContentsMargins(0, 0, 0, 0);
    byStyle->setSpacing(0);
    auto *tabs = new QWidget(sequenceByStyle_);
    auto *tabsLayout = new QHBoxLayout(tabs);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    playBackButton_ = makeButton("录像", tabs, true);
    cameraButton_ = makeButton("图片", tabs, true);
    playBackButton_->setChecked(true);
    tabsLayout->addWidget(playBackButton_);
    tabsLayout->addWidget(cameraButton_);
    byStyle->addWidget(tabs);
    scrollView_ = new QScrollArea(sequenceByStyle_);
    scrollView_->setWidgetResizable(false);
    scrollView_->setFrameShape(QFrame::NoFrame);
    // The bars are hidden but still hold the scroll position: the horizontal value tells which
    // page is in front, and the tab buttons set it.
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pages_ = new QWidget;
    playBackColloectionView_ = new PLFileCollectionView(pages_);
    cameraColloectionView_ = new PLFileCollectionView(pages_);
    playBackColloectionView_->setAccessibleName(PLLocalizedString("录像"));
    cameraColloectionView_->setAccessibleName(PLLocalizedString("图片"));
    // The notes and the two grids share pages_ without a layout, so their geometry comes from
    // layoutPages alone.
    labelByVideo_ = makeEmptyNote(pages_);
    labelByPicture_ = makeEmptyNote(pages_);
    scrollView_->setWidget(pages_);
    byStyle->addWidget(scrollView_, 1);
    contentStack_->addWidget(sequenceByStyle_);
    contentStack_->setCurrentWidget(sequenceByTime_);

    // The edit tool bar.
    bottomView_ = new QWidget(this);
    bottomView_->setFixedHeight(kBottomBarHeight);
    auto *bottom = new QHBoxLayout(bottomView_);
    bottomSelectedAllButton_ = makeButton("全选", bottomView_, true);
    bottomShareButton_ = makeButton("分享", bottomView_);
    bottomExportButton_ = makeButton("导出", bottomView_);
    bottomDeleteButton_ = makeButton("删除", bottomView_);
    for (QPushButton *button :
         {bottomSelectedAllButton_, bottomShareButton_, bottomExportButton_, bottomDeleteButton_}) {
        bottom->addWidget(button);
    }
    // Appears with edit mode, through onEditButtonClick.
    bottomView_->hide();
    root->addWidget(bottomView_);
}

void PLFilesManagerViewController::loadTheme() {}

// Needs the widgets of initViews, since it connects their signals directly.
void PLFilesManagerViewController::initListener()
{
    PLBaseHomeViewController::initListener();
    // Both style buttons run the same toggle, whichever is pressed. The clicked signal comes from
    // the user's press and not from setChecked, so the handlers can correct the checked states
    // without calling themselves again.
    connect(styleButton_, &QPushButton::clicked, this, [this] { onSequenceStyleButtonClick(); });
    connect(sequenceStyleButton_, &QPushButton::clicked, this, [this] { onSequenceStyleButtonClick(); });
    connect(editButton_, &QPushButton::clicked, this, [this] { onEditButtonClick(); });
    connect(playBackButton_, &QPushButton::clicked, this, [this] { onPlaybackButtonClick(); });
    connect(cameraButton_, &QPushButton::clicked, this, [this] { onCameraButtonClick(); });
    connect(bottomSelectedAllButton_, &QPushButton::clicked, this, [this] { onSelectedAllButtonClick(); });
    connect(bottomShareButton_, &QPushButton::clicked, this, [this] { onShareButtonClick(); });
    connect(bottomExportButton_, &QPushButton::clicked, this, [this] { onExportButton(); });
    connect(bottomDeleteButton_, &QPushButton::clicked, this, [this] { onDeleteButton(); });
    for (PLFileCollectionView *grid : {timeColloectionView_, playBackColloectionView_, cameraColloectionView_}) {
        connect(grid, &PLFileCollectionView::itemTapped, this, &PLFilesManagerViewController::didSelectItem);
    }
    // The bar also signals when code moves it, so pressing a tab reaches scrollViewDidScroll and
    // redraws the grid there.
    connect(scrollView_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &PLFilesManagerViewController::scrollViewDidScroll);

    // The player's and the pager's requests, carried out before their post returns.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    center.addObserver(QLatin1String(kNotificationDeleteFile), this,
                       [this](const PLNotification &n) { deleteFile(beanOf(n)); });
    center.addObserver(QLatin1String(kNotificationExportFile), this,
                       [this](const PLNotification &n) { exportFile(beanOf(n)); });
    center.addObserver(QLatin1String(kNotificationShareFile), this,
                       [this](const PLNotification &n) { shareFile(beanOf(n)); });
}

void PLFilesManagerViewController::loadData()
{
    TOBRProgressHUD::showLoading();
    // The screen may be closed while the scan runs. The weak pointer is tested on the main thread,
    // where the widget is also destroyed.
    QPointer<PLFilesManagerViewController> self(this);
    NSObjectThreadExtendsMethod::postBackgroundThread([self] {
        auto model = std::make_shared<PLFilesManagerModel>(); // scans Save
        const PLDateOrderList days = model->fileListByDateOrder();
        const PLFileTypeOrderDataBeanPtr kinds = model->fileListByTypeOrder();
        NSObjectThreadExtendsMethod::postMainThread([self, model, days, kinds] {
            // Comes before the test below, so the progress display goes away even if the screen is
            // gone.
            TOBRProgressHUD::dismiss();
            if (!self) {
                return;
            }
            self->fileModel_ = model;
            // The lists must be stored first, as the notes and the grid are both drawn from them.
            self->takeLists(days, kinds);
            self->refreshLabel();
            // The clip and picture grids are not filled here; each is loaded when it comes to the
            // front.
            self->reloadGrid(self->timeColloectionView_);
            emit self->dataLoaded();
        });
    });
}

// Replaces all three lists together, so the two arrangements show the same state of the model. A
// null kinds bean empties both kind lists.
void PLFilesManagerViewController::takeLists(const PLDateOrderList &days, const PLFileTypeOrderDataBeanPtr &kinds)
{
    fileByTimeArray_ = days;
    fileByVideoArray_ = kinds ? kinds->videoList : PLFileBeanList();
    fileByPictureArray_ = kinds ? kinds->pictureList : PLFileBeanList();
}

// Fetches the lists again from the model already held, and does nothing before loadData has
// delivered one. It leaves the display alone: the callers follow it with refreshLabel and
// refreshView.
void PLFilesManagerViewController::loadFile()
{
    if (fileModel_) {
        takeLists(fileModel_->fileListByDateOrder(), fileModel_->fileListByTypeOrder());
    }
}

void PLFilesManagerViewController::refreshLabel()
{
    labelByTime_->setVisible(fileByTimeArray_.isEmpty());
    labelByVideo_->setVisible(fileByVideoArray_.isEmpty());
    labelByPicture_->setVisible(fileByPictureArray_.isEmpty());
}

PLFileCollectionView *PLFilesManagerViewController::currentGrid() const
{
    switch (fileStyle_) {
    case kFileStyleClips:
        return playBackColloectionView_;
    case kFileStylePictures:
        return cameraColloectionView_;
    // Stands for the by-day style, the value set in initData.
    default:
        return timeColloectionView_;
    }
}

void PLFilesManagerViewController::refreshView()
{
    reloadGrid(currentGrid());
}

// Turns the stored lists into the grid's sections: one per day with a header, or a single section
// without header for a kind. The current edit mode goes along, so the selection marks appear or
// vanish with the reload.
void PLFilesManagerViewController::reloadGrid(PLFileCollectionView *grid)
{
    QList<PLFileCollectionView::Section> sections;
    if (grid == timeColloectionView_) {
        for (const PLDateOrderDataBeanPtr &day : fileByTimeArray_) {
            fileByTimeDayArray_ = day->list;
            sections.push_back({day->date, true, day->list});
        }
    } else {
        sections.push_back(
            {QString(), false, grid == playBackColloectionView_ ? fileByVideoArray_ : fileByPictureArray_});
    }
    grid->reloadData(sections, isEdit_);
}

QWidget *PLFilesManagerViewController::frontView() const
{
    // Null until initViews has made the stack.
    return contentStack_ ? contentStack_->currentWidget() : nullptr;
}

void PLFilesManagerViewController::onSequenceStyleButtonClick()
{
    isSequenceByStyle_ = !isSequenceByStyle_;
    // Both buttons carry the same state, because the press has flipped just the one that was
    // clicked.
    styleButton_->setChecked(isSequenceByStyle_);
    sequenceStyleButton_->setChecked(isSequenceByStyle_);
    if (isSequenceByStyle_) {
        contentStack_->setCurrentWidget(sequenceByStyle_);
        // Returns to the tab that was last checked. The style has to be set before layoutPages,
        // which picks the scroll position from it.
        fileStyle_ = cameraButton_->isChecked() ? kFileStylePictures : kFileStyleClips;
        layoutPages();
    } else {
        contentStack_->setCurrentWidget(sequenceByTime_);
        fileStyle_ = kFileStyleByDay;
    }
    refreshView();
}

void PLFilesManagerViewController::onPlaybackButtonClick()
{
    // Pressing a checkable button that is already on switches it off, so it is switched on again
    // before the early return.
    playBackButton_->setChecked(true);
    if (fileStyle_ == kFileStyleClips && scrollView_->horizontalScrollBar()->value() == 0) {
        return;
    }
    cameraButton_->setChecked(false);
    // If the bar moves, scrollViewDidScroll runs inside this call and has already redrawn the clip
    // grid when it returns.
    scrollView_->horizontalScrollBar()->setValue(0);
    fileStyle_ = kFileStyleClips;
}

void PLFilesManagerViewController::onCameraButtonClick()
{
    cameraButton_->setChecked(true);
    // The pages are one viewport wide each, so the picture page starts at this offset, which is
    // also the furthest the bar can go.
    const int width = scrollView_->viewport()->width();
    if (fileStyle_ == kFileStylePictures && scrollView_->horizontalScrollBar()->value() == width) {
        return;
    }
    playBackButton_->setChecked(false);
    scrollView_->horizontalScrollBar()->setValue(width);
    fileStyle_ = kFileStylePictures;
}

void PLFilesManagerViewController::scrollViewDidScroll(int offset)
{
    const int width = scrollView_->viewport()->width();
    if (width <= 0) {
        return;
    }
    // The tab changes past the halfway point: with a width of 400, offset 200 still marks the
    // clips and 201 the pictures.
    const bool pictures = offset > width / 2;
    cameraButton_->setChecked(pictures);
    playBackButton_->setChecked(!pictures);
    // The style and the grid change only when a page is fully in place. At width 400, offset 150
    // changes neither, while 400 selects the pictures and reloads their grid.
    if (offset % width == 0) {
        fileStyle_ = offset / width == 1 ? kFileStylePictures : kFileStyleClips;
        refreshView();
    }
}

// Places the two pages side by side by hand, since the scroll area does not resize its content.
// Has to run again whenever the viewport changes size.
void PLFilesManagerViewController::layoutPages()
{
    const QSize page = scrollView_->viewport()->size();
    // Comes before the scrolling below because the bar limits its value to the range that this
    // width gives it.
    pages_->resize(page.width() * 2, page.height());
    playBackColloectionView_->setGeometry(0, 0, page.width(), page.height());
    cameraColloectionView_->setGeometry(page.width(), 0, page.width(), page.height());
    labelByVideo_->setGeometry(0, 0, page.width(), page.height());
    labelByPicture_->setGeometry(page.width(), 0, page.width(), page.height());
    // Keeps the notes above the grids, which cover the same rectangles.
    labelByVideo_->raise();
    labelByPicture_->raise();
    // The offset of the picture page moves with the width: after growing from 400 to 500 the old
    // value would leave a strip of the clip page in view.
    scrollView_->horizontalScrollBar()->setValue(fileStyle_ == kFileStylePictures ? page.width() : 0);
}

void PLFilesManagerViewController::resizeEvent(QResizeEvent *event)
{
    PLBaseHomeViewController::resizeEvent(event);
    // A resize can arrive before initViews has made the scroll area.
    if (scrollView_) {
        layoutPages();
    }
}

void PLFilesManagerViewController::setSelected(const PLFileBeanPtr &bean, bool selected)
{
    bean->isSelected = selected;
    // Removing first keeps a bean from being listed twice when it is selected again; a reselected
    // bean moves to the end. The bean must not be null.
    fileSelectedArray_.removeAll(bean);
    if (selected) {
        fileSelectedArray_.push_back(bean);
    }
}

void PLFilesManagerViewController::clearSelectedData()
{
    // Walks the selection list and not the file lists, so a mark set without setSelected would
    // survive.
    for (const PLFileBeanPtr &bean : fileSelectedArray_) {
        bean->isSelected = false;
    }
    fileSelectedArray_.clear();
}

void PLFilesManagerViewController::onEditButtonClick()
{
    if (!isEdit_) {
        // Drops what an earlier edit or a single-file share left selected, so that editing starts
        // with no marks. Leaving edit mode keeps the list until the next start.
        clearSelectedData();
        editButton_->setChecked(true);
        isEdit_ = true;
        bottomView_->show();
    } else {
        editButton_->setChecked(false);
        isEdit_ = false;
        bottomView_->hide();
    }
    refreshView();
}

void PLFilesManagerViewController::didSelectItem(const PLFileBeanPtr &bean, PLFileMangerCollectionViewCell *cell)
{
    if (!bean) {
        return;
    }
    if (isEdit_) {
        // In edit mode a tap flips the mark and sets up just the tapped cell again, which avoids a
        // reload and leaves the cell that is sending the signal in place.
        setSelected(bean, !bean->isSelected);
        if (cell) {
            cell->setCellWithIsEdit(true, bean);
        }
        return;
    }
    if (bean->isVideo) {
        ClipPlayerFactory factory;
        {
            std::lock_guard<std::mutex> guard(gFactoryLock);
            // The factory is copied under the lock and called after it is released, so it may
            // itself call setClipPlayerFactory without blocking on this mutex.
            factory = gClipPlayerFactory;
        }
        QWidget *player = nullptr;
        if (factory) {
            player = factory(bean);
        } else {
            player = PLMultStoryboard::makeWith<PLVideoViewController>(PLFileArguments{bean, {}});
        }
        // A factory may decline by returning null; then nothing opens.
        if (player) {
            PLFilesNavigation::push(this, player);
        }
        return;
    }
    // The pager receives the pictures of all days, so paging is not limited to the day of the
    // tapped one.
    PLFilesNavigation::push(
        this, PLMultStoryboard::makeWith<PLPictureViewController>(PLFileArguments{bean, fileByPictureArray_}));
}

void PLFilesManagerViewController::onSelectedAllButtonClick()
{
    // The state is kept in a property because the press has already flipped the button's own
    // checked state.
    if (bottomSelectedAllButton_->property("allSelected").toBool()) {
        bottomSelectedAllButton_->setProperty("allSelected", false);
        // Clearing covers both kinds whatever page is in front, whereas selecting follows the
        // page. With 3 clips and 2 pictures, the first press on the clip page marks 3 beans and
        // the second clears the marks of all 5.
        for (const PLFileBeanPtr &bean : fileByVideoArray_) {
            bean->isSelected = false;
        }
        for (const PLFileBeanPtr &bean : fileByPictureArray_) {
            bean->isSelected = false;
        }
        fileSelectedArray_.clear();
    } else {
        bottomSelectedAllButton_->setProperty("allSelected", true);
        auto selectAll = [this](const PLFileBeanList &list) {
            for (const PLFileBeanPtr &bean : list) {
                // Beans already selected are passed over, which keeps their place in the selection
                // order.
                if (!bean->isSelected) {
                    setSelected(bean, true);
                }
            }
        };
        // The two tests overlap for the by-day style: it passes both and so selects clips and
        // pictures.
        if (fileStyle_ != kFileStylePictures) {
            selectAll(fileByVideoArray_);
        }
        if (fileStyle_ != kFileStyleClips) {
            selectAll(fileByPictureArray_);
        }
    }
    bottomSelectedAllButton_->setChecked(bottomSelectedAllButton_->property("allSelected").toBool());
    refreshView();
}

void PLFilesManagerViewController::onShareButtonClick()
{
    // With nothing selected a toast replaces the menu; export and delete start with the same test.
    if (fileSelectedArray_.isEmpty()) {
        TOBRToast::showWithText(PLLocalizedString("您未选择任何项目！"));
        return;
    }
    showShareSheet();
}

void PLFilesManagerViewController::showShareSheet()
{
    // The choice of sheet depends on whether a clip is among the selected files and on how many
    // there are.
    const PLShareSheet sheet = PLShareTargets::sheetForSelection(
        PLFilesManagerModel::isContainVideoWithList(fileSelectedArray_), fileSelectedArray_.size());
    // A copy, so the files shared are those selected when the menu opened, even if the selection
    // changes before a target is picked.
    const PLFileBeanList selection = fileSelectedArray_;
    QPointer<PLFilesManagerViewController> self(this);
    shareSheet_ = PLShareTargets::makeMenu(
        this, QString(), PLShareTargets::offeredTargets(sheet), [self, selection](PLShareTarget target) {
            if (!self || !self->fileModel_) {
                return;
            }
            const int platform = PLShareTargets::storePlatform(target);
            // Must be tested before the cast to unsigned below, which would turn a negative number
            // into a huge platform value.
            if (platform < 0) {
                appLog().info("shared by the sharing client: {}", PLShareTargets::title(target).toStdString());
                return;
            }
            self->fileModel_->shareFileList(selection, static_cast<unsigned>(platform), self);
        });
    PLPopupMenus::popUpAt(shareSheet_, bottomShareButton_, this);
}

void PLFilesManagerViewController::showExportAlert()
{
    // The callback may hold this object directly: the alert is its child and is destroyed with it,
    // together with the connection.
    exportAlert_ = PLConfirmAlert::open(this, PLLocalizedString("确认导出到相册？"), [this] { exportFileList(); });
}

void PLFilesManagerViewController::showDeleteAlert()
{
    deleteAlert_ = PLConfirmAlert::open(this, PLLocalizedString("确认删除？"), [this] { removeFileList(); });
}

void PLFilesManagerViewController::onExportButton()
{
    if (fileSelectedArray_.isEmpty()) {
        TOBRToast::showWithText(PLLocalizedString("您未选择任何项目！"));
        return;
    }
    showExportAlert();
}

void PLFilesManagerViewController::onDeleteButton()
{
    if (fileSelectedArray_.isEmpty()) {
        TOBRToast::showWithText(PLLocalizedString("您未选择任何项目！"));
        return;
    }
    showDeleteAlert();
}

// Exports the selection as it stands when the question is answered. The call blocks until the
// model is done, and both the selection and edit mode stay as they are.
void PLFilesManagerViewController::exportFileList()
{
    if (!fileModel_) {
        return;
    }
    TOBRProgressHUD::showLoadingWithMessage(PLLocalizedString("正在导出"));
    const bool ok = fileModel_->exportFileList(fileSelectedArray_);
    TOBRToast::showWithText(PLLocalizedString(ok ? "导出文件成功！" : "导出文件失败！"));
    TOBRProgressHUD::dismiss();
}

void PLFilesManagerViewController::removeFileList()
{
    // Checked again because the confirmation is asynchronous: the selection may have changed since
    // the alert opened.
    if (fileSelectedArray_.isEmpty() || !fileModel_) {
        return;
    }
    TOBRProgressHUD::showLoading();
    // The worker holds its own reference, so the model outlives a screen closed during the
    // removal.
    const std::shared_ptr<PLFilesManagerModel> model = fileModel_;
    const PLFileBeanList selection = fileSelectedArray_;
    QPointer<PLFilesManagerViewController> self(this);
    NSObjectThreadExtendsMethod::postBackgroundThread([self, model, selection] {
        const bool ok = model->removeFileList(selection);
        NSObjectThreadExtendsMethod::postMainThread([self, ok] {
            TOBRProgressHUD::dismiss();
            if (!self) {
                return;
            }
            if (ok) {
                // Unmarks the removed beans before the new lists arrive, so no later action can
                // pick them up from the selection.
                self->clearSelectedData();
                TOBRToast::showWithText(PLLocalizedString("删除文件成功！"));
                self->bottomSelectedAllButton_->setProperty("allSelected", false);
                self->bottomSelectedAllButton_->setChecked(false);
                // Precedes the two refreshes, which draw from the lists it replaces.
                self->loadFile();
                self->refreshLabel();
                self->refreshView();
            } else {
                // On failure the selection, the lists and edit mode stay, so the user can try
                // again.
                TOBRToast::showWithText(PLLocalizedString("删除文件失败！"));
            }
            // Sent for both results, after the screen has been brought up to date.
            emit self->selectionRemoved(ok);
        });
    });
}

void PLFilesManagerViewController::deleteFile(const PLFileBeanPtr &bean)
{
    if (!bean || !fileModel_) {
        return;
    }
    // Unlike removeFileList this runs on the calling thread, so the removal is finished when the
    // notification's sender continues.
    const bool ok = fileModel_->removeFileList({bean});
    // A removed file leaves the selection too: nothing may act on it later.
    if (fileSelectedArray_.removeAll(bean) > 0) {
        bean->isSelected = false;
    }
    TOBRToast::showWithText(PLLocalizedString(ok ? "删除文件成功！" : "删除文件失败！"));
    if (ok) {
        loadFile();
        refreshLabel();
        refreshView();
    }
}

void PLFilesManagerViewController::exportFile(const PLFileBeanPtr &bean)
{
    if (!bean || !fileModel_) {
        return;
    }
    // The same steps as exportFileList for one file; the current selection is neither used nor
    // changed.
    TOBRProgressHUD::showLoadingWithMessage(PLLocalizedString("正在导出"));
    const bool ok = fileModel_->exportFileList({bean});
    TOBRToast::showWithText(PLLocalizedString(ok ? "导出文件成功！" : "导出文件失败！"));
    TOBRProgressHUD::dismiss();
}

void PLFilesManagerViewController::shareFile(const PLFileBeanPtr &bean)
{
    if (!bean || !fileModel_) {
        return;
    }
    // The file becomes the whole selection, replacing anything marked before, and it stays
    // selected after the share.
    clearSelectedData();
    setSelected(bean, true);
    const PLFileBeanList selection = fileSelectedArray_;
    // A clip goes straight to mail without a menu; a picture lets the user choose between mail and
    // SMS.
    if (bean->isVideo) {
        fileModel_->shareFileList(selection, PLFilesManagerModel::kPlatformMail, this);
        return;
    }
    // The menu's answer can come after the screen is gone, so the handler tests the screen and its
    // model before sharing the copied selection.
    QPointer<PLFilesManagerViewController> self(this);
    shareSheet_ = PLShareTargets::makeMenu(
        this, PLLocalizedString("请选择分享类型"), {PLShareTarget::Email, PLShareTarget::SMS},
        [self, selection](PLShareTarget target) {
            if (self && self->fileModel_) {
                self->fileModel_->shareFileList(selection, static_cast<unsigned>(PLShareTargets::storePlatform(target)),
                                                self);
            }
        });
    PLPopupMenus::popUpAt(shareSheet_, bottomShareButton_, this);
}
