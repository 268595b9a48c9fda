#pragma once
// The application lock's screens: setting a gesture or digit password, the two check screens (shown
// by the root container's lock layer at start and on return to the foreground, and by the options
// screen before the protection may change), and the protection choice.

#include "foundation/PLLockPassword.h"
#include "foundation/screens/GesturePwdView.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenInterfaces.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"

#include <QLineEdit>
#include <QPointer>

class QLabel;
class QPushButton;
class PLBaseNavigationController;
class PLBaseTextField;

// Back to the first options screen of the stack (one screen back without one); whether it moved.
bool PLPopToOptionViewController(PLBaseNavigationController *navigation);

// A digit field: digits only, a change only when it starts before the sixth character (so typing
// stops at six, while a pasted longer text gets in and is refused by the screen's check).
void PLSetupDigitPasswordField(QLineEdit *field);

// The set-gesture screen.
class PLModifyGesturePasswordViewController : public PLBaseViewController, public GesturePwdViewDelegate {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLModifyGesturePasswordViewController";

    explicit PLModifyGesturePasswordViewController(QWidget *parent = nullptr);

    bool isFirst() const { return isFirst_; }
    const QString &pwd1() const { return pwd1_; }
    QLabel *titleLabel() const { return titleLabel_; }
    GesturePwdView *minPWDView() const { return minPWDView_; }
    GesturePwdView *maxPWDView() const { return maxPWDView_; }

    void onGesturePwdViewSelected(GesturePwdView *view, const QString &password, int length) override;
    void onGesturePwdViewErrorSelect(GesturePwdView *view) override;

    // Options of the small preview showing that pattern.
    static QVariantMap previewOptions(const QString &pattern);

protected:
    void initViews() override;

private:
    void startOver();

    bool isFirst_ = true;
    QString pwd1_;
    QString pwd2_;
    QLabel *titleLabel_ = nullptr;
    GesturePwdView *minPWDView_ = nullptr;
    GesturePwdView *maxPWDView_ = nullptr;
};

// The gesture check.
class PLGeustruePWDCheckViewController : public PLBaseViewController,
                                         public GesturePwdViewDelegate,
                                         public PLScreenTakes<PLPasswordCheckArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = PLScreenNames::kGestureCheckScreen;

    explicit PLGeustruePWDCheckViewController(QWidget *parent = nullptr);

    void takeArguments(const PLPasswordCheckArguments &arguments) override
    {
        isShowBackButton_ = arguments.showBackButton;
        delegate_ = arguments.gestureDelegate;
    }
    GesturePwdView *maxPWDView() const { return maxPWDView_; }
    QPushButton *backButton() const { return backButton_; }

    void onGesturePwdViewSelected(GesturePwdView *view, const QString &password, int length) override;
    void onGesturePwdViewErrorSelect(GesturePwdView *view) override;

protected:
    void initData() override;
    void initViews() override;

private:
    PLLockPassword::Stored pwd_;
    bool isShowBackButton_ = false;
    PLGeustruePWDCheckDelegate *delegate_ = nullptr;
    GesturePwdView *maxPWDView_ = nullptr;
    QPushButton *backButton_ = nullptr;
};

// The set-digits screen.
class PLModifyTextPasswordViewController : public PLBaseViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLModifyTextPasswordViewController";

    explicit PLModifyTextPasswordViewController(QWidget *parent = nullptr);

    PLBaseTextField *pwd1TextField() const { return pwd1TextField_; }
    PLBaseTextField *pwd2TextField() const { return pwd2TextField_; }
    QPushButton *okButton() const { return okButton_; }
    void onClickOkButton();

protected:
    void initViews() override;
    void initListener() override;

private:
    PLBaseTextField *pwd1TextField_ = nullptr;
    PLBaseTextField *pwd2TextField_ = nullptr;
    QPushButton *okButton_ = nullptr;
};

// The digit check.
class PLTextPWDCheckViewController : public PLBaseViewController, public PLScreenTakes<PLPasswordCheckArguments> {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = PLScreenNames::kTextCheckScreen;

    explicit PLTextPWDCheckViewController(QWidget *parent = nullptr);

    void takeArguments(const PLPasswordCheckArguments &arguments) override
    {
        isShowBackButton_ = arguments.showBackButton;
        delegate_ = arguments.textDelegate;
    }
    PLBaseTextField *pwdTextField() const { return pwdTextField_; }
    QPushButton *okButton() const { return okButton_; }
    QPushButton *backButton() const { return backButton_; }
    void onClickOKButton();

protected:
    void initData() override;
    void initViews() override;
    void initListener() override;

private:
    PLLockPassword::Stored password_;
    bool isShowBackButton_ = false;
    PLTextPWDCheckDelegate *delegate_ = nullptr;
    PLBaseTextField *pwdTextField_ = nullptr;
    QPushButton *backButton_ = nullptr;
    QPushButton *okButton_ = nullptr;
};

// The protection choice: none, digits or gesture.
class PLPasswordProtectionViewController : public PLBaseViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLPasswordProtectionViewController";

    explicit PLPasswordProtectionViewController(QWidget *parent = nullptr);

    QPushButton *noneButton() const { return noneButton_; }
    QPushButton *textButton() const { return textButton_; }
    QPushButton *gestureButton() const { return gestureButton_; }

    void onClickNoneBtn();
    void onNavigationBackButtonClick() override;

private:
    void open(const char *identifier);

    QPushButton *noneButton_ = nullptr;
    QPushButton *textButton_ = nullptr;
    QPushButton *gestureButton_ = nullptr;
};
