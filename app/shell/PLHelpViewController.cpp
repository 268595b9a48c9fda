/*
 * Builds the help list from one table of topics, and the about screen with its version line. In
 * both screens the constructor makes the widgets, initViews fills in what depends on the current
 * state and initListener connects the signals. A click on a topic resolves the page for the
 * interface language and pushes a web screen; the about row pushes the about screen. Both take the
 * new-version state from the shared PLVersionCheckUtil, first in initViews and later through its
 * finished signal.
 */
#include "shell/PLHelpViewController.h"

#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLBaseWebViewController.h"
#include "foundation/screens/PLScreenMap.h"
#include "foundation/screens/PLScreenNames.h"
#include "shell/PLVersionCheckUtil.h"
#include "shell/ShellWidgets.h"

#include "foundation/AppBundle.h"
#include "foundation/PLLocalization.h"
#include "foundation/TOBRLogger.h"
#include "foundation/UserDefaults.h"
#include "foundation/widgets/PLBaseWidgets.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>


// The table drives both the rows made in the constructor and the connections made in initListener.
// Its order is the order on screen. Each operation has to stay unique, because topicButton finds a
// button by that name and would return just one of two equal ones.
const std::vector<PLHelpViewController::Topic> &PLHelpViewController::topics()
{
    static const std::vector<Topic> table{
        {"onAnnounceHelpButtonClick", "声明帮助", "01-announce"},
        {"onLiveHelpButtonClick", "实况帮助", "02-live"},
        {"onRecordingsHelpButtonClick", "回放帮助", "03-playback"},
        {"onDevicesManagerHelpButtonClick", "设备管理帮助", "04-device"},
        {"onFilesManagerHelpButtonClick", "文件管理帮助", "05-document"},
        {"onFavoritesHelpButtonClick", "收藏夹帮助", "06-favorite"},
        {"onPushSettingHelpButtonClick", "告警推送帮助", "07-alarm"},
        {"onAccountHelpButtonClick", "云账号帮助", "07-account"},
        {"onAlarmEventsManagerHelpButtonClick", "事件列表帮助", "08-event"},
        {"onFaqButtonClick", "常见问题帮助", "08-faq"},
        {"onOptionHelpButtonClick", "本地配置帮助", "09-config"},
        {"onIconDescriptionHelpButtonClick", "图标说明帮助", "09-icon"},
    };
    return table;
}

PLHelpViewController::PLHelpViewController(QWidget *parent) : PLBaseHomeViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setAccessibleName(PLLocalizedString(PLScreenNames::kHelpSectionTitle));
    // The list takes the width of the viewport and scrolls once its rows need more height than
    // there is.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    for (const Topic &topic : topics()) {
        auto *button = new PLBaseItemButton(QString::fromUtf8(topic.title), list);
        button->setObjectName(QLatin1String(topic.operation));
        button->setMinimumHeight(44);
        rows->addWidget(button);
    }
    auto *aboutRow = new QHBoxLayout;
    aboutButton_ = new PLBaseItemButton(QStringLiteral("关于"), list);
    aboutButton_->setObjectName(QStringLiteral("aboutButton"));
    aboutButton_->setMinimumHeight(44);
    versionImage_ = newBadgeLabel(QStringLiteral("versionImage"), QStringLiteral("NEW"), list);
    // The stretch of 1 gives the spare width to the button, so the badge keeps its own size at the
    // end of the row.
    aboutRow->addWidget(aboutButton_, 1);
    aboutRow->addWidget(versionImage_);
    rows->addLayout(aboutRow);
    // Takes up the height left over, so the rows stay together at the top of a tall window.
    rows->addStretch();
    scroll->setWidget(list);
    layout->addWidget(scroll);
    navigationTitleLabel()->setText(PLLocalizedString(PLScreenNames::kHelpSectionTitle));
}

void PLHelpViewController::initViews()
{
    PLBaseHomeViewController::initViews();
    versionImage_->setVisible(PLVersionCheckUtil::sharedInstance().hasNewVersion());
}

void PLHelpViewController::initListener()
{
    PLBaseHomeViewController::initListener();
    for (const Topic &topic : topics()) {
        // Relies on the constructor having named a button after each operation in the table.
        QPushButton *button = topicButton(QLatin1String(topic.operation));
        const QString title = QString::fromUtf8(topic.title);
        const QString page = QLatin1String(topic.page);
        // The lambda owns copies of the title key and the page name. The title is localized at
        // each click, not once when the screen is set up.
        connect(button, &QPushButton::clicked, this,
                [this, title, page] { jumpWebViewControllerWithTitle(PLLocalizedString(title), page); });
    }
    connect(aboutButton_, &QPushButton::clicked, this, [this] {
        // The navigation controller is looked up first, so no about screen is made when there is
        // nothing to push it on.
        if (PLBaseNavigationController *navigation = navigationController()) {
            if (QWidget *about = PLMultStoryboard::PLInstantiateViewControllerWithidentifier(
                    QLatin1String(PLAboutViewController::kIdentifier))) {
                navigation->pushViewController(about, true);
            }
        }
    });
    // The badge follows a check that ends after the screen was made.
    connect(&PLVersionCheckUtil::sharedInstance(), &PLVersionCheckUtil::finished, versionImage_, &QLabel::setVisible);
}

