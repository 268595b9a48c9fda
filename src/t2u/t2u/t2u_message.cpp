// Stored data requests: made from reads of the TCP connection, resent on their timer and on the
// peer's retransmit requests, dropped when the peer acknowledges them.
#include "t2u_message.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "t2u_context.h"
#include "t2u_log.h"
#include "t2u_rule.h"
#include "t2u_session.h"

namespace {

uint64_t SessionOption(const t2u_session *session, int option)
{
    return t2u_context_option(session->rule_->context_, option);
}

uint64_t Now(const t2u_session *session)
{
    return t2u_runner_now_ms(session->rule_->context_->runner_);
}

// The session's loss estimate becomes its tunnel's, for the sessions that start after it.
void NoteLoss(const t2u_session *session)
{
    t2u_context *context = session->rule_->context_;
    context->loss_hint_ = session->loss_;
    context->copying_hint_ = session->copying_;
}

// The copies that follow a send while the path is lossy.
void SendCopies(t2u_message *message)
{
    t2u_session *session = message->session_;
    message->copied_ = message->copied_ || message->sends_ == 1;
    for (int i = 1; i < T2U_LOSSY_SENDS; ++i) {
        t2u_context_send(session->rule_->context_, message->packet_.data(), message->length_, session);
    }
}

// Sends the stored request (again), stamps the send and arms its timer for the session's resend
// timeout, never past the give-up time. Once that time has come the request waits, without a
// timer, for an acknowledgement or a retransmit request.
void SendStored(t2u_message *message)
{
    t2u_session *session = message->session_;
    const uint64_t now = Now(session);
    if (message->sends_ == 1) {
        // Its first resend: one more request the path lost (or lost the answer of).
        session->loss_ += T2U_LOSS_GAIN * (1 - session->loss_);
        if (session->loss_ > (session->copying_ ? T2U_KEEP_COPYING_ABOVE_LOSS : T2U_COPY_ABOVE_LOSS)) {
            session->copying_ = true;
            session->copy_until_ = session->send_seq_ + T2U_COPY_REQUESTS;
        }
        NoteLoss(session);
    }
    if (message->sends_ == 0) {
        message->first_sent_ms_ = now;
    } else if (message->sends_ == 1) {
        message->resent_ms_ = now;
    }
    message->sent_ms_ = now;
    message->sent_before_ = session->send_seq_;
    message->later_acks_ = 0;
    ++message->sends_;
    if (now < message->give_up_ms_) {
        const uint64_t timeout = t2u_rtt_timeout(session->rtt_, SessionOption(session, T2U_OPTION_RETRY_MS));
        t2u_timer_arm(&message->ev_->timer_, std::min(timeout, message->give_up_ms_ - now));
    }
    t2u_context_send(session->rule_->context_, message->packet_.data(), message->length_, session);
}

// While the path is lossy (the session sends new requests in copies) a resend goes out in copies as
// well: losing it again would hold the window for another round trip.
void CopyWhileLossy(t2u_message *message)
{
    if (message->session_->copying_) {
        SendCopies(message);
    }
}

bool ResendLostBehindAnswered(t2u_session *session);

// The resend timer: resends, doubling the session's timeout (once per timeout, however many
// requests time out together), until the give-up time marks the session closing.
void MessageTimeoutCb(void *arg)
{
    t2u_message *message = static_cast<t2u_event *>(arg)->message_;
    t2u_session *session = message->session_;
    const uint64_t now = Now(session);
    if (now >= message->give_up_ms_) {
        T2U_LOG(T2U_LOG_ERROR, "timeout for message: %p, in session: %p", static_cast<void *>(message),
                static_cast<void *>(session));
        t2u_session_mark_closing(session);
        return;
    }
    const uint64_t retry_ms = SessionOption(session, T2U_OPTION_RETRY_MS);
    // As TCP does, the timer resends the oldest request alone, a timeout after the last answer:
    // the later ones most likely wait at the peer behind it, and the peer asks for any gap.
    const uint64_t timeout = t2u_rtt_timeout(session->rtt_, retry_ms);
    const auto *oldest = static_cast<const t2u_message *>(rbtree_first(session->messages_)->value);
    if (oldest == message && message->sent_ms_ < session->recover_before_ms_ && ResendLostBehindAnswered(session)) {
        return;
    }
    const uint64_t quiet = now - std::min(now, session->last_ack_ms_);
    if (oldest != message) {
        message->behind_ = oldest->seq_;
    }
    if (oldest != message || quiet < timeout) {
        const uint64_t wait = oldest != message ? timeout : timeout - quiet;
        t2u_timer_arm(&message->ev_->timer_, std::min(wait, message->give_up_ms_ - now));
        return;
    }
    if (!t2u_session_take_resend(session)) {
        ++message->deferred_;
        // This round trip's resends are used up: the next round trip.
        const uint64_t round = t2u_rtt_round_trip(session->rtt_, retry_ms);
        t2u_timer_arm(&message->ev_->timer_, std::min(round, message->give_up_ms_ - now));
        return;
    }
    if (now - session->backoff_at_ms_ >= timeout) {
        t2u_rtt_back_off(&session->rtt_, retry_ms);
        session->backoff_at_ms_ = now;
    }
    ++message->timer_sends_;
    SendStored(message);
    CopyWhileLossy(message);
}

// Keeps the wait of an acknowledged request when it is the session's longest.
void NoteWait(const t2u_message *message)
{
    t2u_session *session = message->session_;
    t2u_wait_trace w;
    w.wait_ms_ = Now(session) - message->first_sent_ms_;
    if (w.wait_ms_ < std::min(session->longest_wait_.wait_ms_, T2U_STALL_TRACE_MS)) {
        return;
    }
    w.seq_ = message->seq_;
    w.sends_ = message->sends_;
    w.timer_sends_ = message->timer_sends_;
    w.asked_sends_ = message->asked_sends_;
    w.fast_sends_ = message->fast_sends_;
    w.deferred_ = message->deferred_;
    w.last_timeout_ms_ = t2u_rtt_timeout(session->rtt_, SessionOption(session, T2U_OPTION_RETRY_MS));
    w.first_resend_ms_ = message->resent_ms_ != 0 ? message->resent_ms_ - message->first_sent_ms_ : 0;
    w.last_send_ms_ = Now(session) - message->sent_ms_;
    w.behind_ = message->behind_;
    if (w.wait_ms_ >= T2U_STALL_TRACE_MS) {
        t2u_session_trace_wait(session, w);
    }
    if (w.wait_ms_ >= session->longest_wait_.wait_ms_) {
        session->longest_wait_ = w;
    }
}

// The path's loss as the answers to copied requests show it, each T2U_COPY_SAMPLE_REQUESTS of them:
// it raises the estimate, which the copies keep from seeing losses, and while it is above the
// keeping bound the session copies on. Without it a lossy path went back to single sends after
// every span, losing a window's round trip per lost request until resends showed the loss again.
void CountCopyAnswer(t2u_message *message)
{
    t2u_session *session = message->session_;
    ++session->copy_answers_;
    if (++session->copy_acked_ < T2U_COPY_SAMPLE_REQUESTS) {
        return;
    }
    const double shown =
        t2u_copy_loss(static_cast<uint64_t>(session->copy_acked_) * T2U_LOSSY_SENDS, session->copy_answers_);
    session->loss_ = std::max(session->loss_, shown);
    if (session->copying_ && shown > T2U_KEEP_COPYING_ABOVE_LOSS) {
        session->copy_until_ = session->send_seq_ + T2U_COPY_REQUESTS;
    }
    session->copy_acked_ = 0;
    session->copy_answers_ = 0;
    NoteLoss(session);
}

// Takes the round trip of an acknowledged request (Karn's rule: a request sent once only, and not
// one that waited at the peer behind a resent one).
void Sample(t2u_message *message)
{
    t2u_session *session = message->session_;
    if (message->sends_ > 1) {
        if (!session->no_sample_ || static_cast<int32_t>(message->sent_before_ - session->no_sample_until_) > 0) {
            session->no_sample_until_ = message->sent_before_;
        }
        session->no_sample_ = true;
        return;
    }
    if (session->no_sample_ && static_cast<int32_t>(message->seq_ - session->no_sample_until_) <= 0) {
        return;
    }
    session->no_sample_ = false;
    t2u_session_sample_rtt(session, Now(session) - message->sent_ms_);
}

// After an answer the oldest request still stored goes out again a timeout after it at the latest.
// Its timer may still run with a longer timeout, armed while it waited behind the answered one (a
// timeout backed off while that one went unanswered, up to the retry interval); left so, the last
// request of a stream, which no later answer and no ask of the peer can bring out, waited for it.
// This is TCP's restart of its timer on an acknowledgement of new data (RFC 6298, 5.3).
void PullInOldest(t2u_session *session)
{
    rbtree_node *first = rbtree_first(session->messages_);
    if (first == nullptr) {
        return;
    }
    auto *oldest = static_cast<t2u_message *>(first->value);
    const uint64_t now = Now(session);
    if (now >= oldest->give_up_ms_) {
        return;
    }
    const uint64_t timeout = t2u_rtt_timeout(session->rtt_, SessionOption(session, T2U_OPTION_RETRY_MS));
    const uint64_t delay = std::min(timeout, oldest->give_up_ms_ - now);
    const t2u_timer &timer = oldest->ev_->timer_;
    if (!timer.armed_ || timer.pos_->first > now + delay) {
        t2u_timer_arm(&oldest->ev_->timer_, delay);
    }
}

// A resent request, last sent at resent_ms, was answered: the peer answers again, so the timeout's
// back-off ends. The peer writes in order and answers each request it writes: every request it held
// behind the resent one is answered right after it. So the stored requests last sent before
// resent_ms that are still unanswered a moment later were lost as well (a burst of losses, or the
// tail of a stream, which no ask names): they all go out again then, rather than one a round trip
// as each answer brings the next. A peer that stops answering still gets the backed-off pace: only
// an answer ends the back-off.
void RecoverAfterResentAnswered(t2u_session *session, uint64_t resent_ms)
{
    session->rtt_.backoff_ = 0;
    session->recover_before_ms_ = std::max(session->recover_before_ms_, resent_ms);
    rbtree_node *first = rbtree_first(session->messages_);
    if (first == nullptr) {
        return;
    }
    auto *oldest = static_cast<t2u_message *>(first->value);
    const uint64_t now = Now(session);
    if (oldest->sent_ms_ < session->recover_before_ms_ && now < oldest->give_up_ms_) {
        t2u_timer_arm(&oldest->ev_->timer_, std::min(T2U_RECOVER_GRACE_MS, oldest->give_up_ms_ - now));
        return;
    }
    PullInOldest(session);
}

// The requests last sent before the last answered resend and still unanswered, oldest first, go
// out again, as many as the round trip's resends allow. True when the oldest went out.
bool ResendLostBehindAnswered(t2u_session *session)
{
    bool sent_oldest = false;
    for (rbtree_node *n = rbtree_first(session->messages_); n != nullptr; n = rbtree_next(n)) {
        auto *lost = static_cast<t2u_message *>(n->value);
        if (lost->sent_ms_ >= session->recover_before_ms_ || !t2u_session_take_resend(session)) {
            break;
        }
        T2U_LOG(T2U_LOG_DETAIL, "resend behind an answered resend: %lu", static_cast<unsigned long>(lost->seq_));
        ++lost->timer_sends_;
        sent_oldest = true;
        SendStored(lost);
        CopyWhileLossy(lost);
    }
    return sent_oldest;
}

// Request seq was acknowledged: each request still stored from before it counts one more answer to
// a later request; the ones with T2U_FAST_RESEND_ACKS of them since their last send go out again.
void CountLaterAck(t2u_session *session, uint32_t seq)
{
    for (rbtree_node *n = rbtree_first(session->messages_); n != nullptr; n = rbtree_next(n)) {
        auto *older = static_cast<t2u_message *>(n->value);
        if (static_cast<int32_t>(older->seq_ - seq) >= 0 || static_cast<int32_t>(seq - older->sent_before_) <= 0) {
            continue;
        }
        if (++older->later_acks_ >= T2U_FAST_RESEND_ACKS && t2u_session_take_resend(session)) {
            T2U_LOG(T2U_LOG_DETAIL, "fast resend: %lu", static_cast<unsigned long>(older->seq_));
            ++older->fast_sends_;
            SendStored(older);
        }
    }
}

} // namespace

