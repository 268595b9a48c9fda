// Shared pieces of the tunnel tests.
#include "t2u_test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <thread>

#include "t2u_rule.h"
#include "t2u_runner.h"
#include "t2u_session.h"

namespace t2u_test {

namespace {

// Gives the tunnel tests loopback sockets, a captured log and a fixture that plays the remote peer
// by hand. What a test sends from peer_ reaches the tunnel through tunnel_sock_, and the tunnel's
// packets come back to peer_. The tunnel's time is moved by Advance, while the waits here run on
// real time. The captured lines are shared by the whole process and can be added while a test
// reads them, so every access holds this mutex.
std::mutex g_log_mutex;
std::vector<LogSink::Line> g_log_lines;

bool PollFor(int fd, short events, std::chrono::milliseconds wait)
{
    pollfd p{fd, events, 0};
    int rc;
    do {
        // A signal restarts the wait at its full length, so wait is not a strict limit.
        rc = poll(&p, 1, static_cast<int>(wait.count()));
    } while (rc < 0 && errno == EINTR);
    // poll also reports hang-ups and errors nobody asked for, so true means there is something to
    // learn from the next call, not that data has come.
    return rc > 0;
}

} // namespace

Bytes Hex(const std::string &hex)
{
    Bytes out;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    // Pairs are formed after the spaces are gone, so "0 a1 2" gives 0a 12. A last digit without a
    // partner is left out.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Move assignment passes o.Release(), which has already emptied o, so moving an Fd onto itself
// finds fd_ at -1 here and keeps the descriptor open. A direct caller must not pass the descriptor
// already held: it would be closed and then kept.
void Fd::Reset(int fd)
{
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
}

void LogSink::Func(int level, const char *line)
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    g_log_lines.push_back({level, line});
}

// The lock covers just the clearing and is released before the call into the tunnel, because Func
// takes the same non-recursive mutex.
void LogSink::Install()
{
    {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        g_log_lines.clear();
    }
    t2u_set_log_func(Func);
}

// The collected lines stay readable until the next Install clears them.
void LogSink::Uninstall()
{
    t2u_set_log_func(nullptr);
}

std::vector<LogSink::Line> LogSink::Lines()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    return g_log_lines;
}

size_t LogSink::Mark()
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    return g_log_lines.size();
}

std::vector<LogSink::Line> LogSink::Since(size_t mark)
{
    std::lock_guard<std::mutex> lock(g_log_mutex);
    // A mark beyond the end, such as one taken before Install emptied the list, gives an empty
    // result instead of an iterator out of range.
    return {g_log_lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, g_log_lines.size())), g_log_lines.end()};
}

