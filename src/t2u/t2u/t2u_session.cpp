// Sessions: handles, the opening hand-shake with its retries, the idle time-out, the closing state
// and the ways a session ends.
#include "t2u_session.h"

#include <event2/event.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "t2u_context.h"
#include "t2u_log.h"
#include "t2u_net.h"
#include "t2u_rule.h"

namespace {

uint32_t g_session_counter = 0; // runner thread only

t2u_context *ContextOf(const t2u_session *session)
{
    return session->rule_->context_;
}

uint64_t Option(const t2u_session *session, int option)
{
    return t2u_context_option(ContextOf(session), option);
}

unsigned long long Handle(const t2u_session *session)
{
    return static_cast<unsigned long long>(session->handle_);
}

// Frees a session that sits in neither map.
void FreeSession(t2u_session *session)
{
    t2u_event_delete(session->ev_);
    t2u_close_socket(session->sock_);
    rbtree_free(session->messages_);
    rbtree_free(session->held_back_);
    delete session;
}

void SessionIdleTimeoutCb(void *arg)
{
    t2u_session *session = static_cast<t2u_event *>(arg)->session_;
    const auto now = static_cast<int64_t>(t2u_runner_now_ms(ContextOf(session)->runner_) / 1000);
    const auto last = static_cast<int64_t>(session->last_activity_s_);
    const auto idle = static_cast<int64_t>(Option(session, T2U_OPTION_IDLE_S));
    if (last < now && now - last > idle) {
        T2U_LOG(T2U_LOG_WARNING, "delete timeout session: %p", static_cast<void *>(session));
        t2u_delete_connected_session(session, false);
        return;
    }
    const int64_t wait_s = std::max<int64_t>(1, idle + last - now);
    t2u_timer_arm(&session->ev_->timer_, static_cast<uint64_t>(wait_s) * 1000u);
}

// A session that just connected: reading its TCP connection and its idle timer start.
bool StartConnected(t2u_session *session)
{
    t2u_event *ev = session->ev_;
    t2u_timer_cancel(&ev->timer_);
    t2u_event_free_slot(&ev->extra_event_);
    session->state_ = T2U_SESSION_CONNECTED;
    if (!t2u_event_read(ev, session->sock_, t2u_session_process_tcp)) {
        return false;
    }
    t2u_timer_init(&ev->timer_, ev->runner_, SessionIdleTimeoutCb, ev);
    t2u_timer_arm(&ev->timer_, Option(session, T2U_OPTION_IDLE_S) * 1000u);
    T2U_LOG(T2U_LOG_PROGRESS, "connect for session: %p with handle: %llu success. sock: %d",
            static_cast<void *>(session), Handle(session), session->sock_);
    return true;
}

// Moves a session that connected from the connecting map to the connected map under handle.
bool MoveToConnected(t2u_session *session, uint64_t handle)
{
    t2u_rule *rule = session->rule_;
    rbtree_remove(rule->connecting_, &session->handle_);
    session->handle_ = handle;
    if (rbtree_insert(rule->connected_, &session->handle_, session) != 0) {
        T2U_LOG(T2U_LOG_ERROR, "session handle %llu already connected", Handle(session));
        FreeSession(session);
        return false;
    }
    return true;
}

void ConnectingSessionTimeoutCb(void *arg)
{
    t2u_session *session = static_cast<t2u_event *>(arg)->session_;
    const uint64_t attempts = Option(session, T2U_OPTION_CONNECT_ATTEMPTS);
    const uint64_t retry_ms = Option(session, T2U_OPTION_RETRY_MS);
    ++session->connect_attempts_;
    if (session->connect_attempts_ < attempts) {
        t2u_timer_arm(&session->ev_->timer_, retry_ms);
        if (session->rule_->mode_ == T2U_RULE_LISTEN) {
            t2u_session_send_connect(session);
        }
        return;
    }
    T2U_LOG(T2U_LOG_WARNING, "timeout for accept session connection, session: %lu, retry: %lu, delay: %lums",
            static_cast<unsigned long>(session->handle_), static_cast<unsigned long>(attempts),
            static_cast<unsigned long>(retry_ms));
    t2u_session_delete(session);
}

// The responder's TCP connect to the rule's target has completed, well or not.
void SessionConnectSuccessCb(evutil_socket_t sock, short, void *arg)
{
    t2u_session *session = static_cast<t2u_event *>(arg)->session_;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        T2U_LOG(T2U_LOG_WARNING, "connect for session: %p with handle: %llu failed.", static_cast<void *>(session),
                Handle(session));
        t2u_session_delete(session);
        return;
    }
    if (!MoveToConnected(session, session->handle_)) {
        return;
    }
    session->send_seq_ = 0;
    t2u_session_send_connect_response(session);
    if (!StartConnected(session)) {
        t2u_delete_connected_session(session, false);
    }
}

