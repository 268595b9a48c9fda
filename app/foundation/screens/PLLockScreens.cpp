/*
 * Lets the user set, check and remove the application lock's password, drawn or typed. The stored
 * password is reached through PLLockPassword::standard(). The setting screens write only after two
 * equal entries and then go back through PLPopToOptionViewController. The check screens take a
 * snapshot in initData, compare entries with it and tell a delegate the outcome; what follows a
 * match is up to the delegate. Their arguments must arrive before initViews, which reads the back
 * button's flag. The protection choice opens a setting screen or removes the password.
 */
#include "foundation/screens/PLLockScreens.h"

#include "foundation/screens/PLOptionViewController.h"

#include "foundation/PLLocalization.h"
#include "foundation/PLStringUtil.h"
#include "foundation/TOBRLogger.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// The field's validator uses this as a limit on where a change may begin; the digit screens
// compare the whole length with it before they save or verify.
constexpr qsizetype kMaxDigits = 6;

// The text itself is what PLLocalizedString looks up, so rewording a message at a call also
// changes its lookup.
void toast(const char *text)
{
    TOBRToast::showWithText(PLLocalizedString(QString::fromUtf8(text)));
}

// Judges a change by where it begins. QValidator is only given the new text, so the last accepted
// text is kept here for comparison. The field is the parent and deletes the validator, which
// setValidator alone would not do.
class DigitPasswordValidator : public QValidator {
public:
    explicit DigitPasswordValidator(QLineEdit *field) : QValidator(field), accepted_(field->text())
    {
        // The field holds the changed text while it asks: keep the text before the change.
        QObject::connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { accepted_ = text; });
    }

    State validate(QString &input, int &pos) const override
    {
        Q_UNUSED(pos);
        for (const QChar c : input) {
            // Only ASCII digits pass; QChar::isDigit would also let in the digits of other
            // scripts.
            if (c < u'0' || c > u'9') {
                return Invalid;
            }
        }
        // Deletions pass even while the text is over six digits, so a long paste can be shortened.
        // Enter lands here too: the field has its unchanged text validated before it emits
        // returnPressed, the sizes are equal, and the signal reaches the screen even for an empty
        // field.
        if (input.size() <= accepted_.size()) {
            return Acceptable;
        }
        // The end of the common prefix is taken as the place of the change. accepted_ is shorter
        // than input here, so input[start] stays in range.
        qsizetype start = 0;
        while (start < accepted_.size() && accepted_[start] == input[start]) {
            ++start;
        }
        // With 123456 held, typing 7 at the end gives start 6 and is refused. Typing 9 after the 2
        // gives 1293456 with start 2, which gets in at seven digits, and pasting 12345678 into an
        // empty field gets in with start 0.
        return start < kMaxDigits ? Acceptable : Invalid;
    }

private:
    QString accepted_;
};

void styleOkButton(QPushButton *button)
{
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: #8abff5; color: white; border: none; }"
                                         "QPushButton:pressed { background-color: #4a96e5; }"));
    button->setMinimumHeight(44);
}

QPushButton *makeBackButton(QWidget *parent)
{
    auto *button = new QPushButton(QStringLiteral("返回"), parent);
    button->setObjectName(QStringLiteral("backButton"));
    return button;
}

// The stretches on both sides keep the view in the middle. The view is a child of the screen,
// while the row is handed over to the layout.
GesturePwdView *centredPatternView(QVBoxLayout *layout, QWidget *parent)
{
    auto *view = new GesturePwdView(parent);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(view);
    row->addStretch();
    layout->addLayout(row);
    return view;
}

} // namespace

