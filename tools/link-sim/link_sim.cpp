// The seeded link: packet fates, the two lanes, the relay loop and its two kinds of ports.
#include "link_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>

// Simulates an impaired network link by copying packets between two ports, with loss, delay,
// reordering and duplication drawn from a seed. Relay::Run waits on both ports and a wake pipe,
// pushes what it reads into the Lane of that direction and writes what has come due to the
// opposite port. Lane i is fed by port i and drained to port 1 - i. The Make functions open the
// descriptors, which the ports then own and close. Stop may come from another thread, but the
// counters are plain fields, to be read once Run has returned.
extern char **environ;

namespace linksim {

namespace {

constexpr const char *kIp = "/usr/sbin/ip";
constexpr const char *kTunName = "lsim0";
constexpr int kBatch = 64;         // packets taken from a port with one call
// Four batches of 64 let one port deliver at most 256 packets before the other is served and due
// packets are sent.
constexpr int kBatchesPerTurn = 4; // batches read from one port before the other gets its turn
// Packets a TUN device queues on the way into the relay (the system's default is 500 drops the
// bursts of many sessions' windows while the relay serves the other direction): room for a hundred
// windows of 64 datagrams sent three times, as the UDP ports have room for them.
constexpr int kTunQueuePackets = 32768;

// SplitMix64: a well-mixed 64-bit value of its input.
uint64_t Mix(uint64_t x)
{
    // The arithmetic wraps modulo 2^64, as unsigned types define. Changing a constant or shift
    // changes the fates that a given seed produces.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A uniform number in [0, 1) for one decision (salt) about one packet.
double Uniform(const Impairment &imp, Direction dir, uint64_t index, uint64_t salt)
{
    // The direction enters at bit 62 of the seed, so the two lanes draw different numbers. Index
    // and salt are mixed in afterwards, and no state is kept, so packets can be judged in any
    // order.
    const uint64_t h = Mix(Mix(Mix(imp.seed ^ (static_cast<uint64_t>(dir) << 62)) ^ index) ^ salt);
    // The top 53 bits fit a double exactly: the largest result is (2^53 - 1) / 2^53, still below
    // 1.
    return static_cast<double>(h >> 11) / static_cast<double>(uint64_t{1} << 53);
}

uint64_t NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void SetNonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Errors after which a port is still usable: reads turn them into 0 packets, while other errors
// become -1 and end Relay::Run.
bool Transient(int err)
{
    // A connected UDP socket reports an earlier datagram that found no receiver.
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNREFUSED;
}

// A UDP socket: batches of datagrams with one call each way. Sends go to to_ when it is set (the
// last sender seen on a listening socket), else to the connected peer.
class UdpPort : public Port {
public:
    // Takes ownership of fd. When listening is false, fd must already be connected, since sends
    // then carry no address.
    UdpPort(int fd, bool listening) : fd_(fd), listening_(listening) {}
    ~UdpPort() override { close(fd_); }
    int Fd() const override { return fd_; }
    ssize_t Read(uint8_t *buf, size_t cap) override
    {
        size_t len = 0;
        uint8_t *bufs[1] = {buf};
        const int n = ReadInto(bufs, &len, 1, cap);
        return n <= 0 ? n : static_cast<ssize_t>(len);
    }
    bool Write(const uint8_t *data, size_t len) override
    {
        // Nobody has sent to the listening socket yet, so there is no address to answer and the
        // packet is refused.
        if (listening_ && !have_client_) {
            return false;
        }
        const ssize_t n = sendto(fd_, data, len, 0, listening_ ? reinterpret_cast<const sockaddr *>(&client_) : nullptr,
                                 listening_ ? sizeof client_ : 0);
        return n == static_cast<ssize_t>(len);
    }
    // kMaxPacket exceeds the largest UDP payload over IPv4, so no datagram is cut short.
    int ReadMany(uint8_t *const *bufs, size_t *lens, int max) override { return ReadInto(bufs, lens, max, kMaxPacket); }
    size_t WriteMany(const std::vector<std::vector<uint8_t>> &packets) override
    {
        if (listening_ && !have_client_) {
            return packets.size();
        }
        size_t refused = 0;
        // at advances by what the kernel took: of 100 packets, a first send of 10 makes the next
        // batch start at packet 10.
        for (size_t at = 0; at < packets.size();) {
            const int n = std::min<int>(kBatch, static_cast<int>(packets.size() - at));
            for (int i = 0; i < n; ++i) {
                const std::vector<uint8_t> &p = packets[at + static_cast<size_t>(i)];
                iov_[i] = {const_cast<uint8_t *>(p.data()), p.size()};
                msgs_[i] = {};
                msgs_[i].msg_hdr.msg_iov = &iov_[i];
                msgs_[i].msg_hdr.msg_iovlen = 1;
                if (listening_) {
                    msgs_[i].msg_hdr.msg_name = &client_;
                    msgs_[i].msg_hdr.msg_namelen = sizeof client_;
                }
            }
            const int sent = sendmmsg(fd_, msgs_, static_cast<unsigned>(n), 0);
            if (sent > 0) {
                at += static_cast<size_t>(sent);
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else {
                // Skipping one packet guarantees progress, so a full send buffer costs packets
                // instead of holding up the relay loop.
                ++refused; // the first of the batch could not go: it is dropped, the others are tried
                ++at;
            }
        }
        return refused;
    }
    uint64_t Overflow() const override { return ReceiveQueueDrops(fd_); }

private:
    int ReadInto(uint8_t *const *bufs, size_t *lens, int max, size_t cap)
    {
        max = std::min(max, kBatch);
        for (int i = 0; i < max; ++i) {
            iov_[i] = {bufs[i], cap};
            // Reset for each call, because WriteMany shares these arrays and the kernel writes
            // lengths and flags into them.
            msgs_[i] = {};
            msgs_[i].msg_hdr.msg_iov = &iov_[i];
            msgs_[i].msg_hdr.msg_iovlen = 1;
            msgs_[i].msg_hdr.msg_name = &from_[i];
            msgs_[i].msg_hdr.msg_namelen = sizeof from_[i];
        }
        const int n = recvmmsg(fd_, msgs_, static_cast<unsigned>(max), MSG_DONTWAIT, nullptr);
        if (n < 0) {
            return Transient(errno) ? 0 : -1;
        }
        for (int i = 0; i < n; ++i) {
            lens[i] = msgs_[i].msg_len;
        }
        if (listening_ && n > 0) {
            client_ = from_[n - 1];
            have_client_ = true;
        }
        return n;
    }

    int fd_;
    bool listening_;
    sockaddr_in client_{};
    bool have_client_ = false;
    // Scratch space for a single call, shared by reads and sends, so one thread at a time may use
    // the port.
    mmsghdr msgs_[kBatch];
    iovec iov_[kBatch];
    sockaddr_in from_[kBatch];
};

// The TX drops of the device named ifname in a /proc/net/dev text; 0 when it is not listed.
uint64_t TxDropsIn(const std::string &dev_text, const char *ifname)
{
    std::istringstream lines(dev_text);
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const size_t name = line.find_first_not_of(' ');
        // The whole name up to the colon must match, so lsim01 is not taken for lsim0.
        if (line.compare(name, colon - name, ifname) != 0) {
            continue;
        }
        // rx: bytes packets errs drop fifo frame compressed multicast; tx: bytes packets errs drop
        std::istringstream fields(line.substr(colon + 1));
        uint64_t value = 0;
        // Eight receive fields come first, so the twelfth number is the transmit drops; the loop
        // leaves it in value.
        for (int i = 0; i < 12 && (fields >> value); ++i) {
        }
        return fields ? value : 0;
    }
    return 0;
}

// A TUN device: one read or write per packet. Its namespace's /proc/net/dev, opened while inside
// it, gives the packets the system dropped on the way in (the device's full queue): overflow.
class TunPort : public Port {
public:
    // Takes ownership of both descriptors. If dev_stats is -1 because its file did not open,
    // Overflow reads nothing and returns 0.
    TunPort(int fd, int dev_stats) : fd_(fd), dev_stats_(dev_stats) {}
    ~TunPort() override
    {
        close(fd_);
        close(dev_stats_);
    }
    int Fd() const override { return fd_; }
    uint64_t Overflow() const override
    {
        std::string text;
        char chunk[4096];
        ssize_t n;
        // Reading by offset from 0 gives fresh figures on each call without a seek, and the text
        // may be longer than one chunk.
        for (off_t at = 0; (n = pread(dev_stats_, chunk, sizeof chunk, at)) > 0; at += n) {
            text.append(chunk, static_cast<size_t>(n));
        }
        return TxDropsIn(text, kTunName);
    }
    ssize_t Read(uint8_t *buf, size_t cap) override
    {
        const ssize_t n = read(fd_, buf, cap);
        if (n < 0) {
            return Transient(errno) ? 0 : -1;
        }
        return n;
    }
    bool Write(const uint8_t *data, size_t len) override { return write(fd_, data, len) == static_cast<ssize_t>(len); }

private:
    int fd_;
    int dev_stats_;
};

// The caller owns the returned socket; on -1 nothing is left open. Port 0 in at lets the system
// choose one.
int UdpSocketAt(const sockaddr_in &at, int buffer_bytes, std::string *error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // A relay that dropped bursts itself would add loss of its own to the seeded one.
    SetUdpBuffers(fd, buffer_bytes);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
        *error = std::string("bind: ") + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

// Runs ip with its arguments; its exit status.
int RunIp(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(kIp));
    for (const std::string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, kIp, nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // This is the raw wait status: 0 only for a normal exit with code 0, while exit code 1 gives
    // 256. Callers compare it with 0 alone.
    return status;
}

// Opens a TUN device inside namespace ns, and that namespace's /proc/net/dev into *dev_stats: the
// calling thread enters it for the moment it takes.
int OpenTunIn(const std::string &ns, int *dev_stats, std::string *error)
{
    // setns moves only the calling thread, so the way back is kept through thread-self and not
    // through the process.
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (home < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
        *error = "cannot enter namespace " + ns + ": " + std::strerror(errno);
        close(home);
        close(target);
        return -1;
    }
    *dev_stats = open("/proc/thread-self/net/dev", O_RDONLY | O_CLOEXEC);
    // Opened while inside ns, so the device is created there; the descriptor keeps working after
    // the thread has left. If a step below fails, *dev_stats may still be open, and closing it is
    // up to the caller.
    int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    ifreq ifr{};
    // IFF_TUN carries IP packets without an Ethernet header and IFF_NO_PI leaves off the four-byte
    // prefix, so what one device yields can be written to the other unchanged.
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, kTunName, IFNAMSIZ - 1);
    if (fd < 0 || ioctl(fd, TUNSETIFF, &ifr) != 0) {
        *error = std::string("cannot make a TUN device: ") + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        fd = -1;
    }
    // Reached whether or not the device was made: without it the thread would stay in ns and open
    // its later sockets there.
    setns(home, CLONE_NEWNET);
    close(home);
    close(target);
    return fd;
}

// Needs the device OpenTunIn made, because ip finds it by name in ns. addr is a copy, so a prefix
// length can be added to it.
bool ConfigureTun(const std::string &ns, std::string addr, std::string *error)
{
    if (addr.find('/') == std::string::npos) {
        addr += "/24";
    }
    if (RunIp({"-n", ns, "addr", "add", addr, "dev", kTunName}) != 0 ||
        RunIp({"-n", ns, "link", "set", kTunName, "txqueuelen", std::to_string(kTunQueuePackets), "up"}) != 0) {
        *error = "cannot set up " + std::string(kTunName) + " with " + addr + " in " + ns;
        return false;
    }
    return true;
}

} // namespace

void SetUdpBuffers(int fd, int bytes)
{
    // The FORCE options need CAP_NET_ADMIN. The plain ones are silently capped at the system's
    // limit, so the buffer may end up smaller than asked.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
}

uint64_t ReceiveQueueDrops(int fd)
{
    uint32_t mem[SK_MEMINFO_VARS] = {};
    socklen_t len = sizeof mem;
    // len comes back as the number of bytes filled in; an answer that stops before the drops entry
    // counts as 0 drops.
    if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, mem, &len) != 0 || len <= SK_MEMINFO_DROPS * sizeof(uint32_t)) {
        return 0;
    }
    return mem[SK_MEMINFO_DROPS];
}

