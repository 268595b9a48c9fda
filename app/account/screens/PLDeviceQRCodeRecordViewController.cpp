/*
 * Shows the stored QR codes in a two-column grid, lets the user select some to share, export or
 * delete, and opens one code on a detail screen. The list screen keeps the selection in three
 * places that have to agree: isSelected in each bean, the row ids in cellSelectedArray and the
 * checked state of the select-all button. Cells are drawn from the beans by reloadData, which has
 * to follow each change of qrCodeArray. The detail screen shares by itself, but leaves export and
 * the removal of local data to the list screen by posting notifications that carry the bean.
 */
#include "account/screens/PLDeviceQRCodeRecordViewController.h"

#include "account/model/PLHttpApi.h"
#include "account/model/PLQRCodeImage.h"

#include "foundation/widgets/PLShareTargets.h"
#include "foundation/screens/PLBaseNavigationController.h"

#include "foundation/PLLocalization.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/PLPopupMenus.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kIcon = 41;
constexpr int kScreenWidth = 390; // the phone-sized window

QString noSelectionText()
{
    return PLLocalizedString("您未选择任何项目！");
}

// Returns a null pixmap when the code has no picture path or the file cannot be loaded, so the
// label that receives it stays blank.
QPixmap codePicture(const PLQRCodeBean &bean, int side)
{
    const std::optional<QString> path = qrcodeimage::pngPath(bean.qrid);
    QImage image;
    if (!path || !image.load(*path)) {
        return {};
    }
    // Modules stay sharp: no smoothing between dark and light.
    return QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation));
}

// Opens the box without blocking and returns at once; the work continues in yes, which runs only
// for the 是 button. The box deletes itself on closing, so the returned pointer is good only while
// the box is up.
QMessageBox *confirmBox(QWidget *parent, const QString &message, std::function<void()> yes)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), message, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->addButton(PLLocalizedString("否"), QMessageBox::RejectRole);
    QPushButton *ok = box->addButton(PLLocalizedString("是"), QMessageBox::AcceptRole);
    // With parent as the context object the connection ends when parent is destroyed, so yes may
    // use its caller's this.
    QObject::connect(box, &QMessageBox::buttonClicked, parent, [ok, yes](QAbstractButton *clicked) {
        if (clicked == ok) {
            yes();
        }
    });
    box->open();
    return box;
}

// The share choice of a selection: one code offers every target, several only SMS and mail.
QMenu *shareMenu(QWidget *parent, bool one, std::function<void(int platform)> chosen)
{
    PLShareSheet sheet;
    sheet.shareText = PLLocalizedString("文件分享");
    sheet.targets = one ? QList<PLShareTarget>{PLShareTarget::WechatSession,
                                               PLShareTarget::WechatTimeline,
                                               PLShareTarget::QQ,
                                               PLShareTarget::SinaWeibo,
                                               PLShareTarget::SMS,
                                               PLShareTarget::Email}
                        : QList<PLShareTarget>{PLShareTarget::SMS, PLShareTarget::Email};
    // offeredTargets has the last word on which of the listed targets appear in the menu.
    return PLShareTargets::makeMenu(parent, PLLocalizedString("文件分享"), PLShareTargets::offeredTargets(sheet),
                                    [chosen](PLShareTarget target) {
                                        const int platform = PLShareTargets::storePlatform(target);
                                        // A target with a negative platform number is ignored and
                                        // chosen is not called.
                                        if (platform >= 0) {
                                            chosen(platform);
                                        }
                                    });
}
} // namespace

