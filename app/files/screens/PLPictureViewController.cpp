/*
 * Shows a list of pictures one page at a time, each zoomable, above buttons that share, export or
 * delete the current one. The pager holds widgets only for the pages in view and asks the screen
 * for a count and a bean by index, so the screen's list stays the single source. Each offset
 * change is signalled back to the screen, which derives from it the index its buttons act on.
 * Export and delete go out as notifications, while sharing is called directly. The data source has
 * to be set before the first scroll, and a changed list needs reloadData().
 */
#include "files/screens/PLPictureViewController.h"

#include "files/model/PLFilesManagerModel.h"
#include "files/screens/PLConfirmAlert.h"
#include "files/screens/PLFilesNavigation.h"
#include "foundation/widgets/PLShareTargets.h"
#include "foundation/widgets/PLPopupMenus.h"
#include "foundation/PLDateUtil.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLLocalization.h"
#include "foundation/SystemEnvironment.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kWheelNotch = 120;
// Qt gives wheel angles in eighths of a degree, so a usual 15 degree notch is 120.
constexpr int kFlickFraction = 5; // a drag of a fifth of a page turns it

void postRequest(const char *name, const PLFileBeanPtr &bean)
{
    NotificationCenter::defaultCenter().postNotificationName(
        QLatin1String(name), {{QLatin1String(kFileBeanKey), QVariant::fromValue(bean)}});
}
} // namespace

// ---- zoom view ------------------------------------------------------------------------------------

PLPictureZoomView::PLPictureZoomView(QWidget *parent) : QWidget(parent)
{
    // Qt skips erasing the background, so paintEvent has to cover the whole rectangle itself, also
    // when there is no image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

void PLPictureZoomView::setImage(const QImage &image)
{
    image_ = image;
    update();
}

// The zoomed content is measured from the view, not from the image: a 400x300 view at scale 2 has
// 800x600 of content, bars around the picture included.
QSizeF PLPictureZoomView::contentSize() const
{
    return QSizeF(size()) * zoomScale_;
}

// Each axis is treated on its own. Content of 200x600 in a 400x300 view gets dx 100 and dy 0, so
// its centre is (200, 300): centred across, starting at the top edge down.
QPointF PLPictureZoomView::centredPictureCenter(QSizeF viewSize, QSizeF contentSize)
{
    const double dx = contentSize.width() < viewSize.width() ? (viewSize.width() - contentSize.width()) / 2 : 0;
    const double dy = contentSize.height() < viewSize.height() ? (viewSize.height() - contentSize.height()) / 2 : 0;
    return {contentSize.width() / 2 + dx, contentSize.height() / 2 + dy};
}

QRectF PLPictureZoomView::pictureViewFrame() const
{
    const QSizeF content = contentSize();
    const QPointF centre = centredPictureCenter(QSizeF(size()), content);
    QRectF frame(QPointF(), content);
    frame.moveCenter(centre);
    // Along a side where the content is larger than the view, the offset moves it.
    if (content.width() >= width()) {
        frame.moveLeft(-contentOffset_.x());
    }
    if (content.height() >= height()) {
        frame.moveTop(-contentOffset_.y());
    }
    return frame;
}

// Every change of offset ends here, which keeps the view inside the content: 800 wide content in a
// 400 wide view allows 0 to 400, and content that fits allows only 0.
void PLPictureZoomView::setContentOffset(QPointF offset)
{
    const QSizeF content = contentSize();
    contentOffset_ = QPointF(std::clamp(offset.x(), 0.0, std::max(0.0, content.width() - width())),
                             std::clamp(offset.y(), 0.0, std::max(0.0, content.height() - height())));
    update();
}

void PLPictureZoomView::setZoomScale(double scale)
{
    setZoomScale(scale, QPointF(width() / 2.0, height() / 2.0));
}

// Zooms about a point of the view. In a 400 wide view at scale 1, an anchor at x 100 gives fx
// 0.25; at scale 2 the offset becomes 0.25 * 800 - 100 = 100, which puts the same picture point at
// x 100 again. Near an edge the clamping of the offset wins over the anchor.
void PLPictureZoomView::setZoomScale(double scale, QPointF anchor)
{
    const double clamped = std::clamp(scale, kMinimumZoomScale, kMaximumZoomScale);
    // The picture point under the anchor, as a fraction of the picture view, stays under it.
    const QRectF before = pictureViewFrame();
    // The fractions must be taken before zoomScale_ changes, as the frame is computed from it. A
    // view without size would divide by zero, so the middle is used.
    const double fx = before.width() > 0 ? (anchor.x() - before.left()) / before.width() : 0.5;
    const double fy = before.height() > 0 ? (anchor.y() - before.top()) / before.height() : 0.5;
    zoomScale_ = clamped;
    const QSizeF content = contentSize();
    setContentOffset(QPointF(fx * content.width() - anchor.x(), fy * content.height() - anchor.y()));
}

void PLPictureZoomView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size changes the allowed range, so the old offset is clamped again.
    setContentOffset(contentOffset_);
}