bool PLPopToOptionViewController(PLBaseNavigationController *navigation)
{
    if (!navigation) {
        return false;
    }
    const QList<QWidget *> stack = navigation->viewControllers();
    int options = -1;
    for (int i = 0; i < stack.size(); ++i) {
        if (qobject_cast<PLOptionViewController *>(stack[i])) {
            options = i;
            break;
        }
    }
    // This case has to leave here: with options at -1 the loop below would go on popping until no
    // screen was left.
    if (options < 0) {
        return navigation->popViewControllerAnimated(true);
    }
    bool moved = false;
    // With the options screen at index 0 and three screens in the stack, two pops bring the count
    // to 1 and the loop ends. A pop that returns false ends it as well, so a refused pop cannot
    // loop forever. If the options screen is already on top, nothing is popped and the result is
    // false.
    while (navigation->count() > options + 1 && navigation->popViewControllerAnimated(true)) {
        moved = true;
    }
    return moved;
}

void PLSetupDigitPasswordField(QLineEdit *field)
{
    field->setEchoMode(QLineEdit::Password);
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // The validator starts from the text the field holds now. Each call creates another one, so a
    // field is set up once, from its screen's initViews.
    field->setValidator(new DigitPasswordValidator(field));
}

// Setting a gesture ---------------------------------------------------------------------------------

PLModifyGesturePasswordViewController::PLModifyGesturePasswordViewController(QWidget *parent)
    : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 24, 16, 24);
    minPWDView_ = centredPatternView(layout, this);
    minPWDView_->setObjectName(QStringLiteral("minPWDView"));
    titleLabel_ = new QLabel(QStringLiteral("请绘制解锁图案"), this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel_);
    maxPWDView_ = centredPatternView(layout, this);
    maxPWDView_->setObjectName(QStringLiteral("maxPWDView"));
    layout->addStretch();
}

// The preview takes no touches and only displays. It gets an empty pattern until a first drawing
// exists.
QVariantMap PLModifyGesturePasswordViewController::previewOptions(const QString &pattern)
{
    return {{QLatin1String(kPwdOptionInitPassword), pattern},
            {QLatin1String(kPwdOptionViewCanTouched), false},
            {QLatin1String(kPwdOptionInCircleR), 2},
            {QLatin1String(kPwdOptionOutCircleR), 5},
            {QLatin1String(kPwdOptionOutCircleBorderWidth), 1.5},
            {QLatin1String(kPwdOptionConnectLineWidth), 1},
            {QLatin1String(kPwdOptionCircleHSpaceWidth), 1.5},
            {QLatin1String(kPwdOptionCircleVSpaceWidth), 1.5}};
}

// Only the large view reports to this screen; the small one has no delegate and just mirrors the
// first drawing.
void PLModifyGesturePasswordViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("手势密码"));
    isFirst_ = true;
    maxPWDView_->setOptions({});
    maxPWDView_->setDelegate(this);
    minPWDView_->setOptions(previewOptions(QString()));
    minPWDView_->setDelegate(nullptr);
}

// Goes back to waiting for a first drawing after a mismatch, a failed save or a pattern that is
// too short. The title and preview are reset along with isFirst_, as they would otherwise still
// show a drawing that no longer counts.
void PLModifyGesturePasswordViewController::startOver()
{
    isFirst_ = true;
    pwd1_.clear();
    maxPWDView_->resetView();
    titleLabel_->setText(PLLocalizedString(QStringLiteral("请绘制解锁图案")));
    minPWDView_->setOptions(previewOptions(QString()));
}

