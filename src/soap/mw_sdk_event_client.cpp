// ONVIF alarm events of IP cameras: subscription and the notification server (see
// mw_sdk_event_client.h).
#include "mw_sdk_event_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

#include "SOAP_IF.h"
#include "mw_sdk_newclient_shell.h"
#include "mw_sdk_onvif_client.h"
#include "sdk_user_life.h"
#include "sdk_ctx.h"
#include "soapEventConsumerService.h"
#include "soapEventProducerProxy.h"
#include "soapSubscriptionManagerProxy.h"
#include "sdk_text.h"
#include "soap_call.h"
#include "soap_codes.h"
#include "soap_text.h"
#include "tavo_sdk_os.h"
#include "wsaapi.h"
#include "wsseapi.h"

namespace {

// ---- tables ------------------------------------------------------------------------------------

struct TopicRow {
    // Matched whole and case-sensitively by MW_SDK_EVENT_FindTopic, so a topic with an extra
    // prefix or suffix finds no row.
    const char *pcTopic;
    uint32_t ulDevCode;
};

// The UserAlarm rows carry raised or cleared in the topic itself. The last three topics name only
// the source and map to the raised code; MW_SDK_EVENT_ApplyState turns that into the cleared one
// when the message says 0. Two topics may share a device code, as both motion rows do with
// 0x40005.
constexpr TopicRow kTopics[] = {
    {"tns1:UserAlarm/HighTemperature/AlarmOn", 0x10001},
    {"tns1:UserAlarm/LowTemperature/AlarmOn", 0x10002},
    {"tns1:UserAlarm/Temperature/AlarmOff", 0x10003},
    {"tns1:UserAlarm/Fan/AlarmOn", 0x10004},
    {"tns1:UserAlarm/Fan/AlarmOff", 0x10005},
    {"tns1:UserAlarm/CpuUsage/AlarmOn", 0x10007},
    {"tns1:UserAlarm/MemUsage/AlarmOn", 0x10008},
    {"tns1:UserAlarm/Reboot/AlarmOn", 0x10009},
    {"tns1:UserAlarm/ConfigUpdate/AlarmOn", 0x1000A},
    {"tns1:UserAlarm/Motion/AlarmOn", 0x40005},
    {"tns1:UserAlarm/Motion/AlarmOff", 0x40006},
    {"tns1:UserAlarm/MaskImage/AlarmOn", 0x40007},
    {"tns1:UserAlarm/MaskImage/AlarmOff", 0x40008},
    {"tns1:UserAlarm/InputAlarm/AlarmOn", 0x40009},
    {"tns1:UserAlarm/InputAlarm/AlarmOff", 0x4000A},
    {"tns1:UserAlarm/StorWillFull/AlarmOn", 0x20010},
    {"tns1:UserAlarm/StorFull/AlarmOn", 0x20011},
    {"tns1:UserAlarm/StorOperFail/AlarmOn", 0x20012},
    {"tns1:UserAlarm/StorageFailure/AlarmOff", 0x20013},
    {"tns1:UserAlarm/Audio/AlarmOn", 0x4000F},
    {"tns1:UserAlarm/Audio/AlarmOff", 0x40010},
    {"tns1:VideoSource/MotionAlarm", 0x40005},
    {"tns1:Device/Trigger/DigitalInput", 0x40009},
    {"tns1:VideoSource/GlobalSceneChange/ImagingService", 0x40007},
};
// Keeps the table in step with the count in the header; adding or dropping a topic without
// changing that constant stops the build.
static_assert(std::size(kTopics) == MW_SDK_EVENT_TOPIC_COUNT);

// Maps a device code to the number put into the alarm record. Raised and cleared codes have
// separate types, for instance 0x40005 gives 1 and 0x40006 gives 1001.
struct TypeRow {
    uint32_t ulDevCode;
    uint16_t usType;
};

// Device alarm codes with a VOLDEX_ALARM_TYPE; every other code has type 0.
constexpr TypeRow kTypes[] = {
    {0x10001, 5},    {0x10002, 6},    {0x10003, 1005}, {0x20011, 201},  {0x20012, 201},
    {0x20013, 1201}, {0x20014, 201},  {0x20015, 1201}, {0x20016, 201},  {0x20017, 201},
    {0x20018, 201},  {0x20019, 201},  {0x20020, 1201}, {0x40001, 401},  {0x40002, 402},
    {0x40003, 2},    {0x40004, 1002}, {0x40005, 1},    {0x40006, 1001}, {0x40007, 3},
    {0x40008, 1003}, {0x40009, 4},    {0x4000A, 1004}, {0x4000F, 7},    {0x40010, 1006},
};

// The raised / cleared pairs whose code a state value chooses.
struct StatePair {
    // The code for state 1; ulCleared is the one for state 0. MW_SDK_EVENT_ApplyState finds the
    // pair from either member.
    uint32_t ulRaised;
    uint32_t ulCleared;
};
constexpr StatePair kStatePairs[] = {{0x40005, 0x40006}, {0x40007, 0x40008}, {0x40009, 0x4000A}};

// Codes whose channel is the value of the message source.
constexpr uint32_t kChannelFirst = 0x40005, kChannelLast = 0x4000A;
constexpr uint32_t kAudioRaised = 0x4000F, kAudioCleared = 0x40010;

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kMaxYear = 9999;
constexpr int kMaxZoneHours = 14;
constexpr size_t kHostLen = 64;
constexpr uint32_t kLogWarning = SDK_LOG_LEVEL_WARN; // a level of the SOAP side's log router

// ---- process-wide state ------------------------------------------------------------------------

std::mutex g_eventTimingsMutex;
// Guarded by g_eventTimingsMutex. Readers take a whole copy, so a change made while a connection
// is being served does not mix old and new values there.
MW_SDK_EVENT_TIMINGS_S g_eventTimings = MW_SDK_EVENT_DEFAULT_TIMINGS;
// Set by the first MW_SDK_EVENT_WaitBind and put back only when the thread cannot be created. It
// stays true after the server has ended, so it does not tell whether the server is listening.
std::atomic<bool> g_serverStarted{false};
// The listening port, or 0 before the bind and after the accept loop has ended. The server thread
// writes it; subscriptions read it to build the consumer address.
std::atomic<uint16_t> g_port{0};
// Why the server thread gave up, written by that thread and read through
// MW_SDK_EVENT_ServerResult. It is the only trace of a failed bind for callers, since
// MW_SDK_EVENT_WaitBind returns 0 even then.
std::atomic<uint32_t> g_serverResult{0};

MW_SDK_EVENT_TIMINGS_S Timings()
{
    MW_SDK_EVENT_TIMINGS_S t;
    MW_SDK_EVENT_GetTimings(&t);
    return t;
}

// Uses the monotonic clock so that setting the system time neither shortens nor stretches a
// connection's deadline. The value is only good for differences, not as a date.
int64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// gSOAP time-outs: negative values are microseconds.
int MicrosTimeout(uint64_t ullMs)
{
    // 5000 ms becomes -5000000. Waits beyond INT_MAX microseconds, about 35 minutes, are cut to
    // that limit so that the cast cannot overflow.
    const uint64_t us = std::min<uint64_t>(ullMs * 1000, INT_MAX);
    // gSOAP reads a time-out of 0 as no time-out at all, so a wait of zero becomes the shortest
    // possible one, 1 microsecond.
    return us == 0 ? -1 : -static_cast<int>(us);
}

// The camera's address as a host-order IPv4 address equals the peer's.
bool CameraIs(const SDK_LOGIN_INFO_S &info, uint32_t ulPeerIP)
{
    in_addr addr{};
    // Only a dotted IPv4 text can match: inet_pton resolves no names, so a camera logged in by
    // host name compares as false here.
    return inet_pton(AF_INET, info.szServerIP, &addr) == 1 && ntohl(addr.s_addr) == ulPeerIP;
}

// True when some camera user that holds a subscription is reached at this address.
bool PeerIsSubscribedCamera(uint32_t ulPeerIP)
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return false;
    }
    bool found = false;
    // The read lock keeps the list and its users in place during the walk. The subscription lock
    // is taken inside it, once per user; code that needs both has to keep this order, or two
    // threads can block each other.
    SDK_ReadLock(&ctx->stUserLock);
    for (SDK_LIST_S *it = ctx->stUserList.pstNext; it != &ctx->stUserList && !found; it = it->pstNext) {
        // The cast from list node to user holds only while the list node is the first member of
        // SDK_USER_CB_S.
        const auto *user = reinterpret_cast<const SDK_USER_CB_S *>(it);
        // Users about to log out no longer count, so their camera's notifications are refused even
        // while a reference is still stored.
        if (user->ulProtocol != SDK_PROTOCOL_IPC || user->pstLoginInfo == nullptr || SDK_UserMarkedForLogout(user)) {
            continue;
        }
        std::lock_guard<std::mutex> sub(SDK_SubscriptionLock());
        found = user->pstLoginInfo->szSubscribeRef[0] != '\0' && CameraIs(*user->pstLoginInfo, ulPeerIP);
    }
    SDK_Unlock(&ctx->stUserLock);
    return found;
}

