#pragma once
// The shares the signed-in user has made of his devices, one PLShareTableViewCell per share, with
// withdrawal ("ShareCancel" as owner) after a question. A withdrawn share leaves the list without a
// reload; a refusal changes nothing.

#include "account/model/PLHttpApiBeans.h"
#include "account/screens/PLShareTableViewCell.h"

#include "foundation/screens/PLBaseViewController.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>

class QLabel;
class QListWidget;

class PLDeviceShareRecordViewController : public PLBaseViewController, public PLShareTableViewCellDelegate {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLDeviceShareRecordViewController";
    // Shown when a share names no account that a withdrawal could send.
    static constexpr const char *kNoShareeText = "取消共享失败";

    explicit PLDeviceShareRecordViewController(QWidget *parent = nullptr);
    ~PLDeviceShareRecordViewController() override;

    void cancelShareWithIndexPath(int indexPath, const QString &details) override;
    void deleteShareWithIndexPath(int indexPath) override;
    // The withdrawal question's answer: 1 is "是".
    void alertViewClickedButtonAtIndex(QMessageBox *alertView, int buttonIndex);

    QList<PLShareInfoBean> shareList;
    int currenIndexPath = -1;
    QString detailesString;
    QListWidget *shareTableView = nullptr;

    QMessageBox *cancelShareAlertView() const { return cancelShareAlertView_.data(); }
    PLShareTableViewCell *cellAt(int row) const;

protected:
    void initData() override;
    void loadData() override;

protected:
    void initViews() override;

private:
    void reloadData();

    QLabel *emptyLabel_ = nullptr;
    QPointer<QMessageBox> cancelShareAlertView_;
};
