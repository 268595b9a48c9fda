// camera_events.h - the camera simulator's ONVIF events.
//
// - Served on the camera's SOAP port: wsnt:Subscribe (notification producer) and wsnt:Unsubscribe
//   (subscription manager), each checked for the WS-Security digest of the camera's user like the
//   other ONVIF operations and recorded as "Subscribe" / "Unsubscribe" requests (fields consumer,
//   dialect, topic, termination, path, action). A subscription is answered with the reference
//   address "http://<bind address>:<port>/onvif/Subscription?Idx=<n>" (n counts from 1) unless a
//   test scripts another one. An unsubscribe ends the subscription whose reference path it was
//   sent to; one sent to "/" ends every subscription; otherwise it is refused (resource unknown).
// - As producer, the camera posts wsnt:Notify messages to a consumer address: any message a test
//   builds (topic, dialect, subscription reference, source and state values, time; each part can
//   be left out), one per topic the camera raises, or the malformed ones; from a chosen local
//   address. Raw bodies can be posted too. Optionally every subscription is followed by one Notify
//   per topic and then the malformed ones.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct soap;

namespace camsim {

class CameraSim;

// Topic dialects: alarms (ONVIF's concrete topic set) and status notifications.
constexpr const char *kAlarmDialect = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
constexpr const char *kStatusDialect = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet/Status";

// The alarm topics this camera raises.
const std::vector<std::string> &EventTopics();

struct Subscription {
    std::string reference;   // the SubscriptionReference address handed out
    std::string consumer;    // the ConsumerReference address
    std::string dialect;     // the filter's topic dialect (empty: none)
    std::string termination; // InitialTerminationTime as sent
};

// One notification message. An empty optional leaves that part out.
struct NotifyMessage {
    std::string label; // what the message is, for test output
    std::optional<std::string> topic = std::string("tns1:VideoSource/MotionAlarm");
    std::optional<std::string> dialect = std::string(kAlarmDialect);
    bool withReference = true;
    std::optional<std::string> reference; // empty: the subscription's reference
    std::optional<std::string> sourceName = std::string("VideoSourceToken");
    std::optional<std::string> sourceValue = std::string("0");
    std::optional<std::string> state; // the value of Data's SimpleItem "State"
    std::optional<std::string> utcTime = std::string("2025-06-01T12:00:00Z");
};

// One message per topic of EventTopics() (source value "1", no state).
std::vector<NotifyMessage> TopicMessages();
// Messages a consumer cannot handle: no topic, no dialect, another dialect, a topic the alarm
// table lacks, no subscription reference, no source item, a source item without value, a time
// that is no time.
std::vector<NotifyMessage> MalformedMessages();

struct NotifyTarget {
    std::string consumer;    // empty: the newest subscription's consumer address
    std::string reference;   // empty: the newest subscription's reference
    std::string fromAddress; // local address the producer sends from (empty: the camera's bind address)
};

class CameraEvents {
public:
    explicit CameraEvents(CameraSim &sim);
    ~CameraEvents();
    CameraEvents(const CameraEvents &) = delete;
    CameraEvents &operator=(const CameraEvents &) = delete;

    // The camera's event operations on a request of its SOAP port; SOAP_NO_METHOD when the
    // request is none of them.
    int Dispatch(struct soap *s);
    // Ends the producer threads started by subscriptions.
    void Stop();

    // Every subscription is answered with this reference (empty: the generated ones).
    void SetReference(std::optional<std::string> reference);
    // After each subscription (and this delay), one Notify per topic, then one per malformed
    // message, to the subscriber.
    void SetNotifyOnSubscribe(bool on, std::chrono::milliseconds delay = std::chrono::milliseconds(300));

    std::vector<Subscription> Subscriptions() const;

    // Posts one Notify with these messages. The gSOAP result: SOAP_OK when the consumer took it
    // (HTTP 200 or 202), the HTTP status when it refused it (500 with a SOAP fault), another gSOAP
    // error when it could not be reached or did not answer.
    int SendNotify(const std::vector<NotifyMessage> &messages, const NotifyTarget &target = {});
    // Posts a raw body to a consumer address; the HTTP status of the answer, -1 without one.
    int PostRaw(const std::string &consumer, const std::string &body, const std::string &fromAddress = {});
    // Notify posts made so far and those the consumer took.
    uint64_t NotifiesSent() const { return sent_.load(); }
    uint64_t NotifiesTaken() const { return taken_.load(); }

    // Service side.
    std::string AddSubscription(const Subscription &sub);
    bool EndSubscription(const std::string &path);

private:
    void ProduceAll(Subscription sub, std::chrono::milliseconds delay);

    CameraSim &sim_;
    mutable std::mutex mu_;
    std::vector<Subscription> subs_;
    std::optional<std::string> reference_;
    uint32_t counter_ = 0;
    bool notifyOnSubscribe_ = false;
    std::chrono::milliseconds notifyDelay_{300};
    std::vector<std::thread> producers_;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> sent_{0};
    std::atomic<uint64_t> taken_{0};
};

} // namespace camsim
