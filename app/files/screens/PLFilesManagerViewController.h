#pragma once
// The files screen: the stored snapshots and clips as thumbnail grids, by day (one section per day,
// "今天" on today's) or by kind (a clips page and a pictures page), opening a clip in the clip player
// and a picture in the picture pager; in edit mode a selection to share, export or delete. It also
// carries out the "deleteFile", "exportFile" and "shareFile" requests of the player and the pager.

#include "files/model/PLFileBean.h"
#include "files/model/PLFilesManagerModel.h"
#include "foundation/widgets/PLShareTargets.h"

#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "foundation/screens/PLBaseHomeViewController.h"

#include <functional>
#include <memory>

class PLBaseContainerView;
class PLFileCollectionView;
class PLFileMangerCollectionViewCell;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

class PLFilesManagerViewController : public PLBaseHomeViewController {
    Q_OBJECT

public:
    static constexpr int kFileStyleByDay = 0;
    static constexpr int kFileStylePictures = 1;
    static constexpr int kFileStyleClips = 2;
    static constexpr int kBottomBarHeight = 49;

    // Makes the clip player for a clip (the files screen pushes it); none set: PLVideoViewController.
    using ClipPlayerFactory = std::function<QWidget *(const PLFileBeanPtr &clip)>;
    static void setClipPlayerFactory(ClipPlayerFactory factory);

    explicit PLFilesManagerViewController(QWidget *parent = nullptr);
    ~PLFilesManagerViewController() override;

    // State
    bool isSequenceByStyle() const { return isSequenceByStyle_; }
    bool isEdit() const { return isEdit_; }
    int fileStyle() const { return fileStyle_; }
    PLFilesManagerModel *fileModel() const { return fileModel_.get(); }
    const PLDateOrderList &fileByTimeArray() const { return fileByTimeArray_; }
    const PLFileBeanList &fileByVideoArray() const { return fileByVideoArray_; }
    const PLFileBeanList &fileByPictureArray() const { return fileByPictureArray_; }
    const PLFileBeanList &fileSelectedArray() const { return fileSelectedArray_; }

    // Views
    PLFileCollectionView *timeColloectionView() const { return timeColloectionView_; }
    PLFileCollectionView *playBackColloectionView() const { return playBackColloectionView_; }
    PLFileCollectionView *cameraColloectionView() const { return cameraColloectionView_; }
    QScrollArea *scrollView() const { return scrollView_; }
    QPushButton *styleButton() const { return styleButton_; }
    QPushButton *sequenceStyleButton() const { return sequenceStyleButton_; }
    QPushButton *editButton() const { return editButton_; }
    QPushButton *playBackButton() const { return playBackButton_; }
    QPushButton *cameraButton() const { return cameraButton_; }
    QWidget *bottomView() const { return bottomView_; }
    QPushButton *bottomSelectedAllButton() const { return bottomSelectedAllButton_; }
    QPushButton *bottomShareButton() const { return bottomShareButton_; }
    QPushButton *bottomExportButton() const { return bottomExportButton_; }
    QPushButton *bottomDeleteButton() const { return bottomDeleteButton_; }
    QLabel *labelByTime() const { return labelByTime_; }
    QLabel *labelByPicture() const { return labelByPicture_; }
    QLabel *labelByVideo() const { return labelByVideo_; }
    QWidget *sequenceByTime() const { return sequenceByTime_; }
    QWidget *sequenceByStyle() const { return sequenceByStyle_; }
    // The view in front of the content area.
    QWidget *frontView() const;
    // Open sheets and alerts (null when none).
    QMenu *shareSheet() const { return shareSheet_; }
    QMessageBox *exportAlert() const { return exportAlert_; }
    QMessageBox *deleteAlert() const { return deleteAlert_; }

    // Actions
    void onSequenceStyleButtonClick();
    void onEditButtonClick();
    void onPlaybackButtonClick();
    void onCameraButtonClick();
    void onSelectedAllButtonClick();
    void onShareButtonClick();
    void onExportButton();
    void onDeleteButton();
    // A tap on a cell of a grid.
    void didSelectItem(const PLFileBeanPtr &bean, PLFileMangerCollectionViewCell *cell);
    // The by-kind page view moved to this horizontal offset.
    void scrollViewDidScroll(int offset);

    // Requests of the clip player and the picture pager.
    void deleteFile(const PLFileBeanPtr &bean);
    void exportFile(const PLFileBeanPtr &bean);
    void shareFile(const PLFileBeanPtr &bean);

    // Steps
    void refreshLabel();
    void loadFile();
    void refreshView();
    void clearSelectedData();

signals:
    // The first scan's lists are on screen.
    void dataLoaded();
    // A removal of the selection has finished (its toast is up).
    void selectionRemoved(bool ok);

protected:
    void initData() override;
    void initViews() override;
    void loadTheme() override;
    void initListener() override;
    void loadData() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void removeFileList();
    void exportFileList();
    void showShareSheet();
    void showExportAlert();
    void showDeleteAlert();
    PLFileCollectionView *currentGrid() const;
    void reloadGrid(PLFileCollectionView *grid);
    void layoutPages();
    void takeLists(const PLDateOrderList &days, const PLFileTypeOrderDataBeanPtr &kinds);
    void setSelected(const PLFileBeanPtr &bean, bool selected);

    bool isSequenceByStyle_ = false;
    bool isEdit_ = false;
    int fileStyle_ = kFileStyleByDay;
    std::shared_ptr<PLFilesManagerModel> fileModel_;
    PLDateOrderList fileByTimeArray_;
    PLFileBeanList fileByTimeDayArray_;
    PLFileBeanList fileByVideoArray_;
    PLFileBeanList fileByPictureArray_;
    PLFileBeanList fileSelectedArray_;

    QPointer<QMenu> shareSheet_;
    QPointer<QMessageBox> exportAlert_;
    QPointer<QMessageBox> deleteAlert_;

    PLBaseContainerView *contentView_ = nullptr;
    QStackedLayout *contentStack_ = nullptr;
    QWidget *sequenceByTime_ = nullptr;
    QWidget *sequenceByStyle_ = nullptr;
    PLFileCollectionView *timeColloectionView_ = nullptr;
    PLFileCollectionView *playBackColloectionView_ = nullptr;
    PLFileCollectionView *cameraColloectionView_ = nullptr;
    QScrollArea *scrollView_ = nullptr;
    QWidget *pages_ = nullptr;
    QPushButton *styleButton_ = nullptr;
    QPushButton *sequenceStyleButton_ = nullptr;
    QPushButton *editButton_ = nullptr;
    QPushButton *playBackButton_ = nullptr;
    QPushButton *cameraButton_ = nullptr;
    QWidget *bottomView_ = nullptr;
    QPushButton *bottomSelectedAllButton_ = nullptr;
    QPushButton *bottomShareButton_ = nullptr;
    QPushButton *bottomExportButton_ = nullptr;
    QPushButton *bottomDeleteButton_ = nullptr;
    QLabel *labelByTime_ = nullptr;
    QLabel *labelByPicture_ = nullptr;
    QLabel *labelByVideo_ = nullptr;
};
