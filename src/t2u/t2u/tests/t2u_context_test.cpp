// Forwards: options and counters, the shared runner and its thread, what the tunnel opens on the
// machine, rules that are refused, and the log lines.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "t2u_net.h"
#include "t2u_rule.h"
#include "t2u_session.h"
#include "t2u_test_support.h"

using namespace t2u_test;

namespace {

// Keeps a list of the forwards a test makes, so that TearDown() can delete them even when an
// ASSERT ends the test early. A forward left over would keep the runner thread alive and upset the
// test that counts threads from zero.
class T2uForwardTest : public ::testing::Test {
protected:
    void SetUp() override { LogSink::Install(); }
    void TearDown() override
    {
        // The forwards are deleted while the log sink is still installed and before socks_ goes,
        // which lives until the fixture itself is destroyed, so no context outlasts the socket it
        // was given.
        for (t2u_context *ctx : contexts_) {
            t2u_delete_forward(ctx);
        }
        LogSink::Uninstall();
    }
    t2u_context *Forward()
    {
        // Both slots are added before UdpPair() gets pointers into the vector, because a later
        // emplace_back() could move the elements. The first of the pair goes to the forward and
        // the second is the peer's end: the first forward uses socks_[0] and its test speaks as
        // the peer through socks_[1].
        socks_.emplace_back();
        socks_.emplace_back();
        UdpPair(&socks_[socks_.size() - 2], &socks_.back());
        t2u_context *ctx = create_forward(socks_[socks_.size() - 2].get());
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. A
        // null context may still enter the list, as deleting null is accepted.
        EXPECT_NE(nullptr, ctx);
        contexts_.push_back(ctx);
        return ctx;
    }
    void Delete(t2u_context *ctx)
    {
        t2u_delete_forward(ctx);
        // Taken off the list so that TearDown() does not delete it a second time. The context must
        // have come from Forward(): erasing end() is undefined.
        contexts_.erase(std::find(contexts_.begin(), contexts_.end(), ctx));
    }

