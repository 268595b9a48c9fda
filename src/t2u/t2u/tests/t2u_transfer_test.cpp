// The byte stream of a connected session against a scripted peer on a manual clock: in-order
// writes behind gaps, the send window, retransmission and its limit, the answers a sender reads,
// repeats after lost answers, a local reader that stops, and requests that are dropped.
#include <sys/socket.h>

#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "t2u_message.h"
#include "t2u_session.h"
#include "t2u_test_support.h"

using namespace t2u_test;

namespace {

// n bytes that differ from request to request.
Bytes Payload(size_t n, uint32_t salt)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>((i * 31 + salt * 7 + (i >> 8)) & 0xFF);
    }
    return b;
}

class T2uTransferTest : public TunnelTest {
protected:
    void SetUp() override
    {
        TunnelTest::SetUp();
        port_ = AddListenRule("HttpPort");
    }
    // A connected session whose local end is client_.
    void Open() { handle_ = OpenConnected(port_, &client_); }

    void SendRequest(uint32_t seq, const Bytes &payload)
    {
        Send(t2u_build_data_request(handle_, seq, payload.data(), payload.size()));
    }
    // The next packet from the tunnel, which must be exactly expected.
    void ExpectPacket(const Bytes &expected, const std::string &what)
    {
        std::optional<Bytes> got = Recv();
        ASSERT_TRUE(got.has_value()) << what;
        EXPECT_EQ(expected, *got) << what;
    }
    void ExpectResponse(uint32_t seq, int32_t value)
    {
        ExpectPacket(t2u_build_data_response(handle_, seq, value), "response " + std::to_string(seq));
    }
    // Runs f on the runner thread with the session (null when it has ended).
    template <typename F>
    void WithSession(F &&f)
    {
        t2u_runner_run(ctx_->runner_, [&] { f(t2u_find_session(ctx_, handle_, true)); });
    }
    // Requests of the session, each answered rtt_ms after it went out, n times: the session's
    // round trip is then about rtt_ms.
    void MeasureRoundTrip(uint64_t rtt_ms, int n)
    {
        for (int i = 0; i < n; ++i) {
            const Bytes data = Payload(10, 100 + static_cast<uint32_t>(i));
            ASSERT_EQ(10, send(client_.get(), data.data(), data.size(), 0));
            std::optional<Bytes> request = Recv();
            ASSERT_TRUE(request.has_value());
            Advance(rtt_ms);
            Send(t2u_build_data_response(handle_, HeaderOf(*request).seq_, 10));
            Sync();
        }
    }
    // A session that only receives learns the round trip from its asks: n times a request arrives
    // ahead of a gap, the gap is asked for and filled rtt_ms later.
    void LearnRoundTripFromAsks(uint64_t rtt_ms, int n, uint32_t *seq)
    {
        for (int i = 0; i < n; ++i) {
            SendRequest(*seq + 2, Payload(10, *seq + 2));
            ExpectPacket(t2u_build_retrans_request(handle_, *seq + 1), "an earlier gap");
            Advance(rtt_ms);
            SendRequest(*seq + 1, Payload(10, *seq + 1));
            ExpectResponse(*seq + 1, 10);
            ExpectResponse(*seq + 2, 10);
            *seq += 2;
        }
    }
    // n reads of 10 bytes from the local end, each sent as a request: the requests as they went out.
    std::vector<Bytes> SendReads(uint32_t n, uint32_t salt)
    {
        std::vector<Bytes> requests;
        for (uint32_t i = 0; i < n; ++i) {
            const Bytes data = Payload(10, salt + i);
            EXPECT_EQ(10, send(client_.get(), data.data(), data.size(), 0));
            std::optional<Bytes> request = Recv();
            EXPECT_TRUE(request.has_value());
            requests.push_back(request.value_or(Bytes{}));
        }
        return requests;
    }
    // The packets the tunnel sent by now, all of them equal to expected: how many.
    int CountSent(const Bytes &expected)
    {
        Sync();
        int n = 0;
        while (std::optional<Bytes> p = Sent()) {
            EXPECT_EQ(expected, *p);
            ++n;
        }
        return n;
    }
    // Ten requests of 30 bytes that the peer asks for again, one after another, then answers: a
    // path that loses a lot. How many times each went out on its ask.
    std::vector<int> AskForTenAndAnswer()
    {
        std::vector<Bytes> requests;
        for (uint32_t i = 0; i < 10; ++i) {
            const Bytes data = Payload(30, i);
            EXPECT_EQ(30, send(client_.get(), data.data(), data.size(), 0));
            std::optional<Bytes> request = Recv();
            EXPECT_TRUE(request.has_value());
            requests.push_back(request.value_or(Bytes{}));
        }
        std::vector<int> resent;
        for (uint32_t seq = 1; seq <= 10; ++seq) {
            Send(t2u_build_retrans_request(handle_, seq));
            resent.push_back(CountSent(requests[seq - 1]));
        }
        for (uint32_t seq = 1; seq <= 10; ++seq) {
            Send(t2u_build_data_response(handle_, seq, 30));
        }
        return resent;
    }
    // A packet the tunnel sent by now, if any.
    std::optional<Bytes> Sent() { return RecvDatagram(peer_.get(), std::chrono::milliseconds(0)); }
    // Moves the clock 1 ms at a time until the tunnel sends (the packet) or limit_ms have passed.
    std::optional<Bytes> StepUntilSent(uint64_t limit_ms)
    {
        for (uint64_t i = 0; i < limit_ms; ++i) {
            Advance(1);
            if (std::optional<Bytes> p = Sent()) {
                return p;
            }
        }
        return std::nullopt;
    }
    t2u_session_state State()
    {
        t2u_session_state state = T2U_SESSION_CONNECTING;
        WithSession([&](t2u_session *s) {
            ASSERT_NE(nullptr, s);
            state = s->state_;
        });
        return state;
    }

    uint16_t port_ = 0;
    uint64_t handle_ = 0;
    Fd client_;
};

