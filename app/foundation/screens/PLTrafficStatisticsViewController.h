#pragma once
// The traffic statistics: bytes received today, this month and in all, for Wi-Fi and for the mobile
// network, following the store's changes; the store can be cleared after a confirmation.

#include "foundation/screens/PLBaseViewController.h"

#include <QPointer>
#include <QWidget>

class PLNetworkTrafficDao;
class QLabel;
class QMessageBox;
class QPushButton;

// The six figures (today, this month, in all; mobile network and Wi-Fi) as a grid, kept current with
// the store's changes. Shown by the traffic screen and in the options screen's traffic row.
class PLTrafficFiguresView : public QWidget {
    Q_OBJECT

public:
    // Null: the application's store.
    explicit PLTrafficFiguresView(QWidget *parent = nullptr, PLNetworkTrafficDao *dao = nullptr);
    ~PLTrafficFiguresView() override;

    QLabel *todayMobileTrafficLabel() const { return todayMobileTrafficLabel_; }
    QLabel *monthMobileTrafficLabel() const { return monthMobileTrafficLabel_; }
    QLabel *allMobileTrafficLabel() const { return allMobileTrafficLabel_; }
    QLabel *todayWifiTrafficLabel() const { return todayWifiTrafficLabel_; }
    QLabel *monthWifiTrafficLabel() const { return monthWifiTrafficLabel_; }
    QLabel *allWifiTrafficLabel() const { return allWifiTrafficLabel_; }

    void reload();

private:
    PLNetworkTrafficDao &dao() const;

    PLNetworkTrafficDao *dao_;
    QLabel *todayMobileTrafficLabel_ = nullptr;
    QLabel *monthMobileTrafficLabel_ = nullptr;
    QLabel *allMobileTrafficLabel_ = nullptr;
    QLabel *todayWifiTrafficLabel_ = nullptr;
    QLabel *monthWifiTrafficLabel_ = nullptr;
    QLabel *allWifiTrafficLabel_ = nullptr;
};

class PLTrafficStatisticsViewController : public PLBaseViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLTrafficStatisticsViewController";

    // Null: the application's store.
    explicit PLTrafficStatisticsViewController(QWidget *parent = nullptr, PLNetworkTrafficDao *dao = nullptr);

    QLabel *todayMobileTrafficLabel() const { return figures_->todayMobileTrafficLabel(); }
    QLabel *monthMobileTrafficLabel() const { return figures_->monthMobileTrafficLabel(); }
    QLabel *allMobileTrafficLabel() const { return figures_->allMobileTrafficLabel(); }
    QLabel *todayWifiTrafficLabel() const { return figures_->todayWifiTrafficLabel(); }
    QLabel *monthWifiTrafficLabel() const { return figures_->monthWifiTrafficLabel(); }
    QLabel *allWifiTrafficLabel() const { return figures_->allWifiTrafficLabel(); }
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
    PLTrafficFiguresView *figures_ = nullptr;
    QLabel *tipLabel_ = nullptr;
    QPushButton *clearDataButton_ = nullptr;
    QPointer<QMessageBox> clearAlert_;
};