bool AlarmCallbackRegistered()
{
    SDK_CTX_S *ctx = SDK_GetCtx();
    if (ctx == nullptr) {
        return false;
    }
    // Looks at the pointer under the callback mutex but does not keep it: the callback can be
    // changed once this returns, so the answer only serves to skip needless work.
    std::lock_guard<std::mutex> lock(ctx->stCallbackMutex);
    return ctx->pfnAlarmCB != nullptr;
}

// The first SimpleItem of an item list, or null.
const tt__SimpleItem *FirstItem(const tt__ItemList *pstList)
{
    return pstList != nullptr && pstList->__sizeSimpleItem > 0 && pstList->SimpleItem != nullptr ? pstList->SimpleItem
                                                                                                 : nullptr;
}

// The value of the first SimpleItem of Data that has one, or null.
const char *StateValue(const tt__ItemList *pstData)
{
    if (pstData == nullptr || pstData->SimpleItem == nullptr) {
        return nullptr;
    }
    // Skips items without a value, unlike FirstItem, and does not look at the item's name. With
    // two items, the first lacking a value, the second one's text is returned.
    for (int i = 0; i < pstData->__sizeSimpleItem; ++i) {
        if (pstData->SimpleItem[i].Value != nullptr) {
            return pstData->SimpleItem[i].Value;
        }
    }
    return nullptr;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Counts years from March, so that a leap day is the last day of its year and the month
    // formula needs no leap case. January and February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day within the March-based year: March becomes month 0 and February month 11. For January 1
    // the month is 10, which gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days, and 719468 moves day 0 to 1970-01-01. That date gives y
    // = 1969, era 4, yoe 369 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The month must be 1 to 12, since it indexes the table; MW_SDK_EVENT_ParseUtcTime tests it
// earlier in the same condition. Century years are leap only when 400 divides them: 1900 has 28
// days in February, 2000 has 29.
unsigned DaysInMonth(int64_t y, unsigned m)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Exactly n digits at p into *pValue; p advanced.
bool Digits(const char *&p, int n, int *pValue)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        // The terminating zero is no digit either, so a short text ends the loop before anything
        // past its end is read. On failure neither p nor the output has changed.
        if (!std::isdigit(static_cast<unsigned char>(p[i]))) {
            return false;
        }
        v = v * 10 + (p[i] - '0');
    }
    p += n;
    *pValue = v;
    return true;
}

