// The LAN search, batch-add and Wi-Fi provisioning screens offscreen, in a network of namespaces
// the program makes before any of its threads starts: a phone with two broadcast interfaces, a LAN
// with three WS-Discovery responders (our scripted one) and two recorder-sims at port 80 of their
// addresses behind one, gSOAP's WS-Discovery plugin and a camera-sim behind the other. The program's
// threads all live in the phone's namespace, so searches, logins and provisioning datagrams leave
// through it (and are captured there).
#include "DeviceScreensSupport.h"

#include "devices/screens/PLAutoSearchDeviceViewController.h"
#include "devices/screens/PLAutoSearchTableViewCell.h"
#include "devices/screens/PLDeviceAccountViewController.h"
#include "devices/screens/PLWiFiConfigurationViewController.h"
#include "devices/model/PLWiFiPasswordStore.h"
#include "foundation/PLCodeManager.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLNotificationNames.h"
#include "foundation/PLSettings.h"
#include "foundation/SecretStore.h"

#include "Discovery.h"
#include "netns_capture.h"
#include "netns_topology.h"

#include <plist/plist.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

using screentest::toastShown;
using screentest::waitFor;

constexpr const char *kNetwork = R"(ns phone lan1 lan2
link phone:eth1 lan1:eth0 192.0.2.1/26 192.0.2.2/26
addr lan1 eth0 192.0.2.3/26
addr lan1 eth0 192.0.2.20/26
link phone:eth2 lan2:eth0 192.0.2.65/26 192.0.2.66/26
route phone 239.0.0.0/8 dev eth1
)";
constexpr const char *kWrongPassword = "not-the-shared-one";

std::string scopes(const std::string &model, const std::string &name)
{
    return "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/hardware/" + model +
           " onvif://www.onvif.org/name/" + name;
}

// Builds a search answer without a network. The other fields stay zero, thus empty, and snprintf
// terminates even a text it has to cut.
PLDiscoveryDeviceInfoBeanPtr answer(const char *ip, const char *model)
{
    DiscoveryDeviceRecord record{};
    std::snprintf(record.szIPAddr, sizeof record.szIPAddr, "%s", ip);
    std::snprintf(record.szModel, sizeof record.szModel, "%s", model);
    return PLDiscoveryDeviceInfoBean::fromRecord(record);
}

TEST(DiscoveryScreenRules, ListIsOrderedByAddressNumberAndTheFirstAnswerOfAnAddressWins)
{
    PLAutoSearchDeviceViewController::BeanList list;
    for (const auto &[ip, model] :
         {std::pair{"192.168.1.20", "A"}, std::pair{"192.168.1.3", "first"}, std::pair{"10.0.0.5", "C"},
          std::pair{"192.168.1.3", "second"}, std::pair{"255.255.255.1", "D"}}) {
        PLAutoSearchDeviceViewController::addDiscoveryDevice(list, answer(ip, model));
    }
    PLAutoSearchDeviceViewController::sortDevice(list);
    QStringList order;
    for (const auto &bean : list) {
        order << bean->ip + QLatin1Char('/') + bean->deviceType;
    }
    EXPECT_EQ(order, QStringList({QStringLiteral("10.0.0.5/C"), QStringLiteral("192.168.1.3/first"),
                                  QStringLiteral("192.168.1.20/A"), QStringLiteral("255.255.255.1/D")}));
}

TEST(DiscoveryScreenRules, CountTexts)
{
    // Zero drops the brackets altogether instead of showing "(0)".
    EXPECT_EQ(PLAutoSearchDeviceViewController::addDeviceButtonTitle(0), QStringLiteral("批量添加"));
    EXPECT_EQ(PLAutoSearchDeviceViewController::addDeviceButtonTitle(2), QStringLiteral("批量添加(2)"));
    EXPECT_EQ(PLDeviceAccountViewController::summaryText(2, 1), QStringLiteral("2台成功，1台失败"));
    EXPECT_EQ(PLDeviceAccountViewController::summaryText(0, 12), QStringLiteral("0台成功，12台失败"));
}

TEST(DiscoveryScreenRules, OnlyAsciiNetworkNamesAreSent)
{
    // The empty name counts as ASCII, so this check alone does not refuse it. A single character
    // outside ASCII, the last letter of "Café", is enough to refuse a name.
    for (const auto &[name, ascii] :
         {std::pair{QStringLiteral(""), true}, std::pair{QStringLiteral("Cafe 5G!~"), true},
          std::pair{QStringLiteral("Café"), false}, std::pair{QStringLiteral("家里的网"), false}}) {
        EXPECT_EQ(PLWiFiConfigurationViewController::isASCIICode(name), ascii) << name.toStdString();
    }
}

// The network, its peers and the main thread's move into the phone's namespace, made once.
class DiscoveryNetwork : public ::testing::Environment {
public:
    static DiscoveryNetwork *instance;
    // The first four peers are the responders, which tests stop and restart. Peers 4 to 6 are the
    // two recorders and the camera, which run until the end.
    static constexpr size_t kResponders = 4;