void PLPictureZoomView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (image_.isNull()) {
        return;
    }
    const QRectF frame = pictureViewFrame();
    // The picture keeps its proportions inside the frame: 1600x900 in a 400x300 frame is drawn
    // 400x225, with 37.5 of black above and below.
    const QSizeF fitted = QSizeF(image_.size()).scaled(frame.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), fitted);
    target.moveCenter(frame.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

void PLPictureZoomView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Notches may be fractional on fine-grained wheels and touchpads: a delta of 60 is half a
        // notch. As a power of the step, equal turns in and out cancel, unless a zoom limit was
        // hit.
        const double notches = event->angleDelta().y() / static_cast<double>(kWheelNotch);
        setZoomScale(zoomScale_ * std::pow(kWheelStep, notches), event->position());
        event->accept();
        return;
    }
    if (zoomScale_ > kMinimumZoomScale) {
        // A full notch of 120 moves the picture by 60. The sign is reversed because turning the
        // wheel up gives a positive delta and has to lower the offset.
        setContentOffset(contentOffset_ - QPointF(event->angleDelta()) / 2.0); // a zoomed picture scrolls
        event->accept();
        return;
    }
    event->ignore(); // the pager turns the page
}

void PLPictureZoomView::mousePressEvent(QMouseEvent *event)
{
    if (zoomScale_ > kMinimumZoomScale && event->button() == Qt::LeftButton) {
        // Moves are measured from the press, not from the previous move, so dragging past an edge
        // and back does not shift the picture against the pointer.
        panStart_ = event->position();
        panStartOffset_ = contentOffset_;
        event->accept();
        return;
    }
    event->ignore(); // an unzoomed page is dragged by the pager
}

void PLPictureZoomView::mouseMoveEvent(QMouseEvent *event)
{
    setContentOffset(panStartOffset_ - (event->position() - panStart_));
}