TEST_F(T2uTransferTest, ArrivalBehindAGapAsksOnceAndWritesEachInOrder)
{
    Open();
    const Bytes p[5] = {{}, Payload(700, 1), Payload(1400, 2), Payload(1, 3), Payload(333, 4)};
    SendRequest(1, p[1]);
    ExpectResponse(1, 700);
    SendRequest(3, p[3]);
    ExpectPacket(t2u_build_retrans_request(handle_, 2), "the gap is asked for");
    SendRequest(4, p[4]);
    SendRequest(4, p[4]); // a copy, as a sender on a lossy path sends
    Sync();
    EXPECT_TRUE(NothingSent()) << "2 was asked for already; 3 and 4 wait unanswered";
    EXPECT_EQ(p[1], ReadExactly(client_.get(), 700));
    EXPECT_TRUE(StillOpen(client_.get())) << "nothing written past the gap";

    SendRequest(2, p[2]);
    ExpectResponse(2, 1400);
    ExpectResponse(3, 1);
    ExpectResponse(4, 333);
    ExpectResponse(4, 333); // one answer for each copy that came
    EXPECT_EQ(p[2] + p[3] + p[4], ReadExactly(client_.get(), 1734));
    Sync();
    EXPECT_TRUE(NothingSent());
    EXPECT_EQ(2434, t2u_get_forward_stat(ctx_, 1));
    EXPECT_EQ(0, t2u_get_forward_stat(ctx_, 2));
}

struct RepeatCase {
    const char *name;
    uint32_t seq;
    size_t len;
    int32_t answer; // nothing is written in any case
};

TEST_F(T2uTransferTest, RepeatsAreAcknowledgedAgainAndRequestsFarAheadAnsweredZero)
{
    Open();
    for (uint32_t seq = 1; seq <= 3; ++seq) {
        SendRequest(seq, Payload(100, seq));
        ExpectResponse(seq, 100);
    }
    ASSERT_EQ(Payload(100, 1) + Payload(100, 2) + Payload(100, 3), ReadExactly(client_.get(), 300));
    const RepeatCase cases[] = {
        {"the last one written, its answer lost", 3, 100, 100},
        {"an older one", 1, 100, 100},
        {"an older one whose rest the sender kept after a part answer", 2, 40, 40},
        {"one window and one ahead of the gap", 3 + 17, 10, 0},
        {"far ahead", 0x80000000u, 10, 0},
    };
    for (const RepeatCase &c : cases) {
        SendRequest(c.seq, Payload(c.len, c.seq));
        ExpectResponse(c.seq, c.answer);
        Sync();
        EXPECT_TRUE(NothingSent()) << c.name;
        EXPECT_TRUE(StillOpen(client_.get())) << c.name;
    }
    // Requests far ahead were not kept: the next in order is all that is written.
    SendRequest(4, Payload(5, 4));
    ExpectResponse(4, 5);
    EXPECT_EQ(Payload(5, 4), ReadExactly(client_.get(), 5));
    Sync();
    EXPECT_TRUE(NothingSent());
    EXPECT_EQ(305, t2u_get_forward_stat(ctx_, 1));
}

TEST_F(T2uTransferTest, RequestWithoutPayloadIsDroppedAndTheStreamGoesOn)
{
    Open();
    const size_t mark = LogSink::Mark();
    Send(t2u_build_data_request(handle_, 1, nullptr, 0));
    Sync();
    EXPECT_TRUE(NothingSent());
    EXPECT_TRUE(LogSink::Contains("without payload", mark));
    EXPECT_EQ(T2U_SESSION_CONNECTED, State());
    SendRequest(1, Payload(9, 1));
    ExpectResponse(1, 9);
    EXPECT_EQ(Payload(9, 1), ReadExactly(client_.get(), 9));
}

struct WindowCase {
    const char *name;
    uint64_t window;
};

// The answers to a full window all come in one wakeup, behind them the peer's own requests (far
// more than one wakeup of the tunnel socket takes): the window's new room goes out together as the
// connection is read again, not one request a pass of the loop between batches of the peer's.
TEST_F(T2uTransferTest, RoomTheAnswersMakeIsFilledAtOnceWhileThePeerKeepsSending)
{
    constexpr uint32_t kWindow = 16;
    constexpr uint32_t kPeerRequests = 4 * T2U_DATAGRAMS_PER_WAKEUP;
    set_context_option(ctx_, T2U_OPTION_WINDOW, kWindow);
    const int room = 4 << 20; // every datagram below waits at once, both ways
    for (int fd : {tunnel_sock_.get(), peer_.get()}) {
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        }
    }
    Open();
    const Bytes chunk = Payload(T2U_MAX_PAYLOAD, 3);
    for (uint32_t i = 0; i < 2 * kWindow; ++i) {
        ASSERT_EQ(static_cast<ssize_t>(chunk.size()), send(client_.get(), chunk.data(), chunk.size(), 0));
    }
    for (uint32_t i = 0; i < kWindow; ++i) {
        std::optional<Bytes> request = Recv();
        ASSERT_TRUE(request.has_value());
        ASSERT_EQ(T2U_DATA_REQUEST, HeaderOf(*request).type_);
    }
    Sync();
    ASSERT_TRUE(NothingSent()) << "the window is full";

    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        t2u_runner_run(ctx_->runner_, [&] {
            held.set_value();
            release.get_future().wait();
        });
    });
    held.get_future().wait();
    for (uint32_t seq = 1; seq <= kWindow; ++seq) {
        Send(t2u_build_data_response(handle_, seq, static_cast<int32_t>(T2U_MAX_PAYLOAD)));
    }
    for (uint32_t seq = 1; seq <= kPeerRequests; ++seq) {
        const uint8_t byte = static_cast<uint8_t>(seq);
        SendRequest(seq, Bytes{byte});
    }
    release.set_value();
    holder.join();

    std::string order; // R: one of our requests, A: an answer to one of the peer's
    for (uint32_t i = 0; i < kWindow + kPeerRequests; ++i) {
        std::optional<Bytes> packet = Recv();
        ASSERT_TRUE(packet.has_value()) << order;
        order += HeaderOf(*packet).type_ == T2U_DATA_REQUEST ? 'R' : 'A';
    }
    EXPECT_NE(std::string::npos, order.find(std::string(kWindow, 'R'))) << order;
    ReadExactly(client_.get(), kPeerRequests);
}