bool LogSink::Contains(const std::string &text, size_t since)
{
    for (const Line &l : Since(since)) {
        if (l.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A line already present at or after since counts at once. Take the Mark before the action that
// should log, or a fast line is missed; with since left at 0 an older line can satisfy the wait.
bool LogSink::WaitFor(const std::string &text, size_t since)
{
    const auto until = std::chrono::steady_clock::now() + kEventWait;
    while (!Contains(text, since)) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

uint16_t LocalPort(int fd)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    return ntohs(sa.sin_port);
}

uint16_t FreeUdpPort()
{
    Fd fd = UdpSocket();
    // The port is read first, then fd closes the socket and gives the port back. Another process
    // may take it before the caller binds it.
    return LocalPort(fd.get());
}

Fd UdpSocket()
{
    Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa = Loopback(0);
    EXPECT_EQ(0, bind(fd.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    return fd;
}

void UdpPair(Fd *a, Fd *b)
{
    *a = UdpSocket();
    *b = UdpSocket();
    // Both sockets are bound by now, since each connect needs the other's port. Connecting lets
    // send work without an address and makes the kernel drop datagrams from other senders.
    sockaddr_in to_b = Loopback(LocalPort(b->get()));
    sockaddr_in to_a = Loopback(LocalPort(a->get()));
    ASSERT_EQ(0, connect(a->get(), reinterpret_cast<sockaddr *>(&to_b), sizeof to_b));
    ASSERT_EQ(0, connect(b->get(), reinterpret_cast<sockaddr *>(&to_a), sizeof to_a));
}

Fd TcpListener(int backlog)
{
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa = Loopback(0);
    EXPECT_EQ(0, bind(fd.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa));
    EXPECT_EQ(0, listen(fd.get(), backlog));
    return fd;
}

uint16_t FreeTcpPort()
{
    Fd fd = TcpListener();
    return LocalPort(fd.get());
}

std::string NonLocalAddress()
{
    // Documentation ranges first: no network routes them, though a test namespace may carry one.
    const char *const candidates[] = {"192.0.2.1",   "198.51.100.1",   "203.0.113.1",
                                      "192.0.2.201", "198.51.100.201", "203.0.113.201"};
    for (const char *candidate : candidates) {
        Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, candidate, &sa.sin_addr);
        // The port is 0, so the bind cannot fail over a port in use. Success means the address is
        // usable here, and any other error proves nothing; both lead to the next candidate.
        if (bind(fd.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 && errno == EADDRNOTAVAIL) {
            return candidate;
        }
    }
    ADD_FAILURE() << "every candidate address is local to this machine";
    return "";
}

Fd TcpConnect(uint16_t port, int rcvbuf)
{
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (rcvbuf > 0) {
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    }
    sockaddr_in sa = Loopback(port);
    // The kernel completes the handshake through the listener's backlog, so this can return before
    // anyone accepts.
    EXPECT_EQ(0, connect(fd.get(), reinterpret_cast<sockaddr *>(&sa), sizeof sa)) << "port " << port;
    return fd;
}

Fd TcpAccept(int listener)
{
    // Polling first bounds the wait; accept4 alone would block for as long as nobody connects.
    if (!PollFor(listener, POLLIN, kEventWait)) {
        return Fd();
    }
    return Fd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

bool AcceptPending(int listener)
{
    return PollFor(listener, POLLIN, std::chrono::milliseconds(0));
}

bool WaitPending(int listener)
{
    return PollFor(listener, POLLIN, kEventWait);
}

bool WaitClosed(int fd)
{
    if (!PollFor(fd, POLLIN, kEventWait)) {
        return false;
    }
    char c;
    // Zero is an orderly end of stream. Unread data must be drained beforehand: one byte of it
    // would be consumed here and the result would be false, even with the close right behind it.
    const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

bool StillOpen(int fd)
{
    char c;
    // MSG_PEEK leaves any data for a later read. An idle connection gives EAGAIN, the one outcome
    // that counts as open.
    const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

Bytes ReadExactly(int fd, size_t n)
{
    Bytes buf(n);
    size_t got = 0;
    // A stream may deliver the bytes in pieces, for example 4 and then 6 of 10. There is no time
    // limit: a peer that stays open but silent blocks the test.
    while (got < n) {
        const ssize_t r = recv(fd, buf.data() + got, n - got, 0);
        if (r <= 0) {
            break;
        }
        got += static_cast<size_t>(r);
    }
    buf.resize(got);
    return buf;
}

std::optional<Bytes> RecvDatagram(int fd, std::chrono::milliseconds wait)
{
    if (!PollFor(fd, POLLIN, wait)) {
        return std::nullopt;
    }
    // A datagram longer than 2048 bytes would be cut to that size without an error. An empty
    // datagram comes back as an empty vector, which differs from nullopt.
    Bytes buf(2048);
    const ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0) {
        return std::nullopt;
    }
    buf.resize(static_cast<size_t>(n));
    return buf;
}

bool NothingWaiting(int fd)
{
    // The check receives what it finds, so after a false result that datagram is gone.
    return !RecvDatagram(fd, std::chrono::milliseconds(0)).has_value();
}

void SendDatagram(int fd, const Bytes &bytes)
{
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), send(fd, bytes.data(), bytes.size(), 0));
}

size_t SessionCount(t2u_context *context, bool connected)
{
    size_t count = 0;
    // The trees are walked on the runner thread. The result is read right after this call, so it
    // relies on the function having finished by then. Two rules with 2 and 1 connecting sessions
    // give 3 when connected is false.
    t2u_runner_run(context->runner_, [&] {
        for (rbtree_node *r = rbtree_first(context->rules_); r != nullptr; r = rbtree_next(r)) {
            const auto *rule = static_cast<const t2u_rule *>(r->value);
            for (rbtree_node *s = rbtree_first(connected ? rule->connected_ : rule->connecting_); s != nullptr;
                 s = rbtree_next(s)) {
                ++count;
            }
        }
    });
    return count;
}

bool HasSession(t2u_context *context, uint64_t handle, bool connected)
{
    bool found = false;
    // Just the yes or no leaves the runner thread, not the session pointer.
    t2u_runner_run(context->runner_, [&] { found = t2u_find_session(context, handle, connected) != nullptr; });
    return found;
}

std::vector<std::string> ThreadNames()
{
    std::vector<std::string> names;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return names;
    }
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        // A thread can end between the listing and this open; its name is then recorded as an
        // empty string.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

int RunnerThreads()
{
    int n = 0;
    for (const std::string &name : ThreadNames()) {
        // Linux keeps 15 characters of a thread name, and this one has exactly 15. A longer name
        // would be cut and would not match.
        n += name == "t2u_runner_loop" ? 1 : 0;
    }
    return n;
}

t2u_packet_header HeaderOf(const Bytes &bytes)
{
    t2u_packet packet;
    EXPECT_EQ(T2U_PARSE_OK, t2u_parse_packet(bytes.data(), bytes.size(), &packet));
    return packet.header_;
}

void TunnelTest::SetUp()
{
    // The log function and the clock are in place before the context exists, so its creation
    // already runs with both.
    LogSink::Install();
    t2u_set_clock(&clock_);
    UdpPair(&tunnel_sock_, &peer_);
    ctx_ = create_forward(tunnel_sock_.get());
    ASSERT_NE(nullptr, ctx_);
}

void TunnelTest::TearDown()
{
    // The context goes first, while the clock and log sink it uses are still set. The clock must
    // be withdrawn before clock_ is destroyed with the fixture.
    DeleteForward();
    t2u_set_clock(nullptr);
    LogSink::Uninstall();
}

void TunnelTest::DeleteForward()
{
    if (ctx_ != nullptr) {
        t2u_delete_forward(ctx_);
        // Clearing the pointer lets a test delete the tunnel itself and TearDown call this again.
        ctx_ = nullptr;
    }
}

void TunnelTest::ExpectClose(uint64_t handle)
{
    for (int i = 0; i < T2U_CLOSE_COPIES; ++i) {
        std::optional<Bytes> close = Recv();
        // The copies must be the next datagrams, with nothing in between. Stopping at the first
        // missing one avoids a full kEventWait for each of the rest.
        ASSERT_TRUE(close.has_value()) << "close " << i + 1 << " of " << T2U_CLOSE_COPIES;
        EXPECT_EQ(t2u_build_close(handle), *close);
    }
}

void TunnelTest::Sync()
{
    // Datagrams are handled in order: once the marker's log line is there, so is everything before.
    const std::string name = "sync-" + std::to_string(++sync_count_);
    // The mark is taken before sending, so a quick answer is not missed. The counter makes each
    // name new (sync-1, sync-2), and no rule may carry such a name, as the refusal is what gets
    // logged.
    const size_t mark = LogSink::Mark();
    Send(t2u_build_connect_request(1, name.c_str()));
    ASSERT_TRUE(LogSink::WaitFor("no rule match the service: " + name, mark));
}

uint16_t TunnelTest::AddListenRule(const char *service)
{
    // The port can be taken between FreeTcpPort closing it and the rule listening on it, so a
    // refused rule is tried again on a new port.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const uint16_t port = FreeTcpPort();
        if (t2u_add_forward_rule(ctx_, T2U_RULE_LISTEN, service, nullptr, port) != nullptr) {
            return port;
        }
    }
    ADD_FAILURE() << "no free port for rule " << service;
    return 0;
}

uint32_t TunnelTest::OpenLocal(uint16_t port, Fd *client)
{
    *client = TcpConnect(port);
    // The next datagram is taken to be this session's request, so the peer must have nothing
    // unread when this is called.
    std::optional<Bytes> request = Recv();
    if (!request) {
        ADD_FAILURE() << "no connect request";
        return 0;
    }
    const t2u_packet_header h = HeaderOf(*request);
    EXPECT_EQ(T2U_CONNECT_REQUEST, h.type_);
    // Until the peer answers, the upper half of the handle is zero and the lower half carries the
    // session's number.
    EXPECT_EQ(0u, h.handle_ >> 32);
    return static_cast<uint32_t>(h.handle_);
}

uint64_t TunnelTest::OpenConnected(uint16_t port, Fd *client)
{
    const uint32_t number = OpenLocal(port, client);
    Advance(T2U_FIRST_CONNECT_RETRY_MS);
    // What other sessions sent as the clock moved is passed over.
    std::optional<Bytes> again;
    // The repeated request still has a zero upper half, so its whole handle equals number. The
    // loop gives up when kEventWait passes without a datagram.
    while ((again = Recv()).has_value() &&
           !(HeaderOf(*again).type_ == T2U_CONNECT_REQUEST && HeaderOf(*again).handle_ == number)) {
    }
    if (!again) {
        ADD_FAILURE() << "no repeated connect request";
    }
    const uint64_t handle = t2u_make_handle(9, number);
    Send(t2u_build_connect_response(handle, 0));
    // The response is handled on another thread; without this wait the check below could look too
    // early.
    Sync();
    EXPECT_TRUE(HasSession(ctx_, handle, true));
    return handle;
}

uint64_t TunnelTest::OpenConnectedAfter(uint16_t port, Fd *client, uint64_t rtt_ms)
{
    const uint32_t number = OpenLocal(port, client);
    // The tunnel sees just the manual clock, so an rtt_ms of 40 puts the answer 40 ms after the
    // request, however long the test really took.
    Advance(rtt_ms);
    const uint64_t handle = t2u_make_handle(9, number);
    Send(t2u_build_connect_response(handle, 0));
    Sync();
    EXPECT_TRUE(HasSession(ctx_, handle, true));
    return handle;
}

} // namespace t2u_test
