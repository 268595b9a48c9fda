// A tunnel end: its socket, rules and options, and the receive path of its datagrams.
#include "t2u_context.h"

#include <event2/event.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "t2u_log.h"
#include "t2u_message.h"
#include "t2u_net.h"
#include "t2u_rule.h"
#include "t2u_session.h"
#include "t2u_wire.h"

// Indexes the table unchecked: the caller must pass an option from 1 to T2U_OPTION_COUNT, as
// set_context_option ensures. A window of 100 comes back as 64.
uint64_t t2u_clamp_option(int option, uint64_t value)
{
    const t2u_option_range &range = T2U_OPTION_RANGES[option];
    return std::clamp(value, range.min_, range.max_);
}

// Relaxed order is enough because each option is a number on its own and no other data is
// published through it.
uint64_t t2u_context_option(const t2u_context *context, int option)
{
    return context->options_[option].load(std::memory_order_relaxed);
}

// With the defaults this is 3 x 500 = 1,500 ms. A give-up time of 10,000 replaces the product
// altogether, whatever the attempts and the interval are.
uint64_t t2u_context_connect_budget_ms(const t2u_context *context)
{
    const uint64_t given = t2u_context_option(context, T2U_OPTION_GIVE_UP_MS);
    return given != 0 ? given
                      : t2u_context_option(context, T2U_OPTION_CONNECT_ATTEMPTS) *
                            t2u_context_option(context, T2U_OPTION_RETRY_MS);
}

// With the defaults this is 500 x (16 + 2) = 9,000 ms, so a larger window also lengthens the wait
// unless a give-up time is set.
uint64_t t2u_context_request_budget_ms(const t2u_context *context)
{
    const uint64_t given = t2u_context_option(context, T2U_OPTION_GIVE_UP_MS);
    return given != 0 ? given
                      : t2u_context_option(context, T2U_OPTION_RETRY_MS) *
                            (t2u_context_option(context, T2U_OPTION_WINDOW) + 2);
}

namespace {

// Runs on the runner thread. It has no return value: on failure ev_udp_ stays null, and
// t2u_add_context takes that as the sign to free the context.
void AddContextStep(t2u_runner *runner, void *arg)
{
    auto *context = static_cast<t2u_context *>(arg);
    t2u_event *ev = t2u_event_new(runner, nullptr);
    if (ev == nullptr) {
        return;
    }
    // Set before reading starts, because t2u_context_process_udp finds its context through the
    // event alone.
    ev->context_ = context;
    if (!t2u_event_read(ev, context->sock_, t2u_context_process_udp) ||
        rbtree_insert(runner->contexts_, context, context) != 0) {
        // Also reached when only the tree insert failed. The event must go then, or its callback
        // would later use a context that the caller is about to free.
        t2u_event_delete(ev);
        return;
    }
    context->ev_udp_ = ev;
    T2U_LOG(T2U_LOG_PROGRESS, "add context:%p to runner: %p, sock: %d", static_cast<void *>(context),
            static_cast<void *>(runner), context->sock_);
}

// Carries the result back to t2u_delete_context, since the context itself no longer exists when
// the step ends.
struct DeleteContextArgs {
    t2u_context *context;
    bool runner_empty;
};

void DeleteContextStep(t2u_runner *runner, void *arg)
{
    auto *args = static_cast<DeleteContextArgs *>(arg);
    t2u_context *context = args->context;
    // Takes the root afresh on each pass, since deleting a rule reshapes the tree. The loop relies
    // on t2u_delete_rule removing the rule from rules_.
    while (context->rules_->root != nullptr) {
        t2u_delete_rule(static_cast<t2u_rule *>(context->rules_->root->value));
    }
    rbtree_free(context->rules_);
    // The event goes before the context is freed, as its callback would reach the context through
    // it. The socket is left open for its owner.
    t2u_event_delete(context->ev_udp_);
    rbtree_remove(runner->contexts_, context);
    T2U_LOG(T2U_LOG_DETAIL, "delete the context %p with sock %d", static_cast<void *>(context), context->sock_);
    delete context;
    args->runner_empty = runner->contexts_->root == nullptr;
}

// Connect responses name the requester's session by the low half of the handle alone.
void HandleConnectResponse(t2u_context *context, const t2u_packet &packet)
{
    const uint64_t handle = packet.header_.handle_;
    // A handle with 9 in its high half and 5 in its low half is looked up as 5, the number under
    // which the session waits in a rule's connecting_ tree.
    const uint64_t requester = t2u_handle_requester(handle);
    t2u_session *session = t2u_find_session(context, requester, false);
    if (session == nullptr) {
        T2U_LOG(T2U_LOG_WARNING, "no session match the handle: %llu -> %llu", static_cast<unsigned long long>(handle),
                static_cast<unsigned long long>(requester));
        return;
    }
    t2u_session_handle_connect_response(session, packet);
}

void HandleConnectRequest(t2u_context *context, const t2u_packet &packet)
{
    const char *service = t2u_packet_service(packet);
    if (service == nullptr) {
        T2U_LOG(T2U_LOG_WARNING, "connect request without a service name from context: %p",
                static_cast<void *>(context));
        return;
    }
    auto *rule = static_cast<t2u_rule *>(rbtree_lookup(context->rules_, service));
    // An unknown service is only logged and no refusal is sent, so the peer learns of it by its
    // own connect time-out.
    if (rule == nullptr) {
        T2U_LOG(T2U_LOG_WARNING, "no rule match the service: %s", service);
        return;
    }
    t2u_rule_handle_connect_request(rule, packet);
}

} // namespace