// The connection's peer as a host-order IPv4 address (IPv4-mapped IPv6 peers too); the address
// the library noted at the accept when the connection is no socket (a replaced transport).
bool PeerIPv4(const struct soap *s, uint32_t *pulIP)
{
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getpeername(s->socket, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
        *pulIP = static_cast<uint32_t>(s->ip);
        return s->ip != 0;
    }
    if (ss.ss_family == AF_INET) {
        *pulIP = ntohl(reinterpret_cast<const sockaddr_in &>(ss).sin_addr.s_addr);
        return true;
    }
    if (ss.ss_family == AF_INET6) {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 &>(ss).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            uint32_t v4;
            // An IPv4-mapped address holds the IPv4 address in its last four bytes, in network
            // order. The copy avoids reading them through a pointer of the wrong type or
            // alignment.
            std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
            *pulIP = ntohl(v4);
            return true;
        }
    }
    // A true IPv6 peer has no IPv4 form to compare with a camera's address, so Notify refuses it.
    return false;
}

// ---- the server's operations ---------------------------------------------------------------------

// The text of the faults the server answers with.
constexpr const char *kRefusedNotify = "Notify not handled";
constexpr const char *kNotServed = "Operation not served by this consumer";

// Binds the generated dispatcher to this client: Notify does the work, and the other operations,
// which the generated base also declares, are answered with a fault. An instance lives for one
// connection and uses the context it was given without freeing it.
class ConsumerService : public EventConsumerService {
public:
    explicit ConsumerService(struct soap *s) : EventConsumerService(s) {}
    EventConsumerService *copy() override { return nullptr; }

    // Finds the peer from the connection and not from the message, then leaves the decision to
    // MW_SDK_EVENT_Notify. A false result, even for one message among several, becomes a SOAP
    // fault for the whole request.
    int Notify(_wsnt__Notify *pstNotify) override
    {
        uint32_t peer = 0;
        const bool known = PeerIPv4(soap, &peer);
        if (!known || !MW_SDK_EVENT_Notify(peer, pstNotify)) {
            return Refuse(kRefusedNotify);
        }
        // No SOAP answer: the HTTP acknowledgement of a one-way message.
        return soap_send_empty_response(soap, SOAP_OK);
    }
    int Subscribe(_wsnt__Subscribe *, _wsnt__SubscribeResponse *) override { return Refuse(kNotServed); }
    int Unsubscribe(_wsnt__Unsubscribe *, _wsnt__UnsubscribeResponse *) override { return Refuse(kNotServed); }
    int Renew(_wsnt__Renew *, _wsnt__RenewResponse *) override { return Refuse(kNotServed); }
    int CreatePullPointSubscription(_tev__CreatePullPointSubscription *,
                                    _tev__CreatePullPointSubscriptionResponse *) override
    {
        return Refuse(kNotServed);
    }
    int GetEventProperties(_tev__GetEventProperties *, _tev__GetEventPropertiesResponse *) override
    {
        return Refuse(kNotServed);
    }
    int PullMessages(_tev__PullMessages *, _tev__PullMessagesResponse *) override { return Refuse(kNotServed); }
    int SetSynchronizationPoint(_tev__SetSynchronizationPoint *, _tev__SetSynchronizationPointResponse *) override
    {
        return Refuse(kNotServed);
    }

private:
    // A fault with the library's fault code (SOAP_FAULT).
    int Refuse(const char *pcText) { return soap_receiver_fault(soap, pcText, nullptr); }
};

// The end of the connection being served: every receive waits at most until then.
struct ConnectionDeadline {
    // End of the whole connection on NowMs()'s clock. The I/O time-out alone would not bound it,
    // as a peer sending one byte now and then restarts that wait each time.
    int64_t llAtMs;
    uint32_t ulIoMs;
    size_t (*pfnRecv)(struct soap *, char *, size_t); // the library's own receive
};

// Stands in for the context's receive callback while a connection is served. s->user must point to
// a live ConnectionDeadline, which MW_SDK_EVENT_ServeConnection sets up before it installs this
// function.
size_t DeadlineRecv(struct soap *s, char *pcBuf, size_t ulLen)
{
    const auto *d = static_cast<const ConnectionDeadline *>(s->user);
    const int64_t left = d->llAtMs - NowMs();
    if (left <= 0) {
        return 0; // taken as the end of the connection
    }
    // Waits for the shorter of the remaining time and the normal I/O time-out. With 3000 ms left
    // and a 5000 ms limit the receive waits 3000 ms; with 20000 ms left it waits 5000 ms.
    s->recv_timeout = MicrosTimeout(std::min<uint64_t>(static_cast<uint64_t>(left), d->ulIoMs));
    return d->pfnRecv(s, pcBuf, ulLen);
}

} // namespace

// Runs the keep-alive loop of a gSOAP service on a socket already accepted, with a total time
// limit added, and closes that socket at the end. The context itself stays usable, so the server
// calls this again for the next connection.
void MW_SDK_EVENT_ServeConnection(struct soap *s)
{
    const MW_SDK_EVENT_TIMINGS_S t = Timings();
    s->recv_timeout = MicrosTimeout(t.ulIoTimeoutMs);
    s->send_timeout = MicrosTimeout(t.ulIoTimeoutMs);
    // Saves the library's receive function before it is replaced below; DeadlineRecv forwards to
    // it, and the end of this function puts it back.
    ConnectionDeadline deadline{NowMs() + t.ulConnectionMs, t.ulIoTimeoutMs, s->frecv};
    s->user = &deadline;
    s->frecv = DeadlineRecv;
    {
        ConsumerService service(s);
        // One more than the limit because the loop counts down before each request. With a limit
        // of 3 the counter starts at 4 and the first request runs with 3 left. The library may end
        // the series sooner by clearing the counter.
        s->keep_alive = s->max_keep_alive + 1;
        do {
            if (s->keep_alive > 0 && s->max_keep_alive > 0) {
                s->keep_alive--;
            }
            if (soap_begin_serve(s) != SOAP_OK) {
                // Codes from SOAP_STOP upwards mean the request was already answered, so this is
                // no failure of the connection. The continue goes to the loop condition, which
                // still checks the counter and the deadline.
                if (s->error >= SOAP_STOP) {
                    continue;
                }
                break;
            }
            // Refused operations arrive here as SOAP_FAULT: the fault is sent and the connection
            // ends. An error of SOAP_STOP or more means an answer has already gone out, and a
            // second one must not follow.
            if (service.dispatch() != SOAP_OK && s->error != SOAP_OK && s->error < SOAP_STOP) {
                soap_send_fault(s);
                break;
            }
            // Releases the objects and buffers of this request before the next one; otherwise they
            // would pile up for as long as the connection is kept alive. soap_destroy has to come
            // before soap_end.
            soap_destroy(s);
            soap_end(s);
        } while (s->keep_alive != 0 && NowMs() < deadline.llAtMs);
    }
    soap_destroy(s);
    soap_end(s);
    soap_force_closesock(s);
    // The deadline is a local of this function, so the context must not keep a pointer to it, nor
    // the receive function that reads it, once the connection is over.
    s->frecv = deadline.pfnRecv;
    s->user = nullptr;
}

