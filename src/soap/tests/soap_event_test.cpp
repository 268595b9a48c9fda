// ONVIF alarm events against the camera simulator: the subscription and its end, and the SDK's
// notification server with the camera as producer (topics to alarm types, channels and states,
// times beyond 2038, malformed messages, senders that are not the subscribed camera, the
// operations the server refuses, idle and slow clients).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "SOAP_IF.h"
#include "VoldexNetSDK.h"
#include "mw_sdk_event_client.h"
#include "sdk_ctx.h"
#include "soapH.h"
#include "soap_codes.h"
#include "sdk_user_life.h"
#include "soap_test_support.h"
#include "tavo_sdk_os.h"

namespace soaptest {
namespace {

using namespace std::chrono_literals;

// Drives the SDK's ONVIF event client and its notification server against an in-process camera
// simulator. A typical test subscribes the logged-in user, lets the simulator post a Notify to the
// server's port, and compares what the alarm callback stored. The callback does not run on the
// test's thread, so Alarms guards one process-wide list with a mutex and tests wait on its
// condition variable. The fixture empties that list and installs the callback before login, and
// stops the camera before the context goes. HTTP answers, the simulator's request log and the
// stored subscription fields are checked beside the alarms.
constexpr int64_t kDefaultTime = 1748779200; // 2025-06-01T12:00:00Z, the simulator's default
constexpr int kRefused = 500;                // the HTTP status of the server's fault answer

// One callback call, flattened into plain values so that nothing here points into the SDK's buffer
// after the callback returns.
struct Alarm {
    int32_t user;
    uint32_t channel;
    int64_t time;
    uint16_t type;
    uint32_t length;
    bool reservedZero;
};

// What the alarm callback received.
struct Alarms {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Alarm> list;

    static Alarms &Get()
    {
        // Allocated once and not deleted: a callback still running at process exit must not meet a
        // destroyed mutex.
        static Alarms *a = new Alarms;
        return *a;
    }
    static void On(int32_t user, uint32_t channel, void *info, uint32_t length)
    {
        tagVOLDEXAlarmInfo rec{};
        // The copy makes the fields readable whatever the alignment of info. The length is stored
        // as received, and the topic test compares it with 16.
        std::memcpy(&rec, info, sizeof rec);
        const uint8_t zero[sizeof rec.aucReserved] = {};
        Alarms &a = Get();
        std::lock_guard<std::mutex> g(a.mu);
        a.list.push_back({user, channel, rec.llAlarmTime, rec.usAlarmType, length,
                          std::memcmp(rec.aucReserved, zero, sizeof zero) == 0});
        a.cv.notify_all();
    }
    // The list outlives each test, so it is emptied in SetUp and again between the rounds of a
    // test that counts from zero.
    void Clear()
    {
        std::lock_guard<std::mutex> g(mu);
        list.clear();
    }
    // Returns a copy, so a test can walk the alarms without holding the mutex while the callback
    // may still append.
    std::vector<Alarm> Taken()
    {
        std::lock_guard<std::mutex> g(mu);
        return list;
    }
    // True as soon as at least n alarms are stored, also when they came before the call. More than
    // n pass as well, so tests that need an exact number compare the size afterwards.
    bool Wait(size_t n, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, timeout, [&] { return list.size() >= n; });
    }
};

// Builds a message whose label is its topic, so traces name the topic. A null source leaves the
// source value out altogether, and a null state keeps whatever NotifyMessage starts with.
camsim::NotifyMessage Message(const std::string &topic, const char *source = "1", const char *state = nullptr)
{
    camsim::NotifyMessage m;
    m.label = topic;
    m.topic = topic;
    m.sourceValue = source != nullptr ? std::optional<std::string>(source) : std::nullopt;
    if (state != nullptr)
        m.state = state;
    return m;
}

// Fixture with a running camera simulator, a logged-in user and short server timings. No
// subscription is made here, because several tests check what happens before or without one.
class CameraEvents : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function. Without this test the
        // code below would go on to log in to a camera that may not be running.
        if (HasFatalFailure())
            return;
        // Starts from the defaults and changes two values, so the remaining time-outs stay as the
        // server normally uses them.
        MW_SDK_EVENT_TIMINGS_S t = MW_SDK_EVENT_DEFAULT_TIMINGS;
        t.ulLoopSleepMs = 5;     // the server's pause after each accept; every Notify waits for it
        t.ulConnectionMs = 1000; // a request the server cannot read holds it this long
        MW_SDK_EVENT_SetTimings(&t);
        ASSERT_NE(0, MW_SDK_EVENT_GetPort()) << "the event server is bound at start-up";
        // The port must lie in 52000 to 52999, both ends included.
        ASSERT_GE(MW_SDK_EVENT_GetPort(), 52000);
        ASSERT_LE(MW_SDK_EVENT_GetPort(), 52999);
        Alarms::Get().Clear();
        // Installed anew for every test, which also repairs the pointer after the test that sets
        // it to null.
        ASSERT_EQ(1, VOLDEX_SetAlarmMessCallBack(Alarms::On));
        userID_ = Login("cam-pass1", &user_);
        ASSERT_GT(userID_, 0);
    }
    void TearDown() override
    {
        if (sim_)
            sim_->Stop(); // no Notify in flight once the context goes
        MW_SDK_EVENT_SetTimings(nullptr);
        CameraTest::TearDown();
    }

    // The loopback address with the server's current port. It serves both as the consumer expected
    // in the Subscribe request and as the target of raw posts.
    std::string Consumer() const { return "http://127.0.0.1:" + std::to_string(MW_SDK_EVENT_GetPort()); }
    struct StoredSubscription {
        uint32_t type;
        uint32_t id;
        std::string ref;
    };
    // Copies the three fields under the subscription lock, so that they belong to the same moment
    // and stay valid after the lock is released.
    StoredSubscription Stored() const
    {
        std::lock_guard<std::mutex> g(SDK_SubscriptionLock());
        const SDK_LOGIN_INFO_S &info = *user_->pstLoginInfo;
        return {info.ulSubscribeType, info.ulSubscribeID, info.szSubscribeRef};
    }
    void Subscribe() { ASSERT_EQ(0u, MW_SDK_EVENT_Subscribe(user_, SDK_SUBSCRIBE_ALARM)); }

    SDK_USER_CB_S *user_ = nullptr;
    int32_t userID_ = -1;
};

