// Sessions: handles, the opening hand-shake with its retries, the idle time-out, the closing state
// and the ways a session ends.
#include "t2u_session.h"

#include <event2/event.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "t2u_context.h"
#include "t2u_log.h"
#include "t2u_message.h"
#include "t2u_net.h"
#include "t2u_rule.h"

namespace {

uint32_t g_session_counter = 0; // runner thread only

void ReaskTimeoutCb(void *arg);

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

// Drops the stored requests with their timers and the held-back copies.
void DropBuffers(t2u_session *session)
{
    if (session->messages_ != nullptr) {
        while (session->messages_->root != nullptr) {
            auto *message = static_cast<t2u_message *>(session->messages_->root->value);
            rbtree_remove(session->messages_, &message->seq_);
            t2u_free_request_message(message);
        }
    }
    if (session->held_back_ != nullptr) {
        while (session->held_back_->root != nullptr) {
            auto *held = static_cast<t2u_held_request *>(session->held_back_->root->value);
            rbtree_remove(session->held_back_, &held->seq_);
            delete held;
        }
    }
}

// Frees a session that sits in neither map.
void FreeSession(t2u_session *session)
{
    if (session->reask_timer_.runner_ != nullptr) {
        t2u_timer_cancel(&session->reask_timer_);
    }
    --session->rule_->context_->session_count_;
    t2u_event_delete(session->ev_);
    t2u_close_socket(session->sock_);
    DropBuffers(session);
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
    if (!session->peer_heard_) {
        T2U_LOG(T2U_LOG_WARNING, "delete unconfirmed session: %p handle: %llu", static_cast<void *>(session),
                Handle(session));
        t2u_delete_connected_session(session, false);
        return;
    }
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
    // A responder is confirmed by the peer's first packet after its response; until then it is
    // held no longer than the requester keeps asking.
    session->peer_heard_ = session->rule_->mode_ != T2U_RULE_CONNECT;
    t2u_timer_arm(&ev->timer_, session->peer_heard_ ? Option(session, T2U_OPTION_IDLE_S) * 1000u
                                                    : t2u_context_connect_budget_ms(ContextOf(session)));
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

// The delay before the requester's next connect request: T2U_FIRST_CONNECT_RETRY_MS doubled per
// request already repeated, at most option 1, never past the give-up time.
uint64_t NextConnectDelay(const t2u_session *session, uint64_t now)
{
    const uint64_t retry_ms = Option(session, T2U_OPTION_RETRY_MS);
    uint64_t delay = T2U_FIRST_CONNECT_RETRY_MS;
    for (uint64_t i = 0; i < session->connect_attempts_ && delay < retry_ms; ++i) {
        delay *= 2;
    }
    delay = std::min(delay, retry_ms);
    if (session->rule_->mode_ != T2U_RULE_LISTEN) {
        delay = session->connect_give_up_ms_ - now; // a responder only waits for its TCP connect
    }
    return std::min(delay, session->connect_give_up_ms_ - now);
}

void ConnectingSessionTimeoutCb(void *arg)
{
    t2u_session *session = static_cast<t2u_event *>(arg)->session_;
    const uint64_t now = t2u_runner_now_ms(ContextOf(session)->runner_);
    ++session->connect_attempts_;
    if (now < session->connect_give_up_ms_) {
        t2u_timer_arm(&session->ev_->timer_, NextConnectDelay(session, now));
        if (session->rule_->mode_ == T2U_RULE_LISTEN) {
            t2u_session_send_connect(session);
        }
        return;
    }
    T2U_LOG(T2U_LOG_WARNING, "timeout for accept session connection, session: %lu, retry: %lu, delay: %lums",
            static_cast<unsigned long>(session->handle_),
            static_cast<unsigned long>(Option(session, T2U_OPTION_CONNECT_ATTEMPTS)),
            static_cast<unsigned long>(Option(session, T2U_OPTION_RETRY_MS)));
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
    ++rule->context_->session_count_;
    session->rule_ = rule;
    session->sock_ = sock;
    session->handle_ = peer_handle != 0 ? t2u_make_handle(number, peer_handle) : number;
    session->state_ = T2U_SESSION_CONNECTING;
    session->rtt_ = rule->context_->rtt_hint_;
    session->rtt_sent_ = rule->context_->rtt_hint_sent_;
    session->rtt_.backoff_ = 0;
    session->loss_ = rule->context_->loss_hint_;
    // The last session's copying goes on while the loss stays above the keeping bound, as within a
    // session; its span alone would carry copies over a path found clean again, session after session.
    session->copying_ =
        session->loss_ > (rule->context_->copying_hint_ ? T2U_KEEP_COPYING_ABOVE_LOSS : T2U_COPY_ABOVE_LOSS);
    session->copy_until_ = T2U_COPY_REQUESTS;
    session->messages_ = rbtree_new(rbtree_compare_u32);
    session->held_back_ = rbtree_new(rbtree_compare_u32);
    session->ev_ = t2u_event_new(runner, ConnectingSessionTimeoutCb);
    t2u_timer_init(&session->reask_timer_, runner, ReaskTimeoutCb, session);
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
    const uint64_t now = t2u_runner_now_ms(runner);
    session->created_ms_ = now;
    session->connect_give_up_ms_ = now + t2u_context_connect_budget_ms(rule->context_);
    t2u_timer_arm(&ev->timer_, NextConnectDelay(session, now));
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
    ++session->responses_sent_;
    session->response_sent_ms_ = t2u_runner_now_ms(ContextOf(session)->runner_);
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
    const uint64_t now = t2u_runner_now_ms(ContextOf(session)->runner_);
    session->connect_wait_ms_ = now - session->created_ms_;
    if (!MoveToConnected(session, packet.header_.handle_)) {
        return;
    }
    if (session->connect_attempts_ == 0) { // the answer to the one request sent
        t2u_session_sample_opening(session, session->connect_wait_ms_);
    }
    if (!StartConnected(session)) {
        t2u_delete_connected_session(session, false);
    }
}

void t2u_session_sample_opening(t2u_session *session, uint64_t sample_ms)
{
    if (sample_ms < Option(session, T2U_OPTION_RETRY_MS)) {
        t2u_session_sample_rtt(session, sample_ms);
    }
}

void t2u_session_sample_rtt(t2u_session *session, uint64_t sample_ms)
{
    if (!session->rtt_sent_) { // the first sample of its own requests replaces what asks gave
        session->rtt_ = t2u_rtt{};
        session->rtt_sent_ = true;
    }
    t2u_rtt_sample(&session->rtt_, sample_ms);
    ContextOf(session)->rtt_hint_ = session->rtt_;
    ContextOf(session)->rtt_hint_sent_ = true;
}

void t2u_session_send(t2u_session *session, const std::vector<uint8_t> &packet)
{
    t2u_context_send(ContextOf(session), packet.data(), packet.size(), session);
}

void t2u_session_trace_wait(const t2u_session *session, const t2u_wait_trace &w)
{
    T2U_LOG(T2U_LOG_WARNING,
            "session %llu: request %u waited %llu ms for its answer: sent %llu times (timer %u, asked %u, fast %u), "
            "put off %u times, first resent after %llu ms, last sent %llu ms before the answer, resend timeout %llu "
            "ms, behind request %u",
            Handle(session), w.seq_, static_cast<unsigned long long>(w.wait_ms_),
            static_cast<unsigned long long>(w.sends_), w.timer_sends_, w.asked_sends_, w.fast_sends_, w.deferred_,
            static_cast<unsigned long long>(w.first_resend_ms_), static_cast<unsigned long long>(w.last_send_ms_),
            static_cast<unsigned long long>(w.last_timeout_ms_), w.behind_);
}

void t2u_delete_connected_session(t2u_session *session, bool closed_by_peer)
{
    t2u_event_delete(session->ev_);
    session->ev_ = nullptr;
    if (!closed_by_peer) {
        const std::vector<uint8_t> close = t2u_build_close(session->handle_);
        for (int i = 0; i < T2U_CLOSE_COPIES; ++i) {
            t2u_session_send(session, close);
        }
    }
    const int sock = session->sock_;
    t2u_close_socket(sock);
    session->sock_ = -1;
    if (session->longest_wait_.wait_ms_ >= T2U_TRACE_WAIT_MS) {
        t2u_session_trace_wait(session, session->longest_wait_);
    }
    if (session->longest_gap_ms_ >= T2U_TRACE_WAIT_MS || session->connect_wait_ms_ >= T2U_TRACE_WAIT_MS) {
        T2U_LOG(T2U_LOG_WARNING, "session %llu: missing request %u asked for during %llu ms; connected after %llu ms",
                Handle(session), session->longest_gap_seq_, static_cast<unsigned long long>(session->longest_gap_ms_),
                static_cast<unsigned long long>(session->connect_wait_ms_));
    }
    T2U_LOG(T2U_LOG_PROGRESS, "session end with %d send buffers.", static_cast<int>(session->send_count_));
    T2U_LOG(T2U_LOG_PROGRESS, "session end with %d recv buffers.", static_cast<int>(session->held_count_));
    rbtree_remove(session->rule_->connected_, &session->handle_);
    T2U_LOG(T2U_LOG_PROGRESS, "delete connected session: %p, sock: %d", static_cast<void *>(session), sock);
    FreeSession(session);
}

bool t2u_session_take_resend(t2u_session *session)
{
    const uint64_t now = t2u_runner_now_ms(ContextOf(session)->runner_);
    const uint64_t round = t2u_rtt_round_trip(session->rtt_, Option(session, T2U_OPTION_RETRY_MS));
    if (!session->resend_round_started_ || now - session->resend_round_ms_ >= round) {
        session->resend_round_started_ = true; // the first resend starts the first round trip
        session->resend_round_ms_ = now;
        session->resends_in_round_ = 0;
    }
    if (session->resends_in_round_ >= Option(session, T2U_OPTION_WINDOW)) {
        return false;
    }
    ++session->resends_in_round_;
    return true;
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
        session->held_back_->root != nullptr || session->blocked_) {
        return false;
    }
    t2u_delete_connected_session(session, false);
    return true;
}


/* ---- the byte stream ---- */

namespace {

void CountRead(t2u_session *session, size_t n)
{
    ContextOf(session)->bytes_read_.fetch_add(n, std::memory_order_relaxed);
}

void CountWritten(t2u_session *session, size_t n)
{
    ContextOf(session)->bytes_written_.fetch_add(n, std::memory_order_relaxed);
}

enum class WriteResult {
    kWritten, // every byte is in the connection
    kBlocked, // the rest waits in blocked_rest_ for a write event
    kFailed,  // the connection is gone: the session is marked closing, maybe already ended
};

void SessionWritableCb(evutil_socket_t, short, void *arg);

// Waits for room in the TCP connection for the rest of the blocked request.
void WaitWritable(t2u_session *session)
{
    t2u_event *ev = session->ev_;
    if (ev->extra_event_ == nullptr) {
        ev->extra_event_ = event_new(ev->runner_->base_, session->sock_, EV_WRITE, SessionWritableCb, ev);
    }
    if (ev->extra_event_ == nullptr || event_add(ev->extra_event_, nullptr) != 0) {
        T2U_LOG(T2U_LOG_ERROR, "no write event for session: %p", static_cast<void *>(session));
    }
}

// One non-blocking write of the last rest_len bytes of request seq's payload (len bytes in all).
// Bytes the connection cannot take now are kept and written when it has room; the request is
// answered only once all of them are written, with its whole length, so a lost answer can never
// make the sender repeat bytes already written.
WriteResult WritePayload(t2u_session *session, uint32_t seq, const uint8_t *rest, size_t rest_len, size_t len)
{
    const ssize_t n = t2u_send(session->sock_, rest, rest_len);
    const int err = errno;
    if (n > 0) {
        CountWritten(session, static_cast<size_t>(n));
    }
    if (n >= 0 && static_cast<size_t>(n) == rest_len) {
        session->blocked_ = false;
        session->blocked_rest_.clear();
        t2u_session_send_data_response(session, seq, static_cast<int32_t>(len));
        ++session->recv_seq_;
        return WriteResult::kWritten;
    }
    if (n > 0 || (n < 0 && (err == EAGAIN || err == EWOULDBLOCK))) {
        const size_t taken = static_cast<size_t>(std::max<ssize_t>(n, 0));
        T2U_LOG(T2U_LOG_WARNING, "Application performance issue. send on socket blocked, %d != %d",
                static_cast<int>(len - rest_len + taken), static_cast<int>(len));
        std::vector<uint8_t> kept(rest + taken, rest + rest_len);
        session->blocked_rest_.swap(kept);
        session->blocked_ = true;
        session->blocked_seq_ = seq;
        session->blocked_len_ = static_cast<uint32_t>(len);
        WaitWritable(session);
        return WriteResult::kBlocked;
    }
    session->blocked_ = false;
    session->blocked_rest_.clear();
    t2u_session_send_data_response(session, seq, -1);
    T2U_LOG(T2U_LOG_WARNING, "send on session: %p failed. error: %d", static_cast<void *>(session), n < 0 ? err : 0);
    t2u_session_mark_closing(session);
    return WriteResult::kFailed;
}

// Writes the held-back requests that are next in order, then runs the closing check. False when
// the session has ended.
bool DeliverHeldBack(t2u_session *session)
{
    for (;;) {
        const uint32_t next = session->recv_seq_ + 1;
        auto *held = static_cast<t2u_held_request *>(rbtree_lookup(session->held_back_, &next));
        if (held == nullptr) {
            break;
        }
        rbtree_remove(session->held_back_, &held->seq_);
        --session->held_count_;
        const size_t len = held->datagram_.size() - T2U_OVERHEAD;
        const WriteResult r = WritePayload(session, held->seq_, held->datagram_.data() + T2U_HEADER_LEN, len, len);
        if (r == WriteResult::kWritten && held->copied_) {
            t2u_session_send_data_response(session, held->seq_, static_cast<int32_t>(len));
        }
        delete held;
        if (r == WriteResult::kFailed) {
            return false; // marked closing; it may have ended
        }
        if (r == WriteResult::kBlocked) {
            return true;
        }
    }
    return !t2u_session_check_closing(session);
}

void SessionWritableCb(evutil_socket_t, short, void *arg)
{
    t2u_session *session = static_cast<t2u_event *>(arg)->session_;
    if (!session->blocked_) {
        return;
    }
    const std::vector<uint8_t> rest = session->blocked_rest_; // the write replaces blocked_rest_
    if (WritePayload(session, session->blocked_seq_, rest.data(), rest.size(), session->blocked_len_) ==
        WriteResult::kWritten) {
        DeliverHeldBack(session);
    }
}

// The pace of re-asks: about two round trips, measured on the asks themselves when the session
// has asked before, else on its own requests, else the retry interval.
uint64_t ReaskInterval(const t2u_session *session)
{
    return t2u_rtt_reask(session->ask_rtt_.measured_ ? session->ask_rtt_ : session->rtt_,
                         Option(session, T2U_OPTION_RETRY_MS));
}

// A request that arrives after one ask for it gives the asks' round trip (Karn's rule: not after
// several asks, which one it answers is unknown).
void SampleAsk(t2u_session *session, uint32_t seq)
{
    const auto asked = session->asked_.find(seq);
    if (asked != session->asked_.end()) {
        const uint64_t open_ms = t2u_runner_now_ms(ContextOf(session)->runner_) - asked->second.first_ms_;
        if (open_ms > session->longest_gap_ms_) {
            session->longest_gap_ms_ = open_ms;
            session->longest_gap_seq_ = seq;
        }
    }
    if (asked != session->asked_.end() && asked->second.count_ == 1) {
        t2u_rtt_sample(&session->ask_rtt_, t2u_runner_now_ms(ContextOf(session)->runner_) - asked->second.first_ms_);
        asked->second.count_ = 2; // a copy of the same request gives no second sample
        // An end that has only received knows the round trip from its asks alone: its first sends
        // (an answer's bytes, a new session's) time out after it rather than the retry interval.
        t2u_context *context = ContextOf(session);
        if (!context->rtt_hint_sent_) {
            context->rtt_hint_ = session->ask_rtt_;
        }
        if (!session->rtt_sent_) {
            const uint32_t backoff = session->rtt_.backoff_;
            session->rtt_ = session->ask_rtt_;
            session->rtt_.backoff_ = backoff;
        }
    }
}

// Asks for each missing request between the receive point and upto (at most a window ahead) that
// was never asked for, or, with due_only, that was last asked for a re-ask interval ago. The asks
// of requests now written are forgotten; while a gap stays open the re-ask timer runs.
void AskForGaps(t2u_session *session, uint32_t upto, bool due_only)
{
    const uint32_t window = static_cast<uint32_t>(Option(session, T2U_OPTION_WINDOW));
    const uint64_t now = t2u_runner_now_ms(ContextOf(session)->runner_);
    const uint64_t reask = ReaskInterval(session);
    for (auto it = session->asked_.begin(); it != session->asked_.end();) {
        it = static_cast<int32_t>(it->first - session->recv_seq_) <= 0 ? session->asked_.erase(it) : std::next(it);
    }
    const uint32_t span = std::min(upto - session->recv_seq_, window);
    uint64_t due = UINT64_MAX;
    for (uint32_t i = 1; i < span; ++i) {
        const uint32_t s = session->recv_seq_ + i;
        if (rbtree_lookup(session->held_back_, &s) != nullptr || (session->blocked_ && s == session->blocked_seq_)) {
            continue;
        }
        t2u_ask &ask = session->asked_[s];
        if (ask.count_ == 0 || (due_only && now - ask.last_ms_ >= reask)) {
            t2u_session_send(session, t2u_build_retrans_request(session->handle_, s));
            ask.first_ms_ = ask.count_++ == 0 ? now : ask.first_ms_;
            ask.last_ms_ = now;
        }
        due = std::min(due, ask.last_ms_ + reask);
    }
    // The re-ask timer runs to the first ask that falls due, so none waits a second interval.
    if (session->held_back_->root != nullptr && due != UINT64_MAX &&
        (!session->reask_timer_.armed_ || session->reask_timer_.pos_->first > due)) {
        t2u_timer_arm(&session->reask_timer_, due > now ? due - now : 0);
    }
}

// The highest sequence held back behind a gap.
uint32_t HighestHeld(const t2u_session *session)
{
    uint32_t highest = session->recv_seq_;
    for (rbtree_node *n = rbtree_first(session->held_back_); n != nullptr; n = rbtree_next(n)) {
        const uint32_t seq = static_cast<const t2u_held_request *>(n->value)->seq_;
        if (static_cast<int32_t>(seq - highest) > 0) {
            highest = seq;
        }
    }
    return highest;
}

// Asks again for what is still missing while requests wait behind it.
void ReaskTimeoutCb(void *arg)
{
    auto *session = static_cast<t2u_session *>(arg);
    if (session->held_back_->root == nullptr) {
        session->asked_.clear();
        return;
    }
    AskForGaps(session, HighestHeld(session), true);
}

} // namespace

void t2u_session_send_data_response(t2u_session *session, uint32_t seq, int32_t value)
{
    t2u_session_send(session, t2u_build_data_response(session->handle_, seq, value));
}

namespace {

// One read of the TCP connection into a data request, or the pause of a full window. True when a
// request was made and the connection may hold more; false when reading stops for now or for good
// (the session may have ended).
bool ReadIntoRequest(t2u_session *session, int sock)
{
    if (session->send_count_ >= Option(session, T2U_OPTION_WINDOW)) {
        T2U_LOG(T2U_LOG_PROGRESS, "data not confirmed, disable event for session: %p %d", static_cast<void *>(session),
                static_cast<int>(session->send_count_));
        t2u_event_free_slot(&session->ev_->event_);
        session->read_paused_ = true;
        return false;
    }
    uint8_t buffer[T2U_MAX_PAYLOAD];
    const ssize_t n = recv(sock, buffer, sizeof buffer, 0);
    if (n > 0) {
        CountRead(session, static_cast<size_t>(n));
        if (!t2u_add_request_message(session, buffer, static_cast<size_t>(n))) {
            T2U_LOG(T2U_LOG_ERROR, "no memory for a data request of session: %p", static_cast<void *>(session));
            t2u_delete_connected_session(session, false);
            return false;
        }
        // A short read drained what the connection held: one more would only meet EAGAIN; what
        // comes after wakes the session again.
        return static_cast<size_t>(n) == sizeof buffer;
    }
    const int err = n < 0 ? errno : 0;
    if (n < 0 && (err == EINTR || err == EAGAIN || err == EWOULDBLOCK)) {
        T2U_LOG(T2U_LOG_DETAIL, "nothing to read on socket %d for now", sock);
        return false;
    }
    if (n < 0) {
        // A reset is the local program dropping its connection (it closed with data unread): its
        // own end, not a failure of the tunnel's.
        T2U_LOG(err == ECONNRESET ? T2U_LOG_PROGRESS : T2U_LOG_ERROR, "recv failed on socket %d: %s", sock,
                std::strerror(err));
        t2u_delete_connected_session(session, false); // the connection failed: nothing more goes either way
        return false;
    }
    T2U_LOG(T2U_LOG_PROGRESS, "the local connection on socket %d ended", sock);
    // The local peer has closed: what it sent before still goes out, and the session ends with a
    // close packet once the peer has acknowledged all of it.
    t2u_event_free_slot(&session->ev_->event_);
    session->read_ended_ = true;
    t2u_session_mark_closing(session);
    return false;
}

} // namespace

void t2u_session_process_tcp(int sock, short, void *arg)
{
    t2u_session *session = static_cast<t2u_event *>(arg)->session_;
    // The room that answers made in the window is filled at once: one read per pass of the loop
    // refilled it one request per pass, behind every datagram the tunnel socket had waiting.
    for (int i = 0; i < T2U_READS_PER_WAKEUP && ReadIntoRequest(session, sock); ++i) {
    }
}

void t2u_session_handle_data_packet(t2u_session *session, const t2u_packet &packet)
{
    if (!session->peer_heard_ && session->responses_sent_ == 1) { // the answer to the one response
        t2u_session_sample_opening(session,
                                   t2u_runner_now_ms(ContextOf(session)->runner_) - session->response_sent_ms_);
    }
    session->peer_heard_ = true;
    if (packet.header_.type_ == T2U_DATA_REQUEST) {
        t2u_session_handle_data_request(session, packet);
        return;
    }
    // Data responses and retransmit requests name a stored data request by its sequence number.
    const uint32_t seq = packet.header_.seq_;
    auto *message = static_cast<t2u_message *>(rbtree_lookup(session->messages_, &seq));
    if (message == nullptr) {
        // A second answer (to a copy or a resend) comes after the first removed the request.
        T2U_LOG(packet.header_.type_ == T2U_DATA_RESPONSE ? T2U_LOG_DETAIL : T2U_LOG_WARNING,
                "no message match the seq: %d", static_cast<int>(seq));
        if (packet.header_.type_ == T2U_DATA_RESPONSE) {
            t2u_message_count_late_answer(session);
        }
        return;
    }
    if (packet.header_.type_ == T2U_DATA_RESPONSE) {
        t2u_message_handle_data_response(message, packet);
    } else {
        t2u_message_handle_retrans(message);
    }
}

void t2u_session_handle_data_request(t2u_session *session, const t2u_packet &packet)
{
    const uint32_t seq = packet.header_.seq_;
    const size_t len = packet.payload_len_;
    if (len == 0) {
        T2U_LOG(T2U_LOG_WARNING, "data request %u without payload for session: %p dropped", seq,
                static_cast<void *>(session));
        return;
    }
    const uint32_t window = static_cast<uint32_t>(Option(session, T2U_OPTION_WINDOW));
    const uint32_t d = seq - session->recv_seq_;
    SampleAsk(session, seq);
    if (static_cast<int32_t>(d) <= 0) {
        // Written already: its answer was lost. Answering its length again acknowledges it, rather
        // than leave the sender resending it to its limit.
        t2u_session_send_data_response(session, seq, static_cast<int32_t>(len));
        return;
    }
    if (d == 1) {
        if (session->blocked_) {
            return; // a repeat of the request that waits for room: it is answered once written
        }
        if (WritePayload(session, seq, packet.payload_, len, len) == WriteResult::kWritten) {
            DeliverHeldBack(session);
        }
        return;
    }
    if (d > window) {
        t2u_session_send_data_response(session, seq, 0); // beyond the window: nothing written
        return;
    }
    T2U_LOG(T2U_LOG_PROGRESS, "we want:%lu but:%lu", static_cast<unsigned long>(session->recv_seq_ + 1),
            static_cast<unsigned long>(seq));
    auto *copied = static_cast<t2u_held_request *>(rbtree_lookup(session->held_back_, &seq));
    if (copied != nullptr) {
        // A sender that sends each request twice on a lossy path: the one answer this request
        // gets, once written, goes out twice too, as an answer to each copy would.
        copied->copied_ = true;
    } else if (session->held_count_ < window) {
        auto *held = new (std::nothrow) t2u_held_request;
        if (held != nullptr) {
            held->seq_ = seq;
            held->datagram_.assign(packet.data_, packet.data_ + packet.length_);
            if (rbtree_insert(session->held_back_, &held->seq_, held) == 0) {
                ++session->held_count_;
            } else {
                delete held;
            }
        }
    }
    AskForGaps(session, seq, false);
}