namespace {

// Lets a unique_ptr own a context. The order matters: managed C++ objects first, then the
// context's remaining data, then the context itself.
struct SoapDeleter {
    void operator()(struct soap *s) const
    {
        soap_destroy(s);
        soap_end(s);
        soap_free(s);
    }
};

} // namespace

// ---- timings -------------------------------------------------------------------------------------

void MW_SDK_EVENT_GetTimings(MW_SDK_EVENT_TIMINGS_S *pstOut)
{
    if (pstOut != nullptr) {
        std::lock_guard<std::mutex> lock(g_eventTimingsMutex);
        *pstOut = g_eventTimings;
    }
}

// Replaces all timings at once; null brings the defaults back. The server copies them on each
// accept round and at the start of each connection, so a change takes effect from there on.
void MW_SDK_EVENT_SetTimings(const MW_SDK_EVENT_TIMINGS_S *pstIn)
{
    std::lock_guard<std::mutex> lock(g_eventTimingsMutex);
    g_eventTimings = pstIn != nullptr ? *pstIn : MW_SDK_EVENT_DEFAULT_TIMINGS;
}

// ---- pure parts ----------------------------------------------------------------------------------

bool MW_SDK_EVENT_FindTopic(const char *pcTopic, uint32_t *pulDevCode)
{
    if (pcTopic == nullptr || pulDevCode == nullptr) {
        return false;
    }
    // The received topic is compared through a bounded copy, so text of any length fits the
    // buffer.
    char topic[MW_SDK_EVENT_TEXT_KEEP + 1];
    SDK_CopyText(topic, sizeof topic, pcTopic, MW_SDK_EVENT_TEXT_KEEP);
    for (const TopicRow &row : kTopics) {
        if (std::strcmp(topic, row.pcTopic) == 0) {
            *pulDevCode = row.ulDevCode;
            return true;
        }
    }
    return false;
}

const char *MW_SDK_EVENT_TopicAt(uint32_t ulRow)
{
    return ulRow < std::size(kTopics) ? kTopics[ulRow].pcTopic : nullptr;
}

uint16_t MW_SDK_EVENT_AlarmTypeOf(uint32_t ulDevCode)
{
    for (const TypeRow &row : kTypes) {
        if (row.ulDevCode == ulDevCode) {
            return row.usType;
        }
    }
    return 0;
}

bool MW_SDK_EVENT_CodeHasChannel(uint32_t ulDevCode)
{
    return (ulDevCode >= kChannelFirst && ulDevCode <= kChannelLast) || ulDevCode == kAudioRaised ||
           ulDevCode == kAudioCleared;
}

// Lets the state in the message overrule the code found from the topic. Code 0x40005 with state
// "0" becomes 0x40006, and 0x40006 with "1" becomes 0x40005. A missing or non-numeric state, a
// number other than 0 and 1, or a code outside the pairs leaves the code as it was.
uint32_t MW_SDK_EVENT_ApplyState(uint32_t ulDevCode, const char *pcState)
{
    int32_t state = 0;
    if (pcState == nullptr || !MW_SDK_EVENT_ReadDecimal(pcState, &state) || (state != 0 && state != 1)) {
        return ulDevCode;
    }
    for (const StatePair &pair : kStatePairs) {
        if (ulDevCode == pair.ulRaised || ulDevCode == pair.ulCleared) {
            return state == 1 ? pair.ulRaised : pair.ulCleared;
        }
    }
    return ulDevCode;
}

// Reads an optional sign and digits after leading white space and ignores what follows, so "
// 12abc" gives 12. It fails without touching the output when no digit is found; a number too large
// is not a failure but ends at the nearest int32_t limit.
bool MW_SDK_EVENT_ReadDecimal(const char *pcText, int32_t *plValue)
{
    if (pcText == nullptr || plValue == nullptr) {
        return false;
    }
    const char *p = pcText;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        // Stops the growth at INT32_MAX + 1, one above the largest result, so that -2147483648 can
        // still be reached. However many digits follow, the 64-bit product cannot overflow.
        value = std::min<int64_t>(value * 10 + (*p - '0'), static_cast<int64_t>(INT32_MAX) + 1);
    }
    value = negative ? -value : value;
    *plValue = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    return true;
}

// Writes the requested life of a subscription as an XML duration of whole years, such as "P5Y"
// when five years remain to the end year.
void MW_SDK_EVENT_TerminationTerm(int64_t llYear, char *pcOut, size_t ulOutSize)
{
    if (pcOut == nullptr || ulOutSize == 0) {
        return;
    }
    // Signed: from the end year on the difference is no longer positive, and the subscription
    // still gets a term.
    const int64_t years = std::max<int64_t>(MW_SDK_EVENT_TERM_END_YEAR - llYear, MW_SDK_EVENT_TERM_MIN_YEARS);
    std::snprintf(pcOut, ulOutSize, "P%lldY", static_cast<long long>(years));
}