// Each decision has its own salt, so changing one percentage leaves the other draws as they were.
// Draws stay below 1, so 0 percent never hits and 100 percent always does for loss.
Fate FateOf(const Impairment &imp, Direction dir, uint64_t index)
{
    Fate f;
    f.lost = Uniform(imp, dir, index, 1) * 100.0 < imp.loss_pct;
    f.duplicated = !f.lost && Uniform(imp, dir, index, 2) * 100.0 < imp.duplicate_pct;
    f.reordered = !f.lost && Uniform(imp, dir, index, 3) * 100.0 < imp.reorder_pct;
    int64_t delay = imp.delay_ms;
    if (imp.jitter_ms > 0) {
        // With jitter 5 the span is 11: the draw truncates to 0..10, and subtracting 5 gives
        // -5..5, so a delay of 20 becomes 15..25 ms.
        const auto span = static_cast<int64_t>(2 * imp.jitter_ms + 1);
        delay += static_cast<int64_t>(Uniform(imp, dir, index, 4) * static_cast<double>(span)) - imp.jitter_ms;
    }
    if (f.reordered) {
        // Twice the jitter covers the whole jitter range: with delay 20 and jitter 5 a reordered
        // packet takes 35..45 ms, beyond the 25 ms that can be drawn for an in-order one.
        delay += kReorderExtraMs + 2 * imp.jitter_ms;
    }
    // Jitter larger than the delay can go below zero: delay 3 with jitter 5 may give -2, which
    // becomes 0.
    f.delay_ms = static_cast<uint32_t>(std::max<int64_t>(delay, 0));
    return f;
}

