/*
 * voldex_events.h - the ONVIF event operations of the alarm subscription, imported by
 * voldex_soap.h into the one generated set. Only what the SDK and the camera simulator read or
 * write is declared; every other child of these elements is skipped when read.
 *
 * Three services, each under a prefix bound to no namespace (the operations' elements carry the
 * real ones, wsnt and tev):
 *  - EventProducer (camera): wsnt:Subscribe;
 *  - SubscriptionManager (camera): wsnt:Unsubscribe;
 *  - EventConsumer (the SDK's notification server): the one-way wsnt:Notify, and the event
 *    operations the server answers with a fault (Subscribe, Unsubscribe, Renew, and the pull-point
 *    operations of the ONVIF event service), whose content it does not read.
 * WS-Addressing (wsa5) gives the endpoint references and the header that gSOAP's WS-Addressing
 * plugin works with.
 */

#import "wsa5.h"

//gsoap wsnt schema namespace: http://docs.oasis-open.org/wsn/b-2
//gsoap wsnt schema elementForm: qualified
//gsoap wsnt schema attributeForm: unqualified

//gsoap tev  schema namespace: http://www.onvif.org/ver10/events/wsdl
//gsoap tev  schema elementForm: qualified
//gsoap tev  schema attributeForm: unqualified

//gsoap evp  schema namespace:
//gsoap evm  schema namespace:
//gsoap evc  schema namespace:

//gsoap evp  service name: EventProducer
//gsoap evp  service method-action: Subscribe http://docs.oasis-open.org/wsn/bw-2/NotificationProducer/SubscribeRequest
//gsoap evm  service name: SubscriptionManager
//gsoap evm  service method-action: Unsubscribe http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest
//gsoap evc  service name: EventConsumer
//gsoap evc  service method-action: Notify http://docs.oasis-open.org/wsn/bw-2/NotificationConsumer/Notify

/* A topic: its text (the element's simple content) and the dialect it is written in. */
struct wsnt__TopicExpressionType {
    char *__item;
    @ char *Dialect 1;
};

struct wsnt__FilterType {
    struct wsnt__TopicExpressionType *TopicExpression 0;
};

/* tt:SimpleItem, an item of a message's Source, Key or Data. */
struct tt__SimpleItem {
    @ char *Name 0; /* optional here, so that a missing attribute reads as null */
    @ char *Value 0;
};

struct tt__ItemList {
    int __sizeSimpleItem;
    struct tt__SimpleItem *SimpleItem 0;
};

/* tt:Message; UtcTime is kept as its text (xs:dateTime) and read by the event client. */
struct _tt__Message {
    struct tt__ItemList *Source 0;
    struct tt__ItemList *Key 0;
    struct tt__ItemList *Data 0;
    @ char *UtcTime 0;
    @ char *PropertyOperation 0;
};

/* wsnt:Message, which holds the ONVIF tt:Message. */
struct wsnt__MessageContent {
    struct _tt__Message *tt__Message 0;
};

struct wsnt__NotificationMessageHolderType {
    struct wsa5__EndpointReferenceType *SubscriptionReference 0;
    struct wsnt__TopicExpressionType *Topic 0;
    struct wsa5__EndpointReferenceType *ProducerReference 0;
    struct wsnt__MessageContent Message 1;
};

struct _wsnt__Notify {
    int __sizeNotificationMessage;
    struct wsnt__NotificationMessageHolderType *NotificationMessage 0;
};

struct _wsnt__Subscribe {
    struct wsa5__EndpointReferenceType ConsumerReference 1;
    struct wsnt__FilterType *Filter 0;
    char *InitialTerminationTime 0; /* an xs:duration ("P12Y") or an xs:dateTime */
};

struct _wsnt__SubscribeResponse {
    struct wsa5__EndpointReferenceType SubscriptionReference 1;
};

struct _wsnt__Unsubscribe {};
struct _wsnt__UnsubscribeResponse {};
struct _wsnt__Renew {};
struct _wsnt__RenewResponse {};
struct _tev__CreatePullPointSubscription {};
struct _tev__CreatePullPointSubscriptionResponse {};
struct _tev__GetEventProperties {};
struct _tev__GetEventPropertiesResponse {};
struct _tev__PullMessages {};
struct _tev__PullMessagesResponse {};
struct _tev__SetSynchronizationPoint {};
struct _tev__SetSynchronizationPointResponse {};

/* Camera side. */
int __evp__Subscribe(struct _wsnt__Subscribe *wsnt__Subscribe,
                     struct _wsnt__SubscribeResponse *wsnt__SubscribeResponse);
int __evm__Unsubscribe(struct _wsnt__Unsubscribe *wsnt__Unsubscribe,
                       struct _wsnt__UnsubscribeResponse *wsnt__UnsubscribeResponse);

/* The SDK's notification server. */
int __evc__Notify(struct _wsnt__Notify *wsnt__Notify, void);
int __evc__Subscribe(struct _wsnt__Subscribe *wsnt__Subscribe,
                     struct _wsnt__SubscribeResponse *wsnt__SubscribeResponse);
int __evc__Unsubscribe(struct _wsnt__Unsubscribe *wsnt__Unsubscribe,
                       struct _wsnt__UnsubscribeResponse *wsnt__UnsubscribeResponse);
int __evc__Renew(struct _wsnt__Renew *wsnt__Renew, struct _wsnt__RenewResponse *wsnt__RenewResponse);
int __evc__CreatePullPointSubscription(
    struct _tev__CreatePullPointSubscription *tev__CreatePullPointSubscription,
    struct _tev__CreatePullPointSubscriptionResponse *tev__CreatePullPointSubscriptionResponse);
int __evc__GetEventProperties(struct _tev__GetEventProperties *tev__GetEventProperties,
                              struct _tev__GetEventPropertiesResponse *tev__GetEventPropertiesResponse);
int __evc__PullMessages(struct _tev__PullMessages *tev__PullMessages,
                        struct _tev__PullMessagesResponse *tev__PullMessagesResponse);
int __evc__SetSynchronizationPoint(struct _tev__SetSynchronizationPoint *tev__SetSynchronizationPoint,
                                   struct _tev__SetSynchronizationPointResponse *tev__SetSynchronizationPointResponse);