// Takes the digits after the first '=' of the reference: "?id=37&x=2" gives 37. No '=' or no digit
// right after it gives 0, and larger numbers stop at UINT32_MAX.
uint32_t MW_SDK_EVENT_ReferenceID(const char *pcRef)
{
    const char *eq = pcRef != nullptr ? std::strchr(pcRef, '=') : nullptr;
    if (eq == nullptr) {
        return 0;
    }
    uint64_t value = 0;
    for (const char *p = eq + 1; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*p - '0'), UINT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

bool MW_SDK_EVENT_ReferenceHost(const char *pcRef, char *pcOut, size_t ulOutSize)
{
    if (pcRef == nullptr || pcOut == nullptr || ulOutSize == 0) {
        return false;
    }
    const char *p = nullptr;
    if (strncasecmp(pcRef, "http://", 7) == 0) {
        p = pcRef + 7;
    } else if (strncasecmp(pcRef, "https://", 8) == 0) {
        p = pcRef + 8;
    } else {
        return false;
    }
    // The SOAP library takes anything before an '@', wherever it stands, for a user name and the
    // host from after it: an address with one names no host this client can vouch for.
    if (std::strchr(p, '@') != nullptr) {
        return false;
    }
    size_t n = 0;
    // An IPv6 host contains colons itself, so its end is the closing bracket and not the first
    // ':'.
    if (*p == '[') {
        const char *close = std::strchr(p, ']');
        if (close == nullptr) {
            return false;
        }
        ++p;
        n = static_cast<size_t>(close - p);
    } else {
        n = std::strcspn(p, ":/?");
    }
    // A host that does not fit together with its terminating zero is refused instead of cut,
    // because a shortened name could equal another host.
    if (n == 0 || n >= ulOutSize) {
        return false;
    }
    std::memcpy(pcOut, p, n);
    pcOut[n] = '\0';
    return true;
}

bool MW_SDK_EVENT_ParseUtcTime(const char *pcText, int64_t *pllSeconds)
{
    if (pcText == nullptr || pllSeconds == nullptr) {
        return false;
    }
    const char *p = pcText;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    int year, month, day, hour, minute, second;
    if (!Digits(p, 4, &year) || *p++ != '-' || !Digits(p, 2, &month) || *p++ != '-' || !Digits(p, 2, &day) ||
        *p++ != 'T' || !Digits(p, 2, &hour) || *p++ != ':' || !Digits(p, 2, &minute) || *p++ != ':' ||
        !Digits(p, 2, &second)) {
        return false;
    }
    // The order of the tests counts: the month is known to be 1 to 12 before DaysInMonth uses it.
    // Second 60 is let through for leap seconds and counts as the first second of the next minute.
    if (year < 1 || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month)) || hour > 23 || minute > 59 ||
        second > 60) {
        return false;
    }
    if (*p == '.') {
        ++p;
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            return false;
        }
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
        }
    }
    // Stays 0 for 'Z' and also for a time without a zone, which is thus read as UTC.
    int64_t offset = 0;
    if (*p == 'Z') {
        ++p;
    } else if (*p == '+' || *p == '-') {
        const int sign = *p++ == '-' ? -1 : 1;
        int zh, zm;
        if (!Digits(p, 2, &zh) || *p++ != ':' || !Digits(p, 2, &zm) || zh > kMaxZoneHours || zm > 59) {
            return false;
        }
        // Local time minus its offset is UTC, hence the subtraction below.
        // "1970-01-02T01:00:00+02:00" gives 86400 + 3600 - 7200 = 82800, which is 23:00 UTC on the
        // day before.
        offset = sign * (zh * 3600 + zm * 60);
    }
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    if (*p != '\0') {
        return false;
    }
    *pllSeconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kSecondsPerDay +
                  hour * 3600 + minute * 60 + second - offset;
    return true;
}

// ---- subscription --------------------------------------------------------------------------------

uint32_t MW_SDK_EVENT_Subscribe(SDK_USER_CB_S *pstUser, uint32_t ulType)
{
    if (pstUser == nullptr) {
        return SOAP_ERR_PARAM;
    }
    if (!MW_SDK_ONVIF_HasLoginInfo(pstUser)) {
        return SOAP_ERR_USER_INVALID;
    }
    SDK_LOGIN_INFO_S &info = *pstUser->pstLoginInfo;
    // Only the alarm type ends early when an ID is stored. The lock is released before the request
    // goes out, since a slow camera would otherwise hold up every thread that needs the
    // subscription fields, including the check of notifying peers.
    if (ulType == SDK_SUBSCRIBE_ALARM) {
        std::lock_guard<std::mutex> lock(SDK_SubscriptionLock());
        if (info.ulSubscribeID != 0) {
            return 0; // already subscribed
        }
    }
    // The frame owns the context, and with it the strings made by soap_strdup and the decoded
    // answer. They are gone once this function returns, which is why the reference is copied into
    // the login info.
    MwSoapCall frame(MW_SDK_CallTimeoutS(), true);
    struct soap *s = frame.Get();
    if (s == nullptr) {
        return SOAP_ERR_REQ_NOMEM;
    }
    if (MW_SDK_ONVIF_SetUserInfo(&info, s) != 0) {
        return SOAP_ERR_COMMON;
    }
    const char *dialect = nullptr;
    if (ulType == SDK_SUBSCRIBE_ALARM) {
        dialect = MW_SDK_EVENT_ALARM_DIALECT;
    } else if (ulType == SDK_SUBSCRIBE_STATUS) {
        dialect = MW_SDK_EVENT_STATUS_DIALECT;
    } else {
        return SOAP_ERR_COMMON;
    }
    char consumer[MW_SDK_ENDPOINT_LEN];
    // The camera will send its notifications to this address, so the server has to be bound first:
    // the port is 0 until then.
    MW_SDK_FormatEndpoint(info.szReportedAddr, MW_SDK_EVENT_GetPort(), consumer, sizeof consumer);
    char term[MW_SDK_EVENT_TERM_LEN];
    MW_SDK_EVENT_TerminationTerm(TAVO_SDK_localtime(nullptr).llYear, term, sizeof term);

    _wsnt__Subscribe request{};
    request.ConsumerReference.Address = soap_strdup(s, consumer);
    request.Filter = soap_new_wsnt__FilterType(s);
    wsnt__TopicExpressionType *topic = soap_new_wsnt__TopicExpressionType(s);
    request.InitialTerminationTime = soap_strdup(s, term);
    if (request.ConsumerReference.Address == nullptr || request.Filter == nullptr || topic == nullptr ||
        request.InitialTerminationTime == nullptr) {
        return SOAP_ERR_REQ_NOMEM;
    }
    topic->Dialect = soap_strdup(s, dialect);
    if (topic->Dialect == nullptr) {
        return SOAP_ERR_REQ_NOMEM;
    }
    request.Filter->TopicExpression = topic;

    char endpoint[MW_SDK_ENDPOINT_LEN];
    MW_SDK_FormatEndpoint(info.szServerIP, info.usServerPort, endpoint, sizeof endpoint);
    _wsnt__SubscribeResponse answer{};
    if (EventProducerProxy(s).Subscribe(endpoint, "", &request, &answer) != SOAP_OK) {
        return SOAP_ERR_COMMON; // whatever the fault says
    }
    const char *ref = answer.SubscriptionReference.Address;
    if (ref == nullptr || ref[0] == '\0') {
        return SOAP_ERR_COMMON; // nothing to unsubscribe or to match notifications with
    }
    std::lock_guard<std::mutex> lock(SDK_SubscriptionLock());
    // Cut to the same limit that MW_SDK_EVENT_ProcAlarm applies to the reference in a
    // notification, so that long references still compare equal.
    SDK_CopyText(info.szSubscribeRef, sizeof info.szSubscribeRef, ref, MW_SDK_EVENT_TEXT_KEEP);
    info.ulSubscribeID = MW_SDK_EVENT_ReferenceID(info.szSubscribeRef);
    info.ulSubscribeType = ulType;
    return 0;
}