// ---- subscription ------------------------------------------------------------------------------

TEST_F(CameraEvents, SubscriptionNamesThisServerAsConsumerAndLastsUntil2037)
{
    Subscribe();
    const std::vector<camsim::Request> sent = sim_->Requests("Subscribe");
    ASSERT_EQ(1u, sent.size());
    const auto &f = sent[0].fields;
    EXPECT_EQ(Consumer(), f.at("consumer")) << "the address the camera sees this client under, the server's port";
    EXPECT_EQ(MW_SDK_EVENT_ALARM_DIALECT, f.at("dialect"));
    EXPECT_EQ("", f.at("topic")) << "the filter names no topic";
    // The expected term is computed from the current year instead of being written out, so the
    // test holds in any year. In 2025, for instance, it is P12Y.
    char term[MW_SDK_EVENT_TERM_LEN];
    MW_SDK_EVENT_TerminationTerm(TAVO_SDK_localtime(nullptr).llYear, term, sizeof term);
    EXPECT_EQ(term, f.at("termination"));
    EXPECT_EQ("ok", f.at("digest")) << "the UsernameToken of the login";
    EXPECT_EQ("", f.at("action")) << "sent without SOAP action";

    const StoredSubscription stored = Stored();
    ASSERT_EQ(1u, sim_->Events().Subscriptions().size());
    EXPECT_EQ(sim_->Events().Subscriptions()[0].reference, stored.ref);
    // The simulator's first reference ends in Idx=1, and the number after the equals sign becomes
    // the identifier.
    EXPECT_EQ(1u, stored.id);
    EXPECT_EQ(static_cast<uint32_t>(SDK_SUBSCRIBE_ALARM), stored.type);

    Subscribe();
    // The stored identifier is non-zero, so the second call succeeds without sending anything. A
    // second request would leave two subscriptions at the camera and deliver alarms twice.
    EXPECT_EQ(1u, sim_->Count("Subscribe")) << "an alarm subscription is made once";
}

TEST_F(CameraEvents, StatusSubscriptionsAreSentEveryTimeAndOtherTypesRefused)
{
    // Unlike an alarm subscription, a status subscription is not checked against an earlier one:
    // two calls give two requests.
    ASSERT_EQ(0u, MW_SDK_EVENT_Subscribe(user_, SDK_SUBSCRIBE_STATUS));
    ASSERT_EQ(0u, MW_SDK_EVENT_Subscribe(user_, SDK_SUBSCRIBE_STATUS));
    ASSERT_EQ(2u, sim_->Count("Subscribe"));
    EXPECT_EQ(MW_SDK_EVENT_STATUS_DIALECT, sim_->Requests("Subscribe")[1].fields.at("dialect"));
    // A type that is neither alarm nor status is refused before anything is sent, so the
    // simulator's count stays at 2.
    EXPECT_EQ(static_cast<uint32_t>(SOAP_ERR_COMMON), MW_SDK_EVENT_Subscribe(user_, 5));
    EXPECT_EQ(2u, sim_->Count("Subscribe"));
}

