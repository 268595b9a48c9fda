/*
 * Draws the start page, which offers cloud sign-in or use without an account, and the cloud
 * sign-in screen with its saved-account list, service-area menu and one-time guide. What is sent
 * as the password is held in usingPassword_ and isMD5_, not in the password field, which may show
 * only a mask; code that changes the field must keep the three in step. showArray_ is the list as
 * shown, and each row's cell reports its index in it back to the screen. A successful sign-in
 * saves the account with its hashed password, then leads to arguments_.next, which the sign-up and
 * forgotten-password screens are given too.
 */
#include "account/screens/PLCloudLoginViewController.h"

#include "account/screens/PLCloudSignUpViewController.h"

#include "account/screens/AccountWidgets.h"
#include "account/model/PLAccountModel.h"
#include "account/model/PLLoginModel.h"

#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLNavigator.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/screens/PLScreenMap.h"

#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLVerifyInputUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/PLLayers.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The one-time guide over the whole screen: the screen darkened around the control it points at, its
// text beside it on the control's row (under it when the row has no room), or the guide's picture
// when the bundle has one, and a "Got it" button at its foot. It takes no click itself: the first
// press anywhere closes it and still reaches what it was aimed at. It is a layer over the screen
// (PLLayers): a screen reader reads the guide alone and closes it with its button or Esc.
class PLGuideView : public QLabel {
public:
    // Space in pixels between the text and the screen's left edge, and between the text and the
    // cut-out; the button stands twice this above the foot.
    static constexpr int kMargin = 20;
    // The narrowest text beside the control; narrower, the text goes under it.
    static constexpr int kMinTextWidth = 120;

    // The text goes to QLabel as well as to text_: paintEvent() draws everything itself, so the
    // label's own text serves only as what assistive tools can read.
    PLGuideView(QWidget *screen, QWidget *target, const QString &text, const QPixmap &picture)
        : QLabel(text, screen), target_(target), text_(text), picture_(picture)
    {
        // This also covers child widgets, so a mouse press passes through the "Got it" button too;
        // the application-wide filter closes the guide then, and the button's clicked signal
        // serves the keyboard and assistive tools.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Made before setGeometry(), because resizeEvent() uses gotIt_ without a null check.
        gotIt_ = new QPushButton(PLLocalizedString("知道了"), this);
        gotIt_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; font-size: 16px; "
                                             "border: 2px solid white; border-radius: 6px; padding: 6px 20px; }"));
        connect(gotIt_, &QPushButton::clicked, this, [this] { dismiss(); });
        setGeometry(screen->rect());
        // Two filters with different lives: the one on the screen follows its size, the one on the
        // application sees presses meant for other widgets. dismiss() removes only the second.
        screen->installEventFilter(this);
        qApp->installEventFilter(this);
        PLLayers::setLayer(this, [this] { dismiss(); });
    }
    // After dismiss() the filter is already gone, and removing it again does nothing.
    ~PLGuideView() override { qApp->removeEventFilter(this); }

    // Hides the guide without deleting it; the screen owns it as its parent. Without the removal,
    // each event of the application would still pass through this object for as long as the screen
    // lives.
    void dismiss()
    {
        qApp->removeEventFilter(this);
        hide();
    }

