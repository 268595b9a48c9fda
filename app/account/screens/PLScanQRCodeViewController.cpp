/*
 * Turns scanned QR codes into the next screen: frames from the camera's sink or a picked picture
 * are decoded to text, and one routing method decides between a device code, a share code and
 * reading on. The atomic reading_ gates the camera path: it is raised when the screen appears and
 * lowered once a text is taken, so late decoder results fall through. A signed-out user is led to
 * the sign-in screen before a text is routed. The second class asks for the password of a share
 * code and sends its hash together with the code's id.
 */
#include "account/screens/PLScanQRCodeViewController.h"

#include "account/screens/AccountWidgets.h"
#include "account/screens/PLCloudLoginViewController.h"
#include "account/model/PLHttpApi.h"
#include "account/model/PLQRCodeImage.h"
#include "account/screens/PLScanView.h"

#include "foundation/screens/PLBaseNavigationController.h"
#include "devices/screens/PLDeviceScreenArguments.h"
#include "foundation/screens/PLNavigator.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/screens/PLScreenMap.h"

#include "foundation/PLStringUtil.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/widgets/PLToolIcons.h"

#include <algorithm>

#include <QCamera>
#include <QCameraDevice>
#include <QHBoxLayout>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoSink>

namespace {
// Matched as plain text, not parsed as JSON: a blank after the colon would make the same data
// count as a device code.
constexpr const char *kShareMarker = "\"type\":\"share\"";
// In the piece "qrid":"ABCDEFGH"} the quoted name takes 6 characters, the colon 1 and the opening
// quote 1, so the id starts at 8.
constexpr int kQridOffset = 8;
// Offset 8 plus the eight characters of an id: a piece of this length has room for a whole one.
constexpr int kShortestSecondPiece = 16;
constexpr int kWindow = 460; // the read window, centred
} // namespace

PLScanQRCodeViewController::PLScanQRCodeViewController(QWidget *parent) : PLBaseViewController(parent)
{
    // The picture fills the screen; the hint and the buttons lie on it (placed in resizeEvent).
    scanView_ = new PLScanView(this);
    hintLabel = new QLabel(PLLocalizedString("将二维码放入框内，即可自动扫描"), this);
    hintLabel->setAlignment(Qt::AlignCenter);
    hintLabel->setWordWrap(true);
    hintLabel->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; font-size: 12px; }"));
    // No pictures are bundled: the buttons carry their names.
    albumButton = new QPushButton(PLLocalizedString("相册"), this);
    lightButton = new QPushButton(PLLocalizedString("手电筒"), this);
    lightButton->setCheckable(true);
    // Stays disabled until startCamera has a camera and knows whether it has a torch.
    lightButton->setEnabled(false);
    for (QPushButton *button : {albumButton, lightButton}) {
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; "
                                             "font-size: 12px; } QPushButton:pressed, QPushButton:checked { "
                                             "color: #00ff00; } QPushButton:disabled { color: #a0a0a0; }"));
    }
    // The children must exist by now, as their geometry is set here; later sizes come through
    // resizeEvent.
    layoutScanViews();
    connect(albumButton, &QPushButton::clicked, this, &PLScanQRCodeViewController::enterAlbumAction);
    connect(lightButton, &QPushButton::clicked, this, &PLScanQRCodeViewController::lightAction);

    // Frames go to the decoder only while reading; one under way makes it drop the others. The
    // camera may deliver on a thread of its own: the frame is handed over there, not queued for
    // the GUI thread.
    videoSink_ = new QVideoSink(this);
    connect(
        videoSink_, &QVideoSink::videoFrameChanged, this,
        [this](const QVideoFrame &frame) {
            // The picture keeps moving even while nothing is read; setFrame takes its own lock, so
            // the camera's thread may call it.
            scanView_->setFrame(frame);
            if (reading_.load()) {
                frameDecoder_.pushFrame(frame);
            }
        },
        Qt::DirectConnection);
    connect(&frameDecoder_, &PLQRFrameDecoder::decoded, this, &PLScanQRCodeViewController::readerDidReadSymbols);
}

PLScanQRCodeViewController::~PLScanQRCodeViewController()
{
    // The sink is a child object and outlives the member frameDecoder_, which goes soon after this
    // body ends. Cutting both connections keeps a late frame or a late result from reaching
    // members already destroyed.
    stopCamera();
    videoSink_->disconnect(this);
    frameDecoder_.disconnect(this);
}

void PLScanQRCodeViewController::layoutScanViews()
{
    // All places come from PLScanView's own layout, so the hint and the buttons keep to the window
    // that the view paints.
    const PLScanView::Layout layout = PLScanView::layoutForSize(size());
    scanView_->setGeometry(rect());
    hintLabel->setGeometry(layout.hint.toRect());
    albumButton->setGeometry(layout.albumButton);
    lightButton->setGeometry(layout.torchButton);
}