TEST_F(T2uTransferTest, FullWindowPausesReadingUntilTheFirstAcknowledgement)
{
    const WindowCase cases[] = {{"default window 16", 16}, {"the cloud library's 64", 64}};
    for (const WindowCase &c : cases) {
        SCOPED_TRACE(c.name);
        set_context_option(ctx_, T2U_OPTION_WINDOW, c.window);
        Open();
        const int64_t read_before = t2u_get_forward_stat(ctx_, 2);
        const Bytes stream = Payload((c.window + 3) * T2U_MAX_PAYLOAD, 7);
        std::thread writer([&] { send(client_.get(), stream.data(), stream.size(), MSG_NOSIGNAL); });
        ASSERT_TRUE(LogSink::WaitFor("data not confirmed, disable event for session"));
        Bytes carried;
        size_t first_len = 0;
        for (uint32_t seq = 1; seq <= c.window; ++seq) {
            std::optional<Bytes> request = Recv();
            ASSERT_TRUE(request.has_value()) << seq;
            const t2u_packet_header h = HeaderOf(*request);
            EXPECT_EQ(T2U_DATA_REQUEST, h.type_);
            EXPECT_EQ(seq, h.seq_);
            ASSERT_LE(request->size(), T2U_MAX_DATAGRAM);
            carried.insert(carried.end(), request->begin() + T2U_HEADER_LEN, request->end() - T2U_PAD_LEN);
            first_len = seq == 1 ? request->size() - T2U_OVERHEAD : first_len;
        }
        EXPECT_EQ(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(carried.size())), carried);
        EXPECT_TRUE(NothingSent()) << "a window of requests, then no more reads";
        EXPECT_EQ(static_cast<int64_t>(carried.size()), t2u_get_forward_stat(ctx_, 2) - read_before);

        Send(t2u_build_data_response(handle_, 1, 0));
        Sync();
        EXPECT_TRUE(NothingSent()) << "a zero answer acknowledges nothing";
        // The first request's whole length acknowledges it: the next read makes request window + 1.
        const size_t mark = LogSink::Mark();
        Send(t2u_build_data_response(handle_, 1, static_cast<int32_t>(first_len)));
        std::optional<Bytes> next = Recv();
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(c.window + 1, HeaderOf(*next).seq_);
        EXPECT_TRUE(LogSink::WaitFor("readd event with session", mark));
        ASSERT_TRUE(LogSink::WaitFor("data not confirmed, disable event for session", mark));
        EXPECT_TRUE(NothingSent());
        client_.Reset();
        writer.join();
    }
}

struct RetransmitCase {
    const char *name;
    uint64_t retry_ms;
    uint64_t window;
    int sends;               // the first one included
    uint64_t closing_ms;     // when the session is marked closing
    uint64_t give_up_ms = 0; // option 5; 0: the retry interval x (window + 2)
};

TEST_F(T2uTransferTest, UnansweredRequestIsResentToItsLimitThenTheSessionIsMarkedClosing)
{
    const RetransmitCase cases[] = {
        {"defaults: 18 sends at 0, 0.5 ... 8.5 s, closing at 9 s", 500, 16, 18, 9000},
        {"the cloud library's: 66 sends, closing at 165 s", 2500, 64, 66, 165000},
        {"a budget of its own: 60 sends, closing at 30 s", 500, 16, 60, 30000, 30000},
    };
    for (const RetransmitCase &c : cases) {
        SCOPED_TRACE(c.name);
        set_context_option(ctx_, T2U_OPTION_RETRY_MS, c.retry_ms);
        set_context_option(ctx_, T2U_OPTION_WINDOW, c.window);
        set_context_option(ctx_, T2U_OPTION_GIVE_UP_MS, c.give_up_ms);
        set_context_option(ctx_, T2U_OPTION_IDLE_S, 86400);
        Open();
        const Bytes data = Payload(100, 1);
        const uint64_t start = Now();
        ASSERT_EQ(100, send(client_.get(), data.data(), data.size(), 0));
        std::optional<Bytes> first = Recv();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(t2u_build_data_request(handle_, 1, data.data(), data.size()), *first);
        for (int i = 1; i < c.sends; ++i) {
            Advance(c.retry_ms - 1);
            EXPECT_TRUE(NothingSent()) << "before send " << i + 1;
            Advance(1);
            std::optional<Bytes> again = Recv();
            ASSERT_TRUE(again.has_value()) << "send " << i + 1;
            EXPECT_EQ(*first, *again);
        }
        EXPECT_EQ(T2U_SESSION_CONNECTED, State());
        const size_t mark = LogSink::Mark();
        Advance(c.retry_ms);
        EXPECT_EQ(start + c.closing_ms, Now());
        EXPECT_TRUE(NothingSent());
        EXPECT_TRUE(LogSink::Contains("timeout for message: 0x", mark));
        // Closing, not ended: the request can still be fetched and acknowledged.
        EXPECT_EQ(T2U_SESSION_CLOSING, State());
        EXPECT_TRUE(StillOpen(client_.get()));
        Advance(10 * c.retry_ms);
        EXPECT_TRUE(NothingSent()) << "its timer has given up";
        Send(t2u_build_retrans_request(handle_, 1));
        ExpectPacket(*first, "a retransmit request still fetches it");
        Send(t2u_build_data_response(handle_, 1, 100));
        ExpectClose(handle_);
        EXPECT_TRUE(WaitClosed(client_.get()));
    }
}

struct GiveUpCase {
    const char *name;
    uint64_t retry_ms;
    uint64_t window;
};