protected:
    // Returns false on every path, so no event is swallowed: the press that closes the guide goes
    // on to the control under it. The isVisible() test keeps presses made before the guide is
    // shown from dismissing it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (isVisible() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)) {
            dismiss();
        }
        return false;
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        gotIt_->adjustSize();
        // Centred, with its lower edge 40 pixels (2 * kMargin) above the foot. The size is
        // adjusted first because the position is computed from it.
        gotIt_->move((width() - gotIt_->width()) / 2, height() - gotIt_->height() - 2 * kMargin);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!picture_.isNull()) {
            // Stretched to the whole guide, whatever the picture's proportions; nothing else is
            // drawn, so the picture has to carry its own text.
            p.drawPixmap(rect(), picture_);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shade;
        shade.addRect(rect());
        QRectF hole;
        // A control that is gone or hidden leaves the hole null: the whole screen is then darkened
        // and the text goes to the top right.
        if (target_ && target_->isVisible()) {
            // Mapped to the screen's coordinates, which are also the guide's since it fills the
            // screen from (0, 0). The hole is 6 pixels larger on each side: a control at (300, 20)
            // of 80 x 30 gives a hole at (294, 14) of 92 x 42. Because of that border a hole with
            // a visible control is never null, even for a control of no size.
            hole = QRectF(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size()).adjusted(-6, -6, 6, 6);
            QPainterPath cut;
            cut.addRoundedRect(hole, 8, 8);
            shade = shade.subtracted(cut);
        }
        p.fillPath(shade, QColor(0, 0, 0, 160));
        QFont font = p.font();
        font.setPixelSize(18);
        p.setFont(font);
        p.setPen(Qt::white);
        if (hole.isNull()) {
            p.drawText(rect().adjusted(30, 30, -30, -30), Qt::AlignTop | Qt::AlignRight | Qt::TextWordWrap, text_);
            return;
        }
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(hole, 8, 8);
        // The same flags and text are used here and for measuring in textBox(), so the wrapped
        // height measured is the one drawn.
        p.drawText(textBox(hole, p.fontMetrics()), textFlags(hole), shownText(hole));
    }

private:
    // Beside the control when its row has room on the left (the text grows upward from the
    // control's foot, so the fields under it stay clear), else under it.
    bool besideHole(const QRectF &hole) const { return hole.left() - 2 * kMargin >= kMinTextWidth; }
    // Beside the control, the text is set against the right and bottom edges of its box, next to
    // the hole; under it, the text is centred and starts at the top.
    int textFlags(const QRectF &hole) const
    {
        return Qt::TextWordWrap |
               (besideHole(hole) ? Qt::AlignRight | Qt::AlignBottom : Qt::AlignHCenter | Qt::AlignTop);
    }
    QString shownText(const QRectF &hole) const
    {
        // The arrow points from the text to the control: to the right when the text is on its
        // left, upward when it is below.
        return besideHole(hole) ? text_ + QStringLiteral(" →") : QStringLiteral("↑ ") + text_;
    }
    QRectF textBox(const QRectF &hole, const QFontMetrics &metrics) const
    {
        if (besideHole(hole)) {
            // A margin is left on both sides of the text. With the hole starting at x = 294 the
            // width is 254, so the text runs from 20 to 274, 20 pixels short of the hole. The
            // limit of 120 in besideHole() means that a hole has to start at 160 or further right.
            const int width = static_cast<int>(hole.left()) - 2 * kMargin;
            const int needed =
                metrics.boundingRect(QRect(0, 0, width, height()), textFlags(hole), shownText(hole)).height();
            // The box ends at the hole's foot and is at least as tall as the hole. For a hole from
            // y = 14 to 56, text 22 high gives max(22, 42) = 42 and a top of 14; text 50 high
            // gives a top of 6. Taller text stops at 0, the screen's upper edge.
            const double top = std::max(0.0, hole.bottom() - std::max<double>(needed, hole.height()));
            return {double(kMargin), top, double(width), hole.bottom() - top};
        }
        // Starts 12 pixels under the hole and ends 12 above the screen's foot, hence the 24 taken
        // off the height.
        return {double(kMargin), hole.bottom() + 12, width() - 2.0 * kMargin, height() - hole.bottom() - 24};
    }

    // A QPointer, since the control can be destroyed while the guide still exists.
    QPointer<QWidget> target_;
    QString text_;
    QPixmap picture_;
    QPushButton *gotIt_ = nullptr;
};
} // namespace

