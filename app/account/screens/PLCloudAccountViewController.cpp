/*
 * Shows the signed-in user's profile and lets him change the mobile number or e-mail address (in
 * two steps), the user name and the password. An edit runs its local checks, sends a request
 * through PLHttpApi and, once the cloud agrees, updates the user record in PLAppStorage before it
 * touches a screen. That record is the state the screens share: the account page reads it again on
 * each appearance, and the account and name edits also report to the page through a delegate.
 * Replies may arrive after a screen is gone, so callbacks work on copies and QPointers.
 */
#include "account/screens/PLCloudAccountViewController.h"

#include "account/screens/PLDeviceQRCodeRecordViewController.h"
#include "account/screens/PLDeviceShareRecordViewController.h"

#include "account/screens/AccountWidgets.h"
#include "account/model/PLAccountModel.h"
#include "account/screens/PLCodeCountdown.h"
#include "account/model/PLHttpApi.h"
#include "account/model/PLLoginModel.h"

#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenInterfaces.h"
#include "foundation/screens/PLNavigator.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/screens/PLScreenMap.h"

#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/PLVerifyInputUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/widgets/PLToolIcons.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {
// A missing record gives a default-constructed bean, so callers can read its fields without a
// test. The result is a copy: a change takes effect only when it is written back with
// writeUserInfo.
PLUserInfoBean storedUser()
{
    return PLAppStorage::sharedInstance().readUserInfo().value_or(PLUserInfoBean{});
}

// Appends to the layout, so the rows stand in the order of the calls. The parent owns the button;
// the returned pointer is only for connecting and relabelling.
QPushButton *rowButton(const QString &text, QWidget *parent, QVBoxLayout *layout)
{
    auto *button = new QPushButton(text, parent);
    button->setStyleSheet(QStringLiteral("text-align: left; padding: 10px;"));
    layout->addWidget(button);
    return button;
}
} // namespace

// The account page ---------------------------------------------------------------------------------
PLCloudAccountViewController::PLCloudAccountViewController(QWidget *parent) : PLBaseHomeViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 20, 15, 20);
    auto *form = new QFormLayout;
    usernameLabel = new QLabel(this);
    mobileTitleLabel = new QLabel(this);
    mobileLabel = new QLabel(this);
    form->addRow(new QLabel(QStringLiteral("用户名"), this), usernameLabel);
    form->addRow(mobileTitleLabel, mobileLabel);
    layout->addLayout(form);
    modifyUserNameButton = rowButton(QStringLiteral("修改用户名"), this, layout);
    // Has no text yet, like mobileTitleLabel: both depend on the account kind and are filled by
    // showStoredUser.
    modifyPhonenumberOrEmailButton = rowButton(QString(), this, layout);
    modifyPasswordButton = rowButton(QStringLiteral("修改密码"), this, layout);
    myDeviceButton = rowButton(QStringLiteral("我的设备"), this, layout);
    myQRCodeButton = rowButton(QStringLiteral("我的二维码"), this, layout);
    myShareRecordButton = rowButton(QStringLiteral("共享记录"), this, layout);
    // Takes the spare height, which keeps the log-out button at the bottom.
    layout->addStretch(1);
    changeAccountButton = new QPushButton(QStringLiteral("退出登录"), this);
    layout->addWidget(changeAccountButton);
    connect(modifyUserNameButton, &QPushButton::clicked, this,
            &PLCloudAccountViewController::onModifyUserNameButtonClick);
    connect(modifyPhonenumberOrEmailButton, &QPushButton::clicked, this,
            &PLCloudAccountViewController::onModifyPhonenumberOrEmailButtonClick);
    connect(modifyPasswordButton, &QPushButton::clicked, this,
            &PLCloudAccountViewController::onModifyPasswordButtonClick);
    connect(myDeviceButton, &QPushButton::clicked, this, &PLCloudAccountViewController::onMyDeviceButtonClick);
    connect(myQRCodeButton, &QPushButton::clicked, this, &PLCloudAccountViewController::onMyQRCodeRecordButtonClick);
    connect(myShareRecordButton, &QPushButton::clicked, this,
            &PLCloudAccountViewController::onMyShareRecordButtonClick);
    connect(changeAccountButton, &QPushButton::clicked, this, &PLCloudAccountViewController::onLogoutButtonClick);
}

void PLCloudAccountViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString(PLScreenNames::kCloudAccountSectionTitle));
    account::styleConfirmButton(changeAccountButton);
}

void PLCloudAccountViewController::loadData()
{
    PLBaseHomeViewController::loadData();
    showStoredUser();
}

// The edit screens above this page write to storage, so reading it again here shows their changes
// on return, even where no delegate was called.
void PLCloudAccountViewController::viewWillAppear()
{
    PLBaseHomeViewController::viewWillAppear();
    showStoredUser();
}

// The account kind is read once for all the texts, so the title, the value and the button agree:
// under the mainland model they speak of the mobile number, otherwise of the e-mail address.
void PLCloudAccountViewController::showStoredUser()
{
    const PLUserInfoBean user = storedUser();
    const bool mobile = account::isMobileModel();
    usernameLabel->setText(user.username);
    mobileTitleLabel->setText(mobile ? PLLocalizedString("手机号码") : PLLocalizedString("电子邮箱"));
    mobileLabel->setText(mobile ? user.mobile : user.email);
    modifyPhonenumberOrEmailButton->setText(mobile ? PLLocalizedString("修改手机号码") : PLLocalizedString("修改邮箱"));
}

// Called by the user name screen after it has stored the name. Only the label is set here; that
// screen leaves by itself, unlike the account change, which is closed by updatePhoneNumberOrEmail.
void PLCloudAccountViewController::updateUsername(const QString &username)
{
    usernameLabel->setText(username);
}

void PLCloudAccountViewController::updatePhoneNumberOrEmail(const QString &text)
{
    mobileLabel->setText(text);
    // The change ends two screens above this one: back to this one.
    if (PLBaseNavigationController *navigation = navigationController()) {
        // With this page, step one and step two on the stack, it pops twice and stops when this
        // page is on top. A pop that reports failure also ends the loop, so it cannot run forever
        // if this page is not on the stack.
        while (navigation->topViewController() != this && navigation->popViewControllerAnimated(true)) {
        }
    }
}

// Takes over a freshly made screen, null included: it is pushed, or deleted when there is no
// navigation controller. Callers must not use the pointer afterwards.
void PLCloudAccountViewController::pushScreen(QWidget *screen)
{
    if (screen && navigationController()) {
        navigationController()->pushViewController(screen, true);
    } else {
        delete screen;
    }
}

// Passes this page as the delegate, so that the accepted name comes back through updateUsername.
void PLCloudAccountViewController::onModifyUserNameButtonClick()
{
    pushScreen(PLMultStoryboard::instantiateWith(QLatin1String(PLModifyUserNameViewController::kIdentifier),
                                                 PLModifyUserNameArguments{this}));
}

// Step one does not call the delegate itself. It hands the same arguments on to step two, which
// reports the new account to updatePhoneNumberOrEmail.
void PLCloudAccountViewController::onModifyPhonenumberOrEmailButtonClick()
{
    pushScreen(PLMultStoryboard::instantiateWith(QLatin1String(PLModifyPhonenumberOrEmailViewController::kIdentifier),
                                                 PLPhonenumberOrEmailArguments{this}));
}

void PLCloudAccountViewController::onModifyPasswordButtonClick()
{
    // Made without arguments: this page shows nothing of the password, so it needs no report of
    // the change.
    QWidget *screen = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
        QLatin1String(PLModifyCloudPasswordViewController::kIdentifier));
    pushScreen(screen);
}

// The device list is a section, so it goes through jumpToNextViewController and becomes the root
// content instead of lying on top of this page. That is why pushScreen is not used, though an
// unused section is deleted in the same way.
void PLCloudAccountViewController::onMyDeviceButtonClick()
{
    QWidget *section = makeSection(QLatin1String(PLScreenNames::kDevicesSection));
    if (section && navigationController()) {
        navigationController()->jumpToNextViewController(section);
    } else {
        delete section;
    }
}