// Runs once for each accepted drawing, and isFirst_ tells which of the two passes it belongs to.
// The first drawing is only remembered and previewed; nothing is stored until the second one
// equals it.
void PLModifyGesturePasswordViewController::onGesturePwdViewSelected(GesturePwdView *view, const QString &password,
                                                                     int length)
{
    Q_UNUSED(view);
    Q_UNUSED(length);
    if (isFirst_) {
        isFirst_ = false;
        pwd1_ = password;
        maxPWDView_->resetView();
        titleLabel_->setText(PLLocalizedString(QStringLiteral("再次绘制解锁图案")));
        minPWDView_->setOptions(previewOptions(pwd1_));
        return;
    }
    pwd2_ = password;
    // A mismatch discards both drawings, since either of them may be the wrong one.
    if (pwd2_ != pwd1_) {
        toast("两次绘制图案不一致，请重新绘制！");
        startOver();
        return;
    }
    if (!PLLockPassword::standard().setPassword(PLLockPassword::kPasswordTypeGesture, pwd2_)) {
        toast("设置失败");
        startOver();
        return;
    }
    toast("手势密码设置成功！");
    // This stays last because it takes the screen off the stack; no member is used after it.
    PLPopToOptionViewController(navigationController());
}

// The view decides that a pattern is too short. Even when this happens on the repeat, the first
// drawing is dropped too and both have to be made again.
void PLModifyGesturePasswordViewController::onGesturePwdViewErrorSelect(GesturePwdView *view)
{
    Q_UNUSED(view);
    toast("至少连接4个点，请重新绘制！");
    startOver();
}

// Gesture check -------------------------------------------------------------------------------------

PLGeustruePWDCheckViewController::PLGeustruePWDCheckViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 24, 16, 24);
    backButton_ = makeBackButton(this);
    layout->addWidget(backButton_, 0, Qt::AlignLeft);
    auto *title = new QLabel(QStringLiteral("请绘制解锁图案"), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    maxPWDView_ = centredPatternView(layout, this);
    maxPWDView_->setObjectName(QStringLiteral("maxPWDView"));
    layout->addStretch();
    connect(backButton_, &QPushButton::clicked, this, [this] { onNavigationBackButtonClick(); });
}

// Drawings are verified against this snapshot, which is read again only after a match.
void PLGeustruePWDCheckViewController::initData()
{
    PLBaseViewController::initData();
    pwd_ = PLLockPassword::standard().stored();
}

void PLGeustruePWDCheckViewController::initViews()
{
    PLBaseViewController::initViews();
    backButton_->setVisible(isShowBackButton_);
    maxPWDView_->setOptions({});
    maxPWDView_->setDelegate(this);
}

void PLGeustruePWDCheckViewController::onGesturePwdViewSelected(GesturePwdView *view, const QString &password,
                                                                int length)
{
    Q_UNUSED(view);
    Q_UNUSED(length);
    if (PLLockPassword::standard().verify(pwd_, password)) {
        // Reading the snapshot again means that a further drawing on this screen is compared with
        // what is stored by then.
        pwd_ = PLLockPassword::standard().stored();
        // The screen does not close itself on a match: without a delegate nothing more happens.
        if (delegate_) {
            delegate_->onGeustruePWDCheckResult(true, this);
        }
        return;
    }
    toast("密码不正确，请重新绘制！");
    // The view is cleared before the delegate hears of the failure, so it is already waiting for
    // the next drawing.
    maxPWDView_->resetView();
    if (delegate_) {
        delegate_->onGeustruePWDCheckResult(false, this);
    }
}

// A pattern that is too short is not a failed check: it is never verified and the delegate is not
// told.
void PLGeustruePWDCheckViewController::onGesturePwdViewErrorSelect(GesturePwdView *view)
{
    Q_UNUSED(view);
    toast("至少连接4个点，请重新绘制！");
    maxPWDView_->resetView();
}

// Setting digits ------------------------------------------------------------------------------------

