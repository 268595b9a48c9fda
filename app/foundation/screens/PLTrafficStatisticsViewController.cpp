#include "foundation/screens/PLTrafficStatisticsViewController.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNetworkTrafficDao.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/widgets/PLBaseWidgets.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr const char *kTipKey = "流量统计提示";
constexpr const char *kTipText = "统计本应用接收的视频与数据流量，按当天、当月与累计分别显示。";
} // namespace

PLTrafficStatisticsViewController::PLTrafficStatisticsViewController(QWidget *parent, PLNetworkTrafficDao *dao)
    : PLBaseViewController(parent), dao_(dao)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *grid = new QGridLayout;
    grid->addWidget(new PLBaseItemTitleLabel, 0, 0);
    auto header = [grid](int column, const QString &text) {
        auto *label = new PLBaseItemTitleLabel;
        label->setText(text);
        grid->addWidget(label, 0, column);
    };
    header(1, QStringLiteral("移动网络"));
    header(2, QStringLiteral("Wi-Fi"));
    auto value = [this, grid](int row, int column, const QString &name) {
        auto *label = new PLBaseItemContentLabel;
        label->setObjectName(name);
        grid->addWidget(label, row, column);
        return label;
    };
    const QStringList rows{QStringLiteral("今日"), QStringLiteral("本月"), QStringLiteral("累计")};
    for (int i = 0; i < rows.size(); ++i) {
        auto *title = new PLBaseItemTitleLabel;
        title->setText(rows[i]);
        grid->addWidget(title, i + 1, 0);
    }
    todayMobileTrafficLabel_ = value(1, 1, QStringLiteral("todayMobileTrafficLabel"));
    monthMobileTrafficLabel_ = value(2, 1, QStringLiteral("monthMobileTrafficLabel"));
    allMobileTrafficLabel_ = value(3, 1, QStringLiteral("allMobileTrafficLabel"));
    todayWifiTrafficLabel_ = value(1, 2, QStringLiteral("todayWifiTrafficLabel"));
    monthWifiTrafficLabel_ = value(2, 2, QStringLiteral("monthWifiTrafficLabel"));
    allWifiTrafficLabel_ = value(3, 2, QStringLiteral("allWifiTrafficLabel"));
    layout->addLayout(grid);
    tipLabel_ = new QLabel(this);
    tipLabel_->setObjectName(QStringLiteral("tipLabel"));
    tipLabel_->setWordWrap(true);
    layout->addWidget(tipLabel_);
    clearDataButton_ = new QPushButton(QStringLiteral("清空数据"), this);
    clearDataButton_->setObjectName(QStringLiteral("clearDataButton"));
    clearDataButton_->setMinimumHeight(44);
    layout->addWidget(clearDataButton_);
    layout->addStretch();
}

PLTrafficStatisticsViewController::~PLTrafficStatisticsViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

PLNetworkTrafficDao &PLTrafficStatisticsViewController::dao() const
{
    return dao_ ? *dao_ : PLNetworkTrafficDao::sharedInstance();
}

void PLTrafficStatisticsViewController::initListener()
{
    PLBaseViewController::initListener();
    NotificationCenter::defaultCenter().addObserver(
        QLatin1String(kNotificationPLNetworkTrafficChanged), this, [this](const PLNotification &) { loadData(); },
        NotificationCenter::Delivery::ContextThread);
    connect(clearDataButton_, &QPushButton::clicked, this, &PLTrafficStatisticsViewController::onClearDataButtonClick);
}

void PLTrafficStatisticsViewController::loadData()
{
    PLBaseViewController::loadData();
    PLNetworkTrafficDao &store = dao();
    todayWifiTrafficLabel_->setText(store.dayWifiByteSizeString());
    monthWifiTrafficLabel_->setText(store.mouthWifiByteSizeString());
    allWifiTrafficLabel_->setText(store.allWifiByteSizeString());
    todayMobileTrafficLabel_->setText(store.dayMobileByteSizeString());
    monthMobileTrafficLabel_->setText(store.mouthMobileByteSizeString());
    allMobileTrafficLabel_->setText(store.allMobileByteSizeString());
    QString tip = PLLocalizedString(kTipKey);
    if (tip == QString::fromUtf8(kTipKey)) {
        tip = QString::fromUtf8(kTipText);
    }
    tipLabel_->setText(tip);
    clearDataButton_->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #8abff5; color: white; border: none; }"
                       "QPushButton:pressed { background-color: #4a96e5; }"));
}

void PLTrafficStatisticsViewController::onClearDataButtonClick()
{
    if (clearAlert_) {
        return;
    }
    auto *alert =
        new QMessageBox(QMessageBox::NoIcon, PLLocalizedString(QStringLiteral("系统提示")),
                        PLLocalizedString(QStringLiteral("确定清空流量统计数据吗？")), QMessageBox::NoButton, window());
    QAbstractButton *cancel = alert->addButton(PLLocalizedString(QStringLiteral("取消")), QMessageBox::RejectRole);
    QAbstractButton *ok = alert->addButton(PLLocalizedString(QStringLiteral("确定")), QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::buttonClicked, this, [this, cancel, ok](QAbstractButton *button) {
        alertViewClickedButtonAtIndex(button == ok ? 1 : (button == cancel ? 0 : -1));
    });
    clearAlert_ = alert;
    alert->open();
}

void PLTrafficStatisticsViewController::alertViewClickedButtonAtIndex(int index)
{
    if (index != 1) {
        return;
    }
    dao().clearRecordByteSize();
    loadData();
}