TEST_F(T2uTransferTest, ResendTimerFollowsTheRoundTripBacksOffToTheRetryPaceAndGivesUpAsBefore)
{
    const GiveUpCase cases[] = {{"defaults: closing at 9 s", 500, 16},
                                {"the cloud library's: closing at 165 s", 2500, 64}};
    for (const GiveUpCase &c : cases) {
        SCOPED_TRACE(c.name);
        set_context_option(ctx_, T2U_OPTION_RETRY_MS, c.retry_ms);
        set_context_option(ctx_, T2U_OPTION_WINDOW, c.window);
        set_context_option(ctx_, T2U_OPTION_IDLE_S, 86400);
        Open();
        MeasureRoundTrip(40, 8);
        // The peer stops answering.
        const Bytes data = Payload(100, 1);
        const uint64_t start = Now();
        const uint64_t give_up = start + c.retry_ms * (c.window + 2);
        ASSERT_EQ(100, send(client_.get(), data.data(), data.size(), 0));
        std::optional<Bytes> first = Recv();
        ASSERT_TRUE(first.has_value());
        std::vector<uint64_t> gaps;
        uint64_t last = start;
        while (Now() < give_up) {
            std::optional<Bytes> again;
            if (!gaps.empty() && gaps.back() == c.retry_ms && Now() + c.retry_ms <= give_up) {
                Advance(c.retry_ms - 1);
                ASSERT_FALSE(Sent().has_value()) << "faster than the retry pace at " << Now() - start;
                Advance(1);
                again = Sent();
            } else {
                again = StepUntilSent(give_up - Now());
            }
            if (!again.has_value()) {
                break;
            }
            EXPECT_EQ(*first, *again);
            gaps.push_back(Now() - last);
            last = Now();
        }
        ASSERT_FALSE(gaps.empty());
        EXPECT_GE(gaps.front(), 40u) << "no resend before a round trip";
        EXPECT_LT(gaps.front(), 2 * 40u) << "the first resend follows the round trip, not the retry interval";
        for (size_t i = 1; i < gaps.size(); ++i) {
            EXPECT_LE(gaps[i - 1], gaps[i]) << "the timeout never shrinks while the peer is silent";
            EXPECT_LE(gaps[i], c.retry_ms);
        }
        EXPECT_EQ(c.retry_ms, gaps.back()) << "a silent peer gets the retry pace";
        // Today's sends (window + 2) and the few doublings from the round trip to the retry interval.
        size_t doublings = 0;
        for (uint64_t t = gaps.front(); t < c.retry_ms; t *= 2) {
            ++doublings;
        }
        EXPECT_LE(gaps.size() + 1, c.window + 2 + doublings);
        EXPECT_EQ(give_up, Now());
        EXPECT_EQ(T2U_SESSION_CLOSING, State()) << "given up after the same time as with the retry pace alone";
        Advance(10 * c.retry_ms);
        EXPECT_FALSE(Sent().has_value()) << "its timer has given up";
        Send(t2u_build_data_response(handle_, HeaderOf(*first).seq_, 100));
        ExpectClose(handle_);
        EXPECT_TRUE(WaitClosed(client_.get()));
    }
}

// A new session on a tunnel whose sessions measured the round trip starts from that measure: its
// first unanswered request goes out again after about a round trip, not after the retry interval
// (which only the first session of a tunnel, with nothing measured yet, starts from).
// A new session's timers start from the round trip its tunnel end measured: on its own requests,
// or, on an end that so far only received, on its asks for gaps.
class T2uRoundTripHintTest : public T2uTransferTest, public ::testing::WithParamInterface<bool> {};

TEST_P(T2uRoundTripHintTest, NewSessionStartsFromTheRoundTripItsTunnelMeasured)
{
    set_context_option(ctx_, T2U_OPTION_RETRY_MS, 2500);
    set_context_option(ctx_, T2U_OPTION_IDLE_S, 86400);
    Open();
    if (GetParam()) {
        MeasureRoundTrip(40, 8);
    } else {
        uint32_t seq = 0;
        LearnRoundTripFromAsks(40, 8, &seq);
        ReadExactly(client_.get(), 16 * 10);
    }
    client_.Reset();
    ExpectClose(handle_);
    Open();
    const Bytes data = Payload(100, 2);
    const uint64_t start = Now();
    ASSERT_EQ(100, send(client_.get(), data.data(), data.size(), 0));
    std::optional<Bytes> first = Recv();
    ASSERT_TRUE(first.has_value());
    std::optional<Bytes> again = StepUntilSent(2500);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*first, *again);
    EXPECT_GE(Now() - start, 40u) << "no resend before a round trip";
    EXPECT_LT(Now() - start, 2 * 40u) << "the resend follows the tunnel's round trip, not the retry interval";
}

INSTANTIATE_TEST_SUITE_P(LearntFrom, T2uRoundTripHintTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "OwnRequests" : "AsksForGaps";
                         });

// The first session of a tunnel has measured nothing of its own requests yet: the opening
// hand-shake's round trip is its first sample, on either end, when it is not ambiguous (one
// connect request, or one connect response, went out). A lost first request then costs about a
// round trip, not the retry interval (which a short request wait may not outlast twice).
struct OpeningCase {
    const char *name;
    bool responder;
    bool repeated; // the opening went out twice: which one was answered is unknown
    uint64_t first_resend_min_ms;
    uint64_t first_resend_max_ms;
};

class T2uOpeningSampleTest : public T2uTransferTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(T2uOpeningSampleTest, FirstResendFollowsTheOpeningsRoundTripWhenItIsNotAmbiguous)
{
    const OpeningCase &c = GetParam();
    constexpr uint64_t kRoundTripMs = 40;
    set_context_option(ctx_, T2U_OPTION_RETRY_MS, 2500);
    set_context_option(ctx_, T2U_OPTION_IDLE_S, 86400);
    Fd server;
    Fd accepted;
    if (!c.responder) {
        if (c.repeated) {
            Open();
        } else {
            handle_ = OpenConnectedAfter(port_, &client_, kRoundTripMs);
        }
    } else {
        server = TcpListener();
        ASSERT_NE(nullptr,
                  t2u_add_forward_rule(ctx_, T2U_RULE_CONNECT, "RtspPort", "127.0.0.1", LocalPort(server.get())));
        Send(t2u_build_connect_request(5, "RtspPort"));
        accepted = TcpAccept(server.get());
        ASSERT_GE(accepted.get(), 0);
        std::optional<Bytes> response = Recv();
        ASSERT_TRUE(response.has_value());
        handle_ = HeaderOf(*response).handle_;
        if (c.repeated) { // the response was lost: the requester asks again
            Send(t2u_build_connect_request(5, "RtspPort"));
            ASSERT_TRUE(Recv().has_value());
        }
        Advance(kRoundTripMs);
        const Bytes ask = Payload(10, 1); // the requester's first bytes, answered at once
        SendRequest(1, ask);
        ExpectResponse(1, 10);
        ASSERT_EQ(ask, ReadExactly(accepted.get(), 10));
    }
    const Fd &local = c.responder ? accepted : client_;
    const Bytes data = Payload(100, 2);
    ASSERT_EQ(100, send(local.get(), data.data(), data.size(), 0));
    std::optional<Bytes> first = Recv();
    ASSERT_TRUE(first.has_value());
    const uint64_t start = Now();
    std::optional<Bytes> again = StepUntilSent(2500);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*first, *again);
    EXPECT_GE(Now() - start, c.first_resend_min_ms);
    EXPECT_LE(Now() - start, c.first_resend_max_ms);
}

