// The seeded link: packet fates, the two lanes, the relay loop and its two kinds of ports.
#include "link_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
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

extern char **environ;

namespace linksim {

namespace {

constexpr const char *kIp = "/usr/sbin/ip";
constexpr const char *kTunName = "lsim0";
constexpr int kBatch = 64; // packets read from one port before the other gets its turn

// SplitMix64: a well-mixed 64-bit value of its input.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A uniform number in [0, 1) for one decision (salt) about one packet.
double Uniform(const Impairment &imp, Direction dir, uint64_t index, uint64_t salt)
{
    const uint64_t h = Mix(Mix(Mix(imp.seed ^ (static_cast<uint64_t>(dir) << 62)) ^ index) ^ salt);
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

class UdpListenPort : public Port {
public:
    explicit UdpListenPort(int fd) : fd_(fd) {}
    ~UdpListenPort() override { close(fd_); }
    int Fd() const override { return fd_; }
    ssize_t Read(uint8_t *buf, size_t cap) override
    {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_, buf, cap, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n < 0) {
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED ? 0 : -1;
        }
        client_ = from;
        have_client_ = true;
        return n;
    }
    bool Write(const uint8_t *data, size_t len) override
    {
        return have_client_ && sendto(fd_, data, len, 0, reinterpret_cast<const sockaddr *>(&client_),
                                      sizeof client_) == static_cast<ssize_t>(len);
    }

private:
    int fd_;
    sockaddr_in client_{};
    bool have_client_ = false;
};

// A connected UDP socket or a TUN device: one read or write per packet.
class PacketPort : public Port {
public:
    explicit PacketPort(int fd) : fd_(fd) {}
    ~PacketPort() override { close(fd_); }
    int Fd() const override { return fd_; }
    ssize_t Read(uint8_t *buf, size_t cap) override
    {
        const ssize_t n = read(fd_, buf, cap);
        if (n < 0) {
            // A connected UDP socket reports an earlier datagram that found no receiver.
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED ? 0 : -1;
        }
        return n;
    }
    bool Write(const uint8_t *data, size_t len) override { return write(fd_, data, len) == static_cast<ssize_t>(len); }

private:
    int fd_;
};

int UdpSocketAt(const sockaddr_in &at, std::string *error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Room for bursts of whole windows of many sessions: a relay that dropped them itself would
    // add loss of its own to the seeded one. Root may pass the system's limit.
    const int buffer = 8 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer) != 0) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    }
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
    return status;
}

// Opens a TUN device inside namespace ns: the calling thread enters it for the moment it takes.
int OpenTunIn(const std::string &ns, std::string *error)
{
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (home < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0) {
        *error = "cannot enter namespace " + ns + ": " + std::strerror(errno);
        close(home);
        close(target);
        return -1;
    }
    int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, kTunName, IFNAMSIZ - 1);
    if (fd < 0 || ioctl(fd, TUNSETIFF, &ifr) != 0) {
        *error = std::string("cannot make a TUN device: ") + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        fd = -1;
    }
    setns(home, CLONE_NEWNET);
    close(home);
    close(target);
    return fd;
}

bool ConfigureTun(const std::string &ns, std::string addr, std::string *error)
{
    if (addr.find('/') == std::string::npos) {
        addr += "/24";
    }
    if (RunIp({"-n", ns, "addr", "add", addr, "dev", kTunName}) != 0 ||
        RunIp({"-n", ns, "link", "set", kTunName, "up"}) != 0) {
        *error = "cannot set up " + std::string(kTunName) + " with " + addr + " in " + ns;
        return false;
    }
    return true;
}

} // namespace

Fate FateOf(const Impairment &imp, Direction dir, uint64_t index)
{
    Fate f;
    f.lost = Uniform(imp, dir, index, 1) * 100.0 < imp.loss_pct;
    f.duplicated = !f.lost && Uniform(imp, dir, index, 2) * 100.0 < imp.duplicate_pct;
    f.reordered = !f.lost && Uniform(imp, dir, index, 3) * 100.0 < imp.reorder_pct;
    int64_t delay = imp.delay_ms;
    if (imp.jitter_ms > 0) {
        const auto span = static_cast<int64_t>(2 * imp.jitter_ms + 1);
        delay += static_cast<int64_t>(Uniform(imp, dir, index, 4) * static_cast<double>(span)) - imp.jitter_ms;
    }
    if (f.reordered) {
        delay += kReorderExtraMs + 2 * imp.jitter_ms;
    }
    f.delay_ms = static_cast<uint32_t>(std::max<int64_t>(delay, 0));
    return f;
}

void Lane::Push(uint64_t now_us, const uint8_t *data, size_t len)
{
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
    std::vector<uint8_t> packet(data, data + len);
    if (f.duplicated) {
        ++stats_.duplicated;
        waiting_.emplace(due, packet);
    }
    waiting_.emplace(due, std::move(packet));
}

