#pragma once
// Small pieces shared by the account screens: the confirm buttons' look, the edit filters of the
// fields, the service area's account kind, the service agreement page and the way out after a
// success.

#include <QString>

#include <functional>
#include <utility>

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;
class PLBaseViewController;
class PLCodeCountdown;

namespace account {

// Most characters an account, a password and a code field take.
inline constexpr int kAccountLength = 64;
inline constexpr int kPasswordLength = 30;
inline constexpr int kSignInPasswordLength = 20;
inline constexpr int kCodeLength = 6;
inline constexpr int kUserNameLength = 20;
// Placeholder of a password remembered for one-tap sign-in.
inline constexpr const char *kRememberedPasswordMask = "********";

// A solid "#8abff5" button, "#4a96e5" while pressed.
void styleConfirmButton(QPushButton *button);
// Digits only and at most six of them.
void applyCodeFilter(QLineEdit *field);
// At most 64 characters; digits only in the mainland service area (mobile numbers).
void applyAccountFilter(QLineEdit *field, bool mobileOnly);
void applyLengthFilter(QLineEdit *field, int length);

// The code row of a code screen: the code field (filtered as above) and its "get code" button
// beside it, added to the screen's layout.
struct CodeRow {
    QLineEdit *field;
    QPushButton *button;
};
CodeRow addCodeRow(QWidget *screen, QVBoxLayout *layout);

// The service agreement row, centred: the tick box and the agreement's link, added to the screen's
// layout. The box's mark follows its state on each click.
struct AgreementRow {
    QPushButton *box;
    QPushButton *link;
};
AgreementRow addAgreementRow(QWidget *screen, QVBoxLayout *layout);
void showAgreementMark(QPushButton *box);
// Whether the box is ticked; the warning toast when it is not.
bool verifyAgreement(const QPushButton *box);

// Application model 1: accounts are mobile numbers; any other: e-mail addresses.
bool isMobileModel();
// The typed account as the requests take it: {mobile, e-mail}, the other one empty.
std::pair<QString, QString> mobileAndEmail(const QString &account);
// The account check of the service area, with its warning toast.
bool verifyAccountOfModel(const QString &account);

// The "get code" button of a code screen: checks the account, asks the cloud for a code (busy
// indicator meanwhile, the screen's error handler on failure) and, once sent, says so, runs `sent`
// while the screen still lives and starts the countdown's new wait. `mobileExisted`: the account
// must already be registered (reset, change of the current account) or must not (sign-up, new one).
void sendCode(PLBaseViewController *screen, const QString &account, bool mobileExisted, PLCodeCountdown *countdown,
              std::function<void()> sent = {});

// The service agreement in the web screen: the Chinese page when the first preferred language is
// simplified Chinese, the international one otherwise.
QString serviceAgreementPath();
void openServiceAgreement(PLBaseViewController *screen, bool animated);

// After a success: the next place by its identifier (a section becomes the root content, a screen is
// pushed), or back when there is none.
void showNextOrGoBack(PLBaseViewController *screen, const QString &next);

} // namespace account