void Lane::Push(uint64_t now_us, const uint8_t *data, size_t len)
{
    // The index advances for lost packets too, so a packet's fate depends on its place among the
    // arrivals and not on earlier fates.
    const Fate f = FateOf(imp_, dir_, index_++);
    ++stats_.packets;
    if (f.lost) {
        ++stats_.lost;
        return;
    }
    uint64_t due = now_us + static_cast<uint64_t>(f.delay_ms) * 1000u;
    if (f.reordered) {
        ++stats_.reordered;
    } else {
        // Jitter never overtakes: an in-order packet leaves no earlier than the one before it.
        due = std::max(due, fifo_due_us_);
        fifo_due_us_ = due;
    }
    if (f.duplicated) {
        ++stats_.duplicated;
        // The copy shares the due time and takes the neighbouring order number, so no other packet
        // can sort between the two.
        Hold(due, f.reordered, data, len);
    }
    Hold(due, f.reordered, data, len);
}

void Lane::Hold(uint64_t due_us, bool reordered, const uint8_t *data, size_t len)
{
    std::vector<uint8_t> bytes;
    if (!spare_.empty()) {
        bytes = std::move(spare_.back());
        spare_.pop_back();
    }
    bytes.assign(data, data + len);
    // Reordered packets can come due in any sequence and need a sorted map, while in-order ones
    // are only appended. Both draw on the same order_ counter, so that PopDue can compare them.
    if (reordered) {
        late_.emplace(std::make_pair(due_us, order_++), std::move(bytes));
    } else {
        in_order_.push_back(Waiting{due_us, order_++, std::move(bytes)});
    }
}