QPushButton *PLHelpViewController::topicButton(const QString &operation) const
{
    // The search goes through all descendants, which it must, since the buttons sit inside the
    // scroll area's list. An unknown name gives null.
    return findChild<QPushButton *>(operation);
}

QString PLHelpViewController::helpDirectory()
{
    // Looks for the script tag anywhere in the language code: "zh-Hans-CN" leads to Html/zh-Hans,
    // while "zh-Hant" or "fr" leads to Html/en.
    const bool chinese = UserDefaults::standardUserDefaults().currentLanguage().contains(QLatin1String("zh-Hans"));
    return QStringLiteral("Html/") + (chinese ? QStringLiteral("zh-Hans") : QStringLiteral("en"));
}

void PLHelpViewController::jumpWebViewControllerWithTitle(const QString &title, const QString &fileName)
{
    // The directory is worked out for each page opened, so a language change counts from the next
    // click. With an English interface "02-live" is looked up as 02-live.html in Html/en.
    const QString path = AppBundle::pathForResource(fileName, QStringLiteral("html"), helpDirectory());
    if (path.isEmpty()) {
        appLog().info("help page {} missing from {}", fileName.toStdString(), helpDirectory().toStdString());
        return;
    }
    // The path is percent-encoded except for slashes and colons, which keep its structure:
    // "/opt/my app/a.html" becomes "/opt/my%20app/a.html". Non-ASCII characters are encoded as
    // their UTF-8 bytes.
    QWidget *web = PLMultStoryboard::instantiateWith(
        QLatin1String(PLScreenNames::kWebScreen),
        PLWebPageArguments{title, QString::fromUtf8(QUrl::toPercentEncoding(path, "/:"))});
    PLBaseNavigationController *navigation = navigationController();
    // One branch covers both failures. Without a navigation controller nothing will take the new
    // screen, so it is deleted here; if the screen itself is null, the delete does nothing.
    if (!web || !navigation) {
        delete web;
        return;
    }
    navigation->pushViewController(web, false);
}

PLAboutViewController::PLAboutViewController(QWidget *parent) : PLBaseViewController(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 32, 24, 24);
    auto *name = new QLabel(QCoreApplication::applicationName(), this);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("font-size:22px;font-weight:bold;"));
    // Stays empty until initViews sets the version line.
    banBenLabel_ = new QLabel(this);
    banBenLabel_->setObjectName(QStringLiteral("banBenLabel"));
    banBenLabel_->setAlignment(Qt::AlignCenter);
    versionCheckView_ = new QWidget(this);
    auto *checkRow = new QHBoxLayout(versionCheckView_);
    versionCheckButton_ = new PLBaseItemButton(QStringLiteral("检查更新"), versionCheckView_);
    versionCheckButton_->setObjectName(QStringLiteral("checkVersionAndUpdateNew"));
    versionInfoLabel_ = new QLabel(versionCheckView_);
    versionInfoLabel_->setObjectName(QStringLiteral("versionInfoLabel"));
    checkRow->addWidget(versionCheckButton_);
    checkRow->addWidget(versionInfoLabel_);
    declarationLabel_ = new QLabel(this);
    declarationLabel_->setWordWrap(true);
    layout->addWidget(name);
    layout->addWidget(banBenLabel_);
    layout->addWidget(versionCheckView_);
    layout->addWidget(declarationLabel_);
    layout->addStretch();
    navigationTitleLabel()->setText(PLLocalizedString("关于"));
}

namespace {
// Holds the build date for setBuildDate and versionLine. As a local static it is made on first
// use, so a call during start-up doesn't depend on the order in which globals are initialized.
QString &buildDate()
{
    static QString date;
    return date;
}
} // namespace

void PLAboutViewController::setBuildDate(const QString &date)
{
    buildDate() = date;
}

QString PLAboutViewController::versionLine(const QString &version)
{
    if (buildDate().isEmpty()) {
        return PLLocalizedString(kVersionText).arg(version);
    }
    // Both values go in through one arg call, which replaces the markers in a single pass. A "%2"
    // inside the version text would therefore stay as it is, where chained calls would replace it.
    return PLLocalizedString(kVersionBuildText).arg(version, buildDate());
}

void PLAboutViewController::initViews()
{
    PLBaseViewController::initViews();
    // Read once as the view is set up, so the application version and the build date have to be
    // set before then.
    banBenLabel_->setText(versionLine(QCoreApplication::applicationVersion()));
    declarationLabel_->setText(QString());
    showVersionState(PLVersionCheckUtil::sharedInstance().hasNewVersion());
}

void PLAboutViewController::initListener()
{
    PLBaseViewController::initListener();
    connect(versionCheckButton_, &QPushButton::clicked, this, &PLAboutViewController::checkVersionAndUpdateNew);
    connect(&PLVersionCheckUtil::sharedInstance(), &PLVersionCheckUtil::finished, this,
            &PLAboutViewController::showVersionState);
}

// Runs from initViews and again whenever a check finishes. The empty text clears an earlier notice
// when a later check finds nothing newer.
void PLAboutViewController::showVersionState(bool hasNewVersion)
{
    versionInfoLabel_->setText(hasNewVersion ? PLLocalizedString("发现新版本") : QString());
}

void PLAboutViewController::checkVersionAndUpdateNew()
{
    PLVersionCheckUtil &check = PLVersionCheckUtil::sharedInstance();
    if (check.hasNewVersion()) {
        // Passes the top-level window, not this page nested within it.
        check.alertNewVersionDetail(window());
    }
}
