/*
 * Builds the side menu from a table of sections, followed by a cloud account row and a rotate
 * button. Clicks are handed to the PLRootViewController that encloses the menu, found by walking
 * up the parents at that moment; the menu itself switches no screens. The event badge follows the
 * device layer's unread count and two notifications, and the version badge follows the shared
 * version check. The account row is refreshed each time the menu is about to appear.
 */
#include "shell/PLMenuViewController.h"

#include "shell/AppDeviceLayer.h"
#include "shell/PLRootViewController.h"
#include "foundation/screens/PLThemeManager.h"
#include "foundation/screens/PLScreenNames.h"
#include "shell/PLVersionCheckUtil.h"
#include "shell/ShellWidgets.h"

#include "foundation/NotificationCenter.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/widgets/PLBaseWidgets.h"
#include "foundation/widgets/UIKitExtensions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// A minimum, not a fixed height. The nine sections and the account row need at least 10 x 46 + 9 x
// 2 = 478 pixels, spacing included, before the rotate button.
constexpr int kMenuRowHeight = 46;
} // namespace

// Each entry joins a button's object name, the section identifier given to the root container and
// a title key. The constructor makes the rows in this order and initListener finds them again by
// object name, so those names have to be unique.
const std::vector<PLMenuViewController::Section> &PLMenuViewController::sections()
{
    static const std::vector<Section> table{
        {"onLiveButtonClick", PLScreenNames::kLiveSection, PLScreenNames::kLiveSectionTitle},
        {"onRecordingsButtonClick", PLScreenNames::kRecordingsSection, PLScreenNames::kRecordingsSectionTitle},
        {"onDevicesManagerButtonClick", PLScreenNames::kDevicesSection, PLScreenNames::kDevicesSectionTitle},
        {"onFilesManagerButtonClick", PLScreenNames::kFilesSection, PLScreenNames::kFilesSectionTitle},
        {"onFavoritesButtonClick", PLScreenNames::kFavoritesSection, PLScreenNames::kFavoritesSectionTitle},
        {"onPushSettingButtonClick", PLScreenNames::kPushSettingSection, PLScreenNames::kPushSettingSectionTitle},
        {"onEventsManagerButtonClick", PLScreenNames::kEventsSection, PLScreenNames::kEventsSectionTitle},
        {"onOptionButtonClick", PLScreenNames::kOptionSection, PLScreenNames::kOptionSectionTitle},
        {"onHelpButtonClick", PLScreenNames::kHelpSection, PLScreenNames::kHelpSectionTitle},
    };
    return table;
}

QString PLMenuViewController::titleOfSection(const QString &identifier)
{
    for (const Section &section : sections()) {
        if (identifier == QLatin1String(section.identifier)) {
            return PLLocalizedString(section.title);
        }
    }
    // These sections have titles but no entry in the table. The two cloud sections share one
    // title, and an unknown identifier ends in a null string.
    if (identifier == QLatin1String(PLScreenNames::kLoginSection)) {
        return PLLocalizedString(PLScreenNames::kLoginSectionTitle);
    }
    if (identifier == QLatin1String(PLScreenNames::kCloudAccountSection) ||
        identifier == QLatin1String(PLScreenNames::kCloudLoginSection)) {
        return PLLocalizedString(kCloudAccountTitle);
    }
    return QString();
}

