/*
 * Turns the text of a QR code into the next screen. A picked picture is decoded whole, and a
 * signed-out user goes to sign-in before its text is used. The text is then either a device code,
 * stored in the defaults before the add-device form opens, or a share text, whose id goes to the
 * password screen. That screen sends the id with the password's MD5 and, on success, announces the
 * shared device and returns to the root screen. The reading_ flag goes on when the screen appears
 * and off once a text is being handled.
 */
#include "account/PLScanQRCodeViewController.h"

#include "account/AccountWidgets.h"
#include "account/PLCloudLoginViewController.h"
#include "account/PLHttpApi.h"
#include "account/PLQRCodeImage.h"

#include "shell/PLBaseNavigationController.h"
#include "shell/PLRootViewController.h"
#include "shell/PLScreenMap.h"

#include "foundation/NSStringExtensions.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/TOBRLogger.h"
#include "foundation/UserDefaults.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRToast.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Matched character for character: a text with a space after the colon is not a share text and is
// handled as a device code.
constexpr const char *kShareMarker = "\"type\":\"share\"";
constexpr int kQridOffset = 8;
// Must stay above kQridOffset, so that at least 16 - 8 = 8 characters remain for the id to be cut
// from.
constexpr int kShortestSecondPiece = 16;
constexpr int kWindow = 460; // the read window, centred
} // namespace

PLScanQRCodeViewController::PLScanQRCodeViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(PLLocalizedString("将二维码放入框内，即可自动扫描"), this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    albumButton = new QPushButton(PLLocalizedString("相册"), this);
    layout->addStretch(1);
    layout->addWidget(hint);
    layout->addWidget(albumButton);
    connect(albumButton, &QPushButton::clicked, this, &PLScanQRCodeViewController::enterAlbumAction);
}

void PLScanQRCodeViewController::viewWillAppear()
{
    PLBaseViewController::viewWillAppear();
    // A view without a size yet would make the divisions below divide by zero, so a stand-by size
    // is used.
    const QSizeF size = this->size().isEmpty() ? QSizeF(390, 844) : QSizeF(this->size());
    // The crop is given in fractions of the view, not in pixels. In a 920 x 920 view the left edge
    // is (920 - 460) / 2 / 920 = 0.25 and the width 460 / 920 = 0.5, which keeps the window
    // centred.
    reader_.setCrop(QRectF((size.width() - kWindow) / 2 / size.width(), (size.height() - kWindow) / 2 / size.height(),
                           kWindow / size.width(), kWindow / size.height()));
    reading_ = true;
}

void PLScanQRCodeViewController::viewDidDisappear()
{
    reading_ = false;
    PLBaseViewController::viewDidDisappear();
}

void PLScanQRCodeViewController::enterAlbumAction()
{
    if (albumDialog_) {
        albumDialog_->deleteLater();
    }
    const QString album =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/Voldex");
    auto *dialog =
        new QFileDialog(this, PLLocalizedString("相册"), album, QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp)"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &PLScanQRCodeViewController::imagePickerDidFinishPickingFile);
    albumDialog_ = dialog;
    // Returns at once; the choice arrives later through fileSelected, and a cancelled dialog calls
    // nothing here. The dialog deletes itself when it closes.
    dialog->open();
}

void PLScanQRCodeViewController::imagePickerDidFinishPickingFile(const QString &path)
{
    QImageReader file(path);
    // Applies the orientation stored in the picture, so a photo taken sideways is decoded upright.
    file.setAutoTransform(true);
    // The whole picture: the read window applies to the camera only.
    const QStringList texts = PLQRCodeReader::decodeImage(file.read());
    if (texts.isEmpty()) {
        // Shown from the event loop, after this handler has returned. The lambda holds no pointer
        // to the screen, so it may run after the screen is gone.
        QTimer::singleShot(0, [] { TOBRToast::showWithText(PLLocalizedString("未识别二维码")); });
        return;
    }
    // Checked after decoding, so a picture without a code gives the toast and not a sign-in. The
    // decoded text is not carried through the sign-in.
    if (!PLAppStorage::sharedInstance().isLogin()) {
        jumpToCloudLoginViewController();
        return;
    }
    changeControllerWithDataString(texts.first());
}

bool PLScanQRCodeViewController::isShareText(const QString &text)
{
    return text.contains(QLatin1String(kShareMarker));
}

// Takes what follows the last "?": "a?b?c" gives "c", a text without "?" comes back whole, and one
// ending in "?" gives an empty code. The split yields at least one piece even for an empty text,
// so last() has something to return.
QString PLScanQRCodeViewController::deviceCodeOfText(const QString &text)
{
    return text.split(QLatin1Char('?')).last();
}