INSTANTIATE_TEST_SUITE_P(Ends, T2uOpeningSampleTest,
                         ::testing::Values(OpeningCase{"RequesterAnsweredOnce", false, false, 40, 4 * 40},
                                           OpeningCase{"RequesterAnsweredAfterARepeat", false, true, 2500, 2500},
                                           OpeningCase{"ResponderHeardAfterItsOneResponse", true, false, 40, 4 * 40},
                                           OpeningCase{"ResponderHeardAfterARepeatedResponse", true, true, 2500, 2500}),
                         [](const ::testing::TestParamInfo<OpeningCase> &info) { return info.param.name; });

// Three requests lost at the end of a transfer, none after them to prompt an ask or a fast resend:
// the timer resends the oldest, backing off while the peer is silent. The peer answers what it held
// behind a resent request right after it: once it answers that resend and nothing more, the other
// two were lost as well and go out together at once, not one a round trip after each answer (a
// tail of twenty lost requests cost twenty round trips and more).
TEST_F(T2uTransferTest, AnswerToAResendAloneBringsEveryLaterLostRequestAtOnce)
{
    set_context_option(ctx_, T2U_OPTION_RETRY_MS, 2500);
    set_context_option(ctx_, T2U_OPTION_IDLE_S, 86400);
    Open();
    MeasureRoundTrip(40, 8);
    const std::vector<Bytes> requests = SendReads(3, 200);
    ASSERT_FALSE(HasFailure());
    uint64_t last_gap = 0;
    for (int silent = 0; silent < 3; ++silent) { // the peer hears nothing: the timeout doubles
        const uint64_t before = Now();
        std::optional<Bytes> again = StepUntilSent(2500);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(requests[0], *again) << "the oldest alone";
        EXPECT_GE(Now() - before, last_gap);
        last_gap = Now() - before;
    }
    EXPECT_GE(last_gap, 4 * 40u) << "backed off";
    Send(t2u_build_data_response(handle_, HeaderOf(requests[0]).seq_, 10));
    Sync();
    const uint64_t answered = Now();
    std::optional<Bytes> next = StepUntilSent(2500);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(requests[1], *next);
    EXPECT_GE(Now() - answered, T2U_RECOVER_GRACE_MS) << "not before the answers of what the peer held";
    EXPECT_LT(Now() - answered, 40u) << "no round trip waited for";
    std::optional<Bytes> with = Sent();
    ASSERT_TRUE(with.has_value()) << "the last lost one goes out with it";
    EXPECT_EQ(requests[2], *with);
    Send(t2u_build_data_response(handle_, HeaderOf(requests[1]).seq_, 10));
    Send(t2u_build_data_response(handle_, HeaderOf(requests[2]).seq_, 10));
    Sync();
    WithSession([](t2u_session *s) { EXPECT_EQ(0u, s->send_count_); });
}

// A request that waited behind an older one kept its timer at the backed-off timeout of that wait;
// once the requests before it are answered it must go out a round trip's timeout later, not when
// that long timer runs out (the last request of a stream has no later answer and no ask to bring it).
TEST_F(T2uTransferTest, RequestLeftOldestIsResentATimeoutAfterTheAnswersBeforeIt)
{
    set_context_option(ctx_, T2U_OPTION_RETRY_MS, 2500);
    set_context_option(ctx_, T2U_OPTION_IDLE_S, 86400);
    Open();
    MeasureRoundTrip(40, 8);
    const std::vector<Bytes> requests = SendReads(4, 300);
    ASSERT_FALSE(HasFailure());
    for (int silent = 0; silent < 4; ++silent) { // the first is lost again and again: the timeout backs off
        std::optional<Bytes> again = StepUntilSent(2500);
        ASSERT_TRUE(again.has_value());
        ASSERT_EQ(requests[0], *again);
    }
    // The resent first one, then the next two, are answered; the last one was lost.
    for (uint32_t i = 0; i < 3; ++i) {
        Send(t2u_build_data_response(handle_, HeaderOf(requests[i]).seq_, 10));
        Sync();
        Advance(1);
        while (Sent().has_value()) {
        }
    }
    const uint64_t answered = Now();
    std::optional<Bytes> last = StepUntilSent(2500);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(requests[3], *last);
    EXPECT_LT(Now() - answered, 4 * 40u) << "resent a round trip's timeout after the answers before it";
}

TEST_F(T2uTransferTest, LostAnswerIsResentAtOnceAfterThreeLaterAnswers)
{
    Open();
    std::vector<Bytes> requests;
    for (uint32_t i = 0; i < 5; ++i) {
        const Bytes data = Payload(50, i);
        ASSERT_EQ(50, send(client_.get(), data.data(), data.size(), 0));
        std::optional<Bytes> request = Recv();
        ASSERT_TRUE(request.has_value());
        requests.push_back(*request);
    }
    // The answer to 1 was lost; 2, 3 and 4 are answered.
    Send(t2u_build_data_response(handle_, 2, 50));
    Send(t2u_build_data_response(handle_, 3, 50));
    Sync();
    EXPECT_TRUE(NothingSent()) << "two later answers are not enough";
    Send(t2u_build_data_response(handle_, 4, 50));
    ExpectPacket(requests[0], "resent at once, with no timer run out");
    Send(t2u_build_data_response(handle_, 5, 50));
    Sync();
    EXPECT_TRUE(NothingSent()) << "an answer to a request made before the resend proves nothing new";
    Send(t2u_build_data_response(handle_, 1, 50));
    Sync();
    Advance(500);
    EXPECT_TRUE(NothingSent()) << "everything acknowledged";
    WithSession([](t2u_session *s) { EXPECT_EQ(0u, s->send_count_); });
}

// The round trip that paces re-asks is learnt from the session's own requests or, on a session
// that only receives, from earlier gaps: each asked for once and filled a round trip later.
class T2uReaskTest : public T2uTransferTest, public ::testing::WithParamInterface<bool> {};

