/*
 * Fetches the share list, shows each entry as a cell widget and withdraws one after a yes/no
 * question. The rows are built from shareList, and the replies that change it call reloadData,
 * which rebuilds the cells with fresh row numbers. A withdrawal passes through
 * cancelShareWithIndexPath, which stores the row and the account text, and then
 * alertViewClickedButtonAtIndex, which sends the request with them. Replies arrive later, so the
 * callbacks check that the screen still exists before touching it.
 */
#include "account/screens/PLDeviceShareRecordViewController.h"

#include "account/model/PLHttpApi.h"

#include "foundation/screens/PLBaseNavigationController.h"

#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

PLDeviceShareRecordViewController::PLDeviceShareRecordViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    shareTableView = new QListWidget(this);
    shareTableView->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(shareTableView, 1);
    emptyLabel_ = new QLabel(PLLocalizedString("暂无共享记录"), this);
    emptyLabel_->setObjectName(QStringLiteral("emptyLabel"));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->hide();
    // List and label both have stretch 1. reloadData shows exactly one of them, so the visible one
    // takes the whole area.
    layout->addWidget(emptyLabel_, 1);
}

PLDeviceShareRecordViewController::~PLDeviceShareRecordViewController() = default;

void PLDeviceShareRecordViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("共享记录"));
}

void PLDeviceShareRecordViewController::initData()
{
    PLBaseViewController::initData();
    shareList.clear();
}

void PLDeviceShareRecordViewController::loadData()
{
    PLBaseViewController::loadData();
    TOBRProgressHUD::showLoading();
    QPointer<PLDeviceShareRecordViewController> self(this);
    PLHttpApi::getShareInfoListWithDeviceName(QString(), progressHudErrorHandler(),
                                              [self](const TOBRHttpResponse &response) {
                                                  // The progress display is not tied to this screen,
                                                  // so it is dismissed before the check on self; after
                                                  // an early return it would stay up.
                                                  TOBRProgressHUD::dismiss();
                                                  if (!self) {
                                                      return;
                                                  }
                                                  // The reply replaces the list as a whole. Data that
                                                  // is not a list converts to an empty one, which ends
                                                  // in the empty label.
                                                  self->shareList.clear();
                                                  for (const QVariant &v : response.data.toList()) {
                                                      self->shareList.append(v.value<PLShareInfoBean>());
                                                  }
                                                  self->reloadData();
                                              });
}

void PLDeviceShareRecordViewController::reloadData()
{
    shareTableView->clear();
    // No share: a line says so instead of an empty list.
    shareTableView->setVisible(!shareList.isEmpty());
    emptyLabel_->setVisible(shareList.isEmpty());
    for (int row = 0; row < shareList.size(); ++row) {
        auto *item = new QListWidgetItem(shareTableView);
        auto *cell = new PLShareTableViewCell;
        // The cell gets its position in shareList, so the number holds only until the list changes
        // and the cells are rebuilt.
        cell->setCellWithDelegate(this, shareList.at(row), row);
        // An item does not take its height from the widget placed on it; without this hint the row
        // would not fit the cell.
        item->setSizeHint(cell->sizeHint());
        shareTableView->setItemWidget(item, cell);
    }
}

PLShareTableViewCell *PLDeviceShareRecordViewController::cellAt(int row) const
{
    QListWidgetItem *item = shareTableView->item(row);
    // A row outside the list gives a null item, and therefore a null cell.
    return item ? qobject_cast<PLShareTableViewCell *>(shareTableView->itemWidget(item)) : nullptr;
}

void PLDeviceShareRecordViewController::cancelShareWithIndexPath(int indexPath, const QString &details)
{
    if (indexPath < 0 || indexPath >= shareList.size()) {
        return;
    }
    // A share naming no account cannot be withdrawn by name: say so instead of sending an empty
    // destination.
    if (details.trimmed().isEmpty()) {
        TOBRToast::showErrorWithText(PLLocalizedString(kNoShareeText));
        return;
    }
    // Row and account text wait in these members until the question is answered; the request reads
    // them from here.
    currenIndexPath = indexPath;
    detailesString = details;
    if (cancelShareAlertView_) {
        // One question at a time: an older box still open is dropped before the new one takes its
        // place.
        cancelShareAlertView_->deleteLater();
    }
    auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), PLLocalizedString("确认取消共享？"),
                                QMessageBox::NoButton, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *no = box->addButton(PLLocalizedString("否"), QMessageBox::RejectRole);
    QPushButton *yes = box->addButton(PLLocalizedString("是"), QMessageBox::AcceptRole);
    connect(box, &QMessageBox::buttonClicked, this, [this, box, no, yes](QAbstractButton *clicked) {
        // Only 1 leads to a request; 0 and -1 both leave the share as it is.
        alertViewClickedButtonAtIndex(box, clicked == yes ? 1 : (clicked == no ? 0 : -1));
    });
    cancelShareAlertView_ = box;
    // open() returns at once, so the answer comes through the connection above and not from this
    // call.
    box->open();
}

void PLDeviceShareRecordViewController::deleteShareWithIndexPath(int) {}

void PLDeviceShareRecordViewController::alertViewClickedButtonAtIndex(QMessageBox *alertView, int buttonIndex)
{
    // An answer counts only if it comes from the box currently held, so a replaced box cannot
    // start a withdrawal.
    if (alertView != cancelShareAlertView_ || buttonIndex != 1) {
        return;
    }
    // The list may have shrunk since the question was put: with index 2 and two rows left, nothing
    // is sent.
    if (currenIndexPath < 0 || currenIndexPath >= shareList.size()) {
        return;
    }
    const PLShareInfoBean bean = shareList.at(currenIndexPath);
    TOBRProgressHUD::showLoading();
    QPointer<PLDeviceShareRecordViewController> self(this);
    PLHttpApi::cancelShareDeviceWithOwnerFlag(true, bean.deviceVdName, detailesString, progressHudErrorHandler(),
                                              [self, bean](const TOBRHttpResponse &) {
                                                  TOBRProgressHUD::dismiss();
                                                  // Shown before the check on self, so the user learns
                                                  // of the success even after leaving the screen.
                                                  TOBRToast::showWithText(PLLocalizedString("取消共享成功！"));
                                                  if (!self) {
                                                      return;
                                                  }
                                                  // The row is found again by its record: the list may have changed while the request ran.
                                                  const qsizetype row = self->shareList.indexOf(bean);
                                                  if (row >= 0) {
                                                      self->shareList.removeAt(row);
                                                  }
                                                  // The rebuild renumbers the cells: when row 1 of
                                                  // three goes, the former row 2 must report itself as
                                                  // row 1.
                                                  self->reloadData();
                                              });
}