    // Leaves its outcome in two members: a text in why makes the tests skip, while an empty why
    // with ready false makes them fail.
    void SetUp() override
    {
        why = netns::Unavailable();
        if (!why.empty()) {
            return;
        }
        net = std::make_unique<netns::Topology>("discscr");
        const std::string password = devtest::kDevicePassword;
        const std::vector<std::string> recorder = {"--http-port", "80", "--sdk-port", "0", "--user", "admin"};
        // Takes the shared options by value, so each recorder gets a list of its own with its
        // address and password appended.
        auto with = [](std::vector<std::string> args, const std::vector<std::string> &more) {
            args.insert(args.end(), more.begin(), more.end());
            return args;
        };
        // The chain stops at the first failure. The namespaces have to be up before a program can
        // be started in one of them.
        ready = net->Up(kNetwork) && StartResponders() &&
                net->Start(peers[4], "lan1", VOLDEX_RECORDER_SIM,
                           with(recorder, {"--bind", "192.0.2.2", "--password", password})) &&
                net->Start(peers[5], "lan1", VOLDEX_RECORDER_SIM,
                           with(recorder, {"--bind", "192.0.2.3", "--password", kWrongPassword})) &&
                net->Start(peers[6], "lan2", VOLDEX_CAMERA_SIM,
                           {"--bind", "192.0.2.66", "--port", "80", "--user", "admin", "--password", password});
        if (ready) {
            // Entered after the peers have been started. Threads that the main thread creates from
            // here on inherit its namespace, which is what puts searches and logins on the phone's
            // side.
            inPhone = std::make_unique<netns::ScopedNetns>(net->Name("phone"));
            ready = inPhone->Ok();
        }
    }
    // Undoes SetUp backwards: the main thread leaves the phone, the programs inside the namespaces
    // end, and then the network goes. It also runs when the network was unavailable, with nothing
    // started.
    void TearDown() override
    {
        inPhone.reset();
        for (sim::SimProcess &p : peers) {
            p.Stop();
        }
        net.reset();
    }

    // The WS-Discovery responders (peers 0 to 3): what a search finds. Those running are left.
    bool StartResponders()
    {
        const struct {
            const char *ns;
            const char *program;
            std::vector<std::string> args;
        } responders[kResponders] = {
            // Answers both probes: listed once.
            {"lan1",
             VOLDEX_WSD_RESPONDER,
             {"--bind", "192.0.2.2", "--answer", "both", "--scopes", scopes("NVR-A", "Hall")}},
            {"lan1",
             VOLDEX_WSD_RESPONDER,
             {"--bind", "192.0.2.3", "--answer", "probe", "--scopes", scopes("NVR-B", "Yard")}},
            // Stored already (at another port).
            {"lan1",
             VOLDEX_WSD_RESPONDER,
             {"--bind", "192.0.2.20", "--answer", "orvane", "--scopes", scopes("IPC-S", "Shed")}},
            {"lan2",
             VOLDEX_WSDD_PLUGIN_RESPONDER,
             {"--bind", "0.0.0.0", "--xaddrs", "http://192.0.2.66/onvif/device_service", "--scopes",
              scopes("IPC-P", "Porch")}},
        };
        for (size_t i = 0; i < kResponders; ++i) {
            // A process id of zero or less marks a peer that is not running. A second call
            // therefore starts nothing twice: it only fills the gaps that StopResponders() made.
            if (peers[i].Pid() <= 0 &&
                !net->Start(peers[i], responders[i].ns, responders[i].program, responders[i].args)) {
                return false;
            }
        }
        return true;
    }
    // The recorders and the camera keep running, so a search that finds nothing afterwards shows
    // that they do not answer searches themselves.
    void StopResponders()
    {
        for (size_t i = 0; i < kResponders; ++i) {
            peers[i].Stop();
        }
    }

    // Empty when namespaces can be used here; otherwise the text given as the reason for skipping.
    std::string why;
    bool ready = false;
    std::unique_ptr<netns::Topology> net;
    sim::SimProcess peers[7];
    // The main thread stays in the phone's namespace for as long as this object lives.
    std::unique_ptr<netns::ScopedNetns> inPhone;
};
// Registered while the program's statics are set up, hence before the first test runs. googletest
// takes ownership of the environment and deletes it.
DiscoveryNetwork *DiscoveryNetwork::instance =
    static_cast<DiscoveryNetwork *>(::testing::AddGlobalTestEnvironment(new DiscoveryNetwork));

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in: inside a
// helper function they would leave only the helper, and SetUp would carry on.
#define SKIP_OR_NEED_NETWORK()                                       \
    do {                                                             \
        if (!DiscoveryNetwork::instance->why.empty()) {              \
            GTEST_SKIP() << DiscoveryNetwork::instance->why;         \
        }                                                            \
        ASSERT_TRUE(DiscoveryNetwork::instance->ready) << "network"; \
    } while (0)

class DiscoveryScreens : public screentest::ScreenSimTest {
protected:
    void SetUp() override
    {
        // Comes before the base SetUp, so a skipped test builds no stores and no manager.
        SKIP_OR_NEED_NETWORK();
        ScreenSimTest::SetUp();
    }