size_t t2u_message_payload_len(const t2u_message *message)
{
    return static_cast<size_t>(message->length_) - T2U_OVERHEAD;
}

bool t2u_add_request_message(t2u_session *session, const uint8_t *data, size_t count)
{
    auto *message = new (std::nothrow) t2u_message;
    if (message == nullptr) {
        return false;
    }
    t2u_event *session_ev = session->ev_;
    message->ev_ = t2u_event_new(session_ev->runner_, MessageTimeoutCb);
    if (message->ev_ == nullptr) {
        delete message;
        return false;
    }
    const uint32_t seq = session->send_seq_ + 1;
    message->session_ = session;
    message->packet_ = t2u_build_data_request(session->handle_, seq, data, count);
    message->length_ = message->packet_.size();
    message->seq_ = seq;
    t2u_event *ev = message->ev_;
    ev->context_ = session_ev->context_;
    ev->rule_ = session->rule_;
    ev->session_ = session;
    ev->message_ = message;
    if (rbtree_insert(session->messages_, &message->seq_, message) != 0) {
        // Sequence numbers wrap only after 2^32 requests, long after the window moved on.
        t2u_free_request_message(message);
        return false;
    }
    session->send_seq_ = seq;
    ++session->send_count_;
    message->give_up_ms_ = Now(session) + t2u_context_request_budget_ms(session->rule_->context_);
    SendStored(message);
    // On a lossy path copies go right after: part of this first send (they give the same round
    // trip), not resends. The peer answers a copy of what it wrote again and drops one it holds.
    session->loss_ -= T2U_LOSS_GAIN * session->loss_;
    if (session->copying_ && static_cast<int32_t>(seq - session->copy_until_) <= 0) {
        SendCopies(message);
    } else {
        session->copying_ = false;
    }
    NoteLoss(session);
    return true;
}

