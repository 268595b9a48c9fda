// The cloud REST client against cloud-sim over TLS: every operation as the service receives it
// (method, path, keys and their JSON types, credentials), the stored credentials, the push
// registration's forms, path arguments, the reply envelope through the simulator's knobs, transport
// failures, and an account's life from sign-up to a device login through the SDK.

#include "account/model/PLCloudDeviceBean.h"
#include "account/model/PLHttpApi.h"
#include "account/model/PLHttpApiBeans.h"
#include "devices/model/PLCloudDeviceInfoBean.h"
#include "foundation/PLStringUtil.h"
#include "foundation/PLAppStorage.h"
#include "foundation/PLLocalization.h"
#include "foundation/PLPublicUtil.h"
#include "foundation/PLUserInfoBean.h"
#include "foundation/TOBRLogger.h"
#include "foundation/TOBRNetworkUtil.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/AppTestSupport.h"

#include "cloud_sim_runner.h"
#include "sdk_cli_run.h"
#include "stund_peer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>

#include <QSysInfo>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;
using Handler = PLHttpApi::Handler;
using Operation = std::function<void(Handler errorHandler, Handler successHandler)>;

// Plain text exists on the service's side only: the catalogue hands it to the simulator, while the
// client's storage, bodies and headers carry digest(kAlicePassword). An expectation that compares
// the plain word with what was sent would fail.
constexpr const char *kAlicePassword = "wonder1and";
const QString kAliceMobile = QStringLiteral("13800000001");
const QString kAliceEmail = QStringLiteral("alice@example.org");
// A cloud name with a path separator, a query mark, a space and non-ASCII letters.
const QString kOddName = QStringLiteral("a/b?c dé");

// The client treats this digest as the password itself: it is stored with the user, sent as "p",
// "np" or "cp", and placed after the colon in Basic authorization. Tests pass it wherever an
// operation takes a password.
QString digest(const char *password)
{
    return Coding::md5String32(QString::fromUtf8(password));
}

// The conversion is to UTF-8, which the JSON bodies and the simulator's arguments need. A null
// QString becomes an empty std::string, so the difference between null and empty is lost here.
std::string str(const QString &text)
{
    return text.toStdString();
}

// Accounts and devices the service starts with. Alice owns SN-OWN and SN-ODD, bob owns SN-BOB, and
// SN-FREE has no owner so that it can be bound. Tests rely on these figures: the delay 42 is a
// JSON number on purpose, "9990" comes back as a network test size, and "guest" is the device user
// that gets shared.
json catalogue()
{
    // nlohmann reads a braced list as an object when every element is a pair that starts with a
    // string, and as an array otherwise. The extra level of braces after "accounts" and "devices"
    // therefore makes arrays of objects; dropping a level changes the JSON without a compile
    // error. The "pl" and "lp" lists pair up by position, so "sdk" in third place belongs to 6060.
    return json{
        {"accounts",
         {{{"u", "alice"}, {"password", kAlicePassword}, {"m", str(kAliceMobile)}, {"e", str(kAliceEmail)}},
          {{"u", "bob"}, {"password", "bobpass"}, {"e", "bob@example.org"}}}},
        {"devices",
         {{{"name", "cam1"},
           {"sn", "SN-OWN"},
           {"owner", "alice"},
           {"n2", "Hall"},
           {"t", "NVR"},
           {"pl", "http;rtsp;sdk"},
           {"lp", "80;554;6060"},
           {"np", "8080;10554"},
           {"ip", "203.0.113.7"},
           {"li", "10.0.0.7"},
           {"du", "guest;admin"},
           {"dp", "dev-s3cret"},
           {"delay", 42},
           {"sizeper", "9990"},
           {"numper", "3600"}},
          {{"name", str(kOddName)}, {"sn", "SN-ODD"}, {"owner", "alice"}, {"n2", "Odd"}, {"du", "admin"}, {"dp", "x"}},
          {{"name", "bob-cam"}, {"sn", "SN-BOB"}, {"owner", "bob"}, {"n2", "Bob's"}, {"du", "admin"}, {"dp", "y"}},
          {{"name", "free-nvr"}, {"sn", "SN-FREE"}, {"t", "IPC"}, {"du", "admin"}, {"dp", "z"}}}}};
}

// The signed-in user as the client stores it. Name, mobile, mail and password have to agree with
// alice's entry in catalogue(), or signed requests are refused; "10001" is the id that
// readUserId() is expected to return.
PLUserInfoBean alice()
{
    return PLUserInfoBean{QStringLiteral("10001"), QStringLiteral("alice"), kAliceMobile, kAliceEmail,
                          digest(kAlicePassword)};
}

// Expected Authorization header: base64 of "user:password" as HTTP Basic defines it. The caller
// passes the digest as the password, because that is what the client has stored.
std::string basic(const std::string &user, const QString &password)
{
    return "Basic " + QByteArray::fromStdString(user + ":" + str(password)).toBase64().toStdString();
}

// What call() observed. "success" tells which of the two handlers ran, and it means something only
// when "calls" is above zero.
struct Reply {
    int calls = 0;
    bool success = false;
    TOBRHttpResponse response;
};

// Runs one operation and waits for its handler.
Reply call(const Operation &operation)
{
    // Shared ownership, because a handler may still run after the wait below has given up and this
    // function has returned. The handlers keep the record alive, so a late reply never writes to a
    // dead stack frame.
    auto reply = std::make_shared<Reply>();
    // Builds one handler per outcome. Both write to the same record, so a call of the error
    // handler followed by the success handler counts as two.
    auto record = [reply](bool success) {
        return [reply, success](const TOBRHttpResponse &response) {
            ++reply->calls;
            reply->success = success;
            reply->response = response;
        };
    };
    // The order matters: as in PLHttpApi's own parameter lists, the error handler comes first.
    // Swapping the two would turn each expected success into a failure.
    operation(record(false), record(true));
    // EXPECT instead of ASSERT, since GoogleTest's fatal assertions work only in functions that
    // return void. After a time-out the caller gets a record with zero calls and "success" false.
    EXPECT_TRUE(apptest::waitUntil([&] { return reply->calls > 0; }, 60000));
    // The event loop runs a little longer so that a wrongly repeated handler call can still arrive
    // before the count is checked.
    apptest::spin(5);
    EXPECT_EQ(reply->calls, 1) << "exactly one handler";
    return *reply;
}

// One simulator runner serves the whole suite, but SetUp() starts it with a new catalogue for each
// test, so bindings, shares and passwords changed by one test do not reach the next. The client
// takes its host, certificate and user from the PLAppStorage singleton, which is why the fixture
// writes and clears settings there instead of passing them to the operations.
class CloudApi : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the directory name keeps test processes that run side by side out of
        // each other's files.
        sim_ = new cloudsimtest::CloudSimRunner(VOLDEX_CLOUD_SIM,
                                                str(apptest::tempRoot()) + "/cloud-sim-" + std::to_string(getpid()));
    }
    static void TearDownTestSuite()
    {
        delete sim_;
        sim_ = nullptr;
    }

    void SetUp() override
    {
        // With the network state fixed, the result does not depend on the connection of the
        // machine that runs the tests.
        TOBRNetworkUtil::setStatusOverride(TOBRNetworkUtil::kReachableViaWiFi);
        // The service has to be up before TlsBase() is stored below. A test that starts or
        // restarts it must store the host again, as the later tests do. A failed assertion here
        // makes GoogleTest skip the test body.
        ASSERT_TRUE(sim_->Start(catalogue()));
        PLAppStorage &storage = PLAppStorage::sharedInstance();
        storage.writeAppModel(PLAppStorage::kAppModelInternational);
        storage.writeCloudHost(QString::fromStdString(sim_->TlsBase()), PLAppStorage::kAppModelInternational);
        storage.writeCloudCaFile(QString::fromStdString(sim_->CertPath()));
        storage.writeUserInfo(alice());
    }
    void TearDown() override
    {
        // These settings live in static or singleton state and would outlast the test. The
        // time-out is reset here as well as in the test that shortens it, because a failed ASSERT
        // leaves that test early. Host and certificate need no reset: SetUp() writes them anew.
        PLHttpApi::setRequestTimeout(TOBRHttpUtil::kDefaultTimeout);
        PLAppStorage::sharedInstance().writeUserInfo(std::nullopt);
        PLAppStorage::sharedInstance().writePushAppName(QString());
        TOBRNetworkUtil::setStatusOverride(std::nullopt);
        apptest::spin(10);
    }

    // The last request the service received.
    static json lastRequest()
    {
        // One snapshot serves both the empty check and the access, since calling back() on an
        // empty array is undefined. With no request the result is a null json, which callers can
        // tell apart with is_object().
        const json requests = sim_->Requests();
        return requests.empty() ? json() : requests.back();
    }

    // Static because GoogleTest's suite-level set-up is static. The runner is created once before
    // the first test and deleted after the last one.
    static cloudsimtest::CloudSimRunner *sim_;
};

