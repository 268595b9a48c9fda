/*
 * Builds one form of account, code and password that sign-up and password reset share, each adding
 * its own button and request chain below it. The account type, mobile or email, sets the input
 * filter, the hints and the placeholder. Asking for a code locks the account field; confirming
 * then checks the input, has the server verify the code and sends the sign-up or reset with the
 * MD5 digest of the password. On success the user goes to PLAppStorage first, and only then does
 * the screen, if it still exists, leave through finish(). The request callbacks can outlive the
 * screen, so they reach it through a QPointer.
 */
#include "account/screens/PLCloudSignUpViewController.h"

#include "account/screens/AccountWidgets.h"
#include "account/screens/PLCodeCountdown.h"
#include "account/model/PLHttpApi.h"
#include "account/model/PLHttpApiBeans.h"

#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/PLVerifyInputUtil.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/widgets/PLToolIcons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The code form ------------------------------------------------------------------------------------
PLCloudCodeFormViewController::PLCloudCodeFormViewController(bool mobileExisted, QWidget *parent)
    : PLBaseViewController(parent), mobileExisted_(mobileExisted)
{
    // Kept as a member because the subclass constructors append their own rows to it. No stretch
    // is added here: it would sit above those rows, so each subclass adds one after its last
    // widget.
    formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(15, 20, 15, 20);
    formLayout->setSpacing(10);
    accountTextField = new QLineEdit(this);
    formLayout->addWidget(accountTextField);
    const account::CodeRow code = account::addCodeRow(this, formLayout);
    codeTextField = code.field;
    codeButton = code.button;
    auto *passwordRow = new QHBoxLayout;
    passwordTextField = new QLineEdit(this);
    passwordTextField->setEchoMode(QLineEdit::Password);
    passwordTextField->setPlaceholderText(QStringLiteral("密码"));
    passwordTextField->setAccessibleName(PLLocalizedString("密码"));
    account::applyLengthFilter(passwordTextField, account::kPasswordLength);
    showButton = new QPushButton(this);
    PLToolIcons::makeShowPasswordButton(showButton);
    showButton->setFixedWidth(36);
    passwordRow->addWidget(passwordTextField, 1);
    passwordRow->addWidget(showButton);
    formLayout->addLayout(passwordRow);
    // Must come after the code row is built, since the countdown is handed both the code button
    // and the account field.
    countdown_ = new PLCodeCountdown(codeButton, accountTextField, this);
    connect(codeButton, &QPushButton::clicked, this, &PLCloudCodeFormViewController::onGetCodeButtonClick);
    connect(showButton, &QPushButton::clicked, this, &PLCloudCodeFormViewController::onShowPasswordButtonClick);
}

// The filter limits what the field accepts, while the hints only advise an input method which keys
// to offer, so a hardware keyboard is held back by the filter alone. Both follow the same account
// type, read once here.
void PLCloudCodeFormViewController::initViews()
{
    PLBaseViewController::initViews();
    const bool mobile = account::isMobileModel();
    account::applyAccountFilter(accountTextField, mobile);
    accountTextField->setInputMethodHints(mobile ? Qt::ImhDialableCharactersOnly : Qt::ImhEmailCharactersOnly);
}

void PLCloudCodeFormViewController::loadData()
{
    PLBaseViewController::loadData();
    accountTextField->setPlaceholderText(account::isMobileModel() ? PLLocalizedString("请输入手机号码")
                                                                  : PLLocalizedString("请输入电子邮箱"));
    accountTextField->setAccessibleName(account::isMobileModel() ? PLLocalizedString("手机号码")
                                                                 : PLLocalizedString("电子邮箱"));
    // The countdown takes its start from a time in app storage, not from this object, which is new
    // each time the screen is built.
    countdown_->startFromStoredTime(PLAppStorage::sharedInstance());
}

