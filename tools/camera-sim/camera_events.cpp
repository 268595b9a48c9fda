// camera_events.cpp - the camera simulator's ONVIF events (see camera_events.h).
#include "camera_events.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "camera_sim.h"
#include "soapEventConsumerProxy.h"
#include "soapEventProducerService.h"
#include "soapSubscriptionManagerService.h"

namespace camsim {

namespace {

// Seconds. It bounds the connect, send and receive steps of SendNotify and the socket of PostRaw,
// so a silent consumer cannot hold a producer thread, and with it Stop, for ever.
constexpr int kProducerTimeoutS = 5;
constexpr const char *kResourceUnknown = "wsrf-r:ResourceUnknownFault";
constexpr const char *kReferencePath = "/onvif/Subscription?Idx=";
constexpr const char *kStateName = "State";

// Turns a null pointer into an empty string, so a request part that was left out and one sent
// empty look the same from here on.
std::string Text(const char *p)
{
    return p != nullptr ? p : "";
}

// The path of an "http://host[:port]/path" address ("/" when it has none).
std::string PathOf(const std::string &address)
{
    const size_t scheme = address.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t slash = address.find('/', start);
    return slash == std::string::npos ? "/" : address.substr(slash);
}

// Answers Subscribe. Dispatch makes one on the stack for the request at hand; it borrows the
// simulator and the event state, which must outlive it.
class Producer : public EventProducerService {
public:
    Producer(struct soap *s, CameraSim &sim, CameraEvents &events) : EventProducerService(s), sim_(sim), events_(events)
    {}
    EventProducerService *copy() override { return nullptr; }

    int Subscribe(_wsnt__Subscribe *in, _wsnt__SubscribeResponse *out) override
    {
        Subscription sub;
        std::string topic;
        if (in != nullptr) {
            sub.consumer = Text(in->ConsumerReference.Address);
            sub.termination = Text(in->InitialTerminationTime);
            if (in->Filter != nullptr && in->Filter->TopicExpression != nullptr) {
                sub.dialect = Text(in->Filter->TopicExpression->Dialect);
                topic = Text(in->Filter->TopicExpression->__item);
            }
        }
        // The simulator decides first: any result but SOAP_OK goes straight back, and no
        // subscription is stored.
        const int rc = sim_.OnOnvif(soap, "Subscribe",
                                    {{"consumer", sub.consumer},
                                     {"dialect", sub.dialect},
                                     {"topic", topic},
                                     {"termination", sub.termination},
                                     {"path", Text(soap->path)},
                                     {"action", Text(soap->action)}});
        if (rc != SOAP_OK)
            return rc;
        // AddSubscription returns a temporary string that is gone after this statement, while the
        // response is written later, so the address is copied into the soap context's memory.
        out->SubscriptionReference.Address = soap_strdup(soap, events_.AddSubscription(sub).c_str());
        sim_.Finish(soap);
        return SOAP_OK;
    }

private:
    CameraSim &sim_;
    CameraEvents &events_;
};

class Manager : public SubscriptionManagerService {
public:
    Manager(struct soap *s, CameraSim &sim, CameraEvents &events)
        : SubscriptionManagerService(s), sim_(sim), events_(events)
    {}
    SubscriptionManagerService *copy() override { return nullptr; }

    // The message body is not looked at: the request's path alone tells which subscription is
    // meant.
    int Unsubscribe(_wsnt__Unsubscribe *, _wsnt__UnsubscribeResponse *) override
    {
        const std::string path = Text(soap->path);
        const int rc = sim_.OnOnvif(soap, "Unsubscribe", {{"path", path}, {"action", Text(soap->action)}});
        if (rc != SOAP_OK)
            return rc;
        // Also refuses a request to "/" when there is no subscription left to end.
        if (!events_.EndSubscription(path))
            return sim_.FaultWith(soap, kResourceUnknown, true);
        sim_.Finish(soap);
        return SOAP_OK;
    }

private:
    CameraSim &sim_;
    CameraEvents &events_;
};

// Builds a list of one SimpleItem in the memory of context c, which SendNotify releases after the
// post. Without a name the attribute stays null and the item carries its value alone.
tt__ItemList *OneItem(struct soap *c, const std::optional<std::string> &name, const std::string &value)
{
    auto *list = soap_new_tt__ItemList(c);
    list->__sizeSimpleItem = 1;
    list->SimpleItem = soap_new_tt__SimpleItem(c, 1);
    list->SimpleItem->Name = name ? soap_strdup(c, name->c_str()) : nullptr;
    list->SimpleItem->Value = soap_strdup(c, value.c_str());
    return list;
}

// host and port of "http://host:port[/...]".
bool SplitAddress(const std::string &address, std::string *host, uint16_t *port)
{
    const size_t scheme = address.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = address.find('/', start);
    const std::string hostPort = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos)
        return false;
    *host = hostPort.substr(0, colon);
    *port = static_cast<uint16_t>(std::atoi(hostPort.c_str() + colon + 1));
    return true;
}

} // namespace

