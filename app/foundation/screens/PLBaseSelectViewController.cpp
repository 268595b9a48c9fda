/*
 * Shows a list of texts with one row ticked and reports the row the user picks. The index stored
 * by takeArguments must pass through initData before loadData uses it to place the tick. A mouse
 * click and a screen reader's press both end in selectRow, which tells the delegate and then
 * leaves the screen.
 */
#include "foundation/screens/PLBaseSelectViewController.h"

#include "foundation/screens/PLBaseNavigationController.h"

#include "foundation/widgets/PLAccessibleRows.h"
#include "foundation/widgets/PLBaseWidgets.h"

#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kRowHeight = 44;
}

PLBaseSelectViewController::PLBaseSelectViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tableView_ = new QListWidget(this);
    tableView_->setObjectName(QStringLiteral("tableView"));
    PLAccessibleRows::exposeRows(tableView_);
    layout->addWidget(tableView_);
}

void PLBaseSelectViewController::takeArguments(const PLSelectArguments &arguments)
{
    stringList_ = arguments.choices;
    selectedIndex_ = arguments.selectedIndex;
    navigationTitle_ = arguments.title;
    delegate_ = arguments.delegate;
}

void PLBaseSelectViewController::initData()
{
    PLBaseViewController::initData();
    // An index outside the list falls back to the first row: with three choices, 3 or -1 becomes
    // 0. An empty list also gives 0, but then no row is built to carry the tick.
    if (selectedIndex_ < 0 || selectedIndex_ >= stringList_.size()) {
        selectedIndex_ = 0;
    }
}

void PLBaseSelectViewController::initViews()
{
    PLBaseViewController::initViews();
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setSpacing(0);
    navigationTitleLabel()->setText(navigationTitle_);
}

void PLBaseSelectViewController::initListener()
{
    PLBaseViewController::initListener();
    connect(tableView_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { selectRow(tableView_->row(item)); });
}

void PLBaseSelectViewController::loadData()
{
    PLBaseViewController::loadData();
    // Clearing first lets a repeated load replace the rows instead of adding to them.
    tableView_->clear();
    // The entries are display texts already: shown as given.
    for (int row = 0; row < stringList_.size(); ++row) {
        auto *item = new QListWidgetItem(stringList_.at(row), tableView_);
        // A list does not size a row from its item widget, so the height is set on the item.
        item->setSizeHint(QSize(0, kRowHeight));
        auto *cell = new UISelectedTableViewCell;
        cell->setObjectName(QStringLiteral("UISelectedTableViewCell"));
        // A screen reader chooses the row as a click does; the row reads as its item's text.
        PLAccessibleRows::setRowPress(cell, [this, row] { selectRow(row); });
        // The cell covers its item, so mouse events pass through it to the list, which then emits
        // itemClicked.
        cell->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell->showButton()->setVisible(row == selectedIndex_);
        tableView_->setItemWidget(item, cell);
    }
}

bool PLBaseSelectViewController::isRowTicked(int row) const
{
    QListWidgetItem *item = tableView_->item(row);
    auto *cell = item ? qobject_cast<UISelectedTableViewCell *>(tableView_->itemWidget(item)) : nullptr;
    // isHidden tells whether the tick itself was hidden; isVisible would also be false while the
    // screen is not shown. A row out of range has no item and answers false.
    return cell && !cell->showButton()->isHidden();
}

void PLBaseSelectViewController::selectRow(int row)
{
    if (row < 0 || row >= stringList_.size()) {
        return;
    }
    // The delegate is told before the pop, since the pop deletes this screen and nothing may touch
    // its members afterwards. The pointer is not owned, so the delegate must still exist when a
    // row is picked.
    if (delegate_) {
        delegate_->didSelectRow(row);
    }
    if (PLBaseNavigationController *navigation = navigationController()) {
        navigation->popViewControllerAnimated(true);
    }
}
