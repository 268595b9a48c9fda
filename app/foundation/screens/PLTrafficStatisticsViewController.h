#pragma once
// The traffic statistics: bytes received today, this month and in all, for Wi-Fi and for the mobile
// network, following the store's changes; the store can be cleared after a confirmation.

#include "shell/PLBaseViewController.h"

#include <QPointer>

class PLNetworkTrafficDao;
class QLabel;
class QMessageBox;
class QPushButton;

class PLTrafficStatisticsViewController : public PLBaseViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLTrafficStatisticsViewController";

    // Null: the application's store.
    explicit PLTrafficStatisticsViewController(QWidget *parent = nullptr, PLNetworkTrafficDao *dao = nullptr);
    ~PLTrafficStatisticsViewController() override;

    QLabel *todayMobileTrafficLabel() const { return todayMobileTrafficLabel_; }
    QLabel *monthMobileTrafficLabel() const { return monthMobileTrafficLabel_; }
    QLabel *allMobileTrafficLabel() const { return allMobileTrafficLabel_; }
    QLabel *todayWifiTrafficLabel() const { return todayWifiTrafficLabel_; }
    QLabel *monthWifiTrafficLabel() const { return monthWifiTrafficLabel_; }
    QLabel *allWifiTrafficLabel() const { return allWifiTrafficLabel_; }
    QLabel *tipLabel() const { return tipLabel_; }
    QPushButton *clearDataButton() const { return clearDataButton_; }
    // The open clear confirmation, or null.
    QMessageBox *clearAlert() const { return clearAlert_.data(); }

    void onClearDataButtonClick();
    void alertViewClickedButtonAtIndex(int index);

protected:
    void initListener() override;
    void loadData() override;

private:
    PLNetworkTrafficDao &dao() const;

    PLNetworkTrafficDao *dao_;
    QLabel *todayMobileTrafficLabel_ = nullptr;
    QLabel *monthMobileTrafficLabel_ = nullptr;
    QLabel *allMobileTrafficLabel_ = nullptr;
    QLabel *todayWifiTrafficLabel_ = nullptr;
    QLabel *monthWifiTrafficLabel_ = nullptr;
    QLabel *allWifiTrafficLabel_ = nullptr;
    QLabel *tipLabel_ = nullptr;
    QPushButton *clearDataButton_ = nullptr;
    QPointer<QMessageBox> clearAlert_;
};