bool PLPictureZoomView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports the change since its last event, so it multiplies the present
            // scale: 0.1 means 1.1 times as large.
            setZoomScale(zoomScale_ * (1.0 + gesture->value()), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

// ---- page -----------------------------------------------------------------------------------------

PLPictureTableViewCell::PLPictureTableViewCell(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
}

QString PLPictureTableViewCell::dateText(double creationTimestamp)
{
    // Fractions of a second are dropped downwards, so 1.9 gives second 1.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(creationTimestamp)));
    const pldate::LocalFields f = pldate::fieldsOf(date, PLCalendar::gregorian(), SystemEnvironment::timeZone());
    return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

// Can be called again on the same cell: the old children are deleted and new ones made, so
// pointers to them must not be kept across a call. A null bean gives a black page with an empty
// date.
void PLPictureTableViewCell::setCellWithFrame(const QRect &frame, const PLFileBeanPtr &bean)
{
    delete scrollView_;
    delete dateLabel_;
    bean_ = bean;
    setGeometry(frame);
    scrollView_ = new PLPictureZoomView(this);
    // A frame shorter than both margins would give a negative height, hence the lower bound of 0.
    scrollView_->setGeometry(0, kTopMargin, frame.width(), std::max(0, frame.height() - kTopMargin - kBottomMargin));
    // The file is read and decoded right here, in the calling thread. A file that cannot be read
    // gives a null image, which the zoom view paints as plain black.
    scrollView_->setImage(bean ? QImageReader(bean->path).read() : QImage());
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    scrollView_->show();
    dateLabel_ = new QLabel(bean ? dateText(bean->creationTimestamp) : QString(), this);
    dateLabel_->setAlignment(Qt::AlignCenter);
    QFont font = dateLabel_->font();
    font.setPointSize(10);
    dateLabel_->setFont(font);
    dateLabel_->setStyleSheet(QStringLiteral("color: black; background: #d0d0d0;"));
    dateLabel_->setGeometry(0, frame.height() - kDateHeight, frame.width(), kDateHeight);
    dateLabel_->show();
}

// ---- pager ----------------------------------------------------------------------------------------

PLPicturePagerView::PLPicturePagerView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    settle_ = new QVariantAnimation(this);
    settle_->setDuration(kSettleMs);
    // Each animation step goes through setContentOffset(), so pages are built and dropped on the
    // way and the screen hears of every step.
    connect(settle_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setContentOffset(value.toInt()); });
}

void PLPicturePagerView::setDataSource(std::function<int()> count, std::function<PLFileBeanPtr(int)> beanAt)
{
    count_ = std::move(count);
    beanAt_ = std::move(beanAt);
}

// The last page has to stop at the left edge: 3 rows of width 400 allow offsets 0 to 800. The
// signal is emitted even when the offset stays the same.
void PLPicturePagerView::setContentOffset(int offset)
{
    const int maximum = std::max(0, (numberOfRows() - 1) * pageWidth());
    offset_ = std::clamp(offset, 0, maximum);
    layoutPages(false);
    emit scrolled(offset_);
}

// Out of range indexes are clamped, so callers may pass one page too many or too few: index 5 of 3
// rows goes to page 2, and an empty list to offset 0.
void PLPicturePagerView::scrollToPage(int index, bool animated)
{
    const int target = std::clamp(index, 0, std::max(0, numberOfRows() - 1)) * pageWidth();
    // A running animation would otherwise keep overwriting the new offset.
    settle_->stop();
    if (!animated || target == offset_) {
        setContentOffset(target);
        return;
    }
    settle_->setStartValue(offset_);
    settle_->setEndValue(target);
    settle_->start();
}

// The offset is clamped first, as the list may have become shorter; then every page is rebuilt,
// because an index may now stand for another picture.
void PLPicturePagerView::reloadData()
{
    setContentOffset(offset_);
    layoutPages(true);
}

void PLPicturePagerView::layoutPages(bool rebuildAll)
{
    const int width = pageWidth();
    const int rows = numberOfRows();
    // With width 400, offset 500 shows pages 1 and 2 (899 / 400 = 2), while offset 400 shows page
    // 1 alone (799 / 400 = 1). With no rows last is -1, so all pages go and none is built. The
    // width must not be 0.
    const int first = offset_ / width;
    const int last = std::min(rows - 1, (offset_ + width - 1) / width);
    // Pages out of view go; a page coming into view is built anew.
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (rebuildAll || it.key() < first || it.key() > last) {
            delete it.value();
            it = pages_.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last && index >= 0; ++index) {
        const QRect frame(index * width - offset_, 0, width, height());
        PLPictureTableViewCell *page = pages_.value(index, nullptr);
        if (!page) {
            page = new PLPictureTableViewCell(this);
            page->setCellWithFrame(frame, beanAt_ ? beanAt_(index) : PLFileBeanPtr());
            page->show();
            pages_.insert(index, page);
        } else {
            // Moving is enough for a kept page: a change of size comes through resizeEvent(),
            // which rebuilds them all.
            page->move(frame.topLeft());
        }
    }
}

void PLPicturePagerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The page is worked out with the old width and kept: offset 800 at width 400 is page 2, which
    // at width 600 becomes 1200. An offset between two pages falls back to the left one. The first
    // resize has no valid old size, so the current width is used.
    const int page =
        event->oldSize().width() > 0 ? offset_ / std::max(event->oldSize().width(), 1) : offset_ / pageWidth();
    offset_ = page * pageWidth();
    layoutPages(true);
}

void PLPicturePagerView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        settle_->stop();
        dragging_ = true;
        dragStartX_ = static_cast<int>(event->position().x());
        dragStartOffset_ = offset_;
    }
}

void PLPicturePagerView::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging_) {
        setContentOffset(dragStartOffset_ - (static_cast<int>(event->position().x()) - dragStartX_));
    }
}

void PLPicturePagerView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!dragging_ || event->button() != Qt::LeftButton) {
        return;
    }
    dragging_ = false;
    const int moved = dragStartOffset_ - offset_;
    // The page is counted from where the drag began. At width 400 a drag from offset 400 to 480
    // moves by -80, a fifth, and goes on to page 2; one to 470 settles back on page 1.
    int page = dragStartOffset_ / pageWidth();
    if (moved <= -pageWidth() / kFlickFraction) {
        ++page;
    } else if (moved >= pageWidth() / kFlickFraction) {
        --page;
    }
    scrollToPage(page, true);
}

void PLPicturePagerView::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // The stronger axis counts, and small deltas add up until they make a notch: three of -50 turn
    // one page and leave -30 for the next event.
    wheelRemainder_ += std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    int page = settledPage();
    while (wheelRemainder_ <= -kWheelNotch) {
        wheelRemainder_ += kWheelNotch;
        ++page; // down or left: the next, older picture
    }
    while (wheelRemainder_ >= kWheelNotch) {
        wheelRemainder_ -= kWheelNotch;
        --page;
    }
    if (page != settledPage()) {
        scrollToPage(page, false);
    }
    event->accept();
}

void PLPicturePagerView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        scrollToPage(settledPage() - 1, false);
        break;
    case Qt::Key_Right:
        scrollToPage(settledPage() + 1, false);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

// ---- screen ---------------------------------------------------------------------------------------

PLPictureViewController::PLPictureViewController(QWidget *parent) : PLBaseViewController(parent) {}

void PLPictureViewController::initData()
{
    // A picture that is not in the list gives -1 and so opens the first page. Both members must be
    // filled before this runs.
    currentIndex_ = std::max(0, static_cast<int>(fileList_.indexOf(fileBean_)));
}

void PLPictureViewController::initViews()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    tableView_ = new PLPicturePagerView(this);
    tableView_->setAccessibleName(PLLocalizedString("照片"));
    root->addWidget(tableView_, 1);
    auto *toolBar = new QWidget(this);
    toolBar->setFixedHeight(kToolBarHeight);
    auto *tools = new QHBoxLayout(toolBar);
    shareButton_ = new QPushButton(PLLocalizedString("分享"), toolBar);
    exportButton_ = new QPushButton(PLLocalizedString("导出"), toolBar);
    deleteButton_ = new QPushButton(PLLocalizedString("删除"), toolBar);
    for (QPushButton *button : {shareButton_, exportButton_, deleteButton_}) {
        // The buttons never take the keyboard focus on a click, so the arrow keys keep reaching
        // the pager.
        button->setFocusPolicy(Qt::NoFocus);
        tools->addWidget(button);
    }
    root->addWidget(toolBar);
    root->activate(); // the pager has its size before its first pages are built
}

