/*
 * t2u_message.h - the sending half of a session's byte stream: each read from the TCP connection
 * becomes a numbered data request that is kept, and resent on a timer, until the peer acknowledges
 * it with a data response.
 *
 * Everything here runs on the runner thread.
 */
#ifndef T2U_MESSAGE_H
#define T2U_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "t2u_runner.h"
#include "t2u_wire.h"

struct t2u_session;

/* A data request kept until it is acknowledged, in its session's message map under seq_. */
struct t2u_message {
    t2u_session *session_ = nullptr;
    std::vector<uint8_t> packet_; /* the datagram as it is sent and resent: header, payload, pad */
    uint64_t length_ = 0;         /* the datagram's length: payload + 24, never below 24 */
    uint32_t seq_ = 0;            /* the map key */
    uint64_t sends_ = 0;          /* times sent: more than one gives no round-trip sample */
    bool copied_ = false;         /* its first send went out in copies */
    uint64_t first_sent_ms_ = 0;  /* runner clock: the first send */
    uint64_t resent_ms_ = 0;      /* runner clock: the first resend, 0 before it */
    uint32_t timer_sends_ = 0;    /* resends: by its timer, */
    uint32_t asked_sends_ = 0;    /* on the peer's retransmit request, */
    uint32_t fast_sends_ = 0;     /* on later acknowledgements, */
    uint32_t deferred_ = 0;       /* and times one was put off (resends of the round trip used up) */
    uint32_t behind_ = 0;         /* the older request its timer last found unanswered */
    uint64_t sent_ms_ = 0;        /* runner clock: the last send */
    uint32_t sent_before_ = 0;    /* the session's last sequence at the last send */
    uint32_t later_acks_ = 0;     /* acknowledgements of requests made after the last send */
    uint64_t give_up_ms_ = 0;     /* runner clock: the session is marked closing if still unanswered (the
                                     first send and the context's request budget) */
    t2u_event *ev_ = nullptr;     /* its record; timer_ is the resend timer */
};

/* After the answer to a resent request, the requests sent before that resend and still unanswered
 * this much later go out again together: the peer answers what it held behind the resent one right
 * after it. */
constexpr uint64_t T2U_RECOVER_GRACE_MS = 10;

/* Makes data request send sequence + 1 of count bytes (1 .. T2U_MAX_PAYLOAD), stores it with its
 * resend timer and sends it. False (nothing stored or sent) without memory.
 *
 * A stored request is sent again when its timer runs out (the session's resend timeout, doubling
 * while the peer stays silent, never beyond option 1), when the peer asks for it, and at once when
 * T2U_FAST_RESEND_ACKS requests made after its last send are acknowledged while it is not (its
 * answer was lost). Every resend counts against the session's window per round trip. */
bool t2u_add_request_message(t2u_session *session, const uint8_t *data, size_t count);
/* An acknowledged request: removed from the map and freed; the session reads its connection again
 * when the full window had paused it. */
void t2u_delete_request_message(t2u_message *message);
/* An answer to a request no longer stored: a later copy's while the session copies, counted for
 * the loss the answers show. */
void t2u_message_count_late_answer(t2u_session *session);
/* Frees a request that is no longer in any map (the session is ending). */
void t2u_free_request_message(t2u_message *message);
/* A data response for this stored request. May end the session. */
void t2u_message_handle_data_response(t2u_message *message, const t2u_packet &packet);
/* A retransmit request for this stored request: the packet goes out again as it stands, unless the
 * session has used up its resends of this round trip (the peer asks again). */
void t2u_message_handle_retrans(t2u_message *message);
/* The payload bytes still held: length_ - 24. */
size_t t2u_message_payload_len(const t2u_message *message);

#endif /* T2U_MESSAGE_H */
