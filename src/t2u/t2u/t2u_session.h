/*
 * t2u_session.h - one TCP connection carried through a tunnel: its handle, the opening hand-shake
 * with retries, the idle time-out, the closing state and the ways it ends.
 *
 * A requester session starts from a connection a mode 0 rule accepted and asks the peer for the
 * service; a responder session starts from the peer's connect request and connects to the mode 1
 * rule's target. Everything here runs on the runner thread.
 */
#ifndef T2U_SESSION_H
#define T2U_SESSION_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "t2u_rbtree.h"
#include "t2u_rtt.h"
#include "t2u_runner.h"
#include "t2u_wire.h"

/* A close is never answered, and a lost one leaves the other end's session open until its idle
 * time-out: it goes out this many times. The receiver ends the session on the first and drops the
 * others without a word, as it drops any close for a session it does not have. */
constexpr int T2U_CLOSE_COPIES = 3;
/* A requester's connect request goes out again after this long, then after twice as long each time
 * up to option 1: the first answer is often only a moment late (the peer's end of a new path is
 * still being set up), and the session is given up after its connect budget as ever
 * (t2u_context_connect_budget_ms). */
constexpr uint64_t T2U_FIRST_CONNECT_RETRY_MS = 100;

enum t2u_session_state : int {
    T2U_SESSION_CONNECTING = 1,
    T2U_SESSION_CONNECTED = 2,
    T2U_SESSION_CLOSING = 3, /* ends once nothing is left to deliver or acknowledge */
};

/* A session's longest wait of a request for its acknowledgement is traced when the session ends
 * if it lasted this long; a wait of T2U_STALL_TRACE_MS or more is traced as it ends. */
constexpr uint64_t T2U_TRACE_WAIT_MS = 1000;
constexpr uint64_t T2U_STALL_TRACE_MS = 2000;

/* The longest wait of one of a session's requests for its acknowledgement, and how it was resent. */
struct t2u_wait_trace {
    uint64_t wait_ms_ = 0;
    uint32_t seq_ = 0;
    uint64_t sends_ = 0;
    uint32_t timer_sends_ = 0;
    uint32_t asked_sends_ = 0;
    uint32_t fast_sends_ = 0;
    uint32_t deferred_ = 0;
    uint64_t last_timeout_ms_ = 0; /* the resend timeout when it was answered */
    uint64_t first_resend_ms_ = 0; /* from the first send to the first resend */
    uint64_t last_send_ms_ = 0;    /* from the last send to the answer */
    uint32_t behind_ = 0;          /* the older request its timer last found unanswered, 0 for none */
};

/* A missing request asked for: when first and last, and how often (a sample only from one ask). */
struct t2u_ask {
    uint64_t first_ms_ = 0;
    uint64_t last_ms_ = 0;
    uint32_t count_ = 0;
};

struct t2u_session {
    t2u_rule *rule_ = nullptr;
    int sock_ = -1; /* the TCP connection, non-blocking */
    uint64_t handle_ = 0;
    t2u_session_state state_ = T2U_SESSION_CONNECTING;
    /* sending side: stored data requests by sequence number */
    uint32_t send_count_ = 0; /* stored requests not yet acknowledged */
    uint32_t send_seq_ = 0;   /* sequence of the last data request made */
    rbtree *messages_ = nullptr;
    /* the round trip measured on this session's requests; it paces resends and asks both ways */
    t2u_rtt rtt_;
    bool rtt_sent_ = false;        /* rtt_ holds samples of its own requests, not only its asks' or the hint's */
    uint64_t backoff_at_ms_ = 0;   /* when the resend timeout last doubled */
    uint64_t last_ack_ms_ = 0;     /* when a request was last acknowledged */
    bool no_sample_ = false;       /* requests up to no_sample_until_ waited behind a resent one: */
    uint32_t no_sample_until_ = 0; /* their answers carry that wait and give no sample */
    double loss_ = 0;              /* share of recent requests that had to be sent again */
    uint32_t copy_until_ = 0;      /* on a lossy path, requests up to this one go out twice: */
    bool copying_ = false;         /* a lost copy then costs no round trip of a full window */
    uint32_t copy_acked_ = 0;      /* copied requests answered since the answers were last looked at, */
    uint64_t copy_answers_ = 0;    /* the answers heard for them, later copies' included */
    uint64_t resend_round_ms_ = 0; /* start of the round trip the resend count belongs to */
    bool resend_round_started_ = false;
    uint32_t resends_in_round_ = 0; /* resends of any kind in it: at most a window */
    t2u_wait_trace longest_wait_;   /* the request that waited longest for its answer */
    /* the last send of the latest resent request the peer answered: requests last sent before it
     * and still unanswered a moment after that answer are lost */
    uint64_t recover_before_ms_ = 0;
    uint64_t longest_gap_ms_ = 0;  /* receiving: the longest a missing request was asked for, */
    uint32_t longest_gap_seq_ = 0; /* which one */
    uint64_t connect_wait_ms_ = 0; /* requester: from its first connect request to the answer */
    /* receiving side: requests held back behind a gap, by sequence number */
    uint32_t held_count_ = 0;
    uint32_t recv_seq_ = 0; /* sequence of the last request written in order */
    rbtree *held_back_ = nullptr;
    uint64_t connect_attempts_ = 0;   /* retry timer expiries while connecting */
    uint64_t connect_give_up_ms_ = 0; /* runner clock: the connect budget after the session began */
    /* false for a responder until the peer sends anything for the session after its connect
     * response; a session left so ends at the connect retry limit, not the idle time */
    bool peer_heard_ = true;
    /* responder: its connect responses (a lost one is repeated on the repeated request) and when
     * the last went out; the peer's first packet after the only one gives a round-trip sample */
    uint32_t responses_sent_ = 0;
    uint64_t response_sent_ms_ = 0;
    /* connecting: event_ unused, extra_event_ the responder's connect completion, timer_ the retry
     * timer; connected and closing: event_ the TCP read event (freed while reading pauses),
     * timer_ the idle timer */
    t2u_event *ev_ = nullptr;
    /* missing requests asked for by a retransmit request, by sequence; asked again on reask_timer_
     * while still missing */
    std::map<uint32_t, t2u_ask> asked_;
    t2u_timer reask_timer_;
    /* the round trip from a first ask to the asked request's arrival: it paces the re-asks of a
     * session that only receives, whose own requests give no sample */
    t2u_rtt ask_rtt_;
    uint64_t last_activity_s_ = 0; /* runner clock, seconds: when the session last sent a packet */
    uint64_t created_ms_ = 0;      /* runner clock */
    /* reading the TCP connection: paused while the window is full; ended by the local peer's close */
    bool read_paused_ = false;
    bool read_ended_ = false;
    /* the next request in order while the TCP connection has no room for it: its payload bytes not
     * yet written wait for a write event (ev_->extra_event_) and the request is answered once they
     * are all written */
    bool blocked_ = false;
    uint32_t blocked_seq_ = 0;
    uint32_t blocked_len_ = 0;          /* the request's whole payload length */
    std::vector<uint8_t> blocked_rest_; /* the bytes still to write */
};