    // The search screen pushed, once its first search has ended.
    PLAutoSearchDeviceViewController *searched()
    {
        // The search starts by itself with the push: isSearching() is already true on the next
        // line. Both the search and the progress display must be over before a test looks at the
        // rows.
        auto *screen = push(new PLAutoSearchDeviceViewController(nullptr, services()));
        EXPECT_TRUE(screen->isSearching());
        EXPECT_TRUE(waitFor([&] { return !screen->isSearching() && !screentest::hudShowing(); }));
        return screen;
    }
    static QStringList addresses(const PLAutoSearchDeviceViewController *screen)
    {
        QStringList ips;
        for (const auto &bean : screen->deviceInfoArray()) {
            ips << bean->ip;
        }
        return ips;
    }
    // The index in deviceInfoArray() is also the row number. An address not listed gives -1, which
    // tick() would hand on to cell(), so callers name only addresses they know to be listed.
    static int rowOf(const PLAutoSearchDeviceViewController *screen, const QString &ip)
    {
        const auto &beans = screen->deviceInfoArray();
        const auto it = std::find_if(beans.begin(), beans.end(), [&](const auto &b) { return b->ip == ip; });
        return it == beans.end() ? -1 : static_cast<int>(it - beans.begin());
    }
    // A click toggles: ticking the same row again takes the tick away.
    static void tick(PLAutoSearchDeviceViewController *screen, const QString &ip)
    {
        QTest::mouseClick(screen->cell(rowOf(screen, ip))->selectButton(), Qt::LeftButton);
    }
    // A device without a local record, such as one from the cloud, is passed over. Null means that
    // no listed device has the address.
    PLDeviceInfoManager::DevicePtr listedAt(const QString &ip)
    {
        for (const auto &device : manager->deviceInfoList()) {
            if (const auto local = device->localDeviceInfo(); local && local->ip() == ip) {
                return device;
            }
        }
        return nullptr;
    }
};

TEST_F(DiscoveryScreens, DevicesAreListedOnceByAddressAndStoredOnesAreNeverTicked)
{
    // Stored at port 8000, though the search finds the address by a discovery answer: the row is
    // expected to count as added by its address alone.
    storeDevice(QStringLiteral("shed"), 8000, QLatin1String(devtest::kDevicePassword), QStringLiteral("192.0.2.20"));
    PLAutoSearchDeviceViewController *screen = searched();

    // Numeric order (192.0.2.20 after 192.0.2.3), the device answering both probes once.
    ASSERT_EQ(addresses(screen), QStringList({QStringLiteral("192.0.2.2"), QStringLiteral("192.0.2.3"),
                                              QStringLiteral("192.0.2.20"), QStringLiteral("192.0.2.66")}));
    ASSERT_EQ(screen->rowCount(), 4);
    EXPECT_EQ(screen->cell(0)->deviceIPLabel()->text(), QStringLiteral("192.0.2.2(NVR-A)"));
    // The two texts differ: the label shows the address with the model in brackets, the name shows
    // the model with the address's last part, here 2.
    EXPECT_EQ(screen->deviceInfoArray()[0]->deviceName, QStringLiteral("NVR-A(2)"));
    EXPECT_EQ(screen->cell(3)->deviceIPLabel()->text(), QStringLiteral("192.0.2.66(IPC-P)"));
    PLAutoSearchTableViewCell *stored = screen->cell(2);
    EXPECT_TRUE(stored->deviceInfoBean()->isAdd);
    // isHidden() tells whether the button itself was hidden, whatever the state of the widgets
    // around it.
    EXPECT_TRUE(stored->selectButton()->isHidden());
    EXPECT_EQ(stored->deviceAddResult()->text(), QString::fromUtf8(PLAutoSearchTableViewCell::kAddedText));
    EXPECT_TRUE(screen->cell(0)->deviceAddResult()->text().isEmpty());
    EXPECT_EQ(screen->addDeviceButton()->text(), QStringLiteral("批量添加"));

    screentest::clearToasts();
    screen->addDeviceAction();
    EXPECT_TRUE(toastShown(QString::fromUtf8(PLAutoSearchDeviceViewController::kNoneTickedToast)));
    EXPECT_EQ(navigation->topViewController(), screen);

    tick(screen, QStringLiteral("192.0.2.2"));
    tick(screen, QStringLiteral("192.0.2.66"));
    EXPECT_EQ(screen->addDeviceButton()->text(), QStringLiteral("批量添加(2)"));
    // Every row that can be ticked is: select-all stays off while a stored device is listed.
    tick(screen, QStringLiteral("192.0.2.3"));
    EXPECT_EQ(screen->addDeviceButton()->text(), QStringLiteral("批量添加(3)"));
    EXPECT_FALSE(screen->selectAllButton()->isChecked());
    // The second click on this row takes it out of the batch again, from three to two.
    tick(screen, QStringLiteral("192.0.2.3"));
    EXPECT_EQ(screen->checkArray().size(), 2u);
    EXPECT_FALSE(screen->cell(1)->selectButton()->isChecked());

    // Select-all ticks every row, the stored one too, but never puts it in the batch.
    QTest::mouseClick(screen->selectAllButton(), Qt::LeftButton);
    EXPECT_TRUE(screen->selectAllButton()->isChecked());
    EXPECT_EQ(screen->checkArray().size(), 3u);
    for (const auto &bean : screen->checkArray()) {
        EXPECT_FALSE(bean->isAdd) << bean->ip.toStdString();
    }
    EXPECT_EQ(screen->addDeviceButton()->text(), QStringLiteral("批量添加(3)"));
    QTest::mouseClick(screen->selectAllButton(), Qt::LeftButton);
    EXPECT_TRUE(screen->checkArray().empty());
    EXPECT_EQ(screen->addDeviceButton()->text(), QStringLiteral("批量添加"));

    // Pull-down searches again: the same devices, no ticks left.
    tick(screen, QStringLiteral("192.0.2.3"));
    // The copied list holds on to the old records, so a new record cannot turn up at an old one's
    // address and the comparison below stays meaningful.
    const auto before = screen->deviceInfoArray();
    screen->headerRereshing();
    // Asserted before waiting: if no new search had begun, the wait below would end at once and
    // the old list would be checked.
    ASSERT_TRUE(screen->isSearching());
    ASSERT_TRUE(waitFor([&] { return !screen->isSearching() && !screentest::hudShowing(); }));
    EXPECT_EQ(addresses(screen).size(), 4);
    EXPECT_NE(screen->deviceInfoArray().front(), before.front()); // a list of its own
    EXPECT_TRUE(screen->checkArray().empty());
    EXPECT_FALSE(screen->selectAllButton()->isChecked());
    EXPECT_EQ(screen->addDeviceButton()->text(), QStringLiteral("批量添加"));

    // Pull-down without a network: a toast and back.
    TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kNotReachable);
    // With no network the screen leaves by itself, so the screen pointer must not be used after
    // the wait for the placeholder below. TearDown takes the status override away.
    screen->headerRereshing();
    EXPECT_TRUE(toastShown(QString::fromUtf8(PLAutoSearchDeviceViewController::kNoNetworkToast)));
    EXPECT_TRUE(waitFor([&] { return navigation->count() == 1; }));
}