// Runs on the caller's thread and fills in the whole context before the step hands it to the
// runner, because datagrams may arrive as soon as the event is registered.
t2u_context *t2u_add_context(t2u_runner *runner, int sock)
{
    auto *context = new (std::nothrow) t2u_context;
    if (context == nullptr) {
        return nullptr;
    }
    context->rules_ = rbtree_new(rbtree_compare_string);
    if (context->rules_ == nullptr) {
        delete context;
        return nullptr;
    }
    for (int option = 1; option <= T2U_OPTION_COUNT; ++option) {
        context->options_[option].store(T2U_OPTION_RANGES[option].default_);
    }
    context->sock_ = sock;
    context->runner_ = runner;
    context->created_ms_ = t2u_runner_now_ms(runner);
    context->session_limit_ = t2u_session_limit();
    T2U_LOG(T2U_LOG_DETAIL, "create new context %p with sock %d", static_cast<void *>(context), sock);

    t2u_control_data step{AddContextStep, context};
    t2u_runner_control(runner, &step);
    // The step has finished by now, so ev_udp_ can be read here. On failure nothing in the runner
    // refers to the context, and the socket still belongs to the caller.
    if (context->ev_udp_ == nullptr) {
        rbtree_free(context->rules_);
        delete context;
        return nullptr;
    }
    return context;
}

// The context is freed when this returns. True means that the runner has no context left, and
// removing it is then up to the caller.
bool t2u_delete_context(t2u_context *context)
{
    DeleteContextArgs args{context, false};
    t2u_control_data step{DeleteContextStep, &args};
    t2u_runner_control(context->runner_, &step);
    return args.runner_empty;
}

uint32_t t2u_session_limit(void)
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        return T2U_MAX_SESSIONS;
    }
    // A descriptor limit of 1,024 allows 512 sessions, and a limit of 1 still allows one. The
    // value is taken once per context, so a later change of the process limit does not reach
    // existing forwards.
    return static_cast<uint32_t>(std::clamp<rlim_t>(files.rlim_cur / 2, 1, T2U_MAX_SESSIONS));
}

// Must run on the runner thread: only refused_ is atomic, for t2u_get_forward_stat, while the
// logging fields are plain.
void t2u_context_count_refusal(t2u_context *context)
{
    context->refused_.fetch_add(1, std::memory_order_relaxed);
    ++context->refused_unlogged_;
    const uint64_t now = t2u_runner_now_ms(context->runner_);
    // The first refusal is logged at once, later ones at most once a second with the number
    // gathered since. Refusals at 0, 300, 700 and 1,000 ms give a line for 1 and, at 1,000 ms, a
    // line for 3. Those after the last line wait for the next refusal to be reported.
    if (!context->refused_logged_ || now - context->refused_logged_ms_ >= 1000) {
        T2U_LOG(T2U_LOG_WARNING, "context: %p refused %llu connections (%u sessions, limit %u)",
                static_cast<void *>(context), static_cast<unsigned long long>(context->refused_unlogged_),
                context->session_count_, context->session_limit_);
        context->refused_logged_ = true;
        context->refused_logged_ms_ = now;
        context->refused_unlogged_ = 0;
    }
}

