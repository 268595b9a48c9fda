#pragma once
// The help section: twelve topics, each a short page among the resources under
// Html/<zh-Hans|en>/<page>.html, shown in the web screen; a badge when the store has a new version;
// the about screen with the version line.

#include "foundation/screens/PLBaseHomeViewController.h"

#include <QString>

#include <vector>

class QLabel;
class QPushButton;

class PLHelpViewController : public PLBaseHomeViewController {
    Q_OBJECT

public:
    struct Topic {
        const char *operation; // the button's object name
        const char *title;     // localization key
        const char *page;      // page file name without ".html"
    };
    static const std::vector<Topic> &topics();

    explicit PLHelpViewController(QWidget *parent = nullptr);

    // "Html/zh-Hans" for a Chinese interface, else "Html/en".
    static QString helpDirectory();
    // Opens the page in the web screen; a page missing from the resources does nothing but log.
    void jumpWebViewControllerWithTitle(const QString &title, const QString &fileName);

    QLabel *versionImage() const { return versionImage_; }
    QPushButton *topicButton(const QString &operation) const;
    QPushButton *aboutButton() const { return aboutButton_; }

protected:
    void initViews() override;
    void initListener() override;

private:
    QLabel *versionImage_ = nullptr;
    QPushButton *aboutButton_ = nullptr;
};

class PLAboutViewController : public PLBaseViewController {
    Q_OBJECT

public:
    static constexpr const char *kIdentifier = "PLAboutViewController";
    static constexpr const char *kVersionText = "版本 %1";
    static constexpr const char *kVersionBuildText = "版本 %1（构建于 %2）";

    explicit PLAboutViewController(QWidget *parent = nullptr);

    // The program's build date (set once by the program at start; none in tests).
    static void setBuildDate(const QString &date);
    // "版本 <version>（构建于 <date>）" localized; without a build date "版本 <version>".
    static QString versionLine(const QString &version);

    QLabel *banBenLabel() const { return banBenLabel_; }
    QLabel *versionInfoLabel() const { return versionInfoLabel_; }
    QPushButton *versionCheckButton() const { return versionCheckButton_; }
    // Shows the new-version alert when the store has a newer version.
    void checkVersionAndUpdateNew();

protected:
    void initViews() override;
    void initListener() override;

private:
    void showVersionState(bool hasNewVersion);

    QLabel *banBenLabel_ = nullptr;
    QLabel *versionInfoLabel_ = nullptr;
    QLabel *declarationLabel_ = nullptr;
    QWidget *versionCheckView_ = nullptr;
    QPushButton *versionCheckButton_ = nullptr;
};