void Lane::PopDue(uint64_t now_us, std::vector<std::vector<uint8_t>> *out)
{
    for (;;) {
        const bool fifo = !in_order_.empty() && in_order_.front().due_us <= now_us;
        const bool late = !late_.empty() && late_.begin()->first.first <= now_us;
        if (!fifo && !late) {
            break;
        }
        // Merges two sorted queues by their heads. With (5000, 7) in order and (5000, 3) late, the
        // due times tie and the lower order number wins, so the late packet goes first.
        const bool take_fifo =
            fifo && (!late || std::make_pair(in_order_.front().due_us, in_order_.front().order) < late_.begin()->first);
        if (take_fifo) {
            out->push_back(std::move(in_order_.front().bytes));
            in_order_.pop_front();
        } else {
            out->push_back(std::move(late_.begin()->second));
            late_.erase(late_.begin());
        }
        // Counted on leaving the lane, before the write; Relay::Run takes refused packets back out
        // through CountDropped.
        ++stats_.delivered;
        stats_.bytes += out->back().size();
    }
}

std::vector<std::vector<uint8_t>> Lane::PopDue(uint64_t now_us)
{
    std::vector<std::vector<uint8_t>> out;
    PopDue(now_us, &out);
    return out;
}

void Lane::Recycle(std::vector<uint8_t> &&buffer)
{
    spare_.push_back(std::move(buffer));
}

