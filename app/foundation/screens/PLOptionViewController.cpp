/*
 * Shows the application's options as a column of rows, built from a table of settings with some
 * fixed rows placed among them. The constructor builds the rows, initListener connects them and
 * viewWillAppear fills in the stored values. A switch stores its new state straight away, while
 * any other setting opens a selection screen whose pick comes back through didSelectRow, with
 * choosing_ remembering the setting in question. An existing password must pass a check screen
 * before the protection choice opens.
 */
#include "foundation/screens/PLOptionViewController.h"

#include "foundation/screens/PLLockScreens.h"
#include "foundation/screens/PLTrafficStatisticsViewController.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLLockPassword.h"
#include "foundation/widgets/PLBaseSwitch.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Handed to PLLocalizedString as the key of the alert's message; it is not the wording itself.
constexpr const char *kNotificationsKey = "ENABLE-DISABLE-NOTIFICATIONS";

// A stored value that matches none of the choices gives an empty text.
QString choiceText(const PLSetting &setting, int32_t value)
{
    const int index = PLSettings::choiceIndex(setting, value);
    return index < 0 ? QString() : PLLocalizedString(setting.choices[static_cast<size_t>(index)].text);
}

} // namespace

// Setting rows appear in the order of the table. The PLSetting objects must outlive the screen,
// because the rows and click handlers keep their addresses.
PLOptionViewController::PLOptionViewController(QWidget *parent, std::span<const PLSetting *const> settings)
    : PLBaseHomeViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    // A row: its title, then what the caller puts after it (the value or a switch).
    auto rowLayout = [](QWidget *row, const char *title) {
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(16, 0, 16, 0);
        // Made without a parent: adding it to a layout already installed on the row makes the row
        // its parent.
        auto *titleText = new PLBaseItemTitleLabel;
        titleText->setText(PLLocalizedString(title));
        // The label lies over the button, so presses must pass through it or a click on the title
        // would not reach the button.
        titleText->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(titleText);
        rowLayout->addStretch();
        row->setMinimumHeight(44);
        return rowLayout;
    };
    // A button over the row's whole width, named by its title for screen readers.
    auto buttonRow = [this, rowLayout](const QString &name, const char *title, QLabel **valueLabel) {
        auto *button = new QPushButton(this);
        button->setObjectName(name);
        button->setAccessibleName(PLLocalizedString(title));
        QHBoxLayout *inside = rowLayout(button, title);
        if (valueLabel) {
            auto *value = new PLBaseItemContentLabel;
            value->setAttribute(Qt::WA_TransparentForMouseEvents);
            inside->addWidget(value);
            *valueLabel = value;
        }
        return button;
    };

    passwordButton_ = buttonRow(QStringLiteral("passwordButton"), "密码保护", &passwordLabel_);
    messagesNoDisturbView_ = buttonRow(QStringLiteral("messagesNoDisturbView"), "消息免打扰", nullptr);
    wifiConfigSupportView_ = new QWidget(this);
    wifiConfigSupportView_->setObjectName(QStringLiteral("wifiConfigSupportView"));
    auto *wifiLayout = new QHBoxLayout(wifiConfigSupportView_);
    WiFiConfigurationLabel_ = new PLBaseItemTitleLabel;
    WiFiConfigurationLabel_->setText(PLLocalizedString("Wi-Fi配置"));
    wifiLayout->addWidget(WiFiConfigurationLabel_);

    // The screen's own rows and the setting each follows; one whose setting is not in the table
    // follows the last setting.
    struct OwnRow {
        const PLSetting *after;
        QWidget *row;
    };
    // Two rows follow kRotateLock, and their order here is their order on the screen: the messages
    // row, then the Wi-Fi row.
    std::vector<OwnRow> ownRows{{&PLSettings::kPTZSpeed, passwordButton_},
                                {&PLSettings::kRotateLock, messagesNoDisturbView_},
                                {&PLSettings::kRotateLock, wifiConfigSupportView_}};
    for (const PLSetting *setting : settings) {
        SettingRow row{setting};
        // A row gets either a switch or a button with a value label. The pointers of the other
        // kind stay null, and later code tells the two apart by testing toggle.
        if (setting->kind == PLSetting::Kind::Switch) {
            auto *switchRow = new QWidget(this);
            row.toggle = new PLBaseSwitch(switchRow);
            row.toggle->setObjectName(QLatin1String(setting->rowName));
            row.toggle->setAccessibleName(PLLocalizedString(setting->title));
            row.toggle->setCheckable(true);
            rowLayout(switchRow, setting->title)->addWidget(row.toggle);
            layout->addWidget(switchRow);
        } else {
            row.button = buttonRow(QLatin1String(setting->rowName), setting->title, &row.label);
            layout->addWidget(row.button);
        }
        settingRows_.push_back(row);
        for (OwnRow &own : ownRows) {
            if (own.after == setting) {
                // The exchange leaves null behind as a mark that the row is placed, so the loop
                // after this one adds only the rows whose setting never came up.
                layout->addWidget(std::exchange(own.row, nullptr));
            }
        }
    }
    for (const OwnRow &own : ownRows) {
        if (own.row) {
            layout->addWidget(own.row);
        }
    }

    // The traffic row: its title over the figures; a click opens the traffic screen.
    trafficButton_ = new QPushButton(this);
    trafficButton_->setObjectName(QStringLiteral("flowAnalysisButton"));
    trafficButton_->setAccessibleName(PLLocalizedString("流量统计"));
    auto *trafficLayout = new QVBoxLayout(trafficButton_);
    trafficLayout->setContentsMargins(16, 8, 16, 8);
    auto *trafficTitle = new PLBaseItemTitleLabel;
    trafficTitle->setText(PLLocalizedString("流量统计"));
    trafficLayout->addWidget(trafficTitle);
    trafficFigures_ = new PLTrafficFiguresView(trafficButton_);
    trafficLayout->addWidget(trafficFigures_);
    for (QWidget *child : {static_cast<QWidget *>(trafficTitle), static_cast<QWidget *>(trafficFigures_)}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    layout->addWidget(trafficButton_);
    layout->addStretch();
}

