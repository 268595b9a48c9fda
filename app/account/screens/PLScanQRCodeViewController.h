#pragma once
// Adding a device by its code: the camera's frames, or a picture chosen in a file dialog (the
// album), are read with ZBar. Frames reach a video sink whose frames a PLQRFrameDecoder reads off
// the GUI thread and a PLScanView shows under the scan window; without a camera the screen says so
// and the album stays. A share code ({"type":"share","qrid":"..."}) leads to the share-password
// screen, any other text is a device code whose part after the last "?" goes back to the add-device
// form that opened the scanner (PLCodeScannerArguments), else to a new one. While nobody is signed in
// the sign-in screen is shown instead, once, with the device list after it.

#include "account/model/PLQRCodeReader.h"
#include "account/model/PLQRFrameDecoder.h"

#include "devices/screens/PLDeviceScreenArguments.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QFileDialog>
#include <QPointer>
#include <QString>

#include <atomic>

class QCamera;
class QLabel;
class QLineEdit;
class QMediaCaptureSession;
class QPushButton;
class QTimer;
class QVideoSink;
class PLScanView;

class PLScanQRCodeViewController : public PLBaseViewController, public PLScreenTakes<PLCodeScannerArguments> {
    Q_OBJECT

public:
    explicit PLScanQRCodeViewController(QWidget *parent = nullptr);
    ~PLScanQRCodeViewController() override;

    void takeArguments(const PLCodeScannerArguments &arguments) override { form_ = arguments.form; }

    void enterAlbumAction();
    // Switches the torch, where the camera has one.
    void lightAction();
    // The texts read from one camera frame.
    void readerDidReadSymbols(const QStringList &texts);
    // The picture the user picked.
    void imagePickerDidFinishPickingFile(const QString &path);
    // A decoded text, while signed in.
    void changeControllerWithDataString(const QString &text);
    void jumpToCloudLoginViewController();
    // The code id of a share text: exactly two pieces at ",", the id at offset 8 of the second
    // piece; none for any other text or an id that is not eight plain characters.
    static std::optional<QString> shareQridOfText(const QString &text);
    static bool isShareText(const QString &text);
    // The part of a device code after its last "?".
    static QString deviceCodeOfText(const QString &text);

    bool isReading() const { return reading_.load(); }
    QFileDialog *albumDialog() const { return albumDialog_.data(); }
    QPushButton *albumButton = nullptr;
    QPushButton *lightButton = nullptr;
    QLabel *hintLabel = nullptr;
    // Where the camera's frames arrive; anything that sets a frame on it is read like the camera.
    QVideoSink *videoSink() const { return videoSink_; }
    PLQRFrameDecoder &frameDecoder() { return frameDecoder_; }
    QCamera *camera() const { return camera_; }
    // The picture with the scan window; its line is removed once the camera read a code.
    PLScanView *scanView() const { return scanView_; }
    // Moves the scan line; runs from the screen's set-up until the screen goes.
    QTimer *lineTimer() const { return lineTimer_; }
    static constexpr int kLineIntervalMs = 5;

protected:
    void initListener() override;
    void viewWillAppear() override;
    void viewDidDisappear() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void startCamera();
    void stopCamera();
    void layoutScanViews();

    PLQRCodeReader reader_;
    PLQRFrameDecoder frameDecoder_;
    QVideoSink *videoSink_ = nullptr;
    QMediaCaptureSession *session_ = nullptr;
    QCamera *camera_ = nullptr;
    PLScanView *scanView_ = nullptr;
    QTimer *lineTimer_ = nullptr;
    QPointer<QFileDialog> albumDialog_;
    // Also read by the camera's thread, which hands frames straight to the decoder.
    std::atomic<bool> reading_{false};
    bool detoured_ = false;
    PLScannedCodeForm *form_ = nullptr;
};

// The share code's id, which the password is sent with.
struct PLSharePasswordArguments {
    QString qrid;
};

class PLDeviceSharePasswordViewController : public PLBaseViewController,
                                            public PLScreenTakes<PLSharePasswordArguments> {
    Q_OBJECT

public:
    static constexpr int kPasswordLength = 20;
    explicit PLDeviceSharePasswordViewController(QWidget *parent = nullptr);

    void takeArguments(const PLSharePasswordArguments &arguments) override { sendQrid_ = arguments.qrid; }
    const QString &sendQrid() const { return sendQrid_; }
    void showPasswordAction();
    void shareAction();

    QLineEdit *passwordField = nullptr;
    QPushButton *showButton = nullptr;
    QPushButton *confirmButton = nullptr;

protected:
    void initViews() override;

private:
    QString sendQrid_;
};