void PLCloudAccountViewController::onMyQRCodeRecordButtonClick()
{
    pushScreen(PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
        QLatin1String(PLDeviceQRCodeRecordViewController::kIdentifier)));
}

void PLCloudAccountViewController::onMyShareRecordButtonClick()
{
    // The shares this user has made of his devices, with their withdrawal.
    pushScreen(PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
        QLatin1String(PLDeviceShareRecordViewController::kIdentifier)));
}

void PLCloudAccountViewController::onLogoutButtonClick()
{
    // The login model is a temporary that ends with the statement below, and this page may be
    // closed before the log-out completes. The callback therefore captures only a guarded pointer.
    QPointer<PLCloudAccountViewController> self(this);
    PLLoginModel().logoutWithCompletion([self] {
        // Closed before the page is tested, since the indicator must go even when the page no
        // longer exists.
        TOBRProgressHUD::dismiss();
        if (!self || !self->navigationController()) {
            return;
        }
        // The sign-in section replaces the root content, so the account page of the user who has
        // logged out does not stay beneath it. Its arguments carry the identifier of the live
        // section.
        QWidget *section =
            PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kCloudLoginSection),
                                              PLCloudLoginArguments{QLatin1String(PLScreenNames::kLiveSection)});
        if (section) {
            self->navigationController()->jumpToNextViewController(section);
        }
    });
    TOBRProgressHUD::showLoading();
}

// Step one of a mobile or e-mail change -------------------------------------------------------------------
PLModifyPhonenumberOrEmailViewController::PLModifyPhonenumberOrEmailViewController(QWidget *parent)
    : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 20, 15, 20);
    titleLabel = new QLabel(this);
    accountTitleLabel = new QLabel(this);
    accountLabel = new QLabel(this);
    layout->addWidget(titleLabel);
    auto *accountRow = new QHBoxLayout;
    accountRow->addWidget(accountTitleLabel);
    accountRow->addWidget(accountLabel, 1);
    layout->addLayout(accountRow);
    // The row comes with its six-digit filter already set. Both widgets belong to this screen; the
    // members only point at them.
    const account::CodeRow code = account::addCodeRow(this, layout);
    codeTextField = code.field;
    codeButton = code.button;
    nextButton = new QPushButton(QStringLiteral("下一步"), this);
    layout->addWidget(nextButton);
    layout->addStretch(1);
    // No account field is passed: this step shows the account in a label, which the user cannot
    // edit.
    countdown_ = new PLCodeCountdown(codeButton, nullptr, this);
    connect(codeButton, &QPushButton::clicked, this, &PLModifyPhonenumberOrEmailViewController::onGetCodeButtonClick);
    connect(nextButton, &QPushButton::clicked, this, &PLModifyPhonenumberOrEmailViewController::onNextButtonClick);
}

void PLModifyPhonenumberOrEmailViewController::initViews()
{
    PLBaseViewController::initViews();
    account::styleConfirmButton(nextButton);
}

// Fills in the stored account. The label is more than display: the code request and the
// verification both take the account from its text, so it must hold the bare number or address and
// nothing else.
void PLModifyPhonenumberOrEmailViewController::loadData()
{
    PLBaseViewController::loadData();
    const bool mobile = account::isMobileModel();
    const PLUserInfoBean user = storedUser();
    titleLabel->setText(mobile ? PLLocalizedString("修改手机号码") : PLLocalizedString("修改邮箱"));
    navigationTitleLabel()->setText(titleLabel->text());
    accountTitleLabel->setText(mobile ? PLLocalizedString("手机号码") : PLLocalizedString("电子邮箱"));
    accountLabel->setText(mobile ? user.mobile : user.email);
    // A newly opened screen begins without a wait; sendCode starts one after a code has gone out.
    countdown_->startWithNoWait();
}

void PLModifyPhonenumberOrEmailViewController::onGetCodeButtonClick()
{
    // The code goes to the account in use now, which is already registered, hence true.
    account::sendCode(this, accountLabel->text(), true, countdown_);
}