// Cell ----------------------------------------------------------------------------------------------------
PLQRCodeCollectionViewCell::PLQRCodeCollectionViewCell(const QSize &size, QWidget *parent) : QWidget(parent)
{
    setFixedSize(size);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    // The rows are stacked by fixed offsets. For a cell of 189 x 283 the code is 189 - 50 = 139
    // wide and starts at 10 + 41 + 50 + 5 = 106, so it ends at 245; the caption takes 250 to 275.
    // Changing one height means checking the sum against the cell's height.
    const int w = size.width();
    auto *icon = new QLabel(QStringLiteral("📹"), this);
    icon->setGeometry(10, 10, kIcon, kIcon);
    nameLabel = new QLabel(this);
    nameLabel->setGeometry(10 + kIcon, 10, w - 20 - kIcon, kIcon);
    nameLabel->setAlignment(Qt::AlignCenter);
    nameLabel->setWordWrap(true);
    auto *validity = new QLabel(PLLocalizedString("有效期"), this);
    validity->setGeometry(10, 10 + kIcon, 60, 50);
    validity->setStyleSheet(QStringLiteral("font-size: 10px;"));
    expirationTimeLabel = new QLabel(this);
    expirationTimeLabel->setGeometry(70, 10 + kIcon, w - 10 - 60, 50);
    expirationTimeLabel->setAlignment(Qt::AlignCenter);
    expirationTimeLabel->setStyleSheet(QStringLiteral("font-size: 10px;"));
    // A cell narrower than 50 would give a negative side, so it is held at 0.
    const int side = std::max(0, w - 50);
    qrCodeImageView = new QLabel(this);
    qrCodeImageView->setGeometry(25, 10 + kIcon + 50 + 5, side, side);
    auto *caption = new QLabel(PLLocalizedString("扫一扫二维码后输入密码，添加共享设备"), this);
    caption->setGeometry(0, 10 + kIcon + 50 + 5 + side + 5, w, 25);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("font-size: 9px;"));
    selectButton = new QPushButton(this);
    selectButton->setCheckable(true);
    selectButton->setGeometry(w - 20, 0, 20, 20);
    // A click on the mark passes through to the cell, so the mark is changed only by code, in
    // didSelectItemAtIndex and setCellWithIsEdit.
    selectButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    selectButton->hide();
}

// Takes a copy of the bean, so a later change in the list's qrCodeArray shows here only after
// another call.
void PLQRCodeCollectionViewCell::setCellWithIsEdit(bool isEdit, const PLQRCodeBean &bean)
{
    qrCodeBean_ = bean;
    selectButton->setVisible(isEdit);
    selectButton->setChecked(bean.isSelected);
    nameLabel->setText(bean.deviceName);
    expirationTimeLabel->setText(bean.expirationTime);
    // The picture is scaled to the label's width, which the constructor has already fixed.
    qrCodeImageView->setPixmap(codePicture(bean, qrCodeImageView->width()));
}

// Draws the cell itself into an image, so the card has the cell's size and current texts;
// setCellWithIsEdit has to run first.
QImage PLQRCodeCollectionViewCell::shareCard()
{
    QImage card(size(), QImage::Format_RGB32);
    card.fill(Qt::white);
    const bool markShown = selectButton->isVisible();
    // The selection mark must not appear in the saved picture.
    selectButton->hide();
    QPainter painter(&card);
    // The top kCardTopStrip pixels are not drawn and keep the white fill; what lies below them
    // lands at the same place as in the cell.
    const QRect area(0, kCardTopStrip, width(), height() - kCardTopStrip);
    render(&painter, area.topLeft(), QRegion(area));
    painter.end();
    selectButton->setVisible(markShown);
    return card;
}

void PLQRCodeCollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // Counts as a click only if the button is released inside the cell, so the user can drag away
    // to cancel.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