TEST_P(T2uReaskTest, GapStillOpenIsAskedForAgainAboutEveryTwoRoundTripsUntilItCloses)
{
    Open();
    uint32_t seq = 0; // the last request written in order
    auto deliver = [&](uint32_t s) { SendRequest(s, Payload(10, s)); };
    if (GetParam()) {
        MeasureRoundTrip(40, 8);
    } else {
        LearnRoundTripFromAsks(40, 8, &seq);
    }
    deliver(seq + 2);
    ExpectPacket(t2u_build_retrans_request(handle_, seq + 1), "asked for at once");
    uint64_t asked = Now();
    for (int i = 0; i < 3; ++i) {
        std::optional<Bytes> again = StepUntilSent(500);
        ASSERT_TRUE(again.has_value()) << "ask " << i + 2;
        EXPECT_EQ(t2u_build_retrans_request(handle_, seq + 1), *again);
        EXPECT_GE(Now() - asked, 2 * 40u);
        EXPECT_LE(Now() - asked, 3 * 40u);
        asked = Now();
    }
    deliver(seq + 1);
    ExpectResponse(seq + 1, 10);
    ExpectResponse(seq + 2, 10);
    Bytes written;
    for (uint32_t s = 1; s <= seq + 2; ++s) {
        written = written + Payload(10, s);
    }
    EXPECT_EQ(written, ReadExactly(client_.get(), written.size()));
    Advance(5000);
    EXPECT_TRUE(NothingSent()) << "the gap has closed: no more asks";
}

INSTANTIATE_TEST_SUITE_P(RoundTripFrom, T2uReaskTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "OwnRequests" : "EarlierAsksOfAReceivingSession";
                         });

TEST_F(T2uTransferTest, ResendsPerRoundTripNeverPassTheWindow)
{
    set_context_option(ctx_, T2U_OPTION_WINDOW, 4);
    Open();
    std::vector<Bytes> requests;
    for (uint32_t i = 0; i < 4; ++i) {
        const Bytes data = Payload(20, i);
        ASSERT_EQ(20, send(client_.get(), data.data(), data.size(), 0));
        std::optional<Bytes> request = Recv();
        ASSERT_TRUE(request.has_value());
        requests.push_back(*request);
    }
    // A peer that asks for every request three times at once gets four resends.
    for (int round = 0; round < 3; ++round) {
        for (uint32_t seq = 1; seq <= 4; ++seq) {
            Send(t2u_build_retrans_request(handle_, seq));
        }
    }
    Sync();
    for (const Bytes &request : requests) {
        ExpectPacket(request, "the first ask of each");
    }
    EXPECT_TRUE(NothingSent()) << "the later asks wait for the next round trip";
    Advance(499);
    Send(t2u_build_retrans_request(handle_, 2));
    Sync();
    EXPECT_TRUE(NothingSent()) << "still the same round trip";
    // A round trip later (no sample yet: the retry interval) the timer resends the oldest request
    // alone: the later ones wait at the peer behind it.
    Advance(1);
    ExpectPacket(requests[0], "the oldest, on its timer");
    EXPECT_TRUE(NothingSent());
}

TEST_F(T2uTransferTest, OnALossyPathRequestsAndResendsGoOutInCopiesUntilLossesStop)
{
    Open();
    // Ten requests that the peer has to ask for again: a path that loses a lot. Once that shows,
    // even the resends go out in copies.
    const std::vector<int> resent = AskForTenAndAnswer();
    EXPECT_EQ(1, resent.front());
    EXPECT_EQ(T2U_LOSSY_SENDS, resent.back());
    // From now on each new request goes out in copies, back to back: while one in forty is asked for
    // (fewer than made copying start), and then for 1,024 requests counted from the last one that
    // had to be sent again. Answering both copies changes nothing.
    constexpr uint32_t kLastAsked = 1400;
    for (uint32_t seq = 11; seq <= kLastAsked + T2U_COPY_REQUESTS + 1; ++seq) {
        const bool ask = seq <= kLastAsked && seq % 40 == 0;
        if (ask) {
            Advance(500); // a round trip after the last resend, which then does not count
        }
        const uint8_t byte = static_cast<uint8_t>(seq);
        const Bytes request = t2u_build_data_request(handle_, seq, &byte, 1);
        ASSERT_EQ(1, send(client_.get(), &byte, 1, 0));
        ASSERT_TRUE(Recv() == request) << seq;
        const int expected = seq <= kLastAsked + T2U_COPY_REQUESTS ? T2U_LOSSY_SENDS - 1 : 0;
        ASSERT_EQ(expected, CountSent(request)) << seq;
        if (ask) {
            Send(t2u_build_retrans_request(handle_, seq));
            ASSERT_EQ(T2U_LOSSY_SENDS, CountSent(request)) << "resend of " << seq;
        }
        for (int i = 0; i < T2U_LOSSY_SENDS; ++i) {
            Send(t2u_build_data_response(handle_, seq, 1));
        }
    }
    EXPECT_EQ(0, CountSent({}));
    WithSession([](t2u_session *s) { EXPECT_EQ(0u, s->send_count_); });
}

// Once copying, resends no longer show the path's loss (all copies of a request are seldom lost);
// the answers do: the peer answers each copy it receives. While fewer come back than copies went
// out, copying goes on past its span; once every copy is answered, it ends with the span. (Going
// back to single sends on a path still lossy cost a window's round trip per lost request until
// enough resends showed the loss again, over and over.)
struct CopyAnswersCase {
    const char *name;
    int answers; // to each request sent in T2U_LOSSY_SENDS copies
    bool copies_after_span;
};

class T2uCopyAnswersTest : public T2uTransferTest, public ::testing::WithParamInterface<CopyAnswersCase> {};

TEST_P(T2uCopyAnswersTest, CopyingOutlastsItsSpanOnlyWhileAnswersGoMissing)
{
    Open();
    AskForTenAndAnswer();
    const uint32_t span_end = 10 + T2U_COPY_REQUESTS; // counted from the last resend
    for (uint32_t seq = 11; seq <= span_end + 300; ++seq) {
        const uint8_t byte = static_cast<uint8_t>(seq);
        const Bytes request = t2u_build_data_request(handle_, seq, &byte, 1);
        ASSERT_EQ(1, send(client_.get(), &byte, 1, 0));
        ASSERT_TRUE(Recv() == request) << seq;
        const bool copied = seq <= span_end || GetParam().copies_after_span;
        ASSERT_EQ(copied ? T2U_LOSSY_SENDS - 1 : 0, CountSent(request)) << seq;
        // The first answer acknowledges; a peer answers a copy of what it wrote with 0.
        for (int i = 0; i < (copied ? GetParam().answers : 1); ++i) {
            Send(t2u_build_data_response(handle_, seq, i == 0 ? 1 : 0));
        }
    }
    WithSession([](t2u_session *s) { EXPECT_EQ(0u, s->send_count_); });
}