PLMenuViewController::PLMenuViewController(QWidget *parent) : PLBaseViewController(parent)
{
    setObjectName(QStringLiteral("MenuViewController"));
    // Without this attribute a subclass of QWidget doesn't paint the background and border from
    // its style sheet.
    setAttribute(Qt::WA_StyledBackground);
    PLThemeManager &theme = PLThemeManager::sharedInstance();
    // The first rule selects by the object name set above, which keeps the background and border
    // off the child widgets. The theme colours are read once, at construction.
    setStyleSheet(QStringLiteral("#MenuViewController{background:%1;border-right:1px solid #d0d5da;}"
                                 "PLBaseItemButton{border:none;border-radius:6px;text-align:left;padding-left:12px;"
                                 "font-size:15px;} PLBaseItemButton:hover{background:#e3e8ee;}"
                                 "PLBaseItemButton:pressed{background:%2;color:white;}")
                      .arg(theme.themeColorWithName(QStringLiteral("menuBackground")).name(),
                           theme.themeColorWithName(QStringLiteral("accent")).name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 24, 12, 16);
    column->setSpacing(0);
    auto *brand = new QLabel(QStringLiteral("Voldex"), this);
    brand->setObjectName(QStringLiteral("menuBrand"));
    brand->setStyleSheet(QStringLiteral("font-size:20px;font-weight:bold;padding:4px 8px 16px 8px;"));
    brand->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(brand);
    // The rows scroll under the heading when the window is too short for all of them.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("menuRows"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus); // the rows take the focus, the scrolling area none
    // Lets the menu's own background show through behind the rows.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#menuRows, QWidget#menuRowsContent{background:transparent;}"));
    auto *rows = new QWidget(scroll);
    rows->setObjectName(QStringLiteral("menuRowsContent"));
    auto *layout = new QVBoxLayout(rows);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The stretch of 1 gives the scroll area all the height left under the brand label.
    column->addWidget(scroll, 1);

    // Appends one row and returns its button, which the account row needs for its later text
    // changes. The title is used as given, without a lookup here.
    auto addRow = [rows, layout](const char *operation, const QString &title, QLabel *badge) {
        auto *row = new QHBoxLayout;
        auto *button = new PLBaseItemButton(title, rows);
        button->setObjectName(QLatin1String(operation));
        button->setMinimumHeight(kMenuRowHeight);
        row->addWidget(button, 1);
        if (badge) {
            row->addWidget(badge);
        }
        // Only now does the row belong to a widget: Qt moves the badge, created as a child of the
        // menu, under the rows widget, so it scrolls along with its button.
        layout->addLayout(row);
        return button;
    };
    eventImage_ = newBadgeLabel(QStringLiteral("eventImage"), QStringLiteral("!"), this);
    versionImage_ = newBadgeLabel(QStringLiteral("versionImage"), QStringLiteral("NEW"), this);
    for (const Section &section : sections()) {
        QLabel *badge = nullptr;
        // Wrapped in QLatin1String, the identifiers are compared by content and not by pointer
        // address.
        if (QLatin1String(section.identifier) == QLatin1String(PLScreenNames::kEventsSection)) {
            badge = eventImage_;
        } else if (QLatin1String(section.identifier) == QLatin1String(PLScreenNames::kHelpSection)) {
            badge = versionImage_;
        }
        addRow(section.operation, QString::fromUtf8(section.title), badge);
    }
    // Kept out of the table because its click chooses between two sections and its text changes
    // with the login.
    p2pAccountBtn_ = addRow(kCloudAccountOperation, QString::fromUtf8(kCloudAccountTitle), nullptr);
    // Pushes the rotate button to the bottom when there is height to spare.
    layout->addStretch();
    rotateButton_ = new PLBaseItemButton(QStringLiteral("旋转屏幕"), rows);
    rotateButton_->setObjectName(QStringLiteral("rotateButton"));
    rotateButton_->setToolTip(QStringLiteral("Ctrl+R"));
    layout->addWidget(rotateButton_);
    // Done after the layout is filled, since the scroll area takes the size of its content from
    // that layout.
    scroll->setWidget(rows);
}

QPushButton *PLMenuViewController::sectionButton(const QString &operation) const
{
    // Searches all descendants, so it reaches the buttons inside the scroll area; null for an
    // unknown name.
    return findChild<QPushButton *>(operation);
}

void PLMenuViewController::initViews()
{
    PLBaseViewController::initViews();
    // A count of zero changes nothing here; hiding the badge is left to EVENT_NO_NEW_ALARM.
    if (AppDeviceLayer::shared()->unreadAlarmEventCount() != 0) {
        showEventImage();
    }
    versionImage_->setVisible(PLVersionCheckUtil::sharedInstance().hasNewVersion());
}

void PLMenuViewController::initListener()
{
    PLBaseViewController::initListener();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Posted by whichever thread updated the events: the badge changes on the GUI thread.
    center.addObserver(
        QLatin1String(EVENT_HAS_NEW_ALARM), this, [this](const PLNotification &) { showEventImage(); },
        NotificationCenter::Delivery::ContextThread);
    center.addObserver(
        QLatin1String(EVENT_NO_NEW_ALARM), this, [this](const PLNotification &) { hideEventImage(); },
        NotificationCenter::Delivery::ContextThread);
    connect(&PLVersionCheckUtil::sharedInstance(), &PLVersionCheckUtil::finished, versionImage_, &QLabel::setVisible);

    for (const Section &section : sections()) {
        const QString identifier = QLatin1String(section.identifier);
        // Needs the buttons made by the constructor. The lambda holds its own copy of the
        // identifier.
        connect(sectionButton(QLatin1String(section.operation)), &QPushButton::clicked, this,
                [this, identifier] { updateContentViewControllerWithIdentifier(identifier); });
    }
    connect(p2pAccountBtn_, &QPushButton::clicked, this, &PLMenuViewController::onCloudAccountButtonClick);
    connect(rotateButton_, &QPushButton::clicked, this, [this] {
        // When no root container encloses the menu, the click does nothing.
        if (auto *root = UIViewExt::superviewWithSuperviewClass<PLRootViewController>(this)) {
            root->rotate();
        }
    });
}

void PLMenuViewController::viewWillAppear()
{
    PLBaseViewController::viewWillAppear();
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    // Stored user data counts only while logged in. If there is none, or the read gives nothing,
    // the row falls back to the localized account title, so a login or logout made elsewhere shows
    // at the next appearance.
    std::optional<PLUserInfoBean> user = storage.isLogin() ? storage.readUserInfo() : std::nullopt;
    p2pAccountBtn_->setText(user ? user->username : PLLocalizedString(kCloudAccountTitle));
}

void PLMenuViewController::updateContentViewControllerWithIdentifier(const QString &identifier)
{
    if (auto *root = UIViewExt::superviewWithSuperviewClass<PLRootViewController>(this)) {
        root->showSection(identifier);
    }
}

void PLMenuViewController::onCloudAccountButtonClick()
{
    auto *root = UIViewExt::superviewWithSuperviewClass<PLRootViewController>(this);
    if (!root) {
        return;
    }
    const std::optional<PLUserInfoBean> user = PLAppStorage::sharedInstance().readUserInfo();
    // Decides by the stored user and password, not by isLogin() as viewWillAppear does. A user
    // whose password is a null string is treated like no user at all, and both lead to the cloud
    // login.
    if (user && !user->password.isNull()) {
        root->showSection(QLatin1String(PLScreenNames::kCloudAccountSection));
        return;
    }
    root->showCloudLoginSection();
}

void PLMenuViewController::showEventImage()
{
    // The badge counts the unread events.
    const int64_t unread = AppDeviceLayer::shared()->unreadAlarmEventCount();
    // The count is read afresh on each call, so a repeated notification updates the number: 3
    // unread events give "3". At zero or below the badge is still shown, with the text it already
    // had.
    if (unread > 0) {
        eventImage_->setText(QString::number(unread));
    }
    eventImage_->show();
}

void PLMenuViewController::hideEventImage()
{
    // The text stays in place; the next showEventImage with a positive count replaces it.
    eventImage_->hide();
}
