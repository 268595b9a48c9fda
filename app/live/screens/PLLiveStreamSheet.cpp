/*
 * Shows a sheet for picking a stream's resolution, frame rate and bit rate, and reports the result
 * through confirmed(). open() copies the stream in, selectRow() edits that copy, and OK emits it;
 * cancelling just closes, and the next open() overwrites the copy. stream_ holds the values and
 * shown_ the texts in the section heads, so both must change together before reload() redraws the
 * list. The frame rates on offer depend on the size and are recomputed whenever it changes.
 */
#include "live/screens/PLLiveStreamSheet.h"

#include "live/model/PLStreamDefineLists.h"

#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLStreamType.h"
#include "foundation/widgets/PLLayers.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The sheet at the screen's foot: its title, the scrolled sections and the button row.
constexpr int kSheetHeight = 270;
// Title, list and button row add up to the sheet's height: 45 + 180 + 45 = 270. The list has room
// for four rows before it scrolls.
constexpr int kTitleHeight = 45;
constexpr int kListHeight = 180;
constexpr int kRowHeight = 45;

} // namespace

PLLiveStreamSheet::PLLiveStreamSheet(QWidget *screen) : screen_(screen) {}

// A folded section has no row buttons, so this gives null for its rows, as it does while the sheet
// is closed. A pointer obtained here lasts until the next reload().
QPushButton *PLLiveStreamSheet::row(int section, int row) const
{
    const auto it = rows_.find({section, row});
    return it != rows_.end() ? it->second : nullptr;
}

QPushButton *PLLiveStreamSheet::head(int section) const
{
    const auto it = heads_.find(section);
    return it != heads_.end() ? it->second : nullptr;
}

bool PLLiveStreamSheet::open(const Stream &stream, int64_t maxFrameRate, int64_t capacityLeft)
{
    stream_ = stream;
    maxFrameRate_ = maxFrameRate;
    capacityLeft_ = capacityLeft;
    // The rates must be worked out for the new stream first, because displayTexts() takes them as
    // input. If it yields nothing, open() fails before a widget is built.
    refreshFrameRates();
    const auto texts = PLStreamDefineLists::displayTexts(stream_.width, stream_.height, stream_.frameRate,
                                                         stream_.bitRate, frameRates_);
    if (!texts) {
        return false;
    }
    shown_ = *texts;

    const int w = screen_->width();
    const int h = screen_->height();
    // Opening over a sheet that is still up replaces it. The pointers into the old one are
    // reassigned below, and reload() empties the maps of its buttons.
    delete view_;
    view_ = new QWidget(screen_);
    view_->setGeometry(screen_->rect());
    view_->setAutoFillBackground(true);
    view_->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 128);"));
    auto *sheet = new QWidget(view_);
    sheet->setAutoFillBackground(true);
    sheet->setStyleSheet(QStringLiteral("background: white;"));
    sheet->setGeometry(0, h - kSheetHeight, w, kSheetHeight);
    auto *title = new QLabel(PLLocalizedString("自定义"), sheet);
    title->setGeometry(10, 0, w - 10, kTitleHeight);
    title->setStyleSheet(QStringLiteral("color: rgb(74, 150, 225); font-size: 18px;"));
    auto *line = new QWidget(sheet);
    line->setGeometry(0, kTitleHeight - 2, w, 2);
    line->setStyleSheet(QStringLiteral("background: rgb(74, 150, 225);"));
    auto *scroll = new QScrollArea(sheet);
    scroll->setGeometry(0, kTitleHeight, w, kListHeight);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    scroll->setWidget(list_);
    cancelButton_ = new QPushButton(PLLocalizedString("取消"), sheet);
    okButton_ = new QPushButton(PLLocalizedString("确认"), sheet);
    const int buttonsTop = kTitleHeight + kListHeight;
    cancelButton_->setGeometry(0, buttonsTop, w / 2, kRowHeight);
    // The two buttons leave a one-pixel gap: at a width of 360, cancel covers 0 to 180 and OK
    // starts at 181 with a width of 179.
    okButton_->setGeometry(w / 2 + 1, buttonsTop, w / 2 - 1, kRowHeight);
    for (QPushButton *b : {cancelButton_, okButton_}) {
        b->setStyleSheet(QStringLiteral("QPushButton { color: black; border: 0; } "
                                        "QPushButton:pressed { background: #f5f5f5; }"));
    }
    connect(cancelButton_, &QPushButton::clicked, this, [this] { close(); });
    connect(okButton_, &QPushButton::clicked, this, [this] {
        // Closing first lets a receiver of confirmed() open the sheet again without this handler
        // then closing the new one. stream_ is a member and outlives the widgets, so its values
        // are still there to emit.
        close();
        emit confirmed(stream_);
    });
    PLLayers::setLayer(view_, [this] { close(); });
    reload();
    view_->show();
    view_->raise();
    return true;
}

void PLLiveStreamSheet::close()
{
    if (view_) {
        view_->hide();
        // Deletion waits for the event loop because close() is called from clicks on buttons
        // inside view_. The pointers are nulled at once, so a second close() does nothing. The
        // folds are not reset: the next open() shows the sections as they were left.
        view_->deleteLater();
        view_ = nullptr;
        list_ = nullptr;
        okButton_ = nullptr;
        cancelButton_ = nullptr;
        rows_.clear();
        heads_.clear();
    }
}