std::vector<std::vector<uint8_t>> Lane::PopDue(uint64_t now_us)
{
    std::vector<std::vector<uint8_t>> out;
    while (!waiting_.empty() && waiting_.begin()->first <= now_us) {
        out.push_back(std::move(waiting_.begin()->second));
        waiting_.erase(waiting_.begin());
        ++stats_.delivered;
        stats_.bytes += out.back().size();
    }
    return out;
}

uint64_t Lane::NextDueUs() const
{
    return waiting_.empty() ? UINT64_MAX : waiting_.begin()->first;
}

Relay::Relay(std::unique_ptr<Port> a, std::unique_ptr<Port> b, const Impairment &imp)
    : ports_{std::move(a), std::move(b)}, lanes_{Lane(imp, kAToB), Lane(imp, kBToA)}
{
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_[0] = wake_[1] = -1;
    }
}

Relay::~Relay()
{
    close(wake_[0]);
    close(wake_[1]);
}

void Relay::Stop()
{
    stopping_.store(true);
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &c, 1);
}

bool Relay::Run()
{
    std::vector<uint8_t> buf(kMaxPacket);
    while (!stopping_.load()) {
        const uint64_t next = std::min(lanes_[0].NextDueUs(), lanes_[1].NextDueUs());
        const uint64_t now = NowUs();
        timespec wait{};
        timespec *timeout = nullptr;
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
            if ((fds[side].revents & (POLLIN | POLLERR)) == 0) {
                continue;
            }
            for (int i = 0; i < kBatch; ++i) {
                const ssize_t n = ports_[side]->Read(buf.data(), buf.size());
                if (n < 0) {
                    return false;
                }
                if (n == 0) {
                    break;
                }
                lanes_[side].Push(NowUs(), buf.data(), static_cast<size_t>(n));
            }
        }
        const uint64_t after = NowUs();
        for (int side = 0; side < 2; ++side) {
            Port &out = *ports_[1 - side];
            for (const std::vector<uint8_t> &packet : lanes_[side].PopDue(after)) {
                if (!out.Write(packet.data(), packet.size())) {
                    lanes_[side].CountDropped();
                }
            }
        }
    }
    return true;
}

std::string Relay::Report() const
{
    std::ostringstream out;
    const char *names[2] = {"a_to_b", "b_to_a"};
    for (int side = 0; side < 2; ++side) {
        const Counters &c = lanes_[side].Stats();
        out << names[side] << " packets " << c.packets << " lost " << c.lost << " duplicated " << c.duplicated
            << " reordered " << c.reordered << " delivered " << c.delivered << " bytes " << c.bytes << "\n";
    }
    return out.str();
}

std::unique_ptr<Relay> MakeUdpRelay(const sockaddr_in &listen, const sockaddr_in &forward,
                                    const sockaddr_in *forward_from, const Impairment &imp, std::string *error)
{
    const int l = UdpSocketAt(listen, error);
    if (l < 0) {
        return nullptr;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    const int f = UdpSocketAt(forward_from != nullptr ? *forward_from : any, error);
    if (f < 0) {
        close(l);
        return nullptr;
    }
    if (connect(f, reinterpret_cast<const sockaddr *>(&forward), sizeof forward) != 0) {
        *error = std::string("connect: ") + std::strerror(errno);
        close(l);
        close(f);
        return nullptr;
    }
    return std::make_unique<Relay>(std::make_unique<UdpListenPort>(l), std::make_unique<PacketPort>(f), imp);
}

std::unique_ptr<Relay> MakeTunRelay(const std::string &ns_a, const std::string &ns_b, const std::string &addr_a,
                                    const std::string &addr_b, const Impairment &imp, std::string *error)
{
    const int a = OpenTunIn(ns_a, error);
    if (a < 0) {
        return nullptr;
    }
    const int b = OpenTunIn(ns_b, error);
    if (b < 0) {
        close(a);
        return nullptr;
    }
    SetNonBlocking(a);
    SetNonBlocking(b);
    auto relay = std::make_unique<Relay>(std::make_unique<PacketPort>(a), std::make_unique<PacketPort>(b), imp);
    if (!ConfigureTun(ns_a, addr_a, error) || !ConfigureTun(ns_b, addr_b, error)) {
        return nullptr;
    }
    return relay;
}

RelayThread::RelayThread(std::unique_ptr<Relay> relay) : relay_(std::move(relay))
{
    thread_ = std::thread([this] { relay_->Run(); });
}

Relay &RelayThread::Finish()
{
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
    return *end == '\0' && end != text.c_str() + colon + 1 && port <= 65535 &&
           inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) == 1;
}

} // namespace linksim