// PLUserInfoViewCell ---------------------------------------------------------------------------------
PLUserInfoViewCell::PLUserInfoViewCell(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 0, 0);
    layout->setSpacing(0);
    selectButton = new QPushButton(this);
    selectButton->setFlat(true);
    selectButton->setStyleSheet(QStringLiteral("text-align: left; border: none;"));
    accountLabel = new QLabel(selectButton);
    // The label covers the button it lies on; without this it would take the mouse press and the
    // row could not be selected.
    accountLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *inner = new QHBoxLayout(selectButton);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(accountLabel);
    deleteButton = new QPushButton(QStringLiteral("✕"), this);
    deleteButton->setFlat(true);
    deleteButton->setFixedWidth(kRowHeight);
    layout->addWidget(selectButton, 1);
    layout->addWidget(deleteButton);
    setFixedHeight(kRowHeight);
    // Cells report a row number, not an account name, and do nothing until setCellWithDelegate()
    // has given them a delegate.
    connect(selectButton, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->selectCellWithIndexPath(row_);
        }
    });
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        if (delegate_) {
            delegate_->deleteCellWithIndexPath(row_);
        }
    });
}

// The delegate is not owned and has to outlive the cell. The row is the index at the time of the
// call: removing an account shifts those after it, so the list is rebuilt with new cells instead
// of being patched.
void PLUserInfoViewCell::setCellWithDelegate(PLUserInfoViewCellDelegate *delegate, int row, const QString &labelText)
{
    delegate_ = delegate;
    row_ = row;
    accountLabel->setText(labelText);
}

// PLLoginViewController --------------------------------------------------------------------------------
PLLoginViewController::PLLoginViewController(QWidget *parent) : PLBaseHomeViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 60, 30, 60);
    // One part of the free height goes above the buttons and two parts below, which places them
    // higher than the middle.
    layout->addStretch(1);
    cloudLoginButton = new QPushButton(QStringLiteral("云账号登录"), this);
    freeLoginButton = new QPushButton(QStringLiteral("免登录使用"), this);
    layout->addWidget(cloudLoginButton);
    layout->addSpacing(20);
    layout->addWidget(freeLoginButton);
    layout->addStretch(2);
    connect(cloudLoginButton, &QPushButton::clicked, this, &PLLoginViewController::onCloudLoginButtonClick);
    connect(freeLoginButton, &QPushButton::clicked, this, &PLLoginViewController::onFreeLoginButtonClick);
}

void PLLoginViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    const QString name = QCoreApplication::applicationName();
    navigationTitleLabel()->setText(name.isEmpty() ? QStringLiteral("Voldex") : name);
    cloudLoginButton->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid #8abff5; border-radius: 5px; min-height: 40px; "
                       "color: #4a96e5; } QPushButton:pressed { background-color: #e5f1fe; }"));
    freeLoginButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #8abff5; border-radius: 5px; min-height: 40px; color: white; "
                       "border: none; } QPushButton:pressed { background-color: #4a96e5; }"));
}

void PLLoginViewController::onCloudLoginButtonClick()
{
    // The live screen, or its section while the screen is not in this build.
    const bool liveScreen = PLScreenMap::shared().isRegistered(QLatin1String(PLScreenNames::kLiveScreen));
    // The first argument is the screen to show after a successful sign-in; true marks this one as
    // opened with a back button, which initListener() reads to leave out the side-menu drag.
    QWidget *login = PLMultStoryboard::instantiateWith(
        QLatin1String(PLScreenNames::kCloudLoginScreen),
        PLCloudLoginArguments{QLatin1String(liveScreen ? PLScreenNames::kLiveScreen : PLScreenNames::kLiveSection),
                              true});
    // Without a navigation controller nothing would take over the new screen, so it is deleted
    // here; deleting a null pointer is harmless when the screen could not be made.
    if (!login || !navigationController()) {
        delete login;
        return;
    }
    navigationController()->pushViewController(login, true);
}

// Skips the sign-in. The live screen is pushed on top of this page, while the section goes through
// jumpToNextViewController() instead of a push.
void PLLoginViewController::onFreeLoginButtonClick()
{
    PLBaseNavigationController *navigation = navigationController();
    if (!navigation) {
        return;
    }
    if (PLScreenMap::shared().isRegistered(QLatin1String(PLScreenNames::kLiveScreen))) {
        navigation->pushViewController(
            PLMultStoryboard::PLInstantiateViewControllerWithidentifier(QLatin1String(PLScreenNames::kLiveScreen)),
            true);
        return;
    }
    // Without the live screen in this build: its section.
    navigation->jumpToNextViewController(makeSection(QLatin1String(PLScreenNames::kLiveSection)));
}