cloudsimtest::CloudSimRunner *CloudApi::sim_ = nullptr;

// One operation as the service receives it.
struct WireCase {
    const char *name;
    Operation operation;
    const char *method;
    std::string path;
    json body; // the exact JSON body, types included; null for a GET
};

// The table is built while a test runs, because some expected values come from the host and the
// settings. The operations capture by value, so their digests outlive this function. Besides the
// calls, the rows fix the body exactly: a key too many, a missing one or a number sent as text
// fails the comparison.
std::vector<WireCase> wireCases()
{
    const QString d = digest(kAlicePassword);
    const std::string ds = str(d);
    const QString other = digest("n3w-pass");
    const json signed_ = {{"u", "alice"}, {"p", ds}};
    // Adds the stored user's name and digest to the expected body. Rows that do not use it, such
    // as sign-up, code requests and password reset, state that the operation must not attach the
    // stored credentials. update() would overwrite a "u" or "p" already in the row.
    auto with = [&signed_](json body) {
        body.update(signed_);
        return body;
    };
    // System version, device name and language differ between machines, so the expected push
    // registration is computed here instead of written out.
    const std::string mv = "ios" + str(QSysInfo::productVersion());
    const std::string pm = str(PLPublicUtil::deviceName());
    const std::string al = str(PLAppStorage::sharedInstance().userDefaults().currentLanguage());
    // Flags travel as the texts "true" and "false", and a share's duration as text too, but the
    // network test's figures are JSON numbers. That row passes 1, 2 and 3 and still expects 1440,
    // 3600 and 5: the arguments do not influence the request. "3600" and 3600 are different values
    // to nlohmann, so the types are part of the check.
    return {
        {"SignUp",
         [=](Handler e, Handler s) { PLHttpApi::signUpWithMobile(QStringLiteral("13900000009"), "", other, e, s); },
         "POST",
         "/v2/s",
         {{"t", "Register"}, {"cf", "true"}, {"m", "13900000009"}, {"e", ""}, {"p", str(other)}}},
        {"SignIn",
         [=](Handler e, Handler s) { PLHttpApi::loginWithAccount(QStringLiteral("alice"), d, e, s); },
         "POST",
         "/v2/s",
         {{"t", "Register"}, {"cf", "false"}, {"u", "alice"}, {"p", ds}}},
        {"CodeForAnAccountsMobile",
         [=](Handler e, Handler s) { PLHttpApi::getCodeWithMobile(kAliceMobile, true, "", e, s); },
         "POST",
         "/v2/s",
         {{"t", "Vertify"}, {"cf", "false"}, {"m", str(kAliceMobile)}, {"e", ""}, {"c", ""}}},
        {"CodeForANewEmail",
         [=](Handler e, Handler s) {
             // "cf" is the reverse of the flag passed in: true for an existing account gives
             // "false" in the row above, and false for a new contact gives "true" here.
             PLHttpApi::getCodeWithMobile("", false, QStringLiteral("new@example.org"), e, s);
         },
         "POST",
         "/v2/s",
         {{"t", "Vertify"}, {"cf", "true"}, {"m", ""}, {"e", "new@example.org"}, {"c", ""}}},
        {"CodeCheck",
         [=](Handler e, Handler s) {
             // Asking for a code and checking one share the path and the same "t"; what marks a
             // check is the code in "c". The "cf" of a check is "false".
             PLHttpApi::verifyCodeWithMobile(kAliceMobile, "", QStringLiteral("123456"), e, s);
         },
         "POST",
         "/v2/s",
         {{"t", "Vertify"}, {"cf", "false"}, {"m", str(kAliceMobile)}, {"e", ""}, {"c", "123456"}}},
        {"ProfileChange", [=](Handler e, Handler s) { PLHttpApi::modifyUserInfoWithNewMobile("", "", "", e, s); },
         "POST", "/v2/s", with({{"t", "Register"}, {"cf", "false"}, {"m", ""}, {"e", ""}, {"nu", ""}})},
        {"PasswordReset",
         [=](Handler e, Handler s) { PLHttpApi::resetPasswordWithMobile("", kAliceEmail, other, e, s); },
         "POST",
         "/v2/s",
         {{"t", "Reset"}, {"cf", "false"}, {"m", ""}, {"e", str(kAliceEmail)}, {"p", str(other)}}},
        {"Bind",
         [=](Handler e, Handler s) { PLHttpApi::bindDeviceWithSerialNumber("SN-FREE", QStringLiteral("Gate"), e, s); },
         "POST", "/v2/s", with({{"t", "Register"}, {"cf", "false"}, {"sn", "SN-FREE"}, {"n2", "Gate"}})},
        {"Rename",
         [=](Handler e, Handler s) {
             // The device is addressed by serial number and cloud name together, and only the
             // display name "n2" is new. The cloud name "cam1" stays as it is.
             PLHttpApi::modifyDeviceInfoWithSerialNumber("SN-OWN", "cam1", QStringLiteral("Hall 2"), e, s);
         },
         "POST", "/v2/s",
         with({{"t", "Register"}, {"cf", "false"}, {"sn", "SN-OWN"}, {"n", "cam1"}, {"n2", "Hall 2"}})},
        {"Unbind", [=](Handler e, Handler s) { PLHttpApi::unbindDeviceWithSerialNumber("SN-FREE", e, s); }, "POST",
         "/v2/s", with({{"t", "Register"}, {"cf", "false"}, {"sn", "SN-FREE"}, {"n", ""}})},
        {"NetworkTestWithFixedFigures",
         [=](Handler e, Handler s) { PLHttpApi::netTestDeviceInfoWithSerialNumber("SN-OWN", 1, 2, 3, e, s); }, "POST",
         "/v2/nettest",
         with({{"t", "nettest"}, {"sn", "SN-OWN"}, {"tt", "udp"}, {"size", 1440}, {"num", 3600}, {"duration", 5}})},
        {"Share",
         [=](Handler e, Handler s) {
             // Several destinations go as one text joined by semicolons. The duration is an
             // integer argument, and its sign has to survive the conversion: -3600 becomes
             // "-3600".
             PLHttpApi::shareDeviceWithDeviceName("cam1", QStringLiteral("bob;carol"), -3600, "guest", "", e, s);
         },
         "POST", "/v2/s",
         with({{"t", "ShareSet"}, {"n", "cam1"}, {"st", "bob;carol"}, {"sdt", "-3600"}, {"du", "guest"}, {"sd", ""}})},
        {"ShareWithdrawn",
         [=](Handler e, Handler s) { PLHttpApi::cancelShareDeviceWithOwnerFlag(true, "cam1", "bob", e, s); }, "POST",
         "/v2/s", with({{"t", "ShareCancel"}, {"of", "true"}, {"n", "cam1"}, {"st", "bob"}})},
        {"ShareDropped",
         [=](Handler e, Handler s) { PLHttpApi::cancelShareDeviceWithOwnerFlag(false, "bob-cam", "", e, s); }, "POST",
         "/v2/s", with({{"t", "ShareCancel"}, {"of", "false"}, {"n", "bob-cam"}, {"st", ""}})},
        {"SharedDeviceRenamed",
         [=](Handler e, Handler s) {
             // A device shared by somebody else is renamed through its cloud name alone, with keys
             // of its own ("on", "nn2"); no serial number is sent.
             PLHttpApi::modifyShareDeviceInfoWithOldDeviceName("bob-cam", QStringLiteral("Bob's yard"), e, s);
         },
         "POST", "/v2/s", with({{"t", "ShareModify"}, {"on", "bob-cam"}, {"nn2", "Bob's yard"}})},
        {"PushRegistration",
         [=](Handler e, Handler s) { PLHttpApi::setMobileInfoWithMobileId(QStringLiteral("mi-1"), false, true, e, s); },
         "POST", "/v2/s",
         with({{"t", "MobileInfo"},
               {"mi", "mi-1"},
               {"mo", "ios"},
               {"mv", mv},
               {"df", "false"},
               {"jf", "true"},
               {"pm", pm},
               {"jn", "Warden Optic Store"},
               {"al", al}})},
        {"AlarmSwitch",
         [=](Handler e, Handler s) { PLHttpApi::setDeviceAlarmWithMobileId("mi-1", "SN-OWN", true, e, s); }, "POST",
         "/v2/s", with({{"t", "AlarmSet"}, {"mi", "mi-1"}, {"sn", "SN-OWN"}, {"af", "true"}})},
        {"ShareCode",
         [=](Handler e, Handler s) {
             // Unlike the share above, this operation takes its validity as text and passes it on
             // unchanged. The last password argument goes out as "cp", apart from the account's
             // own "p".
             PLHttpApi::generateQRCodeWithDeviceName("cam1", "guest", "3600", other, false, e, s);
         },
         "POST", "/v2/s",
         with({{"t", "CreateQRCode"},
               {"n", "cam1"},
               {"du", "guest"},
               {"sdt", "3600"},
               {"sd", ""},
               {"cp", str(other)},
               {"cover", "false"}})},
        {"ShareCodeScanned", [=](Handler e, Handler s) { PLHttpApi::scanQRCodeWithQrid("AbCd1234", other, e, s); },
         "POST", "/v2/s", with({{"t", "ShareSetAPP"}, {"qrid", "AbCd1234"}, {"cp", str(other)}})},
        {"ShareCodesDeleted",
         [=](Handler e, Handler s) { PLHttpApi::deleteQRCodeWithQrids(QStringLiteral("AbCd1234;Zz9"), e, s); }, "POST",
         "/v2/s", with({{"t", "DeleteQRCode"}, {"qrid", "AbCd1234;Zz9"}})},
        {"DeviceList", [=](Handler e, Handler s) { PLHttpApi::getDeviceInfoListWithDeviceName(QString(), e, s); },
         "GET", "/v2/m", nullptr},
        {"ShareList", [=](Handler e, Handler s) { PLHttpApi::getShareInfoListWithDeviceName("cam1", e, s); }, "GET",
         "/v2/p/cam1", nullptr},
        {"NetworkDelay", [=](Handler e, Handler s) { PLHttpApi::getNetDelayInfoWithWithSerialNumber("SN-OWN", e, s); },
         "GET", "/v2/netdelay/SN-OWN", nullptr},
        {"NetworkTestResult", [=](Handler e, Handler s) { PLHttpApi::getNetResultInfoWithTestId("T1", e, s); }, "GET",
         "/v2/nettest/T1", nullptr},
        {"NewPassword", [=](Handler e, Handler s) { PLHttpApi::modifyPasswordWithNewPassword(other, e, s); }, "POST",
         "/v2/s", with({{"t", "Register"}, {"cf", "false"}, {"np", str(other)}})},
    };
}