void PLLiveStreamSheet::layout()
{
    if (view_) {
        view_->setGeometry(screen_->rect());
    }
}

void PLLiveStreamSheet::refreshFrameRates()
{
    frameRates_ = PLStreamDefineLists::cutFrameRates(stream_.width, stream_.height, maxFrameRate_, capacityLeft_);
}

// Rebuilds the whole list from shown_, unfolded_ and frameRates_, so callers update those first
// and never touch single buttons.
void PLLiveStreamSheet::reload()
{
    if (!list_) {
        return;
    }
    rows_.clear();
    heads_.clear();
    // Direct children only: deleting a child deletes its own children too, and a recursive search
    // would list those for a second deletion.
    qDeleteAll(list_->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // Qt does not install a new layout on a widget that still has one, so the old one has to go
    // before the next is made.
    delete list_->layout();
    auto *column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QStringList &titles = PLStreamDefineLists::headTitleList();
    for (int s = kTypeSection; s <= kBitRateSection; ++s) {
        // The type section always shows the fluent stream. shown_ has no entry for it, so the
        // other sections read theirs at section - 1.
        const QString right =
            s == kTypeSection ? PLCodeManager::streamTypeStringByCode(PLStreamType::kFluent) : shown_.value(s - 1);
        const QString arrow = s == kTypeSection
                                  ? QString()
                                  : (unfolded_[static_cast<size_t>(s)] ? QStringLiteral(" ▴") : QStringLiteral(" ▾"));
        auto *head = new QPushButton(QStringLiteral("%1    %2%3").arg(titles.value(s), right, arrow), list_);
        head->setObjectName(QStringLiteral("streamDefineHead%1").arg(s));
        head->setFixedHeight(kRowHeight);
        head->setStyleSheet(QStringLiteral("text-align: left; padding-left: 5px; border: 0; "
                                           "border-bottom: 1px solid #dbdbdb;"));
        connect(head, &QPushButton::clicked, this, [this, s] { toggleSection(s); });
        column->addWidget(head);
        heads_[s] = head;
        // The type section gets no rows even if a click has flipped its fold flag.
        if (s == kTypeSection || !unfolded_[static_cast<size_t>(s)]) {
            continue;
        }
        const QStringList &rows = s == kResolutionSection  ? PLStreamDefineLists::resolutionList()
                                  : s == kFrameRateSection ? frameRates_
                                                           : PLStreamDefineLists::bitRateList();
        for (int r = 0; r < rows.size(); ++r) {
            auto *row = new QPushButton(rows[r], list_);
            row->setCheckable(true);
            // The check mark comes from comparing texts, not from the click: a choice redraws the
            // list, which leaves just the matching row checked.
            row->setChecked(rows[r] == shown_.value(s - 1));
            row->setFixedHeight(kRowHeight);
            row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 20px; border: 0; } "
                                              "QPushButton:checked { color: #4a96e5; }"));
            connect(row, &QPushButton::clicked, this, [this, s, r] { selectRow(s, r); });
            column->addWidget(row);
            rows_[{s, r}] = row;
        }
    }
    column->addStretch(1);
}

void PLLiveStreamSheet::toggleSection(int section)
{
    if (section < 0 || section >= static_cast<int>(unfolded_.size())) {
        return;
    }
    unfolded_[static_cast<size_t>(section)] = !unfolded_[static_cast<size_t>(section)];
    reload();
}

// `row` counts within the list as last drawn. Other sections, the type section among them, change
// nothing and do not fold.
void PLLiveStreamSheet::selectRow(int section, int row)
{
    QString text;
    if (section == kResolutionSection) {
        text = PLStreamDefineLists::resolutionList().value(row);
        if (const auto size = PLStreamDefineLists::sizeOfResolution(text)) {
            stream_.width = size->first;
            stream_.height = size->second;
        }
        // Has to follow the size change and precede the check of the current rate, which would
        // otherwise run against the old size's list.
        refreshFrameRates();
        // A frame rate the new size no longer offers drops to the highest one offered.
        const int64_t rate = PLStreamDefineLists::frameRateWithin(stream_.frameRate, frameRates_);
        if (rate != stream_.frameRate) {
            stream_.frameRate = rate;
            // Index 1 is the frame rate's head. Without this the head would keep showing a rate
            // that confirmed() no longer sends.
            shown_[1] = QString::number(rate);
        }
    } else if (section == kFrameRateSection) {
        text = frameRates_.value(row);
        stream_.frameRate = text.toLongLong();
    } else if (section == kBitRateSection) {
        text = PLStreamDefineLists::bitRateList().value(row);
        // A row reading 512K gives 512. remove() edits in place, so it works on a copy and `text`
        // keeps its K for the head.
        stream_.bitRate = QString(text).remove(QLatin1Char('K')).toLongLong();
    } else {
        return;
    }
    shown_[section - 1] = text;
    // The row was picked from an unfolded section, so toggling folds it; the redraw this triggers
    // needs shown_ already updated.
    toggleSection(section);
}
