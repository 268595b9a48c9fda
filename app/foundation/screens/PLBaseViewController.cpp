/*
 * Gives screens their shared behaviour: status-bar style, theme changes, navigation actions, error
 * messages and the no-network alert. Navigation actions go through the navigation controller and
 * do nothing when there is none. initListener registers the theme observer and fills the error
 * handlers, and the destructor removes the observer. The status-bar style is one value for the
 * whole process, set again whenever a screen is about to appear.
 */
#include "foundation/screens/PLBaseViewController.h"

#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLNavigator.h"
#include "foundation/screens/PLScreenMap.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"

#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include <atomic>

namespace {
// A local static is built on first use, so the order in which other globals are initialised does
// not matter. Being atomic, it can be read and written from different threads.
std::atomic<PLStatusBar::Style> &statusBarStyle()
{
    static std::atomic<PLStatusBar::Style> style{PLStatusBar::Style::LightContent};
    return style;
}
} // namespace

PLStatusBar::Style PLStatusBar::style()
{
    return statusBarStyle().load();
}

void PLStatusBar::setStyle(Style style)
{
    statusBarStyle() = style;
}

// The title label starts without a parent because the navigation bar may take it in later.
PLBaseViewController::PLBaseViewController(QWidget *parent)
    : TOBRViewController(parent), navigationTitleLabel_(new PLBaseNavigationTitleLabel)
{
    navigationTitleLabel_->setAlignment(Qt::AlignCenter);
}

PLBaseViewController::~PLBaseViewController()
{
    // The theme callback captures this screen, so it must be unregistered before the screen is
    // gone. If the label was already destroyed along with its holder, the QPointer gives null and
    // the delete below does nothing.
    NotificationCenter::defaultCenter().removeObserver(this);
    // The navigation bar may hold the label while the screen is on top.
    delete navigationTitleLabel_.data();
}

PLBaseNavigationTitleLabel *PLBaseViewController::navigationTitleLabel() const
{
    return navigationTitleLabel_.data();
}

QString PLBaseViewController::errorTextOfResponse(const TOBRHttpResponse &response)
{
    return PLCodeManager::httpApiErrorOfResponse(response);
}

void PLBaseViewController::showToastError(const TOBRHttpResponse &response)
{
    TOBRToast::showErrorWithText(errorTextOfResponse(response));
}

void PLBaseViewController::showProgressHudError(const TOBRHttpResponse &response)
{
    TOBRProgressHUD::dismiss();
    showToastError(response);
}

void PLBaseViewController::initListener()
{
    TOBRViewController::initListener();
    NotificationCenter::defaultCenter().addObserver(
        QLatin1String(EVENT_THEME_CHANGE), this, [this](const PLNotification &) { onChangeTheme(); },
        NotificationCenter::Delivery::ContextThread);
    // Both handlers are static functions, so a copy kept by a pending request does not depend on
    // this screen. Until this step has run they are empty, and calling an empty std::function
    // throws.
    toastErrorHandler_ = &PLBaseViewController::showToastError;
    progressHudErrorHandler_ = &PLBaseViewController::showProgressHudError;
}

void PLBaseViewController::onChangeTheme()
{
    loadTheme();
}

void PLBaseViewController::viewWillAppear()
{
    TOBRViewController::viewWillAppear();
    // The flag is read here, so changing it while the screen is showing has no effect until the
    // next appearance.
    PLStatusBar::setStyle(isStatusBarStyleDefault_ ? PLStatusBar::Style::Default : PLStatusBar::Style::LightContent);
}

bool PLBaseViewController::isAboveAnotherScreen() const
{
    const PLBaseNavigationController *navigation = navigationController();
    // indexOf gives 0 for the first screen and -1 for one outside the stack, so both answer false.
    // The const_cast serves the comparison alone; the screen is not modified.
    return navigation && navigation->viewControllers().indexOf(const_cast<PLBaseViewController *>(this)) > 0;
}

void PLBaseViewController::setEscapeGoesBack()
{
    // A window's key while the screen shows, wherever the focus is in it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    // The position is checked at each key press, as the stack may have changed since set-up. Call
    // this once per screen: two shortcuts on the same key are ambiguous to Qt, and activated is
    // then not emitted.
    connect(escape, &QShortcut::activated, this, [this] {
        if (isAboveAnotherScreen()) {
            onNavigationBackButtonClick();
        }
    });
}

void PLBaseViewController::onNavigationMenuButtonClick()
{
    if (PLBaseNavigationController *navigation = navigationController()) {
        navigation->showMenu();
    }
}

void PLBaseViewController::onNavigationBackButtonClick()
{
    if (PLBaseNavigationController *navigation = navigationController()) {
        // The pop deletes this screen, so an override should finish its own work before calling
        // this.
        navigation->popViewControllerAnimated(true);
    }
}

void PLBaseViewController::showNoNetworkAlertView()
{
    // The QPointer becomes null once the closed alert has been deleted, which lets a later call
    // show a new one.
    if (noNetworkAlert_) {
        return;
    }
    auto *alert = new QMessageBox(window());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setText(PLLocalizedString("当前网络不可用"));
    alert->addButton(PLLocalizedString("确定"), QMessageBox::AcceptRole);
    noNetworkAlert_ = alert;
    // open returns at once, so the caller goes on while the alert is still showing.
    alert->open();
}

QWidget *PLBaseViewController::makeSection(const QString &identifier) const
{
    if (PLNavigator *navigator = PLNavigator::of(this)) {
        return navigator->makeSection(identifier);
    }
    return PLMultStoryboard::PLInstantiateViewControllerWithidentifier(identifier);
}