/* A data request held back behind a gap, in its session's held-back map under seq_. */
struct t2u_held_request {
    uint32_t seq_ = 0;
    std::vector<uint8_t> datagram_; /* a copy of the whole received datagram */
    bool copied_ = false;           /* a copy of it came too: its answer goes out twice once written */
};

/* The next session number after *counter (process-wide, runner thread): 1, 2, 3, ... never 0. */
uint32_t t2u_next_session_number(uint32_t *counter);

/* A connecting session for sock. peer_handle 0 makes a requester (handle = its number; a connect
 * request goes out at once); otherwise a responder (handle = number * 2^32 + peer_handle) that starts
 * its TCP connect to the rule's target. Null, with sock closed, when that connect fails at once. */
t2u_session *t2u_add_connecting_session(t2u_rule *rule, int sock, uint32_t peer_handle);
/* Requester: sends the connect request; responder: starts the TCP connect (discarding the session
 * when it fails at once). False when the session was discarded. */
bool t2u_session_send_connect(t2u_session *session);
/* Takes one round-trip sample for the session; it becomes the context's hint for new sessions. */
void t2u_session_sample_rtt(t2u_session *session, uint64_t sample_ms);
/* The opening hand-shake's round trip, a sample when it is not ambiguous (one connect request, or
 * one connect response) and shorter than the retry interval (the peer's application may be slow to
 * send its first bytes): the session's first requests, and the tunnel's next sessions, resend after
 * about a round trip, not after the retry interval that a tunnel with nothing measured yet would
 * wait for each loss. */
void t2u_session_sample_opening(t2u_session *session, uint64_t sample_ms);
void t2u_session_send_connect_response(t2u_session *session);
void t2u_session_handle_connect_response(t2u_session *session, const t2u_packet &packet);

/* Ends a connected or closing session: a close packet (T2U_CLOSE_COPIES times) unless the peer closed it, the TCP connection
 * closed, buffers dropped, the session freed. */
void t2u_delete_connected_session(t2u_session *session, bool closed_by_peer);
/* Discards a connecting session without sending anything; closes its TCP connection. */
void t2u_session_delete(t2u_session *session);
void t2u_session_mark_closing(t2u_session *session);
/* Ends a closing session with nothing left to deliver or to have acknowledged (no stored, held-back
 * or blocked request); true when it ended. */
bool t2u_session_check_closing(t2u_session *session);

/* One log line (warning) about a request's wait for its answer. */
void t2u_session_trace_wait(const t2u_session *session, const t2u_wait_trace &wait);

/* Sends a packet of the session on its context's socket, stamping its last activity. */
void t2u_session_send(t2u_session *session, const std::vector<uint8_t> &packet);
/* The most reads of a session's TCP connection in one readable event: the largest window at once. */
constexpr int T2U_READS_PER_WAKEUP = 64;
/* Read handler of a connected session's TCP socket: each read of up to T2U_MAX_PAYLOAD bytes becomes
 * a data request while fewer than a window of requests wait for acknowledgement, as many reads as
 * the window has room for (at most T2U_READS_PER_WAKEUP) each time; otherwise reading pauses until
 * the next acknowledgement. The local peer's close marks the session closing (it ends
 * once every request is acknowledged); a failed read ends it with a close packet. */
void t2u_session_process_tcp(int sock, short what, void *arg);
/* A data request, data response or retransmit request for this connected session. */
void t2u_session_handle_data_packet(t2u_session *session, const t2u_packet &packet);
/* Writes data requests to the TCP connection strictly in sequence order, answering each written one
 * with its whole payload length; holds back requests ahead of a gap and asks for the missing ones. */
void t2u_session_handle_data_request(t2u_session *session, const t2u_packet &packet);
/* Sends the data response for request seq with value. */
void t2u_session_send_data_response(t2u_session *session, uint32_t seq, int32_t value);
/* True when one more resend fits in the current round trip (then it is counted): a session never
 * resends more than a window of requests per round trip. */
bool t2u_session_take_resend(t2u_session *session);

#endif /* T2U_SESSION_H */