void PLScanQRCodeViewController::resizeEvent(QResizeEvent *event)
{
    PLBaseViewController::resizeEvent(event);
    layoutScanViews();
}

void PLScanQRCodeViewController::initListener()
{
    PLBaseViewController::initListener();
    // One step moves the line by 1, so 240 steps at 5 ms take it through the window in about 1.2
    // seconds.
    lineTimer_ = new QTimer(this);
    lineTimer_->setInterval(kLineIntervalMs);
    connect(lineTimer_, &QTimer::timeout, scanView_, &PLScanView::lineAnimation);
    lineTimer_->start();
}

void PLScanQRCodeViewController::startCamera()
{
    // The camera and its session are built on the first call and merely restarted later. Without a
    // device camera_ stays null, so the next appearance looks for one again.
    if (camera_) {
        camera_->start();
        return;
    }
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) {
        hintLabel->setText(PLLocalizedString("没有可用的摄像头，请从相册选择二维码图片"));
        return;
    }
    camera_ = new QCamera(device, this);
    // 1920 x 1080 where the camera has it, else 1280 x 720, else its default.
    const QList<QCameraFormat> formats = device.videoFormats();
    for (const QSize wanted : {QSize(1920, 1080), QSize(1280, 720)}) {
        // The first format of the wanted size wins; frame rate and pixel format are not compared.
        // If neither size is offered, no format is set.
        const auto found = std::find_if(formats.begin(), formats.end(),
                                        [&](const QCameraFormat &f) { return f.resolution() == wanted; });
        if (found != formats.end()) {
            camera_->setCameraFormat(*found);
            break;
        }
    }
    camera_->setTorchMode(QCamera::TorchOff);
    session_ = new QMediaCaptureSession(this);
    // The session ties the two together: the camera delivers into the sink connected in the
    // constructor, so display and decoding need nothing more here.
    session_->setCamera(camera_);
    session_->setVideoSink(videoSink_);
    connect(camera_, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &message) {
        TOBRLogger::logger()->warn("camera: {}", message.toStdString());
        hintLabel->setText(PLLocalizedString("没有可用的摄像头，请从相册选择二维码图片"));
    });
    camera_->start();
    lightButton->setEnabled(camera_->isTorchModeSupported(QCamera::TorchOn));
}

void PLScanQRCodeViewController::stopCamera()
{
    // Keeps the camera object and its chosen format for the next startCamera; does nothing when no
    // camera was found.
    if (camera_) {
        camera_->stop();
    }
}

void PLScanQRCodeViewController::lightAction()
{
    // The button has already flipped its checked state when the click arrives: without a torch it
    // is put back, otherwise the new state is the one to apply.
    if (!camera_ || !camera_->isTorchModeSupported(QCamera::TorchOn)) {
        lightButton->setChecked(false);
        return;
    }
    camera_->setTorchMode(lightButton->isChecked() ? QCamera::TorchOn : QCamera::TorchOff);
}

void PLScanQRCodeViewController::readerDidReadSymbols(const QStringList &texts)
{
    // Results that were under way when reading_ fell are dropped here, which keeps one code in
    // front of the camera from opening two screens.
    if (!reading_ || texts.isEmpty()) {
        return;
    }
    if (!PLAppStorage::sharedInstance().isLogin()) {
        jumpToCloudLoginViewController();
        return;
    }
    reading_ = false;
    stopCamera();
    scanView_->setLineHidden(true);
    // Just the first text counts when a frame holds several codes.
    changeControllerWithDataString(texts.first());
}

void PLScanQRCodeViewController::viewWillAppear()
{
    PLBaseViewController::viewWillAppear();
    // The crop is given in fractions of the view: for 920 x 920, x is (920 - 460) / 2 / 920 =
    // 0.25, y likewise, and both sides are 460 / 920 = 0.5. A view without a size yet counts as
    // 390 x 844, which avoids a division by zero.
    const QSizeF size = this->size().isEmpty() ? QSizeF(390, 844) : QSizeF(this->size());
    reader_.setCrop(QRectF((size.width() - kWindow) / 2 / size.width(), (size.height() - kWindow) / 2 / size.height(),
                           kWindow / size.width(), kWindow / size.height()));
    frameDecoder_.setCrop(reader_.crop());
    // Raised before the camera starts, so its first frames already go to the decoder.
    reading_ = true;
    startCamera();
}

void PLScanQRCodeViewController::viewDidDisappear()
{
    // Lowered first: frames still arriving while the camera stops are no longer handed to the
    // decoder.
    reading_ = false;
    stopCamera();
    PLBaseViewController::viewDidDisappear();
}

void PLScanQRCodeViewController::enterAlbumAction()
{
    // Replaces a dialog still around from an earlier press. The QPointer clears itself when
    // WA_DeleteOnClose destroys the dialog.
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
    // Returns at once; the choice comes back through fileSelected, and a cancelled dialog calls
    // nothing here.
    dialog->open();
}