// Bytes read from the TCP connection. This end carries no stream data: the session ends with a close
// packet rather than lose the bytes.
void SessionReadData(t2u_session *session, const uint8_t *, size_t len)
{
    T2U_LOG(T2U_LOG_ERROR, "no data path for session: %p, %zu bytes read", static_cast<void *>(session), len);
    t2u_delete_connected_session(session, false);
}

} // namespace

uint32_t t2u_next_session_number(uint32_t *counter)
{
    if (++*counter == 0) {
        ++*counter;
    }
    return *counter;
}

t2u_session *t2u_add_connecting_session(t2u_rule *rule, int sock, uint32_t peer_handle)
{
    t2u_runner *runner = rule->context_->runner_;
    auto *session = new (std::nothrow) t2u_session;
    if (session == nullptr) {
        t2u_close_socket(sock);
        return nullptr;
    }
    const uint32_t number = t2u_next_session_number(&g_session_counter);
    session->rule_ = rule;
    session->sock_ = sock;
    session->handle_ = peer_handle != 0 ? t2u_make_handle(number, peer_handle) : number;
    session->state_ = T2U_SESSION_CONNECTING;
    session->messages_ = rbtree_new(rbtree_compare_u32);
    session->held_back_ = rbtree_new(rbtree_compare_u32);
    session->ev_ = t2u_event_new(runner, ConnectingSessionTimeoutCb);
    if (session->messages_ == nullptr || session->held_back_ == nullptr || session->ev_ == nullptr) {
        FreeSession(session);
        return nullptr;
    }
    T2U_LOG(T2U_LOG_PROGRESS, "create new session %p handle: %llu, sock :%d", static_cast<void *>(session),
            Handle(session), sock);
    t2u_event *ev = session->ev_;
    ev->context_ = rule->context_;
    ev->rule_ = rule;
    ev->session_ = session;
    t2u_timer_arm(&ev->timer_, Option(session, T2U_OPTION_RETRY_MS));
    if (rule->mode_ == T2U_RULE_CONNECT) {
        ev->extra_event_ = event_new(runner->base_, sock, EV_WRITE, SessionConnectSuccessCb, ev);
        if (ev->extra_event_ == nullptr || event_add(ev->extra_event_, nullptr) != 0) {
            FreeSession(session);
            return nullptr;
        }
        T2U_LOG(T2U_LOG_PROGRESS, "add extra event for connecting session: %p handle: %llu sock: %d",
                static_cast<void *>(session), Handle(session), sock);
    }
    if (rbtree_insert(rule->connecting_, &session->handle_, session) != 0) {
        FreeSession(session);
        return nullptr;
    }
    if (!t2u_session_send_connect(session)) {
        return nullptr;
    }
    T2U_LOG(T2U_LOG_PROGRESS, "add connecting session: %p to rule: %p", static_cast<void *>(session),
            static_cast<void *>(rule));
    return session;
}

bool t2u_session_send_connect(t2u_session *session)
{
    t2u_rule *rule = session->rule_;
    if (rule->mode_ == T2U_RULE_LISTEN) {
        session->send_seq_ = 0;
        t2u_session_send(session, t2u_build_connect_request(session->handle_, rule->service_.c_str()));
        return true;
    }
    if (connect(session->sock_, reinterpret_cast<const sockaddr *>(&rule->target_), sizeof rule->target_) != 0 &&
        errno != EINPROGRESS) {
        T2U_LOG(T2U_LOG_ERROR, "connect socket failed");
        t2u_session_delete(session);
        return false;
    }
    return true;
}

void t2u_session_send_connect_response(t2u_session *session)
{
    t2u_session_send(session, t2u_build_connect_response(session->handle_, 0));
}

