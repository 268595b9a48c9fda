/*
 * Draws the file grids by placing child widgets at computed positions inside one scrolled content
 * widget. A reload matches files to existing cells by bean pointer, sets the cells up, deletes
 * those left over, brings the headers to one per section and then computes all positions. A cell
 * requests its thumbnail from its paint event, which keeps files outside the view from being
 * decoded. Clicks travel from the cell's signal to the grid's itemTapped, which carries the file
 * along.
 */
#include "files/screens/PLFileCollectionView.h"

#include "files/model/TOBRThumbnail.h"
#include "foundation/PLDateUtil.h"
#include "foundation/PLLocalization.h"
#include "foundation/SystemEnvironment.h"
#include "foundation/widgets/PLAccessibleRows.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
// Side of the play and selection marks in pixels. The style sheets' 11px radius is half of it,
// which makes them round, so the two must change together.
constexpr int kMarkSize = 22;

// "yyyy/MM/dd" as "%04d/%02d/%02d": the stored text is already in that form.
QString dayLabelText(const QString &creationDate)
{
    return creationDate;
}
} // namespace

PLFileMangerCollectionViewCell::PLFileMangerCollectionViewCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QLatin1String(kReuseIdentifier));
    // A plain child widget does not fill its own background; with this the black shows until a
    // thumbnail covers it.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);

    pictureImageView_ = new QLabel(this);
    // Stretches the picture to the label's whole rectangle, whatever its own proportions.
    pictureImageView_->setScaledContents(true);
    playImageView_ = new QLabel(QStringLiteral("▶"), this);
    playImageView_->setAlignment(Qt::AlignCenter);
    playImageView_->setStyleSheet(QStringLiteral("color: white; background: rgba(0,0,0,120); border-radius: 11px;"));
    selectedButton_ = new QToolButton(this);
    selectedButton_->setCheckable(true);
    selectedButton_->setAccessibleName(PLLocalizedString("选择"));
    selectedButton_->setAttribute(Qt::WA_TransparentForMouseEvents); // the cell takes the tap
    selectedButton_->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid white; border-radius: 11px; }"
                                                  "QToolButton:checked { background: #35ce00; }"));
    timeLabel_ = new QLabel(this);
    timeLabel_->setAlignment(Qt::AlignCenter);
    timeLabel_->setStyleSheet(QStringLiteral("color: white; font-size: 10px;"));
    // A screen reader presses a tile as the pointer's click does: it opens the file, or marks it.
    PLAccessibleRows::setRowPress(this, [this] { emit clicked(this); });
}

void PLFileMangerCollectionViewCell::setCellWithIsEdit(bool isEdit, const PLFileBeanPtr &fileBean)
{
    // Has to be compared before the assignment below, or a new file would look unchanged and its
    // thumbnail would not be requested.
    const bool changed = fileBean_ != fileBean;
    fileBean_ = fileBean;
    selectedButton_->setVisible(isEdit);
    selectedButton_->setChecked(fileBean && fileBean->isSelected);
    playImageView_->setVisible(fileBean && fileBean->isVideo);
    timeLabel_->setText(fileBean ? dayLabelText(fileBean->creationDate) : QString());
    // Read as its kind, day and time: two files of one day sound apart, and the play mark alone is a
    // glyph.
    if (fileBean) {
        const QString time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(fileBean->creationTimestamp))
                                 .toLocalTime()
                                 .toString(QStringLiteral("HH:mm:ss"));
        setAccessibleName(PLLocalizedString(fileBean->isVideo ? "视频" : "照片") + QLatin1Char(' ') +
                          timeLabel_->text() + QLatin1Char(' ') + time);
    } else {
        setAccessibleName(QString());
    }
    // Switching edit mode on an unchanged cell keeps its picture. A cell still without one, for
    // example because its thumbnail could not be made, asks again at each setup.
    if (changed || pictureImageView_->pixmap().isNull()) {
        thumbWanted_ = true;
        update();
    }
}