// Checks requests, not outcomes. Several rows are refused by the service, for example the sign-up,
// which has no checked code; they still count because the simulator records the request before the
// comparison.
TEST_F(CloudApi, EveryOperationOnTheWire)
{
    const std::string aliceBasic = basic("alice", digest(kAlicePassword));
    for (const WireCase &c : wireCases()) {
        SCOPED_TRACE(c.name);
        const Reply reply = call(c.operation);
        // A refusal by the service is fine here, but after a transport error the last recorded
        // request would belong to the row before and the comparisons would mislead.
        EXPECT_NE(reply.response.status, TOBRHttpUtil::kStatusTransportError) << str(reply.response.info);
        const json seen = lastRequest();
        // A fatal check: without an object there is nothing to index below.
        ASSERT_TRUE(seen.is_object());
        EXPECT_EQ(seen["method"], c.method);
        EXPECT_EQ(seen["path"], c.path);
        EXPECT_EQ(seen["body"], c.body) << seen["body"].dump();
        // Reading operations carry the credentials as Basic authorization, writing ones in the body.
        EXPECT_EQ(seen["authorization"], c.body.is_null() ? aliceBasic : "");
    }
    // Every request reached the service once; its output shows no digest, code or credentials.
    EXPECT_EQ(sim_->Requests().size(), wireCases().size());
    for (const std::string &line : sim_->Lines()) {
        EXPECT_EQ(line.find(str(digest(kAlicePassword))), std::string::npos) << line;
        EXPECT_EQ(line.find("Basic"), std::string::npos) << line;
        // The code that the CodeCheck row sends.
        EXPECT_EQ(line.find("123456"), std::string::npos) << line;
    }
}