// PLCloudLoginViewController -----------------------------------------------------------------------------
PLCloudLoginViewController::PLCloudLoginViewController(QWidget *parent) : PLBaseHomeViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 20, 5, 20);
    layout->setSpacing(10);

    auto *areaRow = new QHBoxLayout;
    areaRow->addStretch(1);
    areaButton = new QPushButton(QStringLiteral("International"), this);
    // Checked stands for the international area. A click flips the state before the user has
    // chosen, so showServiceArea() sets it again from the stored value.
    areaButton->setCheckable(true);
    areaButton->setFlat(true);
    areaRow->addWidget(areaButton);
    layout->addLayout(areaRow);

    auto *accountRow = new QHBoxLayout;
    accountTextField = new QLineEdit(this);
    accountTextField->setAccessibleName(PLLocalizedString("账号"));
    account::applyLengthFilter(accountTextField, account::kAccountLength);
    showButton = new QPushButton(QStringLiteral("▾"), this);
    showButton->setCheckable(true);
    showButton->setAccessibleName(PLLocalizedString("已保存的账号"));
    showButton->setFixedWidth(36);
    accountRow->addWidget(accountTextField, 1);
    accountRow->addWidget(showButton);
    layout->addLayout(accountRow);

    accountListView = new QListWidget(this);
    accountListView->setStyleSheet(QStringLiteral("QListWidget { border: 0.5px solid rgb(225, 225, 225); }"));
    accountListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    accountListView->hide();
    layout->addWidget(accountListView);

    passwordTextField = new QLineEdit(this);
    passwordTextField->setEchoMode(QLineEdit::Password);
    passwordTextField->setPlaceholderText(QStringLiteral("密码"));
    passwordTextField->setAccessibleName(PLLocalizedString("密码"));
    account::applyLengthFilter(passwordTextField, account::kSignInPasswordLength);
    // An action of its own in place of QLineEdit's built-in clear button, which would only empty
    // the text: onClearPassword() also has to delete the saved password and reset the password
    // state.
    clearPasswordAction = passwordTextField->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton),
                                                       QLineEdit::TrailingPosition);
    clearPasswordAction->setText(PLLocalizedString("清除密码"));
    layout->addWidget(passwordTextField);

    loginButton = new QPushButton(QStringLiteral("登录"), this);
    layout->addWidget(loginButton);
    auto *links = new QHBoxLayout;
    forgotPasswordBtn = new QPushButton(QStringLiteral("忘记密码"), this);
    singUpBtn = new QPushButton(QStringLiteral("注册"), this);
    forgotPasswordBtn->setFlat(true);
    singUpBtn->setFlat(true);
    links->addWidget(forgotPasswordBtn);
    links->addStretch(1);
    links->addWidget(singUpBtn);
    layout->addLayout(links);
    layout->addStretch(1);

    connect(loginButton, &QPushButton::clicked, this, &PLCloudLoginViewController::onLoginButtonClick);
    // Connected to clicked, not toggled: the code calls setChecked() on this button while the user
    // types or picks an account, and that must not run the click handler.
    connect(showButton, &QPushButton::clicked, this, &PLCloudLoginViewController::onShowAccountButtonClick);
    connect(areaButton, &QPushButton::clicked, this, &PLCloudLoginViewController::onRightBarButtonClick);
    connect(forgotPasswordBtn, &QPushButton::clicked, this, &PLCloudLoginViewController::onForgotPasswordButtonClick);
    connect(singUpBtn, &QPushButton::clicked, this, &PLCloudLoginViewController::onSignUpButtonClick);
    connect(clearPasswordAction, &QAction::triggered, this, &PLCloudLoginViewController::onClearPassword);
}

// Defined here, where PLAccountModel is a complete type, as the smart pointer accountModel_ needs
// in order to delete it.
PLCloudLoginViewController::~PLCloudLoginViewController() = default;