void PLFileMangerCollectionViewCell::layoutContents()
{
    // A 100 x 90 cell gives the picture 72 rows and the label the last 18; the play mark lands at
    // (39, 25) and the selection mark at (74, 4). The lower bound covers cells shorter than the
    // label.
    const int pictureHeight = std::max(0, height() - PLFileCollectionView::kLabelHeight);
    pictureImageView_->setGeometry(0, 0, width(), pictureHeight);
    playImageView_->setGeometry((width() - kMarkSize) / 2, (pictureHeight - kMarkSize) / 2, kMarkSize, kMarkSize);
    selectedButton_->setGeometry(width() - kMarkSize - 4, 4, kMarkSize, kMarkSize);
    timeLabel_->setGeometry(0, pictureHeight, width(), PLFileCollectionView::kLabelHeight);
}

void PLFileMangerCollectionViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContents();
}

void PLFileMangerCollectionViewCell::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (thumbWanted_ && fileBean_) {
        // Cleared before the request, because a thumbnail already on disk is set during the call
        // and causes another paint. Without this each paint would request it again.
        thumbWanted_ = false;
        UIImageViewTOBR::loadThumbWithThumbPath(pictureImageView_, fileBean_->thumbPath, fileBean_->path,
                                                fileBean_->isVideo);
    }
}

void PLFileMangerCollectionViewCell::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored and so pass on to the parent widget.
    event->setAccepted(event->button() == Qt::LeftButton); // the release comes back here
}

void PLFileMangerCollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the cell cancels the click, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked(this);
    }
}

PLCollectionHeaderReusableView::PLCollectionHeaderReusableView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QLatin1String(kReuseIdentifier));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    timeLabel_ = new QLabel(this);
    todayLabel_ = new QLabel(PLLocalizedString("今天"), this);
    todayLabel_->setStyleSheet(QStringLiteral("color: #ff8000;"));
    layout->addWidget(timeLabel_);
    layout->addWidget(todayLabel_);
    layout->addStretch();
}

PLFileCollectionView::PLFileCollectionView(QWidget *parent) : QScrollArea(parent)
{
    // layoutItems sizes the content widget itself; a resizable scroll area would override that
    // size.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    content_ = new QWidget;
    setWidget(content_);
}

QString PLFileCollectionView::todayText()
{
    const pldate::LocalFields today =
        pldate::fieldsOf(SystemEnvironment::now(), SystemEnvironment::currentCalendar(), SystemEnvironment::timeZone());
    // The zero padding matters because the headers compare this text with a section's date as
    // strings: month 3 and day 7 must give 03/07.
    return QStringLiteral("%1/%2/%3")
        .arg(today.year, 4, 10, QLatin1Char('0'))
        .arg(today.month, 2, 10, QLatin1Char('0'))
        .arg(today.day, 2, 10, QLatin1Char('0'));
}

void PLFileCollectionView::reloadData(const QList<Section> &sections, bool isEdit)
{
    ++reloadCount_;
    sections_ = sections;
    QHash<PLFileBean *, PLFileMangerCollectionViewCell *> kept;
    for (const Section &section : sections_) {
        for (const PLFileBeanPtr &bean : section.items) {
            // Taking the cell out of cells_ leaves there just the cells of files no longer shown,
            // which are deleted after the loop. A file may appear once across all sections, since
            // the map holds one cell per bean pointer.
            PLFileMangerCollectionViewCell *cell = cells_.take(bean.get());
            if (!cell) {
                cell = new PLFileMangerCollectionViewCell(content_);
                // The file is read from the cell at the time of the tap, so the connection made
                // here stays right for as long as the cell is reused.
                connect(
                    cell, &PLFileMangerCollectionViewCell::clicked, this,
                    [this](PLFileMangerCollectionViewCell *tapped) { emit itemTapped(tapped->fileBean(), tapped); });
            }
            cell->setCellWithIsEdit(isEdit, bean);
            // A child created after its parent became visible stays hidden until it is shown.
            cell->show();
            kept.insert(bean.get(), cell);
        }
    }
    // Deleted at once, not deferred, so a handler of itemTapped must not reload the grid without
    // the tapped file.
    qDeleteAll(cells_);
    cells_ = std::move(kept);

    while (headers_.size() > sections_.size()) {
        delete headers_.takeLast();
    }
    // Sections without a day header get a header widget too, kept hidden, so that headers_ and
    // sections_ share their indexes.
    while (headers_.size() < sections_.size()) {
        headers_ << new PLCollectionHeaderReusableView(content_);
    }
    const QString today = todayText();
    for (qsizetype i = 0; i < sections_.size(); ++i) {
        PLCollectionHeaderReusableView *header = headers_[i];
        header->setVisible(sections_[i].header);
        header->timeLabel()->setText(sections_[i].date);
        header->todayLabel()->setVisible(sections_[i].date == today);
    }
    layoutItems();
}

