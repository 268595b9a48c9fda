#pragma once
// Sign-up and password reset: a mobile number (mainland service area) or an e-mail address, a
// verification code asked for with the shared resend countdown, and a password. Sign-up creates the
// account and leaves the new user signed in; reset sets a new password and signs the user in. Both
// then show the next screen handed over by the sign-in screen, or go back.

#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenInterfaces.h"
#include "foundation/screens/PLScreenMap.h"

#include <QPointer>

class PLCodeCountdown;
class QLineEdit;
class QPushButton;

class PLCloudCodeFormViewController : public PLBaseViewController, public PLScreenTakes<PLCloudLoginArguments> {
    Q_OBJECT

public:
    // mobileExisted: the code is for an existing account (reset) or a new one (sign-up).
    PLCloudCodeFormViewController(bool mobileExisted, QWidget *parent);

    void takeArguments(const PLCloudLoginArguments &arguments) override { next_ = arguments.next; }
    const QString &next() const { return next_; }

    void onGetCodeButtonClick();
    void onShowPasswordButtonClick();
    PLCodeCountdown *countdown() const { return countdown_; }

    QLineEdit *accountTextField = nullptr;
    QLineEdit *codeTextField = nullptr;
    QLineEdit *passwordTextField = nullptr;
    QPushButton *codeButton = nullptr;
    QPushButton *showButton = nullptr;

protected:
    void initViews() override;
    void loadData() override;
    // Leaves for the next screen or goes back.
    void finish();

    // Where the form's own rows go (between the code row and the password row's end).
    class QVBoxLayout *formLayout = nullptr;

private:
    bool mobileExisted_;
    QString next_;
    PLCodeCountdown *countdown_ = nullptr;
};

class PLCloudSignUpViewController : public PLCloudCodeFormViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLCloudSignUpViewController";
    explicit PLCloudSignUpViewController(QWidget *parent = nullptr);

    void onSignUpButtonClick();
    void onAgreeButtonClick();
    void onServiceAgreementButtonClick();

    QPushButton *agreeButton = nullptr;
    QPushButton *agreeLabel = nullptr;
    QPushButton *signUpButton = nullptr;

protected:
    void initViews() override;
};

class PLCloudForgotPasswordViewController : public PLCloudCodeFormViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLCloudForgotPasswordViewController";
    explicit PLCloudForgotPasswordViewController(QWidget *parent = nullptr);

    void onOkButtonClick();

    QPushButton *okButton = nullptr;

protected:
    void initViews() override;
};