// List ----------------------------------------------------------------------------------------------------
PLDeviceQRCodeRecordViewController::PLDeviceQRCodeRecordViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rightBarButton = new QPushButton(PLLocalizedString("编辑"), this);
    rightBarButton->setCheckable(true);
    layout->addWidget(rightBarButton, 0, Qt::AlignRight);
    grid_ = new QScrollArea(this);
    grid_->setAccessibleName(PLLocalizedString("我的二维码"));
    grid_->setWidgetResizable(true);
    gridContent_ = new QWidget(grid_);
    gridContent_->setStyleSheet(QStringLiteral("background: white;"));
    gridLayout_ = new QGridLayout(gridContent_);
    gridLayout_->setContentsMargins(1, 1, 1, 1);
    // Without this alignment a few cells would be spread over the whole area instead of being
    // packed at the top left.
    gridLayout_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    grid_->setWidget(gridContent_);
    layout->addWidget(grid_, 1);
    emptyLabel_ = new QLabel(PLLocalizedString("暂无二维码"), this);
    emptyLabel_->setObjectName(QStringLiteral("emptyLabel"));
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->hide();
    layout->addWidget(emptyLabel_, 1);
    bottomView = new QWidget(this);
    bottomView->setFixedHeight(kBottomBarHeight);
    auto *bar = new QHBoxLayout(bottomView);
    bottomSelectedAllButton = new QPushButton(PLLocalizedString("全选"), bottomView);
    bottomSelectedAllButton->setCheckable(true);
    bottomShareButton = new QPushButton(PLLocalizedString("分享"), bottomView);
    bottomExportButton = new QPushButton(PLLocalizedString("导出"), bottomView);
    bottomDeleteButton = new QPushButton(PLLocalizedString("删除"), bottomView);
    for (QPushButton *b : {bottomSelectedAllButton, bottomShareButton, bottomExportButton, bottomDeleteButton}) {
        bar->addWidget(b);
    }
    layout->addWidget(bottomView);
    bottomView->hide();
    // Checkable: a click flips the state before the handlers run.
    connect(rightBarButton, &QPushButton::clicked, this, &PLDeviceQRCodeRecordViewController::onRightBarButtonClick);
    connect(bottomSelectedAllButton, &QPushButton::clicked, this,
            &PLDeviceQRCodeRecordViewController::onSelectedAllButtonClick);
    connect(bottomShareButton, &QPushButton::clicked, this, &PLDeviceQRCodeRecordViewController::onShareButtonClick);
    connect(bottomExportButton, &QPushButton::clicked, this, &PLDeviceQRCodeRecordViewController::onExportButton);
    connect(bottomDeleteButton, &QPushButton::clicked, this, &PLDeviceQRCodeRecordViewController::onDeleteButton);
}

// The observers hold this screen's this pointer; left registered, they would be called on a
// deleted object at the next post.
PLDeviceQRCodeRecordViewController::~PLDeviceQRCodeRecordViewController()
{
    for (NotificationCenter::Token token : tokens_) {
        NotificationCenter::defaultCenter().removeObserver(token);
    }
}

void PLDeviceQRCodeRecordViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("我的二维码记录"));
}

void PLDeviceQRCodeRecordViewController::initListener()
{
    PLBaseViewController::initListener();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The tokens are kept because the destructor needs them to remove the observers. These
    // handlers let another screen have work done on the list and the files kept here.
    tokens_.push_back(center.addObserver(QLatin1String(kExportNotification),
                                         [this](const PLNotification &n) { exportQRCodeImage(n); }));
    tokens_.push_back(center.addObserver(QLatin1String(kDeleteNotification),
                                         [this](const PLNotification &n) { deleteQRCodeImage(n); }));
    tokens_.push_back(center.addObserver(QLatin1String(kShareNotification),
                                         [this](const PLNotification &n) { shareQRCodeImage(n); }));
}

void PLDeviceQRCodeRecordViewController::loadData()
{
    PLBaseViewController::loadData();
    qrCodeArray = qrCodeModel.listByDateOrder();
    reloadData();
}

// The width used comes to 390 whatever the window's width, so the side is (390 - 12) / 2 = 189 and
// the cell is 189 x 283 (567 / 2, rounded down).
QSize PLDeviceQRCodeRecordViewController::itemSize() const
{
    const int w = std::max(width(), kScreenWidth);
    const int side = (std::min(w, kScreenWidth) - 12) / 2;
    return {side, side * 3 / 2};
}

