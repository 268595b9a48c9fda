#pragma once
// The resend countdown of a verification-code button, shared by the sign-up, password-reset and
// the two mobile or e-mail change screens. A code may be asked for once a minute: after a request
// the button shows "60s" down to "1s" and ignores clicks, then "获取验证码" again (and the account
// field, when the screen has one, is enabled). The wait is computed from the clock of
// SystemEnvironment (tests step it) against the time of the last request, so a screen opened
// within the minute resumes the count; a stored time in the future (clock set back) never makes the
// wait longer than a minute. A one-second timer owned by the screen refreshes the label.

#include <QObject>
#include <QPointer>

#include <cstdint>

class PLAppStorage;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class PLCodeCountdown : public QObject {
    Q_OBJECT

public:
    static constexpr int64_t kWaitSeconds = 60;
    static constexpr int kTickMs = 1000;

    // The label lies over the button; the account field (optional) is enabled whenever no wait runs.
    PLCodeCountdown(QPushButton *codeButton, QLineEdit *accountField, QObject *parent);

    // Sign-up and reset: the wait left from the stored time of the last request.
    void startFromStoredTime(PLAppStorage &storage);
    // The profile code screens: no wait.
    void startWithNoWait();
    // A code was sent: a new minute, and now is stored as the time of the last request.
    void codeSent(PLAppStorage &storage);
    // No wait from now on (after a sign-up, or a checked code).
    void stop();

    // Seconds still to wait minus one, as the screens keep it: negative when a code may be asked for.
    int64_t sendCheckCodeWaitTime() const;
    bool canSendCode() const { return sendCheckCodeWaitTime() < 0; }
    // One refresh of the label, the button and the account field (the timer calls it every second).
    void checkCanSendCheckCode();
    QLabel *label() const { return label_; }

private:
    static int64_t nowSeconds();

    QPointer<QPushButton> button_;
    QPointer<QLineEdit> accountField_;
    QLabel *label_ = nullptr;
    QTimer *timer_ = nullptr;
    int64_t deadline_ = 0; // seconds since 1970 at which a code may be asked for again
};