// Only tests the limit and does not raise session_count_. A false return has already been counted
// as a refusal, so the caller must not count it again.
bool t2u_context_admit_session(t2u_context *context)
{
    if (context->session_count_ < context->session_limit_) {
        return true;
    }
    t2u_context_count_refusal(context);
    return false;
}

void t2u_context_process_udp(int sock, short, void *arg)
{
    auto *context = static_cast<t2u_event *>(arg)->context_;
    uint8_t buffer[T2U_MAX_DATAGRAM];
    // The datagrams waiting are taken together: one pass of the loop for each would let a peer's
    // windows of many sessions outrun this end, and what the socket cannot hold is lost. The bound
    // gives the TCP connections their turn.
    for (int i = 0; i < T2U_DATAGRAMS_PER_WAKEUP; ++i) {
        // MSG_DONTWAIT is essential: the loop reads until the socket is empty, and a blocking read
        // would then hold up every forward on the runner thread.
        const ssize_t n = recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 1) {
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                return; // nothing more waiting
            }
            // A connected UDP socket can report, for example, ECONNREFUSED when the peer's port is
            // closed. That ends this wake-up only; the context and its sessions stay.
            T2U_LOG(T2U_LOG_ERROR, "recv from udp socket failed, context: %p", static_cast<void *>(context));
            return;
        }
        // Counted before parsing, so datagrams of a foreign format also raise this counter and
        // refresh last_in_ms_. packets_in_ rises only for those that parse.
        ++context->datagrams_in_;
        context->last_in_ms_ = t2u_runner_now_ms(context->runner_);
        t2u_context_handle_datagram(context, buffer, static_cast<size_t>(n));
    }
}

// Must run on the runner thread, since it changes rules and sessions without a lock. The packet's
// type is read only once the parser has not called the datagram malformed.
void t2u_context_handle_datagram(t2u_context *context, const uint8_t *data, size_t len)
{
    t2u_packet packet;
    const t2u_parse_result parsed = t2u_parse_packet(data, len, &packet);
    if (parsed == T2U_PARSE_MALFORMED) {
        T2U_LOG(T2U_LOG_WARNING, "recv unknown packet from context: %p", static_cast<void *>(context));
        return;
    }
    if (parsed == T2U_PARSE_UNKNOWN_TYPE) {
        T2U_LOG(T2U_LOG_WARNING, "recv unknown packet from context: %p, type: %d", static_cast<void *>(context),
                packet.header_.type_);
        return;
    }
    context->packets_in_.fetch_add(1, std::memory_order_relaxed);
    const uint64_t handle = packet.header_.handle_;
    switch (packet.header_.type_) {
    case T2U_CONNECT_REQUEST:
        HandleConnectRequest(context, packet);
        break;
    case T2U_CONNECT_RESPONSE:
        HandleConnectResponse(context, packet);
        break;
    case T2U_CLOSE: {
        // A close for no session is dropped without a word: the session may have ended here first.
        t2u_session *session = t2u_find_session(context, handle, true);
        if (session != nullptr) {
            T2U_LOG(T2U_LOG_PROGRESS, "close session:%p, as peer already closed.", static_cast<void *>(session));
            // The session must not be touched after this call.
            t2u_delete_connected_session(session, true);
        }
        break;
    }
    case T2U_DATA_REQUEST:
    case T2U_DATA_RESPONSE:
    case T2U_RETRANS_REQUEST: {
        // Only connected sessions are searched, by the full handle. Data for a session that is
        // still connecting is therefore logged and dropped here.
        t2u_session *session = t2u_find_session(context, handle, true);
        if (session == nullptr) {
            T2U_LOG(T2U_LOG_WARNING, "no session match the handle: %llu", static_cast<unsigned long long>(handle));
            break;
        }
        t2u_session_handle_data_packet(session, packet);
        break;
    }
    default:
        break;
    }
}

