/*
 * t2u_rule.h - a service of a tunnel end: mode 0 listens locally and becomes the requester of each
 * connection it accepts; mode 1 connects to a local target when the peer requests the service.
 */
#ifndef T2U_RULE_H
#define T2U_RULE_H

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "t2u_rbtree.h"
#include "t2u_runner.h"
#include "t2u_wire.h"

enum t2u_rule_mode : int {
    T2U_RULE_LISTEN = 0,
    T2U_RULE_CONNECT = 1,
};

constexpr int T2U_LISTEN_BACKLOG = 256;
#define T2U_DEFAULT_RULE_ADDR "127.0.0.1"

struct t2u_rule {
    int mode_ = T2U_RULE_LISTEN;
    int listen_sock_ = -1;           /* mode 0 */
    t2u_event *ev_listen_ = nullptr; /* mode 0: persistent read event on listen_sock_ */
    std::string service_;            /* its c_str() is the key in the context's rule map */
    t2u_context *context_ = nullptr;
    rbtree *connected_ = nullptr;  /* connected and closing sessions by handle */
    rbtree *connecting_ = nullptr; /* connecting sessions by handle */
    sockaddr_in target_{};         /* mode 1 */
};

/* Adds a rule to the context (the registration runs on the runner thread); null when the mode is
 * unknown, the name empty, too long or taken, or a mode 0 listener cannot be opened. No socket is
 * left open on failure. */
t2u_rule *t2u_add_rule(t2u_context *context, int mode, const char *service, const char *addr, uint16_t port);
/* Ends the rule's sessions (a close packet for each connected one), closes its listener and frees it;
 * runs on the runner thread. */
void t2u_delete_rule(t2u_rule *rule);
/* A connect request from the peer for this rule's service. */
void t2u_rule_handle_connect_request(t2u_rule *rule, const t2u_packet &packet);

#endif /* T2U_RULE_H */
