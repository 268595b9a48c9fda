/*
 * mw_sdk_event_client.h - ONVIF alarm events of IP cameras.
 *
 * The event client subscribes a camera user at the camera's event service (wsnt:Subscribe, with
 * this client's notification server as consumer) and ends the subscription (wsnt:Unsubscribe).
 * The notification server MW_SDK_EVENT_Server, one thread for the life of the process, takes a TCP
 * port of 52000 to 52999 and receives the cameras' wsnt:Notify messages: each alarm becomes a
 * tagVOLDEXAlarmInfo record (64-bit time, alarm type from the topic table) handed to the alarm
 * callback with the user ID and the channel.
 *
 * A Notify is taken only from the address of a camera that this client subscribed, and each of
 * its messages only from the address of the camera whose subscription it names; any other sender
 * gets a SOAP fault. An unsubscribe goes to the stored reference address only when that address
 * names the camera's own host, otherwise to the camera's own endpoint.
 *
 * Result codes are SOAP-side codes (soap_codes.h). The client keeps no log of its own; the
 * SOAP_ entry points log their failures through the SDK's main log sink.
 */
#ifndef MW_SDK_EVENT_CLIENT_H
#define MW_SDK_EVENT_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#include "sdk_user.h"

struct soap;
struct _wsnt__Notify;
struct wsnt__NotificationMessageHolderType;

/* The topic dialect of alarms (ONVIF's concrete topic set) and of status notifications. */
#define MW_SDK_EVENT_ALARM_DIALECT "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet"
#define MW_SDK_EVENT_STATUS_DIALECT MW_SDK_EVENT_ALARM_DIALECT "/Status"

/* Characters of a topic text and of a subscription reference that count. */
#define MW_SDK_EVENT_TEXT_KEEP 127u
/* Rows of the topic table. */
#define MW_SDK_EVENT_TOPIC_COUNT 24u
/* A subscription lasts until the start of this year ... */
#define MW_SDK_EVENT_TERM_END_YEAR 2037
/* ... and, from that year on, this many years. */
#define MW_SDK_EVENT_TERM_MIN_YEARS 1
/* Room for the termination term "P<years>Y". */
#define MW_SDK_EVENT_TERM_LEN 32u
/* Tries to bind the server's socket, the backlog, the largest message the server reads. */
#define MW_SDK_EVENT_BIND_TRIES 10u
#define MW_SDK_EVENT_BACKLOG 100
#define MW_SDK_EVENT_MAX_KEEP_ALIVE 100
#define MW_SDK_EVENT_MAX_MESSAGE_BYTES (1u << 20)

/* Time-outs and pauses of the event side. The defaults are the SDK's; tests shorten them. Read
 * afresh by every wait, accept and connection. */
typedef struct MW_SDK_EVENT_TIMINGS_S {
    uint32_t ulBindWaitMs;   /* start-up's wait for the server's bind (2000) */
    uint32_t ulAcceptWaitMs; /* the server's wait for a connection (1000) */
    uint32_t ulLoopSleepMs;  /* the server's pause after each accept (100) */
    uint32_t ulIoTimeoutMs;  /* a send or receive of the server (3000) */
    uint32_t ulConnectionMs; /* the time one connection is served in all, keep-alive included (3000) */
} MW_SDK_EVENT_TIMINGS_S;

constexpr MW_SDK_EVENT_TIMINGS_S MW_SDK_EVENT_DEFAULT_TIMINGS = {2000, 1000, 100, 3000, 3000};

void MW_SDK_EVENT_GetTimings(MW_SDK_EVENT_TIMINGS_S *pstOut);
void MW_SDK_EVENT_SetTimings(const MW_SDK_EVENT_TIMINGS_S *pstIn); /* null restores the defaults */

/* ---- subscription ---- */

/* Subscribes the camera user (type SDK_SUBSCRIBE_ALARM or SDK_SUBSCRIBE_STATUS). An alarm
 * subscription while one is stored sends nothing and gives 0. 0; 358 null user; 459 no login
 * information; 357 UsernameToken, another type, a fault of any reason or an answer without
 * reference address; 256 a request that cannot be built. */
uint32_t MW_SDK_EVENT_Subscribe(SDK_USER_CB_S *pstUser, uint32_t ulType);
/* Ends the stored alarm subscription. 0; 358; 459; 357 UsernameToken, no stored reference (nothing
 * sent) or another type; else the mapped ONVIF fault (MW_SDK_ONVIF_GetFaultCode). */
uint32_t MW_SDK_EVENT_Unsubsribe(SDK_USER_CB_S *pstUser, uint32_t ulType);

/* The SDK's entry points (the bind and unbind of camera alarms): 0, or 1 with the event client's
 * code logged ("MW_SDK_EVENT_Subscribe failed" / "MW_SDK_EVENT_Unsubsribe failed") through the
 * main log sink and kept untranslated as the last error; 358 for a null user. */