TEST_F(CameraEvents, ReferenceWithoutIdentifierIsSubscribedAgain)
{
    // This address has no equals sign, so no identifier can be read from it and 0 is stored along
    // with the reference.
    const std::string ref = "http://127.0.0.1:" + std::to_string(sim_->Port()) + "/events/first";
    sim_->Events().SetReference(ref);
    Subscribe();
    EXPECT_EQ(ref, Stored().ref);
    EXPECT_EQ(0u, Stored().id);
    Subscribe();
    EXPECT_EQ(2u, sim_->Count("Subscribe")) << "identifier 0 counts as not subscribed";
}

TEST_F(CameraEvents, FailedSubscriptionsStoreNothing)
{
    SDK_USER_CB_S *noLogin = UserAt("", sim_->Port(), "cam-pass1");
    SDK_USER_CB_S *wrongPassword = UserAt("127.0.0.1", sim_->Port(), "wrong");
    SDK_USER_CB_S *noCamera = UserAt("127.0.0.1", 1, "cam-pass1");
    // Each row names the user to subscribe, the fault the simulator should answer with and the
    // code the caller must get. Parameter errors have their own codes, while the three failures in
    // the exchange with the camera share SOAP_ERR_COMMON.
    struct {
        const char *name;
        SDK_USER_CB_S *user;
        const char *fault;
        uint32_t code;
    } cases[] = {
        {"null user", nullptr, "", SOAP_ERR_PARAM},
        {"no login information", noLogin, "", SOAP_ERR_USER_INVALID},
        {"camera refuses", user_, "ter:InvalidArgVal", SOAP_ERR_COMMON},
        {"digest refused: any reason gives 357", wrongPassword, "", SOAP_ERR_COMMON},
        {"no camera", noCamera, "", SOAP_ERR_COMMON},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every round, so that the fault of the refusal row does not leak into the
        // wrong-password row, which must fail on its digest alone.
        sim_->SetFault("Subscribe", c.fault);
        EXPECT_EQ(c.code, MW_SDK_EVENT_Subscribe(c.user, SDK_SUBSCRIBE_ALARM));
        // The null user has no login information to look at. For the others a half-written
        // subscription would matter: a leftover non-zero identifier would make the next Subscribe
        // return without a request.
        if (c.user != nullptr) {
            std::lock_guard<std::mutex> g(SDK_SubscriptionLock());
            EXPECT_STREQ("", c.user->pstLoginInfo->szSubscribeRef);
            EXPECT_EQ(0u, c.user->pstLoginInfo->ulSubscribeID);
        }
    }
    sim_->SetFault("Subscribe", "");
    // The camera's side must agree: no failed attempt may have left a subscription there.
    EXPECT_TRUE(sim_->Events().Subscriptions().empty());
}

// ---- unsubscribe -------------------------------------------------------------------------------

TEST_F(CameraEvents, UnsubscribeGoesToTheReferenceAndClearsTheSubscription)
{
    Subscribe();
    ASSERT_EQ(0u, MW_SDK_EVENT_Unsubsribe(user_, SDK_SUBSCRIBE_ALARM));
    const std::vector<camsim::Request> sent = sim_->Requests("Unsubscribe");
    ASSERT_EQ(1u, sent.size());
    // Path and query both come from the stored reference. The query has to survive, since Idx is
    // what tells the camera which subscription to end.
    EXPECT_EQ("/onvif/Subscription?Idx=1", sent[0].fields.at("path"));
    EXPECT_EQ("ok", sent[0].fields.at("digest"));
    EXPECT_TRUE(sim_->Events().Subscriptions().empty());
    // Reference, identifier and type are cleared together. If the identifier stayed at 1, the
    // Subscribe at the end of this test would send nothing.
    const StoredSubscription stored = Stored();
    EXPECT_EQ("", stored.ref);
    EXPECT_EQ(0u, stored.id);
    EXPECT_EQ(static_cast<uint32_t>(SDK_SUBSCRIBE_NONE), stored.type);

    // The first unsubscribe emptied the reference, so this call fails locally and the request
    // count stays at 1.
    EXPECT_EQ(static_cast<uint32_t>(SOAP_ERR_COMMON), MW_SDK_EVENT_Unsubsribe(user_, SDK_SUBSCRIBE_ALARM))
        << "nothing stored: nothing to send to";
    EXPECT_EQ(1u, sim_->Count("Unsubscribe"));
    Subscribe();
    EXPECT_EQ(2u, sim_->Count("Subscribe")) << "subscribed again after the unsubscribe";
}