void PLCloudCodeFormViewController::onGetCodeButtonClick()
{
    // The sent callback runs only while this screen lives.
    account::sendCode(this, accountTextField->text(), mobileExisted_, countdown_, [this] {
        // The confirm handlers read the account from this field again, so locking it keeps that
        // account the same as the one the code was sent to. A disabled line edit still returns its
        // text.
        accountTextField->setEnabled(false);
        codeTextField->setFocus();
    });
}

// Changes only how the password is drawn. text() returns the typed characters in either echo mode,
// so the checks and the digest are not affected.
void PLCloudCodeFormViewController::onShowPasswordButtonClick()
{
    // The button toggled itself on the click: checked = readable.
    passwordTextField->setEchoMode(showButton->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    passwordTextField->clearFocus();
}

// Last step of both flows, called after the user has been stored. Callers touch nothing of the
// screen after it.
void PLCloudCodeFormViewController::finish()
{
    account::showNextOrGoBack(this, next_);
}

// Sign-up ------------------------------------------------------------------------------------------------
PLCloudSignUpViewController::PLCloudSignUpViewController(QWidget *parent) : PLCloudCodeFormViewController(false, parent)
{
    // These rows land under the password row because the base constructor has already filled
    // formLayout. Sign-up hands the base false for mobileExisted, reset hands it true, and
    // onGetCodeButtonClick passes that value on to sendCode.
    const account::AgreementRow agreement = account::addAgreementRow(this, formLayout);
    agreeButton = agreement.box;
    agreeLabel = agreement.link;
    signUpButton = new QPushButton(QStringLiteral("注册"), this);
    formLayout->addWidget(signUpButton);
    formLayout->addStretch(1);
    connect(agreeButton, &QPushButton::clicked, this, &PLCloudSignUpViewController::onAgreeButtonClick);
    connect(agreeLabel, &QPushButton::clicked, this, &PLCloudSignUpViewController::onServiceAgreementButtonClick);
    connect(signUpButton, &QPushButton::clicked, this, &PLCloudSignUpViewController::onSignUpButtonClick);
}

void PLCloudSignUpViewController::initViews()
{
    PLCloudCodeFormViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("注册"));
    account::styleConfirmButton(signUpButton);
}

void PLCloudSignUpViewController::onAgreeButtonClick()
{
    account::showAgreementMark(agreeButton);
}

void PLCloudSignUpViewController::onServiceAgreementButtonClick()
{
    account::openServiceAgreement(this, false);
}

// Runs two chained requests, code check and then sign-up, under one progress display. Everything
// the chain needs is read from the fields before the first request, so later edits on the screen
// cannot mix into it.
void PLCloudSignUpViewController::onSignUpButtonClick()
{
    if (!account::verifyAgreement(agreeButton)) {
        return;
    }
    const QString typed = accountTextField->text();
    const QString code = codeTextField->text();
    // The checks stop at the first failure, so a wrong account is dealt with before the code and
    // the password are looked at.
    if (!account::verifyAccountOfModel(typed) || !PLVerifyInputUtil::verifyCode(code) ||
        !PLVerifyInputUtil::verifyNewPassword(passwordTextField->text(), QString())) {
        return;
    }
    // From here on only the digest travels: the callbacks capture it instead of the plain
    // password, and the same value is both sent and stored.
    const QString digest = Coding::md5String32(passwordTextField->text());
    const QString mobile = account::mobileAndEmail(typed).first;
    const QString email = account::mobileAndEmail(typed).second;
    TOBRProgressHUD::showLoading();
    // Turns null when the screen is destroyed, which a captured plain this would not do.
    QPointer<PLCloudSignUpViewController> self(this);
    const ErrorHandler onError = progressHudErrorHandler();
    PLHttpApi::verifyCodeWithMobile(
        mobile, email, code, onError, [self, onError, mobile, email, digest](const TOBRHttpResponse &) {
            // Sent only once the code is accepted, and without testing self: the captured values
            // are enough, so the sign-up goes on even if the user has left the screen. The same
            // error handler serves both requests.
            PLHttpApi::signUpWithMobile(mobile, email, digest, onError,
                                        [self, mobile, email, digest](const TOBRHttpResponse &response) {
                                            TOBRProgressHUD::dismiss();
                                            const PLSignUpBean reply = response.data.value<PLSignUpBean>();
                                            PLUserInfoBean user;
                                            user.uid = reply.uid;
                                            user.username = reply.username;
                                            user.password = digest;
                                            if (!mobile.isEmpty()) {
                                                user.mobile = mobile;
                                            } else {
                                                user.email = email;
                                            }
                                            // Stored before self is tested, so an account created
                                            // after the screen has closed is still remembered.
                                            PLAppStorage::sharedInstance().writeUserInfo(user);
                                            if (self) {
                                                self->countdown()->stop();
                                                self->finish();
                                            }
                                        });
        });
}