// Rebuilds the grid from qrCodeArray and isEdit. It reads the selection from the beans and does
// not change it, so callers set or clear the selection first.
void PLDeviceQRCodeRecordViewController::reloadData()
{
    // deleteLater puts off the deletion until control is back in the event loop, so an event still
    // being handled by an old cell can finish.
    for (PLQRCodeCollectionViewCell *cell : cells) {
        cell->deleteLater();
    }
    cells.clear();
    // No code: a line says so instead of an empty grid.
    grid_->setVisible(!qrCodeArray.empty());
    emptyLabel_->setVisible(qrCodeArray.empty());
    const QSize size = itemSize();
    for (size_t i = 0; i < qrCodeArray.size(); ++i) {
        auto *cell = new PLQRCodeCollectionViewCell(size, gridContent_);
        cell->setCellWithIsEdit(isEdit, qrCodeArray[i]);
        // Two cells to a row: index 3 goes to row 1, column 1.
        gridLayout_->addWidget(cell, static_cast<int>(i / 2), static_cast<int>(i % 2));
        connect(cell, &PLQRCodeCollectionViewCell::clicked, this,
                [this, i] { didSelectItemAtIndex(static_cast<int>(i)); });
        cells.push_back(cell);
        // Every display of a cell rewrites its card.
        PLQRCodeModel::saveDetailQRCodeImage(cell->shareCard(), qrCodeArray[i].creationDate);
    }
}

// Looks the beans up by row id, in the order in which they were selected. An id that is no longer
// in qrCodeArray is skipped, so the result can be shorter than cellSelectedArray.
std::vector<PLQRCodeBean> PLDeviceQRCodeRecordViewController::selectedBeans() const
{
    std::vector<PLQRCodeBean> list;
    for (const int32_t rowid : cellSelectedArray) {
        const auto it = std::find_if(qrCodeArray.begin(), qrCodeArray.end(),
                                     [rowid](const PLQRCodeBean &b) { return b.rowid == rowid; });
        if (it != qrCodeArray.end()) {
            list.push_back(*it);
        }
    }
    return list;
}

// Outside selection mode a click opens the detail screen; in selection mode it flips the mark and
// updates the bean, the id list and the select-all button together.
void PLDeviceQRCodeRecordViewController::didSelectItemAtIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(qrCodeArray.size())) {
        return;
    }
    PLQRCodeBean &bean = qrCodeArray[index];
    if (!isEdit) {
        auto *detail = PLMultStoryboard::makeWith<PLDeviceQRCodeDetailViewController>(PLQRCodeDetailArguments{bean});
        if (navigationController()) {
            navigationController()->pushViewController(detail, true);
        } else {
            // Without a navigation controller nothing takes over the new screen, so it is deleted
            // here.
            delete detail;
        }
        return;
    }
    PLQRCodeCollectionViewCell *cell = cells.at(index);
    if (cell->selectButton->isChecked()) {
        cell->selectButton->setChecked(false);
        bean.isSelected = false;
        // setChecked does not emit clicked, so onSelectedAllButtonClick does not run and the other
        // codes stay selected.
        bottomSelectedAllButton->setChecked(false);
        std::erase(cellSelectedArray, bean.rowid);
        return;
    }
    cell->selectButton->setChecked(true);
    bean.isSelected = true;
    // Picking the last unselected code by hand turns select-all on, so the next click on that
    // button clears the selection.
    if (std::all_of(qrCodeArray.begin(), qrCodeArray.end(), [](const PLQRCodeBean &b) { return b.isSelected; })) {
        bottomSelectedAllButton->setChecked(true);
    }
    cellSelectedArray.push_back(bean.rowid);
}

// Goes back to the first screen of the stack and not just one step.
void PLDeviceQRCodeRecordViewController::onLeftBarButtonClick()
{
    if (navigationController()) {
        navigationController()->popToRootViewControllerAnimated(true);
    }
}

// Resets the beans, the id list and the select-all button together. Cells already drawn change
// only at the next reloadData.
void PLDeviceQRCodeRecordViewController::clearSelectedData()
{
    for (PLQRCodeBean &bean : qrCodeArray) {
        bean.isSelected = false;
    }
    cellSelectedArray.clear();
    bottomSelectedAllButton->setChecked(false);
}

void PLDeviceQRCodeRecordViewController::setFrameBottonShow()
{
    bottomView->show();
}

void PLDeviceQRCodeRecordViewController::setFrameBottomHidden()
{
    bottomView->hide();
}

// Called with the switch already flipped: checked means selection mode from now on.
void PLDeviceQRCodeRecordViewController::onRightBarButtonClick()
{
    if (!rightBarButton->isChecked()) {
        isEdit = false;
        setFrameBottomHidden();
    } else {
        isEdit = true;
        // Selection mode starts empty. Leaving the mode does not clear the selection, so what was
        // picked the last time is still there until this call.
        clearSelectedData();
        setFrameBottonShow();
    }
    reloadData();
}