// A reference that names another host is not followed: the unsubscribe goes to the camera's own
// endpoint (the camera then ends its subscriptions), never to the other host.
TEST_F(CameraEvents, UnsubscribeWithAForeignReferenceGoesToTheCamerasOwnEndpoint)
{
    const std::string port = std::to_string(sim_->Port());
    const std::string refs[] = {
        "http://192.0.2.99:" + port + "/onvif/Subscription?Idx=3",
        "http://127.0.0.1@192.0.2.99:" + port + "/onvif/Subscription?Idx=4",
        "http://127.0.0.1:" + port + "/s?x=@192.0.2.99:" + port + "/Idx=5",
        "127.0.0.1:" + port + "/onvif/Subscription?Idx=6",
    };
    for (const std::string &ref : refs) {
        SCOPED_TRACE(ref);
        sim_->Events().SetReference(ref);
        // Works in each round because the previous unsubscribe cleared the stored fields. The
        // third reference has no number after its first equals sign and so gets identifier 0, yet
        // it must be unsubscribed like the rest: the reference decides, not the identifier.
        Subscribe();
        // The simulator's log grows over the rounds, so the check is for one request more than
        // before.
        const size_t before = sim_->Count("Unsubscribe");
        ASSERT_EQ(0u, MW_SDK_EVENT_Unsubsribe(user_, SDK_SUBSCRIBE_ALARM));
        ASSERT_EQ(before + 1, sim_->Count("Unsubscribe"));
        // The path "/" is the camera's own endpoint. A path such as /onvif/Subscription would mean
        // that the reference had been followed.
        EXPECT_EQ("/", sim_->Requests("Unsubscribe").back().fields.at("path"));
    }
}

TEST_F(CameraEvents, RefusedUnsubscribeKeepsTheSubscription)
{
    Subscribe();
    const std::string ref = Stored().ref;
    // The fault's reason reaches the caller here as SOAP_ERR_NOT_AUTHORIZED, whereas a refused
    // Subscribe gives SOAP_ERR_COMMON for any reason.
    sim_->SetFault("Unsubscribe", "ter:NotAuthorized");
    EXPECT_EQ(static_cast<uint32_t>(SOAP_ERR_NOT_AUTHORIZED), MW_SDK_EVENT_Unsubsribe(user_, SDK_SUBSCRIBE_ALARM));
    // The camera still holds the subscription after refusing, so the reference must stay: it is
    // needed to try again and to match further notifications.
    EXPECT_EQ(ref, Stored().ref);
    EXPECT_EQ(static_cast<uint32_t>(SOAP_ERR_COMMON), MW_SDK_EVENT_Unsubsribe(user_, SDK_SUBSCRIBE_STATUS))
        << "only the alarm subscription has an endpoint";
    EXPECT_EQ(static_cast<uint32_t>(SOAP_ERR_PARAM), MW_SDK_EVENT_Unsubsribe(nullptr, SDK_SUBSCRIBE_ALARM));
}

// ---- notifications -----------------------------------------------------------------------------

TEST_F(CameraEvents, EveryTopicOfTheTableReachesTheCallbackWithItsType)
{
    Subscribe();
    // One row per topic, in table order. The messages carry source value 1, so channel 1 appears
    // for motion, mask, input and audio alarms, and 0 for temperature, system and storage alarms,
    // whose source is not a channel.
    const struct {
        uint16_t type;
        uint32_t channel;
    } expected[] = {
        {5, 0},   {6, 0},   {1005, 0}, {0, 0}, {0, 0},    {0, 0}, {0, 0},    {0, 0},
        {0, 0},   {1, 1},   {1001, 1}, {3, 1}, {1003, 1}, {4, 1}, {1004, 1}, {0, 0},
        {201, 0}, {201, 0}, {1201, 0}, {7, 1}, {1006, 1}, {1, 1}, {4, 1},    {3, 1},
    };
    const std::vector<camsim::NotifyMessage> topics = camsim::TopicMessages();
    // Stops the test before the loop could index past expected when the simulator's topic list
    // changes length.
    ASSERT_EQ(std::size(expected), topics.size());
    ASSERT_EQ(SOAP_OK, sim_->Events().SendNotify(topics)) << "one Notify carrying every topic";
    ASSERT_TRUE(Alarms::Get().Wait(topics.size(), 5s));
    const std::vector<Alarm> got = Alarms::Get().Taken();
    ASSERT_EQ(topics.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(topics[i].label);
        EXPECT_EQ(expected[i].type, got[i].type);
        EXPECT_EQ(expected[i].channel, got[i].channel) << "the source value, for channel alarms only";
        EXPECT_EQ(userID_, got[i].user);
        EXPECT_EQ(kDefaultTime, got[i].time);
        // The callback's length argument must be the size of the full record, 16 bytes.
        EXPECT_EQ(16u, got[i].length);
        EXPECT_TRUE(got[i].reservedZero);
    }
}