int PLFileCollectionView::numberOfItemsInSection(int section) const
{
    // An unknown section counts as empty, and cellForItem relies on this to reject a bad section
    // together with a bad item.
    return section >= 0 && section < sections_.size() ? static_cast<int>(sections_[section].items.size()) : 0;
}

PLFileMangerCollectionViewCell *PLFileCollectionView::cellForItem(int section, int item) const
{
    if (item < 0 || item >= numberOfItemsInSection(section)) {
        return nullptr;
    }
    return cellForBean(sections_[section].items[item]);
}

PLFileMangerCollectionViewCell *PLFileCollectionView::cellForBean(const PLFileBeanPtr &bean) const
{
    return cells_.value(bean.get(), nullptr);
}

PLCollectionHeaderReusableView *PLFileCollectionView::headerForSection(int section) const
{
    // Null also for a section that exists but has no day header, although a hidden widget stands
    // at that index.
    return section >= 0 && section < headers_.size() && sections_[section].header ? headers_[section] : nullptr;
}

void PLFileCollectionView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // The viewport's width also changes when the vertical scroll bar comes or goes, so the columns
    // are computed anew here.
    layoutItems();
}

void PLFileCollectionView::layoutItems()
{
    // The minimum is 3 x 2 + 4 x 4 = 22 pixels, which leaves cells 2 wide when the viewport has no
    // width yet.
    const int width = std::max(viewport()->width(), kColumns * 2 + (kColumns + 1) * kSpacing);
    const int cellWidth = (width - (kColumns + 1) * kSpacing) / kColumns;
    // The picture part is 4:3. A width of 320 gives cells (320 - 16) / 3 = 101 wide and 75 + 18 =
    // 93 high.
    const int cellHeight = cellWidth * 3 / 4 + kLabelHeight;
    int y = 0;
    for (qsizetype s = 0; s < sections_.size(); ++s) {
        if (sections_[s].header) {
            headers_[s]->setGeometry(0, y, width, kHeaderHeight);
            y += kHeaderHeight;
        }
        const PLFileBeanList &items = sections_[s].items;
        for (qsizetype i = 0; i < items.size(); ++i) {
            // With those cells under a header at the top, item 4 is row 1, column 1: x = 4 + 105 =
            // 109 and y = 30 + 4 + 97 = 131.
            const int row = static_cast<int>(i) / kColumns;
            const int column = static_cast<int>(i) % kColumns;
            if (PLFileMangerCollectionViewCell *cell = cells_.value(items[i].get(), nullptr)) {
                cell->setGeometry(kSpacing + column * (cellWidth + kSpacing),
                                  y + kSpacing + row * (cellHeight + kSpacing), cellWidth, cellHeight);
            }
        }
        // Rounds up, so 4 items take 2 rows; an empty section takes none and adds just one
        // spacing.
        const int rows = static_cast<int>((items.size() + kColumns - 1) / kColumns);
        y += kSpacing + rows * (cellHeight + kSpacing);
    }
    content_->resize(width, std::max(y, viewport()->height()));
}
