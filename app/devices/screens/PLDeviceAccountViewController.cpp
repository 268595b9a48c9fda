/*
 * Collects one user name and password and adds a list of found devices with them. A click on the
 * add button runs addDeviceAction and then batchLoginDevices, which copies what the worker needs
 * on the GUI thread, adds the devices in the background and comes back to the main thread with the
 * outcomes in list order. There they are written into the beans shared with the search.
 * takeArguments must set the list before a batch starts, and adding_ lets one batch run at a time.
 */
#include "devices/screens/PLDeviceAccountViewController.h"

#include "devices/model/PLLocalDeviceInfoBean.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLStreamType.h"
#include "foundation/TOBRLogger.h"
#include "foundation/ThreadHandoff.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/TOBRProgressHUD.h"
#include "foundation/widgets/TOBRToast.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/widgets/PLToolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {
const char *const kAddButtonStyle =
    "QPushButton{background:#8abff5;color:white;border:none;padding:8px;}QPushButton:pressed{background:#4a96e5;}";

// A field on its background, with an optional button at its end.
QLineEdit *addAccountField(QVBoxLayout *column, QWidget *parent, const char *name, const char *placeholder,
                           QPushButton *button = nullptr)
{
    auto *view = new PLBaseItemBackgroundImageView(parent);
    view->setObjectName(QLatin1String(name) + QStringLiteral("View"));
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(8, 4, 8, 4);
    auto *field = new PLBaseTextField(view);
    field->setObjectName(QLatin1String(name));
    field->setPlaceholderText(QLatin1String(placeholder));
    field->setAccessibleName(PLLocalizedString(placeholder)); // no label names it
    row->addWidget(field, 1);
    if (button) {
        button->setParent(view);
        row->addWidget(button);
    }
    column->addWidget(view);
    return field;
}
} // namespace

PLDeviceAccountViewController::PLDeviceAccountViewController(QWidget *parent,
                                                             std::optional<PLDeviceScreenServices> services)
    : PLBaseViewController(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("PLDeviceAccountViewController"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    accountTextField_ = addAccountField(column, this, "accountTextField", "请输入设备用户名");
    accountTextField_->setClearButtonEnabled(true);
    showButton_ = new QPushButton;
    showButton_->setObjectName(QStringLiteral("showButton"));
    PLToolIcons::makeShowPasswordButton(showButton_);
    showButton_->setFixedWidth(32);
    passwordTextField_ = addAccountField(column, this, "passwordTextField", "请输入设备密码", showButton_);
    passwordTextField_->setEchoMode(QLineEdit::Password);
    addButton_ = new QPushButton(QStringLiteral("添加"), this);
    addButton_->setObjectName(QStringLiteral("addButton"));
    addButton_->setStyleSheet(QLatin1String(kAddButtonStyle));
    column->addWidget(addButton_);
    column->addStretch(1);
    // A click has toggled the show button already.
    connect(showButton_, &QPushButton::clicked, this, [this] {
        passwordTextField_->setEchoMode(showButton_->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
        passwordTextField_->clearFocus();
    });
    connect(addButton_, &QPushButton::clicked, this, [this] { addDeviceAction(); });
}

PLDeviceAccountViewController::~PLDeviceAccountViewController()
{
    // The indicator of a batch still running goes with the screen; the batch itself ends unseen.
    if (adding_) {
        // The batch's last step returns early once the screen is gone, so it would not take the
        // indicator down.
        TOBRProgressHUD::dismiss();
    }
}

PLDeviceScreenServices PLDeviceAccountViewController::services() const
{
    // Services given to the constructor win; otherwise the shared ones are fetched at the time of
    // use.
    return services_ ? *services_ : PLDeviceScreenServices::shared();
}

void PLDeviceAccountViewController::initViews()
{
    PLBaseViewController::initViews();
    titleLabel_ = navigationTitleLabel();
    titleLabel_->setText(PLLocalizedString(kTitle));
    accountTextField_->setText(PLDeviceFormSettings::defaultUserName());
    passwordTextField_->setText(PLDeviceFormSettings::defaultPassword());
}

QString PLDeviceAccountViewController::summaryText(int successes, int failures)
{
    // The first "%" takes the successes and later ones the failures, so a translation has to keep
    // that order. With the untranslated pattern, 3 and 0 give "3台成功，0台失败".
    QString pattern = PLLocalizedString(kSummaryText);
    // Each "%" of the pattern takes one count, in order.
    QString text;
    int next = 0;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('%')) {
            text += QString::number(next++ == 0 ? successes : failures);
        } else {
            text += c;
        }
    }
    return text;
}

