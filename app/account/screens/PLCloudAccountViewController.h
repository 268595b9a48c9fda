#pragma once
// The signed-in cloud user's page (user name, mobile number or e-mail address, the ways to change
// them, the devices, the share QR codes, sign-out) and the four profile screens: the two steps of a
// mobile or e-mail change (the current one proven by a code, then the new one verified by a code and
// stored), the user name and the password. The stored user changes only after the cloud accepted.

#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QPointer>

class PLCodeCountdown;
class QLabel;
class QLineEdit;
class QPushButton;

class PLModifyUserNameViewControllerDelegate {
public:
    virtual ~PLModifyUserNameViewControllerDelegate() = default;
    virtual void updateUsername(const QString &username) = 0;
};

// The rename screen tells the screen that opened it the new name.
struct PLModifyUserNameArguments {
    PLModifyUserNameViewControllerDelegate *delegate = nullptr;
};

class PLAddNewPhonenumberOrEmailViewControllerDelegate {
public:
    virtual ~PLAddNewPhonenumberOrEmailViewControllerDelegate() = default;
    virtual void updatePhoneNumberOrEmail(const QString &text) = 0;
};

// Who takes a changed mobile number or e-mail address, handed from step one of the change to step
// two: the screen that opened step one, beneath both on the navigation stack (not owned).
struct PLPhonenumberOrEmailArguments {
    PLAddNewPhonenumberOrEmailViewControllerDelegate *delegate = nullptr;
};

class PLCloudAccountViewController : public PLBaseHomeViewController,
                                     public PLModifyUserNameViewControllerDelegate,
                                     public PLAddNewPhonenumberOrEmailViewControllerDelegate {
    Q_OBJECT

public:
    explicit PLCloudAccountViewController(QWidget *parent = nullptr);

    void onLogoutButtonClick();
    void onModifyUserNameButtonClick();
    void onModifyPhonenumberOrEmailButtonClick();
    void onModifyPasswordButtonClick();
    void onMyDeviceButtonClick();
    void onMyQRCodeRecordButtonClick();
    void onMyShareRecordButtonClick();
    void updateUsername(const QString &username) override;
    void updatePhoneNumberOrEmail(const QString &text) override;
    // The stored user each time the page comes on: a page made before the sign-in answered (the
    // sign-in screen's next screen) shows the user who has just signed in.
    void viewWillAppear() override;

    QLabel *usernameLabel = nullptr;
    QLabel *mobileTitleLabel = nullptr;
    QLabel *mobileLabel = nullptr;
    QPushButton *modifyUserNameButton = nullptr;
    QPushButton *modifyPhonenumberOrEmailButton = nullptr;
    QPushButton *modifyPasswordButton = nullptr;
    QPushButton *myDeviceButton = nullptr;
    QPushButton *myQRCodeButton = nullptr;
    QPushButton *myShareRecordButton = nullptr;
    QPushButton *changeAccountButton = nullptr;

protected:
    void initViews() override;
    void loadData() override;

private:
    void showStoredUser();
    // Pushes a screen made from the screen map (none when its screen is not in the build).
    void pushScreen(QWidget *screen);
};

// Step one of a mobile or e-mail change: a code to the current one.
class PLModifyPhonenumberOrEmailViewController : public PLBaseViewController,
                                                 public PLScreenTakes<PLPhonenumberOrEmailArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLModifyPhonenumberOrEmailViewController";
    explicit PLModifyPhonenumberOrEmailViewController(QWidget *parent = nullptr);
    void takeArguments(const PLPhonenumberOrEmailArguments &arguments) override { arguments_ = arguments; }

    void onGetCodeButtonClick();
    void onNextButtonClick();
    PLCodeCountdown *countdown() const { return countdown_; }

    QLabel *titleLabel = nullptr;
    QLabel *accountTitleLabel = nullptr;
    QLabel *accountLabel = nullptr;
    QLineEdit *codeTextField = nullptr;
    QPushButton *codeButton = nullptr;
    QPushButton *nextButton = nullptr;

protected:
    void initViews() override;
    void loadData() override;

private:
    PLCodeCountdown *countdown_ = nullptr;
    PLPhonenumberOrEmailArguments arguments_;
};

// Step two: the new mobile number or e-mail address, its code and the agreement.
class PLAddNewPhonenumberOrEmailViewController : public PLBaseViewController,
                                                 public PLScreenTakes<PLPhonenumberOrEmailArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLAddNewPhonenumberOrEmailViewController";
    explicit PLAddNewPhonenumberOrEmailViewController(QWidget *parent = nullptr);
    void takeArguments(const PLPhonenumberOrEmailArguments &arguments) override { arguments_ = arguments; }

    void onGetCodeButtonClick();
    void onOkButtonClick();
    void onAgreeButtonClick();
    void onServiceAgreementButtonClick();
    PLCodeCountdown *countdown() const { return countdown_; }

    QLabel *titleLabel = nullptr;
    QLineEdit *accountTextField = nullptr;
    QLineEdit *codeTextField = nullptr;
    QPushButton *codeButton = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *agreeButton = nullptr;
    QPushButton *agreeLabel = nullptr;

protected:
    void initViews() override;
    void loadData() override;

private:
    PLCodeCountdown *countdown_ = nullptr;
    PLPhonenumberOrEmailArguments arguments_;
};

class PLModifyUserNameViewController : public PLBaseViewController, public PLScreenTakes<PLModifyUserNameArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLModifyUserNameViewController";

    explicit PLModifyUserNameViewController(QWidget *parent = nullptr);

    void takeArguments(const PLModifyUserNameArguments &arguments) override { delegate_ = arguments.delegate; }
    void onOkButtonClick();
    // 1 to 20 letters, digits and underscores, at least one of them a letter.
    static bool validateUserName(const QString &name);

    QLineEdit *userNameTextField = nullptr;
    QPushButton *okButton = nullptr;

protected:
    void initViews() override;

private:
    PLModifyUserNameViewControllerDelegate *delegate_ = nullptr;
};

class PLModifyCloudPasswordViewController : public PLBaseViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLModifyCloudPasswordViewController";
    explicit PLModifyCloudPasswordViewController(QWidget *parent = nullptr);

    void onOkButtonClick();
    void onShowPasswordButtonClick();

    QLineEdit *oldPasswordTextField = nullptr;
    QLineEdit *passwordTextField = nullptr;
    QLineEdit *confirmPasswordTextField = nullptr;
    QPushButton *showButton = nullptr;
    QPushButton *okButton = nullptr;

protected:
    void initViews() override;
};
