// Sessions against a scripted peer on a manual clock: connect retries and give-up, refusals, repeated
// requests and responses, closes, the idle time-out, context deletion, and datagrams that are dropped.
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>

#include <set>
#include <string>
#include <vector>

#include "t2u_rule.h"
#include "t2u_session.h"
#include "t2u_test_support.h"

using namespace t2u_test;

namespace {

class T2uSessionTest : public TunnelTest {};

// One row of the retry test; its times count in milliseconds from the first request.
struct RetryCase {
    const char *name;
    uint64_t attempts;                    // 0: the default
    uint64_t retry_ms;                    // 0: the default
    std::vector<uint64_t> requests_at_ms; // after the first, at 0
    uint64_t closed_at_ms;
    uint64_t give_up_ms = 0; // option 5; 0: attempts x retry interval
};

// The gaps between requests start at 100 ms and double up to the retry interval: with 500 they are
// 100, 200, 400, 500, so requests fall at 100, 300, 700 and 1,200. The connection is given up at
// attempts x retry interval, 3 x 500 = 1,500, however many requests have gone out, or at the
// give-up time if one is set.
TEST_F(T2uSessionTest, UnansweredConnectRequestsRepeatSoonThenAtTheRetryPaceAndTheLocalConnectionCloses)
{
    const RetryCase cases[] = {
        {"defaults: 100 ms doubling to 500, closed at 1,500 as ever", 0, 0, {100, 300, 700, 1200}, 1500},
        {"sixteen attempts",
         16,
         0,
         {100, 300, 700, 1200, 1700, 2200, 2700, 3200, 3700, 4200, 4700, 5200, 5700, 6200, 6700, 7200, 7700},
         8000},
        {"the cloud library's 2,500 ms and 16",
         16,
         2500,
         {100, 300, 700, 1500, 3100, 5600, 8100, 10600, 13100, 15600, 18100, 20600, 23100, 25600, 28100, 30600, 33100,
          35600, 38100},
         40000},
        {"a retry interval below the first delay", 3, 50, {50, 100}, 150},
        {"a budget of its own in place of the attempts", 0, 0, {100, 300, 700, 1200, 1700, 2200, 2700}, 3000, 3000},
    };
    for (const RetryCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one context, so all three options are set every time; a value left from
        // the row before would shift the times.
        set_context_option(ctx_, T2U_OPTION_CONNECT_ATTEMPTS, c.attempts != 0 ? c.attempts : 3);
        set_context_option(ctx_, T2U_OPTION_RETRY_MS, c.retry_ms != 0 ? c.retry_ms : 500);
        set_context_option(ctx_, T2U_OPTION_GIVE_UP_MS, c.give_up_ms);
        // The closing time differs from row to row and makes the rule's name unique. A name
        // already in use would be refused, as the rules of earlier rows are still there.
        const std::string service = std::string("svc-") + std::to_string(c.closed_at_ms);
        const uint16_t port = AddListenRule(service.c_str());
        Fd client;
        const uint64_t start = Now();
        const uint32_t number = OpenLocal(port, &client); // request 1 at once
        for (uint64_t at : c.requests_at_ms) {
            // Stops one millisecond short of the event, where nothing may have been sent, and then
            // steps over it, which pins the time exactly. After the request at 100 the step
            // towards 300 is 300 - 1 - 100 = 199.
            Advance(start + at - 1 - Now());
            EXPECT_TRUE(NothingSent()) << "before the request at " << at;
            Advance(1);
            std::optional<Bytes> again = Recv();
            ASSERT_TRUE(again.has_value()) << "the request at " << at;
            // A repeat must equal the first request byte for byte: the responder knows it by the
            // requester number and would open another connection for a new one.
            EXPECT_EQ(t2u_build_connect_request(number, service.c_str()), *again);
        }
        Advance(start + c.closed_at_ms - 1 - Now());
        EXPECT_TRUE(NothingSent());
        // One millisecond before the limit the local connection and its session must both still be
        // there.
        EXPECT_TRUE(StillOpen(client.get()));
        EXPECT_EQ(1u, SessionCount(ctx_, false));
        Advance(1);
        EXPECT_EQ(0u, SessionCount(ctx_, false));
        EXPECT_TRUE(WaitClosed(client.get()));
        EXPECT_TRUE(NothingSent());
        EXPECT_TRUE(LogSink::Contains("timeout for accept session connection, session: " + std::to_string(number)));
    }
}

// Any opened session would show in one of the two counts; after a result other than 0 the session
// must be in neither.
TEST_F(T2uSessionTest, RefusingResponseClosesTheLocalConnectionAtOnce)
{
    const uint16_t port = AddListenRule("HttpPort");
    Fd client;
    const uint32_t number = OpenLocal(port, &client);
    Send(t2u_build_connect_response(t2u_make_handle(4, number), 1));
    EXPECT_TRUE(WaitClosed(client.get()));
    EXPECT_EQ(0u, SessionCount(ctx_, false));
    EXPECT_EQ(0u, SessionCount(ctx_, true));
    // Goes past the remaining request times and the limit of 1,500 ms, so a timer left running
    // would show itself.
    Advance(5000);
    EXPECT_TRUE(NothingSent()); // no more requests, no close
}

// While connecting, a session is found by the requester's number, the low half. The first response
// supplies the high half and moves the session to the connected ones under the full handle.
TEST_F(T2uSessionTest, ResponseFoundByLowHalfAndASecondResponseDropped)
{
    const uint16_t port = AddListenRule("HttpPort");
    Fd client;
    const uint32_t number = OpenLocal(port, &client);
    // The responder's number has its top bit set, so a sign extension or a cut to 32 bits anywhere
    // on the way would give another handle.
    const uint64_t full = t2u_make_handle(0xDEADBEEF, number);
    Send(t2u_build_connect_response(full, 0));
    Sync();
    EXPECT_TRUE(HasSession(ctx_, full, true));
    EXPECT_EQ(0u, SessionCount(ctx_, false));

    const size_t mark = LogSink::Mark();
    // Same low half, another high half. No connecting session has that number any more, so the
    // response must be dropped and not rename the connected session.
    Send(t2u_build_connect_response(t2u_make_handle(0xFEED, number), 0));
    Sync();
    EXPECT_TRUE(LogSink::Contains("no session match the handle: " + std::to_string(t2u_make_handle(0xFEED, number)) +
                                      " -> " + std::to_string(number),
                                  mark));
    EXPECT_TRUE(HasSession(ctx_, full, true));
    EXPECT_EQ(1u, SessionCount(ctx_, true));
    Advance(2000); // connected: no retries
    EXPECT_TRUE(NothingSent());
    EXPECT_TRUE(StillOpen(client.get()));
}

// Turns the roles round: the context has a connecting rule aimed at the test's own listener, and
// the scripted peer plays the requester.
class T2uResponderTest : public T2uSessionTest {
protected:
    // Replaces the context's session bound.
    void SetSessionLimit(uint32_t limit)
    {
        // Changed through the runner, so that the write does not race with the runner's handling
        // of requests.
        t2u_runner_run(ctx_->runner_, [&] { ctx_->session_limit_ = limit; });
    }
    size_t RefusalLines(size_t mark)
    {
        size_t n = 0;
        for (const LogSink::Line &l : LogSink::Since(mark)) {
            // The text is part of "refused N connections (" and leaves out the number, so lines
            // with any count are found.
            n += l.text.find(" connections (") != std::string::npos ? 1 : 0;
        }
        return n;
    }
    void SetUp() override
    {
        T2uSessionTest::SetUp();
        // backlog_ is read here; a derived fixture must set it before it calls this SetUp().
        server_ = TcpListener(backlog_);
        ASSERT_NE(nullptr,
                  t2u_add_forward_rule(ctx_, T2U_RULE_CONNECT, "RtspPort", "127.0.0.1", LocalPort(server_.get())));
    }
    int backlog_ = 16;
    Fd server_;
};

// The responder remembers the requester's number, so a repeated request brings the same answer
// again and no second connection to the target.
TEST_F(T2uResponderTest, RepeatedRequestAfterALostResponseOpensOneConnection)
{
    Send(t2u_build_connect_request(5, "RtspPort"));
    Fd accepted = TcpAccept(server_.get());
    ASSERT_GE(accepted.get(), 0);
    std::optional<Bytes> response = Recv();
    ASSERT_TRUE(response.has_value());
    // Four bytes of result and the 24 bytes that every packet adds.
    ASSERT_EQ(28u, response->size());
    const t2u_packet_header h = HeaderOf(*response);
    EXPECT_EQ(T2U_CONNECT_RESPONSE, h.type_);
    EXPECT_EQ(5u, t2u_handle_requester(h.handle_));
    // The low half returns the requester's number; the high half is the responder's own and is not
    // 0 for an admitted session.
    EXPECT_NE(0u, h.handle_ >> 32);
    EXPECT_EQ(0u, h.seq_);
    EXPECT_EQ(t2u_build_connect_response(h.handle_, 0), *response);

    // The response was lost: the requester asks again with the same number.
    Send(t2u_build_connect_request(5, "RtspPort"));
    std::optional<Bytes> again = Recv();
    ASSERT_TRUE(again.has_value());
    // Equal bytes mean an equal handle, so the requester ends up on the same session whichever of
    // the two answers reaches it.
    EXPECT_EQ(*response, *again);
    EXPECT_EQ(1u, SessionCount(ctx_, true));
    EXPECT_EQ(0u, SessionCount(ctx_, false));
    EXPECT_FALSE(AcceptPending(server_.get()));
    EXPECT_TRUE(StillOpen(accepted.get()));

    // Another requester number is another connection.
    Send(t2u_build_connect_request(t2u_make_handle(0x77, 6), "RtspPort")); // only the low half counts
    Fd second = TcpAccept(server_.get());
    ASSERT_GE(second.get(), 0);
    std::optional<Bytes> other = Recv();
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(6u, t2u_handle_requester(HeaderOf(*other).handle_));
    EXPECT_NE(h.handle_ >> 32, HeaderOf(*other).handle_ >> 32);
}

// Keeps the tunnel's connect to the target in progress for as long as a test wants: the queue of
// the listener is full until the test accepts queued_.
class T2uFullBacklogTest : public T2uResponderTest {
protected:
    void SetUp() override
    {
        backlog_ = 0; // one queued connection fills the queue; later connects wait
        T2uResponderTest::SetUp();
        queued_ = TcpConnect(LocalPort(server_.get()));
        // The queue counts as full once this connection has arrived in it, so the test must not
        // start earlier.
        ASSERT_TRUE(WaitPending(server_.get()));
    }
    Fd queued_;
};

// The second request finds a session that is still connecting. It must neither open another one
// nor be answered before the outcome is known.
TEST_F(T2uFullBacklogTest, RequestRepeatedWhileConnectingWaitsForTheSameConnection)
{
    Send(t2u_build_connect_request(8, "RtspPort"));
    Sync();
    EXPECT_EQ(1u, SessionCount(ctx_, false));
    Send(t2u_build_connect_request(8, "RtspPort"));
    Sync();
    EXPECT_EQ(1u, SessionCount(ctx_, false));
    EXPECT_TRUE(NothingSent());

    // Room in the queue: the waiting connect completes and is answered once.
    Fd queued = TcpAccept(server_.get());
    ASSERT_GE(queued.get(), 0);
    // The system finishes the waiting connect when it sends its opening packet again. That runs on
    // real time and not on the manual clock, so this wait may take a while.
    std::optional<Bytes> response = Recv();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(8u, t2u_handle_requester(HeaderOf(*response).handle_));
    Fd tunnelled = TcpAccept(server_.get());
    ASSERT_GE(tunnelled.get(), 0);
    Sync();
    // Two requests were sent but one response is due, because the repeat only joined the waiting
    // session.
    EXPECT_TRUE(NothingSent());
    EXPECT_FALSE(AcceptPending(server_.get()));
    EXPECT_EQ(1u, SessionCount(ctx_, true));
}

TEST_F(T2uFullBacklogTest, ResponderGivesUpItsConnectWithTheRequesterAttempts)
{
    // A connect that never completes is given up after option 2 x option 1, without a word.
    Send(t2u_build_connect_request(12, "RtspPort"));
    Sync();
    EXPECT_EQ(1u, SessionCount(ctx_, false));
    // The defaults give 3 x 500 = 1,500 ms; the session must outlast 1,499 and be gone one
    // millisecond later.
    Advance(1499);
    EXPECT_EQ(1u, SessionCount(ctx_, false));
    Advance(1);
    EXPECT_EQ(0u, SessionCount(ctx_, false));
    EXPECT_TRUE(NothingSent());
    EXPECT_TRUE(LogSink::Contains("timeout for accept session connection"));
}

// Follows one clock: two sessions fill the bound at time 0, three requests are refused at once,
// one more a second later, and at 1,500 ms the two sessions end and a new request is admitted.
TEST_F(T2uResponderTest, RequestsPastTheSessionBoundAreRefusedCountedAndLoggedOnceASecond)
{
    SetSessionLimit(2);
    std::vector<Fd> accepted;
    std::vector<uint64_t> handles;
    for (uint32_t requester : {1u, 2u}) {
        Send(t2u_build_connect_request(requester, "RtspPort"));
        accepted.push_back(TcpAccept(server_.get()));
        std::optional<Bytes> response = Recv();
        ASSERT_TRUE(response.has_value());
        handles.push_back(HeaderOf(*response).handle_);
        EXPECT_EQ(t2u_build_connect_response(handles.back(), 0), *response);
    }
    // The clock is moved by hand and has stood still since the two responses, so this is also the
    // time from which their limits run.
    const uint64_t admitted_at = Now();
    const size_t mark = LogSink::Mark();
    for (uint32_t requester : {3u, 4u, 5u}) {
        Send(t2u_build_connect_request(requester, "RtspPort"));
        std::optional<Bytes> refusal = Recv();
        ASSERT_TRUE(refusal.has_value());
        // A refusal has 0 in the responder's half, as no session was made for it, and a result of
        // 1.
        EXPECT_EQ(t2u_build_connect_response(t2u_make_handle(0, requester), 1), *refusal);
    }
    EXPECT_FALSE(AcceptPending(server_.get())) << "no connection for a refused request";
    EXPECT_EQ(3, t2u_get_forward_stat(ctx_, 3));
    // All three refusals happen at the same moment of the clock. The first is logged with a count
    // of 1; the other two are kept and join the next refusal a second later, which makes the 3
    // checked further down. The counter includes all of them at once.
    EXPECT_EQ(1u, RefusalLines(mark)) << "one line in a second";
    EXPECT_TRUE(LogSink::Contains("refused 1 connections (2 sessions, limit 2)", mark));
    // A repeat of an admitted request is answered again, not refused.
    Send(t2u_build_connect_request(1, "RtspPort"));
    std::optional<Bytes> again = Recv();
    ASSERT_TRUE(again.has_value());
    // The bound applies to new sessions. If repeats were refused, a lost response would cost the
    // requester a connection that is already open.
    EXPECT_EQ(t2u_build_connect_response(handles[0], 0), *again);

    Advance(1000);
    Send(t2u_build_connect_request(6, "RtspPort"));
    ASSERT_TRUE(Recv().has_value());
    EXPECT_EQ(2u, RefusalLines(mark));
    EXPECT_TRUE(LogSink::Contains("refused 3 connections (2 sessions, limit 2)", mark)) << "those since the last line";
    EXPECT_EQ(4, t2u_get_forward_stat(ctx_, 3));

    // The peer never sent anything more for the two sessions: they end at the connect retry
    // limit (3 x 500 ms after their responses), and make room.
    Advance(admitted_at + 1499 - Now());
    EXPECT_TRUE(NothingSent());
    Advance(1);
    ExpectClose(handles[0]);
    ExpectClose(handles[1]);
    for (Fd &fd : accepted) {
        EXPECT_TRUE(WaitClosed(fd.get()));
    }
    EXPECT_TRUE(LogSink::Contains("delete unconfirmed session"));
    // Shows that ended sessions no longer count towards the bound.
    Send(t2u_build_connect_request(7, "RtspPort"));
    Fd admitted = TcpAccept(server_.get());
    EXPECT_GE(admitted.get(), 0);
    std::optional<Bytes> response = Recv();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(7u, t2u_handle_requester(HeaderOf(*response).handle_));
    EXPECT_EQ(0, HeaderOf(*response).seq_);
    EXPECT_EQ(t2u_build_connect_response(HeaderOf(*response).handle_, 0), *response);
}

// The same bound on the listening side. The extra connection is closed without a packet, since the
// peer has not yet heard of it, and it goes into the same counter as refused requests.
TEST_F(T2uSessionTest, LocalConnectionsPastTheSessionBoundAreClosedAndCounted)
{
    const uint16_t port = AddListenRule("HttpPort");
    t2u_runner_run(ctx_->runner_, [&] { ctx_->session_limit_ = 1; });
    Fd first;
    OpenLocal(port, &first);
    Fd second = TcpConnect(port);
    EXPECT_TRUE(WaitClosed(second.get()));
    Sync();
    EXPECT_TRUE(NothingSent()) << "no connect request for it";
    EXPECT_EQ(1, t2u_get_forward_stat(ctx_, 3));
    EXPECT_TRUE(StillOpen(first.get()));
    EXPECT_EQ(1u, SessionCount(ctx_, false));
}

struct LimitCase {
    rlim_t files;
    uint32_t sessions;
};

// Lowers the process's own descriptor limit for each row: 256 gives 128, 4096 gives 2,048, and a
// higher limit still gives 2,048.
TEST(T2uSessionLimit, HalfTheDescriptorLimitAtMostTwoThousandFortyEight)
{
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
    const LimitCase cases[] = {{256, 128}, {1024, 512}, {4096, 2048}, {saved.rlim_max, 2048}};
    for (const LimitCase &c : cases) {
        rlimit lowered = saved;
        // The soft limit cannot be set above the hard one. Where the machine allows less than a
        // row asks for, the limit is cut here and the row's comparison is left out below.
        lowered.rlim_cur = std::min(c.files, saved.rlim_max);
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
        const uint32_t limit = t2u_session_limit();
        // Put back before the result is compared, so that the lowered limit does not reach later
        // rows or tests.
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
        if (lowered.rlim_cur == c.files) {
            EXPECT_EQ(c.sessions, limit) << c.files;
        }
    }
}

// The requester gets no refusal when the target cannot be reached; it learns of it by its own
// limit. Neither list may keep a session for the failed connect.
TEST_F(T2uResponderTest, TargetThatRefusesIsNeverAnswered)
{
    const uint16_t closed_port = FreeTcpPort();
    ASSERT_NE(nullptr, t2u_add_forward_rule(ctx_, T2U_RULE_CONNECT, "Dead", nullptr, closed_port));
    const size_t mark = LogSink::Mark();
    Send(t2u_build_connect_request(11, "Dead"));
    ASSERT_TRUE(LogSink::WaitFor("failed", mark)); // at once or when the connect completes
    Sync();
    EXPECT_TRUE(NothingSent());
    EXPECT_EQ(0u, SessionCount(ctx_, false) + SessionCount(ctx_, true));
}

// Covers both directions: a local end is passed on as a close packet, while a close from the peer
// ends the local connection and is not answered, so the two sides do not send closes back and
// forth.
TEST_F(T2uSessionTest, ClosingEitherEndEndsTheSession)
{
    const uint16_t port = AddListenRule("HttpPort");
    // The local connection ends: a close packet goes to the peer.
    Fd client;
    const uint64_t first = OpenConnected(port, &client);
    client.Reset();
    ExpectClose(first);
    Sync();
    EXPECT_EQ(0u, SessionCount(ctx_, true));

    // The peer closes: the local connection ends and nothing is answered.
    Fd other;
    const uint64_t second = OpenConnected(port, &other);
    Send(t2u_build_close(second));
    EXPECT_TRUE(WaitClosed(other.get()));
    Sync();
    EXPECT_TRUE(NothingSent());
    EXPECT_EQ(0u, SessionCount(ctx_, true));
}

TEST_F(T2uSessionTest, CloseForAnUnknownHandleIsDroppedSilently)
{
    const uint16_t port = AddListenRule("HttpPort");
    Fd client;
    const uint64_t handle = OpenConnected(port, &client);
    const size_t mark = LogSink::Mark();
    // The first handle differs in the requester's half, the second in the responder's half alone,
    // and the third is 0. The second shows that a connected session is matched by its whole
    // handle, unlike one still connecting.
    for (uint64_t unknown : {handle + 1, t2u_make_handle(10, static_cast<uint32_t>(handle)), uint64_t{0}}) {
        Send(t2u_build_close(unknown));
    }
    Sync();
    for (const LogSink::Line &l : LogSink::Since(mark)) {
        // Sync() sends a request for a service no rule has, and that line is expected. Any other
        // line would mean that the closes were not dropped silently.
        EXPECT_NE(std::string::npos, l.text.find("no rule match the service: sync-")) << l.text;
    }
    EXPECT_TRUE(NothingSent());
    EXPECT_TRUE(HasSession(ctx_, handle, true));
    EXPECT_TRUE(StillOpen(client.get()));
}

// One row of the idle test, with times counted from the start of the row.
struct IdleCase {
    const char *name;
    bool responder;
    uint64_t activity_at_ms; // the responder answers a data request then; 0: no activity
    uint64_t ends_at_ms;
};

TEST_F(T2uSessionTest, SilentSessionEndsWithACloseAfterTheIdleTime)
{
    set_context_option(ctx_, T2U_OPTION_IDLE_S, 10);
    Fd server = TcpListener();
    ASSERT_NE(nullptr, t2u_add_forward_rule(ctx_, T2U_RULE_CONNECT, "Target", nullptr, LocalPort(server.get())));
    const uint16_t port = AddListenRule("HttpPort");
    // Whole seconds are compared and the idle time must be exceeded: with 10 s set, a session
    // silent since 0 still stands at 10 s and ends at 11 s. In the second row the checks fall on
    // half seconds: at 11.5 s the silence counts as 11 - 1 = 10, not enough, and at 12.5 s as 11.
    const IdleCase cases[] = {
        {"requester silent since its request", false, 0, 11000},
        // heard at 1 s, before its connect retry limit: from then on the idle time in whole seconds,
        // its timer's phase set by the first check at 1.5 s
        {"responder that answered a request at 1 s", true, 1000, 12500},
    };
    uint32_t requester = 40;
    for (const IdleCase &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t start = Now();
        Fd local;
        uint64_t handle;
        if (c.responder) {
            Send(t2u_build_connect_request(++requester, "Target"));
            local = TcpAccept(server.get());
            std::optional<Bytes> response = Recv();
            ASSERT_TRUE(response.has_value());
            handle = HeaderOf(*response).handle_;
        } else {
            handle = OpenConnectedAfter(port, &local, 0); // its one connect request the last it sent
        }
        if (c.activity_at_ms != 0) {
            Advance(c.activity_at_ms);
            const uint8_t byte = 'x';
            // Sequence 1 is the first of the stream. This also confirms the session: without a
            // packet from the requester it would end at 1,500 ms and not by the idle time.
            Send(t2u_build_data_request(handle, 1, &byte, 1));
            ASSERT_TRUE(Recv().has_value()); // its answer
            ASSERT_EQ(Bytes{byte}, ReadExactly(local.get(), 1));
        }
        // One millisecond before the end, neither a close nor the loss of the local connection may
        // be seen.
        Advance(start + c.ends_at_ms - 1 - Now());
        EXPECT_TRUE(NothingSent());
        EXPECT_TRUE(StillOpen(local.get()));
        Advance(1);
        ExpectClose(handle);
        EXPECT_TRUE(WaitClosed(local.get()));
        EXPECT_TRUE(LogSink::Contains("delete timeout session:"));
    }
}

// As with the shorter time, 900 s of silence is not yet too long; the close comes one second
// later.
TEST_F(T2uSessionTest, DefaultIdleTimeOutIsNineHundredSeconds)
{
    const uint16_t port = AddListenRule("HttpPort");
    Fd client;
    const uint64_t handle = OpenConnected(port, &client);
    Advance(900 * 1000);
    EXPECT_TRUE(NothingSent());
    Advance(1000);
    ExpectClose(handle);
}

TEST_F(T2uSessionTest, DeletingTheForwardClosesEveryConnectedSession)
{
    const uint16_t port = AddListenRule("HttpPort");
    Fd a;
    Fd b;
    Fd pending;
    const uint64_t ha = OpenConnected(port, &a);
    const uint64_t hb = OpenConnected(port, &b);
    OpenLocal(port, &pending); // still connecting: dropped without a packet
    DeleteForward();
    // A multiset, because the order of the two sessions is not laid down while the number of equal
    // copies matters; a plain set would merge them.
    std::multiset<Bytes> closes;
    // Reads without waiting: the forward is gone by now, so whatever it sent must already be
    // queued at the peer.
    while (std::optional<Bytes> packet = RecvDatagram(peer_.get(), std::chrono::milliseconds(0))) {
        closes.insert(*packet);
    }
    std::multiset<Bytes> expected;
    for (int i = 0; i < T2U_CLOSE_COPIES; ++i) {
        expected.insert({t2u_build_close(ha), t2u_build_close(hb)});
    }
    EXPECT_EQ(expected, closes);
    EXPECT_TRUE(WaitClosed(a.get()));
    EXPECT_TRUE(WaitClosed(b.get()));
    EXPECT_TRUE(WaitClosed(pending.get()));
    EXPECT_EQ(0, RunnerThreads());
}

// A datagram to drop, with the text and the level that its log line must have.
struct DropCase {
    const char *name;
    Bytes datagram;
    std::string log; // the line logged for it
    // A warning unless the row says otherwise; a late second answer is normal when copies are
    // sent, so that one is logged as a detail.
    int level = T2U_LOG_WARNING;
};

// The session opened first has to survive every row, so a bad datagram that was acted on after all
// would show at the end even if its log line were right.
TEST_F(T2uSessionTest, BadDatagramsAreDroppedAndAnsweredWithNothing)
{
    const uint16_t port = AddListenRule("HttpPort");
    ASSERT_NE(nullptr, t2u_add_forward_rule(ctx_, T2U_RULE_CONNECT, "RtspPort", nullptr, FreeTcpPort()));
    Fd client;
    const uint64_t handle = OpenConnected(port, &client);
    const std::string h = std::to_string(handle);
    const Bytes close = t2u_build_close(handle);
    // The packet is built with its pad, cut back to the 20 header bytes and filled up to 1,500, so
    // that no zero byte of the pad ends the name early. Bytes 0 to 1,423 are read, which makes
    // index 1,424 the first one outside.
    Bytes long_request = t2u_build_packet(T2U_CONNECT_REQUEST, 3, 0, nullptr, 0);
    long_request.resize(T2U_HEADER_LEN); // the header alone, then the name's bytes
    long_request.resize(1500, 'R');
    long_request[1424] = 0; // past what is read
    Bytes no_nul = t2u_build_connect_request(3, "RtspPort");
    // Overwrites the name, its NUL and the zero pad. A pad byte left at 0 would end the name, as
    // the search for the NUL covers the whole datagram.
    std::fill(no_nul.begin() + 20, no_nul.end(), 'R');
    // The rows made with Hex() replace the first eight bytes of a valid close for the live
    // session, so the altered tag, version or type is the one reason to drop them. The 23-byte row
    // is the same close, one byte short of the least length.
    const DropCase cases[] = {
        {"23 bytes", Bytes(close.begin(), close.end() - 1), "recv unknown packet from context: 0x"},
        {"another tag", Hex("54325500 0001 0002") + Bytes(close.begin() + 8, close.end()), "recv unknown packet"},
        {"version 2", Hex("5432552e 0002 0002") + Bytes(close.begin() + 8, close.end()), "recv unknown packet"},
        {"type 3", Hex("5432552e 0001 0003") + Bytes(close.begin() + 8, close.end()), ", type: 3"},
        {"type 7", Hex("5432552e 0001 0007") + Bytes(close.begin() + 8, close.end()), ", type: 7"},
        {"connect response for no session", t2u_build_connect_response(t2u_make_handle(1, 77777), 0),
         "no session match the handle: " + std::to_string(t2u_make_handle(1, 77777)) + " -> 77777"},
        {"data request for no session", t2u_build_data_request(handle + 1, 1, close.data(), 1),
         "no session match the handle: " + std::to_string(handle + 1)},
        {"data response for no stored request (a late second answer, as a copy gets)",
         t2u_build_data_response(handle, 9, 1), "no message match the seq: 9", T2U_LOG_DETAIL},
        {"retransmit request for no stored request", t2u_build_retrans_request(handle, 4),
         "no message match the seq: 4"},
        {"connect request without a NUL", no_nul, "connect request without a service name"},
        {"connect request whose NUL lies past byte 1,424", long_request, "connect request without a service name"},
        {"connect request for no rule", t2u_build_connect_request(3, "Nothing"), "no rule match the service: Nothing"},
        {"connect request for a listening rule", t2u_build_connect_request(3, "HttpPort"),
         "connect request for listening rule: HttpPort dropped"},
        {"connect request with requester number 0", t2u_build_connect_request(t2u_make_handle(3, 0), "RtspPort"),
         "connect request with handle 0"},
    };
    for (const DropCase &c : cases) {
        const size_t mark = LogSink::Mark();
        Send(c.datagram);
        // Lets the runner finish with the datagram before its log lines and answers are looked at;
        // without this the checks could run too early and find nothing.
        Sync();
        EXPECT_TRUE(LogSink::Contains(c.log, mark)) << c.name;
        for (const LogSink::Line &l : LogSink::Since(mark)) {
            if (l.text.find("no rule match the service: sync-") == std::string::npos) { // Sync()'s own
                EXPECT_EQ(c.level, l.level) << c.name << ": " << l.text;
            }
        }
        EXPECT_TRUE(NothingSent()) << c.name;
    }
    EXPECT_TRUE(HasSession(ctx_, handle, true));
    EXPECT_EQ(0u, SessionCount(ctx_, false));
    EXPECT_TRUE(StillOpen(client.get()));
    // The counters count stream bytes only: none moved.
    EXPECT_EQ(0, t2u_get_forward_stat(ctx_, 1));
    EXPECT_EQ(0, t2u_get_forward_stat(ctx_, 2));
}

} // namespace
