// The store version check against a stub lookup service, and the screens that show its outcome.

#include "ShellTestSupport.h"

#include "foundation/PLSettings.h"
#include "foundation/screens/PLBaseNavigationController.h"
#include "foundation/screens/PLBaseWebViewController.h"
#include "shell/PLHelpViewController.h"
#include "shell/PLMenuViewController.h"
#include "foundation/screens/PLScreenMap.h"
#include "shell/PLVersionCheckUtil.h"
#include "shell/ShellScreens.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include <httplib.h>

#include <condition_variable>
#include <thread>

namespace shelltest {
namespace {

// Numbers are compared, not text: as text "1.10" would sort before "1.9", but 10 > 9 makes an own
// version of 1.10 the later one, so the store's 1.9 isn't newer. "1.2" against "1.2.0" reads as
// 1.2.0 on both sides, and an equal version isn't newer either.
TEST(VersionCompare, ComponentsAreNumbersAndMissingOnesCountAsZero)
{
    struct Row {
        const char *own;
        const char *store;
        bool newer;
    } rows[] = {
        {"1.2.9", "1.3.0", true}, {"1.10", "1.9", false},   {"1.2", "1.2.1", true}, {"2.0", "1.9.9", false},
        {"1.2.1", "1.2", false},  {"1.2", "1.2.0", false},  {"1.0", "1.0", false},  {"1.9", "1.10", true},
        {"1", "1.0.1", true},     {"3.0.0", "2.99", false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(PLVersionCheckUtil::isNewerVersion(QLatin1String(row.own), QLatin1String(row.store)), row.newer)
            << row.own << " vs store " << row.store;
    }
}

// A lookup service on 127.0.0.1 that answers what the test sets, optionally only once released.
class LookupStub {
public:
    LookupStub()
    {
        auto handler = [this](const httplib::Request &req, httplib::Response &res) {
            std::unique_lock<std::mutex> guard(lock_);
            // The request is noted before the wait, so a test can see that it has arrived while
            // its answer is still held back.
            requests_.push_back(req.path + "?id=" + req.get_param_value("id"));
            // Waiting gives lock_ up, which lets requests(), answer() and release() run meanwhile.
            // The body is read afterwards, so an answer set during the hold is the one sent.
            released_.wait(guard, [this] { return !hold_; });
            res.set_content(body_, "application/json");
        };
        server_.Get("/lookup", handler);
        server_.Get("/cn/lookup", handler);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // A stop before the loop runs would not end it.
        while (!server_.is_running()) {
            std::this_thread::yield();
        }
    }
    ~LookupStub()
    {
        // A handler still waiting on released_ would keep the server loop from ending, and join
        // would then hang, so the release comes first. The join ends the thread's use of the
        // members before they are destroyed.
        release();
        server_.stop();
        thread_.join();
    }
    QString prefix() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    void answer(std::string body)
    {
        std::lock_guard<std::mutex> guard(lock_);
        body_ = std::move(body);
    }
    void hold()
    {
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = false;
        released_.notify_all();
    }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex lock_;
    std::condition_variable released_;
    std::string body_;
    std::vector<std::string> requests_;
    bool hold_ = false;
};

// Pastes both texts into the JSON without escaping, so they must hold no quotes or backslashes.
// reply("1.0") gives one result with version 1.0, the default page and fixed release notes.
std::string reply(const char *version, const char *page = "https://store.voldex.example/app/voldex")
{
    return std::string(R"({"resultCount":1,"results":[{"version":")") + version + R"(","trackViewUrl":")" + page +
           R"(","releaseNotes":"Faster live view"}]})";
}

// googletest builds a new fixture object for each test, so each has its own server with an empty
// request list. The checks reach that server through the prefix in config().
class VersionCheck : public ::testing::Test {
protected:
    void SetUp() override { resetApplicationState(); }
    // TearDown runs before stub_ is destroyed, so the shared check is replaced while the server
    // still exists.
    void TearDown() override { PLVersionCheckUtil::replaceSharedInstance(nullptr); }