void PLScanQRCodeViewController::imagePickerDidFinishPickingFile(const QString &path)
{
    QImageReader file(path);
    // Turns the picture by the orientation stored in the file, as photos often need.
    file.setAutoTransform(true);
    // The whole picture: the read window applies to the camera only.
    const QStringList texts = PLQRCodeReader::decodeImage(file.read());
    if (texts.isEmpty()) {
        // Posted to the event loop, so the message appears after the dialog's signal handler has
        // returned.
        QTimer::singleShot(0, [] { TOBRToast::showWithText(PLLocalizedString("未识别二维码")); });
        return;
    }
    // Checked after decoding, so a picture without a code is reported as such even to a signed-out
    // user.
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

QString PLScanQRCodeViewController::deviceCodeOfText(const QString &text)
{
    // A text without "?" is returned whole; "x?y=1?AB12" gives "AB12", and a text ending in "?"
    // gives an empty code.
    return text.split(QLatin1Char('?')).last();
}

std::optional<QString> PLScanQRCodeViewController::shareQridOfText(const QString &text)
{
    // With {"type":"share","qrid":"ABCDEFGH"} the split gives two pieces; the second has 18
    // characters, and eight of them from offset 8 are ABCDEFGH. A third field makes three pieces
    // and therefore no id.
    const QStringList pieces = text.split(QLatin1Char(','));
    if (pieces.size() != 2 || pieces[1].size() < kShortestSecondPiece) {
        return std::nullopt;
    }
    const QString qrid = pieces[1].mid(kQridOffset, qrcodeimage::kQridLength);
    if (!qrcodeimage::isValidQrid(qrid)) {
        return std::nullopt;
    }
    return qrid;
}

void PLScanQRCodeViewController::changeControllerWithDataString(const QString &text)
{
    // The camera path has cleared this already; a picture from the album can arrive with the
    // camera still reading.
    reading_ = false;
    if (!isShareText(text)) {
        const QString code = deviceCodeOfText(text);
        TOBRLogger::logger()->info("二维码--------------->{}", code.toStdString());
        // Opened from an add-device form: the code back to that form, and back to it.
        if (form_) {
            // The form is borrowed, not owned, and has to exist still when the code arrives. It
            // gets the code before this screen is popped.
            form_->takeScannedCode(code);
            if (PLBaseNavigationController *navigation = navigationController()) {
                navigation->popViewControllerAnimated(true);
            }
            return;
        }
        QWidget *form = PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kAddDeviceScreen),
                                                          PLAddDeviceArguments{code});
        // Without a navigation controller nobody would take the new form, so it is deleted here;
        // deleting null is harmless.
        if (form && navigationController()) {
            navigationController()->pushViewController(form, true);
        } else {
            delete form;
        }
        return;
    }
    const std::optional<QString> qrid = shareQridOfText(text);
    if (!qrid) {
        // Not a share code this program reads: keep reading, with the line that shows it.
        reading_ = true;
        // Reverses readerDidReadSymbols, which hid the line and stopped the camera before calling.
        // After an album picture the line is still visible and this call changes nothing.
        scanView_->setLineHidden(false);
        if (camera_) {
            camera_->start();
        }
        return;
    }
    auto *password = PLMultStoryboard::makeWith<PLDeviceSharePasswordViewController>(PLSharePasswordArguments{*qrid});
    if (navigationController()) {
        navigationController()->pushViewController(password, true);
    } else {
        delete password;
    }
}

void PLScanQRCodeViewController::jumpToCloudLoginViewController()
{
    reading_ = false;
    stopCamera();
    // Reading has ended before this once-only test, so a second signed-out read also stops the
    // camera but opens no second sign-in screen.
    if (detoured_ || !navigationController()) {
        return;
    }
    detoured_ = true;
    QWidget *login =
        PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kCloudLoginScreen),
                                          PLCloudLoginArguments{QLatin1String(PLScreenNames::kDevicesSection)});
    if (!login) {
        return;
    }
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
    passwordField->setAccessibleName(PLLocalizedString("共享密码"));
    showButton = new QPushButton(this);
    PLToolIcons::makeShowPasswordButton(showButton);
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
    // The button's checked state is the one source for the echo mode, so the two stay in step.
    passwordField->setEchoMode(showButton->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    passwordField->clearFocus();
}

void PLDeviceSharePasswordViewController::shareAction()
{
    // The answer may come after this screen is gone. The message and the notification do not need
    // it; the return to the root screen does and tests the guarded pointer.
    QPointer<PLDeviceSharePasswordViewController> self(this);
    // The password enters the call as its MD5 text. The id comes from takeArguments, which has to
    // run before the button is pressed.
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
