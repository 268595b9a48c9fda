#include "foundation/screens/PLOptionViewController.h"

#include "foundation/screens/PLLockScreens.h"
#include "foundation/screens/PLTrafficStatisticsViewController.h"

#include "foundation/PLAppStorage.h"
#include "foundation/PLLanguage.h"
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

namespace {

constexpr const char *kNotificationsKey = "ENABLE-DISABLE-NOTIFICATIONS";

int indexOfValue(const std::vector<PLAppStorage::Option> &options, int32_t value)
{
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].value == value) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

QStringList texts(const std::vector<PLAppStorage::Option> &options)
{
    QStringList list;
    for (const PLAppStorage::Option &option : options) {
        list << QString::fromUtf8(option.text);
    }
    return list;
}

} // namespace

PLOptionViewController::PLOptionViewController(QWidget *parent) : PLBaseHomeViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    // A row: a button over its whole width holding the title and the value.
    auto row = [this, layout](const QString &name, const QString &title, QLabel **titleLabel, QLabel **valueLabel) {
        auto *button = new QPushButton(this);
        button->setObjectName(name);
        button->setAccessibleName(PLLocalizedString(title)); // the row's title, for screen readers
        button->setMinimumHeight(44);
        auto *rowLayout = new QHBoxLayout(button);
        rowLayout->setContentsMargins(16, 0, 16, 0);
        auto *titleText = new PLBaseItemTitleLabel;
        titleText->setText(title);
        titleText->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(titleText);
        rowLayout->addStretch();
        auto *value = new PLBaseItemContentLabel;
        value->setAttribute(Qt::WA_TransparentForMouseEvents);
        rowLayout->addWidget(value);
        layout->addWidget(button);
        if (titleLabel) {
            *titleLabel = titleText;
        }
        if (valueLabel) {
            *valueLabel = value;
        }
        return button;
    };
    captureModeButton_ = row(QStringLiteral("captureModeButton"), QStringLiteral("抓拍张数"), &captureModeTitleLabel_,
                             &captureModeLabel_);
    instantPlaybackTimeButton_ = row(QStringLiteral("instantPlaybackTimeButton"), QStringLiteral("即时回放时间"),
                                     &instantPlaybackTimeTitleLabel_, &instantPlaybackTimeLabel_);
    PTZRevolutionsButton_ = row(QStringLiteral("PTZRevolutionsButton"), QStringLiteral("云台转速"),
                                &PTZRevolutionsTitleLabel_, &PTZRevolutions_);
    passwordButton_ = row(QStringLiteral("passwordButton"), QStringLiteral("密码保护"), nullptr, &passwordLabel_);

    auto *rotateRow = new QWidget(this);
    auto *rotateLayout = new QHBoxLayout(rotateRow);
    rotateLayout->setContentsMargins(16, 0, 16, 0);
    auto *rotateTitle = new PLBaseItemTitleLabel;
    rotateTitle->setText(QStringLiteral("锁定屏幕方向"));
    rotateLayout->addWidget(rotateTitle);
    rotateLayout->addStretch();
    rotateSwitch_ = new PLBaseSwitch(rotateRow);
    rotateSwitch_->setObjectName(QStringLiteral("rotateSwitch"));
    rotateSwitch_->setAccessibleName(PLLocalizedString(QStringLiteral("锁定屏幕方向")));
    rotateSwitch_->setCheckable(true);
    rotateLayout->addWidget(rotateSwitch_);
    rotateRow->setMinimumHeight(44);
    layout->addWidget(rotateRow);

    messagesNoDisturbView_ =
        row(QStringLiteral("messagesNoDisturbView"), QStringLiteral("消息免打扰"), nullptr, nullptr);

    wifiConfigSupportView_ = new QWidget(this);
    wifiConfigSupportView_->setObjectName(QStringLiteral("wifiConfigSupportView"));
    auto *wifiLayout = new QHBoxLayout(wifiConfigSupportView_);
    WiFiConfigurationLabel_ = new PLBaseItemTitleLabel;
    WiFiConfigurationLabel_->setText(QStringLiteral("Wi-Fi配置"));
    wifiLayout->addWidget(WiFiConfigurationLabel_);
    layout->addWidget(wifiConfigSupportView_);

    languageButton_ =
        row(QStringLiteral("languageButton"), QStringLiteral("语言"), &languageTitleLabel_, &languageLabel_);

    // The traffic row: its title over the figures; a click opens the traffic screen.
    trafficButton_ = new QPushButton(this);
    trafficButton_->setObjectName(QStringLiteral("flowAnalysisButton"));
    trafficButton_->setAccessibleName(PLLocalizedString("流量统计"));
    auto *trafficLayout = new QVBoxLayout(trafficButton_);
    trafficLayout->setContentsMargins(16, 8, 16, 8);
    auto *trafficTitle = new PLBaseItemTitleLabel;
    trafficTitle->setText(QStringLiteral("流量统计"));
    trafficLayout->addWidget(trafficTitle);
    trafficFigures_ = new PLTrafficFiguresView(trafficButton_);
    trafficLayout->addWidget(trafficFigures_);
    for (QWidget *child : {static_cast<QWidget *>(trafficTitle), static_cast<QWidget *>(trafficFigures_)}) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    layout->addWidget(trafficButton_);
    layout->addStretch();
}

