/*
 * t2u_context.h - one tunnel end: a connected UDP socket, its rules and options, and the receive
 * path that checks each datagram and hands it to the rule or session it names.
 */
#ifndef T2U_CONTEXT_H
#define T2U_CONTEXT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "t2u.h"
#include "t2u_rbtree.h"
#include "t2u_rtt.h"
#include "t2u_runner.h"

constexpr int T2U_OPTION_COUNT = 5; /* options are numbered 1 .. T2U_OPTION_COUNT */

/* Default and range of one option. */
struct t2u_option_range {
    uint64_t default_;
    uint64_t min_;
    uint64_t max_;
};
/* Indexed by option number; entry 0 is unused. */
constexpr t2u_option_range T2U_OPTION_RANGES[T2U_OPTION_COUNT + 1] = {
    {0, 0, 0},        {500, 10, 30000}, /* T2U_OPTION_RETRY_MS */
    {3, 1, 20},                         /* T2U_OPTION_CONNECT_ATTEMPTS */
    {16, 1, 64},                        /* T2U_OPTION_WINDOW */
    {900, 10, 86400},                   /* T2U_OPTION_IDLE_S */
    {0, 0, 86400000},                   /* T2U_OPTION_GIVE_UP_MS */
};
/* The value an option stores for a requested value. */
uint64_t t2u_clamp_option(int option, uint64_t value);

struct t2u_context {
    int sock_ = -1; /* connected UDP socket, owned by the caller */
    t2u_runner *runner_ = nullptr;
    rbtree *rules_ = nullptr;     /* by service name (strcmp order) */
    t2u_event *ev_udp_ = nullptr; /* persistent read event on sock_ */
    /* written by callers' threads, read on the runner thread */
    std::atomic<uint64_t> options_[T2U_OPTION_COUNT + 1];
    /* payload bytes of the carried streams, counted on the runner thread */
    std::atomic<uint64_t> bytes_written_{0}; /* counter 1: written to the local connections */
    std::atomic<uint64_t> bytes_read_{0};    /* counter 2: read from the local connections */
    /* sessions of every rule, connecting ones included (runner thread), and their bound */
    uint32_t session_count_ = 0;
    uint32_t session_limit_ = 0;
    std::atomic<uint64_t> refused_{0};    /* counter 3: connections refused at the bound */
    std::atomic<uint64_t> packets_in_{0}; /* counter 4: tunnel packets received */
    /* the round trip its sessions measured last (runner thread): a new session's timers start from
     * it rather than from the retry interval, as TCP starts from what it learned of a route */
    t2u_rtt rtt_hint_;
    bool rtt_hint_sent_ = false;     /* the hint came from requests' answers; before, from asks for gaps */
    bool refused_logged_ = false;    /* a log line about refusals was written, */
    uint64_t refused_logged_ms_ = 0; /* then (runner clock) */
    uint64_t refused_unlogged_ = 0;  /* refusals since that line */
    /* the loss its sessions measured last (runner thread): a new session on a lossy path sends its
     * requests in copies from its first, rather than after losses of its own show it */
    double loss_hint_ = 0;
    bool copying_hint_ = false;
    /* what went over the socket (runner thread), for the forward's description */
    uint64_t created_ms_ = 0;
    uint64_t datagrams_in_ = 0;
    uint64_t datagrams_out_ = 0;
    uint64_t last_in_ms_ = 0; /* runner clock: the last datagram received, 0 before the first */
};

/* The most sessions a context holds at once: T2U_MAX_SESSIONS, or half the process's descriptor
 * limit when that is lower (every session holds one TCP connection). */
constexpr uint32_t T2U_MAX_SESSIONS = 2048;
uint32_t t2u_session_limit(void);
/* True when the context may open one more session; otherwise the refusal is counted and logged
 * (at most once a second). */
bool t2u_context_admit_session(t2u_context *context);
/* Counts and logs (at most once a second) a connection refused for want of room. */
void t2u_context_count_refusal(t2u_context *context);

uint64_t t2u_context_option(const t2u_context *context, int option);
/* How long a session waits for its peer to answer its connect (option 5, else option 2 x option 1)
 * and one of its data requests (option 5, else option 1 x (option 3 + 2), the time the retry interval
 * alone takes to run out its sends). */
uint64_t t2u_context_connect_budget_ms(const t2u_context *context);
uint64_t t2u_context_request_budget_ms(const t2u_context *context);
/* The description of t2u_describe_forward (runner thread). */
std::string t2u_context_describe(const t2u_context *context);

/* A context for sock registered on runner, or null without memory. */
t2u_context *t2u_add_context(t2u_runner *runner, int sock);
/* Deletes the context's rules (and so its sessions), its read event and the context (on the runner
 * thread). True when the runner has no context left. */
bool t2u_delete_context(t2u_context *context);

/* The most datagrams one readable event of the tunnel socket takes before the loop serves its other
 * events again. */
constexpr int T2U_DATAGRAMS_PER_WAKEUP = 64;
/* Read handler of the socket: reads the datagrams waiting (at most T2U_DATAGRAMS_PER_WAKEUP, each at
 * most T2U_MAX_DATAGRAM bytes) and handles each in turn. */
void t2u_context_process_udp(int sock, short what, void *arg);
/* The checks and dispatch of one received datagram (runner thread). */
void t2u_context_handle_datagram(t2u_context *context, const uint8_t *data, size_t len);
/* Sends one datagram on the socket; with a session, stamps its last activity first. */
void t2u_context_send(t2u_context *context, const uint8_t *data, size_t len, t2u_session *session);
/* The session with that handle in the rules' connected (or connecting) maps, rules visited in
 * ascending order of name; null when none. */
t2u_session *t2u_find_session(t2u_context *context, uint64_t handle, bool connected);

#endif /* T2U_CONTEXT_H */
