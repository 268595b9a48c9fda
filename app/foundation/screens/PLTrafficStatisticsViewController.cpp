/*
 * Shows mobile and Wi-Fi traffic totals for today, this month and overall, and lets the user clear
 * them after a confirmation. The figures view reads its texts from the traffic store when built,
 * on each change notification and whenever reload() is called. The screen embeds that view, gives
 * it the same store and reloads it in loadData(), which also runs after a clear.
 */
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
} // namespace

// A null dao means the shared store, looked up in dao() at each use. A dao that is given is kept
// as a plain pointer, so it must outlive the view.
PLTrafficFiguresView::PLTrafficFiguresView(QWidget *parent, PLNetworkTrafficDao *dao) : QWidget(parent), dao_(dao)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // The labels are made without a parent; adding them to the grid gives them to this view, which
    // then deletes them.
    auto header = [grid](int column, const QString &text) {
        auto *label = new PLBaseItemTitleLabel;
        label->setText(text);
        grid->addWidget(label, 0, column);
    };
    header(1, PLLocalizedString("移动网络"));
    header(2, QStringLiteral("Wi-Fi"));
    const QStringList rows{PLLocalizedString("今日"), PLLocalizedString("本月"), PLLocalizedString("累计")};
    for (int i = 0; i < rows.size(); ++i) {
        auto *title = new PLBaseItemTitleLabel;
        title->setText(rows[i]);
        // Row 0 holds the column headers, so titles start one lower: i = 2, the overall total,
        // lands in row 3, where the two "all" labels are placed below.
        grid->addWidget(title, i + 1, 0);
    }
    auto value = [grid](int row, int column, const QString &name) {
        auto *label = new PLBaseItemContentLabel;
        label->setObjectName(name);
        grid->addWidget(label, row, column);
        return label;
    };
    todayMobileTrafficLabel_ = value(1, 1, QStringLiteral("todayMobileTrafficLabel"));
    monthMobileTrafficLabel_ = value(2, 1, QStringLiteral("monthMobileTrafficLabel"));
    allMobileTrafficLabel_ = value(3, 1, QStringLiteral("allMobileTrafficLabel"));
    todayWifiTrafficLabel_ = value(1, 2, QStringLiteral("todayWifiTrafficLabel"));
    monthWifiTrafficLabel_ = value(2, 2, QStringLiteral("monthWifiTrafficLabel"));
    allWifiTrafficLabel_ = value(3, 2, QStringLiteral("allWifiTrafficLabel"));
    // The callback captures this and writes to labels, which Qt allows only on the GUI thread;
    // ContextThread is the delivery mode asked for here. The labels must already exist when the
    // observer is added.
    NotificationCenter::defaultCenter().addObserver(
        QLatin1String(kNotificationPLNetworkTrafficChanged), this, [this](const PLNotification &) { reload(); },
        NotificationCenter::Delivery::ContextThread);
    reload();
}

PLTrafficFiguresView::~PLTrafficFiguresView()
{
    // Ends the registration made in the constructor, whose callback would otherwise be left
    // holding a dangling this.
    NotificationCenter::defaultCenter().removeObserver(this);
}

PLNetworkTrafficDao &PLTrafficFiguresView::dao() const
{
    return dao_ ? *dao_ : PLNetworkTrafficDao::sharedInstance();
}

void PLTrafficFiguresView::reload()
{
    // The store is fetched once, so all six figures come from the same one.
    PLNetworkTrafficDao &store = dao();
    todayWifiTrafficLabel_->setText(store.dayWifiByteSizeString());
    monthWifiTrafficLabel_->setText(store.mouthWifiByteSizeString());
    allWifiTrafficLabel_->setText(store.allWifiByteSizeString());
    todayMobileTrafficLabel_->setText(store.dayMobileByteSizeString());
    monthMobileTrafficLabel_->setText(store.mouthMobileByteSizeString());
    allMobileTrafficLabel_->setText(store.allMobileByteSizeString());
}

PLTrafficStatisticsViewController::PLTrafficStatisticsViewController(QWidget *parent, PLNetworkTrafficDao *dao)
    : PLBaseViewController(parent), dao_(dao)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    // Handing on the same dao keeps the figures shown and the data cleared by the button in one
    // store.
    figures_ = new PLTrafficFiguresView(this, dao);
    layout->addWidget(figures_);
    tipLabel_ = new QLabel(this);
    tipLabel_->setObjectName(QStringLiteral("tipLabel"));
    tipLabel_->setWordWrap(true);
    layout->addWidget(tipLabel_);
    clearDataButton_ = new QPushButton(QStringLiteral("清空数据"), this);
    clearDataButton_->setObjectName(QStringLiteral("clearDataButton"));
    clearDataButton_->setMinimumHeight(44);
    layout->addWidget(clearDataButton_);
    layout->addStretch();
    navigationTitleLabel()->setText(PLLocalizedString("流量统计"));
}

PLNetworkTrafficDao &PLTrafficStatisticsViewController::dao() const
{
    return dao_ ? *dao_ : PLNetworkTrafficDao::sharedInstance();
}

void PLTrafficStatisticsViewController::initListener()
{
    PLBaseViewController::initListener();
    connect(clearDataButton_, &QPushButton::clicked, this, &PLTrafficStatisticsViewController::onClearDataButtonClick);
}

void PLTrafficStatisticsViewController::loadData()
{
    PLBaseViewController::loadData();
    // The figures view already filled itself when built; this reload also covers the call after a
    // clear, so the new totals show without relying on a change notification.
    figures_->reload();
    tipLabel_->setText(PLLocalizedString(kTipKey));
    clearDataButton_->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #8abff5; color: white; border: none; }"
                       "QPushButton:pressed { background-color: #4a96e5; }"));
}

void PLTrafficStatisticsViewController::onClearDataButtonClick()
{
    // A question still held in clearAlert_ makes further clicks do nothing, so two cannot be
    // stacked.
    if (clearAlert_) {
        return;
    }
    auto *alert =
        new QMessageBox(QMessageBox::NoIcon, PLLocalizedString(QStringLiteral("系统提示")),
                        PLLocalizedString(QStringLiteral("确定清空流量统计数据吗？")), QMessageBox::NoButton, window());
    QAbstractButton *cancel = alert->addButton(PLLocalizedString(QStringLiteral("取消")), QMessageBox::RejectRole);
    QAbstractButton *ok = alert->addButton(PLLocalizedString(QStringLiteral("确定")), QMessageBox::AcceptRole);
    // The box deletes itself once closed; nothing here deletes it by hand.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::buttonClicked, this, [this, cancel, ok](QAbstractButton *button) {
        // Turns the clicked button into an index: 1 for confirm, 0 for cancel, -1 for anything
        // else. Only 1 leads to a clear.
        alertViewClickedButtonAtIndex(button == ok ? 1 : (button == cancel ? 0 : -1));
    });
    clearAlert_ = alert;
    // open() returns at once, so the answer arrives later through the connection made above, not
    // as a return value.
    alert->open();
}

void PLTrafficStatisticsViewController::alertViewClickedButtonAtIndex(int index)
{
    if (index != 1) {
        return;
    }
    // The clear has to precede loadData(), which reads the totals back from the store; the other
    // way round the old figures would stay on screen.
    dao().clearRecordByteSize();
    loadData();
}