QMenu *PLCloudLoginViewController::areaMenu() const
{
    return areaMenu_.data();
}

void PLCloudLoginViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("云账号登录"));
    account::styleConfirmButton(loginButton);
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    if (!storage.readLoginServiceGuideFlag()) {
        // Written before the guide is shown, so it comes up once even if the user leaves the
        // screen without closing it.
        storage.writeLoginServiceGuideFlag(true);
        const QString path = PLPublicUtil::guideImagePathWithName(QStringLiteral("login_service@2x"), "png");
        // A null pixmap makes the guide paint itself around the area button. That covers both an
        // empty path and a picture that cannot be loaded.
        auto *guide = new PLGuideView(this, areaButton, PLLocalizedString("请选择服务区"),
                                      path.isEmpty() ? QPixmap() : QPixmap(path));
        // Puts the guide above the widgets made in the constructor.
        guide->raise();
        guide->show();
        guideView_ = guide;
    }
}

void PLCloudLoginViewController::resizeEvent(QResizeEvent *event)
{
    PLBaseHomeViewController::resizeEvent(event);
    if (guideView_) {
        guideView_->setGeometry(rect());
    }
}

void PLCloudLoginViewController::initListener()
{
    // Opened with a back button (pushed), the screen has no side-menu drag.
    if (arguments_.hasBackButton) {
        PLBaseViewController::initListener();
    } else {
        PLBaseHomeViewController::initListener();
    }
    // textEdited fires for the user's input only, not for setText() or clear(). With textChanged,
    // filling in the mask for a remembered password would count as typing, and the mask would
    // replace the saved hash in usingPassword_.
    connect(accountTextField, &QLineEdit::textEdited, this, [this] { textFieldDidChange(accountTextField); });
    connect(passwordTextField, &QLineEdit::textEdited, this, [this] { textFieldDidChange(passwordTextField); });
}

void PLCloudLoginViewController::loadData()
{
    PLBaseHomeViewController::loadData();
    // Only the account name is filled in. As setText() emits no textEdited, no remembered password
    // is looked up for it here; that takes picking the account from the list or typing it.
    if (const std::optional<PLUserInfoBean> user = PLAppStorage::sharedInstance().readUserInfo()) {
        accountTextField->setText(user->username);
    }
    accountModel_ = std::make_unique<PLAccountModel>();
    showArray_ = accountModel_->readAccounts().value_or(QStringList());
    showServiceArea();
}

// The stored area is the single source for the button's check mark, its text and the account hint;
// a value other than mainland is shown as international. Call it after each change of the stored
// area.
void PLCloudLoginViewController::showServiceArea()
{
    const bool mainland = PLAppStorage::sharedInstance().readAppModel() == PLAppStorage::kAppModelMainland;
    areaButton->setChecked(!mainland);
    areaButton->setText(mainland ? PLLocalizedString("中国服务区") : QStringLiteral("International"));
    accountTextField->setPlaceholderText(mainland ? PLLocalizedString("登录账号国内提示信息")
                                                  : PLLocalizedString("登录账号国外提示信息"));
}

void PLCloudLoginViewController::onRightBarButtonClick()
{
    // A menu stays alive after it closes, since nothing deletes it then; it goes here when the
    // next one opens, or with the screen as its parent.
    delete areaMenu_.data();
    auto *menu = new QMenu(this);
    menu->setTitle(PLLocalizedString("请选择服务区"));
    menu->addSection(PLLocalizedString("请选择服务区"));
    // 0 means that nothing was chosen: the Cancel entry stores nothing but still runs
    // showServiceArea(), which undoes the button's flip from the click.
    const auto choose = [this](int model) {
        if (model != 0) {
            PLAppStorage::sharedInstance().writeAppModel(model);
        }
        showServiceArea();
    };
    connect(menu->addAction(PLLocalizedString("中国服务区")), &QAction::triggered, this,
            [choose] { choose(PLAppStorage::kAppModelMainland); });
    connect(menu->addAction(QStringLiteral("International")), &QAction::triggered, this,
            [choose] { choose(PLAppStorage::kAppModelInternational); });
    menu->addSeparator();
    connect(menu->addAction(PLLocalizedString("取消")), &QAction::triggered, this, [choose] { choose(0); });
    areaMenu_ = menu;
    // popup() returns at once, so the choice arrives later through the actions' triggered signals.
    // The menu opens at the button's lower left corner.
    menu->popup(areaButton->mapToGlobal(QPoint(0, areaButton->height())));
}

