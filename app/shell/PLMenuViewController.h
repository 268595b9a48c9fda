#pragma once
// The side menu: one button per section (each replaces the root container's content with a new
// section), the cloud-account button (its title is the signed-in user's name), the new-alarm badge
// (unread events; shown and hidden by EVENT_HAS_NEW_ALARM / EVENT_NO_NEW_ALARM) and the new-version
// badge (set when the store check ends), and the rotate action.

#include "foundation/screens/PLBaseViewController.h"
#include "foundation/screens/PLScreenNames.h"

#include <QString>

#include <vector>

class QLabel;
class QPushButton;

class PLMenuViewController : public PLBaseViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "MenuViewController";
    struct Section {
        const char *operation;  // the button's object name
        const char *identifier; // the section's screen-map identifier
        const char *title;      // localization key
    };
    // The nine plain sections in menu order (the cloud-account button comes last, apart).
    static const std::vector<Section> &sections();
    static constexpr const char *kCloudAccountOperation = "onCloudAccountButtonClick";
    static constexpr const char *kCloudAccountTitle = PLScreenNames::kCloudAccountSectionTitle;
    // The section title of an identifier, for screens that stand in for a missing section.
    static QString titleOfSection(const QString &identifier);

    explicit PLMenuViewController(QWidget *parent = nullptr);

    QPushButton *sectionButton(const QString &operation) const;
    QPushButton *p2pAccountBtn() const { return p2pAccountBtn_; }
    QPushButton *rotateButton() const { return rotateButton_; }
    QLabel *eventImage() const { return eventImage_; }
    QLabel *versionImage() const { return versionImage_; }

    // Makes the section through the root container and hides the menu.
    void updateContentViewControllerWithIdentifier(const QString &identifier);
    void onCloudAccountButtonClick();
    void showEventImage();
    void hideEventImage();

    void viewWillAppear() override;

protected:
    void initViews() override;
    void initListener() override;

private:
    QPushButton *p2pAccountBtn_ = nullptr;
    QPushButton *rotateButton_ = nullptr;
    QLabel *eventImage_ = nullptr;
    QLabel *versionImage_ = nullptr;
};