void t2u_message_count_late_answer(t2u_session *session)
{
    if (session->copying_) {
        ++session->copy_answers_;
    }
}

void t2u_free_request_message(t2u_message *message)
{
    t2u_event_delete(message->ev_);
    delete message;
}

void t2u_delete_request_message(t2u_message *message)
{
    t2u_session *session = message->session_;
    t2u_timer_cancel(&message->ev_->timer_);
    if (rbtree_remove(session->messages_, &message->seq_) == 0) {
        --session->send_count_;
        if (session->ev_ != nullptr && session->read_paused_ && !session->read_ended_) {
            session->read_paused_ = false;
            if (t2u_event_read(session->ev_, session->sock_, t2u_session_process_tcp)) {
                T2U_LOG(T2U_LOG_DETAIL, "readd event with session: %p, sock: %d", static_cast<void *>(session),
                        session->sock_);
            }
        }
    }
    t2u_free_request_message(message);
}

void t2u_message_handle_data_response(t2u_message *message, const t2u_packet &packet)
{
    t2u_session *session = message->session_;
    uint32_t raw = 0;
    if (!t2u_packet_value(packet, &raw)) {
        T2U_LOG(T2U_LOG_WARNING, "data response without a value for session: %p, seq: %u", static_cast<void *>(session),
                message->seq_);
        return;
    }
    const auto value = static_cast<int32_t>(raw);
    const size_t payload_len = t2u_message_payload_len(message);
    if (value < 0) {
        T2U_LOG(T2U_LOG_WARNING, "data response with error for session: %p, value: %d", static_cast<void *>(session),
                value);
        t2u_delete_connected_session(session, false);
        return;
    }
    if (static_cast<size_t>(value) == payload_len) {
        const uint32_t seq = message->seq_;
        const bool was_resent = message->sends_ > 1;
        const uint64_t last_sent_ms = message->sent_ms_;
        session->last_ack_ms_ = Now(session);
        NoteWait(message);
        Sample(message);
        if (message->copied_) {
            CountCopyAnswer(message);
        }
        t2u_delete_request_message(message);
        CountLaterAck(session, seq);
        if (was_resent) {
            RecoverAfterResentAnswered(session, last_sent_ms);
        } else {
            PullInOldest(session);
        }
    } else if (static_cast<size_t>(value) > payload_len) {
        // No receiver writes more than it was sent: a stray or forged answer changes nothing.
        T2U_LOG(T2U_LOG_WARNING, "data response of %d for the %zu bytes of seq %u ignored, session: %p", value,
                payload_len, message->seq_, static_cast<void *>(session));
    } else if (value > 0) {
        // The receiver wrote the first bytes only (an older peer): the rest goes out under the same
        // sequence number.
        uint8_t *payload = message->packet_.data() + T2U_HEADER_LEN;
        std::memmove(payload, payload + value, payload_len - static_cast<size_t>(value) + T2U_PAD_LEN);
        message->length_ -= static_cast<uint64_t>(value);
        message->packet_.resize(message->length_);
    }
    t2u_session_check_closing(session);
}

void t2u_message_handle_retrans(t2u_message *message)
{
    if (!t2u_session_take_resend(message->session_)) {
        T2U_LOG(T2U_LOG_DETAIL, "retrans: %lu deferred", static_cast<unsigned long>(message->seq_));
        ++message->deferred_;
        return;
    }
    T2U_LOG(T2U_LOG_PROGRESS, "retrans: %lu", static_cast<unsigned long>(message->seq_));
    ++message->asked_sends_;
    SendStored(message);
    CopyWhileLossy(message);
}