uint64_t Lane::NextDueUs() const
{
    // The front has the smallest due time in the deque, because Push never lets these times
    // decrease.
    uint64_t next = in_order_.empty() ? UINT64_MAX : in_order_.front().due_us;
    if (!late_.empty()) {
        next = std::min(next, late_.begin()->first.first);
    }
    return next;
}

int Port::ReadMany(uint8_t *const *bufs, size_t *lens, int max)
{
    int n = 0;
    while (n < max) {
        const ssize_t got = Read(bufs[n], kMaxPacket);
        if (got < 0) {
            // Packets already read are handed over first; an error that lasts shows up again on
            // the next call.
            return n > 0 ? n : -1;
        }
        if (got == 0) {
            break;
        }
        lens[n++] = static_cast<size_t>(got);
    }
    return n;
}

size_t Port::WriteMany(const std::vector<std::vector<uint8_t>> &packets)
{
    size_t refused = 0;
    for (const std::vector<uint8_t> &p : packets) {
        refused += Write(p.data(), p.size()) ? 0 : 1;
    }
    return refused;
}

Relay::Relay(std::unique_ptr<Port> a, std::unique_ptr<Port> b, const Impairment &imp)
    : ports_{std::move(a), std::move(b)}, lanes_{Lane(imp, kAToB), Lane(imp, kBToA)}
{
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_[0] = wake_[1] = -1;
    }
}

// Run must have returned by now, since it uses the pipe and the ports.
Relay::~Relay()
{
    close(wake_[0]);
    close(wake_[1]);
}

void Relay::Stop()
{
    // The flag is set before the byte is written, so a loop woken by the byte finds it true. The
    // byte is never read back: if Stop falls between Run's check and its ppoll, the pipe is still
    // readable and ppoll returns at once.
    stopping_.store(true);
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &c, 1);
}

