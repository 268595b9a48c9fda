#pragma once
// The welcome screen of the first launch (cloud sign-in or use without an account) and the cloud
// sign-in screen: account and password, the remembered accounts (one-tap sign-in with the kept
// digest), the service-area menu, the one-time guide picture and the ways to sign-up and password
// reset.

#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLScreenInterfaces.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class PLAccountModel;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

class PLUserInfoViewCellDelegate {
public:
    virtual ~PLUserInfoViewCellDelegate() = default;
    virtual void selectCellWithIndexPath(int row) = 0;
    virtual void deleteCellWithIndexPath(int row) = 0;
};

// One row of the remembered-account list: the name (a click selects it) and a delete button.
class PLUserInfoViewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 40;

    explicit PLUserInfoViewCell(QWidget *parent = nullptr);
    void setCellWithDelegate(PLUserInfoViewCellDelegate *delegate, int row, const QString &labelText);

    QLabel *accountLabel = nullptr;
    QPushButton *selectButton = nullptr;
    QPushButton *deleteButton = nullptr;

private:
    PLUserInfoViewCellDelegate *delegate_ = nullptr;
    int row_ = -1;
};

class PLLoginViewController : public PLBaseHomeViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLLoginViewController";

    explicit PLLoginViewController(QWidget *parent = nullptr);

    void onCloudLoginButtonClick();
    void onFreeLoginButtonClick();

    QPushButton *cloudLoginButton = nullptr;
    QPushButton *freeLoginButton = nullptr;

protected:
    void initViews() override;
};

class PLCloudLoginViewController : public PLBaseHomeViewController,
                                   public PLScreenTakes<PLCloudLoginArguments>,
                                   public PLUserInfoViewCellDelegate {
    Q_OBJECT

public:
    // Rows the open list shows at most; more scroll.
    static constexpr int kMaxVisibleRows = 5;

    explicit PLCloudLoginViewController(QWidget *parent = nullptr);
    ~PLCloudLoginViewController() override;

    void takeArguments(const PLCloudLoginArguments &arguments) override { arguments_ = arguments; }
    bool hasBackButton() const { return arguments_.hasBackButton; }
    const QString &next() const { return arguments_.next; }

    void onLoginButtonClick();
    void onShowAccountButtonClick();
    void onRightBarButtonClick();
    void onForgotPasswordButtonClick();
    void onSignUpButtonClick();
    void onClearPassword();
    void selectCellWithIndexPath(int row) override;
    void deleteCellWithIndexPath(int row) override;

    // What the screen signs in with and shows.
    bool isMD5() const { return isMD5_; }
    const QString &usingPassword() const { return usingPassword_; }
    const QStringList &showArray() const { return showArray_; }
    QMenu *areaMenu() const;
    QWidget *guideView() const { return guideView_; }
    PLAccountModel *accountModel() const { return accountModel_.get(); }

    QLineEdit *accountTextField = nullptr;
    QLineEdit *passwordTextField = nullptr;
    QAction *clearPasswordAction = nullptr;
    QPushButton *areaButton = nullptr;
    QPushButton *showButton = nullptr;
    QListWidget *accountListView = nullptr;
    QPushButton *loginButton = nullptr;
    QPushButton *forgotPasswordBtn = nullptr;
    QPushButton *singUpBtn = nullptr;

protected:
    void initViews() override;
    void initListener() override;
    void loadData() override;
    // The guide keeps covering the whole screen as it is laid out and resized.
    void resizeEvent(QResizeEvent *event) override;

private:
    void textFieldDidChange(QLineEdit *field);
    void showServiceArea();
    void reloadAccountList();
    void showRememberedPassword(const QString &account);
    void openCodeScreen(const QString &identifier);

    PLCloudLoginArguments arguments_;
    std::unique_ptr<PLAccountModel> accountModel_;
    QStringList showArray_;
    bool isMD5_ = false;
    QString usingPassword_;
    QPointer<QMenu> areaMenu_;
    QWidget *guideView_ = nullptr;
};