void PLOptionViewController::initData()
{
    PLBaseHomeViewController::initData();
    captureModeData_ = texts(PLAppStorage::captureNumOptions());
    instantPlaybackTimeData_ = texts(PLAppStorage::instantPlaybackOptions());
    PTZRevolutionData_ = texts(PLAppStorage::ptzRevolutionOptions());
}

void PLOptionViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    navigationTitleLabel()->setText(PLLocalizedString(QStringLiteral("本地配置")));
    wifiConfigSupportView_->hide();
    trafficButton_->setMinimumHeight(std::max(kFlowAnalysisRowHeight, trafficButton_->sizeHint().height()));
    rotateSwitch_->awakeFromNib();
}

void PLOptionViewController::initListener()
{
    PLBaseHomeViewController::initListener();
    connect(captureModeButton_, &QPushButton::clicked, this, &PLOptionViewController::onCaptureModeButtonClick);
    connect(instantPlaybackTimeButton_, &QPushButton::clicked, this,
            &PLOptionViewController::onInstantPlaybackTimeButtonClick);
    connect(PTZRevolutionsButton_, &QPushButton::clicked, this, &PLOptionViewController::onPTZRevolutionsButtonClick);
    connect(passwordButton_, &QPushButton::clicked, this, &PLOptionViewController::onPasswordProtectionClick);
    connect(rotateSwitch_, &QAbstractButton::clicked, this, &PLOptionViewController::rotateSwitchBtnClicked);
    connect(messagesNoDisturbView_, &QPushButton::clicked, this, &PLOptionViewController::onMessagesNoDisturbClick);
    connect(trafficButton_, &QPushButton::clicked, this, &PLOptionViewController::onFlowAnalysisClick);
    connect(languageButton_, &QPushButton::clicked, this, &PLOptionViewController::onLanguageButtonClick);
}

void PLOptionViewController::loadData()
{
    PLBaseHomeViewController::loadData();
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    captureModeLabel_->setText(QStringLiteral("%1x").arg(storage.readCaptureNum()));
    instantPlaybackTimeLabel_->setText(QStringLiteral("%1s").arg(storage.readInstantPlaybackTime()));
    PTZRevolutions_->setText(QString::number(storage.readPTZRevolutions()));
    languageLabel_->setText(languageChoices().at(static_cast<int>(PLLanguage::storedChoice(storage.userDefaults()))));
}

QStringList PLOptionViewController::languageChoices()
{
    // The languages' own names, the same in either interface.
    return {PLLocalizedString("跟随系统"), QStringLiteral("中文"), QStringLiteral("English")};
}

void PLOptionViewController::onLanguageButtonClick()
{
    openSelect(kSelectLanguage, languageChoices(),
               static_cast<int>(PLLanguage::storedChoice(PLAppStorage::sharedInstance().userDefaults())),
               languageTitleLabel_->text());
}

void PLOptionViewController::viewWillAppear()
{
    PLBaseHomeViewController::viewWillAppear();
    const int type = PLLockPassword::standard().passwordType();
    const char *state = "状态：无密码保护";
    if (type == PLLockPassword::kPasswordTypeText) {
        state = "状态：数字密码保护中";
    } else if (type == PLLockPassword::kPasswordTypeGesture) {
        state = "状态：手势密码保护中";
    }
    passwordLabel_->setText(PLLocalizedString(QString::fromUtf8(state)));
    rotateSwitch_->setChecked(PLAppStorage::sharedInstance().readRotateFlag());
    rotateSwitch_->updateColor();
}

