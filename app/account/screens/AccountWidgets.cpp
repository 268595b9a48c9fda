/*
 * Holds the input pieces, checks and ways out that the account screens share. The account kind is
 * read from PLAppStorage at each call and decides both which check runs and which half of the
 * {mobile, e-mail} pair is filled. Widgets made here get the screen as parent, so the returned
 * structs carry plain pointers that the screen owns. A code request can outlive its screen, and a
 * screen may have no navigation controller; the functions below test for both.
 */
#include "account/screens/AccountWidgets.h"

#include "account/screens/PLCodeCountdown.h"
#include "account/model/PLHttpApi.h"

#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLBaseWebViewController.h"
#include "foundation/screens/PLScreenMap.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLVerifyInputUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/screens/PLScreenNames.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace account {

void styleConfirmButton(QPushButton *button)
{
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: #8abff5; color: white; border: none; "
                                         "min-height: 40px; } QPushButton:pressed { background-color: #4a96e5; }"));
}

void applyCodeFilter(QLineEdit *field)
{
    field->setMaxLength(kCodeLength);
    // The lower bound of zero lets the field be empty or half typed, so this filter does not prove
    // that a code is complete. setValidator takes no ownership, so the field is made the
    // validator's parent.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kCodeLength)), field));
}

void applyAccountFilter(QLineEdit *field, bool mobileOnly)
{
    field->setMaxLength(kAccountLength);
    if (mobileOnly) {
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    } else {
        // Drops a digits-only validator from an earlier call, which would keep an e-mail address
        // from being typed.
        field->setValidator(nullptr);
    }
}

void applyLengthFilter(QLineEdit *field, int length)
{
    field->setMaxLength(length);
}

CodeRow addCodeRow(QWidget *screen, QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    CodeRow code{new QLineEdit(screen), new QPushButton(screen)};
    code.field->setPlaceholderText(QStringLiteral("验证码"));
    code.field->setAccessibleName(PLLocalizedString("验证码"));
    code.button->setAccessibleName(PLLocalizedString("获取验证码"));
    applyCodeFilter(code.field);
    code.button->setFixedSize(110, 34);
    // The stretch gives the field the width that the fixed button leaves.
    row->addWidget(code.field, 1);
    row->addWidget(code.button);
    layout->addLayout(row);
    return code;
}

AgreementRow addAgreementRow(QWidget *screen, QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    AgreementRow agreement{new QPushButton(QStringLiteral("☐"), screen),
                           new QPushButton(QStringLiteral("服务协议"), screen)};
    // A checkable button changes its state before it emits clicked, so showAgreementMark already
    // sees the new one. The mark is plain text and does not change by itself: the screen has to
    // connect the click to that function.
    agreement.box->setCheckable(true);
    agreement.box->setAccessibleName(PLLocalizedString("同意服务协议"));
    agreement.box->setFlat(true);
    agreement.box->setFixedWidth(30);
    agreement.link->setFlat(true);
    row->addStretch(1);
    row->addWidget(agreement.box);
    row->addWidget(agreement.link);
    row->addStretch(1);
    layout->addLayout(row);
    return agreement;
}

void showAgreementMark(QPushButton *box)
{
    box->setText(box->isChecked() ? QStringLiteral("☑") : QStringLiteral("☐"));
}

bool verifyAgreement(const QPushButton *box)
{
    if (!box->isChecked()) {
        TOBRToast::showWithText(PLLocalizedString("您未同意服务协议"));
        return false;
    }
    return true;
}

bool isMobileModel()
{
    return PLAppStorage::sharedInstance().readAppModel() == PLAppStorage::kAppModelMainland;
}

std::pair<QString, QString> mobileAndEmail(const QString &account)
{
    const QString empty(QLatin1String(""));
    // Later steps can tell the account kind by the filled half, as the account change does when it
    // stores the new value.
    return isMobileModel() ? std::make_pair(account, empty) : std::make_pair(empty, account);
}

bool verifyAccountOfModel(const QString &account)
{
    return isMobileModel() ? PLVerifyInputUtil::verifyMobile(account) : PLVerifyInputUtil::verifyEmail(account);
}

void sendCode(PLBaseViewController *screen, const QString &account, bool mobileExisted, PLCodeCountdown *countdown,
              std::function<void()> sent)
{
    // Returns before the busy indicator is shown, so a refused account leaves none behind.
    if (!verifyAccountOfModel(account)) {
        return;
    }
    const std::pair<QString, QString> split = mobileAndEmail(account);
    TOBRProgressHUD::showLoading();
    // The reply may come after the user has left the screen, so the callback holds guarded
    // pointers.
    QPointer<PLBaseViewController> self(screen);
    QPointer<PLCodeCountdown> wait(countdown);
    PLHttpApi::getCodeWithMobile(split.first, mobileExisted, split.second, screen->progressHudErrorHandler(),
                                 [self, wait, sent = std::move(sent)](const TOBRHttpResponse &) {
                                     // The indicator and the toast do not belong to the screen, so
                                     // they are handled before the test whether it still lives.
                                     TOBRProgressHUD::dismiss();
                                     TOBRToast::showWithText(PLLocalizedString("验证码已发送"));
                                     if (!self) {
                                         return;
                                     }
                                     if (sent) {
                                         sent();
                                     }
                                     // The wait starts only on the cloud's success reply; a failed
                                     // request starts none. The countdown is tested on its own
                                     // because sent() has run since the screen was tested.
                                     if (wait) {
                                         wait->codeSent(PLAppStorage::sharedInstance());
                                     }
                                 });
}

QString serviceAgreementPath()
{
    return PLPublicUtil::showEnglish() ? QStringLiteral(":/Agreement/en/doc/termsofservice.html")
                                       : QStringLiteral(":/Agreement/zh-Hans/doc/termsofservice.html");
}

void openServiceAgreement(PLBaseViewController *screen, bool animated)
{
    QWidget *web =
        PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kWebScreen),
                                          PLWebPageArguments{PLLocalizedString("服务协议"), serviceAgreementPath()});
    PLBaseNavigationController *navigation = screen->navigationController();
    // Either part may be missing. The web screen has no owner until it is pushed, so it is deleted
    // here; deleting null does nothing.
    if (!web || !navigation) {
        delete web;
        return;
    }
    navigation->pushViewController(web, animated);
}

void showNextOrGoBack(PLBaseViewController *screen, const QString &next)
{
    PLBaseNavigationController *navigation = screen->navigationController();
    if (!navigation) {
        appLog().warn("{}: no navigation to leave through", screen->metaObject()->className());
        return;
    }
    QWidget *nextScreen = nullptr;
    if (!next.isEmpty()) {
        // A registered screen is pushed; anything else is a section (a section without screens in this
        // build gets the navigator's empty home screen).
        const PLScreenMap &map = PLScreenMap::shared();
        // A name that is registered as a section goes to makeSection even if it is also known as a
        // screen.
        nextScreen = map.isRegistered(next) && !map.isSection(next)
                         ? PLMultStoryboard::PLInstantiateViewControllerWithidentifier(next)
                         : screen->makeSection(next);
    }
    // A next place that could not be created ends like an empty name: the user goes back.
    if (nextScreen) {
        navigation->jumpToNextViewController(nextScreen);
    } else {
        navigation->popViewControllerAnimated(true);
    }
}

} // namespace account
