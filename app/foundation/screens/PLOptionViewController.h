#pragma once
// The local settings screen ("OptionNavigationController"): snapshot count, instant playback time and
// PTZ speed through the single-choice screen, the rotate switch, the application lock, the
// notifications notice, the interface language (kept for the next start) and the traffic statistics
// row with its figures. The Wi-Fi provisioning row is not offered.

#include "foundation/screens/PLBaseHomeViewController.h"
#include "foundation/screens/PLScreenNames.h"
#include "foundation/screens/PLBaseSelectViewController.h"
#include "foundation/screens/PLScreenInterfaces.h"

#include <QPointer>
#include <QStringList>

#include <cstdint>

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
    static constexpr uint64_t kSelectLanguage = 3;
    static constexpr const char *kLanguageNextStartText = "新的语言在程序下次启动时生效";

    // Follow the system, 中文, English: the rows of the language choice, in PLLanguageChoice's order.
    static QStringList languageChoices();

    explicit PLOptionViewController(QWidget *parent = nullptr);

    uint64_t currentSelectType() const { return currentSelectType_; }
    QLabel *captureModeLabel() const { return captureModeLabel_; }
    QLabel *instantPlaybackTimeLabel() const { return instantPlaybackTimeLabel_; }
    QLabel *PTZRevolutions() const { return PTZRevolutions_; }
    QLabel *passwordLabel() const { return passwordLabel_; }
    PLBaseSwitch *rotateSwitch() const { return rotateSwitch_; }
    QWidget *wifiConfigSupportView() const { return wifiConfigSupportView_; }
    QPushButton *trafficButton() const { return trafficButton_; }
    PLTrafficFiguresView *trafficFigures() const { return trafficFigures_; }
    QPushButton *languageButton() const { return languageButton_; }
    QLabel *languageLabel() const { return languageLabel_; }
    QMessageBox *messagesNoDisturbAlert() const { return noDisturbAlert_.data(); }

    void viewWillAppear() override;

    void onCaptureModeButtonClick();
    void onInstantPlaybackTimeButtonClick();
    void onPTZRevolutionsButtonClick();
    void rotateSwitchBtnClicked();
    void onPasswordProtectionClick();
    void onMessagesNoDisturbClick();
    void onFlowAnalysisClick();
    void onLanguageButtonClick();

    void didSelectRow(int64_t row) override;
    void onTextPWDCheckResult(bool result, QWidget *checkScreen) override;
    void onGeustruePWDCheckResult(bool result, QWidget *checkScreen) override;

protected:
    void initData() override;
    void initViews() override;
    void initListener() override;
    void loadData() override;

private:
    void openSelect(uint64_t type, const QStringList &list, int selectedIndex, const QString &title);
    void pushPasswordProtection();

    QStringList captureModeData_;
    QStringList instantPlaybackTimeData_;
    QStringList PTZRevolutionData_;
    uint64_t currentSelectType_ = 0;
    QPushButton *captureModeButton_ = nullptr;
    QPushButton *instantPlaybackTimeButton_ = nullptr;
    QPushButton *PTZRevolutionsButton_ = nullptr;
    QLabel *captureModeTitleLabel_ = nullptr;
    QLabel *instantPlaybackTimeTitleLabel_ = nullptr;
    QLabel *PTZRevolutionsTitleLabel_ = nullptr;
    QLabel *captureModeLabel_ = nullptr;
    QLabel *instantPlaybackTimeLabel_ = nullptr;
    QLabel *PTZRevolutions_ = nullptr;
    QLabel *WiFiConfigurationLabel_ = nullptr;
    QPushButton *messagesNoDisturbView_ = nullptr;
    QPushButton *passwordButton_ = nullptr;
    QLabel *passwordLabel_ = nullptr;
    PLBaseSwitch *rotateSwitch_ = nullptr;
    QWidget *wifiConfigSupportView_ = nullptr;
    QPushButton *trafficButton_ = nullptr;
    PLTrafficFiguresView *trafficFigures_ = nullptr;
    QPushButton *languageButton_ = nullptr;
    QLabel *languageTitleLabel_ = nullptr;
    QLabel *languageLabel_ = nullptr;
    QPointer<QMessageBox> noDisturbAlert_;
};
