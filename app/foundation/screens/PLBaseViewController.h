#pragma once
// The base of every screen: the navigation actions of the back and menu buttons, the status-bar
// style, the no-network alert and the two shared error handlers of cloud requests.

#include "foundation/screens/TOBRViewController.h"

#include "foundation/TOBRHttpUtil.h"

#include <QPointer>

#include <functional>

#include <QMessageBox>
class PLBaseNavigationTitleLabel;

// The style of the bar above the screens, chosen by the screen on top: dark text (Default) or light
// text (LightContent). The navigation bar follows it.
struct PLStatusBar {
    enum class Style {
        Default,
        LightContent
    };
    static Style style();
    static void setStyle(Style style);
};

inline constexpr char EVENT_THEME_CHANGE[] = "EVENT_THEME_CHANGE";

class PLBaseViewController : public TOBRViewController {
    Q_OBJECT

public:
    using ErrorHandler = std::function<void(const TOBRHttpResponse &)>;

    explicit PLBaseViewController(QWidget *parent = nullptr);
    ~PLBaseViewController() override;

    bool isStatusBarStyleDefault() const { return isStatusBarStyleDefault_; }
    void setIsStatusBarStyleDefault(bool value) { isStatusBarStyleDefault_ = value; }

    // The title the navigation bar shows while this screen is on top (owned by the screen).
    PLBaseNavigationTitleLabel *navigationTitleLabel() const;

    // A screen that draws its own bar in the navigation bar's style (its title, the menu button and
    // its own tools) stands in for the navigation bar wherever it is in its section, which then
    // hides, so the section shows one bar and one menu button (above another screen, Alt+Left still
    // goes back).
    bool drawsOwnNavigationBar() const { return drawsOwnNavigationBar_; }
    void setDrawsOwnNavigationBar(bool value) { drawsOwnNavigationBar_ = value; }

    // Whether the screen stands above another in its section, whose back action leaves it.
    bool isAboveAnotherScreen() const;
    // Esc goes back as the back button does while the screen is shown above another (a viewer that
    // fills the screen, left as a window's dialog is).
    void setEscapeGoesBack();

    const ErrorHandler &toastErrorHandler() const { return toastErrorHandler_; }
    const ErrorHandler &progressHudErrorHandler() const { return progressHudErrorHandler_; }

    // The shared handlers: the transport text of a status-2 response, else the cloud code's text,
    // as an error toast; the second hides the busy indicator first.
    static void showToastError(const TOBRHttpResponse &response);
    static void showProgressHudError(const TOBRHttpResponse &response);
    static QString errorTextOfResponse(const TOBRHttpResponse &response);

    void viewWillAppear() override;

    // The menu button: the navigation controller shows the side menu.
    virtual void onNavigationMenuButtonClick();
    // The back button (and Alt+Left): pops this screen. Screens that do more on leaving override it.
    virtual void onNavigationBackButtonClick();

    // A new section by its identifier, as the window's navigator makes it (outside one: as the screen
    // map holds it); the caller owns it.
    QWidget *makeSection(const QString &identifier) const;

    // "当前网络不可用" with one button "确定"; at most one at a time.
    void showNoNetworkAlertView();
    QMessageBox *noNetworkAlertView() const { return noNetworkAlert_.data(); }

protected:
    void initListener() override;
    virtual void onChangeTheme();

private:
    bool isStatusBarStyleDefault_ = false;
    bool drawsOwnNavigationBar_ = false;
    QPointer<PLBaseNavigationTitleLabel> navigationTitleLabel_;
    ErrorHandler toastErrorHandler_;
    ErrorHandler progressHudErrorHandler_;
    QPointer<QMessageBox> noNetworkAlert_;
};
