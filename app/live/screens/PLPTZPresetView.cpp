/*
 * Builds a row of buttons over three digit lists and reports the choice through a delegate. The
 * lists themselves hold the state: selectRow moves their current row, and onClickOk reads it back
 * through selectedRow. The delegate is a plain pointer that is not owned, so it must outlive the
 * picker or be set to null. The picker does not hide itself after OK or cancel; that is left to
 * the delegate.
 */
#include "live/screens/PLPTZPresetView.h"

#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

PLPTZPresetView::PLPTZPresetView(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("PLPTZPresetView { background: white; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *head = new QHBoxLayout;
    cancelButton_ = new QPushButton(PLLocalizedString("取消"), this);
    presetTitleLabel_ = new QLabel(PLLocalizedString("转到预置位"), this);
    presetTitleLabel_->setAlignment(Qt::AlignCenter);
    trueButton_ = new QPushButton(PLLocalizedString("确定"), this);
    for (QWidget *w : {static_cast<QWidget *>(cancelButton_), static_cast<QWidget *>(presetTitleLabel_),
                       static_cast<QWidget *>(trueButton_)}) {
        w->setStyleSheet(QStringLiteral("background: #F7F7F7; border: 0; padding: 6px;"));
    }
    head->addWidget(cancelButton_);
    head->addWidget(presetTitleLabel_, 1);
    head->addWidget(trueButton_);
    column->addLayout(head);
    auto *digits = new QHBoxLayout;
    digits->setSpacing(1);
    for (int c = 0; c < kComponents; ++c) {
        auto *list = new QListWidget(this);
        for (int r = 0; r < kRows; ++r) {
            auto *item = new QListWidgetItem(QString::number(r), list);
            item->setTextAlignment(Qt::AlignCenter);
            item->setSizeHint(QSize(40, kRowHeight));
        }
        // Each column starts on 0, so OK without any scrolling reports number 0.
        list->setCurrentRow(0);
        list->setStyleSheet(QStringLiteral("QListWidget { border: 0; border-left: 1px solid #DBDBDB; }"));
        digits->addWidget(list, 1);
        columns_[static_cast<size_t>(c)] = list;
    }
    column->addLayout(digits, 1);
    connect(trueButton_, &QPushButton::clicked, this, [this] { onClickOk(); });
    connect(cancelButton_, &QPushButton::clicked, this, [this] { onClickCancel(); });
}

void PLPTZPresetView::selectRow(int component, int row)
{
    // A component or row out of range is ignored and the column keeps its digit. selectedRow has
    // no such test, so its component must be 0 to 2.
    if (component >= 0 && component < kComponents && row >= 0 && row < kRows) {
        columns_[static_cast<size_t>(component)]->setCurrentRow(row);
    }
}

int PLPTZPresetView::selectedRow(int component) const
{
    const int row = columns_[static_cast<size_t>(component)]->currentRow();
    // Qt gives -1 for a list without a current row; it counts as digit 0.
    return row < 0 ? 0 : row;
}

void PLPTZPresetView::onClickOk()
{
    // The digits are joined as text and parsed as decimal: rows 0, 4 and 2 give "042" and then 42.
    const QString text = QStringLiteral("%1%2%3").arg(selectedRow(0)).arg(selectedRow(1)).arg(selectedRow(2));
    const int64_t number = text.toLongLong();
    appLog().info("preset picked: {}", number);
    if (delegate_) {
        delegate_->getPresetWithNumber(number);
    }
}

void PLPTZPresetView::onClickCancel()
{
    if (delegate_) {
        delegate_->ptzCancelBtnClicked();
    }
}