// Only the alarm type loads the stored reference; with another type it stays empty and the call
// ends in SOAP_ERR_COMMON. The local fields are cleared only after the camera has accepted, so a
// failed attempt can be repeated with the same reference.
uint32_t MW_SDK_EVENT_Unsubsribe(SDK_USER_CB_S *pstUser, uint32_t ulType)
{
    if (pstUser == nullptr) {
        return SOAP_ERR_PARAM;
    }
    if (!MW_SDK_ONVIF_HasLoginInfo(pstUser)) {
        return SOAP_ERR_USER_INVALID;
    }
    SDK_LOGIN_INFO_S &info = *pstUser->pstLoginInfo;
    MwSoapCall frame(MW_SDK_CallTimeoutS(), true);
    struct soap *s = frame.Get();
    if (s == nullptr) {
        return SOAP_ERR_NOMEM;
    }
    if (MW_SDK_ONVIF_SetUserInfo(&info, s) != 0) {
        return SOAP_ERR_COMMON;
    }
    char ref[SDK_SUB_REF_LEN] = "";
    if (ulType == SDK_SUBSCRIBE_ALARM) {
        // Works on a private copy, so the lock need not be held during the request.
        std::lock_guard<std::mutex> lock(SDK_SubscriptionLock());
        std::memcpy(ref, info.szSubscribeRef, sizeof ref);
    }
    // Nothing stored: no endpoint to send to (the SOAP library would write an empty endpoint's
    // request to standard output).
    if (ref[0] == '\0') {
        return SOAP_ERR_COMMON;
    }
    // The reference address is used only when it names the camera's own host; otherwise the
    // request goes to the camera's own endpoint.
    char own[MW_SDK_ENDPOINT_LEN];
    MW_SDK_FormatEndpoint(info.szServerIP, info.usServerPort, own, sizeof own);
    char host[kHostLen];
    // The texts are compared literally: a reference that names the camera differently from the
    // login address counts as foreign, and the camera's own endpoint is used.
    const bool refIsCamera =
        MW_SDK_EVENT_ReferenceHost(ref, host, sizeof host) && std::strcmp(host, info.szServerIP) == 0;
    const char *target = refIsCamera ? ref : own;
    _wsnt__Unsubscribe request{};
    _wsnt__UnsubscribeResponse answer{};
    SubscriptionManagerProxy(s).Unsubscribe(target, "", &request, &answer);
    // The outcome is read from the context, where the call has left its error, and not from the
    // proxy's return value.
    if (const uint32_t rc = MW_SDK_ONVIF_GetFaultCode(s); rc != 0) {
        return rc;
    }
    std::lock_guard<std::mutex> lock(SDK_SubscriptionLock());
    info.szSubscribeRef[0] = '\0';
    info.ulSubscribeID = 0;
    info.ulSubscribeType = SDK_SUBSCRIBE_NONE;
    return 0;
}

// Reduces each failure of the call below to 1; the exact code goes only to SDK_REPORT. A null user
// is the exception and returns SOAP_ERR_PARAM.
uint32_t SOAP_SubscribeAlarm(SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr) {
        return SOAP_ERR_PARAM;
    }
    if (const uint32_t rc = MW_SDK_EVENT_Subscribe(pstUser, SDK_SUBSCRIBE_ALARM); rc != 0) {
        SDK_REPORT(rc, "MW_SDK_EVENT_Subscribe failed");
        return 1;
    }
    return 0;
}

uint32_t SOAP_UnsubscribeAlarm(SDK_USER_CB_S *pstUser)
{
    if (pstUser == nullptr) {
        return SOAP_ERR_PARAM;
    }
    if (const uint32_t rc = MW_SDK_EVENT_Unsubsribe(pstUser, SDK_SUBSCRIBE_ALARM); rc != 0) {
        SDK_REPORT(rc, "MW_SDK_EVENT_Unsubsribe failed");
        return 1;
    }
    return 0;
}