PLModifyTextPasswordViewController::PLModifyTextPasswordViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 24, 16, 24);
    pwd1TextField_ = new PLBaseTextField(this);
    pwd1TextField_->setObjectName(QStringLiteral("pwd1TextField"));
    pwd1TextField_->setPlaceholderText(QStringLiteral("请输入新密码"));
    pwd1TextField_->setAccessibleName(PLLocalizedString("新密码"));
    pwd2TextField_ = new PLBaseTextField(this);
    pwd2TextField_->setObjectName(QStringLiteral("pwd2TextField"));
    pwd2TextField_->setPlaceholderText(QStringLiteral("请再次输入新密码"));
    pwd2TextField_->setAccessibleName(PLLocalizedString("确认密码"));
    okButton_ = new QPushButton(QStringLiteral("确定"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    layout->addWidget(pwd1TextField_);
    layout->addWidget(pwd2TextField_);
    layout->addWidget(okButton_);
    layout->addStretch();
}

void PLModifyTextPasswordViewController::initViews()
{
    PLBaseViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString("数字密码"));
    PLSetupDigitPasswordField(pwd1TextField_);
    PLSetupDigitPasswordField(pwd2TextField_);
    styleOkButton(okButton_);
}

void PLModifyTextPasswordViewController::initListener()
{
    PLBaseViewController::initListener();
    // Enter in the first field only moves on to the second; Enter there does the same as the
    // button.
    connect(pwd1TextField_, &QLineEdit::returnPressed, pwd2TextField_, [this] { pwd2TextField_->setFocus(); });
    connect(pwd2TextField_, &QLineEdit::returnPressed, this, &PLModifyTextPasswordViewController::onClickOkButton);
    connect(okButton_, &QPushButton::clicked, this, &PLModifyTextPasswordViewController::onClickOkButton);
}

// Each failed test returns before anything is stored. The tests on the first field come before the
// comparison, so an empty or overlong entry gets its own message rather than the mismatch one.
void PLModifyTextPasswordViewController::onClickOkButton()
{
    const QString first = pwd1TextField_->text();
    const QString second = pwd2TextField_->text();
    if (NSStringVerify::isEmpty(first)) {
        toast("新密码不能为空，请重新输入！");
        pwd1TextField_->clear();
        return;
    }
    // The validator can let a longer text in, so the length is tested here: six digits pass, seven
    // are refused. Testing the first field is enough because the second must equal it below.
    if (first.size() > kMaxDigits) {
        toast("新密码长度错误，请重新输入！");
        pwd1TextField_->clear();
        return;
    }
    if (first != second) {
        toast("密码输入不一致，请重新输入！");
        pwd1TextField_->clear();
        pwd2TextField_->clear();
        return;
    }
    // After a failed save both fields keep their text, so the button can simply be pressed again.
    if (!PLLockPassword::standard().setPassword(PLLockPassword::kPasswordTypeText, second)) {
        toast("设置失败");
        return;
    }
    toast("数字密码设置成功！");
    PLPopToOptionViewController(navigationController());
}

// Digit check ---------------------------------------------------------------------------------------