    std::vector<Fd> socks_;
    std::vector<t2u_context *> contexts_;
};

struct OptionCase {
    int option;
    uint64_t value;
    uint64_t stored; // in that option
};

// Works through one context in three stages: the defaults, values inside and outside the ranges,
// and option numbers that do not exist, which must leave the stored values as they were.
TEST_F(T2uForwardTest, OptionsAreClampedAndUnknownOnesIgnored)
{
    t2u_context *ctx = Forward();
    for (int option = 1; option <= T2U_OPTION_COUNT; ++option) {
        EXPECT_EQ(T2U_OPTION_RANGES[option].default_, t2u_context_option(ctx, option)) << option;
    }
    // The loop above compares the options with the table they come from, so a wrong number in the
    // table would pass it. These two literals pin the numbers themselves.
    EXPECT_EQ(500u, t2u_context_option(ctx, T2U_OPTION_RETRY_MS));
    EXPECT_EQ(900u, t2u_context_option(ctx, T2U_OPTION_IDLE_S));
    // A value below the range is raised to its lower end (5 becomes 10) and one above it lowered
    // to the upper end (30001 becomes 30000). UINT64_MAX must end at 86400: taken as a signed
    // number it would be -1 and end at 10. The give-up time accepts 0, which leaves the limit to
    // attempts times retry interval.
    const OptionCase cases[] = {
        {T2U_OPTION_RETRY_MS, 5, 10},
        {T2U_OPTION_RETRY_MS, 30001, 30000},
        {T2U_OPTION_RETRY_MS, 2500, 2500},
        {T2U_OPTION_CONNECT_ATTEMPTS, 0, 1},
        {T2U_OPTION_CONNECT_ATTEMPTS, 21, 20},
        {T2U_OPTION_CONNECT_ATTEMPTS, 16, 16},
        {T2U_OPTION_WINDOW, 0, 1},
        {T2U_OPTION_WINDOW, 65, 64},
        {T2U_OPTION_IDLE_S, 5, 10},
        {T2U_OPTION_IDLE_S, 100000, 86400},
        {T2U_OPTION_IDLE_S, UINT64_MAX, 86400},
        {T2U_OPTION_GIVE_UP_MS, 600000, 600000},
        {T2U_OPTION_GIVE_UP_MS, 86400001, 86400000},
        {T2U_OPTION_GIVE_UP_MS, 0, 0},
    };
    for (const OptionCase &c : cases) {
        set_context_option(ctx, c.option, c.value);
        EXPECT_EQ(c.stored, t2u_context_option(ctx, c.option)) << "option " << c.option << " = " << c.value;
    }
    // One element more than there are options, so that the option number is the index; element 0
    // stays unused.
    uint64_t before[T2U_OPTION_COUNT + 1];
    for (int option = 1; option <= T2U_OPTION_COUNT; ++option) {
        before[option] = t2u_context_option(ctx, option);
    }
    // Numbers on both sides of the valid range, 0 and -1 below it and 6 and 9 above, since the
    // option number also serves as a table index.
    for (int unknown : {0, 6, 9, -1}) {
        set_context_option(ctx, unknown, 12345);
    }
    for (int option = 1; option <= T2U_OPTION_COUNT; ++option) {
        EXPECT_EQ(before[option], t2u_context_option(ctx, option)) << option;
    }
}

// A new forward has counted nothing, and an unknown counter gives -1, which a caller can tell from
// a true count of 0. The calls that take a forward must also cope with null.
TEST_F(T2uForwardTest, CountersOneToFourOnlyAndNullForwardsRefused)
{
    t2u_context *ctx = Forward();
    EXPECT_EQ(0, t2u_get_forward_stat(ctx, 1));
    EXPECT_EQ(0, t2u_get_forward_stat(ctx, 2));
    EXPECT_EQ(0, t2u_get_forward_stat(ctx, 3));
    EXPECT_EQ(0, t2u_get_forward_stat(ctx, 4));
    for (int id : {0, 5, -1, 100}) {
        EXPECT_EQ(-1, t2u_get_forward_stat(ctx, id)) << id;
    }
    EXPECT_EQ(-1, t2u_get_forward_stat(nullptr, 1));
    EXPECT_EQ(nullptr, create_forward(-1));
    EXPECT_EQ(nullptr, t2u_add_forward_rule(nullptr, 0, "x", nullptr, 1));
    // These two calls return nothing to compare; the test shows that they come back.
    set_context_option(nullptr, 1, 10);
    t2u_delete_forward(nullptr);
}

// The thread count is read right after each deletion with no waiting, so deleting the last forward
// must not return before the runner's thread has ended.
TEST_F(T2uForwardTest, ContextsShareOneRunnerWhoseThreadEndsWithTheLast)
{
    // Holds only if earlier tests in the same process have deleted their forwards, which the
    // fixture sees to.
    EXPECT_EQ(0, RunnerThreads());
    t2u_context *a = Forward();
    t2u_context *b = Forward();
    EXPECT_EQ(a->runner_, b->runner_);
    EXPECT_EQ(1, RunnerThreads());
    Delete(a);
    EXPECT_EQ(1, RunnerThreads());
    EXPECT_TRUE(LogSink::Contains("add context:"));
    Delete(b);
    EXPECT_EQ(0, RunnerThreads());
    EXPECT_TRUE(LogSink::Contains("end run loop for runner:"));

    // The next forward starts a new runner.
    t2u_context *c = Forward();
    EXPECT_EQ(1, RunnerThreads());
    Delete(c);
    EXPECT_EQ(0, RunnerThreads());
}

// Whole seconds, rounded down, to match the unit of last_activity_s_, so that stamps and bounds
// can be compared directly.
uint64_t MonotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec);
}