INSTANTIATE_TEST_SUITE_P(Path, T2uCopyAnswersTest,
                         ::testing::Values(CopyAnswersCase{"EveryCopyAnswered", T2U_LOSSY_SENDS, false},
                                           CopyAnswersCase{"OneCopyInThreeUnanswered", T2U_LOSSY_SENDS - 1, true}),
                         [](const ::testing::TestParamInfo<CopyAnswersCase> &info) { return info.param.name; });

// A new session on a tunnel whose last session found the path lossy sends its first request in
// copies already; on a tunnel whose sessions lost nothing, or whose later sessions found the path
// clean again, it sends one. (A session that learnt the loss again on its own first lost a window's
// round trip for every lost request; one that inherited copying for good kept tripling a clean path.)
enum class Before {
    FoundLoss,
    LostNothing,
    FoundLossThenAShortCleanSession
};

class T2uLossHintTest : public T2uTransferTest, public ::testing::WithParamInterface<Before> {
protected:
    // A new session that carries REQUESTS one-byte requests, each answered, none lost.
    void CleanSession(uint32_t requests)
    {
        client_.Reset();
        ExpectClose(handle_);
        Open();
        for (uint32_t seq = 1; seq <= requests; ++seq) {
            const uint8_t byte = static_cast<uint8_t>(seq);
            ASSERT_EQ(1, send(client_.get(), &byte, 1, 0));
            const Bytes request = t2u_build_data_request(handle_, seq, &byte, 1);
            ASSERT_TRUE(Recv() == request) << seq;
            // Each copy the session sends, if any, is answered too, as a peer answers every copy
            // that reaches it: with 0, it wrote the request already.
            const int copies = CountSent(request);
            Send(t2u_build_data_response(handle_, seq, 1));
            for (int i = 0; i < copies; ++i) {
                Send(t2u_build_data_response(handle_, seq, 0));
            }
        }
    }
};

TEST_P(T2uLossHintTest, NewSessionSendsInCopiesFromTheStartOnlyWhereItsTunnelFoundLoss)
{
    const Before before = GetParam();
    Open();
    if (before == Before::LostNothing) {
        MeasureRoundTrip(40, 10);
    } else {
        AskForTenAndAnswer();
    }
    if (before == Before::FoundLossThenAShortCleanSession) {
        // Far fewer requests than a copying session's span, enough for the loss estimate to fall.
        CleanSession(400);
    }
    client_.Reset();
    ExpectClose(handle_);
    Open();
    const uint8_t byte = 7;
    ASSERT_EQ(1, send(client_.get(), &byte, 1, 0));
    const Bytes request = t2u_build_data_request(handle_, 1, &byte, 1);
    ASSERT_TRUE(Recv() == request);
    EXPECT_EQ(before == Before::FoundLoss ? T2U_LOSSY_SENDS - 1 : 0, CountSent(request));
}

INSTANTIATE_TEST_SUITE_P(Tunnel, T2uLossHintTest,
                         ::testing::Values(Before::FoundLoss, Before::LostNothing,
                                           Before::FoundLossThenAShortCleanSession),
                         [](const ::testing::TestParamInfo<Before> &info) {
                             switch (info.param) {
                             case Before::FoundLoss:
                                 return "FoundLoss";
                             case Before::LostNothing:
                                 return "LostNothing";
                             case Before::FoundLossThenAShortCleanSession:
                                 return "FoundLossThenAShortCleanSession";
                             }
                             return "";
                         });

struct ResponseCase {
    const char *name;
    int32_t value;
    size_t rest_from; // the stored payload's first byte afterwards; 1400: acknowledged
    bool ends;        // the session ends with a close packet
};

TEST_F(T2uTransferTest, DataResponseValuesAsTheSenderReadsThem)
{
    const ResponseCase cases[] = {
        {"whole length: acknowledged", 1400, 1400, false},
        {"600 of 1,400: bytes 601 to 1,400 stay under the same number", 600, 600, false},
        {"1,399: one byte stays", 1399, 1399, false},
        {"0: nothing written, nothing changes", 0, 0, false},
        {"more than was sent: ignored", 1401, 0, false},
        {"far more than was sent: ignored", 0x7FFFFFFF, 0, false},
        {"-1: the peer could not write, the session ends", -1, 0, true},
        {"another negative value ends it too", -5, 0, true},
    };
    const Bytes data = Payload(1400, 9);
    for (const ResponseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's resend comes at the retry interval, as on a tunnel that measured nothing yet.
        t2u_runner_run(ctx_->runner_, [this] { ctx_->rtt_hint_ = t2u_rtt{}; });
        Open();
        ASSERT_EQ(1400, send(client_.get(), data.data(), data.size(), 0));
        std::optional<Bytes> first = Recv();
        ASSERT_TRUE(first.has_value());
        ASSERT_EQ(1424u, first->size()) << "one read of the whole write";
        Send(t2u_build_data_response(handle_, 1, c.value));
        if (c.ends) {
            ExpectClose(handle_);
            EXPECT_TRUE(WaitClosed(client_.get()));
            continue;
        }
        Sync();
        Advance(500);
        if (c.rest_from == 1400) {
            EXPECT_TRUE(NothingSent()) << "acknowledged: never resent";
        } else {
            const Bytes rest(data.begin() + static_cast<std::ptrdiff_t>(c.rest_from), data.end());
            ExpectPacket(t2u_build_data_request(handle_, 1, rest.data(), rest.size()), "the resend");
            Send(t2u_build_data_response(handle_, 1, static_cast<int32_t>(rest.size())));
            Sync();
            Advance(500);
            EXPECT_TRUE(NothingSent()) << "the rest acknowledged";
        }
        EXPECT_EQ(T2U_SESSION_CONNECTED, State());
        WithSession([](t2u_session *s) {
            EXPECT_EQ(nullptr, s->messages_->root);
            EXPECT_EQ(0u, s->send_count_);
        });
        client_.Reset();
        ExpectClose(handle_);
    }
}