    PLVersionCheckUtil::Config config(const char *own, const char *language = "en-US") const
    {
        // Filled by position, so the order must match the fields of Config: address prefix, store
        // id, own version, language.
        return {stub_.prefix(), QStringLiteral("1234567"), QLatin1String(own), QLatin1String(language)};
    }
    static bool run(PLVersionCheckUtil &check)
    {
        // wait() counts signals that arrive while it runs the event loop. The check therefore has
        // to emit finished after startCheck has returned, even when it sends no request; a signal
        // emitted inside startCheck would be in the spy, but wait would time out and return false.
        QSignalSpy finished(&check, &PLVersionCheckUtil::finished);
        check.startCheck();
        return finished.wait(20000);
    }

    LookupStub stub_;
};

// Covers the path from the HTTP reply to the getters. Notes and page are expected in each row, so
// they are filled even when the store's version is the older one, as with 1.9 against an own 1.10.
TEST_F(VersionCheck, StoreVersionsAgainstTheRunningOne)
{
    struct Row {
        const char *own;
        const char *store;
        bool newer;
    } rows[] = {{"1.2.9", "1.3.0", true}, {"1.10", "1.9", false}, {"1.2", "1.2.1", true}, {"2.0", "1.9.9", false}};
    for (const Row &row : rows) {
        stub_.answer(reply(row.store));
        PLVersionCheckUtil check(config(row.own));
        ASSERT_TRUE(run(check)) << row.own;
        EXPECT_EQ(check.hasNewVersion(), row.newer) << row.own << " vs store " << row.store;
        EXPECT_EQ(check.releaseNotes(), QStringLiteral("Faster live view"));
        EXPECT_EQ(check.trackViewURL(), QStringLiteral("https://store.voldex.example/app/voldex"));
    }
}

TEST_F(VersionCheck, TheInterfaceLanguageChoosesTheStore)
{
    stub_.answer(reply("1.0"));
    PLVersionCheckUtil english(config("1.0", "en-US"));
    ASSERT_TRUE(run(english));
    PLVersionCheckUtil chinese(config("1.0", "zh-Hans-CN"));
    ASSERT_TRUE(run(chinese));
    // The first run ends before the second begins, so the order is fixed: en-US asks /lookup,
    // zh-Hans-CN asks /cn/lookup.
    EXPECT_EQ(stub_.requests(), (std::vector<std::string>{"/lookup?id=1234567", "/cn/lookup?id=1234567"}));
}

// finished must come in each case, with the flag left down. The last two rows answer 9.9, newer
// than the own 1.0, so a check that asked anyway would raise the flag.
TEST_F(VersionCheck, BadRepliesNoIdAndNoNetworkLeaveTheFlagDown)
{
    struct Row {
        const char *what;
        std::string body;
        bool hasId;
        int network;
        size_t requests;
    } rows[] = {
        {"unreadable reply", "<html>maintenance</html>", true, TOBRNetworkUtil::kReachableViaWiFi, 1},
        {"no results", R"({"resultCount":0,"results":[]})", true, TOBRNetworkUtil::kReachableViaWiFi, 1},
        {"no version", R"({"results":[{"trackViewUrl":"https://store.voldex.example/a"}]})", true,
         TOBRNetworkUtil::kReachableViaWiFi, 1},
        {"no store id", reply("9.9"), false, TOBRNetworkUtil::kReachableViaWiFi, 0},
        {"no network", reply("9.9"), true, TOBRNetworkUtil::kNotReachable, 0},
    };
    // The stub's list grows across the rows, so each row is measured against the total before it:
    // totals of 1, 2, 3, 3, 3 give 1, 1, 1, 0, 0.
    size_t before = 0;
    for (const Row &row : rows) {
        stub_.answer(row.body);
        TOBRNetworkUtil::setStatusOverride(row.network);
        PLVersionCheckUtil::Config settings = config("1.0");
        if (!row.hasId) {
            settings.storeId.clear();
        }
        PLVersionCheckUtil check(settings);
        ASSERT_TRUE(run(check)) << row.what;
        EXPECT_FALSE(check.hasNewVersion()) << row.what;
        EXPECT_EQ(stub_.requests().size() - before, row.requests) << row.what;
        before = stub_.requests().size();
    }
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
}