// ---- notifications -------------------------------------------------------------------------------

bool MW_SDK_EVENT_Notify(uint32_t ulPeerIP, const struct _wsnt__Notify *pstNotify)
{
    if (pstNotify == nullptr || pstNotify->__sizeNotificationMessage <= 0 ||
        pstNotify->NotificationMessage == nullptr) {
        return false;
    }
    // Only a camera this client subscribed may notify it.
    if (!PeerIsSubscribedCamera(ulPeerIP)) {
        return false;
    }
    bool handled = true;
    // A bad message does not stop the loop. Of three messages with an unknown dialect in the
    // second, the first and third are still processed, yet the result is false and the camera gets
    // a fault.
    for (int i = 0; i < pstNotify->__sizeNotificationMessage; ++i) {
        const wsnt__NotificationMessageHolderType &msg = pstNotify->NotificationMessage[i];
        if (msg.Topic == nullptr || msg.Topic->Dialect == nullptr) {
            handled = false;
        } else if (std::strcmp(msg.Topic->Dialect, MW_SDK_EVENT_STATUS_DIALECT) == 0) {
            MW_SDK_EVENT_ProcStatus(&msg);
        } else if (std::strcmp(msg.Topic->Dialect, MW_SDK_EVENT_ALARM_DIALECT) == 0) {
            if (MW_SDK_EVENT_ProcAlarm(ulPeerIP, &msg) != 0) {
                handled = false;
            }
        } else {
            handled = false;
        }
    }
    return handled;
}

uint32_t MW_SDK_EVENT_ProcStatus(const struct wsnt__NotificationMessageHolderType *pstMsg)
{
    (void)pstMsg;
    return 0;
}

uint32_t MW_SDK_EVENT_ProcAlarm(uint32_t ulPeerIP, const struct wsnt__NotificationMessageHolderType *pstMsg)
{
    // Without a callback nobody would receive the alarm, so the message counts as handled before
    // its content is checked.
    if (!AlarmCallbackRegistered()) {
        return 0;
    }
    if (pstMsg == nullptr || pstMsg->SubscriptionReference == nullptr ||
        pstMsg->SubscriptionReference->Address == nullptr || pstMsg->Topic == nullptr ||
        pstMsg->Topic->__item == nullptr || pstMsg->Message.tt__Message == nullptr) {
        return SOAP_ERR_PARAM;
    }
    const _tt__Message &message = *pstMsg->Message.tt__Message;
    const tt__SimpleItem *source = FirstItem(message.Source);
    if (source == nullptr || source->Name == nullptr || source->Value == nullptr) {
        return SOAP_ERR_PARAM;
    }

    char ref[MW_SDK_EVENT_TEXT_KEEP + 1];
    SDK_CopyText(ref, sizeof ref, pstMsg->SubscriptionReference->Address, MW_SDK_EVENT_TEXT_KEEP);
    SDK_USER_CB_S *user = nullptr;
    if (const uint32_t rc = SDK_FindUserCBBySubRef(ref, &user); rc != 0) {
        SDK_REPORT(VOLDEX_ERR_NO_USER, "SDK_FindUserCB failed");
        // An unknown reference is reported but still counts as handled, so it alone does not make
        // the camera receive a fault.
        return 0;
    }
    // Having some subscribed camera at the peer address is not enough: the reference must belong
    // to the camera that sent it, or one camera could raise alarms under another's user.
    const bool fromCamera = CameraIs(*user->pstLoginInfo, ulPeerIP);
    // The ID is copied out because the user must not be touched after SDK_ReleaseUser, and
    // releasing it here spares the later returns from doing so.
    const auto userID = static_cast<int32_t>(user->ulUserID);
    SDK_ReleaseUser(user);
    if (!fromCamera) {
        return SOAP_ERR_NOT_AUTHORIZED;
    }

    uint32_t code = 0;
    if (!MW_SDK_EVENT_FindTopic(pstMsg->Topic->__item, &code)) {
        return SOAP_ERR_PARAM;
    }
    uint32_t channel = 0;
    if (MW_SDK_EVENT_CodeHasChannel(code)) {
        int32_t value = 0;
        // A source value that is no number, such as a token, leaves channel 0.
        if (MW_SDK_EVENT_ReadDecimal(source->Value, &value)) {
            channel = static_cast<uint32_t>(value);
        }
    }
    // Has to come before the type lookup, as the raised and cleared codes have different types.
    code = MW_SDK_EVENT_ApplyState(code, StateValue(message.Data));

    // The full 64-bit time: right beyond 2038. A message without time carries 0.
    int64_t seconds = 0;
    if (message.UtcTime != nullptr && !MW_SDK_EVENT_ParseUtcTime(message.UtcTime, &seconds)) {
        return SOAP_ERR_PARAM;
    }
    tagVOLDEXAlarmInfo alarm{};
    static_assert(sizeof alarm == 16, "the alarm record is 16 bytes");
    alarm.llAlarmTime = seconds;
    alarm.usAlarmType = MW_SDK_EVENT_AlarmTypeOf(code);
    SDK_RaiseAlarm(userID, channel, &alarm, sizeof alarm);
    return 0;
}

// ---- the server ----------------------------------------------------------------------------------

uint16_t MW_SDK_EVENT_GetPort(void)
{
    return g_port.load();
}

uint32_t MW_SDK_EVENT_ServerResult(void)
{
    return g_serverResult.load();
}