// Accepts a text with exactly one comma and takes the id from a fixed place in the second piece,
// without parsing JSON. A further comma anywhere, or a second piece of 15 characters, gives
// nothing.
std::optional<QString> PLScanQRCodeViewController::shareQridOfText(const QString &text)
{
    const QStringList pieces = text.split(QLatin1Char(','));
    if (pieces.size() != 2 || pieces[1].size() < kShortestSecondPiece) {
        return std::nullopt;
    }
    const QString qrid = pieces[1].mid(kQridOffset, qrcodeimage::kQridLength);
    // mid() returns fewer characters when the piece ends early, so the cut id is checked before it
    // is handed on.
    if (!qrcodeimage::isValidQrid(qrid)) {
        return std::nullopt;
    }
    return qrid;
}

void PLScanQRCodeViewController::changeControllerWithDataString(const QString &text)
{
    // Reading stops before any screen is pushed; it starts again in viewWillAppear, or below when
    // the share text gives no id.
    reading_ = false;
    if (!isShareText(text)) {
        const QString code = deviceCodeOfText(text);
        TOBRLogger::logger()->info("二维码--------------->{}", code.toStdString());
        // Stored before the form is created, so that a form reading this key while it is being
        // built finds the new code.
        UserDefaults::standardUserDefaults().setObject(code, QLatin1String(PLAppStorage::qrCodeData));
        QWidget *form =
            PLMultStoryboard::PLInstantiateViewControllerWithidentifier(QStringLiteral("PLAddDeviceViewController"));
        if (form && navigationController()) {
            navigationController()->pushViewController(form, true);
        } else {
            // The form has no parent yet, so without a navigation controller to take it, it has to
            // be deleted here. Deleting a null form does nothing.
            delete form;
        }
        return;
    }
    const std::optional<QString> qrid = shareQridOfText(text);
    if (!qrid) {
        // Not a share code this program reads: keep reading.
        reading_ = true;
        return;
    }
    auto *password = new PLDeviceSharePasswordViewController;
    // The id has to be set before the push, because shareAction sends whatever sendQrid_ holds.
    password->setSendQrid(*qrid);
    if (navigationController()) {
        navigationController()->pushViewController(password, true);
    } else {
        delete password;
    }
}

void PLScanQRCodeViewController::jumpToCloudLoginViewController()
{
    reading_ = false;
    // The detour is taken once for each instance of this screen; later calls only stop the
    // reading.
    if (detoured_ || !navigationController()) {
        return;
    }
    detoured_ = true;
    auto *login = PLMultStoryboard::instantiate<PLCloudLoginViewController>(QStringLiteral("CloudLoginViewController"));
    if (!login) {
        return;
    }
    // The sign-in screen is given the devices section as its next screen, not this scanner.
    login->setNextViewController(
        PLRootViewController::instantiateSection(QStringLiteral("DevicesManagerNavigationController")));
    navigationController()->jumpToNextViewController(login);
}

// Share password ------------------------------------------------------------------------------------------
PLDeviceSharePasswordViewController::PLDeviceSharePasswordViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    passwordField = new QLineEdit(this);
    passwordField->setEchoMode(QLineEdit::Password);
    passwordField->setClearButtonEnabled(true);
    passwordField->setMaxLength(kPasswordLength);
    passwordField->setPlaceholderText(PLLocalizedString("请输入共享密码"));
    showButton = new QPushButton(QStringLiteral("👁"), this);
    showButton->setCheckable(true);
    row->addWidget(passwordField, 1);
    row->addWidget(showButton);
    layout->addLayout(row);
    confirmButton = new QPushButton(PLLocalizedString("确认"), this);
    layout->addWidget(confirmButton);
    layout->addStretch(1);
    connect(showButton, &QPushButton::clicked, this, &PLDeviceSharePasswordViewController::showPasswordAction);
    connect(confirmButton, &QPushButton::clicked, this, &PLDeviceSharePasswordViewController::shareAction);
}

void PLDeviceSharePasswordViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("设备共享密码"));
    account::styleConfirmButton(confirmButton);
}

void PLDeviceSharePasswordViewController::showPasswordAction()
{
    // The button is checkable and has already toggled when clicked arrives, so isChecked() is the
    // new state: checked shows the password.
    passwordField->setEchoMode(showButton->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    passwordField->clearFocus();
}

void PLDeviceSharePasswordViewController::shareAction()
{
    // The reply may come after the screen has been closed. The guarded pointer is then null: the
    // toast and the notification still go out, and only the return to the root screen is skipped.
    QPointer<PLDeviceSharePasswordViewController> self(this);
    PLHttpApi::scanQRCodeWithQrid(sendQrid_, Coding::md5String32(passwordField->text()), progressHudErrorHandler(),
                                  [self](const TOBRHttpResponse &) {
                                      TOBRToast::showWithText(PLLocalizedString("共享成功"));
                                      NotificationCenter::defaultCenter().postNotificationName(
                                          QLatin1String(EVENT_ADD_SHARE_DEVICE));
                                      if (self && self->navigationController()) {
                                          self->navigationController()->popToRootViewControllerAnimated(true);
                                      }
                                  });
}