TEST_F(VersionCheck, TheGuiNeverWaitsAndTheBadgesFollowTheEnd)
{
    registerShellScreens(PLScreenMap::shared());
    stub_.answer(reply("1.1"));
    // Held before the check starts, or the reply could arrive before the screens are made.
    stub_.hold();
    auto *check = new PLVersionCheckUtil(config("1.0"));
    PLVersionCheckUtil::replaceSharedInstance(check);
    check->startCheck();
    ASSERT_TRUE(apptest::waitUntil([&] { return stub_.requests().size() == 1; }, 20000));

    // The check is waiting for the store; the screens are made and shown meanwhile.
    PLMenuViewController menu;
    menu.loadViewIfNeeded();
    PLBaseNavigationController help(new PLHelpViewController);
    auto *helpScreen = qobject_cast<PLHelpViewController *>(help.topViewController());
    // The build date is static: it is set before the about screen is made and emptied again below,
    // so that later tests don't inherit it.
    PLAboutViewController::setBuildDate(QStringLiteral("2026-12-15"));
    auto *about = new PLAboutViewController;
    help.pushViewController(about, false);
    EXPECT_FALSE(check->isFinished());
    EXPECT_TRUE(menu.versionImage()->isHidden());
    EXPECT_TRUE(helpScreen->versionImage()->isHidden());
    EXPECT_TRUE(about->versionInfoLabel()->text().isEmpty());
    EXPECT_EQ(about->banBenLabel()->text(),
              QStringLiteral("版本 %1（构建于 2026-12-15）").arg(QCoreApplication::applicationVersion()));
    PLAboutViewController::setBuildDate(QString());

    stub_.release();
    // The wait is for the menu badge alone. The help badge and the about text are then checked at
    // once, so they must have changed by the time it shows.
    EXPECT_TRUE(apptest::waitUntil([&] { return !menu.versionImage()->isHidden(); }, 20000));
    EXPECT_FALSE(helpScreen->versionImage()->isHidden());
    EXPECT_EQ(about->versionInfoLabel()->text(), QStringLiteral("发现新版本"));
    check->waitUntilFinished();
}