TEST_F(T2uForwardTest, SessionActivityIsStampedOnTheMonotonicClock)
{
    // Idle time-outs compare these stamps: a change of the system time must not move them.
    t2u_context *ctx = Forward();
    const uint16_t port = FreeTcpPort();
    t2u_rule *rule = t2u_add_forward_rule(ctx, T2U_RULE_LISTEN, "HttpPort", nullptr, port);
    ASSERT_NE(nullptr, rule);
    // The stamp is bracketed by two readings of the same clock. Both bounds are inclusive because
    // everything may happen within one second: with 812 read before and after, the stamp has to be
    // 812.
    const uint64_t before = MonotonicSeconds();
    Fd client = TcpConnect(port);
    ASSERT_TRUE(RecvDatagram(socks_[1].get()).has_value()); // the connect request stamps the session
    const uint64_t after = MonotonicSeconds();
    uint64_t stamp = 0;
    // The session is read through the runner, which works on the rule's maps. The lambda writes to
    // a local that is compared just below, so this relies on the call returning after the lambda
    // has run. The session is still in connecting_ because the peer has not answered; if none is
    // found, the stamp of 0 fails the lower bound.
    t2u_runner_run(ctx->runner_, [&] {
        rbtree_node *n = rbtree_first(rule->connecting_);
        stamp = n != nullptr ? static_cast<t2u_session *>(n->value)->last_activity_s_ : 0;
    });
    EXPECT_LE(before, stamp);
    EXPECT_GE(after, stamp);
}

// The description a failure's record takes: the datagrams each way, whether the peer was ever
// heard, and each session with its rule, handle and state.
TEST_F(T2uForwardTest, DescriptionNamesTrafficAndSessions)
{
    t2u_context *ctx = Forward();
    // Asks twice: the first call has no buffer and gives the length, the second fills a string
    // that is one byte longer to hold the NUL. The string is then cut to the returned length, so
    // the NUL is not part of the text.
    const auto describe = [ctx] {
        std::string text(t2u_describe_forward(ctx, nullptr, 0) + 1, '\0');
        text.resize(t2u_describe_forward(ctx, text.data(), text.size()));
        return text;
    };
    EXPECT_NE(std::string::npos, describe().find("0 datagrams sent, 0 received, the last (none)")) << describe();
    const uint16_t port = FreeTcpPort();
    ASSERT_NE(nullptr, t2u_add_forward_rule(ctx, T2U_RULE_LISTEN, "HttpPort", nullptr, port));
    Fd client = TcpConnect(port);
    ASSERT_TRUE(RecvDatagram(socks_[1].get()).has_value()); // the connect request
    // A datagram of another format is heard, yet is no tunnel packet (counter 4); a close for no
    // session is one.
    SendDatagram(socks_[1].get(), Hex("00"));
    SendDatagram(socks_[1].get(), t2u_build_close(99));
    std::string text = describe();
    // The runner takes the datagrams in on its own thread, so the description is polled every 10
    // ms until both are counted. The wait ends after kEventWait at the latest, and the checks
    // below then print the last text seen.
    for (const auto end = std::chrono::steady_clock::now() + kEventWait;
         text.find("2 received") == std::string::npos && std::chrono::steady_clock::now() < end; text = describe()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(std::string::npos, text.find("1 datagrams sent, 2 received")) << text;
    EXPECT_EQ(1, t2u_get_forward_stat(ctx, 4));
    EXPECT_TRUE(std::regex_search(text, std::regex("HttpPort session [0-9]+ connecting for"))) << text;
    EXPECT_NE(std::string::npos, text.find("peer heard, sent up to 0")) << text;
    // A short buffer takes the start of the text; the length returned is the whole text's (its
    // ages in milliseconds may have grown a digit since).
    char small[8];
    EXPECT_GE(t2u_describe_forward(ctx, small, sizeof small), text.size());
    // Eight bytes take seven characters and the NUL. The comparison reads small as a C string, so
    // it also depends on the cut text being terminated.
    EXPECT_EQ(text.substr(0, 7), small);
}

// Inodes of the sockets this process holds.
std::set<std::string> OwnSocketInodes()
{
    std::set<std::string> inodes;
    DIR *dir = opendir("/proc/self/fd");
    // The entries "." and ".." turn up here too; they are no symbolic links, so readlink() fails
    // on them and they are passed over.
    while (dirent *e = readdir(dir)) {
        // readlink() does not terminate what it writes. The zeroed buffer and the size of one byte
        // less leave a NUL at the end.
        char target[256] = {};
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(path.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:[", 8) == 0) {
            // Keeps the digits between the brackets: "socket:[12345]" has 14 characters, the first
            // 8 are skipped and 14 - 9 = 5 are taken.
            inodes.insert(std::string(target + 8, std::strlen(target) - 9));
        }
    }
    closedir(dir);
    return inodes;
}

// Rows of a /proc/net table: local address, state, inode.
struct ProcSocket {
    // Address and port in hexadecimal as the kernel prints them, such as 0100007F:1F90.
    std::string local;
    // Two hexadecimal digits; 0A is a listening TCP socket.
    std::string state;
    std::string inode;
};
std::vector<ProcSocket> ProcSockets(const char *table)
{
    std::vector<ProcSocket> rows;
    // A table that cannot be opened, as on a machine without IPv6, gives no rows and no error.
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
        // Splits at white space. The two queue lengths are joined by a colon and so make one
        // field, as do the timer's two values, which puts the inode in tenth place.
        fields >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
        rows.push_back({local, state, inode});
    }
    return rows;
}

// The kernel's tables list the sockets of other processes as well, so the rows are narrowed to the
// inodes this process has open.
std::set<std::string> OwnUdpInodes()
{
    const std::set<std::string> own = OwnSocketInodes();
    std::set<std::string> udp;
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        for (const ProcSocket &s : ProcSockets(table)) {
            if (own.count(s.inode) != 0) {
                udp.insert(s.inode);
            }
        }
    }
    return udp;
}

