#pragma once
// "我的二维码记录": the user's share codes as cards in a two-column grid, newest first. A card opens
// the code's detail; in selection mode the selected codes are shared (mail or text message),
// exported to the album or deleted (in the cloud, then their pictures and rows). Every displayed
// cell rewrites its share card. The detail screen asks for export, deletion and sharing of one code
// through the notifications "exportQRCodeImage", "deleteQRCodeImage" and "shareQRCodeImage".

#include "account/model/PLQRCodeDao.h"
#include "account/model/PLQRCodeModel.h"

#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenMap.h"

#include "foundation/NotificationCenter.h"

#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

Q_DECLARE_METATYPE(PLQRCodeBean)

// One card: device, validity end, the QR picture and the caption; the selection mark in selection
// mode.
class PLQRCodeCollectionViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardTopStrip = 20; // where the selection mark sits; not part of the card

    explicit PLQRCodeCollectionViewCell(const QSize &size, QWidget *parent = nullptr);
    void setCellWithIsEdit(bool isEdit, const PLQRCodeBean &bean);
    // The card: the cell below its top strip, one pixel per point.
    QImage shareCard();

    const PLQRCodeBean &qrCodeBean() const { return qrCodeBean_; }
    QLabel *nameLabel = nullptr;
    QLabel *expirationTimeLabel = nullptr;
    QLabel *qrCodeImageView = nullptr;
    QPushButton *selectButton = nullptr;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    PLQRCodeBean qrCodeBean_;
};

class PLDeviceQRCodeRecordViewController : public PLBaseViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLDeviceQRCodeRecordViewController";
    static constexpr const char *kExportNotification = "exportQRCodeImage";
    static constexpr const char *kDeleteNotification = "deleteQRCodeImage";
    static constexpr const char *kShareNotification = "shareQRCodeImage";
    static constexpr const char *kBeanKey = "qrCodeBean";
    static constexpr int kBottomBarHeight = 49;

    explicit PLDeviceQRCodeRecordViewController(QWidget *parent = nullptr);
    ~PLDeviceQRCodeRecordViewController() override;

    void onLeftBarButtonClick();
    void onRightBarButtonClick();
    void onSelectedAllButtonClick();
    void onShareButtonClick();
    void onExportButton();
    void onDeleteButton();
    void didSelectItemAtIndex(int index);
    // Rebuilds the grid from qrCodeArray, rewriting every card.
    void reloadData();

    bool isEdit = false;
    std::vector<PLQRCodeBean> qrCodeArray;
    std::vector<int32_t> cellSelectedArray; // rowids, in the order of selection
    PLQRCodeModel qrCodeModel;

    QPushButton *rightBarButton = nullptr;
    QWidget *bottomView = nullptr;
    QPushButton *bottomSelectedAllButton = nullptr;
    QPushButton *bottomShareButton = nullptr;
    QPushButton *bottomExportButton = nullptr;
    QPushButton *bottomDeleteButton = nullptr;
    std::vector<PLQRCodeCollectionViewCell *> cells;

    QMessageBox *exportAlert() const { return exportAlert_.data(); }
    QMessageBox *deleteAlert() const { return deleteAlert_.data(); }
    QMenu *shareSheet() const { return shareSheet_.data(); }
    // The records of the selection, in the order of selection.
    std::vector<PLQRCodeBean> selectedBeans() const;

protected:
    void initViews() override;
    void initListener() override;
    void loadData() override;

private:
    void clearSelectedData();
    void setFrameBottonShow();
    void setFrameBottomHidden();
    void showShareSheet(bool chooser);
    void exportFileList(const std::vector<PLQRCodeBean> &list);
    void removeFileList();
    void exportQRCodeImage(const PLNotification &n);
    void deleteQRCodeImage(const PLNotification &n);
    void shareQRCodeImage(const PLNotification &n);
    QMessageBox *confirm(const QString &message, std::function<void()> yes);
    QSize itemSize() const;

    QScrollArea *grid_ = nullptr;
    QLabel *emptyLabel_ = nullptr;
    QWidget *gridContent_ = nullptr;
    QGridLayout *gridLayout_ = nullptr;
    QPointer<QMessageBox> exportAlert_;
    QPointer<QMessageBox> deleteAlert_;
    QPointer<QMenu> shareSheet_;
    std::vector<NotificationCenter::Token> tokens_;
};

// The code the detail screen shows.
struct PLQRCodeDetailArguments {
    PLQRCodeBean code;
};

// One code large, with share, export and delete.
class PLDeviceQRCodeDetailViewController : public PLBaseViewController, public PLScreenTakes<PLQRCodeDetailArguments> {
    Q_OBJECT

public:
    explicit PLDeviceQRCodeDetailViewController(QWidget *parent = nullptr);

    void takeArguments(const PLQRCodeDetailArguments &arguments) override { qrCodeBean_ = arguments.code; }
    const PLQRCodeBean &qrCodeBean() const { return qrCodeBean_; }

    void onShareButton();
    void onExportButton();
    void onDeleteButton();

    QLabel *qrCodeImageView = nullptr;
    QLabel *deviceNameLabel = nullptr;
    QLabel *expirationTimeLabel = nullptr;
    QPushButton *bottomShareButton = nullptr;
    QPushButton *bottomExportButton = nullptr;
    QPushButton *bottomDeleteButton = nullptr;
    QMessageBox *exportAlert() const { return exportAlert_.data(); }
    QMessageBox *deleteAlert() const { return deleteAlert_.data(); }
    QMenu *shareSheet() const { return shareSheet_.data(); }

protected:
    void initViews() override;
    void loadData() override;

private:
    PLQRCodeBean qrCodeBean_;
    PLQRCodeModel qrCodeModel_;
    QPointer<QMessageBox> exportAlert_;
    QPointer<QMessageBox> deleteAlert_;
    QPointer<QMenu> shareSheet_;
};