// Rows are matched by the setting's address, not its contents, so a copy of a setting finds
// nothing.
const PLOptionViewController::SettingRow *PLOptionViewController::rowOf(const PLSetting &setting) const
{
    for (const SettingRow &row : settingRows_) {
        if (row.setting == &setting) {
            return &row;
        }
    }
    return nullptr;
}

// Null both for a setting without a row and for one shown as a switch.
QPushButton *PLOptionViewController::settingButton(const PLSetting &setting) const
{
    const SettingRow *row = rowOf(setting);
    return row ? row->button : nullptr;
}

QLabel *PLOptionViewController::settingLabel(const PLSetting &setting) const
{
    const SettingRow *row = rowOf(setting);
    return row ? row->label : nullptr;
}

PLBaseSwitch *PLOptionViewController::settingSwitch(const PLSetting &setting) const
{
    const SettingRow *row = rowOf(setting);
    return row ? row->toggle : nullptr;
}

void PLOptionViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString(PLScreenNames::kOptionSectionTitle));
    // The Wi-Fi row is built and placed but not shown; a hidden widget takes up no room in the
    // layout.
    wifiConfigSupportView_->hide();
    // The constant is a lower bound, and a larger size hint wins.
    trafficButton_->setMinimumHeight(std::max(kFlowAnalysisRowHeight, trafficButton_->sizeHint().height()));
    for (const SettingRow &row : settingRows_) {
        if (row.toggle) {
            row.toggle->awakeFromNib();
        }
    }
}

void PLOptionViewController::initListener()
{
    PLBaseHomeViewController::initListener();
    for (const SettingRow &row : settingRows_) {
        const PLSetting &setting = *row.setting;
        if (row.toggle) {
            // The captured reference is bound to the setting itself, not to the loop's row, so it
            // stays good after the loop. The signal has to be clicked and not toggled: setChecked
            // in showSetting does not emit clicked, so filling in the rows never writes back to
            // the storage.
            connect(row.toggle, &QAbstractButton::clicked, this, [this, &setting] { onSettingSwitchClick(setting); });
        } else {
            connect(row.button, &QPushButton::clicked, this, [this, &setting] { onSettingButtonClick(setting); });
        }
    }
    connect(passwordButton_, &QPushButton::clicked, this, &PLOptionViewController::onPasswordProtectionClick);
    connect(messagesNoDisturbView_, &QPushButton::clicked, this, &PLOptionViewController::onMessagesNoDisturbClick);
    connect(trafficButton_, &QPushButton::clicked, this, &PLOptionViewController::onFlowAnalysisClick);
}

// For a switch any value other than 0 counts as on; other settings show the text of the matching
// choice.
void PLOptionViewController::showSetting(const SettingRow &row)
{
    const int32_t value = PLAppStorage::sharedInstance().setting(*row.setting);
    if (row.toggle) {
        row.toggle->setChecked(value != 0);
        row.toggle->updateColor();
    } else {
        row.label->setText(choiceText(*row.setting, value));
    }
}

// Everything is read anew on each appearance, because the screens opened from here can change the
// password while this one is covered.
void PLOptionViewController::viewWillAppear()
{
    PLBaseHomeViewController::viewWillAppear();
    const int type = PLLockPassword::standard().passwordType();
    // Stays in place for any type other than the two tested below.
    const char *state = "状态：无密码保护";
    if (type == PLLockPassword::kPasswordTypeText) {
        state = "状态：数字密码保护中";
    } else if (type == PLLockPassword::kPasswordTypeGesture) {
        state = "状态：手势密码保护中";
    }
    passwordLabel_->setText(PLLocalizedString(QString::fromUtf8(state)));
    for (const SettingRow &row : settingRows_) {
        showSetting(row);
    }
}