// The descriptor has to be an open socket, because the slicing counts on the "socket:[n]" form, as
// in OwnSocketInodes().
std::string InodeOf(int fd)
{
    char target[256] = {};
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_GT(readlink(path.c_str(), target, sizeof target - 1), 0);
    return std::string(target + 8, std::strlen(target) - 9);
}

// Has one rule of each mode, as either could open something. Both ends of the test's own pair
// belong to this process, so the set must be exactly those two; a UDP socket opened by the tunnel
// would make it larger.
TEST_F(T2uForwardTest, TunnelOpensNoUdpSocketOfItsOwn)
{
    t2u_context *ctx = Forward();
    ASSERT_NE(nullptr, t2u_add_forward_rule(ctx, T2U_RULE_LISTEN, "HttpPort", nullptr, FreeTcpPort()));
    ASSERT_NE(nullptr, t2u_add_forward_rule(ctx, T2U_RULE_CONNECT, "RtspPort", nullptr, 554));
    const std::set<std::string> expected = {InodeOf(socks_[0].get()), InodeOf(socks_[1].get())};
    EXPECT_EQ(expected, OwnUdpInodes());
}

std::string ProcAddress(const char *dotted, uint16_t port)
{
    in_addr a{};
    inet_pton(AF_INET, dotted, &a);
    char text[16];
    std::snprintf(text, sizeof text, "%08X:%04X", a.s_addr, port);
    return text;
}

TEST_F(T2uForwardTest, RuleWithoutAddressListensOnLoopbackOnly)
{
    t2u_context *ctx = Forward();
    const uint16_t port = FreeTcpPort();
    ASSERT_NE(nullptr, t2u_add_forward_rule(ctx, T2U_RULE_LISTEN, "HttpPort", nullptr, port));
    std::vector<std::string> listening;
    for (const ProcSocket &s : ProcSockets("/proc/net/tcp")) {
        if (s.state == "0A" && s.local.substr(9) == ProcAddress("0.0.0.0", port).substr(9)) {
            listening.push_back(s.local);
        }
    }
    EXPECT_EQ(std::vector<std::string>{ProcAddress("127.0.0.1", port)}, listening);
    // An IPv6 socket can also take IPv4 connections and would show up in this table alone. Its
    // addresses are longer, so the port is taken from the last four characters.
    for (const ProcSocket &s : ProcSockets("/proc/net/tcp6")) {
        EXPECT_FALSE(s.state == "0A" && s.local.size() > 5 &&
                     s.local.substr(s.local.size() - 4) == ProcAddress("0.0.0.0", port).substr(9));
    }
}