const std::vector<std::string> &EventTopics()
{
    static const std::vector<std::string> topics = {
        "tns1:UserAlarm/HighTemperature/AlarmOn",
        "tns1:UserAlarm/LowTemperature/AlarmOn",
        "tns1:UserAlarm/Temperature/AlarmOff",
        "tns1:UserAlarm/Fan/AlarmOn",
        "tns1:UserAlarm/Fan/AlarmOff",
        "tns1:UserAlarm/CpuUsage/AlarmOn",
        "tns1:UserAlarm/MemUsage/AlarmOn",
        "tns1:UserAlarm/Reboot/AlarmOn",
        "tns1:UserAlarm/ConfigUpdate/AlarmOn",
        "tns1:UserAlarm/Motion/AlarmOn",
        "tns1:UserAlarm/Motion/AlarmOff",
        "tns1:UserAlarm/MaskImage/AlarmOn",
        "tns1:UserAlarm/MaskImage/AlarmOff",
        "tns1:UserAlarm/InputAlarm/AlarmOn",
        "tns1:UserAlarm/InputAlarm/AlarmOff",
        "tns1:UserAlarm/StorWillFull/AlarmOn",
        "tns1:UserAlarm/StorFull/AlarmOn",
        "tns1:UserAlarm/StorOperFail/AlarmOn",
        "tns1:UserAlarm/StorageFailure/AlarmOff",
        "tns1:UserAlarm/Audio/AlarmOn",
        "tns1:UserAlarm/Audio/AlarmOff",
        "tns1:VideoSource/MotionAlarm",
        "tns1:Device/Trigger/DigitalInput",
        "tns1:VideoSource/GlobalSceneChange/ImagingService",
    };
    return topics;
}

std::vector<NotifyMessage> TopicMessages()
{
    std::vector<NotifyMessage> out;
    for (const std::string &topic : EventTopics()) {
        NotifyMessage m;
        m.label = topic;
        m.topic = topic;
        // The other parts keep the defaults of NotifyMessage: the alarm dialect, the source name,
        // the fixed time and a subscription reference.
        m.sourceValue = "1";
        out.push_back(m);
    }
    return out;
}

std::vector<NotifyMessage> MalformedMessages()
{
    // Every entry starts from the valid defaults and has one part changed besides its label, so a
    // consumer's reaction can be traced to that part. The size must cover the highest index used
    // below.
    std::vector<NotifyMessage> out(8);
    out[0].label = "no topic";
    out[0].topic.reset();
    out[1].label = "no dialect";
    out[1].dialect.reset();
    out[2].label = "another dialect";
    out[2].dialect = "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Simple";
    out[3].label = "topic not in the table";
    out[3].topic = "tns1:UserAlarm/Unknown/AlarmOn";
    out[4].label = "no subscription reference";
    out[4].withReference = false;
    out[5].label = "no source item";
    out[5].sourceValue.reset();
    out[6].label = "source item without name";
    out[6].sourceName.reset();
    out[7].label = "time that is no time";
    out[7].utcTime = "yesterday";
    return out;
}

CameraEvents::CameraEvents(CameraSim &sim) : sim_(sim) {}

CameraEvents::~CameraEvents()
{
    Stop();
}

void CameraEvents::Stop()
{
    // Set before the lock is taken: AddSubscription tests the flag under the same lock, so once
    // the list has been swapped out no new thread can be added to it. The flag is not cleared
    // again, so later subscriptions start no producers.
    stopping_.store(true);
    std::vector<std::thread> producers;
    {
        std::lock_guard<std::mutex> g(mu_);
        // The threads are moved out and joined without the lock, because a producer takes it in
        // SendNotify and would otherwise deadlock with the join. A second call, such as the
        // destructor's after an explicit Stop, finds an empty list.
        producers.swap(producers_);
    }
    for (auto &t : producers)
        t.join();
}

