#pragma once
// The local settings screen (the section PLScreenNames::kOptionSection): a row for each setting of the settings
// table (PLSettings.h: a choice opens the single-choice screen, a flag has a switch), with the
// screen's own rows among them: the application lock after the PTZ speed, the notifications notice
// after the rotate switch, and the traffic statistics row with its figures at the end. The Wi-Fi
// provisioning row is not offered.

#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/screens/PLBaseSelectViewController.h"
#include "foundation/screens/PLScreenInterfaces.h"

#include "foundation/PLSettings.h"

#include <QPointer>
#include <cstdint>
#include <span>
#include <vector>

class PLBaseSwitch;
class PLTrafficFiguresView;
class QLabel;
class QMessageBox;
class QPushButton;

class PLOptionViewController : public PLBaseHomeViewController,
                               public PLBaseSelectViewDelegate,
                               public PLTextPWDCheckDelegate,
                               public PLGeustruePWDCheckDelegate {
    Q_OBJECT

public:
    static constexpr const char *kSection = PLScreenNames::kOptionSection;
    static constexpr const char *kIdentifier = "PLOptionViewController";
    static constexpr int kFlowAnalysisRowHeight = 114;

    // The rows of `settings`, in its order (the application's table unless a test gives its own).
    explicit PLOptionViewController(QWidget *parent = nullptr,
                                    std::span<const PLSetting *const> settings = PLSettings::table());

    // A setting's row: the button of a choice (null for a flag), the label of its chosen text, the
    // switch of a flag (null for a choice).
    QPushButton *settingButton(const PLSetting &setting) const;
    QLabel *settingLabel(const PLSetting &setting) const;
    PLBaseSwitch *settingSwitch(const PLSetting &setting) const;
    // The choice being picked on the single-choice screen, or null.
    const PLSetting *settingBeingChosen() const { return choosing_; }
    QLabel *passwordLabel() const { return passwordLabel_; }
    QWidget *wifiConfigSupportView() const { return wifiConfigSupportView_; }
    QPushButton *trafficButton() const { return trafficButton_; }
    PLTrafficFiguresView *trafficFigures() const { return trafficFigures_; }
    QMessageBox *messagesNoDisturbAlert() const { return noDisturbAlert_.data(); }

    void viewWillAppear() override;

    // Opens the single-choice screen of a choice, its stored value ticked.
    void onSettingButtonClick(const PLSetting &setting);
    void onSettingSwitchClick(const PLSetting &setting);
    void onPasswordProtectionClick();
    void onMessagesNoDisturbClick();
    void onFlowAnalysisClick();

    void didSelectRow(int64_t row) override;
    void onTextPWDCheckResult(bool result, QWidget *checkScreen) override;
    void onGeustruePWDCheckResult(bool result, QWidget *checkScreen) override;

protected:
    void initViews() override;
    void initListener() override;

private:
    struct SettingRow {
        const PLSetting *setting = nullptr;
        QPushButton *button = nullptr;
        QLabel *label = nullptr;
        PLBaseSwitch *toggle = nullptr;
    };
    const SettingRow *rowOf(const PLSetting &setting) const;
    void showSetting(const SettingRow &row);
    void pushPasswordProtection();

    std::vector<SettingRow> settingRows_;
    const PLSetting *choosing_ = nullptr;
    QLabel *WiFiConfigurationLabel_ = nullptr;
    QPushButton *messagesNoDisturbView_ = nullptr;
    QPushButton *passwordButton_ = nullptr;
    QLabel *passwordLabel_ = nullptr;
    QWidget *wifiConfigSupportView_ = nullptr;
    QPushButton *trafficButton_ = nullptr;
    PLTrafficFiguresView *trafficFigures_ = nullptr;
    QPointer<QMessageBox> noDisturbAlert_;
};