// The count includes "." and ".." and the descriptor opendir() itself uses. They are there at
// every call, so two counts can be compared, but one count by itself is too high.
size_t OpenFds()
{
    size_t n = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr) {
        ++n;
    }
    closedir(dir);
    return n;
}

struct RefusedRule {
    const char *name;
    int mode;
    std::string service;
    std::string addr; // "" for none
    // True takes the port that the test's own listener holds, false a free one.
    bool port_taken;
    const char *log;
};

// A refusal must return null, leave the number of open descriptors as it was and log its reason.
// The rule named Sdk is added first so that two rows can clash with it, and is looked up at the
// end to see that they did not change it.
TEST_F(T2uForwardTest, RefusedRulesLeaveNoSocketAndKeepTheFirstOfAName)
{
    t2u_context *ctx = Forward();
    Fd holder = TcpListener();
    const uint16_t taken = LocalPort(holder.get());
    ASSERT_NE(nullptr, t2u_add_forward_rule(ctx, T2U_RULE_CONNECT, "Sdk", "127.0.0.1", 6000));
    const std::string elsewhere = NonLocalAddress();
    ASSERT_FALSE(elsewhere.empty());
    // The limit on names follows from the packet: 1,424 - 24 - 1 = 1,399 characters. One of 1,400
    // would need 1,401 bytes with its NUL, more than a payload holds, and is refused even though
    // no request has been sent yet.
    const RefusedRule cases[] = {
        {"port held by another socket", T2U_RULE_LISTEN, "HttpPort", "", true, "bind socket failed"},
        {"address that is not local", T2U_RULE_LISTEN, "HttpPort", elsewhere, false, "bind socket failed"},
        {"address that is no IPv4 text", T2U_RULE_LISTEN, "HttpPort", "localhost", false, "bind socket failed"},
        {"unknown mode", 2, "HttpPort", "", false, "unknown rule mode: 2"},
        {"empty name", T2U_RULE_LISTEN, "", "", false, "bad service name"},
        {"name too long for a connect request", T2U_RULE_CONNECT, std::string(T2U_MAX_SERVICE_LEN + 1, 'n'), "", false,
         "bad service name"},
        {"name in use by a connector", T2U_RULE_LISTEN, "Sdk", "", false, "rule name already in use: Sdk"},
        {"name in use, both connectors", T2U_RULE_CONNECT, "Sdk", "", false, "rule name already in use: Sdk"},
    };
    for (const RefusedRule &c : cases) {
        const size_t fds = OpenFds();
        // Limits the search to lines logged from here on; several rows expect the same text, so an
        // earlier row's line could otherwise satisfy a later one.
        const size_t mark = LogSink::Mark();
        const uint16_t port = c.port_taken ? taken : FreeTcpPort();
        const char *addr = c.addr.empty() ? nullptr : c.addr.c_str();
        EXPECT_EQ(nullptr, t2u_add_forward_rule(ctx, c.mode, c.service.c_str(), addr, port)) << c.name;
        EXPECT_EQ(fds, OpenFds()) << c.name;
        EXPECT_TRUE(LogSink::Contains(c.log, mark)) << c.name;
    }
    // The longest name that fits is taken.
    EXPECT_NE(nullptr,
              t2u_add_forward_rule(ctx, T2U_RULE_CONNECT, std::string(T2U_MAX_SERVICE_LEN, 'n').c_str(), nullptr, 1));
    // The rejected rules of this name came with other ports, so finding 6000 shows that the first
    // rule was not overwritten. The port is kept in network order.
    auto *kept = static_cast<t2u_rule *>(rbtree_lookup(ctx->rules_, "Sdk"));
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ(T2U_RULE_CONNECT, kept->mode_);
    EXPECT_EQ(htons(6000), kept->target_.sin_port);
}