uint32_t SOAP_SubscribeAlarm(SDK_USER_CB_S *pstUser);
uint32_t SOAP_UnsubscribeAlarm(SDK_USER_CB_S *pstUser);

/* ---- notification server ---- */

/* Starts the server thread (once per process; later calls give 0 at once) and waits for its bind
 * up to the bind wait. 0 (a bind not seen in time is only a warning), or 466 when the thread
 * cannot be created. */
uint32_t MW_SDK_EVENT_WaitBind(void);
/* The thread: binds a port of the event scope (10 tries), then accepts and serves connections
 * until the exit request is posted. */
void *MW_SDK_EVENT_Server(void *pArg);
/* The server's SOAP context: namespaces, keep-alive, time-outs, the largest message, the
 * WS-Security and WS-Addressing plugins. Freed with soap_destroy, soap_end, soap_free. */
struct soap *MW_SDK_EVENT_NewContext(void);
/* Serves the connection accepted on the server's context: requests while the client keeps it
 * alive (at most MW_SDK_EVENT_MAX_KEEP_ALIVE), all within the connection's time however slowly
 * the client sends, each Notify from the connection's peer; then closes it. */
void MW_SDK_EVENT_ServeConnection(struct soap *s);
/* The port the server is bound to, 0 before (or without) a bind. */
uint16_t MW_SDK_EVENT_GetPort(void);
/* How the server thread ended: 0 while it runs; 357 no usable port, 468 no bind. */
uint32_t MW_SDK_EVENT_ServerResult(void);

/* A received Notify from the sender with this IPv4 address (host order): true when every message
 * was handled, false when the Notify is refused or one of its messages could not be handled (the
 * server then answers with a fault; the other messages are still delivered). */
bool MW_SDK_EVENT_Notify(uint32_t ulPeerIP, const struct _wsnt__Notify *pstNotify);
/* One alarm message: 0 (also when no alarm callback is registered, or the subscription is not
 * known: last error 104); 358 malformed message or topic not in the table; 457 a sender that is not
 * the subscribed camera. */
uint32_t MW_SDK_EVENT_ProcAlarm(uint32_t ulPeerIP, const struct wsnt__NotificationMessageHolderType *pstMsg);
/* Status messages are taken and ignored: 0. */
uint32_t MW_SDK_EVENT_ProcStatus(const struct wsnt__NotificationMessageHolderType *pstMsg);

/* ---- pure parts ---- */

/* The device alarm code of a topic text (compared up to MW_SDK_EVENT_TEXT_KEEP characters, first
 * row wins); false when the table has no such topic. */
bool MW_SDK_EVENT_FindTopic(const char *pcTopic, uint32_t *pulDevCode);
/* The topic text of row ulRow (0 .. MW_SDK_EVENT_TOPIC_COUNT - 1), null past the table. */
const char *MW_SDK_EVENT_TopicAt(uint32_t ulRow);
/* VOLDEX_ALARM_TYPE of a device alarm code; 0 for codes without a type. */
uint16_t MW_SDK_EVENT_AlarmTypeOf(uint32_t ulDevCode);
/* True for the codes whose channel is the message source's value. */
bool MW_SDK_EVENT_CodeHasChannel(uint32_t ulDevCode);
/* The code after the message's state value (null: no value): for the raised/cleared pairs of
 * motion, mask and input, 1 selects the raised code and 0 the cleared one; other values and other
 * codes keep the code. */
uint32_t MW_SDK_EVENT_ApplyState(uint32_t ulDevCode, const char *pcState);
/* A value read as a decimal integer: optional blanks and sign, then digits up to the first other
 * character, saturated to 32 bits. false when no digit follows. */
bool MW_SDK_EVENT_ReadDecimal(const char *pcText, int32_t *plValue);
/* "P<n>Y" for a subscription made in year llYear: the years until MW_SDK_EVENT_TERM_END_YEAR, and
 * at least MW_SDK_EVENT_TERM_MIN_YEARS. */
void MW_SDK_EVENT_TerminationTerm(int64_t llYear, char *pcOut, size_t ulOutSize);
/* The subscription identifier of a reference address: the number after its first '=' (saturated
 * to 32 bits), 0 without '=' or digits. */
uint32_t MW_SDK_EVENT_ReferenceID(const char *pcRef);
/* The host of an "http://host[:port][/path]" address (brackets of an IPv6 host taken off) into
 * pcOut; false when the address has no host or it does not fit. */
bool MW_SDK_EVENT_ReferenceHost(const char *pcRef, char *pcOut, size_t ulOutSize);
/* An xs:dateTime text ("2025-03-01T10:20:30[.fff][Z|+hh:mm|-hh:mm]", no zone meaning UTC) as
 * seconds since 1970, 64-bit (years 1 to 9999); false when it is not such a text. */
bool MW_SDK_EVENT_ParseUtcTime(const char *pcText, int64_t *pllSeconds);

#endif /* MW_SDK_EVENT_CLIENT_H */