// Nothing answers: the screen says nothing was found and what to check, in place of the empty list,
// the select-all row and the batch-add button; its search-again button finds the devices once they
// answer.
TEST_F(DiscoveryScreens, ASearchThatFindsNothingSaysSoAndSearchesAgain)
{
    DiscoveryNetwork &network = *DiscoveryNetwork::instance;
    network.StopResponders();
    // The responders run again for the next tests, also when this one stops early.
    struct Restart {
        DiscoveryNetwork &network;
        // Runs at the end of the test body, whichever way that is left. When the test has
        // restarted the responders itself, this call finds them running and starts nothing.
        // ASSERT_TRUE cannot be used in a destructor, hence EXPECT_TRUE.
        ~Restart() { EXPECT_TRUE(network.StartResponders()) << "the responders for the next tests"; }
    } restart{network};
    PLAutoSearchDeviceViewController *screen = searched();
    EXPECT_EQ(screen->rowCount(), 0);
    EXPECT_TRUE(screen->nothingFoundView()->isVisible());
    // findChildren searches all levels below the view, so the exact comparison also shows that
    // there is no third label.
    const QList<QLabel *> texts = screen->nothingFoundView()->findChildren<QLabel *>();
    QStringList shown;
    for (const QLabel *label : texts) {
        shown << label->text();
    }
    EXPECT_EQ(shown, (QStringList{PLLocalizedString(PLAutoSearchDeviceViewController::kNothingFoundText),
                                  PLLocalizedString(PLAutoSearchDeviceViewController::kNothingFoundHint)}));
    EXPECT_FALSE(screen->selectAllButton()->isVisible());
    EXPECT_FALSE(screen->addDeviceButton()->isVisible());

    ASSERT_TRUE(network.StartResponders());
    screen->searchAgainButton()->click();
    // The click has to start the search before it returns; otherwise the next wait could end on
    // the state of the first search.
    ASSERT_TRUE(screen->isSearching());
    EXPECT_FALSE(screen->nothingFoundView()->isVisible()) << "nothing is known to be missing while it searches";
    ASSERT_TRUE(waitFor([&] { return !screen->isSearching() && !screentest::hudShowing(); }));
    EXPECT_EQ(screen->rowCount(), 4);
    EXPECT_FALSE(screen->nothingFoundView()->isVisible());
    EXPECT_TRUE(screen->selectAllButton()->isVisible());
    EXPECT_TRUE(screen->addDeviceButton()->isVisible());
}