TEST_F(T2uForwardTest, LogLinesHaveTimePlaceAndLevel)
{
    t2u_context *ctx = Forward();
    // Matched against the whole line, so the time stamp, the source position, the text and the
    // closing newline must all be there with nothing around them.
    const std::regex created(R"(\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\] \[t2u_context\.cpp:\d+\] )"
                             R"(create new context 0x[0-9a-f]+ with sock \d+\n)");
    const std::regex added(R"(\[[^\]]+\] \[t2u_context\.cpp:\d+\] add context:0x[0-9a-f]+ to runner: 0x[0-9a-f]+, )"
                           R"(sock: \d+\n)");
    // Counts the matches, because the level checks in the loop would pass unnoticed if neither
    // line had been logged.
    int seen = 0;
    for (const LogSink::Line &l : LogSink::Lines()) {
        if (std::regex_match(l.text, created)) {
            EXPECT_EQ(T2U_LOG_DETAIL, l.level);
            ++seen;
        }
        if (std::regex_match(l.text, added)) {
            EXPECT_EQ(T2U_LOG_PROGRESS, l.level);
            ++seen;
        }
    }
    EXPECT_EQ(2, seen);
    const std::string elsewhere = NonLocalAddress();
    ASSERT_FALSE(elsewhere.empty());
    const size_t mark = LogSink::Mark();
    EXPECT_EQ(nullptr, t2u_add_forward_rule(ctx, T2U_RULE_LISTEN, "x", elsewhere.c_str(), 1));
    const auto lines = LogSink::Since(mark);
    // Stops the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(T2U_LOG_ERROR, lines.back().level);
    EXPECT_NE(std::string::npos, lines.back().text.find("bind socket failed\n"));

    LogSink::Uninstall();
    EXPECT_EQ(nullptr, t2u_get_log_func());
    const size_t quiet = LogSink::Mark();
    // Deleting the last forward logs when a sink is present, as the runner test shows. With none
    // installed the mark must not move.
    Delete(ctx);
    EXPECT_EQ(quiet, LogSink::Mark());
}

TEST(T2uNet, SendToAClosedLocalPeerFailsWithoutSigpipe)
{
    // SIGPIPE keeps its default action here: a send that raised it would end the test program.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    struct sigaction old {};
    sigaction(SIGPIPE, &dfl, &old);
    Fd listener = TcpListener();
    Fd client = TcpConnect(LocalPort(listener.get()));
    Fd server = TcpAccept(listener.get());
    ASSERT_GE(server.get(), 0);
    // Lingering switched on with a time of zero makes close() send a reset in place of an orderly
    // end. After an orderly end the client's first send could still succeed.
    const linger reset{1, 0};
    setsockopt(server.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    server.Reset(); // the client gets a reset
    // No events are asked for: poll() reports errors and hang-ups regardless, so it returns once
    // the reset has arrived and the sends below do not race it.
    pollfd p{client.get(), 0, 0};
    ASSERT_EQ(1, poll(&p, 1, static_cast<int>(kEventWait.count())));
    const char byte = 'x';
    EXPECT_EQ(-1, t2u_send(client.get(), &byte, 1)); // reports the reset
    EXPECT_EQ(ECONNRESET, errno);
    // The first send has taken the pending error off the socket. This one finds a connection that
    // can no longer be written to, which is the case that raises SIGPIPE unless the send
    // suppresses it.
    EXPECT_EQ(-1, t2u_send(client.get(), &byte, 1)); // a send on the dead connection
    EXPECT_EQ(EPIPE, errno);
    sigaction(SIGPIPE, &old, nullptr);
}

} // namespace