void t2u_session_handle_connect_response(t2u_session *session, const t2u_packet &packet)
{
    uint32_t result = 0;
    if (!t2u_packet_value(packet, &result)) {
        T2U_LOG(T2U_LOG_WARNING, "recv unknown packet from context: %p, type: %d",
                static_cast<void *>(ContextOf(session)), packet.header_.type_);
        return;
    }
    if (result != 0) {
        T2U_LOG(T2U_LOG_WARNING, "connect for session: %p with handle: %llu failed.", static_cast<void *>(session),
                Handle(session));
        t2u_session_delete(session);
        return;
    }
    if (!MoveToConnected(session, packet.header_.handle_)) {
        return;
    }
    if (!StartConnected(session)) {
        t2u_delete_connected_session(session, false);
    }
}

void t2u_session_send(t2u_session *session, const std::vector<uint8_t> &packet)
{
    t2u_context_send(ContextOf(session), packet.data(), packet.size(), session);
}

void t2u_delete_connected_session(t2u_session *session, bool closed_by_peer)
{
    t2u_event_delete(session->ev_);
    session->ev_ = nullptr;
    if (!closed_by_peer) {
        t2u_session_send(session, t2u_build_close(session->handle_));
    }
    const int sock = session->sock_;
    t2u_close_socket(sock);
    session->sock_ = -1;
    T2U_LOG(T2U_LOG_PROGRESS, "session end with %d send buffers.", static_cast<int>(session->send_count_));
    T2U_LOG(T2U_LOG_PROGRESS, "session end with %d recv buffers.", static_cast<int>(session->held_count_));
    rbtree_remove(session->rule_->connected_, &session->handle_);
    T2U_LOG(T2U_LOG_PROGRESS, "delete connected session: %p, sock: %d", static_cast<void *>(session), sock);
    FreeSession(session);
}

void t2u_session_delete(t2u_session *session)
{
    rbtree_remove(session->rule_->connecting_, &session->handle_);
    FreeSession(session);
}

void t2u_session_mark_closing(t2u_session *session)
{
    session->state_ = T2U_SESSION_CLOSING;
    t2u_session_check_closing(session);
}

bool t2u_session_check_closing(t2u_session *session)
{
    if (session->state_ != T2U_SESSION_CLOSING || session->messages_->root != nullptr ||
        session->held_back_->root != nullptr) {
        return false;
    }
    t2u_delete_connected_session(session, false);
    return true;
}

void t2u_session_process_tcp(int sock, short, void *arg)
{
    t2u_session *session = static_cast<t2u_event *>(arg)->session_;
    if (session->send_count_ >= Option(session, T2U_OPTION_WINDOW)) {
        T2U_LOG(T2U_LOG_PROGRESS, "data not confirmed, disable event for session: %p %d", static_cast<void *>(session),
                static_cast<int>(session->send_count_));
        t2u_event_free_slot(&session->ev_->event_);
        return;
    }
    uint8_t buffer[T2U_MAX_PAYLOAD];
    const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
    if (n > 0) {
        SessionReadData(session, buffer, static_cast<size_t>(n));
        return;
    }
    const int err = n < 0 ? errno : 0;
    if (n < 0 && (err == EINTR || err == EAGAIN || err == EWOULDBLOCK)) {
        T2U_LOG(T2U_LOG_ERROR, "recv failed on socket %d, blocked ...", sock);
        return;
    }
    // The local peer closed (0 bytes) or the connection failed.
    T2U_LOG(T2U_LOG_ERROR, "recv failed on socket %d, read_bytes(%d). %d", sock, static_cast<int>(n), err);
    t2u_delete_connected_session(session, false);
}

void t2u_session_handle_data_packet(t2u_session *session, const t2u_packet &packet)
{
    if (packet.header_.type_ == T2U_DATA_REQUEST) {
        t2u_session_handle_data_request(session, packet);
        return;
    }
    // Data responses and retransmit requests name a stored data request by its sequence number.
    const uint32_t seq = packet.header_.seq_;
    if (rbtree_lookup(session->messages_, &seq) == nullptr) {
        T2U_LOG(T2U_LOG_WARNING, "no message match the seq: %d", static_cast<int>(seq));
    }
}

void t2u_session_handle_data_request(t2u_session *session, const t2u_packet &packet)
{
    // Stream data from the peer cannot be delivered by this end: end the session rather than lose it.
    T2U_LOG(T2U_LOG_ERROR, "no data path for session: %p, data request %u dropped", static_cast<void *>(session),
            packet.header_.seq_);
    t2u_delete_connected_session(session, false);
}