// Called with the button already flipped.
void PLDeviceQRCodeRecordViewController::onSelectedAllButtonClick()
{
    if (!bottomSelectedAllButton->isChecked()) {
        for (PLQRCodeBean &bean : qrCodeArray) {
            bean.isSelected = false;
        }
        cellSelectedArray.clear();
    } else {
        for (PLQRCodeBean &bean : qrCodeArray) {
            // Codes picked by hand are already in cellSelectedArray. With one of three picked,
            // this adds the other two; without the check its row id would be listed twice.
            if (!bean.isSelected) {
                bean.isSelected = true;
                cellSelectedArray.push_back(bean.rowid);
            }
        }
    }
    reloadData();
}

// With chooser set, the menu offers mail, SMS and cancel; otherwise the targets depend on whether
// exactly one code is selected. Both ways lead to the same share lambda.
void PLDeviceQRCodeRecordViewController::showShareSheet(bool chooser)
{
    // A menu that is still open is dropped first, so that two are not up at once.
    if (shareSheet_) {
        shareSheet_->deleteLater();
    }
    QPointer<PLDeviceQRCodeRecordViewController> self(this);
    // The selection is read when a target is chosen, not when the menu opens. The guarded pointer
    // turns a choice made after the screen is gone into nothing.
    const auto share = [self](int platform) {
        if (self) {
            self->qrCodeModel.shareImageList(self->selectedBeans(), platform, self);
        }
    };
    QMenu *menu = nullptr;
    if (chooser) {
        menu = new QMenu(PLLocalizedString("请选择分享类型"), this);
        menu->addAction(PLLocalizedString("邮件"), this, [share] { share(PLQRCodeModel::kPlatformMail); });
        menu->addAction(PLLocalizedString("短信"), this, [share] { share(PLQRCodeModel::kPlatformSMS); });
        menu->addAction(PLLocalizedString("取消"));
    } else {
        menu = shareMenu(this, cellSelectedArray.size() == 1, share);
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    shareSheet_ = menu;
    // The menu is placed at the share button only when that button opened it; the chooser has no
    // button to point at.
    PLPopupMenus::popUpAt(menu, chooser ? nullptr : bottomShareButton, this);
}

void PLDeviceQRCodeRecordViewController::onShareButtonClick()
{
    if (cellSelectedArray.empty()) {
        TOBRToast::showWithText(noSelectionText());
        return;
    }
    showShareSheet(false);
}

QMessageBox *PLDeviceQRCodeRecordViewController::confirm(const QString &message, std::function<void()> yes)
{
    return confirmBox(this, message, std::move(yes));
}

void PLDeviceQRCodeRecordViewController::onExportButton()
{
    if (cellSelectedArray.empty()) {
        TOBRToast::showWithText(noSelectionText());
        return;
    }
    // selectedBeans() runs on confirmation, so the list is exported as it is selected at that
    // moment.
    exportAlert_ = confirm(PLLocalizedString("确认导出二维码到相册？"), [this] { exportFileList(selectedBeans()); });
}

// Serves both the export button and the export notification. The export runs to its end between
// showing and dismissing the progress display, and one result stands for the whole list.
void PLDeviceQRCodeRecordViewController::exportFileList(const std::vector<PLQRCodeBean> &list)
{
    TOBRProgressHUD::showLoadingWithMessage(PLLocalizedString("正在导出"));
    const bool saved = qrCodeModel.exportImageList(list);
    TOBRProgressHUD::dismiss();
    if (saved) {
        TOBRToast::showWithText(PLLocalizedString("二维码导出成功"));
    } else {
        TOBRToast::showErrorWithText(PLLocalizedString("二维码导出失败"));
    }
}

void PLDeviceQRCodeRecordViewController::onDeleteButton()
{
    if (cellSelectedArray.empty()) {
        TOBRToast::showWithText(noSelectionText());
        return;
    }
    deleteAlert_ = confirm(PLLocalizedString("删除后二维码立即失效，确认删除？"), [this] { removeFileList(); });
}

// Deletes in the cloud first and locally only in the success callback, so a failed request leaves
// the rows and files here untouched.
void PLDeviceQRCodeRecordViewController::removeFileList()
{
    const std::vector<PLQRCodeBean> selection = selectedBeans();
    // The ids may match no bean of the present list; an empty request is not sent.
    if (selection.empty()) {
        return;
    }
    if (TOBRNetworkUtil::currentNetworkStatus() == 0) {
        TOBRToast::showWithText(PLLocalizedString("网络不可用，请检查网络设置"));
        return;
    }
    // The ids go out in one request, joined by semicolons: "a" and "b" become "a;b".
    QStringList ids;
    for (const PLQRCodeBean &bean : selection) {
        ids << bean.qrid;
    }
    TOBRProgressHUD::showLoading();
    QPointer<PLDeviceQRCodeRecordViewController> self(this);
    // The callback holds its own copy of the selection, because the user's selection may have
    // changed by the time the answer comes.
    PLHttpApi::deleteQRCodeWithQrids(ids.join(QLatin1Char(';')), progressHudErrorHandler(),
                                     [self, selection](const TOBRHttpResponse &) {
                                         // Dismissed before the check of self, so the progress
                                         // display goes away even if the screen was closed in the
                                         // meantime.
                                         TOBRProgressHUD::dismiss();
                                         if (!self) {
                                             return;
                                         }
                                         // The cloud has deleted the codes: the rows go whatever happens to the files.
                                         const bool removed = self->qrCodeModel.removeImageList(selection);
                                         TOBRToast::showWithText(removed ? PLLocalizedString("二维码删除成功")
                                                                         : PLLocalizedString("二维码删除失败"));
                                         // The list is read again before the selection is cleared
                                         // and the grid rebuilt, since both work on the new beans.
                                         self->qrCodeArray = self->qrCodeModel.listByDateOrder();
                                         self->clearSelectedData();
                                         self->reloadData();
                                     });
}

void PLDeviceQRCodeRecordViewController::exportQRCodeImage(const PLNotification &n)
{
    exportFileList({n.userInfo.value(QLatin1String(kBeanKey)).value<PLQRCodeBean>()});
}

// Removes only the local data. The detail screen posts this after the cloud has confirmed the
// deletion, so no second request is made.
void PLDeviceQRCodeRecordViewController::deleteQRCodeImage(const PLNotification &n)
{
    qrCodeModel.removeImageList({n.userInfo.value(QLatin1String(kBeanKey)).value<PLQRCodeBean>()});
    qrCodeArray = qrCodeModel.listByDateOrder();
    clearSelectedData();
    reloadData();
}

void PLDeviceQRCodeRecordViewController::shareQRCodeImage(const PLNotification &n)
{
    const PLQRCodeBean bean = n.userInfo.value(QLatin1String(kBeanKey)).value<PLQRCodeBean>();
    // The share lambda takes its codes from selectedBeans(), so the posted bean is made the whole
    // selection: the old one is cleared and the bean with the same row id is marked. A bean that
    // is not in the list leaves the selection empty.
    clearSelectedData();
    for (PLQRCodeBean &b : qrCodeArray) {
        if (b.rowid == bean.rowid) {
            b.isSelected = true;
            cellSelectedArray.push_back(b.rowid);
        }
    }
    showShareSheet(true);
}

// Detail --------------------------------------------------------------------------------------------------
PLDeviceQRCodeDetailViewController::PLDeviceQRCodeDetailViewController(QWidget *parent) : PLBaseViewController(parent)
{
    // Builds empty labels only; the bean's values are filled in by loadData.
    auto *layout = new QVBoxLayout(this);
    deviceNameLabel = new QLabel(this);
    expirationTimeLabel = new QLabel(this);
    qrCodeImageView = new QLabel(this);
    qrCodeImageView->setAlignment(Qt::AlignCenter);
    layout->addWidget(deviceNameLabel);
    layout->addWidget(expirationTimeLabel);
    layout->addWidget(qrCodeImageView, 1);
    auto *bar = new QHBoxLayout;
    bottomShareButton = new QPushButton(PLLocalizedString("分享"), this);
    bottomExportButton = new QPushButton(PLLocalizedString("导出"), this);
    bottomDeleteButton = new QPushButton(PLLocalizedString("删除"), this);
    for (QPushButton *b : {bottomShareButton, bottomExportButton, bottomDeleteButton}) {
        bar->addWidget(b);
    }
    layout->addLayout(bar);
    connect(bottomShareButton, &QPushButton::clicked, this, &PLDeviceQRCodeDetailViewController::onShareButton);
    connect(bottomExportButton, &QPushButton::clicked, this, &PLDeviceQRCodeDetailViewController::onExportButton);
    connect(bottomDeleteButton, &QPushButton::clicked, this, &PLDeviceQRCodeDetailViewController::onDeleteButton);
}

void PLDeviceQRCodeDetailViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("二维码详情"));
}