// Password reset -------------------------------------------------------------------------------------------
PLCloudForgotPasswordViewController::PLCloudForgotPasswordViewController(QWidget *parent)
    : PLCloudCodeFormViewController(true, parent)
{
    okButton = new QPushButton(QStringLiteral("确定"), this);
    formLayout->addWidget(okButton);
    formLayout->addStretch(1);
    connect(okButton, &QPushButton::clicked, this, &PLCloudForgotPasswordViewController::onOkButtonClick);
}

void PLCloudForgotPasswordViewController::initViews()
{
    PLCloudCodeFormViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("忘记密码"));
    account::styleConfirmButton(okButton);
}

// Checks only the account and the code before the first request. Unlike sign-up, the password is
// read in the callback, so text typed while the code is being verified counts.
void PLCloudForgotPasswordViewController::onOkButtonClick()
{
    const QString typed = accountTextField->text();
    const QString code = codeTextField->text();
    if (!account::verifyAccountOfModel(typed) || !PLVerifyInputUtil::verifyCode(code)) {
        return;
    }
    const QString mobile = account::mobileAndEmail(typed).first;
    const QString email = account::mobileAndEmail(typed).second;
    TOBRProgressHUD::showLoading();
    QPointer<PLCloudForgotPasswordViewController> self(this);
    const ErrorHandler onError = progressHudErrorHandler();
    PLHttpApi::verifyCodeWithMobile(
        mobile, email, code, onError, [self, onError, mobile, email](const TOBRHttpResponse &) {
            // The progress display closes before the password check, because that check can return
            // early and nothing later would close it. It is shown again for the second request.
            TOBRProgressHUD::dismiss();
            // The new password still has to be read from the screen, so without the screen the
            // chain ends here and no reset is sent.
            if (!self) {
                return;
            }
            // Stopped as soon as the code is accepted, even if the password is then refused. In
            // that case the user stays on the form, and the next click starts again with the code
            // check.
            self->countdown()->stop();
            // The password is checked only once the code is known to be right.
            const QString password = self->passwordTextField->text();
            if (!PLVerifyInputUtil::verifyNewPassword(password, QString())) {
                return;
            }
            const QString digest = Coding::md5String32(password);
            TOBRProgressHUD::showLoading();
            PLHttpApi::resetPasswordWithMobile(mobile, email, digest, onError,
                                               [self, digest](const TOBRHttpResponse &response) {
                                                   TOBRProgressHUD::dismiss();
                                                   PLUserInfoBean user = response.data.value<PLUserInfoBean>();
                                                   // Here the user record comes from the reply, where
                                                   // sign-up builds it from the reply's uid and
                                                   // username plus the typed account. Its password is
                                                   // overwritten with the digest just sent, so the
                                                   // stored one matches the reset.
                                                   user.password = digest;
                                                   PLAppStorage::sharedInstance().writeUserInfo(user);
                                                   // Only leaving needs the screen; the new digest has
                                                   // already been stored by then.
                                                   if (self) {
                                                       self->finish();
                                                   }
                                               });
        });
}