PLTextPWDCheckViewController::PLTextPWDCheckViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 24, 16, 24);
    backButton_ = makeBackButton(this);
    layout->addWidget(backButton_, 0, Qt::AlignLeft);
    pwdTextField_ = new PLBaseTextField(this);
    pwdTextField_->setObjectName(QStringLiteral("pwdTextField"));
    pwdTextField_->setPlaceholderText(QStringLiteral("请输入密码"));
    pwdTextField_->setAccessibleName(PLLocalizedString("密码"));
    okButton_ = new QPushButton(QStringLiteral("确定"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    layout->addWidget(pwdTextField_);
    layout->addWidget(okButton_);
    layout->addStretch();
}

void PLTextPWDCheckViewController::initData()
{
    PLBaseViewController::initData();
    password_ = PLLockPassword::standard().stored();
}

void PLTextPWDCheckViewController::initViews()
{
    PLBaseViewController::initViews();
    PLSetupDigitPasswordField(pwdTextField_);
    styleOkButton(okButton_);
    backButton_->setVisible(isShowBackButton_);
}

void PLTextPWDCheckViewController::initListener()
{
    PLBaseViewController::initListener();
    connect(pwdTextField_, &QLineEdit::returnPressed, this, &PLTextPWDCheckViewController::onClickOKButton);
    connect(okButton_, &QPushButton::clicked, this, &PLTextPWDCheckViewController::onClickOKButton);
    connect(backButton_, &QPushButton::clicked, this, [this] { onNavigationBackButtonClick(); });
}

// Empty and overlong entries are turned away before verify and without a word to the delegate, so
// it hears only about entries that were really compared.
void PLTextPWDCheckViewController::onClickOKButton()
{
    const QString text = pwdTextField_->text();
    if (NSStringVerify::isEmpty(text)) {
        toast("密码不能为空，请重新输入！");
        pwdTextField_->clear();
        return;
    }
    if (text.size() > kMaxDigits) {
        toast("密码长度错误，请重新输入！");
        pwdTextField_->clear();
        return;
    }
    if (PLLockPassword::standard().verify(password_, text)) {
        // As in the gesture check, the snapshot is renewed before the delegate runs.
        password_ = PLLockPassword::standard().stored();
        if (delegate_) {
            delegate_->onTextPWDCheckResult(true, this);
        }
        return;
    }
    toast("密码不正确，请重新输入！");
    pwdTextField_->clear();
    if (delegate_) {
        delegate_->onTextPWDCheckResult(false, this);
    }
}

// Protection choice ---------------------------------------------------------------------------------

PLPasswordProtectionViewController::PLPasswordProtectionViewController(QWidget *parent) : PLBaseViewController(parent)
{
    navigationTitleLabel()->setText(PLLocalizedString("密码保护"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 24, 16, 24);
    noneButton_ = new QPushButton(QStringLiteral("无密码保护"), this);
    noneButton_->setObjectName(QStringLiteral("noneButton"));
    textButton_ = new QPushButton(QStringLiteral("数字密码"), this);
    textButton_->setObjectName(QStringLiteral("textButton"));
    gestureButton_ = new QPushButton(QStringLiteral("手势密码"), this);
    gestureButton_->setObjectName(QStringLiteral("gestureButton"));
    layout->addWidget(noneButton_);
    layout->addWidget(textButton_);
    layout->addWidget(gestureButton_);
    layout->addStretch();
    connect(noneButton_, &QPushButton::clicked, this, &PLPasswordProtectionViewController::onClickNoneBtn);
    connect(textButton_, &QPushButton::clicked, this,
            [this] { open(PLModifyTextPasswordViewController::kIdentifier); });
    connect(gestureButton_, &QPushButton::clicked, this,
            [this] { open(PLModifyGesturePasswordViewController::kIdentifier); });
}

// The new screen belongs to this function until it is pushed.
void PLPasswordProtectionViewController::open(const char *identifier)
{
    PLBaseNavigationController *navigation = navigationController();
    QWidget *screen = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(QLatin1String(identifier));
    if (!navigation || !screen) {
        // Covers both failures: a screen with no navigation controller to take it is freed, and
        // deleting null does nothing.
        delete screen;
        return;
    }
    navigation->pushViewController(screen, true);
}

// Takes effect at once, with no question asked. The options screen has any existing password
// checked before it opens this choice.
void PLPasswordProtectionViewController::onClickNoneBtn()
{
    PLLockPassword::standard().removePassword();
    PLPopToOptionViewController(navigationController());
}

// The check screen may still lie underneath. With options, check and this choice in the stack,
// back takes two steps to the options instead of one to the check. Without an options screen the
// button does nothing, unlike the single step PLPopToOptionViewController would take.
void PLPasswordProtectionViewController::onNavigationBackButtonClick()
{
    PLBaseNavigationController *navigation = navigationController();
    if (!navigation) {
        return;
    }
    for (QWidget *screen : navigation->viewControllers()) {
        if (qobject_cast<PLOptionViewController *>(screen)) {
            PLPopToOptionViewController(navigation);
            // The walk must end here, since the pops have just changed the stack it was going
            // through.
            return;
        }
    }
}