bool Relay::Run()
{
    // Allocated once, 64 buffers of 64 KiB; space is never resized, so the pointers in bufs stay
    // valid.
    std::vector<std::vector<uint8_t>> space(kBatch, std::vector<uint8_t>(kMaxPacket));
    uint8_t *bufs[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        bufs[i] = space[static_cast<size_t>(i)].data();
    }
    size_t lens[kBatch];
    std::vector<std::vector<uint8_t>> due;
    while (!stopping_.load()) {
        const uint64_t next = std::min(lanes_[0].NextDueUs(), lanes_[1].NextDueUs());
        const uint64_t now = NowUs();
        timespec wait{};
        timespec *timeout = nullptr;
        // With nothing held, timeout stays null and ppoll sleeps until a descriptor is ready. A
        // packet due in 1500000 us gives 1 s and 500000000 ns; an overdue one gives 0 and no wait.
        if (next != UINT64_MAX) {
            const uint64_t us = next > now ? next - now : 0;
            wait.tv_sec = static_cast<time_t>(us / 1000000u);
            wait.tv_nsec = static_cast<long>((us % 1000000u) * 1000u);
            timeout = &wait;
        }
        pollfd fds[3] = {{ports_[0]->Fd(), POLLIN, 0}, {ports_[1]->Fd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (ppoll(fds, 3, timeout, nullptr) < 0 && errno != EINTR) {
            return false;
        }
        for (int side = 0; side < 2; ++side) {
            // POLLERR counts too: a refused datagram leaves an error pending on a connected
            // socket, and the read clears it. Ignoring it would make ppoll return immediately over
            // and over.
            if ((fds[side].revents & (POLLIN | POLLERR)) == 0) {
                continue;
            }
            for (int turn = 0; turn < kBatchesPerTurn; ++turn) {
                const int n = ports_[side]->ReadMany(bufs, lens, kBatch);
                if (n < 0) {
                    return false;
                }
                const uint64_t at = NowUs();
                for (int i = 0; i < n; ++i) {
                    lanes_[side].Push(at, bufs[i], lens[i]);
                }
                // A short batch is taken to mean that the port is empty, which saves a call that
                // would find nothing.
                if (n < kBatch) {
                    break;
                }
            }
        }
        // Read again after the intake, so packets with no delay can leave in the same turn.
        const uint64_t after = NowUs();
        for (int side = 0; side < 2; ++side) {
            due.clear();
            lanes_[side].PopDue(after, &due);
            if (due.empty()) {
                continue;
            }
            for (size_t refused = ports_[1 - side]->WriteMany(due); refused > 0; --refused) {
                lanes_[side].CountDropped();
            }
            // The writes are done, so the buffers go back to the lane that filled them and serve
            // its later packets.
            for (std::vector<uint8_t> &packet : due) {
                lanes_[side].Recycle(std::move(packet));
            }
        }
    }
    return true;
}

Counters Relay::Stats(Direction dir) const
{
    Counters c = lanes_[dir].Stats();
    c.overflow = ports_[dir]->Overflow(); // packets of this direction arrive at port dir
    return c;
}

std::string Relay::Report() const
{
    std::ostringstream out;
    const char *names[2] = {"a_to_b", "b_to_a"};
    for (int side = 0; side < 2; ++side) {
        const Counters c = Stats(static_cast<Direction>(side));
        out << names[side] << " packets " << c.packets << " lost " << c.lost << " duplicated " << c.duplicated
            << " reordered " << c.reordered << " delivered " << c.delivered << " bytes " << c.bytes << " overflow "
            << c.overflow << "\n";
    }
    return out.str();
}

std::unique_ptr<Relay> MakeUdpRelay(const sockaddr_in &listen, const sockaddr_in &forward,
                                    const sockaddr_in *forward_from, const Impairment &imp, std::string *error,
                                    int buffer_bytes)
{
    const int l = UdpSocketAt(listen, buffer_bytes, error);
    if (l < 0) {
        return nullptr;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    const int f = UdpSocketAt(forward_from != nullptr ? *forward_from : any, buffer_bytes, error);
    if (f < 0) {
        close(l);
        return nullptr;
    }
    // Connecting limits this socket to datagrams from forward and lets UdpPort send without an
    // address.
    if (connect(f, reinterpret_cast<const sockaddr *>(&forward), sizeof forward) != 0) {
        *error = std::string("connect: ") + std::strerror(errno);
        close(l);
        close(f);
        return nullptr;
    }
    return std::make_unique<Relay>(std::make_unique<UdpPort>(l, true), std::make_unique<UdpPort>(f, false), imp);
}

std::unique_ptr<Relay> MakeTunRelay(const std::string &ns_a, const std::string &ns_b, const std::string &addr_a,
                                    const std::string &addr_b, const Impairment &imp, std::string *error)
{
    int stats_a = -1;
    int stats_b = -1;
    const int a = OpenTunIn(ns_a, &stats_a, error);
    if (a < 0) {
        // The statistics file may be open even though making the device failed.
        close(stats_a);
        return nullptr;
    }
    const int b = OpenTunIn(ns_b, &stats_b, error);
    if (b < 0) {
        close(a);
        close(stats_a);
        close(stats_b);
        return nullptr;
    }
    SetNonBlocking(a);
    SetNonBlocking(b);
    // The relay owns the descriptors before ip runs, so a failed setup closes them by destroying
    // it, and the devices disappear with them.
    auto relay =
        std::make_unique<Relay>(std::make_unique<TunPort>(a, stats_a), std::make_unique<TunPort>(b, stats_b), imp);
    if (!ConfigureTun(ns_a, addr_a, error) || !ConfigureTun(ns_b, addr_b, error)) {
        return nullptr;
    }
    return relay;
}

RelayThread::RelayThread(std::unique_ptr<Relay> relay) : relay_(std::move(relay))
{
    // The lambda captures this, so the object must outlive the thread; the destructor ensures that
    // through Finish.
    thread_ = std::thread([this] { relay_->Run(); });
}

Relay &RelayThread::Finish()
{
    // A second call, such as the destructor's after an explicit Finish, has nothing to join and
    // just returns the relay.
    if (thread_.joinable()) {
        relay_->Stop();
        thread_.join();
    }
    return *relay_;
}

bool ParseEndpoint(const std::string &text, sockaddr_in *out)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    char *end = nullptr;
    const unsigned long port = std::strtoul(text.c_str() + colon + 1, &end, 10);
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    // Refuses an empty port, trailing characters as in 80x, and numbers above 65535, so the
    // narrowing above cannot pass 70000 off as another port. inet_pton takes dotted IPv4 only, so
    // host names fail. *out may have been changed even when the result is false.
    return *end == '\0' && end != text.c_str() + colon + 1 && port <= 65535 &&
           inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) == 1;
}

} // namespace linksim
