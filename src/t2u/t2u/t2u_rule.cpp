// Rules: local listeners that start requester sessions, and connectors that answer the peer's
// connect requests with responder sessions.
#include "t2u_rule.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "t2u_context.h"
#include "t2u_log.h"
#include "t2u_net.h"
#include "t2u_session.h"

namespace {

// Opens the listening socket of a mode 0 rule: non-blocking, address reuse, bound, listening.
int OpenListener(const char *addr, uint16_t port)
{
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        T2U_LOG(T2U_LOG_ERROR, "create socket failed");
        return -1;
    }
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, addr, &sa.sin_addr) != 1 || bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        t2u_close_socket(sock);
        T2U_LOG(T2U_LOG_ERROR, "bind socket failed");
        return -1;
    }
    if (listen(sock, T2U_LISTEN_BACKLOG) != 0) {
        t2u_close_socket(sock);
        T2U_LOG(T2U_LOG_ERROR, "listen socket failed");
        return -1;
    }
    return sock;
}

void RuleProcessAcceptCb(evutil_socket_t sock, short, void *arg)
{
    t2u_rule *rule = static_cast<t2u_event *>(arg)->rule_;
    const int conn = accept4(sock, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn < 0) {
        if (errno == EMFILE || errno == ENFILE) {
            t2u_context_count_refusal(rule->context_);
        }
        return;
    }
    if (!t2u_context_admit_session(rule->context_)) {
        t2u_close_socket(conn);
        return;
    }
    t2u_add_connecting_session(rule, conn, 0);
}

struct AddRuleArgs {
    t2u_rule *rule;
    bool added;
};

// Registration on the runner thread: the listener's read event, then the rule map entry. A name the
// context already has keeps its first rule; this one is refused.
void AddRuleStep(t2u_runner *runner, void *arg)
{
    auto *args = static_cast<AddRuleArgs *>(arg);
    t2u_rule *rule = args->rule;
    t2u_context *context = rule->context_;
    if (rbtree_lookup(context->rules_, rule->service_.c_str()) != nullptr) {
        T2U_LOG(T2U_LOG_ERROR, "rule name already in use: %s", rule->service_.c_str());
        return;
    }
    if (rule->mode_ == T2U_RULE_LISTEN) {
        t2u_event *ev = t2u_event_new(runner, nullptr);
        if (ev == nullptr) {
            return;
        }
        ev->context_ = context;
        ev->rule_ = rule;
        if (!t2u_event_read(ev, rule->listen_sock_, RuleProcessAcceptCb)) {
            t2u_event_delete(ev);
            return;
        }
        rule->ev_listen_ = ev;
        T2U_LOG(T2U_LOG_DETAIL, "add event for rule listen, rule: %p, sock: %d", static_cast<void *>(rule),
                rule->listen_sock_);
    }
    if (rbtree_insert(context->rules_, rule->service_.c_str(), rule) != 0) {
        t2u_event_delete(rule->ev_listen_);
        rule->ev_listen_ = nullptr;
        return;
    }
    args->added = true;
}

void FreeRule(t2u_rule *rule)
{
    t2u_close_socket(rule->listen_sock_);
    rbtree_free(rule->connected_);
    rbtree_free(rule->connecting_);
    delete rule;
}

void DeleteRuleStep(t2u_runner *, void *arg)
{
    auto *rule = static_cast<t2u_rule *>(arg);
    t2u_event_delete(rule->ev_listen_);
    rule->ev_listen_ = nullptr;
    t2u_close_socket(rule->listen_sock_);
    rule->listen_sock_ = -1;
    while (rule->connected_->root != nullptr) {
        t2u_delete_connected_session(static_cast<t2u_session *>(rule->connected_->root->value), false);
    }
    while (rule->connecting_->root != nullptr) {
        t2u_session_delete(static_cast<t2u_session *>(rule->connecting_->root->value));
    }
    rbtree_remove(rule->context_->rules_, rule->service_.c_str());
    T2U_LOG(T2U_LOG_PROGRESS, "delete the rule %p, name: %s from context: %p", static_cast<void *>(rule),
            rule->service_.c_str(), static_cast<void *>(rule->context_));
    FreeRule(rule);
}

// The earlier session of a retried connect request: the responder session of this rule made for the
// same requester number.
t2u_session *FindRequesterSession(const rbtree *sessions, uint32_t requester)
{
    for (rbtree_node *n = rbtree_first(sessions); n != nullptr; n = rbtree_next(n)) {
        auto *session = static_cast<t2u_session *>(n->value);
        if (t2u_handle_requester(session->handle_) == requester) {
            return session;
        }
    }
    return nullptr;
}

} // namespace