// No request is sent here; the prefix supplies the host to compare with. QUrl lowercases hosts, so
// STORE matches, while store.voldex.example.evil.example differs as a whole although it begins the
// same. A user name before the host is turned down too, and an empty text has neither scheme nor
// host.
TEST_F(VersionCheck, StorePageMustBeHttpsOnTheStoreHost)
{
    PLVersionCheckUtil check({QStringLiteral("https://store.voldex.example"), QStringLiteral("1"),
                              QStringLiteral("1.0"), QStringLiteral("en")});
    struct Row {
        const char *page;
        bool opens;
    } rows[] = {
        {"https://store.voldex.example/app/voldex", true},
        {"https://STORE.voldex.example/app/voldex", true},
        {"http://store.voldex.example/app/voldex", false},
        {"https://evil.example/app/voldex", false},
        {"https://store.voldex.example.evil.example/app", false},
        {"https://user@store.voldex.example/app", false},
        {"file:///etc/passwd", false},
        {"", false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(check.isTrustedStorePage(QUrl(QLatin1String(row.page))), row.opens) << row.page;
    }
}

TEST_F(VersionCheck, VisitStoreOpensOnlyATrustedPage)
{
    std::vector<QUrl> opened;
    PLVersionCheckUtil::setUrlOpener([&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    struct Row {
        const char *page;
        bool opens;
    } rows[] = {
        // The stub stands in for the store: its host is the store host here.
        {"https://127.0.0.1:1/app/voldex", true},
        {"https://store.voldex.example/app/voldex", false},
        {"http://127.0.0.1:1/app/voldex", false},
    };
    for (const Row &row : rows) {
        // The first row's port 1 isn't the stub's port and the page still opens, so the port
        // doesn't matter; the third row has the same host and port but http, and stays shut.
        stub_.answer(reply("2.0", row.page));
        PLVersionCheckUtil check(config("1.0"));
        ASSERT_TRUE(run(check));
        QWidget window;
        // Has to return while the box is still open, because the steps below read the box and
        // report the clicks themselves.
        check.alertNewVersionDetail(&window);
        ASSERT_TRUE(check.alertView());
        ASSERT_EQ(check.alertView()->buttons().size(), 2);
        EXPECT_EQ(check.alertView()->informativeText(), QStringLiteral("Faster live view"));
        // Emptied for each row, so the size below counts this row's openings alone.
        opened.clear();
        check.alertViewClickedButtonAtIndex(PLVersionCheckUtil::kLaterButtonIndex);
        EXPECT_TRUE(opened.empty()) << row.page;
        check.alertViewClickedButtonAtIndex(PLVersionCheckUtil::kVisitStoreButtonIndex);
        EXPECT_EQ(opened.size(), row.opens ? 1u : 0u) << row.page;
        check.alertView()->close();
    }
    // The opener refers to the local vector opened, so it must not stay installed after this
    // function ends.
    PLVersionCheckUtil::setUrlOpener({});
}

class HelpPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetApplicationState();
        registerShellScreens(PLScreenMap::shared());
    }
};

TEST_F(HelpPages, EveryTopicOpensItsPageInTheInterfaceLanguage)
{
    struct Row {
        const char *language;
        const char *folder;
    } rows[] = {{"en-US", "Html/en"}, {"zh-Hans-CN", "Html/zh-Hans"}};
    for (const Row &row : rows) {
        // Stored as a list, before the help screen is made, so that both the folder and the pages
        // follow this language. The next reset clears it.
        UserDefaults::standardUserDefaults().saveObject(QVariantList{QLatin1String(row.language)},
                                                        QLatin1String(PLSettings::kPreferredLanguages.storageKey));
        EXPECT_EQ(PLHelpViewController::helpDirectory(), QLatin1String(row.folder));
        PLBaseNavigationController navigation(new PLHelpViewController);
        auto *help = qobject_cast<PLHelpViewController *>(navigation.topViewController());
        for (const PLHelpViewController::Topic &topic : PLHelpViewController::topics()) {
            // click() runs directly connected slots before it returns. Had nothing been pushed,
            // the top would still be the help screen and the cast below would give null.
            help->topicButton(QLatin1String(topic.operation))->click();
            auto *web = qobject_cast<PLBaseWebViewController *>(navigation.topViewController());
            ASSERT_TRUE(web) << topic.page;
            EXPECT_EQ(web->navigationTitle(), QString::fromUtf8(topic.title));
            EXPECT_TRUE(web->urlString().endsWith(QLatin1String(row.folder) + QLatin1Char('/') +
                                                  QLatin1String(topic.page) + QStringLiteral(".html")))
                << web->urlString().toStdString();
            ASSERT_TRUE(apptest::waitUntil([&] { return !web->webView()->isLoading(); }, 5000));
            EXPECT_FALSE(web->webView()->toPlainText().trimmed().isEmpty()) << topic.page;
            // Popped without animation so that the help screen is on top again for the next topic;
            // web isn't used after this.
            navigation.popViewControllerAnimated(false);
        }
    }
}

TEST_F(HelpPages, AMissingPageLeavesTheHelpScreenAsItIs)
{
    PLBaseNavigationController navigation(new PLHelpViewController);
    auto *help = qobject_cast<PLHelpViewController *>(navigation.topViewController());
    // Made before the jump, so the text holds what the jump logs. The page name must be in it, and
    // the count of 1 shows that no web screen was pushed.
    LogCapture log;
    help->jumpWebViewControllerWithTitle(QStringLiteral("nothing"), QStringLiteral("99-missing"));
    EXPECT_EQ(navigation.count(), 1);
    EXPECT_TRUE(log.text().contains(QStringLiteral("99-missing")));
}

} // namespace
} // namespace shelltest