// Name and digest are sent as a pair or not at all. The rows leave out one half at a time, and
// each is checked in three places: the common parameters, the body of a POST and the header of a
// GET.
TEST_F(CloudApi, StoredCredentialsOnlyWhenBothAreSet)
{
    // The owner key and the credentials follow different rules. Without a digest, or with one made
    // of blanks, the user counts as signed out and the default id is used. With a digest but no
    // user name the id stays "10001", although nothing can be signed.
    const struct {
        const char *name;
        std::optional<PLUserInfoBean> stored;
        bool sent;
        const char *owner; // the owner key of per-user rows
    } cases[] = {
        {"NoStoredUser", std::nullopt, false, PLAppStorage::kDefaultUID},
        {"SignedOutUserWithoutDigest", PLUserInfoBean{"10001", "alice", "", "", QString()}, false,
         PLAppStorage::kDefaultUID},
        {"BlankDigest", PLUserInfoBean{"10001", "alice", "", "", QStringLiteral(" \t")}, false,
         PLAppStorage::kDefaultUID},
        {"DigestWithoutUserName", PLUserInfoBean{"10001", QString(), "", "", digest(kAlicePassword)}, false, "10001"},
        {"FullUser", alice(), true, "10001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Storage is read again for every request, so writing the user here is enough to change
        // how the following calls are signed.
        PLAppStorage::sharedInstance().writeUserInfo(c.stored);
        EXPECT_EQ(PLAppStorage::sharedInstance().readUserId(), QString::fromUtf8(c.owner));
        const QVariantMap params = PLHttpApi::commonParams();
        EXPECT_EQ(params.contains(QStringLiteral("u")), c.sent);
        EXPECT_EQ(params.contains(QStringLiteral("p")), c.sent);
        // The exact size shows that no further key slips into the common parameters: two for the
        // full user, none otherwise.
        EXPECT_EQ(params.size(), c.sent ? 2 : 0);
        EXPECT_TRUE(PLHttpApi::baseParams().isEmpty());

        // SN-X is not in the catalogue, so the signed request does not bind anything either. For
        // the full user only the posted keys are checked, not the result.
        const Reply bind = call([](Handler e, Handler s) { PLHttpApi::bindDeviceWithSerialNumber("SN-X", "X", e, s); });
        const json posted = lastRequest()["body"];
        EXPECT_EQ(posted.contains("u"), c.sent);
        EXPECT_EQ(posted.contains("p"), c.sent);
        if (!c.sent) {
            EXPECT_EQ(bind.response.apiErrorCode, 16); // the service refuses the unsigned request
        }

        // The same rule for a reading operation, which signs in the header and has no body to
        // carry "u" and "p".
        call([](Handler e, Handler s) { PLHttpApi::getDeviceInfoListWithDeviceName("", e, s); });
        EXPECT_EQ(lastRequest()["authorization"], c.sent ? basic("alice", digest(kAlicePassword)) : "");
    }
}

// Push registration can be signed in three ways: by the stored user, by an account given in the
// call, or by a form derived from the push id. Given credentials win over stored ones, and the
// service answers 16 when none are sent or the password is wrong.
TEST_F(CloudApi, PushRegistrationCredentials)
{
    const QString mi = QStringLiteral("push-id-1");
    // The first-launch form uses the digest of the push id as both user name and password. The
    // service accepts it with no account behind it, so a device can register before anybody signs
    // in.
    const QString firstLaunch = Coding::md5String32(mi);
    const QString host = QString::fromStdString(sim_->TlsBase());
    const struct {
        const char *name;
        bool storedUser;
        QString account;
        QString password;
        // nullopt demands that the key is absent from the body, which is not the same as a key
        // with an empty value.
        std::optional<std::string> sentUser;
        std::optional<std::string> sentPassword;
        int32_t result;
    } cases[] = {
        {"StoredUser", true, QString(), QString(), "alice", str(digest(kAlicePassword)), 0},
        {"GivenAccountReplacesTheStoredOne", true, QStringLiteral("bob"), digest("bobpass"), "bob",
         str(digest("bobpass")), 0},
        {"FirstLaunchFormWithoutAccount", false, firstLaunch, firstLaunch, str(firstLaunch), str(firstLaunch), 0},
        {"FirstLaunchFormOverAStoredUser", true, firstLaunch, firstLaunch, str(firstLaunch), str(firstLaunch), 0},
        {"NeitherStoredNorGiven", false, QString(), QString(), std::nullopt, std::nullopt, 16},
        {"WrongGivenPassword", true, QStringLiteral("alice"), digest("nope"), "alice", str(digest("nope")), 16},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PLAppStorage::sharedInstance().writeUserInfo(c.storedUser ? std::optional(alice()) : std::nullopt);
        // This overload takes host, account and password explicitly. The shorter one used at the
        // end of the test and in wireCases() has neither and depends on what is stored.
        const Reply reply = call([&](Handler e, Handler s) {
            PLHttpApi::setMobileInfoWithMobileId(mi, host, c.account, c.password, false, false, e, s);
        });
        EXPECT_EQ(reply.response.apiErrorCode, c.result);
        EXPECT_EQ(reply.success, c.result == 0);
        // Holds for the accepted rows as well as the refused ones: registration has no record to
        // hand back.
        EXPECT_FALSE(reply.response.data.isValid()) << "no reply record";
        const json body = lastRequest()["body"];
        EXPECT_EQ(body.contains("u") ? std::optional(body["u"].get<std::string>()) : std::nullopt, c.sentUser);
        EXPECT_EQ(body.contains("p") ? std::optional(body["p"].get<std::string>()) : std::nullopt, c.sentPassword);
        EXPECT_EQ(body["jf"], "false");
    }

    // The application's name for the push service is a setting.
    PLAppStorage::sharedInstance().writePushAppName(QStringLiteral("Other Store"));
    call([&](Handler e, Handler s) { PLHttpApi::setMobileInfoWithMobileId(mi, false, true, e, s); });
    EXPECT_EQ(lastRequest()["body"]["jn"], "Other Store");
}

// A name given by a user must stay a single path segment. If its slash or question mark went out
// unencoded, the service would see another path or a query.
TEST_F(CloudApi, PathArgumentIsOneEncodedSegment)
{
    // In the last row the slash becomes %2F, the question mark %3F and the space %20, while the
    // accented letter becomes its two UTF-8 bytes, %C3%A9. The first two rows differ only for Qt,
    // which tells a null string from an empty one.
    const struct {
        const char *name;
        QString argument;
        std::string segment; // as sent after the base path
    } names[] = {
        {"Null", QString(), ""},
        {"Empty", QString(QLatin1String("")), ""},
        {"Plain", QStringLiteral("cam1"), "/cam1"},
        {"SlashQueryMarkSpaceAndLetters", kOddName, "/a%2Fb%3Fc%20d%C3%A9"},
    };
    const struct {
        const char *base;
        // The four reading operations share one signature, so one loop can run each of them with
        // each name: four times four requests.
        std::function<void(const QString &, Handler, Handler)> get;
    } bases[] = {
        {"/v2/m", &PLHttpApi::getDeviceInfoListWithDeviceName},
        {"/v2/p", &PLHttpApi::getShareInfoListWithDeviceName},
        {"/v2/netdelay", &PLHttpApi::getNetDelayInfoWithWithSerialNumber},
        {"/v2/nettest", &PLHttpApi::getNetResultInfoWithTestId},
    };
    for (const auto &b : bases) {
        for (const auto &n : names) {
            SCOPED_TRACE(std::string(b.base) + " " + n.name);
            // Only the path is of interest. Names that the service does not know may be refused
            // without failing the test.
            call([&](Handler e, Handler s) { b.get(n.argument, e, s); });
            EXPECT_EQ(lastRequest()["path"], b.base + n.segment);
        }
    }
    // The service finds the device by the whole name.
    const Reply odd = call([](Handler e, Handler s) { PLHttpApi::getDeviceInfoListWithDeviceName(kOddName, e, s); });
    ASSERT_EQ(odd.response.status, 0) << str(odd.response.info);
    const QVariantList list = odd.response.data.toList();
    // Alice owns two devices, so a single entry shows that the name reached the service decoded
    // and selected the device.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list.first().value<PLCloudDeviceInfoBean>().deviceVdName, kOddName);
    EXPECT_EQ(list.first().value<PLCloudDeviceInfoBean>().serialNumber, QStringLiteral("SN-ODD"));
}

// A reply as the simulator's knobs shape it, and what the client makes of it.
struct EnvelopeCase {
    const char *name;
    std::string knobs;
    Operation operation;
    // 0 is an accepted request, 1 a reply that refuses the request or cannot be used, 2 a failure
    // of transport or HTTP.
    int64_t status;
    // The service's own code when the reply holds a readable one, for example 16. The rows expect
    // -10000 when the reply arrived but has no usable result, and 0 when the failure lies below
    // the envelope.
    int32_t apiErrorCode;
    QString info; // null: not checked
};

// Bends the service's replies one property at a time and checks status, code and text. A result
// may be a number or a numeric text, but not an array: even a zero inside an array must not pass
// as success.
TEST_F(CloudApi, ReplyEnvelopeThroughTheKnobs)
{
    // Looked up through the same localization as the client's text, so the comparison holds in
    // whichever language is active.
    const QString serverError = PLLocalizedString(TOBRHttpUtil::kServerErrorText);
    const QString invalid = PLLocalizedString(TOBRHttpUtil::kInvalidReplyText);
    const Operation signIn = [](Handler e, Handler s) {
        PLHttpApi::loginWithAccount(QStringLiteral("alice"), digest(kAlicePassword), e, s);
    };
    const Operation devices = [](Handler e, Handler s) { PLHttpApi::getDeviceInfoListWithDeviceName("", e, s); };
    // "--only" limits the other knobs to one operation, named by its path ("v2/m") or by the "t"
    // of its body ("Register", which sign-in sends). The same HTTP 500 therefore leaves the
    // sign-in untouched and hits the device list.
    const EnvelopeCase cases[] = {
        {"ResultZeroAsText", "--result-as-text", signIn, 0, 0, QStringLiteral("Ok")},
        {"ResultCodeAsText", "--result 16 --result-as-text", signIn, 1, 16, QString()},
        {"NoResult", "--omit result", signIn, 1, -10000, invalid},
        {"ResultAsArray", "--result-as-array", signIn, 1, -10000, QString()},
        {"ZeroInAnArray", "--result 0 --result-as-array --result-as-text", devices, 1, -10000, QString()},
        {"DescriptionText", "--result 19 --description \"code 19 here\"", signIn, 1, 19,
         QStringLiteral("code 19 here")},
        {"BlankDescription", "--description \"  \"", signIn, 0, 0, QStringLiteral("")},
        {"NotJson", "--malformed-json", signIn, 1, -10000, invalid},
        {"EmptyObject", "--empty-reply", devices, 1, -10000, invalid},
        {"ServiceRefusesTheCredentials", "--reject-credentials", devices, 1, 16, QString()},
        {"HttpError", "--http-status 500", signIn, 2, 0, serverError},
        {"KnobsOfAnotherOperation", "--only v2/m --http-status 500", signIn, 0, 0, QString()},
        {"KnobsOfThisOperation", "--only v2/m --http-status 500", devices, 2, 0, serverError},
        {"KnobsOfThisPostOperation", "--only Register --result 14", signIn, 1, 14, QString()},
    };
    for (const EnvelopeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows need each call to replace the knobs set before. DescriptionText sets result 19,
        // and the next row, which sets only a description, expects code 0.
        ASSERT_TRUE(sim_->SetKnobs(c.knobs));
        const Reply reply = call(c.operation);
        EXPECT_EQ(reply.success, c.status == 0);
        EXPECT_EQ(reply.response.status, c.status);
        EXPECT_EQ(reply.response.apiErrorCode, c.apiErrorCode);
        // A null text skips the check, while a text that is empty but not null is compared, so
        // QString() and QStringLiteral("") mean different things in the table.
        if (!c.info.isNull()) {
            EXPECT_EQ(reply.response.info, c.info);
        }
    }
}

// Follows the reply data into the typed records that callers read from the QVariant. The steps
// build on each other: the shares made first are listed later, and the network test's id is used
// to fetch its result.
TEST_F(CloudApi, RepliesMappedOntoTheirRecords)
{
    const Reply signIn = call([](Handler e, Handler s) {
        PLHttpApi::loginWithAccount(QStringLiteral("alice@example.org"), digest(kAlicePassword), e, s);
    });
    ASSERT_TRUE(signIn.success);
    const PLUserInfoBean user = signIn.response.data.value<PLUserInfoBean>();
    // The sign-in used the mail address, so the user name can only come from the reply. Callers
    // must store this name and not what was typed.
    EXPECT_EQ(user.username, QStringLiteral("alice"));
    EXPECT_EQ(user.mobile, kAliceMobile);
    EXPECT_TRUE(user.password.isNull()) << "the password never comes from a reply";

    // An operation without reply record gets no data, although this reply carries the user.
    const Reply same =
        call([](Handler e, Handler s) { PLHttpApi::modifyPasswordWithNewPassword(digest(kAlicePassword), e, s); });
    ASSERT_TRUE(same.success);
    EXPECT_FALSE(same.response.data.isValid());
    // Posts the same body once more over the plain port, past the client, to show that the reply
    // does carry data which the client leaves out. The password is changed to its current value
    // both times, so alice's stored digest stays valid for the steps below.
    httplib::Client raw("127.0.0.1", sim_->Port());
    const auto rawReply = raw.Post("/v2/s", lastRequest()["body"].dump(), "application/json");
    ASSERT_TRUE(rawReply);
    EXPECT_TRUE(json::parse(rawReply->body).contains("data")) << rawReply->body;

    // "POk": the destinations that failed, with their codes.
    const Reply share = call([](Handler e, Handler s) {
        PLHttpApi::shareDeviceWithDeviceName("cam1", QStringLiteral("bob;nobody;alice"), 3600, "guest", "", e, s);
    });
    // A partly failed share still counts as success: bob got the device. A caller that looks at
    // the handler alone would miss the two destinations that did not.
    ASSERT_TRUE(share.success);
    EXPECT_EQ(share.response.info, QStringLiteral("POk"));
    const QVariantList failed = share.response.data.toList();
    ASSERT_EQ(failed.size(), 2);
    // Failures keep the order of the request. 15 stands for the unknown account and 24 for alice,
    // who owns the device herself.
    EXPECT_EQ(failed[0].value<PLShareCloudDeviceBean>(), (PLShareCloudDeviceBean{QStringLiteral("nobody"), 15}));
    EXPECT_EQ(failed[1].value<PLShareCloudDeviceBean>(), (PLShareCloudDeviceBean{QStringLiteral("alice"), 24}));
    const Reply allShared = call([](Handler e, Handler s) {
        PLHttpApi::shareDeviceWithDeviceName("cam1", QStringLiteral("bob"), 3600, "guest", "", e, s);
    });
    ASSERT_TRUE(allShared.success);
    EXPECT_EQ(allShared.response.info, QStringLiteral("Ok"));
    EXPECT_FALSE(allShared.response.data.isValid());

    const Reply shares = call([](Handler e, Handler s) { PLHttpApi::getShareInfoListWithDeviceName("", e, s); });
    ASSERT_TRUE(shares.success);
    // Bob was given cam1 twice above, yet the list has one entry: sharing again does not add a
    // second record.
    ASSERT_EQ(shares.response.data.toList().size(), 1);
    const PLShareInfoBean made = shares.response.data.toList().first().value<PLShareInfoBean>();
    EXPECT_EQ(made.deviceVdName, QStringLiteral("cam1"));
    EXPECT_EQ(made.sharedUsername, QStringLiteral("bob"));
    EXPECT_EQ(made.sharedEmail, QStringLiteral("bob@example.org"));
    EXPECT_EQ(made.deviceUser, QStringLiteral("guest"));

    // Fixes the id of the next share code, so that the expectations below can name it.
    ASSERT_TRUE(sim_->SetKnobs("--qrid AbCd1234"));
    const Reply code = call([](Handler e, Handler s) {
        PLHttpApi::generateQRCodeWithDeviceName("cam1", "guest", "3600", digest("share-pw"), false, e, s);
    });
    ASSERT_TRUE(code.success);
    EXPECT_EQ(code.response.data.value<PLCreateQRCodeBean>().qrid, QStringLiteral("AbCd1234"));
    // The first request makes the code. The second one, identical and with the overwrite flag
    // false, is told that a code already exists.
    EXPECT_FALSE(code.response.data.value<PLCreateQRCodeBean>().isExist());
    const Reply again = call([](Handler e, Handler s) {
        PLHttpApi::generateQRCodeWithDeviceName("cam1", "guest", "3600", digest("share-pw"), false, e, s);
    });
    EXPECT_TRUE(again.response.data.value<PLCreateQRCodeBean>().isExist());
    const Reply deleted =
        call([](Handler e, Handler s) { PLHttpApi::deleteQRCodeWithQrids(QStringLiteral("AbCd1234;Zz9"), e, s); });
    // One record per id, in the order asked: the existing code is deleted with 0, while the
    // unknown "Zz9" gets 28 without failing the rest.
    ASSERT_EQ(deleted.response.data.toList().size(), 2);
    EXPECT_EQ(deleted.response.data.toList()[0].value<PLDeleteQRCodeBean>().errorCode, 0);
    EXPECT_EQ(deleted.response.data.toList()[1].value<PLDeleteQRCodeBean>().errorCode, 28);

    const Reply delay =
        call([](Handler e, Handler s) { PLHttpApi::getNetDelayInfoWithWithSerialNumber("SN-OWN", e, s); });
    EXPECT_EQ(delay.response.data.value<PLNetDelayBean>().delay, QStringLiteral("42")); // a number in the reply
    const Reply test =
        call([](Handler e, Handler s) { PLHttpApi::netTestDeviceInfoWithSerialNumber("SN-OWN", 0, 0, 0, e, s); });
    ASSERT_TRUE(test.success);
    // The test id is chosen by the service, and the result can be fetched only with it.
    const PLNetTestInfoBean started = test.response.data.value<PLNetTestInfoBean>();
    EXPECT_EQ(started.serialNumber, QStringLiteral("SN-OWN"));
    EXPECT_FALSE(started.testId.isEmpty());
    const Reply result =
        call([&](Handler e, Handler s) { PLHttpApi::getNetResultInfoWithTestId(started.testId, e, s); });
    EXPECT_EQ(result.response.data.value<PLNetResultInfoBean>().size, QStringLiteral("9990"));
}

// A share code from creation to expiry: alice makes it for 600 seconds, bob scans it, and the
// simulator's clock then runs past its end.
TEST_F(CloudApi, ShareCodeScannedByAnotherAccount)
{
    const QString sharePassword = digest("share-pw");
    ASSERT_TRUE(sim_->SetKnobs("--qrid QrCode01"));
    ASSERT_TRUE(call([&](Handler e, Handler s) {
                    PLHttpApi::generateQRCodeWithDeviceName("cam1", "guest", "600", sharePassword, false, e, s);
                }).success);
    // Reduces a scan to the service's code. Who scans is not an argument but the user stored at
    // that moment.
    auto scan = [](const char *qrid, const QString &password) {
        return call([&](Handler e, Handler s) { PLHttpApi::scanQRCodeWithQrid(qrid, password, e, s); })
            .response.apiErrorCode;
    };
    EXPECT_EQ(scan("QrCode01", sharePassword), 24) << "the owner scans his own code";

    // Switching the stored user is all it takes to act as bob. His entry has to match the
    // catalogue, because the service checks the digest.
    PLAppStorage::sharedInstance().writeUserInfo(
        PLUserInfoBean{QStringLiteral("10002"), QStringLiteral("bob"), "", "", digest("bobpass")});
    // Id, password and validity have separate codes: 28 for an unknown id, 26 for a wrong share
    // password and, further down, 27 for an expired code.
    EXPECT_EQ(scan("NoSuchId", sharePassword), 28);
    EXPECT_EQ(scan("QrCode01", digest("wrong")), 26);
    EXPECT_EQ(scan("QrCode01", sharePassword), 0);

    const Reply list = call([](Handler e, Handler s) { PLHttpApi::getDeviceInfoListWithDeviceName("", e, s); });
    ASSERT_TRUE(list.success);
    QStringList shared;
    for (const QVariant &item : list.response.data.toList()) {
        const PLCloudDeviceInfoBean device = item.value<PLCloudDeviceInfoBean>();
        if (device.serialNumber == QStringLiteral("SN-OWN")) {
            EXPECT_EQ(device.shareDeviceFlag, QLatin1String(PLCloudDeviceInfoBean::kSharedFlag));
            // The owner's device lists "guest;admin", but bob sees only the device user that the
            // code was made for.
            EXPECT_EQ(device.deviceUserName, QStringLiteral("guest")) << "the permission granted";
            EXPECT_EQ(device.aUserName(), QStringLiteral("guest"));
            EXPECT_GT(device.expired.toInt(), 0);
        }
        shared.append(device.serialNumber);
    }
    // The shared device comes with bob's own one, and alice's other device does not appear. The
    // comparison also fixes the order.
    EXPECT_EQ(shared, (QStringList{"SN-OWN", "SN-BOB"}));

    // The share ends with the code's validity; a code past it is refused.
    ASSERT_TRUE(sim_->AdvanceClock(601));
    EXPECT_EQ(scan("QrCode01", sharePassword), 27);
    const Reply later = call([](Handler e, Handler s) { PLHttpApi::getDeviceInfoListWithDeviceName("cam1", e, s); });
    // The device still exists, but bob no longer has access, so asking for it by name is refused.
    EXPECT_EQ(later.response.apiErrorCode, 23);
}

// A verification code passes through three steps: sent, checked, used up. Sign-up, password reset
// and contact change carry no code themselves; they depend on the service remembering a recent
// check for that contact, and each success consumes it. The order of the calls is therefore part
// of the test.
TEST_F(CloudApi, CodesAreCheckedApartAndUsedUp)
{
    const QString mobile = QStringLiteral("13900000002");
    const QString newDigest = digest("n3w-pass");
    auto signUp = [&] {
        return call([&](Handler e, Handler s) { PLHttpApi::signUpWithMobile(mobile, "", newDigest, e, s); });
    };
    // "existing" tells whether the contact should already belong to an account. The service
    // refuses both mismatches, with 10 for a taken contact and 11 for an unknown one.
    auto sendCode = [&](const QString &to, bool existing) {
        return call([&](Handler e, Handler s) { PLHttpApi::getCodeWithMobile(to, existing, "", e, s); });
    };
    auto check = [&](const QString &to, const std::string &code) {
        return call(
            [&](Handler e, Handler s) { PLHttpApi::verifyCodeWithMobile(to, "", QString::fromStdString(code), e, s); });
    };

    EXPECT_EQ(signUp().response.apiErrorCode, 18) << "no checked code";
    EXPECT_EQ(sendCode(kAliceMobile, false).response.apiErrorCode, 10) << "taken mobile for a new account";
    EXPECT_EQ(sendCode(mobile, true).response.apiErrorCode, 11) << "unknown mobile for an account";
    const Reply sent = sendCode(mobile, false);
    ASSERT_TRUE(sent.success);
    // The validity in seconds. The clock steps of 601 below go just past it.
    EXPECT_EQ(sent.response.data.value<PLCodeBean>().expired, 600);
    // The simulator gives out the code it would have delivered, which stands in for reading the
    // message.
    const std::string code = sim_->CodeSentTo(str(mobile));
    ASSERT_EQ(code.size(), 6u);
    // Picks a wrong code that cannot equal the real one by chance. A mismatch gives 19, whereas 18
    // means that there is no valid code or check at all.
    EXPECT_EQ(check(mobile, code == "000000" ? "111111" : "000000").response.apiErrorCode, 19);
    EXPECT_EQ(signUp().response.apiErrorCode, 18) << "a wrong code checks nothing";
    ASSERT_TRUE(check(mobile, code).success);
    EXPECT_EQ(check(mobile, code).response.apiErrorCode, 18) << "a code matches once";
    const Reply created = signUp();
    ASSERT_TRUE(created.success) << created.response.apiErrorCode;
    // No user name was supplied, so the service has to make one up.
    EXPECT_FALSE(created.response.data.value<PLSignUpBean>().username.isEmpty());
    EXPECT_EQ(signUp().response.apiErrorCode, 10) << "the mobile is taken now";

    // A reset needs a check of its own, within ten minutes.
    auto reset = [&] {
        return call([&](Handler e, Handler s) { PLHttpApi::resetPasswordWithMobile(mobile, "", digest("x"), e, s); });
    };
    EXPECT_EQ(reset().response.apiErrorCode, 18) << "the sign-up used the check up";
    ASSERT_TRUE(sendCode(mobile, true).success);
    ASSERT_TRUE(check(mobile, sim_->CodeSentTo(str(mobile))).success);
    // Here the check itself grows too old: the code was confirmed in time, but the reset comes 601
    // seconds later.
    ASSERT_TRUE(sim_->AdvanceClock(601));
    EXPECT_EQ(reset().response.apiErrorCode, 18) << "checked more than ten minutes ago";
    ASSERT_TRUE(sendCode(mobile, true).success);
    // Now the age of the code counts: it is 601 seconds old before anybody checks it, so the check
    // fails and not only the reset.
    ASSERT_TRUE(sim_->AdvanceClock(601));
    EXPECT_EQ(check(mobile, sim_->CodeSentTo(str(mobile))).response.apiErrorCode, 18) << "sent too long ago";
    ASSERT_TRUE(sendCode(mobile, true).success);
    ASSERT_TRUE(check(mobile, sim_->CodeSentTo(str(mobile))).success);
    EXPECT_TRUE(reset().success);

    // A new contact of a signed-in account needs a check too.
    const QString newMail = QStringLiteral("alice2@example.org");
    // Signed by alice, who is still the stored user; the account made above is not involved.
    auto changeMail = [&] {
        return call([&](Handler e, Handler s) { PLHttpApi::modifyUserInfoWithNewMobile("", newMail, "", e, s); });
    };
    EXPECT_EQ(changeMail().response.apiErrorCode, 18);
    // The address must be free, hence the flag for a new contact, as in a sign-up.
    ASSERT_TRUE(call([&](Handler e, Handler s) { PLHttpApi::getCodeWithMobile("", false, newMail, e, s); }).success);
    ASSERT_TRUE(call([&](Handler e, Handler s) {
                    PLHttpApi::verifyCodeWithMobile("", newMail, QString::fromStdString(sim_->CodeSentTo(str(newMail))),
                                                    e, s);
                }).success);
    const Reply changed = changeMail();
    ASSERT_TRUE(changed.success);
    EXPECT_EQ(changed.response.data.value<PLUserInfoBean>().email, newMail);

    // Looks for the first code only, the one kept in "code"; the codes sent later are not searched
    // for.
    for (const std::string &line : sim_->Lines()) {
        EXPECT_EQ(line.find(code), std::string::npos) << line;
    }
}

// Failures below the reply envelope: no host, no answer in time, a certificate that does not
// verify, and no listener. Callers see the same status 2 and the general server text for them.
TEST_F(CloudApi, TransportFailuresAreStatusTwo)
{
    const QString serverError = PLLocalizedString(TOBRHttpUtil::kServerErrorText);
    const QString invalid = PLLocalizedString(TOBRHttpUtil::kInvalidReplyText);
    const Operation signIn = [](Handler e, Handler s) {
        PLHttpApi::loginWithAccount(QStringLiteral("alice"), digest(kAlicePassword), e, s);
    };

    // The host of an application model other than 1 or 3 is empty: nothing is reached.
    const Reply noHost = call([](Handler e, Handler s) {
        // The long overload is used because it takes the host as an argument, so the stored host
        // stays untouched.
        PLHttpApi::setMobileInfoWithMobileId(QStringLiteral("mi-1"), PLPublicUtil::hostNameForAppModel(2), QString(),
                                             QString(), false, false, e, s);
    });
    EXPECT_EQ(noHost.response.status, 2);
    EXPECT_EQ(noHost.response.info, serverError);

    // A reply slower than the request time-out.
    PLHttpApi::setRequestTimeout(std::chrono::milliseconds(300));
    ASSERT_TRUE(sim_->SetKnobs("--delay-ms 60000"));
    Reply slow = call(signIn);
    EXPECT_FALSE(slow.success);
    EXPECT_EQ(slow.response.status, 2);
    EXPECT_EQ(slow.response.info, serverError);
    PLHttpApi::setRequestTimeout(TOBRHttpUtil::kDefaultTimeout);

    // A certificate nobody trusts: refused before any request reaches the service.
    const std::string stranger = str(apptest::tempRoot()) + "/stranger-cert.pem";
    ASSERT_TRUE(cloudsimtest::MakeSelfSignedCertificate(stranger, stranger + ".key"));
    PLAppStorage::sharedInstance().writeCloudCaFile(QString::fromStdString(stranger));
    // The checks below need a service without the delay and with an empty request list, since the
    // sign-in above may have been recorded. The host is stored again because the address may
    // differ after a restart.
    ASSERT_TRUE(sim_->Restart());
    PLAppStorage::sharedInstance().writeCloudHost(QString::fromStdString(sim_->TlsBase()),
                                                  PLAppStorage::kAppModelInternational);
    // One writing and one reading operation, so that neither kind can get round the certificate
    // check.
    for (const Operation &op :
         {signIn, Operation([](Handler e, Handler s) { PLHttpApi::getDeviceInfoListWithDeviceName("", e, s); })}) {
        const Reply untrusted = call(op);
        EXPECT_EQ(untrusted.response.status, 2);
        EXPECT_EQ(untrusted.response.info, serverError);
    }
    // A failed handshake must come before any HTTP data, so neither credentials nor paths were
    // sent.
    EXPECT_TRUE(sim_->Requests().empty()) << sim_->Requests().dump();
    // Without a file of its own the client falls back to the system's authorities, which cannot
    // vouch for a certificate made for this test.
    PLAppStorage::sharedInstance().writeCloudCaFile(QString());
    EXPECT_EQ(call(signIn).response.status, 2) << "the system's authorities do not know it either";
    PLAppStorage::sharedInstance().writeCloudCaFile(QString::fromStdString(sim_->CertPath()));
    // Restoring the right file is enough. The setting takes effect with the next request, and the
    // success shows that the refusals above came from the certificate alone.
    EXPECT_TRUE(call(signIn).success);

    // A stopped service.
    sim_->Stop();
    const Reply stopped = call(signIn);
    EXPECT_EQ(stopped.response.status, 2);
    EXPECT_EQ(stopped.response.info, serverError);
}

// Captures the client's log during four operations, chosen so that each kind of secret passes
// through once: "p" at sign-in, "np" in the password change, "cp" in the scan and the
// Authorization header in the device list.
TEST_F(CloudApi, LogLinesMaskSecrets)
{
    std::ostringstream captured;
    // The sink keeps a reference to the stream, not a copy. The "_mt" variant locks, so lines
    // written from other threads do not get mixed up.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
    TOBRLogger::addOutput(sink);
    const QString share = digest("share-pw");
    call([](Handler e, Handler s) {
        PLHttpApi::loginWithAccount(QStringLiteral("alice"), digest(kAlicePassword), e, s);
    });
    call([&](Handler e, Handler s) { PLHttpApi::modifyPasswordWithNewPassword(digest(kAlicePassword), e, s); });
    call([&](Handler e, Handler s) { PLHttpApi::scanQRCodeWithQrid("AbCd1234", share, e, s); });
    call([](Handler e, Handler s) { PLHttpApi::getDeviceInfoListWithDeviceName("cam1", e, s); });
    // Must happen before "captured" goes out of scope, because the logger would otherwise keep
    // writing to a destroyed stream.
    TOBRLogger::removeOutput(sink);
    const std::string log = captured.str();
    // Shows that the requests were logged at all. Without this and the masked forms below, an
    // empty log would pass the search for secrets.
    EXPECT_NE(log.find("v2/m/cam1"), std::string::npos) << log;
    EXPECT_NE(log.find("\"p\":\"***\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"np\":\"***\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"cp\":\"***\""), std::string::npos) << log;
    EXPECT_NE(log.find("Authorization: ***"), std::string::npos) << log;
    // substr(6) cuts off "Basic " and leaves the base64 part, so the encoded credentials are found
    // even if they are logged without the scheme.
    for (const std::string &secret :
         {str(digest(kAlicePassword)), str(share), basic("alice", digest(kAlicePassword)).substr(6)}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
    }
    // A device password is masked as well, while an ordinary user name stays readable.
    const QVariantMap masked = PLHttpApi::maskedForLog({{"dp", "dev-s3cret"}, {"u", "alice"}, {"p", ""}});
    EXPECT_EQ(masked.value("dp").toString(), QStringLiteral("***"));
    EXPECT_EQ(masked.value("u").toString(), QStringLiteral("alice"));
    EXPECT_EQ(masked.value("p").toString(), QStringLiteral(""));
    // In a push registration "u" is masked too, unlike above: in the first-launch form, name and
    // password are both derived from the push id and would reveal the registration's credentials.
    const QVariantMap registration = PLHttpApi::maskedForLog(
        {{"t", "MobileInfo"}, {"mi", "0f1e2d3c"}, {"u", "digest-of-mi"}, {"p", "digest-of-mi"}});
    for (const char *key : {"mi", "u", "p"}) {
        EXPECT_EQ(registration.value(QLatin1String(key)).toString(), QStringLiteral("***")) << key;
    }
}

// The whole path of a new customer against a running recorder: sign up, sign in, bind, list, and
// log in to the device through the command-line client. Each step uses what the service returned
// in the one before, so an early failure ends the test.
TEST_F(CloudApi, SignUpBindAndLogInToTheDeviceThroughTheSdk)
{
    sim::SimProcess recorder;
    // Port 0 lets the system choose a free port. The HTTP port comes back as text, empty when the
    // start failed, and the SDK port is asked from the process afterwards.
    const std::string httpPort = clitest::StartRecorder(recorder, {"--sdk-port", "0", "--http-port", "0", "--user",
                                                                   "admin", "--password", "rec-pw", "--channels", "4"});
    ASSERT_FALSE(httpPort.empty());
    const std::string sdkPort = std::to_string(recorder.Port());
    stuntest::StundPeer stun; // the public-address test of the SDK's cloud login
    ASSERT_TRUE(stun.StartOnLoopback());
    json devices = catalogue();
    // Has no owner, so that the new account can bind it. Local and public ports are the recorder's
    // real ones, listed in the order of "http;sdk", and "du" and "dp" repeat the credentials that
    // the recorder was started with.
    devices["devices"].push_back({{"name", "e2e-nvr"},
                                  {"sn", "SN-E2E"},
                                  {"t", "NVR"},
                                  {"pl", "http;sdk"},
                                  {"lp", httpPort + ";" + sdkPort},
                                  {"np", httpPort + ";" + sdkPort},
                                  {"ip", "127.0.0.1"},
                                  {"li", "127.0.0.1"},
                                  {"du", "admin"},
                                  {"dp", "rec-pw"},
                                  {"sip", "127.0.0.1"},
                                  {"os", "true"}});
    // Replaces the service that SetUp() started, because the device's ports were not known then.
    // The host has to be stored again, and the stored user is removed so that the sign-up begins
    // signed out.
    ASSERT_TRUE(sim_->Start(devices));
    PLAppStorage &storage = PLAppStorage::sharedInstance();
    storage.writeCloudHost(QString::fromStdString(sim_->TlsBase()), PLAppStorage::kAppModelInternational);
    storage.writeUserInfo(std::nullopt);

    const QString mobile = QStringLiteral("13900000003");
    const QString password = digest("e2e-pass");
    ASSERT_TRUE(call([&](Handler e, Handler s) { PLHttpApi::getCodeWithMobile(mobile, false, "", e, s); }).success);
    const QString code = QString::fromStdString(sim_->CodeSentTo(str(mobile)));
    ASSERT_TRUE(call([&](Handler e, Handler s) { PLHttpApi::verifyCodeWithMobile(mobile, "", code, e, s); }).success);
    const Reply signUp = call([&](Handler e, Handler s) { PLHttpApi::signUpWithMobile(mobile, "", password, e, s); });
    ASSERT_TRUE(signUp.success);
    // Made by the service. The command-line login at the end needs this name, not the mobile
    // number.
    const QString username = signUp.response.data.value<PLSignUpBean>().username;

    const Reply signIn = call([&](Handler e, Handler s) { PLHttpApi::loginWithAccount(mobile, password, e, s); });
    ASSERT_TRUE(signIn.success);
    PLUserInfoBean user = signIn.response.data.value<PLUserInfoBean>();
    EXPECT_EQ(user.username, username);
    // The reply never contains the password, so the caller adds the digest before storing the
    // user. Without it the bind below would go out unsigned and be refused.
    user.password = password;
    storage.writeUserInfo(user);

    const Reply bind = call(
        [](Handler e, Handler s) { PLHttpApi::bindDeviceWithSerialNumber("SN-E2E", QStringLiteral("Gate"), e, s); });
    ASSERT_TRUE(bind.success) << bind.response.apiErrorCode;
    const PLCloudDeviceBean bound = bind.response.data.value<PLCloudDeviceBean>();
    EXPECT_EQ(bound, (PLCloudDeviceBean{"SN-E2E", "Gate", "e2e-nvr", "NVR"}));
    const Reply taken = call(
        [](Handler e, Handler s) { PLHttpApi::bindDeviceWithSerialNumber("SN-E2E", QStringLiteral("Gate"), e, s); });
    // A bound device cannot be bound again, not even by the account that holds it. An unknown
    // serial number gets a different code, 21.
    EXPECT_EQ(taken.response.apiErrorCode, 22);
    EXPECT_EQ(call([](Handler e, Handler s) {
                  PLHttpApi::bindDeviceWithSerialNumber("SN-NONE", "x", e, s);
              }).response.apiErrorCode,
              21);

    const Reply list = call([&](Handler e, Handler s) { PLHttpApi::getDeviceInfoListWithDeviceName("", e, s); });
    ASSERT_TRUE(list.success);
    // The new account sees its own device only, none of alice's or bob's.
    ASSERT_EQ(list.response.data.toList().size(), 1);
    const PLCloudDeviceInfoBean device = list.response.data.toList().first().value<PLCloudDeviceInfoBean>();
    EXPECT_EQ(device.serialNumber, QStringLiteral("SN-E2E"));
    EXPECT_EQ(device.deviceName, QStringLiteral("Gate"));
    EXPECT_EQ(device.deviceVdName, bound.deviceVdName);
    EXPECT_EQ(device.shareDeviceFlag, QStringLiteral("false"));
    EXPECT_TRUE(device.isProduct());
    EXPECT_EQ(device.aUserName(), QStringLiteral("admin"));
    // "sdk" is second in "http;sdk", so the second entry of the local port list must be found.
    EXPECT_EQ(device.localPortWithKey(QStringLiteral("sdk")), recorder.Port());

    // The command-line client gets the account's digest in place of the password, the plain HTTP
    // address and the device's cloud name. The device's own user and password are not passed; they
    // are in the service's entry for the device.
    const clitest::CliRun login =
        clitest::RunCli("--stun 127.0.0.1:" + std::to_string(stun.Server().port) + " --cloud-url " + sim_->PlainBase() +
                        " cloud-login " + str(username) + " " + str(password) + " " + str(device.deviceVdName));
    // The exit code is defined only for a process that ended by itself, so WIFEXITED has to be
    // tested first; a crash then counts as a failure.
    EXPECT_TRUE(WIFEXITED(login.status) && WEXITSTATUS(login.status) == 0) << login.out;
    // Both lines are required: one shows that the device accepted the login, the other that the
    // session was also closed.
    EXPECT_NE(login.out.find("user "), std::string::npos) << login.out;
    EXPECT_NE(login.out.find("logout "), std::string::npos) << login.out;
}

} // namespace