// Has the cloud verify the code sent to the present account and opens step two only on success.
// Nothing is stored or changed at this point.
void PLModifyPhonenumberOrEmailViewController::onNextButtonClick()
{
    const QString code = codeTextField->text();
    // Refused before the indicator is shown and before any request is made.
    if (!PLVerifyInputUtil::verifyCode(code)) {
        return;
    }
    const std::pair<QString, QString> split = account::mobileAndEmail(accountLabel->text());
    TOBRProgressHUD::showLoading();
    // arguments_ is copied into the callback for the same reason as this guard: members cannot be
    // read once the screen is gone.
    QPointer<PLModifyPhonenumberOrEmailViewController> self(this);
    PLHttpApi::verifyCodeWithMobile(split.first, split.second, code, progressHudErrorHandler(),
                                    [self, arguments = arguments_](const TOBRHttpResponse &) {
                                        TOBRProgressHUD::dismiss();
                                        QWidget *next = PLMultStoryboard::instantiateWith(
                                            QLatin1String(PLAddNewPhonenumberOrEmailViewController::kIdentifier),
                                            arguments);
                                        // The next screen is created before this test, so it has
                                        // to be deleted when there is nowhere to push it, for
                                        // example when the user has gone back during the request.
                                        if (self && next && self->navigationController()) {
                                            self->navigationController()->pushViewController(next, true);
                                        } else {
                                            delete next;
                                        }
                                    });
}

// Step two -------------------------------------------------------------------------------------------------
PLAddNewPhonenumberOrEmailViewController::PLAddNewPhonenumberOrEmailViewController(QWidget *parent)
    : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 20, 15, 20);
    titleLabel = new QLabel(this);
    layout->addWidget(titleLabel);
    accountTextField = new QLineEdit(this);
    layout->addWidget(accountTextField);
    const account::CodeRow code = account::addCodeRow(this, layout);
    codeTextField = code.field;
    codeButton = code.button;
    const account::AgreementRow agreement = account::addAgreementRow(this, layout);
    agreeButton = agreement.box;
    agreeLabel = agreement.link;
    okButton = new QPushButton(QStringLiteral("确定"), this);
    layout->addWidget(okButton);
    layout->addStretch(1);
    // Gets the account field too, unlike in step one, because here the account is typed in and is
    // locked once a code has been sent.
    countdown_ = new PLCodeCountdown(codeButton, accountTextField, this);
    connect(codeButton, &QPushButton::clicked, this, &PLAddNewPhonenumberOrEmailViewController::onGetCodeButtonClick);
    connect(okButton, &QPushButton::clicked, this, &PLAddNewPhonenumberOrEmailViewController::onOkButtonClick);
    // The box flips its own state on a click, but its mark is text and changes only through this
    // handler.
    connect(agreeButton, &QPushButton::clicked, this, &PLAddNewPhonenumberOrEmailViewController::onAgreeButtonClick);
    connect(agreeLabel, &QPushButton::clicked, this,
            &PLAddNewPhonenumberOrEmailViewController::onServiceAgreementButtonClick);
}

// The account kind is read once and sets the filter, the keyboard hint and the texts together.
// Under the mainland model only digits can be typed; otherwise any text up to 64 characters is
// taken and judged later by verifyAccountOfModel.
void PLAddNewPhonenumberOrEmailViewController::initViews()
{
    PLBaseViewController::initViews();
    const bool mobile = account::isMobileModel();
    account::applyAccountFilter(accountTextField, mobile);
    accountTextField->setInputMethodHints(mobile ? Qt::ImhDialableCharactersOnly : Qt::ImhEmailCharactersOnly);
    titleLabel->setText(mobile ? PLLocalizedString("修改手机号码") : PLLocalizedString("修改邮箱"));
    navigationTitleLabel()->setText(titleLabel->text());
    accountTextField->setPlaceholderText(mobile ? PLLocalizedString("请输入新手机号码")
                                                : PLLocalizedString("请输入新邮箱"));
    accountTextField->setAccessibleName(mobile ? PLLocalizedString("新手机号码") : PLLocalizedString("新邮箱"));
    account::styleConfirmButton(okButton);
}

void PLAddNewPhonenumberOrEmailViewController::loadData()
{
    PLBaseViewController::loadData();
    // The code button starts without a wait here as well, whatever wait step one had begun on its
    // own countdown.
    countdown_->startWithNoWait();
}