// The texts are listed in the order of setting.choices, which lets didSelectRow use the row number
// as an index into the same choices.
void PLOptionViewController::onSettingButtonClick(const PLSetting &setting)
{
    QStringList texts;
    for (const PLSettingChoice &choice : setting.choices) {
        texts << PLLocalizedString(choice.text);
    }
    // Negative when the stored value matches no choice.
    const int32_t chosen = PLSettings::choiceIndex(setting, PLAppStorage::sharedInstance().setting(setting));
    QWidget *select =
        PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kSelectScreen),
                                          PLSelectArguments{texts, chosen, PLLocalizedString(setting.title), this});
    PLBaseNavigationController *navigation = navigationController();
    if (!select || !navigation) {
        delete select;
        return;
    }
    // Set only once the selection screen is certain to be pushed, so a failed opening does not
    // change which setting a pick applies to.
    choosing_ = &setting;
    navigation->pushViewController(select, true);
}

// Stores the picked value and updates the row at once. With three choices, rows 0 to 2 are taken,
// while -1 and 3 are ignored, as is any pick before a selection was opened. choosing_ stays set
// afterwards, so another pick from the same list works too.
void PLOptionViewController::didSelectRow(int64_t row)
{
    const SettingRow *shown = choosing_ ? rowOf(*choosing_) : nullptr;
    if (!shown || row < 0 || row >= static_cast<int64_t>(choosing_->choices.size())) {
        return;
    }
    const PLSetting &setting = *choosing_;
    const int32_t value = setting.choices[static_cast<size_t>(row)].value;
    PLAppStorage::sharedInstance().setSetting(setting, value);
    // The label exists because choosing_ is only ever set from rows with a button, and those have
    // one.
    shown->label->setText(choiceText(setting, value));
    // The test may be absent. It is given the new value, so one choice can bring up the note and
    // another not.
    if (setting.waitsForNextStart && setting.waitsForNextStart(value)) {
        TOBRToast::showWithText(PLLocalizedString(setting.nextStartNote));
    }
}

// A checkable button flips before it emits clicked, so isChecked() is already the new state. It is
// stored as 1 or 0, in line with the test against 0 in showSetting.
void PLOptionViewController::onSettingSwitchClick(const PLSetting &setting)
{
    if (PLBaseSwitch *toggle = settingSwitch(setting)) {
        toggle->updateColor();
        PLAppStorage::sharedInstance().setSetting(setting, toggle->isChecked() ? 1 : 0);
    }
}

// The type is read at the click, not taken from the label, and decides which check comes first.
// With no password set there is nothing to check and the choice opens directly.
void PLOptionViewController::onPasswordProtectionClick()
{
    const int type = PLLockPassword::standard().passwordType();
    const char *identifier = nullptr;
    if (type == PLLockPassword::kPasswordTypeGesture) {
        identifier = PLGeustruePWDCheckViewController::kIdentifier;
    } else if (type == PLLockPassword::kPasswordTypeText) {
        identifier = PLTextPWDCheckViewController::kIdentifier;
    } else {
        pushPasswordProtection();
        return;
    }
    PLBaseNavigationController *navigation = navigationController();
    QWidget *screen =
        PLMultStoryboard::instantiateWith(QLatin1String(identifier), PLPasswordCheckArguments{true, this, this});
    if (!navigation || !screen) {
        delete screen;
        return;
    }
    navigation->pushViewController(screen, true);
}

// Reached directly or after a passed check. In the second case the check screen stays in the stack
// beneath the choice, whose back button steps over it.
void PLOptionViewController::pushPasswordProtection()
{
    PLBaseNavigationController *navigation = navigationController();
    QWidget *screen = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
        QLatin1String(PLPasswordProtectionViewController::kIdentifier));
    if (!navigation || !screen) {
        delete screen;
        return;
    }
    navigation->pushViewController(screen, true);
}

void PLOptionViewController::onTextPWDCheckResult(bool result, QWidget *checkScreen)
{
    Q_UNUSED(checkScreen);
    // A failed check needs nothing here: the check screen shows its own message and waits for
    // another try.
    if (result) {
        pushPasswordProtection();
    }
}

void PLOptionViewController::onGeustruePWDCheckResult(bool result, QWidget *checkScreen)
{
    Q_UNUSED(checkScreen);
    if (result) {
        pushPasswordProtection();
    }
}

void PLOptionViewController::onMessagesNoDisturbClick()
{
    // Keeps a second click from putting another alert on top of the first.
    if (noDisturbAlert_) {
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::NoIcon, PLLocalizedString(QStringLiteral("系统提示")),
                                  PLLocalizedString(kNotificationsKey), QMessageBox::NoButton, window());
    alert->addButton(PLLocalizedString(QStringLiteral("确定")), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    noDisturbAlert_ = alert;
    // Returns at once instead of waiting for the answer, which is why the alert lives on the heap
    // and deletes itself when closed.
    alert->open();
}

void PLOptionViewController::onFlowAnalysisClick()
{
    PLBaseNavigationController *navigation = navigationController();
    QWidget *screen = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
        QLatin1String(PLTrafficStatisticsViewController::kIdentifier));
    if (!navigation || !screen) {
        // Without a navigation controller the screen has nowhere to go and is freed here; deleting
        // null is harmless.
        delete screen;
        return;
    }
    navigation->pushViewController(screen, true);
}