void PLDeviceQRCodeDetailViewController::loadData()
{
    PLBaseViewController::loadData();
    deviceNameLabel->setText(qrCodeBean_.deviceName);
    expirationTimeLabel->setText(PLLocalizedString("有效期") + QLatin1Char(' ') + qrCodeBean_.expirationTime);
    // The picture fits into 300 x 300 and keeps its proportions.
    qrCodeImageView->setPixmap(codePicture(qrCodeBean_, 300));
}

void PLDeviceQRCodeDetailViewController::onShareButton()
{
    if (shareSheet_) {
        shareSheet_->deleteLater();
    }
    QPointer<PLDeviceQRCodeDetailViewController> self(this);
    // The menu works with its own copy of the bean and always offers the targets for a single
    // code.
    const PLQRCodeBean bean = qrCodeBean_;
    QMenu *menu = shareMenu(this, true, [self, bean](int platform) {
        if (self) {
            self->qrCodeModel_.shareImageList({bean}, platform, self);
        }
    });
    menu->setAttribute(Qt::WA_DeleteOnClose);
    shareSheet_ = menu;
    PLPopupMenus::popUpAt(menu, bottomShareButton, this);
}

void PLDeviceQRCodeDetailViewController::onExportButton()
{
    const PLQRCodeBean bean = qrCodeBean_;
    exportAlert_ = confirmBox(this, PLLocalizedString("确认导出到相册？"), [bean] {
        // The work and its success or failure message belong to the list screen, which observes
        // this name. Without a list screen registered, nothing here exports the code.
        NotificationCenter::defaultCenter().postNotificationName(
            QLatin1String(PLDeviceQRCodeRecordViewController::kExportNotification),
            {{QLatin1String(PLDeviceQRCodeRecordViewController::kBeanKey), QVariant::fromValue(bean)}});
    });
}