t2u_rule *t2u_add_rule(t2u_context *context, int mode, const char *service, const char *addr, uint16_t port)
{
    if (mode != T2U_RULE_LISTEN && mode != T2U_RULE_CONNECT) {
        T2U_LOG(T2U_LOG_ERROR, "unknown rule mode: %d", mode);
        return nullptr;
    }
    if (service == nullptr || service[0] == '\0' || std::strlen(service) > T2U_MAX_SERVICE_LEN) {
        T2U_LOG(T2U_LOG_ERROR, "bad service name for a rule");
        return nullptr;
    }
    const char *where = addr != nullptr ? addr : T2U_DEFAULT_RULE_ADDR;
    auto *rule = new (std::nothrow) t2u_rule;
    if (rule == nullptr) {
        return nullptr;
    }
    rule->mode_ = mode;
    rule->service_ = service;
    rule->connected_ = rbtree_new(rbtree_compare_u64);
    rule->connecting_ = rbtree_new(rbtree_compare_u64);
    if (rule->connected_ == nullptr || rule->connecting_ == nullptr) {
        FreeRule(rule);
        return nullptr;
    }
    if (mode == T2U_RULE_LISTEN) {
        rule->listen_sock_ = OpenListener(where, port);
        if (rule->listen_sock_ < 0) {
            FreeRule(rule);
            return nullptr;
        }
    } else {
        // The target is only used when a request comes; an address that is no IPv4 text fails then.
        rule->target_.sin_family = AF_INET;
        rule->target_.sin_port = htons(port);
        if (inet_pton(AF_INET, where, &rule->target_.sin_addr) != 1) {
            rule->target_.sin_addr.s_addr = htonl(INADDR_NONE);
        }
    }
    T2U_LOG(T2U_LOG_PROGRESS, "create new rule %p, name: %s, addr: %s, port: %u", static_cast<void *>(rule), service,
            addr != nullptr ? addr : "(null)", static_cast<unsigned>(port));

    rule->context_ = context;
    AddRuleArgs args{rule, false};
    t2u_control_data step{AddRuleStep, &args};
    t2u_runner_control(context->runner_, &step);
    if (!args.added) {
        FreeRule(rule);
        return nullptr;
    }
    return rule;
}

void t2u_delete_rule(t2u_rule *rule)
{
    t2u_control_data step{DeleteRuleStep, rule};
    t2u_runner_control(rule->context_->runner_, &step);
}

void t2u_rule_handle_connect_request(t2u_rule *rule, const t2u_packet &packet)
{
    if (rule->mode_ != T2U_RULE_CONNECT) {
        // A listener is the requester of its service; the peer cannot ask it to connect.
        T2U_LOG(T2U_LOG_WARNING, "connect request for listening rule: %s dropped", rule->service_.c_str());
        return;
    }
    const uint32_t requester = t2u_handle_requester(packet.header_.handle_);
    if (requester == 0) {
        T2U_LOG(T2U_LOG_WARNING, "connect request with handle 0 for rule: %s dropped", rule->service_.c_str());
        return;
    }
    // A retried request (its response was lost, or it crossed the connect) opens nothing new: a
    // connecting session goes on waiting, a connected or closing one answers again.
    if (t2u_session *old = FindRequesterSession(rule->connected_, requester); old != nullptr) {
        T2U_LOG(T2U_LOG_PROGRESS, "repeat connect response for session: %p handle: %llu", static_cast<void *>(old),
                static_cast<unsigned long long>(old->handle_));
        t2u_session_send_connect_response(old);
        return;
    }
    if (FindRequesterSession(rule->connecting_, requester) != nullptr) {
        return;
    }
    // Past the bound, and when the process has no descriptor left, the request is refused.
    const std::vector<uint8_t> refusal = t2u_build_connect_response(t2u_make_handle(0, requester), 1);
    if (!t2u_context_admit_session(rule->context_)) {
        t2u_context_send(rule->context_, refusal.data(), refusal.size(), nullptr);
        return;
    }
    const int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        T2U_LOG(T2U_LOG_ERROR, "create socket failed");
        t2u_context_count_refusal(rule->context_);
        t2u_context_send(rule->context_, refusal.data(), refusal.size(), nullptr);
        return;
    }
    t2u_add_connecting_session(rule, sock, requester);
}