// Rebuilds the rows from showArray_, so each cell's index matches the array again; run it after
// any change of that array. Whether the list shows depends on showButton alone, so set its checked
// state first.
void PLCloudLoginViewController::reloadAccountList()
{
    accountListView->clear();
    for (int row = 0; row < showArray_.size(); ++row) {
        auto *item = new QListWidgetItem(accountListView);
        item->setSizeHint(QSize(0, PLUserInfoViewCell::kRowHeight));
        auto *cell = new PLUserInfoViewCell;
        cell->setCellWithDelegate(this, row, showArray_.at(row));
        // The list takes ownership of the cell, which is why it is made without a parent.
        accountListView->setItemWidget(item, cell);
    }
    // The list grows with the accounts up to kMaxVisibleRows and scrolls beyond that. Two accounts
    // make it two rows plus 2 pixels high.
    const int rows = std::min<int>(static_cast<int>(showArray_.size()), kMaxVisibleRows);
    accountListView->setFixedHeight(rows * PLUserInfoViewCell::kRowHeight + 2);
    accountListView->setVisible(showButton->isChecked());
}

void PLCloudLoginViewController::onShowAccountButtonClick()
{
    // The button toggled itself on the click.
    showArray_ = accountModel_ ? accountModel_->readAccounts().value_or(QStringList()) : QStringList();
    reloadAccountList();
}

// Puts the saved password into usingPassword_ and only a fixed mask into the field, so neither the
// hash nor its length is shown. isMD5_ is set because onLoginButtonClick() saves passwords already
// hashed. An account without a saved password gets an empty field. The callers check accountModel_
// first, as it is used here without a test.
void PLCloudLoginViewController::showRememberedPassword(const QString &account)
{
    isMD5_ = true;
    usingPassword_ = accountModel_->readPasswordWithAccount(account).value_or(QString());
    passwordTextField->setText(usingPassword_.isEmpty() ? QString() : QLatin1String(account::kRememberedPasswordMask));
}

void PLCloudLoginViewController::selectCellWithIndexPath(int row)
{
    if (row < 0 || row >= showArray_.size() || !accountModel_) {
        return;
    }
    const QString account = showArray_.at(row);
    accountTextField->setText(account);
    showRememberedPassword(account);
    // Unchecking the button from code emits no clicked signal, so the list has to be hidden
    // separately.
    showButton->setChecked(false);
    accountListView->hide();
}

// Removes the account from the rows shown and from the saved ones. The row check matters because
// indexes come from cells that may be older than the array. Both text fields keep what they hold.
void PLCloudLoginViewController::deleteCellWithIndexPath(int row)
{
    if (row < 0 || row >= showArray_.size() || !accountModel_) {
        return;
    }
    const QString account = showArray_.takeAt(row);
    accountModel_->deleteAccount(account);
    // Later: the row's own button is still running its click.
    QMetaObject::invokeMethod(
        this, [this] { reloadAccountList(); }, Qt::QueuedConnection);
}