TEST_F(CameraEvents, SourceAndStateGiveChannelAndRaisedOrCleared)
{
    Subscribe();
    // In the first row the topic gives the raised motion code, state 0 turns it into the cleared
    // one and the type becomes 1001. The state "true" is no number and changes nothing, the source
    // "VideoSourceToken" is no number and gives channel 0. Audio ignores the state and stays 7,
    // and Reboot has neither type nor channel, so its source 7 is dropped.
    const struct {
        camsim::NotifyMessage msg;
        uint32_t channel;
        uint16_t type;
    } cases[] = {
        {Message("tns1:VideoSource/MotionAlarm", "2", "0"), 2, 1001},
        {Message("tns1:VideoSource/MotionAlarm", "2", "1"), 2, 1},
        {Message("tns1:UserAlarm/Motion/AlarmOff", "3"), 3, 1001},
        {Message("tns1:UserAlarm/Motion/AlarmOff", "3", "true"), 3, 1001},
        {Message("tns1:UserAlarm/MaskImage/AlarmOn", "4", "0"), 4, 1003},
        {Message("tns1:Device/Trigger/DigitalInput", "VideoSourceToken", "1"), 0, 4},
        {Message("tns1:UserAlarm/InputAlarm/AlarmOn", "5", "0"), 5, 1004},
        {Message("tns1:UserAlarm/Audio/AlarmOn", "6", "0"), 6, 7},
        {Message("tns1:UserAlarm/Reboot/AlarmOn", "7", "1"), 0, 0},
    };
    std::vector<camsim::NotifyMessage> msgs;
    for (const auto &c : cases)
        msgs.push_back(c.msg);
    ASSERT_EQ(SOAP_OK, sim_->Events().SendNotify(msgs));
    ASSERT_TRUE(Alarms::Get().Wait(msgs.size(), 5s));
    const std::vector<Alarm> got = Alarms::Get().Taken();
    ASSERT_EQ(msgs.size(), got.size());
    // The messages of one Notify are delivered in the order sent, which is what lets index i pair
    // a case with its alarm.
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + cases[i].msg.label);
        EXPECT_EQ(cases[i].channel, got[i].channel);
        EXPECT_EQ(cases[i].type, got[i].type);
    }
}

TEST_F(CameraEvents, AlarmTimesStayRightBeyond2038)
{
    Subscribe();
    // 2147483648 is 2^31, one more than a signed 32-bit time can hold, and 4294967296 is 2^32,
    // which would become 0 in 32 bits. For 14:00:00.5+02:00 two hours are taken off and the
    // fraction is dropped, giving 12:00:00. A message without a time is still delivered, with time
    // 0.
    const struct {
        std::optional<std::string> utc;
        int64_t time;
    } cases[] = {
        {"2038-01-19T03:14:08Z", 2147483648LL},
        {"2040-01-01T00:00:00Z", 2208988800LL},
        {"2106-02-07T06:28:16Z", 4294967296LL},
        {"2025-06-01T14:00:00.5+02:00", kDefaultTime},
        {std::nullopt, 0},
    };
    std::vector<camsim::NotifyMessage> msgs;
    for (const auto &c : cases) {
        camsim::NotifyMessage m = Message("tns1:UserAlarm/Reboot/AlarmOn");
        m.utcTime = c.utc;
        msgs.push_back(m);
    }
    ASSERT_EQ(SOAP_OK, sim_->Events().SendNotify(msgs));
    ASSERT_TRUE(Alarms::Get().Wait(msgs.size(), 5s));
    const std::vector<Alarm> got = Alarms::Get().Taken();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(cases[i].time, got[i].time) << (cases[i].utc ? *cases[i].utc : "no time");
}

// Each malformed message makes the Notify a fault; the well-formed ones beside it are delivered.
TEST_F(CameraEvents, MalformedMessagesGetAFaultAndTheOthersAreDelivered)
{
    Subscribe();
    // Its type is 201, so the alarms that arrive can be recognised as coming from this message and
    // not from the malformed one.
    const camsim::NotifyMessage good = Message("tns1:UserAlarm/StorFull/AlarmOn");
    for (const camsim::NotifyMessage &bad : camsim::MalformedMessages()) {
        SCOPED_TRACE(bad.label);
        Alarms::Get().Clear();
        // The malformed message sits between two good ones. Two alarms therefore show that
        // handling continues past the bad message, although the Notify as a whole is answered with
        // a fault.
        EXPECT_EQ(kRefused, sim_->Events().SendNotify({good, bad, good}));
        ASSERT_TRUE(Alarms::Get().Wait(2, 5s));
        for (const Alarm &a : Alarms::Get().Taken())
            EXPECT_EQ(201, a.type);
    }
    // Emptied again, so that the last check covers the status notification, the Notify without
    // messages and the raw body together.
    Alarms::Get().Clear();
    camsim::NotifyMessage status = Message("tns1:Device/Status");
    status.dialect = camsim::kStatusDialect;
    EXPECT_EQ(SOAP_OK, sim_->Events().SendNotify({status})) << "status notifications are taken and ignored";
    EXPECT_EQ(kRefused, sim_->Events().SendNotify({})) << "a Notify without messages";
    const int answer = sim_->Events().PostRaw(Consumer(), "<not xml");
    // Either outcome counts as a refusal: no HTTP answer at all, which is -1, or an error status.
    EXPECT_TRUE(answer == -1 || answer >= 400) << "a body that is no SOAP message is not taken: " << answer;
    EXPECT_TRUE(Alarms::Get().Taken().empty());
}

