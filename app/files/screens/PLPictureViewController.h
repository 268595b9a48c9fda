#pragma once
// The picture pager: the stored pictures one at a time, full width, newest to the left. Pages move
// sideways by dragging, the wheel and the arrow keys; the picture shown zooms from 1 to 5 times
// (Ctrl+wheel, touchpad pinch), centred while smaller than its page. Share (e-mail and text message
// through the composers), export and delete act on the picture shown; export and delete are carried
// out by the files screen on request. The pager closes itself when its last picture is deleted.

#include "files/model/PLFileBean.h"

#include <QImage>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "files/screens/PLFileScreenArguments.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenMap.h"

class QLabel;
class QPushButton;
class QVariantAnimation;

// The zoom view of a page: the picture view (the view's size times the zoom, the picture fitted
// into it) moved by the content offset, or centred while it is smaller than the view.
class PLPictureZoomView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMinimumZoomScale = 1.0;
    static constexpr double kMaximumZoomScale = 5.0;
    static constexpr double kWheelStep = 1.25; // zoom factor of one wheel notch

    explicit PLPictureZoomView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    const QImage &image() const { return image_; }
    double zoomScale() const { return zoomScale_; }
    // Zooms to the scale (kept within 1..5) so that the picture point under `anchor` stays there.
    void setZoomScale(double scale, QPointF anchor);
    void setZoomScale(double scale);
    QSizeF contentSize() const;
    QPointF contentOffset() const { return contentOffset_; }
    // Where the picture view stands, in this view's coordinates.
    QRectF pictureViewFrame() const;
    // The picture view's centre for a content size: in the middle of the view along each side where
    // the content is smaller, else half the content.
    static QPointF centredPictureCenter(QSizeF viewSize, QSizeF contentSize);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setContentOffset(QPointF offset);

    QImage image_;
    double zoomScale_ = 1.0;
    QPointF contentOffset_;
    QPointF panStart_;
    QPointF panStartOffset_;
};

// One page: the zoom view (57 points from the top, 58 from the bottom) and the date along the bottom.
class PLPictureTableViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTopMargin = 57;
    static constexpr int kBottomMargin = 58;
    static constexpr int kDateHeight = 12;

    explicit PLPictureTableViewCell(QWidget *parent = nullptr);

    // Builds the page anew for the file (a new zoom view at scale 1, the picture decoded from the
    // stored file, empty when it does not decode; its date "yyyy/MM/dd HH:mm:ss").
    void setCellWithFrame(const QRect &frame, const PLFileBeanPtr &bean);

    const PLFileBeanPtr &bean() const { return bean_; }
    PLPictureZoomView *scrollView() const { return scrollView_; }
    QLabel *dateLabel() const { return dateLabel_; }

    // "%04d/%02d/%02d %02d:%02d:%02d" of the local time, whole seconds.
    static QString dateText(double creationTimestamp);

private:
    PLFileBeanPtr bean_;
    PLPictureZoomView *scrollView_ = nullptr;
    QLabel *dateLabel_ = nullptr;
};

// The sideways pager: page i spans [i x width, (i + 1) x width) of its content; only pages in view
// exist, and a page coming into view is built anew.
class PLPicturePagerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSettleMs = 150; // animation of a drag's end to its page

    explicit PLPicturePagerView(QWidget *parent = nullptr);

    void setDataSource(std::function<int()> count, std::function<PLFileBeanPtr(int)> beanAt);
    int numberOfRows() const { return count_ ? count_() : 0; }
    int pageWidth() const { return std::max(width(), 1); }
    int contentOffset() const { return offset_; }
    // Moves the content (kept within the pages), without animation.
    void setContentOffset(int offset);
    void scrollToPage(int index, bool animated);
    // Builds every page in view anew.
    void reloadData();
    PLPictureTableViewCell *pageAt(int index) const { return pages_.value(index, nullptr); }
    int settledPage() const { return offset_ / pageWidth(); }

signals:
    void scrolled(int offset);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutPages(bool rebuildAll);

    std::function<int()> count_;
    std::function<PLFileBeanPtr(int)> beanAt_;
    QMap<int, PLPictureTableViewCell *> pages_;
    int offset_ = 0;
    bool dragging_ = false;
    int dragStartX_ = 0;
    int dragStartOffset_ = 0;
    int wheelRemainder_ = 0;
    QVariantAnimation *settle_ = nullptr;
};

class PLPictureViewController : public PLBaseViewController, public PLScreenTakes<PLFileArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLPictureViewController";
    static constexpr int kToolBarHeight = 49;

    explicit PLPictureViewController(QWidget *parent = nullptr);

    void takeArguments(const PLFileArguments &arguments) override
    {
        fileBean_ = arguments.file;
        fileList_ = arguments.pages;
    }

    int currentIndex() const { return currentIndex_; }
    const PLFileBeanList &fileList() const { return fileList_; }
    PLFileBeanPtr getFileBeanWithIndex(int index) const;
    PLPicturePagerView *tableView() const { return tableView_; }
    QPushButton *shareButton() const { return shareButton_; }
    QPushButton *exportButton() const { return exportButton_; }
    QPushButton *deleteButton() const { return deleteButton_; }
    QMenu *shareSheet() const { return shareSheet_; }
    QMessageBox *exportAlert() const { return exportAlert_; }
    QMessageBox *deleteAlert() const { return deleteAlert_; }

    void onShareButtonClick();
    void onExportButtonClick();
    void onDeleteButtonClick();

protected:
    void initData() override;
    void initViews() override;
    void initListener() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void scrollViewDidScroll(int offset);
    void deleteCurrent();

    PLFileBeanPtr fileBean_;
    PLFileBeanList fileList_;
    int currentIndex_ = 0;
    PLPicturePagerView *tableView_ = nullptr;
    QPushButton *shareButton_ = nullptr;
    QPushButton *exportButton_ = nullptr;
    QPushButton *deleteButton_ = nullptr;
    QPointer<QMenu> shareSheet_;
    QPointer<QMessageBox> exportAlert_;
    QPointer<QMessageBox> deleteAlert_;
};
