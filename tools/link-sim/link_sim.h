// link_sim.h - a seeded, impaired link in user space: loss, delay, jitter, reordering and
// duplication of packets, decided by the seed and each packet's index in its direction alone, so
// that a run can be repeated exactly.
//
// Jitter varies each packet's delay without changing the order of packets; --reorder picks packets
// that are held back further (kReorderExtraMs plus twice the jitter) and so arrive after later
// ones. A duplicated packet goes out twice, one right after the other.
//
// Relay moves packets both ways between two ports (a UDP socket pair for `link-sim udp`, two TUN
// devices for `link-sim link`) until stopped; tests run one in-process with RelayThread. The link
// must lose nothing beyond what its seed decides, so the relay takes packets in batches and keeps
// them in reused buffers, and its TUN devices queue as much as its sockets hold: a relay slower than
// the ends it joins would overflow its own sockets or devices, and what the system drops there is
// counted apart (overflow), never passed off as the seeded loss.
#ifndef LINK_SIM_H
#define LINK_SIM_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace linksim {

constexpr uint32_t kReorderExtraMs = 10; // the least extra delay of a reordered packet
constexpr size_t kMaxPacket = 65536;
// Both buffers of a UDP socket unless told otherwise: room for bursts of whole windows of many
// sessions.
constexpr int kDefaultUdpBufferBytes = 8 << 20;

// Sets both buffers of a UDP socket to bytes; root may pass the system's limit, others get what the
// limit allows.
void SetUdpBuffers(int fd, int bytes);
// Datagrams the system dropped at the socket's full receive queue so far.
uint64_t ReceiveQueueDrops(int fd);

struct Impairment {
    double loss_pct = 0;
    double duplicate_pct = 0;
    double reorder_pct = 0;
    uint32_t delay_ms = 0;
    uint32_t jitter_ms = 0;
    uint64_t seed = 1;
};

enum Direction : int {
    kAToB = 0,
    kBToA = 1,
};

// What happens to one packet: a pure function of the impairment, the direction and the index.
struct Fate {
    bool lost = false;
    bool duplicated = false;
    bool reordered = false;
    uint32_t delay_ms = 0; // from arrival, before the order of earlier packets is kept
};
Fate FateOf(const Impairment &imp, Direction dir, uint64_t index);

struct Counters {
    uint64_t packets = 0; // taken in
    uint64_t lost = 0;
    uint64_t duplicated = 0;
    uint64_t reordered = 0;
    uint64_t delivered = 0; // sent out, copies included
    uint64_t bytes = 0;     // delivered
    uint64_t overflow = 0;  // dropped by the system at the receiving socket or TUN device's queue
                            // before the relay read them (neither taken in nor counted as lost)
};

// One direction of the link: packets in, packets out when they are due.
class Lane {
public:
    Lane(const Impairment &imp, Direction dir) : imp_(imp), dir_(dir) {}
    // A packet that arrived at now_us.
    void Push(uint64_t now_us, const uint8_t *data, size_t len);
    // Moves the packets due at now_us, in delivery order, to the end of out.
    void PopDue(uint64_t now_us, std::vector<std::vector<uint8_t>> *out);
    std::vector<std::vector<uint8_t>> PopDue(uint64_t now_us);
    // Takes back the buffer of a packet sent on, for a later Push.
    void Recycle(std::vector<uint8_t> &&buffer);
    // When the next packet is due; UINT64_MAX when none waits.
    uint64_t NextDueUs() const;
    const Counters &Stats() const { return stats_; }
    // Counts one packet that could not be sent on (the port refused it).
    void CountDropped() { --stats_.delivered; }

private:
    struct Waiting {
        uint64_t due_us;
        uint64_t order; // arrival order, copies included: ties of due times leave in it
        std::vector<uint8_t> bytes;
    };
    void Hold(uint64_t due_us, bool reordered, const uint8_t *data, size_t len);

    Impairment imp_;
    Direction dir_;
    uint64_t index_ = 0;
    uint64_t order_ = 0;
    uint64_t fifo_due_us_ = 0;     // the latest due time of an in-order packet
    std::deque<Waiting> in_order_; // due times never decrease
    std::multimap<std::pair<uint64_t, uint64_t>, std::vector<uint8_t>> late_; // reordered, by (due, order)
    std::vector<std::vector<uint8_t>> spare_;                                 // buffers to reuse
    Counters stats_;
};

// An end of the link: reads and writes whole packets on a non-blocking descriptor.
class Port {
public:
    virtual ~Port() = default;
    virtual int Fd() const = 0;
    // One packet into buf; 0 when none waits, -1 on an error that ends the link.
    virtual ssize_t Read(uint8_t *buf, size_t cap) = 0;
    // False when the packet could not be sent.
    virtual bool Write(const uint8_t *data, size_t len) = 0;
    // Up to max packets, packet i into bufs[i] (kMaxPacket bytes each) and its length into lens[i]:
    // how many were read; 0 when none waits, -1 on an error that ends the link.
    virtual int ReadMany(uint8_t *const *bufs, size_t *lens, int max);
    // Sends the packets in order: how many of them could not be sent.
    virtual size_t WriteMany(const std::vector<std::vector<uint8_t>> &packets);
    // Packets the system dropped before they could be read, so far.
    virtual uint64_t Overflow() const { return 0; }
};

// Carries packets between a and b until Stop(). Run() works on the calling thread.
class Relay {
public:
    Relay(std::unique_ptr<Port> a, std::unique_ptr<Port> b, const Impairment &imp);
    ~Relay();
    // Runs until Stop() or a port fails; false on a port failure.
    bool Run();
    // From any thread: Run() returns soon after.
    void Stop();
    // Read once Run() has returned.
    Counters Stats(Direction dir) const;
    // "a_to_b packets N lost N duplicated N reordered N delivered N bytes N overflow N" and the same
    // for b_to_a.
    std::string Report() const;

private:
    std::unique_ptr<Port> ports_[2];
    Lane lanes_[2];
    int wake_[2] = {-1, -1}; // Stop() writes to [1]
    std::atomic<bool> stopping_{false};
};

// `link-sim udp`: a socket bound to listen takes datagrams from whoever sends to it and passes them
// on to forward from a second socket (bound to forward_from, or any port); datagrams that come back
// to that socket go to the last sender seen on listen. Both sockets get buffer_bytes of buffer.
std::unique_ptr<Relay> MakeUdpRelay(const sockaddr_in &listen, const sockaddr_in &forward,
                                    const sockaddr_in *forward_from, const Impairment &imp, std::string *error,
                                    int buffer_bytes = kDefaultUdpBufferBytes);

// `link-sim link`: a TUN device named ifname in each of two namespaces (names under /run/netns),
// with the addresses given (CIDR; /24 when no length is given) and up. Needs root.
std::unique_ptr<Relay> MakeTunRelay(const std::string &ns_a, const std::string &ns_b, const std::string &addr_a,
                                    const std::string &addr_b, const Impairment &imp, std::string *error);

// A relay on a thread of its own, for tests in-process.
class RelayThread {
public:
    explicit RelayThread(std::unique_ptr<Relay> relay);
    ~RelayThread() { Finish(); }
    // Stops the relay and waits for its thread; its counters are final then.
    Relay &Finish();

private:
    std::unique_ptr<Relay> relay_;
    std::thread thread_;
};

// Parses "ADDR:PORT" (IPv4).
bool ParseEndpoint(const std::string &text, sockaddr_in *out);

} // namespace linksim

#endif // LINK_SIM_H