void PLPictureViewController::initListener()
{
    PLBaseViewController::initListener();
    setEscapeGoesBack();
    // The functions read fileList_ at each call, so a deletion needs no new data source. They have
    // to be set before the scroll below, which asks for the count.
    tableView_->setDataSource([this] { return static_cast<int>(fileList_.size()); },
                              [this](int index) { return getFileBeanWithIndex(index); });
    connect(tableView_, &PLPicturePagerView::scrolled, this, &PLPictureViewController::scrollViewDidScroll);
    connect(shareButton_, &QPushButton::clicked, this, [this] { onShareButtonClick(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { onExportButtonClick(); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { onDeleteButtonClick(); });
    // Opens on the tapped picture, without animation.
    tableView_->scrollToPage(currentIndex_, false);
    tableView_->setFocus();
}

PLFileBeanPtr PLPictureViewController::getFileBeanWithIndex(int index) const
{
    return index >= 0 && index < fileList_.size() ? fileList_[index] : PLFileBeanPtr();
}

void PLPictureViewController::scrollViewDidScroll(int offset)
{
    const int width = tableView_->pageWidth();
    // Only an offset exactly on a page changes the index: at width 400, 800 gives 2 while 500
    // leaves it as it was. Between pages the buttons therefore act on the page last reached.
    if (offset % width == 0) {
        currentIndex_ = std::clamp(offset / width, 0, std::max(0, static_cast<int>(fileList_.size()) - 1));
    }
}

void PLPictureViewController::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // The pager consumes both arrow keys, so the event does not travel back up to this method.
        QCoreApplication::sendEvent(tableView_, event);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PLPictureViewController::onShareButtonClick()
{
    const PLFileBeanPtr bean = getFileBeanWithIndex(currentIndex_);
    if (!bean) {
        return;
    }
    // The chosen target may be reported after the screen is gone, so the callback checks a guarded
    // pointer. The bean is captured as the menu opens and stays the same if the pager moves
    // meanwhile.
    QPointer<PLPictureViewController> self(this);
    shareSheet_ = PLShareTargets::makeMenu(
        this, QString(), PLShareTargets::offeredTargets(PLShareTargets::sheetForOnePicture()),
        [self, bean](PLShareTarget target) {
            const int platform = PLShareTargets::storePlatform(target);
            if (self && platform >= 0) {
                PLFilesManagerModel::shareFiles({bean}, static_cast<unsigned>(platform), self, nullptr);
            }
        });
    PLPopupMenus::popUpAt(shareSheet_, shareButton_, this);
}

void PLPictureViewController::onExportButtonClick()
{
    exportAlert_ = PLConfirmAlert::open(this, PLLocalizedString("确认导出到相册？"), [this] {
        // Unlike sharing, the picture is looked up when the callback runs, not when the alert
        // opens.
        if (const PLFileBeanPtr bean = getFileBeanWithIndex(currentIndex_)) {
            postRequest(kNotificationExportFile, bean);
        }
    });
}

void PLPictureViewController::onDeleteButtonClick()
{
    deleteAlert_ = PLConfirmAlert::open(this, PLLocalizedString("确认删除？"), [this] { deleteCurrent(); });
}

void PLPictureViewController::deleteCurrent()
{
    const PLFileBeanPtr bean = getFileBeanWithIndex(currentIndex_);
    if (!bean) {
        return;
    }
    // The files screen removes the file before the post returns; the picture leaves the pager
    // whatever that gave.
    postRequest(kNotificationDeleteFile, bean);
    fileList_.removeAll(bean);
    if (fileList_.isEmpty()) {
        // The screen may be on its way out after this, so nothing more is done with it.
        PLFilesNavigation::pop(this);
        return;
    }
    // Deleting index 1 of 3 keeps index 1, now the following picture; deleting the last, index 2,
    // steps back to 1.
    currentIndex_ = std::min(currentIndex_, static_cast<int>(fileList_.size()) - 1);
    tableView_->scrollToPage(currentIndex_, false);
    // Needed even though the scroll has just laid out the pages: a page kept under the same index
    // still shows the deleted picture until it is rebuilt.
    tableView_->reloadData();
}