TEST_F(DiscoveryScreens, BatchAddWithOneWrongPasswordCountsAndShowsEachOutcome)
{
    storeDevice(QStringLiteral("shed"), 8000, QLatin1String(devtest::kDevicePassword), QStringLiteral("192.0.2.20"));
    // The account form starts from the device forms' defaults.
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The value comes first and the key second. "operator" is not a user of the simulators: it
    // shows that the form takes its text from the defaults and is replaced before the logins.
    defaults.setObject(QStringLiteral("operator"), QLatin1String(PLSettings::kDeviceFormUserName.storageKey));
    defaults.setObject(QLatin1String(devtest::kDevicePassword),
                       QLatin1String(PLSettings::kDeviceFormPassword.storageKey));
    PLAutoSearchDeviceViewController *screen = searched();
    ASSERT_EQ(screen->rowCount(), 4);
    screen->selectAllDeviceAciton();
    ASSERT_EQ(screen->checkArray().size(), 3u);

    screen->addDeviceAction();
    auto *accountScreen = qobject_cast<PLDeviceAccountViewController *>(navigation->topViewController());
    // Cleared before the assertion on the screen, so that a failure there cannot leave these
    // defaults to later tests. The form has already been filled from them.
    defaults.setObject(QVariant(), QLatin1String(PLSettings::kDeviceFormUserName.storageKey));
    defaults.setObject(QVariant(), QLatin1String(PLSettings::kDeviceFormPassword.storageKey));
    ASSERT_NE(accountScreen, nullptr);
    EXPECT_EQ(accountScreen->accountTextField()->text(), QStringLiteral("operator"));
    EXPECT_EQ(accountScreen->passwordTextField()->text(), QLatin1String(devtest::kDevicePassword));
    EXPECT_EQ(accountScreen->passwordTextField()->echoMode(), QLineEdit::Password);
    // Both recorders and the camera know the user "admin"; the password is then the only
    // difference between the devices.
    accountScreen->accountTextField()->setText(QStringLiteral("admin"));

    // Made before the click, because it records only what is posted during its life.
    devtest::NotificationLog added(EVENT_ADD_NEW_DEVICE);
    screentest::clearToasts();
    QTest::mouseClick(accountScreen->addButton(), Qt::LeftButton);
    ASSERT_TRUE(toastShown(QStringLiteral("2台成功，1台失败")));
    EXPECT_TRUE(waitFor([&] { return navigation->topViewController() == screen && !screentest::hudShowing(); }));
    // One notification for the whole batch, not one for each of the two devices added.
    EXPECT_EQ(added.size(), 1u);

    // The refused device: its row says so, with the text of its code; it is neither stored nor listed.
    PLAutoSearchTableViewCell *refused = screen->cell(rowOf(screen, QStringLiteral("192.0.2.3")));
    EXPECT_EQ(refused->deviceAddResult()->text(), QString::fromUtf8(PLAutoSearchTableViewCell::kAddFailedText));
    const QString error = refused->deviceAddError()->text();
    // Takes the number in brackets at the end of the text, for example -5 from "text(-5)". The
    // whole text is then compared with the one for that code, so the test does not fix which code
    // a refused login gives.
    const QRegularExpressionMatch code = QRegularExpression(QStringLiteral("\\((-?\\d+)\\)$")).match(error);
    ASSERT_TRUE(code.hasMatch()) << error.toStdString();
    EXPECT_EQ(error, PLCodeManager::errorStringByCode(code.captured(1).toInt()));
    // The refused row can still be ticked, so the user can try it again with another account.
    EXPECT_FALSE(refused->selectButton()->isHidden());
    EXPECT_FALSE(localDevices->existLocalDeviceInfo(QStringLiteral("192.0.2.3")));
    EXPECT_EQ(listedAt(QStringLiteral("192.0.2.3")), nullptr);

    // The others: stored at port 80, logged in, shown as added; the batch keeps only the refused one.
    for (const QString &ip : {QStringLiteral("192.0.2.2"), QStringLiteral("192.0.2.66")}) {
        SCOPED_TRACE(ip.toStdString());
        PLAutoSearchTableViewCell *row = screen->cell(rowOf(screen, ip));
        EXPECT_EQ(row->deviceAddResult()->text(), QString::fromUtf8(PLAutoSearchTableViewCell::kAddedText));
        EXPECT_TRUE(row->deviceAddError()->text().isEmpty());
        EXPECT_TRUE(row->selectButton()->isHidden());
        EXPECT_TRUE(localDevices->existLocalDeviceInfo(ip));
        const auto device = listedAt(ip);
        // Ends the test if the device is not listed, as the lines below dereference it.
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(device->isDeviceOnLine());
        EXPECT_EQ(device->localDeviceInfo()->port(), 80);
        EXPECT_EQ(device->localDeviceInfo()->deviceUserName(), QStringLiteral("admin"));
    }
    // The batch had three devices; the two that were added have left it.
    ASSERT_EQ(screen->checkArray().size(), 1u);
    EXPECT_EQ(screen->checkArray().front()->ip, QStringLiteral("192.0.2.3"));
    EXPECT_EQ(screen->addDeviceButton()->text(), QStringLiteral("批量添加(1)"));
}

TEST_F(DiscoveryScreens, SearchEndingAfterItsScreenClosedTouchesNothing)
{
    // Pushed directly because searched() would wait for the end of the search, and here the screen
    // has to close while it still runs.
    auto *screen = push(new PLAutoSearchDeviceViewController(nullptr, services()));
    ASSERT_TRUE(screen->isSearching());
    navigation->popViewControllerAnimated(false);
    // Runs a pending deletion of the closed screen now, so that it is gone before the search
    // delivers its result. The screen pointer is not used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(waitFor([] { return !screentest::hudShowing(); }));
    // The search ends in the pool and hands its result over; the hand-over finds no screen.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(screentest::kWaitMs));
    // Delivers what the finished search has queued for the main thread; without this the test
    // could end before the hand-over was tried.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(navigation->count(), 1);
    EXPECT_FALSE(screentest::hudShowing()); // a hand-over to the closed screen would not show it, nor crash
}

// Wi-Fi provisioning ------------------------------------------------------------------------------------