int CameraEvents::Dispatch(struct soap *s)
{
    Producer producer(s, sim_, *this);
    int rc = producer.dispatch();
    if (rc == SOAP_NO_METHOD) {
        // The first service has left "no such method" as the context's error; it is cleared so
        // that the manager starts afresh on the same request. Any other result of the producer,
        // faults included, is final.
        s->error = SOAP_OK;
        Manager manager(s, sim_, *this);
        rc = manager.dispatch();
    }
    return rc;
}

void CameraEvents::SetReference(std::optional<std::string> reference)
{
    std::lock_guard<std::mutex> g(mu_);
    // Applies to subscriptions made from now on; those already stored keep the reference they were
    // given.
    reference_ = std::move(reference);
}

void CameraEvents::SetNotifyOnSubscribe(bool on, std::chrono::milliseconds delay)
{
    // Both values change under one lock, so AddSubscription sees a matching pair. Threads already
    // started keep the delay they were given.
    std::lock_guard<std::mutex> g(mu_);
    notifyOnSubscribe_ = on;
    notifyDelay_ = delay;
}

std::vector<Subscription> CameraEvents::Subscriptions() const
{
    std::lock_guard<std::mutex> g(mu_);
    return subs_;
}

std::string CameraEvents::AddSubscription(const Subscription &in)
{
    Subscription sub = in;
    std::lock_guard<std::mutex> g(mu_);
    // The counter moves only when an address is generated. With one generated, one scripted and
    // another generated, the numbers used are 1 and 2. A scripted empty string still counts as
    // scripted.
    sub.reference = reference_ ? *reference_
                               : "http://" + sim_.BindAddress() + ":" + std::to_string(sim_.Port()) + kReferencePath +
                                     std::to_string(++counter_);
    subs_.push_back(sub);
    if (notifyOnSubscribe_ && !stopping_.load())
        producers_.emplace_back([this, sub, delay = notifyDelay_] { ProduceAll(sub, delay); });
    return sub.reference;
}

bool CameraEvents::EndSubscription(const std::string &path)
{
    std::lock_guard<std::mutex> g(mu_);
    const size_t before = subs_.size();
    if (path == "/" || path.empty()) {
        subs_.clear();
    } else {
        // Scripted references can be alike, so one request may end several subscriptions. Host and
        // port are not compared, just the path with its query.
        std::erase_if(subs_, [&](const Subscription &s) { return PathOf(s.reference) == path; });
    }
    return subs_.size() != before;
}