TEST_F(T2uTransferTest, LocalCloseEndsTheSessionOnceEverythingIsAcknowledged)
{
    Open();
    const Bytes data = Payload(300, 2);
    ASSERT_EQ(300, send(client_.get(), data.data(), data.size(), 0));
    std::optional<Bytes> request = Recv();
    ASSERT_TRUE(request.has_value());
    const size_t mark = LogSink::Mark();
    client_.Reset();
    ASSERT_TRUE(LogSink::WaitFor("the local connection on socket", mark));
    Sync();
    EXPECT_TRUE(NothingSent()) << "no close while a request waits for its answer";
    EXPECT_EQ(T2U_SESSION_CLOSING, State());
    Advance(500);
    ExpectPacket(*request, "still resent");
    Send(t2u_build_data_response(handle_, 1, 300));
    ExpectClose(handle_);
    Sync();
    EXPECT_EQ(0u, SessionCount(ctx_, true));
    for (const LogSink::Line &line : LogSink::Since(mark)) {
        EXPECT_LT(line.level, T2U_LOG_ERROR) << "a local close is no failure: " << line.text;
    }
}

// The local program dropping its connection (a reset, as a close with data unread gives) ends the
// session at once: the program's own end, not a failure of the tunnel's.
TEST_F(T2uTransferTest, LocalResetEndsTheSessionWithoutAnErrorLine)
{
    Open();
    const linger reset{1, 0};
    ASSERT_EQ(0, setsockopt(client_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset));
    const size_t mark = LogSink::Mark();
    client_.Reset();
    ExpectClose(handle_);
    Sync();
    EXPECT_EQ(0u, SessionCount(ctx_, true));
    ASSERT_TRUE(LogSink::Contains("recv failed on socket", mark));
    for (const LogSink::Line &line : LogSink::Since(mark)) {
        EXPECT_LT(line.level, T2U_LOG_ERROR) << line.text;
    }
}

TEST_F(T2uTransferTest, LocalReaderThatStopsLosesNothingAndEachRequestIsAnsweredOnceInFull)
{
    // Small buffers on both sides of the local connection, so that it fills after a few requests.
    const int small = 4096;
    Fd client = TcpConnect(port_, small);
    std::optional<Bytes> connect_request = Recv();
    ASSERT_TRUE(connect_request.has_value());
    handle_ = t2u_make_handle(9, static_cast<uint32_t>(HeaderOf(*connect_request).handle_));
    Send(t2u_build_connect_response(handle_, 0));
    Sync();
    WithSession([&](t2u_session *s) {
        ASSERT_NE(nullptr, s);
        setsockopt(s->sock_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    });

    // Twice: the connection fills, the reader comes back, and it fills again.
    uint32_t next = 1;
    int64_t written = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first stop" : "second stop");
        // Requests in order until one finds no room. The kernel may make room again by itself at any
        // time, so what is checked is what holds either way: no byte twice or out of order, no
        // answer but the whole length, every request answered.
        Bytes sent;
        const size_t mark = LogSink::Mark();
        uint32_t seq = next;
        for (; seq < next + 10000 && !LogSink::Contains("Application performance issue", mark); ++seq) {
            const Bytes p = Payload(1400, seq);
            SendRequest(seq, p);
            sent.insert(sent.end(), p.begin(), p.end());
            Sync();
        }
        ASSERT_TRUE(LogSink::Contains("Application performance issue. send on socket blocked", mark))
            << "the local connection never filled";
        // A repeat of the request that waits for room, and later ones held back behind it.
        uint32_t waiting = seq - 1;
        WithSession([&](t2u_session *s) { waiting = s->blocked_ ? s->blocked_seq_ : waiting; });
        SendRequest(waiting, Payload(1400, waiting));
        const uint32_t last = seq + 2;
        for (; seq <= last; ++seq) {
            const Bytes p = Payload(1400, seq);
            SendRequest(seq, p);
            sent.insert(sent.end(), p.begin(), p.end());
        }
        Sync();
        EXPECT_EQ(T2U_SESSION_CONNECTED, State());

        // The reader comes back: every byte arrives once, in order; each request is answered with its
        // whole length (the repeat maybe once more, also in full).
        EXPECT_EQ(sent, ReadExactly(client.get(), sent.size()));
        std::map<uint32_t, int> answers;
        while (answers.size() < last - next + 1) {
            std::optional<Bytes> answer = Recv();
            ASSERT_TRUE(answer.has_value()) << answers.size() << " requests answered";
            const t2u_packet_header h = HeaderOf(*answer);
            ASSERT_EQ(t2u_build_data_response(handle_, h.seq_, 1400), *answer);
            ++answers[h.seq_];
        }
        Sync();
        while (std::optional<Bytes> extra = RecvDatagram(peer_.get(), std::chrono::milliseconds(0))) {
            EXPECT_EQ(t2u_build_data_response(handle_, waiting, 1400), *extra);
            ++answers[waiting];
        }
        for (const auto &[answered, times] : answers) {
            EXPECT_EQ(answered == waiting ? std::max(times, 1) : 1, times) << answered;
        }
        next = last + 1;
        written += static_cast<int64_t>(sent.size());
        EXPECT_EQ(written, t2u_get_forward_stat(ctx_, 1));
    }
    // And the stream goes on.
    SendRequest(next, Payload(10, 1));
    ExpectResponse(next, 10);
    EXPECT_EQ(Payload(10, 1), ReadExactly(client.get(), 10));
}

TEST_F(T2uTransferTest, EndingASessionDropsItsStoredAndHeldBackRequests)
{
    Open();
    const Bytes data = Payload(50, 3);
    ASSERT_EQ(50, send(client_.get(), data.data(), data.size(), 0));
    ASSERT_TRUE(Recv().has_value());
    SendRequest(3, Payload(10, 3)); // held back behind 1 and 2
    ExpectPacket(t2u_build_retrans_request(handle_, 1), "retransmit request for 1");
    ExpectPacket(t2u_build_retrans_request(handle_, 2), "retransmit request for 2");
    WithSession([](t2u_session *s) {
        EXPECT_EQ(1u, s->send_count_);
        EXPECT_EQ(1u, s->held_count_);
    });
    const size_t mark = LogSink::Mark();
    Send(t2u_build_close(handle_));
    EXPECT_TRUE(WaitClosed(client_.get()));
    EXPECT_TRUE(LogSink::WaitFor("session end with 1 send buffers.", mark));
    EXPECT_TRUE(LogSink::WaitFor("session end with 1 recv buffers.", mark));
    Advance(5000);
    EXPECT_TRUE(NothingSent()) << "no timer of the dropped request is left";
}

} // namespace