std::vector<netns::CapturedDatagram> provisioning(const netns::PacketCapture &capture)
{
    // Other traffic leaves through the same interface, so only datagrams to the provisioning port
    // are kept. Their order is preserved, and the comparisons of positions rely on it.
    std::vector<netns::CapturedDatagram> out;
    for (const auto &d : capture.Datagrams()) {
        if (d.destinationPort == WisprSender::kPort) {
            out.push_back(d);
        }
    }
    return out;
}

std::string dotted(uint32_t address)
{
    return QHostAddress(address).toString().toStdString();
}

// Gives the first position at or after from, or -1 when there is none; callers must test for -1
// before turning the result into a size_t.
long indexOf(const std::vector<netns::CapturedDatagram> &ds, const std::string &address, size_t from = 0)
{
    for (size_t i = from; i < ds.size(); ++i) {
        if (ds[i].DestinationText() == address) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// Adds a password folder and a packet capture to the screen fixture. The capture starts in SetUp,
// before a test can open the screen, so the first datagram sent is already recorded.
class WiFiScreen : public screentest::ScreenSimTest {
protected:
    void SetUp() override
    {
        SKIP_OR_NEED_NETWORK();
        ScreenSimTest::SetUp();
        documents = dir.path() + QStringLiteral("/Documents");
        QDir().mkpath(documents);
        // The multicast route leads through eth1, so the outgoing datagrams of this one interface
        // are enough.
        capture = std::make_unique<netns::PacketCapture>(DiscoveryNetwork::instance->net->Name("phone"), "eth1",
                                                         netns::PacketCapture::Direction::kOutgoing);
        ASSERT_TRUE(capture->Ok());
    }
    void TearDown() override
    {
        capture.reset();
        ScreenSimTest::TearDown();
    }

    // A new store object at each call, over the same folder and secrets. A password read back
    // through it was therefore kept outside the object that saved it.
    PLWiFiPasswordStore store() { return PLWiFiPasswordStore(documents, account->secrets()); }
    // The function handed to the screen supplies the current network's name, so no real Wi-Fi is
    // needed. It holds a copy of ssid, because the screen may call it after open() has returned.
    PLWiFiConfigurationViewController *open(const QString &ssid)
    {
        return push(new PLWiFiConfigurationViewController(
            nullptr, [ssid] { return std::optional<QString>(ssid); }, store()));
    }
    // Until a whole cycle of the payload has left.
    bool cycleSent(const QByteArray &payload)
    {
        const std::vector<uint32_t> cycle = WisprSender::cycleAddresses(payload);
        // Reads the capture afresh at each poll. The cycle's first address is its header, and the
        // last address is looked for from that header on: with the header at position 3, a last
        // address at position 1 does not count. The test for header >= 0 comes first because -1
        // cast to size_t would be a huge index.
        return waitFor([&] {
            const auto ds = provisioning(*capture);
            const long header = indexOf(ds, dotted(cycle.front()));
            return header >= 0 && indexOf(ds, dotted(cycle.back()), static_cast<size_t>(header)) >= 0;
        });
    }
    // Files of the program's private folder, secret stores aside, whose bytes hold the text.
    static QStringList filesHolding(const QString &text)
    {
        QStringList found;
        QDirIterator it(apptest::tempRoot(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            // The secret store's own file is the one place where a password may be. Other files
            // are compared as bytes with the UTF-8 form of the text.
            if (!path.endsWith(QLatin1String(FileSecretStore::kFileName)) && file.open(QIODevice::ReadOnly) &&
                file.readAll().contains(text.toUtf8())) {
                found << path;
            }
        }
        return found;
    }

    QString documents;
    std::unique_ptr<netns::PacketCapture> capture;
};

TEST_F(WiFiScreen, RememberedPasswordIsOfferedForItsNetworkReplacedBySecondSaveAndKeptInNoPlist)
{
    // An earlier version's file: moved into the secret store and deleted at the first use.
    {
        // The dictionary takes over the string nodes, so plist_free() on it frees them too; the
        // XML text is a separate buffer with its own free function. The end of the block closes
        // the file, which puts its bytes on disk before the screen opens.
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "A", plist_new_string("old-pass-A"));
        plist_dict_set_item(dict, "B", plist_new_string("pass-B"));
        char *xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(dict, &xml, &length);
        QFile file(documents + QLatin1Char('/') + QLatin1String(PLWiFiPasswordStore::kPlistName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml, length);
        plist_to_xml_free(xml);
        plist_free(dict);
    }
    PLWiFiConfigurationViewController *screen = open(QStringLiteral("A"));
    EXPECT_EQ(screen->WFNameTextField()->text(), QStringLiteral("A"));
    EXPECT_EQ(screen->WFPasswordTextField()->text(), QStringLiteral("old-pass-A"));
    EXPECT_FALSE(QFile::exists(documents + QLatin1Char('/') + QLatin1String(PLWiFiPasswordStore::kPlistName)));
    // The screen was opened for network A only, yet B's password has to survive the deletion of
    // the file: all entries are moved, not just the one asked for.
    EXPECT_EQ(store().readPassword(QStringLiteral("B")), QStringLiteral("pass-B"));

    // Two rounds on one network, so that the second save has an entry to replace.
    for (const QString &password : {QStringLiteral("first-save-1"), QStringLiteral("second-save-2")}) {
        screen->WFPasswordTextField()->setText(password);
        QTest::mouseClick(screen->startOrStopButton(), Qt::LeftButton);
        ASSERT_TRUE(screen->isStart());
        EXPECT_EQ(screen->startOrStopButton()->text(), QStringLiteral("停止"));
        EXPECT_FALSE(screen->WFNameTextField()->isEnabled());
        // Waiting for a whole cycle shows that the password typed in this round, not the one
        // before it, is being sent.
        ASSERT_TRUE(cycleSent(*WisprSender::payload("A", password.toUtf8())));
        QTest::mouseClick(screen->startOrStopButton(), Qt::LeftButton);
        EXPECT_FALSE(screen->isStart());
        EXPECT_TRUE(screen->WFNameTextField()->isEnabled());
        // Stopping only asks the sender to end: isStart() is false at once while its thread may
        // still be finishing. The next round, or the closing of the screen, waits for it.
        EXPECT_TRUE(waitFor([&] { return !screen->wispr()->isRunning(); }));
    }
    navigation->popViewControllerAnimated(false);

    // Opened again on network A: the second save; on network C: nothing.
    EXPECT_EQ(open(QStringLiteral("A"))->WFPasswordTextField()->text(), QStringLiteral("second-save-2"));
    navigation->popViewControllerAnimated(false);
    EXPECT_TRUE(open(QStringLiteral("C"))->WFPasswordTextField()->text().isEmpty());
    // Neither in a plist nor in settings or logs.
    for (const QString &password : {QStringLiteral("second-save-2"), QStringLiteral("old-pass-A")}) {
        EXPECT_EQ(filesHolding(password), QStringList()) << password.toStdString();
    }
}

TEST_F(WiFiScreen, TypeNoneSendsPasswordLengthZeroAndRemembersNothing)
{
    // Saved beforehand, so that the last check can tell "remembers nothing" from "overwrites or
    // erases what was there".
    store().savePassword(QStringLiteral("Cafe"), QStringLiteral("kept-before"));
    PLWiFiConfigurationViewController *screen = open(QStringLiteral("Cafe"));
    EXPECT_EQ(screen->WFPasswordTextField()->text(), QStringLiteral("kept-before"));
    screen->onSwitchPasswordTypeButtonClick();
    ASSERT_NE(screen->passwordTypeSheet(), nullptr);
    // Index 1 is the choice without a password. It hides the field and empties it, so the
    // remembered password cannot be sent by mistake.
    screen->actionSheetClickedButtonAtIndex(1);
    EXPECT_EQ(screen->passwordTypeLabel()->text(), QStringLiteral("无"));
    EXPECT_TRUE(screen->WFPasswordTextField()->isHidden());
    EXPECT_TRUE(screen->WFPasswordTextField()->text().isEmpty());
    EXPECT_TRUE(screen->startOrStopButton()->isEnabled());

    QTest::mouseClick(screen->startOrStopButton(), Qt::LeftButton);
    const QByteArray payload = *WisprSender::payload("Cafe", "");
    // "Cafe" takes four of the nine bytes and the empty password none. The assertion also keeps
    // the index 7 below within the payload.
    ASSERT_EQ(payload.size(), 9);
    EXPECT_EQ(payload[7], '\0'); // the password's length
    ASSERT_TRUE(cycleSent(payload));
    QTest::mouseClick(screen->startOrStopButton(), Qt::LeftButton);
    EXPECT_EQ(store().readPassword(QStringLiteral("Cafe")), QStringLiteral("kept-before"));
}

TEST_F(WiFiScreen, SenderThatCannotSendReturnsTheScreenToIdleWithAToast)
{
    // Without the multicast route every datagram of a cycle is refused.
    struct RouteAway {
        netns::Topology &net;
        // Runs as the object is made and uses net, so net has to be declared before it.
        bool removed = net.Run("phone", {"ip", "route", "del", "239.0.0.0/8", "dev", "eth1"}) == 0;
        // Puts the route back when the test body is left, also after a failed assertion; the other
        // Wi-Fi tests need it to send at all.
        ~RouteAway() { net.Run("phone", {"ip", "route", "add", "239.0.0.0/8", "dev", "eth1"}); }
    } away{*DiscoveryNetwork::instance->net};
    ASSERT_TRUE(away.removed);
    PLWiFiConfigurationViewController *screen = open(QStringLiteral("ab"));
    screen->WFPasswordTextField()->setText(QStringLiteral("cd"));
    screentest::clearToasts();
    QTest::mouseClick(screen->startOrStopButton(), Qt::LeftButton);
    // The button is clicked just once: the screen has to notice the failed sending by itself, and
    // by the time the toast is up the sender must have stopped.
    EXPECT_TRUE(toastShown(QString::fromUtf8(PLWiFiConfigurationViewController::kSendFailedToast)));
    EXPECT_FALSE(screen->isStart());
    EXPECT_FALSE(screen->wispr()->isRunning());
    EXPECT_EQ(screen->startOrStopButton()->text(), QStringLiteral("开始"));
    EXPECT_TRUE(screen->WFNameTextField()->isEnabled());
}

TEST_F(WiFiScreen, NetworkNameThatIsNotAsciiIsRefusedAndNothingIsSent)
{
    PLWiFiConfigurationViewController *screen = open(QStringLiteral("Café"));
    screen->WFPasswordTextField()->setText(QStringLiteral("pw-cafe"));
    screentest::clearToasts();
    QTest::mouseClick(screen->startOrStopButton(), Qt::LeftButton);
    EXPECT_TRUE(toastShown(QString::fromUtf8(PLWiFiConfigurationViewController::kNonAsciiToast)));
    EXPECT_FALSE(screen->isStart());
    EXPECT_FALSE(screen->wispr()->isRunning());
    // A refused start saves nothing either: the store has no value at all for this name.
    EXPECT_FALSE(store().readPassword(QStringLiteral("Café")));
    // A name or password longer than the payload's one-byte lengths is refused as well.
    screen->WFNameTextField()->setText(QString(256, QLatin1Char('n')));
    // One byte counts up to 255, so 256 letters are the shortest name that is too long. They are
    // ASCII, so the check on characters lets them pass and the length is what gets refused.
    QTest::mouseClick(screen->startOrStopButton(), Qt::LeftButton);
    EXPECT_TRUE(toastShown(QString::fromUtf8(PLWiFiConfigurationViewController::kTooLongToast)));
    EXPECT_FALSE(screen->isStart());
    EXPECT_FALSE(screen->wispr()->isRunning());
}

TEST_F(WiFiScreen, StartStopStartSendsTheSecondPayloadOnlyAfterTheFirstThreadEnded)
{
    PLWiFiConfigurationViewController *screen = open(QStringLiteral("ab"));
    screen->WFPasswordTextField()->setText(QStringLiteral("first-1"));
    QTest::mouseClick(screen->startOrStopButton(), Qt::LeftButton);
    // The passwords have seven and nine characters, so the payloads differ in size, and with them
    // the header addresses. That is what lets the capture tell the two cycles apart.
    const QByteArray first = *WisprSender::payload("ab", "first-1");
    const QByteArray second = *WisprSender::payload("ab", "second-22");
    // The first sender must have sent something before it is stopped, or there would be nothing to
    // compare the second payload with.
    ASSERT_TRUE(waitFor([&] { return !provisioning(*capture).empty(); }));
    QTest::mouseClick(screen->startOrStopButton(), Qt::LeftButton);
    screen->WFPasswordTextField()->setText(QStringLiteral("second-22"));
    // The first thread may still be finishing its cycle here. The screen counts as started all the
    // same, and the second payload has to wait for that thread.
    QTest::mouseClick(screen->startOrStopButton(), Qt::LeftButton); // returns at once
    EXPECT_TRUE(screen->isStart());
    ASSERT_TRUE(cycleSent(second));

    // Nothing of the first payload after the second one's first header; its check byte from 0.
    const auto ds = provisioning(*capture);
    const std::vector<uint32_t> firstCycle = WisprSender::cycleAddresses(first);
    const std::vector<uint32_t> secondCycle = WisprSender::cycleAddresses(second);
    // The header address carries the payload's size in its third part and the check byte in its
    // fourth.
    EXPECT_EQ(dotted(secondCycle.front()),
              "239.0." + std::to_string(second.size()) + "." + std::to_string(WisprSender::checkByte(second)));
    const long start = indexOf(ds, dotted(secondCycle.front()));
    // Greater than zero, not just found: at least one datagram of the first payload has to come
    // before the second one's header.
    ASSERT_GT(start, 0);
    for (size_t i = static_cast<size_t>(start); i < ds.size(); ++i) {
        const std::string to = ds[i].DestinationText();
        // Membership in the cycle is tested rather than position, since the cycle repeats for as
        // long as the sender runs.
        const bool inSecond =
            std::any_of(secondCycle.begin(), secondCycle.end(), [&](uint32_t a) { return dotted(a) == to; });
        EXPECT_TRUE(inSecond) << i << " " << to;
    }
    // The first payload's last address came before it: its thread ended after a whole cycle.
    EXPECT_GE(indexOf(ds, dotted(firstCycle.back())), 0);
    EXPECT_LT(indexOf(ds, dotted(firstCycle.back())), start);

    // Back while sending asks first; "取消" keeps sending, "确定" leaves and stops the sender.
    screen->onNavigationBackButtonClick();
    ASSERT_NE(screen->checkAlertView(), nullptr);
    EXPECT_EQ(screen->checkAlertView()->text(), QString::fromUtf8(PLWiFiConfigurationViewController::kStopQuestion));
    // Index 0 is "取消": the alert goes, while the screen and its sender stay as they were.
    screen->alertViewClickedButtonAtIndex(0);
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_TRUE(screen->wispr()->isRunning());
    screen->onNavigationBackButtonClick();
    // A QPointer turns null when its object is destroyed, so the wait below covers the sender's
    // deletion and not just its stop. The screen pointer itself must not be used after the second
    // answer.
    QPointer<WisprSender> sender = screen->wispr();
    screen->alertViewClickedButtonAtIndex(1);
    EXPECT_TRUE(waitFor([&] { return navigation->count() == 1 && !sender; }));
}

} // namespace