void CameraEvents::ProduceAll(Subscription sub, std::chrono::milliseconds delay)
{
    const auto until = std::chrono::steady_clock::now() + delay;
    // Waits in steps of 10 ms so that Stop need not sit out the whole delay.
    while (std::chrono::steady_clock::now() < until && !stopping_.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    NotifyTarget target;
    target.consumer = sub.consumer;
    target.reference = sub.reference;
    for (const auto &set : {TopicMessages(), MalformedMessages()}) {
        for (const NotifyMessage &m : set) {
            // Checked before each of the 32 posts (24 topics and 8 malformed messages), so Stop
            // waits for no more than the one under way.
            if (stopping_.load())
                return;
            SendNotify({m}, target);
        }
    }
}

int CameraEvents::SendNotify(const std::vector<NotifyMessage> &messages, const NotifyTarget &target)
{
    NotifyTarget t = target;
    {
        // The lock covers just the filling in of defaults and is released before any network
        // traffic, so a slow consumer does not hold up new subscriptions. With no subscription
        // stored, empty fields stay empty.
        std::lock_guard<std::mutex> g(mu_);
        if (!subs_.empty()) {
            if (t.consumer.empty())
                t.consumer = subs_.back().consumer;
            if (t.reference.empty())
                t.reference = subs_.back().reference;
        }
    }
    // Each call has its own soap context, so producer threads and a test can post at the same
    // time.
    struct soap *c = soap_new();
    if (c == nullptr)
        return SOAP_EOM;
    soap_set_namespaces(c, namespaces);
    c->connect_timeout = kProducerTimeoutS;
    c->send_timeout = kProducerTimeoutS;
    c->recv_timeout = kProducerTimeoutS;
    // A consumer that closes the connection early then causes an error result instead of a SIGPIPE
    // that would end the process.
    c->socket_flags = MSG_NOSIGNAL;
    // A camera bound to one address sends from it.
    if (t.fromAddress.empty() && sim_.BindAddress() != "0.0.0.0")
        t.fromAddress = sim_.BindAddress();
    // The context keeps a bare pointer, so it must point into t, the local copy that lives until
    // the context is freed.
    if (!t.fromAddress.empty())
        c->client_addr = t.fromAddress.c_str();

    _wsnt__Notify notify{};
    notify.__sizeNotificationMessage = static_cast<int>(messages.size());
    notify.NotificationMessage = soap_new_wsnt__NotificationMessageHolderType(c, static_cast<int>(messages.size()));
    for (size_t i = 0; i < messages.size(); ++i) {
        const NotifyMessage &m = messages[i];
        wsnt__NotificationMessageHolderType &h = notify.NotificationMessage[i];
        if (m.withReference) {
            h.SubscriptionReference = soap_new_wsa5__EndpointReferenceType(c);
            // A reference set on the message itself wins over the target's.
            h.SubscriptionReference->Address = soap_strdup(c, (m.reference ? *m.reference : t.reference).c_str());
        }
        // The dialect is an attribute of the topic element, so a message without a topic sends no
        // dialect either, even when one is set.
        if (m.topic) {
            h.Topic = soap_new_wsnt__TopicExpressionType(c);
            h.Topic->__item = soap_strdup(c, m.topic->c_str());
            h.Topic->Dialect = m.dialect ? soap_strdup(c, m.dialect->c_str()) : nullptr;
        }
        auto *message = soap_new__tt__Message(c);
        // The value decides whether there is a source item at all; a name alone sends nothing. A
        // value without a name still makes an item.
        if (m.sourceValue)
            message->Source = OneItem(c, m.sourceName, *m.sourceValue);
        if (m.state)
            message->Data = OneItem(c, std::string(kStateName), *m.state);
        message->UtcTime = m.utcTime ? soap_strdup(c, m.utcTime->c_str()) : nullptr;
        message->PropertyOperation = soap_strdup(c, "Changed");
        h.Message.tt__Message = message;
    }
    const int rc = EventConsumerProxy(c).Notify(t.consumer.c_str(), nullptr, &notify);
    // Counts attempts, including those that could not connect; only a result of SOAP_OK raises the
    // second counter as well.
    sent_.fetch_add(1);
    if (rc == SOAP_OK)
        taken_.fetch_add(1);
    // The order matters: the context's C++ objects go first, then its other data, and the context
    // itself last.
    soap_destroy(c);
    soap_end(c);
    soap_free(c);
    return rc;
}

// Writes the HTTP request by hand, so a body that gSOAP could not produce can be sent. These posts
// do not enter the two Notify counters.
int CameraEvents::PostRaw(const std::string &consumer, const std::string &body, const std::string &fromAddress)
{
    std::string host;
    uint16_t port = 0;
    if (!SplitAddress(consumer, &host, &port))
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // On Linux the send timeout bounds connect as well.
    timeval tv{kProducerTimeoutS, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Zeroed, so the port stays 0 and the kernel picks a free one.
    sockaddr_in local{};
    if (!fromAddress.empty()) {
        local.sin_family = AF_INET;
        inet_pton(AF_INET, fromAddress.c_str(), &local.sin_addr);
        bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    int status = -1;
    // inet_pton takes dotted IPv4 addresses only; a host name is not looked up and gives -1.
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1 &&
        connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        const std::string request = "POST " + PathOf(consumer) + " HTTP/1.1\r\nHost: " + host + ":" +
                                    std::to_string(port) +
                                    "\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n"
                                    "Content-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buf[64] = {};
            // One byte less than the zeroed buffer, so the text is always terminated for atoi.
            const ssize_t n = recv(fd, buf, sizeof buf - 1, 0);
            // In "HTTP/1.1 202 Accepted" the code stands at offsets 9 to 11, and atoi stops at the
            // blank behind it, giving 202. More than 12 bytes must have come for the code to be
            // complete; a shorter answer leaves -1.
            if (n > 12 && std::strncmp(buf, "HTTP/1.", 7) == 0)
                status = std::atoi(buf + 9);
        }
    }
    close(fd);
    return status;
}

} // namespace camsim