// Pass a null session for a packet that should not count as session activity. The stamp is in
// whole seconds, so 12,999 ms is stored as 12, and it is set whether or not the datagram gets
// through.
void t2u_context_send(t2u_context *context, const uint8_t *data, size_t len, t2u_session *session)
{
    if (session != nullptr) {
        session->last_activity_s_ = t2u_runner_now_ms(context->runner_) / 1000;
    }
    ++context->datagrams_out_;
    t2u_send(context->sock_, data, len); // a datagram lost here is one lost on the path
}

namespace {

void DescribeSessions(const t2u_rule *rule, const rbtree *sessions, uint64_t now, std::string *text)
{
    // Indexed by state_, so the order must match the state values, and a new state needs its entry
    // here.
    static const char *const kStates[] = {"", "connecting", "connected", "closing"};
    for (rbtree_node *n = rbtree_first(sessions); n != nullptr; n = rbtree_next(n)) {
        const auto *session = static_cast<const t2u_session *>(n->value);
        char line[320];
        int used = std::snprintf(line, sizeof line, "  %s session %llu %s for %llu ms, peer %s, sent up to %u",
                                 rule->service_.c_str(), static_cast<unsigned long long>(session->handle_),
                                 kStates[session->state_], static_cast<unsigned long long>(now - session->created_ms_),
                                 session->peer_heard_ ? "heard" : "not heard", session->send_seq_);
        if (rbtree_node *oldest = rbtree_first(session->messages_); oldest != nullptr && used > 0) {
            const auto *m = static_cast<const t2u_message *>(oldest->value);
            used += std::snprintf(line + used, sizeof line - static_cast<size_t>(used),
                                  ", %u unanswered from %u (sent %llu times, first %llu ms ago)", session->send_count_,
                                  m->seq_, static_cast<unsigned long long>(m->sends_),
                                  static_cast<unsigned long long>(now - m->first_sent_ms_));
        }
        if (used > 0 && static_cast<size_t>(used) < sizeof line) {
            std::snprintf(line + used, sizeof line - static_cast<size_t>(used),
                          ", received up to %u, %u held back%s%s\n", session->recv_seq_, session->held_count_,
                          session->read_ended_ ? ", local end closed" : "", session->blocked_ ? ", write blocked" : "");
        }
        *text += line;
    }
}

} // namespace

// Takes no lock and walks live trees, so it must run on the runner thread, as DescribeStep does.
std::string t2u_context_describe(const t2u_context *context)
{
    const uint64_t now = t2u_runner_now_ms(context->runner_);
    char head[256];
    // Before the first datagram last_in_ms_ holds no arrival time, so the line then shows "(none)
    // 0 ms ago" in place of a difference.
    std::snprintf(head, sizeof head,
                  "tunnel of %llu ms: %llu datagrams sent, %llu received, the last %s%llu ms ago, %u sessions\n",
                  static_cast<unsigned long long>(now - context->created_ms_),
                  static_cast<unsigned long long>(context->datagrams_out_),
                  static_cast<unsigned long long>(context->datagrams_in_), context->datagrams_in_ == 0 ? "(none) " : "",
                  static_cast<unsigned long long>(context->datagrams_in_ == 0 ? 0 : now - context->last_in_ms_),
                  context->session_count_);
    std::string text = head;
    for (rbtree_node *n = rbtree_first(context->rules_); n != nullptr; n = rbtree_next(n)) {
        const auto *rule = static_cast<const t2u_rule *>(n->value);
        DescribeSessions(rule, rule->connecting_, now, &text);
        DescribeSessions(rule, rule->connected_, now, &text);
    }
    return text;
}

// The flag picks both the tree and the kind of key: the full handle for connected sessions, the
// requester's number for connecting ones. Each rule costs one lookup and the first match wins, so
// handles must be unique across all rules of the forward and not just within one.
t2u_session *t2u_find_session(t2u_context *context, uint64_t handle, bool connected)
{
    for (rbtree_node *n = rbtree_first(context->rules_); n != nullptr; n = rbtree_next(n)) {
        const auto *rule = static_cast<const t2u_rule *>(n->value);
        auto *session =
            static_cast<t2u_session *>(rbtree_lookup(connected ? rule->connected_ : rule->connecting_, &handle));
        if (session != nullptr) {
            return session;
        }
    }
    return nullptr;
}