// Runs for the user's own edits. Typing a password makes it plain text again, to be hashed at
// sign-in. Typing an account filters the saved ones and decides whether a remembered password
// applies.
void PLCloudLoginViewController::textFieldDidChange(QLineEdit *field)
{
    if (field == passwordTextField) {
        isMD5_ = false;
        usingPassword_ = passwordTextField->text();
        return;
    }
    if (field != accountTextField || !accountModel_) {
        return;
    }
    const QString typed = accountTextField->text();
    showArray_.clear();
    for (const QString &account : accountModel_->readAccounts().value_or(QStringList())) {
        // Matches anywhere in the name and minds upper and lower case. Empty text is contained in
        // every name, so an emptied field puts all accounts in showArray_; the check of typed
        // further down keeps the list closed then.
        if (account.contains(typed, Qt::CaseSensitive)) {
            showArray_ << account;
        }
    }
    // The remembered password is used only when the sole match equals the typed text. With "amy01"
    // and "bob" saved, "amy" lists one account but clears the password, and "amy01" fills it in.
    // Clearing in the other case keeps one account's password from being sent with another name.
    if (showArray_.size() == 1 && showArray_.first() == typed) {
        showRememberedPassword(typed);
    } else {
        isMD5_ = false;
        usingPassword_.clear();
        passwordTextField->clear();
    }
    showButton->setChecked(!typed.isEmpty() && !showArray_.isEmpty());
    reloadAccountList();
}

// Deletes the saved password of the account now in the field, then resets the state by hand,
// because clear() emits no textEdited and usingPassword_ would otherwise still hold the old
// password.
void PLCloudLoginViewController::onClearPassword()
{
    if (accountModel_) {
        accountModel_->deletePasswordWithAccount(accountTextField->text());
    }
    passwordTextField->clear();
    isMD5_ = false;
    usingPassword_.clear();
}

void PLCloudLoginViewController::onLoginButtonClick()
{
    const QString accountName = accountTextField->text();
    // Taken from usingPassword_, since the field may hold just the mask.
    QString password = usingPassword_;
    if (!PLVerifyInputUtil::verifyAccount(accountName) || !PLVerifyInputUtil::verifyOldPassword(password, QString())) {
        return;
    }
    // A remembered password is already a hash and goes out as it is; hashing it again would send a
    // different value. A typed one becomes its 32-character MD5 text here, and from then on the
    // same value is both sent and saved.
    if (!isMD5_) {
        password = Coding::md5String32(password);
    }
    TOBRProgressHUD::showLoading();
    // The reply can come after the user has left the screen, so the callback holds a guarded
    // pointer and copies of the name and password instead of using this.
    QPointer<PLCloudLoginViewController> self(this);
    PLLoginModel().loginWithAccount(accountName, password, progressHudErrorHandler(),
                                    [self, accountName, password](const TOBRHttpResponse &) {
                                        if (self && self->accountModel_) {
                                            self->accountModel_->saveAccount(accountName, password);
                                        } else {
                                            // With the screen gone, a model made on the spot still
                                            // saves the account, so the sign-in is remembered
                                            // either way.
                                            PLAccountModel().saveAccount(accountName, password);
                                        }
                                        const QString pushToken = PLAppStorage::sharedInstance().readPushToken();
                                        if (!pushToken.isEmpty()) {
                                            PLHttpApi::setMobileInfoWithMobileId(pushToken, false, true, {}, {});
                                        }
                                        TOBRProgressHUD::dismiss();
                                        // Leaving the screen needs the screen itself; when it is
                                        // already gone, only the saving, the push token and the
                                        // closing of the progress display are done.
                                        if (self) {
                                            account::showNextOrGoBack(self, self->arguments_.next);
                                        }
                                    });
}

// Shared by the sign-up and forgotten-password links. When the screen cannot be made or there is
// no navigation controller, nothing is pushed and this screen stays as it is.
void PLCloudLoginViewController::openCodeScreen(const QString &identifier)
{
    // The code screen leads to the same place after its success.
    QWidget *screen = PLMultStoryboard::instantiateWith(identifier, PLCloudLoginArguments{arguments_.next});
    if (!screen || !navigationController()) {
        delete screen;
        return;
    }
    navigationController()->pushViewController(screen, true);
}

void PLCloudLoginViewController::onForgotPasswordButtonClick()
{
    openCodeScreen(QLatin1String(PLCloudForgotPasswordViewController::kIdentifier));
}

void PLCloudLoginViewController::onSignUpButtonClick()
{
    openCodeScreen(QLatin1String(PLCloudSignUpViewController::kIdentifier));
}