void PLDeviceQRCodeDetailViewController::onDeleteButton()
{
    // Two steps run later, the confirmation and the cloud's answer, and the screen may be gone at
    // either one, so both hold a guarded pointer.
    QPointer<PLDeviceQRCodeDetailViewController> self(this);
    deleteAlert_ = confirmBox(this, PLLocalizedString("确认删除？"), [self] {
        if (!self) {
            return;
        }
        TOBRProgressHUD::showLoading();
        // Copied before the request, because the callback needs the bean even when the screen no
        // longer exists.
        const PLQRCodeBean bean = self->qrCodeBean_;
        PLHttpApi::deleteQRCodeWithQrids(
            bean.qrid, self->progressHudErrorHandler(), [self, bean](const TOBRHttpResponse &) {
                TOBRProgressHUD::dismiss();
                // Posted whether or not this screen still exists: the code is already deleted in
                // the cloud, and the list screen has to drop its row. Only the step back depends
                // on self.
                NotificationCenter::defaultCenter().postNotificationName(
                    QLatin1String(PLDeviceQRCodeRecordViewController::kDeleteNotification),
                    {{QLatin1String(PLDeviceQRCodeRecordViewController::kBeanKey), QVariant::fromValue(bean)}});
                if (self && self->navigationController()) {
                    self->navigationController()->popViewControllerAnimated(true);
                }
            });
    });
}
