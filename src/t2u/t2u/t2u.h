/*
 * t2u.h - the TCP-over-UDP tunnel: many TCP connections between two tunnel ends over one UDP path.
 *
 * A forward is one tunnel end, made from a UDP socket that is already bound and connected to the
 * peer; the caller keeps owning the socket and closes it after t2u_delete_forward. Rules tie a
 * service name to local TCP connections: mode 0 listens on a local address and asks the peer to
 * open the service for each connection accepted; mode 1 opens a connection to a local target when
 * the peer asks for the service. Every function may be called from any thread; the tunnel runs on
 * one event-loop thread of its own.
 */
#ifndef T2U_H
#define T2U_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct t2u_context t2u_context;
typedef struct t2u_rule t2u_rule;

/* Log levels handed to the log function. */
enum {
    T2U_LOG_DETAIL = 0,
    T2U_LOG_PROGRESS = 1,
    T2U_LOG_WARNING = 2,
    T2U_LOG_ERROR = 3,
};
/* Receives every tunnel log line ("[time] [file:line] message\n") with its level. It runs on the
 * tunnel's threads and must not call back into the tunnel. */
typedef void (*t2u_log_func)(int level, const char *line);

/* Options of a forward, with the range each value is clamped to. */
enum {
    T2U_OPTION_RETRY_MS = 1,         /* connect retry and retransmission interval: 500 (10 .. 30,000) */
    T2U_OPTION_CONNECT_ATTEMPTS = 2, /* connect requests per session: 3 (1 .. 20) */
    T2U_OPTION_WINDOW = 3,           /* data requests in flight and held back: 16 (1 .. 64) */
    T2U_OPTION_IDLE_S = 4,           /* session idle time-out in seconds: 900 (10 .. 86,400) */
    T2U_OPTION_GIVE_UP_MS = 5,       /* how long a session waits for its peer before it gives up: 0 (0 .. 86,400,000),
                                        0 for option 2 x option 1 (a connect) and option 1 x (option 3 + 2) (a
                                        data request still unanswered) */
};
/* A forward holds at most 2,048 sessions, or half the process's descriptor limit when that is lower:
 * a connect request past it is answered with a refusal, a local connection past it is closed. A
 * session opened for the peer that hears nothing more from it within its connect budget (option 5,
 * else option 2 x option 1) of its connect response ends there. The budgets count time on the
 * monotonic clock, whether or not the process ran: a process held (stopped, starved) past them
 * gives its sessions up, as its peer, which heard nothing, gives up its own. */

/* A tunnel end on the connected UDP socket sock, or null when the tunnel cannot be started. */
t2u_context *create_forward(int sock);
/* Ends every session (a close packet for each open one), closes the rules' listeners and frees the
 * forward; the last forward of the process also ends the tunnel's thread. The socket stays open. */
void t2u_delete_forward(t2u_context *context);
/* Stores value, clamped to the option's range; unknown options are ignored. */
void set_context_option(t2u_context *context, int option, uint64_t value);
/* Adds a rule (mode 0 listener, mode 1 connector) for service at addr:port; addr null means
 * "127.0.0.1". Null when the listener cannot be opened, the mode is unknown, the name is empty, too
 * long for a connect request or already used by a rule of the forward. */
t2u_rule *t2u_add_forward_rule(t2u_context *context, int mode, const char *service, const char *addr,
                               unsigned short port);
/* Payload bytes of the carried streams: counter 1 those written to the local connections, counter 2
 * those read from them (the traffic the tunnel sent); counter 3 the connections refused because the
 * forward held its most sessions (or the process had no descriptor left); counter 4 the tunnel
 * packets received (datagrams of the tunnel's format: the peer's tunnel end answers); -1 for any
 * other id. */
int64_t t2u_get_forward_stat(t2u_context *context, int id);
/* What the forward holds now, as text lines for a failure's record: the datagrams it sent and
 * received and when the peer was last heard, then each session of each rule (state, handle, age,
 * whether the peer sent anything for it, requests unanswered with the oldest one's sends, requests
 * held back behind a gap). Writes at most size - 1 bytes and a NUL; returns the whole text's length. */
size_t t2u_describe_forward(t2u_context *context, char *text, size_t size);

void t2u_set_log_func(t2u_log_func func);
t2u_log_func t2u_get_log_func(void);

#ifdef __cplusplus
}
#endif

#endif /* T2U_H */