// Builds the server's context, which the caller then owns. Returns null when memory or a plugin is
// lacking, and nothing is left behind in that case.
struct soap *MW_SDK_EVENT_NewContext(void)
{
    struct soap *s = soap_new();
    if (s == nullptr) {
        return nullptr;
    }
    soap_set_namespaces(s, namespaces);
    soap_set_mode(s, SOAP_IO_KEEPALIVE);
    const MW_SDK_EVENT_TIMINGS_S t = Timings();
    s->bind_flags = SO_REUSEADDR;
    s->accept_timeout = MicrosTimeout(t.ulAcceptWaitMs);
    s->connect_timeout = MicrosTimeout(t.ulIoTimeoutMs);
    s->send_timeout = MicrosTimeout(t.ulIoTimeoutMs);
    s->recv_timeout = MicrosTimeout(t.ulIoTimeoutMs);
    // Writing to a connection the camera has closed then returns an error instead of raising
    // SIGPIPE, which by default would end the process.
    s->socket_flags = MSG_NOSIGNAL;
    s->max_keep_alive = MW_SDK_EVENT_MAX_KEEP_ALIVE;
    s->recv_maxlength = MW_SDK_EVENT_MAX_MESSAGE_BYTES;
    if (soap_register_plugin(s, soap_wsse) != SOAP_OK || soap_register_plugin(s, soap_wsa) != SOAP_OK) {
        SoapDeleter()(s);
        return nullptr;
    }
    return s;
}

// Thread body: binds a port, announces it, then accepts and serves one connection at a time until
// an exit is requested. The owner frees the context on every way out. When no port is bound, it
// leaves the reason in g_serverResult and does not post the bind answer.
void *MW_SDK_EVENT_Server(void *pArg)
{
    (void)pArg;
    prctl(PR_SET_NAME, "MW_SDK_EVENT_Server"); // the system keeps the first 15 characters
    MW_SDK_EVENT_SYNC_S *sync = MW_SDK_GetEventSync();
    std::unique_ptr<struct soap, SoapDeleter> owner(MW_SDK_EVENT_NewContext());
    struct soap *s = owner.get();
    if (s == nullptr) {
        g_serverResult.store(SOAP_ERR_COMMON);
        return nullptr;
    }

    uint16_t port = 0;
    bool bound = false;
    // The port found may be taken by another process before the bind, so each attempt asks for one
    // afresh.
    for (uint32_t attempt = 0; attempt < MW_SDK_EVENT_BIND_TRIES && !bound; ++attempt) {
        if (MW_SDK_GetUsablePort(MW_SDK_SOCK_TCP, MW_SDK_EVENT_PORT_FIRST, MW_SDK_EVENT_PORT_LAST, &port) != 0) {
            g_serverResult.store(SOAP_ERR_COMMON);
            return nullptr;
        }
        TAVO_SDK_sleep_ms(1);
        bound = soap_valid_socket(soap_bind(s, nullptr, port, MW_SDK_EVENT_BACKLOG));
    }
    if (!bound) {
        g_serverResult.store(SOAP_ERR_NO_PORT);
        return nullptr;
    }
    // Stored before the post, so whoever is woken by the bind answer already reads the valid port.
    g_port.store(port);
    TAVO_SDK_sem_post(&sync->stBindAnswer);

    for (;;) {
        const MW_SDK_EVENT_TIMINGS_S now = Timings();
        s->accept_timeout = MicrosTimeout(now.ulAcceptWaitMs);
        const bool accepted = soap_valid_socket(soap_accept(s));
        // A time-out leaves no error number; a real failure is reported.
        if (!accepted && s->errnum != 0) {
            char fault[SDK_LOG_TEXT_MAX + 1];
            soap_sprint_fault(s, fault, sizeof fault);
            SDK_TRACE(SDK_LOG_LEVEL_WARN, "%s", fault);
        }
        TAVO_SDK_sleep_ms(now.ulLoopSleepMs);
        // A look at the exit request without waiting, once per round. An exit is therefore noticed
        // only after the current accept wait, the sleep and any connection being served.
        if (TAVO_SDK_sem_timedwait(&sync->stExitRequest, 0, 0) == 0) {
            if (accepted) {
                // A connection accepted in the same round as the exit request is closed unserved.
                soap_force_closesock(s);
            }
            break;
        }
        if (accepted) {
            MW_SDK_EVENT_ServeConnection(s);
        }
    }
    // Cleared before the exit answer is posted, so that a thread waiting for it no longer sees the
    // old port.
    g_port.store(0);
    if (TAVO_SDK_sem_post(&sync->stExitAnswer) != 0) {
        g_serverResult.store(SOAP_ERR_COMMON);
    }
    return nullptr;
}

// Starts the server thread once and waits a limited time for its bind. A return of 0 means the
// thread was started, now or earlier, not that the port is bound; MW_SDK_EVENT_GetPort tells that.
uint32_t MW_SDK_EVENT_WaitBind(void)
{
    // One server for the life of the process: a later start-up finds it running.
    if (g_serverStarted.exchange(true)) {
        return 0;
    }
    if (TAVO_SDK_thr_create(MW_SDK_EVENT_Server, nullptr, 0, 0, 0, nullptr) != 0) {
        g_serverStarted.store(false);
        return SOAP_ERR_EVENT_THREAD;
    }
    // A timed wait on the bind answer that ends as soon as it is posted.
    sem_t *bindAnswer = MW_SDK_GetEventSync()->stBindAnswer.pstSem;
    timespec until{};
    // sem_timedwait takes an absolute time on the realtime clock, so NowMs() cannot be used here.
    clock_gettime(CLOCK_REALTIME, &until);
    const uint32_t waitMs = Timings().ulBindWaitMs;
    until.tv_sec += static_cast<time_t>(waitMs / 1000);
    until.tv_nsec += static_cast<long>(waitMs % 1000) * 1000000L;
    // The nanoseconds must stay below one second, or the wait fails with EINVAL. With 700000000 on
    // the clock and 2500 ms to wait, the sum is 1200000000, which becomes one more second and
    // 200000000.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    int rc = -1;
    if (bindAnswer != nullptr) {
        // A signal only restarts the wait; since the end is an absolute time, this does not make
        // it longer.
        while ((rc = sem_timedwait(bindAnswer, &until)) != 0 && errno == EINTR) {
        }
    }
    if (rc != 0) {
        SOAP_LogRouter(kLogWarning, 0, __FILE_NAME__, __LINE__, "event server not bound in time");
    }
    return 0;
}