// Does from code what a click does. setChecked does not emit clicked, so the constructor's handler
// does not run and the echo mode is set here from the new state.
void PLDeviceAccountViewController::showPasswordAction()
{
    showButton_->setChecked(!showButton_->isChecked());
    passwordTextField_->setEchoMode(showButton_->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
    passwordTextField_->clearFocus();
}

void PLDeviceAccountViewController::addDeviceAction()
{
    accountTextField_->clearFocus();
    passwordTextField_->clearFocus();
    batchLoginDevices();
}

void PLDeviceAccountViewController::batchLoginDevices()
{
    // A second call while a batch runs is dropped, so the same devices are not added twice at
    // once.
    if (adding_) {
        return;
    }
    adding_ = true;
    TOBRProgressHUD::showLoading();
    struct Job {
        QString name;
        QString ip;
    };
    std::vector<Job> jobs;
    // The worker reads these copies of name and address, not the beans, which the GUI may use
    // meanwhile. The list must hold no null pointers.
    for (const PLDiscoveryDeviceInfoBeanPtr &bean : deviceInfoList_) {
        jobs.push_back({bean->deviceName, bean->ip});
    }
    const QString user = accountTextField_->text();
    const QString password = passwordTextField_->text();
    const PLDeviceScreenServices s = services();
    // The screen may close during the batch. The worker carries this pointer without following it,
    // and the main-thread step tests it before use.
    QPointer<PLDeviceAccountViewController> self(this);
    // Shared pointers keep the beans alive until the outcomes are written; the worker merely
    // passes them on.
    const BeanList beans = deviceInfoList_;
    NSObjectThreadExtendsMethod::postBackgroundThread([s, jobs, user, password, self, beans] {
        std::vector<Outcome> outcomes;
        for (const Job &job : jobs) {
            auto record = std::make_shared<PLLocalDeviceInfoBean>();
            record->setDeviceName(job.name);
            record->setIp(job.ip);
            record->setPort(kDevicePort);
            record->setDeviceUserName(user);
            record->setPassword(password);
            auto device = std::make_shared<PLDeviceInfoBean>();
            device->setLocalDeviceInfo(record);
            device->setLiveStreamType(PLStreamType::kDefault);
            device->setRecordingStreamType(PLStreamType::kDefault);
            // A new error for each device, so a refusal does not carry over to the next one.
            PLError error;
            s.devices().addDevice(device, &error);
            Outcome outcome;
            outcome.code = error.code;
            if (error.code != 0) {
                outcome.text = PLCodeManager::errorStringByCode(error.code);
                appLog().info("batch add: {} refused with code {}", job.ip.toStdString(), error.code);
            }
            // Success and refusal both add one entry, and a refusal does not stop the loop, so
            // outcome i belongs to bean i.
            outcomes.push_back(outcome);
        }
        NSObjectThreadExtendsMethod::postMainThread([self, beans, outcomes] {
            // The device list changed whoever is left to see it.
            NotificationCenter::defaultCenter().postNotificationName(QLatin1String(EVENT_ADD_NEW_DEVICE));
            if (!self) {
                return;
            }
            self->adding_ = false;
            TOBRProgressHUD::dismiss();
            int successes = 0;
            int failures = 0;
            // For three devices with codes 0, 7 and 0, the first and third beans are marked as
            // added, the second gets its error text, and the toast counts 2 and 1. An empty list
            // gives 0 and 0.
            for (size_t i = 0; i < beans.size() && i < outcomes.size(); ++i) {
                PLDiscoveryDeviceInfoBean &bean = *beans[i];
                if (outcomes[i].code == 0) {
                    bean.isAdd = true;
                    // Clears the text an earlier failed try may have left.
                    bean.deviceAddError.reset();
                    ++successes;
                } else {
                    bean.isAdd = false;
                    bean.deviceAddError = outcomes[i].text;
                    ++failures;
                }
            }
            TOBRToast::showWithText(summaryText(successes, failures));
            // The pop comes last because it may end the screen; nothing after it uses self.
            // Without a navigation controller the screen stays open.
            if (PLBaseNavigationController *navigation = self->navigationController()) {
                navigation->popViewControllerAnimated(true);
            }
        });
    });
}
