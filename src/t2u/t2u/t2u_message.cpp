// Stored data requests: made from reads of the TCP connection, resent on their timer and on the
// peer's retransmit requests, dropped when the peer acknowledges them.
#include "t2u_message.h"

#include <cstring>
#include <new>

#include "t2u_context.h"
#include "t2u_log.h"
#include "t2u_rule.h"
#include "t2u_session.h"

namespace {

uint64_t Option(const t2u_session *session, int option)
{
    return t2u_context_option(session->rule_->context_, option);
}

void SendStored(t2u_message *message)
{
    t2u_context_send(message->session_->rule_->context_, message->packet_.data(), message->length_, message->session_);
}

// The retransmission timer: option 1 ms apart, option 3 + 1 times; then the session is marked
// closing and the request waits, without a timer, for an acknowledgement or a retransmit request.
void MessageTimeoutCb(void *arg)
{
    t2u_message *message = static_cast<t2u_event *>(arg)->message_;
    t2u_session *session = message->session_;
    const uint64_t expired_before = message->retries_++;
    if (expired_before <= Option(session, T2U_OPTION_WINDOW)) {
        t2u_timer_arm(&message->ev_->timer_, Option(session, T2U_OPTION_RETRY_MS));
        SendStored(message);
        return;
    }
    T2U_LOG(T2U_LOG_ERROR, "timeout for message: %p, in session: %p", static_cast<void *>(message),
            static_cast<void *>(session));
    t2u_session_mark_closing(session);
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
    t2u_timer_arm(&ev->timer_, Option(session, T2U_OPTION_RETRY_MS));
    SendStored(message);
    return true;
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
        t2u_delete_request_message(message);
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
    T2U_LOG(T2U_LOG_PROGRESS, "retrans: %lu", static_cast<unsigned long>(message->seq_));
    SendStored(message);
}