void PLAddNewPhonenumberOrEmailViewController::onAgreeButtonClick()
{
    account::showAgreementMark(agreeButton);
}

void PLAddNewPhonenumberOrEmailViewController::onServiceAgreementButtonClick()
{
    account::openServiceAgreement(this, false);
}

// The new account must not be registered yet, hence false. Once the code is out the field is
// disabled, so the account cannot be changed to one that the code was not sent to. If the check or
// the request fails, the callback does not run and the field can still be corrected.
void PLAddNewPhonenumberOrEmailViewController::onGetCodeButtonClick()
{
    // The sent callback runs only while this screen lives.
    account::sendCode(this, accountTextField->text(), false, countdown_,
                      [this] { accountTextField->setEnabled(false); });
}

// Sends two requests in a row: the first verifies the code for the new account, and only its
// success sends the change itself. Storage is written after the second one, so a failure in either
// leaves the stored account as it was.
void PLAddNewPhonenumberOrEmailViewController::onOkButtonClick()
{
    if (!account::verifyAgreement(agreeButton)) {
        return;
    }
    const QString typed = accountTextField->text();
    const QString code = codeTextField->text();
    // The account is checked first and a failure skips the code check, so the user is not warned
    // about both at once.
    if (!account::verifyAccountOfModel(typed) || !PLVerifyInputUtil::verifyCode(code)) {
        return;
    }
    const std::pair<QString, QString> split = account::mobileAndEmail(typed);
    QPointer<PLAddNewPhonenumberOrEmailViewController> self(this);
    // Taken while the screen surely lives and then copied into the first callback, because the
    // second request needs the handler at a time when the screen may already be closed.
    const ErrorHandler onError = progressHudErrorHandler();
    PLHttpApi::verifyCodeWithMobile(
        split.first, split.second, code, onError,
        [self, onError, split, typed, delegate = arguments_.delegate](const TOBRHttpResponse &) {
            TOBRProgressHUD::showLoading();
            // Uses captured copies only, so the change is still sent when the screen was closed
            // after the first request. The third argument is the user name, which this edit does
            // not touch.
            PLHttpApi::modifyUserInfoWithNewMobile(split.first, split.second, QString(QLatin1String("")), onError,
                                                   [self, split, typed, delegate](const TOBRHttpResponse &) {
                                                       TOBRProgressHUD::dismiss();
                                                       PLAppStorage &storage = PLAppStorage::sharedInstance();
                                                       // Read again now instead of being kept from before
                                                       // the requests, so that other fields changed in the
                                                       // meantime are not overwritten.
                                                       PLUserInfoBean user =
                                                           storage.readUserInfo().value_or(PLUserInfoBean{});
                                                       // The filled half tells the kind. Asking
                                                       // isMobileModel again could give another answer if
                                                       // the service area had changed since, and a number
                                                       // would then land in the e-mail field.
                                                       if (!split.first.isEmpty()) {
                                                           user.mobile = split.first;
                                                       } else {
                                                           user.email = split.second;
                                                       }
                                                       storage.writeUserInfo(user);
                                                       // The opener lies beneath this screen, so it lives as long as this one does.
                                                       if (self && delegate) {
                                                           // The account page pops the screens above it in this
                                                           // call, this one included, so it has to stay the
                                                           // last step and nothing of this screen may be used
                                                           // after it.
                                                           delegate->updatePhoneNumberOrEmail(typed);
                                                       }
                                                   });
        });
}

// The user name ------------------------------------------------------------------------------------------
PLModifyUserNameViewController::PLModifyUserNameViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 20, 15, 20);
    userNameTextField = new QLineEdit(this);
    userNameTextField->setPlaceholderText(QStringLiteral("用户名"));
    userNameTextField->setAccessibleName(PLLocalizedString("用户名"));
    // Limits the length only, to 20 characters. Which characters are allowed is decided on submit.
    account::applyLengthFilter(userNameTextField, account::kUserNameLength);
    okButton = new QPushButton(QStringLiteral("确定"), this);
    layout->addWidget(userNameTextField);
    layout->addWidget(okButton);
    layout->addStretch(1);
    connect(okButton, &QPushButton::clicked, this, &PLModifyUserNameViewController::onOkButtonClick);
}

void PLModifyUserNameViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("修改用户名"));
    account::styleConfirmButton(okButton);
}

// A name is 1 to 20 letters, digits or underscores with at least one letter. The lookaheads refuse
// names made only of digits, only of underscores or only of these two together: "12_3" fails, "a1"
// passes, and "a-1" fails because of the hyphen.
bool PLModifyUserNameViewController::validateUserName(const QString &name)
{
    // Static, so the expression is built on the first call and then reused.
    static const QRegularExpression pattern(QStringLiteral("^(?![0-9]+$)(?![_]+$)(?![0-9_]+$)[0-9A-Za-z_]{1,20}$"));
    return pattern.match(name).hasMatch();
}

// Two checks come before the request: verifyUsername, then the pattern, whose refusal is reported
// by the toast here. The name is read from the field once, so the value that was checked is also
// the one sent, stored and reported.
void PLModifyUserNameViewController::onOkButtonClick()
{
    const QString name = userNameTextField->text();
    if (!PLVerifyInputUtil::verifyUsername(name)) {
        return;
    }
    if (!validateUserName(name)) {
        TOBRToast::showErrorWithText(PLLocalizedString("用户名修改错误"));
        return;
    }
    TOBRProgressHUD::showLoading();
    QPointer<PLModifyUserNameViewController> self(this);
    // Copied out so that the callback does not need the screen's members. It is used only after
    // the test of self: while this screen lives, so does the page beneath it.
    PLModifyUserNameViewControllerDelegate *delegate = delegate_;
    const QString empty(QLatin1String(""));
    // The mobile number and the e-mail address are passed empty, as this edit concerns the name
    // alone.
    PLHttpApi::modifyUserInfoWithNewMobile(empty, empty, name, progressHudErrorHandler(),
                                           [self, delegate, name](const TOBRHttpResponse &) {
                                               TOBRProgressHUD::dismiss();
                                               PLAppStorage &storage = PLAppStorage::sharedInstance();
                                               PLUserInfoBean user = storage.readUserInfo().value_or(PLUserInfoBean{});
                                               user.username = name;
                                               // Comes before the test of self: the cloud has
                                               // accepted the name, so the stored record must
                                               // follow even if the user has closed the screen.
                                               storage.writeUserInfo(user);
                                               if (!self) {
                                                   return;
                                               }
                                               // The page beneath is updated before the pop brings
                                               // it into view. The pop comes last because it takes
                                               // this screen off the stack.
                                               if (delegate) {
                                                   delegate->updateUsername(name);
                                               }
                                               if (self->navigationController()) {
                                                   self->navigationController()->popViewControllerAnimated(true);
                                               }
                                           });
}

// The password ----------------------------------------------------------------------------------------------
PLModifyCloudPasswordViewController::PLModifyCloudPasswordViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 20, 15, 20);
    oldPasswordTextField = new QLineEdit(this);
    passwordTextField = new QLineEdit(this);
    confirmPasswordTextField = new QLineEdit(this);
    oldPasswordTextField->setPlaceholderText(QStringLiteral("旧密码"));
    passwordTextField->setPlaceholderText(QStringLiteral("新密码"));
    confirmPasswordTextField->setPlaceholderText(QStringLiteral("确认密码"));
    account::applyLengthFilter(oldPasswordTextField, account::kSignInPasswordLength);
    account::applyLengthFilter(passwordTextField, account::kPasswordLength);
    account::applyLengthFilter(confirmPasswordTextField, account::kPasswordLength);
    // Named for a screen reader as their placeholders read (a placeholder is only a field's description).
    oldPasswordTextField->setAccessibleName(PLLocalizedString("旧密码"));
    passwordTextField->setAccessibleName(PLLocalizedString("新密码"));
    confirmPasswordTextField->setAccessibleName(PLLocalizedString("确认密码"));
    // The list sets the order of the fields from top to bottom, and all three start masked.
    for (QLineEdit *field : {oldPasswordTextField, passwordTextField, confirmPasswordTextField}) {
        field->setEchoMode(QLineEdit::Password);
        layout->addWidget(field);
    }
    showButton = new QPushButton(this);
    // onShowPasswordButtonClick reads isChecked, so the button has to remain checkable.
    PLToolIcons::makeShowPasswordButton(showButton);
    layout->addWidget(showButton, 0, Qt::AlignRight);
    okButton = new QPushButton(QStringLiteral("确定"), this);
    layout->addWidget(okButton);
    layout->addStretch(1);
    connect(okButton, &QPushButton::clicked, this, &PLModifyCloudPasswordViewController::onOkButtonClick);
    connect(showButton, &QPushButton::clicked, this, &PLModifyCloudPasswordViewController::onShowPasswordButtonClick);
}

void PLModifyCloudPasswordViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("修改密码"));
    account::styleConfirmButton(okButton);
}

// Switches the confirmation field only; the old and the new password stay masked. The click has
// already changed the button's state, so checked means that the text is to be shown.
void PLModifyCloudPasswordViewController::onShowPasswordButtonClick()
{
    confirmPasswordTextField->setEchoMode(showButton->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    confirmPasswordTextField->clearFocus();
}

// Runs the checks in order and stops at the first failure, with nothing sent. The old password is
// judged on the device against the stored record, and the request carries only the digest of the
// new one.
void PLModifyCloudPasswordViewController::onOkButtonClick()
{
    const PLUserInfoBean user = storedUser();
    const QString oldPassword = oldPasswordTextField->text();
    const QString newPassword = passwordTextField->text();
    const QString confirm = confirmPasswordTextField->text();
    if (!PLVerifyInputUtil::verifyOldPassword(oldPassword, PLLocalizedString("旧密码"))) {
        return;
    }
    // The record holds an MD5 digest, not the password, so the typed text has to be digested
    // before the two can be compared.
    if (Coding::md5String32(oldPassword) != user.password) {
        TOBRToast::showWarnWithText(PLLocalizedString("用户密码错误"));
        return;
    }
    // The confirmation does not need the rules for a new password: the test that follows demands
    // that it equal the new one, which has passed them here.
    if (!PLVerifyInputUtil::verifyNewPassword(newPassword, PLLocalizedString("新密码")) ||
        !PLVerifyInputUtil::verifyOldPassword(confirm, PLLocalizedString("确认密码"))) {
        return;
    }
    if (newPassword != confirm) {
        TOBRToast::showWarnWithText(PLLocalizedString("新密码和确认密码不一致"));
        return;
    }
    const QString digest = Coding::md5String32(newPassword);
    // Digests are compared because the old password is stored in no other form. An unchanged
    // password ends here without a request.
    if (digest == user.password) {
        TOBRToast::showWarnWithText(PLLocalizedString("新密码和旧密码一致"));
        return;
    }
    TOBRProgressHUD::showLoading();
    // The user may leave during the request, and the callback needs the screen only for the final
    // pop.
    QPointer<PLModifyCloudPasswordViewController> self(this);
    PLHttpApi::modifyPasswordWithNewPassword(
        digest, progressHudErrorHandler(), [self, digest](const TOBRHttpResponse &) {
            PLAppStorage &storage = PLAppStorage::sharedInstance();
            // A fresh copy, so only the password field differs from what is stored at this moment.
            // Its name, mobile number and e-mail address then serve to find the remembered
            // entries, as an account may be remembered under any of the three.
            PLUserInfoBean changed = storage.readUserInfo().value_or(PLUserInfoBean{});
            changed.password = digest;
            storage.writeUserInfo(changed);
            // Remembered entries of this account that hold a digest take the new one.
            PLAccountModel().replacePasswordOfAccounts({changed.username, changed.mobile, changed.email}, digest);
            // The indicator stays up until both the user record and the remembered entries hold
            // the new digest.
            TOBRProgressHUD::dismiss();
            TOBRToast::showWithText(PLLocalizedString("修改密码成功"));
            if (self && self->navigationController()) {
                self->navigationController()->popViewControllerAnimated(true);
            }
        });
}