// A Notify is read up to a size limit: a larger one delivers nothing, however well-formed.
TEST_F(CameraEvents, OversizedNotifyIsNotRead)
{
    Subscribe();
    // Builds the same valid Notify each time with a chosen number of spaces before the first
    // message. White space there has no meaning in XML, so size is the one thing that differs
    // between the two posts. The reference is read from the simulator, which is why the
    // subscription has to come first.
    auto notify = [&](size_t padding) {
        return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" "
               "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><SOAP-ENV:Body><wsnt:Notify>" +
               std::string(padding, ' ') + "<wsnt:NotificationMessage><wsnt:SubscriptionReference><wsa5:Address>" +
               sim_->Events().Subscriptions().at(0).reference +
               "</wsa5:Address></wsnt:SubscriptionReference><wsnt:Topic Dialect=\"" + MW_SDK_EVENT_ALARM_DIALECT +
               "\">tns1:UserAlarm/StorFull/AlarmOn</wsnt:Topic><wsnt:Message><tt:Message "
               "UtcTime=\"2025-06-01T12:00:00Z\">"
               "<tt:Source><tt:SimpleItem Name=\"VideoSourceToken\" "
               "Value=\"1\"/></tt:Source></tt:Message></wsnt:Message>"
               "</wsnt:NotificationMessage></wsnt:Notify></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    };
    // Shows that the hand-written envelope is acceptable. Without this the refusal of the large
    // one could come from a mistake in the text.
    EXPECT_EQ(202, sim_->Events().PostRaw(Consumer(), notify(1000)));
    ASSERT_TRUE(Alarms::Get().Wait(1, 5s));
    // The padding alone is as long as the limit, so the surrounding tags push the message over it.
    const int answer = sim_->Events().PostRaw(Consumer(), notify(MW_SDK_EVENT_MAX_MESSAGE_BYTES));
    EXPECT_NE(202, answer);
    // The one alarm is that of the small Notify.
    EXPECT_EQ(1u, Alarms::Get().Taken().size()) << "nothing of the oversized Notify";
}

TEST_F(CameraEvents, NotificationOfAnUnknownSubscriptionIsDroppedWithLastError104)
{
    Subscribe();
    camsim::NotifyMessage m = Message("tns1:UserAlarm/StorFull/AlarmOn");
    // The sender is a subscribed camera, so the Notify itself is accepted. Its Idx=99 matches no
    // user's reference, so the message is dropped without a fault, and the last error is the trace
    // it leaves.
    m.reference = "http://127.0.0.1:" + std::to_string(sim_->Port()) + "/onvif/Subscription?Idx=99";
    EXPECT_EQ(SOAP_OK, sim_->Events().SendNotify({m}));
    EXPECT_EQ(static_cast<uint32_t>(VOLDEX_ERR_NO_USER), VOLDEX_GetLastError());
    camsim::NotifyMessage empty = m;
    empty.reference = "";
    EXPECT_EQ(SOAP_OK, sim_->Events().SendNotify({empty})) << "an empty reference matches no user";
    EXPECT_TRUE(Alarms::Get().Taken().empty());
}

TEST_F(CameraEvents, WithoutAlarmCallbackNotificationsAreTakenAndDropped)
{
    Subscribe();
    {
        SDK_CTX_S *ctx = SDK_GetCtx();
        // The event server is running at this point, so the pointer is changed under the context's
        // callback mutex.
        std::lock_guard<std::mutex> g(ctx->stCallbackMutex);
        ctx->pfnAlarmCB = nullptr; // the public function takes no null
    }
    // The camera gets a normal answer even though nobody listens, so it has no reason to treat the
    // delivery as failed.
    EXPECT_EQ(SOAP_OK, sim_->Events().SendNotify({Message("tns1:UserAlarm/Unknown/AlarmOn")}));
    EXPECT_TRUE(Alarms::Get().Taken().empty());
}

// The server takes a Notify only from the address of a camera it subscribed, and each message only
// from the camera whose subscription the message names.
TEST_F(CameraEvents, NotifyFromAnotherAddressIsRefused)
{
    const camsim::NotifyMessage alarm = Message("tns1:UserAlarm/StorFull/AlarmOn");
    camsim::NotifyTarget target;
    target.consumer = Consumer();
    EXPECT_EQ(kRefused, sim_->Events().SendNotify({alarm}, target)) << "nothing subscribed yet";
    Subscribe();
    target.fromAddress = "127.0.0.2";
    EXPECT_EQ(kRefused, sim_->Events().SendNotify({alarm}, target)) << "right reference, wrong sender";
    EXPECT_TRUE(Alarms::Get().Taken().empty());

    // A second camera at 127.0.0.3, subscribed too: the first camera cannot speak for it.
    camsim::Config other = SimConfig();
    other.bindAddress = "127.0.0.3";
    camsim::CameraSim second(other);
    std::string error;
    ASSERT_TRUE(second.Start(&error)) << error;
    SDK_USER_CB_S *secondUser = nullptr;
    ASSERT_EQ(0u, SDK_CreateUserCB(&secondUser));
    secondUser->ulProtocol = SDK_PROTOCOL_IPC;
    tagVOLDEXDeviceInfo info{};
    const int32_t secondID = SOAP_Login("127.0.0.3", second.Port(), "admin", "cam-pass1", secondUser, &info);
    ASSERT_GT(secondID, 0);
    ASSERT_EQ(0u, MW_SDK_EVENT_Subscribe(secondUser, SDK_SUBSCRIBE_ALARM));
    camsim::NotifyMessage forged = alarm;
    // Both cameras are subscribed and the reference is valid, so just the pairing of sender and
    // reference is wrong. That gives a fault, whereas a reference that matches no user is dropped
    // quietly.
    forged.reference = second.Events().Subscriptions().at(0).reference;
    EXPECT_EQ(kRefused, sim_->Events().SendNotify({forged})) << "the first camera naming the second's subscription";
    EXPECT_TRUE(Alarms::Get().Taken().empty());

    // SendNotify returns with the server's answer, so the second camera's Notify is handled before
    // the first one's is sent. The order of the two users below relies on this.
    EXPECT_EQ(SOAP_OK, second.Events().SendNotify({alarm}));
    EXPECT_EQ(SOAP_OK, sim_->Events().SendNotify({alarm}));
    ASSERT_TRUE(Alarms::Get().Wait(2, 5s));
    const std::vector<Alarm> got = Alarms::Get().Taken();
    EXPECT_EQ(secondID, got[0].user);
    EXPECT_EQ(userID_, got[1].user);
    // The fixture's TearDown stops the first camera but knows nothing of this one, so it is
    // stopped here before the context is reset.
    second.Stop();
}

TEST_F(CameraEvents, ServerRefusesTheOtherEventOperations)
{
    // With the camera subscribed, its address is an accepted sender, so the refusals below cannot
    // be put down to the sender check. The closing Notify needs the subscription too.
    Subscribe();
    const char *bodies[] = {
        "<wsnt:Subscribe/>",
        "<wsnt:Unsubscribe/>",
        "<wsnt:Renew/>",
        "<tev:CreatePullPointSubscription/>",
        "<tev:GetEventProperties/>",
        "<tev:PullMessages/>",
        "<tev:SetSynchronizationPoint/>",
        "<tev:GetServiceCapabilities/>",
    };
    for (const char *body : bodies) {
        const std::string envelope =
            "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\">"
            "<SOAP-ENV:Body>" +
            std::string(body) + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
        EXPECT_EQ(500, sim_->Events().PostRaw(Consumer(), envelope)) << body;
    }
    EXPECT_EQ(SOAP_OK, sim_->Events().SendNotify({Message("tns1:UserAlarm/StorFull/AlarmOn")})) << "still serving";
}

// Connections are served one at a time: an idle client and one that trickles its request are each
// cut at the connection's time-out, so a camera's Notify behind them still gets through. Were they
// held for the I/O time-out (a minute here), the camera would give up on its Notify first.
TEST_F(CameraEvents, IdleOrSlowClientDoesNotStallTheServer)
{
    MW_SDK_EVENT_TIMINGS_S t = MW_SDK_EVENT_DEFAULT_TIMINGS;
    t.ulLoopSleepMs = 5;
    // The two limits are set far apart, 60 s for a single read or write and 400 ms for the whole
    // connection. A Notify that arrives in time can then be credited to the connection limit.
    t.ulIoTimeoutMs = 60000;
    t.ulConnectionMs = 400;
    MW_SDK_EVENT_SetTimings(&t);
    Subscribe();

    auto connect = [] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(MW_SDK_EVENT_GetPort());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the connection before the server accepts it, so both clients can
        // queue up while the server is busy. EXPECT is used because ASSERT cannot return from a
        // lambda that yields a value.
        EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
        return fd;
    };
    // The order of the calls is the order in the queue: idle, slow, then the camera. At 400 ms
    // each the two hold up the Notify for roughly 0.8 s.
    const int idle = connect();
    const int slow = connect();
    std::atomic<bool> stop{false};
    std::atomic<size_t> trickled{0};
    std::thread trickle([&] {
        // The header promises 100000 bytes, which at one byte every 50 ms would take well over an
        // hour. Data keeps arriving, so a limit on the silence between bytes would not end this
        // request, but a limit on the whole connection does.
        const std::string head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n<";
        for (size_t i = 0; !stop.load(); ++i) {
            const char c = i < head.size() ? head[i] : ' ';
            // Once the server has cut the connection, send fails and the loop ends. MSG_NOSIGNAL
            // turns the SIGPIPE that would kill the test process into an error return.
            if (send(slow, &c, 1, MSG_NOSIGNAL) != 1)
                break;
            trickled.store(i + 1);
            std::this_thread::sleep_for(50ms);
        }
    });
    // Both stalling connections are queued ahead of the camera's.
    const auto until = std::chrono::steady_clock::now() + 30s;
    // Two bytes sent show that the slow client is connected and active before the camera joins the
    // queue. The deadline keeps a failed connection from hanging the test.
    while (trickled.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(SOAP_OK, sim_->Events().SendNotify({Message("tns1:UserAlarm/StorFull/AlarmOn")}))
        << "the Notify waited behind the stalled connections for the I/O time-out";
    EXPECT_TRUE(Alarms::Get().Wait(1, 5s));
    stop.store(true);
    // Joined before the sockets are closed: the thread still uses slow and the two atomics, and a
    // closed descriptor number could be reused for something else.
    trickle.join();
    close(idle);
    close(slow);
}

// ---- the SDK's entry points ---------------------------------------------------------------------

TEST_F(CameraEvents, PublicBindAndUnbindOfACameraUser)
{
    // The SDK reports failures on standard output. The capture spans both failing calls and is
    // read once at the end.
    testing::internal::CaptureStdout();
    ASSERT_EQ(1, VOLDEX_BindAlarmEvent(userID_)) << VOLDEX_GetLastError();
    EXPECT_EQ(1u, sim_->Events().Subscriptions().size());
    ASSERT_EQ(SOAP_OK, sim_->Events().SendNotify({Message("tns1:UserAlarm/Motion/AlarmOn", "1", "1")}));
    ASSERT_TRUE(Alarms::Get().Wait(1, 5s));
    EXPECT_EQ(1, Alarms::Get().Taken()[0].type);
    ASSERT_EQ(1, VOLDEX_UnbindAlarmEvent(userID_));
    EXPECT_TRUE(sim_->Events().Subscriptions().empty());

    // The first unbind cleared the stored reference, so this one fails without reaching the
    // camera.
    EXPECT_EQ(0, VOLDEX_UnbindAlarmEvent(userID_)) << "nothing to unsubscribe";
    EXPECT_EQ(1u, VOLDEX_GetLastError()) << "the camera side's result, untranslated";
    sim_->SetFault("Subscribe", "ter:InvalidArgVal");
    EXPECT_EQ(0, VOLDEX_BindAlarmEvent(userID_));
    EXPECT_EQ(1u, VOLDEX_GetLastError());
    // The printed result is 357 while the last error is 1, so the detailed code can be found in
    // the output alone.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("ulRet:357 ")) << out;
    EXPECT_NE(std::string::npos, out.find("MW_SDK_EVENT_Subscribe failed")) << out;
    EXPECT_NE(std::string::npos, out.find("MW_SDK_EVENT_Unsubsribe failed")) << out;
    EXPECT_EQ(static_cast<uint32_t>(SOAP_ERR_PARAM), SOAP_SubscribeAlarm(nullptr));
    EXPECT_EQ(static_cast<uint32_t>(SOAP_ERR_PARAM), SOAP_UnsubscribeAlarm(nullptr));
}

// A logged-out camera no longer receives alarms, even from its own address.
TEST_F(CameraEvents, LoggedOutUserGetsNoAlarms)
{
    Subscribe();
    // Marks the user without unsubscribing. The simulator still holds its subscription and sends
    // from the right address with the right reference, so the refusal rests on the logout alone.
    SDK_MarkLogout(user_);
    EXPECT_EQ(kRefused, sim_->Events().SendNotify({Message("tns1:UserAlarm/StorFull/AlarmOn")}));
    EXPECT_TRUE(Alarms::Get().Taken().empty());
}

} // namespace
} // namespace soaptest