void PLOptionViewController::openSelect(uint64_t type, const QStringList &list, int selectedIndex, const QString &title)
{
    currentSelectType_ = type;
    QWidget *select = PLMultStoryboard::instantiateWith(QLatin1String(PLScreenNames::kSelectScreen),
                                                        PLSelectArguments{list, selectedIndex, title, this});
    PLBaseNavigationController *navigation = navigationController();
    if (!select || !navigation) {
        delete select;
        return;
    }
    navigation->pushViewController(select, true);
}

void PLOptionViewController::onCaptureModeButtonClick()
{
    openSelect(0, captureModeData_,
               indexOfValue(PLAppStorage::captureNumOptions(), PLAppStorage::sharedInstance().readCaptureNum()),
               captureModeTitleLabel_->text());
}

void PLOptionViewController::onInstantPlaybackTimeButtonClick()
{
    openSelect(
        1, instantPlaybackTimeData_,
        indexOfValue(PLAppStorage::instantPlaybackOptions(), PLAppStorage::sharedInstance().readInstantPlaybackTime()),
        instantPlaybackTimeTitleLabel_->text());
}

void PLOptionViewController::onPTZRevolutionsButtonClick()
{
    openSelect(2, PTZRevolutionData_,
               indexOfValue(PLAppStorage::ptzRevolutionOptions(), PLAppStorage::sharedInstance().readPTZRevolutions()),
               PTZRevolutionsTitleLabel_->text());
}

void PLOptionViewController::didSelectRow(int64_t row)
{
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    auto pick = [row](const std::vector<PLAppStorage::Option> &options) -> const PLAppStorage::Option * {
        return row >= 0 && row < static_cast<int64_t>(options.size()) ? &options[static_cast<size_t>(row)] : nullptr;
    };
    if (currentSelectType_ == 0) {
        if (const auto *option = pick(PLAppStorage::captureNumOptions())) {
            captureModeLabel_->setText(QString::fromUtf8(option->text));
            storage.writeCaptureNum(option->value);
        }
    } else if (currentSelectType_ == 1) {
        if (const auto *option = pick(PLAppStorage::instantPlaybackOptions())) {
            instantPlaybackTimeLabel_->setText(QString::fromUtf8(option->text));
            storage.writeInstantPlaybackTime(option->value);
        }
    } else if (currentSelectType_ == kSelectLanguage) {
        if (row >= 0 && row < languageChoices().size()) {
            const auto choice = static_cast<PLLanguageChoice>(row);
            PLLanguage::saveChoice(storage.userDefaults(), choice);
            languageLabel_->setText(languageChoices().at(static_cast<int>(row)));
            // The screens took their texts when they were made: a new language shows from the next start.
            if (PLLanguage::resolve(choice, PLLanguage::systemLanguage()) != PLLanguage::current()) {
                TOBRToast::showWithText(PLLocalizedString(kLanguageNextStartText));
            }
        }
    } else if (currentSelectType_ == 2) {
        if (const auto *option = pick(PLAppStorage::ptzRevolutionOptions())) {
            PTZRevolutions_->setText(QString::fromUtf8(option->text));
            storage.writePTZRevolutions(option->value);
        }
    }
}

void PLOptionViewController::rotateSwitchBtnClicked()
{
    rotateSwitch_->updateColor();
    PLAppStorage::sharedInstance().writeRotateFlag(rotateSwitch_->isChecked());
}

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
    if (noDisturbAlert_) {
        return;
    }
    auto *alert = new QMessageBox(QMessageBox::NoIcon, PLLocalizedString(QStringLiteral("系统提示")),
                                  PLLocalizedString(kNotificationsKey), QMessageBox::NoButton, window());
    alert->addButton(PLLocalizedString(QStringLiteral("确定")), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    noDisturbAlert_ = alert;
    alert->open();
}

void PLOptionViewController::onFlowAnalysisClick()
{
    PLBaseNavigationController *navigation = navigationController();
    QWidget *screen = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
        QLatin1String(PLTrafficStatisticsViewController::kIdentifier));
    if (!navigation || !screen) {
        delete screen;
        return;
    }
    navigation->pushViewController(screen, true);
}
